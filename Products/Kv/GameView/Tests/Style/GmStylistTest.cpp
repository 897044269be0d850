// The stylist: packing and the random draws against a python model of the
// appearance word's layout and of the generator (stylist_model.py), the
// hair fix-up table row by row, the credit rules, and the window over the
// real frame framework: the opening selection, wrapping, the sex-change
// box, credits, confirmation and the request it sends; the pickers' cells
// and their animation on the manual clock.
#include "Products/Kv/GameView/GmStylist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/GameView/Tests/Doll/DollFakes.h"
#include "Products/Kv/GameView/Tests/Style/StyleFakes.h"
#include "Products/Kv/GameView/Tests/Style/StyleKit.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"

namespace {


// Tests the appearance word from both sides: the rule functions directly, and the window that
// edits the word through pickers, a size slider and boxes. Words built here by field are fed to
// the rules or set as the character's look, and expected results for packing and random draws come
// from a separate python script that is handed text commands. In the window tests a choice passes
// through wrapping into the selection, then into the preview doll, and on confirmation into the
// recorded request. Heights are given as shown to the user, 8 above the stored four bits, so 9 is
// stored as 1 and 12 as 4.
uint32_t Word(uint32_t profession, uint32_t sex, uint32_t face, uint32_t hairColour, uint32_t hairStyle, uint32_t skin,
              uint32_t height)
{
    uint32_t w = 0;
    w = GmStylistSetField(w, GM_FIELD_PROFESSION, profession);
    w = GmStylistSetField(w, GM_FIELD_SEX, sex);
    w = GmStylistSetField(w, GM_FIELD_FACE, face);
    w = GmStylistSetField(w, GM_FIELD_HAIR_COLOUR, hairColour);
    w = GmStylistSetField(w, GM_FIELD_HAIR_STYLE, hairStyle);
    w = GmStylistSetField(w, GM_FIELD_SKIN, skin);
    return GmStylistSetField(w, GM_FIELD_HEIGHT, (height - 8) & 15);
}

// Feeds the same inputs to the C++ packing and to the script and compares the words one by one.
TEST(GmStylistRules, PackingMatchesTheModelOfTheFieldLayout)
{
    // The columns are the starting word, hair style, hair colour, skin, face, height and sex. The
    // second row holds 63, 31 and 15, and the third goes one past each of them, to see that a
    // value too large for its field is treated as the model treats it.
    std::vector<std::vector<uint32_t>> cases = {
        {0, 5, 3, 2, 4, 8, 0}, {0xFFFFFFFF, 63, 31, 31, 31, 15, 1}, {0x12345678, 64, 32, 32, 32, 16, 0},
        {0x12345678, 0, 0, 0, 0, 0, 1}, {0x00300001, 7, 9, 1, 2, 3, 1},
    };
    RandomGen gen;
    // The fixed seed gives the same thirty extra cases on each run, so a failure can be repeated.
    RandomSeed(&gen, 77);
    for (int i = 0; i < 30; ++i) {
        std::vector<uint32_t> c = {RandomNextState(&gen) * 3u};
        // The limits lie above the largest values of the second row (70 over 63, 36 over 31, 18
        // over 15), so some draws can overflow their field as well.
        for (const uint32_t limit : {70u, 36u, 36u, 36u, 18u, 2u}) c.push_back(RandomNextState(&gen) % limit);
        cases.push_back(c);
    }
    // The whole batch goes to the script in one run, one line per case. The answers are read back
    // in the same order, so both loops must walk the cases alike.
    std::ostringstream in;
    for (const auto& c : cases) {
        in << "pack";
        for (const uint32_t x : c) in << ' ' << x;
        in << '\n';
    }
    std::istringstream model(StyleRunModel("stylist_model.py", in.str()));
    for (const auto& c : cases) {
        uint32_t expected = 0;
        model >> expected;
        // Stops at the first missing or unreadable answer; otherwise a script that failed would
        // show up as a string of wrong words.
        ASSERT_TRUE(model);
        EXPECT_EQ(GmStylistPackAppearance(c[0], c[1], c[2], c[3], c[4], c[5], c[6]), expected)
            << "word " << c[0] << " choices " << c[1] << " " << c[2] << " " << c[3] << " " << c[4] << " " << c[5]
            << " " << c[6];
    }
}

TEST(GmStylistRules, EveryFixUpRowReplacesItsHairStylesOnly)
{
    struct Row {
        uint32_t profession, sex;
        std::vector<uint32_t> styles;
        uint32_t replacement;
    };
    const Row rows[] = {
        {4, 0, {19}, 15}, {3, 0, {0, 4, 5, 6, 7, 8, 17, 18, 19}, 3}, {3, 1, {4}, 3}, {1, 0, {0, 1, 21}, 3},
        {1, 1, {20}, 10}, {2, 0, {17, 20}, 4}, {2, 1, {22}, 2}, {10, 0, {1}, 0}, {10, 1, {6}, 3},
        {8, 0, {2}, 3}, {9, 0, {3}, 2},
    };
    for (const Row& r : rows) {
        // Runs through the unlisted styles too, which proves that a row does not reach further
        // than its list. For profession 3 and sex 0, style 5 becomes 3 while style 9 stays 9.
        for (uint32_t style = 0; style < 64; ++style) {
            // Face, hair colour, skin and height are all nonzero here, so a fix-up that cleared
            // one of them would be noticed.
            const uint32_t word = Word(r.profession, r.sex, 2, 3, style, 1, 9);
            const bool listed = std::count(r.styles.begin(), r.styles.end(), style) != 0;
            const uint32_t expected = listed ? GmStylistSetField(word, GM_FIELD_HAIR_STYLE, r.replacement) : word;
            // Another row of the same profession and sex may list the style
            // (none does); the others leave every field but the hair style.
            EXPECT_EQ(GmStylistFixHairPreview(word), expected)
                << "profession " << r.profession << " sex " << r.sex << " style " << style;
        }
    }
    // Professions and sexes without a row keep every style.
    for (const uint32_t style : {0u, 4u, 19u, 20u})
        EXPECT_EQ(GmStylistFixHairPreview(Word(5, 0, 0, 0, style, 0, 8)), Word(5, 0, 0, 0, style, 0, 8));
}

TEST(GmStylistRules, WrapCreditsAndTexts)
{
    // The second argument is the highest valid index, not a count. One past it goes to 0, and
    // anything further goes to the highest, so 9 gives 5 and not the 3 that a remainder by six
    // would give. That is also how 0xFFFFFFFF, a step below 0, lands on the last entry.
    EXPECT_EQ(GmStylistWrap(5, 5), 5u);
    EXPECT_EQ(GmStylistWrap(6, 5), 0u);
    EXPECT_EQ(GmStylistWrap(0xFFFFFFFFu, 5), 5u);
    EXPECT_EQ(GmStylistWrap(9, 5), 5u);
    struct Case {
        uint32_t sex, r101, r102, kind, info, cost;
    };
    // Kind 101 is used just when sex is 0 and some of it remains; otherwise the kind is 102. The
    // info text depends on whether either kind remains. The cost text does not simply follow the
    // kind: with nothing left and sex 0 the kind is 102, but the text is still 87541.
    const Case cases[] = {
        {0, 1, 0, 101, 87540, 87541}, {0, 0, 2, 102, 87540, 87542}, {1, 3, 2, 102, 87540, 87542},
        {0, 0, 0, 102, 87739, 87541}, {1, 0, 0, 102, 87739, 87542},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmStylistCreditKind(c.sex, c.r101), c.kind);
        EXPECT_EQ(GmStylistInfoText(c.r101, c.r102), c.info);
        EXPECT_EQ(GmStylistCostText(c.sex, c.r101, c.r102), c.cost);
    }
    float rect[4];
    const float cell[4] = {10, 20, 94, 104};
    EXPECT_EQ(GmStylistCellBorder(0, cell, rect), 144524u);
    EXPECT_EQ(rect[0], 10.0f);
    // State 1 widens the cell by 4 on each side, so 10, 20, 94, 104 becomes 6, 16, 98, 108, while
    // state 0 leaves the left edge at 10.
    EXPECT_EQ(GmStylistCellBorder(1, cell, rect), 257163u);
    EXPECT_EQ(rect[0], 6.0f);
    EXPECT_EQ(rect[1], 16.0f);
    EXPECT_EQ(rect[2], 98.0f);
    EXPECT_EQ(rect[3], 108.0f);
}

class GmStylistTest : public StyleTest {
protected:
    void SetUp() override
    {
        StyleTest::SetUp();
        Doll().player = 50;
        // Profession 3, sex 0 and hair style 5 are chosen together from the fix-up table, which
        // turns that style into 3 for display. Face 1, hair colour 2, skin 1 and height 9 complete
        // the look the tests start from.
        current = Word(3, 0, 1, 2, 5, 1, 9);
        Doll().appearance[50] = current;
    }
    HFrame Open()
    {
        window = FrCreate(parent, 0x20, 32, HairStyleWindowProc, 0, u"HairStyle");
        Place(window, 0, 0, 600, 500);
        Step();
        return window;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    uint32_t Selected(int32_t picker) const
    {
        uint32_t v = 0;
        FrSendMsg(Child(picker), GM_PICKER_MSG_GET_SELECTED, 0, &v);
        return v;
    }
    // Gives the last valid index, so loops over the cells run up to and including it.
    uint32_t Highest(int32_t picker) const
    {
        uint32_t v = 0;
        FrSendMsg(Child(picker), GM_PICKER_MSG_GET_HIGHEST, 0, &v);
        return v;
    }
    // Reads the appearance word a cell draws, which can differ from the selected values because of
    // the hair fix-up.
    uint32_t CellWord(int32_t picker, uint32_t i) const
    {
        uint32_t v = 0;
        FrSendMsg(GmStylistPickerCell(Child(picker), i), GM_CELL_MSG_GET_WORD, 0, &v);
        return v;
    }
    // Passes the index on unchecked, so a test can hand the window values outside the range and
    // watch it wrap them.
    void Choose(int32_t picker, uint32_t index)
    {
        FrNotifyParent(Child(picker), GM_PICKER_NOTIFY_CHOSEN, index, 0);
        Step();
    }
    void Click(int32_t id)
    {
        FrSendMsg(Child(id), CTL_BTN_MSG_CLICK, 0, nullptr);
        Step();
    }
    bool ApplyEnabled() const { return FrIsEnabled(Child(GM_STYLIST_APPLY)) != 0; }
    // Asks the script for the word expected in the request, starting from the current look. The
    // height is the one the slider shows, not the stored field. The result keeps the script's line
    // end, which is why callers add "\n" to the sent word before comparing.
    std::string Packed(uint32_t hairStyle, uint32_t hairColour, uint32_t skin, uint32_t face, uint32_t height,
                       uint32_t sex) const
    {
        std::ostringstream in;
        in << "pack " << current << ' ' << hairStyle << ' ' << hairColour << ' ' << skin << ' ' << face << ' ' << height
           << ' ' << sex << '\n';
        return StyleRunModel("stylist_model.py", in.str());
    }
    uint32_t current = 0;
};

TEST_F(GmStylistTest, OpensOnTheCurrentAppearanceAndWrapsPastEitherEnd)
{
    Open();
    EXPECT_EQ(Selected(GM_STYLIST_FACE), 1u);
    EXPECT_EQ(Selected(GM_STYLIST_HAIR_COLOUR), 2u);
    EXPECT_EQ(Selected(GM_STYLIST_HAIR_STYLE), 5u);
    EXPECT_EQ(Selected(GM_STYLIST_SKIN), 1u);
    int32_t height = -1;
    FrSendMsg(Child(GM_STYLIST_SIZE), 66, 0, &height);
    // The slider works in shown heights: the stored field is 1 and the slider reads 9.
    EXPECT_EQ(height, 9);
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_EQ(FrIsShown(Child(GM_STYLIST_COST)), 0u);
    const GmStylistCounts max = GmStylistMaxCounts(3, 0);
    // With two faces or more, face 1 exists and differs from the first, so the wrap to 0 below is
    // a real change.
    ASSERT_GT(max.faces, 1u);
    EXPECT_EQ(Highest(GM_STYLIST_FACE), max.faces - 1);
    Choose(GM_STYLIST_FACE, max.faces);  // one past the last
    EXPECT_EQ(Selected(GM_STYLIST_FACE), 0u);
    EXPECT_TRUE(ApplyEnabled());
    Choose(GM_STYLIST_FACE, 0xFFFFFFFFu);  // below 0
    EXPECT_EQ(Selected(GM_STYLIST_FACE), max.faces - 1);
    Choose(GM_STYLIST_FACE, 1);
    // Apply follows the difference from the current look, not whether something was touched, so
    // undoing a choice disables it again.
    EXPECT_FALSE(ApplyEnabled()) << "back to the current face";
}

TEST_F(GmStylistTest, HairColourCellsOfProfession3StyleFiveShowStyleThree)
{
    Open();
    for (uint32_t i = 0; i <= Highest(GM_STYLIST_HAIR_COLOUR); ++i) {
        const uint32_t word = CellWord(GM_STYLIST_HAIR_COLOUR, i);
        // Each cell combines its own colour with the selected style 5, and the fix-up then shows
        // that as style 3.
        EXPECT_EQ(CharCliUnpackCharField(word, GM_FIELD_HAIR_STYLE), 3u) << "cell " << i;
        EXPECT_EQ(CharCliUnpackCharField(word, GM_FIELD_HAIR_COLOUR), i) << "cell " << i;
    }
    // The hair style picker's cells keep their own styles.
    EXPECT_EQ(CharCliUnpackCharField(CellWord(GM_STYLIST_HAIR_STYLE, 5), GM_FIELD_HAIR_STYLE), 5u);
    // The selected cell shows the selected colour, the others the plain one.
    uint32_t colour = 0;
    // Face 1 is the current one, so cell 1 carries the mark and cell 0 does not.
    FrSendMsg(GmStylistPickerCell(Child(GM_STYLIST_FACE), 1), GM_CELL_MSG_GET_COLOUR, 0, &colour);
    EXPECT_EQ(colour, 0xFFF0D050u);
    FrSendMsg(GmStylistPickerCell(Child(GM_STYLIST_FACE), 0), GM_CELL_MSG_GET_COLOUR, 0, &colour);
    EXPECT_EQ(colour, 0xFF100060u);
}

TEST_F(GmStylistTest, PickersAreScrollingIconViewsWhoseCellsAnswerPresses)
{
    // Placed before the first layout, as the forms place the picker and its
    // strip.
    window = FrCreate(parent, 0x20, 32, HairStyleWindowProc, 0, u"HairStyle");
    Place(window, 0, 0, 600, 500);
    const HFrame picker = Child(GM_STYLIST_HAIR_STYLE);
    Place(picker, 200, 300, 336, 92);
    // The strip: the front end's view "Icons" with a horizontal bar below,
    // over a frame list holding one cell per hair style.
    const HFrame view = FrGetChildById(picker, GM_PICKER_ICONS);
    ASSERT_NE(view, 0u);
    Place(view, 0, 0, 336, 92);
    Step();
    Step();
    EXPECT_NE(FrHasProc(view, UiCtlViewProc), 0u);
    EXPECT_EQ(FrTestStyle(view, 0xFFFFu), 10240u);
    const HFrame list = CtlViewGetContent(view);
    ASSERT_NE(list, 0u);
    EXPECT_NE(FrHasProc(list, CtlFrameListProc), 0u);
    const uint32_t highest = Highest(GM_STYLIST_HAIR_STYLE);
    // The 336 wide strip shows four cells of 84. At least seven cells are needed so that cell 5 is
    // not the last and the strip has somewhere to scroll.
    ASSERT_GE(highest, 6u) << "more styles than the strip shows at once";
    for (uint32_t i = 0; i <= highest; ++i) {
        const HFrame cell = GmStylistPickerCell(picker, i);
        ASSERT_NE(cell, 0u) << i;
        EXPECT_EQ(FrGetParent(cell), list);
        float pos[2], size[2];
        FrGetGeometry(cell, pos, size, nullptr, nullptr);
        EXPECT_EQ(pos[0], 84.0f * float(i)) << "cells stand left to right";
        EXPECT_EQ(size[0], 84.0f);
        EXPECT_EQ(size[1], 84.0f);
    }
    // Opening scrolled the current style (5, at 420-504) into the 336 wide
    // strip.
    float scroll = -1;
    FrSendMsg(picker, GM_PICKER_MSG_GET_SCROLL, 0, &scroll);
    // Cell 5 is fully visible when the scroll lies between 504 - 336 = 168 and 420.
    EXPECT_LE(scroll, 420.0f);
    EXPECT_GE(scroll + 336.0f, 504.0f);
    // A far cell scrolled to shows.
    GmViewScrollToCell(picker, highest);
    Step();
    FrSendMsg(picker, GM_PICKER_MSG_GET_SCROLL, 0, &scroll);
    EXPECT_LE(scroll, 84.0f * float(highest));
    EXPECT_GE(scroll + 336.0f, 84.0f * float(highest + 1));
    // A press on another shown cell goes through the strip to the window.
    uint32_t k = uint32_t(std::ceil(scroll / 84.0f));
    // Cell 5 is the current style, and pressing it would leave Apply disabled. Cell 6 exists
    // because of the check on highest above.
    if (k == 5) ++k;
    ClickAt(GmStylistPickerCell(picker, k));
    EXPECT_EQ(Selected(GM_STYLIST_HAIR_STYLE), k);
    EXPECT_TRUE(ApplyEnabled());
    // Asking for the first cell scrolls back to the start.
    GmViewScrollToCell(picker, 0);
    Step();
    FrSendMsg(picker, GM_PICKER_MSG_GET_SCROLL, 0, &scroll);
    EXPECT_EQ(scroll, 0.0f);
}

TEST_F(GmStylistTest, ACellPassesItsSelectionOnToItsDoll)
{
    Open();
    const HFrame cell = GmStylistPickerCell(Child(GM_STYLIST_FACE), 0);
    const HFrame doll = FrGetChildById(cell, 0);
    ASSERT_NE(doll, 0u);
    ASSERT_NE(FrHasProc(doll, GmDollProc), 0u);
    StyleRecordDoll(doll);
    // Face 1 is selected on opening, so choosing 0 marks this cell and choosing 1 takes the mark
    // away. Only this cell's doll is recorded, so the calls to cell 1's doll do not appear.
    FrSendMsg(Child(GM_STYLIST_FACE), GM_PICKER_MSG_SELECT, 0, nullptr);
    FrSendMsg(Child(GM_STYLIST_FACE), GM_PICKER_MSG_SELECT, 1, nullptr);
    EXPECT_EQ(StyleDollCalls(), (std::vector<std::string>{"flag 1", "flag 0"}));
}

TEST_F(GmStylistTest, ThePreviewWearsTheEquipmentAndShowsTheHelmOnlyWithTheBox)
{
    // The own inventory (key 1) wears item 100 + bag in every bag; the
    // visibility flags show bag 7 (0x20) but not bag 8 (0x80).
    StyleFake().ownInventory = 1;
    for (uint32_t bag = 0; bag < 9; ++bag) Doll().equipped[{1, bag}] = 100 + bag;
    // The roster's test shows bag 8 with 0x40, while here 0x20 shows bag 7, so flag values cannot
    // be copied between the two tests.
    Doll().visibility = 0x20;
    Open();
    const HFrame doll = FrGetChildById(Child(GM_STYLIST_PREVIEW), 0);
    ASSERT_NE(doll, 0u);
    const uint32_t helmSlot = ItCliGetTypeSlot(16);
    ASSERT_LT(helmSlot, 9u) << "helms have an equipment slot";
    // Builds the full call list of one refresh: nine slots in order, with item 0 for the hidden
    // bag 8, then the helm, then the word. Without the helm its slot is first filled and then
    // emptied, so the emptying call must come after the nine.
    const auto expected = [&](bool helm, uint32_t word) {
        std::vector<std::string> calls;
        for (uint32_t bag = 0; bag < 9; ++bag)
            calls.push_back("slot " + std::to_string(bag == 8 ? 0 : 100 + bag) + " " + std::to_string(bag) + " 0");
        if (!helm) calls.push_back("slot 0 " + std::to_string(helmSlot) + " 0");
        calls.push_back("appearance " + std::to_string(word));
        return calls;
    };
    StyleRecordDoll(doll);
    // The box starts unchecked, so the first click checks it.
    Click(GM_STYLIST_HELM);
    EXPECT_EQ(StyleDollCalls(), expected(true, current)) << "the helm box checked: the helm shows";
    StyleDollCalls().clear();
    Click(GM_STYLIST_HELM);
    EXPECT_EQ(StyleDollCalls(), expected(false, current)) << "unchecked: the helm's slot is emptied";
    // A chosen face shows on the preview in the packed word.
    StyleDollCalls().clear();
    Choose(GM_STYLIST_FACE, 0);
    EXPECT_EQ(StyleDollCalls(), expected(false, GmStylistSetField(current, GM_FIELD_FACE, 0)));
}

TEST_F(GmStylistTest, CellsFadeInOverOneSecondAtSixtiethSecondTicks)
{
    Open();
    // The handle is fetched before the rebuild and used after it, so the rebuild has to keep the
    // cell frame and just restart its fade.
    const HFrame cell = GmStylistPickerCell(Child(GM_STYLIST_FACE), 0);
    FrSendMsg(Child(GM_STYLIST_FACE), GM_PICKER_MSG_REBUILD, 0, nullptr);
    float opacity = -1;
    FrSendMsg(cell, GM_CELL_MSG_GET_OPACITY, 0, &opacity);
    EXPECT_EQ(opacity, 0.0f);
    float last = 0;
    // Thirty steps of 17 ms make 510 ms, about half of the second. The forty that follow bring it
    // to 1190 ms, past the end, where the opacity must stop at 1.
    for (int i = 0; i < 30; ++i) Step(17);
    FrSendMsg(cell, GM_CELL_MSG_GET_OPACITY, 0, &opacity);
    EXPECT_GT(opacity, 0.4f);
    EXPECT_LT(opacity, 0.6f);
    last = opacity;
    for (int i = 0; i < 40; ++i) Step(17);
    FrSendMsg(cell, GM_CELL_MSG_GET_OPACITY, 0, &opacity);
    EXPECT_EQ(opacity, 1.0f);
    EXPECT_GT(opacity, last);
}

TEST_F(GmStylistTest, TheSexChangeBoxEnablesApplyFlipsThePickersAndCostsKind102)
{
    // One credit of each kind is left, so the result shows that a sex change takes kind 102 even
    // while 101 is available.
    StyleFake().remaining = {{101, 1}, {102, 1}};
    Open();
    EXPECT_EQ(CharCliUnpackCharField(CellWord(GM_STYLIST_FACE, 0), GM_FIELD_SEX), 0u);
    Click(GM_STYLIST_GENDER);
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_EQ(FrIsShown(Child(GM_STYLIST_COST)), 1u);
    EXPECT_EQ(StyleTextOf(Child(GM_STYLIST_COST), true), "id(87542)");
    for (const int32_t picker : {GM_STYLIST_HAIR_STYLE, GM_STYLIST_HAIR_COLOUR, GM_STYLIST_FACE, GM_STYLIST_SKIN})
        EXPECT_EQ(CharCliUnpackCharField(CellWord(picker, 0), GM_FIELD_SEX), 1u) << "picker " << picker;
    Click(GM_STYLIST_APPLY);
    const HFrame box = Child(GM_STYLIST_CONFIRM);
    ASSERT_NE(box, HFrame(0));
    // Plays the confirming answer of the message box; the request goes out on this, not on the
    // click on Apply.
    FrNotifyParent(box, DLG_MSG_CHOSE_6, 0, 0);
    Step();
    ASSERT_EQ(StyleFake().sent.size(), 1u);
    EXPECT_EQ(std::to_string(StyleFake().sent[0][1]) + "\n", Packed(5, 2, 1, 1, 9, 1));
    EXPECT_EQ(StyleFake().sent[0][0], 77u);
    EXPECT_EQ(StyleFake().sounds, std::vector<uint32_t>{144759});
    EXPECT_EQ(FrIsValid(window), 0u);
}

TEST_F(GmStylistTest, CreditsShowInTheInfoTextAndWithoutOneNothingIsSent)
{
    // With no credit of kind 101 left, an ordinary change falls back to kind 102 and is still
    // sent.
    StyleFake().remaining = {{101, 0}, {102, 2}};
    Open();
    EXPECT_EQ(StyleTextOf(Child(GM_STYLIST_INFO), true), "id(87540, num1=0, num2=2)");
    Choose(GM_STYLIST_HAIR_STYLE, 7);
    Click(GM_STYLIST_APPLY);
    const HFrame box = Child(GM_STYLIST_CONFIRM);
    ASSERT_NE(box, HFrame(0));
    EXPECT_EQ(FrTestStyle(box, 0xFFF00), 0x95000u);
    EXPECT_EQ(StyleTextOf(FrGetChildById(box, DLG_MSG_TEXT), true), "id(87544)") << "kind 102 is spent";
    FrNotifyParent(box, DLG_MSG_CHOSE_6, 0, 0);
    Step();
    ASSERT_EQ(StyleFake().sent.size(), 1u);
    // Style 7 is in the fix-up list for this character and is drawn as 3, but the request carries
    // 7: the replacement affects the display alone.
    EXPECT_EQ(std::to_string(StyleFake().sent[0][1]) + "\n", Packed(7, 2, 1, 1, 9, 0));
}

TEST_F(GmStylistTest, TheSizeSliderSetsTheHeightWithoutRestartingThePreviewsFade)
{
    StyleFake().remaining = {{101, 1}, {102, 0}};
    Open();
    const HFrame doll = FrGetChildById(Child(GM_STYLIST_PREVIEW), 0);
    ASSERT_NE(doll, 0u);
    // Seventy steps of 17 ms are 1190 ms. If the fade were still running, its opacity calls would
    // land in the recorder and spoil the check below.
    for (int i = 0; i < 70; ++i) Step(17);  // the opening fade is over
    StyleRecordDoll(doll);
    // The slider's move to the current height changes nothing.
    FrNotifyParent(Child(GM_STYLIST_SIZE), 7, 9, 0);
    Step();
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_TRUE(StyleDollCalls().empty());
    // Both slider notifications, 7 and 8, carry the new height. The shown 12 reaches the doll as
    // field value 4.
    FrNotifyParent(Child(GM_STYLIST_SIZE), 8, 12, 0);
    Step();
    EXPECT_TRUE(ApplyEnabled());
    ASSERT_FALSE(StyleDollCalls().empty());
    EXPECT_EQ(StyleDollCalls().back(), "appearance " + std::to_string(GmStylistSetField(current, GM_FIELD_HEIGHT, 4)));
    // The preview does not fade in again: its doll is given no opacity.
    for (int i = 0; i < 10; ++i) Step(17);
    EXPECT_TRUE(StyleDollOpacities().empty());
    // A face change does.
    Choose(GM_STYLIST_FACE, 0);
    ASSERT_FALSE(StyleDollOpacities().empty());
    EXPECT_EQ(StyleDollOpacities().front(), 0.0f);
    // Puts the face back, so the height is the one difference left for the request.
    Choose(GM_STYLIST_FACE, 1);
    Click(GM_STYLIST_APPLY);
    const HFrame box = Child(GM_STYLIST_CONFIRM);
    ASSERT_NE(box, HFrame(0));
    EXPECT_EQ(StyleTextOf(FrGetChildById(box, DLG_MSG_TEXT), true), "id(87543)") << "kind 101 is spent";
    FrNotifyParent(box, DLG_MSG_CHOSE_6, 0, 0);
    Step();
    ASSERT_EQ(StyleFake().sent.size(), 1u);
    EXPECT_EQ(std::to_string(StyleFake().sent[0][1]) + "\n", Packed(5, 2, 1, 1, 12, 0));
}

TEST_F(GmStylistTest, WithoutCreditsTheBoxExplainsAndNothingIsSent)
{
    Open();
    EXPECT_EQ(StyleTextOf(Child(GM_STYLIST_INFO), true), "id(87739, num1=0, num2=0)");
    Choose(GM_STYLIST_SKIN, 0);
    Click(GM_STYLIST_APPLY);
    const HFrame box = Child(GM_STYLIST_CONFIRM);
    ASSERT_NE(box, HFrame(0));
    // These style bits differ from the 0x95000 of the confirming box, which tells the two kinds of
    // box apart.
    EXPECT_EQ(FrTestStyle(box, 0xFFF00), 0x22000u);
    EXPECT_EQ(StyleTextOf(FrGetChildById(box, DLG_MSG_TEXT), true), "id(87741)");
    // The same answer that confirms elsewhere has no effect here: nothing is sent, no sound plays
    // and the window stays open.
    FrNotifyParent(box, DLG_MSG_CHOSE_6, 0, 0);
    Step();
    EXPECT_TRUE(StyleFake().sent.empty());
    EXPECT_TRUE(StyleFake().sounds.empty());
    EXPECT_EQ(FrIsValid(window), 1u);
}

TEST_F(GmStylistTest, RandomDrawsFaceHairColourHairStyleAndSkinInThatOrder)
{
    Open();
    const GmStylistCounts c = GmStylistRandomCounts(3, 0);
    ASSERT_GT(c.faces, 0u);
    // Seeded right before the click, after the window has opened, since any draw in between would
    // shift the sequence away from the model's.
    RandomSeed(4321);
    std::ostringstream in;
    in << "random 4321 " << c.faces << ' ' << c.hairColours << ' ' << c.hairStyles << ' ' << c.skinColours << '\n';
    std::istringstream model(StyleRunModel("stylist_model.py", in.str()));
    uint32_t face = 0, hairColour = 0, hairStyle = 0, skin = 0;
    model >> face >> hairColour >> hairStyle >> skin;
    ASSERT_TRUE(model);
    Click(GM_STYLIST_RANDOM);
    const GmStylistCounts max = GmStylistMaxCounts(3, 0);
    // The draw uses the random counts, but the selection is wrapped by the maximum counts, so the
    // model's raw number goes through the same wrap before the comparison.
    EXPECT_EQ(Selected(GM_STYLIST_FACE), GmStylistWrap(face, max.faces - 1));
    EXPECT_EQ(Selected(GM_STYLIST_HAIR_COLOUR), GmStylistWrap(hairColour, max.hairColours - 1));
    EXPECT_EQ(Selected(GM_STYLIST_HAIR_STYLE), GmStylistWrap(hairStyle, max.hairStyles - 1));
    EXPECT_EQ(Selected(GM_STYLIST_SKIN), GmStylistWrap(skin, max.skinColours - 1));
    int32_t height = -1;
    FrSendMsg(Child(GM_STYLIST_SIZE), 66, 0, &height);
    EXPECT_EQ(height, 9) << "height stays";
    // Starts at 1 so that a message left unanswered cannot pass for an unchecked box.
    uint32_t checked = 1;
    FrSendMsg(Child(GM_STYLIST_GENDER), CTL_BTN_MSG_GET_CHECK, 0, &checked);
    EXPECT_EQ(checked, 0u) << "boxes stay";
}

} // namespace
