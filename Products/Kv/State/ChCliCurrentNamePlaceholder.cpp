// Placeholder of the character client context's current name until the
// context keeps it: no name is kept; the first call logs once.
#include "Products/Kv/State/ChCliContext.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

} // namespace

const char16_t* ChCliGetCurrentName()
{
    if (!g_logged.exchange(true)) LogMsg(1, "ChCli: the context's current name is not kept yet; none is answered");
    return nullptr;
}
