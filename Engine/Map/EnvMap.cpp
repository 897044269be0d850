// EnvMap: the environment and the map lights as components of the map
// object (the Environment and Light rows of the chunk-type table).
#include "Base/rtl/Log.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"

namespace {

// Adapts the environment and light functions to the map's component callbacks. Create and import
// put their result in the map's slot, and destroy casts that slot back to its type, frees it and
// clears it, so no stale pointer remains.
bool EnvironmentCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    map->environment = EnvCreateDefault(map->params.rect);
    return map->environment != nullptr;
}

void EnvironmentDestroy(MapContext* map, uint32_t)
{
    EnvDestroy(static_cast<EnvContext*>(map->environment));
    map->environment = nullptr;
}

bool EnvironmentImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                       const char16_t* deps, MsProgress*)
{
    // Terrain and water are taken from the map as they stand now, so they must be in place before
    // this import if the environment is to get them.
    EnvContext* const env =
        EnvImport(map->params.rect, size, data, deps, map->terrain, static_cast<EnvWater*>(map->water));
    // A refused chunk leaves the slot null and reports failure.
    map->environment = env;
    return env != nullptr;
}

bool LightCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    map->lights = MapLightsCreate();
    return true;
}

void LightDestroy(MapContext* map, uint32_t)
{
    MapLightsDestroy(static_cast<MapLights*>(map->lights));
    map->lights = nullptr;
}

bool LightImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                 const char16_t*, MsProgress*)
{
    map->lights = MapLightsImport(size, data);
    return map->lights != nullptr;
}

} // namespace

// Entries go by position: create, destroy, import; the fourth callback is unused here.
const MapChunkOps kMapOpsEnvironment = {EnvironmentCreate, EnvironmentDestroy, EnvironmentImport, nullptr};
const MapChunkOps kMapOpsLight = {LightCreate, LightDestroy, LightImport, nullptr};
