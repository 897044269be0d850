// MapSurface: the surface code under a point of the map, which picks the
// sounds and effects of footsteps.
#pragma once

#include <cstdint>

// The surface code at (x, y) on plane: on plane 0 from the terrain's
// surface bits, on a plane above 0 from the prop's model flags; 0 = none.
uint32_t MapGetSurfaceType(float x, float y, uint32_t plane);
