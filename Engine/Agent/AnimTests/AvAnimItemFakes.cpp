// The item avatars' entries the character avatars call, recorded in
// g_anim.calls: the pickup moment and the release of a dropped item. In a
// unit of their own, so a test program with the real item avatars leaves
// them out (and, with them, the item avatars' unit is not linked here).
#include <string>

#include "Engine/Agent/AnimTests/AvAnimFakes.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvModules.h"

void ItemAvatarFinishPickup(uint32_t agent)
{
    g_anim.calls.push_back("ItemAvatarFinishPickup " + std::to_string(agent));
}

void ItemAvatarRelease(IAgentView::CAvatar* item, uint32_t showDrop)
{
    g_anim.calls.push_back("ItemAvatarRelease " + std::to_string(item->agent) + " " + std::to_string(showDrop));
}
