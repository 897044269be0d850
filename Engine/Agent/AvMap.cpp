// AvMap: the avatar module's map context and the character avatars'
// action and effect record pools.
#include "Engine/Agent/AvMap.h"

#include <cstddef>
#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/MapAltitude.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"

namespace {

// Holds a snapshot of the map's instance type and mission record, taken by AvMapStartup and reset
// by AvMapShutdown, and hands out pooled action and effect records. The getters read the snapshot
// and do not ask the client state again. Alloc and free functions must be paired by record type,
// because each type has its own pool, and AvPoolsShutdown ends the use of both.
struct AvMapContext {
    uint32_t instanceType = 2;
    const ConstMissionRecord* mission = nullptr;
};

AvMapContext& Ctx()
{
    static AvMapContext context;
    return context;
}

struct AvPools {
    MemPool actions{};
    MemPool effects{};
};

AvPools& Pools()
{
    static AvPools pools;
    return pools;
}

} // namespace

// The client state must already describe the new map, as its type and id are read only here.
void AvMapStartup()
{
    AvMapContext& c = Ctx();
    c.instanceType = MsCliGetInstanceType();
    const uint32_t map = MsCliGetMapId();
    // The map id is the server's: one without a mission record leaves the
    // context without one (kind and flags read 0).
    if (map < CONST_MISSION_COUNT) {
        c.mission = ConstGetMission(map);
    } else {
        LogMsg(LOG_LEVEL_ERROR, "AvMap: map %u has no mission record", map);
        c.mission = nullptr;
    }
}

void AvMapShutdown()
{
    Ctx().mission = nullptr;
    Ctx().instanceType = 2;
}

uint32_t AvMapGetInstanceType()
{
    return Ctx().instanceType;
}

uint32_t AvMapGetMissionKind()
{
    return Ctx().mission ? Ctx().mission->value2 : 0;
}

uint32_t AvMapGetMissionFlags()
{
    return Ctx().mission ? Ctx().mission->flags : 0;
}

Vec3 AvMapGroundPoint(float x, float y, uint32_t plane)
{
    return Vec3{x, y, MapGetAltitude(x, y, plane, 1.0f)};
}

// ---- pools ----

IAgentView::ActionChar* ActionCharAlloc()
{
    void* block = MemPoolAlloc(&Pools().actions, sizeof(IAgentView::ActionChar), "IAgentView::ActionChar");
    auto* action = new (block) IAgentView::ActionChar;
    ListLinkInitAt(action, static_cast<int32_t>(offsetof(IAgentView::ActionChar, attach)));
    action->attach.destroy = nullptr;
    for (uint32_t i = 0; i < 2; ++i)
        ListLinkInitAt(action, static_cast<int32_t>(offsetof(IAgentView::ActionChar, links) + i * sizeof(ListNode)));
    ListInit(&action->effects);
    // Waiting effects hang on their second link, links[1], one ListNode past the first. This
    // leaves links[0] free, so an effect can be in its queue and wait on an action at once.
    ListSetLinkOffset(&action->effects,
                      static_cast<int32_t>(offsetof(IAgentView::EffectChar, links) + sizeof(ListNode)));
    return action;
}

void ActionCharFree(IAgentView::ActionChar* action)
{
    if (!action) return;
    // Placement new needs an explicit destructor call; it must come before the block returns to
    // the pool. Null is accepted and ignored.
    action->~ActionChar();
    MemPoolFree(&Pools().actions, action);
}

IAgentView::EffectChar* EffectCharAlloc()
{
    void* block = MemPoolAlloc(&Pools().effects, sizeof(IAgentView::EffectChar), "IAgentView::EffectChar");
    auto* effect = new (block) IAgentView::EffectChar;
    // Both links start unlinked; the second is the one an action's effects list uses.
    for (uint32_t i = 0; i < 2; ++i)
        ListLinkInitAt(effect, static_cast<int32_t>(offsetof(IAgentView::EffectChar, links) + i * sizeof(ListNode)));
    return effect;
}

void EffectCharFree(IAgentView::EffectChar* effect)
{
    if (!effect) return;
    MemPoolFree(&Pools().effects, effect);
}

// Returns the blocks without visiting individual records, so no action or effect pointer may be
// used afterwards.
void AvPoolsShutdown()
{
    MemPoolDestroy(&Pools().actions);
    MemPoolDestroy(&Pools().effects);
}
