// Chunked buffers (see ChunkedBuffer.h).
#include "Services/ChunkedBuffer/ChunkedBuffer.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

#include <new>

// Stores a growing byte sequence as a linked list of blocks, each a header with its data bytes
// directly behind it. Offsets count through the used bytes of the blocks in list order, and the
// lookup helpers turn them into a block and a position. Appending works on the tail, inserting
// shifts bytes inside one block or splits it, and erasing closes gaps and frees emptied blocks. A
// prepared buffer has at least one block, and m_count equals the sum of the blocks' m_used between
// calls. ChunkedBufferInit must come first; ChunkedBufferDestroy returns the record to the
// unprepared state.
struct ChunkedBufferBlock {
    TLink m_link;
    uint32_t m_capacity;   // bytes of data the block holds
    uint32_t m_used;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
    uint32_t Room() const { return m_capacity - m_used; }
};

namespace {

constexpr uint32_t kHeader = sizeof(ChunkedBufferBlock);
static_assert(kHeader % alignof(ChunkedBufferBlock) == 0, "block data follows the header");

using Block = ChunkedBufferBlock;

// Builds a header at the start of memory, which must be aligned for Block. size includes the
// header and must be at least kHeader, or the capacity would wrap around; the callers see to that.
Block* MakeBlock(void* memory, uint32_t size)
{
    auto* block = new (memory) Block;
    block->m_capacity = size - kHeader;
    block->m_used = 0;
    return block;
}

// Data bytes of a block of the regular chunk size. The given first block, split blocks and a
// flattened block can have other capacities.
uint32_t ChunkCapacity(const ChunkedBuffer* buffer)
{
    return buffer->m_chunkSize - kHeader;
}

// A chunk size of 0 marks an unprepared buffer. Passing this check also means that the list has a
// head and a tail, which the callers use without a null test.
void CheckPrepared(const ChunkedBuffer* buffer)
{
    CORE_ASSERT(buffer != nullptr);
    CORE_ASSERT(buffer->m_chunkSize != 0);
}

// A new block of size bytes (header included), linked after existing
// (null: at the tail).
Block* AddBlock(ChunkedBuffer* buffer, uint32_t size, Block* existing)
{
    // The lower bound keeps the capacity above zero, so ChunkedBufferAppend makes progress with
    // each block it adds.
    CORE_ASSERT(size > kHeader && size < MAX_ALLOC);
    Block* block = MakeBlock(MEM_BASIC_ALLOC(size, false), size);
    if (existing != nullptr)
        buffer->m_blocks.InsertAfter(block, existing);
    else
        buffer->m_blocks.InsertTail(block);
    return block;
}

// Takes a block out of the list and releases it unless it is the owner's memory. m_count is left
// alone, so a caller that drops bytes must adjust it.
void FreeBlock(ChunkedBuffer* buffer, Block* block)
{
    // The link lies inside the block, so unlinking has to come before the memory goes.
    buffer->m_blocks.Unlink(block);
    if (block != buffer->m_givenBlock) {
        block->~Block();
        MemBasicFree(block);
    }
}

void CheckRange(const ChunkedBuffer* buffer, uint32_t offset, uint32_t count)
{
    // Comparing count with what is left after offset avoids the sum offset + count, which could
    // wrap: 4 + 0xFFFFFFFF is 3 in 32 bits. The first half keeps the subtraction from wrapping.
    CORE_ASSERT(offset <= buffer->m_count && count <= buffer->m_count - offset);
}

// The block holding the byte at offset (offset < count), and the position
// in it.
Block* BlockForRead(const ChunkedBuffer* buffer, uint32_t offset, uint32_t* position)
{
    uint32_t start = 0;
    for (Block* block = buffer->m_blocks.Head(); block != nullptr; block = buffer->m_blocks.Next(block)) {
        // The strict comparison skips empty blocks and puts a boundary offset into the later
        // block: with two blocks of 40 used bytes, offset 40 is position 0 of the second.
        // BlockForWrite gives position 40 of the first instead.
        if (offset < start + block->m_used) {
            *position = offset - start;
            return block;
        }
        start += block->m_used;
    }
    CORE_ASSERT_FAIL("offset < m_count");
}

// The block where bytes go in at offset (offset <= count): the first whose
// end reaches it, so the room at a block's end is used.
Block* BlockForWrite(const ChunkedBuffer* buffer, uint32_t offset, uint32_t* position)
{
    uint32_t start = 0;
    Block* block = buffer->m_blocks.Head();
    // Stops at the last block even if offset lies beyond it, so block is never null here; the
    // assertion below then catches an offset past the end.
    for (; buffer->m_blocks.Next(block) != nullptr && offset > start + block->m_used;
         block = buffer->m_blocks.Next(block))
        start += block->m_used;
    CORE_ASSERT(offset - start <= block->m_used);
    *position = offset - start;
    return block;
}

// Calls visit(block, position, length) for every block piece of the range.
template <class Visit>
void ForEachPiece(const ChunkedBuffer* buffer, uint32_t offset, uint32_t count, Visit visit)
{
    // An empty range may start at the very end, where BlockForRead finds no block.
    if (count == 0)
        return;
    uint32_t position;
    // Next runs after each visit, the last one included, so visit must not free the block it is
    // given. ChunkedBufferErase therefore has a loop of its own.
    for (Block* block = BlockForRead(buffer, offset, &position); count > 0; block = buffer->m_blocks.Next(block)) {
        const uint32_t length = block->m_used - position < count ? block->m_used - position : count;
        visit(block, position, length);
        count -= length;
        // Pieces after the first start at the beginning of their block.
        position = 0;
    }
}

// Makes the temporary area hold at least bytes; its content is not kept.
uint8_t* TempArea(ChunkedBuffer* buffer, size_t bytes)
{
    // Grows to at least double the old size, rounded up to a multiple of 64: a first request for
    // 100 bytes gives 128, a later one for 130 gives 256. Growing frees the old area, so pointers
    // handed out from it end here.
    if (bytes > buffer->m_tempSize) {
        size_t size = buffer->m_tempSize * size_t{2};
        if (size < bytes)
            size = bytes;
        size = (size + 63) & ~size_t{63};
        CORE_ASSERT(size < MAX_ALLOC);
        MemBasicFree(buffer->m_temp);
        buffer->m_temp = static_cast<uint8_t*>(MEM_BASIC_ALLOC(size, false));
        buffer->m_tempSize = static_cast<uint32_t>(size);
    }
    return buffer->m_temp;
}

// Copies the part [from, to) of the sequence "block[0, position) + bytes[0,
// count) + block[position, used)" to dest.
void CopyCombined(uint8_t* dest, Block* block, uint32_t position, const uint8_t* bytes, uint32_t count,
                  uint32_t from, uint32_t to)
{
    // Copies the overlap of [from, to) with one of the three parts; begin and end are places in
    // the combined sequence, source is the part's first byte. An empty overlap copies nothing.
    auto part = [&](uint32_t begin, uint32_t end, const uint8_t* source) {
        const uint32_t a = from > begin ? from : begin;
        const uint32_t b = to < end ? to : end;
        if (a < b)
            CoreMemCopy(dest + (a - from), source + (a - begin), b - a);
    };
    part(0, position, block->Data());
    part(position, position + count, bytes);
    part(position + count, block->m_used + count, block->Data() + position);
}

// Inserting into a full block: a new block follows it and the block's bytes
// plus the inserted ones are spread over both in proportion to their
// capacities, so both keep room for later edits.
void SplitInsert(ChunkedBuffer* buffer, Block* block, uint32_t position, const uint8_t* bytes, uint32_t count)
{
    // The caller comes here only when count exceeds the block's room, so overflow is at least 1.
    const uint64_t combined = uint64_t{block->m_used} + count;
    const uint64_t overflow = combined - block->m_capacity;
    uint64_t size = buffer->m_chunkSize;
    // The new block must take at least the overflow, so that both capacities together hold all the
    // bytes. A large insertion thus gets a block bigger than a chunk.
    if (overflow + kHeader > size)
        size = overflow + kHeader;
    CORE_ASSERT(size < MAX_ALLOC);
    Block* next = AddBlock(buffer, static_cast<uint32_t>(size), block);
    // Two capacities of 100 with 110 combined bytes give 55 each. Rounding down here and giving
    // the rest to the old block keeps both shares within their capacities. When the size came from
    // the overflow, the bytes fill both blocks completely.
    const auto newShare =
        static_cast<uint32_t>(combined * next->m_capacity / (uint64_t{block->m_capacity} + next->m_capacity));
    const auto oldShare = static_cast<uint32_t>(combined - newShare);
    // The new block is filled first, while the old one still has its original bytes and m_used,
    // both of which CopyCombined reads.
    CopyCombined(next->Data(), block, position, bytes, count, oldShare, static_cast<uint32_t>(combined));
    // With 100 used bytes, position 40, count 10 and a share of 55, all 10 inserted bytes stay
    // here and 5 old bytes move from 40 to 50. If the share ends at or before position, the old
    // block only gets shorter.
    if (oldShare > position) {
        const uint32_t keptInserted = oldShare - position < count ? oldShare - position : count;
        const uint32_t keptTail = oldShare - position - keptInserted;
        // The old bytes move before the inserted ones overwrite their place.
        CoreMemMove(block->Data() + position + count, block->Data() + position, keptTail);
        CoreMemCopy(block->Data() + position, bytes, keptInserted);
    }
    block->m_used = oldShare;
    next->m_used = newShare;
}

} // namespace

void ChunkedBufferInit(ChunkedBuffer* buffer, void* firstBlock, uint32_t firstSize, uint32_t chunkSize)
{
    CORE_ASSERT(buffer != nullptr);
    // Preparing twice without ChunkedBufferDestroy in between would lose the blocks already
    // linked.
    CORE_ASSERT(buffer->m_chunkSize == 0);
    CORE_ASSERT(firstBlock != nullptr || firstSize == 0);
    if (chunkSize == 0)
        chunkSize = firstBlock != nullptr && firstSize >= CHUNKED_BUFFER_DEFAULT_CHUNK ? firstSize
                                                                                       : CHUNKED_BUFFER_DEFAULT_CHUNK;
    CORE_ASSERT(chunkSize > kHeader && chunkSize < MAX_ALLOC);
    buffer->m_chunkSize = chunkSize;
    // The list finds each block's link through this offset, so it is set before the first
    // insertion.
    buffer->m_blocks.SetLinkOffset(CalcLinkOffset(&Block::m_link));
    buffer->m_count = 0;
    buffer->m_givenBlock = nullptr;

    // The given memory, from its first aligned address, must hold a header
    // and some data.
    if (firstBlock != nullptr) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(firstBlock);
        // Rounds up to the next multiple of the alignment: with an alignment of 8, address 0x1001
        // becomes 0x1008, and 7 bytes are given up.
        const uintptr_t aligned = (address + alignof(Block) - 1) & ~uintptr_t{alignof(Block) - 1};
        // The first test keeps the subtraction in the second from wrapping when the memory ends
        // before its first aligned address.
        if (aligned - address < firstSize && firstSize - (aligned - address) > kHeader + 4) {
            const auto size = static_cast<uint32_t>(firstSize - (aligned - address));
            buffer->m_givenBlock = MakeBlock(reinterpret_cast<void*>(aligned), size);
            buffer->m_blocks.InsertTail(buffer->m_givenBlock);
            return;
        }
    }
    AddBlock(buffer, chunkSize, nullptr);
}

ChunkedBuffer* ChunkedBufferCreateIn(void* memory, uint32_t size, uint32_t chunkSize)
{
    CORE_ASSERT(memory != nullptr);
    const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t aligned = (address + alignof(ChunkedBuffer) - 1) & ~uintptr_t{alignof(ChunkedBuffer) - 1};
    const uint64_t used = (aligned - address) + sizeof(ChunkedBuffer);
    // Alignment loss and record must fit. What remains may be too small for a block, even zero;
    // ChunkedBufferInit then allocates one.
    if (used > size)
        return nullptr;
    auto* buffer = new (reinterpret_cast<void*>(aligned)) ChunkedBuffer;
    ChunkedBufferInit(buffer, reinterpret_cast<uint8_t*>(aligned) + sizeof(ChunkedBuffer),
                      static_cast<uint32_t>(size - used), chunkSize);
    return buffer;
}

void ChunkedBufferDestroy(ChunkedBuffer* buffer)
{
    CORE_ASSERT(buffer != nullptr);
    // Makes a second call harmless, such as the destructor's after an explicit one.
    if (buffer->m_chunkSize == 0)
        return;
    while (Block* block = buffer->m_blocks.Head())
        FreeBlock(buffer, block);
    MemBasicFree(buffer->m_temp);
    buffer->m_temp = nullptr;
    buffer->m_tempSize = 0;
    // Cleared only after the loop, since FreeBlock compares with it. Together with the zero chunk
    // size below, these resets let ChunkedBufferInit prepare the record again.
    buffer->m_givenBlock = nullptr;
    buffer->m_count = 0;
    buffer->m_chunkSize = 0;
}

uint32_t ChunkedBufferGetCount(const ChunkedBuffer* buffer)
{
    CheckPrepared(buffer);
    return buffer->m_count;
}

uint32_t ChunkedBufferGetRoom(const ChunkedBuffer* buffer)
{
    CheckPrepared(buffer);
    return buffer->m_blocks.Tail()->Room();
}

uint32_t ChunkedBufferGetBlockCount(const ChunkedBuffer* buffer)
{
    CheckPrepared(buffer);
    uint32_t count = 0;
    for (Block* block = buffer->m_blocks.Head(); block != nullptr; block = buffer->m_blocks.Next(block))
        ++count;
    return count;
}

void ChunkedBufferAppend(ChunkedBuffer* buffer, const void* data, size_t length)
{
    CheckPrepared(buffer);
    CORE_ASSERT(data != nullptr || length == 0);
    // The length is settled before the count check below, which needs the real number of bytes.
    if (length == STR_NO_LIMIT)
        length = StrLen(static_cast<const char*>(data));
    CORE_ASSERT(length <= 0xFFFFFFFFu - buffer->m_count);
    const auto* bytes = static_cast<const uint8_t*>(data);
    Block* last = buffer->m_blocks.Tail();
    while (length > 0) {
        // A block is added only while bytes remain, so filling the tail exactly adds none. With
        // room 30, chunk capacity 40 and 50 bytes, 30 go into the tail and 20 into one new block.
        if (last->Room() == 0)
            last = AddBlock(buffer, buffer->m_chunkSize, nullptr);
        const uint32_t piece = last->Room() < length ? last->Room() : static_cast<uint32_t>(length);
        CoreMemCopy(last->Data() + last->m_used, bytes, piece);
        last->m_used += piece;
        buffer->m_count += piece;
        bytes += piece;
        length -= piece;
    }
}

void ChunkedBufferAppendByte(ChunkedBuffer* buffer, uint8_t byte)
{
    CheckPrepared(buffer);
    Block* last = buffer->m_blocks.Tail();
    // The slow path takes a full tail, where ChunkedBufferAppend adds a block, and a count at its
    // 32-bit limit, where it asserts.
    if (last->Room() != 0 && buffer->m_count != 0xFFFFFFFFu) {
        last->Data()[last->m_used++] = byte;
        ++buffer->m_count;
        return;
    }
    ChunkedBufferAppend(buffer, &byte, 1);
}

void ChunkedBufferAlign(ChunkedBuffer* buffer, uint32_t n)
{
    CheckPrepared(buffer);
    // A fresh block may need n - 1 bytes of padding before n bytes of data. Below half the
    // capacity, both fit.
    CORE_ASSERT(n > 0 && n < ChunkCapacity(buffer) / 2);
    // Works on the address, not the offset in the buffer: for n = 16 an address 3 past a multiple
    // needs 13 bytes. The alignment lasts only until an edit or a flattening moves the bytes.
    auto padding = [n](const uint8_t* next) {
        const uint32_t misalignment = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(next) % n);
        return misalignment == 0 ? 0 : n - misalignment;
    };
    Block* last = buffer->m_blocks.Tail();
    uint32_t pad = padding(last->Data() + last->m_used);
    // Leaves the rest of the old tail unused if padding and n bytes do not fit; the padding is
    // then computed anew for the new block's address.
    if (uint64_t{last->m_used} + pad + n > last->m_capacity) {
        last = AddBlock(buffer, buffer->m_chunkSize, nullptr);
        pad = padding(last->Data());
    }
    CORE_ASSERT(pad <= 0xFFFFFFFFu - buffer->m_count);
    CoreMemSet(last->Data() + last->m_used, 0xDD, pad);
    last->m_used += pad;
    buffer->m_count += pad;
}

void ChunkedBufferAppendRange(ChunkedBuffer* buffer, const ChunkedBuffer* source, uint32_t offset, uint32_t count)
{
    CheckPrepared(buffer);
    CheckPrepared(source);
    CheckRange(source, offset, count);
    // With source equal to buffer this still ends: count was fixed beforehand, each length is
    // taken before its append, and appending moves no existing bytes.
    ForEachPiece(source, offset, count, [buffer](Block* block, uint32_t position, uint32_t length) {
        ChunkedBufferAppend(buffer, block->Data() + position, length);
    });
}

void ChunkedBufferInsert(ChunkedBuffer* buffer, uint32_t offset, const void* bytes, uint32_t count)
{
    CheckPrepared(buffer);
    CORE_ASSERT(offset <= buffer->m_count);
    CORE_ASSERT(bytes != nullptr || count == 0);
    CORE_ASSERT(count <= 0xFFFFFFFFu - buffer->m_count);
    if (count == 0)
        return;
    uint32_t position;
    Block* block = BlockForWrite(buffer, offset, &position);
    const auto* data = static_cast<const uint8_t*>(bytes);
    // The block's tail shifts right by count, which may overlap itself, so it needs a move and not
    // a copy. Without enough room the block is split, even for an insertion at the buffer's end,
    // so unlike appending this can move old bytes.
    if (block->Room() >= count) {
        CoreMemMove(block->Data() + position + count, block->Data() + position, block->m_used - position);
        CoreMemCopy(block->Data() + position, data, count);
        block->m_used += count;
    } else {
        SplitInsert(buffer, block, position, data, count);
    }
    buffer->m_count += count;
}

void ChunkedBufferErase(ChunkedBuffer* buffer, uint32_t offset, uint32_t count)
{
    CheckPrepared(buffer);
    CheckRange(buffer, offset, count);
    if (count == 0)
        return;
    buffer->m_count -= count;
    uint32_t position;
    Block* block = BlockForRead(buffer, offset, &position);
    while (count > 0) {
        // Read before the block may be freed below.
        Block* next = buffer->m_blocks.Next(block);
        // Three blocks of 40 bytes, erasing 60 at offset 30: 10 leave the first block, the second
        // empties and is freed, and 10 leave the front of the third.
        const uint32_t length = block->m_used - position < count ? block->m_used - position : count;
        CoreMemMove(block->Data() + position, block->Data() + position + length, block->m_used - position - length);
        block->m_used -= length;
        count -= length;
        // The head stays even when empty, so the list never runs out of blocks and a given first
        // block keeps its place.
        if (block->m_used == 0 && block != buffer->m_blocks.Head())
            FreeBlock(buffer, block);
        block = next;
        position = 0;
    }
}

void ChunkedBufferReplace(ChunkedBuffer* buffer, uint32_t offset, uint32_t oldCount, const void* bytes,
                          uint32_t newCount)
{
    CheckPrepared(buffer);
    CheckRange(buffer, offset, oldCount);
    CORE_ASSERT(bytes != nullptr || newCount == 0);
    const uint32_t common = oldCount < newCount ? oldCount : newCount;
    const auto* data = static_cast<const uint8_t*>(bytes);
    // The visitor advances data past the overwritten part, so the insertion below starts at the
    // first byte not yet used. Replacing 5 bytes by 8 overwrites 5 and inserts 3 at offset + 5;
    // equal counts end in an erase of nothing.
    ForEachPiece(buffer, offset, common, [&data](Block* block, uint32_t position, uint32_t length) {
        CoreMemCopy(block->Data() + position, data, length);
        data += length;
    });
    if (newCount > oldCount)
        ChunkedBufferInsert(buffer, offset + common, data, newCount - common);
    else
        ChunkedBufferErase(buffer, offset + common, oldCount - common);
}

void ChunkedBufferTruncate(ChunkedBuffer* buffer, uint32_t count)
{
    CheckPrepared(buffer);
    CORE_ASSERT(count <= buffer->m_count);
    ChunkedBufferErase(buffer, count, buffer->m_count - count);
}

void ChunkedBufferClear(ChunkedBuffer* buffer)
{
    // The head block, its capacity and the temporary area remain for the next use.
    ChunkedBufferTruncate(buffer, 0);
}

void ChunkedBufferCopyOut(const ChunkedBuffer* buffer, uint32_t offset, uint32_t count, void* dest)
{
    CheckPrepared(buffer);
    CheckRange(buffer, offset, count);
    CORE_ASSERT(dest != nullptr || count == 0);
    auto* out = static_cast<uint8_t*>(dest);
    ForEachPiece(buffer, offset, count, [&out](Block* block, uint32_t position, uint32_t length) {
        CoreMemCopy(out, block->Data() + position, length);
        out += length;
    });
}

const uint8_t* ChunkedBufferGetContiguous(ChunkedBuffer* buffer, uint32_t offset, uint32_t count)
{
    CheckPrepared(buffer);
    CheckRange(buffer, offset, count);
    uint32_t position;
    // An empty range at the buffer's end has no byte to read, so BlockForWrite supplies the
    // position.
    if (count == 0) {
        Block* block = BlockForWrite(buffer, offset, &position);
        return block->Data() + position;
    }
    Block* block = BlockForRead(buffer, offset, &position);
    if (block->m_used - position >= count)
        return block->Data() + position;
    // The range crosses blocks, so the result is a snapshot; the in-block pointer above shows the
    // buffer's own bytes.
    uint8_t* area = TempArea(buffer, count);
    ChunkedBufferCopyOut(buffer, offset, count, area);
    return area;
}

uint8_t* ChunkedBufferFlatten(ChunkedBuffer* buffer)
{
    CheckPrepared(buffer);
    Block* head = buffer->m_blocks.Head();
    if (buffer->m_blocks.Next(head) == nullptr)
        return head->Data();
    CORE_ASSERT(uint64_t{buffer->m_count} + kHeader < MAX_ALLOC);
    // The capacity equals the byte count, so the next append of any byte starts a new block.
    Block* flat = MakeBlock(MEM_BASIC_ALLOC(kHeader + size_t{buffer->m_count}, false), kHeader + buffer->m_count);
    ChunkedBufferCopyOut(buffer, 0, buffer->m_count, flat->Data());
    flat->m_used = buffer->m_count;
    // The old blocks go only after their bytes are copied, and m_givenBlock is cleared after the
    // loop because FreeBlock needs it. The owner's memory is not used again by this buffer.
    while (Block* block = buffer->m_blocks.Head())
        FreeBlock(buffer, block);
    buffer->m_givenBlock = nullptr;
    buffer->m_blocks.InsertTail(flat);
    return flat->Data();
}

const Segment* ChunkedBufferSegments(ChunkedBuffer* buffer, uint32_t* segmentCount, uint32_t offset,
                                     uint32_t count)
{
    CheckPrepared(buffer);
    CheckRange(buffer, offset, count);
    CORE_ASSERT(segmentCount != nullptr);
    uint32_t pieces = 0;
    ForEachPiece(buffer, offset, count, [&pieces](Block*, uint32_t, uint32_t) { ++pieces; });
    *segmentCount = pieces;
    // The pointer may be null here, as no area need exist; the count of 0 tells the caller not to
    // read it.
    if (pieces == 0)
        return reinterpret_cast<const Segment*>(buffer->m_temp);
    auto* segments = reinterpret_cast<Segment*>(TempArea(buffer, size_t{pieces} * sizeof(Segment)));
    uint32_t index = 0;
    // The second pass meets the same pieces as the counting pass, since TempArea does not touch
    // the blocks.
    ForEachPiece(buffer, offset, count, [segments, &index](Block* block, uint32_t position, uint32_t length) {
        segments[index].length = length;
        segments[index].data = block->Data() + position;
        ++index;
    });
    return segments;
}
