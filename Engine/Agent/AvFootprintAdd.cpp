// AvFootprintAdd: a character's footstep leaves a footprint. In a unit of
// its own so tests of the characters can link a recording fake in its place.
#include <cmath>

#include "Engine/Agent/AvFootprintPlace.h"
#include "Engine/Agent/AvModules.h"

void FootprintAdd(float x, float y, uint32_t plane, const Vec3& foot, const FootprintInfo& info)
{
    FootprintPlace(x, y, plane, foot, Vec2{std::cos(info.facing), std::sin(info.facing)}, info.scale, info.foot);
}
