// GmGoldEdit: the gold amount editor: an amount of money entered as
// platinum and gold (1 platinum = 1000 gold), an edit field and a spinner
// for each unit with its coin beside it, between a minimum and a maximum
// that may follow the player's carried gold or the account storage. The
// amount is held in gold. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits: the maximum follows (checked in this order)
enum : uint32_t {
    GM_GOLD_EDIT_DEPOSIT = 0x400,    // what may move into storage (GmGoldMaxDeposit)
    GM_GOLD_EDIT_WITHDRAW = 0x800,   // what may move out of storage (GmGoldMaxWithdraw)
    GM_GOLD_EDIT_CARRIED = 0x1000,   // the carried gold
};
// Children.
enum : int32_t {
    GM_GOLD_EDIT_GOLD = 0,
    GM_GOLD_EDIT_PLAT = 1,
    GM_GOLD_EDIT_ICON_GOLD = 2,
    GM_GOLD_EDIT_ICON_PLAT = 3,
    GM_GOLD_EDIT_SPIN_GOLD = 4,
    GM_GOLD_EDIT_SPIN_PLAT = 5,
};
// Control messages.
enum : uint32_t {
    GM_GOLD_EDIT_MSG_FOLLOW = 64,    // arg: 1 follows the gold broadcasts (styles 0x1C00), 0 stops
    GM_GOLD_EDIT_MSG_GET = 65,       // out: uint32_t amount
    GM_GOLD_EDIT_MSG_GET_MAX = 66,   // out: uint32_t maximum
    GM_GOLD_EDIT_MSG_SET = 67,       // arg: amount (clamped; no notification)
    GM_GOLD_EDIT_MSG_SET_TO_MAX = 68,
    GM_GOLD_EDIT_MSG_SET_MAX = 69,   // arg: maximum (the amount re-clamped; no notification)
    GM_GOLD_EDIT_MSG_SET_MIN = 70,   // arg: minimum (the amount re-clamped)
};
// Notifications to the parent.
enum : uint32_t {
    GM_GOLD_EDIT_CHANGED = 6,        // arg: the amount, changed through the fields or spinners
    GM_GOLD_EDIT_MAX_CHANGED = 7,    // arg: the new maximum
    GM_GOLD_EDIT_BELOW_MIN = 8,      // the new maximum is below the minimum
};

uint32_t GmGoldEditProc(const FrMsgRecord* record, uintptr_t arg, void* out);
