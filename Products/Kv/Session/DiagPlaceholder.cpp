// Placeholder of the network diagnostic until it is built: logs once that it
// is not available yet and writes no report.
#include "Products/Kv/Session/Diag.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

void DiagRun(const char16_t*)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Diag: network diagnostic not available yet");
}

const char16_t* DiagGetLogFileName()
{
    return u"NetworkDiag.log";
}
