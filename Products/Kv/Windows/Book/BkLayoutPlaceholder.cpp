// The layout frame of the cover until it is built: an empty frame that
// logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/Windows/Book/BkMain.h"

namespace {

std::atomic<bool> g_logged{false};

uint32_t EmptyLayout(const char* name, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_logged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "Book: the book cover is not built yet; %s shows nothing", name);
    return FrCallBaseProc(record, arg, out);
}

} // namespace

uint32_t BkCoverProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyLayout("BkCoverProc", r, a, o); }
