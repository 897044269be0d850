// Placeholders of the game interface's item helpers the inventory windows
// call until the dye window, the material tooltip and the game view's item
// operations are built: each logs once and takes the caller's empty path.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/GameView/GmDye.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/GameView/GmTipKind.h"

namespace {
std::atomic<bool> g_dyeLogged{false};
std::atomic<bool> g_unequipLogged{false};
std::atomic<bool> g_tipLogged{false};
} // namespace

bool GmDyeCanDyeItem(uint32_t)
{
    if (!g_dyeLogged.exchange(true)) LogMsg(1, "GmDye: dyeing is not available yet");
    return false;
}

void GmItemUnequipToBag(uint32_t, uint32_t, uint32_t, uint32_t)
{
    if (!g_unequipLogged.exchange(true)) LogMsg(1, "GmItem: taking off equipment is not available yet");
}

uint32_t GmTipItemKindProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_tipLogged.exchange(true))
        LogMsg(1, "GmTip: the material tooltip is not available yet");
    return FrCallBaseProc(record, arg, out);
}
