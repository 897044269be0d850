// The map's development flag and the development commands that need no map
// data. The flag is the map module's own (it outlives a map change); no
// display reads it yet, so flipping it only refreshes the current map: its
// next view is prepared anew and its detail settings applied again.
#include "Engine/Map/MapDebug.h"

#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Map/MapContext.h"

namespace {
std::atomic<uint32_t> g_mapDebugFlag{0};
} // namespace

void MapToggleDebugFlag()
{
    const uint32_t on = g_mapDebugFlag.fetch_xor(1) ^ 1;
    LogMsg(LOG_LEVEL_INFO, "Map debug flag %s", on != 0 ? "on" : "off");
    if (MapContext* map = MapGetCurrent())
        map->viewFlags &= ~(MAP_VIEW_PREPARED | MAP_VIEW_SETTINGS_APPLIED);
}

uint32_t MapGetDebugFlag()
{
    return g_mapDebugFlag.load();
}

void MapShowOcclusionPlanes()
{
    LogMsg(LOG_LEVEL_INFO, "Occlusion plane rendering is only enabled for Dev. build versions.");
}
