// What the login dialogs' sources share.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// A front-end push button (UiCtlBtnProc) with the caption of string textId.
HFrame ActLoginButton(HFrame parent, uint32_t style, int32_t id, uint32_t textId, const char16_t* name = nullptr);
