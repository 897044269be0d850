// Territory: the group table.

#include "Products/Kv/Session/Territory.h"

namespace {

constexpr uint32_t kTerritories = 7;
constexpr uint32_t kGroup[kTerritories] = {0, 0, 0, 0, 0, 6, 7};

}  // namespace

uint32_t TerritorySameGroup(int32_t t, int32_t u) {
    if (uint32_t(t) >= kTerritories)
        return 0;
    // This test must precede the range check on u: -2 cast to unsigned is 4294967294, which that
    // check would reject.
    if (u == TERRITORY_INTERNATIONAL)
        return kGroup[t] == 0 ? 1 : 0;
    if (uint32_t(u) >= kTerritories)
        return 0;
    return kGroup[t] == kGroup[u] ? 1 : 0;
}
