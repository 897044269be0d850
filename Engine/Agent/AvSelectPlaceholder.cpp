// Placeholders of the avatar selection's slots until avatars are built:
// nothing is selected and nothing can be; the first call logs once.
#include "Engine/Agent/AvSelect.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Av: the avatar selection is not available yet; %s and the other selection calls do nothing", name);
}

} // namespace

uint32_t AvSelectGetSecond()
{
    Once("AvSelectGetSecond");
    return 0;
}

void AvSelectSetFirst(uint32_t) { Once("AvSelectSetFirst"); }
