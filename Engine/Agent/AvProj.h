// AvProj: short-lived projectile models flown from a start point to a
// target point on a ballistic arc that clears the terrain between them,
// with an impact sound on arrival. Purely visual. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"

enum : uint32_t {
    AVPROJ_BACKWARDS = 0x1,   // the model's forward axis points against the motion
};

struct AvProjectile;

// A projectile of the model file name from start to end in flightTime
// seconds; null when the model is still loading or no arc can be planned.
AvProjectile* AvProjLaunch(const char16_t* name, const Vec3& start, const Vec3& end, float flightTime,
                           uint32_t flags);
// The streak kind (1-8, 0 none) started on the model at its first step.
void AvProjSetStreak(AvProjectile* projectile, uint32_t kind);
// What the planner chose for a launched projectile: the velocity {vx, vy,
// w} and the gravity of its arc.
void AvProjGetArc(const AvProjectile* projectile, Vec3* velocity, float* gravity);
