// GrLightning: short-lived lightning bolts between sources and targets.
//
// A lightning object (HGrLightning, key 'grgm') is a dynamic geometry source.
// Its sources and targets are points with a small spawn shape (0 a disc in
// the x-y plane, 1 a half-ball facing the other end, 2 a ball) that the
// caller moves every frame; each update ages the bolts, re-jags them at the
// reshape rate and lets every enabled source fire at its interval towards a
// random enabled target of its mask. A bolt is a jagged line of s inner
// points made by random midpoint displacement, drawn as a camera-facing
// ribbon (vertex format 265, in the part's own space) with a scrolling
// texture and a colour by age.
//
// Random numbers come from the module's own generator (15-bit integers);
// only their distributions and the order of use are fixed.
//
// Main thread only; argument errors are assertions.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"

// Flags bit 0: add each bolt's own random value to its texture offset.
constexpr uint32_t GR_LIGHTNING_RANDOM_OFFSET = 0x1;
// At most this many targets.
constexpr uint32_t GR_LIGHTNING_MAX_TARGETS = 32;

// lifetime points to {min, max} seconds; segments is s, the inner points of
// a bolt; width is the ribbon's half-width; jitter the displacement.
HGrLightning GrLightningCreate(uint32_t transformIndex, const float* lifetime, float reshapeRate, uint32_t segments,
                               float scrollRate, float textureLength, float width, float jitter, uint32_t flags);
// A source firing every interval seconds (at least 0.01) at the targets of
// targetMask; extent points to {min, max}. Returns its number.
uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t shape, float interval, const float* extent,
                              const Vec3& position, uint32_t targetMask);
// A target (at most 32); returns its number.
uint32_t GrLightningAddTarget(HGrLightning lightning, uint32_t shape, const float* extent, const Vec3& position);
// Replaces a source's shape, extent, interval (as given) and mask and moves
// it; its bolts' starts move with it. The timer is kept.
void GrLightningSetSource(HGrLightning lightning, uint32_t source, uint32_t shape, float interval, const float* extent,
                          const Vec3& position, uint32_t targetMask);
// Replaces a target's shape and extent and moves it; the ends of the bolts
// that struck it move with it.
void GrLightningSetTarget(HGrLightning lightning, uint32_t target, uint32_t shape, const float* extent,
                          const Vec3& position);
// Ages, re-jags and fires (dt limited to 1 s) with the enabled sources and
// targets; 1 when bolts exist afterwards.
uint32_t GrLightningUpdate(HGrLightning lightning, uint32_t sourceMask, float dt, uint32_t targetMask);
// The colour table by age from count keys (times, ARGB colours).
void GrLightningSetColors(HGrLightning lightning, uint32_t count, const float* times, const uint32_t* colours);

// Restarts the module's random numbers (tests).
void GrLightningSeedRandom(uint32_t seed);
