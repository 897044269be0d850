// AgTrack: the tracker between the two agent tables. The server table moves
// in jumps when messages arrive; the view table must move smoothly and a
// little behind. For every agent the tracker keeps a short history of motion
// samples. A view copy the server drives is steered once a frame along the
// history of its server copy (up to 250 ms of slack, corrective moves or
// jumps). An agent the player steers works the other way round: its history
// records where the view copy went, and a change of its server copy is
// checked against that path; when the server copy left it, local steering
// ends for every agent and the view copies are brought back to the server's.
#include "Engine/Agent/AgInt.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapPath.h"

namespace {

// Samples older than this (ms) may be recycled with their block.
constexpr int32_t kRecycleAge = 5001;
// A history older than this is renewed even when nothing changed.
constexpr int32_t kRenewAge = 2500;
constexpr int32_t kStandingRenew = 3333;
// The slack between the view clock and a matched sample (ms).
constexpr int32_t kSlack = 250;
constexpr float kLegTolerance = 100.0f;
constexpr float kRouteLimit = 300.0f;
constexpr float kJump = 25.0f;

int32_t Diff(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b);
}

bool SamePoint(const AgPoint& a, const AgPoint& b)
{
    return a.x == b.x && a.y == b.y && a.plane == b.plane;
}

float Dist2(const AgPoint& a, const AgPoint& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool Standing(const AgTrackSample* s)
{
    return s->velocity[0] == 0 && s->velocity[1] == 0;
}

// The sample's position carried on by its velocity to time t.
AgPoint Extrapolate(const AgTrackSample* s, uint32_t t)
{
    const float dt = static_cast<float>(Diff(t, s->time));
    AgPoint p = s->position;
    p.x = s->position.x + s->velocity[0] * 0.001f * dt;
    p.y = s->position.y + s->velocity[1] * 0.001f * dt;
    return p;
}

bool InBlock(const AgTrackBlock* block, const AgTrackSample* s)
{
    return s >= block->samples && s < block->samples + AG_TRACK_BLOCK;
}

// The time of the newest sample in a block, relative to t (most negative
// when the block holds nothing).
int32_t NewestAge(const AgTrackBlock* block, uint32_t t)
{
    int32_t age = INT32_MAX;
    for (uint32_t i = 0; i < block->used; ++i) age = std::min(age, Diff(t, block->samples[i].time));
    return age;
}

void Recycle(CAgentMgr* mgr, AgTrackBlock* block)
{
    AgTrackerState& tr = mgr->tracker;
    for (AgTrackRecord& r : tr.records)
        if (r.history && InBlock(block, r.history)) r.history = nullptr;
    for (const auto& other : tr.blocks) {
        if (other.get() == block) continue;
        for (uint32_t i = 0; i < other->used; ++i) {
            AgTrackSample& s = other->samples[i];
            if (s.next && InBlock(block, s.next)) s.next = nullptr;
        }
    }
    block->used = 0;
}

void Reset(CAgentMgr* mgr)
{
    AgTrackerState& tr = mgr->tracker;
    tr.paceRemainder = 0;
    tr.controlled = 0;
    tr.prevSinceTick = 0;
    tr.blocks.clear();
    tr.records.clear();
    tr.records.shrink_to_fit();
}

AgTrackRecord* RecordOf(CAgentMgr* mgr, uint32_t id)
{
    auto& records = mgr->tracker.records;
    return id < records.size() ? &records[id] : nullptr;
}

// Sets the view copy after a matched sample: its speed factor and a move to
// the destination.
void MoveOn(CAgent* view, const AgTrackSample* sample, const AgPoint& destination)
{
    if (sample && (sample->speedFactor != view->speedFactor || sample->moveMode != view->moveMode))
        view->SetSpeedFactor(sample->speedFactor, sample->moveMode);
    view->MoveTo(destination, 0, -1);
}

} // namespace

AgTrackSample* AgTrackNewSample(CAgentMgr* mgr, uint32_t t)
{
    auto& blocks = mgr->tracker.blocks;
    if (blocks.empty() || blocks.back()->used == AG_TRACK_BLOCK) {
        AgTrackBlock* oldest = blocks.empty() ? nullptr : blocks.front().get();
        if (oldest && (oldest->used == 0 || NewestAge(oldest, t) >= kRecycleAge)) {
            Recycle(mgr, oldest);
            std::unique_ptr<AgTrackBlock> moved = std::move(blocks.front());
            blocks.pop_front();
            blocks.push_back(std::move(moved));
        } else {
            blocks.push_back(std::make_unique<AgTrackBlock>());
        }
    }
    AgTrackBlock* block = blocks.back().get();
    AgTrackSample* s = &block->samples[block->used++];
    *s = AgTrackSample{};
    s->time = t;
    s->next = nullptr;
    return s;
}

void AgTrackRecordSample(CAgentMgr* mgr, AgTrackRecord* record, const CAgent* copy)
{
    if (!AgPointIsSet(copy->position)) return;
    const uint32_t c = copy->Clock();
    const AgPoint p = copy->GetPositionAt(c);
    const bool moving = copy->Moving();
    const AgPoint end = moving ? copy->legEnd : p;
    const uint32_t endTime = moving ? copy->moveEnd : c;
    const AgTrackSample* newest = record->history;
    const bool changed = !newest || Diff(c, newest->time) > kRenewAge || !SamePoint(end, record->lastEnd) ||
                         newest->velocity[0] != copy->velocity[0] || newest->velocity[1] != copy->velocity[1] ||
                         newest->speed != copy->speed || newest->speedFactor != copy->speedFactor ||
                         newest->moveMode != copy->moveMode;
    if (!changed) {
        if (!moving) {
            ED_ASSERT(Standing(newest));
            record->lastEnd = end;
            record->lastEndTime = endTime;
        }
        return;
    }
    record->lastEnd = end;
    record->lastEndTime = endTime;
    AgTrackSample* s = AgTrackNewSample(mgr, c);
    s->position = p;
    s->velocity[0] = copy->velocity[0];
    s->velocity[1] = copy->velocity[1];
    s->speed = copy->speed;
    s->speedFactor = copy->speedFactor;
    s->moveMode = copy->moveMode;
    // Taking the sample may have recycled the block the history was in.
    s->next = record->history;
    record->history = s;
}

bool AgTrackNearLeg(const AgPoint& p, const AgPoint& s, const AgPoint& e, float r)
{
    if (s.x == e.x && s.y == e.y) return Dist2(p, s) < r * r;
    const float dx = e.x - s.x, dy = e.y - s.y;
    float u = ((p.x - s.x) * dx + (p.y - s.y) * dy) / (dx * dx + dy * dy);
    u = std::clamp(u, 0.0f, 1.0f);
    AgPoint closest{s.x + u * dx, s.y + u * dy, s.plane, 0};
    if (!(Dist2(p, closest) < r * r)) return false;
    if (!(u < 0.99f)) closest = e;
    return MapPathDistance(&p, &closest, 0) <= r;
}

bool AgTrackIsConsistent(CAgentMgr* mgr, AgTrackRecord* record, CAgent* server)
{
    ED_ASSERT(record->steered && server->table == 0);
    if (server->Moving() && server->moveMode == 9) return true;
    if (!AgPointIsSet(server->position)) return true;
    AgPoint prev = record->lastEnd;
    AgTrackSample* passed = nullptr;
    for (AgTrackSample* s = record->history; s; s = s->next) {
        if (AgPointIsSet(prev) && AgTrackNearLeg(server->position, s->position, prev, kLegTolerance)) passed = s;
        prev = s->position;
    }
    if (passed) {
        passed->next = nullptr;
        return true;
    }
    CAgent* view = AgFind(mgr, 1, server->id);
    ED_ASSERT(view != nullptr);
    if (!AgPointIsSet(view->position)) return false;
    const AgPoint a = server->GetPositionAt(server->Clock());
    const AgPoint b = view->GetPositionAt(view->Clock());
    if (!(MapPathDistance(&a, &b, 0) <= kRouteLimit)) return false;
    AgPoint route[4];
    const uint32_t n = MapPathFind(&a, &b, kRouteLimit, 4, route);
    if (n == 0) return false;
    return server->IsPathClear(a, route[0]);
}

AgTrackMatchResult AgTrackMatch(uint32_t t, const AgPoint& p, const float* v, AgTrackRecord* record)
{
    ED_ASSERT(record->history != nullptr);
    AgTrackMatchResult out{nullptr, AgPointUnset(), AgPointUnset()};
    if (Diff(t, record->lastEndTime) > kSlack) {
        out.expected = AgPointIsSet(record->lastEnd) ? record->lastEnd : record->history->position;
        return out;
    }
    AgPoint prev = record->lastEnd;
    uint32_t prevTime = record->lastEndTime;
    AgTrackSample* s = record->history;
    AgTrackSample* skipped = nullptr;
    while (s && Diff(s->time, t) > kSlack) {
        prev = s->position;
        prevTime = s->time;
        skipped = s;
        s = s->next;
    }
    if (!s) {
        out.expected = skipped->position;
        out.sample = skipped;
        return out;
    }
    float best = kJump * kJump;
    AgTrackSample* taken = nullptr;
    for (; s; s = s->next) {
        const bool prevSet = AgPointIsSet(prev);
        uint32_t te = t;
        if (Diff(t, s->time) < 0)
            te = s->time;
        else if (prevSet && Diff(t, prevTime) > 0)
            te = prevTime;
        // The gap in 64 bits: a sample half the clock's range away has a
        // difference no 32-bit magnitude holds.
        if (std::llabs(int64_t{Diff(te, t)}) > kSlack) {
            // The history goes back in time here: the server reset the clocks
            // under it, and the older samples are on the old clock. A newest
            // sample on another clock is still taken, at the view's time.
            static bool logged = false;
            if (!logged)
                LogMsg(LOG_LEVEL_WARNING, "Ag: a motion history out of time order (the clocks were reset); "
                       "its older samples are left out");
            logged = true;
            if (taken)
                break;
            te = t;
        }
        if (best == kJump * kJump && (!taken || Diff(te, t) >= 0)) {
            taken = s;
            if (!prevSet)
                out.expected = s->position;
            else if (te == prevTime)
                out.expected = prev;
            else
                out.expected = Extrapolate(s, te);
            out.destination = Standing(s) || !prevSet ? AgPointUnset() : prev;
        }
        if (Standing(s)) {
            const float d2 = Dist2(p, s->position);
            if (d2 <= best) {
                out.expected = s->position;
                out.destination = AgPointUnset();
                taken = s;
                best = d2;
            }
        } else if (prevSet) {
            const float lx = prev.x - s->position.x, ly = prev.y - s->position.y;
            const float len2 = lx * lx + ly * ly;
            float u = 0;
            if (len2 >= 1.0f)
                u = std::clamp(((p.x - s->position.x) * lx + (p.y - s->position.y) * ly) / len2, 0.0f, 1.0f);
            const float span = static_cast<float>(Diff(prevTime, s->time));
            int32_t offset = static_cast<int32_t>(std::lround(span * u));
            uint32_t tp = s->time + static_cast<uint32_t>(offset);
            if (Diff(tp, t) < -kSlack) tp = t - kSlack;
            if (Diff(tp, t) > kSlack) tp = t + kSlack;
            if (Diff(tp, s->time) >= 0 && Diff(prevTime, tp) >= 0) {
                const AgPoint q = Extrapolate(s, tp);
                const float d2 = Dist2(p, q);
                if (d2 <= best) {
                    out.expected = q;
                    out.destination = prev;
                    taken = s;
                    best = d2;
                }
            }
        }
        if ((v[0] == 0 && v[1] == 0 && best < kJump * kJump) || Diff(t, s->time) > kSlack) break;
        prev = s->position;
        prevTime = s->time;
    }
    ED_ASSERT(taken != nullptr);
    taken->next = nullptr;
    out.sample = taken;
    return out;
}

// ---- the hooks of the tables ----

void AgTrackOnCreate(CAgent* agent)
{
    CAgentMgr* mgr = agent->mgr;
    AgTrackerState& tr = mgr->tracker;
    if (tr.records.size() <= agent->id) tr.records.resize(agent->id + 1, AgTrackRecord{});
    if (tr.controlled == agent->id) tr.controlled = 0;
    ++tr.count;
}

void AgTrackOnDestroy(CAgent* agent)
{
    CAgentMgr* mgr = agent->mgr;
    AgTrackerState& tr = mgr->tracker;
    if (AgTrackRecord* r = RecordOf(mgr, agent->id)) *r = AgTrackRecord{};
    ED_ASSERT(tr.count > 0);
    if (--tr.count == 0) Reset(mgr);
}

void AgTrackOnChange(CAgent* agent)
{
    CAgentMgr* mgr = agent->mgr;
    AgTrackRecord* r = RecordOf(mgr, agent->id);
    if (!r) return;
    if (!r->steered) {
        if (agent->table == 0) AgTrackRecordSample(mgr, r, agent);
        return;
    }
    if (agent->table == 1) {
        AgTrackRecordSample(mgr, r, agent);
        return;
    }
    if (AgTrackIsConsistent(mgr, r, agent)) return;
    AgTrackReleaseId(mgr, agent->id);
    AgTrackRecordSample(mgr, r, agent);
    AgTrackReleaseEvery(mgr);
}

void AgTrackSteer(uint32_t id)
{
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) return;
    AgTrackRecord* r = RecordOf(mgr, id);
    if (!r || r->steered) return;
    r->history = nullptr;
    mgr->tracker.controlled = id;
    r->steered = 1;
}

void AgTrackReleaseId(CAgentMgr* mgr, uint32_t id)
{
    AgTrackRecord* r = RecordOf(mgr, id);
    if (!r || !r->steered) return;
    r->steered = 0;
    r->history = nullptr;
}

bool AgTrackHeld(CAgentMgr* mgr, uint32_t id)
{
    const AgTrackRecord* r = RecordOf(mgr, id);
    return r && (r->steered || (id != 0 && id == mgr->tracker.controlled));
}

void AgTrackReleaseEvery(CAgentMgr* mgr)
{
    auto& views = mgr->tables[1].agents;
    for (uint32_t id = 0; id < views.size(); ++id) {
        CAgent* view = views[id];
        if (!view || (view->flags & AG_FLAG_REMOVED)) continue;
        AgTrackReleaseId(mgr, id);
        if (CAgent* server = AgFind(mgr, 0, id)) view->SyncFrom(server, id != mgr->tracker.controlled);
    }
}

void AgTrackAdvance(uint32_t)
{
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) return;
    auto& records = mgr->tracker.records;
    const uint32_t t = mgr->tables[1].queue.clock;
    for (uint32_t id = 0; id < records.size(); ++id) {
        AgTrackRecord* r = &records[id];
        CAgent* view = AgFind(mgr, 1, id);
        if (r->history && !r->steered && view && (view->flags & AG_FLAG_PLACED)) {
            const AgPoint p = view->GetPositionAt(t);
            const AgTrackMatchResult m = AgTrackMatch(t, p, view->velocity, r);
            if (AgPointIsSet(m.expected)) {
                const bool hasDest = AgPointIsSet(m.destination);
                if (MapPathDistance(&m.expected, &p, 0) <= kJump) {
                    if (hasDest && !SamePoint(m.destination, p) && !SamePoint(m.destination, view->finalTarget))
                        MoveOn(view, m.sample, m.destination);
                } else {
                    view->SetPosition(m.expected);
                    if (hasDest && !SamePoint(m.destination, m.expected)) MoveOn(view, m.sample, m.destination);
                }
            }
        }
        // Records may have grown or been freed by the moves above.
        if (id >= records.size()) break;
        r = &records[id];
        if (r->history && Diff(t, r->history->time) > kStandingRenew) {
            const CAgent* copy = AgFind(mgr, r->steered ? 1 : 0, id);
            if (copy && !(copy->flags & AG_FLAG_REMOVED)) AgTrackRecordSample(mgr, r, copy);
        }
    }
}
