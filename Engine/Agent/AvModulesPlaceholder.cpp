// Placeholders of the avatar modules not built yet: nothing is started,
// stopped, stepped or drawn; the first call logs once.
#include "Engine/Agent/AvModules.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Av: item "
                  "avatars, mannequins and animation sets are not available yet; %s and the others do nothing",
               name);
}

} // namespace

void ItemAvatarShutdown() { Once("ItemAvatarShutdown"); }

IAgentView::CAvatar* ItemAvatarCreate(uint32_t, uint32_t)
{
    Once("ItemAvatarCreate");
    return nullptr;
}
