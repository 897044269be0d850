// ItCliRequirement: the attribute requirements of PvP items. The items'
// requirement data is not built yet: every PvP item reports none (logged
// once), so every agent meets it.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/State/ItCliApi.h"

uint32_t ItCliGetItemRequirement(uint32_t, uint32_t* attribute, uint32_t* value)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "ItCli: the PvP items' requirements are not built yet; none is reported");
    *attribute = 0;
    *value = 0;
    return 0;
}
