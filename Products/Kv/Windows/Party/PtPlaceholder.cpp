// Placeholder of the party panel not built yet: the observed-party panel. It
// logs once and is an empty frame (its messages go to the base procedure),
// so the party window opens with nothing in it while observing. Weak, so
// that a test links its own stand-in panel in its place.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/Windows/Party/PtFrame.h"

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
PT_PLACEHOLDER(PtObserveProc)
#undef PT_PLACEHOLDER
