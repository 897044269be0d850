// The skill warm-up display on the manual clock: which activations show a
// bar, what the bar is told, its fades on completion, interruption and
// run-out, the id range and its wrap, and the measure. The skill progress
// control is a recording fake here (SkProgressFake.cpp).
#include "Products/Kv/GameView/GmSkWarmup.h"

#include <gtest/gtest.h>

#include <vector>

#include "Products/Kv/GameView/GmCtlSkProgress.h"
#include "Products/Kv/GameView/Tests/Hud/SkProgressFake.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

namespace {

constexpr uint32_t kWarmPlayer = 3;
constexpr uint32_t kWarmAgent = 61;
constexpr uint32_t kWarmOther = 62;

std::vector<SkProgressMsg>& g_warmMsgs = SkProgressMsgs();

class GmSkWarmupTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        g_warmMsgs.clear();
        HudEnterMap(1, kWarmPlayer);
        HudSetOwnCharacter(kWarmPlayer, kWarmAgent);
        panel = FrCreate(parent, 0, 103, GmSkWarmupProc, 0, nullptr);
    }
    static void Start(uint32_t agent, uint32_t skill, float seconds)
    {
        HudBroadcast(GMSK_MSG_ACTIVATION_START, GmSkActivation{agent, skill, seconds, 0});
    }
    static void End(uint32_t id, uint32_t agent, uint32_t skill)
    {
        const uint32_t r[2] = {agent, skill};
        HudBroadcast(id, r);
    }
    HFrame Bar(uint32_t id) const { return FrGetChildById(panel, int32_t(id)); }
    // Steps the clock by ms in frames of 50 ms.
    void Run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 50) Step(50);
    }
    HFrame panel = 0;
};

TEST_F(GmSkWarmupTest, OnlyOwnActivationsOfOneAndAHalfSecondsShowABar)
{
    Start(kWarmAgent, 12, 1.4f);
    Start(kWarmOther, 12, 3.0f);
    EXPECT_EQ(FrGetRelated(panel, FR_REL_FIRST_CREATED), 0u);
    EXPECT_EQ(GmSkWarmupCurrentId(panel), GMSK_WARMUP_FIRST_ID);
    // A completion without a bar for the current id changes nothing.
    End(GMSK_MSG_ACTIVATION_DONE, kWarmAgent, 12);
    EXPECT_EQ(GmSkWarmupCurrentId(panel), GMSK_WARMUP_FIRST_ID);

    Start(kWarmAgent, 12, 1.5f);
    const uint32_t id = GMSK_WARMUP_FIRST_ID + 1;
    const HFrame bar = Bar(id);
    ASSERT_NE(bar, 0u);
    EXPECT_NE(FrTestStyle(bar, 0x480), 0u);
    EXPECT_EQ(FrTestStyle(bar, ~0x480u), 0u);
    ASSERT_EQ(g_warmMsgs.size(), 2u);
    EXPECT_EQ(g_warmMsgs[0].message, GMCTL_SKPROG_MSG_SKILL);
    EXPECT_EQ(g_warmMsgs[0].value, 12);
    EXPECT_EQ(g_warmMsgs[1].message, GMCTL_SKPROG_MSG_TIME);
    EXPECT_FLOAT_EQ(float(g_warmMsgs[1].value), 1.5f);
    // The fade in runs from 0 to 1 over a second (half way after half of it,
    // within the framework's frame steps; a fade of 0.5 s or 2 s lies far off).
    EXPECT_FLOAT_EQ(FrGetAlpha(bar), 0.0f);
    Run(500);
    EXPECT_NEAR(FrGetAlpha(bar), 0.5f, 0.12f);
    Run(600);
    EXPECT_FLOAT_EQ(FrGetAlpha(bar), 1.0f);
}

TEST_F(GmSkWarmupTest, CompletionAndInterruptionFadeTheCurrentBarAndAdvanceTheId)
{
    struct Case {
        uint32_t message;
        uint32_t look;
        uint32_t fadeMs;
    };
    for (const Case c : {Case{GMSK_MSG_ACTIVATION_DONE, GMCTL_SKPROG_MSG_COMPLETED, 1000},
                         Case{GMSK_MSG_ACTIVATION_INTERRUPTED, GMCTL_SKPROG_MSG_INTERRUPTED, 2000}}) {
        g_warmMsgs.clear();
        Start(kWarmAgent, 30, 2.0f);
        const uint32_t id = GmSkWarmupCurrentId(panel);
        const HFrame bar = Bar(id);
        ASSERT_NE(bar, 0u);
        Run(1000);
        // Another agent's event is not the player's.
        End(c.message, kWarmOther, 30);
        EXPECT_EQ(GmSkWarmupCurrentId(panel), id);
        End(c.message, kWarmAgent, 30);
        EXPECT_EQ(g_warmMsgs.back().message, c.look);
        EXPECT_EQ(g_warmMsgs.back().value, 0);
        EXPECT_EQ(GmSkWarmupCurrentId(panel), id + 1);
        // A second event finds no bar for the new id.
        const size_t seen = g_warmMsgs.size();
        End(c.message, kWarmAgent, 30);
        EXPECT_EQ(g_warmMsgs.size(), seen);
        EXPECT_EQ(GmSkWarmupCurrentId(panel), id + 1);
        // Half way through the fade out, then gone after it.
        Run(c.fadeMs / 2);
        EXPECT_NEAR(FrGetAlpha(bar), 0.5f, 0.12f) << c.fadeMs;
        Run(c.fadeMs / 2 + 100);
        EXPECT_EQ(Bar(id), 0u) << c.fadeMs;
    }
}

TEST_F(GmSkWarmupTest, LaterBarsSortAfterEarlierOnesAndARunOutFades)
{
    Start(kWarmAgent, 5, 2.0f);
    const HFrame first = Bar(GmSkWarmupCurrentId(panel));
    Start(kWarmAgent, 6, 2.0f);
    const HFrame second = Bar(GmSkWarmupCurrentId(panel));
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(FrGetRelated(panel, FR_REL_FIRST_SIBLING_ORDER), first);
    EXPECT_EQ(FrGetRelated(panel, FR_REL_NEXT_SIBLING_ORDER, first), second);
    Run(1000);
    // The first bar's run ends on its own: it fades over a second.
    FrNotifyParent(first, GMCTL_SKPROG_NOTIFY_RUN_OUT, 0, 0);
    Run(500);
    EXPECT_NEAR(FrGetAlpha(first), 0.5f, 0.12f);
    EXPECT_FLOAT_EQ(FrGetAlpha(second), 1.0f);
    Run(600);
    EXPECT_EQ(FrGetRelated(panel, FR_REL_FIRST_SIBLING_ORDER), second);
}

TEST_F(GmSkWarmupTest, IdsWrapAndTheLastIdsRunOutFadesToo)
{
    EXPECT_EQ(GmSkWarmupNextId(GMSK_WARMUP_FIRST_ID), GMSK_WARMUP_FIRST_ID + 1);
    EXPECT_EQ(GmSkWarmupNextId(GMSK_WARMUP_LAST_ID - 1), GMSK_WARMUP_LAST_ID);
    EXPECT_EQ(GmSkWarmupNextId(GMSK_WARMUP_LAST_ID), GMSK_WARMUP_FIRST_ID);
    // A bar with the last id (a child raising run-out with that id) fades.
    const HFrame last = FrCreate(panel, 0x480, int32_t(GMSK_WARMUP_LAST_ID), GmCtlSkProgressProc, 0, nullptr);
    const HFrame other = FrCreate(panel, 0x480, 7, GmCtlSkProgressProc, 0, nullptr);
    FrNotifyParent(last, GMCTL_SKPROG_NOTIFY_RUN_OUT, 0, 0);
    FrNotifyParent(other, GMCTL_SKPROG_NOTIFY_RUN_OUT, 0, 0);
    Run(1100);
    EXPECT_EQ(FrGetChildById(panel, int32_t(GMSK_WARMUP_LAST_ID)), 0u);
    EXPECT_EQ(FrGetChildById(panel, 7), other);   // not a bar id: left alone
}

TEST_F(GmSkWarmupTest, TheMeasureTakesEightHundredthsOfTheWidthAtLeastTwenty)
{
    struct Case {
        float w, h, height;
    };
    for (const Case c : {Case{1000, 500, 80}, Case{1000, 50, 50}, Case{100, 500, 20}, Case{300, 10, 20}}) {
        const float available[2] = {c.w, c.h};
        float size[2] = {0, 0};
        FrMeasure(panel, available, size);
        EXPECT_FLOAT_EQ(size[0], c.w);
        EXPECT_FLOAT_EQ(size[1], c.height) << c.w << " x " << c.h;
    }
}

} // namespace
