// Placeholder of the avatars' shadow setting until the avatar kinds are
// built: keeps the value (there are no shadows to apply it to) and logs
// once.
#include "Engine/Agent/AvShadow.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
std::atomic<uint32_t> g_value{0};
} // namespace

void AvSetShadowSetting(uint32_t value)
{
    if (!g_logged.exchange(true)) LogMsg(1, "AvShadow: avatar shadows not available yet");
    g_value = value;
}

uint32_t AvGetShadowSetting() { return g_value; }
