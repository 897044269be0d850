// AvCharStep: the middle steps of a character avatar's frame update, in
// their order: the ready effects and the action queue, the last sound
// following the position, the movement animation, then the mouth movement,
// the opacity fade, then the end of a flourish.
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharQueue.h"

void AvCharStepParts(CCharAvatar* c, float seconds)
{
    AvCharStepQueues(c, seconds);
    AvCharStepSound(c);
    AvCharMoveStep(c);
    AvCharStepLooks(c, seconds);
    AvCharEndFlourish(c);
}
