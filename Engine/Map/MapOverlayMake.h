// MapOverlayMake: making ground decals of the current map and setting their
// layers' animation values.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/MapOverlay.h"

// A circle overlay of radius (1 or less becomes 1) with count texture layers
// and their layer flags (null: all 0); closed with HandleClose. Null without
// a current map.
HMapOverlay MapOverlayCreate(float radius, const HGrTexture* textures, uint32_t count, const uint32_t* layerFlags);
// A rectangle overlay over rect {min x, min y, max x, max y} (max above min
// on both axes; each side made at least 1 long).
HMapOverlay MapOverlayCreateRect(const float rect[4], uint32_t count, const HGrTexture* textures,
                                 const uint32_t* layerFlags);

// One layer value: value index 0-6 (pulse amplitude, phase, frequency, scale
// amplitude, phase, frequency, turn speed) of the layer.
struct MapOverlayLayerValue {
    uint32_t layer;
    uint32_t index;
    float value;
};
// Writes count layer values into the overlay's layers, then checks the
// layers (MapOverlayLayersValid; a failing check is a programming error).
void MapOverlaySetLayerValues(HMapOverlay overlay, uint32_t count, const MapOverlayLayerValue* values);
// The layer check: pulsing layers need 0 < amplitude <= 1 and frequency >= 0
// and all pulse alike; scaling layers need 0 < amplitude <= 1 and frequency
// >= 0.
bool MapOverlayLayersValid(HMapOverlay overlay);

// The alpha of a pulsing layer at clock t for colour alpha:
// round((1 - (cos(2 pi f (phase + t)) + 1) amplitude / 2) alpha).
uint8_t MapOverlayPulseAlpha(float amplitude, float phase, float frequency, double t, uint8_t alpha);
// The scale factor of a scaling layer at clock t:
// 2 / (2 - (cos(2 pi f (phase + t)) + 1) amplitude).
float MapOverlayScaleFactor(float amplitude, float phase, float frequency, double t);
