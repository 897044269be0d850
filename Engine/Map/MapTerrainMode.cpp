// MapTerrainMode: the current map's terrain level-of-detail budget, which
// the cut-scenes and the game camera's modes raise while they run. A source
// of its own: the camera's tests replace it with a recording fake.
#include "Base/rtl/Ed.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Terrain/TrnUpdate.h"

void MapSetTerrainUpdateMode(uint32_t mode)
{
    ED_ASSERT(mode <= MAP_TERRAIN_UPDATE_FAR);
    MapContext* map = MapGetCurrent();
    if (map && map->terrain && mode <= MAP_TERRAIN_UPDATE_FAR)
        TrnUpdateSetBudget(map->terrain, mode);
}
