// Placeholder of the composite data tables' lists until the composite data
// is built: logs once and answers no list (count 0), so character creation
// offers no face or hair style and its random appearances stay 0; there is
// no shared data to release.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Model/ModelCompositeData.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

const uint16_t* CompositeDataGetList(uint32_t, uint32_t, uint32_t, uint32_t* count)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Composite: data lists not available yet");
    if (count != nullptr) *count = 0;
    return nullptr;
}

void CompositeReleaseShared()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Composite: data lists not available yet");
}
