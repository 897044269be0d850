// GmOverlay: the screen flash, a rectangle of one colour laid over the 3-D
// view that the game view fades out. The game view creates it on the
// avatars' flash broadcast (0x1000001F, whose record starts with the ARGB
// colour) as its child 9 with the broadcast record as the creation
// parameter, and fades it from half opacity to nothing with the destroying
// fade (GmOverlayFlash); the framework destroys it when the fade ends.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// The flash broadcast and the overlay's place under the game view.
constexpr int32_t GMOVERLAY_CHILD_ID = 9;
constexpr uint32_t GMOVERLAY_STYLE = FR_STYLE_FILL;
// The fade: flags (jump to the start, destroy at the end), start, end, seconds.
constexpr uint32_t GMOVERLAY_FADE_FLAGS = FR_FADE_FROM_START | FR_FADE_DESTROY;
constexpr float GMOVERLAY_FADE_START = 0.5f;
constexpr float GMOVERLAY_FADE_END = 0.0f;
constexpr float GMOVERLAY_FADE_SECONDS = 0.25f;

// The creation parameter: the address of a record whose first word is the
// colour (not 0).
struct GmOverlayArg {
    uint32_t colour;
};

uint32_t GmOverlayProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// What the game view does with the broadcast: the overlay as its child 9,
// ordering value 1, fading out. Returns the overlay.
HFrame GmOverlayFlash(HFrame view, const GmOverlayArg* arg);
