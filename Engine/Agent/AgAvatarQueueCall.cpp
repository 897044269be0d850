// AgAvatarQueueCall: the game state's queued call is the character avatars'
// deferred call (a unit of its own, so that programs faking the other
// game-state avatar calls link it alone).
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvCharParts.h"

void AvQueueCall(void (*callback)())
{
    AvDeferCharCall(callback);
}
