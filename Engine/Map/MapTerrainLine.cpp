// MapTerrainLine: the profile of the current map's drawn terrain along a
// line, for ground-hugging lines and projectile arcs.
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Terrain/TrnQueryLine.h"

uint32_t MapQueryTerrainLine(float fromX, float fromY, float toX, float toY, TArray<Vec3>* samples)
{
    samples->Shrink(0);
    MapContext* map = MapGetCurrent();
    if (map == nullptr || map->terrain == nullptr)
        return 0;
    return TrnQueryLine(map->terrain, fromX, fromY, toX, toY, samples);
}
