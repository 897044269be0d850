// Placeholder of the release of the composite data that character
// creation's previews share, until the player composites are built: logs
// once; there is no shared data to release.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Model/ModelCompositeData.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

void CompositeReleaseShared()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Composite: no shared composite data to release yet");
}
