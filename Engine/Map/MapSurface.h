// MapSurface: the surface under a point of the map: its code, which picks
// the sounds and effects of footsteps, and its normal.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// The surface code at (x, y) on plane: above plane 0 from the prop's model
// flags (0x100: 28, else 0x10: 40, else 0x80: 12, else 0); on plane 0 the
// terrain's surface bits 0x3C at the point (4 when they are 0); 0 when the
// terrain cannot answer.
uint32_t MapGetSurfaceKind(float x, float y, uint32_t plane);
// The same code under the name the avatars call.
uint32_t MapGetSurfaceType(float x, float y, uint32_t plane);
// The surface normal: (0, 0, -1) off plane 0, else the terrain's average
// normal over the disc (x, y, radius).
void MapGetSurfaceNormal(float x, float y, uint32_t plane, Vec3* normal, float radius);
// The terrain's altitude under the disc (x, y, radius); a failed terrain
// query is a programming error.
float MapGetTerrainAltitude(float x, float y, float radius);
// The same for a point from outside data (a cut-scene's position token):
// false, with altitude untouched, when no map with a terrain is loaded or
// the disc lies off the terrain (a point that is not a number included).
bool MapFindTerrainAltitude(float x, float y, float radius, float* altitude);
