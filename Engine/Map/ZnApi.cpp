// ZnApi: the Zones object (create, destroy, the map's hand-overs and hold)
// and the chunk-type table's "Zones" row: create makes an empty object,
// import reads the imported form with the map's ground-cover model names,
// unpacking converts the stored form and imports the result (kept for the
// later steps of the run), destroy frees it.
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/ZnInt.h"

bool ZnRectIsUsable(const float rect[4])
{
    // The partition's grid holds fewer than 256 cells of 1536 units a side.
    constexpr float kMaxExtent = 255.0f * 1536.0f;
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(rect[i]) <= ZONES_MAX_COORDINATE))
            return false;
    const float w = rect[2] - rect[0], h = rect[3] - rect[1];
    return w >= 0.0f && h >= 0.0f && w <= kMaxExtent && h <= kMaxExtent;
}

Zones* ZnObjectCreate(const float rect[4], uint32_t param, bool withPartition)
{
    if (!ZnRectIsUsable(rect)) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: the map rectangle cannot hold zones");
        return nullptr;
    }
    auto* zones = new Zones;
    for (int i = 0; i < 4; ++i) zones->rect[i] = rect[i];
    zones->param = param;
    ZnDefsInit(&zones->defs);
    ZnModelsInit(&zones->models);
    ZnZoneSetInit(&zones->set, rect, withPartition);
    return zones;
}

Zones* ZnCreate(const float rect[4], uint32_t param)
{
    return ZnObjectCreate(rect, param, true);
}

void ZnDestroy(Zones* zones)
{
    if (!zones)
        return;
    ZnViewRelease(zones);
    ZnZoneSetDestroy(&zones->set, &zones->defs);
    ZnModelsDestroy(&zones->models);
    ZnDefDestroyAll(&zones->defs);
    delete zones;
}

void ZnSetTerrain(Zones* zones, ITerrain* terrain)
{
    ED_ASSERT(zones);
    zones->set.terrain = terrain;
}

void ZnSetPathData(Zones* zones, const void* pathData)
{
    ED_ASSERT(zones);
    zones->set.pathData = pathData;
}

void ZnSetHold(Zones* zones, uint32_t flag)
{
    ED_ASSERT(zones);
    zones->hold = flag;
}

namespace {

bool ZonesRowCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    ZnDestroy(static_cast<Zones*>(map->zones));
    Zones* zones = ZnCreate(map->params.rect, map->params.flags);
    map->zones = zones;
    if (zones && map->terrain)
        ZnSetTerrain(zones, map->terrain);
    if (zones && map->pathMaps)
        ZnSetPathData(zones, map->pathMaps);
    return zones != nullptr;
}

void ZonesRowDestroy(MapContext* map, uint32_t)
{
    ZnDestroy(static_cast<Zones*>(map->zones));
    map->zones = nullptr;
}

bool ZonesRowImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                    const char16_t* deps, MsProgress*)
{
    ZnDestroy(static_cast<Zones*>(map->zones));
    map->zones = nullptr;
    if (!data || size == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: the chunk is empty");
        return false;
    }
    Zones* zones = ZnImport(map->params.rect, map->params.flags, data, size, deps);
    map->zones = zones;
    if (zones && map->terrain)
        ZnSetTerrain(zones, map->terrain);
    if (zones && map->pathMaps)
        ZnSetPathData(zones, map->pathMaps);
    // The cover-texture atlas of the level-0 batches.
    if (zones)
        ZnMapPostImport(zones);
    return zones != nullptr;
}

bool ZonesRowBloat(uint32_t, uint32_t, uint32_t size, const uint8_t* data, const char16_t* deps,
                   MapBloatState* state, MsProgress*, Array* out)
{
    if (!data || size == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: the chunk is empty");
        return false;
    }
    const uint32_t first = ArrayCount(out);
    if (!ZnBloat(state->params.rect, state->params.flags, data, size, out))
        return false;
    ZnDestroy(static_cast<Zones*>(state->zones));
    // Later steps of the run (the sight build) read the zones.
    state->zones = ZnImport(state->params.rect, state->params.flags, static_cast<const uint8_t*>(out->data) + first,
                            ArrayCount(out) - first, deps);
    return state->zones != nullptr;
}

} // namespace

const MapChunkOps kMapOpsZones = {ZonesRowCreate, ZonesRowDestroy, ZonesRowImport, ZonesRowBloat};
