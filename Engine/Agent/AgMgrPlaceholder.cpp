// Placeholder of the agent manager until the agent system is built: no
// manager is made (the slot stays null, so its destructor is not called); the
// first creation logs once.
#include "Engine/Agent/AgMgr.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

CAgentMgr* AgCreateManager()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Ag: agent manager not available yet; no manager is created");
    return nullptr;
}

void AgDestroyManager(CAgentMgr*) {}
