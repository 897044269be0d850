// Placeholder of the terrain's view range until the terrain's update is
// wired to the map: the view range is not kept; the first call logs once.
// (The height grid, MapQueryTerrainMap, is MapTerrain.cpp; the line
// profile, MapQueryTerrainLine, MapTerrainLine.cpp.)
#include "Engine/Map/MapTerrain.h"

#include <atomic>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Map: the terrain view range is not available yet");
}

} // namespace

void MapSetTerrainRange(uint32_t preset)
{
    ED_ASSERT(preset <= 2);
    LogOnce();
}
