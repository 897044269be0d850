// The level progress bar: the bar's value and maximum against the level
// table (the fill fraction inside the level, a full bar at the cap), the
// caption of total 9 and the button it brings, the button's place beside the
// bar on the side facing the middle of the screen, its click, the bar's
// click and call-out, and the measure. The character client's totals and
// level table are scripted (ProgressFakes.cpp); the stat bar, the text
// button and the framework are the real ones.
#include "Products/Kv/GameView/GmLevelProgress.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Progress/ProgressFakes.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

namespace {

constexpr uint32_t kLvPlayer = 2;
constexpr uint32_t kLvAgent = 40;

class GmLevelProgressTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        ProgressFakeReset();
        HudEnterMap(1, kLvPlayer);
        HudSetOwnCharacter(kLvPlayer, kLvAgent);
        ProgressFake().levelStarts = {1000, 3000, 6000};
    }
    HFrame Create(float x, float y, float w, float h)
    {
        panel = FrCreate(parent, 0, 78, GmLevelProgressProc, 0, nullptr);
        const float pos[2] = {x, y}, size[2] = {w, h};
        FrSetPos(panel, pos, size);
        Step();
        return panel;
    }
    HFrame Bar() const { return FrGetChildById(panel, GMLEVEL_CHILD_BAR); }
    HFrame Button() const { return FrGetChildById(panel, GMLEVEL_CHILD_BUTTON); }
    uint32_t BarValue() const
    {
        uint32_t v = 0;
        FrSendMsg(Bar(), CTL_PROGRESS_MSG_GET_VALUE, 0, &v);
        return v;
    }
    uint32_t BarMax() const
    {
        uint32_t v = 0;
        FrSendMsg(Bar(), CTL_PROGRESS_MSG_GET_MAX, 0, &v);
        return v;
    }
    std::u16string BarText() const
    {
        const UiKitNode n = UiKitSnapshot(Bar());
        std::u16string all;
        for (const auto& t : n.texts) all += t;
        for (const auto& c : n.children)
            for (const auto& t : c.texts) all += t;
        return all;
    }
    // The preference module broadcasts a flag that changed (the kit's
    // preference fake only stores it).
    static void PrefChanged(uint32_t index)
    {
        const PrefMsgValue pref{index, PrefGetFlag(index)};
        HudBroadcast(PREF_MSG_FLAG, pref);
    }
    HFrame panel = 0;
};

TEST(GmLevelProgressValueTest, FillInsideTheLevel)
{
    struct Case {
        uint32_t xp, start, next, value, maximum;
    } const cases[] = {
        {1500, 1000, 3000, 500, 2000},
        {1000, 1000, 3000, 0, 2000},
        {2999, 1000, 3000, 1999, 2000},
        {7000, 6000, 0xFFFFFFFFu, 1, 1},   // the level cap: full
        {500, 1000, 3000, 0, 2000},        // below the range (outside data): empty, no wrap
        {4000, 1000, 3000, 2000, 2000},    // above it: full
        {5, 7, 7, 1, 1},                   // an empty range: full, no division by 0
    };
    for (const Case& c : cases) {
        const GmLevelBarValue v = GmLevelProgressValue(c.xp, c.start, c.next);
        EXPECT_EQ(v.value, c.value) << c.xp;
        EXPECT_EQ(v.maximum, c.maximum) << c.xp;
    }
}

TEST(GmLevelProgressMeasureTest, ThicknessIsEightPercentOfTheLength)
{
    struct Case {
        float w, h, mw, mh;
    } const cases[] = {
        {1000, 40, 1000, 40},   // 80 capped by the offered 40
        {40, 30, 40, 4},        // 3.2 raised to 4
        {300, 100, 300, 24},
        {30, 500, 30, 500},     // vertical: 40 capped by 30
        {100, 400, 32, 400},
        {10, 20, 4, 20},
    };
    for (const Case& c : cases) {
        float size[2] = {-1, -1};
        GmLevelProgressMeasure(c.w, c.h, size);
        EXPECT_FLOAT_EQ(size[0], c.mw) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(size[1], c.mh) << c.w << "x" << c.h;
    }
}

TEST_F(GmLevelProgressTest, BarShowsExperienceInsideTheLevelAndTotalNine)
{
    ProgressFake().totals = {{0, 1750}, {9, 12}};
    Create(10, 10, 200, 16);
    ASSERT_NE(Bar(), 0u);
    EXPECT_EQ(BarMax(), 2000u);
    EXPECT_EQ(BarValue(), 750u);
    const std::u16string first = BarText();
    // Text 821 with numeric parameter 1 = 12 (the decoder double's words in hex).
    EXPECT_NE(first.find(u"T821{0101 010c}"), std::u16string::npos) << std::string(first.begin(), first.end());
    EXPECT_EQ(Button(), 0u);   // preference 49 clear
    EXPECT_EQ(PrefGetFlag(GMLEVEL_PREF_BUTTON), 0u);

    // Experience changes: index 0 refreshes the bar, not the text.
    ProgressFake().totals = {{0, 3600}, {9, 15}};
    StateMsgBroadcastValue(UI_MSG_TOTAL, 0);
    Step();
    EXPECT_EQ(BarMax(), 3000u);
    EXPECT_EQ(BarValue(), 600u);
    EXPECT_EQ(PrefGetFlag(GMLEVEL_PREF_BUTTON), 0u);
    const std::u16string before = BarText();
    // Index 9 rewrites the text and sets preference 49; other indices do nothing.
    StateMsgBroadcastValue(UI_MSG_TOTAL, 3);
    EXPECT_EQ(PrefGetFlag(GMLEVEL_PREF_BUTTON), 0u);
    StateMsgBroadcastValue(UI_MSG_TOTAL, 9);
    Step();
    EXPECT_EQ(PrefGetFlag(GMLEVEL_PREF_BUTTON), 1u);
    EXPECT_NE(BarText(), before);
    EXPECT_NE(BarText().find(u"T821{0101 010f}"), std::u16string::npos);

    // The cap: a full bar of maximum 1.
    ProgressFake().totals = {{0, 9000}};
    StateMsgBroadcastValue(UI_MSG_TOTAL, 0);
    EXPECT_EQ(BarMax(), 1u);
    EXPECT_EQ(BarValue(), 1u);
}

TEST_F(GmLevelProgressTest, ButtonLivesWithPreferenceFortyNine)
{
    HudFake().prefFlags[GMLEVEL_PREF_BUTTON] = 1;
    Create(10, 10, 200, 16);
    const HFrame button = Button();
    ASSERT_NE(button, 0u);
    HudParentNotifies().clear();
    FrSendMsg(button, CTL_TEXTBTN_MSG_CLICK, 0, nullptr);
    Step();
    ASSERT_FALSE(HudParentNotifies().empty());
    EXPECT_EQ(HudParentNotifies().back().childId, 78);
    EXPECT_EQ(HudParentNotifies().back().code, 6u);
    EXPECT_EQ(PrefGetFlag(GMLEVEL_PREF_BUTTON), 0u);
    PrefChanged(GMLEVEL_PREF_BUTTON);
    Step();
    EXPECT_EQ(Button(), 0u);
    // Other preferences leave it; 49 set brings it back once.
    HudFake().prefFlags[50] = 1;
    PrefChanged(50);
    EXPECT_EQ(Button(), 0u);
    HudFake().prefFlags[GMLEVEL_PREF_BUTTON] = 1;
    PrefChanged(GMLEVEL_PREF_BUTTON);
    PrefChanged(GMLEVEL_PREF_BUTTON);
    ASSERT_NE(Button(), 0u);
    uint32_t buttons = 0;
    for (const UiKitNode& c : UiKitSnapshot(panel).children) buttons += c.childId == GMLEVEL_CHILD_BUTTON ? 1 : 0;
    EXPECT_EQ(buttons, 1u);
    // Spending the free points to nothing retires it.
    const uint32_t points[2] = {kLvAgent, 0};
    HudBroadcast(UI_MSG_ATTRIB_POINTS, points);
    EXPECT_EQ(PrefGetFlag(GMLEVEL_PREF_BUTTON), 0u);
}

TEST_F(GmLevelProgressTest, ButtonStandsOnTheSideFacingTheMiddle)
{
    // The parent's client size in frame units (not the screen's pixels).
    float parentSize[2];
    FrGetGeometry(parent, nullptr, parentSize, nullptr, nullptr);
    const float W = parentSize[0], H = parentSize[1];
    struct Case {
        float x, y, w, h;
        bool above;        // the button stands above the bar
        bool atLeft;       // full width from the bar's left edge, else centred
    } const cases[] = {
        {20, 10, 200, 16, true, true},                 // lower half: above, full width
        {20, H - 40, 200, 16, false, true},            // upper half: below
        {W - 230, H / 2 + 10, 200, 16, false, true},   // just above the middle: below
        {W / 2, 40, 12, 150, true, false},             // vertical, lower half: centred above
    };
    HudFake().prefFlags[GMLEVEL_PREF_BUTTON] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        Create(c.x, c.y, c.w, c.h);
        Steps(2);
        const UiKitNode p = UiKitSnapshot(panel);
        const UiKitNode* b = UiKitQuery(p, {GMLEVEL_CHILD_BUTTON});
        ASSERT_NE(b, nullptr);
        const float bh = b->rect[3] - b->rect[1];
        const float bw = b->rect[2] - b->rect[0];
        EXPECT_GT(bh, 0.0f);
        if (c.above) EXPECT_FLOAT_EQ(b->rect[1], p.rect[3] + 1);
        else EXPECT_FLOAT_EQ(b->rect[3], p.rect[1] - 1);
        if (c.atLeft) {
            EXPECT_FLOAT_EQ(b->rect[0], p.rect[0]);
            EXPECT_FLOAT_EQ(bw, c.w);
        } else {
            EXPECT_NEAR((b->rect[0] + b->rect[2]) / 2, (p.rect[0] + p.rect[2]) / 2, 0.01f);
        }
        FrDestroy(panel);
        Step();
    }
}

TEST_F(GmLevelProgressTest, BarClickSelectsTheOwnAvatarAndCallsOut)
{
    Create(10, 10, 200, 16);
    struct Case {
        uint32_t button;
        bool avatar, key;
        bool selects, callsOut;
    } const cases[] = {
        {0, true, false, true, false},
        {0, true, true, true, true},
        {0, false, true, false, true},
        {1, true, true, false, false},
    };
    for (const Case& c : cases) {
        HudFake().calls.clear();
        ProgressFake().callOuts.clear();
        if (c.avatar) HudFake().avatars.insert(kLvAgent);
        else HudFake().avatars.erase(kLvAgent);
        ProgressFake().callKey = c.key;
        FrMouseRecord press{};
        press.button = c.button;
        FrNotify(FrResolve(Bar()), FR_NOTIFY_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), 0);
        const bool selected = !HudFake().calls.empty() && HudFake().calls.back() == "AvSelectSetFirst(40)";
        EXPECT_EQ(selected, c.selects) << c.button << c.avatar << c.key;
        if (c.callsOut) {
            ASSERT_EQ(ProgressFake().callOuts.size(), 1u);
            EXPECT_EQ(ProgressFake().callOuts[0], (std::vector<uint32_t>{2, kLvAgent}));
        } else {
            EXPECT_TRUE(ProgressFake().callOuts.empty());
        }
    }
}

} // namespace
