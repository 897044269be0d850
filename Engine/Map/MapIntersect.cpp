// MapIntersect: the first thing a segment of the current map meets: props
// first, then the terrain within what is left, with the path plane of what
// was hit.
#include "Base/rtl/Ed.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Map/MapQueryKit.h"
#include "Engine/Map/MapWalk.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Terrain/TrnQuery.h"

namespace {

// How far along the direction the segment reaches.
constexpr float kIntersectReach = 25000.0f;

} // namespace

bool MapIntersectSegment(const Vec3* origin, const Vec3* direction, Vec3* point, uint32_t* plane)
{
    ED_ASSERT(origin && direction && point && plane);
    *point = Vec3{0, 0, 0};
    *plane = 0;
    MapContext* map = MapGetCurrent();
    if (!map)
        return false;
    float t = kIntersectReach;
    bool hit = false;
    uint32_t propId = 0, instance = 0;
    if (map->props && PrIntersectNear(map->props, *origin, *direction, &t, &propId, &instance)) {
        hit = true;
        *plane = map->pathMaps && instance > 0 ? PathGetMapIndex(map->pathMaps, propId, instance - 1) : 0;
    }
    if (map->terrain && TrnIntersectSegment(map->terrain, *origin, *direction, &t)) {
        hit = true;
        *plane = 0;
    }
    if (!hit) {
        *plane = 0;
        return false;
    }
    *point = Vec3{origin->x + t * direction->x, origin->y + t * direction->y, origin->z + t * direction->z};
    return true;
}
