// Placeholders of the player composites' dye calls not built yet: nothing is
// rebuilt or dyed; the first call logs once.
#include "Engine/Model/ModelCompositeNpc.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Composite: player composites are not available yet; %s and the others do nothing", name);
}

} // namespace

void CompositeRebuild(HHandle) { Once("CompositeRebuild"); }
void CompositeDye(HHandle, uint32_t) { Once("CompositeDye"); }
void CompositeDyeWith(HHandle, const uint32_t*, uint32_t) { Once("CompositeDyeWith"); }
