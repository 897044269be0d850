// Chunked buffers: the growable output store of message building.
//
// A buffer is a list of blocks; appending fills the last block and then adds
// blocks of the chunk size, so bytes already written never move. Bytes can
// be inserted, erased and replaced in the middle (only the affected blocks
// change), read back flat, flattened into one block, and described as
// segments for a gathering send. The first block may be memory given by the
// owner, which the buffer never frees. Ranges beyond the end, null sources
// and alignments too large for the blocks are assertions. A buffer is used
// by one thread at a time.
#pragma once

#include "Core/Basics/Str.h"
#include "Core/Collections/List.h"

#include <cstddef>
#include <cstdint>

// One contiguous piece of a buffer's content.
struct Segment {
    uint32_t length;
    const void* data;
};
static_assert(sizeof(Segment) == 2 * sizeof(void*), "a segment is a length and a pointer in native width");

struct ChunkedBufferBlock;
struct ChunkedBuffer;

// The chunk size when the owner gives none.
constexpr uint32_t CHUNKED_BUFFER_DEFAULT_CHUNK = 4000;

// Prepares a buffer. A given first block (firstBlock, firstSize bytes) of
// more than a block header plus four bytes becomes the first block;
// otherwise one block of the chunk size is allocated. chunkSize 0 means
// 4000, or firstSize when a given block has 4000 bytes or more.
void ChunkedBufferInit(ChunkedBuffer* buffer, void* firstBlock, uint32_t firstSize, uint32_t chunkSize);
// Places a buffer's record at the start of memory (aligned) and uses the
// rest as its first block; null when the memory cannot hold the record.
// The caller ends it with ChunkedBufferDestroy.
ChunkedBuffer* ChunkedBufferCreateIn(void* memory, uint32_t size, uint32_t chunkSize);
// Frees every block but a given first block, and the temporary area. Does
// nothing for a buffer that is not prepared.
void ChunkedBufferDestroy(ChunkedBuffer* buffer);

// The number of bytes in the buffer.
uint32_t ChunkedBufferGetCount(const ChunkedBuffer* buffer);
// The free room of the last block: what can be appended without a new block.
uint32_t ChunkedBufferGetRoom(const ChunkedBuffer* buffer);
// The number of blocks.
uint32_t ChunkedBufferGetBlockCount(const ChunkedBuffer* buffer);

// Appends length bytes (STR_NO_LIMIT: data is a C string, without its NUL).
void ChunkedBufferAppend(ChunkedBuffer* buffer, const void* data, size_t length);
// Appends one byte (in place when the last block has room).
void ChunkedBufferAppendByte(ChunkedBuffer* buffer, uint8_t byte);
// Appends bytes 0xDD until the next byte's address is a multiple of n,
// first adding a block when the padding and n more bytes would not fit. n
// must be below half a chunk's capacity.
void ChunkedBufferAlign(ChunkedBuffer* buffer, uint32_t n);
// Appends count bytes of source at offset (source may be buffer itself).
void ChunkedBufferAppendRange(ChunkedBuffer* buffer, const ChunkedBuffer* source, uint32_t offset, uint32_t count);

// Inserts count bytes at offset. bytes must not lie inside the buffer.
void ChunkedBufferInsert(ChunkedBuffer* buffer, uint32_t offset, const void* bytes, uint32_t count);
// Removes count bytes at offset; emptied blocks other than the first are freed.
void ChunkedBufferErase(ChunkedBuffer* buffer, uint32_t offset, uint32_t count);
// Replaces oldCount bytes at offset by newCount bytes: overwrites the common
// part, then inserts or erases the difference.
void ChunkedBufferReplace(ChunkedBuffer* buffer, uint32_t offset, uint32_t oldCount, const void* bytes,
                          uint32_t newCount);
// Keeps the first count bytes.
void ChunkedBufferTruncate(ChunkedBuffer* buffer, uint32_t count);
// Removes every byte.
void ChunkedBufferClear(ChunkedBuffer* buffer);

// Copies count bytes at offset into dest.
void ChunkedBufferCopyOut(const ChunkedBuffer* buffer, uint32_t offset, uint32_t count, void* dest);
// count bytes at offset in one piece: inside their block when they lie in
// one, else a copy in the temporary area (valid until the next call that
// uses the area or changes the buffer).
const uint8_t* ChunkedBufferGetContiguous(ChunkedBuffer* buffer, uint32_t offset, uint32_t count);
// Moves everything into one block of exactly the byte count (the old
// blocks are freed, a given first block is left alone) and returns its data;
// a buffer of one block returns that block's data.
uint8_t* ChunkedBufferFlatten(ChunkedBuffer* buffer);
// The segments of count bytes at offset, one per block piece, pointing into
// the blocks; *segmentCount receives their number (0 for an empty range).
// The list lies in the temporary area and stays readable until the next
// call that uses the area or changes the buffer.
const Segment* ChunkedBufferSegments(ChunkedBuffer* buffer, uint32_t* segmentCount, uint32_t offset,
                                     uint32_t count);

struct ChunkedBuffer {
    ChunkedBuffer() = default;
    ~ChunkedBuffer() { ChunkedBufferDestroy(this); }
    ChunkedBuffer(const ChunkedBuffer&) = delete;
    ChunkedBuffer& operator=(const ChunkedBuffer&) = delete;

    ChunkedBufferBlock* m_givenBlock = nullptr;   // the owner's first block, never freed
    uint32_t m_chunkSize = 0;                     // 0: not prepared
    uint8_t* m_temp = nullptr;                    // the temporary contiguous area
    uint32_t m_tempSize = 0;
    TList<ChunkedBufferBlock> m_blocks;
    uint32_t m_count = 0;                         // bytes in all blocks
};
