// TrnChunkBox: split states, their hash and their leaf lists.
#include "Engine/Terrain/TrnChunkBox.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Space.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnChunkLod.h"

namespace {

// Scratch of the leaf-list walk: the explicit node stack and the entries.
constexpr uint32_t kStackBytes = 2048;
// Room for 2730 u16 entries; a chunk has at most 1024 leaves, one per cell.
constexpr uint32_t kListBytes = 5460;

bool Nibble(const TrnChunkBox* box, uint32_t node)
{
    // Byte 0 is skipped and two nodes share each byte, the odd one in the high half: node 5 reads
    // bits 4-7 of byte 3.
    const uint8_t byte = box->splitBits[1 + node / 2];
    return ((node & 1) ? byte >> 4 : byte & 15) == 15;
}

}  // namespace

void TrnBoxInit(TrnChunkBox* box, TrnChunkTable* owner)
{
    ED_ASSERT(box);
    uint8_t* bits = box->splitBits;
    // The old pointer is read before the box is cleared, so the box must be zeroed or already
    // initialised on entry.
    if (!bits)
        bits = static_cast<uint8_t*>(MEM_ALLOC(TRN_BOX_BITS_BYTES, MEM_FLAG_ZERO));
    // This also drops the chain head without giving its blocks back, so a box that holds a chain
    // needs TrnBoxFreeLeaves first.
    std::memset(box, 0, sizeof(*box));
    std::memset(bits, 0, TRN_BOX_BITS_BYTES);
    box->owner = owner;
    box->splitBits = bits;
    box->bintree = bits + TRN_BOX_QUAD_BYTES;
    box->splitBits[0] = 255;
    box->leafCount = 1;
}

void TrnBoxFree(TrnChunkBox* box)
{
    if (box->owner)
        TrnBoxFreeLeaves(box);
    MemFree(box->splitBits);
    box->splitBits = nullptr;
    box->bintree = nullptr;
}

void TrnBoxResetRoot(TrnChunkBox* box)
{
    std::memset(box->splitBits, 0, TRN_BOX_QUAD_BYTES);
    box->splitBits[0] = 255;
    box->leafCount = 1;
    box->hash = 0;
}

void TrnBoxSetFull(TrnChunkBox* box)
{
    std::memset(box->splitBits, 255, TRN_BOX_BITS_BYTES);
    // Each split replaces one leaf by four, so 341 splits give 1 + 3 * 341 = 1024.
    box->leafCount = 1 + 3 * TRN_BOX_SPLITTABLE;
    box->hash = TRN_BOX_FULL_HASH;
}

void TrnBoxCopy(TrnChunkBox* dst, const TrnChunkBox* src)
{
    std::memcpy(dst->splitBits, src->splitBits, TRN_BOX_BITS_BYTES);
    dst->leafCount = src->leafCount;
    dst->hash = src->hash;
}

void TrnBoxMoveLeaves(TrnChunkBox* dst, TrnChunkBox* src)
{
    // dst's own chain goes back to the pool before its head is overwritten. The owner is not
    // moved, so both boxes must use the same pool for the block indices to stay valid.
    TrnBoxFreeLeaves(dst);
    std::memcpy(dst->inlineLeaves, src->inlineLeaves, sizeof(dst->inlineLeaves));
    dst->chainHead = src->chainHead;
    dst->chainCursor = src->chainCursor;
    dst->entryCount = src->entryCount;
    dst->inlineCount = src->inlineCount;
    src->chainHead = src->chainCursor = src->entryCount = src->inlineCount = 0;
}

void TrnBoxFreeLeaves(TrnChunkBox* box)
{
    if (box->chainHead)
        TrnChainFree(&box->owner->chains, box->chainHead);
    box->chainHead = box->chainCursor = box->entryCount = box->inlineCount = 0;
}

bool TrnBoxNodeExists(const TrnChunkBox* box, uint32_t node)
{
    if (node == 0)
        return true;
    const uint32_t bit = 8 + node - 1;
    return (box->splitBits[bit >> 3] >> (bit & 7)) & 1;
}

bool TrnBoxIsSplit(const TrnChunkBox* box, uint32_t node)
{
    // The range test comes first because cells have no nibble: node 342 would already read byte
    // 172, the first bintree byte.
    return node < TRN_BOX_SPLITTABLE && Nibble(box, node);
}

void TrnBoxSplit(TrnChunkBox* box, uint32_t node)
{
    ED_ASSERT_MSG(TrnBoxNodeExists(box, node), "TrnChunkBox: splitting a node that does not exist");
    ED_ASSERT_MSG(node < TRN_BOX_SPLITTABLE, "TrnChunkBox: node cannot be split");
    if (Nibble(box, node))
        return;
    uint8_t& byte = box->splitBits[1 + node / 2];
    byte = uint8_t(byte | ((node & 1) ? 0xf0 : 0x0f));
    box->leafCount += 3;
    // The leaf count makes the sum depend on split order, so equal states compare equal only when
    // split in the same order, as TrnChunkSelect's fixed walk does. Splitting the root adds 0 ^ 4
    // = 4; node 1 next adds (1 ^ 7) | 0x10000 = 0x10006.
    box->hash += (node ^ box->leafCount) | (node << 16);
}

void TrnBoxBuildLeaves(TrnChunkBox* box)
{
    ED_ASSERT(box && box->owner);
    TrnBoxFreeLeaves(box);
    // Each split pops one node and pushes four; with five splittable levels the stack never holds
    // more than 16 entries.
    uint16_t* stack = static_cast<uint16_t*>(SpaceAlloc(kStackBytes, false));
    uint16_t* list = static_cast<uint16_t*>(SpaceAlloc(kListBytes, false));
    uint32_t depth = 0, count = 0;
    stack[depth++] = 0;
    while (depth) {
        const uint32_t c = stack[--depth];
        if (!TrnBoxIsSplit(box, c)) {
            list[count++] = uint16_t(c);
            continue;
        }
        // Children in reverse curve order, so the first is taken next.
        const TrnLodNode* n = TrnLodNodeGet(c);
        for (uint32_t i = 4; i-- > 0;)
            stack[depth++] = uint16_t(4 * c + 1 + n->order[i]);
    }
    box->entryCount = uint16_t(count);
    box->inlineCount = uint16_t(count < 4 ? count : 4);
    for (uint32_t i = 0; i < box->inlineCount; ++i)
        box->inlineLeaves[i] = list[i];
    // TrnChainAlloc needs at least one value, so short lists keep head 0. With 40 leaves, 4 lie
    // inline and 36 fill three blocks.
    if (count > 4)
        box->chainHead = TrnChainAlloc(&box->owner->chains, list + 4, count - 4);
    box->chainCursor = box->chainHead;
    SpaceFree(list);
    SpaceFree(stack);
}

uint16_t TrnBoxLeafAt(const TrnChunkBox* box, uint32_t i)
{
    ED_ASSERT(i < box->entryCount);
    if (i < box->inlineCount)
        return box->inlineLeaves[i];
    i -= box->inlineCount;
    uint16_t b = box->chainHead;
    // Leaf 25 becomes 21 after the inline four, so one block is skipped and values[5] is read.
    while (i >= TRN_CHAIN_VALUES) {
        b = box->owner->chains.blocks[b].next;
        i -= TRN_CHAIN_VALUES;
    }
    return box->owner->chains.blocks[b].values[i];
}
