// GmCamMode: the nine camera modes. Each decides the focus point, the facing,
// the smoothing rate and the field of view it hands to the placement step,
// and how it sets the distance limits, the pitch curve and the target yaw:
// 0 following the player, 1 cut-scene, 2 death orbit, 3 free camera,
// 4 following while the player walks by keys, 5 following while the player
// steers by holding the mouse, 6 looking at an agent or a marker, 7 framing a
// group (observers), 8 framing the player with one other character.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapTerrain.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmCamInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/Text/TextApi.h"

// ---- The base ---------------------------------------------------------------------

void CCamMode::OnBuffAdded(uint32_t) {}
void CCamMode::Leave(CameraState*) {}
void CCamMode::OnMouse(CameraState* state, uint32_t buttons, float dx, float dy)
{
    GmCamStandardMouse(state, buttons, dx, dy);
}
void CCamMode::OnZoom(CameraState* state, int32_t steps) { GmCamStandardZoom(state, steps); }
void CCamMode::OnBuffRemoved(uint32_t) {}

namespace {

constexpr uint32_t kSkillAhead = 2504;    // look ahead of the avatar
constexpr uint32_t kSkillRaised = 3401;   // look from higher up
constexpr float kOneDegree = 0.017453293f;
constexpr uint32_t kAllegiancePartner = 0x6E6F6E63;

// Agent 0 means nobody is followed and is turned down before the avatar lookup. Modes 0, 2, 3, 4,
// 5 and 8 answer 0 from Update on a false result, so the camera is not placed that frame.
bool HasAvatar(uint32_t agent) { return agent != 0 && AvExists(agent); }

Vec3 Position(uint32_t agent)
{
    Vec3 p;
    AvGetPosition(agent, &p);
    return p;
}

Vec2 Facing(uint32_t agent)
{
    Vec2 v;
    AvGetFacing(&v, agent);
    return v;
}

Vec2 Heading()
{
    float h[2] = {0, 0};
    CharCliGetOwnDirection(h);
    return {h[0], h[1]};
}

void SetHeading(const Vec2& v)
{
    const float h[2] = {v.x, v.y};
    CharCliSetOwnDirection(h);
}

// Only stores the range. The distance itself is brought into it by the next placement, so each
// Update sets its limits before calling GmCamPlace.
void SetLimits(CameraState* s, float min, float max)
{
    s->minDistance = min;
    s->maxDistance = max;
}

// ---- What the follow modes (0, 4, 5) share ---------------------------------------

struct FollowBuffs {
    bool ahead = false;
    bool raised = false;

    // Plain flags, not counters: adding the same skill twice changes nothing more, and a single
    // removal switches the effect off.
    void Added(uint32_t skill)
    {
        if (skill == kSkillAhead)
            ahead = true;
        else if (skill == kSkillRaised)
            raised = true;
    }
    void Removed(uint32_t skill)
    {
        if (skill == kSkillAhead)
            ahead = false;
        else if (skill == kSkillRaised)
            raised = false;
    }
    // Leave: the limits of the buffs.
    void LimitsBack(CameraState* s) const
    {
        if (ahead)
            SetLimits(s, 400, 550);
        else
            SetLimits(s, 25, 750);
    }
    // Every frame: first person, else the buffs' limits.
    void Limits(CameraState* s) const
    {
        // A range of 1 to 2 makes the placement pull the eye almost onto the focus point. Once
        // first person is off, the next call brings back the lower limit of 25 or 400 and so
        // pushes the eye out again.
        if (GmCamGetFirstPerson()->on)
            SetLimits(s, 1, 2);
        else
            LimitsBack(s);
    }
    // Since z grows downward, subtracting raises the point. The look-ahead buff wins over the
    // raised one, and headFactor counts only without either. With look-ahead, an avatar at (1000,
    // 500, 0) facing (1, 0) gives the focus (1150, 500, -180).
    Vec3 Focus(uint32_t agent, float headFactor) const
    {
        const Vec3 p = Position(agent);
        if (ahead) {
            const Vec2 v = Facing(agent);
            return {p.x + 150 * v.x, p.y + 150 * v.y, p.z - 180};
        }
        if (raised)
            return {p.x, p.y, p.z - 80};
        return {p.x, p.y, p.z - headFactor * AvGetHeight(agent)};
    }
};

// First person's way out (modes 0 and 4): three zoom-out steps in short
// succession leave it, one step out from the minimum.
template <typename Mode>
void LeaveFirstPerson(Mode* mode, CameraState* s, float dt)
{
    GmCamFirstPerson* const fp = GmCamGetFirstPerson();
    if (!fp->on)
        return;
    // Each zoom-out step adds 1 and the count loses 0.5 a second, so three single steps must fall
    // within less than two seconds. Steps at 0, 0.5 and 1 second give 1, then 1.75, then 2.5,
    // which passes; at 0, 1 and 2 seconds the third only reaches 2 and first person stays.
    if (fp->zoomOuts > 2) {
        fp->zoomOuts = 0;
        // Must be cleared before OnZoom runs, because the modes' OnZoom only counts steps while
        // first person is on and the step outwards would be lost.
        fp->on = false;
        mode->OnZoom(s, -1);
    } else if (fp->zoomOuts > 0) {
        fp->zoomOuts = std::max(0.0f, fp->zoomOuts - 0.5f * dt);
    }
}

// While first person is on, zoom-in steps are ignored and zoom-out steps
// counted.
void CountZoomOuts(int32_t steps)
{
    // Steps of -2 count as two zoom-outs; zero and positive steps leave the count alone.
    if (steps < 0)
        GmCamGetFirstPerson()->zoomOuts += float(-steps);
}

// Rotating the camera turns the character, unless the camera turns alone.
void HeadingFromCamera(const CameraState* s)
{
    // Uses the target yaw rather than the smoothed one, so the character turns to the final
    // direction at once while the view is still catching up.
    if (!(s->flags & GMCAM_CAMERA_ONLY))
        SetHeading(Vec2{std::cos(s->targetYaw), std::sin(s->targetYaw)});
}

// An unset timer is +infinity and passes the test, so a player who never touched the camera counts
// as settled. The reset timer restarts at 0, which holds automatic turning back for a quarter
// second after a reset.
bool InputSettled(const CameraState* s) { return s->inputTimer >= 0.25f && s->resetTimer >= 0.25f; }

// The turning logic of modes 0 and 8; true while the player's last action
// was to start turning with the turn keys.
bool TurnKeyCondition(const CameraState* s)
{
    // A smaller timer means a more recent event. The comparisons are strict, so with the turn key
    // timer unset the answer is false even when the others are unset too.
    return s->turnKeyTimer < s->inputTimer && s->turnKeyTimer < s->moveOrderTimer;
}

bool UpdateTurning(const CameraState* s, bool turning)
{
    // Works as a latch: while the turn keys are the last action, turning starts only once the
    // camera target is within one degree of the heading, and then stays on although the heading
    // moves away from the camera. Without the keys it simply reports the alignment. The wrap
    // matters near the seam: 3.1 and -3.1 are about 0.08 apart, not 6.2.
    const Vec2 h = Heading();
    const bool within = std::fabs(GmCamWrap(s->targetYaw - GmCamAngle(h))) <= kOneDegree;
    return TurnKeyCondition(s) ? (turning || within) : within;
}

// The idle creep of modes 4 and 5: a long wait without a pick, a move order
// or a zoom brings a far camera in to 275 at 5 units a second.
void IdleCreep(CameraState* s, float dt)
{
    // Both arguments of max are negative, so the smaller step wins and the distance never drops
    // below 275: at 276 with dt 0.25 the step is -1, not -1.25. Unset pick and order timers count
    // as long waits, whereas the zoom timer has to be unset, so a zoom blocks the creep for as
    // long as that timer runs.
    if (s->targetPickTimer >= 60 && s->moveOrderTimer >= 60 && GmCamIsUnset(s->zoomTimer) && s->targetDistance > 275)
        GmCamSetTargetDistance(s, s->targetDistance + std::max(-5 * dt, 275 - s->targetDistance), false);
}

// The follow modes' base: the buff flags and their limits on leaving.
class CCamFollowing : public CCamMode {
public:
    void OnBuffAdded(uint32_t skill) override { buffs_.Added(skill); }
    void OnBuffRemoved(uint32_t skill) override { buffs_.Removed(skill); }
    // Puts back the buff or normal range even in first person, so that the 1 to 2 range does not
    // reach a mode that leaves the limits alone.
    void Leave(CameraState* s) override { buffs_.LimitsBack(s); }

protected:
    FollowBuffs buffs_;
};

// ---- Mode 0 ---------------------------------------------------------------------------

class CCamFollow final : public CCamFollowing {
public:
    explicit CCamFollow(CameraState* s)
    {
        // Restoring comes first because it overwrites the target yaw; a turn towards the heading
        // made before it would be lost.
        GmCamRestoreUserView(s);
        if (InputSettled(s))
            GmCamTurnTo(s, Heading());
    }

    uint32_t Update(CameraState* s, float dt, uint32_t agent) override
    {
        if (!HasAvatar(agent))
            return 0;
        // Runs before the limits are chosen, so a frame that leaves first person is already placed
        // with the normal range.
        LeaveFirstPerson(this, s, dt);
        // With character flag 0x2000 the focus sits at a third of the height: for an avatar 100
        // high, 33 above its position instead of 92.
        const float head = (AvGetCharFlags(agent) & 0x2000) ? 0.33f : 0.92f;
        const Vec3 focus = buffs_.Focus(agent, head);
        const Vec2 v = Facing(agent);
        turning_ = UpdateTurning(s, turning_);
        // The heading copies the avatar's facing as the keys turn it. The camera itself swings
        // along only after a recent follow; otherwise the target yaw stays and the latch in
        // turning_ keeps the heading updated.
        if (TurnKeyCondition(s) && turning_) {
            SetHeading(v);
            if (CharCliOwnHasRecentFollow())
                GmCamTurnTo(s, v);
        }
        buffs_.Limits(s);
        GmCamPlace(s, dt, 1.5f, focus, v, GMCAM_FOV);
        return 1;
    }
    void OnMouse(CameraState* s, uint32_t buttons, float dx, float dy) override
    {
        GmCamStandardMouse(s, buttons, dx, dy);
        HeadingFromCamera(s);
    }
    void OnZoom(CameraState* s, int32_t steps) override
    {
        GmCamFirstPerson* const fp = GmCamGetFirstPerson();
        if (fp->on) {
            CountZoomOuts(steps);
            return;
        }
        GmCamStandardZoom(s, steps);
        HeadingFromCamera(s);
        // An exact comparison: only a target distance of precisely 25, the lower limit without the
        // look-ahead buff, enters first person. From the next Update on, Limits narrows the range
        // to 1 to 2.
        if (s->targetDistance == 25)
            fp->on = true;
    }

private:
    // Starts true, so turn keys already in use when the mode is built drive the heading at once,
    // without waiting for the camera to line up first.
    bool turning_ = true;
};

// ---- Mode 1 ---------------------------------------------------------------------------

class CCamCutScene final : public CCamMode {
public:
    // The agent is ignored, so the cut-scene camera works without any avatar. The field of view
    // starts at 0, which doubles as the sign that no camera data came; NaN is not equal to 0 and
    // needs the separate finite test.
    uint32_t Update(CameraState* s, float dt, uint32_t) override
    {
        Vec3 eye{}, target{};
        float fieldOfView = 0;
        uint32_t flags = 0;
        CiCliGetCamera(&eye, &target, dt, &fieldOfView, &flags);
        uint32_t placed = 0;
        if (fieldOfView == 0 || !std::isfinite(fieldOfView)) {
            // The cut-scene's data gave no field of view: the last view stays.
            if (!logged_) {
                logged_ = true;
                LogMsg(LOG_LEVEL_WARNING, "GmCam: cut-scene camera without a field of view; the last view is kept");
            }
        } else {
            if (flags & CICLI_CAMERA_GLIDE) {
                // The look-behind eye is the eye reflected horizontally through the target at the
                // same height: target (100, 0) and eye (40, 0, -50) give (160, 0, -50). The hard
                // cut below uses the plain eye for both.
                const Vec3 mirrored = {2 * target.x - eye.x, 2 * target.y - eye.y, eye.z};
                GmCamSmoothAround(&s->eye, dt, GMCAM_UNSET, eye, target, true);
                GmCamSmoothAround(&s->lookBehind, dt, GMCAM_UNSET, mirrored, target, true);
                GmCamSmoothPoint(&s->target, dt, GMCAM_UNSET, 10, target, true);
                s->fieldOfView.target = fieldOfView;
                // Closes a share of the remaining gap each frame: half of it at dt 0.05, and all
                // of it from dt 0.1 on, where the clamp prevents overshooting.
                s->fieldOfView.current += (fieldOfView - s->fieldOfView.current) * GmCamClamp01(dt * 10);
            } else {
                // A cut must not glide, so current and target values are set together and no
                // smoothing is left over from the previous shot.
                s->eye.current = s->eye.target = eye;
                s->lookBehind.current = s->lookBehind.target = eye;
                s->target.current = s->target.target = target;
                s->fieldOfView.current = s->fieldOfView.target = fieldOfView;
            }
            placed = 1;
        }
        // The end of the cut-scene camera rebuilds the mode: this object is
        // gone after the request.
        if (flags & CICLI_CAMERA_ENDED)
            GmCamSetRequest(0, 0);
        // placed is a local variable and can still be returned after the request has destroyed
        // this object; a member could not be read here.
        return placed;
    }
    void OnZoom(CameraState*, int32_t) override {}

private:
    bool logged_ = false;
};

// ---- Mode 2 ---------------------------------------------------------------------------

class CCamDeath final : public CCamMode {
public:
    CCamDeath(CameraState* s, const Vec2& v)
    {
        const float y0 = GmCamViewYaw(s);
        const float a = GmCamAngle(v);
        // Picks the shorter way round from the view yaw to the facing. From 0 to 1 gives +1. From
        // -3 to 3 the plain difference is 6, more than pi, so the sign flips to -1 and the orbit
        // crosses the seam instead of going almost all the way round.
        sign_ = ((a > y0) != (std::fabs(a - y0) < GMCAM_PI)) ? -1.0f : 1.0f;
        s->minDistance = 150;
        GmCamSetPitchCurve(s, 150, 0.2617994f, 700, 0.7853982f);
        s->targetHeightOffset = 0;
        // Also clears the remember flag, so the orbit's yaw and distance do not replace the user's
        // saved view, which the follow modes restore later.
        GmCamSetView(s, y0, 700);
    }

    uint32_t Update(CameraState* s, float dt, uint32_t agent) override
    {
        if (!HasAvatar(agent))
            return 0;
        // 0.04 radians a second is about 2.3 degrees, so a full circle takes some 157 seconds.
        if (orbiting_)
            GmCamSetTargetYaw(s, s->targetYaw + dt * sign_ * 0.04f, false);
        AvStatus status;
        AvGetStatus(agent, &status);
        const float wanted = (status.flags & 0x10) ? 0 : -0.92f * AvGetHeight(agent);
        const float step = 100 * dt;
        // Moves the offset by at most 100 units a second, so a change of status flag 0x10 slides
        // the view up or down instead of jerking it. For an avatar 80 high, going from 0 to -73.6
        // takes about 0.74 seconds.
        height_ += std::clamp(wanted - height_, -step, step);
        s->targetHeightOffset = height_;
        GmCamPlace(s, dt, 0.2f, Position(agent), Facing(agent), GMCAM_FOV);
        return 1;
    }
    void Leave(CameraState* s) override { s->minDistance = 25; }
    void OnMouse(CameraState* s, uint32_t buttons, float dx, float dy) override
    {
        StopOrbit(s);
        GmCamStandardMouse(s, buttons, dx, dy);
    }
    void OnZoom(CameraState* s, int32_t steps) override
    {
        StopOrbit(s);
        GmCamStandardZoom(s, steps);
    }

private:
    // The first mouse or zoom input ends the orbit for the life of this object. Pitch mode 1 also
    // releases the pitch from the curve set in the constructor, which would otherwise keep
    // deciding it.
    void StopOrbit(CameraState* s)
    {
        orbiting_ = false;
        s->pitchMode = 1;
    }

    float sign_ = 1;
    bool orbiting_ = true;
    float height_ = 0;
};

// ---- Mode 3 ---------------------------------------------------------------------------

class CCamFree final : public CCamMode {
public:
    explicit CCamFree(CameraState* s)
    {
        focus_ = s->eye.current;
        // An unset eye is infinite, and no later movement could bring the focus back from
        // infinity, so the view target or, failing that, the origin is taken.
        if (GmCamIsUnset(focus_.x))
            focus_ = GmCamIsUnset(s->target.current.x) ? Vec3{0, 0, 0} : s->target.current;
        s->targetHeightOffset = 0;
        GmCamRestoreUserView(s);
        // Both flags and the terrain update mode outlive this object, so Leave has to undo them;
        // otherwise the next mode would go on without sight test and ground clamp.
        s->flags |= GMCAM_NO_SIGHT | GMCAM_NO_GROUND;
        MapSetTerrainUpdateMode(MAP_TERRAIN_UPDATE_CAMERA);
    }

    uint32_t Update(CameraState* s, float dt, uint32_t agent) override
    {
        if (!HasAvatar(agent))
            return 0;
        const uint32_t k = GmCamGetFreeKeys();
        const float factor = GmCamGetFreeSpeedFactor();
        // 1. Turning, at once.
        const float turn = dt * turnSpeed_ * 0.0008726647f;
        // One unit of turn speed is 0.05 degrees a second, so speed 50 turns by 2.5 degrees and
        // 5000 by 250 degrees a second. Each key is tested on its own, so opposite keys held
        // together cancel out.
        if (k & 0x080)
            GmCamSetTargetYaw(s, s->targetYaw + turn, true);
        if (k & 0x100)
            GmCamSetTargetYaw(s, s->targetYaw - turn, true);
        if (k & 0x200)
            GmCamSetTargetPitch(s, s->targetPitch + turn, true);
        if (k & 0x400)
            GmCamSetTargetPitch(s, s->targetPitch - turn, true);
        // 2. Moving along the line of sight.
        Vec3 d = {0, 0, 0};
        // Subtracting two unset points would give NaN, which would stay in focus_ for good. Until
        // both points exist, or when they coincide, d is zero and the keys along and across the
        // line of sight do nothing.
        if (!GmCamIsUnset(s->eye.current.x) && !GmCamIsUnset(s->target.current.x)) {
            d = {s->target.current.x - s->eye.current.x, s->target.current.y - s->eye.current.y,
                 s->target.current.z - s->eye.current.z};
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = length > 0 ? Vec3{d.x / length, d.y / length, d.z / length} : Vec3{0, 0, 0};
        }
        const float m = moveSpeed_ * dt;
        if (k & 0x001)
            focus_ = {focus_.x + m * d.x, focus_.y + m * d.y, focus_.z + m * d.z};
        if (k & 0x002)
            focus_ = {focus_.x - m * d.x, focus_.y - m * d.y, focus_.z - m * d.z};
        // The sideways direction is the horizontal part of d turned by 90 degrees and is not
        // scaled back to length 1, so a steep view slows it: with d = (0.6, 0, 0.8) the step is
        // 0.6 of m.
        if (k & 0x004) {
            focus_.x += m * -d.y;
            focus_.y += m * d.x;
        }
        if (k & 0x008) {
            focus_.x += m * d.y;
            focus_.y += m * -d.x;
        }
        // Height changes at a fifth of the move speed, along the world's vertical whatever the
        // view; less z is higher up.
        if (k & 0x010)
            focus_.z -= 0.2f * m;
        if (k & 0x020)
            focus_.z += 0.2f * m;
        // 3. Speeds ramp up while a key is held and fall back after.
        moveSpeed_ = Ramp(moveSpeed_, (k & 0x03F) != 0, factor, dt);
        // The masks gather the six moving and the four turning keys, so the two speeds ramp
        // independently; 0x040 belongs to neither. The new speeds take effect in the next frame,
        // as this frame's steps are already done.
        turnSpeed_ = Ramp(turnSpeed_, (k & 0x780) != 0, factor, dt);
        // 4. Limits.
        SetLimits(s, 25, 750);
        // 5. The debug line, once per press of Alt.
        if (k & 0x040) {
            if (!latch_) {
                latch_ = true;
                ShowDebugLine(s);
            }
        } else {
            latch_ = false;
        }
        // 6. Placement.
        GmCamPlace(s, dt, 1.5f, focus_, Vec2{1, 0}, GMCAM_FOV);
        return 1;
    }
    void Leave(CameraState* s) override
    {
        MapSetTerrainUpdateMode(MAP_TERRAIN_UPDATE_NORMAL);
        s->flags &= ~(GMCAM_NO_SIGHT | GMCAM_NO_GROUND);
    }
    void OnMouse(CameraState* s, uint32_t buttons, float dx, float dy) override
    {
        GmCamStandardMouse(s, buttons, dx, dy);
        HeadingFromCamera(s);
    }
    void OnZoom(CameraState* s, int32_t steps) override
    {
        GmCamStandardZoom(s, steps);
        HeadingFromCamera(s);
    }

private:
    // With factor 1 a held key goes from 50 to 5000 in about 2.8 seconds and falls back in about
    // 1.4. The cap scales with the factor, so lowering it to 0.5 at full speed cuts a held key to
    // 2500 at once.
    static float Ramp(float speed, bool held, float factor, float dt)
    {
        if (held)
            return std::min(speed + 1750 * factor * dt, 5000 * factor);
        return std::max(speed - 3500 * factor * dt, 50 * factor);
    }

    void ShowDebugLine(const CameraState* s) const
    {
        const Vec3& t = s->target.current;
        const Vec3& e = s->eye.current;
        const float dx = t.x - e.x, dy = t.y - e.y, dz = t.z - e.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Taking off pi gives the direction from target to eye, in -360 to 0 degrees, which is
        // then moved up into 0 to 360. A view along +x therefore shows 180.
        float yaw = (std::atan2(dy, dx) - GMCAM_PI) * 57.295776f;
        if (yaw < 0)
            yaw += 360;
        // Rounding can push the quotient slightly past 1, where asin gives NaN, hence the clamp.
        // Positive values look down.
        const float pitch = distance > 0 ? std::asin(std::clamp(dz / distance, -1.0f, 1.0f)) * 57.295776f : 0;
        char line[257];
        std::snprintf(line, sizeof(line),
                      "TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, %.0f)    "
                      "ViewDistance: (%.0f)    Fov: (%.0f)",
                      double(t.x), double(t.y), double(t.z), double(e.x), double(e.y), double(e.z), double(yaw),
                      double(pitch), double(distance), double(s->fieldOfView.current * 57.295776f));
        // Has the same size as line, which snprintf cuts to 256 characters and a terminator, so
        // the copy and its closing zero always fit.
        char16_t wide[257];
        size_t i = 0;
        for (; line[i] != 0; ++i)
            wide[i] = char16_t(static_cast<unsigned char>(line[i]));
        wide[i] = 0;
        CommCliShowText(10, TextEncodeIdArgs(8, 7, static_cast<const char16_t*>(wide), 0));
    }

    // The leading :: names the function declared in the header. Without it the friend would be a
    // different function inside the unnamed namespace, and the real one could not read the private
    // speeds.
    friend bool ::GmCamGetFreeSpeeds(const CCamMode*, float*, float*);

    Vec3 focus_;
    float moveSpeed_ = 50;
    float turnSpeed_ = 50;
    bool latch_ = false;
};

// ---- Modes 4 and 5 --------------------------------------------------------------------

class CCamMoving final : public CCamFollowing {
public:
    // Unlike mode 0 there is no turn here, because Update turns the camera to the heading in every
    // frame with settled input.
    explicit CCamMoving(CameraState* s) { GmCamRestoreUserView(s); }

    uint32_t Update(CameraState* s, float dt, uint32_t agent) override
    {
        if (!HasAvatar(agent))
            return 0;
        LeaveFirstPerson(this, s, dt);
        const Vec3 focus = buffs_.Focus(agent, 0.92f);
        const Vec2 h = Heading();
        if (InputSettled(s) && !(s->flags & GMCAM_CAMERA_ONLY))
            GmCamTurnTo(s, h);
        IdleCreep(s, dt);
        buffs_.Limits(s);
        // Passes the player's own heading instead of the avatar's facing, and a rate of 8 against
        // 1.5 in mode 0, so the view follows a walking player much more tightly.
        GmCamPlace(s, dt, 8.0f, focus, h, GMCAM_FOV);
        return 1;
    }
    void OnMouse(CameraState* s, uint32_t buttons, float dx, float dy) override
    {
        GmCamStandardMouse(s, buttons, dx, dy);
        HeadingFromCamera(s);
    }
    void OnZoom(CameraState* s, int32_t steps) override
    {
        // First person can be left from this mode but not entered, as reaching distance 25 is not
        // tested. Zooming does not touch the heading either, unlike in mode 0.
        if (GmCamGetFirstPerson()->on)
            CountZoomOuts(steps);
        else
            GmCamStandardZoom(s, steps);
    }
};

class CCamSteered final : public CCamFollowing {
public:
    explicit CCamSteered(CameraState* s) { GmCamRestoreUserView(s); }

    uint32_t Update(CameraState* s, float dt, uint32_t agent) override
    {
        if (!HasAvatar(agent))
            return 0;
        const Vec3 focus = buffs_.Focus(agent, 0.92f);
        const Vec2 v = Facing(agent);
        // Does not look at the camera-only flag, as mode 4 does: once input has settled, the view
        // always swings behind the avatar.
        if (InputSettled(s))
            GmCamTurnTo(s, v);
        IdleCreep(s, dt);
        buffs_.Limits(s);
        GmCamPlace(s, dt, 0.8f, focus, v, GMCAM_FOV);
        return 1;
    }
    // Mouse and zoom are ignored while the mouse steers. A first person already on still narrows
    // the limits here, but zoom-outs are not counted, so it cannot be left from this mode.
    void OnMouse(CameraState*, uint32_t, float, float) override {}
    void OnZoom(CameraState*, int32_t) override {}
};

// ---- Modes 6 and 7 --------------------------------------------------------------------

// What the look-at and group modes share: the agent or the marker's point,
// the view limits and the look point's smoother.
class CCamLookBase : public CCamMode {
public:
    void Leave(CameraState* s) override
    {
        SetLimits(s, 25, 750);
        s->flags &= ~(GMCAM_NO_SIGHT | GMCAM_HOLD_HIGH);
    }

protected:
    CCamLookBase(CameraState* s, uint32_t agent, uint32_t marker, float min, float max, float nearPitch,
                 float farPitch, float viewDistance)
        : agent_(agent)
    {
        SetLimits(s, min, max);
        // Has to be read before GmCamSetView clears the flag. When it is already clear, as after
        // another look mode or the death orbit, pitch curve, yaw and distance carry on, so moving
        // from one subject to the next does not reset the view.
        const bool remember = (s->flags & GMCAM_REMEMBER) != 0;
        s->flags |= GMCAM_NO_SIGHT | GMCAM_HOLD_HIGH;
        if (remember) {
            GmCamSetPitchCurve(s, min, nearPitch, max, farPitch);
            s->targetHeightOffset = 0;
            GmCamSetView(s, GmCamViewYaw(s), viewDistance);
        }
        // A present avatar wins over the marker. The marker's height is looked up from the map at
        // its x, y and plane; either way the look point is then raised by 100.
        if (HasAvatar(agent)) {
            point_ = Position(agent);
        } else {
            // The core builds these modes without an agent only for a
            // marker the game state knows.
            ChCliMarker entry;
            CharCliGetMarkerEntry(marker, &entry);
            point_ = {entry.position.x, entry.position.y,
                      MapGetAltitude(entry.position.x, entry.position.y, entry.position.plane, 0)};
        }
        point_.z -= 100;
        // Starting from the point now being looked at lets the view travel to the new subject
        // instead of jumping there.
        look_.current = GmCamIsUnset(s->target.current.x) ? point_ : s->target.current;
        look_.target = point_;
    }

    uint32_t agent_;
    Vec3 point_;
    GmCamPointSmoother look_;
};

class CCamLookAt final : public CCamLookBase {
public:
    // Distances run from 150 to 1400 with the pitch going from 15 to 36 degrees; the view opens at
    // 700.
    CCamLookAt(CameraState* s, uint32_t agent, uint32_t marker)
        : CCamLookBase(s, agent, marker, 150, 1400, 0.2617994f, 0.6283185f, 700)
    {
    }

    uint32_t Update(CameraState* s, float dt, uint32_t agent) override
    {
        // The subject is fixed when the mode is built; following another agent takes a rebuild.
        ED_ASSERT(agent == agent_);
        // Without an avatar the last point is kept and the camera is still placed, which also
        // covers markers, whose agent does not have one.
        if (HasAvatar(agent)) {
            point_ = Position(agent);
            point_.z -= 100;
        }
        // Snapping is off, so even a subject that jumps 500 or more is approached gradually, a
        // quarter of the way at dt 0.1.
        GmCamSmoothPoint(&look_, dt, GMCAM_UNSET, 2.5f, point_, false);
        GmCamPlace(s, dt, 1.5f, look_.current, Vec2{0, 1}, GMCAM_FOV);
        return 1;
    }
};

class CCamGroup final : public CCamLookBase {
public:
    // Distances run from 500 to 2250 with the pitch going from 22.5 to 45 degrees; the view opens
    // at 500.
    CCamGroup(CameraState* s, uint32_t agent, uint32_t marker)
        : CCamLookBase(s, agent, marker, 500, 2250, 0.3926991f, 0.7853982f, 500), scratch_(64)
    {
    }

    uint32_t Update(CameraState* s, float dt, uint32_t agent) override
    {
        ED_ASSERT(agent == agent_);
        const bool avatar = HasAvatar(agent);
        // 1. The group around the agent.
        const Vec3 p = avatar ? Position(agent) : look_.target;
        Vec3 c = Centre(p, 0, 168, 0);
        // With no avatar and nobody near, Centre returns look_.target itself, which is already
        // raised. Raising it again would make the look point climb 100 every frame.
        if (c.x != look_.target.x || c.y != look_.target.y || c.z != look_.target.z)
            c.z -= 100;
        // 2. The others around, and the look direction towards them.
        const Vec3 o = Centre(c, 1000, 2000, agent != 0 ? AgGetAllegiance(agent) : 0);
        // Stays zero unless the mean of the others lies more than 1000 away. With nobody in the
        // ring the mean is c itself, and others spread evenly around average out near c, so
        // neither case turns the view.
        Vec2 u = {0, 0};
        float ahead = 0;
        if (std::hypot(o.x - c.x, o.y - c.y) > 1000) {
            const float eighth = GMCAM_PI / 4;
            // Rounding to steps of 45 degrees keeps the view from swaying as the others wander: 50
            // degrees becomes 45 and 70 becomes 90.
            const float angle = std::round(std::atan2(o.y - c.y, o.x - c.x) / eighth) * eighth;
            u = {std::cos(angle), std::sin(angle)};
            ahead = 600;
        }
        // 3. What the camera wants.
        const Vec3& e = s->eye.current;
        const float lookX = c.x + ahead * u.x, lookY = c.y + ahead * u.y;
        // The 600 ahead only steers the yaw; the look point itself stays on the group. Without an
        // eye yet, the target yaw is kept and the difference is zero.
        const float wantedYaw = GmCamIsUnset(e.x) ? s->targetYaw : std::atan2(lookY - e.y, lookX - e.x);
        const float dcx = c.x - look_.current.x, dcy = c.y - look_.current.y, dcz = c.z - look_.current.z;
        const float wantedDistance = dcx * dcx + dcy * dcy + dcz * dcz >= 2000.0f * 2000.0f ? 2250 : 500;
        const float wantedPitch = GmCamPitchCurve(s, wantedDistance);
        // 4. Turning faster while far off.
        const float difference = GmCamWrap(wantedYaw - s->targetYaw);
        // Inside 11.25 degrees the factor sinks by 1 a second to 0, so turning eases out and may
        // rest slightly off; outside it grows to at most 2.
        if (std::fabs(difference) <= 0.19634955f)
            turnFactor_ = std::max(0.0f, turnFactor_ - dt);
        else
            turnFactor_ = std::min(2.0f, turnFactor_ + dt);
        // 5. The camera takes over 2 to 7 seconds after the user's input.
        const float r = s->inputTimer >= 7 ? 1 : std::max(s->inputTimer - 2, 0.0f) * 0.2f;
        // For input 4.5 seconds ago r is 0.5, so at dt 0.05 the pitch and distance close 2.5
        // percent of their gap this frame. Without any input the timer is infinite and r is 1. The
        // cap at 1 keeps a long frame from overshooting.
        const float a = std::min(r * dt, 1.0f);
        const float b = std::min(r * turnFactor_ * dt, 1.0f);
        // 6. The targets.
        GmCamSetTargetYaw(s, s->targetYaw + b * difference, false);
        GmCamSetTargetPitch(s, s->targetPitch + a * (wantedPitch - s->targetPitch), false);
        GmCamSetTargetDistance(s, s->targetDistance + a * (wantedDistance - s->targetDistance), false);
        // 7. The look point follows faster while far from the group.
        if (dcx * dcx + dcy * dcy + dcz * dcz <= 28224)
            followFactor_ = std::max(0.0f, followFactor_ - dt);
        else
            followFactor_ = std::min(2.0f, followFactor_ + dt);
        // 8. The look point moves, no faster than the distance allows.
        const float limit = std::min(std::pow(s->targetDistance * 0.002f, 2.0f), 6.0f) * 300;
        // The speed limit grows with the square of the target distance: 300 units a second at 500,
        // 1200 at 1000, and 1800 from about 1225 on. The follow factor builds up only beyond 168
        // units (28224 is 168 squared), so near the group the look point comes to rest.
        GmCamSmoothPoint(&look_, dt, limit, followFactor_ * 0.8f, c, false);
        // 9. Placement.
        GmCamPlace(s, dt, 1.5f, look_.current, Vec2{0, 1}, GMCAM_FOV);
        return 1;
    }

private:
    // The mean position of the agents whose horizontal distance from c lies
    // in [inner, outer] (allegiance skip excluded when nonzero); c for none.
    Vec3 Centre(const Vec3& c, float inner, float outer, uint32_t skip)
    {
        const float rect[4] = {c.x - outer, c.y - outer, c.x + outer, c.y + outer};
        // Both searches of a frame share this list, so the ids of the one before must go first.
        scratch_.Shrink(0);
        AvCollectInRect(rect, 136, &scratch_);
        Vec3 sum = {0, 0, 0};
        uint32_t n = 0;
        for (uint32_t i = 0; i < scratch_.count; ++i) {
            const uint32_t other = scratch_[i];
            if (skip != 0 && AgGetAllegiance(other) == skip)
                continue;
            if (!AvExists(other))
                continue;
            const Vec3 q = Position(other);
            // The rectangle reaches past the circle at its corners, so the true horizontal
            // distance is tested again.
            const float d = std::hypot(q.x - c.x, q.y - c.y);
            if (d >= inner && d <= outer) {
                sum = {sum.x + q.x, sum.y + q.y, sum.z + q.z};
                ++n;
            }
        }
        // Returning c unchanged for an empty result avoids dividing by zero and is what Update's
        // exact comparison with look_.target relies on.
        return n == 0 ? c : Vec3{sum.x / float(n), sum.y / float(n), sum.z / float(n)};
    }

    float turnFactor_ = 1;
    float followFactor_ = 1;
    TArray<uint32_t> scratch_;
};

// ---- Mode 8 ---------------------------------------------------------------------------

class CCamPair final : public CCamMode {
public:
    explicit CCamPair(CameraState* s)
    {
        GmCamRestoreUserView(s);
        SetLimits(s, 25, 750);
    }

    uint32_t Update(CameraState* s, float dt, uint32_t agent) override
    {
        if (!HasAvatar(agent))
            return 0;
        // Looked up anew every frame, so the framing starts and ends as the partner appears or
        // goes, without a rebuild.
        const uint32_t partner = Partner();
        const float head = 0.92f * AvGetHeight(agent);
        Vec3 p = Position(agent);
        p.z -= head;
        const Vec2 v = Facing(agent);
        turning_ = UpdateTurning(s, turning_);
        const bool keys = TurnKeyCondition(s);
        if (partner == 0) {
            if (keys && turning_)
                SetHeading(v);
            SetLimits(s, 25, 750);
            GmCamPlace(s, dt, 1.5f, p, v, GMCAM_FOV);
            return 1;
        }
        Vec3 q = Position(partner);
        // Raised by the player's head height, not the partner's own, so both points lie equally
        // far above their positions.
        q.z -= head;
        SetLimits(s, 600, 800);
        const Vec3 mid = {(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
        // Turns the line from player to partner by -11.5 degrees, so the camera looks slightly
        // across it rather than straight along it: (1, 0) becomes about (0.98, -0.20).
        const float a = -0.2007129f;
        const float wx = q.x - p.x, wy = q.y - p.y;
        const Vec2 w = {wx * std::cos(a) - wy * std::sin(a), wx * std::sin(a) + wy * std::cos(a)};
        // The camera swings to the pair's line only while the turn keys are the latest action and
        // the mouse has rested; otherwise the user's yaw stands.
        if (keys && InputSettled(s))
            GmCamTurnTo(s, w);
        GmCamPlace(s, dt, 1.5f, mid, w, GMCAM_FOV);
        return 1;
    }
    void OnMouse(CameraState* s, uint32_t buttons, float dx, float dy) override
    {
        s->pitchMode = 1;
        GmCamStandardMouse(s, buttons, dx, dy);
    }
    void OnZoom(CameraState* s, int32_t steps) override
    {
        s->pitchMode = 1;
        GmCamStandardZoom(s, steps);
    }

private:
    // The partner: the first kind-128 agent of the partner allegiance, else
    // the first kind-8 agent; 0 for none.
    static uint32_t Partner()
    {
        TArray<uint32_t> list(16);
        AvCollect(128, &list);
        uint32_t partner = 0;
        for (uint32_t i = 0; i < list.count && partner == 0; ++i)
            if (AgGetAllegiance(list[i]) == kAllegiancePartner)
                partner = list[i];
        if (partner == 0) {
            // Without emptying the list, element 0 could be a kind-128 agent that the first search
            // had already passed over.
            list.Shrink(0);
            AvCollect(8, &list);
            if (list.count != 0)
                partner = list[0];
        }
        // Existence is checked only for the agent chosen; when it has no avatar the answer is 0
        // and no further candidate is tried.
        return partner != 0 && AvExists(partner) ? partner : 0;
    }

    // Starts false, so the camera must first line up with the heading before the turn keys drive
    // it, unlike in mode 0.
    bool turning_ = false;
};

} // namespace

// The caller owns the new object. Several constructors write limits, flags and targets into state,
// so the old mode's Leave has to run before this call or it would undo them. Mode 0 and any number
// without a case get the follow camera.
CCamMode* GmCamCreateMode(uint32_t mode, CameraState* state, uint32_t agent, uint32_t marker)
{
    switch (mode) {
    case 1: return new CCamCutScene();
    case 2: return new CCamDeath(state, Facing(agent));
    case 3: return new CCamFree(state);
    case 4: return new CCamMoving(state);
    case 5: return new CCamSteered(state);
    case 6: return new CCamLookAt(state, agent, marker);
    case 7: return new CCamGroup(state, agent, marker);
    case 8: return new CCamPair(state);
    default: return new CCamFollow(state);
    }
}

bool GmCamGetFreeSpeeds(const CCamMode* mode, float* move, float* turn)
{
    // The cast of a null mode is null as well, so null and every other mode answer false with both
    // outputs untouched.
    const auto* const free = dynamic_cast<const CCamFree*>(mode);
    if (free == nullptr)
        return false;
    *move = free->moveSpeed_;
    *turn = free->turnSpeed_;
    return true;
}
