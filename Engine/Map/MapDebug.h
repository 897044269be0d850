// MapDebug: the development displays of the loaded map that the game view's
// developer keys switch, and the prop test under the pointer.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// Flips the map module's debug flag (0 at start) and refreshes the current
// map: its next view is prepared from scratch and takes the detail settings
// again.
void MapToggleDebugFlag();
uint32_t MapGetDebugFlag();
// Steps the props' debug display mode 0, 1, ... 6 and back to 0 and applies
// it to every prop that has a model.
void MapPropCycleDisplayMode();
// Flips the terrain's debug flag.
void MapToggleTerrainDebug();
// Builds (or, when shown, drops) a texture of the path grid and lays it
// over the terrain.
void MapPathToggleDebugTexture();
// Shows (or hides) the path mesh, drawn in the colour bytes {red, green,
// blue, alpha}.
void MapPathToggleDebugModel(const uint8_t* colour);
// Logs that occlusion planes are drawn only by development builds.
void MapShowOcclusionPlanes();
// Tests every prop of the map against the ray from `from` toward `to`, each
// from the caller's *distance, by its bounds and then by its model; true
// when one meets it, *distance and *index then those of the last prop that
// did.
bool MapIntersectProps(const Vec3* from, const Vec3* to, float* distance, uint32_t* index);
// The label of prop index's model (its file name; index below the prop
// count), or null.
const char16_t* MapGetPropLabel(uint32_t index);
