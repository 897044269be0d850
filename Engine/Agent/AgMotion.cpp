// AgMotion: how an agent moves between messages. An agent stores its
// position and facing at a state time plus its velocity and turn, evaluates
// them for later times on demand and keeps one timer at the earliest instant
// at which something must be decided: arrival, the end of a turn, leaving its
// grid cells, a static obstacle or a neighbour it is about to touch.
#include "Engine/Agent/AgInt.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Engine/Map/MapPath.h"

namespace {

// Turns move and turn orders into stored motion plus one timer per agent copy. An order first
// settles position and angle at the table's clock, then changes velocity or turn rate, refreshes
// the grid cells, works out the next obstacle and contact times and ends in ScheduleNext. OnTimer
// takes over at the earliest of those times, handles what is due and schedules again. Contacts
// work in both directions: CheckContacts reacts for the agent itself, while WarnNeighbours merely
// brings forward the check of others. A time of 0 means "none" in all the time fields, and both
// tables run the same code on their own clocks.
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Corrects by a single turn, so the input must lie within three half turns of zero. An angle of 4
// becomes about -2.283; an infinite value stays infinite, which the endless turns rely on.
float WrapOnce(float a)
{
    if (a > kPi) return a - kTwoPi;
    if (a < -kPi) return a + kTwoPi;
    return a;
}

float Dot(float ax, float ay, float bx, float by)
{
    return ax * bx + ay * by;
}

// u divided by its length; zero stays zero.
void Unit(float x, float y, float* out)
{
    const float len = std::sqrt(x * x + y * y);
    out[0] = len > 0 ? x / len : 0.0f;
    out[1] = len > 0 ? y / len : 0.0f;
}

// Clocks wrap, so a computed time can land on 0, which the fields read as "none". It is moved to
// 1, a millisecond late, instead of being lost.
uint32_t NonZero(uint32_t t)
{
    return t == 0 ? 1 : t;
}

// The signed difference keeps the comparison right across a clock wrap: for when = 0xFFFFFFF0 and
// t = 0x10 it is 32, so the time is due.
bool Due(uint32_t when, uint32_t t)
{
    return when != 0 && static_cast<int32_t>(t - when) >= 0;
}

bool SamePlace(const AgPoint& a, const AgPoint& b)
{
    return a.x == b.x && a.y == b.y;
}

// Milliseconds until a contact tc seconds ahead: at least 1, at most 60 s.
uint32_t ContactMs(float tc)
{
    // The cap is applied before the cast so that a huge float never reaches the integer
    // conversion. Rounding up and the minimum of 1 put the check after the present instant: 0.0004
    // s gives 1 ms.
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(std::fmin(60000.0f, tc * 1000.0f))));
}

// The map rectangle a cell rectangle covers.
void CellsInUnits(const AgCellRect& c, float* out)
{
    out[0] = c.x0 * AG_CELL;
    out[1] = c.y0 * AG_CELL;
    out[2] = c.x1 * AG_CELL;
    out[3] = c.y1 * AG_CELL;
}

} // namespace

// Solves W*t*t + 2*k*t + (D - C) = 0 and takes the earlier root. At 100 units apart, closing at 50
// per second with contact distance 50: D = 10000, W = 2500, k = -5000, C = 2500, so disc = 6250000
// and t = (5000 - 2500) / 2500 = 1 s. Agents already overlapping give a negative root and so
// "none", which is why callers test D <= C first. A mere graze counts as none.
float AgTimeToContact(float D, float W, float k, float C)
{
    if (W == 0) return -1.0f;
    const float disc = k * k - (D - C) * W;
    if (!(disc > 0)) return -1.0f;
    const float t = (-k - std::sqrt(disc)) / W;
    return t >= 0 ? t : -1.0f;
}

// The copy starts without a position, grid cells or timer; the record's position, move and turn
// are taken up by Place. An infinite facingAngle marks the angle as not yet computed from the
// facing vector.
CAgent::CAgent(CAgentMgr* owner, uint32_t tableIndex, const AgCreateRecord& r)
    : mgr(owner), id(r.id), typeWord(r.typeWord), agentType(r.agentType), flags(r.flags), table(tableIndex),
      speed(r.speed), speedFactor(r.speedFactor), lastLocated(AgPointUnset()), position(AgPointUnset()),
      legEnd(AgPointUnset()), finalTarget(AgPointUnset()), facingAngle(kInf), facing{r.facing[0], r.facing[1]},
      moveMode(r.moveMode & 15), radius(r.radius), allegiance(r.allegiance), innerRadius(r.innerRadius)
{
    key = r.id;
    ED_ASSERT(innerRadius <= radius);
}

// Remove must have run, or the flags be set the same way, before deletion. Emptying both cell
// rectangles takes the id out of the grid, so that no query yields an id whose slot is null.
CAgent::~CAgent()
{
    ED_ASSERT((flags & AG_FLAG_REMOVED) && !(flags & AG_FLAG_PLACED));
    AgGrid* grid = &mgr->tables[table].grid;
    AgGridMove(grid, 0, id, &bodyCells, AgCellRect{});
    AgGridMove(grid, 1, id, &awareCells, AgCellRect{});
    AgTimerQueueRemove(this);
    AgNotifyUnregister(id);
    AgTrackOnDestroy(this);
    auto& agents = mgr->tables[table].agents;
    ED_ASSERT(id < agents.size() && agents[id] == this);
    agents[id] = nullptr;
}

uint32_t CAgent::Clock() const
{
    return mgr->tables[table].queue.clock;
}

// Half the spacing on each side adds up to the full spacing between two agents of a type: with
// spacing 20 and radii of 12, each reaches 22, together the 44 of ContactDistance2.
float CAgent::Reach() const
{
    return mgr->types[agentType < 9 ? agentType : 0].spacing * 0.5f + radius;
}

void CAgent::Place(const AgCreateRecord& r)
{
    // A record without a position leaves the copy unplaced and without a timer.
    if (!AgPointIsSet(r.position)) return;
    const uint32_t c = Clock();
    flags |= AG_FLAG_PLACED;
    position = r.position;
    lastLocated = r.position;
    stateTime = c;
    if (r.moveEnd != 0) {
        detourCount = r.detourCount;
        velocity[0] = r.velocity[0];
        velocity[1] = r.velocity[1];
        legEnd = r.legEnd;
        targetAgent = r.targetAgent;
        finalTarget = r.finalTarget;
        moveEnd = r.moveEnd;
        // A leg end that differs from the final target means the agent is on its way around
        // something; the flag makes OnArrive start the last leg instead of ending the move.
        if (!SamePlace(legEnd, finalTarget) || legEnd.plane != finalTarget.plane) flags |= AG_FLAG_DETOUR_LEG;
        if (static_cast<int32_t>(moveEnd - c) <= 0) {
            // A leg that ended before the table's clock: the agent stands at
            // the leg end and arrives at the next millisecond.
            position = legEnd;
            velocity[0] = velocity[1] = 0;
            moveEnd = NonZero(c + 1);
        }
    }
    if (r.turnEnd != 0) {
        turnTarget = r.turnTarget;
        turnRate = r.turnRate;
        turnEnd = static_cast<int32_t>(r.turnEnd - c) > 0 ? r.turnEnd : NonZero(c + 1);
    }
    position = ExtrapolatePosition(c);
    UpdateCells(c, position);
    // Both checks are marked due now but run from the timer, not from here. ScheduleNext moves
    // them to the end of the current 64 ms slot.
    obstacleTime = NonZero(c);
    contactTime = NonZero(c);
    WarnNeighbours(c, position, true, false);
    ScheduleNext(c);
}

// A second call does nothing, and the object itself is not deleted. The current position is read
// first; then clearing AG_FLAG_PLACED makes UpdateCells take the agent out of both grid layers and
// SetPosition skip the contact checks.
void CAgent::Remove()
{
    if (flags & AG_FLAG_REMOVED) return;
    const bool set = AgPointIsSet(position);
    const AgPoint p = set ? GetPositionAt(Clock()) : position;
    flags &= ~AG_FLAG_PLACED;
    if (set)
        SetPosition(p);
    else
        UpdateCells(Clock(), p);
    turnEnd = 0;
    turnRate = turnTarget = 0;
    gridTime = obstacleTime = contactTime = 0;
    // SetPosition may have queued the timer again, so it is taken out after that call and after
    // the times are cleared.
    AgTimerQueueRemove(this);
    if (table == 0) AgNotifyQueue(1, this, nullptr, 0);
    flags |= AG_FLAG_REMOVED;
}

// ---- evaluation ----

AgPoint CAgent::ExtrapolatePosition(uint32_t t) const
{
    ED_ASSERT(AgPointIsSet(position));
    ED_ASSERT(!Moving() || static_cast<int32_t>(t - moveEnd) <= 0);
    // Velocity is in units per second and times are in milliseconds: 288 per second over 250 ms
    // moves 72 units. The signed difference also allows a time before stateTime.
    const float dt = static_cast<float>(static_cast<int32_t>(t - stateTime));
    AgPoint p;
    p.x = position.x + velocity[0] * 0.001f * dt;
    p.y = position.y + velocity[1] * 0.001f * dt;
    const float* b = mgr->bounds;
    p.x = std::clamp(p.x, b[0], b[2]);
    p.y = std::clamp(p.y, b[1], b[3]);
    p.plane = position.plane;
    p.reserved = 0;
    return p;
}

// From moveEnd on the answer is legEnd itself, free of the rounding in the extrapolation and of
// its assertion against later times.
AgPoint CAgent::GetPositionAt(uint32_t t) const
{
    if (Moving() && static_cast<int32_t>(t - moveEnd) >= 0) return legEnd;
    return ExtrapolatePosition(t);
}

float CAgent::GetAngleAt(uint32_t t)
{
    if (std::isinf(facingAngle)) facingAngle = std::atan2(facing[1], facing[0]);
    if (!Turning()) return facingAngle;
    // Wrapping picks the shorter way round: from 3.0 to -3.0 the raw difference is -6, wrapped
    // about 0.283, so the angle rises. An infinite target keeps its sign and gives a turn without
    // end in that direction. The result is not held at the target; GetFacingAt does that by
    // limiting the time.
    const float delta = WrapOnce(turnTarget - facingAngle);
    const float rate = delta >= 0 ? turnRate : -turnRate;
    float a = facingAngle + static_cast<float>(static_cast<int32_t>(t - stateTime)) * rate * 0.001f;
    a = std::fmod(a, kTwoPi);
    return WrapOnce(a);
}

void CAgent::GetFacingAt(uint32_t t, float* out)
{
    if (!Turning()) {
        out[0] = facing[0];
        out[1] = facing[1];
        return;
    }
    const float a = GetAngleAt(static_cast<int32_t>(t - turnEnd) < 0 ? t : turnEnd);
    out[0] = std::cos(a);
    out[1] = std::sin(a);
}

// Moves the base of the extrapolation to the present without changing the path. It must run before
// velocity, turnTarget or turnRate change, or the new values would be applied to time already
// past. stateTime is written last because both evaluations still need the old one.
void CAgent::SettleState()
{
    const uint32_t c = Clock();
    if (Moving()) position = ExtrapolatePosition(c);
    if (Turning()) {
        facingAngle = GetAngleAt(c);
        facing[0] = std::cos(facingAngle);
        facing[1] = std::sin(facingAngle);
    }
    stateTime = c;
}

void CAgent::LocateInto(const AgPoint& p)
{
    AgPoint q = p;
    // When the point cannot be located, lastLocated keeps its earlier value.
    if (MapPathLocate(&q)) lastLocated = q;
}

// ---- moves ----

void CAgent::StartMove(const AgPoint& target, bool detour, bool face)
{
    const AgCellRect& g = mgr->tables[table].grid.bounds;
    ED_ASSERT(target.x >= g.x0 * AG_CELL && target.x <= g.x1 * AG_CELL && target.y >= g.y0 * AG_CELL &&
              target.y <= g.y1 * AG_CELL);
    SettleState();
    const uint32_t now = stateTime;
    LocateInto(position);
    // Unless the agent may face freely, a move cancels a turn in progress.
    if (!(flags & AG_FLAG_FACE_FREE)) {
        turnEnd = 0;
        turnRate = turnTarget = 0;
    }
    if (detour) {
        flags |= AG_FLAG_DETOUR_LEG;
    } else {
        // A direct leg clears the count, so the limit applies to detours begun one after another
        // with no direct leg between them.
        detourCount = 0;
        flags &= ~AG_FLAG_DETOUR_LEG;
    }
    const float dx = target.x - position.x, dy = target.y - position.y;
    const float len2 = dx * dx + dy * dy;
    // For 500 units at speed 250 and factor 0.5 the leg takes 500 * 1000 / 125 = 4000 ms. A target
    // within one unit is taken up at once, but moveEnd is still set 1 ms ahead so that the arrival
    // passes through OnArrive like any other.
    if (len2 > 1.0f) {
        const float s = speed * speedFactor;
        const float len = std::sqrt(len2);
        legEnd = target;
        // A standstill speed never arrives: the leg ends at "no time".
        const float ms = s > 0 ? std::floor(len * 1000.0f / s) : static_cast<float>(AG_NO_TIME);
        moveEnd = NonZero(now + static_cast<uint32_t>(std::fmin(ms, static_cast<float>(AG_NO_TIME))));
        float u[2];
        Unit(dx, dy, u);
        velocity[0] = u[0] * s;
        velocity[1] = u[1] * s;
        if (face) SetFacing(u, moveMode);
        AgTrackOnChange(this);
    } else {
        position.x = target.x;
        position.y = target.y;
        position.plane = target.plane;
        legEnd = target;
        moveEnd = NonZero(now + 1);
        velocity[0] = velocity[1] = 0;
    }
}

// Plans a direct leg from the present position. The cells are refreshed before the two checks,
// which search within bodyCells and awareCells. A plane of -1 keeps the current one.
void CAgent::MoveTo(const AgPoint& target, uint32_t agent, int32_t plane)
{
    ED_ASSERT(flags & AG_FLAG_PLACED);
    // Completes a preceding SetSpeedFactor, whose new factor enters the velocity in StartMove.
    flags &= ~AG_FLAG_FACTOR_CHANGED;
    if (plane != -1) position.plane = static_cast<uint32_t>(plane);
    legEnd = finalTarget = target;
    targetAgent = agent;
    StartMove(target, false, true);
    const uint32_t s = stateTime;
    const AgPoint p = position;
    UpdateCells(s, p);
    CheckObstacle(s, p);
    CheckContacts(s, p, true, false);
    WarnNeighbours(s, p, true, false);
    ScheduleNext(s);
}

void CAgent::SetSpeed(float value)
{
    ED_ASSERT(value >= 0);
    SettleState();
    speed = value;
    // The move is issued again so that velocity and arrival time follow the new speed. This heads
    // straight for the final target, dropping a detour leg in progress.
    if ((flags & AG_FLAG_PLACED) && AgPointIsSet(finalTarget)) MoveTo(finalTarget, targetAgent, -1);
}

// Stores the values without touching the velocity. A MoveTo must follow before the agent's timer
// fires, since OnTimer asserts that the flag is clear.
void CAgent::SetSpeedFactor(float factor, uint32_t mode)
{
    ED_ASSERT(factor >= 0.01f && factor <= 1.0f && mode <= 15 && (flags & AG_FLAG_PLACED));
    speedFactor = factor;
    moveMode = mode;
    flags |= AG_FLAG_FACTOR_CHANGED;
}

// Ends the motion without notifying or scheduling; both are left to the callers. The state is
// settled while the old motion still holds, so a turn in progress continues from the right angle.
void CAgent::StopAt(const AgPoint& p)
{
    ED_ASSERT(AgPointIsSet(p));
    SettleState();
    position = p;
    velocity[0] = velocity[1] = 0;
    legEnd = finalTarget = AgPointUnset();
    targetAgent = 0;
    LocateInto(p);
    gridTime = obstacleTime = moveEnd = 0;
    AgTrackOnChange(this);
}

void CAgent::EndMoveNotify(uint32_t kind, const CAgent* other)
{
    // The view copy alone reports. moveWord goes out with the notification and is then cleared, so
    // a later end of move does not repeat it.
    if (table != 1) return;
    AgNotifyQueue(kind, this, other, moveWord);
    moveWord = 0;
}

// Queues kind 4 on the view copy even when the agent stands still; SyncFrom therefore asks Moving
// first.
void CAgent::StopMove()
{
    if (!(flags & AG_FLAG_PLACED)) return;
    EndMoveNotify(4, nullptr);
    SettleState();
    StopAt(position);
    ED_ASSERT(stateTime == Clock());
    WarnNeighbours(stateTime, position, true, false);
}

void CAgent::SetPosition(const AgPoint& p)
{
    if (!Moving()) {
        SettleState();
        position = p;
        LocateInto(p);
        AgTrackOnChange(this);
    } else {
        StopAt(p);
    }
    const uint32_t c = Clock();
    UpdateCells(c, position);
    obstacleTime = 0;
    // Passing true for all includes neighbours that are not approaching, since a jump can land the
    // agent inside a distance it never crossed.
    if (AgPointIsSet(position) && (flags & AG_FLAG_PLACED)) {
        CheckContacts(c, position, true, true);
        WarnNeighbours(c, position, true, true);
    }
    ScheduleNext(c);
}

void CAgent::SetFlags(uint32_t value)
{
    ED_ASSERT(flags & AG_FLAG_PLACED);
    const uint32_t old = flags;
    // The client's bits survive whatever the value holds: 0x20001 with a value of 0x2 becomes
    // 0x20002.
    flags = (old & AG_FLAG_CLIENT_MASK) | (value & ~AG_FLAG_CLIENT_MASK);
    if ((old ^ flags) & AG_FLAG_PASSABLE) {
        ED_ASSERT(!Moving());
        // Setting the same position again refreshes the cells, which puts the agent into the body
        // layer or takes it out.
        SetPosition(position);
    }
}

void CAgent::SetAllegiance(uint32_t word)
{
    allegiance = word;
    if (table == 1) AgNotifyQueue(3, this, nullptr, word);
}

// ---- turns and facing ----

void CAgent::SetFacing(const float* v, uint32_t mode)
{
    const float x = v[0], y = v[1];
    float out[2];
    // The mode chooses the facing relative to the direction v. For v = (1, 0), mode 2 gives about
    // (0.894, -0.447), mode 4 gives (-1, 0) and mode 7 gives (0, -1). Modes 1, 4, 7 and 8 do not
    // normalise, so v should have unit length. Any value outside 1 to 8 leaves the facing as it
    // was.
    switch (mode) {
    case 1: out[0] = x; out[1] = y; break;
    case 2: Unit(2 * x + y, 2 * y - x, out); break;
    case 3: Unit(2 * x - y, 2 * y + x, out); break;
    case 4: out[0] = -x; out[1] = -y; break;
    case 5: Unit(-x + y, -y - x, out); break;
    case 6: Unit(-x - y, -y + x, out); break;
    case 7: out[0] = y; out[1] = -x; break;
    case 8: out[0] = -y; out[1] = x; break;
    default: return;
    }
    facing[0] = out[0];
    facing[1] = out[1];
    // The stored angle no longer matches the vector; it is computed again when next needed.
    facingAngle = kInf;
}

void CAgent::ScheduleTurnEnd()
{
    ED_ASSERT(!Moving() || (flags & AG_FLAG_FACE_FREE));
    SettleState();
    const uint32_t now = stateTime;
    if (std::isinf(turnTarget)) {
        turnEnd = NonZero(now + AG_NO_TIME);
        return;
    }
    if (std::isinf(facingAngle)) facingAngle = std::atan2(facing[1], facing[0]);
    const float delta = WrapOnce(turnTarget - facingAngle);
    // The rate is in radians per second and must be above zero: from 0 to 1.5 at rate 3 takes 500
    // ms.
    turnEnd = NonZero(now + static_cast<uint32_t>(std::floor(std::fabs(delta) * 1000.0f / turnRate)));
}

void CAgent::TurnTo(float angle, float rate)
{
    ED_ASSERT(flags & AG_FLAG_PLACED);
    if (Moving() && !(flags & AG_FLAG_FACE_FREE)) return;
    // The old turn is settled first. turnEnd is then cleared so that the second settling in
    // ScheduleTurnEnd does not apply the new rate to past time.
    SettleState();
    turnEnd = 0;
    turnTarget = angle;
    turnRate = rate;
    ScheduleTurnEnd();
    ScheduleNext(stateTime);
}

void CAgent::ClearTurn()
{
    SettleState();
    turnEnd = 0;
    turnRate = turnTarget = 0;
}

void CAgent::SetAngle(float a)
{
    // Cleared before settling, so that SettleState updates the position alone and the angle is not
    // computed from the turn being ended.
    turnEnd = 0;
    SettleState();
    facingAngle = a;
    facing[0] = std::cos(a);
    facing[1] = std::sin(a);
}

void CAgent::StopTurn()
{
    if (!(flags & AG_FLAG_PLACED)) return;
    if (table == 1) {
        AgNotifyQueue(6, this, nullptr, turnWord);
        turnWord = 0;
    }
    ClearTurn();
}

// ---- the timer ----

void CAgent::ScheduleNext(uint32_t t)
{
    uint32_t wait = AG_NO_TIME;
    // Leg ends at or beyond 536870912 ms away are left out; the unsigned difference makes a time
    // already past look that far too.
    if (moveEnd && moveEnd - t < 536870912u) wait = std::min(wait, moveEnd - t);
    if (turnEnd) wait = std::min(wait, turnEnd - t);
    // Setting the low six bits rounds a check up to the last millisecond of its 64 ms slot, so
    // 1000 becomes 1023. Checks may thus run up to 63 ms late, while arrivals and turn ends keep
    // their exact time.
    for (uint32_t when : {gridTime, obstacleTime, contactTime})
        if (when) wait = std::min(wait, (when | 63u) - t);
    if (!moveEnd && !turnEnd && !gridTime && !obstacleTime && !contactTime) {
        AgTimerQueueRemove(this);
        return;
    }
    AgTimerQueueSchedule(&mgr->tables[table].queue, this, t + wait);
}

void CAgent::OnTimer()
{
    // Works with the timer's own due time, at which everything below is evaluated. Arrival comes
    // first because it can stop the agent or start a new leg, which the cell, obstacle and contact
    // checks must then see.
    const uint32_t t = dueTime;
    ED_ASSERT(!(flags & AG_FLAG_FACTOR_CHANGED));
    if (!(flags & AG_FLAG_PLACED) || !AgPointIsSet(position)) {
        ScheduleNext(t);
        return;
    }
    AgPoint p = GetPositionAt(t);
    // Equality is enough, because ScheduleNext does not let the timer wait past a moveEnd within
    // its range.
    const bool arrived = Moving() && t == moveEnd;
    if (arrived) {
        OnArrive(t);
        p = position;
    }
    if (Turning() && t == turnEnd) OnTurnEnd(t);
    bool changed = false;
    if (arrived || Due(gridTime, t)) changed = UpdateCells(t, p);
    bool blocked = false;
    if (arrived || changed || Due(obstacleTime, t)) blocked = CheckObstacle(t, p);
    bool contacted = false;
    bool checked = true;
    if (arrived || Due(contactTime, t))
        contacted = CheckContacts(t, p, true, false);
    else if (changed || blocked)
        contacted = CheckContacts(t, p, blocked, false);
    else
        checked = false;
    // When the contact check alone was due and found nothing, the agent's motion is unchanged and
    // the neighbours' times still hold.
    if (checked) {
        if (arrived)
            WarnNeighbours(t, p, true, false);
        else if (changed || blocked || contacted)
            WarnNeighbours(t, p, blocked || contacted, false);
    }
    ScheduleNext(t);
}

void CAgent::OnArrive(uint32_t t)
{
    ED_ASSERT(t == moveEnd && AgPointIsSet(legEnd) && AgPointIsSet(finalTarget));
    // The end of a detour leg is not reported. The agent goes on to the final target and keeps its
    // facing.
    if (flags & AG_FLAG_DETOUR_LEG) {
        StartMove(finalTarget, false, false);
        return;
    }
    const AgPoint target = finalTarget;
    const AgPoint p = GetPositionAt(t);
    const float dx = target.x - p.x, dy = target.y - p.y;
    ED_ASSERT(dx * dx + dy * dy <= 1.0f);
    StopAt(target);
    EndMoveNotify(5, nullptr);
}

void CAgent::OnTurnEnd(uint32_t t)
{
    ED_ASSERT(t == turnEnd);
    if (std::isinf(turnTarget)) {
        // A turn without end goes on: the angle is settled and the turn
        // renewed for another span.
        const float target = turnTarget, rate = turnRate;
        SetAngle(GetAngleAt(t));
        turnTarget = target;
        turnRate = rate;
        turnEnd = NonZero(stateTime + AG_NO_TIME);
        return;
    }
    // Taking the target itself drops the rounding left by the whole-millisecond turn time.
    SetAngle(turnTarget);
    turnRate = turnTarget = 0;
    if (table == 1) {
        AgNotifyQueue(7, this, nullptr, turnWord);
        turnWord = 0;
    }
}

// ---- grid, obstacles and contacts ----

bool CAgent::UpdateCells(uint32_t t, const AgPoint& p)
{
    gridTime = 0;
    const float r = Reach();
    const bool tracked = AgPointIsSet(p) && (flags & AG_FLAG_PLACED);
    const bool passable = flags & AG_FLAG_PASSABLE;
    AgGrid* grid = &mgr->tables[table].grid;
    const AgCellRect rect = tracked ? AgGridRect(grid, p.x, p.y, r) : AgCellRect{};
    // A passable agent stays out of the body layer, which IsPathClear searches, but remains in the
    // awareness layer.
    bool changed = AgGridMove(grid, 0, id, &bodyCells, passable ? AgCellRect{} : rect);
    // The call stands before the || so that it runs even when the first layer has already changed.
    changed = AgGridMove(grid, 1, id, &awareCells, rect) || changed;
    if (!tracked) return changed;
    uint32_t best = 0;
    const float pos[2] = {p.x, p.y};
    for (int axis = 0; axis < 2; ++axis) {
        const float v = velocity[axis];
        if (v == 0) continue;
        float dist = kInf;
        for (int layer = passable ? 1 : 0; layer < 2; ++layer) {
            const AgCellRect& c = layer == 0 ? bodyCells : awareCells;
            const float lo = (axis == 0 ? c.x0 : c.y0) * AG_CELL, hi = (axis == 0 ? c.x1 : c.y1) * AG_CELL;
            // Measures from the agent's leading edge to the cell border ahead. With the border at
            // 4096, position 3900, reach 22 and speed 290, the distance is 174 and the next update
            // is due in 600 ms.
            dist = std::fmin(dist, v > 0 ? hi - (pos[axis] + r) : (pos[axis] - r) - lo);
        }
        dist = std::fmax(dist, 0.0f);
        const uint32_t ms =
            std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(std::fmin(60000.0f, dist * 1000.0f / std::fabs(v)))));
        best = best == 0 ? ms : std::min(best, ms);
    }
    if (best) gridTime = NonZero(t + best);
    return changed;
}

bool CAgent::CheckObstacle(uint32_t t, const AgPoint& p)
{
    bool result = false;
    // Each pass either returns or changes the motion and tests again. It ends because a stop
    // zeroes the velocity and each detour raises detourCount towards its limit.
    for (;;) {
        if ((velocity[0] == 0 && velocity[1] == 0) || !(flags & AG_FLAG_STEERS)) {
            obstacleTime = 0;
            return result;
        }
        float rect[4];
        CellsInUnits(bodyCells, rect);
        AgPoint block{};
        float blockerRadius = 0;
        const float s = MapPathTimeToBlock(&p, velocity, radius, rect, &block, &blockerRadius);
        ED_ASSERT(s >= 0);
        // The bound keeps the conversion within range and maps longer or infinite times to
        // AG_NO_TIME. Rounding decides what counts as blocked now: 0.0004 s gives 0, 0.0006 s
        // gives 1 ms.
        const uint32_t ms = s <= 536870.94f ? static_cast<uint32_t>(std::lround(s * 1000.0f)) : AG_NO_TIME;
        if (ms != 0) {
            obstacleTime = ms == AG_NO_TIME ? 0 : NonZero(t + ms);
            return result;
        }
        result = true;
        const float reach = blockerRadius + radius;
        const float reach2 = reach * reach;
        const float fx = finalTarget.x - block.x, fy = finalTarget.y - block.y;
        // The final target lies inside the blocker's reach and cannot be arrived at, so the agent
        // stops here unless its flag asks for detours regardless.
        if (!(flags & AG_FLAG_ALWAYS_DETOUR) && fx * fx + fy * fy < reach2) {
            EndMoveNotify(4, nullptr);
            StopAt(p);
            continue;
        }
        if (detourCount >= AG_DETOUR_LIMIT) {
            obstacleTime = 0;
            return result;
        }
        const AgPoint w = FindDetour(p, block, reach2);
        if (!AgPointIsSet(w)) {
            obstacleTime = 0;
            return result;
        }
        ++detourCount;
        StartMove(w, true, false);
        // The position is the same, but the time of leaving the cells depends on the new velocity.
        UpdateCells(t, p);
    }
}

// Looks for a point beside the agent from which the way past the blocker at o is open; reach2 is
// the squared distance to keep. An unset result means no detour: the target is too near the
// blocker, or the point is off the grid, cannot be located, is obstructed or is reached over
// another plane.
AgPoint CAgent::FindDetour(const AgPoint& p, const AgPoint& o, float reach2)
{
    const AgPoint F = finalTarget;
    if (!AgPointIsSet(F) || SamePlace(F, p)) return AgPointUnset();
    const float fx = F.x - o.x, fy = F.y - o.y;
    if (fx * fx + fy * fy < reach2) return AgPointUnset();
    float n[2];
    Unit(F.y - p.y, p.x - F.x, n);
    // The signed distance of the blocker from the line to the target; its sign selects the
    // sidestep away from the blocker.
    const float s = Dot(o.x - p.x, o.y - p.y, n[0], n[1]);
    float side[2];
    if (s >= 0)
        Unit(-velocity[1], velocity[0], side);
    else
        Unit(velocity[1], -velocity[0], side);
    // Leaves 10 units beyond the reach: with reach 50 and the blocker 20 off the line, the agent
    // steps 40 aside and ends up 60 off its centre.
    const float offset = std::sqrt(reach2) + 10.0f - std::fabs(s);
    AgPoint w{p.x + side[0] * offset, p.y + side[1] * offset, p.plane, 0};
    const AgCellRect& g = mgr->tables[table].grid.bounds;
    if (w.x < g.x0 * AG_CELL || w.x > g.x1 * AG_CELL || w.y < g.y0 * AG_CELL || w.y > g.y1 * AG_CELL)
        return AgPointUnset();
    if (!MapPathLocate(&w)) return AgPointUnset();
    if (!IsPathClear(p, w)) return AgPointUnset();
    const float vector[2] = {w.x - p.x, w.y - p.y};
    AgPoint reached[4];
    // The count is limited to the size of the array before the planes are compared.
    const uint32_t count = std::min<uint32_t>(MapPathMove(&p, vector, 4, reached), 4);
    for (uint32_t i = 0; i < count; ++i)
        if (reached[i].plane != p.plane) return AgPointUnset();
    return w;
}

bool CAgent::IsPathClear(const AgPoint& from, const AgPoint& to)
{
    float dir[2];
    Unit(to.x - from.x, to.y - from.y, dir);
    std::vector<uint32_t> ids;
    AgGridQuery(&mgr->tables[table].grid, 0, bodyCells, &ids);
    for (uint32_t other : ids) {
        if (other == id) continue;
        CAgent* agent = AgFind(mgr, table, other);
        ED_ASSERT(agent != nullptr && !(agent->flags & AG_FLAG_PASSABLE));
        const AgPoint q = agent->GetPositionAt(Clock());
        float b[2];
        Unit(q.x - from.x, q.y - from.y, b);
        const float bx = q.x - from.x, by = q.y - from.y;
        // An agent blocks when it lies within 60 degrees of the direction, as a dot product above
        // 0.5 means, and is already within contact distance. The point to supplies the direction
        // alone; its distance is not used.
        if (Dot(dir[0], dir[1], b[0], b[1]) > 0.5f && bx * bx + by * by <= ContactDistance2(agent)) return false;
    }
    const float s = speed * speedFactor;
    const float v[2] = {dir[0] * s, dir[1] * s};
    float rect[4];
    CellsInUnits(bodyCells, rect);
    AgPoint block{};
    float blockerRadius = 0;
    const float t = MapPathTimeToBlock(&from, v, radius, rect, &block, &blockerRadius);
    ED_ASSERT(t >= 0);
    // Half a millisecond matches the rounding in CheckObstacle, which treats anything shorter as
    // blocked now.
    return t >= 0.0005f;
}

// Agents of different types touch at the sum of their radii. Within a type the spacing is added,
// unless both share a nonzero allegiance and neither targets the other; then twice the smaller
// inner radius counts. Radii of 12 with spacing 20 give 44 * 44 = 1936, while allies with inner
// radii 4 and 6 give 8 * 8 = 64.
float CAgent::ContactDistance2(const CAgent* other) const
{
    float d;
    if (agentType != other->agentType) {
        d = radius + other->radius;
    } else if (allegiance == 0 || other->allegiance == 0 || allegiance != other->allegiance ||
               targetAgent == other->id || other->targetAgent == id) {
        d = mgr->types[agentType < 9 ? agentType : 0].spacing + radius + other->radius;
    } else {
        d = 2.0f * std::fmin(innerRadius, other->innerRadius);
    }
    return d * d;
}

bool CAgent::CheckContacts(uint32_t t, const AgPoint& p, bool forced, bool all)
{
    if (!forced && contactTime) ED_ASSERT(static_cast<int32_t>(contactTime - t) > 0);
    // The search starts from the pending time, or from "never" when forced, and a neighbour
    // replaces it with an earlier contact.
    uint32_t best = (contactTime && !forced) ? contactTime - t : AG_NO_TIME;
    float bestSeconds = static_cast<float>(best) * 0.001f;
    bool result = false;
    std::vector<uint32_t> ids;
    AgGridQuery(&mgr->tables[table].grid, 1, awareCells, &ids);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == id) continue;
        CAgent* other = AgFind(mgr, table, ids[i]);
        ED_ASSERT(other != nullptr && (other->flags & AG_FLAG_PLACED));
        const AgPoint q = other->GetPositionAt(t);
        const float dx = q.x - p.x, dy = q.y - p.y;
        const float wx = other->velocity[0] - velocity[0], wy = other->velocity[1] - velocity[1];
        if (!((Dot(dx, dy, wx, wy) <= 0 || all) && Moving() && (flags & other->flags & AG_FLAG_STEERS) &&
              !SamePlace(q, p)))
            continue;
        float u[2], ud[2];
        Unit(velocity[0], velocity[1], u);
        Unit(dx, dy, ud);
        // Neighbours more than 60 degrees off the direction of travel are passed over.
        if (Dot(u[0], u[1], ud[0], ud[1]) <= 0.5f) continue;
        const float c2 = ContactDistance2(other);
        const float d2 = dx * dx + dy * dy;
        if (d2 <= c2) {
            // Touching the agent that was the goal of the move counts as arrival, kind 5; another
            // agent leads to a detour or, failing that, to a stop with kind 4.
            if (other->id == targetAgent) {
                EndMoveNotify(5, other);
                StopAt(p);
            } else if (SamePlace(position, finalTarget) || detourCount >= AG_DETOUR_LIMIT) {
                EndMoveNotify(4, nullptr);
                StopAt(p);
            } else {
                const AgPoint w = FindDetour(p, q, c2);
                if (!AgPointIsSet(w)) {
                    EndMoveNotify(4, nullptr);
                    StopAt(p);
                } else {
                    ++detourCount;
                    StartMove(w, true, false);
                    CheckObstacle(t, p);
                    UpdateCells(t, p);
                }
            }
            result = true;
            AgGridQuery(&mgr->tables[table].grid, 1, awareCells, &ids);
            // The motion has changed, so the fresh list is gone through from its start: the loop's
            // increment wraps this value to 0. A stopped agent fails the Moving test, and detours
            // run into their limit, so the restarts end.
            i = static_cast<size_t>(-1);
            continue;
        }
        const float tc = AgTimeToContact(d2, wx * wx + wy * wy, Dot(wx, wy, dx, dy), c2);
        if (tc >= 0 && tc < bestSeconds) {
            bestSeconds = tc;
            best = ContactMs(tc);
        }
    }
    contactTime = best == AG_NO_TIME ? 0 : NonZero(t + best);
    return result;
}

// Tells moving neighbours of this agent's new motion by bringing their contact time forward. Their
// motion is not changed here; they react in their own OnTimer. The search takes the awareness
// layer within this agent's body cells, the counterpart of the search in CheckContacts.
void CAgent::WarnNeighbours(uint32_t t, const AgPoint& p, bool forced, bool all)
{
    if ((flags & AG_FLAG_PASSABLE) && !forced) return;
    std::vector<uint32_t> ids;
    AgGridQuery(&mgr->tables[table].grid, 1, bodyCells, &ids);
    for (uint32_t otherId : ids) {
        if (otherId == id) continue;
        CAgent* other = AgFind(mgr, table, otherId);
        if (!other || !(other->flags & AG_FLAG_PLACED)) continue;
        const AgPoint q = other->GetPositionAt(t);
        const float dx = p.x - q.x, dy = p.y - q.y;
        const float wx = velocity[0] - other->velocity[0], wy = velocity[1] - other->velocity[1];
        if (!((Dot(dx, dy, wx, wy) <= 0 || all) && other->Moving() && (flags & other->flags & AG_FLAG_STEERS) &&
              !SamePlace(p, q)))
            continue;
        const float c2 = other->ContactDistance2(this);
        const float d2 = dx * dx + dy * dy;
        // An existing overlap counts as time 0, which ContactMs turns into a check 1 ms ahead.
        const float tc = d2 <= c2 ? 0.0f : AgTimeToContact(d2, wx * wx + wy * wy, Dot(wx, wy, dx, dy), c2);
        if (tc < 0) continue;
        // A time is never put off, since the neighbour may be due earlier because of someone else.
        if (other->contactTime == 0 ||
            tc < static_cast<float>(static_cast<int32_t>(other->contactTime - t)) * 0.001f) {
            other->contactTime = NonZero(t + ContactMs(tc));
            other->ScheduleNext(t);
        }
    }
}

// ---- copies ----

void CAgent::SyncFrom(CAgent* other, bool withFacing)
{
    // The two copies may run on different clocks. The other's move is taken over when this clock
    // is not behind and that move has not ended by it. The leg is planned from this copy's own
    // position to the final target, so its arrival time may differ from the other's.
    const uint32_t c = Clock(), c2 = other->Clock();
    if (Moving()) StopMove();
    if (AgPointIsSet(position)) SetPosition(GetPositionAt(c));
    const bool ahead = static_cast<int32_t>(c - c2) >= 0;
    if (other->Moving() && ahead && static_cast<int32_t>(other->moveEnd - c) >= 0 && (flags & AG_FLAG_PLACED)) {
        SetSpeedFactor(other->speedFactor, other->moveMode);
        MoveTo(other->finalTarget, other->targetAgent, -1);
    }
    if (!withFacing) return;
    if (Moving()) StopTurn();
    // For a turn already over by this clock, the angle is read at the turn's end, because
    // GetAngleAt would run on past the target.
    const uint32_t at = other->Turning() && static_cast<int32_t>(other->turnEnd - c) < 0 ? other->turnEnd : c;
    SetAngle(other->GetAngleAt(at));
    if (other->Turning() && ahead && static_cast<int32_t>(other->turnEnd - c) >= 0 && (flags & AG_FLAG_PLACED))
        TurnTo(other->turnTarget, other->turnRate);
}
