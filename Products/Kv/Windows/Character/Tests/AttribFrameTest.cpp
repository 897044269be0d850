// The attributes window and its experience panel on the UI kit with the
// character kit's fakes: the experience bar against a model of the level
// curve, its caption and tip, the page kept across openings, the doll's
// settings and the profession line.
#include <gtest/gtest.h>

#include <sstream>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Windows/Character/AttribWindows.h"
#include "Products/Kv/Windows/Character/Tests/CharKit.h"
#include "TestSupport/KvTest.h"

namespace {

// The experience bar over a table of totals against a model of the level
// curve: level n starts at (300n + 1700)n up to level 21, then at
// 15000n - 147400, clamped to 32 bits.
TEST(AttribXp, BarFollowsTheLevelCurve)
{
    // The totals sit on both sides of the level starts: 2000 for level 1, 4600 for level 2, 7800
    // for level 3, 168000 for level 21 and 182600 for level 22, where the second formula takes
    // over. The last two lie near the 32-bit limit, where the next level's start is clamped.
    const std::vector<uint32_t> totals = {0,      1,      1999,   2000,   2001,   2500,    4599,     4600,
                                          7799,   7800,   100000, 167999, 168000, 182599,  182600,   1000000,
                                          5000000, 4294800000u, 4294967295u};
    std::ostringstream input;
    for (const uint32_t xp : totals) input << xp << "\n";
    // The model climbs one level at a time up to 40, then leaps to one short of the computed level
    // and steps again, so it cannot overshoot: 5000000 goes from 40 to 342, then to 343. It prints
    // the level's span, the part gained and the part left; 2500 gives 2600, 500 and 2100.
    const std::string script =
        "import sys\n"
        "def start(n):\n"
        "    v = (300 * n + 1700) * n if n <= 21 else 15000 * n - 147400\n"
        "    return min(v, 0xFFFFFFFF)\n"
        "for line in sys.stdin:\n"
        "    xp = int(line)\n"
        "    n = 0\n"
        "    while start(n + 1) <= xp and start(n + 1) != 0xFFFFFFFF:\n"
        "        n += 1 if n < 40 else max(1, (xp + 147400) // 15000 - n - 1)\n"
        "    s, e = start(n), start(n + 1)\n"
        "    print(e - s, xp - s, e - xp)\n";
    // One run of the script answers for all the totals, a line each in the order they were
    // written, so the loop must go through them in that same order.
    std::istringstream lines(KvRunPython(script, input.str()));
    for (const uint32_t xp : totals) {
        uint64_t maximum = 0, value = 0, left = 0;
        // Stops the test when the script's output is short or unreadable; comparing the zeros left
        // in the variables would only mislead.
        ASSERT_TRUE(lines >> maximum >> value >> left) << xp;
        const AttribXpBar bar = AttribXpBarOf(xp);
        EXPECT_EQ(bar.maximum, maximum) << xp;
        EXPECT_EQ(bar.value, value) << xp;
        EXPECT_EQ(bar.toNext, left) << xp;
    }
}

class AttribFrameTest : public CharTest {
protected:
    void SetUp() override
    {
        CharTest::SetUp();
        // The doll test expects this agent, and the profession test stores its values under it.
        WinKit().playerAgent = 42;
    }
    void TearDown() override
    {
        // The remembered page outlives the window: the next test starts as a run does.
        AttribSetRememberedPage(ATTRIB_PAGE_FACTIONS);
        CharTest::TearDown();
    }
    HFrame Open()
    {
        window = Make(AttributesWindowProc, 0, 0, 8, 300, 230);
        Step();
        return window;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    HFrame Bar() const { return FrGetChildById(Child(ATTRIB_CHILD_STATS), ATTRIB_STATS_BAR); }
    uint32_t BarWord(uint32_t message) const
    {
        // Stays 0 if the bar does not answer the message.
        uint32_t v = 0;
        FrSendMsg(Bar(), message, 0, &v);
        return v;
    }
    int32_t CurrentPage() const
    {
        // Starts at -1 so that an unanswered message is not taken for page 0.
        int32_t page = -1;
        FrSendMsg(Child(ATTRIB_CHILD_PAGES), CTL_PAGE_MSG_CURRENT, 0, &page);
        return page;
    }

    HFrame window = 0;
};

TEST_F(AttribFrameTest, ExperienceBarCaptionAndTipFollowTheTotal)
{
    CharKit().totals[0] = 2500;
    CharKit().totals[9] = 2;
    Open();
    // A total of 2500 lies in level 1, which runs from 2000 to 4600: the span is 2600 and the part
    // gained 500.
    EXPECT_EQ(BarWord(CTL_PROGRESS_MSG_GET_MAX), 2600u);
    EXPECT_EQ(BarWord(CTL_PROGRESS_MSG_GET_VALUE), 500u);
    EXPECT_EQ(UiKitDrawnTexts(Bar()), std::vector<std::u16string>{Decoded(TextEncodeIdArgs(776, 1, 2500, 0))});
    const HFrame tip = TipOver(Bar());
    ASSERT_NE(tip, 0u);
    // 2100 is what is missing from 2500 to 4600. The wording goes by totals[9], which is 2 here,
    // not by the level the curve gives.
    EXPECT_EQ(TipText(tip), Decoded(TextEncodeIdArgs(774, 1, 2100, 0))) << "level 2: the low levels' wording";

    // Another total changes nothing; total 0 refreshes the bar and the open tip.
    CharKit().totals[0] = 5000;
    FrUiBroadcast<UI_MSG_TOTAL>(5u);
    Step();
    // The stored total is already 5000, so a bar that refreshed on the broadcast for total 5 would
    // show 400 here.
    EXPECT_EQ(BarWord(CTL_PROGRESS_MSG_GET_VALUE), 500u);
    CharKit().totals[9] = 20;
    FrUiBroadcast<UI_MSG_TOTAL>(0u);
    Step();
    // 5000 lies between 4600 and 7800: a span of 3200, with 400 gained and 2800 left.
    EXPECT_EQ(BarWord(CTL_PROGRESS_MSG_GET_MAX), 3200u);
    EXPECT_EQ(BarWord(CTL_PROGRESS_MSG_GET_VALUE), 400u);
    // The tip opened earlier is read again without being reopened, so it must have followed the
    // broadcast. totals[9] is 20 now, which changes the wording although 5000 is still level 2 on
    // the curve.
    EXPECT_EQ(TipText(tip), Decoded(TextEncodeIdArgs(775, 1, 2800, 0))) << "from level 20: the high levels' wording";
    Leave();
}

TEST_F(AttribFrameTest, OpensOnTheFactionsAndKeepsThePageChosenLast)
{
    Open();
    // Holds whatever test ran before, because TearDown puts the remembered page back.
    EXPECT_EQ(CurrentPage(), ATTRIB_PAGE_FACTIONS);
    // A page's tab has the bitwise complement of the page's id, which keeps tabs and pages apart
    // under one parent: page 1 has its tab at -2.
    const HFrame titlesTab = FrGetChildById(Child(ATTRIB_CHILD_PAGES), ~ATTRIB_PAGE_TITLES);
    ASSERT_NE(titlesTab, 0u);
    FrSendMsg(titlesTab, CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    EXPECT_EQ(CurrentPage(), ATTRIB_PAGE_TITLES);
    FrDestroy(window);
    Open();
    EXPECT_EQ(CurrentPage(), ATTRIB_PAGE_TITLES) << "the page survives closing";
    FrSendMsg(FrGetChildById(Child(ATTRIB_CHILD_PAGES), ~ATTRIB_PAGE_COUNTER), CTL_BTN_MSG_CLICK, 0, nullptr);
    // Destroyed with no Step after the click, so the choice must be remembered without one.
    FrDestroy(window);
    Open();
    EXPECT_EQ(CurrentPage(), ATTRIB_PAGE_COUNTER);
}

TEST_F(AttribFrameTest, ShowsThePlayerInTheDollAndTheNameLine)
{
    Open();
    // The whole list is compared, so an extra call or another order fails too.
    EXPECT_EQ(CharKitCalls("doll"), (std::vector<std::string>{"doll agent 42", "doll view 0 1", "doll pose 0 0 14"}));
    EXPECT_EQ(CharKitCalls("CharCliGetPlayerName"), std::vector<std::string>{"CharCliGetPlayerName 4"});
    EXPECT_EQ(TextOf(Child(ATTRIB_CHILD_NAME)), Decoded(TextEncodeIdArgs(8, 7, u"Rowan Vale", 0)));
}

TEST_F(AttribFrameTest, ProfessionLineShowsBothOrThePrimaryAndFollowsOnlyThePlayer)
{
    struct Case {
        uint32_t primary, secondary;
    };
    // The cases cover both professions, the primary alone and neither; the last expects the empty
    // literal that want starts with.
    for (const Case c : {Case{1, 2}, Case{6, 0}, Case{10, 3}, Case{0, 0}}) {
        CharKit().professions[42] = {c.primary, c.secondary};
        Open();
        std::u16string want = Decoded(TextEncodeIdArgs(8, 7, u"", 0));
        if (c.secondary != 0)
            want = Decoded(TextEncodeIdArgs(767, 10, TextEncodeId(ConstGetProfessionValueA(c.primary)), 11,
                                            TextEncodeId(ConstGetProfessionValueA(c.secondary)), 0));
        else if (c.primary != 0)
            want = Decoded(TextEncodeId(ConstGetProfessionValueA(c.primary)));
        EXPECT_EQ(TextOf(Child(ATTRIB_CHILD_PROFESSIONS)), want) << c.primary << "/" << c.secondary;
        FrDestroy(window);
    }

    CharKit().professions[42] = {1, 2};
    Open();
    const std::u16string before = TextOf(Child(ATTRIB_CHILD_PROFESSIONS));
    CharKit().professions[42] = {4, 0};
    // The stored professions have already changed, so a line that refreshed without checking the
    // agent would show the new one and fail here.
    FrUiBroadcast<AV_MSG_CHAR_PROFESSIONS>({77u, 4u, 0u});
    EXPECT_EQ(TextOf(Child(ATTRIB_CHILD_PROFESSIONS)), before) << "another agent's professions";
    // No Step follows, so the line must change during the broadcast itself.
    FrUiBroadcast<AV_MSG_CHAR_PROFESSIONS>({42u, 4u, 0u});
    EXPECT_EQ(TextOf(Child(ATTRIB_CHILD_PROFESSIONS)), Decoded(TextEncodeId(ConstGetProfessionValueA(4))));
}

} // namespace
