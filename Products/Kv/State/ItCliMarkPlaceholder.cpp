// Placeholder of the item marker byte until the item client keeps it: no
// item carries a marker (logged once).
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/State/ItCliMark.h"

namespace {
std::atomic<bool> g_markLogged{false};
} // namespace

uint32_t ItCliGetItemMarkFlag(uint32_t)
{
    if (!g_markLogged.exchange(true)) LogMsg(1, "ItCli: item markers are not available yet");
    return 0;
}
