// MapQueryGround: the surface code and normal under a point and the bare
// terrain altitude.
#include "Base/rtl/Ed.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Map/MapQueryKit.h"
#include "Engine/Map/MapSurface.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnQueryLine.h"

// Answers what lies under a point of the current map: a surface code, a normal and the bare
// terrain height. Plane 0 is read from the terrain, while higher planes take their code from the
// model flags of their prop. The two altitude functions share one terrain query and differ in how
// they treat failure: one asserts, the other returns false.
uint32_t MapGetSurfaceKind(float x, float y, uint32_t plane)
{
    MapContext* map = MapGetCurrent();
    if (!map)
        return 0;
    if (plane > 0) {
        const PathFinder* finder = map->pathMaps;
        // The plane indexes data->maps directly: with 3 maps, planes 1 and 2 pass and 3 gives 0.
        if (!finder || !finder->data || plane >= finder->data->maps.size() || !map->props)
            return 0;
        uint32_t propId = 0, instance = 0;
        PathGetProp(finder, plane, &propId, &instance);
        const uint32_t flags = PrGetModelFlags(map->props, propId);
        if (flags & 0x100)
            return 28;
        if (flags & 0x10)
            return 40;
        if (flags & 0x80)
            return 12;
        return 0;
    }
    uint32_t vertex[2];
    if (!map->terrain || !TrnPointToVertex(map->terrain, x, y, vertex))
        return 0;
    // A surface value of 0x43 has none of the masked bits, so it yields 4.
    const uint32_t kind = TrnGetVertexSurface(map->terrain, vertex[0], vertex[1]) & 0x3C;
    return kind ? kind : 4;
}

void MapGetSurfaceNormal(float x, float y, uint32_t plane, Vec3* normal, float radius)
{
    ED_ASSERT(normal);
    *normal = Vec3{0, 0, -1};
    MapContext* map = MapGetCurrent();
    if (plane != 0 || !map || !map->terrain)
        return;
    TrnQueryAverageNormal(map->terrain, x, y, radius, normal);
}

float MapGetTerrainAltitude(float x, float y, float radius)
{
    MapContext* map = MapGetCurrent();
    ED_ASSERT(map && map->terrain);
    float altitude = 0.0f;
    const uint32_t ok = TrnQueryAltitude(map->terrain, x, y, radius, &altitude, nullptr);
    ED_ASSERT(ok);
    return altitude;
}

bool MapFindTerrainAltitude(float x, float y, float radius, float* altitude)
{
    ED_ASSERT(altitude && radius >= 0.0f);
    MapContext* map = MapGetCurrent();
    if (!map || !map->terrain)
        return false;
    // The query writes to a local, which keeps the caller's value untouched on failure.
    float found = 0.0f;
    if (!TrnQueryAltitude(map->terrain, x, y, radius, &found, nullptr))
        return false;
    *altitude = found;
    return true;
}
