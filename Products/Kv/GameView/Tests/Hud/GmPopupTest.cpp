// The notice and hint popups in their frame queues on the manual clock:
// show times from the reading time (0.075 s a character + 1 s) or the given
// time, the fades and removal, the queue's early retirement, the hint's
// skill icon rule, the side of its icon and its shown broadcast; and the
// game view's handlers that add them.
#include "Products/Kv/GameView/GmPopup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

namespace {

// Pushes notices and hints through two frame queues and follows them on a clock the tests move by
// hand. A test sends a create record to a queue, steps frames, then reads back the popup's show
// time, opacity, children and geometry. Hints also announce themselves by a broadcast, which a
// hidden listener frame stores in the list below. That list outlives a test, so the fixture
// empties it before the next one starts.
std::vector<uint32_t> g_hintKinds;

// Stores the first 32-bit word the broadcast's argument points to, which the tests compare with
// the last field of the hint record (3 and 18). A null argument is skipped, and the message still
// goes on to the base procedure.
uint32_t HintListener(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GMPOPUP_MSG_HINT_SHOWN && arg != 0)
        g_hintKinds.push_back(*reinterpret_cast<const uint32_t*>(arg));
    return FrCallBaseProc(record, arg, out);
}

class GmPopupTest : public HudKitTest {
protected:
    // The listener is created and registered before a test can make a hint, so the first shown
    // broadcast is already caught.
    void SetUp() override
    {
        HudKitTest::SetUp();
        g_hintKinds.clear();
        notices = FrCreate(parent, 0, 95, UiFrameQueueProc, 0, u"NotifyText");
        hints = FrCreate(parent, 0, 94, UiFrameQueueProc, 2, u"Hint");
        listener = FrCreate(parent, FR_STYLE_HIDDEN, 500, HintListener, 0, nullptr);
        FrRegisterMsg(listener, GMPOPUP_MSG_HINT_SHOWN);
    }
    // Goes through the queue's own create message, so the notice takes its turn like a queued
    // child. The frame comes back through the out pointer; 0 means the queue wrote none.
    HFrame Notice(EncodedText text, int32_t id = 0)
    {
        const UiChildCreateRecord create{0, id, GmNotifyTextProc, reinterpret_cast<uintptr_t>(text)};
        HFrame made = 0;
        FrSendMsg(notices, UI_QUEUE_CREATE, reinterpret_cast<uintptr_t>(&create), &made);
        return made;
    }
    HFrame Hint(const GmHintRecord& record)
    {
        const UiChildCreateRecord create{0, int32_t(record.key), GmHintProc, reinterpret_cast<uintptr_t>(&record)};
        HFrame made = 0;
        FrSendMsg(hints, UI_QUEUE_CREATE, reinterpret_cast<uintptr_t>(&create), &made);
        return made;
    }
    // Starts from -1, which is no valid time, so a popup that leaves the message unanswered cannot
    // pass for one with a show time of 0.
    static float ShowTime(HFrame popup)
    {
        float t = -1;
        FrSendMsg(popup, GMPOPUP_MSG_SHOW_TIME, 0, &t);
        return t;
    }
    // Counts up to the first zero word or the end of the array, so a terminator inside the array
    // does not lengthen the reading time.
    static size_t DisplayLength(HFrame text)
    {
        TArray<char16_t> display;
        FrSendMsg(text, CTL_TEXT_MSG_GET_DISPLAY, 0, &display);
        size_t n = 0;
        while (n < display.Count() && display[n] != 0) ++n;
        return n;
    }
    // Runs until ms milliseconds of the test have passed since the mark.
    void RunTo(uint32_t ms)
    {
        // Stops at the last whole 50 ms step that does not pass the mark: RunTo(4975) ends at
        // 4950. Marks are absolute, so a mark at or before the present time does nothing.
        while (elapsed + 50 <= ms) {
            Step(50);
            elapsed += 50;
        }
    }
    HFrame notices = 0, hints = 0, listener = 0;
    uint32_t elapsed = 0;
};

// The reading-time rule on a short and a long text, with the timeline of
// the fades: in over the first second, out over the second after the stay.
TEST_F(GmPopupTest, NoticeStaysTheLongerOfReadingTimePlusOneAndFourSecondsThenFadesAndGoes)
{
    std::vector<TextParam> params{TextParam::String(7, u"a rather longer notice text for the reader")};
    // The second round needs the first notice gone, because a notice still holding the turn would
    // keep the new one from being current.
    for (const EncodedText text : {TextEncodeId(1735), TextEncodeIdPairs(1736, params.data(), 1)}) {
        elapsed = 0;
        const HFrame notice = Notice(text);
        ASSERT_NE(notice, 0u);
        Step(0);
        const size_t n = DisplayLength(FrGetChildById(notice, 0));
        ASSERT_GT(n, 0u);
        // The second 1.0 is the extra second on top of the reading time. A display of 20
        // characters gives 1.5 + 2 = 3.5 and is raised to 4; one of 40 gives 3 + 2 = 5 and stays.
        const float expected = std::max(0.075f * float(n) + 1.0f + 1.0f, 4.0f);
        EXPECT_NEAR(ShowTime(notice), expected, 1e-4) << n;
        EXPECT_EQ(UiFrameQueueCurrent(), notice);
        RunTo(500);
        EXPECT_GT(FrGetAlpha(notice), 0.3f);
        EXPECT_LT(FrGetAlpha(notice), 0.7f);
        const uint32_t stay = uint32_t(expected * 1000);
        RunTo(stay - 100);
        ASSERT_EQ(FrIsValid(notice), 1u);
        EXPECT_FLOAT_EQ(FrGetAlpha(notice), 1.0f);
        RunTo(stay + 500);
        ASSERT_EQ(FrIsValid(notice), 1u);
        EXPECT_LT(FrGetAlpha(notice), 0.8f);
        // The turn passes on when the stay ends, while the old notice is still a valid frame and
        // fading.
        EXPECT_NE(UiFrameQueueCurrent(), notice);
        RunTo(stay + 1200);
        EXPECT_EQ(FrIsValid(notice), 0u);
    }
}

TEST_F(GmPopupTest, AHintWithAGivenTimeShowsWithoutWaitingForTextAndStaysThatPlusOne)
{
    // The fields are key, text, picture file, time in milliseconds and kind. With 15000 the stay
    // is 15 + 1 = 16 s: whole at 15.9, fading at 16.5, gone by 17.2.
    const GmHintRecord record{7, nullptr, 0, 15000, 3};
    const HFrame hint = Hint(record);
    ASSERT_NE(hint, 0u);
    Step(0);
    EXPECT_EQ(UiFrameQueueCurrent(), hint);
    EXPECT_EQ(g_hintKinds, (std::vector<uint32_t>{3}));
    RunTo(15900);
    ASSERT_EQ(FrIsValid(hint), 1u);
    EXPECT_FLOAT_EQ(FrGetAlpha(hint), 1.0f);
    RunTo(16500);
    EXPECT_LT(FrGetAlpha(hint), 1.0f);
    RunTo(17200);
    EXPECT_EQ(FrIsValid(hint), 0u);
}

TEST_F(GmPopupTest, AHintWithoutATimeWaitsForItsTextAndStaysTheReadingTimePlusOne)
{
    const GmHintRecord record{8, reinterpret_cast<const char16_t*>(TextEncodeId(2243)), 0, 0, 18};
    const HFrame hint = Hint(record);
    Step(0);
    ASSERT_NE(FrGetChildById(hint, GMHINT_CHILD_TEXT), 0u);
    TArray<char16_t> display;
    FrSendMsg(FrGetChildById(hint, GMHINT_CHILD_TEXT), 66, 0, &display);
    size_t n = 0;
    while (n < display.Count() && display[n] != 0) ++n;
    ASSERT_GT(n, 0u);
    // Reading time plus one second, without the notice's further second or its minimum of four: 20
    // characters would give 2.5 s.
    EXPECT_NEAR(ShowTime(hint), 0.075f * float(n) + 1.0f, 1e-4);
    EXPECT_EQ(UiFrameQueueCurrent(), hint);
    EXPECT_EQ(g_hintKinds, (std::vector<uint32_t>{18}));
}

TEST_F(GmPopupTest, ASkillKindHintShowsTheSlotsSkillAndNothingForAnEmptySlotEvenWithAPicture)
{
    HudSetOwnCharacter(1, 40);
    // Kinds 6 and up pick a slot by kind minus 6: kind 6 reads index 0, which holds 0, and kind 8
    // reads index 2, which holds 57.
    HudSetSkillBar(40, {0, 0, 57, 0, 0, 0, 0, 0});
    const GmHintRecord empty{1, nullptr, 77, 1000, 6};    // slot 0: empty
    const GmHintRecord filled{2, nullptr, 0, 1000, 8};    // slot 2: skill 57
    const HFrame a = Hint(empty);
    const HFrame b = Hint(filled);
    EXPECT_EQ(FrGetChildById(a, GMHINT_CHILD_SKILL), 0u);
    // Picture 77 is named in the record, yet a skill kind with an empty slot must not fall back to
    // it.
    EXPECT_EQ(FrGetChildById(a, GMHINT_CHILD_PICTURE), 0u);
    EXPECT_NE(FrGetChildById(b, GMHINT_CHILD_SKILL), 0u);
}

TEST_F(GmPopupTest, MovingAHintAcrossTheMiddleMovesItsIconToTheOtherSide)
{
    HudSetOwnCharacter(1, 40);
    HudSetSkillBar(40, {57, 0, 0, 0, 0, 0, 0, 0});
    const GmHintRecord record{3, reinterpret_cast<const char16_t*>(TextEncodeId(2243)), 0, 5000, 6};
    const HFrame hint = Hint(record);
    ASSERT_NE(FrGetChildById(hint, GMHINT_CHILD_SKILL), 0u);
    auto iconLeftOfText = [&](float x) {
        // The player moves the "Hint" panel; the queue places the hint in it.
        const float pos[2] = {x, 20}, size[2] = {140, 80};
        FrSetPos(hints, pos, size);
        Steps(3);
        float ip[2], is[2], tp[2], ts[2], ps[2];
        uint32_t flags = 0;
        FrGetGeometry(FrGetChildById(hint, GMHINT_CHILD_SKILL), ip, is, ps, &flags);
        FrGetGeometry(FrGetChildById(hint, GMHINT_CHILD_TEXT), tp, ts, ps, &flags);
        EXPECT_FLOAT_EQ(is[0], 64.0f);
        return ip[0] < tp[0];
    };
    float rp[2], rs[2], rr[2];
    uint32_t flags = 0;
    // Frame 0 gives the size of the whole screen area, so the positions below hold at whatever
    // width the kit uses.
    FrGetGeometry(0, rp, rs, rr, &flags);
    const float w = rs[0];
    // The panel is 140 wide, so its centre lies 70 right of x: at 80, then 80 right of the middle,
    // then 130 left of it. The last move shows that the icon also comes back.
    EXPECT_TRUE(iconLeftOfText(10));                 // centre well left of the middle
    EXPECT_FALSE(iconLeftOfText(w / 2 + 10));        // its centre right of the middle
    EXPECT_TRUE(iconLeftOfText(w / 2 - 200));
}

TEST_F(GmPopupTest, RetiringAShownNoticeFadesItOutWithoutReleasingTheQueueTurn)
{
    const HFrame first = Notice(TextEncodeId(1735), 1);
    const HFrame second = Notice(TextEncodeId(1736), 2);
    Step(0);
    ASSERT_EQ(UiFrameQueueCurrent(), first);
    RunTo(1500);
    ASSERT_FLOAT_EQ(FrGetAlpha(first), 1.0f);
    // The argument 1 is the id given to the first notice. Left alone it would stay at least 4 s,
    // so its absence at 2.7 s comes from this message.
    FrSendMsg(notices, UI_QUEUE_RETIRE, 1, nullptr);
    // Kept shown by its answer and fading to removal.
    RunTo(2000);
    ASSERT_EQ(FrIsValid(first), 1u);
    EXPECT_EQ(FrIsShown(first), 1u);
    EXPECT_LT(FrGetAlpha(first), 1.0f);
    RunTo(2700);
    EXPECT_EQ(FrIsValid(first), 0u);
    EXPECT_EQ(FrIsValid(second), 1u);
}

} // namespace

namespace {

TEST_F(GmPopupTest, AHintPictureShowsTheArchiveFilesTextureAtNinetySixAndAFileThatFailsShowsNone)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(78, name);
    // Must be set before the hint for file 78 is made, since the texture is loaded on the way to
    // creating its picture child.
    GrFakeFailTexture(name);
    const uint32_t textures = GrFakeCount('t');
    const GmHintRecord shown{4, reinterpret_cast<const char16_t*>(TextEncodeId(2243)), 77, 3000, 2};
    const GmHintRecord failing{5, nullptr, 78, 3000, 2};
    const HFrame a = Hint(shown);
    const HFrame b = Hint(failing);
    char16_t loaded[FILE_ID_NAME_CHARS];
    FileIdName(77, loaded);
    uint32_t named = 0;
    // Texture ids count upwards, so starting after the earlier total looks just at textures made
    // by the two hints.
    for (uint32_t id = textures + 1; id <= GrFakeCount('t'); ++id)
        if (GrFakeTextureRec(id).name == std::u16string(loaded)) ++named;
    EXPECT_EQ(named, 1u) << "the picture's file loaded once";
    const HFrame picture = FrGetChildById(a, GMHINT_CHILD_PICTURE);
    ASSERT_NE(picture, 0u);
    EXPECT_EQ(FrGetChildById(b, GMHINT_CHILD_PICTURE), 0u);
    EXPECT_TRUE(HudLogged("picture 78 does not load"));
    Steps(3);
    float pos[2], size[2], parentSize[2];
    uint32_t flags = 0;
    FrGetGeometry(picture, pos, size, parentSize, &flags);
    EXPECT_FLOAT_EQ(size[0], 96.0f);
    EXPECT_FLOAT_EQ(size[1], 96.0f);
}

} // namespace
