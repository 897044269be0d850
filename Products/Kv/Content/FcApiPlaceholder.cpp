// Placeholder of the fetch client's entry points that the file-server
// connection calls, until the fetch client is built. Each logs once; with no
// fetch client nobody asked for a file, so an arriving file is freed and
// refused.
#include "Products/Kv/Content/FcSrv.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged {false};

void LogOnce()
{
    if (!g_logged.exchange(true))
        LogMsg(1, "FcApi: fetch client not available yet");
}

} // namespace

void FcApiOnServerInfo(uint32_t, uint32_t, uint32_t)
{
    LogOnce();
}

uint32_t FcApiOnFileReceived(uint32_t, uint32_t, uint32_t, uint32_t, void* data)
{
    LogOnce();
    MemFree(data);
    return 0;
}

void FcApiOnFlushReply(uint32_t)
{
    LogOnce();
}
