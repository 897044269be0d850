// Placeholder of the path data's agreement with the server's until the path
// maps' check is built: the path data count as in sync (no map is loaded to
// disagree). The first call logs once. In a unit of its own, so a program
// that replaces the call links none of it.
#include "Engine/Map/MapEnv.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

} // namespace

bool MapPathingInSync()
{
    if (!g_logged.exchange(true))
        LogMsg(1, "MapEnv: the path data check is not available yet; MapPathingInSync counts them as in sync");
    return true;
}
