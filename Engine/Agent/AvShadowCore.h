// AvShadowCore: the character shadows' module state shared by the shadow
// units (quality, fades, ranking around an avatar). Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// Applies quality level 0-3 (levels above 3 are a programming error).
void ShadowApplyQuality(uint32_t level);
uint32_t ShadowCurrentQuality();
// Fades the shadow out over seconds (0: shown fully again).
void ShadowStartFade(void* shadow, float seconds);
// Ranks the registered shadows around point and starts the faded moves.
void ShadowRankAt(const Vec3& point);
// The environment light record: colour A (ARGB), a, colour B (ARGB), b and
// the sun angle; selector 0 the current light, 1 the map's sun record.
struct ShadowLightRecord {
    uint32_t colourA;
    float a;
    uint32_t colourB;
    float b;
    float angle;
};
void ShadowGetLightInfo(uint32_t selector, ShadowLightRecord* out);
// The light-record shade k (at most 0.75) and the overlay colour at
// intensity f.
float ShadowShade(const ShadowLightRecord& light);
uint32_t ShadowColour(const ShadowLightRecord& light, float f);
// The sun elevation kept by start-up (clamped to 40..85 degrees).
float ShadowClampElevation(float radians);

// Inspection for the tests: the shadow's slot row, slot, alpha, fade rate,
// pending row, moving flag, overlay and extent {R, H}.
struct ShadowState {
    int32_t row;
    int32_t slot;
    float alpha;
    float rate;
    int32_t pendingRow;
    uint32_t moving;
    void* overlay;
    float radius;
    float height;
};
bool ShadowInspect(void* shadowHandle, ShadowState* out);
uint32_t ShadowPendingCount();
uint32_t ShadowSlotTextureCount();
bool ShadowHasProjection();
