// PtRoster: the list of one party's members grouped by kind: players (with
// their heroes inside the player rows), henchmen, incoming and outgoing
// invitations, and the party's allies with and without a skill bar under
// their headers. It keeps one selected row, which the party buttons act on,
// and tells its parent when it becomes empty or not.
//
// Creation parameter: the party index (0 the own party). Main event context
// only.
#pragma once

#include <cstdint>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/Margins.h"

// The selection record {kind, present, value} the rows raise (notification
// 7) and the roster answers (message 64) and raises. A hero's value holds
// the player number and the hero's agent id in full (PtPackPair).
struct PtSelection {
    uint32_t kind;
    uint32_t present;
    uint64_t value;
};

// Selection kinds (the row kinds).
enum : uint32_t {
    PT_SEL_NONE = 0,
    PT_SEL_HENCHMAN = 2,   // value: agent id
    PT_SEL_HERO = 3,       // value: PtPackPair(player number, hero agent)
    PT_SEL_INVITED_BY = 4, // value: the inviting party's index
    PT_SEL_INVITED = 5,    // value: the invited party's index
    PT_SEL_PLAYER = 9,     // value: player number
    PT_SEL_KINDS = 10,
};

// Children of the roster.
enum : int32_t {
    PT_ROSTER_PLAYERS = 0,
    PT_ROSTER_HENCHMEN = 1,
    PT_ROSTER_INVITED_BY = 2,
    PT_ROSTER_ALLIES = 3,        // allies with a skill bar
    PT_ROSTER_OTHERS = 4,        // other allies
    PT_ROSTER_INVITED = 5,
    PT_ROSTER_OTHERS_HEADER = 7,
    PT_ROSTER_ALLIES_HEADER = 8,
    PT_ROSTER_TITLE = 9,
};

// Style bits of the roster.
enum : uint32_t {
    PT_ROSTER_STYLE_FLAGGED_ALLIES = 0x400,  // allies only with record flag 0x400
    PT_ROSTER_STYLE_800 = 0x800,             // passed on to the rows
    PT_ROSTER_STYLE_DIM_TITLE = 0x1000,      // the title row at opacity 0.7
    PT_ROSTER_STYLE_JOIN = 0x2000,           // join-request mode: incoming invitations only
    PT_ROSTER_STYLE_TITLE = 0x4000,          // a title row
};

// Messages and notifications.
enum : uint32_t {
    PT_ROSTER_MSG_SELECTION = 64,   // out: PtSelection
    PT_ROSTER_MSG_CHANGED = 65,     // out: uint32_t, cleared when read
    PT_ROSTER_NOTIFY_EMPTY = 6,     // arg: 1 the first counted row, 0 the last one gone
    PT_ROSTER_NOTIFY_SELECTION = 7, // arg: const PtSelection*
    // To a row: its selection record (present 0: the highlight goes).
    PT_ROW_MSG_SELECT = 64,
    // From a row.
    PT_ROW_NOTIFY_SKILL_BAR = 6,    // an ally gained a skill bar
    PT_ROW_NOTIFY_SELECT = 7,       // arg: const PtSelection*
};

// Texts of the headers.
enum : uint32_t {
    PT_ROSTER_OTHERS_TEXT = 56559,
    PT_ROSTER_ALLIES_TEXT = 51862,
};

uint32_t PtRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The rows (built with the member rows; the roster only creates them):
// the player, hero, henchman, invitation entry and ally rows.
uint32_t PtPlayerProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtHenchmanProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtPartyEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtTeamAgentProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The messages the roster and the minion roster (PtMinion) answer alike, as
// an OnMessage of the engine's instance form: 12 (the rows enabled with the
// roster, then the base), 40 (a row's notification), 45 and 46 (laid out,
// measured as wide as offered), PT_ROSTER_MSG_SELECTION and
// PT_ROSTER_MSG_CHANGED. R has Enable(on), OnChild(const FrNotifyRecord*),
// Lay(float* rect, float* total) and the members selection and changed; name
// names it in the assertion. False for the messages it does not answer.
template <class R>
bool PtRosterCommonMessage(R* roster, const FrMsgRecord* record, uintptr_t arg, void* out, const char* name)
{
    switch (record->message) {
    case FR_MSG_ENABLE:
        roster->Enable(uint32_t(arg));
        return false;
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0)
            roster->OnChild(reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_CLIENT_SIZE:
    case FR_MSG_MEASURE:
        MarginsLayMessage(record->message, arg, [roster](float* r, float* total) {
            const float offered = r[2];
            roster->Lay(r, total);
            if (total != nullptr) total[0] = offered;
        });
        return true;
    case PT_ROSTER_MSG_SELECTION:
        ED_ASSERT_MSG(out != nullptr, name);
        if (out != nullptr)
            *static_cast<PtSelection*>(out) = roster->selection;
        return true;
    case PT_ROSTER_MSG_CHANGED:
        if (out != nullptr)
            *static_cast<uint32_t*>(out) = roster->changed;
        roster->changed = 0;
        return true;
    default:
        return false;
    }
}
