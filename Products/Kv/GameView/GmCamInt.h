// GmCamInt: what the camera core and its modes share: the CameraState the
// modes steer, the placement step and its helpers, the smoothers, the noise
// generator, the camera mode base class and the camera-wide values that
// outlive the mode objects (first person, the free camera's keys).
//
// Invariants: a value is unset when it holds +infinity (a timer that is
// unset stays unset when it grows); the target distance lies within
// [min distance, max distance] after every placement; the mode object is
// only replaced by a rebuild (GmCamSetRequest, GmCamFollowAgent,
// GmCamLookAtMarker, GmCamOnAgentRemoved, GmCamReset), which runs the old
// object's Leave first. A mode's Update may set a request (the cut-scene's
// end) and so destroy itself: it touches no member after that.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"

constexpr float GMCAM_UNSET = std::numeric_limits<float>::infinity();
constexpr float GMCAM_PI = 3.14159265f;
constexpr float GMCAM_FOV = 1.3089969f;   // 75 degrees, vertical

inline bool GmCamIsUnset(float value) { return value == GMCAM_UNSET; }

// State flags.
enum : uint32_t {
    GMCAM_CAMERA_ONLY = 0x01,   // mouse rotation turns only the camera
    GMCAM_INVERT = 0x02,        // invert the vertical mouse motion
    GMCAM_NO_SIGHT = 0x04,      // no sight test
    GMCAM_HOLD_HIGH = 0x08,     // both eyes at least 100 above the ground under them
    GMCAM_NO_GROUND = 0x10,     // no ground clamp, no terrain pitch test
    GMCAM_REMEMBER = 0x20,      // copy target yaw and distance into the saved ones
};

// A point moving towards a target point; unset while current.x is unset.
struct GmCamPointSmoother {
    Vec3 current{GMCAM_UNSET, GMCAM_UNSET, GMCAM_UNSET};
    Vec3 target{GMCAM_UNSET, GMCAM_UNSET, GMCAM_UNSET};
};
struct GmCamValueSmoother {
    float current = GMCAM_FOV;
    float target = GMCAM_FOV;
};

struct CameraState {
    uint32_t pitchMode = 1;            // 0: pitch follows the curve; 1: free pitch
    float curveFarPitch = 0.5235988f;
    float curveNearPitch = -0.3926991f;
    float curveFarDistance = 750;
    float curveNearDistance = 25;
    float yaw = GMCAM_UNSET;
    float pitch = 0;
    float distance = 400;
    float heightOffset = 0;
    uint32_t flags = 0;
    float savedYaw = GMCAM_UNSET;
    float savedDistance = 400;
    float smoothingRate = 1.5f;
    float turnKeyTimer = GMCAM_UNSET;
    float inputTimer = GMCAM_UNSET;
    float moveOrderTimer = GMCAM_UNSET;
    float targetPickTimer = GMCAM_UNSET;
    float resetTimer = 0;
    float zoomTimer = GMCAM_UNSET;
    float targetYaw = GMCAM_UNSET;
    float targetPitch = 0.224f;
    float targetDistance = 400;
    float maxDistance = 750;
    float minDistance = 25;
    float targetHeightOffset = 0;
    GmCamPointSmoother eye;
    GmCamPointSmoother lookBehind;
    GmCamPointSmoother target;
    GmCamValueSmoother fieldOfView;
    TArray<Vec3> samples;              // scratch of the terrain pitch test
};

// The state reset: yaw and saved yaw unset, smoothing rate 1.5, reset timer
// 0, target height offset 0, flag 0x01 cleared, field of view 75 degrees,
// the three point smoothers unset.
void GmCamStateReset(CameraState* state);

// The placement step: turns yaw, pitch, distance and the focus into eye
// points kept clear of terrain and scenery and moves the smoothers.
void GmCamPlace(CameraState* state, float dt, float rate, const Vec3& focus, const Vec2& facing, float fieldOfView);
// The pitch curve of a distance.
float GmCamPitchCurve(const CameraState* state, float distance);
// Replaces the curve's four values; the pitch then follows the curve.
void GmCamSetPitchCurve(CameraState* state, float nearDistance, float nearPitch, float farDistance, float farPitch);
// The pitch towards an eye at distance along -u from focus, raised so that
// the line of sight keeps clear of the terrain.
float GmCamTerrainPitch(CameraState* state, const Vec2& u, float pitch, float distance, const Vec3& focus);
// Lifts eye out of the terrain by a sphere of radius swept down onto it.
void GmCamTerrainLift(Vec3* eye, float radius);

// Target value changes; atOnce also moves the current value.
void GmCamSetTargetYaw(CameraState* state, float yaw, bool atOnce);
void GmCamSetTargetPitch(CameraState* state, float pitch, bool atOnce);
void GmCamSetTargetDistance(CameraState* state, float distance, bool atOnce);
// Target yaw := the angle of direction (not at once).
void GmCamTurnTo(CameraState* state, const Vec2& direction);
// Target distance and yaw := the saved ones; flag 0x20 set.
void GmCamRestoreUserView(CameraState* state);
// Flag 0x20 cleared; target yaw and distance set (not at once).
void GmCamSetView(CameraState* state, float yaw, float distance);
// The yaw of the current view: from the eye smoother's point to the target
// smoother's, or the yaw (target yaw) while they are unset.
float GmCamViewYaw(const CameraState* state);

// The standard mouse and zoom handlers of the base mode.
void GmCamStandardMouse(CameraState* state, uint32_t buttons, float dx, float dy);
void GmCamStandardZoom(CameraState* state, int32_t steps);

// Point smoother step: snaps when the new target is 500 or more from the
// stored one (with snap); otherwise moves by clamp(dt x rate, 0, 1) of the
// way, at most speedLimit x dt (unset: no limit).
void GmCamSmoothPoint(GmCamPointSmoother* smoother, float dt, float speedLimit, float rate, const Vec3& point,
                      bool snap);
// The cut-scene variant: distance, horizontal angle and elevation around
// centre move by clamp(dt x 10, 0, 1) of the way.
void GmCamSmoothAround(GmCamPointSmoother* smoother, float dt, float speedLimit, const Vec3& point,
                       const Vec3& centre, bool snap);

// Angles and vectors.
float GmCamWrap(float angle);   // into [-pi, pi]
inline float GmCamAngle(const Vec2& v) { return std::atan2(v.y, v.x); }
inline float GmCamClamp01(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

// The smooth shake's generator.
struct GmCamNoise {
    float amplitude = 0;
    float period = 0;
    float phase = 0;
    Vec3 p[3] = {};
};
void GmCamNoiseInit(GmCamNoise* noise, float amplitude, float period);
void GmCamNoiseAdvance(GmCamNoise* noise);
void GmCamNoiseStep(GmCamNoise* noise, float dt);
Vec3 GmCamNoiseValue(const GmCamNoise* noise);
// A vector whose components are each uniform in [-amplitude/2, amplitude/2),
// drawn from the camera's generator (seeded by GmCamSeedRandom).
Vec3 GmCamRandomVector(float amplitude);
void GmCamSeedRandom(uint32_t seed);

// The base of the camera modes; the seven operations in slot order.
class CCamMode {
public:
    virtual ~CCamMode() = default;
    // Nonzero when it placed the camera.
    virtual uint32_t Update(CameraState* state, float dt, uint32_t agent) = 0;
    virtual void OnBuffAdded(uint32_t skill);
    virtual void Leave(CameraState* state);
    virtual void OnMouse(CameraState* state, uint32_t buttons, float dx, float dy);
    virtual void OnZoom(CameraState* state, int32_t steps);
    virtual void OnBuffRemoved(uint32_t skill);
};

// Builds mode number (0-8) for the state; modes 6 and 7 take the agent and
// the marker, mode 2 the agent's facing. Never null.
CCamMode* GmCamCreateMode(uint32_t mode, CameraState* state, uint32_t agent, uint32_t marker);

// First person, shared by modes 0, 4 and 5.
struct GmCamFirstPerson {
    bool on = false;
    float zoomOuts = 0;
};
GmCamFirstPerson* GmCamGetFirstPerson();
// The free camera's key word and speed factor (GmCamOnKeyDown/Up).
uint32_t GmCamGetFreeKeys();
float GmCamGetFreeSpeedFactor();
// The buff table holds a buff of skill.
bool GmCamHasBuffSkill(uint32_t skill);
// The buff table's bucket count, and its entries in insertion order (up to
// max of them written; the count held is returned).
uint32_t GmCamBuffBucketCount();
uint32_t GmCamListBuffs(uint32_t max, uint32_t* buffIds, uint32_t* skills);

// Inspection of the camera object (the game view's debug display, tests):
// its state, the mode number, the mode object (null when none), the smooth
// shake's generator with its period and the seconds of shake left.
CameraState* GmCamGetState();
uint32_t GmCamGetModeNumber();
CCamMode* GmCamGetMode();
const GmCamNoise* GmCamGetShakeNoise(float* period, float* remaining);
// The free camera's move and turn speeds; false when mode is not the free
// camera.
bool GmCamGetFreeSpeeds(const CCamMode* mode, float* move, float* turn);
