// GmCamState: the placement step of the camera and the operations on its
// CameraState that the core and the modes share: target changes, the pitch
// curve, the terrain-limited pitch, the terrain lift of the eye, the
// smoothers and the standard mouse and zoom handlers.
#include "Products/Kv/GameView/GmCamInt.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Log.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapSight.h"
#include "Engine/Map/MapTerrain.h"

namespace {

constexpr float kTwoPi = 2 * GMCAM_PI;
constexpr float kMaxPitch = 0.9424779f;   // 54 degrees
constexpr float kCeiling = -20;           // no focus or eye lower than this z
constexpr float kSnapDistance = 500;
constexpr float kLiftRadius = 50;
constexpr float kLiftHeight = 10000;

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(const Vec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }

// Moves value towards target by k of the way.
float Towards(float value, float target, float k) { return value + (target - value) * k; }

// ---- Swept sphere against one triangle -------------------------------------------
// The sphere's centre runs from origin along the unit direction; each test
// answers the distance travelled at the first contact (or false). Worked in
// doubles: the sweep starts 10000 above the eye, where floats keep too few
// digits of the squared distances.

struct D3 {
    double x, y, z;
};
D3 ToD(const Vec3& v) { return {v.x, v.y, v.z}; }
D3 DAdd(const D3& a, const D3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 DSub(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 DScale(const D3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double DDot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 DCross(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

bool RaySphere(const D3& origin, const D3& direction, const D3& centre, double radius, double* t)
{
    const D3 m = DSub(origin, centre);
    const double b = DDot(m, direction);
    const double c = DDot(m, m) - radius * radius;
    const double disc = b * b - c;
    if (disc < 0)
        return false;
    const double hit = -b - std::sqrt(disc);
    if (hit < 0)
        return false;
    *t = hit;
    return true;
}

// The sphere against the segment a-b: the cylinder around it, then its ends.
bool RayCapsule(const D3& origin, const D3& direction, const D3& a, const D3& b, double radius, double* t)
{
    const D3 ab = DSub(b, a), ao = DSub(origin, a);
    const double abab = DDot(ab, ab), abd = DDot(ab, direction), abao = DDot(ab, ao);
    bool found = false;
    double best = 0;
    const double qa = abab - abd * abd;
    if (qa > 1e-9 * abab) {
        const double qb = abab * DDot(ao, direction) - abao * abd;
        const double qc = abab * DDot(ao, ao) - abao * abao - radius * radius * abab;
        const double disc = qb * qb - qa * qc;
        if (disc >= 0) {
            const double hit = (-qb - std::sqrt(disc)) / qa;
            const double s = (abao + hit * abd) / abab;
            if (hit >= 0 && s >= 0 && s <= 1) {
                found = true;
                best = hit;
            }
        }
    }
    double hit = 0;
    for (const D3* end : {&a, &b})
        if (RaySphere(origin, direction, *end, radius, &hit) && (!found || hit < best)) {
            found = true;
            best = hit;
        }
    if (found)
        *t = best;
    return found;
}

bool InsideTriangle(const D3& p, const D3& a, const D3& b, const D3& c, const D3& n)
{
    return DDot(DCross(DSub(b, a), DSub(p, a)), n) >= 0 && DDot(DCross(DSub(c, b), DSub(p, b)), n) >= 0 &&
           DDot(DCross(DSub(a, c), DSub(p, c)), n) >= 0;
}

// The swept sphere against a triangle: its plane first; when the contact
// point lies outside the triangle, its edges.
bool SweepTriangle(const D3& origin, const D3& direction, double radius, const D3& a, const D3& b, const D3& c,
                   double* t)
{
    const D3 face = DCross(DSub(b, a), DSub(c, a));   // the winding's normal, for the inside test
    const double length = std::sqrt(DDot(face, face));
    if (length == 0)
        return false;
    D3 n = DScale(face, 1 / length);
    if (DDot(n, direction) > 0)
        n = DScale(n, -1);   // the side the sphere comes from
    const double approach = -DDot(n, direction);
    const double start = DDot(DSub(origin, a), n);
    if (approach > 0 && start >= radius) {
        const double hit = (start - radius) / approach;
        const D3 contact = DSub(DAdd(origin, DScale(direction, hit)), DScale(n, radius));
        if (InsideTriangle(contact, a, b, c, face)) {
            *t = hit;
            return true;
        }
    }
    bool found = false;
    double best = 0, hit = 0;
    const D3* corners[4] = {&a, &b, &c, &a};
    for (int i = 0; i < 3; ++i)
        if (RayCapsule(origin, direction, *corners[i], *corners[i + 1], radius, &hit) && (!found || hit < best)) {
            found = true;
            best = hit;
        }
    if (found)
        *t = best;
    return found;
}

} // namespace

float GmCamWrap(float angle)
{
    if (!std::isfinite(angle))
        return angle;
    angle = std::remainder(angle, kTwoPi);
    return angle;
}

void GmCamStateReset(CameraState* state)
{
    state->yaw = GMCAM_UNSET;
    state->savedYaw = GMCAM_UNSET;
    state->smoothingRate = 1.5f;
    state->resetTimer = 0;
    state->targetHeightOffset = 0;
    state->flags &= ~GMCAM_CAMERA_ONLY;
    state->fieldOfView = GmCamValueSmoother{};
    state->eye = GmCamPointSmoother{};
    state->lookBehind = GmCamPointSmoother{};
    state->target = GmCamPointSmoother{};
}

float GmCamPitchCurve(const CameraState* state, float distance)
{
    const float nearD = state->curveNearDistance;
    const float c = std::pow(distance + 1 - nearD, 0.35f);
    const float cFar = std::pow(state->curveFarDistance + 1 - nearD, 0.35f);
    float t;
    if (!(c > 1))   // also a distance below the near one (a NaN power)
        t = 0;
    else if (c >= cFar)
        t = 1;
    else
        t = (c - 1) / (cFar - 1);
    return state->curveNearPitch + t * (state->curveFarPitch - state->curveNearPitch);
}

void GmCamSetPitchCurve(CameraState* state, float nearDistance, float nearPitch, float farDistance, float farPitch)
{
    state->curveNearDistance = nearDistance;
    state->curveNearPitch = nearPitch;
    state->curveFarDistance = farDistance;
    state->curveFarPitch = farPitch;
    state->pitchMode = 0;
}

void GmCamSetTargetYaw(CameraState* state, float yaw, bool atOnce)
{
    yaw = GmCamWrap(yaw);
    state->targetYaw = yaw;
    if (state->flags & GMCAM_REMEMBER)
        state->savedYaw = yaw;
    if (atOnce) {
        state->yaw = yaw;
    } else if (!GmCamIsUnset(state->yaw)) {
        if (state->yaw - yaw > GMCAM_PI)
            state->yaw -= kTwoPi;
        else if (yaw - state->yaw > GMCAM_PI)
            state->yaw += kTwoPi;
    }
}

void GmCamSetTargetPitch(CameraState* state, float pitch, bool atOnce)
{
    state->pitchMode = 1;
    pitch = std::clamp(pitch, -kMaxPitch, kMaxPitch);
    state->targetPitch = pitch;
    if (atOnce)
        state->pitch = pitch;
}

void GmCamSetTargetDistance(CameraState* state, float distance, bool atOnce)
{
    distance = std::min(std::max(distance, state->minDistance), state->maxDistance);
    state->targetDistance = distance;
    if (state->flags & GMCAM_REMEMBER)
        state->savedDistance = distance;
    if (atOnce)
        state->distance = distance;
}

void GmCamTurnTo(CameraState* state, const Vec2& direction)
{
    GmCamSetTargetYaw(state, GmCamAngle(direction), false);
}

void GmCamRestoreUserView(CameraState* state)
{
    state->targetDistance = state->savedDistance;
    state->targetYaw = state->savedYaw;
    state->flags |= GMCAM_REMEMBER;
}

void GmCamSetView(CameraState* state, float yaw, float distance)
{
    state->flags &= ~GMCAM_REMEMBER;
    GmCamSetTargetYaw(state, yaw, false);
    GmCamSetTargetDistance(state, distance, false);
}

float GmCamViewYaw(const CameraState* state)
{
    const Vec3& e = state->eye.current;
    const Vec3& t = state->target.current;
    if (GmCamIsUnset(e.x) || GmCamIsUnset(t.x))
        return GmCamIsUnset(state->yaw) ? (GmCamIsUnset(state->targetYaw) ? 0 : state->targetYaw) : state->yaw;
    return std::atan2(t.y - e.y, t.x - e.x);
}

void GmCamStandardMouse(CameraState* state, uint32_t buttons, float dx, float dy)
{
    if (buttons & 4) {
        if (dx != 0)
            GmCamSetTargetYaw(state, state->targetYaw + dx * -2.1048672f, true);
        if (dy != 0)
            GmCamSetTargetPitch(state, state->targetPitch + dy * -1.5707964f, true);
    } else if (buttons & 2) {
        if (dy != 0) {
            float f = 1;
            if (dy > 0)
                f = std::clamp((state->targetDistance - 25) * 0.0026666666f, 0.2f, 1.0f);
            GmCamSetTargetDistance(state, state->targetDistance + dy * f * -750, true);
            state->zoomTimer = 0;
        }
    }
}

void GmCamStandardZoom(CameraState* state, int32_t steps)
{
    if (steps == 0)
        return;
    GmCamSetTargetDistance(state, state->targetDistance - float(steps) * 93.75f, true);
    state->zoomTimer = 0;
}

namespace {

// The snapping of both smoothers: a new point 500 or more from the stored
// target (an unset one is infinitely far) becomes current and target at
// once. Otherwise the target is stored; an unset current point takes it.
bool SnapOrStore(GmCamPointSmoother* smoother, const Vec3& point, bool snap)
{
    if (snap) {
        const Vec3 d = Sub(point, smoother->target);
        if (GmCamIsUnset(smoother->target.x) || Dot(d, d) >= kSnapDistance * kSnapDistance) {
            smoother->current = smoother->target = point;
            return true;
        }
    }
    smoother->target = point;
    if (GmCamIsUnset(smoother->current.x)) {
        smoother->current = point;
        return true;
    }
    return false;
}

// Moves the current point to the candidate, or exactly speedLimit x dt
// towards it when it lies further (an unset limit: always the candidate).
void MoveLimited(GmCamPointSmoother* smoother, const Vec3& candidate, float dt, float speedLimit)
{
    const Vec3 step = Sub(candidate, smoother->current);
    const float length = Length(step);
    if (GmCamIsUnset(speedLimit) || length <= speedLimit * dt)
        smoother->current = candidate;
    else
        smoother->current = Add(smoother->current, Scale(step, speedLimit * dt / length));
}

} // namespace

void GmCamSmoothPoint(GmCamPointSmoother* smoother, float dt, float speedLimit, float rate, const Vec3& point,
                      bool snap)
{
    if (SnapOrStore(smoother, point, snap))
        return;
    const Vec3 candidate = Add(smoother->current, Scale(Sub(point, smoother->current), GmCamClamp01(dt * rate)));
    MoveLimited(smoother, candidate, dt, speedLimit);
}

void GmCamSmoothAround(GmCamPointSmoother* smoother, float dt, float speedLimit, const Vec3& point,
                       const Vec3& centre, bool snap)
{
    if (SnapOrStore(smoother, point, snap))
        return;
    const float k = GmCamClamp01(dt * 10);
    const Vec3 from = Sub(smoother->current, centre), to = Sub(point, centre);
    const float fromLength = Length(from), toLength = Length(to);
    const float toYaw = std::atan2(to.y, to.x);
    const float toElevation = toLength > 0 ? std::asin(std::clamp(to.z / toLength, -1.0f, 1.0f)) : 0;
    // A point on the centre has no angles of its own: it takes the new ones.
    const float fromYaw = fromLength > 0 ? std::atan2(from.y, from.x) : toYaw;
    const float fromElevation = fromLength > 0 ? std::asin(std::clamp(from.z / fromLength, -1.0f, 1.0f)) : toElevation;
    const float length = Towards(fromLength, toLength, k);
    const float yaw = fromYaw + GmCamWrap(toYaw - fromYaw) * k;
    const float elevation = Towards(fromElevation, toElevation, k);
    const Vec3 candidate = Add(centre, Vec3{length * std::cos(elevation) * std::cos(yaw),
                                            length * std::cos(elevation) * std::sin(yaw),
                                            length * std::sin(elevation)});
    MoveLimited(smoother, candidate, dt, speedLimit);
}

float GmCamTerrainPitch(CameraState* state, const Vec2& u, float pitch, float distance, const Vec3& focus)
{
    if ((u.x == 0 && u.y == 0) || (state->flags & GMCAM_NO_GROUND) || distance == 0)
        return pitch;
    const float d = distance;
    const float original = -std::tan(pitch);
    float s = original;
    const uint32_t n = MapQueryTerrainLine(focus.x, focus.y, focus.x - d * u.x, focus.y - d * u.y, &state->samples);
    if (n < 2 || state->samples.count < 2) {
        // The map answers at least two samples for a line inside it; without
        // them (no terrain, or a line it could not sample) the pitch is left
        // as it is. Logged once: it would otherwise repeat every frame.
        static bool logged = false;
        if (!logged) {
            logged = true;
            LogMsg(LOG_LEVEL_WARNING, "GmCam: terrain line with %u samples; the pitch is left unchanged", n);
        }
        return pitch;
    }
    const uint32_t count = state->samples.count;
    auto h = [&](uint32_t i) {
        const Vec3& p = state->samples[i];
        return std::hypot(p.x - focus.x, p.y - focus.y);
    };
    auto r = [&](uint32_t i) { return state->samples[i].z - h(i) * 40 / d - focus.z; };

    uint32_t stop = count;
    for (uint32_t k = 1; k < count; ++k) {
        const float hk = h(k), rk = r(k);
        const float hz = std::min(s * hk, rk);
        if (hk * hk + hz * hz >= d * d) {
            stop = k;
            break;
        }
        if (hk >= 25 && s >= rk / hk)
            s = rk / hk;
    }
    if (stop < count) {
        const uint32_t i = stop;
        const float hPrev = h(i - 1), rPrev = r(i - 1);
        uint32_t j = i;
        while (j < count && h(j) == hPrev)
            ++j;
        if (j < count && s * h(j) > r(j)) {
            // The terrain between samples i - 1 and j: r = m h + c.
            const float m = (r(j) - rPrev) / (h(j) - hPrev);
            const float c = rPrev - m * hPrev;
            if (s != m) {
                const float meet = c / (s - m);
                const float meetZ = s * meet;
                if (meet > 0 && meet * meet + meetZ * meetZ < d * d) {
                    const float qa = 1 + m * m, qb = 2 * m * c, qc = c * c - d * d;
                    const float disc = qb * qb - 4 * qa * qc;
                    if (disc >= 0) {
                        const float root = (-qb + std::sqrt(disc)) / (2 * qa);
                        if (root > 0)
                            s = (c + m * root) / root;
                    }
                }
            }
        }
    }
    return s != original ? -std::atan(s) : pitch;
}

void GmCamTerrainLift(Vec3* eye, float radius)
{
    float rect[4] = {};
    if (!MapGetRect(rect))
        return;
    if (eye->x < rect[0] || eye->x > rect[2] || eye->y < rect[1] || eye->y > rect[3])
        return;
    const float column[4] = {eye->x - radius, eye->y - radius, eye->x + radius, eye->y + radius};
    MapTerrainGrid grid;
    TArray<Vec3> corners;
    if (!MapQueryTerrainMap(column, &grid, &corners))
        return;
    const uint32_t across = grid.cellX1 - grid.cellX0 + 2;
    const uint32_t down = grid.cellY1 - grid.cellY0 + 2;
    if (grid.cellX1 < grid.cellX0 || grid.cellY1 < grid.cellY0 || corners.count < across * down)
        return;
    const D3 origin = {eye->x, eye->y, double(eye->z) - kLiftHeight};
    const D3 direction = {0, 0, 1};
    double best = kLiftHeight;
    bool hit = false;
    for (uint32_t j = 0; j + 1 < down; ++j)
        for (uint32_t i = 0; i + 1 < across; ++i) {
            const D3 c00 = ToD(corners[j * across + i]);
            const D3 c10 = ToD(corners[j * across + i + 1]);
            const D3 c01 = ToD(corners[(j + 1) * across + i]);
            const D3 c11 = ToD(corners[(j + 1) * across + i + 1]);
            double t = 0;
            if (SweepTriangle(origin, direction, radius, c00, c10, c11, &t) && t <= kLiftHeight && t < best) {
                best = t;
                hit = true;
            }
            if (SweepTriangle(origin, direction, radius, c00, c11, c01, &t) && t <= kLiftHeight && t < best) {
                best = t;
                hit = true;
            }
        }
    if (hit)
        eye->z = float(origin.z + best);
}

void GmCamPlace(CameraState* state, float dt, float rate, const Vec3& focus, const Vec2& facing, float fieldOfView)
{
    CameraState& s = *state;
    // 1. Unset yaws start along the facing.
    if (GmCamIsUnset(s.targetYaw))
        s.targetYaw = GmCamWrap(GmCamAngle(facing));
    if (GmCamIsUnset(s.yaw))
        s.yaw = s.targetYaw;
    if (GmCamIsUnset(s.savedYaw))
        s.savedYaw = s.targetYaw;
    // 2. The rate: the default one eases back to 1.5 from the last one.
    const float used = rate == 1.5f ? s.smoothingRate + (1.5f - s.smoothingRate) * dt : rate;
    s.smoothingRate = used;
    const float k = GmCamClamp01(dt * used);
    // 3. Distance limits (the max wins when they cross).
    s.targetDistance = std::min(std::max(s.targetDistance, s.minDistance), s.maxDistance);
    // 4. Pitch curve, then every value moves towards its target.
    if (s.pitchMode == 0)
        s.targetPitch = GmCamPitchCurve(&s, s.targetDistance);
    s.yaw = Towards(s.yaw, s.targetYaw, k);
    s.pitch = Towards(s.pitch, s.targetPitch, k);
    s.distance = Towards(s.distance, s.targetDistance, k);
    s.heightOffset = Towards(s.heightOffset, s.targetHeightOffset, k);
    // 5. Looking up in free pitch: the eye stays at most 60 below the focus.
    if (s.pitchMode == 1 && s.pitch < 0) {
        s.distance = std::min(s.distance, 60 / std::max(std::cos(s.pitch + GMCAM_PI / 2), 0.001f));
        s.distance = std::max(s.distance, s.minDistance);
    }
    // 6. The focus, never below the ceiling.
    Vec3 f = {focus.x, focus.y, focus.z + s.heightOffset};
    if (f.z > kCeiling)
        f.z = kCeiling;
    // 7. Pitches towards the two eyes, raised over the terrain.
    const Vec2 u = {std::cos(s.yaw), std::sin(s.yaw)};
    float p1 = s.pitch, p2 = s.pitch;
    if (!(s.flags & (GMCAM_HOLD_HIGH | GMCAM_NO_GROUND))) {
        p1 = GmCamTerrainPitch(&s, u, s.pitch, s.distance, f);
        p2 = GmCamTerrainPitch(&s, Vec2{-u.x, -u.y}, s.pitch, s.distance, f);
    }
    // 8. The eyes.
    Vec3 e1 = {f.x - s.distance * std::cos(p1) * u.x, f.y - s.distance * std::cos(p1) * u.y,
               f.z - s.distance * std::sin(p1)};
    Vec3 e2 = {f.x + s.distance * std::cos(p2) * u.x, f.y + s.distance * std::cos(p2) * u.y,
               f.z - s.distance * std::sin(p2)};
    // 9. Ground clamp.
    if ((s.flags & GMCAM_HOLD_HIGH) && !(s.flags & GMCAM_NO_GROUND)) {
        e1.z = std::min(e1.z, MapGetAltitude(e1.x, e1.y, 0, 0) - 100);
        e2.z = std::min(e2.z, MapGetAltitude(e2.x, e2.y, 0, 0) - 100);
    }
    // 10. Ceiling: one shift moves both eyes and the focus.
    float shift = 0;
    for (const Vec3* e : {&e1, &e2})
        if (e->z > kCeiling)
            shift = std::min(shift, kCeiling - e->z);
    if (shift != 0) {
        e1.z += shift;
        e2.z += shift;
        f.z += shift;
    }
    // 11. Scenery, then the terrain under the eye.
    if (!(s.flags & GMCAM_NO_SIGHT) && s.distance > 55) {
        float fraction = 1;
        if (MapTestSight(&f, &e1, 4, &fraction, 0))
            e1 = Add(f, Scale(Sub(e1, f), fraction));
        GmCamTerrainLift(&e1, kLiftRadius);
    }
    // 12. Smoothing.
    GmCamSmoothPoint(&s.eye, dt, GMCAM_UNSET, 10, e1, true);
    GmCamSmoothPoint(&s.lookBehind, dt, GMCAM_UNSET, 10, e2, true);
    GmCamSmoothPoint(&s.target, dt, GMCAM_UNSET, 10, f, true);
    s.fieldOfView.target = fieldOfView;
    s.fieldOfView.current = Towards(s.fieldOfView.current, fieldOfView, GmCamClamp01(dt * 10));
    // 13. Timers.
    for (float* timer : {&s.turnKeyTimer, &s.inputTimer, &s.moveOrderTimer, &s.targetPickTimer, &s.resetTimer,
                         &s.zoomTimer})
        *timer += dt;
}
