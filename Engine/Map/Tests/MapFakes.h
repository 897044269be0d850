// Recording fakes of the calls the map makes into other areas: the event
// system's replay flag, the model layer's texture setting and the sound
// system's stop.
#pragma once

#include <cstdint>
#include <vector>

namespace mapfake {

inline uint32_t g_playback = 0;
inline std::vector<int32_t> g_textureSettings;
inline std::vector<uint32_t> g_stopAll;

inline void Reset()
{
    g_playback = 0;
    g_textureSettings.clear();
    g_stopAll.clear();
}

} // namespace mapfake
