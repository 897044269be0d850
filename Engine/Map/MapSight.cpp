// MapSight: the line-of-sight test of the current map: the sight geometry,
// and with flag 0x10 the terrain too, the nearer hit winning. The last word
// carries the sight query's sphere radius as float bits (callers pass 0: a
// plain segment).
#include "Engine/Map/MapSight.h"

#include <bit>

#include "Base/rtl/Ed.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Terrain/TrnQuery.h"

bool MapTestSight(const Vec3* from, const Vec3* to, uint32_t flags, float* fraction, uint32_t reserved)
{
    ED_ASSERT(from && to && fraction);
    if (from->x == to->x && from->y == to->y && from->z == to->z)
        return false;
    MapContext* map = MapGetCurrent();
    if (!map)
        return false;
    bool hit = map->sight && StTestSegment(map->sight, *from, *to, flags, fraction, std::bit_cast<float>(reserved));
    if ((flags & MAP_SIGHT_TERRAIN) && map->terrain) {
        float t = 0.0f;
        if (TrnIntersectSegmentFraction(map->terrain, *from, *to, &t) && (!hit || t < *fraction)) {
            *fraction = t;
            hit = true;
        }
    }
    return hit;
}
