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

// The creation record: kind 0-3 and its data (a pointer to the kind's
// record, as the account and character clients broadcast them).
struct GmUnlockRecord {
    uint32_t kind;
    const void* data;
};
// Data of kind 1 (the account client's upgrade record).
struct GmUnlockItem {
    uint32_t upgrade;
    const uint16_t* name;         // encoded texts; the description may be empty
    const uint16_t* description;
    uint32_t picture;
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
