// Placeholders of the avatar modules built beside the avatar base and the
// manager (item avatars, shadows): no item avatar is told anything and the
// shadow quality is 0. The first call logs once.
#include "Engine/Agent/AvNeighbour.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Av: item avatars and shadows are not available yet; %s and the others do nothing",
               name);
}

} // namespace

void ItemAvatarRefreshState(IAgentView::CAvatar*) { Once("ItemAvatarRefreshState"); }

uint32_t ShadowGetQuality()
{
    Once("ShadowGetQuality");
    return 0;
}

void ShadowSetQuality(uint32_t) { Once("ShadowSetQuality"); }
