// Stand-ins for the game session's socket callback and the account request
// queue's run until those modules exist: each logs once and takes the
// caller's empty path (the game connection is refused, no request runs).
#include "Products/Kv/Session/GcSrv.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

void LogOnce(std::atomic<bool>& logged, const char* name)
{
    if (!logged.exchange(true))
        LogMsg(2, "%s: not available in this build", name);
}

}  // namespace

uint32_t GcGameOnSocketEvent(uint32_t, ExeSocket*, uint32_t, const void*, void**)
{
    static std::atomic<bool> logged {false};
    LogOnce(logged, "GcGameOnSocketEvent");
    return 0;
}

CGcRequest* GcProcessRequests()
{
    static std::atomic<bool> logged {false};
    LogOnce(logged, "GcProcessRequests");
    return nullptr;
}
