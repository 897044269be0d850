// The skill monitor on the manual clock: sub-panels per agent and the
// selection's fades, activation and instant bars with their ids, looks,
// places and fade-out, removal, and records the monitor ignores. The skill
// progress control is a recording fake (SkProgressFake.cpp).
#include "Products/Kv/GameView/GmSkMonitor.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmCtlSkProgress.h"
#include "Products/Kv/GameView/GmSkWarmup.h"
#include "Products/Kv/GameView/Tests/Hud/SkProgressFake.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/State/CharCliRequest.h"

namespace {
// The skill call-outs sent: {agent, skill}.
std::vector<std::pair<uint32_t, uint32_t>> g_monCallOuts;
} // namespace

void CharCliSendRequest29(uint32_t agent, uint32_t value) { g_monCallOuts.push_back({agent, value}); }

namespace {

constexpr uint32_t kMonA = 71;
constexpr uint32_t kMonB = 72;

class GmSkMonitorTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        SkProgressMsgs().clear();
        g_monCallOuts.clear();
        monitor = FrCreate(parent, 0, 101, GmSkMonitorProc, 0, nullptr);
        const float pos[2] = {100, 100}, size[2] = {200, 40};
        FrSetPos(monitor, pos, size);
    }
    static void Select(uint32_t agent)
    {
        HudBroadcast(AV_MSG_SELECTION, AvSelectionMsg{agent, 1, 0, 0, agent, 1});
    }
    static void Start(uint32_t agent, uint32_t skill, float seconds)
    {
        HudBroadcast(GMSK_MSG_ACTIVATION_START, GmSkActivation{agent, skill, seconds, 0});
    }
    static void Words(uint32_t id, uint32_t agent, uint32_t skill)
    {
        const uint32_t r[2] = {agent, skill};
        HudBroadcast(id, r);
    }
    HFrame Sub(uint32_t agent) const { return FrGetChildById(monitor, int32_t(agent + GMSKMON_AGENT_CHILD)); }
    static std::vector<uint32_t> Looks(int32_t bar)
    {
        std::vector<uint32_t> out;
        for (const SkProgressMsg& m : SkProgressMsgs())
            if (m.bar == bar && (m.message == GMCTL_SKPROG_MSG_COMPLETED || m.message == GMCTL_SKPROG_MSG_INTERRUPTED ||
                                 m.message == GMCTL_SKPROG_MSG_FULL))
                out.push_back(m.message);
        return out;
    }
    void Run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 50) Step(50);
    }
    HFrame monitor = 0;
};

TEST_F(GmSkMonitorTest, SubPanelsFollowTheSelection)
{
    // A skill of an agent that is not shown makes an invisible sub-panel,
    // which got the broadcast's record: its bar exists.
    Start(kMonA, 15, 2.0f);
    const HFrame a = Sub(kMonA);
    ASSERT_NE(a, 0u);
    EXPECT_FLOAT_EQ(FrGetAlpha(a), 0.0f);
    uint32_t activation = 0, instant = 0;
    GmSkMonitorIds(a, &activation, &instant);
    ASSERT_NE(FrGetChildById(a, int32_t(activation)), 0u);
    EXPECT_EQ(SkProgressMsgs().size(), 2u);   // skill and time, once
    // Selecting it fades it in over 0.1 s.
    Select(kMonA);
    Run(250);   // the 0.1-s fade, with the framework's frame steps
    EXPECT_FLOAT_EQ(FrGetAlpha(a), 1.0f);
    // A first skill of the selected agent makes a visible sub-panel.
    Select(kMonB);
    Start(kMonB, 16, 2.0f);
    Run(250);   // the 0.1-s fade, with the framework's frame steps
    EXPECT_FLOAT_EQ(FrGetAlpha(Sub(kMonB)), 1.0f);
    EXPECT_FLOAT_EQ(FrGetAlpha(a), 0.0f);
    // The avatar's removal destroys the agent's sub-panel.
    HudBroadcast(AV_MSG_CHAR_REMOVED, kMonA);
    EXPECT_EQ(Sub(kMonA), 0u);
    EXPECT_NE(Sub(kMonB), 0u);
}

TEST_F(GmSkMonitorTest, ASecondActivationMovesTheFirstBarOutOfTheWay)
{
    Select(kMonA);
    Start(kMonA, 15, 3.0f);
    const HFrame a = Sub(kMonA);
    uint32_t first = 0, instant = 0;
    GmSkMonitorIds(a, &first, &instant);
    EXPECT_EQ(first, GMSKMON_ACTIVATION_FIRST);
    Start(kMonA, 16, 3.0f);
    uint32_t second = 0;
    GmSkMonitorIds(a, &second, &instant);
    EXPECT_EQ(second, first + 1);
    Words(GMSK_MSG_ACTIVATION_DONE, kMonA, 16);
    EXPECT_TRUE(Looks(int32_t(first)).empty());
    EXPECT_EQ(Looks(int32_t(second)), (std::vector<uint32_t>{GMCTL_SKPROG_MSG_COMPLETED}));
    Start(kMonA, 17, 3.0f);
    uint32_t third = 0;
    GmSkMonitorIds(a, &third, &instant);
    Words(GMSK_MSG_ACTIVATION_INTERRUPTED, kMonA, 17);
    EXPECT_EQ(Looks(int32_t(third)), (std::vector<uint32_t>{GMCTL_SKPROG_MSG_INTERRUPTED}));
    // Each bar fades out a second from T + 5 s and is gone after it.
    Run(7900);
    EXPECT_NE(FrGetChildById(a, int32_t(first)), 0u);
    Run(1300);
    EXPECT_EQ(FrGetChildById(a, int32_t(first)), 0u);
    EXPECT_EQ(FrGetChildById(a, int32_t(third)), 0u);
}

TEST_F(GmSkMonitorTest, AnInstantSkillShowsAFullBarOffsetByHalfTheSmallerSide)
{
    Select(kMonA);
    Words(GMSK_MSG_INSTANT, kMonA, 20);
    const HFrame a = Sub(kMonA);
    ASSERT_NE(a, 0u);
    const HFrame bar = FrGetChildById(a, int32_t(GMSKMON_INSTANT_FIRST));
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(Looks(int32_t(GMSKMON_INSTANT_FIRST)), (std::vector<uint32_t>{GMCTL_SKPROG_MSG_FULL}));
    Start(kMonA, 21, 2.0f);
    const float size[2] = {200, 40};
    const float pos[2] = {0, 0};
    FrSetPos(a, pos, size);
    Step();
    const float* const i = FrResolve(bar)->rect.outer;
    const float* const b = FrResolve(FrGetChildById(a, int32_t(GMSKMON_ACTIVATION_FIRST)))->rect.outer;
    EXPECT_NEAR(i[0] - b[0], 20.0f, 1e-3f);   // m / 2 right
    EXPECT_NEAR(i[1] - b[1], -20.0f, 1e-3f);  // and m / 2 down
    EXPECT_NEAR(i[2] - i[0], b[2] - b[0], 1e-3f);
    // The instant bar goes 5 s (and its 1-s fade) later.
    Run(6200);
    EXPECT_EQ(FrGetChildById(a, int32_t(GMSKMON_INSTANT_FIRST)), 0u);
}

TEST_F(GmSkMonitorTest, IdsWrapAndBadRecordsAreIgnored)
{
    EXPECT_EQ(GmSkMonitorNextId(GMSKMON_ACTIVATION_LAST, GMSKMON_ACTIVATION_FIRST, GMSKMON_ACTIVATION_LAST),
              GMSKMON_ACTIVATION_FIRST);
    EXPECT_EQ(GmSkMonitorNextId(GMSKMON_INSTANT_LAST, GMSKMON_INSTANT_FIRST, GMSKMON_INSTANT_LAST), GMSKMON_INSTANT_FIRST);
    EXPECT_EQ(GmSkMonitorNextId(GMSKMON_INSTANT_FIRST, GMSKMON_INSTANT_FIRST, GMSKMON_INSTANT_LAST), GMSKMON_INSTANT_FIRST + 1);
    // Agents outside 1-0xFFFFFE and skill 0 make nothing.
    Start(0, 15, 2.0f);
    Start(0xFFFFFF, 15, 2.0f);
    Words(GMSK_MSG_INSTANT, 0x1000000, 15);
    EXPECT_EQ(FrGetRelated(monitor, FR_REL_FIRST_CREATED), 0u);
    Start(kMonA, 0, 2.0f);
    const HFrame a = Sub(kMonA);
    ASSERT_NE(a, 0u);   // the panel is made; the record makes no bar
    EXPECT_EQ(FrGetRelated(a, FR_REL_FIRST_CREATED), 0u);
    EXPECT_TRUE(HudLogged("without a skill"));
}

TEST_F(GmSkMonitorTest, AFirstButtonClickWithTheCallOutKeyAnnouncesTheBarsSkill)
{
    uint32_t map[FR_KEY_SLOTS] = {};
    map[41] = GMCHAT_ACTION_CALL_TARGET;
    FrKeyMapSet(FR_KEY_SLOTS, map);
    Select(kMonA);
    Start(kMonA, 33, 2.0f);
    const HFrame bar = FrGetChildById(Sub(kMonA), int32_t(GMSKMON_ACTIVATION_FIRST));
    ASSERT_NE(bar, 0u);
    const uint32_t first = 0, second = 1;
    FrNotifyParent(bar, 7, reinterpret_cast<uintptr_t>(&first), 0);
    EXPECT_TRUE(g_monCallOuts.empty()) << "no call-out key";
    const uint32_t down[3] = {41, 0, 0};
    EvtInputUpdate(EVT_KEY_DOWN, sizeof down, down);
    FrNotifyParent(bar, 7, reinterpret_cast<uintptr_t>(&second), 0);
    EXPECT_TRUE(g_monCallOuts.empty()) << "another button";
    FrNotifyParent(bar, 7, reinterpret_cast<uintptr_t>(&first), 0);
    EXPECT_EQ(g_monCallOuts, (std::vector<std::pair<uint32_t, uint32_t>>{{kMonA, 33}}));
    EvtInputUpdate(EVT_KEY_UP, sizeof down, down);
}

} // namespace
