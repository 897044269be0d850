// Placeholders of the composites' kind queries until the composite API is
// built: each logs once; no composite is known (kind 20, not an item).
#include "Engine/Model/ModelView.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Model: composites not available yet");
}

} // namespace

uint32_t CompositeGetKind(uint32_t)
{
    LogOnce();
    return 20;
}
uint32_t CompositeIsItem(uint32_t)
{
    LogOnce();
    return 0;
}
