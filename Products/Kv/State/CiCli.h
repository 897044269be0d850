// CiCli: the cut-scene player's functions that the cinematic group's server
// messages reach through their stubs (server codes 244-251). Numbers are
// 32-bit (narrower fields zero-extended); texts and data are passed by
// address and valid only during the call. Main event context's thread.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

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

// UI messages of the cut-scene player.
constexpr uint32_t CICLI_UI_CAMERA_REQUEST = 0x1000006e; // CiCliCameraRequest: the game view fills both points
constexpr uint32_t CICLI_UI_EVENT = 0x10000074;          // CiCliUiEventMsg (message 245)
constexpr uint32_t CICLI_UI_BEGIN = 0x10000075;          // the value: the begin flag
constexpr uint32_t CICLI_UI_END = 0x10000079;            // no argument
constexpr uint32_t CICLI_UI_START = 0x1000007a;          // no argument

// UI messages of the script's commands.
constexpr uint32_t CICLI_UI_SHAKE = 0x10000070;        // CiCliShakeMsg (kind 21)
constexpr uint32_t CICLI_UI_SHAKE_NOISE = 0x10000071;  // CiCliShakeNoiseMsg (kind 22)
constexpr uint32_t CICLI_UI_CAPTION = 0x10000076;      // CiCliCaptionMsg (kinds 34, 40, 41, the sound callback)
constexpr uint32_t CICLI_UI_TITLE = 0x10000077;        // CiCliTitleMsg (kind 76)
constexpr uint32_t CICLI_UI_FADE_OUT = 0x1000007b;     // CiCliFadeOutMsg (kind 10)
constexpr uint32_t CICLI_UI_FADE_TO = 0x1000007c;      // CiCliFadeToMsg (kinds 11, 12)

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
