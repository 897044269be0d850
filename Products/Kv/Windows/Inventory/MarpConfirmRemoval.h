// MarpConfirmRemoval: the small dialog a window creates as its child before
// an action on an item whose flag word is non-zero (dropping, equipping,
// moving into or out of storage, customising). It shows the kind's question
// with the item's full name and OK and Cancel, reports the answer to its
// parent and destroys itself. The creator may store a word or a pair of
// words on it (the agent to equip, the bag and position to move to) and
// reads them back in its notification handler, before the dialog goes.
// Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The creation record (FrCreate's parameter is its address).
struct MarpConfirmRemovalCreate {
    uint32_t item;
    uint32_t kind;   // MARP_REMOVAL_* below; 1 has no question
};

// The kinds and their questions.
enum : uint32_t {
    MARP_REMOVAL_CUSTOMISE = 0,   // 78775, the item customisation vendor
    MARP_REMOVAL_DROP = 2,        // 79421, dropping the item into the world
    MARP_REMOVAL_EQUIP = 3,       // 78776, equipping it (the agent stored as the word)
    MARP_REMOVAL_STORAGE = 4,     // 78777, moving it into or out of storage (bag and position as the pair)
    MARP_REMOVAL_SPLIT = 5,       // 78778, the same with a quantity split
    MARP_REMOVAL_OTHER = 6,       // 78779
    MARP_REMOVAL_KINDS = 7,
};
// The question of a kind; 0 for kind 1 and kinds beyond 6.
uint32_t MarpConfirmRemovalText(uint32_t kind);

// Children.
enum : int32_t {
    MARP_REMOVAL_OK = 0,
    MARP_REMOVAL_CANCEL = 1,
    MARP_REMOVAL_TEXT = 2,
};

// Control messages.
enum : uint32_t {
    MARP_REMOVAL_MSG_GET_ITEM = 64,    // out: uint32_t
    MARP_REMOVAL_MSG_GET_WORD = 65,    // out: uint32_t (stored before)
    MARP_REMOVAL_MSG_GET_PAIR = 66,    // out: uint32_t[2] (stored before)
    MARP_REMOVAL_MSG_SET_WORD = 67,    // arg: the word
    MARP_REMOVAL_MSG_SET_PAIR = 68,    // arg: const uint32_t[2]
};

// Notifications to the parent; the value is the item.
enum : uint32_t {
    MARP_REMOVAL_NOTIFY_OK = 6,
    MARP_REMOVAL_NOTIFY_REFUSED = 7,   // Cancel, or closed
};

uint32_t MarpConfirmRemovalProc(const FrMsgRecord* record, uintptr_t arg, void* out);
