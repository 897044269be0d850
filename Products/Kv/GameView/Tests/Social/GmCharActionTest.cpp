// The character action button over the real frame framework, driven by
// pointer events through the framework's own mouse handler: which actions
// the pop-up offers, where it opens, choosing by click and by press, drag
// and release, and the name in the entries' texts.
#include "Products/Kv/GameView/GmCharAction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Social/SocialKit.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr int32_t kButtonId = 40;

class GmCharActionTest : public HudKitTest {
protected:
    // The parent's notifications are kept outside the fixture, so they are cleared here; otherwise
    // Chosen could count those of an earlier test.
    void SetUp() override
    {
        HudKitTest::SetUp();
        HudParentNotifies().clear();
    }
    void TearDown() override
    {
        // A test may have destroyed the button itself, hence the validity check before destroying
        // it here.
        if (button != 0 && FrIsValid(button) != 0) FrDestroy(button);
        HudKitTest::TearDown();
    }
    // The param struct lives only for this call, so the button's procedure has to read it while
    // FrCreate runs. The Step lets the new position take effect before a test asks for the
    // button's centre.
    void Make(uint32_t mask, const char16_t* name = u"Tam Ashby")
    {
        const GmCharActionParam param{mask, name};
        button = FrCreate(parent, 0, kButtonId, GmCharActionProc, reinterpret_cast<uintptr_t>(&param), nullptr);
        const float pos[2] = {100, 60};
        const float size[2] = {16, 16};
        FrSetPos(button, pos, size);
        Step();
    }
    // Looked up afresh at each call, because the pop-up comes and goes with the presses; 0 means
    // it is not open.
    HFrame Popup() const { return FrGetChildById(button, GM_CHAR_ACTION_POPUP); }
    void PressButton()
    {
        float c[2];
        SocialCentre(button, c);
        SocialMouseDown(c[0], c[1]);
        Step();
    }
    void ReleaseButton()
    {
        float c[2];
        SocialCentre(button, c);
        SocialMouseUp(c[0], c[1]);
        Step();
    }
    // The entry's rectangle holds two opposite corners, so the mean of each pair is its centre.
    // The result goes to the mouse helpers unchanged. The pop-up must be open.
    void EntryCentre(int32_t action, float* out) const
    {
        float r[4];
        CtlFrameListGetFrameRect(Popup(), action, r);
        out[0] = (r[0] + r[2]) / 2;
        out[1] = (r[1] + r[3]) / 2;
    }
    // The actions chosen (notification 9 to the parent), in order.
    static std::vector<uintptr_t> Chosen()
    {
        std::vector<uintptr_t> out;
        for (const HudNotify& n : HudParentNotifies())
            if (n.childId == kButtonId && n.code == GM_CHAR_ACTION_CHOSEN) out.push_back(n.arg);
        return out;
    }
    std::vector<int32_t> Entries() const
    {
        std::vector<int32_t> ids;
        // Walks the entries in creation order, so comparing the result with a list checks the
        // order as well as the set.
        for (HFrame e = FrGetRelated(Popup(), FR_REL_FIRST_CREATED); e != 0; e = FrGetRelated(Popup(), FR_REL_NEXT_CREATED, e))
            ids.push_back(FrGetChildId(e));
        return ids;
    }

    HFrame button = 0;
};

TEST_F(GmCharActionTest, AMaskWithoutActionsZeroToFourNeverOpens)
{
    // Bits 0 to 4 are clear in each of these masks: 0x20 is bit 5 alone, and 0xFFFFFFE0 sets every
    // bit from 5 up.
    for (const uint32_t mask : {0u, 0x20u, 0xE0u, 0xFFFFFFE0u}) {
        SCOPED_TRACE(mask);
        Make(mask);
        PressButton();
        ReleaseButton();
        EXPECT_EQ(Popup(), HFrame(0));
        // A second press shows that the first one did not leave the button half open.
        PressButton();
        EXPECT_EQ(Popup(), HFrame(0));
        ReleaseButton();
        FrDestroy(button);
        // Clearing the handle keeps TearDown away from a frame that is already gone.
        button = 0;
    }
    EXPECT_TRUE(Chosen().empty());
}

TEST_F(GmCharActionTest, ThePopupListsTheSetBitsInOrderAboveTheButton)
{
    // 0x1D is bits 0, 2, 3 and 4, and 0x40 is bit 6. Bit 1 is left out to show that a gap is
    // skipped, and bit 6 to show that higher bits add no entry.
    Make(0x1D | 0x40);
    PressButton();
    ASSERT_NE(Popup(), HFrame(0));
    EXPECT_EQ(Entries(), (std::vector<int32_t>{0, 2, 3, 4}));
    // Indexed by entry id: entry 0 has text 443, while entries 1 to 4 have 439 to 442. The text of
    // entry 1 is not reached with this mask.
    const char* texts[5] = {"id(443, str7=\"Tam Ashby\")", "id(439, str7=\"Tam Ashby\")", "id(440, str7=\"Tam Ashby\")",
                            "id(441, str7=\"Tam Ashby\")", "id(442, str7=\"Tam Ashby\")"};
    for (const int32_t id : Entries()) {
        SCOPED_TRACE(id);
        EXPECT_EQ(SocialTextOf(FrGetChildById(FrGetChildById(Popup(), id), 0), false), texts[id]);
    }
    float b[4], p[4];
    SocialRect(button, b);
    SocialRect(Popup(), p);
    // Larger y is higher on the screen, so the pop-up's low edge p[1] must not lie below the
    // button's high edge b[3]; 0.01 allows for rounding.
    EXPECT_GE(p[1], b[3] - 0.01f) << "the pop-up stands above the button: " << p[0] << "," << p[1] << "," << p[2] << "," << p[3] << " over " << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
    EXPECT_GT(p[3] - p[1], 0.0f);
    ReleaseButton();
    // Letting go without a drag must leave the pop-up open for a later click.
    EXPECT_NE(Popup(), HFrame(0));
}

TEST_F(GmCharActionTest, PressDragOntoAnEntryAndReleaseChoosesIt)
{
    Make(0x07);
    PressButton();
    ASSERT_NE(Popup(), HFrame(0));
    float target[2];
    EntryCentre(2, target);
    float start[2];
    SocialCentre(button, start);
    // A small move first (below 4 units) highlights nothing.
    SocialMouseMove(start[0] + 1, start[1] + 2, 1);
    // The final 1 says the button is still held, which makes this move a drag.
    SocialMouseMove(target[0], target[1], 1);
    Step();
    // The entry under the pointer is highlighted: text bytes 184, 234, 255, 255.
    for (const int32_t id : {0, 1, 2}) {
        uint32_t colour = 0;
        FrSendMsg(FrGetChildById(FrGetChildById(Popup(), id), 0), CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
        EXPECT_EQ(colour, id == 2 ? 0xFFB8EAFFu : 0xFFF0F0F0u) << id;
    }
    SocialMouseUp(target[0], target[1]);
    Step();
    EXPECT_EQ(Chosen(), (std::vector<uintptr_t>{2}));
    EXPECT_EQ(Popup(), HFrame(0));
}

TEST_F(GmCharActionTest, AShortPressChoosesNothingAndLeavesThePopupForAClick)
{
    Make(0x1F);
    PressButton();
    float start[2];
    SocialCentre(button, start);
    SocialMouseMove(start[0] + 2, start[1] + 3, 1);   // 13 < 16: not a drag
    ReleaseButton();
    EXPECT_TRUE(Chosen().empty());
    ASSERT_NE(Popup(), HFrame(0));
    float entry[2];
    EntryCentre(3, entry);
    // This move has no button held: the choice now comes from a separate click on the entry.
    SocialMouseMove(entry[0], entry[1], 0);
    SocialMouseDown(entry[0], entry[1]);
    SocialMouseUp(entry[0], entry[1]);
    Step();
    EXPECT_EQ(Chosen(), (std::vector<uintptr_t>{3}));
    EXPECT_EQ(Popup(), HFrame(0));
}

TEST_F(GmCharActionTest, ReleasingAfterADragOutsideEveryEntryChoosesNothing)
{
    Make(0x1F);
    PressButton();
    float start[2];
    SocialCentre(button, start);
    // The point is 120 to the right and 40 below the button, while the pop-up stands above it. The
    // squared distance, 14400 + 1600 = 16000, is far past 16, so this counts as a drag.
    const float away[2] = {start[0] + 120, start[1] - 40};
    SocialMouseMove(away[0], away[1], 1);
    SocialMouseUp(away[0], away[1]);
    Step();
    EXPECT_TRUE(Chosen().empty());
}

TEST_F(GmCharActionTest, PressingAgainClosesThePopup)
{
    Make(0x03);
    PressButton();
    ReleaseButton();
    ASSERT_NE(Popup(), HFrame(0));
    // This press closes the pop-up, and the release after it must not open it again.
    PressButton();
    ReleaseButton();
    EXPECT_EQ(Popup(), HFrame(0));
    EXPECT_TRUE(Chosen().empty());
}

TEST_F(GmCharActionTest, LongNamesAreCutToNineteenCharacters)
{
    struct Case {
        const char16_t* name;
        const char* text;
    };
    // The cases sit on both sides of the limit: 18 and 19 characters pass whole, 20 loses its
    // final t, and the alphabet loses everything after s.
    const Case cases[] = {
        {u"Abcdefghijklmnopqr", "id(443, str7=\"Abcdefghijklmnopqr\")"},      // 18
        {u"Abcdefghijklmnopqrs", "id(443, str7=\"Abcdefghijklmnopqrs\")"},    // 19
        {u"Abcdefghijklmnopqrst", "id(443, str7=\"Abcdefghijklmnopqrs\")"},   // 20
        {u"Abcdefghijklmnopqrstuvwxyz", "id(443, str7=\"Abcdefghijklmnopqrs\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Make(0x01, c.name);
        PressButton();
        ASSERT_NE(Popup(), HFrame(0));
        EXPECT_EQ(SocialTextOf(FrGetChildById(FrGetChildById(Popup(), 0), 0), false), c.text);
        ReleaseButton();
        FrDestroy(button);
        button = 0;
        Step();
    }
}

} // namespace
