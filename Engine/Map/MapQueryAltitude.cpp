// MapQueryAltitude: the altitude (and normal) under a point of the current
// map: the PathEngine wrapper when it is active, else the terrain, on a prop
// plane the nearer of the terrain and the prop's walkable surface; and the
// terrain's ray cut.
#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Map/MapQueryKit.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Terrain/TrnQuery.h"

uint32_t MapQueryAltitude(const AgPoint* point, float* altitude, float radius, Vec3* normal)
{
    ED_ASSERT(point);
    if (altitude)
        *altitude = 0.0f;
    MapContext* map = MapGetCurrent();
    if (!map)
        return 0;
    if (MapPathEngineActive(map)) {
        if (normal)
            *normal = Vec3{0, 0, -1};
        float a = 0.0f;
        const bool ok = PeGetAltitude(map->pathEngine, point->x, point->y, &a);
        if (altitude)
            *altitude = ok ? a : 0.0f;
        return ok ? 1 : 0;
    }
    float x = point->x, y = point->y;
    const float* r = map->params.rect;
    if (!(x >= r[0] && y >= r[1] && x <= r[2] && y <= r[3])) {
        LogMsg(LOG_LEVEL_ERROR, "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", double(x), double(y),
               point->plane, double(r[0]), double(r[1]), double(r[2]), double(r[3]));
        const float mx = std::min(r[2] - r[0], 1.0f);
        const float my = std::min(r[3] - r[1], 1.0f);
        // A point that is not a number is taken to the rectangle's corner.
        x = x == x ? std::clamp(x, r[0] + mx, r[2] - mx) : r[0] + mx;
        y = y == y ? std::clamp(y, r[1] + my, r[3] - my) : r[1] + my;
    }
    float terrainAltitude = 0.0f;
    uint32_t ok = 0;
    if (map->terrain)
        ok = TrnQueryAltitude(map->terrain, x, y, std::max(radius, 0.0f), &terrainAltitude, normal);
    if (!ok)
        terrainAltitude = 0.0f;
    if (altitude)
        *altitude = terrainAltitude;
    if (point->plane == 0)
        return ok;
    if (normal)
        *normal = Vec3{0, 0, -1};
    if (!altitude)
        return ok;
    // The plane comes with positions from outside (server messages): one the
    // path maps do not hold finds no prop surface.
    const PathFinder* finder = map->pathMaps;
    if (!finder || !finder->data || point->plane >= finder->data->maps.size() || !map->props) {
        LogMsg(LOG_LEVEL_ERROR, "MapQueryAltitude() no prop surface for plane %u", point->plane);
        return 0;
    }
    uint32_t propId = 0, instance = 0;
    PathGetProp(finder, point->plane, &propId, &instance);
    float propAltitude = 0.0f;
    if (!PrGetAltitude(map->props, propId, instance, Vec3{x, y, terrainAltitude}, radius, &propAltitude))
        return 0;
    *altitude = std::min(terrainAltitude, propAltitude);
    return 1;
}

uint32_t MapIntersectTerrain(const Vec3& origin, const Vec3& direction, float* distance)
{
    ED_ASSERT(distance);
    MapContext* map = MapGetCurrent();
    if (!map || !map->terrain)
        return 0;
    return TrnIntersectSegment(map->terrain, origin, direction, distance);
}
