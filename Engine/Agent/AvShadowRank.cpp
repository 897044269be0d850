// AvShadowRank: the frame's ranking of the shadow slots around the avatar of
// an agent (the world origin when it has none). In a unit of its own so tests
// of the avatar interface can link a recording fake in its place.
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvShadowCore.h"

void ShadowRankAround(uint32_t agent)
{
    const IAgentView::CAvatar* avatar = AvManagerGetAvatar(agent);
    ShadowRankAt(avatar ? avatar->position : Vec3{0, 0, 0});
}
