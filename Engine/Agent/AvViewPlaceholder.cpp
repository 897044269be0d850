// Placeholder of the avatars' view queries until the avatars are built:
// there are no avatars, so none exists, nothing is collected, nobody is
// controlled and opacities are not kept; the first call logs once.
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

bool AvExists(uint32_t)
{
    LogOnce();
    return false;
}

void AvGetPosition(uint32_t, Vec3* out)
{
    LogOnce();
    *out = Vec3{0, 0, 0};
}

void AvGetFacing(Vec2* out, uint32_t)
{
    LogOnce();
    *out = Vec2{1, 0};
}

float AvGetHeight(uint32_t)
{
    LogOnce();
    return 0;
}

void AvGetStatus(uint32_t, AvStatus* out)
{
    LogOnce();
    *out = AvStatus{};
}

uint32_t AvGetCharFlags(uint32_t)
{
    LogOnce();
    return 0;
}

void AvCollect(uint32_t, TArray<uint32_t>*)
{
    LogOnce();
}

void AvCollectInRect(const float*, uint32_t, TArray<uint32_t>*)
{
    LogOnce();
}

uint32_t AvGetControlledAgent()
{
    LogOnce();
    return 0;
}

uint32_t AvSetOpacity(uint32_t, uint32_t)
{
    LogOnce();
    return 255;
}
