// GmAgentSelection: the "Target" panel showing the agent the player has
// selected: an agent status panel on a tooltip-look background tinted with
// the agent's allegiance colour, and a small deselect button at its right
// end. Hidden while nothing is selected. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children.
enum : int32_t {
    GMSELECT_CHILD_STATUS = 0,
    GMSELECT_CHILD_BACK = 1,
    GMSELECT_CHILD_DESELECT = 2,
};

// The status panel's style: health bar and label style 0x100.
constexpr uint32_t GMSELECT_STATUS_STYLE = 0x8100;
// The deselect button's picture (three 16 x 16 cells on 64 x 16).
constexpr uint32_t GMSELECT_ART_DESELECT = 293019;
// The background's tint message (argument: pointer to an ARGB word).
constexpr uint32_t GMSELECT_MSG_TINT = 0x7FFFFFFF;

// The background tint of agent a (0: none).
uint32_t GmAgentSelectionTint(uint32_t agent);

uint32_t GmAgentSelectionProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmAgentSelectionBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out);
