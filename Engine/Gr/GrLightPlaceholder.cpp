// Placeholders of the light module's calls until lights are built: no light
// can exist yet, so there are no statistics and no light slots; each logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/grint.h"

namespace {

void LogOnce(std::atomic<bool>* logged, const char* name)
{
    if (!logged->exchange(true))
        LogMsg(1, "%s: placeholder, lights are not built", name);
}

std::atomic<bool> g_stats{false}, g_forget{false};

}  // namespace

void GrLightFrameStats()
{
    LogOnce(&g_stats, "GrLightFrameStats");
}

void GrLightSlotsForget(uint32_t)
{
    LogOnce(&g_forget, "GrLightSlotsForget");
}
