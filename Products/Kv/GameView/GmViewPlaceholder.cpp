// Placeholder of the game view until it is built: an empty frame that logs
// once when the first one is made.
#include "Products/Kv/GameView/GmView.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

uint32_t GmViewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_logged.exchange(true)) LogMsg(1, "GmView: game view not available yet");
    return FrCallBaseProc(record, arg, out);
}
