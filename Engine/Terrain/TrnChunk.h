// TrnChunk: the terrain's table of chunk records, the pool of chain blocks
// the records keep their triangle lists in, and the module's query scratch
// slots.
//
// A record exists only for a chunk near the camera. The table has one slot
// per chunk (cx + cy x columns); a released record goes to the table's free
// list and is the first one reused. Chain blocks are 34 bytes: the u16 index
// of the next block (0 = none) and 16 u16 values; block 0 is never handed
// out, freed blocks are reused before the pool grows.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Terrain/TrnChunkBox.h"

struct ITerrain;

enum : uint32_t {
    TRN_CHUNK_NEAR_PENDING = 0x1,
    TRN_CHUNK_LOD_LISTED = 0x2,
    TRN_CHUNK_INDEX_LISTED = 0x4,
    TRN_CHUNK_SWAP_LISTED = 0x8,
    TRN_CHUNK_BUILT = 0x10,
    TRN_CHUNK_BUILDING = 0x20,
    TRN_CHUNK_LIGHTING = 0x40,
    TRN_CHUNK_TEXTURING = 0x80,
    TRN_CHUNK_FREE = 0x100,
    TRN_CHUNK_ANALYSE = 0x200,
    TRN_CHUNK_MODEL_CELLS = 0x400,
    TRN_CHUNK_ALL_SIDES = 0x800,
    TRN_CHUNK_CHANGED = 0x1000,
    TRN_CHUNK_CELLS = 0x2000,
    TRN_CHUNK_NEAR = 0x4000,
    TRN_CHUNK_GEOSET_CELLS = 0x8000,
    TRN_CHUNK_MATERIAL_CELLS = 0x10000,
    TRN_CHUNK_BUILD_QUEUED = 0x20000,
    TRN_CHUNK_LIGHT_QUEUED = 0x40000,
    TRN_CHUNK_PREDECIMATE_QUEUED = 0x80000,
    TRN_CHUNK_TEXTURE_QUEUED = 0x100000,
};

constexpr uint32_t TRN_CHUNK_NODES = 341;              // quadtree nodes of a chunk
constexpr uint32_t TRN_CHUNK_NODE_DATA = 3 * TRN_CHUNK_NODES;   // 341 u16 vertices + 341 error bytes
constexpr uint32_t TRN_CHAIN_VALUES = 16;
constexpr uint32_t TRN_CHAIN_MAX_BLOCKS = 0xfffe;
constexpr uint32_t TRN_QUERY_SCRATCH_SLOTS = 4;
constexpr uint32_t TRN_QUERY_SCRATCH_BYTES = 16376;

struct TrnChainBlock {
    uint16_t next;
    uint16_t values[TRN_CHAIN_VALUES];
};
static_assert(sizeof(TrnChainBlock) == 34, "chain blocks are 34 bytes");

struct TrnChainPool {
    TArray<TrnChainBlock> blocks;
    uint16_t freeHead = 0;
};

struct TrnChunkRec {
    uint32_t cx, cy;
    float x, y;                       // corner with the smallest x and the largest y
    TrnChunkRec* neighbours[4];       // 0: cx - 1, 1: cx + 1, 2: cy - 1, 3: cy + 1
    float distance;
    float corners[4];                 // heights at (0, 0), (32, 0), (0, 32), (32, 32)
    uint8_t* nodeErrors;              // 341 bytes inside nodeData
    uint32_t indexCount, indexRange;
    uint16_t* pendingIndices;
    uint8_t* nodeData;                // 341 u16 vertex numbers, then the 341 node errors
    float largest, smallest;
    TrnChunkBox boxA, boxB;
    TrnChunkBox* box;                 // A or B
    uint32_t flags;
    int32_t textureLevel, appliedTextureLevel;
    uint32_t triangleCount;
    struct EdgeList {
        uint32_t count;
        uint16_t* nodes;
    } edges[4];
    uint8_t edgeSides, queuedSides;
    HGrGeoset geoset, pendingGeoset;
    HGrMaterial material, pendingMaterial;
    HGrModel model;
    HHandle chunkTexture;
    HGrModel borderModel;
    TrnChunkRec* freePrev;
    TrnChunkRec* freeNext;
};

struct TrnChunkTable {
    TrnChainPool chains;
    TArray<TrnChunkRec*> slots;
    uint32_t columns = 0;
    uint32_t rows = 0;
    TrnChunkRec* freeList = nullptr;
};

void TrnChunkTableCreate(TrnChunkTable* table, uint32_t columns, uint32_t rows);
// Frees every record, in the slots and on the free list, and the chain pool.
void TrnChunkTableDestroy(TrnChunkTable* table);

TrnChunkRec* TrnChunkGet(const TrnChunkTable* table, uint32_t cx, uint32_t cy);
TrnChunkRec* TrnChunkAcquire(TrnChunkTable* table, uint32_t cx, uint32_t cy);
void TrnChunkRelease(TrnChunkTable* table, uint32_t cx, uint32_t cy);
// Releases the record's resources; with reuse, makes it a fresh record.
void TrnChunkReset(TrnChunkTable* table, TrnChunkRec* rec, bool reuse);
void TrnChunkSetPosition(TrnChunkRec* rec, uint32_t cx, uint32_t cy, const float rect[4]);
void TrnChunkSetCorners(TrnChunkRec* rec, const float heights[4]);
void TrnChunkLinkNeighbours(ITerrain* terrain, uint32_t columns, uint32_t rows, uint32_t cx, uint32_t cy);
// Visits the slots of chunks cx0 .. cx1 - 1 for each row cy0 .. cy1 - 1.
void TrnChunkWalk(TrnChunkTable* table, uint32_t cx0, uint32_t cy0, uint32_t cx1, uint32_t cy1,
                  void (*visit)(TrnChunkRec** slot, uint32_t cx, uint32_t cy, void* user), void* user);

// A chain of n values (n >= 1): the index of its first block.
uint16_t TrnChainAlloc(TrnChainPool* pool, const uint16_t* values, uint32_t n);
// Gives every block of the chain back to the free-block head.
void TrnChainFree(TrnChainPool* pool, uint16_t head);

void* TrnQueryScratchBegin(uint32_t slot);
void* TrnQueryScratchGet(uint32_t slot);
void TrnQueryScratchEnd(uint32_t slot);

// Calls visit for every leaf of a split state's list, in order.
template <typename F>
void TrnBoxForLeaves(const TrnChunkBox* box, F&& visit)
{
    for (uint32_t i = 0; i < box->inlineCount; ++i)
        visit(box->inlineLeaves[i]);
    uint32_t left = box->entryCount - box->inlineCount;
    for (uint16_t b = box->chainHead; b != 0 && left != 0;) {
        const TrnChainBlock& block = box->owner->chains.blocks[b];
        const uint32_t take = left < TRN_CHAIN_VALUES ? left : TRN_CHAIN_VALUES;
        for (uint32_t k = 0; k < take; ++k)
            visit(block.values[k]);
        left -= take;
        b = block.next;
    }
}
