// Placeholder of the item-set table until its data exist: logs once; no set
// holds an item, so a character dressed in a set stands in its own look.
#include "Products/Kv/Text/ConstSetItem.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
}

uint32_t ConstGetSetItem(uint32_t, uint32_t, uint32_t, uint32_t* third)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Const: the item sets are not available yet; no set holds an item");
    if (third != nullptr) *third = 0;
    return 0;
}
