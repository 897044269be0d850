// GmCam: the camera of the game view. Once per frame it decides from where
// and towards where the 3-D view looks (an eye point, a target point and a
// vertical field of view) through the current camera mode object, chosen by
// the request table; it keeps the eye clear of terrain and scenery, smooths
// the view, shakes it and fades the player's own avatar when the eye comes
// close. There is one camera, used only on the main context's thread.
//
// Positions are world units with z growing downward; yaw is the angle of
// the horizontal direction from eye to target, pitch the angle by which the
// line of sight looks down. Time steps are seconds.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// The buff record the game state raises with a buff on the player's agent.
struct GmCamBuff {
    uint32_t skill = 0;
    uint32_t reserved[2] = {};
    uint32_t buffId = 0;
};

// The per-frame step: eye, target and field of view of the frame; the
// outputs stay untouched when no mode placed the camera.
void GmCamUpdate(Vec3* eye, Vec3* target, float dt, float* fieldOfView);
// The current view (the look-behind eye when its flag is set); the three
// outputs must not be null.
void GmCamGetView(Vec3* eye, Vec3* target, float* fieldOfView);
// Target minus eye of the current view (look-behind eye on request, when set).
Vec3* GmCamGetViewDirection(Vec3* out, uint32_t lookBehind);
// Follows agent (clearing the marker) and rebuilds the mode object.
void GmCamFollowAgent(uint32_t agent);
// Looks at marker number marker of the game state (following nobody).
void GmCamLookAtMarker(uint32_t marker);
// An avatar was removed: when it is the followed agent the camera follows
// nobody and rebuilds its mode (unless the cut-scene runs).
void GmCamOnAgentRemoved(uint32_t agent);
// Request slots 0-9 (a slot above 9 is an assertion): setting one chooses
// the camera mode.
void GmCamSetRequest(uint32_t slot, uint32_t value);
uint32_t GmCamGetRequest(uint32_t slot);
// Clears every request slot and resets the camera.
void GmCamReset();
// Mouse motion while the game view holds the capture (button flags 2 and 4
// of the capture); input timer := 0.
void GmCamOnMouse(uint32_t buttons, float dx, float dy);
// Zoom steps (positive zooms in); input timer := 0.
void GmCamZoom(int32_t steps);
// The look-behind view: turning it on is refused while request slot 2 (the
// free camera) is set; off always clears it.
void GmCamSetLookBehind(uint32_t on);
// State flag 0x01 (mouse turns only the camera) and 0x02 (invert the
// vertical mouse motion).
void GmCamSetCameraOnly(uint32_t on);
uint32_t GmCamIsCameraOnly();
void GmCamSetInvertMouse(uint32_t on);
// A uniform random shake of amplitude for duration seconds.
void GmCamShake(float amplitude, float duration);
// A smooth shake: control points amplitude apart, period seconds apart.
void GmCamShakeNoise(float amplitude, float period, float duration);
// Buffs on the player's own agent; removing an unknown buff id answers 3405.
void GmCamAddBuff(const GmCamBuff* buff);
uint32_t GmCamRemoveBuff(uint32_t buffId);
// 1 when the skill frames the player with a partner on the current map.
uint32_t GmCamIsFramingBuff(uint32_t skill);
// The player started turning by keys, ordered a move, picked a target.
void GmCamMarkKeyTurn();
void GmCamMarkMoveOrder();
void GmCamMarkTargetPick();
// Registers the free camera's key codes for the frame (HFrame; key flag 4).
void GmCamRegisterKeys(uint32_t frame);
// Free camera keys: *handled is set to 1 when the key was taken, else 0.
void GmCamOnKeyDown(uint32_t key, uint32_t* handled);
void GmCamOnKeyUp(uint32_t key, uint32_t* handled);
// The eye of a preview of the ground point (x, y) looked at along yaw.
Vec3* GmCamPreviewEye(float x, float y, Vec3* eye, float yaw);
// The first view of a map being loaded, from its start place {x, y,
// heading (radians)}: the preview eye of the place looked at along the
// heading, behind and above where the player appears, and the unit
// direction from that eye to the place's focus. The place comes from a
// server message: a value that is not finite is logged and answers 0 with
// the outputs untouched; else 1.
uint32_t CamStartFromPlace(const float place[3], Vec3* eye, Vec3* direction);
