// VnBagPref: the on/off preference that remembers whether a carried bag's
// group is shown in the vendors' player inventory list; the game view sets
// it when a bag of that number is attached.
#pragma once

#include <cstdint>

// The preference of none: bags without a group preference.
constexpr uint32_t VN_BAG_PREF_NONE = 83;

// Bag 0 -> 61, 1 -> 62, 2 -> 63, 3 -> 64, 4 -> 79; any other bag -> 83.
uint32_t VnBagPrefIndex(uint32_t bag);
