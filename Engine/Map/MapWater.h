// MapWater: the current map's water surface for the avatars.
#pragma once

#include <cstdint>

// The altitude of the water surface (z grows downwards); +infinity without
// water.
float MapGetWaterLevel();
// The water kind 0-3 (0: none).
uint32_t MapGetWaterKind();
