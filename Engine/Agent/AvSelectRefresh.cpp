// The marks of an agent re-applied after its avatar was rebuilt (called by
// the character avatars).
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvSelectInt.h"

void AvSelectRefresh(uint32_t agent)
{
    if (agent == 0) return;
    const AvSelectState& s = AvSelectStateRef();
    if (agent == s.second) {
        AvSelectSet(s.first, 0);
        AvSelectSet(s.first, agent);
    }
    if (agent == s.first) {
        AvSelectSet(0, s.second);
        AvSelectSet(agent, s.second);
    }
    if (agent == s.hover) {
        AvSelectSetHover(0);
        AvSelectSetHover(agent);
    }
}
