// Placeholders of the map components whose owners are not built yet
// (sight, occluders, the PathEngine
// wrapper). Create makes none (the map treats the component as empty);
// import and unpacking fail with a log line, so a map that carries such a
// chunk is not taken for complete. The first call of each kind logs.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"

namespace {

std::atomic<bool> g_loggedCreate{false};

} // namespace

bool MapComponentPlaceholderBloat(uint32_t, uint32_t, uint32_t, const uint8_t*, const char16_t*, MapBloatState*,
                                  MsProgress*, Array*)
{
    LogMsg(2, "Map: a component of this map cannot be unpacked yet");
    return false;
}

bool MapComponentPlaceholderCreate(MapContext*, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    if (!g_loggedCreate.exchange(true))
        LogMsg(1, "Map: sight, occluders and the other components are not available yet; the map has none");
    return true;
}

bool MapComponentPlaceholderImport(MapContext*, uint32_t, const char16_t*, uint32_t, uint32_t, const uint8_t*,
                                   const char16_t*, MsProgress*)
{
    LogMsg(2, "Map: a component of this map cannot be loaded yet");
    return false;
}


