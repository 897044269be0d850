// AvWalkView: what walking reads of the avatars, on the avatar interface:
// the walk destination marker is the selection's walk marker on the ground
// at the point, an avatar's motion its velocity, and the player number that
// of its character avatar. Agents without an avatar stand still and are no
// player characters.
#include "Engine/Agent/AvWalk.h"

#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Map/MapAltitude.h"

void AvShowDestination(float x, float y, uint32_t plane)
{
    AvSelectPlaceWalkMarker(Vec3{x, y, MapGetAltitude(x, y, plane, 5.0f)});
}

void AvGetMotion(Vec2* out, uint32_t agent)
{
    *out = Vec2{0, 0};
    if (!AvExists(agent)) return;
    Vec3 velocity{};
    AvGetVelocity(&velocity, agent);
    *out = Vec2{velocity.x, velocity.y};
}

uint32_t AvHasExtra(uint32_t agent)
{
    const CCharAvatar* c = AvCharOf(agent);
    return c != nullptr ? c->player : 0;
}
