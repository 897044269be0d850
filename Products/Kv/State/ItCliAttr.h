// ItCliAttr: the item attribute values the character avatars read for an
// item's stance and weapon sound class.
#pragma once

#include <cstdint>

// Attribute 587 of item (14 when the item has none) and attribute 598 (0).
uint32_t ItCliGetItemAttr587(uint32_t item);
uint32_t ItCliGetItemAttr598(uint32_t item);
