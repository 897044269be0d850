// AtnList: the tournament list of the automated tournament window (a
// scrolling, selecting list of the server's tournaments by start time, with
// the detail panel of the selected one under it), its rows (name, start date
// and the registration mark) and the detail panel (six stacked texts: name
// and date, description, schedule or progress, party limits, value A, value
// B with the kind). Everything is read from the map and mission client's
// tournament store by key; nothing is kept but the keys. Main event
// context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/MsCliTourn.h"

// Messages of the list.
enum : uint32_t {
    ATN_LIST_MSG_REBUILD = 64,   // rebuild from the tournament store
    ATN_LIST_MSG_MARKS = 65,     // refresh every row's registration mark
};
// Notifications the list raises to its parent.
enum : uint32_t {
    ATN_LIST_OPEN = 6,       // a row was double-clicked
    ATN_LIST_SELECTED = 7,   // arg: the selected key, 0 none
};
// Children of the list.
enum : int32_t {
    ATN_LIST_VIEW = 0,
    ATN_LIST_DETAIL = 1,
};

// Messages of a row.
enum : uint32_t {
    ATN_ROW_MSG_RECORD = 83,       // arg: const MsCliTournament*
    ATN_ROW_MSG_REGISTERED = 84,   // arg: 0 or 1
};
// Notifications of a row (relayed by the frame list).
enum : uint32_t {
    ATN_ROW_CLICKED = 7,
    ATN_ROW_DOUBLE_CLICKED = 9,
};
// Children of a row.
enum : int32_t {
    ATN_ROW_SELECTION = 0,
    ATN_ROW_TEXT = 1,
    ATN_ROW_MARK = 2,
};

// Messages of the detail panel.
enum : uint32_t {
    ATN_DETAIL_MSG_REFRESH = 64,
    ATN_DETAIL_MSG_KEY = 65,   // arg: the tournament key (no refresh)
};
// Children of the detail panel.
enum : int32_t {
    ATN_DETAIL_DESCRIPTION = 0,
    ATN_DETAIL_VALUE_A = 1,
    ATN_DETAIL_VALUE_B = 2,
    ATN_DETAIL_TITLE = 3,
    ATN_DETAIL_LIMITS = 4,
    ATN_DETAIL_SCHEDULE = 5,
};

// The texts and fonts of the list.
enum : uint32_t {
    ATN_TEXT_NEUTRAL = 3,          // shown for words out of range
    ATN_TEXT_TITLE = 61756,        // 10 name, 11 start date
    ATN_TEXT_REGISTERED = 65453,
    ATN_TEXT_NO_DESCRIPTION = 99835,
    ATN_TEXT_VALUE_A = 63452,      // 1 value A
    ATN_TEXT_VALUE_B = 69946,      // 1 value B, 10 the kind
    ATN_TEXT_LIMITS_0 = 59856,     // 1 lower, 2 upper bound
    ATN_TEXT_LIMITS_1 = 61748,
    ATN_TEXT_SCHEDULE = 62465,     // 10 the schedule text
    ATN_TEXT_STATE_0 = 59861,      // 10 start time, 11 start date, 12 end time
    ATN_TEXT_STATE_1 = 59862,      // 10 next time, 11 next date
    ATN_TEXT_STATE_RUNNING = 73510,   // 10 the round text (states 2 and 3)
    ATN_TEXT_STATE_4 = 73511,
    ATN_TEXT_STATE_5 = 59879,
};
constexpr uint32_t ATN_TITLE_FONT = 8;
constexpr uint32_t ATN_MARK_FONT = 2;
constexpr uint32_t ATN_STATE_MAX = 5;
constexpr uint32_t ATN_KIND_MAX = 31;

// The tournament's status: 0 registration open (state 1), 1 not started
// (current round 0), 2 running (below the round limit), 3 at or past it.
uint32_t AtnTournamentStatus(const MsCliTournament& t);
// Its start, in seconds since the game's epoch.
uint32_t AtnTournamentStart(const MsCliTournament& t);
// The list's sort callback: non-zero when row a belongs after row b (later
// start, or the same start and a larger key).
uint32_t AtnTournamentListCompare(HFrame a, HFrame b);

uint32_t AtnTournamentListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AtnTournamentRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AtnTournamentDetailProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The detail panel's texts: the text and marked-up text controls with 2
// above and below.
uint32_t AtnDetailTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AtnDetailMlTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);
