// MapWalk: the current map's mission points as walking reads them. A mission
// point of kind k is entry n of the Mission chunk's list k; the lists hold a
// position and no path plane, so a point is on the terrain's plane 0.
#include "Engine/Map/MapWalk.h"

#include "Base/rtl/Ed.h"
#include "Engine/Map/MapContext.h"

uint32_t MapCountMissionPoints(uint32_t kind)
{
    ED_ASSERT(kind < MAP_MISSION_LISTS);
    return MapMissionGetCount(kind);
}

bool MapGetMissionPoint(uint32_t kind, uint32_t n, float* x, float* y, uint32_t* plane)
{
    ED_ASSERT(kind < MAP_MISSION_LISTS && x && y && plane);
    const MapMissionEntry* entry = MapMissionGetEntry(kind, n);
    if (!entry)
        return false;
    *x = entry->x;
    *y = entry->y;
    *plane = 0;
    return true;
}
