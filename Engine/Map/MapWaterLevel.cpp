// MapWaterLevel: the current map's water height and kind, for the avatars'
// water test. Its own unit so programs with scripted water link the map
// without it.
#include <limits>

#include "Engine/Map/Env.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapWater.h"

float MapGetWaterLevel()
{
    const MapContext* map = MapGetCurrent();
    if (!map || !map->water)
        return std::numeric_limits<float>::infinity();
    return MapWaterHeight(static_cast<const EnvWater*>(map->water));
}

uint32_t MapGetWaterKind()
{
    const MapContext* map = MapGetCurrent();
    if (!map || !map->environment)
        return 0;
    return static_cast<const EnvContext*>(map->environment)->effective.water.kind;
}
