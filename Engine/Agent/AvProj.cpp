// AvProj: launching projectiles and planning their arcs (see AvProj.h).
//
// The arc is z(t) = start z + t (gravity t + w) with z growing downwards;
// gravity starts at 720 and is raised, for flights above a quarter of a
// second, until the arc passes above every sampled terrain point between
// the ends (capped at 7200).
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/AvProjInt.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Model/ModelPreload.h"

namespace {

constexpr float kBaseGravity = 720.0f;
constexpr float kMaxGravity = 7200.0f;
constexpr float kMaxRise = 5000.0f;
// Squared horizontal distances: a launch must span at least 12 units (144) and at most 5000 units
// (25,000,000).
constexpr float kMaxDistanceSq = 25000000.0f;
constexpr float kMinDistanceSq = 144.0f;
constexpr float kRaiseAfter = 0.25f;
constexpr uint32_t kFlightKey = 0xF60D3909;
constexpr uint32_t kFlightValue = 6;

// Fits velocity and gravity to the terrain line. The arc must satisfy z(T) = H, which gives w = H
// / T - T * gravity, so w is recomputed whenever gravity changes and the arc still meets its end.
// False means no usable arc.
bool Plan(AvProjectile* p)
{
    ED_ASSERT(p->start.x != p->end.x || p->start.y != p->end.y);
    TArray<Vec3>& samples = AvProjStateRef().samples;
    samples.Shrink(0);
    if (MapQueryTerrainLine(p->start.x, p->start.y, p->end.x, p->end.y, &samples) == 0 || samples.Empty())
        return false;
    const uint32_t n = samples.Count();
    for (uint32_t i = 0; i < n; ++i) {
        const float dx = samples[i].x - p->start.x, dy = samples[i].y - p->start.y;
        samples[i] = Vec3{std::sqrt(dx * dx + dy * dy), 0, samples[i].z - p->start.z};
    }
    const float endRise = p->end.z - p->start.z;
    // Smaller z is higher: the arc ends at the target or on the terrain there, whichever is
    // higher.
    if (endRise < samples[n - 1].z) samples[n - 1].z = endRise;
    const float H = samples[n - 1].z, S = samples[n - 1].x, T = p->flightTime;
    const float v = S / T;
    if (v == 0) return false;
    float gravity = kBaseGravity;
    float w = H / T - T * gravity;
    if (T > kRaiseAfter) {
        // More gravity lifts every point between the ends, so raising it for one sample keeps
        // earlier ones cleared. With T = 1, S = 600 and H = 0 the arc is at -180 halfway; terrain
        // at -200 there gives f = -90000, gravity 800 and w = -800, which puts the arc at -200.
        for (uint32_t i = 1; i + 1 < n; ++i) {
            const float s = samples[i].x, z = samples[i].z;
            const float t = s / v;
            const float f = T * s * (s - v * T);
            if (t * (t * gravity + w) > z && f != 0) {
                gravity = v * (T * v * z - s * H) / f;
                if (gravity > kMaxGravity) gravity = kMaxGravity;
                w = H / T - T * gravity;
            }
        }
    }
    const float a = std::atan2(p->end.y - p->start.y, p->end.x - p->start.x);
    p->velocity = Vec3{v * std::cos(a), v * std::sin(a), w};
    p->gravity = gravity;
    // With H = 0 and base gravity, w is -720 * T, so flights longer than about 6.9 s are refused.
    return (p->velocity.x != 0 || p->velocity.y != 0) && std::fabs(gravity) <= kMaxGravity &&
           std::fabs(w) <= kMaxRise;
}

} // namespace

AvProjState& AvProjStateRef()
{
    static AvProjState state;
    return state;
}

Vec3 AvProjPositionAt(const AvProjectile* p, float t)
{
    return Vec3{p->start.x + p->velocity.x * t, p->start.y + p->velocity.y * t,
                p->start.z + t * (p->gravity * t + p->velocity.z)};
}

// The derivative of AvProjPositionAt, not of unit length.
Vec3 AvProjDirectionAt(const AvProjectile* p, float t)
{
    return Vec3{p->velocity.x, p->velocity.y, 2 * p->gravity * t + p->velocity.z};
}

AvProjectile* AvProjLaunch(const char16_t* name, const Vec3& start, const Vec3& end, float flightTime, uint32_t flags)
{
    if (flightTime == 0 || !std::isfinite(start.x) || !std::isfinite(end.x)) return nullptr;
    // A flight time that is not a positive finite number cannot be flown
    // (it would divide the distance into nothing or a negative speed).
    if (!(flightTime > 0) || !std::isfinite(flightTime) || !std::isfinite(start.y) || !std::isfinite(start.z) ||
        !std::isfinite(end.y) || !std::isfinite(end.z))
        return nullptr;
    if (!ModelPreload(name)) return nullptr;
    const float dx = end.x - start.x, dy = end.y - start.y;
    const float d2 = dx * dx + dy * dy;
    if (d2 > kMaxDistanceSq || d2 < kMinDistanceSq) return nullptr;
    AvProjState& s = AvProjStateRef();
    AvProjectile* p;
    if (!s.spare.empty()) {
        p = s.spare.back();
        s.spare.pop_back();
    } else {
        p = new AvProjectile;
    }
    // A reused record still holds its last flight; the reset also returns elapsed and streakKind
    // to 0.
    const float at[3] = {start.x, start.y, start.z};
    *p = AvProjectile{};
    p->model = ModelCreate(name, at, 2, nullptr);
    p->start = start;
    p->end = end;
    p->flags = flags;
    p->flightTime = flightTime;
    if (p->model == nullptr || !Plan(p)) {
        // The record goes back without a model, because shutdown closes models only for active
        // records.
        HandleCloseSafe(p->model);
        p->model = nullptr;
        s.spare.push_back(p);
        return nullptr;
    }
    ModelSetSequenceById(p->model, kFlightKey, kFlightValue);
    s.active.push_back(p);
    // Once the flight ends the record can be handed out for another launch, so callers must not
    // use the pointer past arrival.
    return p;
}

// Must be called before the projectile's first step in AvProjDraw, the only place where the streak
// starts.
void AvProjSetStreak(AvProjectile* p, uint32_t kind)
{
    ED_ASSERT(p != nullptr && kind < 9);
    p->streakKind = kind;
}

void AvProjGetArc(const AvProjectile* p, Vec3* velocity, float* gravity)
{
    *velocity = p->velocity;
    *gravity = p->gravity;
}
