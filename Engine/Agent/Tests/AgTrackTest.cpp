// The tracker: view copies steered after their server copies, the check of a
// locally steered agent against its server copy, matching, the renewal of a
// standing agent's history and the sample blocks' recycling.
#include <bit>
#include <cmath>
#include <random>

#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/Tests/AgTestKit.h"

namespace {

uint32_t B(float f)
{
    return std::bit_cast<uint32_t>(f);
}

class AgTrackTest : public AgTest {
protected:
    // A standing agent of type 1 at (x, y), passing through others.
    void Standing(uint32_t id, float x, float y)
    {
        AgCreateRecord r = Record(id, x, y, 20.0f, AG_FLAG_PASSABLE);
        ASSERT_TRUE(AgCreateBoth(r));
        AgNotifyFlush();
    }
    void Msg(const std::vector<uint32_t>& r) { AgTestHandle(r); }
    // Both clocks on by ms in frames of step: a tick, then a frame.
    void Run(uint32_t ms, uint32_t step = 50)
    {
        for (uint32_t done = 0; done < ms; done += step) {
            Msg({19, step});
            AgAdvanceTime(static_cast<int32_t>(step));
        }
    }
    // No agent, a fresh tracker, the fake map's defaults and both clocks at 0.
    void Fresh()
    {
        AgRemoveAll(0);
        AgNotifyFlush();
        ASSERT_EQ(mgr->tracker.count, 0u);
        g_agFakeMap = AgFakeMap{};
        Msg({20, 0});
    }
    AgTrackRecord& Rec(uint32_t id) { return mgr->tracker.records[id]; }
    static float Dist(const AgPoint& a, const AgPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }
};

TEST_F(AgTrackTest, AViewCopyFollowsItsServerCopyAndJumpsBackWhenTooFar)
{
    Standing(5, 1000, 1000);
    Msg({30, 5, B(3000), B(1000), 0, 0});  // the server walks east at 100 u/s
    Run(1000);
    // The view copy walks the same leg, a little behind at most.
    ASSERT_TRUE(View(5)->Moving());
    EXPECT_EQ(View(5)->finalTarget.x, 3000.0f);
    const uint32_t t = View(5)->Clock();
    const AgPoint truth = Server(5)->GetPositionAt(t);
    EXPECT_LE(Dist(View(5)->GetPositionAt(t), truth), 1.0f);
    // Pushed 80 units aside, it jumps to the expected point and walks on.
    View(5)->SetPosition(AgAt(truth.x, truth.y + 80));
    ASSERT_FALSE(View(5)->Moving());
    AgAdvanceTime(20);
    Msg({19, 20});
    const uint32_t t2 = View(5)->Clock();
    EXPECT_LE(Dist(View(5)->GetPositionAt(t2), Server(5)->GetPositionAt(t2)), 2.5f);
    EXPECT_TRUE(View(5)->Moving());
    EXPECT_EQ(View(5)->finalTarget.x, 3000.0f);
    // Within 25 route units it is left alone (a route twice the distance is
    // longer than 25 at 15 units).
    for (const float factor : {1.0f, 2.0f}) {
        g_agFakeMap.routeFactor = factor;
        const uint32_t now = View(5)->Clock();
        const AgPoint on = Server(5)->GetPositionAt(now);
        View(5)->SetPosition(AgAt(on.x, on.y + 15));
        AgAdvanceTime(1);
        Msg({19, 1});
        const float off = std::fabs(View(5)->GetPositionAt(View(5)->Clock()).y - 1000.0f);
        if (factor == 1.0f)
            EXPECT_NEAR(off, 15.0f, 0.01f);
        else
            EXPECT_LT(off, 0.01f);
    }
    // Arrived, both stand at the target.
    g_agFakeMap.routeFactor = 1.0f;
    Run(21000);
    EXPECT_FALSE(View(5)->Moving());
    EXPECT_EQ(View(5)->position.x, 3000.0f);
    EXPECT_EQ(View(5)->position.y, 1000.0f);
}

TEST_F(AgTrackTest, ASteeredAgentStaysSteeredUnlessItsServerCopyLeftItsPath)
{
    struct Case {
        const char* name;
        uint32_t walk;        // ms the server copy walks north before the check
        float routeFactor;
        bool noRoute;
        bool obstacle;        // static collision right at the server's start
        uint32_t mode;        // the server copy's move mode
        bool steered;         // afterwards
    };
    const Case cases[] = {
        {"near a leg", 900, 1, false, false, 0, true},
        {"near by route", 1500, 1, false, false, 0, true},
        {"route too long", 1500, 1.5f, false, false, 0, false},
        {"no route", 1500, 1, true, false, 0, false},
        {"blocked start", 1500, 1, false, true, 0, false},
        {"far", 4000, 1, false, false, 0, false},
        {"far in mode 9", 4000, 1, false, false, 9, true},
    };
    for (const Case& k : cases) {
        Fresh();
        Standing(5, 1000, 1000);
        Standing(6, 5000, 5000);
        // Agent 6 is steered (facing only) and its server copy turns away.
        const float up[2] = {0, 1};
        AgSetFacing(6, up, 1);
        Msg({26, 6, B(-1), B(0), 1});
        // The player walks agent 5 east (the view faces east); the server
        // copy faces south and walks north at 100 units a second.
        const AgPoint east = AgAt(1200, 1000);
        AgMoveTo(5, &east, 1.0f, 0, 0);
        ASSERT_TRUE(AgTrackHolds(5));
        Msg({26, 5, B(0), B(-1), 1});
        if (k.mode) Msg({32, 5, B(1.0f), k.mode});
        Msg({30, 5, B(1000), B(3000), 0, 0});
        Run(k.walk);
        // A change of the server copy is checked at the position it stores.
        g_agFakeMap.routeFactor = k.routeFactor;
        g_agFakeMap.noRoute = k.noRoute;
        // The first look for static obstacles on the way is blocked.
        if (k.obstacle) g_agFakeMap.blockScript = {0.0f};
        Msg({28, 5, B(100)});
        EXPECT_EQ(Rec(5).steered == 1, k.steered) << k.name;
        EXPECT_EQ(Rec(6).steered == 1, k.steered) << k.name;
        if (!k.steered) {
            // Every view copy takes its server copy's motion; the facing
            // too, except the controlled agent's. A frame later the tracker
            // has put the view copy on the server's path.
            EXPECT_EQ(View(5)->finalTarget.y, 3000.0f) << k.name;
            EXPECT_EQ(View(6)->facing[0], -1.0f) << k.name;
            EXPECT_EQ(View(5)->facing[0], 1.0f) << k.name;
            g_agFakeMap = AgFakeMap{};
            Run(50);
            const uint32_t t = View(5)->Clock();
            EXPECT_LE(Dist(View(5)->GetPositionAt(t), Server(5)->GetPositionAt(t)), 1.0f) << k.name;
        } else {
            EXPECT_EQ(View(6)->facing[1], 1.0f) << k.name;
            // The view copy kept to the player's path east.
            EXPECT_EQ(View(5)->GetPositionAt(View(5)->Clock()).y, 1000.0f) << k.name;
        }
    }
}

TEST_F(AgTrackTest, AStandingAgentsHistoryIsRenewedEvery3333Ms)
{
    Standing(5, 1000, 1000);
    Msg({33, 5, B(1100), B(1000), 0});  // placing records a first sample
    ASSERT_NE(Rec(5).history, nullptr);
    std::vector<uint32_t> times{Rec(5).history->time};
    for (int frame = 0; frame < 200; ++frame) {
        Run(50);
        if (Rec(5).history->time != times.back()) times.push_back(Rec(5).history->time);
    }
    ASSERT_GE(times.size(), 2u);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i] - times[i - 1], 3333u);
        // Samples take the server clock, which leads the view's by the
        // frame's tick: at most two frames late.
        EXPECT_LE(times[i] - times[i - 1], 3333u + 2 * 50u);
    }
    EXPECT_EQ(View(5)->position.x, 1100.0f);
}

TEST_F(AgTrackTest, MatchingStaysWithin250MsOfTheViewClock)
{
    // Agents zig-zag on the server's orders while the view clock lags by a
    // varying amount. The test keeps its own account of each server copy's
    // motion (a snapshot after every message); the position the tracker
    // expects at view time t always lies on that motion within 250 ms of t.
    struct Snap {
        uint32_t time;
        AgPoint position;
        float v[2];
        uint32_t moveEnd;
        AgPoint legEnd;
    };
    std::vector<std::vector<Snap>> snaps(9);
    const auto snap = [&](uint32_t id) {
        const CAgent* s = Server(id);
        snaps[id].push_back({s->Clock(), s->GetPositionAt(s->Clock()), {s->velocity[0], s->velocity[1]},
                             s->moveEnd, s->legEnd});
    };
    const auto truth = [&](uint32_t id, uint32_t t) {
        const Snap* last = nullptr;
        for (auto s = snaps[id].rbegin(); s != snaps[id].rend() && !last; ++s)
            if (static_cast<int32_t>(t - s->time) >= 0) last = &*s;
        if (!last) return AgPointUnset();
        if (last->moveEnd != 0 && static_cast<int32_t>(t - last->moveEnd) >= 0) return last->legEnd;
        const float dt = static_cast<float>(static_cast<int32_t>(t - last->time)) * 0.001f;
        return AgPoint{last->position.x + last->v[0] * dt, last->position.y + last->v[1] * dt, 0, 0};
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(2000, 8000);
    for (uint32_t id = 1; id <= 8; ++id) {
        Standing(id, coord(rng), coord(rng));
        snap(id);
    }
    uint32_t checked = 0;
    for (int round = 0; round < 250; ++round) {
        const uint32_t id = 1 + rng() % 8;
        Msg({30, id, B(coord(rng)), B(coord(rng)), 0, 0});
        snap(id);
        const uint32_t step = 10 + rng() % 90;
        Msg({19, step});
        for (uint32_t other = 1; other <= 8; ++other) snap(other);
        AgAdvanceTime(static_cast<int32_t>(step + rng() % 5));
        const uint32_t t = mgr->tables[1].queue.clock;
        for (uint32_t other = 1; other <= 8; ++other) {
            AgTrackRecord& r = Rec(other);
            if (!r.history) continue;
            const AgPoint p = View(other)->GetPositionAt(t);
            const AgTrackMatchResult m = AgTrackMatch(t, p, View(other)->velocity, &r);
            ASSERT_TRUE(AgPointIsSet(m.expected));
            float best = 1e9f;
            for (int dt = -250; dt <= 250; dt += 2) {
                const AgPoint q = truth(other, t + static_cast<uint32_t>(dt));
                if (AgPointIsSet(q)) best = std::fmin(best, Dist(q, m.expected));
            }
            EXPECT_LE(best, 0.25f) << round << " agent " << other;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000u);
}

TEST_F(AgTrackTest, AClockResetUnderAHistoryLeavesItsOlderSamplesOut)
{
    // Samples taken before the server set the clocks back are newer than
    // the view's time: matching a moving view stops at them instead of
    // asserting, and takes the sample of the new clock.
    Fresh();
    Standing(1, 1000, 1000);
    Msg({33, 1, B(1100), B(1000), 0});  // placing records a first sample
    Run(4000);
    ASSERT_NE(Rec(1).history, nullptr);
    const uint32_t before = Rec(1).history->time;
    Msg({20, 100});
    Msg({30, 1, B(2000), B(1000), 0, 0});
    AgTrackRecord& r = Rec(1);
    ASSERT_NE(r.history, nullptr);
    ASSERT_NE(r.history->next, nullptr);
    ASSERT_LT(r.history->time, before);
    ASSERT_EQ(r.history->next->time, before);
    const uint32_t t = mgr->tables[1].queue.clock;
    const AgTrackSample* newest = r.history;
    const float moving[2] = {100.0f, 0.0f};
    const AgTrackMatchResult m = AgTrackMatch(t, AgPoint{1100, 1000, 0, 0}, moving, &r);
    EXPECT_EQ(m.sample, newest);
    EXPECT_EQ(r.history->next, nullptr);
    ASSERT_TRUE(AgPointIsSet(m.expected));
    EXPECT_LT(Dist(m.expected, AgPoint{1100, 1000, 0, 0}), 10.0f);

    // A lone sample half the clock's range away from the view's time.
    AgTrackSample far{};
    far.time = t + 0x80000000u;
    far.position = AgPoint{500, 500, 0, 0};
    AgTrackRecord alone{};
    alone.history = &far;
    alone.lastEnd = AgPoint{400, 500, 0, 0};
    alone.lastEndTime = t;
    const AgTrackMatchResult lone = AgTrackMatch(t, AgPoint{450, 500, 0, 0}, moving, &alone);
    EXPECT_EQ(lone.sample, &far);
    EXPECT_TRUE(AgPointIsSet(lone.expected));
}

TEST_F(AgTrackTest, BlocksAreRecycledOnlyWhenTheirNewestSampleIs5001MsOld)
{
    struct Case {
        uint32_t age;  // of the first block's newest sample when a third block is due
        bool recycled;
    };
    for (const Case k : {Case{5000, false}, Case{5001, true}}) {
        Fresh();
        Standing(5, 1000, 1000);
        Standing(6, 2000, 1000);
        ASSERT_TRUE(mgr->tracker.blocks.empty());
        AgTrackRecord& r5 = Rec(5);
        AgTrackRecord& r6 = Rec(6);
        // Block one: samples at times 0..255; record 5's history is its last.
        for (uint32_t i = 0; i < AG_TRACK_BLOCK; ++i) r5.history = AgTrackNewSample(mgr, i);
        AgTrackSample* old = r5.history;
        // Block two, at time 300: its first sample continues record 6's
        // history, whose older part lies in block one.
        AgTrackSample* a = AgTrackNewSample(mgr, 300);
        a->next = old;
        r6.history = a;
        for (uint32_t i = 1; i < AG_TRACK_BLOCK; ++i) AgTrackNewSample(mgr, 300);
        ASSERT_EQ(mgr->tracker.blocks.size(), 2u);
        AgTrackSample* next = AgTrackNewSample(mgr, 255 + k.age);
        EXPECT_EQ(mgr->tracker.blocks.size(), k.recycled ? 2u : 3u) << k.age;
        if (k.recycled) {
            EXPECT_EQ(next, old - (AG_TRACK_BLOCK - 1));  // block one's first sample again
            EXPECT_EQ(r5.history, nullptr);
            EXPECT_EQ(a->next, nullptr);
        } else {
            EXPECT_EQ(r5.history, old);
            EXPECT_EQ(a->next, old);
        }
        r5.history = r6.history = nullptr;
    }
}

TEST_F(AgTrackTest, TheLastDestroyResetsTheTracker)
{
    Standing(5, 1000, 1000);
    Standing(6, 2000, 1000);
    const AgPoint to = AgAt(1500, 1000);
    AgMoveTo(5, &to, 1.0f, 0, 0);
    Msg({30, 6, B(2500), B(1000), 0, 0});
    Run(500);
    EXPECT_EQ(mgr->tracker.count, 4u);
    EXPECT_FALSE(mgr->tracker.blocks.empty());
    EXPECT_EQ(mgr->tracker.controlled, 5u);
    uint32_t remove5[] = {22, 5};
    AgMsgRemoveAgent(remove5, nullptr);
    EXPECT_EQ(mgr->tracker.count, 2u);
    EXPECT_FALSE(mgr->tracker.blocks.empty());
    uint32_t remove6[] = {22, 6};
    AgMsgRemoveAgent(remove6, nullptr);
    EXPECT_EQ(mgr->tracker.count, 0u);
    EXPECT_TRUE(mgr->tracker.blocks.empty());
    EXPECT_TRUE(mgr->tracker.records.empty());
    EXPECT_EQ(mgr->tracker.controlled, 0u);
    EXPECT_FALSE(AgTrackHolds(5));
}

} // namespace
