// AgApiInfo: what the owners of agent types ask about an agent: its
// allegiance (view copy) and its type and per-agent data (server copy).
#include "Engine/Agent/AgAvatar.h"

#include "Engine/Agent/AgInt.h"

uint32_t AgGetAllegiance(uint32_t id)
{
    const CAgent* agent = AgFind(AgMgrGet(), 1, id);
    return agent ? agent->allegiance : 0;
}

uint32_t AgGetAgentInfo(uint32_t id, uint32_t* type, void** data)
{
    CAgentMgr* mgr = AgMgrGet();
    const CAgent* agent = AgFind(mgr, 0, id);
    if (!agent) {
        *type = 0;
        *data = nullptr;
        return 0;
    }
    *type = agent->agentType;
    *data = id < mgr->notify.records.size() ? mgr->notify.records[id].data : nullptr;
    return 1;
}
