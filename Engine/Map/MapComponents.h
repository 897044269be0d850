// MapComponents: the chunk-type table's rows of the components other areas
// own (terrain, zones, props, path maps, environment and the rest), and the
// release of what an unpacking run built.
#pragma once

#include "Engine/Map/MapChunk.h"

extern const MapChunkOps kMapOpsTerrain, kMapOpsZones, kMapOpsProps, kMapOpsWater, kMapOpsPath,
    kMapOpsEnvironment, kMapOpsLight, kMapOpsShore, kMapOpsSight, kMapOpsSound, kMapOpsCubeMap, kMapOpsVisData,
    kMapOpsOccluders, kMapOpsPathEngine;

// Destroys the components an unpacking run built and clears them.
void MapBloatStateDestroy(MapBloatState* state);

// The visibility state's reset (before a load) and release (at unload).
void MapVisReset();
void MapVisRelease();

// Whether a terrain can cover the rectangle: finite, not inverted and at most
// 4096 samples of 96 units on each side.
bool MapRectIsUsable(const float rect[4]);
