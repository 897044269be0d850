// UiNameRow: the account's name in use and the sort order of the lists
// whose rows show a character name. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The account's name in use (the character info record's name), null when
// the account has none. Valid until the character client's next message.
const char16_t* UiGetAccountName();

// The row message a name row answers: out Array of char16_t receives the
// row's name, terminated.
constexpr uint32_t UI_NAME_ROW_MSG_NAME = 66;
// Sort callback of a frame list of name rows (CTL_FRAMELIST_MSG_SORT_FN):
// non-zero when row a goes after row b, the names compared case-sensitively
// over the shorter one's length.
uint32_t UiNameRowCompare(HFrame a, HFrame b);
