// Placeholders of the hero roster selector and the agent doll until they are
// built: each makes an empty frame and logs once. The
// roster selector answers the player's own character, the one agent every
// player has, so the equipment panel shows it.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/CharCliApi.h"

namespace {

std::atomic<bool> g_rosterLogged{false};
std::atomic<bool> g_dollLogged{false};

uint32_t Empty(std::atomic<bool>& logged, const char* name, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !logged.exchange(true))
        LogMsg(1, "GameView: %s is not built yet; it makes an empty frame", name);
    return FrCallBaseProc(record, arg, out);
}

} // namespace

uint32_t GmPosseRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_POSSE_MSG_AGENT && out != nullptr) {
        *static_cast<uint32_t*>(out) = CharCliGetPlayerAgentId();
        return 0;
    }
    return Empty(g_rosterLogged, "GmPosseRosterProc", record, arg, out);
}

uint32_t GmAgentDollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return Empty(g_dollLogged, "GmAgentDollProc", record, arg, out);
}
