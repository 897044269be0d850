// MapCurrent: the calling thread's current map (property slot 5) and its
// id. A unit of its own, so callers of these queries (the agents, the sound
// system) do not link the loading; the loaded test and the rectangle have
// units of their own too, so test kits can script them beside the real map.
#include "Base/rtl/Prop.h"
#include "Engine/Map/MapContext.h"

MapContext* MapGetCurrent()
{
    return static_cast<MapContext*>(PropGetSlot(MAP_SLOT));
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
