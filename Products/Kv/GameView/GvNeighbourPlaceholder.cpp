// Placeholders of the window contexts the in-game UI context resets and
// destroys, until those windows are built: nothing is kept, so there is
// nothing to reset or free; the first call logs once.
#include "Products/Kv/GameView/GvNeighbour.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "GameView: the window contexts are not built yet; %s does nothing", name);
}

} // namespace

void AtnContextReset() { LogOnce("AtnContextReset"); }
void AtnContextDestroy() { LogOnce("AtnContextDestroy"); }
void GuildContextReset() { LogOnce("GuildContextReset"); }
void GuildContextDestroy() { LogOnce("GuildContextDestroy"); }
void GmHelpClearLists() { LogOnce("GmHelpClearLists"); }
void GmHelpDestroyLists() { LogOnce("GmHelpDestroyLists"); }
void ObContextReset() { LogOnce("ObContextReset"); }
void ObContextDestroy() { LogOnce("ObContextDestroy"); }
void GmCtlSkListContextClear() { LogOnce("GmCtlSkListContextClear"); }
