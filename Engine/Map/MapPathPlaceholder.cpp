// Placeholders of the map's routes until the world map is built: no map is
// loaded, so there is no route and no rectangle; the first call logs once.
#include "Engine/Map/MapPath.h"

#include "Base/rtl/Log.h"

#include <atomic>
#include <limits>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Map: no map is loaded yet; %s and the other route calls find nothing", name);
}

} // namespace

uint32_t MapPathMove(const AgPoint*, const float*, uint32_t, AgPoint*)
{
    Once("MapPathMove");
    return 0;
}

uint32_t MapPathFind(const AgPoint*, const AgPoint*, float, uint32_t, AgPoint*)
{
    Once("MapPathFind");
    return 0;
}

float MapPathDistance(const AgPoint*, const AgPoint*, uint32_t)
{
    Once("MapPathDistance");
    return std::numeric_limits<float>::infinity();
}
