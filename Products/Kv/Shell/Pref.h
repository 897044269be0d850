// Pref: the preferences (account, character and local stores) by index.
#pragma once

#include <cstdint>

// Preference indexes the start-up reads.
enum : uint32_t {
    PREF_FLAG_POST_PROCESS = 44,
    PREF_FLAG_SOUND_EAX = 54,
    PREF_FLAG_SOUND_GLOBAL_FOCUS = 55,
    PREF_FLAG_SOUND_HARDWARE_3D = 56,
    PREF_FLAG_SOUND_OPTIMIZE_STEREO = 78,
    PREF_OPTION_REFLECTIONS = 2,
    PREF_OPTION_SHADOW_QUALITY = 4,
    PREF_OPTION_TERRAIN_QUALITY = 5,
    PREF_VALUE_SOUND_QUALITY = 19,
    PREF_VALUE_TERRITORY = 21,
    PREF_VALUE_TEXTURE_LOD = 22,
    PREF_VALUE_VOL_BACKGROUND = 24,
    PREF_VALUE_VOL_DIALOG = 25,
    PREF_VALUE_VOL_EFFECT = 26,
    PREF_VALUE_VOL_MUSIC = 27,
    PREF_VALUE_VOL_UI = 28,
    PREF_STRING_EMAIL = 0,
    PREF_STRING_SECURITY_CHARACTER_NAME = 2,
};

// Once, on the start-up thread: defaults, then the local profile over them.
void PrefInitialize();
// The stored word of flag index (< 83).
uint32_t PrefGetFlag(uint32_t index);
// The allowed value at the stored choice of option index (0-6).
int32_t PrefGetOption(uint32_t index);
// The stored value of value index (< 36).
uint32_t PrefGetValue(uint32_t index);
// The 256-character text of string index (0-2); null when not initialised.
const char16_t* PrefGetString(uint32_t index);
