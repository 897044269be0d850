// PtBattleGuide: the battle guide "PartyBattle" (window registry row 27,
// class CBattleGuideFrame), used on the battle maps (kinds 4 and 15 with
// instance type 0). It lists the battles the party client knows, each row
// with an icon, a title and a description, sorted by battle type; the
// player picks one, types an optional text and joins it (request 157), or
// leaves the battle queue (146), or opens the tournament of a tournament
// battle. The chosen battle type and the text of each battle map kind are
// kept in the game context and come back when the window opens again.
//
// The window closes itself after a join or a leave; its own close does not
// leave the queue (a join must not be followed by a leave, a leave not sent
// twice), only the player's close (message 7) does.
//
// Creation parameters: none (a row: the battle's key). Main event context
// only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// Children of the window.
enum : int32_t {
    PT_BATTLE_JOIN = 0,
    PT_BATTLE_LEAVE = 1,
    PT_BATTLE_TOURNAMENT = 2,
    PT_BATTLE_CONFIRM = 3,
    PT_BATTLE_EDIT = 4,
    PT_BATTLE_LIST = 5,
    PT_BATTLE_EDIT_TEXT = 6,
};

// Children of a row.
enum : int32_t {
    PT_BATTLE_ROW_ICON = 0,
    PT_BATTLE_ROW_HIGHLIGHT = 1,
    PT_BATTLE_ROW_DESC = 2,
    PT_BATTLE_ROW_TITLE = 3,
};

// Battle types with their own handling.
enum : uint32_t {
    PT_BATTLE_TYPE_TEXT = 3,        // joined with the player's text
    PT_BATTLE_TYPE_RANKED = 6,      // a tournament battle
    PT_BATTLE_TYPE_TOURNAMENT = 7,  // a tournament battle that asks first
    PT_BATTLE_TYPE_HIDDEN_A = 8,    // never listed
    PT_BATTLE_TYPE_HIDDEN_B = 9,
    PT_BATTLE_TYPE_EVENT = 10,
    PT_BATTLE_TYPE_NONE = 11,       // the remembered type when nothing is chosen
};

// Texts.
enum : uint32_t {
    PT_BATTLE_JOIN_NONE = 59780,
    PT_BATTLE_JOIN_PLAIN = 59871,
    PT_BATTLE_JOIN_TEXT = 63140,
    PT_BATTLE_JOIN_RANKED = 59783,
    PT_BATTLE_JOIN_TOURNAMENT = 59784,
    PT_BATTLE_LEAVE_CAPTION = 24,
    PT_BATTLE_TOURNAMENT_CAPTION = 63141,
    PT_BATTLE_ASK_4 = 63142,        // {10 = the tournament's name}
    PT_BATTLE_ASK_15 = 63143,
    PT_BATTLE_EDIT_HELP_4 = 59813,
    PT_BATTLE_EDIT_HELP_15 = 59814,
    PT_BATTLE_TITLE_4 = 61770,
    PT_BATTLE_TITLE_15 = 61771,
    PT_BATTLE_NO_TEXT = 3,
};

// The row icons: 4 cells of 64 x 64 in a 128 x 128 sheet.
constexpr uint32_t PT_ART_BATTLE_ROWS = 0x1045A54;
constexpr uint32_t PT_BATTLE_ICON_SIZE = 64;

// The longest text (characters) on each battle map kind.
constexpr uint32_t PT_BATTLE_TEXT_4 = 32;
constexpr uint32_t PT_BATTLE_TEXT_15 = 20;

// A row's title and description ids and icon cell for a battle type on a
// battle map kind (4 or 15; 0 ids: no text).
struct PtBattleRowDesc {
    uint32_t title;
    uint32_t desc;
    uint32_t cell;
};
PtBattleRowDesc PtBattleRowTexts(uint32_t type, uint32_t mapKind);

// The sort code of a battle type; another type sorts with code 0 and is
// logged once per type.
uint32_t PtBattleSortCode(uint32_t type);
// The list's order: 1 when row a belongs at or after row b.
uint32_t PtBattleSortCompare(HFrame a, HFrame b);

uint32_t PartyBattleWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Creation parameter: the battle's key (also its child id).
uint32_t PtBattleGuideRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
