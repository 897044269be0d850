// Partition: a world rectangle cut into a grid of square cells of 96 x factor
// world units, telling its owner module which objects lie near a rectangle.
// Owner objects embed a PartitionEntry at a fixed offset (the partition's
// entryOffset); placing an object links it, through pooled tags, into every
// cell its rectangle touches. A query turns a rectangle into a cell range,
// gathers the non-empty cells and walks their tags; the partition's stamp
// lets a collect pass report each object once.
//
// Invariant: an object's tags are exactly one per cell of its stored cell
// range; each tag sits in both its entry's list and its cell's list; a cell's
// list keeps insertion order. Ranges are bytes, so a grid has fewer than 256
// columns and rows.
//
// Masked partitions (PartitionSetBoundsMasked) also answer a query by two
// bit masks over the visibility window of 17 x 17 blocks of 32 base squares
// (96 units) around a point: the cells near the point whose window bit is set
// in either mask are gathered with their flags, and a mark pass stamps their
// objects as seen by the first mask (stamp A) or the second (stamp B).
//
// Main thread only; one query must be consumed before the next one on the
// same partition (the result list and the stamp are shared).
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"

// A world rectangle x0, y0, x1, y1.
struct PartitionRect {
    float x0, y0, x1, y1;
};

// A cell range: first column, first row, end column, end row (ends exclusive).
struct PartitionRange {
    uint32_t c0, r0, c1, r1;
};

// One link of an object into one cell ("IPartition::Tag").
struct PartitionTag {
    void* object;
    uint8_t column, row;
    ListNode entryLink;
    ListNode cellLink;
};

// The record an owner object embeds (construct it with PartitionEntryInit).
struct PartitionEntry {
    List tags;          // this object's tags, through their entry links
    uint8_t range[4];   // stored cell range; all 0 when unplaced
    int32_t stampA;     // -1 when unplaced; the stamp of the last collect that reached it
    int32_t stampB;     // -1 when unplaced; the stamp of the last mark pass that reached it through the second mask
};

struct PartitionCell {
    List tags;          // tags in insertion order, through their cell links
    float rect[4];      // x0, y0, x1, y1 of the cell
    uint32_t flags;     // set by a masked query: bit 0 first mask, bit 1 second mask
};

struct Partition {
    uint32_t gridSet = 0;
    uint32_t columns = 0, rows = 0;
    float scale = 0.0f;                 // 1 / cell size
    PartitionRange grid{};              // 0, 0, columns, rows
    PartitionRect bounds{};
    PartitionCell* cells = nullptr;     // columns x rows, row-major, row 0 at the top (largest y)
    MemPool pool;                       // the tags
    int32_t entryOffset = 0;            // where the entry lies inside every owner object
    TArray<PartitionCell*> result{64};  // refilled by every gather
    int32_t stamp = 0;
    uint32_t reach = 0;                 // masked only: query reach, in cells
    uint32_t level = 0;                 // masked only: log2(factor / base factor)
};

// Constructs an owner's entry: unplaced, its tag list ready.
void PartitionEntryInit(PartitionEntry* entry);
// An empty partition without a grid.
void PartitionInit(Partition* partition);
// Sets the rectangle and a grid of cells of 96 x factor units (factor a power
// of two 2..32, asserted); a previous grid is cleared (every object unplaced).
void PartitionSetBounds(Partition* partition, const PartitionRect& rect, uint32_t factor);
// The cell range of a world rectangle clipped to the bounds (all 0 when they
// do not overlap); not limited to the grid.
PartitionRange PartitionClipRect(const Partition* partition, const PartitionRect& rect);
// Fills the result list with the non-empty cells of the range (limited to the
// grid), row by row. Asserts that the grid is set.
void PartitionGatherCells(Partition* partition, const PartitionRange& range);
// Places or moves an object over a world rectangle; a rectangle that misses
// the bounds removes it. Relinks only the cells that change.
void PartitionPlaceRect(Partition* partition, void* object, const PartitionRect& rect);
// Places or moves an object over the square (x - r, y - r) .. (x + r, y + r).
void PartitionPlacePoint(Partition* partition, void* object, float x, float y, float radius);
// Takes the object out of every cell and marks it unplaced.
void PartitionRemove(Partition* partition, void* object);
// Unplaces every object (only when the grid is set).
void PartitionClear(Partition* partition);
// Clears, then frees the result list, the tags and the cells.
void PartitionDestroy(Partition* partition);
// After a gather: appends each object of the gathered cells once, at its
// first tag met, to out (which the caller empties beforehand).
void PartitionCollectObjects(Partition* partition, TArray<void*>* out);

// Bounds of a masked partition: the owner's entry offset (offsetof of its
// entry field), stamp 0, PartitionSetBounds, then the reach in cells
// (ceiling of reachDistance / cell size) and the level log2(factor /
// baseFactor), which must lie in 0..4 so a block of 32 squares holds 2^(4 -
// level) cells.
void PartitionSetBoundsMasked(Partition* partition, const PartitionRect& rect, uint32_t factor, uint32_t baseFactor,
                              float reachDistance, int32_t entryOffset);
// Words of one row of a window mask at a level: (272 >> level) bits rounded
// up to whole 32-bit words; a mask is (272 >> level) such rows, row-major,
// bit i of a row in word i / 32 at bit i % 32.
uint32_t PartitionMaskRowWords(uint32_t level);
// Window coordinate of a cell column (or row) for the block column (or row)
// bx of the query point: the window starts 8 blocks before bx; a cell left of
// the window gives 0.
uint32_t PartitionMapToWindow(uint32_t level, uint32_t cell, uint32_t bx);
// Masked query around the point (clamped to x0..x1 - 1, y0..y1 - 1): fills
// the result list with the non-empty cells within the reach whose window bit
// is set in the first or second mask, setting each cell's flags (bit 0 first
// mask, bit 1 second). Asserts that the grid is set.
void PartitionQueryMasked(Partition* partition, float x, float y, const uint32_t* firstMask, const uint32_t* secondMask);
// After a masked query: raises the stamp, then stamps every object of a
// result cell with flag bit 0 in stamp A and of a cell with bit 1 in stamp B.
void PartitionMarkObjects(Partition* partition);
