// A recording stand-in for the sound calls model instances make (SndPlay3d,
// SndSetPosition, SndSetScriptValue), linked by the model end-to-end tests
// in place of the sound system: each started sound is a real handle to a
// recording object, so closes and leaks behave as with the sound system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Sound/Snd.h"

struct SndFakeCall {
    std::string what;        // "play3d", "position", "value"
    std::u16string name;     // play3d
    uint32_t flags = 0;      // play3d
    float position[3] = {};  // play3d, position
    float value = 0;         // play3d
    uint32_t sound = 0;      // the sound's number (1, 2, ... in start order)
    uint32_t key = 0, keyValue = 0;   // value
};

extern std::vector<SndFakeCall> g_sndCalls;
// Sounds alive now.
extern int g_sndLive;
// SndSetPosition answers this (false: the voice is gone).
extern bool g_sndVoicesLive;
