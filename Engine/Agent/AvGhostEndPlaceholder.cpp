// Placeholder of the ghosts' end callback until ghosts are built: no ghost
// exists, so none ends; the first call logs once.
#include "Engine/Agent/AvGhostEnd.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_loggedEnd{false};
} // namespace

void GhostSetEndCallback(void*, GhostEndProc)
{
    if (!g_loggedEnd.exchange(true)) LogMsg(1, "Av: ghosts are not available yet; no ghost ends by itself");
}
