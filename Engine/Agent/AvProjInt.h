// AvProjInt: the projectile records and the state shared by the projectile
// units (launch, the frame pass, the character avatars' entry).
#pragma once

#include <vector>

#include "Engine/Agent/AvProj.h"
#include "Engine/Model/Model.h"

struct AvProjectile {
    HModel model = nullptr;
    Vec3 start{}, end{};
    float flightTime = 0;
    Vec3 velocity{};
    uint32_t flags = 0;
    float elapsed = 0;
    float gravity = 0;
    uint32_t streakKind = 0;
};

struct AvProjState {
    std::vector<AvProjectile*> active;
    std::vector<AvProjectile*> spare;
    TArray<Vec3> samples{21};
};

AvProjState& AvProjStateRef();
// The point and direction at t seconds after launch.
Vec3 AvProjPositionAt(const AvProjectile* p, float t);
Vec3 AvProjDirectionAt(const AvProjectile* p, float t);
