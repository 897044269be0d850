// Placeholder of the map's mission points for walking until they are
// built: there are no mission points; the first call logs once. (The
// ground point under a view ray, MapIntersectSegment, is MapIntersect.cpp.)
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
