// MapPathLocate: the agents' motion asks where a position lies on the path
// maps and when a moving disc meets an obstacle.
#include <limits>

#include "Base/rtl/Ed.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapQueryKit.h"
#include "Engine/Map/PathApi.h"

uint32_t MapPathLocate(AgPoint* position)
{
    ED_ASSERT(position);
    MapContext* map = MapGetCurrent();
    if (!map || !map->pathMaps)
        return 0;
    MapPos located{};
    if (!PathLocate(map->pathMaps, MapPosOf(*position), &located))
        return 0;
    position->reserved = located.trapezoid;
    return 1;
}

float MapPathTimeToBlock(const AgPoint* position, const float* velocity, float radius, const float* rect,
                         AgPoint* blockPoint, float* blockerRadius)
{
    ED_ASSERT(position && velocity && rect && blockPoint && blockerRadius);
    *blockerRadius = 0.0f;
    *blockPoint = AgPoint{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                          position->plane, 0};
    MapContext* map = MapGetCurrent();
    if (!map || !map->pathMaps)
        return std::numeric_limits<float>::infinity();
    const GridWalkRect box{rect[0], rect[1], rect[2], rect[3]};
    float centre[2];
    // The vector is the velocity itself, so the fraction is in seconds.
    const float t = PathObstacleSweep(map->pathMaps, map->params.rect, MapPosOf(*position), velocity, radius, box,
                                      centre, blockerRadius);
    blockPoint->x = centre[0];
    blockPoint->y = centre[1];
    return t;
}
