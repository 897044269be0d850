// The game view's terrain debug key: flips the terrain's border display,
// which makes every built chunk carry a model of its border.
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapDebug.h"
#include "Engine/Terrain/TrnCreate.h"

void MapToggleTerrainDebug()
{
    MapContext* map = MapGetCurrent();
    if (map && map->terrain)
        map->terrain->borderDisplay = map->terrain->borderDisplay ? 0 : 1;
}
