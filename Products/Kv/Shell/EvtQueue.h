// EvtQueue: the event queues of a context. A queue is a list of data blocks
// holding event records {u16 type (bit 15: produced live), u16 data size,
// data padded to 4 bytes}; a record never spans two blocks. A block holds at
// least 8192 bytes; a larger record gets a block of its size rounded up to a
// multiple of 1024. Emptied blocks are kept as spare blocks for reuse.
//
// Posting may come from any thread; the queue's lock covers posting and the
// taking or returning of the block list, never the dispatch: a reader takes
// the whole list out, reads it without the lock, then gives emptied blocks
// back as spares and unread ones back to the front of the queue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/platform/OsLock.h"

struct EvtBlock;

// Queue state bits.
enum : uint32_t {
    EVT_QUEUE_CLOSED = 1,   // event 6 was posted; further posts are refused
    EVT_QUEUE_LIVE = 2,     // records posted through the queue are marked live
};

// The smallest block and the rounding of larger ones.
constexpr uint32_t EVT_QUEUE_BLOCK_SIZE = 8192;
constexpr uint32_t EVT_QUEUE_BLOCK_ROUND = 1024;
// Bytes of a record's header.
constexpr uint32_t EVT_QUEUE_RECORD_HEADER = 4;

struct CEvtQueue {
    uint32_t state;       // EVT_QUEUE_* bits
    EvtBlock* first;      // blocks in posting order
    EvtBlock* last;
    EvtBlock* spare;      // blocks kept for reuse
    OsLock lock;
};

// What a reader does with one record: 1 go on, 0 put the record back and
// stop, 2 the record is done and the run stops.
typedef uint32_t (*EvtQueueReader)(void* user, uint32_t type, uint32_t size, const void* data, bool live);

// Prepares an empty, open queue; live sets EVT_QUEUE_LIVE.
void EvtQueueInit(CEvtQueue* queue, bool live);
// Frees every block and the lock; the queue must not be read meanwhile.
void EvtQueueDestroy(CEvtQueue* queue);
// Posts a record (type below 0x8000) whose data is data followed by extra
// (either may be null with size 0); the live bit comes from the queue's
// state. Posting type 6 closes the queue after it. 1, or 0 when the queue
// is closed. Any thread.
uint32_t EvtQueuePost(CEvtQueue* queue, uint32_t type, uint32_t size, const void* data, uint32_t extraSize = 0,
                      const void* extra = nullptr);
// Posts a record with an explicit live bit (replayed records). As EvtQueuePost.
uint32_t EvtQueuePostRecord(CEvtQueue* queue, uint32_t type, bool live, uint32_t size, const void* data);
// Posts a record gathered from count (below 16) buffers after a header (header may be
// null with headerSize 0). As EvtQueuePost.
uint32_t EvtQueuePostGather(CEvtQueue* queue, uint32_t type, uint32_t headerSize, const void* header,
                            uint32_t count, const void* const* pointers, const uint32_t* sizes);
// Closes the queue: later posts are refused.
void EvtQueueClose(CEvtQueue* queue);
// Reads the queued records in order, calling reader for each without the
// lock. Records posted meanwhile wait for the next run. Returns the number
// of records the reader was given that it did not put back.
uint32_t EvtQueueRun(CEvtQueue* queue, EvtQueueReader reader, void* user);
// Bytes of records waiting to be read.
uint32_t EvtQueuePending(CEvtQueue* queue);
// Whether no record waits.
bool EvtQueueIsEmpty(CEvtQueue* queue);
// Whether the queue is closed.
bool EvtQueueIsClosed(CEvtQueue* queue);
// The capacity of the block that the next record would be appended to
// (the last block), 0 when there is none. For tests and diagnostics.
uint32_t EvtQueueTailCapacity(CEvtQueue* queue);
// Tests: whether any spare block of the queue holds the bytes anywhere in
// its room (spares are wiped once their records are read).
bool EvtQueueSparesHold(CEvtQueue* queue, const void* bytes, size_t size);
// Number of spare blocks held.
uint32_t EvtQueueSpareCount(CEvtQueue* queue);
