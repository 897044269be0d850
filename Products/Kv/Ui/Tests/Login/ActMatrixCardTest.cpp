// The matrix-card dialog: the card's headings and asked cells, a challenge
// index off the card, the keypad's answer (31 characters at most), submit
// and cancel, the keypad's layout and measure, and the shuffle's spread
// over many seeded layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/Tests/Login/ActLoginKit.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

namespace {

// Opens the matrix-card dialog with three challenge indices and checks it through its child
// frames: the grid of cells, the keypad, the answer field and the two buttons. Cell texts are
// compared in encoded form, so expected characters go through the same encoder first. Clicks are
// sent as messages to the keypad's children, and the dialog's answers come back through Heard.
// Layout checks reseed the random generator and read frame rectangles, while the last test calls
// the shuffle alone, without any frame.
std::u16string Words(const uint16_t* text)
{
    std::u16string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(char16_t(*text));
    return out;
}

// The character a grid cell shows ("" when none).
std::u16string CellText(HFrame grid, int32_t id)
{
    const HFrame cell = FrGetChildById(grid, id);
    const HFrame text = cell != 0 ? FrGetChildById(cell, 0) : 0;
    // The question mark tells a missing cell or text frame from an empty one, so it fails a
    // comparison with either a character or nothing.
    if (text == 0) return u"?";
    TArray<char16_t> chars;
    CtlTextGetText(text, &chars);
    std::u16string out;
    for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) out.push_back(chars[i]);
    return out;
}

void FrGetRect(HFrame frame, float* out)
{
    // Element 1 grows upwards: a higher row has the larger value, which the row check and the slot
    // formula rely on.
    const UiKitNode node = UiKitSnapshot(frame);
    for (uint32_t i = 0; i < 4; ++i) out[i] = node.rect[i];
}

std::u16string Char(char16_t c)
{
    const char16_t text[2] = {c, 0};
    return Words(TextEncodeIdArgs(8, 7, static_cast<const char16_t*>(text), 0));
}

class ActMatrixTest : public ActLoginTest {
protected:
    HFrame Open(const uint32_t (&challenge)[3])
    {
        const HFrame parent = Parent();
        // The dialog gets the address of the caller's array, which the tests keep alive until they
        // end.
        const HFrame dlg = FrCreate(parent, 0, 12, ActMatrixCardProc, reinterpret_cast<uintptr_t>(challenge), nullptr);
        const float pos[2] = {0, 0}, size[2] = {320, 240};
        FrSetPos(dlg, pos, size);
        Step();
        return dlg;
    }
};

TEST_F(ActMatrixTest, HeadingsAndAskedCellsInChallengeOrder)
{
    // A cell's id is 10 * row + column, with row 0 and column 0 for the headings. Index i lies in
    // row i / 9 + 1, column i % 9 + 1, so 80 is cell 99. The digit shown is the index's place in
    // the challenge, counted from 1.
    const uint32_t challenge[3] = {0, 9, 80};
    const HFrame grid = FrGetChildById(Open(challenge), 5);
    ASSERT_NE(grid, 0u);
    // Rows are digits down the left column, columns letters along the top.
    EXPECT_EQ(CellText(grid, 0), u"");
    EXPECT_EQ(CellText(grid, 10), Char(u'1'));
    EXPECT_EQ(CellText(grid, 90), Char(u'9'));
    EXPECT_EQ(CellText(grid, 1), Char(u'A'));
    EXPECT_EQ(CellText(grid, 9), Char(u'I'));
    // Index 0: row "1" column "A"; 9: row "2" column "A"; 80: row "9" column "I".
    EXPECT_EQ(CellText(grid, 11), Char(u'1'));
    EXPECT_EQ(CellText(grid, 21), Char(u'2'));
    EXPECT_EQ(CellText(grid, 99), Char(u'3'));
    uint32_t marked = 0;
    for (int32_t r = 1; r <= 9; ++r)
        for (int32_t c = 1; c <= 9; ++c) marked += CellText(grid, 10 * r + c).empty() ? 0 : 1;
    EXPECT_EQ(marked, 3u);
    // The first row is the top one.
    float top[4], below[4];
    FrGetRect(FrGetChildById(grid, 1), top);
    FrGetRect(FrGetChildById(grid, 11), below);
    EXPECT_GT(top[1], below[1]);
}

TEST_F(ActMatrixTest, ChallengeIndexOffTheCardMarksNothing)
{
    // 81 is the first index past the 9 by 9 card and the second is the largest value of the type.
    // Index 40 gives 40 / 9 + 1 = 5 and 40 % 9 + 1 = 5, cell 55, and still shows 3: skipped
    // entries keep their place.
    const uint32_t challenge[3] = {81, 0xFFFFFFFFu, 40};
    const HFrame grid = FrGetChildById(Open(challenge), 5);
    ASSERT_NE(grid, 0u);
    uint32_t marked = 0;
    for (int32_t r = 1; r <= 9; ++r)
        for (int32_t c = 1; c <= 9; ++c) marked += CellText(grid, 10 * r + c).empty() ? 0 : 1;
    EXPECT_EQ(marked, 1u);
    EXPECT_EQ(CellText(grid, 10 * (40 / 9 + 1) + 40 % 9 + 1), Char(u'3'));
}

TEST_F(ActMatrixTest, KeypadFillsTheAnswerUpTo31AndSubmitSendsIt)
{
    const uint32_t challenge[3] = {1, 2, 3};
    const HFrame dlg = Open(challenge);
    const HFrame keypad = FrGetChildById(dlg, 6);
    const HFrame edit = FrGetChildById(dlg, 3);
    const HFrame submit = FrGetChildById(dlg, 2);
    ASSERT_NE(keypad, 0u);
    EXPECT_EQ(FrIsEnabled(submit), 0u);
    std::u16string typed;
    for (uint32_t i = 0; i < 32; ++i) {
        // The child id is the digit itself wherever the shuffle has put the button; id 10 clears.
        FrSendMsg(FrGetChildById(keypad, int32_t(i % 10)), CTL_BTN_MSG_CLICK, 0, nullptr);
        if (i < 31) typed.push_back(char16_t(u'0' + i % 10));
    }
    Step();
    EXPECT_EQ(CtlEditGetLength(edit), 31u);   // the 32nd digit is refused
    EXPECT_NE(FrIsEnabled(submit), 0u);
    // The clear button empties the answer.
    FrSendMsg(FrGetChildById(keypad, 10), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(CtlEditGetLength(edit), 0u);
    EXPECT_EQ(FrIsEnabled(submit), 0u);
    // A zero in the middle shows that the answer is kept as text, digit by digit in click order.
    for (const int32_t d : {4, 0, 7}) FrSendMsg(FrGetChildById(keypad, d), CTL_BTN_MSG_CLICK, 0, nullptr);
    FrSendMsg(submit, CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].code, 7u);
    EXPECT_EQ(Heard()[0].text, u"407");
    // Submitting also empties the field, which disables the button again until a new digit is
    // entered.
    EXPECT_EQ(CtlEditGetLength(edit), 0u);
    EXPECT_EQ(FrIsEnabled(submit), 0u);
    FrSendMsg(FrGetChildById(dlg, 1), CTL_BTN_MSG_CLICK, 0, nullptr);
    ASSERT_EQ(Heard().size(), 2u);
    EXPECT_EQ(Heard()[1].code, 6u);
}

TEST_F(ActMatrixTest, KeypadShowsEachDigitOnceInTheSlotsAndMeasures)
{
    const uint32_t challenge[3] = {1, 2, 3};
    const HFrame keypad = FrGetChildById(Open(challenge), 6);
    ASSERT_NE(keypad, 0u);
    // The gap is half the font height. Three buttons of 32 with two gaps give the width 2 * g +
    // 96, and four rows with three gaps give the height 3 * g + 128.
    const float g = FrGetFontHeight(keypad) / 2;
    float measured[2] = {0, 0};
    const float available[2] = {1000, 1000};
    FrMeasure(keypad, available, measured);
    EXPECT_FLOAT_EQ(measured[0], 2 * g + 96);
    EXPECT_FLOAT_EQ(measured[1], 3 * g + 128);
    const float pos[2] = {0, 0}, size[2] = {2 * g + 96, 3 * g + 128};
    std::vector<std::vector<std::pair<float, float>>> layouts;
    for (uint32_t n = 0; n < 4; ++n) {
        RandomSeed(100 + n);
        FrSetPos(keypad, pos, size);
        // Position and size are the same on each pass, so the layout is invalidated to have the
        // digits placed again under the new seed.
        FrInvalidateSize(keypad);
        Step();
        float base[4];
        FrGetRect(keypad, base);
        std::vector<std::pair<float, float>> at;
        for (int32_t d = 0; d < 10; ++d) {
            float r[4];
            FrGetRect(FrGetChildById(keypad, d), r);
            at.push_back({r[0] - base[0], r[1] - base[1]});
        }
        // Every digit in its own slot: the ten slot positions, each once.
        const float step = g + 32;
        std::set<std::pair<float, float>> slots;
        // Slots run left to right from the top row. Slot 4 is column 1, row 1: x is g + 32 and y
        // is 3 * g + 128 - 2 * (g + 32) = g + 64.
        for (uint32_t s = 0; s < 10; ++s) slots.insert({step * float(s % 3), size[1] - step * float(s / 3 + 1)});
        const std::set<std::pair<float, float>> placed(at.begin(), at.end());
        EXPECT_EQ(placed, slots);
        layouts.push_back(at);
    }
    // The first layout always matches itself, so a count of 4 would mean that the other three
    // seeds gave the same order.
    EXPECT_NE(std::count(layouts.begin(), layouts.end(), layouts[0]), 4) << "the order never changed";
}

TEST(ActMatrixShuffle, EveryDigitReachesEverySlotEvenly)
{
    // A fixed seed makes the counts repeatable, so the bounds below do not fail by chance from run
    // to run.
    RandomSeed(20261215);
    uint32_t counts[10][10] = {};
    constexpr uint32_t kLayouts = 10000;
    for (uint32_t n = 0; n < kLayouts; ++n) {
        uint32_t slots[10];
        ActMatrixShuffle(slots);
        uint32_t seen = 0;
        for (uint32_t d = 0; d < 10; ++d) {
            // The range is checked before the value serves as a shift and as an array index.
            ASSERT_LT(slots[d], 10u);
            seen |= 1u << slots[d];
            ++counts[d][slots[d]];
        }
        // Ten digits set ten bits only if no slot repeats; two digits sharing a slot would leave a
        // bit of 0x3FF clear.
        ASSERT_EQ(seen, 0x3FFu) << "not a permutation";
    }
    // A uniform shuffle puts each digit in each slot 1000 times give or take
    // about 30; the bound is five of those.
    for (uint32_t d = 0; d < 10; ++d)
        for (uint32_t s = 0; s < 10; ++s) {
            EXPECT_GT(counts[d][s], 850u) << "digit " << d << " slot " << s;
            EXPECT_LT(counts[d][s], 1150u) << "digit " << d << " slot " << s;
        }
}

} // namespace
