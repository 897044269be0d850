// The recording fakes' definitions (MapFakes.h).
#include "Engine/Map/Tests/MapFakes.h"

// Calls that return nothing append their arguments to vectors in mapfake, and the two queries
// answer from variables there, so a TrnPrefsSet is recorded but never changes what TrnPrefsGet
// returns.
uint32_t EvtIsPlayback()
{
    return mapfake::g_playback;
}

void ModelSetTextureSetting(int32_t value)
{
    mapfake::g_textureSettings.push_back(value);
}

void SndStopAll(uint32_t fadeMs)
{
    mapfake::g_stopAll.push_back(fadeMs);
}

void SndSetListener(const Vec3* position, const Vec3* facing)
{
    mapfake::g_listener.emplace_back(*position, *facing);
}

uint32_t TrnPrefsGet(uint32_t kind)
{
    return kind == 2 ? mapfake::g_prefsKind2 : 0;
}

void TrnPrefsSet(uint32_t kind, uint32_t value)
{
    mapfake::g_prefsSet.emplace_back(kind, value);
}
