// The recording agent layer of the end-to-end tests (RealmAgentFake.h).
#include "Products/Kv/State/Tests/E2E/RealmAgentFake.h"

#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgType.h"
#include "Products/Kv/Game/GameMsgRec.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <map>

// Implements the agent layer's message handlers without any simulation: they record or count what
// arrives in g_realmAgents and return 1. Creating an agent also mirrors it into g_stateKit and
// runs the factory registered there for its type. The callback that factory returns is kept in
// g_made and gets the later notifications, until removal drops it.
RealmAgentLog g_realmAgents;

namespace {

struct Made {
    AgNotifyCallback callback = nullptr;
    void* data = nullptr;
    uint32_t type = 0;
};
// The agents made by a factory, by id (the data's owner is the module).
std::map<uint32_t, Made> g_made;

// An agent that no factory made, or whose callback is null, is passed over silently. The
// notification lives on this stack frame, so a callback must not keep its pointer.
void Notify(uint32_t kind, uint32_t agent, uint32_t value)
{
    const auto it = g_made.find(agent);
    if (it == g_made.end() || it->second.callback == nullptr)
        return;
    const AgNotification n{kind, agent, it->second.type, it->second.data, 0, 0, nullptr, value};
    it->second.callback(&n);
}

RealmAgentLog::Point PointOf(const GameMsgRec& r)
{
    return {r.U(4), r.F(8)[0], r.F(8)[1]};
}

} // namespace

void RealmAgentReset()
{
    // Agents still in g_made are dropped without a removal notification, and g_stateKit is left as
    // it is.
    g_realmAgents = RealmAgentLog{};
    g_made.clear();
}

uint32_t AgMsgTimeTick(const void*, void*)
{
    ++g_realmAgents.ticks;
    return 1;
}

uint32_t AgMsgTimeReset(const void*, void*)
{
    ++g_realmAgents.resets;
    return 1;
}

// Record: agent, type word, type, flags, position (2), plane, facing (2),
// move mode, speed, speed factor, radius, allegiance, ...
uint32_t AgMsgCreateAgent(const void* record, void*)
{
    const GameMsgRec r{record};
    const uint32_t agent = r.U(4);
    const uint32_t typeWord = r.U(8);
    const uint32_t type = r.U(12);
    const float x = r.F(20)[0];
    const float y = r.F(20)[1];
    g_realmAgents.created.push_back({agent, typeWord, type, x, y, r.F(44)[0]});
    // Position and allegiance go in before the factory runs, so module code called from here can
    // already look them up.
    g_stateKit.active[agent] = AgPoint{x, y, r.U(28), 0};
    g_stateKit.allegiance[agent] = r.U(56);
    const auto factory = g_stateKit.factories.find(type);
    // A repeated create for a made agent is logged and moves it, but does not run the factory
    // again.
    if (factory != g_stateKit.factories.end() && g_made.count(agent) == 0) {
        const AgFactoryResult made = factory->second(agent, typeWord, 0);
        // Must precede Notify, which finds the callback through g_made.
        g_made[agent] = Made{made.callback, made.data, type};
        g_stateKit.agentInfo[agent] = {type, made.data};
        Notify(0, agent, 0);
    }
    return 1;
}

uint32_t AgMsgRemoveAgent(const void* record, void*)
{
    const uint32_t agent = GameMsgRec{record}.U(4);
    g_realmAgents.removed.push_back(agent);
    // Kind 1 goes out before the erases: Notify needs the g_made entry, and the callback can still
    // read the agent's state.
    Notify(1, agent, 0);
    g_made.erase(agent);
    g_stateKit.active.erase(agent);
    g_stateKit.agentInfo.erase(agent);
    return 1;
}

uint32_t AgMsgNotify(const void* record, void*)
{
    const GameMsgRec r{record};
    Notify(2, r.U(4), r.U(8));
    return 1;
}

uint32_t AgMsgStopMove(const void* record, void*)
{
    g_realmAgents.stopped.push_back(GameMsgRec{record}.U(4));
    return 1;
}

uint32_t AgMsgMoveTo(const void* record, void*)
{
    // Only the target is logged; the position in g_stateKit.active stays unchanged, unlike in
    // AgMsgSetPosition.
    g_realmAgents.moves.push_back(PointOf(GameMsgRec{record}));
    return 1;
}

uint32_t AgMsgSetPosition(const void* record, void*)
{
    const RealmAgentLog::Point p = PointOf(GameMsgRec{record});
    g_realmAgents.placed.push_back(p);
    const auto it = g_stateKit.active.find(p.agent);
    // An unknown agent is logged but not added.
    if (it != g_stateKit.active.end()) {
        it->second.x = p.x;
        it->second.y = p.y;
    }
    return 1;
}

// These handlers share one counter, so a test sees their total, not which message came.
#define REALM_AGENT_OTHER(name)        \
    uint32_t name(const void*, void*) \
    {                                  \
        ++g_realmAgents.others;        \
        return 1;                      \
    }

REALM_AGENT_OTHER(AgMsgCheckPosition)
REALM_AGENT_OTHER(AgMsgSetTypeWord)
REALM_AGENT_OTHER(AgMsgSetFacing)
REALM_AGENT_OTHER(AgMsgSetFlags)
REALM_AGENT_OTHER(AgMsgSetSpeed)
REALM_AGENT_OTHER(AgMsgMoveToAgent)
REALM_AGENT_OTHER(AgMsgSetSpeedFactor)
REALM_AGENT_OTHER(AgMsgStopTurn)
REALM_AGENT_OTHER(AgMsgTurnTo)
REALM_AGENT_OTHER(AgMsgSetAllegiance)
