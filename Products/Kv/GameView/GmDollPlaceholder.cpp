// Placeholder of the character doll control until it is built: logs once
// and is a plain frame (no figure is drawn; its messages are not answered).
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/GameView/GmDoll.h"

namespace {
std::atomic<bool> g_dollLogged{false};
} // namespace

uint32_t GmDollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_dollLogged.exchange(true)) LogMsg(1, "GmDoll: not available yet");
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) return 0;
    return FrCallBaseProc(record, arg, out);
}
