// PtSearchDescription: the party search window's line in which the party
// leader writes the own search entry's description (an edit box of at most
// 32 characters, terminator included) and chooses its entry type (a drop
// list in the order of PtSortRank). The window reads both when it posts the
// entry. Raises 6 on Enter in the edit box and 7 with the chosen type.
// Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children.
enum : int32_t {
    PT_DESC_EDIT = 0,
    PT_DESC_TYPES = 1,
};

// Messages.
enum : uint32_t {
    PT_DESC_MSG_TEXT = 64,     // arg: capacity; out: char16_t buffer
    PT_DESC_MSG_LENGTH = 65,   // out: uint32_t
    PT_DESC_MSG_TYPE = 66,     // out: uint32_t, the chosen entry type
    PT_DESC_MSG_RELOAD = 67,   // arg: 1 empties the text
};

// Notifications.
enum : uint32_t {
    PT_DESC_NOTIFY_ENTER = 6,
    PT_DESC_NOTIFY_TYPE = 7,   // arg: the entry type
};

// The description's room in characters (the edit box's, terminator included).
constexpr uint32_t PT_DESC_CAPACITY = 32;
// The edit box's hint.
constexpr uint32_t PT_DESC_HINT = 57316;

uint32_t PtSearchDescriptionProc(const FrMsgRecord* record, uintptr_t arg, void* out);
