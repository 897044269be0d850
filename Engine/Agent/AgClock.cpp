// AgClock: the view clock's step with its pacing against the server clock,
// the map bounds of both grids and the creation of an agent's two copies.
#include "Engine/Agent/AgInt.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

// Drives the view table's time, sets the map limits and creates agents in pairs. A frame enters
// through AgAdvanceTime, which lets AgPaceStep shorten or stretch the step, then runs the tracker
// and last the timers of table 1; the clock of table 0 is not moved here. AgSetMapBounds must run
// before AgCreateBoth, which clamps positions to the bounds it stores. A point with both
// coordinates at +infinity stands for "none" throughout, and is passed on unclamped.
AgPoint AgPointUnset()
{
    const float inf = std::numeric_limits<float>::infinity();
    return AgPoint{inf, inf, 0, 0};
}

// A point with just one infinite coordinate still counts as set.
bool AgPointIsSet(const AgPoint& p)
{
    const float inf = std::numeric_limits<float>::infinity();
    return !(p.x == inf && p.y == inf);
}

void AgSetPacingSender(void* connection, AgSendIdFn send)
{
    CAgentMgr* mgr = AgMgrGet();
    ED_ASSERT(mgr != nullptr);
    mgr->tracker.connection = connection;
    mgr->tracker.send = send;
}

// The factor f is in 32nds. Below 1250 ms since the tick it is 32, or one more or less to work off
// drift; from there it falls to 0 at 3250. At 2250 it is 32 - 1000 * 32 / 2000 = 16, half speed.
// sinceTick grows by the unpaced step.
void AgPaceStep(CAgentMgr* mgr, uint32_t* dt)
{
    mgr->sinceTick += *dt;
    const uint32_t since = mgr->sinceTick;
    uint32_t f;
    if (since >= 3250)
        f = 0;
    else if (since >= 1250)
        f = 32 - ((since - 1250) * 32) / 2000;
    else
        f = mgr->drift > 250 ? 33 : mgr->drift < -50 ? 31 : 32;
    // The remainder carries fractions to the next step: 16 ms at f = 33 gives 528, so 16 ms and 16
    // left over; the next step gives 544, so 17 ms.
    const uint32_t r = *dt * f + mgr->tracker.paceRemainder;
    mgr->tracker.paceRemainder = r % 32;
    *dt = r / 32;
    AgTrackerState& tr = mgr->tracker;
    // Comparing with the previous value sends one message per crossing of 1250 ms, not one per
    // frame.
    const bool reached = since >= 1250 && tr.prevSinceTick < 1250;
    const bool fell = since < 1250 && tr.prevSinceTick >= 1250;
    if ((reached || fell) && tr.connection && tr.send) tr.send(tr.connection, reached ? 4 : 5);
    tr.prevSinceTick = since;
}

void AgAdvanceTime(int32_t ms)
{
    ED_ASSERT(ms >= 0);
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) return;
    uint32_t dt = static_cast<uint32_t>(ms);
    AgPaceStep(mgr, &dt);
    AgTrackAdvance(dt);
    AgTimerAdvance(&mgr->tables[1].queue, dt);
}

void AgSetMapBounds(const float* rect)
{
    CAgentMgr* mgr = AgMgrGet();
    ED_ASSERT(mgr != nullptr);
    float* b = mgr->bounds;
    b[0] = rect[0] - 1024.0f;
    b[1] = rect[1] - 1024.0f;
    b[2] = rect[2] + 1024.0f;
    b[3] = rect[3] + 1024.0f;
    // floor, not truncation, keeps negative coordinates in the right cell: -1024 belongs to cell
    // -1. The exclusive ends must fit an int8_t too.
    const auto cell = [](float v) { return static_cast<int8_t>(static_cast<int>(std::floor(v / AG_CELL))); };
    const AgCellRect grid{cell(b[0]), cell(b[1]), static_cast<int8_t>(cell(b[2]) + 1),
                          static_cast<int8_t>(cell(b[3]) + 1)};
    for (AgTable& table : mgr->tables) AgGridSetBounds(&table.grid, grid);
}

bool AgGetPosition2d(float* out, uint32_t id)
{
    const CAgent* agent = AgFind(AgMgrGet(), 1, id);
    if (!agent) {
        out[0] = out[1] = 0;
        return false;
    }
    const AgPoint p = agent->GetPositionAt(agent->Clock());
    out[0] = p.x;
    out[1] = p.y;
    return true;
}

namespace {

void Clamp(const float* b, AgPoint* p)
{
    // Clamping an unset point would turn it into the upper map corner, which then looks set.
    if (!AgPointIsSet(*p)) return;
    p->x = std::clamp(p->x, b[0], b[2]);
    p->y = std::clamp(p->y, b[1], b[3]);
}

} // namespace

bool AgCreateBoth(const AgCreateRecord& in)
{
    CAgentMgr* mgr = AgMgrGet();
    ED_ASSERT(mgr != nullptr);
    if (in.id == 0 || in.id >= AG_ID_LIMIT) {
        LogMsg(LOG_LEVEL_ERROR, "Ag: agent id %u refused", in.id);
        return false;
    }
    if (in.agentType == 0 || in.agentType > 8 || !mgr->types[in.agentType].factory) {
        LogMsg(LOG_LEVEL_ERROR, "Ag: agent %u of type %u refused: no factory", in.id, in.agentType);
        return false;
    }
    if (AgFind(mgr, 0, in.id) || AgFind(mgr, 1, in.id)) {
        LogMsg(LOG_LEVEL_ERROR, "Ag: agent %u refused: the id is taken", in.id);
        return false;
    }
    AgCreateRecord record = in;
    Clamp(mgr->bounds, &record.position);
    Clamp(mgr->bounds, &record.legEnd);
    Clamp(mgr->bounds, &record.finalTarget);
    // The CAgent constructor asserts this relation.
    record.innerRadius = std::min(record.innerRadius, record.radius);
    if (record.moveEnd != 0 && (!AgPointIsSet(record.legEnd) || !AgPointIsSet(record.finalTarget)))
        record.moveEnd = 0;
    const uint32_t serverClock = mgr->tables[0].queue.clock;
    for (uint32_t table = 0; table < 2; ++table) {
        auto& agents = mgr->tables[table].agents;
        if (agents.size() <= record.id) agents.resize(record.id + 1, nullptr);
        // The end times are the server's: each table takes them on its own
        // clock (a time that rebases to 0 becomes 1, 0 meaning none).
        const auto rebase = [&](uint32_t t) {
            if (t == 0) return 0u;
            // With the server clock at 1000 and the view clock at 900, an end time of 1500 becomes
            // 1400 in the view table and stays 1500 in the server table.
            const uint32_t r = t + (mgr->tables[table].queue.clock - serverClock);
            return r == 0 ? 1u : r;
        };
        AgCreateRecord copy = record;
        copy.moveEnd = rebase(record.moveEnd);
        copy.turnEnd = rebase(record.turnEnd);
        auto* agent = new CAgent(mgr, table, copy);
        // The slot is filled before Place, which enters the id in the grid, where other agents
        // find it and look it up.
        agents[record.id] = agent;
        AgTrackOnCreate(agent);
        if (table == 0) {
            const AgFactoryResult made = mgr->types[record.agentType].factory(record.id, record.typeWord, 0);
            AgNotifyRegister(record.id, made.callback, made.data);
            AgNotifyQueue(0, agent, nullptr, 0);
        }
        agent->Place(copy);
    }
    return true;
}
