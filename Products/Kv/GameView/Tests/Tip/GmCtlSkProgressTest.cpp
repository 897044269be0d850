// The skill progress control, real, on the manual clock: where the icon and
// the bar stand for wide and tall shapes, the bar's run over the activation
// time ending in a run-out notification to the parent, the interrupted look
// stopping the run, the skill answer and the completed look's glow.
#include "Products/Kv/GameView/GmCtlSkProgress.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

namespace {

struct SkProgLayoutCase {
    float w, h;
    bool icon;
    float m;
    bool upper;
    float expect[5];   // icon side, bar x, bar top, bar width, bar height
};

TEST(GmCtlSkProgressLayoutTest, WideShapesPutTheBarBesideTheIconTallOnesAboveOrBelow)
{
    const SkProgLayoutCase cases[] = {
        // 80 x 60 (ratio 1.33): the bar right of the 60 x 60 icon, centred.
        {80, 60, true, 16, false, {60, 60, 22, 20, 16}},
        // A bar taller than the control is cut to its height.
        {80, 60, true, 90, false, {60, 60, 0, 20, 60}},
        // 60 x 80: above the icon, or below the control in the upper half.
        {60, 80, true, 16, false, {60, 0, 4, 60, 16}},
        {60, 80, true, 16, true, {60, 0, 80, 60, 16}},
        // Ratio exactly 1.2 is wide; without icon the bar takes the width.
        {120, 100, true, 10, false, {100, 100, 45, 20, 10}},
        {300, 20, false, 10, false, {0, 0, 5, 300, 10}},
    };
    for (const SkProgLayoutCase& c : cases) {
        float out[5] = {-1, -1, -1, -1, -1};
        GmCtlSkProgressLayout(c.w, c.h, c.icon, c.m, c.upper, out);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(out[i], c.expect[i]) << c.w << " x " << c.h << " value " << i;
    }
}

class GmCtlSkProgressTest : public HudKitTest {
protected:
    HFrame Make(uint32_t style)
    {
        const HFrame f = FrCreate(parent, style, 9, GmCtlSkProgressProc, 0, nullptr);
        const float pos[2] = {10, 10};
        const float size[2] = {200, 24};
        FrSetPos(f, pos, size);
        return f;
    }
    static bool RanOut()
    {
        const auto& n = HudParentNotifies();
        return std::any_of(n.begin(), n.end(), [](const HudNotify& x) {
            return x.childId == 9 && x.code == GMCTL_SKPROG_NOTIFY_RUN_OUT;
        });
    }
    void Run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 50) Step(50);
    }
};

TEST_F(GmCtlSkProgressTest, TheBarRunsOverTheActivationTimeThenTellsTheParent)
{
    const HFrame f = Make(GMCTL_SKPROG_STYLE_NO_ICON);
    HudParentNotifies().clear();
    FrSendMsg(f, GMCTL_SKPROG_MSG_SKILL, 5, nullptr);
    const float seconds = 1.0f;
    FrSendMsg(f, GMCTL_SKPROG_MSG_TIME, reinterpret_cast<uintptr_t>(&seconds), nullptr);
    uint32_t skill = 0;
    FrSendMsg(f, GMCTL_SKPROG_MSG_GET_SKILL, 0, &skill);
    EXPECT_EQ(skill, 5u);
    EXPECT_EQ(FrGetChildById(f, 0), 0u);   // no icon with style 0x400
    Run(800);
    EXPECT_FALSE(RanOut());
    Run(400);
    EXPECT_TRUE(RanOut());
}

TEST_F(GmCtlSkProgressTest, TheInterruptedLookStopsTheRun)
{
    const HFrame f = Make(GMCTL_SKPROG_STYLE_NO_ICON);
    HudParentNotifies().clear();
    const float seconds = 1.0f;
    FrSendMsg(f, GMCTL_SKPROG_MSG_TIME, reinterpret_cast<uintptr_t>(&seconds), nullptr);
    Run(400);
    FrSendMsg(f, GMCTL_SKPROG_MSG_INTERRUPTED, 0, nullptr);
    Run(1500);
    EXPECT_FALSE(RanOut());
}

TEST_F(GmCtlSkProgressTest, TheCompletedLookGlowsOverTheIconAndFades)
{
    const HFrame f = Make(0);
    ASSERT_NE(FrGetChildById(f, 0), 0u);
    FrSendMsg(f, GMCTL_SKPROG_MSG_COMPLETED, 0, nullptr);
    const HFrame glow = FrGetChildById(f, 1);
    ASSERT_NE(glow, 0u);
    EXPECT_FLOAT_EQ(FrGetAlpha(glow), 0.0f);
    // It rises towards its peak, never past it, and after the fade-in time
    // the frame timer turns it down to nothing.
    float top = 0;
    for (int i = 0; i < 4; ++i) {
        Step(50);
        RunTimers();
        top = std::max(top, FrGetAlpha(glow));
    }
    EXPECT_GT(top, 0.3f);
    EXPECT_LE(top, GMCTL_SK_GLOW_A.peak + 1e-4f);
    for (int i = 0; i < 30; ++i) {
        Step(50);
        RunTimers();
    }
    EXPECT_NEAR(FrGetAlpha(glow), 0.0f, 1e-3);
    // The interrupted look adds the other two glows.
    FrSendMsg(f, GMCTL_SKPROG_MSG_INTERRUPTED, 0, nullptr);
    EXPECT_NE(FrGetChildById(f, 2), 0u);
    EXPECT_NE(FrGetChildById(f, 3), 0u);
}

} // namespace
