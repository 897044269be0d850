// Placeholder of the guild window's page not built yet (the alliance page):
// it logs once and is an empty frame.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/Windows/Guild/GuildWindow.h"

namespace {

std::atomic<bool> g_logged{false};

uint32_t EmptyPage(const char* name, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_logged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "Guild: the page %s is not built yet; it is an empty frame", name);
    return FrCallBaseProc(record, arg, out);
}

} // namespace

uint32_t GuildAlliancePageProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return EmptyPage("GuildAlliancePageProc", r, a, o);
}
