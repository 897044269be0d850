// Placeholder of the map's cube maps until the map's environment keeps
// them: there is no cube map, so the terrain's reflective materials fall
// back to the plain look; the first call logs once.
#include <atomic>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapEnv.h"

namespace {

std::atomic<bool> g_logged{false};

}  // namespace

HGrTexture MapEnvCubeTexture(const float position[3])
{
    ED_ASSERT(position);
    if (!g_logged.exchange(true))
        LogMsg(1, "Map: cube maps are not available yet; reflective ground is drawn plain");
    return nullptr;
}
