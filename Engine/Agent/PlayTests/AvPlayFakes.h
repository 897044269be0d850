// The play test's ring overlay counts (see AvPlayFakes.cpp).
#pragma once

#include <cstdint>

struct PlayRings {
    uint32_t created = 0;
    uint32_t closed = 0;
};
extern PlayRings g_playRings;
