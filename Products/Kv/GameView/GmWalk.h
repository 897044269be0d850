// GmWalk: moves the player's own character. It turns the movement key
// actions (forward, backward, strafing, turning, autorun, turn-around) and
// the mouse gestures on the 3-D view (click on the ground, hold to steer,
// both buttons to run) into the character client's requests, and keeps the
// camera told: request slot 3 while the keys move or turn the player, slot 5
// while the mouse steers. One player, main context only; all state is static.
//
// Screen points are the view's projected coordinates (-1..1), as the
// graphics engine unprojects them.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// A point asked for: x, y, its plane word (0xFFFFFFFF for a direction move)
// and a spare word.
struct GmWalkPoint {
    float x;
    float y;
    uint32_t plane;
    uint32_t word;
};

// Movement key actions of the game view.
enum : uint32_t {
    GMWALK_STRAFE_LEFT = 145,
    GMWALK_STRAFE_RIGHT = 146,
    GMWALK_TURN_LEFT = 162,
    GMWALK_TURN_RIGHT = 163,
    GMWALK_BACKWARD = 172,
    GMWALK_FORWARD = 173,
    GMWALK_TURN_AROUND = 177,
    GMWALK_AUTORUN = 183,
};

// Mouse flags: the walk is active, the view's mouse buttons 1 and 2 are held.
enum : uint32_t {
    GMWALK_MOUSE_WALK = 0x01,
    GMWALK_MOUSE_BUTTON1 = 0x02,
    GMWALK_MOUSE_BUTTON2 = 0x04,
};

// Resets and switches control on for the player number (0: off).
void GmWalkInit(uint32_t player);
// Resets and switches control off (options cleared).
void GmWalkShutdown();
// Clears keys, taps and their timers, turn-around, mouse state; clears the
// camera requests this module set.
void GmWalkReset();
// Double-tap (autorun by double forward, turn-around by double backward).
void GmWalkSetDoubleTap(uint32_t on);
// Registers the eight movement actions for the frame (key flag 4).
void GmWalkRegisterKeys(uint32_t frame);
// The key table: *handled := 1 for a movement action, else 0.
void GmWalkOnKeyDown(uint32_t action, uint32_t* handled);
void GmWalkOnKeyUp(uint32_t action, uint32_t* handled);
// The per-frame step (dt seconds).
void GmWalkUpdate(float dt);
// A click or an action takes over: keys cancelled, autorun off, one step.
void GmWalkCancelKeys();
void GmWalkTurnAround();
// A click on the ground at the screen point.
void GmWalkClick(float x, float y);
// The view ray of the game view through projected point (x, y) (-1..1, y up)
// of a view from eye towards target with the diagonal field of view and the
// aspect (width / height): the segment from the eye to the far plane. False
// for a view without a horizontal direction or values out of range.
bool GmWalkViewRay(const Vec3& eye, const Vec3& target, float fieldOfView, float aspect, float x, float y,
                   Vec3* segment);
// The same ray from the camera's current view (the one the world is drawn
// with) and the game view's size: its eye and its segment to the far plane.
// False for a view of no size or a ray GmWalkViewRay refuses.
bool GmWalkCameraRay(float x, float y, Vec3* eye, Vec3* segment);
void GmWalkMouseMoved(float x, float y);
void GmWalkBothButtons();
void GmWalkSetButtons(uint32_t flags, uint32_t pressed);
void GmWalkRelease();
// Walks to the point unless it is the last one asked for.
void GmWalkToPoint(const GmWalkPoint* point);
// The same after cancelling the keys (the core actions).
void GmWalkToPointNow(const GmWalkPoint* point);
// Moves straight to the ground point under the screen point (65).
void GmWalkScreenPointDirect(float x, float y);
// The kind of the map's mission points the developer keys walk to: the
// Mission chunk's list 1.
constexpr uint32_t GM_WALK_MISSION_KIND = 1;
// Moves to the map's mission point n of kind 1 (65).
void GmWalkToMissionPoint(uint32_t n);
void GmWalkStopAutorun();
// Whether a moving player resends: elapsed ms since the last send and the
// difference e of two unit directions.
uint32_t GmWalkShouldResend(uint32_t elapsed, float ex, float ey);

// What the tests read: the last point asked for and whether the module's
// camera requests are set.
GmWalkPoint GmWalkGetLastTarget();
uint32_t GmWalkIsSteering();
uint32_t GmWalkIsMoving();
