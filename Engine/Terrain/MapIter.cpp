// MapIter: block grids and their iterators (see the header for the layout).
#include "Engine/Terrain/MapIter.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

namespace {

// Side of a block in elements and also the row stride inside it, so the edge blocks that share
// pages are addressed with the same arithmetic as full ones.
constexpr uint32_t kBlock = 32;
constexpr uint32_t kBlockElems = kBlock * kBlock;   // a full block, and an edge page
constexpr uint32_t kSlotsPerPage = 32;

// Rounds up, so 33 block rows at 32 a page need 2 pages and 0 need none; b must not be zero.
uint32_t CeilDiv(uint32_t a, uint32_t b)
{
    return (a + b - 1) / b;
}

}  // namespace

template <typename T>
void TrnGridCreate(TrnGridT<T>* grid, uint32_t cellsW, uint32_t cellsH)
{
    // A grid that still owns storage must be destroyed first, since the pointer is overwritten
    // below.
    ED_ASSERT(grid && grid->storage == nullptr);
    ED_ASSERT(cellsW % kBlock == 0 && cellsH % kBlock == 0);
    const uint32_t fullAcross = cellsW / kBlock;
    const uint32_t fullRows = cellsH / kBlock;
    grid->cellsW = cellsW;
    grid->cellsH = cellsH;
    // The extra column and row hold the vertices at x = cellsW and y = cellsH: with 64 cells,
    // vertex 64 falls in block column 2, so 3 blocks are needed.
    grid->blocksAcross = fullAcross + 1;
    grid->blockRows = fullRows + 1;

    // Full blocks, then the right-edge pages (32 block rows a page), then the
    // bottom-edge pages (32 slots a page), then one spare zeroed page so that
    // a seek into an edge block at a nonzero in-block position still lands
    // inside the allocation.
    const uint32_t rightPages = CeilDiv(fullRows, kSlotsPerPage);
    // Counted from blocksAcross rather than fullAcross because the bottom row includes the corner
    // block. A 64 x 64 grid gets 4 full blocks, 1 right page, 1 bottom page and the spare: 7 x
    // 1024 elements.
    const uint32_t bottomPages = CeilDiv(grid->blocksAcross, kSlotsPerPage);
    const size_t fullElems = size_t(fullAcross) * fullRows * kBlockElems;
    const size_t edgeElems = size_t(rightPages + bottomPages + 1) * kBlockElems;
    grid->storage = static_cast<T*>(MEM_ALLOC((fullElems + edgeElems) * sizeof(T), MEM_FLAG_ZERO));

    T* const rightBase = grid->storage + fullElems;
    T* const bottomBase = rightBase + size_t(rightPages) * kBlockElems;
    grid->blocks.Free();
    grid->blocks.SetCapacity(grid->blocksAcross * grid->blockRows, 0);
    // Blocks are appended in slot order, each row's right-edge block straight after its full ones,
    // because lookups compute the slot as row x blocksAcross + column. Block row 33 starts at
    // element 1 of the second right-edge page.
    for (uint32_t row = 0; row < fullRows; ++row) {
        for (uint32_t col = 0; col < fullAcross; ++col)
            grid->blocks.Add(grid->storage + (size_t(row) * fullAcross + col) * kBlockElems);
        grid->blocks.Add(rightBase + size_t(row / kSlotsPerPage) * kBlockElems + row % kSlotsPerPage);
    }
    for (uint32_t col = 0; col < grid->blocksAcross; ++col)
        grid->blocks.Add(bottomBase + size_t(col / kSlotsPerPage) * kBlockElems + (col % kSlotsPerPage) * kBlock);
}

template <typename T>
void TrnGridDestroy(TrnGridT<T>* grid)
{
    ED_ASSERT(grid);
    // The block pointers all point into this one allocation, so none is freed by itself.
    MemFree(grid->storage);
    grid->storage = nullptr;
    grid->blocks.Free();
    grid->cellsW = grid->cellsH = grid->blocksAcross = grid->blockRows = 0;
}

template <typename T>
T* TrnGridAt(const TrnGridT<T>* grid, uint32_t x, uint32_t y)
{
    const uint32_t slot = (y / kBlock) * grid->blocksAcross + x / kBlock;
    // The column is checked separately because an x too large could still give a valid slot, one
    // in the next block row. Only block indices are checked: on a 64-cell-wide grid, x = 65 passes
    // but reaches an element of a neighbouring right-edge block.
    ED_ASSERT(x / kBlock < grid->blocksAcross && slot < grid->blocks.Count());
    return grid->blocks[slot] + (y % kBlock) * kBlock + x % kBlock;
}

template <typename T>
T TrnGridGet(const TrnGridT<T>* grid, uint32_t x, uint32_t y)
{
    return *TrnGridAt(grid, x, y);
}

template <typename T>
void TrnGridIterInit(TrnGridIterT<T>* it, const TrnGridT<T>* grid, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    ED_ASSERT(it && grid);
    // The iterator keeps the grid's address, so the grid must outlive it.
    it->grid = grid;
    it->x0 = x0;
    it->y0 = y0;
    it->x1 = x1;
    it->y1 = y1;
    TrnGridIterSeek(it, x0, y0);
}

template <typename T>
void TrnGridIterReset(TrnGridIterT<T>* it)
{
    TrnGridIterSeek(it, it->x0, it->y0);
}

template <typename T>
void TrnGridIterSeek(TrnGridIterT<T>* it, uint32_t x, uint32_t y)
{
    const TrnGridT<T>* grid = it->grid;
    // Widened to 64 bits so that a huge y cannot wrap round to a valid slot.
    uint64_t slot = uint64_t(y / kBlock) * grid->blocksAcross + x / kBlock;
    if (slot >= grid->blocks.Count() || x / kBlock >= grid->blocksAcross) {
        x = 0;
        y = 0;
        slot = 0;
    }
    it->x = x;
    it->y = y;
    it->slot = uint32_t(slot);
    const uint32_t inBlock = kBlock - x % kBlock;
    // The run ends at the block's edge or at x1, whichever comes first: from x = 40 with x1 = 100
    // it is 24 elements, up to x = 63. At or past x1 it is empty, and last then lies one before
    // current.
    it->run = it->x1 > x ? (it->x1 - x < inBlock ? it->x1 - x : inBlock) : 0;
    it->current = grid->blocks[it->slot] + (y % kBlock) * kBlock + x % kBlock;
    it->last = it->current + it->run - 1;
}

template <typename T>
void TrnGridIterAdvance(TrnGridIterT<T>* it)
{
    // With x0 = 10 and x1 = 65 on a 64-cell-wide grid, a row gives runs of 22, 32 and 1 elements;
    // x then equals x1 and the next row begins at 10.
    it->x += it->run;
    if (it->x < it->x1 && it->run != 0) {
        const TrnGridT<T>* grid = it->grid;
        const uint32_t slot = (it->y / kBlock) * grid->blocksAcross + it->x / kBlock;
        // A rectangle wider than the grid's blocks loses the rest of its row here and goes on with
        // the next one.
        if (it->x / kBlock < grid->blocksAcross && slot < grid->blocks.Count()) {
            const uint32_t inBlock = kBlock - it->x % kBlock;
            it->slot = slot;
            it->run = it->x1 - it->x < inBlock ? it->x1 - it->x : inBlock;
            it->current = grid->blocks[slot] + (it->y % kBlock) * kBlock + it->x % kBlock;
            it->last = it->current + it->run - 1;
            return;
        }
    }
    TrnGridIterSeek(it, it->x0, it->y + 1);
}

// The template bodies are visible only in this source file, so another element type needs its own
// line below before other sources can link against it.
#define TRN_GRID_INSTANTIATE(T)                                                                        \
    template void TrnGridCreate<T>(TrnGridT<T>*, uint32_t, uint32_t);                                  \
    template void TrnGridDestroy<T>(TrnGridT<T>*);                                                     \
    template T* TrnGridAt<T>(const TrnGridT<T>*, uint32_t, uint32_t);                                  \
    template T TrnGridGet<T>(const TrnGridT<T>*, uint32_t, uint32_t);                                  \
    template void TrnGridIterInit<T>(TrnGridIterT<T>*, const TrnGridT<T>*, uint32_t, uint32_t, uint32_t, \
                                     uint32_t);                                                        \
    template void TrnGridIterReset<T>(TrnGridIterT<T>*);                                               \
    template void TrnGridIterSeek<T>(TrnGridIterT<T>*, uint32_t, uint32_t);                            \
    template void TrnGridIterAdvance<T>(TrnGridIterT<T>*);

TRN_GRID_INSTANTIATE(float)
TRN_GRID_INSTANTIATE(uint8_t)
