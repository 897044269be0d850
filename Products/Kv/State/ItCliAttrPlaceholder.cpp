// Placeholders of the item attribute values not built yet: every item reads
// the defaults (attribute 587: 14, attribute 598: 0); the first call logs
// once.
#include "Products/Kv/State/ItCliAttr.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "ItCli: item attributes are not available yet; %s and the other read their defaults", name);
}

} // namespace

uint32_t ItCliGetItemAttr587(uint32_t)
{
    Once("ItCliGetItemAttr587");
    return 14;
}

uint32_t ItCliGetItemAttr598(uint32_t)
{
    Once("ItCliGetItemAttr598");
    return 0;
}
