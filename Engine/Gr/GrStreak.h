// GrStreak: ribbon trails, the sweep left behind a moving edge such as a
// swung weapon.
//
// A streak (HGrStreak, key 'grgm') is a dynamic geometry source holding
// several trails. Every frame each trail is given the positions and
// velocities of the two ends of its edge; it samples the edge at a fixed
// interval (of time, or of the distance end A travels with flags bit 2),
// lets old samples drift with their velocities and fade over the trail's
// lifetime, and is drawn as a strip of quads between consecutive samples
// (vertex format 265, in the part's own space).
//
// Invariants:
// - A trail's samples live in a ring of ceil(lifetime / interval) + 3
//   points, oldest first; the newest point is the head, at the edge's
//   latest position.
// - The streak's total point count is the sum of its trails' counts.
//
// Main thread only; argument errors are assertions.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"

// Trail flags.
constexpr uint32_t GR_STREAK_NO_FADE = 0x1;        // alpha 255 throughout
constexpr uint32_t GR_STREAK_FIXED_TEXTURE = 0x2;  // texture coordinate fixed to the trail
constexpr uint32_t GR_STREAK_BY_DISTANCE = 0x4;    // step by the distance end A moves

// A streak using model transform transformIndex, without trails.
HGrStreak GrStreakCreate(uint32_t transformIndex);
// Adds a trail; returns its number, or -1 when the streak is missing or the
// interval or the lifetime is not above 0.
int32_t GrStreakAddTrail(HGrStreak streak, uint32_t flags, float lifetime, float interval, float textureScale);
// Steps trail by dt (seconds) with the edge's new ends and their velocities.
void GrStreakUpdateTrail(HGrStreak streak, uint32_t trail, float dt, const Vec3& positionA, const Vec3& velocityA,
                         const Vec3& positionB, const Vec3& velocityB);
// The trail's colour as the four bytes blue, green, red, alpha.
void GrStreakSetColor(HGrStreak streak, uint32_t trail, const uint8_t* colour);
// The streak's bounds become the union of its trails' bounds (at least one
// trail).
void GrStreakUpdateBounds(HGrStreak streak);
