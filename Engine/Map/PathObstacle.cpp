// PathObstacle: building, storing, reading and querying the obstacle grid.
#include "Engine/Map/PathObstacle.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/rtl/Log.h"

namespace {

// Spreads circles over square cells, packs the per-cell lists into one array, converts the result
// to and from bytes, and answers point and moving-circle queries. Cells point into the grid's own
// obstacle array, so that array must be complete before cells are filled and must not be
// reallocated afterwards. The grid does not keep its rectangle: queries need the one it was built
// over, or positions map to the wrong cells.
constexpr float kMargin = 100.0f;
// A cell's count is stored in one byte, and entry totals and indices in two; the casts in
// PathObstacleWrite would cut off larger values.
constexpr uint32_t kMaxCellEntries = 255;
constexpr uint32_t kMaxEntries = 65535;
constexpr uint32_t kMaxSide = 65535;

uint32_t CellsFor(float extent)
{
    // A partly covered last cell counts as whole: 2500 units give 3 cells. An extent of 0 gives
    // none and builds an empty grid successfully.
    return extent > 0.0f ? uint32_t(std::ceil(extent / PATH_OBSTACLE_CELL)) : 0u;
}

void Put16(Array* out, uint32_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    ArrayAppend(out, 1, b, 2);
}

uint32_t Get16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

} // namespace

void PathObstacleClear(PathObstacleGrid* grid)
{
    grid->width = grid->height = 0;
    grid->cells.Shrink(0);
    grid->obstacles.Shrink(0);
}

bool PathObstacleBuild(const float rect[4], uint32_t count, const PathZoneObject* objects, PathObstacleGrid* grid)
{
    PathObstacleClear(grid);
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    if (!(x1 - x0 >= 0.0f) || !(y1 - y0 >= 0.0f) || !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0)) {
        LogMsg(LOG_LEVEL_ERROR, "Path: the map rectangle cannot hold an obstacle grid");
        return false;
    }
    const uint32_t width = CellsFor(x1 - x0), height = CellsFor(y1 - y0);
    if (width > kMaxSide || height > kMaxSide) {
        LogMsg(LOG_LEVEL_ERROR, "Path: an obstacle grid of %u x %u cells cannot be stored", width, height);
        return false;
    }
    // Each cell's list in insertion order.
    std::vector<std::vector<PathObstacle>> lists(size_t(width) * height);
    uint32_t entries = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const PathZoneObject& o = objects[k];
        if (o.radius == 0.0f)
            continue;
        if (!(o.radius > 0.0f) || !std::isfinite(o.radius) || !std::isfinite(o.x) || !std::isfinite(o.y)) {
            LogMsg(LOG_LEVEL_ERROR, "Path: zone object %u has a bad position or radius; it is no obstacle", k);
            continue;
        }
        const float reach = o.radius + kMargin;
        // Clipping to the rectangle keeps the offsets below non-negative for the unsigned casts. A
        // centre outside the map still counts if its square reaches in.
        const float left = std::fmax(o.x - reach, x0), right = std::fmin(o.x + reach, x1);
        const float bottom = std::fmax(o.y - reach, y0), top = std::fmin(o.y + reach, y1);
        if (!(right > left) || !(top > bottom))
            continue;
        // Floor and ceil give half-open ranges. With x0 = 0, a centre at x = 1000 and radius 50,
        // the square spans 850 to 1150, so columns 0 and 1 get the obstacle.
        const uint32_t row0 = uint32_t(std::floor((y1 - top) / PATH_OBSTACLE_CELL));
        const uint32_t row1 = uint32_t(std::ceil((y1 - bottom) / PATH_OBSTACLE_CELL));
        const uint32_t col0 = uint32_t(std::floor((left - x0) / PATH_OBSTACLE_CELL));
        const uint32_t col1 = uint32_t(std::ceil((right - x0) / PATH_OBSTACLE_CELL));
        for (uint32_t row = row0; row < row1 && row < height; ++row)
            for (uint32_t col = col0; col < col1 && col < width; ++col) {
                std::vector<PathObstacle>& list = lists[size_t(row) * width + col];
                // Tested before adding, so a cell's 255th entry still fits and the 256th fails the
                // whole build. The grid is still empty from the clear at the top.
                if (list.size() >= kMaxCellEntries || entries >= kMaxEntries) {
                    LogMsg(LOG_LEVEL_ERROR, "Path: too many obstacles in cell (%u, %u) or in the map; the grid cannot be stored",
                           col, row);
                    return false;
                }
                list.push_back(PathObstacle{o.x, o.y, o.radius});
                ++entries;
            }
    }
    grid->width = width;
    grid->height = height;
    grid->obstacles.SetCapacity(entries, 0);
    grid->cells.SetCapacity(width * height, 0);
    uint32_t first = 0;
    std::vector<uint32_t> firsts;
    firsts.reserve(lists.size());
    for (const auto& list : lists) {
        firsts.push_back(first);
        for (const PathObstacle& o : list)
            grid->obstacles.Add(o);
        first += uint32_t(list.size());
    }
    // Pointers are taken in a second pass, once no further Add can move the obstacles. Lists of 2,
    // 0 and 3 entries start at 0, 2 and 2.
    for (size_t c = 0; c < lists.size(); ++c)
        grid->cells.Add(PathObstacleCell{uint32_t(lists[c].size()), grid->obstacles.Data() + firsts[c]});
    return true;
}

void PathObstacleWrite(const PathObstacleGrid* grid, Array* out)
{
    Put16(out, grid->width);
    Put16(out, grid->height);
    Put16(out, grid->obstacles.Count());
    for (uint32_t c = 0; c < grid->cells.Count(); ++c) {
        const PathObstacleCell& cell = grid->cells[c];
        const uint8_t count = uint8_t(cell.count);
        ArrayAppend(out, 1, &count, 1);
        Put16(out, cell.count ? uint32_t(cell.first - grid->obstacles.Data()) : 0u);
    }
    for (uint32_t k = 0; k < grid->obstacles.Count(); ++k)
        ArrayAppend(out, 1, &grid->obstacles[k], sizeof(PathObstacle));
}

bool PathObstacleRead(PathObstacleGrid* grid, const uint8_t** cursor, const uint8_t* end)
{
    PathObstacleClear(grid);
    const uint8_t* p = *cursor;
    if (end - p < 6)
        return false;
    const uint32_t width = Get16(p), height = Get16(p + 2), n = Get16(p + 4);
    p += 6;
    const size_t cells = size_t(width) * height;
    // Checked before anything is allocated or copied: 2 x 1 cells with 3 entries need 6 + 36 = 42
    // bytes after the header.
    if (size_t(end - p) < cells * 3 + size_t(n) * 12)
        return false;
    grid->obstacles.SetCapacity(n, 0);
    const uint8_t* entries = p + cells * 3;
    for (uint32_t k = 0; k < n; ++k) {
        PathObstacle o;
        // Copied bytewise because the entries follow 3-byte cells and may not be aligned for
        // floats.
        std::memcpy(&o, entries + size_t(k) * 12, 12);
        grid->obstacles.Add(o);
    }
    grid->cells.SetCapacity(uint32_t(cells), 0);
    for (size_t c = 0; c < cells; ++c) {
        const uint32_t count = p[c * 3], first = Get16(p + c * 3 + 1);
        // A run may end exactly at n. On failure the grid is emptied and the caller's cursor stays
        // where it was.
        if (first + count > n) {
            PathObstacleClear(grid);
            return false;
        }
        grid->cells.Add(PathObstacleCell{count, grid->obstacles.Data() + first});
    }
    grid->width = width;
    grid->height = height;
    *cursor = entries + size_t(n) * 12;
    return true;
}

uint32_t PathObstacleContains(const PathObstacleGrid* grid, const float rect[4], Vec2 point)
{
    if (!(point.x > rect[0] && point.x < rect[2] && point.y > rect[1] && point.y < rect[3]))
        return 0;
    // The point's own cell is enough, since an obstacle is listed in every cell it overlaps. Over
    // {0, 0, 3000, 2500}, the point (1500, 2000) is in column 1, row 0.
    const uint32_t column = uint32_t(std::floor((point.x - rect[0]) / PATH_OBSTACLE_CELL));
    const uint32_t row = uint32_t(std::floor((rect[3] - point.y) / PATH_OBSTACLE_CELL));
    if (column >= grid->width || row >= grid->height)
        return 0;
    const PathObstacleCell& cell = grid->cells[column + row * grid->width];
    for (uint32_t k = 0; k < cell.count; ++k) {
        const PathObstacle& o = cell.first[k];
        const float dx = o.x - point.x, dy = o.y - point.y;
        if (o.radius * o.radius > dx * dx + dy * dy)
            return 1;
    }
    return 0;
}

float PathObstacleSweep(const PathObstacleGrid* grid, const float rect[4], Vec2 start, Vec2 v, float moverRadius,
                        const GridWalkRect& cellBox, Vec2* hitCentre, float* hitRadius)
{
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    *hitCentre = Vec2{kInfinity, kInfinity};
    *hitRadius = 0.0f;
    const float a = v.x * v.x + v.y * v.y;
    if (a == 0.0f || !grid->width || !grid->height)
        return kInfinity;
    const float length = std::sqrt(a);
    GridWalk walk;
    // The walk covers whole cells, so its bounds may pass the rectangle on the right and below:
    // for {0, 0, 3000, 2500} they reach 3072 and -572.
    const GridWalkRect bounds{rect[0], rect[3] - PATH_OBSTACLE_CELL * float(grid->height),
                              rect[0] + PATH_OBSTACLE_CELL * float(grid->width), rect[3]};
    GridWalkInit(&walk, bounds, grid->width, grid->height);
    if (!GridWalkStartLimited(&walk, start, Vec2{v.x / length, v.y / length}, cellBox))
        return kInfinity;
    float best = kInfinity;
    do {
        const PathObstacleCell& cell = grid->cells[walk.column + walk.row * grid->width];
        for (uint32_t k = 0; k < cell.count; ++k) {
            const PathObstacle& c = cell.first[k];
            const float ox = start.x - c.x, oy = start.y - c.y;
            const float t = ox * v.x + oy * v.y;
            // Not approaching this centre means no contact, even when overlapping, so a mover can
            // leave an obstacle it stands in.
            if (t >= 0.0f)
                continue;
            const float d2 = ox * ox + oy * oy;
            const float sum = moverRadius + c.radius;
            if (d2 < sum * sum) {
                *hitCentre = Vec2{c.x, c.y};
                *hitRadius = c.radius;
                return 0.0f;
            }
            const float disc = t * t - a * (d2 - sum * sum);
            // A path that just grazes the circle has disc 0 and counts as a miss.
            if (!(disc > 0.0f))
                continue;
            // The smaller root is where the circles first touch. With v = (100, 0), a centre 80
            // ahead and sum 30, t = -8000, disc = 9000000 and s = (8000 - 3000) / 10000 = 0.5. It
            // is not capped at 1, so a contact beyond the end of v can be returned.
            const float s = (-t - std::sqrt(disc)) / a;
            if (s >= 0.0f && s < best) {
                best = s;
                *hitCentre = Vec2{c.x, c.y};
                *hitRadius = c.radius;
            }
        }
    } while (best == kInfinity && GridWalkStep(&walk));
    return best;
}
