// AvCharHooks: the character avatar calls the avatar manager makes each
// frame and when the controlled agent changes (a unit of their own, so the
// manager's tests can record them in place of the character avatars).
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvNeighbour.h"

void AvCharUpdateData(float seconds)
{
    AvCharAdvanceData(seconds);
}

void AvCharFlushWorld()
{
    if (CCharAvatar* world = AvCharWorld()) world->Halt();
}

void AvCharSetControlled(IAgentView::CAvatar* avatar, uint32_t on)
{
    AvCharMarkControlled(avatar, on);
}
