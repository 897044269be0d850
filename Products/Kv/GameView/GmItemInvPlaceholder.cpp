// Placeholders of the game interface's helpers the inventory windows call
// until the dye window and the material tooltip are built: each logs once
// and takes the caller's empty path.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/GameView/GmDye.h"
#include "Products/Kv/GameView/GmTipKind.h"

namespace {
std::atomic<bool> g_dyeLogged{false};
std::atomic<bool> g_tipLogged{false};
} // namespace

bool GmDyeCanDyeItem(uint32_t)
{
    if (!g_dyeLogged.exchange(true)) LogMsg(1, "GmDye: dyeing is not available yet");
    return false;
}

uint32_t GmTipItemKindProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_tipLogged.exchange(true))
        LogMsg(1, "GmTip: the material tooltip is not available yet");
    return FrCallBaseProc(record, arg, out);
}
