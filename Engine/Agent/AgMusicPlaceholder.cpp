// Placeholder of the music state until the avatar layer is built: nothing
// happens; the first call logs once.
#include "Engine/Agent/AgMusic.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

} // namespace

void AvSetMusicState(uint32_t)
{
    if (!g_logged.exchange(true)) LogMsg(1, "AgMusic: avatar layer not available yet; AvSetMusicState does nothing");
}
