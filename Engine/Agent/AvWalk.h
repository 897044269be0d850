// AvWalk: what the player's walking and the interface's friendliness tests
// read of the avatars, and the walk destination marker. Main context.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// Replaces the walk destination marker by one at (x, y) on plane.
void AvShowDestination(float x, float y, uint32_t plane);
// The avatar's current motion vector (zero when it stands still or has no avatar).
void AvGetMotion(Vec2* out, uint32_t agent);
// The player number behind a player character's avatar; 0 for other agents.
uint32_t AvHasExtra(uint32_t agent);
