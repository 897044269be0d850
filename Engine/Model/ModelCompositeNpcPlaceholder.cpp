// Placeholder of the player composites' rebuild call not built yet: nothing
// is rebuilt; the first call logs once.
#include "Engine/Model/ModelCompositeNpc.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Composite: player composites are not available yet; %s does nothing", name);
}

} // namespace

void CompositeRebuild(HHandle) { Once("CompositeRebuild"); }
