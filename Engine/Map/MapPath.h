// MapPath: routes over the current map's walkable area.
#pragma once

#include "Engine/Agent/AgAvatar.h"

#include <cstdint>

// Moves from start along vector over the walkable area; writes up to max
// way points to out and returns their count (0: no route).
uint32_t MapPathMove(const AgPoint* start, const float* vector, uint32_t max, AgPoint* out);
// A route from start to goal searched up to limit; up to max way points.
uint32_t MapPathFind(const AgPoint* start, const AgPoint* goal, float limit, uint32_t max, AgPoint* out);
// The length of the walkable route between a and b.
float MapPathDistance(const AgPoint* a, const AgPoint* b, uint32_t flags);
// Fills the path cell of position (its fourth word) and returns nonzero
// when the position lies on the current map's path data; 0 otherwise.
uint32_t MapPathLocate(AgPoint* position);
// Seconds (0 or more) until a disc of radius moving from position with
// velocity (units per second) touches static collision inside rect {x0, y0,
// x1, y1}; a value that rounds to 0 ms means blocked now, with the blocking
// point and the blocker's radius filled in; above 536870.94 nothing blocks.
float MapPathTimeToBlock(const AgPoint* position, const float* velocity, float radius, const float* rect,
                         AgPoint* blockPoint, float* blockerRadius);
// The current map's rectangle {min x, min y, max x, max y}; false (zeros)
// without a map.
bool MapGetRect(float* out);
// True when the calling thread has a current map.
bool MapIsLoaded();
