// Placeholder of the avatars' status record and opacity until the
// character avatars' bars and fades are built: an empty status, opacities
// are not kept; the first call logs once.
#include "Engine/Agent/AvView.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Agent: avatars are not available yet; the camera sees none");
}

} // namespace

void AvGetStatus(uint32_t, AvStatus* out)
{
    LogOnce();
    *out = AvStatus{};
}

uint32_t AvSetOpacity(uint32_t, uint32_t)
{
    LogOnce();
    return 255;
}
