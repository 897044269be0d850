// Placeholders of the map environment's fireworks calls until the fireworks
// are built (no environment changes), and of the path data's agreement with
// the server's (they count as in sync: no map is loaded to disagree). The
// first call logs once. The tagged-environment switch (MapEnvFade) is real,
// in MapEnvFade.cpp.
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

void MapEnvFireworksStart(const char16_t* const[5], const char16_t*, uint32_t) { Once("MapEnvFireworksStart"); }
void MapEnvFireworksStop() { Once("MapEnvFireworksStop"); }

bool MapPathingInSync()
{
    Once("MapPathingInSync");
    return true;
}
