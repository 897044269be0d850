// MapPath: routes over the current map's walkable area. Positions are the
// map's 16-byte records {x, y, plane, trapezoid hint (serial + 1, 0 none)}:
// the path maps ignore the hint they are given and fill the hints of what
// they return. With active PathEngine data the moves, routes and altitudes
// go to the PathEngine wrapper.
#pragma once

#include "Engine/Agent/AgAvatar.h"

#include <cstdint>

// The walking distance from a to b, the same either way: the straight
// distance for two points of one plane within 1 unit or when straightOnly
// is non-zero; else the length of the route searched up to maxDistance +
// 500, at most maxDistance + 1 (also when there is no route).
float MapPathDistance(const AgPoint* a, const AgPoint* b, float maxDistance, uint32_t straightOnly);
// Moves from start by the vector move {dx, dy} (mode 1: stop at the first
// wall; 0: slide along walls): up to capacity points into points and their
// count. A zero move gives the start and count 1.
void MapPathMove(const AgPoint* start, const float* move, uint32_t mode, uint32_t capacity, uint32_t* count,
                 AgPoint* points);
// A route from start to goal whose search cost is limited to limit: up to
// capacity points (the goal last when reached).
void MapPathFind(const AgPoint* start, const AgPoint* goal, float limit, uint32_t capacity, uint32_t* count,
                 AgPoint* points);
// Casts a ray over the path maps from start along direction {dx, dy} (any
// length) with mode (1: stop at the first wall; 0: slide along walls), as
// far as the map rectangle's diagonal: the length walked, and the point
// reached into end (the start when the ray cannot leave it: a zero
// direction, an unlocated start or no path maps).
float MapPathRay(const AgPoint* start, const float* direction, uint32_t mode, AgPoint* end);
// 1 when the position lies on the path maps exactly where it is and in no
// obstacle; 0 without path maps.
uint32_t MapPathIsFree(const AgPoint* position);
// 1 unless the loaded path data differ from the map's stored path checksum.
uint32_t MapPathDataMatches();

// The forms the agents call: the way points of a sliding move of start by
// vector, at most max, their count returned; a route searched up to limit;
// the route distance (flags non-zero: straight), +infinity when no route of
// at most MAP_PATH_COMPAT_REACH units exists.
constexpr float MAP_PATH_COMPAT_REACH = 10000.0f;
uint32_t MapPathMove(const AgPoint* start, const float* vector, uint32_t max, AgPoint* out);
uint32_t MapPathFind(const AgPoint* start, const AgPoint* goal, float limit, uint32_t max, AgPoint* out);
float MapPathDistance(const AgPoint* a, const AgPoint* b, uint32_t flags);

// Fills the trapezoid hint of position (x and y unchanged) and returns
// non-zero when the path maps hold a trapezoid under the point or one
// within 50 units of it; 0 otherwise.
uint32_t MapPathLocate(AgPoint* position);
// Seconds (0 or more) until a disc of radius moving from position with
// velocity (units per second) touches an obstacle of the path data, looking
// at the obstacle cells the rectangle {x0, y0, x1, y1} covers; the obstacle's
// centre and radius come back; +infinity when nothing blocks.
float MapPathTimeToBlock(const AgPoint* position, const float* velocity, float radius, const float* rect,
                         AgPoint* blockPoint, float* blockerRadius);
// The current map's rectangle {min x, min y, max x, max y}; false (zeros)
// without a map.
bool MapGetRect(float* out);
// True when the calling thread has a current map.
bool MapIsLoaded();
