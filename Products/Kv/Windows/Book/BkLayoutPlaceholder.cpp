// The layout frames of the cover and the slot grid until they are built:
// empty frames that log once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/Windows/Book/BkMain.h"

namespace {

std::atomic<bool> g_logged{false};

uint32_t EmptyLayout(const char* name, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_logged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "Book: the book layouts are not built yet; %s shows nothing", name);
    return FrCallBaseProc(record, arg, out);
}

} // namespace

uint32_t BkCoverProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyLayout("BkCoverProc", r, a, o); }
uint32_t BkSlotsProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyLayout("BkSlotsProc", r, a, o); }
