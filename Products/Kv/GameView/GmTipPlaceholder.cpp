// Placeholder of the game view's item tooltips until they are built: each
// procedure logs once and adds nothing, so the tooltip window stays empty.
#include "Products/Kv/GameView/GmTip.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

uint32_t EmptyTip(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_logged.exchange(true))
        LogMsg(1, "GmTip: item tooltips not available yet");
    return FrCallBaseProc(record, arg, out);
}

} // namespace

uint32_t GmTipItemProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyTip(r, a, o); }
uint32_t GmTipItemQuantityProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyTip(r, a, o); }
uint32_t GmTipPvpItemProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyTip(r, a, o); }
uint32_t GmTipPvpEntryProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyTip(r, a, o); }
