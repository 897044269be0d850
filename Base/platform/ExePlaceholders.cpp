// Placeholders for the socket layer's quit and the host lookups' shutdown,
// which the executive's shutdown calls. Neither layer is built yet, so
// there is no thread to end: each logs once and returns.
#include "Base/platform/ExePlaceholders.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> gSocketLogged {false};
std::atomic<bool> gLookupLogged {false};

void LogOnce(std::atomic<bool>& logged, const char* name)
{
    if (!logged.exchange(true))
        LogMsg(2, "%s: placeholder, not built yet", name);
}

} // namespace

void SocketQuit()
{
    LogOnce(gSocketLogged, "SocketQuit");
}

void AddrLookupShutdown(uint32_t timeoutMs)
{
    (void)timeoutMs;
    LogOnce(gLookupLogged, "AddrLookupShutdown");
}
