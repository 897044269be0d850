// AgTrackApi: the tracker calls of the game state (its character objects and
// move requests). Kept in a unit of their own so that the game state's tests
// can link recording fakes of them next to the real agent layer.
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgInt.h"

void AgTrackRelease(uint32_t agent)
{
    if (CAgentMgr* mgr = AgMgrGet()) AgTrackReleaseId(mgr, agent);
}

bool AgTrackHolds(uint32_t agent)
{
    CAgentMgr* mgr = AgMgrGet();
    return mgr && AgTrackHeld(mgr, agent);
}

void AgTrackReleaseAll()
{
    if (CAgentMgr* mgr = AgMgrGet()) AgTrackReleaseEvery(mgr);
}
