// PtMember: the roster's rows that show agents and the small controls inside
// them. The player row holds the player's health bar, the own player's ready
// menu, the called-target indicator, the hero chooser of the own row and one
// hero row per hero the player brought (seven at most, packed from slot 0);
// the henchman row and the ally row hold a health bar (and the ally's
// commander button while it has a skill bar). Every row raises its bar's
// click to the roster as a selection record (PT_ROW_NOTIFY_SELECT) and shows
// the roster's answer (PT_ROW_MSG_SELECT) as the bar's highlight.
//
// Creation parameters: the player and henchman rows a PyCliUiEntry {party,
// entry}; the ally row a PyCliUiEntry {party, pointer to the agent id}; the
// hero row a PtHeroCreate. Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children of the rows.
enum : int32_t {
    PT_ROW_BAR = 0,             // every row: the health bar
    PT_PLAYER_READY = 1,        // the own player's ready menu
    PT_PLAYER_ASSIST = 2,       // the called-target indicator
    PT_PLAYER_CHOOSER = 3,      // the hero chooser (the own row, while it applies)
    PT_PLAYER_HERO_BASE = 4,    // + hero agent: the hero rows
    PT_ROW_COMMANDER = 1,       // hero and ally rows: the commander button
};

// Messages of the rows.
enum : uint32_t {
    PT_HERO_MSG_INDEX = 66,     // arg: the hero's slot 0-6 (its button reads slot + 1)
    // The indicator's flag word: bit 0 this player called the target, bit 1
    // the row's centre is not right of the screen's centre.
    PT_ASSIST_MSG_GET_SIDE = 75,   // out: uint32_t, bit 1 (0 or 1)
    PT_ASSIST_MSG_SIDE = 76,
    PT_ASSIST_MSG_CALLER = 77,
    PT_ASSIST_MSG_GET_FLAGS = 78,  // out: uint32_t, the whole flag word
};

// The hero slots of a player row.
constexpr uint32_t PT_PLAYER_HEROES = 7;

// The ready menu's items and their tooltips.
enum : uint32_t {
    PT_READY_ITEM_READY = 1,
    PT_READY_ITEM_NOT_READY = 2,
};

// Texts.
enum : uint32_t {
    PT_COMMANDER_CAPTION = 4,   // {1 = the number}
    PT_ASSIST_UNBOUND = 1,      // the indicator's caption without a key
    PT_ASSIST_KEY_ACTION = 159, // the key action whose key the indicator shows
};

// The art (archive file ids).
enum : uint32_t {
    PT_ART_COMMANDER = 0x1038441,  // 2 cells of 20 x 20 in 64 x 32
    PT_ART_COMMANDER_GLOW = 0x102112B,  // one cell of 32 x 32
    PT_ART_ASSIST = 0x1016DE3,     // 4 cells of 32 x 16 in 64 x 32
};

// The creation record of a hero row.
struct PtHeroCreate {
    uint32_t party;
    uint32_t agent;   // the hero's agent
    uint32_t owner;   // the owner's player number
};

uint32_t PtHeroProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtAgentCommanderBtn(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtAssistButton(const FrMsgRecord* record, uintptr_t arg, void* out);
// PtPlayerProc, PtHenchmanProc and PtTeamAgentProc are declared with the
// roster (PtRoster.h), which makes them.

// The indicator's image cell for its flag word: (bit 0 << 1) | bit 1.
uint32_t PtAssistCell(uint32_t flags);
// The indicator's x beside a row of the given width: right of it (side set),
// else left of it by its own and the ready menu's widths.
float PtAssistX(bool right, float rowWidth, float assistWidth, float readyWidth);
