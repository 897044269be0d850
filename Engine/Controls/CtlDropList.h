// CtlDropList: the drop list. A one-line control that shows the chosen item
// of a list of encoded game texts and, when opened, shows every item in a
// pop-up list control (child 0, a top-level pop-up) beside it. Each item has
// a 32-bit value and may be one that cannot be chosen in the pop-up. The
// choice follows the mouse, the arrow keys and (with style 0x400) typing the
// start of an item's text; the parent hears when the choice changes (6), when
// the pop-up closes (7) and when the mouse or an arrow key opens it (8).
// Skins above it may restyle the chosen text (78) and answer message 69 with
// the pop-up's procedure and placement (CtlDropListMetrics).
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits (besides 0x400, CTL_STYLE_TAB_STOP: takes the focus and the
// keys while open, with type-ahead).
enum : uint32_t {
    CTL_DROP_LIST_FLOW = 0x800,     // the pop-up lays its rows out as flowing text
};

// Argument of messages 64 and 65.
struct CtlDropListItem {
    const char16_t* text;           // encoded text, required
    uint32_t value;
};
// Argument of message 71.
struct CtlDropListText {
    int32_t index;
    uint32_t capacity;              // characters, the terminator included
    char16_t* buffer;
};
// Argument of messages 72 and 77.
struct CtlDropListValue {
    int32_t index;                  // 77: -1 is the last item
    uint32_t value;
};
// Answer of message 69 asked of the drop list itself (zeroed first).
struct CtlDropListMetrics {
    FrProc popupProc;               // null: CtlDropListPopupProc
    float xShift;
    float widthChange;
    float yShiftLow;                // placed at the low-y side (below)
    float yShiftHigh;               // placed at the high-y side (above)
};
// Non-zero when item a belongs after item b; the texts are the display texts.
typedef uint32_t (*CtlDropListSortFn)(const char16_t* a, uint32_t valueA, const char16_t* b, uint32_t valueB);

// Control messages.
enum : uint32_t {
    CTL_DROP_LIST_MSG_ADD = 64,
    CTL_DROP_LIST_MSG_ADD_DISABLED = 65,
    CTL_DROP_LIST_MSG_CLEAR = 66,
    CTL_DROP_LIST_MSG_CLOSE = 67,
    CTL_DROP_LIST_MSG_COUNT = 68,       // pointer to u32
    CTL_DROP_LIST_MSG_METRICS = 69,     // asked of itself, answered by skins
    CTL_DROP_LIST_MSG_CHOSEN = 70,      // pointer to i32
    CTL_DROP_LIST_MSG_GET_TEXT = 71,
    CTL_DROP_LIST_MSG_GET_VALUE = 72,
    CTL_DROP_LIST_MSG_OPEN = 73,
    CTL_DROP_LIST_MSG_MAX_HEIGHT = 74,  // pointer to f32
    CTL_DROP_LIST_MSG_CHOOSE = 75,      // index, -1: the last item
    CTL_DROP_LIST_MSG_SORT = 76,        // CtlDropListSortFn or null
    CTL_DROP_LIST_MSG_SET_VALUE = 77,
    CTL_DROP_LIST_MSG_TEXT = 78,        // FrTextRecord
};

// Notification codes.
enum : uint32_t {
    CTL_DROP_LIST_CHANGED = 6,          // argument: the chosen index
    CTL_DROP_LIST_CLOSED = 7,
    CTL_DROP_LIST_OPENED = 8,
};

// The procedure (base CtlDefProc); the creation parameter is 0 or points to
// encoded texts, each ended by a zero word, the sequence ended by an empty
// text: each becomes an item that can be chosen, with value 0.
uint32_t CtlDropListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The built-in pop-up: a list control (base CtlListProc) on a black background.
uint32_t CtlDropListPopupProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Pushed on every pop-up: highlights the row under the pointer while no
// button is held.
uint32_t CtlDropListHoverProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Wrappers.
void CtlDropListAddItem(HFrame list, const char16_t* text, uint32_t value);
void CtlDropListAddDisabledItem(HFrame list, const char16_t* text, uint32_t value);
// The item's display text (empty while it has not arrived), cut to the capacity.
void CtlDropListGetItemText(HFrame list, int32_t index, char16_t* buffer, uint32_t capacity);
uint32_t CtlDropListGetItemValue(HFrame list, int32_t index);
void CtlDropListSetItemValue(HFrame list, int32_t index, uint32_t value);
// True while the pop-up exists.
bool CtlDropListIsOpen(HFrame list);
