// Placeholders of the music state and the sync-warning switch until the
// avatar layer and the agent manager are built: nothing happens. The first
// call logs once. Both functions are in this one unit: a program links
// either both or a complete replacement.
#include "Engine/Agent/AgMusic.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AgMusic: avatar layer not available yet; %s and the others do nothing", name);
}

} // namespace

void AvSetMusicState(uint32_t) { Once("AvSetMusicState"); }
void AgDisableSyncWarning() { Once("AgDisableSyncWarning"); }
