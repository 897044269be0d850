// MapSight: line-of-sight tests against the current map.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// Flags of MapTestSight: 0x10 also tests the terrain.
constexpr uint32_t MAP_SIGHT_TERRAIN = 0x10;

// True when the segment from -> to hits the current map's sight geometry
// (and the terrain with MAP_SIGHT_TERRAIN); *fraction gets the nearest hit's
// fraction of the segment. reserved is 0.
bool MapTestSight(const Vec3* from, const Vec3* to, uint32_t flags, float* fraction, uint32_t reserved);
