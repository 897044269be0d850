// PtEntry: the rows of other parties in the roster's invitation lists and the
// join panel. An entry row shows the party's first player (name and
// professions), its size while it has more than one member, and as its
// tooltip every member; a click selects it in the roster and broadcasts the
// first player's selection. The join panel lists the parties that invited
// the own party (a roster in join-request mode) with the buttons that accept
// or decline the selected invitation; only the leader sees them.
//
// Creation parameters: an entry row the other party's index (not 0; style
// 0x2000 in the incoming list); the join panel none. Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// Children of an entry row.
enum : int32_t {
    PT_ENTRY_NAME = 0,
    PT_ENTRY_SELECTION = 1,
    PT_ENTRY_COUNT = 2,
};

// Children of the join panel.
enum : int32_t {
    PT_JOIN_ROSTER = 0,
    PT_JOIN_ACCEPT = 1,
    PT_JOIN_DECLINE = 2,
};

// Texts and colours.
enum : uint32_t {
    PT_ENTRY_COUNT_TEXT = 1221,   // {1 = the party's size}
    PT_ENTRY_MEMBER_LINE = 1222,  // {10 = professions, 11 = name}
    PT_ENTRY_HERO_LINE = 50540,   // {10 = professions, 11 = name}
    PT_ENTRY_LINE_BREAK = 2,
    PT_JOIN_ACCEPT_CAPTION = 1219,
    PT_JOIN_DECLINE_CAPTION = 1220,
    PT_ENTRY_SELECTED_COLOUR = 0xFFFFEAB8,
    PT_ENTRY_NORMAL_COLOUR = 0xFFF0F0F0,
};

// The forms of an entry row, with and without the count.
constexpr const char16_t* PT_ENTRY_FORM = u"PartyEntry";
constexpr const char16_t* PT_ENTRY_FORM_NO_COUNT = u"PartyEntry-NoCount";

// The tooltip text of a party: its players, each followed by his heroes,
// then its henchmen, one line each.
EncodedText PtPartyTooltipText(uint32_t party);

uint32_t PtJoinProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// PtPartyEntryProc is declared with the roster (PtRoster.h), which makes it.
