// VnGuildRegister and VnGuildAdjustFaction: the two guild pages of the
// vendor window.
//
// Registration (VnGuildRegisterProc, kind 8): a player in a guild sees the
// own guild's name (the member page); one without a guild types a guild
// name and tag (VnGuildRegisterEntryProc, two name entry controls) and pays
// the fee of the open record's value word: request 47 {fee, name, tag}. The
// page turns into the form when the player leaves the guild, and the window
// closes when the player joins one or the registration succeeds.
//
// Allegiance (VnGuildAdjustFactionProc, kind 6): a guild member whose
// alliance sides with the vendor's faction (kind 0 or 1, the open record's
// word 4) gives 5000 of the character's faction points after typing the
// character's first name again (VnGuildFactionConfirmProc): request 46
// {0, kind, 5000}. The state text explains what keeps the player from it.
//
// Names of other players and guilds reach marked-up texts behind a quote
// (VnText.h). Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

// Registration -----------------------------------------------------------------------------------

enum : int32_t {
    VN_GREG_BUTTON = 0,     // register (form)
    VN_GREG_EXIT = 1,
    VN_GREG_ENTRY = 2,      // the scrolling view of the entry form (form)
    VN_GREG_MEMBER = 3,     // the own guild's name (member page)
    VN_GREG_GOLD = 4,       // the fee (form)
    VN_GREG_DIALOG = 5,
};
// Entry form children and messages.
enum : int32_t {
    VN_GREG_ENTRY_NAME = 0,
    VN_GREG_ENTRY_TAG = 1,
    VN_GREG_ENTRY_NAME_LABEL = 2,
    VN_GREG_ENTRY_TAG_LABEL = 3,
};
enum : uint32_t {
    VN_GREG_ENTRY_MSG_NAME = 64,    // arg: capacity; out: char16_t buffer
    VN_GREG_ENTRY_MSG_TAG = 65,     // arg: capacity; out: char16_t buffer
    VN_GREG_ENTRY_MSG_VALID = 66,   // out: uint32_t, 1 when name and tag are valid
};
// The capacities read for the request (the terminator included).
constexpr uint32_t VN_GREG_NAME_CHARS = 32;
constexpr uint32_t VN_GREG_TAG_CHARS = 5;
// Modes.
enum : uint32_t {
    VN_GREG_MODE_EMPTY = 0,
    VN_GREG_MODE_MEMBER = 1,
    VN_GREG_MODE_FORM = 2,
};
// Texts.
enum : uint32_t {
    VN_GREG_TEXT_MEMBER = 1032,   // {7: the guild's name}
    VN_GREG_TEXT_REGISTER = 35,
    VN_GREG_TEXT_NAME = 1025,
    VN_GREG_TEXT_TAG = 1026,
};
// The refusal whose text names the typed guild name.
constexpr uint32_t VN_GREG_CODE_NAME = 14;

uint32_t VnGuildRegisterEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Allegiance ---------------------------------------------------------------------------------------

enum : int32_t {
    VN_GFAC_STATE = 0,         // marked-up state text
    VN_GFAC_REQUIREMENT = 1,   // the requirement line
    VN_GFAC_GIVE = 2,
    VN_GFAC_EXIT = 3,
    VN_GFAC_CONFIRM = 4,       // VnGuildFactionConfirmProc
    VN_GFAC_DIALOG = 5,
};
enum : int32_t {
    VN_GFAC_CONFIRM_HEADING = 0,
    VN_GFAC_CONFIRM_PROMPT = 1,
    VN_GFAC_CONFIRM_EDIT = 2,
};
enum : uint32_t {
    VN_GFAC_CONFIRM_MSG_MATCH = 64,   // out: uint32_t, 1 when the entry matches
    VN_GFAC_CONFIRM_MSG_NAME = 65,    // arg: const char16_t* the expected name
    VN_GFAC_CONFIRM_NOTIFY_MATCH = 6, // arg: the new match state
    VN_GFAC_CONFIRM_NOTIFY_ENTER = 7, // Enter with a match
    VN_GFAC_CONFIRM_NOTIFY_NAME = 8,  // out: const char16_t** the first name
};
// The open record of kind 6: its word 4 is the faction kind.
struct VendorFactionRecord {
    VendorOpenRecord head;
    uint32_t faction;
};
// The points given, and the thresholds of the state texts.
constexpr uint32_t VN_GFAC_POINTS = 5000;
constexpr uint32_t VN_GFAC_LOW = 2500;
// The first name's room, the terminator included.
constexpr uint32_t VN_GFAC_NAME_CHARS = 20;
// No side.
constexpr uint32_t VN_GFAC_NO_SIDE = 4;
// Texts.
enum : uint32_t {
    VN_GFAC_TEXT_GIVE = 1010,
    VN_GFAC_TEXT_HINT = 1009,
};

// The faction table: one record of 12 words per faction kind.
struct VnFactionRecord {
    uint32_t total;            // the character total of the faction's points
    uint32_t unused;
    uint32_t otherTotal;       // the opposite faction's total
    uint32_t requirement;      // the requirement line
    uint32_t stateEnough;      // at least 5000 points
    uint32_t stateOtherChar;   // the character sides with the other faction
    uint32_t stateLow;         // under 2500 points
    uint32_t stateOtherAlly;   // the alliance sides with the other faction
    uint32_t stateSome;        // 2500 to 4999 points
    uint32_t stateNoGuild;     // in no guild
    uint32_t heading;          // the confirmation's heading
    uint32_t prompt;           // the confirmation's prompt
};
static_assert(sizeof(VnFactionRecord) == 48);
// The record of kind 0 or 1 (another kind is a programming error).
const VnFactionRecord& VnFactionOf(uint32_t kind);
// The character's side: 0 or 1 by the greater of totals 1 and 3, 4 when equal.
uint32_t VnFactionCharacterSide();
// The state text's string id of kind for the player's guild, alliance side
// and points (inGuild, allianceSide, characterSide, points).
uint32_t VnFactionStateText(uint32_t kind, bool inGuild, uint32_t allianceSide, uint32_t characterSide, uint32_t points);

uint32_t VnGuildFactionConfirmProc(const FrMsgRecord* record, uintptr_t arg, void* out);
