// PtFormation: the party window's content in towns and outposts: the own
// party's roster with the invite area (invite by a typed name or by the
// selected agent), the action and leave buttons, the mode toggles, the
// join-request panel (shown while other parties have invited the party)
// and the button that starts the mission, enters or leaves the battle
// queue, or asks for the formation lists, depending on the map.
//
// The panel keeps two state bits: a start is pending (bit 0) and a party
// request is in flight (bit 1); the start button is enabled only while both
// are clear. The party client's refusal (UI_MSG_PARTY_REQUEST_RESULT) and
// its busy change clear bit 1.
//
// Creation parameters: none. Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children of the panel.
enum : int32_t {
    PT_FORM_START = 0,
    PT_FORM_ACTION = 1,
    PT_FORM_LEAVE = 2,
    PT_FORM_SEARCH = 4,
    PT_FORM_HEADER = 6,
    PT_FORM_MODE = 7,
    PT_FORM_INVITE_AREA = 8,
    PT_FORM_JOIN = 9,
    PT_FORM_CONFIRM_ANSWER = 10,   // the server's question before a start
    PT_FORM_CONFIRM_SIZE = 11,     // the party is smaller than the mission asks
};

// Children of the invite area.
enum : int32_t {
    PT_INVITE_ROSTER = 0,
    PT_INVITE_BUTTON = 1,
    PT_INVITE_EDIT = 2,
};

// The panel's messages (the party window forwards 65-67 as 66 and 67) and
// notifications.
enum : uint32_t {
    PT_FORM_MSG_STATE = 64,        // out: uint32_t 3 no outpost, 4 join panel shown, else 2
    PT_FORM_MSG_INVITE_HEIGHT = 65,  // out: float, the invite area's measured height
    PT_FORM_MSG_START = 66,        // arg: const PtFormationStart*
    PT_FORM_MSG_PENDING = 67,      // arg: the pending flag
    PT_FORM_NOTIFY_FORMATION = 6,  // arg: const PyCliFormation*
    PT_FORM_NOTIFY_RESIZE = 7,     // arg: const float*, the join panel's and header's heights
    PT_FORM_NOTIFY_LAYOUT = 8,
    PT_INVITE_NOTIFY_SELECTION = 6,  // arg: const PtSelection*
    PT_INVITE_NOTIFY_LAYOUT = 7,
};

// Texts.
enum : uint32_t {
    PT_FORM_CAPTION_QUEUE = 1214,
    PT_FORM_CAPTION_KIND_9 = 36701,
    PT_FORM_CAPTION_ENTER_A = 31436,  // map flag 0x40000 set
    PT_FORM_CAPTION_ENTER_B = 31437,
    PT_FORM_CAPTION_BATTLE_15 = 61768,
    PT_FORM_CAPTION_BATTLE_4 = 61767,
    PT_FORM_CAPTION_NONE = 3,
    PT_FORM_SIZE_QUESTION = 1223,     // {10 = mission name, 1 = limit, 2 = party size}
    PT_INVITE_HINT_NONE = 704,
};

// The map flags the panel reads.
enum : uint32_t {
    PT_MAP_FLAG_QUEUE = 0x100000,
    PT_MAP_FLAG_ENTER_A = 0x40000,
};

// The highest mission id message 66 may name.
constexpr uint32_t PT_FORM_LAST_MISSION = 876;
// Least time between two invitations (ms).
constexpr uint32_t PT_INVITE_INTERVAL_MS = 1000;
// The invite edit's capacity with its terminator.
constexpr uint32_t PT_INVITE_NAME_CHARS = 20;

// The argument of message 66.
struct PtFormationStart {
    uint32_t mission;
    uint32_t value;
};

uint32_t PtFormationInviteProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// PtFormationProc is declared with the party window (PtFrame.h).

// The start button's caption for the current map (bad outside data: a
// battle map of another kind than 4 or 15 gives PT_FORM_CAPTION_NONE with a
// log line).
uint32_t PtFormationStartCaption();
// Whether an invitation may go out at time now (ms) after the last one at
// last (sent: whether there was one): the difference is taken unsigned, so
// a wrap of the clock counts right.
bool PtInviteDue(bool sent, uint32_t last, uint32_t now);
