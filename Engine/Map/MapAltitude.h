// MapAltitude: the ground altitude of the loaded map under a point.
#pragma once

#include <cstdint>

// The altitude under (x, y) on plane, the search starting at search above
// the ground (callers pass 0, 1.0 or 5.0); 0 without a map.
float MapGetAltitude(float x, float y, uint32_t plane, float search);
