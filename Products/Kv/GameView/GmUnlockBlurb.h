// GmUnlockBlurb: the unlock notice, a framed panel in the game view's
// "UnlockBlurb" queue announcing that the player unlocked a hero (kind 0),
// an item (1), a mission (2) or a skill (3): a title, the name in a warm
// colour, a description and the kind's picture. It waits for its
// description's text (an item without one shows at once), stays
// max(reading time, 6) + 1 seconds, writes its chat line when it appears,
// fades out and is removed; a double click removes it at once.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/StateUiMsg.h"

// Data of kind 1: the account client's upgrade record (UI_MSG_ACCT_UPGRADE;
// encoded texts, the description may be empty).
using GmUnlockItem = StateMsgAcctUpgrade;
// The creation record: kind 0-3 and what the game view took from the kind's
// broadcast: the hero (kind 0), mission (2) or skill (3), or the item record
// (kind 1).
struct GmUnlockRecord {
    uint32_t kind;
    uint32_t id;
    const GmUnlockItem* item;
};

enum : int32_t {
    GMUNLOCK_CHILD_IMAGE = 0,
    GMUNLOCK_CHILD_DOLL = 1,
    GMUNLOCK_CHILD_SKILL = 2,
    GMUNLOCK_CHILD_MISSION = 3,
    GMUNLOCK_CHILD_TITLE = 4,
    GMUNLOCK_CHILD_NAME = 5,
    GMUNLOCK_CHILD_DESCRIPTION = 6,
};
constexpr uint32_t GMUNLOCK_NAME_COLOUR = 0xFFFFEAB8;

// The unlock notice; creation parameter: const GmUnlockRecord*.
uint32_t GmUnlockBlurbProc(const FrMsgRecord* record, uintptr_t arg, void* out);
