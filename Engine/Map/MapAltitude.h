// MapAltitude: the ground altitude of the loaded map under a point, and
// rays against its terrain.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Agent/AgAvatar.h"

// The altitude under (x, y) on plane, searched with radius (MapQueryAltitude
// without a normal); 0 without a map or when nothing is found.
float MapGetAltitude(float x, float y, uint32_t plane, float radius);
// The altitude (z grows downwards) and, when asked, the surface normal under
// the point {x, y, plane, extra}, searched with radius; 1 on success, 0 with
// the altitude 0 when nothing is found. A point outside the map rectangle is
// logged and answered for the nearest point 1 unit inside it. On a plane
// above 0 the normal is (0, 0, -1) and the altitude the higher (smaller z)
// of the terrain and the prop's surface.
uint32_t MapQueryAltitude(const AgPoint* point, float* altitude, float radius, Vec3* normal);
// Cuts *distance at the first terrain hit of the ray from origin along the
// unit direction; non-zero on a hit.
uint32_t MapIntersectTerrain(const Vec3& origin, const Vec3& direction, float* distance);
