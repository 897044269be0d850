// WinViewMsg: the control messages of the windows that the game view creates
// from other libraries and then drives (the inventory, the item confirmation,
// the book, the tournament, the compass and the party frame), and the one an
// inventory slot asks of its upgrade confirmation. Each window's own header
// includes this one, so the window and the game view read one definition
// without the game view depending on the window's library. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The inventory window (InventoryWindowProc).
enum : uint32_t {
    INV_WINDOW_MSG_PACK = 64,     // close the open bag and open the equipment pack (4)
    INV_WINDOW_MSG_REOPEN = 65,   // open the remembered bag
    INV_WINDOW_MSG_OPEN = 66,     // arg: bag; open it
    INV_WINDOW_MSG_TOGGLE = 67,   // arg: bag; toggle it
};

// The item confirmation (MarpConfirmRemovalProc): its kinds and their
// questions, then its control messages.
enum : uint32_t {
    MARP_REMOVAL_CUSTOMISE = 0,   // 78775, the item customisation vendor
    MARP_REMOVAL_DROP = 2,        // 79421, dropping the item into the world
    MARP_REMOVAL_EQUIP = 3,       // 78776, equipping it (the agent stored as the word)
    MARP_REMOVAL_STORAGE = 4,     // 78777, moving it into or out of storage (bag and position as the pair)
    MARP_REMOVAL_SPLIT = 5,       // 78778, the same with a quantity split
    MARP_REMOVAL_OTHER = 6,       // 78779
    MARP_REMOVAL_KINDS = 7,
};
enum : uint32_t {
    MARP_REMOVAL_MSG_GET_ITEM = 64,    // out: uint32_t
    MARP_REMOVAL_MSG_GET_WORD = 65,    // out: uint32_t (stored before)
    MARP_REMOVAL_MSG_GET_PAIR = 66,    // out: uint32_t[2] (stored before)
    MARP_REMOVAL_MSG_SET_WORD = 67,    // arg: the word
    MARP_REMOVAL_MSG_SET_PAIR = 68,    // arg: const uint32_t[2]
};

// The upgrade confirmation an inventory slot creates as its child 0: asked
// for the two items when it reports its answer (code 11).
constexpr uint32_t INV_UPGRADE_CONFIRM_MSG_ITEMS = 74;   // out: uint32_t[2] {component, target}

// The book window (BookWindowProc) and its layout frame (child 0).
enum : uint32_t {
    BK_MSG_OPEN = 64,        // window: {book item, sound file id}; layout: open
    BK_MSG_REFRESH = 65,     // layout: the book changed
    BK_MSG_CONTENTS = 66,    // layout: the player's items changed
};

// The automated tournament window (AutoTournWindowProc).
constexpr uint32_t ATN_WINDOW_MSG_SHOW = 64;   // arg: const uint32_t* {tournament key}

// The compass (CompassProc): the game view's and its own layers' messages
// (argument, out word).
enum : uint32_t {
    COMPASS_MSG_CLICK = FR_MSG_CONTROL,         // 64: the game view's click or drop record; out 1 when a slot was armed
    COMPASS_MSG_POSITION = FR_MSG_CONTROL + 1,  // 65: a world position (2 floats)
    COMPASS_MSG_ARMED_ANY = FR_MSG_CONTROL + 2, // 66: out 1 while a slot is armed
    COMPASS_MSG_STROKE = FR_MSG_CONTROL + 3,    // 67: a CompassPath shown as one stroke
    COMPASS_MSG_KEY = FR_MSG_CONTROL + 4,       // 68: a flag key, slot 0-3 or 4
    COMPASS_MSG_CANCEL = FR_MSG_CONTROL + 5,    // 69: every placed flag removed, disarmed
    COMPASS_MSG_ARMED = FR_MSG_CONTROL + 6,     // 70: out the armed slot
    COMPASS_MSG_PLACED = FR_MSG_CONTROL + 7,    // 71: slot 0-3; out 1 when its flag is placed
    COMPASS_MSG_INSTANCE = FR_MSG_CONTROL + 8,  // 72: the instance, written through the argument (CompassWindow**)
};

// The party frame (PtFrameProc).
enum : uint32_t {
    PT_FRAME_MSG_STATE = 64,          // out: the formation's mission-start state, else 1 observing / 0
    PT_FRAME_MSG_START = 65,          // arg: to the formation panel as its start request (66)
    PT_FRAME_MSG_OBSERVE = 66,        // arg: to the observed-party panel as its choice (65)
    PT_FRAME_MSG_PENDING = 67,        // arg: to the formation panel as its pending state (67)
};
