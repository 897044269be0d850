// The per-agent stores: pools on the agent clock, morale and professions.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliContext.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Base/platform/Tests/OsFsTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// Checks the per-agent stores through their functions: the three pools of an agent record, the
// morale map and the sorted profession array. The pool tests work on a free-standing record that
// the fixture initialises, so they see the arithmetic without any message handling, and the kit's
// server time stands in for the agent clock. Morale and profession tests go through the shared
// context instead and read the result twice, once from the getters and once from the messages the
// recorder caught.
class ChCliPoolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        ChCliPoolsInit(&record);
    }
    CStateContext state;
    CStateMsgRecorder recorder;
    // Members are built in declaration order, so the context in state exists before this asks for
    // it.
    ChCliContext* c = ChCliGetContext();
    ChCliAgentPools record{};
};

TEST_F(ChCliPoolsTest, ARaisedMaximumMovesTheValueUnlessTheStatusEmptiesThePools)
{
    // A new record has maximum 1, so the first call only sets the scale; the 80 is written
    // afterwards because raising the maximum also moves the value.
    ASSERT_EQ(ChCliPoolsSetMax(&record, 41, 100), 1u);
    CharPoolSetValue(&record.pools[0], 0, 80.0f);
    ASSERT_EQ(ChCliPoolsSetMax(&record, 41, 150), 1u);
    // The value rises by the same amount as the maximum: 80 + (150 - 100) = 130. It is not scaled,
    // which would give 120.
    EXPECT_EQ(record.pools[0].value, 130.0f);
    EXPECT_EQ(record.pools[0].max, 150.0f);
    EXPECT_EQ(record.pools[1].max, 150.0f);
    EXPECT_EQ(record.pools[2].max, 1.0f);  // 41 leaves the third pool

    ChCliAgentPools held{};
    ChCliPoolsInit(&held);
    ChCliPoolsSetMax(&held, 41, 100);
    CharPoolSetValue(&held.pools[0], 0, 80.0f);
    // Written straight into the field, because ChCliPoolsSetStatus would empty the pools and leave
    // no 80 to watch.
    held.status = 16;
    ChCliPoolsSetMax(&held, 41, 150);
    EXPECT_EQ(held.pools[0].value, 80.0f);
    EXPECT_EQ(held.pools[0].max, 150.0f);

    // 42 the third pool; 32 fills it and stops it; other codes nothing; a
    // maximum of 0 is refused.
    ChCliPoolsSetMax(&record, 42, 40);
    EXPECT_EQ(record.pools[2].max, 40.0f);
    record.pools[2].rate = 2.0f;
    CharPoolSetValue(&record.pools[2], 0, 10.0f);
    ChCliPoolsSetMax(&record, 32, 60);
    EXPECT_EQ(record.pools[2].value, 60.0f);
    EXPECT_EQ(record.pools[2].rate, 0.0f);
    const ChCliAgentPools before = record;
    // The refused maximum answers 0, and neither this call nor the unknown code 7 may alter a
    // maximum.
    EXPECT_EQ(ChCliPoolsSetMax(&record, 41, 0), 0u);
    ChCliPoolsSetMax(&record, 7, 500);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(record.pools[i].max, before.pools[i].max) << i;
}

TEST_F(ChCliPoolsTest, ValueCodesTakeFractionsOfTheMaximum)
{
    struct Case {
        uint32_t code;
        float a;
        // Expected state after the call; the second pool is set up as an input but not checked.
        float first, firstRate, third, thirdRate;
        uint32_t result;
    };
    // Start: first 30 of 100 (rate 0), second 20 of 100, third 5 of 10.
    const Case cases[] = {
        {16, 0.25f, 30, 0, 7.5f, 0, 1},  {55, 1.0f, 30, 0, 10, 0, 1},   // capped
        {33, 0.5f, 50, 0, 5, 0, 1},      {34, 0.2f, 30, 0, 2, 0, 1},
        {43, 0.1f, 30, 10, 5, 0, 1},     {44, -0.5f, 30, 0, 5, -5, 1},
        {52, 0.0f, 20, 0, 5, 0, 1},      {62, 0.05f, 25, 0, 5, 0, 1},
        {33, 1.5f, 30, 0, 5, 0, 0},      {34, -0.1f, 30, 0, 5, 0, 0},  // refused fractions
        {99, 0.5f, 30, 0, 5, 0, 1},
    };
    for (const Case& k : cases) {
        ChCliAgentPools r{};
        ChCliPoolsInit(&r);
        // Maxima come before values, since code 41 would shift a value set earlier.
        ChCliPoolsSetMax(&r, 41, 100);
        ChCliPoolsSetMax(&r, 42, 10);
        CharPoolSetValue(&r.pools[0], 0, 30);
        CharPoolSetValue(&r.pools[1], 0, 20);
        CharPoolSetValue(&r.pools[2], 0, 5);
        EXPECT_EQ(ChCliPoolsSetValue(&r, k.code, k.a), k.result) << k.code;
        EXPECT_FLOAT_EQ(r.pools[0].value, k.first) << k.code;
        EXPECT_FLOAT_EQ(r.pools[0].rate, k.firstRate) << k.code;
        EXPECT_FLOAT_EQ(r.pools[2].value, k.third) << k.code;
        EXPECT_FLOAT_EQ(r.pools[2].rate, k.thirdRate) << k.code;
    }
}

TEST_F(ChCliPoolsTest, PoolsRunOnTheAgentClock)
{
    ChCliPoolsSetMax(&record, 41, 100);
    // The clock is set first because the pool stores the current time as the start of its run.
    g_stateKit.serverTime = 1000;
    ChCliPoolsSetSecond(&record, 0.5f, 0.1f);  // 50, +10 per second
    EXPECT_EQ(record.pools[1].time, 1000u);
    // Two seconds after the stamp: 50 + 2 * 10 = 70. The stored value itself stays at the stamp's.
    EXPECT_FLOAT_EQ(CharPoolValueAt(&record.pools[1], 3000), 70.0f);
    ChCliPoolsSetSecond(&record, 2.0f, 0.0f);  // capped at the maximum
    EXPECT_EQ(record.pools[1].value, 100.0f);

    // Words that are not numbers keep the pool.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // A bad value and a bad rate are tried apart, as either one alone must make the call keep
        // both old fields.
        ChCliPoolsSetSecond(&record, bad, 0.0f);
        ChCliPoolsSetSecond(&record, 0.5f, bad);
        EXPECT_EQ(ChCliPoolsSetValue(&record, 43, bad), 0u);
        EXPECT_EQ(record.pools[1].value, 100.0f);
        EXPECT_EQ(record.pools[1].rate, 0.0f);
        EXPECT_EQ(record.pools[0].rate, 0.0f);
    }

    g_stateKit.serverTime = 4000;
    ChCliPoolsSetStatus(&record, 16);
    EXPECT_EQ(record.status, 16u);
    // The second pool still held 100 here, so its zero comes from the status.
    for (const CharPool& pool : record.pools) {
        EXPECT_EQ(pool.value, 0.0f);
        EXPECT_EQ(pool.rate, 0.0f);
    }
    ChCliAgentPools other{};
    ChCliPoolsInit(&other);
    ChCliPoolsSetStatus(&other, 4);  // other bits keep the pools
    EXPECT_EQ(other.pools[0].value, 1.0f);
}

TEST_F(ChCliPoolsTest, MoraleIsKeptPerAgentAndAnnounced)
{
    EXPECT_EQ(ChCliMoraleGet(5), 0u);
    ChCliMoraleSet(5, 40);
    // The second value replaces the first but is announced too, giving three messages for two
    // agents.
    ChCliMoraleSet(5, 60);
    ChCliMoraleSet(6, 10);
    EXPECT_EQ(ChCliMoraleGet(5), 60u);
    EXPECT_EQ(ChCliMoraleGet(6), 10u);
    const auto raised = recorder.Of(UI_MSG_MORALE);
    ASSERT_EQ(raised.size(), 3u);
    EXPECT_EQ(raised[1].words, (std::vector<uint32_t>{5, 60}));
    // An agent id beyond the agent table is refused (the map cannot grow
    // without bound).
    const uint32_t errors = StateProtocolErrorCount(144);
    // The cap itself is already out of range; the last valid id is one below it.
    ChCliMoraleSet(STATE_CAP_AGENT_ID, 1);
    EXPECT_EQ(StateProtocolErrorCount(144), errors + 1);
    EXPECT_EQ(c->morale.size(), 2u);
    ChCliContextReset();
    EXPECT_EQ(ChCliMoraleGet(5), 0u);
}

TEST_F(ChCliPoolsTest, ProfessionsAreSortedByAgentAndAnswerNoneWithoutAnEntry)
{
    // 11 is the answer for no profession. ChCliProfessionHas must not match it, or an agent
    // without an entry would seem to have profession 11.
    EXPECT_EQ(ChCliProfessionGetPrimary(40), 11u);
    EXPECT_EQ(ChCliProfessionGetSecondary(40), 11u);
    EXPECT_EQ(ChCliProfessionHas(40, 11), 0u);
    EXPECT_EQ(ChCliProfessionHas(40, 0), 0u);
    EXPECT_EQ(ChCliProfessionGetBits(40), 0u);

    // Inserted out of order to exercise the sorting; agent 30 gets professions 3 and 7.
    for (uint32_t agent : {40u, 10u, 30u, 20u})
        ChCliProfessionSet(agent, agent / 10, agent / 10 + 4, 1);
    ASSERT_EQ(c->professions.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(c->professions[i].agent, 10u * (i + 1));
    EXPECT_EQ(ChCliProfessionHas(30, 3), 1u);
    EXPECT_EQ(ChCliProfessionHas(30, 7), 1u);
    EXPECT_EQ(ChCliProfessionHas(30, 4), 0u);
    EXPECT_EQ(ChCliProfessionGetFlag(30), 1u);
    // Messages follow the order of the calls, not of the array, so the first one is agent 40's.
    EXPECT_EQ(recorder.Of(UI_MSG_PROFESSION)[0].words, (std::vector<uint32_t>{40, 4, 8}));

    OnProfessionSecondaryBits(30, 0x5a);
    EXPECT_EQ(ChCliProfessionGetBits(30), 0x5au);
    ChCliProfessionSet(30, 1, 2, 0);  // an update keeps the bits
    EXPECT_EQ(ChCliProfessionGetBits(30), 0x5au);
    EXPECT_EQ(recorder.Of(UI_MSG_PROFESSION_BITS)[0].words, (std::vector<uint32_t>{30, 0x5a}));

    ChCliProfessionRemove(20);
    ChCliProfessionRemove(25);  // absent: nothing
    ASSERT_EQ(c->professions.size(), 3u);
    // With 20 gone, 30 moves up to index 1 and the order holds.
    EXPECT_EQ(c->professions[1].agent, 30u);
    EXPECT_EQ(ChCliProfessionGetPrimary(20), 11u);
}

TEST_F(ChCliPoolsTest, SecondaryBitsForAnUnknownAgentAreLoggedAndIgnored)
{
    // The capture must exist before the call, or the logged line would be missed.
    OsLogCapture log;
    OnProfessionSecondaryBits(77, 3);
    EXPECT_TRUE(recorder.Of(UI_MSG_PROFESSION_BITS).empty());
    EXPECT_TRUE(c->professions.empty());
    bool found = false;
    // Searches within each line, so text around the message does not matter.
    for (const std::u16string& line : log.Lines())
        found = found || line.find(u"OnProfessionSecondaryBits (agent 77, secondaryBits 3): Agent not found in sort "
                                   u"array") != std::u16string::npos;
    EXPECT_TRUE(found);
}

} // namespace
