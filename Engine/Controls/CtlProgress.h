// CtlProgress: the progress bar. It shows an integer value between 0 and a
// maximum as a filled bar (vertical when it is taller than wide) with an
// optional centred label: the percentage (style 0x800), "value / maximum"
// (style 0x1000) or a caption text. It can run the value towards either end
// at a set speed (units per second) and notifies its parent (code 6) when a
// run ends. It draws by sending itself message 72 with everything to draw,
// so a procedure pushed above it can draw the bar differently; the fill is
// standard element kind 1.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits.
enum : uint32_t {
    CTL_PROGRESS_PERCENT = 0x800,   // label "N%"
    CTL_PROGRESS_COUNT = 0x1000,    // label "value / maximum"
};

// Control messages.
enum : uint32_t {
    CTL_PROGRESS_MSG_GET_VALUE = 64,   // out: uint32_t
    CTL_PROGRESS_MSG_GET_MAX = 65,     // out: uint32_t
    CTL_PROGRESS_MSG_SET_VALUE = 66,   // arg: value
    CTL_PROGRESS_MSG_SET_SPEED = 67,   // arg: pointer to float units per second (signed; 0 stops)
    CTL_PROGRESS_MSG_SET_MAX = 68,     // arg: maximum
    CTL_PROGRESS_MSG_SET_PERCENT = 69, // arg: percent of the maximum
    CTL_PROGRESS_MSG_SET_CAPTION = 70, // arg: encoded text, or 0 to clear
    CTL_PROGRESS_MSG_LABEL_RUN = 71,   // arg: FrTextRecord of one laid-out label run
    CTL_PROGRESS_MSG_DRAW = 72,        // arg: CtlProgressDraw
    CTL_PROGRESS_MSG_REDRAW = 73,      // arg: parts (bits 0-1 the bar, bit 2 the label)
};

// Argument of message 72.
struct CtlProgressDraw {
    uint32_t layers;          // the layers being built
    float rect[4];            // the bar's rectangle
    float width, height;      // the client size
    uint32_t value;
    uint32_t maximum;
    const char16_t* label;    // null: no label
};

// The procedure (base CtlDefProc).
uint32_t CtlProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out);
