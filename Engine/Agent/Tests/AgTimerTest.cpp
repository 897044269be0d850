// Timer queues: order against Python's heapq with signed 32-bit distances,
// advances by 0, clock moves, crowds at one instant and nested advances; the
// view clock's pacing against the server clock.
#include <algorithm>
#include <functional>
#include <random>
#include <cmath>
#include <sstream>

#include "Engine/Agent/AgTimer.h"
#include "Engine/Agent/Tests/AgTestKit.h"
#include "TestSupport/KvTest.h"

namespace {

struct Fired {
    uint32_t key, due, clock;
};
std::vector<Fired> g_fired;

struct TestLink final : AgTimerLink {
    std::function<void()> onFire;
    void Fire() override
    {
        g_fired.push_back(Fired{key, dueTime, AgGetServerTime()});
        if (onFire) onFire();
    }
};

class AgTimerTest : public AgTest {
protected:
    void SetUp() override
    {
        AgTest::SetUp();
        g_fired.clear();
    }
    AgTimerQueue* Server() { return &mgr->tables[0].queue; }
};

TEST_F(AgTimerTest, AdvanceByZeroFlushesAndFiresWhatIsDueNow)
{
    ASSERT_TRUE(AgCreateBoth(Record(5, 1000, 1000)));  // queues kind 0
    AgTimerSetClock(Server(), 500);
    TestLink now, later;
    now.key = 1;
    later.key = 2;
    AgTimerScheduleServer(&now, 500);
    AgTimerScheduleServer(&later, 501);
    EXPECT_EQ(AgTimerAdvance(Server(), 0), 1);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].key, 1u);
    EXPECT_EQ(Kinds(), std::vector<uint32_t>{0});
    EXPECT_EQ(AgGetServerTime(), 500u);
    AgTimerUnschedule(&later);
    EXPECT_EQ(later.queue, nullptr);
    AgTimerAdvance(Server(), 10);
    EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(AgTimerTest, RandomTimesAcrossTheWrapFireInHeapqOrder)
{
    const uint32_t start = 0xFFFFFFFFu - 400000u;
    AgTimerSetClock(Server(), start);
    std::mt19937 random(167);
    std::vector<TestLink> links(1000);
    std::ostringstream input;
    input << start << "\n";
    for (TestLink& link : links) {
        link.key = random() % 200;  // many equal keys, some equal times
        const uint32_t due = start + random() % 1000000u / 50u * 50u;
        AgTimerScheduleServer(&link, due);
        input << due << " " << link.key << "\n";
    }
    // Re-sorting in place: every tenth element moves later.
    for (size_t i = 0; i < links.size(); i += 10) {
        const uint32_t due = links[i].dueTime + 777;
        AgTimerScheduleServer(&links[i], due);
    }
    input.str("");
    input << start << "\n";
    for (const TestLink& link : links) input << link.dueTime << " " << link.key << "\n";
    const std::string oracle = KvRunPython(R"(
import heapq, sys
lines = sys.stdin.read().split("\n")
clock = int(lines[0])
def signed(d):
    d &= 0xffffffff
    return d - (1 << 32) if d >= (1 << 31) else d
heap = []
for line in lines[1:]:
    if line.strip():
        due, key = map(int, line.split())
        heapq.heappush(heap, (signed(due - clock), key, due))
while heap:
    d, key, due = heapq.heappop(heap)
    print(due, key)
)",
                                           input.str());
    ASSERT_FALSE(oracle.empty()) << "python3 heapq oracle";
    EXPECT_EQ(AgTimerAdvance(Server(), 1100000), -1);
    std::ostringstream got;
    for (const Fired& f : g_fired) got << f.due << " " << f.key << "\n";
    EXPECT_EQ(got.str(), oracle);
    EXPECT_LT(AgGetServerTime(), start);  // wrapped
}

TEST_F(AgTimerTest, SetClockKeepsEveryDistance)
{
    AgTimerSetClock(Server(), 1000);
    TestLink a, b;
    a.key = 1;
    b.key = 2;
    AgTimerScheduleServer(&a, 1010);
    AgTimerScheduleServer(&b, 1500);
    AgTimerSetClock(Server(), 0xFFFFFFF0u);
    EXPECT_EQ(a.dueTime, 0xFFFFFFF0u + 10u);
    EXPECT_EQ(b.dueTime, 0xFFFFFFF0u + 500u);
    EXPECT_EQ(Server()->clockSet, 1u);
    EXPECT_EQ(AgTimerAdvance(Server(), 10), 490);
    ASSERT_EQ(g_fired.size(), 1u);
    AgTimerUnschedule(&b);
}

TEST_F(AgTimerTest, ACrowdAtOneInstantFiresTheExcessOneMillisecondLater)
{
    AgTimerSetClock(Server(), 100);
    std::vector<TestLink> links(5000);
    uint32_t key = 0;
    for (TestLink& link : links) {
        link.key = key++;
        AgTimerScheduleServer(&link, 200);
    }
    std::vector<uint32_t> firedAt;
    for (TestLink& link : links) link.onFire = [&] { firedAt.push_back(AgGetServerTime()); };
    AgTimerAdvance(Server(), 100);
    // The timer the clock moved for and 4095 counted ones fire; the rest
    // waits one millisecond.
    EXPECT_EQ(firedAt.size(), AG_TIMER_INSTANT_MAX);
    // A timer scheduled now at the crowded instant also goes to the next one.
    TestLink late;
    late.key = 99999;
    AgTimerScheduleServer(&late, 200);
    EXPECT_EQ(late.dueTime, 201u);
    AgTimerAdvance(Server(), 1);
    EXPECT_EQ(firedAt.size(), 5000u);
    EXPECT_EQ(std::count(firedAt.begin(), firedAt.end(), 200u), AG_TIMER_INSTANT_MAX);
    EXPECT_EQ(std::count(firedAt.begin(), firedAt.end(), 201u), 5000 - AG_TIMER_INSTANT_MAX);
    EXPECT_EQ(late.queue, nullptr);
}

// The timer that fires as the clock moves is not counted: 3072 timers at one
// new instant leave the queue relaxed, 3073 make it strict.
TEST_F(AgTimerTest, TheFirstTimerOfANewInstantIsNotCountedTowardsTheCrowd)
{
    for (const uint32_t crowd : {AG_TIMER_CROWD, AG_TIMER_CROWD + 1}) {
        SCOPED_TRACE(crowd);
        AgTimerSetClock(Server(), 100);
        std::vector<TestLink> links(crowd);
        for (uint32_t k = 0; k < crowd; ++k) {
            links[k].key = k;
            AgTimerScheduleServer(&links[k], 200);
        }
        EXPECT_EQ(AgTimerAdvance(Server(), 100), -1);
        EXPECT_EQ(g_fired.size(), crowd);
        EXPECT_EQ(Server()->strict, crowd > AG_TIMER_CROWD ? 1u : 0u);
        TestLink now;
        now.key = 1;
        AgTimerScheduleServer(&now, 200);
        EXPECT_EQ(now.dueTime, crowd > AG_TIMER_CROWD ? 201u : 200u);
        AgTimerUnschedule(&now);
        AgTimerAdvance(Server(), 5);   // the rest of a step relaxes the queue
        EXPECT_EQ(Server()->strict, 0u);
        g_fired.clear();
    }
}

// A clock move keeps the queue strict until a timer is counted at the new
// instant or the step ends with time left.
TEST_F(AgTimerTest, StrictnessOutlivesAClockMoveUntilACountedTimerOrTheStepsEnd)
{
    AgTimerSetClock(Server(), 100);
    std::vector<TestLink> crowd(AG_TIMER_CROWD + 1);
    for (uint32_t k = 0; k < crowd.size(); ++k) {
        crowd[k].key = k;
        AgTimerScheduleServer(&crowd[k], 200);
    }
    TestLink first, second;
    first.key = 1;
    second.key = 2;
    // Fired as the clock reaches 300, first schedules second at that instant.
    first.onFire = [&] { AgTimerScheduleServer(&second, AgGetServerTime()); };
    AgTimerScheduleServer(&first, 300);
    AgTimerAdvance(Server(), 100);
    ASSERT_EQ(Server()->strict, 1u);
    g_fired.clear();
    EXPECT_EQ(AgTimerAdvance(Server(), 100), 1);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].key, 1u);
    EXPECT_EQ(second.dueTime, 301u) << "still strict after the move";
    EXPECT_EQ(Server()->strict, 1u);
    // The step's time left relaxes it.
    EXPECT_EQ(AgTimerAdvance(Server(), 3), -1);
    EXPECT_EQ(Server()->strict, 0u);
    ASSERT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(g_fired[1].due, 301u);

    // A counted timer at the new instant recomputes it: two timers at 400
    // after a crowd at 350 relax the queue as the second fires.
    for (uint32_t k = 0; k < crowd.size(); ++k)
        AgTimerScheduleServer(&crowd[k], 350);
    AgTimerAdvance(Server(), 47);
    ASSERT_EQ(Server()->strict, 1u);
    TestLink a, b;
    a.key = 3;
    b.key = 4;
    std::vector<uint32_t> strictAtFire;
    a.onFire = [&] { strictAtFire.push_back(Server()->strict); };
    b.onFire = [&] { strictAtFire.push_back(Server()->strict); };
    AgTimerScheduleServer(&a, 400);
    AgTimerScheduleServer(&b, 400);
    AgTimerAdvance(Server(), 50);
    EXPECT_EQ(strictAtFire, (std::vector<uint32_t>{1, 0}));
}

TEST_F(AgTimerTest, NestedAdvanceAsserts)
{
    TestLink link;
    link.key = 1;
    AgTimerScheduleServer(&link, 5);
    link.onFire = [this] { AgTimerAdvance(Server(), 1); };
    KV_EXPECT_ASSERTS("AgTable\\.cpp", "!q->busy", AgTimerAdvance(Server(), 10));
    AgTimerUnschedule(&link);
}

// ---- pacing ----

std::vector<uint32_t> g_sent;
void Send(void*, uint32_t id)
{
    g_sent.push_back(id);
}

class AgPaceTest : public AgTest {};

TEST_F(AgPaceTest, DriftSpeedsUpOrSlowsTheViewClockByOneThirtySecond)
{
    struct Case {
        int32_t drift;
        uint32_t per32;
    };
    for (const Case c : {Case{300, 33}, Case{-60, 31}, Case{250, 32}, Case{-50, 32}, Case{0, 32}}) {
        mgr->drift = c.drift;
        mgr->sinceTick = 0;
        mgr->tracker.paceRemainder = 0;
        uint32_t total = 0;
        for (int frame = 0; frame < 32; ++frame) {
            uint32_t dt = 1;
            AgPaceStep(mgr, &dt);
            total += dt;
            mgr->sinceTick = 0;
        }
        EXPECT_EQ(total, c.per32) << c.drift;
    }
}

TEST_F(AgPaceTest, WithoutTicksTheClockSlowsSendsFourOnceAndStops)
{
    g_sent.clear();
    AgSetPacingSender(reinterpret_cast<void*>(1), Send);
    // Frames of 62.5 ms (alternating 62 and 63) from 1250 ms on.
    uint32_t dt = 1250;
    AgPaceStep(mgr, &dt);
    EXPECT_EQ(dt, 1250u);
    EXPECT_EQ(g_sent, std::vector<uint32_t>{4});
    const uint32_t before = mgr->tables[1].queue.clock;
    for (int i = 0; i < 32; ++i) {
        uint32_t step = 1000;  // a long frame shows the factor: 1000 x f / 32
        mgr->sinceTick = 1250 + static_cast<uint32_t>(std::ceil(i * 62.5)) - 1000;
        mgr->tracker.paceRemainder = 0;
        AgPaceStep(mgr, &step);
        EXPECT_EQ(step, 1000u * (32 - i) / 32) << i;
    }
    EXPECT_EQ(g_sent, std::vector<uint32_t>{4});
    mgr->sinceTick = 3249;
    AgAdvanceTime(1);  // reaches 3250
    AgAdvanceTime(500);
    EXPECT_EQ(mgr->tables[1].queue.clock, before);
    // A time tick resets the count; the next frame sends 5.
    mgr->sinceTick = 0;
    AgAdvanceTime(16);
    EXPECT_EQ(g_sent, (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(mgr->tables[1].queue.clock, before + 16);
}

} // namespace
