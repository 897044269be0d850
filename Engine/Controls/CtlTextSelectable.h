// CtlTextSelectable: a row of a list, a text optionally preceded by a
// number column, that can be hovered and selected. It never selects itself:
// it tells its parent that the user wants it selected (7) or chose it (8),
// and the parent (a selecting frame list) selects it with message 65. It
// draws through messages sent to itself (74 text, 75 number, 76
// background) so that a skin procedure above it can draw it differently.
// Style 0x800 chooses on release (else on press); 0x1000 measures one line
// when empty and lays the text out on one line; 0x2000 asks for selection
// when the pointer moves over the row.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

struct Array;

enum : uint32_t {
    CTL_SELTEXT_CHOOSE_ON_RELEASE = 0x800,
    CTL_SELTEXT_ONE_LINE = 0x1000,
    CTL_SELTEXT_HOVER_SELECTS = 0x2000,
};

// Control messages.
enum : uint32_t {
    CTL_SELTEXT_MSG_DESELECT = 64,
    CTL_SELTEXT_MSG_SELECT = 65,
    CTL_SELTEXT_MSG_GET_NUMBER = 66,      // out: CtlTextSelectableNumber
    CTL_SELTEXT_MSG_IS_SELECTABLE = 67,   // out: uint32_t
    CTL_SELTEXT_MSG_IS_SELECTED = 68,     // out: uint32_t
    CTL_SELTEXT_MSG_GET_TEXT = 69,        // out: Array of char16_t, the display text (empty when none)
    CTL_SELTEXT_MSG_SET_NUMBER = 70,      // arg: const CtlTextSelectableNumber*
    CTL_SELTEXT_MSG_SET_SELECTABLE = 71,  // arg: 0 or 1
    CTL_SELTEXT_MSG_SET_ENCODED = 72,     // arg: encoded text or null
    CTL_SELTEXT_MSG_SET_DISPLAY = 73,     // arg: display text or null
    CTL_SELTEXT_MSG_TEXT_RUN = 74,        // arg: const FrTextRecord*
    CTL_SELTEXT_MSG_NUMBER_RUN = 75,      // arg: const FrTextRecord*
    CTL_SELTEXT_MSG_BACKGROUND = 76,      // arg: const FrBuildRecord*
};

// Notification codes.
enum : uint32_t {
    CTL_SELTEXT_LOST = 6,         // no longer selectable or enabled while selected
    CTL_SELTEXT_WANTS = 7,        // the user asks for selection
    CTL_SELTEXT_CHOSEN = 8,       // argument: the mouse record
    CTL_SELTEXT_ARRIVED = 9,      // argument: the request value
};

struct CtlTextSelectableNumber {
    int32_t number;       // -1: no number column
    float width;          // column width
};

// The procedure (base CtlDefProc); the creation parameter is an encoded text or 0.
uint32_t CtlTextSelectableProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Compares two texts (both required), reading decimal digit runs as
// numbers: a number decides only at the next digit run or at the end, after
// the characters between. Negative, 0 or positive.
int CtlTextSelectableCompare(const char16_t* a, const char16_t* b);
// The frame list's sort callback over two rows: non-zero when a's display
// text compares greater than b's.
uint32_t CtlTextSelectableSortAfter(HFrame a, HFrame b);

// Wrappers.
uint32_t CtlTextSelectableIsSelectable(HFrame frame);
uint32_t CtlTextSelectableIsSelected(HFrame frame);
void CtlTextSelectableGetText(HFrame frame, Array* out);
void CtlTextSelectableSetNumber(HFrame frame, int32_t number, float width);
