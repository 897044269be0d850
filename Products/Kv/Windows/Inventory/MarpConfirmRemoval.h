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
#include "Products/Kv/Windows/WinViewMsg.h"

// The creation record (FrCreate's parameter is its address).
struct MarpConfirmRemovalCreate {
    uint32_t item;
    uint32_t kind;   // MARP_REMOVAL_* below; 1 has no question
};

// The question of a kind; 0 for kind 1 and kinds beyond 6.
uint32_t MarpConfirmRemovalText(uint32_t kind);

// Children.
enum : int32_t {
    MARP_REMOVAL_OK = 0,
    MARP_REMOVAL_CANCEL = 1,
    MARP_REMOVAL_TEXT = 2,
};

// Notifications to the parent; the value is the item.
enum : uint32_t {
    MARP_REMOVAL_NOTIFY_OK = 6,
    MARP_REMOVAL_NOTIFY_REFUSED = 7,   // Cancel, or closed
};

uint32_t MarpConfirmRemovalProc(const FrMsgRecord* record, uintptr_t arg, void* out);
