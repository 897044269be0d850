// AvTrigger: the avatar trigger clock and its time-ordered queue.
#include "Engine/Agent/AvTrigger.h"

#include <cstddef>
#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvManager.h"

namespace {

struct AvTriggerState {
    double clock = 0;
    PriQ queue;
    MemPool pool{};
    bool ready = false;
};

AvTriggerState& S()
{
    static AvTriggerState state;
    if (!state.ready) {
        PriQInit(&state.queue);
        PriQSetLinkOffset(&state.queue, offsetof(IAgentView::CTrigger, node), PriQBeforeFloat);
        state.queue.heap.hint = 64;
        state.ready = true;
    }
    return state;
}

CTrigger* NewTrigger(uint32_t kind, uint32_t agent, AvTriggerCallback callback, const AvTriggerArgs& args)
{
    AvTriggerState& s = S();
    void* block = MemPoolAlloc(&s.pool, sizeof(CTrigger), "IAgentView::CTrigger");
    auto* t = new (block) CTrigger;
    t->node = PriQLink{};
    ListLinkInitAt(t, offsetof(CTrigger, ownerLink));
    t->agent = agent;
    t->fired = 0;
    t->kind = kind;
    t->callback = callback;
    t->value = args.value;
    t->data = args.data;
    ListInit(&t->attached);
    ListSetLinkOffset(&t->attached, offsetof(AvTriggerAttach, link));
    t->node.keyFloat = static_cast<float>(s.clock + args.delay);
    AvTriggerInsert(t);
    return t;
}

void Dequeue(CTrigger* t)
{
    if (t->node.owner) PriQRemove(&S().queue, t);
}

void UnlinkOwner(CTrigger* t)
{
    ListLinkDetach(&t->ownerLink);
    ListLinkInitAt(t, offsetof(CTrigger, ownerLink));
}

void Free(CTrigger* t)
{
    t->~CTrigger();
    MemPoolFree(&S().pool, t);
}

// Fires: tells the avatar (nothing when the agent has none) or calls the
// callback, then takes the trigger out of the queue and its owner's list.
void Run(CTrigger* t)
{
    t->fired = 1;
    if (t->agent != 0) {
        if (CAvatar* a = AvManagerGetAvatar(t->agent)) a->OnTrigger(t);
    } else if (t->callback) {
        t->callback(t);
    }
    Dequeue(t);
    UnlinkOwner(t);
}

// Destroys a trigger that is not firing: its attached records are only
// unlinked (their owner frees them).
void DestroyUnlinked(CTrigger* t)
{
    ListUnlinkAll(&t->attached);
    UnlinkOwner(t);
    Dequeue(t);
    Free(t);
}

} // namespace

CTrigger* AvTriggerAdd(uint32_t kind, uint32_t agent, const AvTriggerArgs& args)
{
    return NewTrigger(kind, agent, nullptr, args);
}

CTrigger* AvTriggerAddCallback(uint32_t kind, AvTriggerCallback callback, const AvTriggerArgs& args)
{
    return NewTrigger(kind, 0, callback, args);
}

void AvTriggerInsert(CTrigger* t)
{
    // A queued record is an assertion of the queue.
    PriQInsert(&S().queue, t);
}

void AvTriggerAdvance(float seconds)
{
    AvTriggerState& s = S();
    s.clock += seconds;
    // Due times are floats: compare at float precision so that a trigger
    // added with delay 0 is due at the next advance, even of 0 seconds.
    const float now = static_cast<float>(s.clock);
    while (CTrigger* t = static_cast<CTrigger*>(PriQTop(&s.queue))) {
        if (t->Due() > now) break;
        Run(t);
        while (auto* record = static_cast<AvTriggerAttach*>(ListHead(&t->attached))) {
            ListUnlink(&t->attached, record);
            if (record->destroy) record->destroy(record);
        }
        UnlinkOwner(t);
        Dequeue(t);
        Free(t);
    }
}

void AvTriggerFire(CTrigger* t)
{
    ED_ASSERT(t && !t->fired);
    Run(t);
    DestroyUnlinked(t);
}

void AvTriggerCancel(CTrigger* t)
{
    ED_ASSERT(t);
    Dequeue(t);
    UnlinkOwner(t);
    // A trigger that has fired is inside its advance, which frees it.
    if (!t->fired) DestroyUnlinked(t);
}

void AvTriggerReset()
{
    S().clock = 0;
}

void AvTriggerShutdown()
{
    AvTriggerState& s = S();
    while (CTrigger* t = static_cast<CTrigger*>(PriQTop(&s.queue))) {
        PriQRemove(&s.queue, t);
        ListUnlinkAll(&t->attached);
        UnlinkOwner(t);
        Free(t);
    }
    PriQDestroy(&s.queue);
    MemPoolDestroy(&s.pool);
    // PriQDestroy keeps the offset; the queue stays usable for the next map.
}

double AvTriggerClock()
{
    return S().clock;
}

uint32_t AvTriggerQueued()
{
    return PriQCount(&S().queue);
}
