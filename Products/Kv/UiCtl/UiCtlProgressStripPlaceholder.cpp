// Placeholder of the thin progress strip until its look is built: the
// engine progress bar itself (value, range and rate are kept and drawn by
// the base); its own messages 74 and 75 are ignored. Logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlProgress.h"
#include "Products/Kv/UiCtl/UiCtlProgress.h"

namespace {
std::atomic<bool> g_stripLogged{false};
} // namespace

uint32_t UiCtlProgressStripProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlProgressProc;
        return 0;
    }
    if (record->message == 74 || record->message == 75) {
        if (!g_stripLogged.exchange(true)) LogMsg(1, "UiCtlProgress: the thin progress strip is not built yet");
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
