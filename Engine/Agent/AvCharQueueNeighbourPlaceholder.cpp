// Placeholders of the avatar modules the character queues call that are not
// built yet: no composite is refreshed. The first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AvChar: the composite refresh is not available yet; %s does nothing",
               name);
}

} // namespace

void CompositeApplyAgent(HHandle, uint32_t) { Once("CompositeApplyAgent"); }
