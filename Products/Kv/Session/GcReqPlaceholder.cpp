// Stand-in for the account request queue's run until that module exists:
// logs once; no request runs.
#include "Products/Kv/Session/GcSrv.h"

#include "Base/rtl/Log.h"

#include <atomic>

CGcRequest* GcProcessRequests()
{
    static std::atomic<bool> logged {false};
    if (!logged.exchange(true))
        LogMsg(2, "%s: not available in this build", "GcProcessRequests");
    return nullptr;
}
