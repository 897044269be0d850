// Placeholder of the composite items' geometry files until the composite
// players are built: logs once and names no file (0), so nothing waits for one.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Model/ModelComposite.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

uint32_t CompositeGetGeometryFile(uint32_t)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Composite: item geometry files not available yet");
    return 0;
}
