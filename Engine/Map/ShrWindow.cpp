// ShrWindow: the shores' window of up to 10 x 10 cells around the camera.
#include <algorithm>
#include <cmath>
#include <utility>

#include "Engine/Map/Shr.h"

namespace {

// Keeps the cells near the camera built as it moves. A move clamps the camera to the map and stops
// early while it stays in the same cell; otherwise it shifts the window, carries over the cells
// still covered, and calls the release and build hooks for the others. Slots are counted from the
// window's corner, so a cell's address changes with each shift and pointers to cells must not be
// kept across one.
constexpr int32_t kHalf = 5;

ShrCell* Slot(ShrMap* s, int32_t mapX, int32_t mapY)
{
    const int32_t i = mapX - s->window[0], j = mapY - s->window[1];
    if (i < 0 || j < 0 || i >= int32_t(SHR_WINDOW) || j >= int32_t(SHR_WINDOW))
        return nullptr;
    return &s->cells[size_t(j) * SHR_WINDOW + size_t(i)];
}

} // namespace

ShrCell* ShrWindowCell(ShrMap* s, int32_t mapX, int32_t mapY)
{
    if (!s || !s->haveWindow || mapX < s->window[0] || mapX >= s->window[2] || mapY < s->window[1] ||
        mapY >= s->window[3])
        return nullptr;
    return Slot(s, mapX, mapY);
}

bool ShrMoveWindow(ShrMap* s, float x, float y)
{
    if (!s)
        return false;
    x = std::clamp(x, s->rect[0], s->rect[2]);
    y = std::clamp(y, s->rect[1], s->rect[3]);
    if (s->haveCamera && x == s->camera[0] && y == s->camera[1])
        return false;
    s->haveCamera = true;
    s->camera[0] = x;
    s->camera[1] = y;
    const int32_t cx = int32_t(std::floor((x - s->rect[0]) / SHR_CELL));
    const int32_t cy = int32_t(std::floor((y - s->rect[1]) / SHR_CELL));
    if (s->haveWindow && cx == s->camCell[0] && cy == s->camCell[1])
        return false;
    s->camCell[0] = cx;
    s->camCell[1] = cy;
    // The upper bounds are exclusive and the map's edge cuts the window: cx = 2 on a map 20 cells
    // wide gives columns 0 to 6.
    const int32_t next[4] = {std::max(cx - kHalf, 0), std::max(cy - kHalf, 0),
                             std::min(cx + kHalf, int32_t(s->cellsX)), std::min(cy + kHalf, int32_t(s->cellsY))};
    // Take the old contents out, keep those that stay, release the rest.
    ShrCell old[SHR_WINDOW * SHR_WINDOW];
    for (size_t k = 0; k < SHR_WINDOW * SHR_WINDOW; ++k)
        old[k] = std::move(s->cells[k]), s->cells[k] = ShrCell();
    const bool hadWindow = s->haveWindow;
    const int32_t prev[4] = {s->window[0], s->window[1], s->window[2], s->window[3]};
    // The new bounds must be in place before the carry-over below, because ShrWindowCell tests and
    // indexes against them.
    for (int k = 0; k < 4; ++k)
        s->window[k] = next[k];
    s->haveWindow = true;
    if (hadWindow) {
        for (int32_t j = prev[1]; j < prev[3]; ++j) {
            for (int32_t i = prev[0]; i < prev[2]; ++i) {
                ShrCell& c = old[size_t(j - prev[1]) * SHR_WINDOW + size_t(i - prev[0])];
                if (!c.built)
                    continue;
                if (ShrCell* to = ShrWindowCell(s, i, j)) {
                    *to = std::move(c);
                } else {
                    if (s->release)
                        s->release(s, &c);
                }
                c = ShrCell();
            }
        }
    }
    for (int32_t j = next[1]; j < next[3]; ++j) {
        for (int32_t i = next[0]; i < next[2]; ++i) {
            ShrCell* c = Slot(s, i, j);
            if (c->built)
                continue;
            // Set before the hook runs and whatever it produces, so a cell without shores is not
            // built again on every shift. The hook reads mapX and mapY to find the cell's
            // rectangle.
            c->built = true;
            c->mapX = i;
            c->mapY = j;
            if (s->build)
                s->build(s, c);
        }
    }
    return true;
}
