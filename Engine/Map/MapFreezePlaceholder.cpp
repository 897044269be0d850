// Placeholder of the map's view freeze until the props', zones' and sound
// emitters' update switches are built: the first call logs once; the
// level-of-detail updates go on during a cut-scene.
#include "Engine/Map/MapView.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Map: %s is not available yet; the map's updates go on during cut-scenes", name);
}

} // namespace

void MapFreezeViews() { LogOnce("MapFreezeViews"); }
void MapThawViews() { LogOnce("MapThawViews"); }
