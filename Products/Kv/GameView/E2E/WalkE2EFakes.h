// The walking end to end's world: the player's agent and avatar position,
// the ground point every click hits, the actions held and the markers shown.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "Base/rtl/Math.h"

struct WalkE2EWorld {
    uint32_t agent = 9;
    Vec3 position = {100, 200, 0};
    Vec3 hit = {0, 0, 0};
    uint32_t hitPlane = 0;
    std::set<uint32_t> held;                 // actions whose key is down
    std::vector<Vec3> destinations;          // x, y, plane
};
extern WalkE2EWorld g_walkWorld;
