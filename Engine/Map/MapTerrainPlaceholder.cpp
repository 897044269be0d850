// Placeholder of the map's terrain line samples and view range until the
// terrain's queries and update are built: no samples are answered and the
// view range is not kept; the first call logs once. (The height grid,
// MapQueryTerrainMap, is MapTerrain.cpp.)
#include "Engine/Map/MapTerrain.h"

#include <atomic>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Map: terrain line samples and the view range are not available yet");
}

} // namespace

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
