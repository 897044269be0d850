// GridWalk: the cell-by-cell walk of a ray through a regular grid (see
// GridWalk.h for the rules of the walk).
#include "Engine/Services/GridWalk.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The four directed edges of a rectangle: top, bottom, left, right.
void GridWalkCellEdges(const GridWalkRect& r, GridWalkEdge out[4])
{
    // The delta of an edge spans its whole side, so t runs from 0 to 1 between the two corners
    // whichever way the edge points. Opposite edges run in opposite directions.
    out[GRID_WALK_TOP] = {{r.x0, r.y1}, {r.x1 - r.x0, 0.0f}};
    out[GRID_WALK_BOTTOM] = {{r.x1, r.y0}, {r.x0 - r.x1, 0.0f}};
    out[GRID_WALK_LEFT] = {{r.x0, r.y0}, {0.0f, r.y1 - r.y0}};
    out[GRID_WALK_RIGHT] = {{r.x1, r.y1}, {0.0f, r.y0 - r.y1}};
}

// Where the ray meets the edge: false for parallel lines; otherwise the edge
// parameter t and the distance s along the ray.
bool MeetEdge(const GridWalk* walk, const GridWalkEdge& edge, float* t, float* s)
{
    return MathIntersectLines2d(edge.start, edge.delta, walk->point, walk->direction, t, s) != 0;
}

// Whether the ray meets an edge of the bounds within the edge, ahead of the
// point and no farther than *nearest; a hit lowers *nearest to its distance.
bool GridWalkHitBounds(const GridWalk* walk, const GridWalkEdge& edge, float* nearest)
{
    float t = 0.0f, s = 0.0f;
    // The test is written as a negated "all true", so a NaN in t or s counts as a miss instead of
    // slipping through.
    if (!MeetEdge(walk, edge, &t, &s) || !(t >= 0.0f && t <= 1.0f && s >= 0.0f && s <= *nearest))
        return false;
    *nearest = s;
    return true;
}

// The direction has length 1, so the same distance both moves the point and is taken off the
// remaining length. An infinite remaining length stays infinite after the subtraction.
void Advance(GridWalk* walk, float distance)
{
    walk->point.x += walk->direction.x * distance;
    walk->point.y += walk->direction.y * distance;
    walk->remaining -= distance;
}

// Moves the point onto the edge when the ray crosses it within the edge and
// the remaining length.
bool GridWalkCrossEdge(GridWalk* walk, uint32_t edgeIndex)
{
    float t = 0.0f, s = 0.0f;
    if (!MeetEdge(walk, walk->edges[edgeIndex], &t, &s))
        return false;
    // Both ends of the ranges count. A point already on the edge crosses it at distance 0, and a
    // segment that ends exactly on an edge still enters the next cell.
    if (!(t >= 0.0f && t <= 1.0f && s >= 0.0f && s <= walk->remaining))
        return false;
    Advance(walk, s);
    return true;
}

void MoveEdges(GridWalk* walk, float dx, float dy)
{
    // Cells are equal in size, so shifting the starts is enough; the deltas stay valid for the
    // whole walk.
    for (GridWalkEdge& edge : walk->edges) {
        edge.start.x += dx;
        edge.start.y += dy;
    }
}

bool Inside(const GridWalkRect& b, const Vec2& p)
{
    return p.x >= b.x0 && p.x < b.x1 && p.y >= b.y0 && p.y < b.y1;
}

// Shared by the start functions: brings the point into the bounds if needed, then derives the
// column, row and edges that GridWalkStep keeps up to date from there.
uint32_t GridWalkLocate(GridWalk* walk)
{
    const GridWalkRect& b = walk->bounds;
    if (!Inside(b, walk->point)) {
        if (walk->direction.x == 0.0f && walk->direction.y == 0.0f)
            return 0;
        GridWalkEdge edges[4];
        GridWalkCellEdges(b, edges);
        // Starting from the remaining length rejects bounds edges that the ray is too short to
        // reach.
        float nearest = walk->remaining;
        bool hit = false;
        for (uint32_t edge : {GRID_WALK_TOP, GRID_WALK_BOTTOM, GRID_WALK_RIGHT, GRID_WALK_LEFT})
            hit = GridWalkHitBounds(walk, edges[edge], &nearest) || hit;
        if (!hit)
            return 0;
        if (walk->remaining < nearest)
            return 0;
        Advance(walk, nearest);
    }
    // Rounding in Advance can leave the point slightly outside the bounds, which would make the
    // differences below negative before they become unsigned.
    walk->point.x = std::clamp(walk->point.x, b.x0, b.x1);
    walk->point.y = std::clamp(walk->point.y, b.y0, b.y1);
    // A point on x1 would land one past the last column. With bounds 0..100 and 10 columns, x =
    // 100 gives 10, which is lowered to 9.
    walk->column = std::min(MathFloorToUInt((walk->point.x - b.x0) / walk->cellWidth), walk->columns - 1);
    walk->row = std::min(MathFloorToUInt((b.y1 - walk->point.y) / walk->cellHeight), walk->rows - 1);
    // Only the first cell is tested: a ray that starts outside the limit range gives no cells,
    // even if it would enter the range later.
    if (walk->limited && (walk->column < walk->limit[0] || walk->column >= walk->limit[2] ||
                          walk->row < walk->limit[1] || walk->row >= walk->limit[3]))
        return 0;
    GridWalkCellEdges(GridWalkCellRect(walk), walk->edges);
    return 1;
}

}  // namespace

void GridWalkInit(GridWalk* walk, const GridWalkRect& bounds, uint32_t columns, uint32_t rows)
{
    // A limit set by GridWalkStartLimited stays in force for later starts until this line clears
    // it.
    walk->limited = 0;
    walk->columns = columns;
    walk->rows = rows;
    walk->bounds = bounds;
    // Both counts must be at least 1: they divide here, and GridWalkLocate subtracts 1 from them.
    walk->cellWidth = (bounds.x1 - bounds.x0) / static_cast<float>(columns);
    walk->cellHeight = (bounds.y1 - bounds.y0) / static_cast<float>(rows);
}

uint32_t GridWalkStartSegment(GridWalk* walk, const Vec2& from, const Vec2& to)
{
    const Vec2 delta{to.x - from.x, to.y - from.y};
    // A zero length must not reach the division below.
    if (delta.x == 0.0f && delta.y == 0.0f)
        return GridWalkStartRay(walk, from, {0.0f, 0.0f}, 0.0f);
    // From (0, 0) to (3, 4) the length is 5 and the direction (0.6, 0.8).
    const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y);
    return GridWalkStartRay(walk, from, {delta.x / length, delta.y / length}, length);
}

uint32_t GridWalkStartRay(GridWalk* walk, const Vec2& point, const Vec2& direction, float length)
{
    walk->point = point;
    walk->direction = direction;
    walk->remaining = length;
    return GridWalkLocate(walk);
}

uint32_t GridWalkStartLimited(GridWalk* walk, const Vec2& point, const Vec2& direction, const GridWalkRect& limit)
{
    const GridWalkRect& b = walk->bounds;
    walk->remaining = std::numeric_limits<float>::infinity();
    walk->point = point;
    walk->direction = direction;
    walk->limited = 1;
    // A limit rectangle wholly left of or below the bounds gives an empty
    // range (end 0) rather than a negative cell index.
    walk->limit[0] = MathFloorToUInt((std::max(limit.x0, b.x0) - b.x0) / walk->cellWidth);
    // Rows count downward, so the upper y of the limit gives the first row and the lower y the end
    // row. With bounds 0..100, cells of 10 and a limit of 25..42 on both axes, the columns are
    // 2..4 (end 5) and the rows 5..7 (end 8).
    walk->limit[1] = MathFloorToUInt((b.y1 - std::min(limit.y1, b.y1)) / walk->cellHeight);
    walk->limit[2] = MathCeilToUInt(std::max(0.0f, (std::min(limit.x1, b.x1) - b.x0) / walk->cellWidth));
    walk->limit[3] = MathCeilToUInt(std::max(0.0f, (b.y1 - std::max(limit.y0, b.y0)) / walk->cellHeight));
    return GridWalkLocate(walk);
}

// Makes at most one move per call. When the ray leaves through a side, the vertical test fails
// because t falls outside 0..1, and the horizontal edge is tried. If neither edge is within the
// remaining length, the cell stays as it was and the walk ends.
uint32_t GridWalkStep(GridWalk* walk)
{
    bool moved = false;
    if (walk->direction.y > 0.0f && GridWalkCrossEdge(walk, GRID_WALK_TOP)) {
        // From row 0 this wraps to the largest unsigned value, which the range checks at the end
        // reject, as they do for column 0 going left.
        --walk->row;
        MoveEdges(walk, 0.0f, walk->cellHeight);
        moved = true;
    } else if (walk->direction.y < 0.0f && GridWalkCrossEdge(walk, GRID_WALK_BOTTOM)) {
        ++walk->row;
        MoveEdges(walk, 0.0f, -walk->cellHeight);
        moved = true;
    }
    if (!moved) {
        if (walk->direction.x > 0.0f && GridWalkCrossEdge(walk, GRID_WALK_RIGHT)) {
            ++walk->column;
            MoveEdges(walk, walk->cellWidth, 0.0f);
        } else if (walk->direction.x < 0.0f && GridWalkCrossEdge(walk, GRID_WALK_LEFT)) {
            --walk->column;
            MoveEdges(walk, -walk->cellWidth, 0.0f);
        } else {
            return 0;
        }
    }
    // The limit range was clipped to the bounds when it was set, so it takes the place of the grid
    // size here.
    if (walk->limited)
        return walk->column >= walk->limit[0] && walk->column < walk->limit[2] && walk->row >= walk->limit[1] &&
                       walk->row < walk->limit[3]
                   ? 1
                   : 0;
    return walk->column < walk->columns && walk->row < walk->rows ? 1 : 0;
}

GridWalkRect GridWalkCellRect(const GridWalk* walk)
{
    const GridWalkRect& b = walk->bounds;
    const float w = walk->cellWidth, h = walk->cellHeight;
    // In bounds 0..100 with 10 x 10 cells, column 2 and row 3 give x 20..30 and y 60..70.
    const float top = b.y1 - static_cast<float>(walk->row) * h;
    return {b.x0 + static_cast<float>(walk->column) * w, top - h, b.x0 + static_cast<float>(walk->column + 1) * w, top};
}
