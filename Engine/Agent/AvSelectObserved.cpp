// The observed agent selected (the character client's messages of the
// observed agent and marker): the agent goes into the first slot, 0 clears
// it; an agent without an avatar is logged and refused.
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvSelect.h"

void AvSelectObserved(uint32_t agent) { AvSelectSetFirst(agent); }
