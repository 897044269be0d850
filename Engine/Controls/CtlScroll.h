// CtlScroll: the scroll bar, a vertical (or, with style 0x800, horizontal)
// bar with an arrow at each end, a track and a thumb. It keeps an integer
// value in an integer range with a page size and draws itself as four
// standard elements (kinds 1-4) that a skin procedure above it may draw
// instead. It never moves its own value in answer to the user: it notifies
// the parent (6/7 a line, 8/9 a page toward the maximum / value-0 end, 10 a
// wanted value, already clamped), and the parent sets the value with
// message 72. Style 0x1000 reverses the bar; style 0x2000 shows the arrows
// only.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits.
enum : uint32_t {
    CTL_SCROLL_HORIZONTAL = 0x800,
    CTL_SCROLL_REVERSED = 0x1000,
    CTL_SCROLL_ARROWS_ONLY = 0x2000,
};

// Control messages.
enum : uint32_t {
    CTL_SCROLL_MSG_METRICS = 64,     // out: float {thickness, arrow length}; asked of itself (0: default)
    CTL_SCROLL_MSG_GET_PRESSED = 65, // out: uint32_t pressed part (0-5)
    CTL_SCROLL_MSG_GET_PAGE = 66,    // out: uint32_t
    CTL_SCROLL_MSG_GET_VALUE = 67,   // out: int32_t
    CTL_SCROLL_MSG_GET_RANGE = 68,   // out: int32_t {min, max}
    CTL_SCROLL_MSG_ANIMATE = 69,     // arg: amount (int32_t) scrolled over 0.25 s
    CTL_SCROLL_MSG_SHOW_SPAN = 70,   // arg: pointer to int32_t {first, end}
    CTL_SCROLL_MSG_SET_PAGE = 71,    // arg: page (0 and 1 are 1)
    CTL_SCROLL_MSG_SET_VALUE = 72,   // arg: value (int32_t), clamped; no notification
    CTL_SCROLL_MSG_SET_RANGE = 73,   // arg: pointer to int32_t {min, max}, min <= max
};

// Notification codes.
enum : uint32_t {
    CTL_SCROLL_LINE_MAX = 6,
    CTL_SCROLL_LINE_ZERO = 7,
    CTL_SCROLL_PAGE_MAX = 8,
    CTL_SCROLL_PAGE_ZERO = 9,
    CTL_SCROLL_VALUE = 10,          // argument: the wanted value (int32_t)
};

struct CtlScrollRange {
    int32_t min;
    int32_t max;
};

// The procedure (base CtlDefProc).
uint32_t CtlScrollProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The range (message 68).
CtlScrollRange CtlScrollGetRange(HFrame frame);
// True when the page is smaller than the range's count (the bar has something to scroll).
bool CtlScrollCanScroll(HFrame frame);
