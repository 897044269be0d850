// Placeholder of the agent system until it is built: logs once that agents
// are not available yet; with no agents there is nothing to remove.
#include "Engine/Agent/Agent.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

void AgRemoveAll(uint32_t)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Ag: agents not available yet");
}
