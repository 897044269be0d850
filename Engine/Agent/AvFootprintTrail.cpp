// AvFootprintTrail: the travel trail, a grid of 1152-unit cells over the
// map in which the characters mark the places they passed; the world map
// shows it. A mark is 0x8000 | sub-y << 6 | sub-x, the point's place in its
// cell in steps of 1/63; a cell stays unmarked when a neighbouring mark lies
// closer than one cell. Main game thread only.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvFootprintCore.h"

namespace {

struct Trail {
    float rect[4] = {0, 0, 0, 0};
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> cells;
};

Trail g_trail;

} // namespace

void FootprintTrailReset(const float rect[4])
{
    for (int i = 0; i < 4; ++i) g_trail.rect[i] = rect[i];
    const float w = std::floor((rect[2] - rect[0]) / TRAIL_CELL) + 1;
    const float h = std::floor((rect[3] - rect[1]) / TRAIL_CELL) + 1;
    // A map rectangle that is empty or absurd gives no grid.
    const bool usable = w >= 1 && h >= 1 && w * h <= float(1u << 24);
    g_trail.width = usable ? uint32_t(w) : 0;
    g_trail.height = usable ? uint32_t(h) : 0;
    g_trail.cells.assign(size_t(g_trail.width) * g_trail.height, 0);
}

void FootprintTrailFree()
{
    g_trail.width = g_trail.height = 0;
    g_trail.cells.clear();
    g_trail.cells.shrink_to_fit();
}

const uint16_t* FootprintTrailCells(uint32_t* width, uint32_t* height)
{
    *width = g_trail.width;
    *height = g_trail.height;
    return g_trail.cells.empty() ? nullptr : g_trail.cells.data();
}

void FootprintTrailMark(const Vec3& position)
{
    const float x = position.x, y = position.y;
    const float* r = g_trail.rect;
    if (!(x >= r[0] && y >= r[1] && x < r[2] && y < r[3])) return;
    const float fx = (x - r[0]) / TRAIL_CELL, fy = (y - r[1]) / TRAIL_CELL;
    const auto cx = int64_t(std::floor(fx)), cy = int64_t(std::floor(fy));
    if (cx < 0 || cy < 0 || cx >= int64_t(g_trail.width) || cy >= int64_t(g_trail.height)) return;
    uint16_t& cell = g_trail.cells[size_t(cy) * g_trail.width + size_t(cx)];
    if (cell) return;
    const auto subX = uint32_t(std::floor((fx - float(cx)) * 63.0f));
    const auto subY = uint32_t(std::floor((fy - float(cy)) * 63.0f));
    for (int64_t row = std::max<int64_t>(cy - 1, 0); row <= std::min<int64_t>(cy + 1, g_trail.height - 1); ++row) {
        for (int64_t col = std::max<int64_t>(cx - 1, 0); col <= std::min<int64_t>(cx + 1, g_trail.width - 1); ++col) {
            const uint16_t mark = g_trail.cells[size_t(row) * g_trail.width + size_t(col)];
            if (!mark) continue;
            const float px = (float(mark & 63) / 63.0f + float(col)) * TRAIL_CELL + r[0];
            const float py = (float((mark >> 6) & 63) / 63.0f + float(row)) * TRAIL_CELL + r[1];
            if ((px - x) * (px - x) + (py - y) * (py - y) < TRAIL_CELL * TRAIL_CELL) return;
        }
    }
    cell = uint16_t(0x8000 | subY << 6 | subX);
}

void* AvFootprintGetState(uint32_t pair[2])
{
    return const_cast<uint16_t*>(FootprintTrailCells(&pair[0], &pair[1]));
}

const uint16_t* AvGetTrailGrid(uint32_t* width, uint32_t* height) { return FootprintTrailCells(width, height); }
