// MapPropDebug: the props of the current map as the game view's developer
// keys reach them: the prop under a ray, its label, and the props' debug
// display mode.
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapDebug.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Map/Props.h"

namespace {

constexpr uint32_t kPropDisplayModes = 7;

} // namespace

bool MapIntersectProps(const Vec3* from, const Vec3* to, float* distance, uint32_t* index)
{
    ED_ASSERT(from && to && distance && index);
    MapContext* map = MapGetCurrent();
    if (!map || !map->props)
        return false;
    Vec3 direction{to->x - from->x, to->y - from->y, to->z - from->z};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (!(length > 0) || !std::isfinite(length))
        return false;
    direction = Vec3{direction.x / length, direction.y / length, direction.z / length};
    // Every prop starts from the caller's distance: the answer is the last
    // prop that passes both tests, not the nearest.
    const float start = *distance;
    bool hit = false;
    const uint32_t count = PrGetCount(map->props);
    for (uint32_t i = 0; i < count; ++i) {
        float bounds = start;
        if (!PrIntersectBounds(map->props, i, *from, direction, &bounds))
            continue;
        float exact = start;
        if (!PrIntersectModel(map->props, i, *from, direction, &exact))
            continue;
        hit = true;
        *index = i;
        *distance = exact;
    }
    return hit;
}

const char16_t* MapGetPropLabel(uint32_t index)
{
    MapContext* map = MapGetCurrent();
    if (!map || !map->props)
        return nullptr;
    ED_ASSERT(index < PrGetCount(map->props));
    if (index >= PrGetCount(map->props))
        return nullptr;
    return PrGetLabel(map->props, index);
}

void MapPropCycleDisplayMode()
{
    MapContext* map = MapGetCurrent();
    if (!map || !map->props)
        return;
    auto* props = static_cast<Props*>(map->props);
    PrSetDisplayMode(props, (PrGetDisplayMode(props) + 1) % kPropDisplayModes);
}
