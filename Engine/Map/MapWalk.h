// MapWalk: what the player's walking asks of the current map: the ground
// point a view ray meets. (The map's mission points of kind k are the
// Mission chunk's list k: MapMissionGetCount and MapMissionGetEntry,
// MapContext.h.)
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// Intersects the segment from start along segment (direction times length)
// with the map's props, path planes and terrain; on a hit true, the nearest
// hit point in *hit and its path plane in *plane.
bool MapIntersectSegment(const Vec3* start, const Vec3* segment, Vec3* hit, uint32_t* plane);
