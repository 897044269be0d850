// AvTrigger: timed events in shown time. A trigger fires at its due time on
// the avatar trigger clock (seconds since the map's start), either at the
// avatar of an agent id (its OnTrigger) or through a callback. Triggers live
// in one priority queue ordered by due time; AvTriggerAdvance, once a frame,
// advances the clock and fires what is due.
//
// Records the owner attaches to a trigger are destroyed with it when it
// fires in an advance, and only unlinked when it is fired at once or
// cancelled (their owner frees them then). A trigger cancelled from its own
// OnTrigger is only unlinked: the advancing loop frees it. Main game thread.
#pragma once

#include <cstdint>

#include "Base/rtl/List.h"
#include "Base/rtl/PriQ.h"

namespace IAgentView {
struct CTrigger;
}
using CTrigger = IAgentView::CTrigger;

typedef void (*AvTriggerCallback)(CTrigger* trigger);

// A record the owner attaches to a trigger; destroy frees it.
struct AvTriggerAttach {
    ListNode link;
    void (*destroy)(AvTriggerAttach* record);
};

namespace IAgentView {
struct CTrigger {
    PriQLink node;             // queue, heap index, due time (keyFloat)
    ListNode ownerLink;        // the owner's trigger list (self-linked otherwise)
    uint32_t agent;            // 0 for a callback trigger
    uint32_t fired;
    uint32_t kind;
    AvTriggerCallback callback;
    uint32_t value;
    uint32_t data;
    List attached;             // AvTriggerAttach records through their link
    float Due() const { return node.keyFloat; }
};
} // namespace IAgentView

// {delay seconds, value, data} of a new trigger.
struct AvTriggerArgs {
    float delay;
    uint32_t value;
    uint32_t data;
};

CTrigger* AvTriggerAdd(uint32_t kind, uint32_t agent, const AvTriggerArgs& args);
CTrigger* AvTriggerAddCallback(uint32_t kind, AvTriggerCallback callback, const AvTriggerArgs& args);
// Puts a trigger into the queue (a queued one is an assertion).
void AvTriggerInsert(CTrigger* trigger);
void AvTriggerAdvance(float seconds);
void AvTriggerFire(CTrigger* trigger);
void AvTriggerCancel(CTrigger* trigger);
void AvTriggerReset();
void AvTriggerShutdown();
double AvTriggerClock();
uint32_t AvTriggerQueued();
