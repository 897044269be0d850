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
// The current map's rectangle {min x, min y, max x, max y}; false (zeros)
// without a map.
bool MapGetRect(float* out);
// True when the calling thread has a current map.
bool MapIsLoaded();
