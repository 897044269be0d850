// PtUtil: the functions every party control shares: the party's sizes, the
// current map's party rules, the invitation test for an agent, the sort
// ranks and category texts of the party lists, the party UI messages, the
// packed selection value of a hero row and the style of an agent bar.
//
// Party index 0 is the own party everywhere (the party client's convention).
// Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// The current map's flags the party controls read (mission record word 4).
enum : uint32_t {
    PT_MAP_FLAG_NO_FORMATION = 0x80000,   // clear: an outpost with the formation panel
    PT_MAP_FLAG_NO_PARTY = 0x1000000,     // set: no party on this map
};

// The map kinds (mission record word 3) that have a party: 0, 1, 4-9, 11, 12, 15.
constexpr uint32_t PT_PARTY_MAP_KINDS = 0x9BF3;

// Category text of an unknown category: the empty text.
constexpr uint32_t PT_NO_TEXT = 99835;
// The instance entry title with flags: {1 = flags, 10 = name}.
constexpr uint32_t PT_ENTRY_TITLE_FLAGGED = 2655;

// The sizes of a party: players + heroes + henchmen + the further members;
// without the henchmen.
uint32_t PtPartySize(uint32_t party);
uint32_t PtPartySizeNoHenchmen(uint32_t party);
// The name of the player in entry k of the own party's player list (the
// entry must exist).
EncodedText PtPartyPlayerName(uint32_t k);
// The current mission's party-size limit (0 without a map).
uint32_t PtMissionPartyLimit();
bool PtIsOutpostMode();
bool PtIsSecondTerritory();
// Whether the agent can be invited: a player's character when that player is
// neither in the own party nor in a party the own party invited (its player
// number into *player when given); another character when it is a named NPC
// (name flag bit 4) not among the own henchmen; nothing else.
bool PtIsInvitable(uint32_t agent, uint32_t* player);
bool PtIsPartyMapKind();
bool PtIsBattleMapKind();
// The title of the party's instance-table entry (party 0: the own party).
EncodedText PtInstanceEntryTitle(uint32_t party);
uint32_t PtSortRank(uint32_t n);
uint32_t PtCategoryTextId(uint32_t n);
bool PtIsPartyMessage(uint32_t message);
void PtRegisterPartyMessages(HFrame frame);
// The selection value of a hero row: the player number in the high half and
// the hero's agent id in the low half, each in full.
uint64_t PtPackPair(uint32_t high, uint32_t low);
void PtUnpackPair(uint64_t value, uint32_t* high, uint32_t* low);
// The style of an agent-bar child of frame (callers add 0x300).
uint32_t PtAgentRowStyle(HFrame frame);
// Whether the frame's centre lies in the left half of the screen (the
// root's width; the middle counts as left): the side a row's tip and
// indicators turn away from.
bool PtCentreOnLeft(HFrame frame);
// The style of the party windows' yes/no questions (UiCtlDlgAskYesNo).
constexpr uint32_t PT_CONFIRM_STYLE = 0x25000;
