// Placeholder of the confirmation box until the front end's message dialogs
// are built: an empty frame that logs once; it has no buttons, so nothing
// is ever confirmed.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/UiCtl/UiCtlDlgBox.h"

namespace {
std::atomic<bool> g_dlgBoxLogged{false};
} // namespace

uint32_t UiCtlDlgBoxProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_dlgBoxLogged.exchange(true))
        LogMsg(1, "UiCtlDlgBox: the confirmation box is not available yet");
    return FrCallBaseProc(record, arg, out);
}
