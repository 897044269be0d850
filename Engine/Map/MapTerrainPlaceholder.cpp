// Placeholder of the map's terrain queries until the world map is built:
// there is no terrain, so no heights or samples are answered and the view
// range is not kept; the first call logs once.
#include "Engine/Map/MapTerrain.h"

#include <atomic>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Map: no terrain is loaded yet; terrain queries answer nothing");
}

} // namespace

bool MapQueryTerrainMap(const float*, MapTerrainGrid*, TArray<Vec3>* corners)
{
    LogOnce();
    corners->Shrink(0);
    return false;
}

uint32_t MapQueryTerrainLine(float, float, float, float, TArray<Vec3>* samples)
{
    LogOnce();
    samples->Shrink(0);
    return 0;
}

void MapSetTerrainRange(uint32_t preset)
{
    ED_ASSERT(preset <= 2);
    LogOnce();
}
