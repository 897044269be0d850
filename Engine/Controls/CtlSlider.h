// CtlSlider: the slider. It chooses an integer in [minimum, maximum] with a
// thumb moving along a track (horizontal, or vertical with style 0x800). The
// position is a fraction in [0, 1]; the value is the fraction rounded to
// whole steps, and the thumb is drawn at the value. The thumb is dragged,
// stepped with the arrow keys, or moved step by step towards a point pressed
// on the track with auto-repeat. Notifies its parent 6 on a press, 7 when
// the value changes (argument: the value), 8 on the release (the final
// value). An empty range (maximum <= minimum) keeps the value at the
// minimum and every move does nothing.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bit.
constexpr uint32_t CTL_SLIDER_VERTICAL = 0x800;

// Control messages.
enum : uint32_t {
    CTL_SLIDER_MSG_SET_RANGE = 64,   // arg: pointer to int32_t {minimum, maximum}
    CTL_SLIDER_MSG_SET_VALUE = 65,   // arg: value within the range; no notification
    CTL_SLIDER_MSG_GET_VALUE = 66,   // out: int32_t
    CTL_SLIDER_MSG_METRICS = 67,     // out: float[3] track thickness, thumb height, thumb width
};

// Notification codes.
enum : uint32_t {
    CTL_SLIDER_PRESSED = 6,
    CTL_SLIDER_CHANGED = 7,
    CTL_SLIDER_RELEASED = 8,
};

// The procedure (base CtlDefProc); the creation parameter points to int32_t {minimum, maximum}, or is 0.
uint32_t CtlSliderProc(const FrMsgRecord* record, uintptr_t arg, void* out);
