// Recording stand-ins of the map's overlays and sun light for the shadow
// device test: the real graphics engine and model engine draw, the map is
// only recorded.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"

struct ShadowE2EOverlay {
    bool rect = false;
    float radius = 0;
    float bounds[4] = {0, 0, 0, 0};
    uint32_t colour = 0;
    uint32_t updates = 0;
    HHandle texture = nullptr;  // a reference of its own
};

// The scripted records: the sun (selector 1) gives the elevation angle, the
// current light (selector 0) the colours and intensities.
struct ShadowE2ELight {
    uint8_t colourA[3] = {0, 0, 0};  // R, G, B
    float a = 0;
    uint8_t colourB[3] = {0, 0, 0};
    float b = 0;
    float sunAngle = 0;
};

ShadowE2ELight& ShadowE2ELightRecord();
// The recorded state of an overlay (null for an unknown handle).
ShadowE2EOverlay* ShadowE2EOverlayOf(HHandle overlay);
// How many overlays are open.
uint32_t ShadowE2EOverlayCount();
