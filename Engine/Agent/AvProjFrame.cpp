// AvProjFrame: the projectiles' frame pass (advance, place, streak, impact)
// and the module's shutdown.
#include <cmath>
#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvProjInt.h"
#include "Engine/Agent/AvSound.h"
#include "Engine/Agent/AvStreak.h"
#include "Engine/Model/ModelInstApi.h"

namespace {

constexpr float kImpactWindow = 1.0f;   // later arrivals drop the projectile silently
constexpr uint32_t kImpactKey = 0;
// 1 / sqrt(3) in each component makes a unit vector, and its horizontal part lets Place derive an
// up vector from it.
constexpr float kDiagonal = 0.57735f;

Vec3 Normalise(const Vec3& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The negated comparison also catches a NaN length, which yields the zero vector just as a
    // zero length does.
    if (!(len > 0)) return Vec3{0, 0, 0};
    return Vec3{v.x / len, v.y / len, v.z / len};
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void LogForward(const Vec3& f)
{
    LogMsg(LOG_LEVEL_ERROR, "Projectile forward: (%g,%g,%g)", static_cast<double>(f.x), static_cast<double>(f.y),
           static_cast<double>(f.z));
}

void Place(AvProjectile* p)
{
    const Vec3 position = AvProjPositionAt(p, p->elapsed);
    Vec3 f = Normalise(AvProjDirectionAt(p, p->elapsed));
    if (p->flags & AVPROJ_BACKWARDS) f = Vec3{-f.x, -f.y, -f.z};
    ED_ASSERT(Finite(f));
    if (f.x == 0 && f.y == 0 && f.z == 0) {
        LogForward(f);
        f = Vec3{kDiagonal, kDiagonal, kDiagonal};
    }
    // u is perpendicular to f and leans upwards (negative z); s = f x u serves only the checks
    // below. For f = (1, 0, 0), u is (0, 0, -1) and s is (0, 1, 0).
    const Vec3 u = Normalise(Vec3{f.x * f.z, f.y * f.z, -(f.x * f.x + f.y * f.y)});
    const Vec3 s = Normalise(Vec3{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x});
    ED_ASSERT(Finite(u) && Finite(s) && Finite(position));
    // The y parts of three perpendicular unit vectors cannot all be zero, so this reports a
    // degenerate frame.
    if (s.y == 0 && f.y == 0 && u.y == 0) LogForward(f);
    ModelSetPosition(p->model, position, f, u);
}

// Leaves the active list alone: the caller must erase the entry itself.
void Retire(AvProjectile* p)
{
    HandleCloseSafe(p->model);
    p->model = nullptr;
    AvProjStateRef().spare.push_back(p);
}

} // namespace

void AvProjDraw(TArray<HHandle>* drawList, float seconds)
{
    AvProjState& s = AvProjStateRef();
    // i advances only past projectiles still flying, since erasing one moves the next into its
    // place.
    for (size_t i = 0; i < s.active.size();) {
        AvProjectile* p = s.active[i];
        const float previous = p->elapsed;
        p->elapsed += seconds;
        const float T = p->flightTime;
        if (p->elapsed <= T) {
            Place(p);
            ModelUpdateAnimation(p->model, drawList, seconds, 0);
            // The streak is given the rest of the flight: with T = 1.0 and a first step of 0.1 it
            // is passed 0.9.
            if (previous == 0 && p->streakKind != 0) {
                const float left = T - p->elapsed;
                StreakCreate(p->streakKind, p->model, left > 0 ? left : 0.0f, AVSTREAK_LIST_ONLY);
            }
            ++i;
            continue;
        }
        // Played before Retire closes the model, and at the arc's end rather than at the overshot
        // time.
        if (p->elapsed - T < kImpactWindow) AvSoundPlayModelKey(p->model, kImpactKey, AvProjPositionAt(p, T), 0);
        s.active.erase(s.active.begin() + static_cast<std::ptrdiff_t>(i));
        Retire(p);
    }
}

void AvProjShutdown()
{
    AvProjState& s = AvProjStateRef();
    for (AvProjectile* p : s.active) {
        HandleCloseSafe(p->model);
        delete p;
    }
    // Spare records hold no model, so only their memory is freed.
    for (AvProjectile* p : s.spare) delete p;
    s.active.clear();
    s.spare.clear();
    s.samples.Free();
}
