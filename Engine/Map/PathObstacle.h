// PathObstacle: the map's circular obstacles (zone objects with a collision
// radius) in a grid of 1024-unit cells over the map rectangle. Columns count
// from x0 eastwards, rows from y1 southwards. Each cell holds a consecutive
// run of obstacles; an obstacle is stored once for every cell its square
// (radius + 100 units around the centre) touches, so a mover of radius up to
// 100 finds it by looking only at the cells it passes.
//
// Stored form (sub-record 13 of the Path chunk): u16 width, u16 height,
// u16 obstacle entries, width x height cells of {u8 count, u16 first index}
// row by row, then the entries {f32 x, f32 y, f32 radius}.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Services/GridWalk.h"

constexpr float PATH_OBSTACLE_CELL = 1024.0f;

struct PathObstacle {
    float x, y, radius;
};

struct PathObstacleCell {
    uint32_t count;
    const PathObstacle* first;
};

struct PathObstacleGrid {
    uint32_t width = 0, height = 0;
    TArray<PathObstacleCell> cells;
    TArray<PathObstacle> obstacles;
};

// A zone object as the zones' query reports it.
struct PathZoneObject {
    float x, y, radius;
};

// Builds the grid over rect {x0, y0, x1, y1}. Objects of radius 0 are not
// obstacles; a negative or non-finite radius is skipped with a log line.
// False, logged, with an empty grid, when the stored form cannot hold the
// grid (more than 255 entries in a cell, 65535 entries or 65535 cells a side).
bool PathObstacleBuild(const float rect[4], uint32_t count, const PathZoneObject* objects, PathObstacleGrid* grid);
// Appends the stored form.
void PathObstacleWrite(const PathObstacleGrid* grid, Array* out);
// Reads the stored form from [*cursor, end), moving the cursor past it. False
// when it runs past end or a cell's run passes the entries.
bool PathObstacleRead(PathObstacleGrid* grid, const uint8_t** cursor, const uint8_t* end);
void PathObstacleClear(PathObstacleGrid* grid);
// 1 when the point lies strictly inside an obstacle (never on the map
// rectangle's border or outside it).
uint32_t PathObstacleContains(const PathObstacleGrid* grid, const float rect[4], Vec2 point);
// The fraction of the movement v after which a circle of radius moverRadius
// starting at start first touches an obstacle: 0 when it already overlaps one
// whose centre it approaches, +infinity when none is touched. Only the cells
// the line passes inside cellBox are looked at, in order, up to the first
// that gives a contact. The hit obstacle's centre (+infinity when none) and
// radius (0) come back.
float PathObstacleSweep(const PathObstacleGrid* grid, const float rect[4], Vec2 start, Vec2 v, float moverRadius,
                        const GridWalkRect& cellBox, Vec2* hitCentre, float* hitRadius);
