// Placeholder of the composites' frame step until composites are built (a
// unit of its own, so programs that fake the other composite calls still
// link the avatars' frame): there is no pending work; the first call logs
// once.
#include "Engine/Model/ModelComposite.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {
std::atomic<bool> g_logged{false};
} // namespace

void CompositeUpdate(float)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Model: composites not available yet; CompositeUpdate does nothing");
}
