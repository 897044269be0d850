// Agent motion: legs, arrivals, facing modes, turns, flags, grid cells,
// contacts (against a time-stepped Python simulation), detours and the
// periodic checks.
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "Engine/Agent/Tests/AgTestKit.h"
#include "TestSupport/KvTest.h"

namespace {

// Drives agents through calls such as AgMoveTo and AgRotateTo or straight through a copy's MoveTo,
// then advances a table's clock and checks the fields and notifications that result. Each agent
// has a server copy in tables[0] and a view copy in tables[1], and the two clocks advance
// separately, so a test must step the one it wants to observe. Notifications reach g_agRecorded on
// delivery, which is why the tests call AgNotifyFlush before they count them. Map answers come
// from the shared g_agFakeMap, whose scripted values are used up in order.
constexpr float kInf = std::numeric_limits<float>::infinity();

class AgMotionTest : public AgTest {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, because the clocks set below are reached through mgr.
        AgTest::SetUp();
        // Both tables start at 1000 ms.
        AgTimerSetClock(&mgr->tables[0].queue, 1000);
        AgTimerSetClock(&mgr->tables[1].queue, 1000);
    }
    // Filters the delivered notifications by kind, keeping their order. The tests use kind 4 for a
    // move stopped by contact, 5 for an arrival, 6 for a stopped turn and 7 for a finished one.
    // Notifications still queued are not seen.
    std::vector<AgRecorded> Of(uint32_t kind) const
    {
        std::vector<AgRecorded> out;
        for (const AgRecorded& r : g_agRecorded)
            if (r.n.kind == kind) out.push_back(r);
        return out;
    }
};

TEST_F(AgMotionTest, ALegEndsOnTimeThroughExactPositionsAndOnlyTheViewReportsIt)
{
    ASSERT_TRUE(AgCreateBoth(Record(1, 2000, 3000)));
    const AgPoint target = AgAt(3000, 3000);
    // The last argument is the caller's word, which comes back as the value of the arrival. The
    // server copy gets its own MoveTo, as the two copies run on separate clocks.
    AgMoveTo(1, &target, 1.0f, 0, 0x55);
    Server(1)->MoveTo(target, 0, -1);
    // 1000 units at 100 units per second take 10000 ms, counted from the clock's start at 1000.
    EXPECT_EQ(View(1)->moveEnd, 1000u + 10000u);
    EXPECT_EQ(Server(1)->moveEnd, 1000u + 10000u);
    AdvanceView(5000);
    AgPoint p;
    ASSERT_TRUE(AgGetPosition(&p, 1));
    // Halfway in time is halfway along the leg: 2000 + 5 s * 100 = 2500. Exact equality is
    // intended here.
    EXPECT_EQ(p.x, 2500.0f);
    EXPECT_EQ(p.y, 3000.0f);
    float v[2];
    ASSERT_TRUE(AgGetVelocity(v, 1));
    EXPECT_EQ(v[0], 100.0f);
    AdvanceView(5000);
    AdvanceServer(10000);
    AgNotifyFlush();
    const auto arrived = Of(5);
    // Both copies have reached their end by now, yet a single arrival is delivered.
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].n.value, 0x55u);
    EXPECT_EQ(arrived[0].n.other, 0u);
    EXPECT_EQ(arrived[0].clock, 11000u);
    // The word is cleared with the arrival, and a moveEnd of 0 marks a copy that does not move.
    EXPECT_EQ(View(1)->moveWord, 0u);
    ASSERT_TRUE(AgGetPosition(&p, 1));
    EXPECT_EQ(p.x, 3000.0f);
    EXPECT_EQ(View(1)->moveEnd, 0u);
    EXPECT_EQ(Server(1)->moveEnd, 0u);
}

TEST_F(AgMotionTest, AShortMoveArrivesOneMillisecondLaterAndTimeZeroBecomesOne)
{
    ASSERT_TRUE(AgCreateBoth(Record(1, 2000, 3000)));
    // The distance is about 0.7 units, or 7 ms at 100 units per second. Such a move puts the agent
    // on its target at once and leaves only the arrival for the next millisecond.
    const AgPoint near = AgAt(2000.5f, 3000.5f);
    AgMoveTo(1, &near, 1.0f, 0, 9);
    EXPECT_EQ(View(1)->moveEnd, 1001u);
    EXPECT_EQ(View(1)->position.x, 2000.5f);
    AdvanceView(1);
    AgNotifyFlush();
    ASSERT_EQ(Of(5).size(), 1u);
    EXPECT_EQ(Of(5)[0].clock, 1001u);
    // At clock 2^32 - 1 the end of a 1 ms move would be 0.
    AgTimerSetClock(&mgr->tables[1].queue, 0xFFFFFFFFu);
    const AgPoint back = AgAt(2000, 3000);
    AgMoveTo(1, &back, 1.0f, 0, 9);
    // 0xFFFFFFFF + 1 wraps to 0, which would read as standing, so the end is stored as 1.
    // Advancing by 2 takes the clock through 0 to 1 and delivers the arrival.
    EXPECT_EQ(View(1)->moveEnd, 1u);
    AdvanceView(2);
    AgNotifyFlush();
    EXPECT_EQ(Of(5).size(), 2u);
}

TEST_F(AgMotionTest, FacingModesAndBackwardsWalking)
{
    ASSERT_TRUE(AgCreateBoth(Record(1, 2000, 3000)));
    // The expected vectors are the given direction (1, 0) turned by the mode: (2, -1) / sqrt 5
    // lies about 27 degrees clockwise, (-1, 1) / sqrt 2 lies 135 degrees counter-clockwise.
    const float s = 1.0f / std::sqrt(5.0f), h = 1.0f / std::sqrt(2.0f);
    const struct {
        uint32_t mode;
        float x, y;
    } cases[] = {{1, 1, 0}, {2, 2 * s, -s}, {3, 2 * s, s}, {4, -1, 0}, {5, -h, -h}, {6, -h, h}, {7, 0, -1}, {8, 0, 1}};
    for (const auto& c : cases) {
        const float east[2] = {1, 0};
        AgSetFacing(1, east, c.mode);
        float f[2];
        ASSERT_TRUE(AgGetDirection(f, 1));
        EXPECT_NEAR(f[0], c.x, 1e-6f) << c.mode;
        EXPECT_NEAR(f[1], c.y, 1e-6f) << c.mode;
    }
    const float north[2] = {0, 1};
    AgSetFacing(1, north, 1);
    AgSetFacing(1, north, 0);  // mode 0 keeps the facing
    float f[2];
    AgGetDirection(f, 1);
    EXPECT_EQ(f[1], 1.0f);
    const AgPoint east = AgAt(2500, 3000);
    // Mode 4 faces against the direction of travel: the agent walks east at 0.5 * 100 = 50 units
    // per second while its facing is (-1, 0).
    AgMoveTo(1, &east, 0.5f, 4, 1);
    AgGetDirection(f, 1);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(View(1)->velocity[0], 50.0f);
}

TEST_F(AgMotionTest, TurnsWithoutEndAndTurnsAgainstMoves)
{
    ASSERT_TRUE(AgCreateBoth(Record(1, 2000, 3000)));
    AgRotateTo(1, 7, kInf, 1.0f);
    // An infinite angle has no end time of its own, so the turn gets a long finite one, which is
    // set anew each time the clock reaches it.
    EXPECT_EQ(View(1)->turnEnd, 1000u + 536870911u);
    AdvanceView(500);
    float f[2];
    AgGetDirection(f, 1);
    EXPECT_NEAR(std::atan2(f[1], f[0]), 0.5f, 1e-5f);  // counter-clockwise
    // Together with the 500 ms above, this brings the clock exactly to the first end. The renewal
    // must not be reported as a finished turn of kind 7.
    AdvanceView(536870911u - 500u);
    EXPECT_EQ(View(1)->turnEnd, 1000u + 2 * 536870911u);  // renewed
    AgNotifyFlush();
    EXPECT_TRUE(Of(7).empty());
    AgStopTurn(1, 8);
    AgNotifyFlush();
    ASSERT_EQ(Of(6).size(), 1u);
    // The value is the word given to AgStopTurn, not the 7 the turn was started with.
    EXPECT_EQ(Of(6)[0].n.value, 8u);

    // A move cancels a turn; a turn while moving does nothing without 0x4.
    AgRotateTo(1, 3, 1.0f, 1.0f);
    const AgPoint target = AgAt(4000, 3000);
    AgMoveTo(1, &target, 1.0f, 0, 1);
    EXPECT_EQ(View(1)->turnEnd, 0u);
    AgRotateTo(1, 3, 1.0f, 1.0f);
    EXPECT_EQ(View(1)->turnEnd, 0u);
    // With 0x4 the turn runs during the move and finishes with kind 7.
    ASSERT_TRUE(AgCreateBoth(Record(2, 9000, 3000, 20, AG_FLAG_FACE_FREE)));
    AgRotateTo(2, 11, 1.0f, 2.0f);
    // 1 radian at 2 radians per second takes 500 ms, so the turn ends within the 1000 ms advanced
    // below while the 20 second move goes on.
    const uint32_t turnEnd = View(2)->turnEnd;
    const AgPoint target2 = AgAt(9000, 5000);
    AgMoveTo(2, &target2, 1.0f, 0, 1);
    EXPECT_EQ(View(2)->turnEnd, turnEnd);
    AdvanceView(1000);
    AgNotifyFlush();
    ASSERT_EQ(Of(7).size(), 1u);
    EXPECT_EQ(Of(7)[0].n.value, 11u);
    AgGetDirection(f, 2);
    // The move heads north, at about 1.57 radians, but the facing stays at the turn's own target
    // of 1 radian.
    EXPECT_NEAR(std::atan2(f[1], f[0]), 1.0f, 1e-6f);
}

TEST_F(AgMotionTest, SetFlagsKeepsTheClientBitsAndPassableLeavesTheBodyLayer)
{
    ASSERT_TRUE(AgCreateBoth(Record(1, 2000, 3000, 20, 0x1)));
    CAgent* a = View(1);
    // The bit is set by hand to stand for an agent in the middle of a detour, a state that
    // SetFlags has to preserve.
    a->flags |= AG_FLAG_DETOUR_LEG;
    a->SetFlags(0x2);
    // 0x2 replaces the 0x1 from the creation, while the placed and detour bits stay as they were
    // on the copy.
    EXPECT_EQ(a->flags, 0x2u | AG_FLAG_PLACED | AG_FLAG_DETOUR_LEG);
    EXPECT_EQ(a->bodyCells, AgCellRect{});
    EXPECT_NE(a->awareCells, AgCellRect{});
    a->SetFlags(0x1 | AG_FLAG_REMOVED);
    // The removed bit cannot be set this way: it is dropped from the argument, and the body cells
    // return with 0x1.
    EXPECT_EQ(a->flags, 0x1u | AG_FLAG_PLACED | AG_FLAG_DETOUR_LEG);
    EXPECT_NE(a->bodyCells, AgCellRect{});
}

TEST_F(AgMotionTest, AnAgentOnACellBorderIsHeldOnBothSides)
{
    ASSERT_TRUE(AgCreateBoth(Record(1, 4096, 6144, 0)));
    const CAgent* a = View(1);
    // Rectangles hold x0, y0, x1, y1 with the upper edges exclusive. The values fit cells of 2048
    // units: 4096 is the border of columns 1 and 2, and 6144 that of rows 2 and 3, so even a
    // radius of 0 covers 2 by 2 cells.
    EXPECT_EQ(a->bodyCells, (AgCellRect{1, 2, 3, 4}));
    std::vector<uint32_t> ids;
    for (const int8_t cx : {1, 2}) {
        AgGridQuery(&mgr->tables[1].grid, 0, AgCellRect{cx, 2, static_cast<int8_t>(cx + 1), 3}, &ids);
        EXPECT_EQ(ids, std::vector<uint32_t>{1}) << int(cx);
    }
    // Column 3 is the exclusive edge of the agent's rectangle, so the query must come back empty.
    AgGridQuery(&mgr->tables[1].grid, 0, AgCellRect{3, 2, 4, 4}, &ids);
    EXPECT_TRUE(ids.empty());
    // A rectangle beyond the map is clamped to the grid.
    const AgCellRect far = AgGridRect(&mgr->tables[1].grid, 20500, -500, 3000);
    EXPECT_EQ(far.x1, mgr->tables[1].grid.bounds.x1);
    EXPECT_EQ(far.y0, mgr->tables[1].grid.bounds.y0);
    // Positions far outside the map (or not numbers) give the grid's edges.
    const AgCellRect& b = mgr->tables[1].grid.bounds;
    // Converting such floats to an integer is undefined in C++, so the clamp has to take effect
    // before the conversion. Both edges then land on the same bound, which leaves a rectangle
    // without cells, and NaN counts as the low side.
    const struct {
        float x, y;
        AgCellRect rect;
    } cases[] = {{-1.2e22f, 6144, AgCellRect{b.x0, 2, b.x0, 4}},
                 {1e30f, 6144, AgCellRect{b.x1, 2, b.x1, 4}},
                 {4096, -3e9f, AgCellRect{1, b.y0, 3, b.y0}},
                 {std::nanf(""), 6144, AgCellRect{b.x0, 2, b.x0, 4}}};
    for (const auto& c : cases)
        EXPECT_EQ(AgGridRect(&mgr->tables[1].grid, c.x, c.y, 0), c.rect) << c.x << " " << c.y;
}

// Walks agent 1 from x 2000 towards agent 2 standing at x 3000 (same y)
// with detours impossible, and returns where agent 1 stopped.
struct ApproachCase {
    const char* name;
    // The type and allegiance of the standing agent, and the allegiance of the walker, whose type
    // stays the default of Record.
    uint32_t type2, allegiance1, allegiance2;
    float expected;  // contact distance
};

TEST_F(AgMotionTest, AgentsApproachToTheirContactDistance)
{
    // The same type and allegiance lets agents close to twice the walker's inner radius, 2 * 10,
    // and not to 10 + 15. The same type otherwise keeps both radii plus 56, and two allegiances of
    // 0 do not count as equal. Another type keeps the plain sum of the radii.
    const ApproachCase cases[] = {
        {"same allegiance", 1, 5, 5, 2 * 10.0f},
        {"other allegiance", 1, 5, 6, 20 + 20 + 56.0f},
        {"no allegiance", 1, 0, 0, 20 + 20 + 56.0f},
        {"other type", 2, 5, 5, 20 + 20.0f},
    };
    g_agFakeMap.locate = false;  // no detour waypoint is accepted
    uint32_t id = 1;
    for (const ApproachCase& c : cases) {
        // Each pair has its own row at y = 1000 * id. With id going up by 2 the rows lie 2000
        // units apart, so earlier pairs stay out of reach.
        AgCreateRecord walker = Record(id, 2000, 1000.0f * id, 20, 0x1);
        walker.allegiance = c.allegiance1;
        walker.innerRadius = 10;
        AgCreateRecord standing = Record(id + 1, 3000, 1000.0f * id, 20, 0x1);
        standing.agentType = c.type2;
        standing.allegiance = c.allegiance2;
        standing.innerRadius = 15;
        ASSERT_TRUE(AgCreateBoth(walker));
        ASSERT_TRUE(AgCreateBoth(standing));
        g_agRecorded.clear();
        const AgPoint target = AgAt(5000, 1000.0f * id);
        AgMoveTo(id, &target, 1.0f, 0, 33);
        // 20 seconds cover up to 2000 units, enough to reach the standing agent 1000 units away
        // but not the target 3000 units away.
        AdvanceView(20000);
        AgNotifyFlush();
        ASSERT_EQ(Of(4).size(), 1u) << c.name;
        EXPECT_EQ(Of(4)[0].n.value, 33u);
        AgPoint p;
        AgGetPosition(&p, id);
        // For an expected 96 the walker has to stop between x 2904 and 2910.4.
        const float gap = 3000 - p.x;
        EXPECT_LE(gap, c.expected) << c.name;
        // Contact checks fall on the last millisecond of 64 ms blocks: at most
        // 64 ms of walking (6.4 units) inside the distance.
        EXPECT_GE(gap, c.expected - 6.4f) << c.name;
        id += 2;
    }
}

TEST_F(AgMotionTest, TouchingTheTargetAgentArrivesNamingIt)
{
    ASSERT_TRUE(AgCreateBoth(Record(1, 2000, 3000, 20, 0x1)));
    ASSERT_TRUE(AgCreateBoth(Record(2, 3000, 3000, 20, 0x1)));
    AgNotifyFlush();
    g_agRecorded.clear();
    // MoveTo on the copy takes no caller's word, so it is set directly to give the notification a
    // value to carry.
    View(1)->moveWord = 12;
    // The second argument names agent 2 as the target. Contact with it then counts as an arrival
    // of kind 5, where contact with another agent would stop the move with kind 4.
    View(1)->MoveTo(AgAt(3000, 3000), 2, -1);
    AdvanceView(20000);
    AgNotifyFlush();
    ASSERT_EQ(Of(5).size(), 1u);
    const AgNotification n = Of(5)[0].n;
    EXPECT_EQ(n.other, 2u);
    EXPECT_EQ(n.otherType, 1u);
    uint32_t type;
    void* data;
    AgGetAgentInfo(2, &type, &data);
    EXPECT_EQ(n.otherData, data);
    EXPECT_EQ(n.value, 12u);
}

TEST_F(AgMotionTest, DetoursStopAtSixAndTheSeventhStopsTheAgent)
{
    ASSERT_TRUE(AgCreateBoth(Record(1, 2000, 3000, 20, 0x1 | AG_FLAG_ALWAYS_DETOUR)));
    // Six blocks, each followed by a clear path test of its detour, then a
    // seventh block that is not detoured.
    for (int i = 0; i < 6; ++i) g_agFakeMap.blockScript.insert(g_agFakeMap.blockScript.end(), {0.0f, 1.0e9f});
    g_agFakeMap.blockScript.push_back(0.0f);
    const AgPoint target = AgAt(8000, 3000);
    AgMoveTo(1, &target, 1.0f, 0, 4);
    // The clock has not advanced: all six detours and the seventh block are worked through inside
    // the one AgMoveTo call.
    EXPECT_TRUE(g_agFakeMap.blockScript.empty());
    EXPECT_EQ(View(1)->detourCount, 6u);
    EXPECT_TRUE(View(1)->flags & AG_FLAG_DETOUR_LEG);
    EXPECT_EQ(View(1)->obstacleTime, 0u);
    // Touching another agent with no detour left ends the move with kind 4.
    const AgPoint p = View(1)->GetPositionAt(1000);
    const float* v = View(1)->velocity;
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // Agent 2 goes 100 units ahead on the line of the current leg, found from the velocity's unit
    // vector, because the last detour's direction is not known beforehand.
    ASSERT_TRUE(AgCreateBoth(Record(2, p.x + v[0] / len * 100, p.y + v[1] / len * 100, 20, 0x1)));
    AgNotifyFlush();
    g_agRecorded.clear();
    AdvanceView(5000);
    AgNotifyFlush();
    ASSERT_EQ(Of(4).size(), 1u);
    // This 4 is the word given to AgMoveTo above. It only happens to equal the kind.
    EXPECT_EQ(Of(4)[0].n.value, 4u);
    EXPECT_EQ(View(1)->moveEnd, 0u);
}

TEST_F(AgMotionTest, PeriodicChecksFallOnTheLastMillisecondOfTheirBlock)
{
    ASSERT_TRUE(AgCreateBoth(Record(1, 2000, 3000, 20, 0x1)));
    ASSERT_TRUE(AgCreateBoth(Record(2, 12000, 3000, 20, 0x1)));
    const AgPoint target = AgAt(18000, 3000);
    // 1005 lies at 45 within its block of 64, so a check timed simply from the start of the move
    // would miss the block's end. The first block ends at 1023.
    AgTimerSetClock(&mgr->tables[1].queue, 1005);
    AgMoveTo(1, &target, 1.0f, 0, 0);
    // The next event is the contact check with agent 2 (or the grid check).
    const CAgent* a = View(1);
    EXPECT_NE(a->dueTime, a->moveEnd);
    EXPECT_EQ(a->dueTime & 63u, 63u);
    for (int i = 0; i < 20; ++i) {
        // Advancing by exactly the remaining time makes one event run per step, after which
        // dueTime holds the next one.
        AdvanceView(a->dueTime - mgr->tables[1].queue.clock);
        // The end of the move follows from distance and speed and need not fall on a block's end,
        // so it is exempt, as is an agent that has stopped.
        if (a->dueTime != a->moveEnd && a->moveEnd != 0) {
            EXPECT_EQ(a->dueTime & 63u, 63u) << i;
        }
    }
}

TEST_F(AgMotionTest, TimeToContactAgreesWithASteppedSimulation)
{
    std::mt19937 random(106);
    std::uniform_real_distribution<float> pos(-500, 500), vel(-60, 60), rad(10, 120);
    std::ostringstream input;
    std::vector<float> ours;
    for (int i = 0; i < 40; ++i) {
        // Mostly closing: the relative velocity points roughly back along d.
        const float dx = pos(random), dy = pos(random), c = rad(random);
        // At half the distance per second the agents would meet after about 2 s. The added noise
        // turns some of the pairs into misses.
        const float wx = -dx * 0.5f + vel(random), wy = -dy * 0.5f + vel(random);
        const float D = dx * dx + dy * dy, C = c * c;
        // A pair already in contact is left out of both lists, which keeps the results and the
        // simulation's lines paired by position.
        if (D <= C) continue;
        // The arguments are the squared distance, the squared speed, their dot product and the
        // squared contact distance. For d = (100, 0), w = (-50, 0) and c = 20 these are 10000,
        // 2500, -5000 and 400, and the contact comes after (100 - 20) / 50 = 1.6 s.
        ours.push_back(AgTimeToContact(D, wx * wx + wy * wy, wx * dx + wy * dy, C));
        input << dx << " " << dy << " " << wx << " " << wy << " " << c << "\n";
    }
    // The script walks each pair forward in steps of 0.1 ms for 4 seconds and prints the first
    // time inside the contact distance, or -1 if there is none.
    const std::string oracle = KvRunPython(R"(
import sys
for line in sys.stdin:
    dx, dy, wx, wy, c = map(float, line.split())
    step = 0.0001
    n, hit = 0, -1.0
    while n < 40000:
        x, y = dx + wx * n * step, dy + wy * n * step
        if x * x + y * y <= c * c:
            hit = n * step
            break
        n += 1
    print(hit)
)",
                                           input.str());
    ASSERT_FALSE(oracle.empty()) << "python3 simulation";
    std::istringstream lines(oracle);
    int contacts = 0;
    for (const float t : ours) {
        double sim = 0;
        ASSERT_TRUE(lines >> sim);
        if (sim < 0) {
            // The simulation ends at 4 s, so a later contact is also right here. The margin covers
            // a contact at the very edge.
            EXPECT_TRUE(t < 0 || t > 3.99f) << t;
            continue;
        }
        ++contacts;
        EXPECT_NEAR(t * 1000.0, sim * 1000.0, 1.0);
    }
    // Guards against a run in which nearly every pair misses and the comparison above is hardly
    // used.
    EXPECT_GT(contacts, 15);
}

TEST_F(AgMotionTest, SyncFromCopiesTheOtherCopysMoveAndTurn)
{
    ASSERT_TRUE(AgCreateBoth(Record(1, 2000, 3000)));
    Server(1)->SetSpeedFactor(0.5f, 1);
    Server(1)->MoveTo(AgAt(4000, 3000), 0, -1);
    // Both clocks stand at 1000, so the end times can be compared directly: 2000 units at 50 units
    // per second end at 41000 on either copy.
    View(1)->SyncFrom(Server(1), true);
    EXPECT_EQ(View(1)->moveEnd, Server(1)->moveEnd);
    EXPECT_EQ(View(1)->speedFactor, 0.5f);
    EXPECT_EQ(View(1)->finalTarget.x, 4000.0f);
}

} // namespace
