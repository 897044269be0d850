// CompassMarker: see the header.
#include "Products/Kv/Windows/World/CompassMarker.h"

#include <cmath>

#include "Base/rtl/Log.h"
#include "Products/Kv/Windows/World/GmMapRules.h"

namespace {

// The ramps of the alpha: the outer band from 0.328125 to the rim, the
// inner fade below 0.1015625.
constexpr float kOuterBand = 0.328125f, kOuterSlope = 424.31992f, kOuterBase = 158.1f;
constexpr float kInnerBand = 0.1015625f, kInnerSlope = 1556.677f;
constexpr float kCellUnits = 32.0f;

} // namespace

bool CompassMarkerVisible(float x, float y, uint32_t flags, bool revealed, const CompassGrid& grid)
{
    if ((flags & COMPASS_MARKER_SHOWN) == 0) return false;
    if ((flags & COMPASS_MARKER_UNEXPLORED) != 0 || revealed) return true;
    if (grid.width == 0) return true;
    float gx = float(grid.rect[0]), gy = float(grid.rect[1]);
    if (grid.rect[0] < grid.rect[2] && grid.rect[1] < grid.rect[3]) {
        gx = (x - grid.map[0]) / MAP_GAME_UNITS + float(grid.rect[0]);
        gy = (grid.map[3] - y) / MAP_GAME_UNITS + float(grid.rect[1]);
    }
    const float cx = std::floor(gx / kCellUnits), cy = std::floor(gy / kCellUnits);
    // The position comes from the server: one off the explored grid is not explored.
    if (!(cx >= 0 && cy >= 0 && cx < float(grid.width) && cy < float(grid.height))) {
        LogMsg(2, "CompassMarker: a marker at (%g, %g) lies outside the explored grid", double(x), double(y));
        return false;
    }
    const uint32_t bit = uint32_t(cx) + grid.width * uint32_t(cy);
    return bit / 32 < grid.words && grid.bits != nullptr && ((grid.bits[bit / 32] >> (bit % 32)) & 1) != 0;
}

uint32_t CompassMarkerAlpha(float len, bool highlighted, bool beyondRim)
{
    if (highlighted) return COMPASS_ALPHA_HIGHLIGHT;
    if (beyondRim) return COMPASS_ALPHA_RIM;
    if (len > kOuterBand) return uint32_t(std::floor((len - kOuterBand) * kOuterSlope + kOuterBase));
    if (len < kInnerBand) return uint32_t(std::floor(len * kInnerSlope));
    return COMPASS_ALPHA_PLAIN;
}

CompassMarkerSpot CompassMarkerPlace(const Vec2& marker, const Vec2& centre, const Vec2& direction,
                                     const CompassRect& disc, bool highlighted)
{
    Vec2 o = {(marker.x - centre.x) * COMPASS_RIM / COMPASS_RANGE, (marker.y - centre.y) * COMPASS_RIM / COMPASS_RANGE};
    const float len = std::sqrt(o.x * o.x + o.y * o.y);
    const bool beyond = len > COMPASS_RIM;
    if (beyond) o = {o.x * COMPASS_RIM / len, o.y * COMPASS_RIM / len};
    const float s = std::fmin(disc.x1 - disc.x0, disc.y1 - disc.y0);
    const float u = o.x * direction.y - o.y * direction.x, v = o.y * direction.y + o.x * direction.x;
    return {{(u + 0.5f) * s, (v + 0.5f) * s + disc.y0}, CompassMarkerAlpha(len, highlighted, beyond)};
}

CompassIconCell CompassIconCellOf(uint32_t slot)
{
    return {slot / COMPASS_ICONS_PER_PAGE, (slot & 3) * COMPASS_ICON_SIDE, ((slot >> 2) & 3) * COMPASS_ICON_SIDE};
}

uint32_t CompassMarkerPick(const std::vector<CompassHeldMarker>& markers, const Vec2& point, float discHeight)
{
    uint32_t best = 0;
    float bestD2 = COMPASS_PICK_RANGE;
    for (const CompassHeldMarker& m : markers) {
        const float dx = point.x - m.point.x, dy = point.y - m.point.y;
        const float d2 = (dx * dx + dy * dy) / (discHeight * discHeight);
        if (d2 < bestD2) best = m.id, bestD2 = d2;
    }
    return best;
}

uint32_t CompassMarkerNear(const std::vector<CompassHeldMarker>& markers, const Vec2& world)
{
    uint32_t best = 0;
    float bestD2 = COMPASS_PICK_RANGE;
    for (const CompassHeldMarker& m : markers) {
        const float dx = (world.x - m.world.x) * COMPASS_SCALE, dy = (world.y - m.world.y) * COMPASS_SCALE;
        const float d2 = dx * dx + dy * dy;
        if (d2 <= bestD2) best = m.id, bestD2 = d2;
    }
    return best;
}
