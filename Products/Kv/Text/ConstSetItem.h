// ConstSetItem: the item sets that dress a character model when its own
// items are not known (front-end scenes, character creation): per set 1-5,
// profession 0-10 and slot 0-5, a composite item and its third value.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_SET_ITEM_SETS = 5;          // sets 1-5
constexpr uint32_t CONST_SET_ITEM_PROFESSIONS = 11;  // professions 0-10
constexpr uint32_t CONST_SET_ITEM_SLOTS = 6;         // slots 0-5

// The item of a set for a profession and slot, 0 for none (also for a set,
// profession or slot out of range); *third (when given) receives its third
// value, 0 without an item.
uint32_t ConstGetSetItem(uint32_t set, uint32_t profession, uint32_t slot, uint32_t* third);
