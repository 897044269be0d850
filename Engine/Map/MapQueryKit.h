// MapQueryKit: what the map's query units share: the current map's parts
// and the conversion between the agents' AgPoint and the path maps' MapPos
// (one 16-byte record: x, y, plane, trapezoid hint).
#pragma once

#include <cstring>

#include "Engine/Agent/AgAvatar.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/PathSearch.h"

static_assert(sizeof(AgPoint) == sizeof(MapPos));

inline MapPos MapPosOf(const AgPoint& p)
{
    return MapPos{p.x, p.y, p.plane, p.reserved};
}

inline AgPoint MapAgPointOf(const MapPos& p)
{
    return AgPoint{p.x, p.y, p.plane, p.trapezoid};
}

// True when the map holds PathEngine data with a mesh: its path and
// altitude queries then go to the wrapper.
bool MapPathEngineActive(const MapContext* map);
