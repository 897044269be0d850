// GmCtlSelection: the selection highlight drawn behind a list row: one of
// three borders (pointed at, selected, both) grown 2 units around it. Control
// message 64 with 1 or 0 sets or clears its pointed-at state, 65 with 1 or 0
// its selected state. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

enum : uint32_t {
    GM_CTL_SELECTION_MSG_HOVER = 64,
    GM_CTL_SELECTION_MSG_SELECTED = 65,
};

uint32_t GmCtlSelectionProc(const FrMsgRecord* record, uintptr_t arg, void* out);
