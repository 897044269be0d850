// AvStreak: fading ribbons drawn behind a moving model between two of its
// link points (projectile trails, weapon swings). Each frame a streak reads
// the two points and, at a fixed rate, appends quads joining the previous
// pair to the new one; every quad's alpha then falls until it vanishes.
// Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Engine/Model/Model.h"

typedef HHandle HStreak;   // "HStreak", no access key

enum : uint32_t {
    AVSTREAK_LIST_ONLY = 0x1,   // keep no handle: the module's list owns the streak
};

// The link key of the two points a streak follows (point A, then B).
constexpr uint32_t AVSTREAK_LINK_KEY = 1568802404u;

// A streak of kind 1-8 behind source for seconds (below 60); null for a null
// model, a duration not above 0, a model without both points, an unset
// point B, kind 0, or with AVSTREAK_LIST_ONLY.
HStreak StreakCreate(uint32_t kind, HModel source, float seconds, uint32_t flags);
