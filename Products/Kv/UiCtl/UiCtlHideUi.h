// UiCtlHideUi: the hide-interface toggle button and the hover fade.
//
// UiCtlHideUi is a check box (base UiCtlBtnProc) that, while checked, hides
// the whole interface (FrShowInterface) and the mouse cursor after a second
// and a ten-second countdown shown in its caption; any key or mouse event
// shows both again and starts over. At most one exists: creating a second
// destroys the first one's frame. Destroying it always leaves the interface
// and the cursor shown.
//
// UiCtlHoverFadeProc, pushed on a frame, keeps it at 0.7 opacity and fades
// it to full opacity while the mouse is over it or its descendants.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// The caption's string id.
constexpr uint32_t UI_CTL_HIDE_UI_TEXT_ID = 50513;
// Seconds of the countdown, after the one-second wait.
constexpr uint32_t UI_CTL_HIDE_UI_COUNTDOWN = 10;

uint32_t UiCtlHideUi(const FrMsgRecord* record, uintptr_t arg, void* out);
// The caption while counting down: text 50513, a blank and the remaining
// time as text 1130 ("mm:ss").
EncodedText UiCtlHideUiCaption(uint32_t remaining);
// The current hide button's frame, 0 when none exists.
HFrame UiCtlHideUiCurrent();

uint32_t UiCtlHoverFadeProc(const FrMsgRecord* record, uintptr_t arg, void* out);
