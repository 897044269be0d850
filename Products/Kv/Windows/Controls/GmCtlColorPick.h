// GmCtlColorPick: the game's colour picker control: a row of colour
// swatches from a list of colour ids. Created with GmCtlColorPickCreate;
// message 65 selects an index; it notifies code 6 {colour index} when the
// player picks a colour. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

struct GmCtlColorPickCreate {
    const uint32_t* colors;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t count;
    uint32_t columns;
    int32_t selected;
};

enum : uint32_t {
    GM_COLOR_PICK_MSG_SELECT = 65,
    GM_COLOR_PICK_NOTE_PICKED = 6,
};

uint32_t GmCtlColorPickProc(const FrMsgRecord* record, uintptr_t arg, void* out);
