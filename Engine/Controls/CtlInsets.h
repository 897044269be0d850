// CtlInsets: the answer to the insets query (message 13, FR_MSG_INSETS),
// whose out is the four floats {left, bottom, right, top}.
#pragma once

// Writes the four insets; nothing without an array to fill.
inline void CtlSetInsets(float* insets, float left, float bottom, float right, float top)
{
    if (insets == nullptr) return;
    insets[0] = left;
    insets[1] = bottom;
    insets[2] = right;
    insets[3] = top;
}
