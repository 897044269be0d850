// GrCull: which cells of a regular ground grid lie under the current view.
//
// The view volume of the current snapshot (the eye and the four far corners)
// is projected onto the ground plane (x, y); the result is its bounding
// rectangle in cells and, per row of a requested row range, the range of
// columns its footprint covers. The spans are conservative: each row's span
// holds every cell the footprint touches within the row.
//
// Main thread only; needs a graphics device (for the view snapshot).
// Argument errors are assertions.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// Columns first..end (end exclusive) of one row; {0, 0} when none.
struct GrCullSpan {
    int32_t first;
    int32_t end;
};

// Rows first..end (end exclusive).
struct GrCullRows {
    int32_t first;
    int32_t end;
};

// The footprint's cells: columns firstColumn..endColumn, rows
// firstRow..endRow (ends exclusive).
struct GrCullBounds {
    int32_t firstColumn;
    int32_t firstRow;
    int32_t endColumn;
    int32_t endRow;
};

// Cells of cellSize (both positive). With spans (one per row of rows), each
// row's column span; without, rows must be empty and bounds given. Writes
// bounds when given and returns it.
GrCullBounds* GrCullGridSpans(const Vec2& cellSize, const GrCullRows& rows, GrCullSpan* spans, GrCullBounds* bounds);
