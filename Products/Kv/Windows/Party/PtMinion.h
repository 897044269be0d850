// PtMinion: the minion roster window "PartyMinions" (registry row 28): the
// own party's minions in two groups under their headers (the minions whose
// character record has flag 0x100 under 88052, those with flag 0x4000 under
// 94075), each an ally row with its health bar and, with a skill bar, its
// commander button. The window fits its height to the roster and is never
// narrower than 200.
//
// The roster keeps a selection as the party roster does (no row highlights)
// and no counts. Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children of the minion roster (the window's child 0 is its scroll view).
enum : int32_t {
    PT_MINION_VIEW = 0,
    PT_MINION_LIST_A = 1,       // record flag 0x100
    PT_MINION_LIST_B = 2,       // record flag 0x4000
    PT_MINION_HEADER_A = 4,
    PT_MINION_HEADER_B = 5,
};

// The record flags that list a minion.
enum : uint32_t {
    PT_MINION_FLAG_A = 0x100,
    PT_MINION_FLAG_B = 0x4000,
};

// Texts of the headers.
enum : uint32_t {
    PT_MINION_HEADER_A_TEXT = 88052,
    PT_MINION_HEADER_B_TEXT = 94075,
};

uint32_t PartyMinionsWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Creation parameter: the party index (0 the own party).
uint32_t PtMinionRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out);
