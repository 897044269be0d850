// Placeholder of the walking's avatar calls until the avatars are built:
// there are no avatars, so no marker is shown, nothing moves and no agent
// is a player character; the first call logs once.
#include "Engine/Agent/AvWalk.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Avatars: not built yet; %s does nothing", name);
}

} // namespace

void AvShowDestination(float, float, uint32_t) { LogOnce("AvShowDestination"); }

void AvGetMotion(Vec2* out, uint32_t)
{
    LogOnce("AvGetMotion");
    *out = Vec2{0, 0};
}

uint32_t AvHasExtra(uint32_t)
{
    LogOnce("AvHasExtra");
    return 0;
}
