// Placeholder of the preferences until they are built: logs once that they
// are not available yet; every flag, option and value reads 0 and every text
// is missing (null), as before the preferences are initialised.
#include "Products/Kv/Shell/Pref.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Pref: preferences not available yet");
}

} // namespace

void PrefInitialize() { LogOnce(); }

uint32_t PrefGetFlag(uint32_t)
{
    LogOnce();
    return 0;
}

int32_t PrefGetOption(uint32_t)
{
    LogOnce();
    return 0;
}

uint32_t PrefGetValue(uint32_t)
{
    LogOnce();
    return 0;
}

const char16_t* PrefGetString(uint32_t)
{
    LogOnce();
    return nullptr;
}
