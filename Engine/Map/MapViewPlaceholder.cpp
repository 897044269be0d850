// Placeholder of the map's reflection pass until the water and the
// visibility grids are built: the first call logs once; nothing is
// rendered for the water.
#include "Engine/Map/MapView.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Map: the reflection pass is not available yet; the water reflects nothing");
}

} // namespace

void MapUpdateViewModels(uint32_t, const HGrModel*, float) { LogOnce(); }
