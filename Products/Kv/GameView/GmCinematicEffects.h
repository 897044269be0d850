// GmCinematicEffects: the game view's cut-scene layer (its child 1). While a
// cut-scene plays, the cinematic player's broadcasts drive it: black
// letterbox bars along the lower and upper edges, a skip button at the lower
// right, a skip counter centred in the upper bar, a caption centred in the
// lower bar, a title label and a full-screen colour overlay that the script
// fades in and out.
//
// Children: 0 skip button, 1 lower bar, 2 upper bar, 3 colour overlay,
// 4 title label, 5 skip counter text, 6 caption. Frame timer 0 is the
// caption's lifetime.
//
// The start and end of a cut-scene and the skip counter come from server
// messages: a start while the skip button or counter exists ends the running
// cut-scene first, an end without them removes whatever exists, and a skip
// counter outside a cut-scene is ignored; each is logged.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

enum : int32_t {
    GMCINE_CHILD_SKIP = 0,
    GMCINE_CHILD_LOWER_BAR = 1,
    GMCINE_CHILD_UPPER_BAR = 2,
    GMCINE_CHILD_OVERLAY = 3,
    GMCINE_CHILD_TITLE = 4,
    GMCINE_CHILD_COUNTER = 5,
    GMCINE_CHILD_CAPTION = 6,
};

// The broadcasts the layer answers besides the cinematic player's
// (Products/Kv/State/CiCli.h): the letterbox switch {on} and the map flags'
// change.
// Style bit of a layer that starts with a black screen.
constexpr uint32_t GMCINE_STYLE_BLACK = 0x400;
// The key that switches the letterbox bars on maps with map flag 2, its
// registration flags and the modifier flags it needs exactly (Ctrl and Shift).
constexpr uint32_t GMCINE_KEY_LETTERBOX = 66;
constexpr uint32_t GMCINE_KEY_FLAGS = 0x29;
constexpr uint32_t GMCINE_KEY_MODIFIERS = 6;

// The letterbox insets {left 0, lower e, right 0, upper e} for a screen of
// w x h: t = h - w / 1.85 limited to h / 2 and then to at least h / 8; each
// bar is t / 2 high.
void GmCinematicLetterboxFor(float w, float h, float* insets);
// The same for the root frame's size.
void GmCinematicLetterbox(float* insets);

uint32_t GmCinematicEffectsProc(const FrMsgRecord* record, uintptr_t arg, void* out);
