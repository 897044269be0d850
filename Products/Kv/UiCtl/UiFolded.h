// UiFolded: the one-line helpers that many front-end controls and game
// windows share as message handlers (row layouts and looks, fixed measures,
// notifications) and the fade envelope. Each handler takes the control's
// instance (its frame) and the message's record; none keeps state. Main
// event context's thread only. A later control meeting another such shared
// one-liner adds it here.
#pragma once

#include <cstdint>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"

// Text colours (ARGB) of a list row: normal and highlighted (selected).
constexpr uint32_t UI_ROW_COLOUR_NORMAL = 0xFFF0F0F0;
constexpr uint32_t UI_ROW_COLOUR_HIGHLIGHT = 0xFFFFEAB8;

// Layout (message 45) of a list row: over the client rectangle inset by 2
// at the bottom and top, child 0 fills the row; inset 2 more at the bottom
// and top and 4 at the left and right; child 2, when present, at the right
// edge at full height taking its width, then 2 more off the right; child 1
// fills the rest.
void UiLayoutListRow(const CtlInstanceOps* instance, const FrClientSizeMsg* msg);
// Measure (message 46) handlers: the size child 0 measures for the offered
// size; the offered size; the offered width and a height of 32; 24 by 24.
void UiMeasureChild0(const CtlInstanceOps* instance, const FrMeasureMsg* msg);
void UiMeasurePassSize(const CtlInstanceOps* instance, const FrMeasureMsg* msg);
void UiMeasureFixedHeight32(const CtlInstanceOps* instance, const FrMeasureMsg* msg);
void FrMeasureFixed24(const CtlInstanceOps* instance, const FrMeasureMsg* msg);
// Mouse press (message 28): for button 0 over the frame, raises 8 on a
// double click, else 7.
void UiNotifyButtonClick(const CtlInstanceOps* instance, const FrMouseRecord* mouse);
// Raises notification 6 (no argument) from the instance's frame.
void FrNotifyParent6(const CtlInstanceOps* instance);
// Sends control message 64 with value to child 0 of the instance's frame.
void FrSendChildMsg64(const CtlInstanceOps* instance, uintptr_t value);
// The two looks of a row (its messages 64 and 65): child 1's text colour
// (control message 68) becomes the normal or the highlight colour, and
// child 0 (the selection highlight) gets control message 65 with 0 or 1.
void UiCategoryShowNormal(const CtlInstanceOps* instance);
void UiCategoryShowHighlight(const CtlInstanceOps* instance);
// The fade envelope of a fraction c (0-1): 10c up to 0.1, 1 up to 0.9, then
// 1 - 10 (c - 0.9): in over the first tenth, out over the last.
float GmFadeEnvelope(float c);
