// Placeholder of the map's altitude query until the world map is built:
// there is no map, so the ground is at 0; the first call logs once.
#include "Engine/Map/MapAltitude.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {
std::atomic<bool> g_logged{false};
} // namespace

float MapGetAltitude(float, float, uint32_t, float)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Map: altitudes are not available yet; the ground is at 0");
    return 0.0f;
}
