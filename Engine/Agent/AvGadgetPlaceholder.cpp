// Placeholders of the item avatars' entries not built yet: the item
// avatars' flags and item ids read 0, and nothing is picked up, removed,
// rebuilt, awaited or released; the first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvModules.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Av: item avatars are not available yet; %s and the others do nothing", name);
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
