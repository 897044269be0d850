// Recording stand-ins of the graphics engine, the map's overlays and sun
// light and the model queries for the shadow tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"

struct ShadowFakeOverlay {
    bool rect = false;
    float radius = 0;
    float bounds[4] = {0, 0, 0, 0};
    uint32_t colour = 0;
    uint32_t colourSets = 0;
    uint32_t updates = 0;
    HHandle texture = nullptr;
    uint32_t flags = 0;
};

struct ShadowFakeWorld {
    uint32_t caps = 0x10000;
    bool device = true;
    // The sun record (selector 1) and the current light (selector 0).
    uint8_t colourA[3] = {0, 0, 0};  // R, G, B
    float a = 0;
    uint8_t colourB[3] = {0, 0, 0};
    float b = 0;
    float sunAngle = 1.0f;
    // The model: vector 0 {radius, top, bottom}, vector 1 radius, scale and
    // what the bound of its animated models gives.
    float vector0[3] = {20, 80, 0};
    float vector1 = 40;
    float scale = 1.0f;
    float reach = 30;
    float zLow = -90;   // the models' lowest z (above the feet: z grows down)
    float zHigh = 0;
    uint32_t renders = 0;
    uint32_t targetsMade = 0;
    std::vector<HHandle> liveTextures;
    std::vector<std::string> calls;
};

ShadowFakeWorld& ShadowFake();
void ShadowFakeReset();
// The recorded state of an overlay handle (null for an unknown one).
ShadowFakeOverlay* ShadowFakeOverlayOf(void* overlay);
// Whether texture is a slot texture (128 x 128 target) or the blob texture.
bool ShadowFakeIsSlotTexture(HHandle texture);
bool ShadowFakeIsBlobTexture(HHandle texture);
