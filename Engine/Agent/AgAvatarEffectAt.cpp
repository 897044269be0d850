// AgAvatarEffectAt: the character client's effect at a position (message
// 149: the point with its plane, the value, the effect id, the duration and
// colour bytes) is the avatar interface's positioned effect on the world
// avatar (a unit of its own, so that programs faking the other game-state
// avatar calls link it alone).
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Agent/AvApi.h"

void AvPlayEffectAt(const AgPoint* position, uint32_t value, uint32_t effect, uint32_t duration, uint32_t colour)
{
    AvQueueCharEffect10(*position, value, effect, duration, colour);
}
