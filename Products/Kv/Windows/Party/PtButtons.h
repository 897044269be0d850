// PtButtons: the party window's buttons. The action button acts on the
// roster's selection (type 0: dismiss a henchman, remove an own hero, cancel
// an invitation, kick a player), leaves the party (type 1) or broadcasts the
// party search toggle (type 3); the mode group holds the two toggles of
// party flag 4 with their caption; the invite button of the formation panel;
// and the face of the own player's ready menu items. Each reads the party
// client on refresh and sends its requests.
//
// Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// Action button types (the creation parameter).
enum : uint32_t {
    PT_ACTION_SELECTION = 0,
    PT_ACTION_LEAVE = 1,
    PT_ACTION_SEARCH = 3,
};

// Messages and notifications of the buttons.
enum : uint32_t {
    PT_ACTION_MSG_SELECTION = 75,  // arg: const PtSelection* (the roster's)
    PT_ACTION_MSG_PRESS = 76,      // press from code (the invite button: notification 9)
    PT_BUTTON_NOTIFY_PRESSED = 9,
    PT_BUTTON_NOTIFY_LAYOUT = 10,  // shown or hidden: lay out again
    PT_MODE_MSG_REFRESH = 64,
};

// The party search window's broadcasts the action buttons redraw on.
enum : uint32_t {
    PT_SEARCH_WINDOW_CLOSED = UI_MSG_PARTY_SEARCH_CLOSED,
    PT_SEARCH_WINDOW_OPENED = UI_MSG_PARTY_SEARCH_OPENED,
};

// Texts.
enum : uint32_t {
    PT_ACTION_CAPTION = 1209,
    PT_ACTION_TIP_INVITATION = 1211,
    PT_ACTION_TIP_REMOVE = 1209,
    PT_ACTION_TIP_NOT_OWN_HERO = 51805,
    PT_ACTION_TIP_NOT_LEADER = 51806,
    PT_LEAVE_CAPTION = 1212,
    PT_LEAVE_TIP = 39942,
    PT_SEARCH_CAPTION = 57810,
    PT_SEARCH_TIP = 52266,
    PT_MODE_ON_TEXT = 61769,
    PT_MODE_OFF_TEXT = 64897,
    PT_INVITE_TIP = 68602,
    PT_READY_TIP = 65933,
    PT_NOT_READY_TIP = 68603,
};

// The hero id that removes every hero of the own character.
constexpr uint32_t PT_ALL_HEROES = 38;

// The art of the buttons (archive file ids).
enum : uint32_t {
    PT_ART_MODE_TOGGLE = 0x1047DA2,  // 6 cells of 22 x 22 in 128 x 64
    PT_ART_INVITE = 0x1049D16,       // 21 cells of 22 x 22 in 256 x 64
    PT_ART_READY_SMALL = 0x1047D9D,  // 3 cells of 24 x 24 in 64 x 64
    PT_ART_GLOW = 0x102573B,         // one cell of 32 x 32
};

uint32_t PtActionButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtModeGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Creation parameter: the value the toggle sets party flag 4 to (1 or 0).
uint32_t PtModeToggleProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtInviteButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtReadyDrawProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The mode toggle's image cell: base (3 for value 1, 0 for value 0) + state
// (1 when flag 4 equals the value, else 0 while the own character leads and
// the party is not locked, else 2).
uint32_t PtModeToggleCell(uint32_t value);
// The ready menu face's cell for a draw kind (1-5) and state (0-2), and the
// tooltip it sets (0: none).
uint32_t PtReadyCell(uint32_t kind, uint32_t state, bool enabled, uint32_t* tip);
