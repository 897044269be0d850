// Placeholder of the front end until it is built: logs once that the user
// interface is not available yet; creating it fails, the rest does nothing.
#include "Products/Kv/Ui/Ui.h"

#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/UiCtl/UiTabard.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Ui: user interface not available yet");
}

} // namespace

uint32_t UiCreate(uint32_t, const void*)
{
    LogOnce();
    return 0;
}

void UiCreateRoot() { LogOnce(); }
// The interface's shutdown closes the tabard materials while the graphics
// engine still runs (the cache is never torn down by static destructors).
void UiShutdown()
{
    LogOnce();
    UiTabardShutdown();
}
