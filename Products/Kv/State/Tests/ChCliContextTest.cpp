// The character context: built with its property context, and its resets.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliContext.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

// Checks the life of the character context: creation with its property context, a full reset, and
// the clearing done on map entry. Tests fill the context through message handlers and by direct
// writes, run one reset path, then compare what stayed with what went. Handlers find their data
// through the current property context, so a test that switches it has to switch back before the
// other one is destroyed.
class ChCliContextTest : public ::testing::Test {
protected:
    void SetUp() override { g_stateKit.Reset(); }
};

TEST_F(ChCliContextTest, BareContextKeepsTheSlotNullAndFreshOneAnswersDefaults)
{
    PropContext* bare = PropCreate(PROP_FLAG_BARE);
    EXPECT_EQ(bare->slots[CLI_SLOT_CHARACTER], nullptr);
    PropDestroy(bare);

    CStateContext state;
    ChCliContext* c = ChCliGetContext();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(state.Get()->slots[CLI_SLOT_CHARACTER], c);
    // Infinity in x and y marks a position as not set, which leaves 0,0 usable as a real point.
    EXPECT_TRUE(std::isinf(c->markedPosition.x) && std::isinf(c->markedPosition.y));
    EXPECT_TRUE(std::isinf(c->steering.x) && std::isinf(c->steering.y));
    EXPECT_TRUE(c->players.empty() && c->npcDefs.empty() && c->agentChars.empty());
    EXPECT_EQ(c->ownPlayer, 0u);
    EXPECT_EQ(c->ownChar, nullptr);
    // Handlers on a bare current context change nothing and do not crash.
    PropContext* bare2 = PropCreate(PROP_FLAG_BARE);
    PropSetContext(bare2);
    ChCliMsg76(1, u"x");
    ChCliMsg159();
    ChCliContextReset();
    // The state's context becomes current again before bare2 is destroyed, so the current context
    // never refers to a destroyed one.
    PropSetContext(state.Get());
    PropDestroy(bare2);
    EXPECT_TRUE(c->players.empty());
}

TEST_F(ChCliContextTest, ResetKeepsTheLastingStateAndClosesSounds)
{
    CStateContext state;
    ChCliContext* c = ChCliGetContext();
    ChCliMsg76(3, u"Ann");
    ChCliMsg74(2, std::array<uint32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}.data(), u"Npc");
    ChCliMsg101(40);
    ChCliMsg158(41, 2, 3);
    c->completedQuests = {0x5};
    c->mapMask = {0xff};
    c->mapMaskWidth = 8;
    c->mapMaskHeight = 1;
    // Each of the six lists gets its own bit, 1 up to 32, so a reset that kept the lists but mixed
    // them up would fail as well.
    for (int i = 0; i < 6; ++i)
        c->locationTags[i] = {uint32_t(1u << i)};
    c->titleTracks.push_back({1, 2, u"track"});
    c->score.rows = 1;
    c->score.series = {{{9, 8, 7}}};
    // Entries 0 to 2 and entry 3 are given different values because the reset treats them
    // differently: the first three go to 0, the fourth keeps its 6.
    c->faction[0] = c->faction[1] = c->faction[2] = 5;
    c->faction[3] = 6;
    c->visibility = 1;
    c->ownPlayer = 3;
    c->ownName = u"Ann";
    c->totals[4] = {1, 2};
    c->steering = {1, 2, 3, 4};
    c->damageMonitor.push_back({1, u"d"});
    c->sounds = {StateKitHandle(1), StateKitHandle(2)};

    ChCliContextReset();

    // The whole call list is compared, so order counts: each sound is stopped while its handle is
    // still open, then closed, before the next one is touched.
    EXPECT_EQ(g_stateKit.calls,
              (std::vector<std::string>{"SndStop(1,500)", "Close(1)", "SndStop(2,500)", "Close(2)"}));
    EXPECT_TRUE(c->sounds.empty());
    // Kept.
    EXPECT_EQ(c->completedQuests, std::vector<uint32_t>{0x5});
    EXPECT_EQ(c->mapMask, std::vector<uint32_t>{0xff});
    EXPECT_EQ(c->mapMaskWidth, 8u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c->locationTags[i], std::vector<uint32_t>{uint32_t(1u << i)}) << i;
    ASSERT_EQ(c->titleTracks.size(), 1u);
    EXPECT_EQ(c->titleTracks[0].text, u"track");
    EXPECT_EQ(c->score.rows, 1u);
    ASSERT_EQ(c->score.series.size(), 1u);
    EXPECT_EQ(c->score.series[0].size(), 1u);
    EXPECT_EQ(c->faction[3], 6u);
    // Cleared.
    EXPECT_EQ(c->faction[0] + c->faction[1] + c->faction[2] + c->visibility, 0u);
    EXPECT_TRUE(c->players.empty() && c->npcDefs.empty() && c->henchmen.empty() && c->minions.empty());
    EXPECT_TRUE(c->damageMonitor.empty() && c->ownName.empty());
    EXPECT_EQ(c->ownPlayer, 0u);
    EXPECT_EQ(c->totals[4].pending + c->totals[4].shown, 0u);
    EXPECT_TRUE(std::isinf(c->steering.x));
}

TEST_F(ChCliContextTest, MapEntryEmptiesPerMapListsEachTime)
{
    CStateContext state;
    CStateMsgRecorder recorder;
    ChCliContext* c = ChCliGetContext();
    c->damageMonitor.push_back({1, u"d"});
    c->objectiveLog.push_back({2, u"o", 0});
    c->steering = {1, 2, 3, 4};
    c->henchmen = {7};
    ChCliMsg159();
    // The second entry finds the lists already empty and must still work and report: the recorder
    // expects one message per call and no others.
    ChCliMsg159();
    EXPECT_TRUE(c->damageMonitor.empty());
    EXPECT_TRUE(c->objectiveLog.empty());
    EXPECT_TRUE(std::isinf(c->steering.x) && std::isinf(c->steering.y));
    // Unlike x and y, the plane is cleared to 0, not to infinity.
    EXPECT_EQ(c->steering.plane, 0u);
    EXPECT_EQ(c->henchmen, std::vector<uint32_t>{7});  // not per map
    EXPECT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_AGENT_INIT_REPORTING, UI_MSG_AGENT_INIT_REPORTING}));
}

} // namespace
