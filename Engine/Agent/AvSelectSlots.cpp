// The second slot's query and the setting of the first slot (the skill
// helpers' and the game view's calls).
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvSelectInt.h"

uint32_t AvSelectGetSecond() { return AvSelectStateRef().second; }

void AvSelectSetFirst(uint32_t agent)
{
    if (!AvSelectCheckData(agent, "selected agent")) return;
    AvSelectSet(agent, AvSelectStateRef().second);
}
