// Placeholders of the composites' pass and kind queries until they are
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

void CompositeUpdate() { LogOnce(); }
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
