// The avatar tests' recording fakes of the selection's calls from the
// avatar base and the manager (a unit of its own, so that the selection
// tests link the real selection beside the other avatar fakes).
#include <gtest/gtest.h>

#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/Tests/AvFakes.h"

HMapOverlay AvSelectMakeRing(uint32_t kind, float radius)
{
    ++g_av.rings;
    auto* o = new AvFakeOverlay;
    o->kind = kind;
    o->radius = radius;
    return HandleCreate(o, u"HMapOverlay", 0, nullptr, nullptr);
}

void AvSelectSuspend(uint32_t suspend)
{
    g_av.selectSuspend.push_back(suspend);
}

void AvSelectDrop(uint32_t agent, uint32_t)
{
    g_av.drops.push_back(agent);
}

void AvCycleRemove(IAgentView::CAvatar*)
{
    ADD_FAILURE() << "no avatar is in a cycling list";
}
