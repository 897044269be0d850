// ModelCompositeData: the composite data tables' lists (the option lists of
// character creation among them).
#pragma once

#include <cstdint>

// The list of composite ids of list kind 0-19 for race and profession 0-10,
// its count in *count; null with *count 0 when there is none.
const uint16_t* CompositeDataGetList(uint32_t kind, uint32_t race, uint32_t profession, uint32_t* count);
