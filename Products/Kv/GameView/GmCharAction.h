// GmCharAction: the character action button, a small button that stands for
// another player (a row of the friends list). Pressing it opens a pop-up list
// of the actions its mask allows, in a tooltip-style panel just above the
// button; the player picks one by clicking an entry, or by pressing the
// button, dragging at least 4 units onto an entry and releasing. The choice
// goes to the button's parent as notification 9 with the action number.
//
// - GmCharActionProc: the button (base: the front end's button). Creation
//   parameter: a GmCharActionParam (copied; a name of 20 characters or more
//   is cut to 19). Child 0 is the pop-up while it is open.
// - GmCharActionEntryProc: one entry of the pop-up; child id and parameter
//   word 0 are its action number, word 1 the name. Control message 64 sets
//   its selected (highlighted) state.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

struct GmCharActionParam {
    uint32_t mask;           // bits 0-4: the actions offered
    const char16_t* name;    // the player the actions are about
};

constexpr uint32_t GM_CHAR_ACTION_COUNT = 5;
constexpr uint32_t GM_CHAR_ACTION_NONE = 5;        // no entry highlighted
constexpr uint32_t GM_CHAR_ACTION_CHOSEN = 9;      // notification: an action chosen (arg: its number)
constexpr uint32_t GM_CHAR_ACTION_MSG_SELECT = 64; // entry: arg 1 selected, 0 not
constexpr uint32_t GM_CHAR_ACTION_NAME_CHARS = 20; // the kept name, terminator included
constexpr int32_t GM_CHAR_ACTION_POPUP = 0;

// The string id of an action's entry text (parameter 7 the name).
uint32_t GmCharActionText(uint32_t action);

uint32_t GmCharActionProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmCharActionEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
