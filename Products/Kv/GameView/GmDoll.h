// GmDoll: the game's 3D character doll control (a frame showing one
// character figure). Its messages: 64 animation phase (float*), 65
// appearance word, 67 hidden-part mask, 71 framing {a, cursor flag, b}, 72
// opacity (float*), 76 view preset {preset, snap flag}.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

enum : uint32_t {
    GM_DOLL_MSG_PHASE = 64,
    GM_DOLL_MSG_APPEARANCE = 65,
    GM_DOLL_MSG_PART_MASK = 67,
    GM_DOLL_MSG_FRAMING = 71,
    GM_DOLL_MSG_OPACITY = 72,
    GM_DOLL_MSG_VIEW = 76,
};

uint32_t GmDollProc(const FrMsgRecord* record, uintptr_t arg, void* out);
