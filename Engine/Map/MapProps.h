// MapProps: what other parts of the game change on the current map's props
// (the interactive world objects hold a prop key; the map finds the prop)
// and on its line-of-sight geometry. Each does nothing without a map, its
// props or a prop that matches.
#pragma once

#include <cstdint>

#include "Engine/Map/MapParts.h"
#include "Engine/Model/Model.h"

// The 20-byte dye of a prop's texture: five adjustment values.
struct MapPropDye {
    float values[5];
};

// Restores blit's instance texture of the keyed prop's model.
void MapPropRestoreTexture(uint32_t key, uint32_t blit);
// Sets the keyed prop's sequence value and flags (3 starts, 4 loops).
void MapPropSetSequence(uint32_t key, int32_t sequence, int32_t flags);
// Dyes the keyed prop's texture.
void MapPropSetDye(uint32_t key, const MapPropDye* dye);
// Sets (callerKey non-zero) or clears (0) the keyed prop's texture painter.
void MapPropSetTexturePainter(uint32_t key, MapPropTextureCallback painter, uint32_t callerKey);
// Switches the path maps of instance `instance` of the prop whose model is
// model on (enabled non-zero) or off.
void MapSetPropPathEnabled(HModel model, uint32_t instance, uint32_t enabled);
// The same for part `part` of the keyed prop: flag 1 opens it to routes,
// 0 blocks it.
void MapPropSetPathBlock(uint32_t key, uint32_t part, uint32_t flag);
// Stores value under key in the map's line-of-sight geometry.
void MapSightSetState(uint32_t key, uint32_t value);
