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
    int32_t stampB;     // -1 when unplaced; kept for the masked mark pass
};

struct PartitionCell {
    List tags;          // tags in insertion order, through their cell links
    float rect[4];      // x0, y0, x1, y1 of the cell
    uint32_t flags;     // masked-query flags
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
