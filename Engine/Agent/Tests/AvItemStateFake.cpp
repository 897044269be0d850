// The item avatars' state refresh, counted (g_av.itemRefresh): in a unit of
// its own, so a test program with the real item avatars leaves it out.
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/Tests/AvFakes.h"

void ItemAvatarRefreshState(IAgentView::CAvatar*)
{
    ++g_av.itemRefresh;
}
