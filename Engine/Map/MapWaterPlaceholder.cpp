// Placeholder of the map's water until the map environment is built: no
// map has water (level +infinity, kind 0); the first call logs once.
#include "Engine/Map/MapWater.h"

#include <atomic>
#include <limits>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Map: water is not available yet; no map has water");
}

} // namespace

float MapGetWaterLevel()
{
    Once();
    return std::numeric_limits<float>::infinity();
}

uint32_t MapGetWaterKind()
{
    Once();
    return 0;
}
