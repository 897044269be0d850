// AvGhostCore: the ghost records, their events and their destruction (see
// AvGhostInt.h). A destroyed ghost waits on the dead list until the next
// frame pass so that callers in the same frame never touch a reused record.
#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvGhostInt.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Model/MdlFx.h"
#include "Engine/Model/ModelSequence.h"

namespace {

constexpr uint32_t kModeNatural = 2;
constexpr uint32_t kModeToEnd = 6;

void Remove(std::vector<CGhost*>& list, CGhost* g)
{
    auto it = std::find(list.begin(), list.end(), g);
    if (it != list.end()) list.erase(it);
}

void FreeSequenceRecord(AvTriggerAttach* record)
{
    ActionCharFree(reinterpret_cast<IAgentView::ActionChar*>(record));
}

// Unlinks and frees every record attached to a ghost event.
void FreeRecords(CTrigger* t)
{
    while (auto* record = static_cast<AvTriggerAttach*>(ListHead(&t->attached))) {
        // The record is unlinked before destroy runs, because destroy may free the memory that
        // holds the link.
        ListUnlink(&t->attached, record);
        if (record->destroy) record->destroy(record);
    }
}

// Cancels every pending event of the ghost and frees its records.
void DropEvents(CGhost* g)
{
    while (auto* t = static_cast<CTrigger*>(ListHead(&g->events))) {
        FreeRecords(t);
        // Cancelling takes the trigger out of the list (a firing one is
        // only unlinked; its advance frees it).
        AvTriggerCancel(t);
    }
}

// Stops the extra sequences an event names: each record is an action record
// of kind 28 whose first word is a sequence id, played on the ghost's model
// in mode 0 and then returned to its pool.
void StopExtras(CGhost* g, CTrigger* t)
{
    while (auto* record = static_cast<AvTriggerAttach*>(ListHead(&t->attached))) {
        auto* action = reinterpret_cast<IAgentView::ActionChar*>(record);
        ED_ASSERT_MSG(action->kind == GHOST_RECORD_SEQUENCE, "a ghost's extra-sequence record of another kind");
        if (g->model) ModelSetSequenceById(g->model, action->p[0], 0);
        ListUnlink(&t->attached, record);
        ActionCharFree(action);
    }
}

// Frees what the ghost holds but leaves where and the active list alone, which lets GhostFreeAll
// call it while walking that list.
void Release(CGhost* g)
{
    HandleCloseSafe(g->model);
    g->model = nullptr;
    DropEvents(g);
    if (g->flags & GHOST_WATER) GhostIndexRemove(g);
}

void OnEvent(CTrigger* t)
{
    GhostState& s = GhostStateRef();
    ED_ASSERT(t->value < s.records.size());
    // The value is the ghost's id, its index in records. Records are kept until GhostFreeAll, so
    // the index stays valid, and GhostKill cancels the pending events, so none should reach a
    // destroyed ghost.
    CGhost* g = s.records[t->value];
    ED_ASSERT(g->where == 1);
    switch (t->kind) {
    case GHOST_EVENT_TIME_UP: {
        if (g->endCallback) g->endCallback(g);
        if (g->where != 1) return;   // the callback destroyed it
        // The event leaves the list before GhostKill can run, so DropEvents does not cancel the
        // trigger that is firing.
        ListUnlink(&g->events, t);
        const float x = g->model ? ModelFinishEffects(g->model, 1) : 0.0f;
        // A positive x keeps the ghost for that long: 1.5 adds an END_NOW event 1.5 seconds ahead.
        // Zero, a negative value or NaN destroys it now.
        if (!(x > 0)) {
            GhostKill(g);
            return;
        }
        g->flags |= GHOST_FADING;
        GhostAddEvent(g, GHOST_EVENT_END_NOW, x);
        return;
    }
    case GHOST_EVENT_END_NOW:
        ListUnlink(&g->events, t);
        GhostKill(g);
        return;
    case GHOST_EVENT_STOP_EXTRAS:
        StopExtras(g, t);
        ListUnlink(&g->events, t);
        return;
    default:
        ED_ASSERT(!"ghost event of an unknown kind");
    }
}

// The duration selects how the ghost ends: 2.0 adds a time-up event after 2 seconds; 0 takes the
// sequence's length and kModeToEnd; positive infinity adds no event, so the ghost stays until
// something destroys it; a finite negative value or NaN makes the event due at once.
void StartSequence(CGhost* g, uint32_t sequence, float duration)
{
    uint32_t first = 0, count = 0;
    ModelGetSequenceInfo(g->model, sequence, &first, &count);
    // A model that lacks the sequence plays index 0 instead.
    const uint32_t index = count != 0 ? first : 0;
    uint32_t mode = kModeNatural;
    if (duration == 0) {
        ModelSequenceState state{};
        ModelGetSequenceState(g->model, index, &state);
        duration = state.length;
        mode = kModeToEnd;
    }
    ModelSetSequence(g->model, index, mode);
    if (!std::isinf(duration)) GhostAddEvent(g, GHOST_EVENT_TIME_UP, duration > 0 ? duration : 0.0f);
}

} // namespace

GhostState& GhostStateRef()
{
    static GhostState state;
    return state;
}

// Takes over the model handle, which Release later closes. The fields are set again because the
// record may be a reused one; its id is kept, so records[id] still leads to it.
CGhost* GhostNew(HModel model, uint32_t sequence, float duration, const Vec3& position, uint32_t flags)
{
    ED_ASSERT((flags & (GHOST_MIDDLE | GHOST_WATER)) != (GHOST_MIDDLE | GHOST_WATER));
    GhostState& s = GhostStateRef();
    CGhost* g;
    if (!s.spare.empty()) {
        g = s.spare.front();
        s.spare.erase(s.spare.begin());
    } else {
        g = new CGhost;
        g->id = static_cast<uint32_t>(s.records.size());
        s.records.push_back(g);
    }
    g->owner = 0;
    g->attachKey = 0;
    g->endCallback = nullptr;
    g->facing = Vec2{1, 0};
    g->target = 0;
    ListInit(&g->events);
    ListSetLinkOffset(&g->events, offsetof(CTrigger, ownerLink));
    g->flags = flags;
    g->model = model;
    g->position = position;
    g->where = 1;
    StartSequence(g, sequence, duration);
    s.active.push_back(g);
    return g;
}

// Returns 0 and leaves out untouched when the agent has no avatar. Up is towards smaller z: a
// position z of -100 with height 80 gives -140 for GHOST_MIDDLE.
uint32_t GhostAvatarPoint(uint32_t agent, uint32_t flags, Vec3* out)
{
    IAgentView::CAvatar* a = AvManagerGetAvatar(agent);
    if (a == nullptr) return 0;
    *out = a->position;
    if (flags & GHOST_MIDDLE) out->z -= a->Height() * 0.5f;
    return 1;
}

void GhostAddEvent(CGhost* g, uint32_t kind, float seconds)
{
    CTrigger* t = AvTriggerAddCallback(kind, OnEvent, AvTriggerArgs{seconds, g->id, 0});
    ListLink(&g->events, t, LIST_LINK_BEFORE, nullptr);
}

void GhostAddSequenceStops(CGhost* g, float seconds, const uint32_t* sequences, uint32_t count)
{
    ED_ASSERT(g != nullptr && g->where == 1);
    ED_ASSERT(count == 0 || sequences != nullptr);
    CTrigger* t = AvTriggerAddCallback(GHOST_EVENT_STOP_EXTRAS, OnEvent, AvTriggerArgs{seconds, g->id, 0});
    for (uint32_t i = 0; i < count; ++i) {
        IAgentView::ActionChar* action = ActionCharAlloc();
        action->kind = GHOST_RECORD_SEQUENCE;
        action->p[0] = sequences[i];
        // If the event is dropped before it fires, FreeRecords returns the record through this
        // callback; StopExtras frees it directly.
        action->attach.destroy = FreeSequenceRecord;
        ListLink(&t->attached, &action->attach, LIST_LINK_BEFORE, nullptr);
    }
    ListLink(&g->events, t, LIST_LINK_BEFORE, nullptr);
}

void GhostIndexRemove(CGhost* g)
{
    auto& index = GhostStateRef().index;
    for (size_t i = 0; i < index.size();) {
        if (index[i].second == g) {
            // The last pair fills the gap and i stays, so the moved pair is tested too. The order
            // of the index is not kept.
            index[i] = index.back();
            index.pop_back();
        } else {
            ++i;
        }
    }
}

void GhostKill(CGhost* g)
{
    ED_ASSERT(g->where == 1);
    GhostState& s = GhostStateRef();
    Release(g);
    Remove(s.active, g);
    g->where = 2;
    s.dead.push_back(g);
}

void GhostFreeAll()
{
    GhostState& s = GhostStateRef();
    // Ghosts on the dead list were already released by GhostKill, so only the active ones need it.
    for (CGhost* g : s.active) Release(g);
    // GhostNew enters each ghost it allocates in records exactly once, whichever other list it is
    // on later, so deleting through it frees each one once.
    for (CGhost* g : s.records) delete g;
    // Clears the lists that still point to deleted ghosts; new ids start at 0 again.
    s = GhostState{};
}
