// AgMgr: the agent manager of a property context (slot 2).
#include "Engine/Agent/AgMgr.h"

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgInt.h"

CAgentMgr* AgCreateManager()
{
    auto* mgr = new CAgentMgr();
    for (AgTable& table : mgr->tables) {
        AgGridInit(&table.grid);
        AgTimerQueueInit(&table.queue);
    }
    return mgr;
}

void AgDestroyManager(CAgentMgr* mgr)
{
    if (!mgr) return;
    // The agents still held are deleted without notifications: their owners'
    // slots are emptied around this one. The destructors reach the manager
    // through the context, so it stays in its slot meanwhile.
    void* const previous = PropGetSlot(AG_MGR_SLOT);
    PropSetSlot(AG_MGR_SLOT, mgr);
    for (uint32_t table = 0; table < 2; ++table) {
        auto& agents = mgr->tables[table].agents;
        for (size_t id = agents.size(); id-- > 0;) {
            CAgent* agent = agents[id];
            if (!agent) continue;
            agent->flags = (agent->flags | AG_FLAG_REMOVED) & ~AG_FLAG_PLACED;
            delete agent;
        }
    }
    for (AgTable& table : mgr->tables) {
        for (AgTimerLink* link : table.queue.heap) link->queue = nullptr;
        table.queue.heap.clear();
        AgGridFree(&table.grid);
    }
    PropSetSlot(AG_MGR_SLOT, previous);
    delete mgr;
}
