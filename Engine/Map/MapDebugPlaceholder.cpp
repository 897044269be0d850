// Placeholder of the map's debug flag until it is built: nothing is
// shown; the first call logs once.
#include "Engine/Map/MapDebug.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_mapDebugLogged{false};

void MapDebugLogOnce()
{
    if (!g_mapDebugLogged.exchange(true))
        LogMsg(1, "Map: the debug flag is not available yet; nothing is shown");
}

} // namespace

void MapToggleDebugFlag() { MapDebugLogOnce(); }
