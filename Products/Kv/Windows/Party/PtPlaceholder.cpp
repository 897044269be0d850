// Placeholders of the party panels and rows not built yet: the formation
// panel, the observed-party panel and the member, invitation entry and ally
// rows. Each logs once and is an empty frame (its messages go to the base
// procedure), so the party window and its roster open with nothing in them.
// Weak, so that a test links its own stand-in rows in their place.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/Windows/Party/PtFrame.h"
#include "Products/Kv/Windows/Party/PtRoster.h"

namespace {

uint32_t Empty(std::atomic<bool>* logged, const char* name, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !logged->exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "Party: %s is not built yet; it is an empty frame", name);
    return FrCallBaseProc(record, arg, out);
}

} // namespace

#define PT_PLACEHOLDER(name)                                          \
    __attribute__((weak)) uint32_t name(const FrMsgRecord* r, uintptr_t a, void* o) \
    {                                                                 \
        static std::atomic<bool> logged{false};                       \
        return Empty(&logged, #name, r, a, o);                        \
    }
PT_PLACEHOLDER(PtFormationProc)
PT_PLACEHOLDER(PtObserveProc)
PT_PLACEHOLDER(PtPlayerProc)
PT_PLACEHOLDER(PtHenchmanProc)
PT_PLACEHOLDER(PtPartyEntryProc)
PT_PLACEHOLDER(PtTeamAgentProc)
#undef PT_PLACEHOLDER
