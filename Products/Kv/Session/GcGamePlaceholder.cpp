// Stand-in for the game session's socket callback until that module exists:
// logs once and refuses the game connection.
#include "Products/Kv/Session/GcSrv.h"

#include "Base/rtl/Log.h"

#include <atomic>

uint32_t GcGameOnSocketEvent(uint32_t, ExeSocket*, uint32_t, const void*, void**)
{
    static std::atomic<bool> logged {false};
    if (!logged.exchange(true))
        LogMsg(2, "%s: not available in this build", "GcGameOnSocketEvent");
    return 0;
}
