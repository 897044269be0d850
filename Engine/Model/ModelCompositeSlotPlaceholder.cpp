// Placeholders of the composite slot queries not built yet: no slot reports
// an item, class flags (0, which the character avatars read as plain flesh)
// or a model; the first call logs once.
#include "Engine/Model/ModelCompositeSlot.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Composite: slot queries are not available yet; %s and the other report nothing", name);
}

} // namespace

uint32_t CompositeGetSlotClassFlags(HHandle, uint32_t)
{
    Once("CompositeGetSlotClassFlags");
    return 0;
}

uint32_t CompositeGetSlotItem(HHandle, uint32_t)
{
    Once("CompositeGetSlotItem");
    return 0;
}

HModel CompositeGetSlotModel(HHandle, uint32_t)
{
    Once("CompositeGetSlotModel");
    return nullptr;
}
