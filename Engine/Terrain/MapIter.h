// MapIter: grids of per-vertex data kept as blocks of 32 x 32 elements, one
// block per terrain chunk, and the iterators that walk a rectangle of such a
// grid run by run.
//
// A grid of W x H cells (multiples of 32) holds (W + 1) x (H + 1) elements:
// blocks across = W/32 + 1, block rows = H/32 + 1. Element (x, y) lives in
// block (x/32, y/32) at offset (y mod 32) x 32 + x mod 32. The blocks of the
// last block column and the last block row are edge blocks: only their first
// column (right edge) or first row (bottom edge, the corner included) is
// used, so they share small zeroed pages instead of taking a whole block:
// the right-edge block of block row k starts k elements into a page (its
// column-0 elements interleave with 31 neighbours at the 32-element row
// stride), and the bottom-edge blocks take consecutive 32-element slots.
// Every element inside the (W + 1) x (H + 1) vertex grid is addressed by
// (block, offset) like any other; nothing outside it is ever written.
//
// An iterator covers a rectangle [x0, x1) x [y0, y1). A run is the part of
// one row that lies in one block; inside a run the next element is the next
// pointer. Callers compare the current pointer with the run's last one and
// call TrnGridIterAdvance when they step beyond it. The end row does not stop
// the iterator: callers count what they read.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

template <typename T>
struct TrnGridT {
    uint32_t cellsW = 0;        // W
    uint32_t cellsH = 0;        // H
    uint32_t blocksAcross = 0;  // W/32 + 1
    uint32_t blockRows = 0;     // H/32 + 1
    TArray<T*> blocks;          // block column + block row x blocks across
    T* storage = nullptr;       // the one allocation behind every block
};

using TrnFloatGrid = TrnGridT<float>;
using TrnByteGrid = TrnGridT<uint8_t>;

template <typename T>
struct TrnGridIterT {
    const TrnGridT<T>* grid = nullptr;
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // rectangle, ends exclusive
    uint32_t x = 0, y = 0;                    // start column of the current run, current row
    uint32_t slot = 0;                        // index of the current block
    uint32_t run = 0;                         // elements in the current run
    T* current = nullptr;
    T* last = nullptr;                        // last element of the run
};

using TrnFloatIter = TrnGridIterT<float>;
using TrnByteIter = TrnGridIterT<uint8_t>;

// Builds the blocks of a W x H-cell grid (multiples of 32, asserted), every
// element zero.
template <typename T>
void TrnGridCreate(TrnGridT<T>* grid, uint32_t cellsW, uint32_t cellsH);
// Frees the grid's allocation; the grid is empty afterwards.
template <typename T>
void TrnGridDestroy(TrnGridT<T>* grid);
// The address of element (x, y); the block index must lie inside the grid.
template <typename T>
T* TrnGridAt(const TrnGridT<T>* grid, uint32_t x, uint32_t y);
// The value of element (x, y); the block index must lie inside the grid.
template <typename T>
T TrnGridGet(const TrnGridT<T>* grid, uint32_t x, uint32_t y);

// Sets the rectangle and positions at (x0, y0).
template <typename T>
void TrnGridIterInit(TrnGridIterT<T>* it, const TrnGridT<T>* grid, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
// Positions at (x0, y0) again.
template <typename T>
void TrnGridIterReset(TrnGridIterT<T>* it);
// Positions at element (x, y); a block index outside the grid gives (0, 0).
template <typename T>
void TrnGridIterSeek(TrnGridIterT<T>* it, uint32_t x, uint32_t y);
// Moves to the next run: the next block of the row, or the next row at x0
// (restarting at (0, 0) when that row lies below the grid).
template <typename T>
void TrnGridIterAdvance(TrnGridIterT<T>* it);
