// Placeholder of the game interface's helper the inventory windows call
// until the material tooltip is built: it logs once and takes the caller's
// empty path.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/GameView/GmTipKind.h"

namespace {
std::atomic<bool> g_tipLogged{false};
} // namespace

uint32_t GmTipItemKindProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_tipLogged.exchange(true))
        LogMsg(1, "GmTip: the material tooltip is not available yet");
    return FrCallBaseProc(record, arg, out);
}
