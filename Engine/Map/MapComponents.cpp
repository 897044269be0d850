// MapComponents: the terrain's row of the chunk-type table. The terrain is
// built from the map parameters' rectangle and flags, loaded before it in
// every profile.
#include "Engine/Map/MapComponents.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapCollision.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/Zones.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

// Two zeros form an empty double-zero-terminated list, which stands in when a chunk has no
// dependencies.
const char16_t kNoNames[2] = {0, 0};

bool TerrainCreate(MapContext* map, uint32_t, uint32_t, uint32_t profile, uint32_t, MsProgress*)
{
    ED_ASSERT_MSG(profile == 0, "Client cannot create server maps");
    if (!MapRectIsUsable(map->params.rect)) {
        LogMsg(LOG_LEVEL_ERROR, "Map: the map rectangle cannot hold a terrain");
        return false;
    }
    map->terrain = TrnCreateEmpty(map->params.rect, map->params.flags);
    // Zones that already exist are told of the new terrain; without zones there is nothing to
    // link.
    if (map->terrain && map->zones)
        ZnSetTerrain(static_cast<Zones*>(map->zones), map->terrain);
    return map->terrain != nullptr;
}

void TerrainDestroy(MapContext* map, uint32_t)
{
    if (map->terrain)
        TrnDestroy(map->terrain);
    map->terrain = nullptr;
    // The zones were given this terrain's pointer, so it is cleared here or they would keep one to
    // a destroyed terrain.
    if (map->zones)
        ZnSetTerrain(static_cast<Zones*>(map->zones), nullptr);
}

// Import and unpacking both build through here, so both get the same rectangle test. The result
// belongs to the caller, and null means failure.
ITerrain* BuildTerrain(const MapParams* params, uint32_t size, const uint8_t* data, const char16_t* deps,
                       MsProgress* progress)
{
    if (!MapRectIsUsable(params->rect)) {
        LogMsg(LOG_LEVEL_ERROR, "Map: the map rectangle cannot hold a terrain");
        return nullptr;
    }
    // A caller may pass no progress; the local one then takes its place for the duration of the
    // call.
    MsProgress local;
    return TrnCreate(params->rect, params->flags, size, data, deps ? deps : kNoNames, progress ? progress : &local);
}

bool TerrainImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                   const char16_t* deps, MsProgress* progress)
{
    map->terrain = BuildTerrain(&map->params, size, data, deps, progress);
    if (map->terrain && map->zones)
        ZnSetTerrain(static_cast<Zones*>(map->zones), map->terrain);
    return map->terrain != nullptr;
}

// The work has two halves of equal progress weight: expanding the stored data into out, then
// building a terrain from the result for the types unpacked later. Failure of either half fails
// the chunk.
bool TerrainBloat(uint32_t, uint32_t profile, uint32_t size, const uint8_t* data, const char16_t* deps,
                  MapBloatState* state, MsProgress* progress, Array* out)
{
    ED_ASSERT_MSG(profile != 2, "Clients cannot bloat server maps");
    if (!MapRectIsUsable(state->params.rect)) {
        LogMsg(LOG_LEVEL_ERROR, "Map: the map rectangle cannot hold a terrain");
        return false;
    }
    MsProgress local;
    MsProgress* p = progress ? progress : &local;
    MsProgressPush(p, 0.5f);
    const bool bloated = TrnBloatData(state->params.rect, data, size, p, out);
    // The pop comes before the result is tested, so the failure return leaves the progress stack
    // balanced.
    MsProgressPop(p);
    if (!bloated)
        return false;
    MsProgressPush(p, 0.5f);
    // A terrain left from an earlier chunk of the same run is released before its pointer is
    // overwritten.
    if (state->terrain)
        TrnDestroy(state->terrain);
    // The terrain is built from the unpacked bytes in out, not from the stored data. All of out is
    // read, so it must hold nothing but this terrain's data.
    state->terrain = BuildTerrain(&state->params, out->count, static_cast<const uint8_t*>(out->data), deps, p);
    MsProgressPop(p);
    return state->terrain != nullptr;
}

} // namespace

const MapChunkOps kMapOpsTerrain = {TerrainCreate, TerrainDestroy, TerrainImport, TerrainBloat};

bool MapRectIsUsable(const float rect[4])
{
    constexpr float kMaxExtent = 4096.0f * 96.0f;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(rect[i]))
            return false;
    const float w = rect[2] - rect[0];
    const float h = rect[3] - rect[1];
    // The limit is 393216 units a side. A rectangle from -3072 to 3072 measures 6144 and passes,
    // and a side of zero length passes too.
    return w >= 0.0f && h >= 0.0f && w <= kMaxExtent && h <= kMaxExtent;
}

// Each pointer is cleared after its release. The parameters are plain values and stay as they are.
void MapBloatStateDestroy(MapBloatState* state)
{
    if (state->terrain)
        TrnDestroy(state->terrain);
    state->terrain = nullptr;
    if (state->collision)
        MapCollisionDestroy(state->collision);
    state->collision = nullptr;
    PrDestroy(static_cast<Props*>(state->props));
    state->props = nullptr;
    ZnDestroy(static_cast<Zones*>(state->zones));
    state->zones = nullptr;
}

