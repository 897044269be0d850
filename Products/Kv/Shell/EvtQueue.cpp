// Event queues: records in blocks, posted under the queue's lock, read
// without it.
#include "Products/Kv/Shell/EvtQueue.h"

#include "Base/rtl/CptApi.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

#include <cstring>

// Carries variable-sized records from posting threads to a reader, stored back to back in a chain
// of blocks. The posting calls meet in one routine that tests the closed bit, reserves room at the
// tail and copies the bytes in a single hold of the lock. A run detaches the chain under the lock,
// hands the records to a callback with the lock released, then locks again to recycle emptied
// blocks and put unread ones back in front. Initialisation has to come first and destruction last,
// once no other thread uses the queue, because destruction does not take the lock.
struct EvtBlock {
    EvtBlock* next;
    uint32_t read;       // offset of the next unread record
    uint32_t write;      // offset where the next record goes
    uint32_t capacity;   // bytes after the header
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

namespace {

// The type shares a 16-bit header word with the live bit, so it has to fit in the lower 15 bits.
constexpr uint32_t kTypeLimit = 0x8000;
// The data size is stored in a 16-bit header field, which bounds the sum of a record's pieces.
constexpr uint32_t kSizeLimit = 0xFFFF;
constexpr uint16_t kLiveBit = 0x8000;
constexpr uint32_t kQuitType = 6;

// Header plus data, rounded up to a multiple of 4: 5 data bytes take (4 + 5 + 3) & ~3 = 12, an
// empty record takes 4. Posting and running both use this, so the reader steps over exactly what
// the writer reserved.
uint32_t RecordLength(uint32_t size)
{
    return (EVT_QUEUE_RECORD_HEADER + size + 3) & ~3u;
}

uint32_t BlockCapacityFor(uint32_t length)
{
    if (length <= EVT_QUEUE_BLOCK_SIZE)
        return EVT_QUEUE_BLOCK_SIZE;
    // A length of 8196 gives (8196 + 1023) / 1024 * 1024 = 9216; the longest record, 65540 bytes,
    // gets 66560.
    return (length + EVT_QUEUE_BLOCK_ROUND - 1) / EVT_QUEUE_BLOCK_ROUND * EVT_QUEUE_BLOCK_ROUND;
}

// Records may carry secrets (the login record holds the password): a block
// is wiped once its records are read, before it waits as a spare or goes.
void Wipe(EvtBlock* block)
{
    // Starts at the first byte, so records already read are covered along with unread ones. It has
    // to run before write is zeroed, since write is the length to wipe.
    CptWipe(block->Bytes(), block->write);
    block->read = block->write = 0;
}

void FreeChain(EvtBlock* block)
{
    while (block != nullptr) {
        EvtBlock* const next = block->next;
        Wipe(block);
        MemFree(block);
        block = next;
    }
}

// A spare block of at least length bytes taken out of the spare list, or a
// new one. Queue lock held.
EvtBlock* TakeBlock(CEvtQueue* queue, uint32_t length)
{
    // First fit. link is the address of the pointer leading to the block, be it the list head or
    // another block's next, so unlinking needs no special case for the head.
    for (EvtBlock** link = &queue->spare; *link != nullptr; link = &(*link)->next) {
        EvtBlock* const block = *link;
        if (block->capacity >= length) {
            *link = block->next;
            block->next = nullptr;
            block->read = block->write = 0;
            return block;
        }
    }
    const uint32_t capacity = BlockCapacityFor(length);
    auto* const block = static_cast<EvtBlock*>(MEM_ALLOC(sizeof(EvtBlock) + capacity, 0));
    block->next = nullptr;
    block->read = block->write = 0;
    block->capacity = capacity;
    return block;
}

// Room for a record of length bytes at the tail: the last block when it
// fits, else a reused or new block appended. Queue lock held.
uint8_t* Reserve(CEvtQueue* queue, uint32_t length)
{
    EvtBlock* block = queue->last;
    // write never exceeds capacity, so the subtraction cannot wrap. Room too small for the record
    // stays unused: with 8000 of 8192 bytes written, a 200-byte record starts another block.
    if (block == nullptr || block->capacity - block->write < length) {
        block = TakeBlock(queue, length);
        if (queue->last != nullptr)
            queue->last->next = block;
        else
            queue->first = block;
        queue->last = block;
    }
    uint8_t* const at = block->Bytes() + block->write;
    // The room counts as written before it is filled, so the caller has to copy the record within
    // the same hold of the lock.
    block->write += length;
    return at;
}

// One piece of a record's data.
struct Piece {
    const void* data;
    uint32_t size;
};

uint32_t PostPieces(CEvtQueue* queue, uint32_t type, bool live, const Piece* pieces, uint32_t count)
{
    ED_ASSERT(queue != nullptr);
    ED_ASSERT(type < kTypeLimit);
    // Summed in 64 bits so that large 32-bit sizes cannot wrap to a small total that passes the
    // limit.
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(pieces[i].data != nullptr || pieces[i].size == 0);
        total += pieces[i].size;
    }
    ED_ASSERT(total <= kSizeLimit);
    const uint32_t size = static_cast<uint32_t>(total);
    const uint32_t length = RecordLength(size);

    OsLockEnter(&queue->lock);
    // Test and append share one hold of the lock, so no record can slip in behind the one that
    // closes the queue.
    if (queue->state & EVT_QUEUE_CLOSED) {
        OsLockLeave(&queue->lock);
        return 0;
    }
    uint8_t* at = Reserve(queue, length);
    const uint16_t header[2] = {static_cast<uint16_t>(type | (live ? kLiveBit : 0)), static_cast<uint16_t>(size)};
    std::memcpy(at, header, sizeof(header));
    at += sizeof(header);
    for (uint32_t i = 0; i < count; ++i) {
        if (pieces[i].size != 0)
            std::memcpy(at, pieces[i].data, pieces[i].size);
        at += pieces[i].size;
    }
    std::memset(at, 0, length - EVT_QUEUE_RECORD_HEADER - size);
    // Set after the append, so the closing record is itself queued; a run does not look at this
    // bit and still delivers it.
    if (type == kQuitType)
        queue->state |= EVT_QUEUE_CLOSED;
    OsLockLeave(&queue->lock);
    return 1;
}

// What read(queue) answers under the queue's lock.
template <class Read>
auto Locked(CEvtQueue* queue, Read read)
{
    // The answer is a snapshot: once the lock is released, another thread may already have changed
    // the queue.
    ED_ASSERT(queue != nullptr);
    OsLockEnter(&queue->lock);
    const auto answer = read(queue);
    OsLockLeave(&queue->lock);
    return answer;
}

// Takes and releases the lock by itself, before PostPieces takes it again. The live bit is set at
// initialisation and not changed by later calls here, so the gap between the two does no harm.
bool QueueLive(CEvtQueue* queue)
{
    return Locked(queue, [](const CEvtQueue* q) { return (q->state & EVT_QUEUE_LIVE) != 0; });
}

} // namespace

void EvtQueueInit(CEvtQueue* queue, bool live)
{
    ED_ASSERT(queue != nullptr);
    queue->state = live ? uint32_t(EVT_QUEUE_LIVE) : 0u;
    queue->first = queue->last = queue->spare = nullptr;
    OsLockInit(&queue->lock);
}

void EvtQueueDestroy(CEvtQueue* queue)
{
    ED_ASSERT(queue != nullptr);
    // Records still unread are dropped without reaching a reader; FreeChain wipes them first.
    FreeChain(queue->first);
    FreeChain(queue->spare);
    queue->first = queue->last = queue->spare = nullptr;
    OsLockDelete(&queue->lock);
}

uint32_t EvtQueuePost(CEvtQueue* queue, uint32_t type, uint32_t size, const void* data, uint32_t extraSize,
                      const void* extra)
{
    ED_ASSERT(queue != nullptr);
    const Piece pieces[2] = {{data, size}, {extra, extraSize}};
    return PostPieces(queue, type, QueueLive(queue), pieces, 2);
}

uint32_t EvtQueuePostRecord(CEvtQueue* queue, uint32_t type, bool live, uint32_t size, const void* data)
{
    const Piece piece = {data, size};
    return PostPieces(queue, type, live, &piece, 1);
}

uint32_t EvtQueuePostGather(CEvtQueue* queue, uint32_t type, uint32_t headerSize, const void* header,
                            uint32_t count, const void* const* pointers, const uint32_t* sizes)
{
    ED_ASSERT(queue != nullptr);
    ED_ASSERT(count == 0 || (pointers != nullptr && sizes != nullptr));
    // Small gathers use the stack; a post never allocates for its pieces.
    constexpr uint32_t kMaxPieces = 16;
    // Slot 0 is taken by the header, so at most 15 buffers fit.
    ED_ASSERT(count < kMaxPieces);
    Piece pieces[kMaxPieces];
    pieces[0] = {header, headerSize};
    for (uint32_t i = 0; i < count; ++i)
        pieces[i + 1] = {pointers[i], sizes[i]};
    return PostPieces(queue, type, QueueLive(queue), pieces, count + 1);
}

void EvtQueueClose(CEvtQueue* queue)
{
    ED_ASSERT(queue != nullptr);
    OsLockEnter(&queue->lock);
    queue->state |= EVT_QUEUE_CLOSED;
    OsLockLeave(&queue->lock);
}

uint32_t EvtQueueRun(CEvtQueue* queue, EvtQueueReader reader, void* user)
{
    ED_ASSERT(queue != nullptr);
    ED_ASSERT(reader != nullptr);
    OsLockEnter(&queue->lock);
    EvtBlock* const taken = queue->first;
    if (taken == nullptr) {
        OsLockLeave(&queue->lock);
        return 0;
    }
    // A reader starting on a non-empty queue frees the spares: they are
    // replaced by the blocks this run empties.
    FreeChain(queue->spare);
    queue->spare = nullptr;
    // With both ends null, records posted during the run, even by the reader itself, start a new
    // chain and leave the blocks being read alone.
    queue->first = queue->last = nullptr;
    OsLockLeave(&queue->lock);

    uint32_t handled = 0;
    bool stop = false;
    EvtBlock* block = taken;
    while (block != nullptr && !stop) {
        while (block->read < block->write) {
            uint16_t header[2];
            std::memcpy(header, block->Bytes() + block->read, sizeof(header));
            const uint32_t size = header[1];
            const uint32_t result = reader(user, header[0] & ~kLiveBit, size,
                                           block->Bytes() + block->read + EVT_QUEUE_RECORD_HEADER,
                                           (header[0] & kLiveBit) != 0);
            // read has not moved, so this same record is the first one the next run delivers.
            if (result == 0) {
                stop = true;
                break;
            }
            ++handled;
            block->read += RecordLength(size);
            if (result == 2) {
                stop = true;
                break;
            }
        }
        // After a stop, block has to end on the first block with unread records, or null. A result
        // of 2 on a block's last record therefore steps to the next block, so the emptied one is
        // recycled, not requeued.
        if (!stop)
            block = block->next;
        else if (block->read >= block->write)
            block = block->next;
    }

    OsLockEnter(&queue->lock);
    // Emptied blocks become spares; the unread rest goes back to the front.
    for (EvtBlock* done = taken; done != block;) {
        EvtBlock* const next = done->next;
        Wipe(done);
        done->next = queue->spare;
        queue->spare = done;
        done = next;
    }
    if (block != nullptr) {
        EvtBlock* tail = block;
        while (tail->next != nullptr)
            tail = tail->next;
        tail->next = queue->first;
        // The unread rest goes ahead of records posted during the run. last changes only when
        // there were none; otherwise the newer chain still ends the queue.
        if (queue->first == nullptr)
            queue->last = tail;
        queue->first = block;
    }
    OsLockLeave(&queue->lock);
    return handled;
}

uint32_t EvtQueuePending(CEvtQueue* queue)
{
    return Locked(queue, [](const CEvtQueue* q) {
        // Counts headers and padding too: one record with 5 data bytes adds 12. Blocks taken out
        // by a run in progress are not seen, so the result can be 0 while records are still being
        // dispatched.
        uint32_t pending = 0;
        for (const EvtBlock* block = q->first; block != nullptr; block = block->next)
            pending += block->write - block->read;
        return pending;
    });
}

bool EvtQueueIsEmpty(CEvtQueue* queue)
{
    return EvtQueuePending(queue) == 0;
}

bool EvtQueueIsClosed(CEvtQueue* queue)
{
    return Locked(queue, [](const CEvtQueue* q) { return (q->state & EVT_QUEUE_CLOSED) != 0; });
}

uint32_t EvtQueueTailCapacity(CEvtQueue* queue)
{
    return Locked(queue, [](const CEvtQueue* q) { return q->last != nullptr ? q->last->capacity : 0u; });
}

bool EvtQueueSparesHold(CEvtQueue* queue, const void* bytes, size_t size)
{
    ED_ASSERT(bytes != nullptr && size != 0);
    return Locked(queue, [bytes, size](const CEvtQueue* q) {
        bool found = false;
        for (EvtBlock* block = q->spare; block != nullptr && !found; block = block->next) {
            const uint8_t* const data = block->Bytes();
            // Searches the full capacity, because write is 0 in a spare and says nothing about
            // what its room holds. A block smaller than size is passed over.
            for (uint32_t at = 0; at + size <= block->capacity && !found; ++at)
                found = std::memcmp(data + at, bytes, size) == 0;
        }
        return found;
    });
}

uint32_t EvtQueueSpareCount(CEvtQueue* queue)
{
    return Locked(queue, [](const CEvtQueue* q) {
        uint32_t count = 0;
        for (const EvtBlock* block = q->spare; block != nullptr; block = block->next)
            ++count;
        return count;
    });
}
