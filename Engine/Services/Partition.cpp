// Partition: the grid of cells, the pooled tags and the stamped queries (see
// Partition.h for the invariants).
#include "Engine/Services/Partition.h"

#include <algorithm>
#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"

namespace {

// A tag sits in two lists at once, so it has two links. A list must be set up with the offset of
// the link it uses: entryLink for an entry's list, cellLink for a cell's.
constexpr int32_t kEntryLinkOffset = static_cast<int32_t>(offsetof(PartitionTag, entryLink));
constexpr int32_t kCellLinkOffset = static_cast<int32_t>(offsetof(PartitionTag, cellLink));

// One offset serves the whole partition, so its objects must all embed their entry at the same
// place. With offset 0 the object's address is also its entry's.
PartitionEntry* EntryOf(const Partition* partition, void* object)
{
    return reinterpret_cast<PartitionEntry*>(static_cast<char*>(object) + partition->entryOffset);
}

PartitionCell* CellAt(Partition* partition, uint32_t column, uint32_t row)
{
    // Row-major: with 10 columns, column 3 of row 2 is cell 23. The index is not checked, so
    // callers limit their range to the grid first.
    return &partition->cells[row * partition->columns + column];
}

// Resets the record only; the tags are left to the caller. The stamp is raised from 0 before it is
// used, so -1 does not match a pass.
void MarkUnplaced(PartitionEntry* entry)
{
    entry->range[0] = entry->range[1] = entry->range[2] = entry->range[3] = 0;
    entry->stampA = -1;
    entry->stampB = -1;
}

bool RangeEmpty(const PartitionRange& r)
{
    return r.c0 >= r.c1 || r.r0 >= r.r1;
}

// The result can have a start beyond its end when the range lies outside the grid, so callers test
// it with RangeEmpty.
PartitionRange LimitToGrid(const Partition* partition, PartitionRange r)
{
    r.c0 = std::max(r.c0, partition->grid.c0);
    r.r0 = std::max(r.r0, partition->grid.r0);
    r.c1 = std::min(r.c1, partition->grid.c1);
    r.r1 = std::min(r.r1, partition->grid.r1);
    return r;
}

PartitionRange StoredRange(const PartitionEntry* entry)
{
    return {entry->range[0], entry->range[1], entry->range[2], entry->range[3]};
}

// The tag must leave both lists before its memory returns to the pool. Its cell is found from the
// stored column and row, so the grid it was linked in must still be in place.
void FreeTag(Partition* partition, PartitionTag* tag, PartitionEntry* entry)
{
    ListUnlink(&entry->tags, tag);
    ListUnlink(&CellAt(partition, tag->column, tag->row)->tags, tag);
    MemPoolFree(&partition->pool, tag);
}

// Adds one tag per cell without looking for existing ones, so the range must hold only cells the
// object is not in yet; otherwise it would be linked twice.
void LinkRange(Partition* partition, void* object, PartitionEntry* entry, const PartitionRange& r)
{
    for (uint32_t row = r.r0; row < r.r1; ++row) {
        for (uint32_t column = r.c0; column < r.c1; ++column) {
            auto* const tag = static_cast<PartitionTag*>(MemPoolAlloc(&partition->pool, sizeof(PartitionTag), "IPartition::Tag"));
            tag->object = object;
            // The casts lose nothing because PartitionSetBounds asserts fewer than 256 columns and
            // rows.
            tag->column = static_cast<uint8_t>(column);
            tag->row = static_cast<uint8_t>(row);
            // Both links need their offsets set before the tag can join a list.
            ListLinkInitAt(tag, kEntryLinkOffset);
            ListLinkInitAt(tag, kCellLinkOffset);
            ListLink(&entry->tags, tag, LIST_LINK_BEFORE, nullptr);
            ListLink(&CellAt(partition, column, row)->tags, tag, LIST_LINK_BEFORE, nullptr);
        }
    }
}

void UnlinkRange(Partition* partition, PartitionEntry* entry, const PartitionRange& r)
{
    auto* tag = ListHeadT<PartitionTag>(&entry->tags);
    while (tag) {
        // FreeTag releases the tag, so its successor must be fetched first.
        auto* const next = ListNextT(&entry->tags, tag);
        if (tag->column >= r.c0 && tag->column < r.c1 && tag->row >= r.r0 && tag->row < r.r1)
            FreeTag(partition, tag, entry);
        tag = next;
    }
    if (ListIsEmpty(&entry->tags))
        MarkUnplaced(entry);
}

// The parts of a that lie outside b, as up to four strips (top and bottom
// rows of a, then the left and right columns of the rows both share).
uint32_t Difference(const PartitionRange& a, const PartitionRange& b, PartitionRange out[4])
{
    // The strips do not overlap, so no cell is linked or unlinked twice. With a = columns 0..4,
    // rows 0..4 and b = columns 1..5, rows 1..5 (ends exclusive), the result is row 0 over columns
    // 0..4 and column 0 over rows 1..4: 7 cells, which with the 9 shared ones make up the 16 of a.
    uint32_t n = 0;
    const uint32_t midTop = std::max(a.r0, b.r0), midBottom = std::min(a.r1, b.r1);
    if (a.r0 < b.r0)
        out[n++] = {a.c0, a.r0, a.c1, std::min(a.r1, b.r0)};
    if (a.r1 > b.r1)
        out[n++] = {a.c0, std::max(a.r0, b.r1), a.c1, a.r1};
    if (midTop < midBottom) {
        if (a.c0 < b.c0)
            out[n++] = {a.c0, midTop, std::min(a.c1, b.c0), midBottom};
        if (a.c1 > b.c1)
            out[n++] = {std::max(a.c0, b.c1), midTop, a.c1, midBottom};
    }
    return n;
}

// Tags are not freed here, so the cells must have been cleared before.
void DestroyCells(Partition* partition)
{
    delete[] partition->cells;
    partition->cells = nullptr;
}

}  // namespace

void PartitionEntryInit(PartitionEntry* entry)
{
    // Must run before the first placement, because PartitionPlaceRect compares with the stored
    // range and links into this list.
    ListInitAt(&entry->tags, kEntryLinkOffset);
    MarkUnplaced(entry);
}

void PartitionInit(Partition* partition)
{
    partition->gridSet = 0;
    partition->columns = partition->rows = 0;
    partition->scale = 0.0f;
    partition->grid = {};
    partition->bounds = {};
    partition->cells = nullptr;
    partition->pool = MemPool{};
    partition->entryOffset = 0;
    partition->result.Free();
    partition->result.hint = 64;
    partition->stamp = 0;
}

void PartitionSetBounds(Partition* partition, const PartitionRect& rect, uint32_t factor)
{
    // A power of two has a single bit set: 8 & 7 is 0, while 12 & 11 is 8. Together with the two
    // limits below, this leaves 2, 4, 8, 16 and 32.
    ED_ASSERT(factor != 0 && (factor & (factor - 1)) == 0);
    ED_ASSERT(factor >= 2);
    ED_ASSERT(factor <= 63);
    // Clearing uses the old cells and column count, so it has to happen before either is replaced.
    if (partition->gridSet)
        PartitionClear(partition);
    else
        partition->gridSet = 1;

    const float cellSize = 96.0f * static_cast<float>(factor);
    partition->scale = 1.0f / cellSize;
    partition->bounds = rect;
    // Rounds to the nearest whole cell. With factor 2 a cell is 192 units: a width of 1920 gives
    // 10 columns, and so does 2000, whose last 80 units then belong to no cell.
    const uint32_t columns = MathRoundToUInt((rect.x1 - rect.x0) * partition->scale);
    const uint32_t rows = MathRoundToUInt((rect.y1 - rect.y0) * partition->scale);
    // Tags and entries store columns, rows and range ends as single bytes.
    ED_ASSERT(columns < 256);
    ED_ASSERT(rows < 256);
    partition->columns = columns;
    partition->rows = rows;
    partition->grid = {0, 0, columns, rows};

    // Every object is unplaced by now, so the cells are empty and are simply
    // rebuilt at the new size.
    DestroyCells(partition);
    partition->cells = new PartitionCell[static_cast<size_t>(columns) * rows];
    // Cells are laid out from the top left corner, so row 0 touches y1 and y falls as the row
    // number grows.
    float top = rect.y1;
    for (uint32_t row = 0; row < rows; ++row) {
        const float bottom = top - cellSize;
        float left = rect.x0;
        for (uint32_t column = 0; column < columns; ++column) {
            PartitionCell* const cell = CellAt(partition, column, row);
            ListInitAt(&cell->tags, kCellLinkOffset);
            cell->rect[0] = left;
            cell->rect[1] = bottom;
            cell->rect[2] = left + cellSize;
            cell->rect[3] = top;
            cell->flags = 0;
            left += cellSize;
        }
        top = bottom;
    }
}

PartitionRange PartitionClipRect(const Partition* partition, const PartitionRect& rect)
{
    const PartitionRect& b = partition->bounds;
    const float lx = std::max(rect.x0, b.x0), hx = std::min(rect.x1, b.x1);
    const float ly = std::max(rect.y0, b.y0), hy = std::min(rect.y1, b.y1);
    // Rectangles with no width or height, inverted ones and ones with NaN coordinates also end
    // here as an empty range.
    if (!(lx < hx) || !(ly < hy))
        return {0, 0, 0, 0};
    const float s = partition->scale;
    // Starts round down and ends round up, so partly covered cells count. In bounds 0..1920 with
    // cells of 192, a rectangle of 100..400 on both axes gives columns 0..2 and rows 7..9. The end
    // can pass the grid when the bounds are not a whole number of cells.
    return {MathFloorToUInt((lx - b.x0) * s), MathFloorToUInt((b.y1 - hy) * s), MathCeilToUInt((hx - b.x0) * s),
            MathCeilToUInt((b.y1 - ly) * s)};
}

void PartitionGatherCells(Partition* partition, const PartitionRange& range)
{
    ED_ASSERT(partition->gridSet);
    const PartitionRange r = LimitToGrid(partition, range);
    // Emptied before the range test, so a query that misses the grid does not leave the cells of
    // the previous one.
    partition->result.Shrink(0);
    if (RangeEmpty(r))
        return;
    for (uint32_t row = r.r0; row < r.r1; ++row) {
        for (uint32_t column = r.c0; column < r.c1; ++column) {
            PartitionCell* const cell = CellAt(partition, column, row);
            if (!ListIsEmpty(&cell->tags))
                partition->result.Add(cell);
        }
    }
}

// Compares the new cell range with the stored one and touches only the tags that differ. Tags in
// cells common to both ranges keep their place in the cell lists.
void PartitionPlaceRect(Partition* partition, void* object, const PartitionRect& rect)
{
    ED_ASSERT(partition->gridSet);
    PartitionEntry* const entry = EntryOf(partition, object);
    PartitionRange next = PartitionClipRect(partition, rect);
    if (RangeEmpty(next)) {
        PartitionRemove(partition, object);
        return;
    }
    next = LimitToGrid(partition, next);
    // The rectangle can lie wholly in a margin of the bounds that no cell covers. The range then
    // takes the all-zero form of an unplaced entry.
    if (RangeEmpty(next))
        next = {0, 0, 0, 0};
    const PartitionRange old = StoredRange(entry);
    // A move within the same cells ends here without touching a list.
    if (next.c0 == old.c0 && next.r0 == old.r0 && next.c1 == old.c1 && next.r1 == old.r1)
        return;

    const bool oldEmpty = RangeEmpty(old);
    const bool disjoint = oldEmpty || RangeEmpty(next) || next.c0 >= old.c1 || old.c0 >= next.c1 ||
                          next.r0 >= old.r1 || old.r0 >= next.r1;
    if (disjoint) {
        if (!oldEmpty)
            PartitionRemove(partition, object);
        if (!RangeEmpty(next))
            LinkRange(partition, object, entry, next);
    } else {
        PartitionRange strips[4];
        // Moving from columns 2..5 to 3..6 over rows 1..3 (ends exclusive) frees the two tags of
        // column 2 and adds two in column 5; the four between stay.
        const uint32_t leaving = Difference(old, next, strips);
        for (uint32_t i = 0; i < leaving; ++i)
            UnlinkRange(partition, entry, strips[i]);
        const uint32_t entering = Difference(next, old, strips);
        for (uint32_t i = 0; i < entering; ++i)
            LinkRange(partition, object, entry, strips[i]);
    }
    // Stored last, because PartitionRemove above resets the range to 0.
    entry->range[0] = static_cast<uint8_t>(next.c0);
    entry->range[1] = static_cast<uint8_t>(next.r0);
    entry->range[2] = static_cast<uint8_t>(next.c1);
    entry->range[3] = static_cast<uint8_t>(next.r1);
}

// A radius of 0 gives an empty rectangle, which takes the object out of the partition instead of
// placing it in one cell.
void PartitionPlacePoint(Partition* partition, void* object, float x, float y, float radius)
{
    PartitionPlaceRect(partition, object, {x - radius, y - radius, x + radius, y + radius});
}

void PartitionRemove(Partition* partition, void* object)
{
    ED_ASSERT(partition->gridSet);
    PartitionEntry* const entry = EntryOf(partition, object);
    MarkUnplaced(entry);
    // FreeTag unlinks the head, so the loop ends when the list is empty. For an unplaced object it
    // does nothing.
    while (auto* const tag = ListHeadT<PartitionTag>(&entry->tags))
        FreeTag(partition, tag, entry);
}

// Objects are reached through the tags in the cells, and their entries are written to, so an
// object must be removed before its memory goes away. One that spans several cells is marked again
// for each tag, with the same result.
void PartitionClear(Partition* partition)
{
    if (!partition->gridSet)
        return;
    const uint32_t n = partition->columns * partition->rows;
    for (uint32_t i = 0; i < n; ++i) {
        PartitionCell* const cell = &partition->cells[i];
        while (auto* const tag = ListHeadT<PartitionTag>(&cell->tags)) {
            PartitionEntry* const entry = EntryOf(partition, tag->object);
            MarkUnplaced(entry);
            FreeTag(partition, tag, entry);
        }
    }
}

void PartitionDestroy(Partition* partition)
{
    // Must come first: it needs the cells to find the tags and the pool to return them to.
    // Clearing gridSet at the end makes a second call skip this step.
    PartitionClear(partition);
    partition->result.Free();
    MemPoolDestroy(&partition->pool);
    DestroyCells(partition);
    partition->columns = partition->rows = 0;
    partition->grid = {};
    partition->gridSet = 0;
}

void PartitionCollectObjects(Partition* partition, TArray<void*>* out)
{
    // Raising the stamp makes the marks of earlier passes out of date without visiting any entry.
    ++partition->stamp;
    for (PartitionCell* const cell : partition->result) {
        for (auto* tag = ListHeadT<PartitionTag>(&cell->tags); tag; tag = ListNextT(&cell->tags, tag)) {
            PartitionEntry* const entry = EntryOf(partition, tag->object);
            // An object in four gathered cells has four tags; the first sets the stamp and the
            // other three are skipped. PartitionMarkObjects writes the same field, so its marks
            // must be read before a collect pass.
            if (entry->stampA != partition->stamp) {
                entry->stampA = partition->stamp;
                out->Add(tag->object);
            }
        }
    }
}

void PartitionSetBoundsMasked(Partition* partition, const PartitionRect& rect, uint32_t factor, uint32_t baseFactor,
                              float reachDistance, int32_t entryOffset)
{
    ED_ASSERT(baseFactor != 0 && baseFactor <= factor);
    // PartitionSetBounds may clear an old grid and already uses this offset, so it must also suit
    // the objects still placed there.
    partition->entryOffset = entryOffset;
    partition->stamp = 0;
    PartitionSetBounds(partition, rect, factor);
    // Needs the scale that PartitionSetBounds has just computed.
    partition->reach = MathCeilToUInt(reachDistance * partition->scale);
    // Factor 8 over base factor 2 gives 3 - 1 = 2.
    partition->level = MathHighBit(factor) - MathHighBit(baseFactor);
    ED_ASSERT(partition->level <= 4);
}

uint32_t PartitionMaskRowWords(uint32_t level)
{
    // Level 0 has 272 bits in 9 words, level 2 has 68 in 3, level 4 has 17 in 1.
    return ((272u >> level) + 31) / 32;
}

// Splits the cell into its block and its place within the block, then moves the block into the
// window. At level 0, cell 37 with bx 3 is place 5 of block 2; the block becomes 2 - 3 + 8 = 7,
// and the result is 7 * 16 + 5 = 117. Signed 64-bit values let blocks left of the window go
// negative before the result is raised to 0.
uint32_t PartitionMapToWindow(uint32_t level, uint32_t cell, uint32_t bx)
{
    const uint32_t s = 4 - level;
    const int64_t blockInWindow = static_cast<int64_t>(cell >> s) - bx + 8;
    const int64_t w = (blockInWindow << s) + (cell & ((1u << s) - 1));
    return w < 0 ? 0 : static_cast<uint32_t>(w);
}

void PartitionQueryMasked(Partition* partition, float x, float y, const uint32_t* firstMask, const uint32_t* secondMask)
{
    ED_ASSERT(partition->gridSet);
    partition->result.Shrink(0);
    const PartitionRect& b = partition->bounds;
    // Staying one unit inside the far edges keeps the point from being counted in a square past
    // the bounds.
    x = std::min(std::max(x, b.x0), b.x1 - 1.0f);
    y = std::min(std::max(y, b.y0), b.y1 - 1.0f);

    constexpr float kPerSquare = 1.0f / 96.0f;
    const uint32_t sx = MathFloorToUInt((x - b.x0) * kPerSquare);
    const uint32_t sy = MathFloorToUInt((b.y1 - y) * kPerSquare);
    const uint32_t bx = sx / 32, by = sy / 32;
    const uint32_t level = partition->level;
    // A cell is taken as 2^(level + 1) squares wide, which matches the grid when the base factor
    // is 2. With factor 4 the level is 1, and square 50 lies in cell 12.
    const uint32_t cx = sx >> (level + 1), cy = sy >> (level + 1);
    const uint32_t reach = partition->reach;
    // The test before subtracting keeps the unsigned start from wrapping. Ends are exclusive: cell
    // 12 with reach 3 gives 9..15, so columns 9 to 14, and a reach of 0 gives no cells.
    PartitionRange r{cx > reach ? cx - reach : 0, cy > reach ? cy - reach : 0, cx + reach, cy + reach};
    r.c1 = std::min(r.c1, partition->columns);
    r.r1 = std::min(r.r1, partition->rows);
    r = LimitToGrid(partition, r);
    if (RangeEmpty(r))
        return;

    // The reach must keep the range inside the window the masks cover.
    const uint32_t windowCells = 272u >> level;
    const uint32_t rowWords = PartitionMaskRowWords(level);
    for (uint32_t row = r.r0; row < r.r1; ++row) {
        const uint32_t wy = PartitionMapToWindow(level, row, by);
        // A coordinate past the window would read outside the masks.
        ED_ASSERT(wy < windowCells);
        for (uint32_t column = r.c0; column < r.c1; ++column) {
            const uint32_t wx = PartitionMapToWindow(level, column, bx);
            ED_ASSERT(wx < windowCells);
            // At level 2 a row has 3 words, so wy 5 and wx 40 select word 16 and bit 8.
            const uint32_t word = wy * rowWords + wx / 32, bit = 1u << (wx % 32);
            const uint32_t flags = ((firstMask[word] & bit) ? 1u : 0u) | ((secondMask[word] & bit) ? 2u : 0u);
            PartitionCell* const cell = CellAt(partition, column, row);
            if (flags && !ListIsEmpty(&cell->tags)) {
                // Only cells that join the result get new flags; the others keep old values, so
                // flags are meaningful only for cells in the result list.
                cell->flags = flags;
                partition->result.Add(cell);
            }
        }
    }
}

// Relies on the flags of the masked query just made, since PartitionGatherCells does not set them.
void PartitionMarkObjects(Partition* partition)
{
    ++partition->stamp;
    for (PartitionCell* const cell : partition->result) {
        for (auto* tag = ListHeadT<PartitionTag>(&cell->tags); tag; tag = ListNextT(&cell->tags, tag)) {
            PartitionEntry* const entry = EntryOf(partition, tag->object);
            // One flagged cell is enough to stamp an object, and an object in cells of both masks
            // gets both stamps. A stamp equal to the partition's means the object was reached in
            // this pass.
            if (cell->flags & 1)
                entry->stampA = partition->stamp;
            if (cell->flags & 2)
                entry->stampB = partition->stamp;
        }
    }
}
