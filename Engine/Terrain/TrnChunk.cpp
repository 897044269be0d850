// TrnChunk: chunk records, their table and free list, the chain pool, and the
// query scratch slots.
#include "Engine/Terrain/TrnChunk.h"

#include <cstring>
#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Space.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

// A non-null entry marks a slot as in use; TrnQueryScratchBegin and TrnQueryScratchEnd keep it so.
void* g_scratch[TRN_QUERY_SCRATCH_SLOTS];

// Releases what TrnChunkReset keeps for reuse, so a reset has to come first. nodeErrors points
// into nodeData and needs no release of its own.
void FreeRecord(TrnChunkRec* rec)
{
    MemFree(rec->nodeData);
    TrnBoxFree(&rec->boxA);
    TrnBoxFree(&rec->boxB);
    MemFree(rec);
}

// Clearing the handle lets a record be reset again, as happens when it is released and later
// reacquired, without closing anything twice.
void CloseHandle(HHandle* h)
{
    HandleCloseSafe(*h);
    *h = nullptr;
}

}  // namespace

// Frees the arrays but not the records they refer to, and forgets the free list. A table that
// still has records must go through TrnChunkTableDestroy first.
void TrnChunkTableCreate(TrnChunkTable* table, uint32_t columns, uint32_t rows)
{
    ED_ASSERT(table);
    table->columns = columns;
    table->rows = rows;
    table->slots.Free();
    table->slots.GrowZero(columns * rows);
    table->chains.blocks.Free();
    table->chains.blocks.GrowZero(1);   // block 0 is never handed out
    table->chains.freeHead = 0;
    table->freeList = nullptr;
}

void TrnChunkTableDestroy(TrnChunkTable* table)
{
    ED_ASSERT(table);
    for (TrnChunkRec*& rec : table->slots) {
        if (rec) {
            // Neighbour links are left alone here, unlike in TrnChunkRelease, since all records
            // go. The reset comes before the slots and chain blocks are freed because the boxes
            // still refer to this table.
            TrnChunkReset(table, rec, false);
            FreeRecord(rec);
            rec = nullptr;
        }
    }
    while (table->freeList) {
        TrnChunkRec* rec = table->freeList;
        table->freeList = rec->freeNext;
        FreeRecord(rec);
    }
    table->slots.Free();
    table->chains.blocks.Free();
    table->chains.freeHead = 0;
}

// Returns null for a chunk without a record; the position itself must be inside the table.
TrnChunkRec* TrnChunkGet(const TrnChunkTable* table, uint32_t cx, uint32_t cy)
{
    ED_ASSERT(cx < table->columns);
    ED_ASSERT(cy < table->rows);
    return table->slots[cx + cy * table->columns];
}

// An existing record is returned untouched. A new or recycled one comes back reset, so its
// position, corners and links still have to be set.
TrnChunkRec* TrnChunkAcquire(TrnChunkTable* table, uint32_t cx, uint32_t cy)
{
    ED_ASSERT(cx < table->columns);
    ED_ASSERT(cy < table->rows);
    TrnChunkRec*& slot = table->slots[cx + cy * table->columns];
    if (slot)
        return slot;
    TrnChunkRec* rec = table->freeList;
    if (rec) {
        ED_ASSERT(rec->flags & TRN_CHUNK_FREE);
        // Unlinked before the reset below, which zeroes the list pointers along with the rest of
        // the record.
        table->freeList = rec->freeNext;
        if (table->freeList)
            table->freeList->freePrev = nullptr;
    } else {
        // Zeroed memory is required: the reset looks at handles, boxes, edge lists and nodeData
        // before it has set them.
        rec = static_cast<TrnChunkRec*>(MEM_ALLOC(sizeof(TrnChunkRec), MEM_FLAG_ZERO));
    }
    TrnChunkReset(table, rec, true);
    slot = rec;
    return rec;
}

void TrnChunkRelease(TrnChunkTable* table, uint32_t cx, uint32_t cy)
{
    ED_ASSERT(cx < table->columns);
    ED_ASSERT(cy < table->rows);
    TrnChunkRec*& slot = table->slots[cx + cy * table->columns];
    TrnChunkRec* rec = slot;
    ED_ASSERT(rec);
    // Built neighbours forget the record, so no pointer to a free record stays.
    for (uint32_t s = 0; s < 4; ++s) {
        TrnChunkRec* n = rec->neighbours[s];
        // Sides are paired, so s ^ 1 is the opposite one (0 with 1, 2 with 3). Releasing the
        // record on a neighbour's side 1 clears bit 1 of that neighbour's edgeSides.
        if (n && n->neighbours[s ^ 1] == rec) {
            n->neighbours[s ^ 1] = nullptr;
            n->edgeSides &= uint8_t(~(1u << (s ^ 1)));
        }
    }
    TrnChunkReset(table, rec, false);
    rec->freePrev = nullptr;
    rec->freeNext = table->freeList;
    if (table->freeList)
        table->freeList->freePrev = rec;
    table->freeList = rec;
    slot = nullptr;
}

// Closes and frees what the record owns. Without reuse it then just marks the record as free,
// keeping node data and split bits; with reuse it rebuilds the starting state around those kept
// blocks.
void TrnChunkReset(TrnChunkTable* table, TrnChunkRec* rec, bool reuse)
{
    ED_ASSERT(table && rec);
    CloseHandle(&rec->geoset);
    CloseHandle(&rec->pendingGeoset);
    CloseHandle(&rec->material);
    CloseHandle(&rec->pendingMaterial);
    CloseHandle(&rec->model);
    CloseHandle(&rec->chunkTexture);
    CloseHandle(&rec->borderModel);
    MemFree(rec->pendingIndices);
    rec->pendingIndices = nullptr;
    // A freshly zeroed record has no box owner yet and so no leaves to give back.
    for (TrnChunkBox* box : {&rec->boxA, &rec->boxB})
        if (box->owner)
            TrnBoxFreeLeaves(box);
    for (auto& edge : rec->edges) {
        MemFree(edge.nodes);
        edge = TrnChunkRec::EdgeList{0, nullptr};
    }
    if (!reuse) {
        rec->flags |= TRN_CHUNK_FREE;
        return;
    }
    uint8_t* nodeData = rec->nodeData;
    if (!nodeData)
        nodeData = static_cast<uint8_t*>(MEM_ALLOC(TRN_CHUNK_NODE_DATA, MEM_FLAG_ZERO));
    // The split bits' blocks are kept, like the node data.
    TrnChunkBox a = rec->boxA, b = rec->boxB;
    // Wipes the free mark, links and position too; the pointers saved above would otherwise be
    // lost and their memory leaked.
    std::memset(rec, 0, sizeof(*rec));
    rec->nodeData = nodeData;
    // The errors share the node data's allocation, starting after two bytes per node.
    rec->nodeErrors = nodeData + 2 * TRN_CHUNK_NODES;
    rec->boxA.splitBits = a.splitBits;
    rec->boxB.splitBits = b.splitBits;
    TrnBoxInit(&rec->boxA, table);
    TrnBoxInit(&rec->boxB, table);
    rec->box = &rec->boxA;
    rec->flags = TRN_CHUNK_ANALYSE | TRN_CHUNK_ALL_SIDES;
    // -1 means no level has been chosen or applied, as 0 is a valid level. TrnBlendBakeStep clamps
    // it to 0.
    rec->textureLevel = -1;
    rec->appliedTextureLevel = -1;
}

// x grows with cx while y falls with cy, so chunk rows run downwards from rect[3]. With rect[0] =
// -6144, column 1 starts at -3072. A chunk's 3072 units cover 32 cells of 96.
void TrnChunkSetPosition(TrnChunkRec* rec, uint32_t cx, uint32_t cy, const float rect[4])
{
    ED_ASSERT(rec && !(rec->flags & TRN_CHUNK_FREE));
    rec->cx = cx;
    rec->cy = cy;
    rec->x = rect[0] + 3072.0f * float(cx);
    rec->y = rect[3] - 3072.0f * float(cy);
}

void TrnChunkSetCorners(TrnChunkRec* rec, const float heights[4])
{
    ED_ASSERT(rec);
    std::memcpy(rec->corners, heights, sizeof(rec->corners));
}

// Links in both directions at once, so either chunk of a pair may be the later one. The record's
// edge lists must be filled beforehand, because their counts decide the edgeSides bits.
void TrnChunkLinkNeighbours(ITerrain* terrain, uint32_t columns, uint32_t rows, uint32_t cx, uint32_t cy)
{
    ED_ASSERT(terrain);
    TrnChunkTable* table = &terrain->chunks;
    TrnChunkRec* rec = TrnChunkGet(table, cx, cy);
    ED_ASSERT(rec);
    static const int32_t dx[4] = {-1, 1, 0, 0};
    static const int32_t dy[4] = {0, 0, -1, 1};
    for (uint32_t s = 0; s < 4; ++s) {
        const bool inside = (s == 0 && cx > 0) || (s == 1 && cx + 1 < columns) || (s == 2 && cy > 0) ||
                            (s == 3 && cy + 1 < rows);
        // The inside test comes first, as TrnChunkGet asserts on positions outside the table and
        // column 0 minus 1 would wrap around.
        TrnChunkRec* n = inside ? TrnChunkGet(table, uint32_t(int32_t(cx) + dx[s]), uint32_t(int32_t(cy) + dy[s]))
                                : nullptr;
        if (n && (n->flags & TRN_CHUNK_BUILT)) {
            rec->neighbours[s] = n;
            n->neighbours[s ^ 1] = rec;
            // Bits are set here but not cleared; TrnChunkRelease takes them back.
            if (rec->edges[s].count != 0)
                n->edgeSides |= uint8_t(1u << (s ^ 1));
            if (n->edges[s ^ 1].count != 0)
                rec->edgeSides |= uint8_t(1u << s);
        } else {
            rec->neighbours[s] = nullptr;
        }
    }
}

// Row by row over a half-open range, so equal bounds visit nothing. Empty slots are visited too,
// and visit must check for a null record.
void TrnChunkWalk(TrnChunkTable* table, uint32_t cx0, uint32_t cy0, uint32_t cx1, uint32_t cy1,
                  void (*visit)(TrnChunkRec** slot, uint32_t cx, uint32_t cy, void* user), void* user)
{
    ED_ASSERT(cx0 <= cx1 && cy0 <= cy1);
    ED_ASSERT(cx1 <= table->columns && cy1 <= table->rows);
    for (uint32_t cy = cy0; cy < cy1; ++cy)
        for (uint32_t cx = cx0; cx < cx1; ++cx)
            visit(&table->slots[cx + cy * table->columns], cx, cy, user);
}

// Copies n values into linked blocks and returns the first index. The length is not stored: a
// count of TRN_CHAIN_VALUES + 1 takes two blocks, the second padded with zeros, so the caller has
// to know n.
uint16_t TrnChainAlloc(TrnChainPool* pool, const uint16_t* values, uint32_t n)
{
    ED_ASSERT(pool && values && n >= 1);
    uint16_t head = 0;
    uint16_t prev = 0;
    for (uint32_t done = 0; done < n; done += TRN_CHAIN_VALUES) {
        uint16_t index = pool->freeHead;
        // Index 0 means none for heads, links and the free list alike, which is why block 0 stays
        // reserved.
        if (index != 0) {
            pool->freeHead = pool->blocks[index].next;
        } else {
            ED_ASSERT_MSG(pool->blocks.Count() < TRN_CHAIN_MAX_BLOCKS, "TrnChain: chain pool exhausted");
            index = uint16_t(pool->blocks.Count());
            // Growing may move the array, so the block reference is taken afterwards and the
            // previous block is reached by index.
            pool->blocks.GrowZero(pool->blocks.Count() + 1);
        }
        TrnChainBlock& block = pool->blocks[index];
        block.next = 0;
        const uint32_t take = n - done < TRN_CHAIN_VALUES ? n - done : TRN_CHAIN_VALUES;
        std::memset(block.values, 0, sizeof(block.values));
        std::memcpy(block.values, values + done, take * sizeof(uint16_t));
        if (prev)
            pool->blocks[prev].next = index;
        else
            head = index;
        prev = index;
    }
    return head;
}

// Puts the blocks back one by one, so the chain's last block is handed out first. The pool does
// not shrink, and head 0 does nothing.
void TrnChainFree(TrnChainPool* pool, uint16_t head)
{
    while (head != 0) {
        // Read before the link is overwritten for the free list, or the rest of the chain would be
        // lost.
        const uint16_t next = pool->blocks[head].next;
        pool->blocks[head].next = pool->freeHead;
        pool->freeHead = head;
        head = next;
    }
}

// A slot serves one user at a time; nested queries need different slots, and each begin must be
// matched by TrnQueryScratchEnd.
void* TrnQueryScratchBegin(uint32_t slot)
{
    ED_ASSERT(slot < TRN_QUERY_SCRATCH_SLOTS);
    ED_ASSERT(g_scratch[slot] == nullptr);
    g_scratch[slot] = SpaceAlloc(TRN_QUERY_SCRATCH_BYTES, false);
    return g_scratch[slot];
}

void* TrnQueryScratchGet(uint32_t slot)
{
    ED_ASSERT(slot < TRN_QUERY_SCRATCH_SLOTS);
    ED_ASSERT(g_scratch[slot] != nullptr);
    return g_scratch[slot];
}

void TrnQueryScratchEnd(uint32_t slot)
{
    ED_ASSERT(slot < TRN_QUERY_SCRATCH_SLOTS);
    ED_ASSERT(g_scratch[slot] != nullptr);
    SpaceFree(g_scratch[slot]);
    // Marks the slot as available again; without it the next begin on this slot would assert.
    g_scratch[slot] = nullptr;
}
