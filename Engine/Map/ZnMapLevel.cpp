// ZnMapLevel: the zone map's detail levels. Each level keeps the cells of a
// window around the focus in a ring of twice its half side, so a moving
// focus releases only the cells leaving the window and populates only the
// ones entering it.
#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Map/ZnCover.h"

// Tracks which cells each detail level holds, in a ring buffer that lets a window slide without
// moving the cells that stay. ZnFocusCentres decides which levels need to scroll and where to;
// ZnLevelScroll then releases the cells that leave, shifts the ring and populates those that
// enter, through the ZnLevelCells callbacks. A cell's content is one word: count in the top 3
// bits, taken flags in the next 5, run index in the low 24. Separate helpers compute fades by
// distance and over time.
uint32_t ZnCellWord(uint32_t count, uint32_t taken, uint32_t run)
{
    ED_ASSERT(count >= 1 && count <= 5);
    return (count << 29) | ((taken & 0x1Fu) << 24) | (run & 0xFFFFFFu);
}

void ZnLevelInit(ZnLevel* level, uint32_t index, const float rect[4])
{
    ED_ASSERT(index < ZN_LEVELS);
    *level = ZnLevel{};
    level->level = index;
    const float size = ZnCellSize(index);
    // The map's bounds in whole cells of this level; ZnLevelScroll never lets a window pass them.
    for (int i = 0; i < 4; ++i) level->limits[i] = int32_t(std::lround(rect[i] / size));
    level->side[0] = level->side[1] = 2 * kZnHalf[index];
    level->cells.assign(size_t(level->side[0]) * size_t(level->side[1]), 0u);
}

bool ZnLevelWindowEmpty(const ZnLevel* level)
{
    return level->window[0] >= level->window[2] || level->window[1] >= level->window[3];
}

// Valid for cells inside the window. Both the offset and the distance from the origin are below
// side, so one subtraction wraps: with side 64, offset 60 and distance 10, 70 becomes slot 6.
uint32_t* ZnLevelCellAddress(ZnLevel* level, int32_t x, int32_t y)
{
    int32_t c = level->offset[0] + x - level->origin[0];
    int32_t d = level->offset[1] + y - level->origin[1];
    if (c >= level->side[0])
        c -= level->side[0];
    if (d >= level->side[1])
        d -= level->side[1];
    ED_ASSERT(c >= 0 && c < level->side[0] && d >= 0 && d < level->side[1]);
    return &level->cells[size_t(c) + size_t(level->side[0]) * size_t(d)];
}

// Origin and offset move together, so a cell that stays keeps its slot. With side 64, moving by -3
// from offset 0 gives offset 61, and the old first cell, now 3 along, is still at slot 0.
void ZnLevelShift(ZnLevel* level, int32_t dx, int32_t dy)
{
    const int32_t delta[2] = {dx, dy};
    for (int i = 0; i < 2; ++i) {
        level->origin[i] += delta[i];
        int32_t o = (level->offset[i] + delta[i]) % level->side[i];
        // The remainder of a negative number is negative or zero in C++, so it is brought back
        // into the ring.
        if (o < 0)
            o += level->side[i];
        level->offset[i] = o;
    }
}

// Populated comes last because it may read all the cells just filled.
void ZnLevelPopulateRect(ZnLevel* level, const int32_t rect[4], ZnLevelCells* cells)
{
    for (int32_t y = rect[1]; y < rect[3]; ++y)
        for (int32_t x = rect[0]; x < rect[2]; ++x) cells->Populate(level, x, y);
    cells->Populated(level, rect);
}

// Releasing comes first, while the cells still hold their instances.
void ZnLevelReleaseRect(ZnLevel* level, const int32_t rect[4], ZnLevelCells* cells)
{
    cells->Releasing(level, rect);
    for (int32_t y = rect[1]; y < rect[3]; ++y)
        for (int32_t x = rect[0]; x < rect[2]; ++x) cells->Release(level, x, y);
}

namespace {

bool Empty(const int32_t r[4]) { return r[0] >= r[2] || r[1] >= r[3]; }

// The strips of a that lie outside b: the columns left and right of b
// first (over a's rows), then the rows above and below b within b's columns.
template <typename F> void Outside(const int32_t a[4], const int32_t b[4], F&& each)
{
    // The four strips never overlap, so no cell is released or populated twice. For a spanning 0
    // to 10 and b 2 to 12 in x with the same rows, just the left strip, 0 to 2, is left.
    const int32_t left[4] = {a[0], a[1], std::min(a[2], b[0]), a[3]};
    const int32_t right[4] = {std::max(a[0], b[2]), a[1], a[2], a[3]};
    const int32_t x0 = std::max(a[0], b[0]), x1 = std::min(a[2], b[2]);
    const int32_t top[4] = {x0, a[1], x1, std::min(a[3], b[1])};
    const int32_t bottom[4] = {x0, std::max(a[1], b[3]), x1, a[3]};
    for (const int32_t* r : {left, right, top, bottom})
        if (!Empty(r))
            each(r);
}

} // namespace

void ZnLevelScroll(ZnLevel* level, int32_t cx, int32_t cy, ZnLevelCells* cells)
{
    const int32_t half = kZnHalf[level->level];
    // At the map's edge the window is cut short, not pushed back inside, so it can be smaller than
    // the ring.
    int32_t next[4] = {std::max(cx - half, level->limits[0]), std::max(cy - half, level->limits[1]),
                       std::min(cx + half, level->limits[2]), std::min(cy + half, level->limits[3])};
    if (Empty(next))
        next[0] = next[1] = next[2] = next[3] = 0;
    if (std::equal(next, next + 4, level->window))
        return;
    int32_t old[4];
    std::copy(level->window, level->window + 4, old);
    const bool overlap = !Empty(old) && !Empty(next) && std::max(old[0], next[0]) < std::min(old[2], next[2]) &&
                         std::max(old[1], next[1]) < std::min(old[3], next[3]);
    if (overlap) {
        // The order matters: leaving cells are released while the ring still maps the old window,
        // and entering ones are filled after the window is updated, as the callbacks read it.
        Outside(old, next, [&](const int32_t* r) { ZnLevelReleaseRect(level, r, cells); });
        ZnLevelShift(level, next[0] - old[0], next[1] - old[1]);
        std::copy(next, next + 4, level->window);
        Outside(next, old, [&](const int32_t* r) { ZnLevelPopulateRect(level, r, cells); });
        return;
    }
    // With no cells in common, everything is released and the ring restarts at slot 0.
    if (!Empty(old))
        ZnLevelReleaseRect(level, old, cells);
    level->origin[0] = next[0];
    level->origin[1] = next[1];
    level->offset[0] = level->offset[1] = 0;
    std::copy(next, next + 4, level->window);
    if (!Empty(next))
        ZnLevelPopulateRect(level, next, cells);
}

void ZnFocusCentres(int32_t ox, int32_t oy, int32_t nx, int32_t ny, int32_t centres[ZN_LEVELS][2],
                    bool scroll[ZN_LEVELS])
{
    // Widened to 64 bits so that the difference of two distant squares cannot overflow.
    const bool far = std::abs(int64_t(nx) - ox) > 32 || std::abs(int64_t(ny) - oy) > 32;
    for (uint32_t i = 1; i < ZN_LEVELS; ++i) {
        // A cell of level i spans 2 to the power i squares, so its level scrolls when the focus
        // crosses into another such cell.
        centres[i][0] = nx >> i;
        centres[i][1] = ny >> i;
        scroll[i] = far || (ox >> i) != (nx >> i) || (oy >> i) != (ny >> i);
    }
    if (far) {
        centres[0][0] = int32_t(uint32_t(nx) & ~3u);
        centres[0][1] = int32_t(uint32_t(ny) & ~3u);
        scroll[0] = true;
    } else {
        // Level 0 moves in steps of four cells, the width of a block: going from square 7 to 8
        // moves the centre from 4 to 8.
        centres[0][0] = nx / 4 * 4;
        centres[0][1] = ny / 4 * 4;
        scroll[0] = centres[0][0] != ox / 4 * 4 || centres[0][1] != oy / 4 * 4;
    }
}

float ZnInstanceFade(uint32_t level, float visible, float distance)
{
    const float end = ZnFadeEnd(level);
    if (distance >= end)
        return 0.0f;
    if (distance <= visible)
        return 1.0f;
    // Reached just when distance lies between visible and end, so the divisor is positive.
    return std::clamp((end - distance) / (end - visible), 0.0f, 1.0f);
}

// The timer delays both directions. When hiding, it runs down to 0 before opacity falls to 0.2;
// when showing, it must reach 0.5 before opacity climbs back, twice as fast.
void ZnSeeThroughStep(float* timer, float* opacity, bool hiding, float step)
{
    float& t = *timer;
    float& o = *opacity;
    if (hiding) {
        if (t > 0.0f)
            t = std::max(t - step, 0.0f);
        else if (o > 0.2f)
            o = std::max(o - 2.0f * step, 0.2f);
    } else {
        if (t < 0.5f) {
            t = std::min(t + step, 0.5f);
        } else if (o < 1.0f) {
            o += 4.0f * step;
            if (o >= 1.0f) {
                o = 1.0f;
                // Full opacity sets a longer delay for the next hiding: with a step of 0.1, about
                // 15 calls pass before fading starts, then about 4 bring it to 0.2.
                t = 1.5f;
            }
        }
    }
    // Floating-point drift must not leave the range.
    o = std::clamp(o, 0.0f, 1.0f);
}
