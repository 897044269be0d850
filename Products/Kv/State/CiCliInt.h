// CiCliInt: the cut-scene player's per-context record (property slot 12),
// the loaded cut-scene (CiCliPlayer) and the calls between the module's
// units. Main context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/State/CiCliParse.h"

// The cut-scene actor's agent type.
constexpr uint32_t CICLI_AGENT_TYPE = 5;

// The most script data that messages 250 may gather (a larger script is
// dropped with a log line).
constexpr size_t CICLI_DATA_MAX = 1u << 20;

// The sound value that tells the sound layer a cut-scene plays, and the key
// of the player's sound callback.
constexpr uint32_t CICLI_SOUND_VALUE = 808439821u;
constexpr uint32_t CICLI_SOUND_CALLBACK = 0x9f04894du;
// Sound level channels the player saves and restores.
constexpr uint32_t CICLI_LEVEL_CHANNELS = 5;

// The field of view a cut-scene starts with (75 degrees).
constexpr float CICLI_START_FOV = 1.3089969f;

// Player flags.
enum : uint32_t {
    CICLI_F_SCENE_ONE = 0x1,       // a scene numbered 1 was played
    CICLI_F_LOOKAT_MOVING = 0x2,   // the look-at point is being interpolated
    CICLI_F_LEVELS_CHANGED = 0x4,  // the script changed sound levels
    CICLI_F_BEGUN = 0x8,
    CICLI_F_END_REQUESTED = 0x10,
};

// The eye relative to the look-at point.
struct CiCliOrbit {
    float distance = 0;
    float yaw = 0;     // radians
    float pitch = 0;   // radians
    uint32_t flags = 0;
};

// Keyframe mode bits.
enum : uint32_t {
    CICLI_MODE_EASE_IN = 0x1,       // u cubed
    CICLI_MODE_YAW_POSITIVE = 0x2,  // the yaw turns the positive way
    CICLI_MODE_YAW_NEGATIVE = 0x4,  // the yaw turns the negative way
    CICLI_MODE_EASE_OUT = 0x8,      // u to the power 0.333
    CICLI_MODE_FOLLOW = 0x10,       // with 0x40: a current look-at resolved every frame
    CICLI_MODE_INTERPOLATE = 0x20,  // interpolated from the keyframe before it
    CICLI_MODE_REFRESH = 0x40,      // a following look-at resolved again every frame
    CICLI_MODE_RESOLVED = 0x80,     // tokens and start values filled in
};

// Timeline items. Each timeline is ordered by time; items of equal times
// keep the order they were queued in.
struct CiCliCameraKey {
    float time;
    uint32_t kind;   // 23, or 24 (the start camera) until resolved
    uint32_t mode;
    CiCliOrbit camera;
};
struct CiCliFovKey {
    float time;
    uint32_t kind;   // 25, or 26 (the start field of view) until resolved
    uint32_t mode;
    float value;
};
struct CiCliLookAtKey {
    float time;
    uint32_t kind;   // 29-33
    uint32_t mode;
    uint32_t token[3];
    Vec3 point;
};
struct CiCliEvent {
    float time;
    uint32_t kind;
    uint32_t group;
    uint32_t p[3];
};

// A keyframe timeline: its items and the current one (none before the
// timeline started or after its items were dropped). Items before the
// current one are freed as the clock passes them.
template <typename Key>
struct CiCliTimeline {
    std::vector<Key> items;
    int32_t current = -1;
};

// A character token bound by message 248.
struct CiCliCharacter {
    uint32_t token;
    uint32_t agent;
    uint32_t name;   // offset of the name in the string pool
};

struct CiCliPlayer {
    float heightOffset = 0;   // subtracted from the eye's z
    CiCliOrbit camera;
    CiCliOrbit startCamera;
    float fov = CICLI_START_FOV;
    float startFov = CICLI_START_FOV;
    Vec3 lookAt{0, 0, 0};
    Vec3 startLookAt{0, 0, 0};
    Vec3 lastEye{0, 0, 0};    // the eye of the last camera query
    uint32_t flags = 0;
    float savedLevels[CICLI_LEVEL_CHANNELS]{};
    float clock = 0;          // seconds

    CiCliScript script;                                     // scenes, commands, texts, position tokens
    std::unordered_map<uint32_t, CiCliCharacter> characters; // by token id
    std::vector<uint32_t> bound;                            // token ids in binding order
    std::vector<HSound> sounds;                             // sounds the script played
    std::vector<uint32_t> voiceAgents;                      // agents given a voice by the script

    CiCliTimeline<CiCliCameraKey> cameraLine;
    CiCliTimeline<CiCliFovKey> fovLine;
    CiCliTimeline<CiCliLookAtKey> lookAtLine;
    std::vector<CiCliEvent> events;                         // due ones run and leave in time order
    // The caption the sound callback shows again (an encoded text with its
    // terminator; empty when none).
    std::vector<uint16_t> caption;
};

struct CiCliContext {
    uint32_t actor = 0;            // the cut-scene actor's agent (type 5), 0 when none
    CiCliPlayer* player = nullptr; // the loaded cut-scene, null when none
    std::vector<uint8_t> data;     // script bytes gathered from message 250
    bool dataDropped = false;      // the gathering went past CICLI_DATA_MAX
};

// The current property context's record (null without one).
CiCliContext* CiCliCtx();

// Ends the loaded cut-scene: stops its camera, leaves the map's and the
// avatars' cut-scene state, destroys the player, broadcasts the end to the
// interface when uiMessage is set and releases the download hold.
void CiCliEnd(CiCliContext* ctx, bool uiMessage);

// The camera (CiCliCamera.cpp). Start: takes the game view's camera as the
// start camera, saves the sound levels and marks the player begun. Stop at
// the end: gives back the saved sound levels when the script changed them.
void CiCliCameraStart(CiCliPlayer* player);
// Takes the game view's camera (UI message 0x1000006e) as the start camera,
// the current camera and the look-at point, with both fields of view 75
// degrees (the begin, and scene 1).
void CiCliTakeStartCamera(CiCliPlayer* player);
void CiCliCameraStop(CiCliPlayer* player);
// The camera of the player's current state: eye, look-at, field of view and
// CICLI_CAMERA_* flags.
void CiCliPlayerCamera(CiCliPlayer* player, Vec3* eye, Vec3* lookAt, float* fov, uint32_t* flags);

// The timelines (CiCliPlayer.cpp): scene scheduling, the clock's advance
// with the camera keyframes' interpolation and the due events' commands,
// dropping every pending item, and whether the event timeline still holds
// items. One unit, so that a test links a fake of all four in its place.
void CiCliPlayerPlayScene(CiCliPlayer* player, uint32_t scene);
void CiCliPlayerAdvance(CiCliPlayer* player, float seconds);
void CiCliPlayerDropPending(CiCliPlayer* player);
bool CiCliPlayerEventsPending(const CiCliPlayer* player);
