// AvGhostPlay: a ghost plays another sequence by id.
#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvGhostInt.h"

void GhostPlaySequence(void* ghost, uint32_t sequence)
{
    auto* g = static_cast<CGhost*>(ghost);
    ED_ASSERT(g != nullptr && g->where == 1);
    ModelSetSequenceById(g->model, sequence, 0);
}
