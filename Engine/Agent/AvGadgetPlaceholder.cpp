// Placeholders of the gadget and item avatars not built yet: no gadget or
// item avatar is ever made (so the entries that need one find none and do
// nothing), an item agent's drop is not awaited and no pending item is
// kept; the first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvModules.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Av: gadget and item avatars are not available yet; %s and the others do nothing", name);
}

} // namespace

uint32_t ItemAvatarGetFlags(IAgentView::CAvatar*)
{
    Once("ItemAvatarGetFlags");
    return 0;
}

uint32_t ItemAvatarGetItemId(IAgentView::CAvatar*)
{
    Once("ItemAvatarGetItemId");
    return 0;
}

void ItemAvatarStartPickup(IAgentView::CAvatar*, uint32_t) { Once("ItemAvatarStartPickup"); }
void ItemAvatarRemove(IAgentView::CAvatar*) { Once("ItemAvatarRemove"); }
void ItemAvatarSetOwner(IAgentView::CAvatar*, uint32_t) { Once("ItemAvatarSetOwner"); }
void ItemAvatarBuildModel(IAgentView::CAvatar*) { Once("ItemAvatarBuildModel"); }
void ItemAvatarExpectDrop(uint32_t) { Once("ItemAvatarExpectDrop"); }
void ItemAvatarRelease(IAgentView::CAvatar*, uint32_t) { Once("ItemAvatarRelease"); }

IAgentView::CAvatar* AvGadgetCreate(uint32_t, uint32_t)
{
    Once("AvGadgetCreate");
    return nullptr;
}

void AvGadgetPlayActivate(IAgentView::CAvatar*, uint32_t) { Once("AvGadgetPlayActivate"); }
void AvGadgetPlayIdle(IAgentView::CAvatar*, uint32_t) { Once("AvGadgetPlayIdle"); }
void AvGadgetLaunch(IAgentView::CAvatar*) { Once("AvGadgetLaunch"); }
void AvGadgetQueueShot(IAgentView::CAvatar*, const Vec3&, float, uint32_t, uint32_t) { Once("AvGadgetQueueShot"); }
void AvGadgetQueueHit(IAgentView::CAvatar*, uint32_t, uint32_t) { Once("AvGadgetQueueHit"); }

uint32_t AvGadgetGetEntryValue(IAgentView::CAvatar*)
{
    Once("AvGadgetGetEntryValue");
    return 0;
}

void AvGadgetSetColor(IAgentView::CAvatar*, uint32_t) { Once("AvGadgetSetColor"); }
void AvGadgetSetInstanceDye(IAgentView::CAvatar*, uint32_t) { Once("AvGadgetSetInstanceDye"); }
void AvGadgetSetStateBits(IAgentView::CAvatar*, uint32_t, uint32_t) { Once("AvGadgetSetStateBits"); }
void AvGadgetAddPending(IAgentView::CAvatar*, uint32_t, uint32_t) { Once("AvGadgetAddPending"); }
