// Placeholder of the colour picker control until it is built: logs once and
// is a plain frame (no swatches; nothing is ever picked).
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/Windows/Controls/GmCtlColorPick.h"

namespace {
std::atomic<bool> g_colorPickLogged{false};
} // namespace

uint32_t GmCtlColorPickProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_colorPickLogged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "GmCtlColorPick: not available yet");
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) return 0;
    return FrCallBaseProc(record, arg, out);
}
