// MapPathEngine: whether the current map's queries go to its PathEngine
// data. A unit of its own, so the queries that ask it do not link each
// other.
#include "Engine/Map/MapParts.h"
#include "Engine/Map/MapQueryKit.h"

bool MapPathEngineActive(const MapContext* map)
{
    return map && map->pathEngine && PeHasMesh(map->pathEngine);
}
