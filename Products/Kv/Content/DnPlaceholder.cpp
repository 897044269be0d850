// Placeholder of the download service until it is built. Each call logs once
// that the service is not available yet. With no archive and no file
// servers there is nothing to check or update, so the start-up checks let the
// client go on (with the download manager turned off); the install-location
// dialog cannot be shown and answers "quit".
#include "Products/Kv/Content/Dn.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Dn: download service not available yet");
}

} // namespace

uint32_t DnStartupCheck()
{
    LogOnce();
    return 1;
}

uint32_t DnStart(uint32_t, uint32_t, uint32_t, const void*, uint32_t)
{
    LogOnce();
    // No fetch client runs: the download manager is turned off, so requests
    // are dropped, callbacks run at once and progress reads as finished.
    DnEnable(0);
    return 1;
}

void DnShutdown()
{
    LogOnce();
}

uint32_t DnInstallLocationDialog(const char16_t*, uint32_t, const char16_t*)
{
    LogOnce();
    return DN_INSTALL_QUIT;
}
