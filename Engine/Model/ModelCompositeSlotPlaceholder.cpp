// Placeholder of the composite slot queries not built yet: no slot reports
// class flags (0, which the character avatars read as plain flesh); the
// first call logs once.
#include "Engine/Model/ModelCompositeSlot.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

} // namespace

uint32_t CompositeGetSlotClassFlags(HHandle, uint32_t)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Composite: slot queries are not available yet; CompositeGetSlotClassFlags reports no flags");
    return 0;
}
