// GmPetCommander: the command panel of the pet of the player
// ("PetCommanderPlayer") or of one of the player's heroes
// ("PetCommanderHero0" .. 6): portrait, status bar, two effect monitors and
// three buttons (attack the selection or stop attacking, and two
// behaviours). The registry opens it with {pet agent} as its parameter.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

enum : int32_t {
    GM_PET_CMD_CHILD_DOLL = 4,
    GM_PET_CMD_CHILD_EFFECTS = 5,
    GM_PET_CMD_CHILD_STATUS = 6,
    GM_PET_CMD_CHILD_UPKEEP = 7,
};

enum : uint32_t {
    GM_PET_CMD_MSG_PET = 64,        // window: out word the pet; button: press it
    GM_PET_CMD_MSG_QUERY = 66,      // button: out word its cell
    GM_PET_CMD_MSG_REFRESH = 67,    // button: enable state, tooltip, redraw
    GM_PET_CMD_MSG_TIP = 68,        // button: out EncodedText its tooltip's text (null: none)
    // A button's questions to its window (notification codes): the pet, the
    // behaviour (data 1: 0 while a target is set), the target, and the new
    // target (arg).
    GM_PET_CMD_ASK_PET = 6,
    GM_PET_CMD_ASK_BEHAVIOUR = 7,
    GM_PET_CMD_ASK_TARGET = 8,
    GM_PET_CMD_SET_TARGET = 9,
    // Broadcasts with {pet}: the window opened, closed; is there one (out:
    // answer word); the number the party window shows for the pet
    // ({pet, number}, out: the number).
    GM_PET_CMD_ART_BUTTONS = 283999,
};

uint32_t PetCommanderWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PetButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
