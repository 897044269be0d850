// MapViewFreeze: the freeze of the map's level-of-detail work while a
// cut-scene runs (terrain, props, zones, sound emitters) and its thaw.
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapView.h"

void MapFreezeViews()
{
    const MapViewSeams& s = *MapViewSeamsGet();
    MapContext* map = MapGetCurrent();
    if (!map)
        return;
    map->viewsFrozen = 1;
    if (map->terrain)
        s.terrainSwitch(map->terrain, 1);
    if (map->props)
        s.propsSwitch(map->props, 0);
    if (map->zones)
        s.zonesSwitch(map->zones, 0);
    if (map->sounds)
        s.soundEnable(map->sounds, false, true);
}

void MapThawViews()
{
    const MapViewSeams& s = *MapViewSeamsGet();
    MapContext* map = MapGetCurrent();
    if (!map)
        return;
    map->viewsFrozen = 0;
    if (map->terrain) {
        s.terrainSwitch(map->terrain, 0);
        s.terrainRefresh(map->terrain);
    }
    if (map->props)
        s.propsSwitch(map->props, 1);
    if (map->zones)
        s.zonesSwitch(map->zones, 1);
    if (map->sounds)
        s.soundEnable(map->sounds, true, true);
}
