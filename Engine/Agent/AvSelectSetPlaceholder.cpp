// Placeholders of the selection's current agent and its setting until the
// avatar selection is built: nothing is shown as selected and setting does
// nothing; the first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvSelect.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Av: the avatar selection is not available yet; %s does nothing", name);
}

} // namespace

uint32_t AvSelectGetCurrent()
{
    Once("AvSelectGetCurrent");
    return 0;
}

void AvSelectSet(uint32_t) { Once("AvSelectSet"); }
