// The attribute store: requests that change the local copy at once and go
// back when the server answers, the server's points and record messages, and
// the shown list that follows the agent's professions.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Agent 5: primary profession 5 (attributes 0-3, 0 primary-only), secondary
// profession 4 (attributes 4-7, 6 primary-only).
constexpr uint32_t kAgent = 5;

class ChCliAttribTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        ChCliProfessionSet(kAgent, 5, 4, 0);
        ChCliAttribCreate(kAgent, 3, 9);
        ChCliAttribSetOne(kAgent, 1, 2, 2);
        g_stateKit.calls.clear();
        recorder.messages.clear();
    }

    std::vector<uint32_t> Shown() const
    {
        std::vector<uint32_t> list;
        uint32_t cursor = 0;
        while (const ChCliAttribRecord* r = ChCliAttribNext(kAgent, &cursor))
            list.push_back(r->attribute);
        return list;
    }

    std::vector<int32_t> PointsRaised() const
    {
        std::vector<int32_t> list;
        for (const StateMsgCopy& m : recorder.Of(UI_MSG_ATTRIB_POINTS))
            list.push_back(static_cast<int32_t>(m.words[1]));
        return list;
    }

    CStateContext state;
    CStateMsgRecorder recorder;
    ChCliContext* c = ChCliGetContext();
};

TEST_F(ChCliAttribTest, ARaiseSpendsThePointsAtOnceAndTheAnswerUndoesIt)
{
    // Level 2 costs 3 to raise: exactly the points.
    ASSERT_EQ(ChCliAttribGet(kAgent, 1)->cost, 3);
    ChCliAttribIncrease(kAgent, 1);
    EXPECT_EQ(g_stateKit.calls, std::vector<std::string>{"CharMsgSend7(5,0,1)"});
    EXPECT_EQ(ChCliAttribGetPoints(kAgent), 0);
    const ChCliAttribRecord* r = ChCliAttribGet(kAgent, 1);
    EXPECT_EQ(r->level, 3);
    EXPECT_EQ(r->shown, 3);
    EXPECT_EQ(r->refund, 3u);
    EXPECT_EQ(r->cost, 4);
    ASSERT_EQ(recorder.Of(UI_MSG_ATTRIB_RECORD).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_ATTRIB_RECORD)[0].words, (std::vector<uint32_t>{5, 1, 3, 3, 3, 4}));

    // Nothing left for a second raise; nothing to lower at level 0.
    ChCliAttribIncrease(kAgent, 1);
    ChCliAttribDecrease(kAgent, 2);
    EXPECT_EQ(g_stateKit.calls.size(), 1u);

    // An answer for another request than the oldest is refused.
    const uint32_t refused = StateProtocolErrorCount(43);
    ChCliAttribAnswer(kAgent, 1);
    EXPECT_EQ(StateProtocolErrorCount(43), refused + 1);
    EXPECT_EQ(ChCliAttribGet(kAgent, 1)->level, 3);

    ChCliAttribAnswer(kAgent, 0);
    EXPECT_EQ(ChCliAttribGetPoints(kAgent), 3);
    EXPECT_EQ(ChCliAttribGet(kAgent, 1)->level, 2);
    EXPECT_EQ(ChCliAttribGet(kAgent, 1)->cost, 3);
    EXPECT_EQ(PointsRaised(), (std::vector<int32_t>{0, 3}));

    // The freed id is the next one used; then the counter goes on.
    ChCliAttribDecrease(kAgent, 1);
    ChCliAttribDecrease(kAgent, 1);
    EXPECT_EQ(g_stateKit.calls,
              (std::vector<std::string>{"CharMsgSend7(5,0,1)", "CharMsgSend6(5,0,1)", "CharMsgSend6(5,1,1)"}));
    EXPECT_EQ(ChCliAttribGet(kAgent, 1)->level, 0);
    EXPECT_EQ(ChCliAttribGetPoints(kAgent), 3 + 2 + 1);  // refunds of levels 2 and 1

    // An answer for an agent without attributes is ignored.
    ChCliAttribAnswer(99, 0);
    EXPECT_EQ(StateProtocolErrorCount(43), refused + 1);
}

TEST_F(ChCliAttribTest, ServerPointsCountThePendingRequests)
{
    ChCliAttribIncrease(kAgent, 1);  // costs 3
    ChCliAttribSetPoints(kAgent, 10);
    // The interface sees the server's points; the store keeps them less the cost.
    ASSERT_EQ(PointsRaised().size(), 2u);
    EXPECT_EQ(PointsRaised()[1], 10);
    EXPECT_EQ(ChCliAttribGetPoints(kAgent), 7);
    // Points below the pending cost stop at 0.
    ChCliAttribSetPoints(kAgent, 1);
    EXPECT_EQ(ChCliAttribGetPoints(kAgent), 0);

    ChCliAttribSetValue2(kAgent, 44);
    EXPECT_EQ(ChCliAttribGetValue2(kAgent), 44u);
    EXPECT_EQ(recorder.Of(UI_MSG_ATTRIB_VALUE2)[0].words, (std::vector<uint32_t>{5, 44}));
}

TEST_F(ChCliAttribTest, TheFullSetRevertsPendingRequestsFirst)
{
    ChCliAttribIncrease(kAgent, 1);  // level 3, points 0, id 0
    const uint32_t attributes[2] = {2, 1};
    const uint32_t levels[2] = {4, 2};
    const uint32_t shown[2] = {5, 3};
    recorder.messages.clear();
    ChCliAttribSetAllFromServer(kAgent, 2, attributes, levels, shown);
    EXPECT_EQ(ChCliAttribGet(kAgent, 1)->level, 2);
    EXPECT_EQ(ChCliAttribGet(kAgent, 1)->shown, 3);
    EXPECT_EQ(ChCliAttribGet(kAgent, 2)->level, 4);
    EXPECT_EQ(ChCliAttribGet(kAgent, 2)->shown, 5);
    EXPECT_EQ(ChCliAttribGetPoints(kAgent), 3);
    // The two records in message order, then the profession attributes the
    // refresh adds (0, 3 of the primary; 4, 5, 7 of the secondary).
    std::vector<uint32_t> changed;
    for (const StateMsgCopy& m : recorder.Of(UI_MSG_ATTRIB_RECORD))
        changed.push_back(m.words[1]);
    EXPECT_EQ(changed, (std::vector<uint32_t>{2, 1, 0, 3, 4, 5, 7}));
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 7}));
    // The reverted request's id is free again.
    ChCliAttribIncrease(kAgent, 1);
    EXPECT_EQ(g_stateKit.calls.back(), "CharMsgSend7(5,0,1)");
}

TEST_F(ChCliAttribTest, TheShownListFollowsTheProfessions)
{
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 7}));
    // A primary-only attribute of the secondary profession at level 0 leaves
    // the list again at once, and cannot be raised.
    ChCliAttribSetOne(kAgent, 6, 0, 0);
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 7}));
    ASSERT_EQ(recorder.Of(UI_MSG_ATTRIB_HIDDEN).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_ATTRIB_HIDDEN)[0].words, (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(ChCliAttribGet(kAgent, 6)->cost, -1);
    // With levels it stays, still not raisable; the primary's is.
    ChCliAttribSetOne(kAgent, 6, 1, 1);
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ChCliAttribGet(kAgent, 6)->cost, -1);
    EXPECT_EQ(ChCliAttribGet(kAgent, 0)->cost, 1);

    // A new secondary profession (3: attributes 13-16, 16 primary-only):
    // the old one's attributes at level 0 go, the new one's come.
    recorder.messages.clear();
    ChCliMsg171(kAgent, 5, 3, 0);
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1, 2, 3, 6, 13, 14, 15}));
    std::vector<uint32_t> hidden;
    for (const StateMsgCopy& m : recorder.Of(UI_MSG_ATTRIB_HIDDEN))
        hidden.push_back(m.words[1]);
    EXPECT_EQ(hidden, (std::vector<uint32_t>{7, 5, 4}));  // last to first
    EXPECT_EQ(ChCliAttribGet(kAgent, 13)->cost, 1);

    // An agent without attributes takes professions without a report.
    const uint32_t before = StateProtocolErrorCount(171);
    ChCliMsg171(77, 5, 4, 0);
    EXPECT_EQ(StateProtocolErrorCount(171), before);
    EXPECT_EQ(ChCliAttribGet(77, 0), nullptr);
}

TEST_F(ChCliAttribTest, LevelsBeyondTheLastRankCannotBeRaised)
{
    ChCliAttribSetOne(kAgent, 2, 12, 12);
    EXPECT_EQ(ChCliAttribGet(kAgent, 2)->cost, -1);
    EXPECT_EQ(ChCliAttribGet(kAgent, 2)->refund, 20u);
    ChCliAttribSetOne(kAgent, 2, 200, 200);
    EXPECT_EQ(ChCliAttribGet(kAgent, 2)->cost, -1);
    EXPECT_EQ(ChCliAttribGet(kAgent, 2)->refund, 20u);
    ChCliAttribSetPoints(kAgent, 100);
    ChCliAttribIncrease(kAgent, 2);
    EXPECT_TRUE(g_stateKit.calls.empty());
}

TEST_F(ChCliAttribTest, MessagesThatBreakTheStoreAreRefused)
{
    const uint32_t attributes[1] = {46};
    const uint32_t values[1] = {1};
    struct Case {
        const char* name;
        uint32_t code;
        std::function<void()> send;
    };
    const Case cases[] = {
        {"44 twice", 44, [] { ChCliAttribCreate(kAgent, 1, 1); }},
        {"45 unknown agent", 45, [] { ChCliAttribSetPoints(77, 1); }},
        {"46 unknown agent", 46, [] { ChCliAttribSetValue2(77, 1); }},
        {"47 unknown agent", 47, [&] { ChCliAttribSetAllFromServer(77, 1, values, values, values); }},
        {"47 attribute 46", 47, [&] { ChCliAttribSetAllFromServer(kAgent, 1, attributes, values, values); }},
        {"48 unknown agent", 48, [] { ChCliAttribSetOne(77, 1, 1, 1); }},
        {"48 attribute 46", 48, [] { ChCliAttribSetOne(kAgent, 46, 1, 1); }},
    };
    for (const Case& k : cases) {
        const uint32_t before = StateProtocolErrorCount(k.code);
        k.send();
        EXPECT_EQ(StateProtocolErrorCount(k.code), before + 1) << k.name;
    }
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(ChCliAttribGetPoints(kAgent), 3);
    EXPECT_EQ(ChCliAttribGet(kAgent, 1)->level, 2);
    EXPECT_EQ(c->attribs.size(), 1u);
    // Requests for an agent without attributes, or an attribute above 45,
    // send nothing.
    ChCliAttribIncrease(77, 1);
    ChCliAttribDecrease(kAgent, 46);
    ChCliAttribSetAll(77, 1, values, values);
    EXPECT_TRUE(g_stateKit.calls.empty());
}

TEST_F(ChCliAttribTest, TheSetRequestSendsAtMostSixteenPairs)
{
    uint32_t attributes[20];
    uint32_t levels[20];
    for (uint32_t i = 0; i < 20; ++i) {
        attributes[i] = i;
        levels[i] = 100 + i;
    }
    ChCliAttribSetAll(kAgent, 2, attributes, levels);
    ChCliAttribSetAll(kAgent, 20, attributes, levels);
    ASSERT_EQ(g_stateKit.calls.size(), 2u);
    EXPECT_EQ(g_stateKit.calls[0], "CharMsgSend8(5,2,0,1,100,101)");
    EXPECT_EQ(g_stateKit.calls[1].rfind("CharMsgSend8(5,16,0,", 0), 0u);
    EXPECT_EQ(ChCliAttribGet(kAgent, 1)->level, 2);  // the local copy waits for the server
}

} // namespace
