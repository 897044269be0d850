// Recording fakes of the calls the map makes into other areas: the event
// system's replay flag, the model layer's texture setting, the sound
// system's stop and listener and the terrain preferences.
#pragma once

#include "Base/rtl/Math.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace mapfake {

inline uint32_t g_playback = 0;
inline std::vector<int32_t> g_textureSettings;
inline std::vector<uint32_t> g_stopAll;
inline std::vector<std::pair<uint32_t, uint32_t>> g_prefsSet;   // (kind, value)
inline uint32_t g_prefsKind2 = 3;
inline std::vector<std::pair<Vec3, Vec3>> g_listener;   // (position, facing)

inline void Reset()
{
    g_playback = 0;
    g_textureSettings.clear();
    g_stopAll.clear();
    g_prefsSet.clear();
    g_prefsKind2 = 3;
    g_listener.clear();
}

} // namespace mapfake
