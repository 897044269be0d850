// Placeholders of the map environment's calls until the map is built: no
// environment changes, and the path data count as in sync (no map is
// loaded to disagree). The first call logs once. Every function is in this
// one unit: a program links either all of them or a complete replacement.
#include "Engine/Map/MapEnv.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "MapEnv: map environment not available yet; %s and the others do nothing", name);
}

} // namespace

void MapEnvFade(uint32_t, uint32_t, float) { Once("MapEnvFade"); }
void MapEnvFireworksStart(const char16_t* const[5], const char16_t*, uint32_t) { Once("MapEnvFireworksStart"); }
void MapEnvFireworksStop() { Once("MapEnvFireworksStop"); }

bool MapPathingInSync()
{
    Once("MapPathingInSync");
    return true;
}
