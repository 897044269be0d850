// CiCli: the cut-scene player's functions that the cinematic group's server
// messages reach through their stubs (server codes 244-251). Numbers are
// 32-bit (narrower fields zero-extended); texts and data are passed by
// address and valid only during the call. Main event context's thread.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Controls/FrUiMsg.h"

// Message 244: ends the running cut-scene at once.
void CiCliAbort();
// Message 245: a, b (u8 each): a cut-scene event for the interface.
void CiCliUiEvent(uint32_t a, uint32_t b);
// Message 246: plays scene (u8).
void CiCliPlayScene(uint32_t scene);
// Message 247: starts a cut-scene; flag (u8).
void CiCliStart(uint32_t flag);
// Message 248: binds token id (u32) to agent id (u16) with name (text < 80).
void CiCliBindCharacter(uint32_t tokenId, uint32_t agentId, const char16_t* name);
// Message 249 (flag 1): begins playing the loaded cut-scene.
void CiCliBegin(uint32_t flag);
// Message 250: length bytes of cut-scene data (length <= 1024; 0 ends the data).
void CiCliReceiveData(uint32_t length, const uint8_t* bytes);
// Message 251: asks the cut-scene to end after its last event.
void CiCliRequestEnd();

// Flags of CiCliGetCamera's camera.
constexpr uint32_t CICLI_CAMERA_ENDED = 1;   // the cut-scene camera ended
constexpr uint32_t CICLI_CAMERA_GLIDE = 2;   // glide to the new view instead of jumping
// Advances the running cut-scene by seconds and gives its camera: eye,
// target, vertical field of view (radians) and CICLI_CAMERA_* flags.
void CiCliGetCamera(Vec3* eye, Vec3* target, float seconds, float* fieldOfView, uint32_t* flags);

// 1 while a cut-scene runs (the characters' idle fidgets wait meanwhile).
uint32_t CiCliIsRunning();
// Ends a running cut-scene without telling the interface, drops the
// gathered script data and forgets the actor (the map changes).
void CiCliStop();
// Asks the server to skip the running cut-scene (nothing without one).
void CiCliRequestSkip();

// The records of the cut-scene player's UI messages (CICLI_UI_*, in the
// interface broadcast table).
struct CiCliUiEventMsg {
    uint32_t a, b;
};
// The game view fills the three with its current view. The field of view is
// asked for as the game view answers it; the player does not use it.
struct CiCliCameraRequest {
    Vec3* eye;
    Vec3* lookAt;
    float* fieldOfView;
};
struct CiCliShakeMsg {
    float strength;
    float seconds;
};
// A shake at an agent (UI_MSG_SHAKE_NEAR: message 58, an avatar's effect)
// and at a point of the map (UI_MSG_SHAKE_AT: message 59).
struct CiCliShakeNearMsg {
    float strength;
    float seconds;
    uint32_t agent;
};
struct CiCliShakeAtMsg {
    float strength;
    float seconds;
    float x;
    float y;
    uint32_t plane;
    uint32_t zero;
};
struct CiCliShakeNoiseMsg {
    float amplitude;
    float period;
    float seconds;
};
// An encoded text (valid during the call) shown for ms milliseconds.
struct CiCliCaptionMsg {
    const uint16_t* text;
    uint32_t ms;
};
struct CiCliTitleMsg {
    const uint16_t* title;
    const uint16_t* subtitle;
    uint32_t ms;
};
struct CiCliFadeOutMsg {
    float seconds;
};
// A fade to colour (bytes in memory order: blue, green, red, alpha, i.e. a
// little-endian ARGB word) with the overlay's texture operation.
struct CiCliFadeToMsg {
    float seconds;
    uint8_t colour[4];
    uint32_t mode;
};
