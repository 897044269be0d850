// Placeholder of the walking's map queries until the world map is built:
// no map, so no ray hits the ground and there are no mission points; the
// first call logs once.
#include "Engine/Map/MapWalk.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Map: no map is loaded yet; %s finds nothing", name);
}

} // namespace

bool MapIntersectSegment(const Vec3*, const Vec3*, Vec3*, uint32_t*)
{
    LogOnce("MapIntersectSegment");
    return false;
}

uint32_t MapCountMissionPoints(uint32_t)
{
    LogOnce("MapCountMissionPoints");
    return 0;
}

bool MapGetMissionPoint(uint32_t, uint32_t, float*, float*, uint32_t*)
{
    LogOnce("MapGetMissionPoint");
    return false;
}
