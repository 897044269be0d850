// MapAltitude: the ground altitude of the loaded map under a point, and
// rays against its terrain.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Agent/AgAvatar.h"

// The altitude under (x, y) on plane, the search starting at search above
// the ground (callers pass 0, 1.0 or 5.0); 0 without a map.
float MapGetAltitude(float x, float y, uint32_t plane, float search);
// The altitude (z grows downwards) and, when asked, the surface normal under
// the point {x, y, plane, extra}, searched with radius; 1 on success, 0 with
// the altitude 0 when nothing is found.
uint32_t MapQueryAltitude(const AgPoint* point, float* altitude, float radius, Vec3* normal);
// Cuts *distance at the first terrain hit of the ray from origin along the
// unit direction; non-zero on a hit.
uint32_t MapIntersectTerrain(const Vec3& origin, const Vec3& direction, float* distance);
