// ConstSetItem: the item sets that dress a character model when its own
// items are not known (front-end scenes, character creation): per set 1-5,
// profession 0-10 and slot 0-5, a composite item and its third value.
#pragma once

#include <cstdint>

// The item of a set for a profession and slot, 0 for none; *third (when
// given) receives its third value.
uint32_t ConstGetSetItem(uint32_t set, uint32_t profession, uint32_t slot, uint32_t* third);
