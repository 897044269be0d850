// Placeholder of the held-item query until the character objects keep what
// each hand holds: no hand holds anything; the first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/State/CharCliApi.h"

namespace {

std::atomic<bool> g_logged{false};

} // namespace

uint32_t CharCliGetHeldItem(uint32_t, uint32_t)
{
    if (!g_logged.exchange(true)) LogMsg(1, "CharCli: held items are not kept yet; no hand holds an item");
    return 0;
}
