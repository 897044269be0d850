// The buff store: sorted source and target lists per agent, duplicates and
// unknown ids logged with the store unchanged, timed buffs on the millisecond
// clock.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Base/platform/Tests/OsFsTestSupport.h"
#include "Base/rtl/Time.h"
#include "Host/HostClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Drives the buff store through its message handlers and reads it back by cursor, through the
// context's lists, and as recorded UI messages. A state context and a recorder are built for each
// test, so every test starts without buffs or messages. Handlers act on the current context, and
// the fixture keeps a pointer to its character part to look at entries directly. Refused calls are
// checked both ways: the log line or error count appears, and the lists and messages stay as they
// were.
class ChCliBuffTest : public ::testing::Test {
protected:
    void SetUp() override { g_stateKit.Reset(); }

    static std::vector<uint32_t> TargetIds(uint32_t agent)
    {
        std::vector<uint32_t> ids;
        // The cursor starts at 0 and is moved on by each call; a null result ends the walk, so the
        // ids come back in stored order.
        uint32_t cursor = 0;
        while (const ChCliBuffTarget* t = ChCliBuffNextTarget(agent, &cursor))
            ids.push_back(t->buff);
        return ids;
    }

    static bool Logged(OsLogCapture& log, const std::u16string& text)
    {
        // Matches a part of a line, so whatever else the log puts around the text does not matter.
        for (const std::u16string& line : log.Lines())
            if (line.find(text) != std::u16string::npos)
                return true;
        return false;
    }

    CStateContext state;
    CStateMsgRecorder recorder;
    // Members are built in declaration order, so state has to stand above this line: the pointer
    // is taken from the context that state sets up.
    ChCliContext* c = ChCliGetContext();
};

TEST_F(ChCliBuffTest, ListsStaySortedAndADuplicateKeepsTheFirstEntry)
{
    BuffTargetAdd(4, 8, 100, 1, 7);
    BuffTargetAdd(4, 8, 101, 2, 3);
    BuffTargetAdd(4, 9, 102, 3, 5);
    EXPECT_EQ(TargetIds(4), (std::vector<uint32_t>{3, 5, 7}));
    ASSERT_EQ(recorder.Of(UI_MSG_BUFF_TARGET_ADDED).size(), 3u);
    // Message order is arrival order, not sorted order: index 1 is the second add, buff 3,
    // although that buff is first in the list.
    EXPECT_EQ(recorder.Of(UI_MSG_BUFF_TARGET_ADDED)[1].words, (std::vector<uint32_t>{4, 101, 2, 3, 8, 0, 0}));

    OsLogCapture log;
    BuffTargetAdd(4, 9, 200, 9, 5);
    EXPECT_TRUE(Logged(log, u"BuffTargetAdd (agent 4, skill 200, buffId 5): BuffId exists on agent already"));
    // Starting the cursor at 1 skips buff 3 and lands on buff 5 in {3, 5, 7}. Its value must still
    // be 3 from the first add, not 9 from the refused one.
    uint32_t cursor = 1;
    EXPECT_EQ(ChCliBuffNextTarget(4, &cursor)->value, 3u);
    EXPECT_EQ(recorder.messages.size(), 3u);

    BuffSourceAdd(40, 4, 300, 1, 12);
    BuffSourceAdd(41, 4, 301, 2, 11);
    BuffSourceAdd(42, 4, 302, 3, 12);
    EXPECT_TRUE(Logged(log, u"BuffSourceAdd (agent 4, skill 302): BuffId exists on agent already"));
    cursor = 0;
    EXPECT_EQ(ChCliBuffNextSource(4, &cursor)->buff, 11u);
    const ChCliBuffSource* second = ChCliBuffNextSource(4, &cursor);
    EXPECT_EQ(second->buff, 12u);
    // Buff 12 was sent for target 40 and again for target 42; 40 shows that the second add did not
    // overwrite the entry.
    EXPECT_EQ(second->target, 40u);
    EXPECT_EQ(ChCliBuffNextSource(4, &cursor), nullptr);
    ASSERT_EQ(recorder.Of(UI_MSG_BUFF_SOURCE_ADDED).size(), 2u);
    EXPECT_EQ(recorder.Of(UI_MSG_BUFF_SOURCE_ADDED)[0].words, (std::vector<uint32_t>{4, 300, 1, 12, 40}));
    // Agents stay sorted too, and an agent without buffs lists nothing.
    BuffTargetAdd(2, 8, 100, 1, 1);
    ASSERT_EQ(c->buffs.size(), 2u);
    // Agent 2 was added after agent 4 yet stands first, so an index into this list is not stable
    // across adds.
    EXPECT_EQ(c->buffs[0].agent, 2u);
    EXPECT_TRUE(TargetIds(3).empty());
}

TEST_F(ChCliBuffTest, RemovingTheLastBuffKeepsTheAgentsState)
{
    BuffTargetAdd(4, 8, 100, 1, 7);
    BuffSourceAdd(40, 4, 300, 1, 12);
    BuffTargetRemove(4, 7);
    BuffSourceRemove(4, 12);
    // The emptied entry for agent 4 must remain, because only ChCliBuffForgetAgent drops it; the
    // add of buff 9 below then reuses it and the count stays 1.
    ASSERT_EQ(c->buffs.size(), 1u);
    EXPECT_TRUE(c->buffs[0].targets.empty());
    EXPECT_TRUE(c->buffs[0].sources.empty());
    ASSERT_EQ(recorder.Of(UI_MSG_BUFF_TARGET_REMOVED).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_BUFF_TARGET_REMOVED)[0].value, 7u);
    EXPECT_EQ(recorder.Of(UI_MSG_BUFF_SOURCE_REMOVED)[0].words, (std::vector<uint32_t>{4, 12}));
    BuffTargetAdd(4, 8, 100, 1, 9);
    EXPECT_EQ(c->buffs.size(), 1u);
    EXPECT_EQ(TargetIds(4), std::vector<uint32_t>{9});

    // Message 236 takes the state; for an agent without one it does nothing.
    ChCliBuffForgetAgent(5);
    EXPECT_EQ(c->buffs.size(), 1u);
    ChCliBuffForgetAgent(4);
    EXPECT_TRUE(c->buffs.empty());
}

TEST_F(ChCliBuffTest, UnknownAgentsAndIdsAreLoggedAndChangeNothing)
{
    BuffTargetAdd(4, 8, 100, 1, 7);
    BuffSourceAdd(40, 4, 300, 1, 12);
    // The two adds above raised messages of their own; clearing them lets the check after the loop
    // demand that the refused calls raise none.
    recorder.messages.clear();
    struct Case {
        std::function<void()> send;
        std::u16string line;
    };
    const Case cases[] = {
        {[] { BuffSourceRemove(6, 12); }, u"BuffSourceRemove (agent 6, buffId 12): No BuffState exists for agent"},
        {[] { BuffSourceRemove(4, 13); }, u"BuffSourceRemove (agent 4, buffId 13): BuffId is not on agent"},
        {[] { BuffTargetRemove(6, 7); }, u"BuffTargetRemove (agent 6, buffId 7): No BuffState exists for agent"},
        {[] { BuffTargetRemove(4, 8); }, u"BuffTargetRemove (agent 4, buffId 8): BuffId is not on agent"},
        {[] { BuffTargetExtendTimed(6, 1, 7, 10); },
         u"BuffTargetExtendTimed (agent 6, buffId 7): No BuffState exists for agent"},
        {[] { BuffTargetExtendTimed(4, 1, 8, 10); },
         u"BuffTargetExtendTimed (agent 4, buffId 8): BuffId not found for agent"},
    };
    for (const Case& k : cases) {
        // A new capture per case keeps a line logged by an earlier case from satisfying this one.
        OsLogCapture log;
        k.send();
        EXPECT_TRUE(Logged(log, k.line)) << std::string(k.line.begin(), k.line.end());
    }
    EXPECT_TRUE(recorder.messages.empty());
    ASSERT_EQ(c->buffs.size(), 1u);
    EXPECT_EQ(c->buffs[0].targets.size(), 1u);
    EXPECT_EQ(c->buffs[0].sources.size(), 1u);
}

// The Host's manual clock for the scope.
struct ManualClock {
    ManualClock() { HostClockUseManual(1000000); }
    // Restoring the system clock in the destructor covers an early return from a failed ASSERT
    // too, so later tests do not inherit the manual clock.
    ~ManualClock() { HostClockUseSystem(); }
};

TEST_F(ChCliBuffTest, ATimedBuffIsRenewedWithItsValueKept)
{
    const ManualClock clock;
    // Read after the manual clock is in place; the expected start times are exact only because
    // time moves by HostClockAdvance alone.
    const uint32_t start = TimeGetMs();
    ChCliBuffAddTimed(4, 100, 6, 7, 5000);
    uint32_t cursor = 0;
    const ChCliBuffTarget* t = ChCliBuffNextTarget(4, &cursor);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->source, 0u);
    EXPECT_EQ(t->duration, 5000u);
    EXPECT_EQ(t->start, start);

    HostClockAdvance(1500);
    BuffTargetExtendTimed(4, 9, 7, 8000);
    // The pointer from before the renewal is read again: the entry is changed in place. Its start
    // moves to the time of the renewal, so the 8000 ms count from start + 1500 and are not added
    // to the old 5000.
    EXPECT_EQ(t->duration, 8000u);
    EXPECT_EQ(t->start, start + 1500);
    EXPECT_EQ(t->value, 6u);
    ASSERT_EQ(recorder.Of(UI_MSG_BUFF_TARGET_RENEWED).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_BUFF_TARGET_RENEWED)[0].words, (std::vector<uint32_t>{7, 9, 8000}));

    // A buff with a source has no duration to renew: refused.
    BuffTargetAdd(4, 8, 101, 1, 3);
    const uint32_t before = StateProtocolErrorCount(55);
    BuffTargetExtendTimed(4, 9, 3, 8000);
    EXPECT_EQ(StateProtocolErrorCount(55), before + 1);
    // Buff 3 sorts ahead of the timed buff 7, so index 0 is the refused entry, and its duration is
    // still 0.
    EXPECT_EQ(c->buffs[0].targets[0].duration, 0u);
    EXPECT_EQ(recorder.Of(UI_MSG_BUFF_TARGET_RENEWED).size(), 1u);
}

} // namespace
