// Placeholder of the selection highlight until its look is built: a plain
// control that draws nothing and answers its two messages with nothing; the
// first message logs once.
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"

#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDef.h"

namespace {

std::atomic<bool> g_logged{false};

} // namespace

uint32_t GmCtlSelectionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlDefProc;
        return 0;
    }
    if (!g_logged.exchange(true)) LogMsg(1, "GmCtlSelection: the selection highlight is not built yet; it draws nothing");
    if (record->message == GM_CTL_SELECTION_MSG_HOVER || record->message == GM_CTL_SELECTION_MSG_SELECTED) return 0;
    return FrCallBaseProc(record, arg, out);
}
