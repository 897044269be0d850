// Placeholders of the map's path location and blocking test until the world
// map is built: no position is on path data and nothing blocks; the first
// call logs once.
#include "Engine/Map/MapPath.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Map: no path data is loaded yet; %s and the other path tests find nothing", name);
}

} // namespace

uint32_t MapPathLocate(AgPoint*)
{
    Once("MapPathLocate");
    return 0;
}

float MapPathTimeToBlock(const AgPoint*, const float*, float, const float*, AgPoint*, float*)
{
    Once("MapPathTimeToBlock");
    return 1.0e9f;
}
