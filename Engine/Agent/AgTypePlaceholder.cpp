// Placeholder of the agent types until the agent system is built: there is
// no agent manager, so a registered factory is never called; the first
// registration logs once.
#include "Engine/Agent/AgType.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {
std::atomic<bool> g_logged{false};
} // namespace

void AgRegisterType(uint32_t type, AgFactory)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Ag: agent manager not available yet; the factory of agent type %u is not registered", type);
}
