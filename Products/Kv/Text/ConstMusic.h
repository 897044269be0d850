// ConstMusic: the music states the avatar layer switches between, each a
// {music mode, music key} pair for the sound system's music parameters.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_MUSIC_STATE_COUNT = 23;

struct ConstMusicState {
    uint32_t mode;
    uint32_t key;
};

// State 0-22; null for any other number.
const ConstMusicState* ConstGetMusicState(uint32_t state);
