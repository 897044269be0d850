// Territory: the grouping of territories (0-6) used by the district rules:
// territories 0-4 form group 0, territory 5 is group 6, territory 6 group 7.
#pragma once

#include <cstdint>

// The international district in the district rules.
constexpr int32_t TERRITORY_INTERNATIONAL = -2;

// 1 when t and u share a group, else 0. t outside 0-6 gives 0; u =
// TERRITORY_INTERNATIONAL gives 1 unless t is 5 or 6; another u outside 0-6
// gives 0.
uint32_t TerritorySameGroup(int32_t t, int32_t u);
