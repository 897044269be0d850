// GmRoster: the "MercenaryRoster" game window (registry row 24). The
// account's mercenary slots (hero ids 28-35 of the hero pool) each hold a
// copy of one of the player's characters or nothing. The player puts the
// current character into an empty slot with one of fourteen chatter lines
// ("Random") or dismisses the character of a filled slot after typing its
// name. The slots show in a picker of dolls like the stylist's. Main thread
// only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/GmDoll.h"

enum : int32_t {
    GM_ROSTER_APPLY = 0,
    GM_ROSTER_CANCEL = 1,
    GM_ROSTER_RANDOM = 2,
    GM_ROSTER_PREVIEW = 3,
    GM_ROSTER_CHATTER = 4,
    GM_ROSTER_COST = 5,
    GM_ROSTER_INFO = 6,
    GM_ROSTER_PICKER = 7,
    GM_ROSTER_DISMISS = 8,
};
// Children of the dismiss dialog.
enum : int32_t {
    GM_DISMISS_TEXT = 0,
    GM_DISMISS_EDIT = 1,
    GM_DISMISS_OK = 2,
    GM_DISMISS_CANCEL = 3,
};
constexpr uint32_t GM_ROSTER_SLOTS = 8;
constexpr uint32_t GM_ROSTER_CHATTERS = 14;
// Window queries: the selected slot (64, out int32_t), the chatter (65).
enum : uint32_t {
    GM_ROSTER_MSG_GET_SLOT = 64,
    GM_ROSTER_MSG_GET_CHATTER = 65,
};

// The hero id of slot s (28 + s; 38 for any other index).
uint32_t GmRosterHeroOfSlot(uint32_t slot);
// The slot count of the account limits (at most 8).
uint32_t GmRosterSlotCount(uint32_t limit121, uint32_t limit120, uint32_t limit119);
// The chatter index after a step (+1 or -1), wrapping 0-13.
uint32_t GmRosterStepChatter(uint32_t chatter, int32_t step);
// The string of chatter line 0-13.
uint32_t GmRosterChatterText(uint32_t chatter);
// A hero's equipment word and its extra word as the doll's item: model (low
// 16 bits), colour (high 16 bits, 43 for a word below 0x10000).
GmDollItem GmRosterItemOf(uint32_t word, uint32_t extra);
// Whether the typed text, normalised (blanks collapsed and trimmed, words
// capitalised), is the name.
bool GmRosterNameMatches(const char16_t* typed, const char16_t* name);

uint32_t MercenaryRosterWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmRosterPickerProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmRosterPreviewProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmRosterDismissProc(const FrMsgRecord* record, uintptr_t arg, void* out);
