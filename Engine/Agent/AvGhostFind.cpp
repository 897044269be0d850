// AvGhostFind: the water ghosts by agent, and ending a ghost after a time.
#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvGhostInt.h"

void* GhostFindByAgent(uint32_t agent)
{
    for (const auto& entry : GhostStateRef().index)
        if (entry.first == agent) return entry.second;
    return nullptr;
}

void GhostEndAfter(void* ghost, float seconds)
{
    auto* g = static_cast<CGhost*>(ghost);
    ED_ASSERT(g != nullptr && g->where == 1);
    if (g->flags & GHOST_WATER) GhostIndexRemove(g);
    GhostAddEvent(g, GHOST_EVENT_TIME_UP, seconds);
}
