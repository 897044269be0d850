// The mission progress bars: the items' placement (the stacking table), the
// bar value, items arriving and leaving with their fades, the captions and
// tooltips, the upright panel, and the eased bars of map 467 against the
// closed form of the critically damped spring. The objectives are the map
// client's real store, filled through its own entry points.
#include "Products/Kv/GameView/GmMissionProgress.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Progress/ProgressFakes.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// An encoded text of string id as the store keeps it (a copy of the words).
std::u16string Text(uint32_t id)
{
    const EncodedText t = TextEncodeId(id);
    return std::u16string(reinterpret_cast<const char16_t*>(t), TextLength(t));
}

class GmMissionProgressTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        ProgressFakeReset();
        MsCliObjectivesClear(MsCliCtx());
    }
    void Enter(uint32_t map)
    {
        HudEnterMap(map, 1);
        panel = FrCreate(parent, 0, 83, GmMissionProgressProc, 0, nullptr);
    }
    void Place(float x, float y, float w, float h)
    {
        const float pos[2] = {x, y}, size[2] = {w, h};
        FrSetPos(panel, pos, size);
        Steps(2);
    }
    static void Add(uint32_t slot, float fraction, const std::u16string& caption, const std::u16string& tip,
                    float rate = 0, uint32_t value = 0)
    {
        MsCliObjectiveAdd(MsCliCtx(), slot, caption.c_str(), tip.empty() ? nullptr : tip.c_str(), value,
                          Bits(rate), Bits(fraction), 0, 0);
    }
    HFrame Item(uint32_t slot) const { return FrGetChildById(panel, int32_t(slot)); }
    HFrame Control(uint32_t slot) const
    {
        const HFrame bar = FrGetChildById(Item(slot), GMMPROG_ITEM_BAR);
        return bar != 0 ? FrGetChildById(bar, GMMPROG_BAR_CONTROL) : 0;
    }
    uint32_t Value(uint32_t slot) const
    {
        uint32_t v = 0;
        FrSendMsg(Control(slot), CTL_PROGRESS_MSG_GET_VALUE, 0, &v);
        return v;
    }
    // Steps the clock by ms in frames of 20 ms.
    void Run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 20) Step(20);
    }
    HFrame panel = 0;
};

TEST(GmMissionProgressPlaceTest, StacksFromTheCornerNearestTheEdge)
{
    struct Case {
        float w, h;
        bool a, b;
        std::vector<float> sizes, corners;
    } const cases[] = {
        // Across, upper left: from the top down, 3 apart, at the left edge.
        {300, 100, false, true, {300, 20, 300, 20}, {0, 80, 0, 57}},
        // Across, lower right: from the bottom up, right-aligned.
        {300, 100, true, false, {200, 20, 250, 30}, {100, 0, 50, 23}},
        // Upright, lower left: from the left, 2 apart, on the bottom.
        {40, 200, true, true, {16, 200, 16, 150}, {0, 0, 18, 0}},
        // Upright, upper right: from the right, hanging from the top.
        {40, 200, false, false, {16, 200, 16, 150}, {24, 0, 6, 50}},
    };
    for (const Case& c : cases) {
        std::vector<float> corners(c.sizes.size(), -1);
        GmMissionProgressPlace(c.w, c.h, c.a, c.b, uint32_t(c.sizes.size() / 2), c.sizes.data(), corners.data());
        EXPECT_EQ(corners, c.corners) << c.w << "x" << c.h << " A" << c.a << " B" << c.b;
    }
}

TEST(GmMissionProgressBarValueTest, RoundsTheFractionOfTheRange)
{
    EXPECT_EQ(GmMissionProgressBarValue(0.5f), 1024u);
    EXPECT_EQ(GmMissionProgressBarValue(0.2f), 410u);   // 409.6
    EXPECT_EQ(GmMissionProgressBarValue(0.0001f), 0u);  // 0.2
    EXPECT_EQ(GmMissionProgressBarValue(-0.3f), 0u);
    EXPECT_EQ(GmMissionProgressBarValue(1.0f), 2048u);
    EXPECT_EQ(GmMissionProgressBarValue(std::nanf("")), 0u);
}

TEST_F(GmMissionProgressTest, ItemsArriveAndLeaveWithTheirFades)
{
    Enter(5);
    Place(10, 10, 300, 100);
    Add(3, 0.25f, Text(700), Text(701), 0.0f, 2);
    const HFrame item = Item(3);
    ASSERT_NE(item, 0u);
    EXPECT_FLOAT_EQ(FrGetAlpha(item), 0.0f);
    EXPECT_EQ(Value(3), 512u);
    EXPECT_NE(FrHasTip(item), 0u);
    Run(100);
    EXPECT_NEAR(FrGetAlpha(item), 0.5f, 0.15f);
    Run(140);
    EXPECT_FLOAT_EQ(FrGetAlpha(item), 1.0f);
    // The caption shows the first text; the bar follows the store's updates.
    const UiKitNode n = UiKitSnapshot(item);
    const UiKitNode* caption = UiKitQuery(n, {GMMPROG_ITEM_CAPTION});
    ASSERT_NE(caption, nullptr);
    ASSERT_FALSE(caption->texts.empty());
    EXPECT_EQ(caption->texts[0], u"T700{}");
    MsCliObjectiveUpdate(MsCliCtx(), 3, 0, Bits(0.0f), Bits(0.75f), 0, 0);
    EXPECT_EQ(Value(3), 1536u);
    // An objective without a second text has no tooltip.
    Add(4, 0.5f, Text(702), u"");
    ASSERT_NE(Item(4), 0u);
    EXPECT_EQ(FrHasTip(Item(4)), 0u);
    // Leaving: from 1 to 0 over 0.4 s, then gone; a second objective stays.
    Run(240);
    MsCliObjectiveRemove(MsCliCtx(), 3);
    EXPECT_FLOAT_EQ(FrGetAlpha(item), 1.0f);
    Run(200);
    ASSERT_NE(Item(3), 0u);
    EXPECT_NEAR(FrGetAlpha(item), 0.5f, 0.15f);
    Run(300);
    EXPECT_EQ(Item(3), 0u);
    EXPECT_NE(Item(4), 0u);
    // A removal for a slot without item does nothing.
    HudBroadcast(UI_MSG_OBJECTIVE_REMOVING, uint32_t(9));
    EXPECT_NE(Item(4), 0u);
}

TEST_F(GmMissionProgressTest, AcrossPanelStacksCaptionedBarsUprightPanelHidesCaptions)
{
    Enter(5);
    // The parent's client size in frame units.
    float parentSize[2];
    FrGetGeometry(parent, nullptr, parentSize, nullptr, nullptr);
    // Upper left: flag B, not flag A: stacked from the top down.
    Place(10, parentSize[1] - 150, 300, 100);
    Add(1, 0.5f, Text(700), Text(701));
    Add(2, 0.5f, Text(702), Text(703));
    Steps(3);
    UiKitNode p = UiKitSnapshot(panel);
    const UiKitNode* first = UiKitQuery(p, {1});
    const UiKitNode* second = UiKitQuery(p, {2});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(first->rect[0], p.rect[0]);
    EXPECT_FLOAT_EQ(first->rect[3], p.rect[3]);
    EXPECT_FLOAT_EQ(second->rect[3], first->rect[1] - 3);
    EXPECT_FLOAT_EQ(first->rect[2] - first->rect[0], 300);
    // The bar is 16 high under its caption, which shows.
    const UiKitNode* bar = UiKitQuery(*first, {GMMPROG_ITEM_BAR});
    const UiKitNode* caption = UiKitQuery(*first, {GMMPROG_ITEM_CAPTION});
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(caption, nullptr);
    EXPECT_FLOAT_EQ(bar->rect[3] - bar->rect[1], 16);
    EXPECT_FLOAT_EQ(bar->rect[1], first->rect[1]);
    EXPECT_TRUE(caption->shown);
    EXPECT_GT(caption->rect[3] - caption->rect[1], 0);

    // Upright, lower right: bars side by side from the right, 2 apart, on
    // the bottom, 16 wide, captions hidden.
    Place(parentSize[0] - 60, 10, 50, 200);
    Steps(3);
    p = UiKitSnapshot(panel);
    first = UiKitQuery(p, {1});
    second = UiKitQuery(p, {2});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(first->rect[2], p.rect[2]);
    EXPECT_FLOAT_EQ(first->rect[2] - first->rect[0], 16);
    EXPECT_FLOAT_EQ(second->rect[2], first->rect[0] - 2);
    EXPECT_FLOAT_EQ(first->rect[1], p.rect[1]);
    EXPECT_FLOAT_EQ(first->rect[3] - first->rect[1], 200);
    EXPECT_FALSE(UiKitQuery(*first, {GMMPROG_ITEM_CAPTION})->shown);
}

TEST_F(GmMissionProgressTest, EasedBarsFollowTheCriticallyDampedSpring)
{
    Enter(GMMPROG_EASED_MAP);
    Place(10, 10, 300, 100);
    Add(0, 0.2f, Text(700), u"");
    const HFrame bar = FrGetChildById(Item(0), GMMPROG_ITEM_BAR);
    ASSERT_NE(bar, 0u);
    // The bar starts at 0 and settles at the target.
    EXPECT_EQ(Value(0), 0u);
    // The framework's time broadcast {smoothed, raw seconds}, to the bar alone
    // in steps of exactly 1/60 s.
    const auto Tick = [](HFrame frame) {
        const float times[2] = {1.0f / 60, 1.0f / 60};
        FrSendFrameMsg(FrResolve(frame), FR_MSG_TIME, reinterpret_cast<uintptr_t>(times), nullptr);
    };
    for (int i = 0; i < 600; ++i) Tick(bar);
    EXPECT_EQ(Value(0), 410u);
    // A jump to 0.8: after one second the closed form of the critically
    // damped spring with w = 2 / 0.5 from rest, x(t) = 0.8 - 0.6 (1 + w t) e^(-w t),
    // and never past the target on the way.
    MsCliObjectiveUpdate(MsCliCtx(), 0, 0, Bits(0.0f), Bits(0.8f), 0, 0);
    uint32_t previous = Value(0);
    for (int i = 0; i < 60; ++i) {
        Tick(bar);
        const uint32_t v = Value(0);
        EXPECT_GE(v, previous);
        EXPECT_LE(v, GmMissionProgressBarValue(0.8f));
        previous = v;
    }
    const double w = 4, t = 1;
    const double expected = 0.8 - 0.6 * (1 + w * t) * std::exp(-w * t);
    EXPECT_NEAR(Value(0) / 2048.0, expected, 1e-3);
    EXPECT_NEAR(Value(0) / 2048.0, 0.745, 1e-3);

    // Removed while it fades out: the bar keeps easing on its last values.
    MsCliObjectiveRemove(MsCliCtx(), 0);
    for (int i = 0; i < 12; ++i) Tick(bar);
    EXPECT_GT(Value(0), previous);
    EXPECT_LE(Value(0), GmMissionProgressBarValue(0.8f));
}

} // namespace
