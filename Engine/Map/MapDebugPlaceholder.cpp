// Placeholder of the map's development displays and prop test until the
// map's props, terrain and path displays are built: nothing is shown, no
// prop meets a ray and no prop has a file name; the first call logs once.
#include "Engine/Map/MapDebug.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_mapDebugLogged{false};

void MapDebugLogOnce()
{
    if (!g_mapDebugLogged.exchange(true))
        LogMsg(1, "Map: development displays and prop tests are not available yet; nothing is shown or hit");
}

} // namespace

void MapToggleDebugFlag() { MapDebugLogOnce(); }
void MapCyclePropDebugMode() { MapDebugLogOnce(); }
void MapPathToggleDebugTexture() { MapDebugLogOnce(); }
void MapPathToggleDebugModel(const uint8_t*) { MapDebugLogOnce(); }

bool MapIntersectProps(const Vec3*, const Vec3*, float*, uint32_t*)
{
    MapDebugLogOnce();
    return false;
}

const char16_t* MapGetPropFileName(uint32_t)
{
    MapDebugLogOnce();
    return nullptr;
}
