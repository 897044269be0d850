// Agent: removal of every agent, when a map is left and at shutdown.
#include "Engine/Agent/Agent.h"

#include "Engine/Agent/AgInt.h"

void AgRemoveAll(uint32_t advance)
{
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) return;
    if (advance) AgAdvanceTime(0);
    for (uint32_t table = 0; table < 2; ++table) {
        auto& agents = mgr->tables[table].agents;
        for (size_t id = agents.size(); id-- > 0;)
            if (CAgent* agent = agents[id]; agent && !(agent->flags & AG_FLAG_REMOVED)) agent->Remove();
    }
    if (advance) AgAdvanceTime(0);
}
