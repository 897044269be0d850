// The observer ranking: allegiance groups of the active players scored by
// distance from the observed agent or marker, the ranking message and the
// 5,000 ms re-run on the agent clock.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliContext.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

namespace {

enum : uint32_t { kA = 0x100, kB = 0x200, kC = 0x300 };

class ChCliObserverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        g_stateKit.serverTime = 7000;
    }

    // A player character: player record n, an active agent at (x, y) with
    // its allegiance, and its character object.
    void Player(uint32_t n, uint32_t agent, float x, float y, uint32_t allegiance)
    {
        ChCliPlayerGrow(c, n)->agent = agent;
        g_stateKit.active[agent] = AgPoint{x, y, 0, 0};
        g_stateKit.allegiance[agent] = allegiance;
        ChCliCharCreate(c, agent, 0x30000000u + n);
    }

    // An NPC's character object with its object flags.
    void Npc(uint32_t agent, float x, uint32_t allegiance, uint32_t flags)
    {
        g_stateKit.active[agent] = AgPoint{x, 0, 0, 0};
        g_stateKit.allegiance[agent] = allegiance;
        ChCliCharCreate(c, agent, 0x20000005u)->objectFlags = flags;
    }

    float Score(uint32_t allegiance) const
    {
        for (const ChCliObserverGroup& g : c->observer->groups)
            if (g.allegiance == allegiance)
                return g.score;
        return -1.0f;
    }

    CStateContext state;
    CStateMsgRecorder recorder;
    ChCliContext* c = ChCliGetContext();
};

TEST_F(ChCliObserverTest, GroupsAreScoredByDistanceAndRankedHighestFirst)
{
    Player(1, 101, 0, 0, kA);        // observed: 100
    Player(2, 102, 1250, 0, kB);     // 1
    Player(3, 103, 0, 2001, kC);     // 0.25
    Npc(105, 1251, kB, 0x08);        // counted by its NPC flag: 0.5
    Npc(106, 0, kB, 0x20);           // not counted
    Player(4, 107, 0, 0, 0);         // allegiance 0: no group
    ChCliPlayerGrow(c, 5)->agent = 108;  // not active: no group
    g_stateKit.allegiance[108] = 0x400;

    ChCliObserveAgent(101);
    EXPECT_EQ(Score(kA), 100.0f);
    EXPECT_EQ(Score(kB), 1.5f);
    EXPECT_EQ(Score(kC), 0.25f);
    EXPECT_EQ(c->observer->groups.size(), 3u);
    ASSERT_EQ(recorder.Of(UI_MSG_OBSERVER_RANKING).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_OBSERVER_RANKING)[0].words, (std::vector<uint32_t>{3, kA, kB, kC}));
    EXPECT_EQ(g_stateKit.queued.at(c->observer.get()), 12000u);

    // The first selected agent counts as watched too.
    g_stateKit.firstSelected = 103;
    ChCliObserverRecompute();
    EXPECT_EQ(Score(kC), 100.0f);
    EXPECT_EQ(recorder.Of(UI_MSG_OBSERVER_RANKING)[1].words, (std::vector<uint32_t>{3, kA, kC, kB}));

    // The timer re-runs it every 5,000 ms of the agent clock.
    g_stateKit.active[102] = AgPoint{0, 1, 0, 0};  // 102 came close: B 1.5 again (1 + 0.5)
    StateKitRunTimers(12000);
    EXPECT_EQ(recorder.Of(UI_MSG_OBSERVER_RANKING).size(), 3u);
    EXPECT_EQ(g_stateKit.queued.at(c->observer.get()), 17000u);
    EXPECT_EQ(c->observer->timerBits, 1u);
}

TEST_F(ChCliObserverTest, AMarkerIsWatchedByItsPosition)
{
    Player(1, 101, 5000, 5000, kA);
    Player(2, 102, 0, 0, kB);
    c->markers.resize(5);
    c->markers[4].number = 4;
    c->markers[4].position.x = 5000;
    c->markers[4].position.y = 5000;
    ChCliObserveMarker(4);
    EXPECT_EQ(g_stateKit.calls.back(), "AvViewMarker(4)");
    EXPECT_EQ(Score(kA), 1.0f);
    EXPECT_EQ(Score(kB), 0.25f);
    ASSERT_EQ(recorder.Of(UI_MSG_OBSERVER_RANKING).size(), 1u);

    // A marker slot that does not hold its number is no point to watch.
    g_stateKit.queued.clear();
    ChCliObserveMarker(3);
    ChCliObserveMarker(9);
    EXPECT_EQ(recorder.Of(UI_MSG_OBSERVER_RANKING).size(), 1u);
    EXPECT_TRUE(g_stateKit.queued.empty());
}

TEST_F(ChCliObserverTest, WithoutAPointNothingIsRaisedOrArmed)
{
    Player(1, 101, 0, 0, kA);
    ChCliObserverRecompute();
    ChCliObserveAgent(55);  // not active, no marker
    EXPECT_TRUE(recorder.Of(UI_MSG_OBSERVER_RANKING).empty());
    EXPECT_TRUE(g_stateKit.queued.empty());
    EXPECT_EQ(c->observer->timerBits, 0u);

    // The game reset forgets the observer and takes it off the clock.
    ChCliObserveAgent(101);
    ASSERT_FALSE(g_stateKit.queued.empty());
    ChCliObserver* const observer = c->observer.get();
    ChCliContextReset();
    EXPECT_EQ(c->observer.get(), observer);
    EXPECT_TRUE(g_stateKit.queued.empty());
    EXPECT_EQ(observer->agent, 0u);
    EXPECT_TRUE(observer->groups.empty());
}

} // namespace
