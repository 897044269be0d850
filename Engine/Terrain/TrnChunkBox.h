// TrnChunkBox: a chunk's quadtree split state with its triangle bintree bits
// and its leaf list.
//
// A chunk's 32 x 32 cells are covered by a fixed quadtree: node 0 is the
// chunk (size 32), the children of node c are 4c + 1 .. 4c + 4 (top-left,
// top-right, bottom-left, bottom-right); nodes 1-4 have size 16, 5-20 size 8,
// 21-84 size 4, 85-340 size 2, and the 1024 cells of the size-2 nodes count
// as nodes 341-1364 (size 1, never split).
//
// Split bits: one 684-byte block, 172 bytes of quadtree bits then 512 bytes
// of bintree bits. Byte 0 is 255 (the root exists); node c owns the nibble of
// bits 8 + 4c .. 11 + 4c, one bit per child, and is split when the nibble is
// 15. Bintree bits: node c of size s owns 4 s^2 bits from its offset (nested
// inside its parent's range, so the leaves' ranges part the 4096 bits);
// within the range bit n tells that triangle n exists, and triangle n is
// split when its children 2n + 2 and 2n + 3 both exist.
//
// Leaf list: the leaves in curve order; the first four entries lie inline,
// the rest in a chain of the owner's chain pool.
#pragma once

#include <cstdint>

struct TrnChunkTable;

constexpr uint32_t TRN_BOX_QUAD_BYTES = 172;
constexpr uint32_t TRN_BOX_BINTREE_BYTES = 512;
constexpr uint32_t TRN_BOX_BITS_BYTES = TRN_BOX_QUAD_BYTES + TRN_BOX_BINTREE_BYTES;   // 684
constexpr uint32_t TRN_BOX_SPLITTABLE = 341;     // nodes 0-340 can be split
constexpr uint32_t TRN_BOX_ALL_NODES = 1365;     // with the 1024 cells
constexpr uint32_t TRN_BOX_FULL_HASH = 0xffffffffu;

struct TrnChunkBox {
    uint32_t leafCount;        // 1 for the root alone; every split adds 3
    TrnChunkTable* owner;      // for its chain pool
    uint16_t inlineLeaves[4];
    uint16_t chainHead, chainCursor, entryCount, inlineCount;
    uint8_t* splitBits;        // 684 bytes
    uint32_t hash;             // 0 for the root alone, 0xffffffff for the full state
    uint8_t* bintree;          // splitBits + 172
};

// Gives the box its bit block (kept across resets) and owner.
void TrnBoxInit(TrnChunkBox* box, TrnChunkTable* owner);
// Frees the leaf list's chain and the bit block.
void TrnBoxFree(TrnChunkBox* box);
// The root alone: leaf count 1, hash 0, quadtree bits cleared but byte 0;
// the bintree bits are kept (the drawn triangles of an unchanged state).
void TrnBoxResetRoot(TrnChunkBox* box);
// Every node split and every bintree bit set: 1024 leaves, hash 0xffffffff.
void TrnBoxSetFull(TrnChunkBox* box);
// dst takes src's bits, counts and hash (not its leaf list).
void TrnBoxCopy(TrnChunkBox* dst, const TrnChunkBox* src);
// dst takes src's leaf list; src's list becomes empty.
void TrnBoxMoveLeaves(TrnChunkBox* dst, TrnChunkBox* src);
void TrnBoxFreeLeaves(TrnChunkBox* box);

bool TrnBoxNodeExists(const TrnChunkBox* box, uint32_t node);
bool TrnBoxIsSplit(const TrnChunkBox* box, uint32_t node);
// Splits an existing node c <= 340: leaf count + 3, hash +=
// (c XOR new leaf count) OR (c << 16). Nothing when it is split already.
void TrnBoxSplit(TrnChunkBox* box, uint32_t node);

// Rebuilds the leaf list in curve order.
void TrnBoxBuildLeaves(TrnChunkBox* box);
// Leaf i of the list (i < entryCount).
uint16_t TrnBoxLeafAt(const TrnChunkBox* box, uint32_t i);
// TrnBoxForLeaves (TrnChunk.h) calls a function for every leaf in order.

// Bintree bits of a triangle of a node's range.
inline bool TrnBoxTriExists(const TrnChunkBox* box, uint32_t offset, uint32_t n)
{
    const uint32_t b = offset + n;
    return (box->bintree[b >> 3] >> (b & 7)) & 1;
}
inline void TrnBoxTriSet(TrnChunkBox* box, uint32_t offset, uint32_t n)
{
    const uint32_t b = offset + n;
    box->bintree[b >> 3] = uint8_t(box->bintree[b >> 3] | (1u << (b & 7)));
}

