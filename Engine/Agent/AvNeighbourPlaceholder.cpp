// Placeholders of the avatar modules built beside the avatar base and the
// manager (item avatars): no item avatar is told anything. The first call logs once.
#include "Engine/Agent/AvNeighbour.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Av: item avatars are not available yet; %s and the others do nothing",
               name);
}

} // namespace

void ItemAvatarRefreshState(IAgentView::CAvatar*) { Once("ItemAvatarRefreshState"); }
