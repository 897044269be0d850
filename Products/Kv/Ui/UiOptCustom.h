// UiOptCustom: the interface customisation page of the options window (in
// game only). On build it asks the game view for its customisable panels
// (broadcast 0x10000167, answered into a GmViewPanelTable), lays a placement
// handle over each panel, and lists a check box per panel that the player may
// hide; defaults resets every panel's window record (last first), revert
// restores the records of the page's opening. Destroying the page ends the
// handles (broadcast 0x10000172). Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

enum : int32_t {
    UI_OPT_CUSTOM_DEFAULTS = 0,
    UI_OPT_CUSTOM_REVERT = 1,
    UI_OPT_CUSTOM_LIST = 5,
};

uint32_t UiOptCustomPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
