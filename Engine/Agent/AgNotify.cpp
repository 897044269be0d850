// AgNotify: the per-agent notification callbacks and the two notification
// queues. Changes queue notifications while the tables are updated; a flush
// delivers them when the tables are consistent, in queueing order, and
// deletes both copies of an agent after its owner has seen its removal.
#include "Engine/Agent/AgInt.h"

#include "Base/rtl/Ed.h"

void AgNotifyRegister(uint32_t id, AgNotifyCallback callback, void* data)
{
    CAgentMgr* mgr = AgMgrGet();
    ED_ASSERT(mgr != nullptr && id != 0 && callback != nullptr);
    auto& records = mgr->notify.records;
    if (records.size() <= id) records.resize(id + 1);
    records[id] = AgNotifyRecord{callback, data};
}

void AgNotifyUnregister(uint32_t id)
{
    CAgentMgr* mgr = AgMgrGet();
    ED_ASSERT(mgr != nullptr && id != 0);
    if (id < mgr->notify.records.size()) mgr->notify.records[id] = AgNotifyRecord{};
}

void AgNotifyQueue(uint32_t kind, const CAgent* agent, const CAgent* other, uint32_t value)
{
    CAgentMgr* mgr = AgMgrGet();
    ED_ASSERT(mgr != nullptr && agent != nullptr);
    const CAgent* self = AgFind(mgr, 0, agent->id);
    const CAgent* peer = other ? AgFind(mgr, 0, other->id) : nullptr;
    // Notifications about an agent after its removal are dropped.
    if ((self && (self->flags & AG_FLAG_REMOVED)) || (peer && (peer->flags & AG_FLAG_REMOVED))) return;
    ED_ASSERT(agent->id < mgr->notify.records.size());
    const AgNotifyRecord& record = mgr->notify.records[agent->id];
    ED_ASSERT(record.callback != nullptr);
    AgQueuedNotification q{};
    q.callback = record.callback;
    q.n.kind = kind;
    q.n.agent = agent->id;
    q.n.type = agent->agentType;
    q.n.data = record.data;
    if (other) {
        q.n.other = other->id;
        q.n.otherType = other->agentType;
        q.n.otherData = other->id < mgr->notify.records.size() ? mgr->notify.records[other->id].data : nullptr;
    }
    q.n.value = value;
    mgr->notify.queue[mgr->notify.current].push_back(q);
}

namespace {

void DeliverPass(CAgentMgr* mgr, uint32_t which)
{
    // The pass's queue receives nothing new: callbacks queue into the
    // current one. Swap it out so that deliveries can grow nothing here.
    std::vector<AgQueuedNotification> pass;
    pass.swap(mgr->notify.queue[which]);
    for (const AgQueuedNotification& q : pass) {
        q.callback(&q.n);
        if (q.n.kind != 1) continue;
        CAgent* server = AgFind(mgr, 0, q.n.agent);
        CAgent* view = AgFind(mgr, 1, q.n.agent);
        ED_ASSERT(server != nullptr && view != nullptr);
        delete server;
        view->Remove();
        delete view;
    }
}

} // namespace

void AgNotifyFlush()
{
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) return;
    AgNotifyState& s = mgr->notify;
    DeliverPass(mgr, 1 - s.current);
    if (s.queue[s.current].empty()) return;
    s.current = 1 - s.current;
    DeliverPass(mgr, 1 - s.current);
}

bool AgNotifyIsEmpty()
{
    CAgentMgr* mgr = AgMgrGet();
    return !mgr || (mgr->notify.queue[0].empty() && mgr->notify.queue[1].empty());
}
