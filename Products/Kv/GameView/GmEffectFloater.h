// GmEffectFloater: a short keyframed animation of one textured quad, played
// over an effect icon when the effect arrives: the icon's image fades in and
// swells past its size before settling. Three tracks drive it (opacity,
// position, scale); when the last key is reached the floater leaves the time
// broadcast and notifies its parent (code 6), which shows the icon again and
// destroys the floater.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"

// Interpolation of the stretch that ends at a key (d: 0..1 of the stretch);
// any other value holds the earlier key's value.
enum : uint32_t {
    GMFLOATER_STEP = 0,
    GMFLOATER_LINEAR = 1,       // d
    GMFLOATER_EASE_IN = 2,      // d cubed
    GMFLOATER_EASE_OUT = 3,     // cube root of d
};

// Keys: time since the previous key (seconds), interpolation, value.
struct GmFloaterScalarKey {
    float time;
    uint32_t type;
    float value;
};
struct GmFloaterPointKey {
    float time;
    uint32_t type;
    float x, y;
};

// The creation parameter (message 9). The floater takes its own reference to
// the model; the tracks are copied (each needs a key).
struct GmEffectFloaterArg {
    HGrModel model;
    float uv[4];              // u0, v0, u1, v1
    float size[2];            // width and height factors
    const GmFloaterScalarKey* opacity;
    uint32_t opacityCount;
    const GmFloaterPointKey* position;
    uint32_t positionCount;
    const GmFloaterScalarKey* scale;
    uint32_t scaleCount;
};

// The floater's own notification when its animation ended.
constexpr uint32_t GMFLOATER_NOTIFY_DONE = 6;
// The style the effect monitor creates it with: sized by the parent (0x400),
// filling it.
constexpr uint32_t GMFLOATER_STYLE_RELATIVE = 0x400;
constexpr uint32_t GMFLOATER_STYLE = GMFLOATER_STYLE_RELATIVE | FR_STYLE_FILL;

uint32_t GmEffectFloaterProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The state of a floater as the frame holds it (tests and the effect monitor).
struct GmEffectFloaterState {
    float time, end;
    float opacity;
    float x, y;
    float scale;
};
// False when the frame is no floater.
bool GmEffectFloaterGetState(HFrame frame, GmEffectFloaterState* out);
