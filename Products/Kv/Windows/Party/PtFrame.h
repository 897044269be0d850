// PtFrame: the party window "Party" (child 88 of the game view, and the
// further copies the game view places beside a party label) with the agent
// bar of the party's member rows.
//
// The window's one child depends on the map when it is made: the own party's
// roster in a scroll view in a combat area, the formation panel in a town or
// outpost, the observed-party panel while observing. It wears the front
// end's dialog, is tinted with the colour of its party's instance entry,
// titled with the party's size and limit in an outpost, and fits its height
// to its content whenever the party changes. It keeps no state of its own.
//
// Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/WinViewMsg.h"

// Children of the window (only one exists).
enum : int32_t {
    PT_FRAME_ROSTER = 0,
    PT_FRAME_FORMATION = 1,
    PT_FRAME_OBSERVE = 2,
};

// Messages asked of the window's children (the window's own are in WinViewMsg.h).
enum : uint32_t {
    PT_CHILD_MSG_CHANGED = 65,        // roster: out word, its content changed since last asked
    PT_CHILD_MSG_INVITE_HEIGHT = 65,  // formation panel: out float, the invite area's height
    PT_CHILD_MSG_ROSTER_HEIGHT = 64,  // observed-party panel: out float, its roster's height
    PT_CHILD_MSG_START = 66,
    PT_CHILD_MSG_SELECT = 65,
    PT_CHILD_MSG_PENDING = 67,
};

// Dialog flags of the window by its content.
enum : uint32_t {
    PT_FRAME_DIALOG_COMBAT = 0x5B,
    PT_FRAME_DIALOG_OUTPOST = 0x58,
    PT_FRAME_DIALOG_NO_FORMATION = 0x40,
};

// Texts of the window.
enum : uint32_t {
    PT_FRAME_TITLE = 1207,
    PT_FRAME_TITLE_COUNT = 52068,  // {1 = the party's size, 2 = the map's limit}
    PT_FRAME_KEY_ACTION = 191,     // the key action whose key is the title's hint
};

uint32_t PtFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Fits the window's default and current height to its content (the minion
// window uses it too).
void PtFrameFitToContent(HFrame frame);

// The health-bar child of a member row: the agent status panel, one pixel
// unit taller when the unit is above 1, snapped to the unit.
uint32_t PtAgentBarProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The panels the window hosts that other modules build: the formation panel
// and the observed-party panel.
uint32_t PtFormationProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtObserveProc(const FrMsgRecord* record, uintptr_t arg, void* out);
