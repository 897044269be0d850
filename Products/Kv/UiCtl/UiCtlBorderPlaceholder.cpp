// Placeholder of the front end's border frame until it is built: logs once
// and is a plain frame (no border is drawn).
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/UiCtl/UiCtlBorder.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

uint32_t UiCtlBorderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_logged.exchange(true))
        LogMsg(1, "UiCtlBorderProc: not available yet; no border is drawn");
    return FrCallBaseProc(record, arg, out);
}
