// GmCharAttrib: two controls of the attribute windows.
// - GmTipCharAttribProc (module GmTipCharAttrib): the tool tip of one
//   attribute of one agent, on the light tip panel, as a marked-up text that
//   the frame's style bits choose (rank, lowering, raising, or the plain
//   name and description); it rebuilds when the agent's attributes change.
// - GmCharStatProc (module GmCharStat): one character total of the
//   character client shown as a stat line with a label, the value and a
//   dynamic tip of its own.
// They follow the character client's UI messages UI_MSG_ATTRIB_POINTS,
// UI_MSG_ATTRIB_RECORD and UI_MSG_TOTAL (StateUiMsg.h, ChCliUiMsg.h).
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits of the attribute tip's sections.
constexpr uint32_t GM_TIP_ATTRIB_RANK = 0x400;
constexpr uint32_t GM_TIP_ATTRIB_LOWER = 0x800;
constexpr uint32_t GM_TIP_ATTRIB_RAISE = 0x1000;

// The attribute tip's creation parameter (pointed to by the parameter word).
struct GmTipCharAttribParam {
    uint32_t agent;
    uint32_t attribute;   // 0-45
};

class CUiTipProvider;

uint32_t GmTipCharAttribProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Parameter word: the stat index 0-14.
uint32_t GmCharStatProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The provider the stat line's tip source makes (freed by its Destroy (1)):
// string 769 for stat 9, 773 {1: total 14 - total 13, 2: total 14} for stat
// 13, else string 3; it follows UI_MSG_TOTAL and reports a change only for
// stat 13 when total 13 or 14 changed.
CUiTipProvider* GmCharStatCreateTipProvider(uint32_t stat);
