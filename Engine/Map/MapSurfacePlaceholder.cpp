// Placeholder of the map's surface query not built yet: no point has a
// surface code (0, which footsteps read as plain ground); the first call
// logs once.
#include "Engine/Map/MapSurface.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

} // namespace

uint32_t MapGetSurfaceType(float, float, uint32_t)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Map: surface queries are not available yet; MapGetSurfaceType gives 0");
    return 0;
}
