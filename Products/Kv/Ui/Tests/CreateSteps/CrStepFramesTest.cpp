// The creation steps' frames on the UI kit: the chapter cards (greyed when
// the account has none, still chapter 1), the profession cards of each
// chapter (rebuilt with the first selected), single and double clicks, the
// appearance pickers' keys, staggered loading and reloads, the height
// slider and the item colour pickers. The doll, colour picker and item
// image controls are recording fakes (CreateFakes).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Ui/CharCreate.h"
#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/Ui/CrSteps.h"
#include "Products/Kv/Ui/UiCardSelect.h"
#include "Products/Kv/Ui/UiNameCreator.h"
#include "Products/Kv/Ui/Tests/Create/CreateKit.h"
#include "Products/Kv/Ui/Tests/Select/SelectFakes.h"
#include "TestSupport/KvTest.h"

namespace {

// Holds one creation step at a time together with the context its procedure works on. Make hands
// the context over as the creation parameter, tests then act on the step's children by sending the
// notes those children would send, and read the result back from the context and the recording
// fakes.
class CrStepFramesTest : public CreateTest {
protected:
    void SetUp() override
    {
        CreateTest::SetUp();
        context = CrContextCreate(pregame);
    }
    void TearDown() override
    {
        // The step goes first because it was created with a pointer to the context. It is still 0
        // when a test stops before Make.
        if (step != 0) FrDestroy(step);
        CrContextDestroy(context);
        CreateTest::TearDown();
    }
    HFrame Make(FrProc proc, int32_t id)
    {
        // Overwrites the previous handle, and TearDown destroys only the last one, so a test that
        // makes a second step destroys the first itself.
        step = FrCreate(parent, 0, id, proc, reinterpret_cast<uintptr_t>(context), nullptr);
        const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
        FrSetPos(step, pos, size);
        Step();
        return step;
    }
    // Child 0 is the card selector in the chapter, profession and sex steps only. In the item
    // colour step the same id is the head's picker, so Selected and Choose do not apply there.
    HFrame Selector() const { return FrGetChildById(step, 0); }
    int32_t Selected() const
    {
        // No test expects -2, so a message left unanswered fails the comparison instead of passing
        // for card 0.
        int32_t index = -2;
        FrSendMsg(Selector(), UI_CARD_MSG_SELECTED, 0, &index);
        return index;
    }
    // The selector's choice notification.
    void Choose(int32_t index, bool twice)
    {
        // The first member carries the double click as 1. The note is a local, valid only while
        // the notification runs.
        UiCardNote note{twice ? 1u : 0u, index};
        FrNotifyParent(Selector(), UI_CARD_NOTE_CHOSEN, reinterpret_cast<uintptr_t>(&note), 0);
    }
    // Counts the step's own note 6, which the tests expect once after a double click and not at
    // all after a single one.
    uint32_t Nexts(int32_t id) const { return uint32_t(Notes(id, 6).size()); }
    CrContext* context = nullptr;
    HFrame step = 0;
};

TEST_F(CrStepFramesTest, AnAccountWithoutChaptersShowsThreeGreyedCardsAndStillTakesChapterOne)
{
    SelectFakes().chapterAccess = 0;
    Make(CrChapterProc, CHAR_CREATE_CHAPTER);
    ASSERT_EQ(SelectFakes().adjusts.size(), 3u);
    // The first value of each record is left out; the other five must be the same for all three
    // cards.
    for (const std::vector<float>& a : SelectFakes().adjusts)
        EXPECT_EQ(std::vector<float>(a.begin() + 1, a.end()), (std::vector<float>{0, 1.0f, 0, 0.3f, 0.8f}));
    // Cards count from 0 and chapters from 1, so card 0 is chapter 1.
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(CrContextGetChapter(context), 1u);
}

TEST_F(CrStepFramesTest, TheLastEnabledChapterIsChosenAndOnlyADoubleClickMovesOn)
{
    // Bit n stands for chapter n, so this mask enables chapters 1 and 2. One card is greyed, and
    // the last enabled one, card 1, gives chapter 2.
    SelectFakes().chapterAccess = (1u << 1) | (1u << 2);
    Make(CrChapterProc, CHAR_CREATE_CHAPTER);
    EXPECT_EQ(SelectFakes().adjusts.size(), 1u) << "chapter 3 only is greyed";
    EXPECT_EQ(Selected(), 1);
    EXPECT_EQ(CrContextGetChapter(context), 2u);
    Choose(0, false);
    EXPECT_EQ(CrContextGetChapter(context), 1u);
    EXPECT_EQ(Nexts(CHAR_CREATE_CHAPTER), 0u);
    Choose(1, true);
    EXPECT_EQ(CrContextGetChapter(context), 2u);
    EXPECT_EQ(Nexts(CHAR_CREATE_CHAPTER), 1u);
}

TEST_F(CrStepFramesTest, ProfessionCardsFollowTheChapterAndSexWithTheFirstSelected)
{
    CrContextSetChapter(context, 3);
    CrContextOnProfessionConfirmed(context, 1);
    Make(CrProfessionProc, CHAR_CREATE_PROFESSION);
    EXPECT_EQ(Selected(), 0);
    // Chapter 3's last card is profession 10: requested, no step change.
    TimeAdvanceRecorded(1000);
    // Drops the requests recorded so far, so that the first one taken after the click belongs to
    // the click.
    Take();
    Choose(7, false);
    std::vector<CreateRequest> sent = Take();
    ASSERT_FALSE(sent.empty());
    // The card index is not the profession number less one: card 7 is profession 10 in chapter 3,
    // but profession 8 in chapter 2 further down.
    EXPECT_EQ(sent[0], (CreateRequest{88, 3, 10, {}}));
    // The confirmation is played by hand. The click itself only sends the request.
    CrContextOnProfessionConfirmed(context, 10);
    EXPECT_EQ(Nexts(CHAR_CREATE_PROFESSION), 0u);
    // Chapter 2: eight cards, the first selected again; its last is 8.
    CrContextSetChapter(context, 2);
    CrContextOnProfessionConfirmed(context, 1);
    Step();
    EXPECT_EQ(Selected(), 0);
    TimeAdvanceRecorded(1000);
    Take();
    Choose(7, true);
    sent = Take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].message, 88u);
    EXPECT_EQ(sent[0].b, 8u);
    EXPECT_EQ(Nexts(CHAR_CREATE_PROFESSION), 1u);
    CrContextOnProfessionConfirmed(context, 8);
    // A sex change rebuilds the cards.
    Choose(3, false);
    // Sex is 0 or 1, so the subtraction flips it.
    CrContextSetSex(context, 1 - CrContextGetSex(context));
    Step();
    EXPECT_EQ(Selected(), 0);
}

TEST_F(CrStepFramesTest, SexCardsSetTheSexAndWithoutTargetsNothingIsRenderedInto)
{
    // With state 18 at 0 in all three state sets no target is drawn into, whichever set is
    // selected. The next test puts 0x10000 there and gets two targets.
    for (uint32_t set = 0; set < 3; ++set) GrFakeSetStateValue(set, 18, 0);
    Make(CrSexProc, CHAR_CREATE_SEX);
    EXPECT_EQ(Selected(), int32_t(CrContextGetSex(context)));
    Step();
    EXPECT_TRUE(SelectFakes().renderTargets.empty());
    // Kept in a variable because the context's sex changes with each choice below; 1 - other stays
    // the sex the test began with.
    const uint32_t other = 1 - CrContextGetSex(context);
    Choose(int32_t(other), false);
    EXPECT_EQ(CrContextGetSex(context), other);
    EXPECT_EQ(Nexts(CHAR_CREATE_SEX), 0u);
    Choose(int32_t(1 - other), true);
    EXPECT_EQ(CrContextGetSex(context), 1 - other);
    EXPECT_EQ(Nexts(CHAR_CREATE_SEX), 1u);
}

TEST_F(CrStepFramesTest, TheTwoSexTargetsAreMadeOnceForEverySexStepAndDrawnEachFrame)
{
    for (uint32_t set = 0; set < 3; ++set) GrFakeSetStateValue(set, 18, 0x10000u);
    // Made by hand since the fixture keeps only one step. The second takes id 50 so that the two
    // siblings differ.
    const HFrame a = FrCreate(parent, 0, CHAR_CREATE_SEX, CrSexProc, reinterpret_cast<uintptr_t>(context), nullptr);
    const HFrame b = FrCreate(parent, 0, 50, CrSexProc, reinterpret_cast<uintptr_t>(context), nullptr);
    std::vector<uint32_t> made;
    // Zero entries in the record name no target and are dropped here and in the later lists.
    for (const uint32_t t : SelectFakes().renderTargets)
        if (t != 0) made.push_back(t);
    // Two steps with targets of their own would give four entries; two shows that they share them.
    ASSERT_EQ(made.size(), 2u) << "one target per sex, made once";
    EXPECT_NE(made[0], made[1]);
    const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
    FrSetPos(a, pos, size);
    // With b hidden, the drawing recorded below comes from a alone, each target once.
    FrShow(b, 0);
    SelectFakes().renderTargets.clear();
    Step();
    std::vector<uint32_t> drawn;
    for (const uint32_t t : SelectFakes().renderTargets)
        if (t != 0) drawn.push_back(t);
    EXPECT_EQ(drawn, made) << "the shown step draws both sexes into them";
    // A device reset: both are made again before the next drawing.
    ++CreateFakes().resetCount;
    SelectFakes().renderTargets.clear();
    Step();
    std::vector<uint32_t> remade;
    for (const uint32_t t : SelectFakes().renderTargets)
        if (t != 0) remade.push_back(t);
    // The two new handles come first, then the same two in the same order as they are drawn into,
    // which the comparison of the two halves checks.
    ASSERT_EQ(remade.size(), 4u) << "made, then drawn into";
    EXPECT_NE(remade[0], made[0]);
    EXPECT_NE(remade[1], made[1]);
    EXPECT_EQ(std::vector<uint32_t>(remade.begin() + 2, remade.end()),
              std::vector<uint32_t>(remade.begin(), remade.begin() + 2));
    // Both sex steps have to be gone, since the targets are shared between them.
    FrDestroy(a);
    FrDestroy(b);
    // A later sex step makes them anew; a refused target leaves the fixed pictures.
    SelectFakes().renderTargets.clear();
    // Set before Make, so that the refusal meets the step while it is being created.
    SelectFakes().failTargets = true;
    Make(CrSexProc, CHAR_CREATE_SEX);
    // Clears what creation recorded; only drawing during the next step counts.
    SelectFakes().renderTargets.clear();
    Step();
    EXPECT_TRUE(SelectFakes().renderTargets.empty());
}

TEST_F(CrStepFramesTest, ANameChangePlaysTheTypingSoundAndHandsTheEntrysAnswerToTheContext)
{
    Make(CrNameProc, CHAR_CREATE_NAME);
    const HFrame edit = FrGetChildById(step, 1);
    ASSERT_NE(edit, 0u);
    // The focus may sit on the entry itself or on a frame inside it.
    EXPECT_TRUE(FrGetFocus() == edit || FrIsDescendant(edit, FrGetFocus()) != 0) << "the entry has the focus";
    // Starts at 7 so that the 0 checked below must have been written by the entry.
    uint32_t valid = 7;
    FrSendMsg(edit, UI_NAME_MSG_IS_VALID, 0, &valid);
    ASSERT_EQ(valid, 0u) << "an empty name";
    // Forced to true against the entry's own answer, so that the false below proves the change
    // note made the step ask the entry again.
    CrContextSetNameValid(context, true);
    SelectFakes().sounds.clear();
    FrNotifyParent(edit, 6, 0, 0);
    EXPECT_EQ(SelectFakes().sounds, (std::vector<uint32_t>{175334}));
    EXPECT_FALSE(context->nameValid);
    // The creation frame reads the name through the step.
    char16_t name[20] = {u'x', u'y'};
    FrSendMsg(step, UI_NAME_MSG_GET_TEXT, 20, name);
    EXPECT_EQ(name[0], u'\0');
}

TEST_F(CrStepFramesTest, TheColourPickerUnderTheMouseLightsAndProfessionSixLightsTheTorso)
{
    Make(CrItemColorGroupProc, CHAR_CREATE_ITEM_COLOR);
    const HFrame legs = FrGetChildById(step, 2);
    ASSERT_NE(legs, 0u);
    // The mouse over a part of the legs' picker: it lights, the others dim.
    const HFrame change[2] = {FrGetChildById(legs, 1), 0};
    FrBroadcast(FR_MSG_HOVER_FRAME, reinterpret_cast<uintptr_t>(change), nullptr);
    // 480 ms in all, enough for the alphas to reach their end values.
    Steps(30, 16);
    for (int32_t slot = 0; slot < 5; ++slot)
        EXPECT_NEAR(FrGetAlpha(FrGetChildById(step, slot)), slot == 2 ? 1.0f : 0.1f, 1e-4) << slot;
    // Over none of them: nothing changes.
    const HFrame away[2] = {parent, change[0]};
    // The parent lies outside all five pickers, so the legs keep their light although the mouse
    // has left them.
    FrBroadcast(FR_MSG_HOVER_FRAME, reinterpret_cast<uintptr_t>(away), nullptr);
    Steps(30, 16);
    EXPECT_NEAR(FrGetAlpha(legs), 1.0f, 1e-4);
    // Profession 6: the torso is highlighted at once.
    CrContextOnProfessionConfirmed(context, 6);
    for (int32_t slot = 0; slot < 5; ++slot)
        EXPECT_NEAR(FrGetAlpha(FrGetChildById(step, slot)), slot == 1 ? 1.0f : 0.1f, 1e-4) << slot;
}

// Runs a single appearance picker, without the step around it. It is kept in the same step member,
// so the base TearDown destroys it before the context.
class CrPickerTest : public CrStepFramesTest {
protected:
    HFrame Picker(uint32_t field)
    {
        // The record lives only until Picker returns, so the procedure may not keep its address.
        const CrPickCreate create{context, field, 5};
        step = FrCreate(parent, 256, 40, CrAppearancePickProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        Step();
        return step;
    }
    uint32_t Index(uint32_t field) const
    {
        // The context stores a field's value, while the keys move through a list of options. The
        // index depends on chapter, sex and profession, so all three are read afresh on each call.
        return CrAppearanceIndexFromValue(field, CrContextGetAppearanceField(context, field),
                                          CrContextGetChapterIndex(context), CrContextGetSex(context),
                                          CrContextGetProfession(context));
    }
    void Key(uint32_t code)
    {
        // Goes straight to the picker's frame, past any focus, so whether the key acts depends on
        // the picker's own active state.
        FrKeyRecord key{code, 0, 0};
        FrSendFrameMsg(FrResolve(step), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
    }
    // The dolls of this picker given a word since the last call.
    std::vector<HFrame> Loads()
    {
        // A doll given two words is listed twice. The whole record is emptied, including words for
        // dolls under other parents.
        std::vector<HFrame> out;
        for (const auto& [doll, word] : CreateFakes().dollWords)
            if (FrGetParent(doll) == step) out.push_back(doll);
        CreateFakes().dollWords.clear();
        return out;
    }
};

TEST_F(CrPickerTest, KeysMoveTheActivePickersFieldAndAnEmptyFieldIgnoresThem)
{
    const uint32_t field = 2;   // hair style
    const uint32_t count = CrAppearanceOptionCount(CrContextGetChapterIndex(context), CrContextGetSex(context),
                                                   CrContextGetProfession(context), field);
    ASSERT_GE(count, 2u);
    Picker(field);
    CrContextSetAppearanceField(context, field, 0);
    // Code 30 moves right and 29 left. After activation 30 goes from 0 to 1, then 29 twice goes to
    // 0 and round to count - 1.
    Key(30);
    EXPECT_EQ(Index(field), 0u) << "inactive: no move";
    FrSendMsg(step, CR_PICK_MSG_ACTIVATE, 1, nullptr);
    Key(30);
    EXPECT_EQ(Index(field), 1u);
    Key(29);
    Key(29);
    EXPECT_EQ(Index(field), count - 1) << "left from 0 wraps to the last";
    // The selection frame follows the chosen option.
    Step();
    float size[2] = {}, pos[2] = {}, side[2] = {}, want[2] = {};
    float wantSide = 0;
    FrGetGeometry(step, nullptr, size, nullptr, nullptr);
    FrGetGeometry(FrGetChildById(step, 2), pos, side, nullptr, nullptr);
    // The expected place is worked out from the option index and the picker's height, then
    // compared with child 2, the selection frame.
    CrPickSelectionRect(count - 1, size[1], want, &wantSide);
    EXPECT_NEAR(pos[0], want[0], 0.6f);
    EXPECT_NEAR(pos[1], want[1], 0.6f);
    EXPECT_NEAR(side[0], wantSide, 0.6f);
    // Picker is about to overwrite the handle and use the same id again.
    FrDestroy(step);

    // No options: keys do nothing.
    for (uint32_t race = 0; race < 3; ++race)
        for (uint32_t p = 1; p <= 10; ++p) CreateSetCompositeCount(11 - CrContextGetSex(context), race, p, 0);
    // The option counts were emptied just before, for each race and profession, under 11 for sex 0
    // or 10 for sex 1, so this picker is created with nothing to choose.
    Picker(0);
    FrSendMsg(step, CR_PICK_MSG_ACTIVATE, 1, nullptr);
    // The whole packed appearance is compared, so a key that changed any other field would show as
    // well.
    const uint32_t before = CrContextGetAppearance(context);
    for (uint32_t k = 28; k <= 31; ++k) Key(k);
    EXPECT_EQ(CrContextGetAppearance(context), before);
}

using CrPickerDeathTest = CrPickerTest;

// A picker's procedure pushed on a frame that already holds one (with its
// creation record, so only the second picker can be at fault).
TEST_F(CrPickerDeathTest, ASecondPickerOnOneFrameIsAProgrammingError)
{
    // In this style GoogleTest starts the test program again and runs the test from its beginning
    // in the child, so the first picker is created there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Picker(2);
    // The hook is set inside the statement, so only the dying child reports on standard error,
    // where EXPECT_DEATH looks for the message.
    EXPECT_DEATH(
        {
            EdSetCrashDialogHook(KvReportOnStderr);
            FrAddProc(step, CrAppearancePickProc, 0);
        },
        "second picker on one frame");
}

TEST_F(CrPickerTest, DollsGetTheirWordsOneEveryThirtySecondOfASecond)
{
    const uint32_t field = 1;   // hair colour
    Picker(7);                  // skin colour
    const uint32_t count = CrAppearanceOptionCount(CrContextGetChapterIndex(context), CrContextGetSex(context),
                                                   CrContextGetProfession(context), 7);
    ASSERT_GE(count, 3u);
    FrSendMsg(step, CR_PICK_MSG_ACTIVATE, 1, nullptr);
    // Empties the words given at creation and activation, so the counts below belong to the field
    // change alone.
    Loads();
    // Another field changed: a staggered reload, one doll a timer period.
    const uint32_t hair = CrAppearanceOptionCount(CrContextGetChapterIndex(context), CrContextGetSex(context),
                                                  CrContextGetProfession(context), field);
    ASSERT_GE(hair, 2u);
    // With at least two options, the next index, wrapped at the end, always differs from the
    // present one, so the field really changes.
    CrContextSetAppearanceField(context, field, (Index(field) + 1) % hair);
    EXPECT_EQ(Loads().size(), 1u) << "the first at once";
    // The first doll was taken before the set was begun, so count - 1 different dolls remain; one
    // loaded twice would leave the set short. Each step of 32 ms just passes the period of 31.25
    // ms, so with 8 dolls the rest take 7 steps.
    std::set<HFrame> seen;
    for (uint32_t i = 1; i < count; ++i) {
        Step(32);
        const std::vector<HFrame> now = Loads();
        EXPECT_EQ(now.size(), 1u) << i;
        seen.insert(now.begin(), now.end());
    }
    EXPECT_EQ(seen.size(), count - 1);
    Step(32);
    Step(32);
    EXPECT_TRUE(Loads().empty()) << "done";
    // Its own field only moves the selection.
    CrContextSetAppearanceField(context, 7, (Index(7) + 1) % count);
    Step(32);
    EXPECT_TRUE(Loads().empty());
}

TEST_F(CrStepFramesTest, TheHeightSliderStoresItsValueUnchanged)
{
    Make(CrBodyScaleProc, CHAR_CREATE_BODY_SCALE);
    const HFrame slider = FrGetChildById(step, 1);
    ASSERT_NE(slider, 0u);
    // The sixteen heights fit a four-bit field in two's complement: -8 is stored as 8, -1 as 15,
    // and 0 to 7 as themselves.
    for (int32_t value = -8; value <= 7; ++value) {
        SelectFakes().sounds.clear();
        FrNotifyParent(slider, 7, uintptr_t(value), 0);
        EXPECT_EQ(CrContextGetAppearanceField(context, 5), uint32_t(value) & 15) << value;
        EXPECT_EQ(SelectFakes().sounds, (std::vector<uint32_t>{175332}));
    }
}

TEST_F(CrStepFramesTest, HeadColoursHideForHelmetsAndPickingOneShowsTheHead)
{
    Make(CrItemColorGroupProc, CHAR_CREATE_ITEM_COLOR);
    const HFrame head = FrGetChildById(step, 0);
    ASSERT_NE(head, 0u);
    const HFrame colors = FrGetChildById(head, 2);
    ASSERT_NE(colors, 0u);
    // The highlighted picker: the head for profession 1.
    EXPECT_NEAR(FrGetAlpha(head), 1.0f, 1e-6);
    EXPECT_NEAR(FrGetAlpha(FrGetChildById(step, 1)), 0.1f, 1e-6);
    // A head item of class 6 hides the colours.
    CreateFakes().itemClasses[501] = 6;
    CreateFakes().itemClasses[502] = 2;
    FrSendMsg(head, CR_COLOR_MSG_ITEM, 501, nullptr);
    EXPECT_EQ(FrIsShown(colors), 0u);
    FrSendMsg(head, CR_COLOR_MSG_ITEM, 502, nullptr);
    EXPECT_NE(FrIsShown(colors), 0u);
    // Picking colour 3 in the head picker sets slot 0's colour and shows the head.
    CrContextClearOptions(context, CR_OPTION_SHOW_HEAD);
    ASSERT_GE(CrColorListCount(), 4u);
    // The note carries a list index, so the list needs at least four entries for colour 3 to
    // exist.
    FrNotifyParent(colors, 6, 3, 0);
    EXPECT_EQ(CrContextGetItemColor(context, 0), CrColorListEntry(3));
    EXPECT_TRUE(CrContextTestOptions(context, CR_OPTION_SHOW_HEAD));
    // A colour of slot 0 selects its index in the picker.
    CreateFakes().colorSelects.clear();
    // The way back: the message carries the colour itself, and the picker has to find its index,
    // 2, and select it exactly once.
    FrSendMsg(head, CR_COLOR_MSG_COLOR, CrColorListEntry(2), nullptr);
    EXPECT_EQ(CreateFakes().colorSelects, (std::vector<std::pair<HFrame, int32_t>>{{colors, 2}}));
}

} // namespace
