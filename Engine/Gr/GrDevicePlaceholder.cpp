// Placeholder of the graphics device queries until the device is built: logs
// once; there is no device, so every state reads 0 and the capability query
// fails with zeroed outputs.
#include "Engine/Gr/GrDevice.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "GrDevice: graphics device not available yet");
}

} // namespace

uint32_t GrDeviceGetState(CGrDevice*, uint32_t)
{
    LogOnce();
    return 0;
}

bool GrDeviceQueryCaps(uint32_t, uint32_t, uint32_t nameChars, char16_t* name, uint32_t* caps, uint32_t* videoMemory)
{
    LogOnce();
    if (nameChars != 0 && name != nullptr) name[0] = 0;
    if (caps != nullptr) *caps = 0;
    if (videoMemory != nullptr) *videoMemory = 0;
    return false;
}
