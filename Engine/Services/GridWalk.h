// GridWalk: visits, in order, the cells of a regular grid that a ray or a
// segment crosses. The grid covers the bounds x0..x1, y0..y1 in columns x rows
// equal cells; rows are counted from the top (row 0 holds y1). The walk keeps
// the current cell's four edges and moves the ray's point from edge to edge,
// spending the remaining length, so each step costs two line crossings at
// most.
//
// Rules the callers rely on: the vertical move is tried first (top edge when
// the ray goes up, bottom edge when it goes down), then the horizontal one, so
// a ray through a cell corner changes row first. A point is inside the bounds
// when x0 <= x < x1 and y0 <= y < y1; a ray starting outside enters through
// the nearest edge of the bounds and spends that distance. A step to column or
// row -1 (or to columns or rows) ends the walk, as does leaving the limit
// range of a limited walk.
//
// The caller's loop: start; while it returns 1, use the current cell
// (walk.column, walk.row, GridWalkCellRect), then GridWalkStep.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// A rectangle x0, y0, x1, y1 (x1 > x0, y1 > y0).
struct GridWalkRect {
    float x0, y0, x1, y1;
};

// A directed edge: start + t * delta, t in [0, 1].
struct GridWalkEdge {
    Vec2 start;
    Vec2 delta;
};

enum : uint32_t { GRID_WALK_TOP = 0, GRID_WALK_BOTTOM = 1, GRID_WALK_LEFT = 2, GRID_WALK_RIGHT = 3 };

struct GridWalk {
    uint32_t limited = 0;          // 1: the walk stays inside the limit range
    uint32_t limit[4] = {};        // first column, first row, end column, end row (ends exclusive)
    float remaining = 0.0f;        // length the walk may still go along the ray
    uint32_t columns = 0, rows = 0;
    GridWalkRect bounds{};
    Vec2 point{};                  // where the ray is now
    Vec2 direction{};              // unit direction, or zero
    uint32_t column = 0, row = 0;  // the current cell
    GridWalkEdge edges[4]{};       // the current cell's top, bottom, left, right edges
    float cellWidth = 0.0f, cellHeight = 0.0f;
};

// Sets the grid; the walk is not limited.
void GridWalkInit(GridWalk* walk, const GridWalkRect& bounds, uint32_t columns, uint32_t rows);
// Starts along the segment from..to; 1 when a first cell exists. A zero-length
// segment yields its own cell when inside the bounds, nothing outside.
uint32_t GridWalkStartSegment(GridWalk* walk, const Vec2& from, const Vec2& to);
// Starts a ray of the given length along a unit (or zero) direction; 1 when a
// first cell exists. The limited flag is left as it is.
uint32_t GridWalkStartRay(GridWalk* walk, const Vec2& point, const Vec2& direction, float length);
// Starts an endless ray that stays inside the cells the limit rectangle
// touches (clipped to the bounds); 1 when a first cell exists.
uint32_t GridWalkStartLimited(GridWalk* walk, const Vec2& point, const Vec2& direction, const GridWalkRect& limit);
// Moves into the next cell; 1 when it did, 0 when the walk ends.
uint32_t GridWalkStep(GridWalk* walk);
// The current cell's rectangle.
GridWalkRect GridWalkCellRect(const GridWalk* walk);
