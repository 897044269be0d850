// Placeholder of the server sessions until they are built: logs once that
// they are not available yet, so no server can be reached; shutting down
// does nothing.
#include "Products/Kv/Session/Gc.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Gc: server sessions not available yet, no server is reachable");
}

} // namespace

void GcInitialize(uint32_t)
{
    LogOnce();
}

void GcShutdown()
{
    LogOnce();
}
