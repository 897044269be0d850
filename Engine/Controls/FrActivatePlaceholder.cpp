// Placeholder of activation until the UI step and frame activation are built:
// logs once; the active list keeps the order in which top-level frames were
// created (the newest in front) and no frame gets message 2.
#include "Engine/Controls/Fr.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

} // namespace

void FrActivate(HFrame)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Fr: frame activation not available yet");
}
