// MapCurrent: the calling thread's current map (property slot 5) and the
// queries that only read it. A unit of its own, so callers of these
// queries (the agents, the sound system) do not link the loading.
#include "Base/rtl/Prop.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"

MapContext* MapGetCurrent()
{
    return static_cast<MapContext*>(PropGetSlot(MAP_SLOT));
}

bool MapIsLoaded()
{
    return MapGetCurrent() != nullptr;
}

bool MapGetRect(float* out)
{
    const MapContext* map = MapGetCurrent();
    for (int i = 0; i < 4; ++i)
        out[i] = map ? map->params.rect[i] : 0.0f;
    return map != nullptr;
}

uint32_t MapGetId()
{
    const MapContext* map = MapGetCurrent();
    return map ? map->mapId : 0;
}

void MapSetId(uint32_t id)
{
    if (MapContext* map = MapGetCurrent())
        map->mapId = id;
}
