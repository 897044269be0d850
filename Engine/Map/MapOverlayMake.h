// MapOverlayMake: making ground decals of the current map and setting their
// layers' animation values.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/MapOverlay.h"

// A circle overlay of radius (at least 1) with count texture layers and
// their layer flags (null: all 0); closed with HandleClose.
HMapOverlay MapOverlayCreate(float radius, const HGrTexture* textures, uint32_t count, const uint32_t* layerFlags);

// One layer value: value index 0-6 (pulse amplitude, phase, frequency, scale
// amplitude, phase, frequency, turn speed) of the layer.
struct MapOverlayLayerValue {
    uint32_t layer;
    uint32_t index;
    float value;
};
// Writes count layer values into the overlay's layers.
void MapOverlaySetLayerValues(HMapOverlay overlay, uint32_t count, const MapOverlayLayerValue* values);
