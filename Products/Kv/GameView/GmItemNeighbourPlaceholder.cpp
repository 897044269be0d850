// The book window where the book library (Products/Kv/Windows/Book) is not
// linked, as in the game view's own tests: a weak empty frame that logs once.
#include "Products/Kv/GameView/GmItemNeighbour.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "GameView: the book window is not linked; %s does nothing", name);
}

uint32_t EmptyFrame(const char* name, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH)
        LogOnce(name);
    return FrCallBaseProc(record, arg, out);
}

} // namespace

__attribute__((weak)) uint32_t BookWindowProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return EmptyFrame("BookWindowProc", r, a, o);
}
