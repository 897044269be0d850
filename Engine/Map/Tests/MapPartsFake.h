// Scripted props, sight geometry and PathEngine wrapper for the map's query
// tests (the map holds kPartsObject in place of each component).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Engine/Map/PathSearch.h"

namespace partsfake {

inline void* const kObject = reinterpret_cast<void*>(0x1000);

struct PropHit {
    float distance;
    uint32_t propId, instance;
};

inline bool g_propAltitudeOk = false;
inline float g_propAltitude = 0;
inline std::vector<uint32_t> g_altitudeProps;   // prop id << 16 | instance of each altitude query
inline bool g_propHit = false;
inline PropHit g_hit{};
inline uint32_t g_modelFlags = 0;
inline uint32_t g_sightCalls = 0;
inline bool g_sightHit = false;
inline float g_sightFraction = 1;
inline bool g_peMesh = false;
inline float g_peAltitude = 0;
inline std::vector<uint32_t> g_peModes;   // the mode of each PeMove / PeFindPath
inline uint32_t g_peMoves = 0, g_peRoutes = 0;
inline std::vector<float> g_meshAltitudes;   // the z of each surface mesh asked for
inline std::vector<uint32_t> g_meshParts;

// Props tested one by one (index order): whether the bounds pass, the
// model's hit distance (a hit when below the length asked), the label; and
// the length each test was asked with.
struct ScriptedProp {
    bool bounds;
    float model;
    const char16_t* label;
};
inline std::vector<ScriptedProp> g_props;
inline std::vector<float> g_lengthsAsked;

// Props found by key and by model (the model handle's address), and every
// prop and sight change the map forwarded, as text.
inline std::map<uint32_t, int32_t> g_keyIndex;
inline std::map<const void*, int32_t> g_modelIndex;
inline std::vector<std::string> g_changes;

inline void Reset()
{
    g_keyIndex.clear();
    g_modelIndex.clear();
    g_changes.clear();
    g_propAltitudeOk = false;
    g_propAltitude = 0;
    g_altitudeProps.clear();
    g_propHit = false;
    g_hit = {};
    g_modelFlags = 0;
    g_sightCalls = 0;
    g_sightHit = false;
    g_sightFraction = 1;
    g_peMesh = false;
    g_peAltitude = 0;
    g_peModes.clear();
    g_peMoves = g_peRoutes = 0;
    g_meshAltitudes.clear();
    g_meshParts.clear();
    g_props.clear();
    g_lengthsAsked.clear();
}

} // namespace partsfake
