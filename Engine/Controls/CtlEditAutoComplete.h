// CtlEditAutoComplete: an edit control (its base is CtlEditProc) with a
// drop-down list of suggestions (child 0: a view over a selecting frame list
// of selectable-text rows). The owner gives it a set of candidate encoded
// texts (message 76); while the user types, the list shows the candidates
// that start with the typed text (ignoring case), the edit completes the
// text inline with the first one and selects the added part, and the Down
// and Up keys walk the list. Style 0x1000000 opens the list on focus and
// keeps it open while the edit is empty.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

enum : uint32_t {
    CTL_AUTOCOMPLETE_OPEN_ON_FOCUS = 0x1000000,
};

// Control messages.
enum : uint32_t {
    CTL_AUTOCOMPLETE_MSG_SET = 76,      // arg: const CtlEditAutoCompleteSet*
    CTL_AUTOCOMPLETE_MSG_PARAMS = 77,   // out: CtlEditAutoCompleteParams; asked of itself
};

// A run of terminated encoded texts of length characters in all; empty
// texts are skipped.
struct CtlEditAutoCompleteSet {
    const uint16_t* strings;
    uint32_t length;
};

struct CtlEditAutoCompleteParams {
    FrProc item;          // default: CtlTextSelectableProc
    FrProc list;          // default: CtlViewProc
    float xOffset;        // 0
    float extraWidth;     // 0
    float gapAbove;       // 0: gap on the edit's y = height side, where the list goes near the screen's bottom
    float offsetBelow;    // 0: offset on the edit's y = 0 side, where the list goes otherwise
    float maxHeight;      // 100
};

// The procedure (base CtlEditProc).
uint32_t CtlEditAutoCompleteProc(const FrMsgRecord* record, uintptr_t arg, void* out);
