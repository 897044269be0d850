// PathApi: the entry points through which the map reaches its path maps:
// the conversions between map indices and prop instances, the switches
// that take a prop's path maps out of service, the free test and the
// obstacle sweep of the movers. Everything runs on the map's thread.
#pragma once

#include <cstdint>

#include "Engine/Map/PathData.h"
#include "Engine/Map/PathSearch.h"

// The map index of (prop id, instance): the prop index entry with the key
// prop id << 16 | instance; 0 (the ground's index, which callers read as
// none) when there is none.
uint32_t PathGetMapIndex(const PathFinder* finder, uint32_t propId, uint32_t instance);
// The prop id and instance of a map index (0xFFFFFFFF twice for the
// ground). An index not below the number of path maps is logged twice and is
// a programming error.
void PathGetProp(const PathFinder* finder, uint32_t mapIndex, uint32_t* propId, uint32_t* instance);
// 1 unless the path data recorded that they differ from the map's stored
// path checksum.
uint32_t PathDataMatches(const PathFinder* finder);
// Switch a map index off (routes and moves do not enter it through portals)
// and on again; an index outside the switches is a programming error.
void PathDisableMapIndex(PathFinder* finder, uint32_t mapIndex);
void PathEnableMapIndex(PathFinder* finder, uint32_t mapIndex);
// 1 when the position is located exactly where it is (not moved onto a
// nearby trapezoid) and lies in no obstacle; else 0.
uint32_t PathIsFree(PathFinder* finder, const float rect[4], const MapPos& position);
// The movers' obstacle sweep on the path data's obstacle grid: the fraction
// of vector after which a disc of moverRadius from start touches an
// obstacle (+infinity when none), looking only at the cells of cellBox.
float PathObstacleSweep(PathFinder* finder, const float rect[4], const MapPos& start, const float vector[2],
                        float moverRadius, const GridWalkRect& cellBox, float hitCentre[2], float* hitRadius);
