// Placeholders of the item client's assignment timers and merchant lists
// until they are built: nothing is assigned and no list is kept; the first
// call logs once. Every function is in this one unit, so the tests replace
// them all with their recording fakes.
#include "Products/Kv/State/ItCliInt.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {
std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "ItCli: assignments and merchant lists not available yet; %s and the others do nothing", name);
}
} // namespace

void ItCliAssign(uint32_t, uint32_t, uint32_t) { Once("ItCliAssign"); }
void ItCliUnassign(uint32_t) { Once("ItCliUnassign"); }
void ItCliMarketAdd(uint32_t, uint32_t, uint32_t, uint32_t) { Once("ItCliMarketAdd"); }
void ItCliMarketCommit(uint32_t, uint32_t) { Once("ItCliMarketCommit"); }
void ItCliMarketRemoveItem(uint32_t) { Once("ItCliMarketRemoveItem"); }
void ItCliMarketClear() { Once("ItCliMarketClear"); }
