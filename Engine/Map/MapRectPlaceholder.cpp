// Placeholders of the loaded map's rectangle until the world map is built:
// no map is loaded, so the rectangle is empty; the first call logs once. A
// unit of their own, so a test that fakes them does not also take the route
// placeholders (or the other way round).
#include "Engine/Map/MapPath.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Map: no map is loaded yet; %s finds no rectangle", name);
}

} // namespace

bool MapGetRect(float* out)
{
    Once("MapGetRect");
    out[0] = out[1] = out[2] = out[3] = 0;
    return false;
}

bool MapIsLoaded()
{
    Once("MapIsLoaded");
    return false;
}
