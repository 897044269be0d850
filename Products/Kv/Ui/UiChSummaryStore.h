// UiChSummaryStore: the character-selection store's lookup of the account's
// characters as the front end decoded them from the session's character
// list, and the fields the pre-game scene reads of a found summary.
#pragma once

#include <cstdint>

#include "Products/Kv/Session/Gc.h"

// Fields of UiChSummaryGetField (index: the item's index for the item fields).
enum : uint32_t {
    UI_CHSUM_APPEARANCE = 0,     // packed appearance word
    UI_CHSUM_PROFESSION = 1,     // primary profession (field 3 of the appearance)
    UI_CHSUM_ITEM_COUNT = 2,     // equipped item composites
    UI_CHSUM_ITEM = 3,           // item composite id
    UI_CHSUM_ITEM_SECOND = 4,    // its first value
    UI_CHSUM_ITEM_THIRD = 5,     // its second value
    UI_CHSUM_COSTUME = 6,        // non-zero: costumes are shown
    UI_CHSUM_VALUE = 7,          // the default equipment set, 0: the profession's
};

// The store's handle of a character's summary (the list entry's name and
// data), 0 when the store does not know it.
uint32_t UiChSummaryFind(const GcCharSummary* summary);
// A field of a found summary; 0 for an unknown handle or item index.
uint32_t UiChSummaryGetField(uint32_t handle, uint32_t field, uint32_t index);
