// AgMsg: the handlers of the game server's agent messages 19-36. Each reads
// the message layer's receive record (the code, then every field in a 32-bit
// slot, vectors in consecutive slots), changes the server and view tables
// and delivers what the change notified. The server's data is checked before
// it reaches the tables: a message naming an agent the tables do not hold, a
// position or target outside the map bounds, a negative time step, a time
// reset while notifications wait or an agent moves or turns, or a value the
// motion cannot take is dropped with one log line. Every handler consumes its message (returns 1).
#include "Engine/Agent/AgMsg.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/Agent.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The slots of a receive record; slot 0 is the message code.
struct Slots {
    const void* record;
    uint32_t U(uint32_t n) const
    {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(record) + 4 * n, sizeof v);
        return v;
    }
    float F(uint32_t n) const
    {
        float v;
        std::memcpy(&v, static_cast<const uint8_t*>(record) + 4 * n, sizeof v);
        return v;
    }
    // The position of the x, y slots at n and the plane slot after them.
    AgPoint P(uint32_t n) const { return AgPoint{F(n), F(n + 1), U(n + 2), 0}; }
};

bool InBounds(const CAgentMgr* mgr, const AgPoint& p)
{
    const float* b = mgr->bounds;
    return p.x >= b[0] && p.x <= b[2] && p.y >= b[1] && p.y <= b[3];
}

// The two copies of the agent a message names; false with a log line when
// the tables do not hold it (or only its removal is pending).
struct Copies {
    CAgent* server;
    CAgent* view;
};
bool Find(CAgentMgr* mgr, uint32_t code, uint32_t id, Copies* out)
{
    out->server = AgFind(mgr, 0, id);
    out->view = AgFind(mgr, 1, id);
    if (out->server && out->view && (out->server->flags & AG_FLAG_PLACED) && (out->view->flags & AG_FLAG_PLACED))
        return true;
    LogMsg(LOG_LEVEL_ERROR, "Ag: message %u for agent %u dropped: no such agent", code, id);
    return false;
}

uint32_t Drop(uint32_t code, uint32_t id, const char* why)
{
    LogMsg(LOG_LEVEL_ERROR, "Ag: message %u for agent %u dropped: %s", code, id, why);
    return 1;
}

bool Refuse(uint32_t code, uint32_t id, const char* why)
{
    Drop(code, id, why);
    return false;
}

// Whether an agent copy of either table moves or turns: its end times and
// the start of its motion are times of the table's clock, which a time
// reset would move under them.
bool AnyInMotion(const CAgentMgr* mgr)
{
    for (const AgTable& table : mgr->tables)
        for (const CAgent* a : table.agents)
            if (a && (a->Moving() || a->Turning())) return true;
    return false;
}

bool FactorOk(float factor, uint32_t mode)
{
    return factor >= 0.01f && factor <= 1.0f && mode <= 15;
}

// The common frame of the handlers that change one named agent: the manager
// and both copies, or a dropped message.
template <class Body>
uint32_t OnAgent(const void* record, Body body)
{
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) return 1;
    const Slots s{record};
    const uint32_t code = s.U(0), id = s.U(1);
    Copies c{};
    if (!Find(mgr, code, id, &c)) return 1;
    if (!body(mgr, s, c)) return 1;
    AgNotifyFlush();
    return 1;
}

} // namespace

uint32_t AgMsgTimeTick(const void* record, void*)
{
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) return 1;
    const Slots s{record};
    const int32_t e = static_cast<int32_t>(s.U(1));
    if (e < 0) return Drop(19, 0, "negative time step");
    AgTimerAdvance(&mgr->tables[0].queue, static_cast<uint32_t>(e));
    mgr->sinceTick = 0;
    mgr->drift = static_cast<int32_t>(mgr->tables[0].queue.clock - mgr->tables[1].queue.clock);
    if (mgr->drift < -10000) {
        // The view leads by more than 10 s: every pending view timer fires.
        AgTimerAdvance(&mgr->tables[1].queue, 2147483647u);
        mgr->drift = 0;
    } else if (mgr->drift > 1000) {
        // The view lags by more than 1 s: it jumps to the server's time.
        AgTimerAdvance(&mgr->tables[1].queue, static_cast<uint32_t>(mgr->drift));
        mgr->drift = 0;
    }
    AgNotifyFlush();
    return 1;
}

uint32_t AgMsgTimeReset(const void* record, void*)
{
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) return 1;
    const Slots s{record};
    if (!AgNotifyIsEmpty()) return Drop(20, 0, "notifications still queued");
    // The server resets the clocks once per connection, before its agents
    // move: a reset while one moves or turns would leave its motion on the
    // old clock (a move ending in the past that never arrived).
    if (AnyInMotion(mgr)) return Drop(20, 0, "an agent moves or turns");
    mgr->drift = 0;
    mgr->sinceTick = 0;
    AgTimerSetClock(&mgr->tables[1].queue, s.U(1));
    AgTimerSetClock(&mgr->tables[0].queue, s.U(1));
    return 1;
}

uint32_t AgMsgCreateAgent(const void* record, void*)
{
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) return 1;
    const Slots s{record};
    AgCreateRecord r;
    r.id = s.U(1);
    r.typeWord = s.U(2);
    r.agentType = s.U(3);
    r.flags = s.U(4);
    r.position = s.P(5);
    r.facing[0] = s.F(8);
    r.facing[1] = s.F(9);
    r.moveMode = s.U(10);
    r.speed = s.F(11);
    r.speedFactor = s.F(12);
    r.radius = s.F(13);
    r.allegiance = s.U(14);
    r.innerRadius = s.F(15);
    r.moveEnd = s.U(16);
    r.turnEnd = s.U(17);
    // Slot 18, the state time, is the server's; the copies start at their
    // own table's clock.
    if (r.moveEnd != 0) {
        r.detourCount = s.U(19);
        r.velocity[0] = s.F(20);
        r.velocity[1] = s.F(21);
        r.finalTarget = s.P(22);
        r.targetAgent = s.U(25);
        r.legEnd = s.P(26);
    }
    if (!AgPointIsSet(r.position)) return Drop(21, r.id, "no position");
    if (!InBounds(mgr, r.position)) return Drop(21, r.id, "position outside the map");
    const float values[] = {r.facing[0], r.facing[1], r.speed, r.radius, r.innerRadius, r.velocity[0], r.velocity[1]};
    for (float v : values)
        if (!std::isfinite(v)) return Drop(21, r.id, "a value is not a number");
    if (r.speed < 0 || r.radius < 0 || r.innerRadius < 0) return Drop(21, r.id, "negative speed or radius");
    if (!FactorOk(r.speedFactor, r.moveMode & 15)) return Drop(21, r.id, "speed factor outside [0.01, 1]");
    if (r.moveEnd != 0 && !(InBounds(mgr, r.legEnd) && InBounds(mgr, r.finalTarget)))
        return Drop(21, r.id, "move target outside the map");
    if (!AgCreateBoth(r)) return 1;
    AgNotifyFlush();
    return 1;
}

uint32_t AgMsgRemoveAgent(const void* record, void*)
{
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) return 1;
    const Slots s{record};
    CAgent* server = AgFind(mgr, 0, s.U(1));
    CAgent* view = AgFind(mgr, 1, s.U(1));
    if (!server || !view) return Drop(22, s.U(1), "no such agent");
    server->Remove();
    view->Remove();
    AgNotifyFlush();
    return 1;
}

uint32_t AgMsgNotify(const void* record, void*)
{
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) return 1;
    const Slots s{record};
    const uint32_t id = s.U(1);
    if (id == 0) {
        // Every agent goes; the removals are delivered by the next flush.
        AgRemoveAll(0);
        return 1;
    }
    CAgent* server = AgFind(mgr, 0, id);
    if (!server) return 1;  // the server may name an agent the client never had
    AgNotifyQueue(2, server, server, s.U(2));
    AgNotifyFlush();
    return 1;
}

uint32_t AgMsgCheckPosition(const void* record, void*)
{
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) return 1;
    const Slots s{record};
    const uint32_t id = s.U(1);
    const CAgent* server = AgFind(mgr, 0, id);
    if (!server) return Drop(24, id, "no such agent");
    uint32_t bits[4];
    std::memcpy(&bits[0], &server->position.x, 4);
    std::memcpy(&bits[1], &server->position.y, 4);
    std::memcpy(&bits[2], &server->velocity[0], 4);
    std::memcpy(&bits[3], &server->velocity[1], 4);
    const uint32_t code = bits[0] ^ bits[1] ^ server->position.plane ^ bits[2] ^ bits[3];
    if (code != s.U(2) && !mgr->syncWarningOff) LogMsg(LOG_LEVEL_ERROR, "Agent %u position out of sync with server", id);
    return 1;
}

uint32_t AgMsgSetTypeWord(const void* record, void*)
{
    return OnAgent(record, [](CAgentMgr*, const Slots& s, const Copies& c) {
        c.server->SetTypeWord(s.U(2));
        c.view->SetTypeWord(s.U(2));
        return true;
    });
}

uint32_t AgMsgSetFacing(const void* record, void*)
{
    return OnAgent(record, [](CAgentMgr* mgr, const Slots& s, const Copies& c) {
        const float v[2] = {s.F(2), s.F(3)};
        if (!std::isfinite(v[0]) || !std::isfinite(v[1])) return Refuse(26, c.server->id, "facing is not a number");
        c.server->SetFacing(v, s.U(4));
        if (!AgTrackHeld(mgr, c.server->id)) c.view->SetFacing(v, s.U(4));
        return true;
    });
}

uint32_t AgMsgSetFlags(const void* record, void*)
{
    return OnAgent(record, [](CAgentMgr*, const Slots& s, const Copies& c) {
        const uint32_t flags = s.U(2);
        // Passing through other agents changes only for a standing agent.
        for (const CAgent* copy : {c.server, c.view})
            if (((copy->flags ^ flags) & AG_FLAG_PASSABLE) && copy->Moving())
                return Refuse(27, c.server->id, "passable flag changed while moving");
        c.server->SetFlags(flags);
        c.view->SetFlags(flags);
        return true;
    });
}

uint32_t AgMsgSetSpeed(const void* record, void*)
{
    return OnAgent(record, [](CAgentMgr*, const Slots& s, const Copies& c) {
        const float speed = s.F(2);
        if (!(speed >= 0) || !std::isfinite(speed)) return Refuse(28, c.server->id, "speed below 0");
        c.server->SetSpeed(speed);
        c.view->SetSpeed(speed);
        return true;
    });
}

uint32_t AgMsgStopMove(const void* record, void*)
{
    return OnAgent(record, [](CAgentMgr*, const Slots&, const Copies& c) {
        c.server->StopMove();
        c.view->StopMove();
        return true;
    });
}

namespace {

uint32_t MoveMessage(const void* record, bool towardsAgent)
{
    return OnAgent(record, [towardsAgent](CAgentMgr* mgr, const Slots& s, const Copies& c) {
        const AgPoint target{s.F(2), s.F(3), s.U(4), 0};
        if (!InBounds(mgr, target)) return Refuse(s.U(0), c.server->id, "target outside the map");
        c.server->MoveTo(target, towardsAgent ? s.U(6) : 0, static_cast<int32_t>(s.U(5)));
        return true;
    });
}

} // namespace

uint32_t AgMsgMoveTo(const void* record, void*)
{
    return MoveMessage(record, false);
}

uint32_t AgMsgMoveToAgent(const void* record, void*)
{
    return MoveMessage(record, true);
}

uint32_t AgMsgSetSpeedFactor(const void* record, void*)
{
    return OnAgent(record, [](CAgentMgr*, const Slots& s, const Copies& c) {
        if (!FactorOk(s.F(2), s.U(3))) return Refuse(32, c.server->id, "speed factor outside [0.01, 1]");
        CAgent* a = c.server;
        a->SetSpeedFactor(s.F(2), s.U(3));
        // The factor applies from the next move on, and the agent's timer
        // must not meet it pending: a move under way restarts with it (as
        // a new speed does), a standing agent just keeps it.
        if (AgPointIsSet(a->finalTarget))
            a->MoveTo(a->finalTarget, a->targetAgent, -1);
        else
            a->flags &= ~AG_FLAG_FACTOR_CHANGED;
        return true;
    });
}

uint32_t AgMsgSetPosition(const void* record, void*)
{
    return OnAgent(record, [](CAgentMgr* mgr, const Slots& s, const Copies& c) {
        const AgPoint p = s.P(2);
        if (!InBounds(mgr, p)) return Refuse(33, c.server->id, "position outside the map");
        AgTrackReleaseId(mgr, c.server->id);
        c.server->SetPosition(p);
        c.view->SetPosition(p);
        return true;
    });
}

uint32_t AgMsgStopTurn(const void* record, void*)
{
    return OnAgent(record, [](CAgentMgr* mgr, const Slots&, const Copies& c) {
        c.server->StopTurn();
        if (!AgTrackHeld(mgr, c.server->id)) c.view->StopTurn();
        return true;
    });
}

uint32_t AgMsgTurnTo(const void* record, void*)
{
    return OnAgent(record, [](CAgentMgr* mgr, const Slots& s, const Copies& c) {
        const float angle = s.F(2);
        float rate = s.F(3);
        const bool angleOk = std::isinf(angle) || (angle >= -kPi && angle <= kPi);
        if (!angleOk || !(rate > 0)) return Refuse(35, c.server->id, "angle or rate out of range");
        // The rates the client's own turns are limited to: a turn's end stays
        // a count of milliseconds.
        rate = std::fmin(std::fmax(rate, 0.03141593f), 62.831856f);
        c.server->TurnTo(angle, rate);
        if (!AgTrackHeld(mgr, c.server->id)) c.view->TurnTo(angle, rate);
        return true;
    });
}

uint32_t AgMsgSetAllegiance(const void* record, void*)
{
    return OnAgent(record, [](CAgentMgr*, const Slots& s, const Copies& c) {
        c.server->SetAllegiance(s.U(2));
        c.view->SetAllegiance(s.U(2));
        return true;
    });
}
