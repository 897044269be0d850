// PathFlood: the walkable ground of a map (map index 0) derived from its
// terrain samples, and the ground path map painted back onto cells.
//
// PathFloodRun lays a grid of 96-unit cells over the samples (one cell more
// on every side, which is the blocked border), cuts each cell along the
// diagonal from its top-right to its bottom-left corner into triangle A
// (top-left, top-right, bottom-left) and B (top-right, bottom-right,
// bottom-left), classifies every triangle by its slope, floods from the
// seeds across triangles a walker can step onto, traces the boundary of the
// flooded area, simplifies the outlines into polygons and returns their
// edges as pathing segments of map index 0 in a shuffled order. Cells the
// pathing lines cross and the seeds' cells are forced open, so the ground
// reaches the props and seeds, and the simplification does not cut through
// them.
//
// Lattice point (X, Y) is the world point (L + 96 X, T - 96 Y) with the
// grid's left L = origin x - 96 and top T = origin y + 96; rows run south.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/Map/SegmentBsp.h"

struct PathMapSet;

enum : uint32_t {
    FLOOD_OPEN = 0,
    FLOOD_BLOCKED = 1,
    FLOOD_STEEP = 2,
    FLOOD_CLASS = 3,          // the class bits
    FLOOD_FLOODED = 4,
    FLOOD_MARKED = 0x10,      // the cell holds a seed or a pathing line
    FLOOD_NEAR = 0x20,        // within two cells of a marked cell
    FLOOD_TERMINATOR = 0x40,  // outline point closing a polygon
};

constexpr float FLOOD_CELL = 96.0f;
constexpr float FLOOD_INV_CELL = 0.010416667f;

struct FloodTriangle {
    float slope;      // radians
    uint32_t flags;
};

struct OutlinePoint {
    float x, y;
    uint32_t flags;
};

// The triangles of one run: two per cell, row by row (A of column c at
// 2c, B at 2c + 1), columns x rows cells.
struct PathFloodGrid {
    uint32_t columns = 0, rows = 0;
    float left = 0, top = 0;
    std::vector<FloodTriangle> triangles;
};

// The ground's outline segments (map index 0, no portal), appended to out in
// a fixed shuffled order. samples: w x h heights, row-major from the north
// row; sample (i, j) lies at (originX + 96 i, originY - 96 j). flags: bit 0
// opens every triangle whose first corner's height is 0 or more. Seeds and
// line points are (x, y) pairs; two consecutive line points make one line
// (an odd count is a programming error). keep, when given, receives the
// triangles as the run left them (classes and flood marks).
void PathFloodRun(uint32_t level, uint32_t w, uint32_t h, const float* samples, float originX, float originY,
                  uint32_t flags, uint32_t seedCount, const Vec2* seeds, uint32_t linePointCount,
                  const Vec2* linePoints, std::vector<PathingSegment>* out, PathFloodGrid* keep = nullptr);

// Simplifies a closed world outline (its last point repeats its first) into
// polygon (cleared first; closed the same way). An empty polygon when fewer
// than 4 points remain. grid gives the marked cells a chord must not cross.
void PathFloodSimplify(const PathFloodGrid& grid, const std::vector<OutlinePoint>& outline,
                       std::vector<OutlinePoint>* polygon);

// The output order: a generator of its own seeded with 0; for k = n - 1 down
// to 0, j = next state mod n, records j and k exchanged.
void PathFloodShuffle(std::vector<PathingSegment>* segments);

// Clears, in a columns x rows byte mask whose cell (0, 0) lies at the corner
// (left, top), every cell a trapezoid of the ground path map covers. Cells
// outside the mask are not written. The set must hold a path map.
void PathFloodMarkGround(const PathMapSet* set, float left, float top, uint32_t columns, uint32_t rows,
                         uint8_t* mask);
