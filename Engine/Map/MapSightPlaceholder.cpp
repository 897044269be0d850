// Placeholder of the map's line-of-sight test until the world map is built:
// no map, so nothing is ever hit; the first call logs once.
#include "Engine/Map/MapSight.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

} // namespace

bool MapTestSight(const Vec3*, const Vec3*, uint32_t, float* fraction, uint32_t)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Map: no map is loaded yet; MapTestSight hits nothing");
    *fraction = 1.0f;
    return false;
}
