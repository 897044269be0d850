// MapWalk: what the player's walking asks of the current map: the ground
// point a view ray meets and the map's mission points.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// Intersects the segment from start along segment (direction times length)
// with the map's props, path planes and terrain; on a hit true, the nearest
// hit point in *hit and its path plane in *plane.
bool MapIntersectSegment(const Vec3* start, const Vec3* segment, Vec3* hit, uint32_t* plane);
// The number of the map's mission points of kind 0-2 (the Mission chunk's
// list of that number; 0 without a map).
uint32_t MapCountMissionPoints(uint32_t kind);
// Mission point n of kind 0-2: its x, y and plane (0, the terrain: the
// chunk keeps no plane); false when there is none. A kind above 2 is an
// assertion.
bool MapGetMissionPoint(uint32_t kind, uint32_t n, float* x, float* y, uint32_t* plane);
