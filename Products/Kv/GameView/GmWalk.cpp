// GmWalk: the player's walking. Keys set key states; the per-frame step
// turns them (and the mouse walk) into the character client's moves, turns
// and stops, resending a held move only when its direction drifted or its
// target comes near; between sends the local prediction follows the keys.
#include "Products/Kv/GameView/GmWalk.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Agent/AvWalk.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapWalk.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"

namespace {

// Marks a missing target. Infinity equals no finite coordinate, so a new move is not mistaken for
// a repeat of the last one. In turnTime it means the slow start is already over.
constexpr float kUnset = std::numeric_limits<float>::infinity();
// Plane value of a target made from a direction. It keeps such a target from matching a clicked
// ground point at the same x and y.
constexpr uint32_t kDirectionPlane = 0xFFFFFFFFu;
// A held move aims 768 ahead and is renewed once less than kNearTarget remains, so in a straight
// line that is after about 512 units.
constexpr float kMoveDistance = 768;
constexpr float kTurnAroundDistance = 2;
constexpr float kFullTurn = 2.0943952f;    // 120 degrees per second
constexpr float kTapSeconds = 0.2f;
constexpr uint32_t kSteerFirstMs = 750;
constexpr uint32_t kSteerAgainMs = 250;
constexpr uint32_t kTurnAroundMs = 500;
constexpr uint32_t kPredictMs = 49;
constexpr float kNearTarget = 256;
// Squared length of the difference between two unit vectors; 0.0003 is an angle of about one
// degree.
constexpr float kDrift = 0.0003f;
constexpr uint32_t kCameraMoving = 3;
constexpr uint32_t kCameraSteered = 5;
// The game view's far plane: a click reaches the ground this far ahead.
constexpr float kViewFar = 50000.0f;

// OPT_CANCELLED suppresses key turning, aligning to the camera and mouse steering until the next
// key or mouse input clears it. It does not clear held keys.
enum : uint32_t { OPT_DOUBLE_TAP = 0x01, OPT_CANCELLED = 0x02 };
// Key states; the tap timers carry the slot of their key.
enum : uint32_t { KEY_AUTORUN, KEY_FORWARD, KEY_BACKWARD, KEY_STRAFE145, KEY_STRAFE146, KEY_TURN162, KEY_TURN163, KEY_COUNT };

// The one state shared by input handlers and the per-frame step. Handlers mostly record what is
// wanted, and GmWalkUpdate acts on it.
struct WalkState {
    uint32_t player = 0;
    uint32_t options = 0;
    // Each entry is 0 or 1, because KeyStep adds and subtracts them as signs.
    uint32_t keys[KEY_COUNT] = {};
    // Nonzero while the tap timer of that key runs; a second press in that time counts as a double
    // tap.
    uint32_t taps[KEY_COUNT] = {};
    uint32_t lastSend = 0;
    // The rate last passed to CharCliTurnKeys, kept so that an unchanged rate is not passed again.
    float turnRate = 0;
    // Time of the click or of the last steering step. 0 means that no steering clock runs, so a
    // clock reading of 0 is stored as 1 when a walk begins.
    uint32_t walkStart = 0;
    uint32_t mouse = 0;
    Vec2 screen{0, 0};
    // The target last sent and remembered. Predicted moves leave it alone, so drift is measured
    // against what the server was told.
    GmWalkPoint last{kUnset, kUnset, 0, 0};
    bool turnAround = false;
    uint32_t turnAroundTime = 0;
    bool steering = false;
    bool moving = false;
    // The signs and the scaled turn of the previous key step. A difference from the current ones
    // triggers a send, including the stop after the last key is released.
    int32_t prevForward = 0;
    int32_t prevStrafe = 0;
    float prevTurn = 0;
    // Seconds spent turning while moving, which select the turn speed in KeyStep.
    float turnTime = 0;
};

WalkState g_walk;

uint32_t Now()
{
    return TimeGetMs();
}

bool Cancelled()
{
    return (g_walk.options & OPT_CANCELLED) != 0;
}

// The own player's agent when control is on and the agent has an avatar; else 0.
uint32_t PlayerAgent()
{
    if (g_walk.player == 0)
        return 0;
    const uint32_t agent = CharCliGetPlayerAgent(g_walk.player);
    return agent != 0 && AvExists(agent) ? agent : 0;
}

void TapExpired(const EvtEvent*, const void* data)
{
    uint32_t slot = 0;
    std::memcpy(&slot, data, sizeof slot);
    ED_ASSERT(slot < KEY_COUNT);
    if ((g_walk.options & OPT_DOUBLE_TAP) != 0)
        g_walk.taps[slot] = 0;
}

// Restarts the 0.2 second window; killing the old timer first keeps it from ending the new window
// early.
void ArmTap(uint32_t slot)
{
    EvtKillTimer(TapExpired, slot);
    EvtSetTimer(TapExpired, slot, kTapSeconds);
    g_walk.taps[slot] = 1;
}

void DisarmTap(uint32_t slot)
{
    if (g_walk.taps[slot] != 0)
        EvtKillTimer(TapExpired, slot);
    g_walk.taps[slot] = 0;
}

float LengthSq(float x, float y)
{
    return x * x + y * y;
}

// The unit vector of (x, y); false for a zero vector.
bool Unit(float x, float y, Vec2* out)
{
    const float length = std::sqrt(LengthSq(x, y));
    // Written as a negated comparison so that a NaN length is refused too. The output stays
    // untouched on failure.
    if (!(length > 0) || !std::isfinite(length))
        return false;
    *out = Vec2{x / length, y / length};
    return true;
}

// The camera's view direction in x and y, normalised; the heading when the
// camera looks straight down.
Vec2 ViewDirection(const Vec2& heading)
{
    Vec3 view{};
    GmCamGetViewDirection(&view, 0);
    Vec2 d{};
    return Unit(view.x, view.y, &d) ? d : heading;
}

// The ground point under the screen point (projected coordinates of the
// game view, -1..1 with y up). The ray is built from the camera's current
// view, the one the world is drawn with: the transform stacks at input time
// hold the interface's projection, not the world's. The world's projection
// is the game view's perspective (its field of view spanning the diagonal,
// its far plane at kViewFar), looked at from the eye with up (0, 0, -1).
bool GroundPoint(const Vec2& screen, Vec3* hit, uint32_t* plane)
{
    Vec3 eye{};
    Vec3 segment{};
    if (!GmWalkCameraRay(screen.x, screen.y, &eye, &segment))
        return false;
    return MapIntersectSegment(&eye, &segment, hit, plane);
}

void SetTurnRate(float rate)
{
    if (rate == g_walk.turnRate)
        return;
    g_walk.turnRate = rate;
    CharCliTurnKeys(rate);
}

// Moves from p along v for distance; with remember the server is told and
// the target kept.
void MoveInDirection(const Vec3& p, float vx, float vy, float distance, int32_t forward, int32_t strafe, bool remember)
{
    Vec2 u{};
    if (!Unit(vx, vy, &u))
        return;
    const float tx = p.x + distance * u.x;
    const float ty = p.y + distance * u.y;
    // The exact same target is not sent twice. The plane must match as well, so a walk to a ground
    // point does not suppress a key move.
    if (g_walk.last.x == tx && g_walk.last.y == ty && g_walk.last.plane == kDirectionPlane)
        return;
    if (remember)
        g_walk.last = GmWalkPoint{tx, ty, kDirectionPlane, 0};
    const float direction[2] = {u.x, u.y};
    CharCliSendMoveKeys(direction, forward, distance, strafe, remember);
}

void Stop()
{
    // Forgetting the target lets the next move go out even if it aims at the same point as before
    // the stop.
    g_walk.last = GmWalkPoint{kUnset, kUnset, 0, 0};
    CharCliSyncActionPosition();
}

void SetCamera(bool* flag, uint32_t slot, bool on)
{
    // The camera gets a request only when the flag changes, so this can be called on each frame.
    if (*flag != on)
        GmCamSetRequest(slot, on ? 1 : 0);
    *flag = on;
}

// The unit direction from p to the last target; false when unset.
bool ToLastTarget(const Vec3& p, Vec2* out)
{
    if (!std::isfinite(g_walk.last.x) || !std::isfinite(g_walk.last.y))
        return false;
    return Unit(g_walk.last.x - p.x, g_walk.last.y - p.y, out);
}

// The keyboard part of the step (steps 3-10); the signs and the turn used.
void KeyStep(uint32_t agent, float dt, uint32_t now, int32_t* fOut, int32_t* sOut, float* tOut)
{
    const uint32_t* k = g_walk.keys;
    // Holding the mouse walk together with button 2 counts as a forward key. Backward is
    // subtracted below, so forward and backward together cancel to 0.
    int32_t f = (k[KEY_AUTORUN] != 0 || k[KEY_FORWARD] != 0 ||
                 (g_walk.mouse & (GMWALK_MOUSE_WALK | GMWALK_MOUSE_BUTTON2)) == (GMWALK_MOUSE_WALK | GMWALK_MOUSE_BUTTON2))
                    ? 1
                    : 0;
    f -= static_cast<int32_t>(k[KEY_BACKWARD]);
    int32_t s = static_cast<int32_t>(k[KEY_STRAFE146]) - static_cast<int32_t>(k[KEY_STRAFE145]);
    float t = 0;
    // While button 2 is held and the camera is not in its camera-only mode, the turn keys strafe
    // instead. With a strafe key of the same side, s reaches 2 or -2.
    if ((g_walk.mouse & GMWALK_MOUSE_BUTTON2) != 0 && GmCamIsCameraOnly() == 0) {
        s += static_cast<int32_t>(k[KEY_TURN163]) - static_cast<int32_t>(k[KEY_TURN162]);
    } else {
        t = static_cast<float>(k[KEY_TURN162]) - static_cast<float>(k[KEY_TURN163]);
        // A turn key alone does not turn a character that is still moving, for example on a walk
        // to a clicked point; the turn starts once it has come to rest.
        if (t != 0 && f == 0 && s == 0) {
            Vec2 motion{0, 0};
            AvGetMotion(&motion, agent);
            if (motion.x != 0 || motion.y != 0 || CharCliIsPlayerMoving() != 0)
                t = 0;
        }
    }
    *fOut = f;
    *sOut = s;
    *tOut = t;
    // The previous values must be zero too. On the first step after a release they are not, and
    // that step still has to send the stop.
    if (f == 0 && s == 0 && t == 0 && g_walk.prevForward == 0 && g_walk.prevStrafe == 0 && g_walk.prevTurn == 0)
        return;   // idle

    if (t != 0 && g_walk.prevTurn == 0)
        GmCamMarkKeyTurn();

    Vec2 h{};
    CharCliGetOwnDirection(&h.x);
    // On the first step of a key move the character is faced along the camera's view. The moving
    // flag is updated at the end of GmWalkUpdate, so here it still tells about the previous frame.
    if (!Cancelled() && (f != 0 || s != 0) && !g_walk.moving && GmCamIsCameraOnly() == 0) {
        h = ViewDirection(h);
        CharCliSetOwnDirection(&h.x);
    }

    // Turning while moving starts slowly; turning in place runs at full speed.
    if (t == 0) {
        g_walk.turnTime = 0;
    } else if (f == 0 && s == 0) {
        // If a move key joins a turn begun in place, the infinite time selects the full factor, so
        // the turn does not slow down.
        g_walk.turnTime = kUnset;
    } else {
        const float tt = g_walk.turnTime;
        // With t = 1 the rate is 51 degrees per second for the first half second, about 68 up to
        // 0.75, about 90 up to one second, then 120. Each new factor makes turnChanged true below
        // and so causes a send.
        t *= tt < 0.5f ? 0.425f : tt < 0.75f ? 0.565f : tt < 1.0f ? 0.752f : 1.0f;
        g_walk.turnTime = tt + dt;
    }
    *tOut = t;
    if (!Cancelled() && t != 0) {
        // Positive t raises the angle. With t = 1 and dt = 0.1 the heading turns by 0.209 radians,
        // or 12 degrees.
        const float angle = std::atan2(h.y, h.x) + t * dt * kFullTurn;
        h = Vec2{std::cos(angle), std::sin(angle)};
        CharCliSetOwnDirection(&h.x);
    }

    // The direction of the signs: forward with strafe favours forward.
    const Vec2 fv{static_cast<float>(f) * h.x, static_cast<float>(f) * h.y};
    // The heading turned by a right angle: for heading (1, 0) and s = 1 this is (0, -1).
    const Vec2 sv{static_cast<float>(s) * h.y, -static_cast<float>(s) * h.x};
    Vec2 direction{};
    if (f != 0 && s != 0) {
        // For heading (1, 0) with f = 1 and s = 1 the sum is (2, -1), about 27 degrees off the
        // heading. Going backward the weights are equal, which gives 45 degrees.
        const float w = f < 0 ? 1.0f : 2.0f;
        Unit(w * fv.x + sv.x, w * fv.y + sv.y, &direction);
    } else if (f != 0) {
        direction = fv;
    } else {
        direction = sv;
    }

    Vec3 p{};
    AvGetPosition(agent, &p);
    const bool turnChanged = !Cancelled() && t != g_walk.turnRate;
    bool send = false;
    // True when the signs are unchanged and no turn has just ended. The end of a turn goes to the
    // other branch, so that the final direction is sent.
    if (f == g_walk.prevForward && s == g_walk.prevStrafe && (g_walk.prevTurn == 0 || t != 0)) {
        // Turning in place sends nothing here. When the turn ends, the other branch sets send and
        // Stop syncs the position.
        if (f == 0 && s == 0) {
            send = false;
        } else if (turnChanged) {
            SetTurnRate(t);
            send = true;
        } else {
            Vec2 toLast{};
            Vec2 unit{};
            const bool far = !std::isfinite(g_walk.last.x) ||
                             LengthSq(g_walk.last.x - p.x, g_walk.last.y - p.y) >= kNearTarget * kNearTarget;
            // A target nearer than 256 is renewed without asking for drift, so the character does
            // not arrive while the key is still held.
            if (!far || !ToLastTarget(p, &toLast) || !Unit(direction.x, direction.y, &unit))
                send = true;   // near the target, or no target to compare with
            else
                send = GmWalkShouldResend(now - g_walk.lastSend, unit.x - toLast.x, unit.y - toLast.y) != 0;
        }
    } else {
        if (turnChanged)
            SetTurnRate(t);
        send = true;
    }

    if (send) {
        if (f == 0 && s == 0)
            Stop();
        else
            MoveInDirection(p, direction.x, direction.y, kMoveDistance, f, s, true);
    } else if ((f != 0 || s != 0) && now - g_walk.lastSend > kPredictMs) {
        Vec2 toLast{};
        Vec2 unit{};
        if (ToLastTarget(p, &toLast) && Unit(direction.x, direction.y, &unit) &&
            LengthSq(unit.x - toLast.x, unit.y - toLast.y) >= kDrift)
            MoveInDirection(p, direction.x, direction.y, kMoveDistance, f, s, false);
    }
    // turnChanged was computed before SetTurnRate, so it still tells whether the rate differed at
    // the start of this step.
    if (send || turnChanged)
        g_walk.lastSend = now;
    g_walk.prevForward = f;
    g_walk.prevStrafe = s;
    g_walk.prevTurn = t;
}

} // namespace

void GmWalkInit(uint32_t player)
{
    GmWalkReset();
    g_walk.player = player;
}

void GmWalkShutdown()
{
    GmWalkReset();
    g_walk.options = 0;
    g_walk.player = 0;
}

// Returns keys, mouse and targets to rest but keeps the player and the options. It sends no stop
// and no turn rate; the camera is told if a request was on.
void GmWalkReset()
{
    for (uint32_t slot = 0; slot < KEY_COUNT; ++slot) {
        // Killing the timers here prevents a late expiry from clearing a tap armed after the
        // reset.
        DisarmTap(slot);
        g_walk.keys[slot] = 0;
    }
    g_walk.turnAround = false;
    g_walk.turnAroundTime = 0;
    g_walk.mouse = 0;
    g_walk.screen = Vec2{0, 0};
    g_walk.walkStart = 0;
    g_walk.prevForward = 0;
    g_walk.prevStrafe = 0;
    g_walk.prevTurn = 0;
    g_walk.turnTime = 0;
    g_walk.turnRate = 0;
    g_walk.lastSend = 0;
    g_walk.last = GmWalkPoint{kUnset, kUnset, 0, 0};
    SetCamera(&g_walk.moving, kCameraMoving, false);
    SetCamera(&g_walk.steering, kCameraSteered, false);
}

void GmWalkSetDoubleTap(uint32_t on)
{
    if (on != 0) {
        g_walk.options |= OPT_DOUBLE_TAP;
        return;
    }
    // The option is cleared and both double-tap keys are disarmed, so a tap made before switching
    // off cannot count after switching on again.
    g_walk.options &= ~OPT_DOUBLE_TAP;
    DisarmTap(KEY_FORWARD);
    DisarmTap(KEY_BACKWARD);
}

void GmWalkRegisterKeys(uint32_t frame)
{
    static constexpr uint32_t kActions[] = {GMWALK_STRAFE_LEFT, GMWALK_STRAFE_RIGHT, GMWALK_TURN_LEFT, GMWALK_TURN_RIGHT,
                                            GMWALK_BACKWARD, GMWALK_TURN_AROUND, GMWALK_FORWARD, GMWALK_AUTORUN};
    for (const uint32_t action : kActions)
        FrRegisterKey(frame, action, FR_KEY_ANY_MODIFIERS);
}

// The newer of two opposite keys wins: each press clears the other side. Without a player agent
// the key is left unhandled.
void GmWalkOnKeyDown(uint32_t action, uint32_t* handled)
{
    *handled = 0;
    if (PlayerAgent() == 0)
        return;
    uint32_t* const k = g_walk.keys;
    const bool doubleTap = (g_walk.options & OPT_DOUBLE_TAP) != 0;
    switch (action) {
    case GMWALK_STRAFE_LEFT:
        k[KEY_STRAFE145] = 1;
        k[KEY_STRAFE146] = 0;
        break;
    case GMWALK_STRAFE_RIGHT:
        k[KEY_STRAFE146] = 1;
        k[KEY_STRAFE145] = 0;
        break;
    case GMWALK_TURN_LEFT:
        k[KEY_TURN162] = 1;
        k[KEY_TURN163] = 0;
        break;
    case GMWALK_TURN_RIGHT:
        k[KEY_TURN163] = 1;
        k[KEY_TURN162] = 0;
        break;
    case GMWALK_BACKWARD:
        if (doubleTap) {
            if (g_walk.taps[KEY_BACKWARD] != 0) {
                // The second tap only requests the turn-around. It leaves the backward key state
                // unset, so the character does not also step back.
                GmWalkTurnAround();
                break;
            }
            ArmTap(KEY_BACKWARD);
        }
        k[KEY_BACKWARD] = 1;
        k[KEY_AUTORUN] = 0;
        k[KEY_FORWARD] = 0;
        break;
    case GMWALK_FORWARD:
        if (doubleTap && g_walk.taps[KEY_FORWARD] != 0) {
            // The tap is used up, so a third quick press counts as a plain forward press and ends
            // the autorun.
            DisarmTap(KEY_FORWARD);
            k[KEY_AUTORUN] = 1;
            k[KEY_FORWARD] = 0;
            k[KEY_BACKWARD] = 0;
            break;
        }
        if (doubleTap)
            ArmTap(KEY_FORWARD);
        k[KEY_FORWARD] = 1;
        k[KEY_AUTORUN] = 0;
        k[KEY_BACKWARD] = 0;
        break;
    case GMWALK_TURN_AROUND:
        GmWalkTurnAround();
        break;
    case GMWALK_AUTORUN:
        k[KEY_AUTORUN] ^= 1;
        // Forward is cleared in both directions of the toggle, so switching autorun off stops the
        // run even if forward had been held.
        k[KEY_FORWARD] = 0;
        k[KEY_BACKWARD] = 0;
        break;
    default:
        return;
    }
    g_walk.options &= ~OPT_CANCELLED;
    *handled = 1;
}

// Releasing a key gives control back to its opposite if that is still held: hold left, press
// right, release right, and left strafing resumes. There is no agent check, so releases count even
// while control is off.
void GmWalkOnKeyUp(uint32_t action, uint32_t* handled)
{
    *handled = 0;
    uint32_t* const k = g_walk.keys;
    switch (action) {
    case GMWALK_STRAFE_LEFT:
        k[KEY_STRAFE145] = 0;
        k[KEY_STRAFE146] = GmChatIsActionHeld(GMWALK_STRAFE_RIGHT) ? 1 : 0;
        break;
    case GMWALK_STRAFE_RIGHT:
        k[KEY_STRAFE146] = 0;
        k[KEY_STRAFE145] = GmChatIsActionHeld(GMWALK_STRAFE_LEFT) ? 1 : 0;
        break;
    case GMWALK_TURN_LEFT:
        k[KEY_TURN162] = 0;
        k[KEY_TURN163] = GmChatIsActionHeld(GMWALK_TURN_RIGHT) ? 1 : 0;
        break;
    case GMWALK_TURN_RIGHT:
        k[KEY_TURN163] = 0;
        k[KEY_TURN162] = GmChatIsActionHeld(GMWALK_TURN_LEFT) ? 1 : 0;
        break;
    case GMWALK_BACKWARD:
        k[KEY_BACKWARD] = 0;
        k[KEY_FORWARD] = GmChatIsActionHeld(GMWALK_FORWARD) ? 1 : 0;
        break;
    case GMWALK_FORWARD:
        k[KEY_FORWARD] = 0;
        k[KEY_BACKWARD] = GmChatIsActionHeld(GMWALK_BACKWARD) ? 1 : 0;
        break;
    default:
        return;
    }
    g_walk.options &= ~OPT_CANCELLED;
    *handled = 1;
}

// On success segment is the offset from eye to the far plane, not an end point. It fails while the
// view has no width or height; eye is already written by then.
bool GmWalkCameraRay(float x, float y, Vec3* eye, Vec3* segment)
{
    Vec3 target{};
    float fieldOfView = 0;
    GmCamGetView(eye, &target, &fieldOfView);
    float size[2] = {};
    GmViewGetSize(size);
    if (!(size[0] > 0) || !(size[1] > 0))
        return false;
    return GmWalkViewRay(*eye, target, fieldOfView, size[0] / size[1], x, y, segment);
}

bool GmWalkViewRay(const Vec3& eye, const Vec3& target, float fieldOfView, float aspect, float x, float y,
                   Vec3* segment)
{
    const Vec3 d{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The field of view must lie between 0 and pi, since the tangent of half of it is taken below.
    // NaN input fails these tests as well.
    if (!(length > 0) || !std::isfinite(length) || !(fieldOfView > 0) || !(fieldOfView < 3.14159f) ||
        !(aspect > 0) || !std::isfinite(aspect) || !std::isfinite(x) || !std::isfinite(y))
        return false;
    const Vec3 f{d.x / length, d.y / length, d.z / length};
    // right = up x forward, camera up = forward x right, with up (0, 0, -1).
    Vec3 r{f.y, -f.x, 0};
    const float rl = std::sqrt(r.x * r.x + r.y * r.y);
    if (!(rl > 0))
        return false;   // looking straight up or down: no horizontal axis
    r = Vec3{r.x / rl, r.y / rl, 0};
    const Vec3 u{f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x};
    // Half the window's height at distance 1: the diagonal spans the field.
    const float half = std::tan(fieldOfView * 0.5f) / std::sqrt(aspect * aspect + 1.0f);
    const float cx = x * aspect * half * kViewFar;
    const float cy = y * half * kViewFar;
    *segment = Vec3{cx * r.x + cy * u.x + kViewFar * f.x, cx * r.y + cy * u.y + kViewFar * f.y,
                    cx * r.z + cy * u.z + kViewFar * f.z};
    return true;
}

// One of three things runs per frame, in this order: mouse steering, a pending turn-around, or the
// key step. During steering the signs stay 0, so the keys neither move nor turn the player.
void GmWalkUpdate(float dt)
{
    const uint32_t agent = PlayerAgent();
    if (agent == 0)
        return;
    const uint32_t now = Now();
    int32_t f = 0;
    int32_t s = 0;
    float t = 0;

    const bool mouseSteers = (g_walk.mouse & GMWALK_MOUSE_WALK) != 0 &&
                             (g_walk.mouse & (GMWALK_MOUSE_BUTTON1 | GMWALK_MOUSE_BUTTON2)) == 0 &&
                             g_walk.walkStart != 0;
    if (mouseSteers) {
        const uint32_t elapsed = now - g_walk.walkStart;
        // A held click starts steering after 750 ms and then aims again every 250 ms, as walkStart
        // is renewed each time. The unsigned difference stays right when the clock wraps.
        if (elapsed >= kSteerFirstMs || (g_walk.steering && elapsed >= kSteerAgainMs)) {
            if (!Cancelled()) {
                Vec3 ground{};
                uint32_t plane = 0;
                if (GroundPoint(g_walk.screen, &ground, &plane)) {
                    Vec3 p{};
                    AvGetPosition(agent, &p);
                    // The ground point gives only the direction; the distance is fixed, so the
                    // character keeps walking past the point under the pointer.
                    MoveInDirection(p, ground.x - p.x, ground.y - p.y, kMoveDistance, 1, 0, true);
                }
                SetCamera(&g_walk.steering, kCameraSteered, true);
            }
            g_walk.walkStart = now;
        }
    } else if (g_walk.turnAround) {
        g_walk.turnAround = false;
        Vec2 h{};
        CharCliGetOwnDirection(&h.x);
        // The turn is relative to the camera's view, not to the current heading. The short move of
        // 2 units goes out before the own heading is set.
        const Vec2 d = ViewDirection(h);
        const Vec2 r{-d.x, -d.y};
        SetTurnRate(0);
        Vec3 p{};
        AvGetPosition(agent, &p);
        MoveInDirection(p, r.x, r.y, kTurnAroundDistance, 1, 0, true);
        CharCliSetOwnDirection(&r.x);
    } else {
        KeyStep(agent, dt, now, &f, &s, &t);
    }

    // Camera request 3: while the keys move or turn the player, and for a
    // while after a turn-around.
    bool moving = f != 0 || s != 0 || t != 0;
    // Keeping the flag on for 500 ms also matters to KeyStep: a move key pressed in that time
    // keeps the new heading instead of snapping back to the camera's view.
    if (g_walk.turnAroundTime != 0) {
        if (now - g_walk.turnAroundTime < kTurnAroundMs)
            moving = true;
        else
            g_walk.turnAroundTime = 0;
    }
    SetCamera(&g_walk.moving, kCameraMoving, moving);
}

void GmWalkCancelKeys()
{
    // The flag must be set before the step, so that the step neither turns nor aligns the
    // character. Clearing autorun changes the forward sign, and the step then sends the stop at
    // once rather than on the next frame.
    g_walk.options |= OPT_CANCELLED;
    g_walk.keys[KEY_AUTORUN] = 0;
    GmWalkUpdate(0);
}

// Only records the request; the next GmWalkUpdate that is not steering carries it out. It is
// ignored while the mouse walks or a mouse button is held.
void GmWalkTurnAround()
{
    DisarmTap(KEY_BACKWARD);
    if ((g_walk.mouse & (GMWALK_MOUSE_WALK | GMWALK_MOUSE_BUTTON1 | GMWALK_MOUSE_BUTTON2)) != 0)
        return;
    if (PlayerAgent() == 0)
        return;
    const uint32_t now = Now();
    g_walk.turnAround = true;
    g_walk.turnAroundTime = now <= 1 ? 1 : now;
}

void GmWalkClick(float x, float y)
{
    if (PlayerAgent() == 0)
        return;
    // Runs before the new target is set, because its step may call Stop, which forgets the target.
    // The cancelled flag is then lifted so that holding the button can steer.
    GmWalkCancelKeys();
    g_walk.options &= ~OPT_CANCELLED;
    g_walk.mouse |= GMWALK_MOUSE_WALK;
    g_walk.screen = Vec2{x, y};
    const uint32_t now = Now();
    g_walk.walkStart = now != 0 ? now : 1;
    g_walk.turnAround = false;
    g_walk.keys[KEY_AUTORUN] = 0;
    Vec3 hit{};
    uint32_t plane = 0;
    // The mouse walk is already on here, so a click that misses the ground can still turn into
    // steering when held.
    if (!GroundPoint(g_walk.screen, &hit, &plane))
        return;
    AvShowDestination(hit.x, hit.y, plane);
    const GmWalkPoint point{hit.x, hit.y, plane, 0};
    GmWalkToPoint(&point);
}

void GmWalkMouseMoved(float x, float y)
{
    // Compared with the stored point, so slow movement adds up. The limit is a squared distance,
    // about 0.03 on the -1 to 1 scale.
    if (LengthSq(x - g_walk.screen.x, y - g_walk.screen.y) >= 0.001f)
        g_walk.screen = Vec2{x, y};
    if ((g_walk.mouse & GMWALK_MOUSE_WALK) == 0)
        return;
    // After GmWalkBothButtons no clock runs; moving the mouse starts one, and steering can follow
    // once no button flag is set.
    if (g_walk.walkStart == 0) {
        const uint32_t now = Now();
        g_walk.walkStart = now != 0 ? now : 1;
    }
    g_walk.options &= ~OPT_CANCELLED;
    g_walk.keys[KEY_AUTORUN] = 0;
}

void GmWalkBothButtons()
{
    if (PlayerAgent() == 0)
        return;
    g_walk.options &= ~OPT_CANCELLED;
    g_walk.mouse |= GMWALK_MOUSE_WALK;
    g_walk.screen = Vec2{0, 0};
    // With no clock running GmWalkUpdate does not steer but goes to KeyStep, where the walk flag
    // with button 2 means forward.
    g_walk.walkStart = 0;
    g_walk.turnAround = false;
    g_walk.keys[KEY_AUTORUN] = 0;
}

void GmWalkSetButtons(uint32_t flags, uint32_t pressed)
{
    // Replaces the button bits but keeps the walk bit, which GmWalkRelease clears.
    g_walk.mouse = (g_walk.mouse & GMWALK_MOUSE_WALK) | (flags & (GMWALK_MOUSE_BUTTON1 | GMWALK_MOUSE_BUTTON2));
    if (pressed != 0)
        g_walk.options &= ~OPT_CANCELLED;
    else if (Cancelled())
        return;
    if ((g_walk.mouse & (GMWALK_MOUSE_BUTTON1 | GMWALK_MOUSE_BUTTON2)) != 0 && g_walk.steering) {
        SetCamera(&g_walk.steering, kCameraSteered, false);
        Stop();
    }
}

void GmWalkRelease()
{
    g_walk.screen = Vec2{0, 0};
    g_walk.mouse &= ~GMWALK_MOUSE_WALK;
    g_walk.walkStart = 0;
    // A short click never reached steering, so the walk to the clicked point goes on after the
    // release; a steered walk stops.
    if (Cancelled() || !g_walk.steering)
        return;
    SetCamera(&g_walk.steering, kCameraSteered, false);
    Stop();
}

void GmWalkToPoint(const GmWalkPoint* point)
{
    // A repeated request for the same point and plane sends nothing, unless Stop has forgotten the
    // target in between.
    if (point->x == g_walk.last.x && point->y == g_walk.last.y && point->plane == g_walk.last.plane)
        return;
    g_walk.last = *point;
    CharCliSendWalkToPoint(point->x, point->y, point->plane);
}

void GmWalkToPointNow(const GmWalkPoint* point)
{
    if (PlayerAgent() == 0)
        return;
    // Cancelling first keeps its possible Stop from wiping the new target. The cancelled flag
    // stays set until the next key or mouse input.
    GmWalkCancelKeys();
    GmWalkToPoint(point);
}

void GmWalkScreenPointDirect(float x, float y)
{
    if (PlayerAgent() == 0)
        return;
    Vec3 hit{};
    uint32_t plane = 0;
    // Sent without touching the held keys or the remembered target, and so without the check for
    // repeats.
    if (GroundPoint(Vec2{x, y}, &hit, &plane))
        CharCliSendMoveToPoint(hit.x, hit.y, plane);
}

void GmWalkToMissionPoint(uint32_t n)
{
    if (PlayerAgent() == 0)
        return;
    // The map's list holds a position and no plane: the point is on the
    // terrain (plane 0).
    if (const MapMissionEntry* point = MapMissionGetEntry(GM_WALK_MISSION_KIND, n))
        CharCliSendMoveToPoint(point->x, point->y, 0);
    else
        LogMsg(LOG_LEVEL_ERROR, "GmWalk: the map has no mission point %u of kind 1", n);
}

void GmWalkStopAutorun()
{
    // Sends nothing itself; the next key step sees the changed sign and stops.
    g_walk.keys[KEY_AUTORUN] = 0;
}

// ex and ey are the difference of two unit vectors, whose squared length is 2 - 2 cos(angle).
// Before 250 ms nothing is resent; before 500 ms it takes 0.268, about 30 degrees; later about one
// degree is enough.
uint32_t GmWalkShouldResend(uint32_t elapsed, float ex, float ey)
{
    if (elapsed < 250)
        return 0;
    const float e2 = LengthSq(ex, ey);
    if (elapsed < 500)
        return e2 >= 0.268f ? 1 : 0;
    return e2 >= kDrift ? 1 : 0;
}

// The coordinates are infinite when no target is set, so a caller must test them before computing
// with them.
GmWalkPoint GmWalkGetLastTarget()
{
    return g_walk.last;
}

uint32_t GmWalkIsSteering()
{
    return g_walk.steering ? 1 : 0;
}

// Also 1 for up to 500 ms after a turn-around, and 0 while the mouse steers.
uint32_t GmWalkIsMoving()
{
    return g_walk.moving ? 1 : 0;
}
