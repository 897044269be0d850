// UiCtlPlace: the window placement handle and the small text label in font 3.
//
// While the player customises the interface every movable window gets a
// handle (UiCtlPlaceProc): a frame laid exactly over the window in the same
// parent that the player drags by its body (part 12) to move the window and
// by eight squares (parts 4-11) to resize it, or nudges with key actions
// 28-31 (one pixel unit down, left, right, up). The handle moves and sizes
// the real window while dragged and writes the result into the window's
// placement record of the preferences. A window without a size yet makes its
// handle wait and re-try on every time message. The handles end with
// broadcast 0x10000172 and are shown or hidden by 0x10000173.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

enum : uint32_t {
    UI_PLACE_PART_FIRST = 4,            // the eight squares: 4-11
    UI_PLACE_PART_MOVE = 12,            // the body
    UI_PLACE_SQUARE = 8,                // width of a square, centred on its point
    UI_PLACE_COLOUR_FOCUS = 0xFFFFFF00, // yellow
    UI_PLACE_COLOUR_HOVER = 0xFFFFFFFF, // white
    UI_PLACE_COLOUR_IDLE = 0xFFC8C8C8,  // light grey
    UI_PLACE_DASH = 0x0F0F0F0F,
};

// The create parameter (FrCreate's parameter points to it).
struct UiPlaceParam {
    int32_t target;   // the window's child id in the handle's parent
    uint32_t slot;    // its window record in the preferences (0-100)
};

// The part (4-12) under the point (x, y) of a handle of size (w, h), 0 when
// the point is outside every part.
uint32_t UiCtlPlaceHit(float x, float y, float w, float h);
// The window's new position while a part is dragged: the proposed position
// and size, and the size the window measured at the proposed size.
void UiCtlPlaceDragPos(uint32_t part, const float* pos, const float* size, const float* measured, float* out);
// The outline colour: focus, else hover, else idle.
uint32_t UiCtlPlaceColour(bool focused, bool hovered);

uint32_t UiCtlPlaceProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A plain text label in font 3 (base: the engine text).
uint32_t UiCtlPlaceTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);
