// Placeholders of the avatar modules built beside the avatar base and the
// manager (selection, the character avatars' action queue,
// item avatars, mannequins, shadows): no
// such avatar or ring exists, so nothing is made, told or collected; the
// action queue is never congested and the shadow quality is 0. The first
// call logs once.
#include "Engine/Agent/AvNeighbour.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Av: selection, character and item avatars, mannequins and shadows are not available yet; %s and "
                  "the others do nothing",
               name);
}

} // namespace

HMapOverlay AvSelectMakeRing(uint32_t, float)
{
    Once("AvSelectMakeRing");
    return nullptr;
}

void AvSelectSuspend(uint32_t) { Once("AvSelectSuspend"); }
void AvSelectDrop(uint32_t, uint32_t) { Once("AvSelectDrop"); }
void AvCycleRemove(IAgentView::CAvatar*) { Once("AvCycleRemove"); }

void ItemAvatarRefreshState(IAgentView::CAvatar*) { Once("ItemAvatarRefreshState"); }

uint32_t ShadowGetQuality()
{
    Once("ShadowGetQuality");
    return 0;
}

void ShadowSetQuality(uint32_t) { Once("ShadowSetQuality"); }
