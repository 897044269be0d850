// Placeholder of SndStop until playing sounds are built: no sound can be
// playing, so there is nothing to stop; the first call logs once.
#include "Engine/Sound/SndStop.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {
std::atomic<bool> g_logged{false};
} // namespace

void SndStop(HHandle, uint32_t)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Snd: playing sounds are not available yet; SndStop does nothing");
}
