// CtlSizeMsg: the records of messages 45 (client size) and 46 (measure)
// handed to a control's layout and measure, for the switches that answer
// them: the cast and the check for a missing record written once.
//
//     case FR_MSG_CLIENT_SIZE:
//         CtlOnClientSize(arg, [this](float w, float h) { Layout(w, h); });
//         break;
//     case FR_MSG_MEASURE:
//         if (CtlOnMeasure(arg, [this](const FrMeasureMsg* m) { Measure(m); })) return true;
//         break;
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Message 45: layout(width, height) with the new client size; false (and no
// call) when the message carries no record.
template <class Layout>
bool CtlOnClientSize(uintptr_t arg, Layout&& layout)
{
    const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
    if (size == nullptr) return false;
    layout(size->width, size->height);
    return true;
}

// Message 46: measure(record) writes the size the control asks for; false
// (and no call) when the message carries no record or no size to write, so
// that the caller leaves it to its base.
template <class Measure>
bool CtlOnMeasure(uintptr_t arg, Measure&& measure)
{
    const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
    if (m == nullptr || m->size == nullptr) return false;
    measure(m);
    return true;
}

// A child's size for an offer of width by height (FrMeasure from a size of
// 0 by 0), written to out.
inline void CtlMeasureOffer(HFrame frame, float width, float height, float* out)
{
    const float offered[2] = {width, height};
    out[0] = out[1] = 0;
    FrMeasure(frame, offered, out);
}
