// Placeholder of the skill progress control until the character windows'
// controls build it: an empty frame (its messages go to the base
// procedure), so a warm-up bar keeps its place and fades without showing a
// skill; it never runs out on its own. Logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/GameView/GmCtlSkProgress.h"

namespace {
std::atomic<bool> g_progressLogged{false};
} // namespace

uint32_t GmCtlSkProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_progressLogged.exchange(true))
        LogMsg(1, "GameView: the skill progress control is not built yet; its bars stay empty");
    return FrCallBaseProc(record, arg, out);
}
