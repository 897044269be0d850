// The quantity editor on the UI kit (typing into its edit box, its spinner's
// arrows, the owner's messages), its clamp and step rules, the buy price
// against a numpy float32 model, the totals' saturation and the price lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnQuantity.h"
#include "TestSupport/KvTest.h"

namespace {

class VnQuantityTest : public VnTest {
protected:
    // Drops the notes raised during creation, so Reported starts from the editor's first change.
    HFrame Editor(uint32_t step, uint32_t maximum, uint32_t value)
    {
        const VnQuantityCreate create = {step, maximum, value};
        const HFrame editor = Make(VnQuantityProc, 0, reinterpret_cast<uintptr_t>(&create));
        Step();
        VnNotes().clear();
        return editor;
    }
    static uint32_t Value(HFrame editor)
    {
        uint32_t value = 0;
        FrSendMsg(editor, VN_QUANTITY_MSG_GET, 0, &value);
        return value;
    }
    // Reads the edit box rather than the value. The two may differ while typing: the field can
    // show "25" while the value is 10.
    static std::u16string Field(HFrame editor)
    {
        char16_t text[16] = {};
        FrSendMsg(ChildOf(editor, VN_QUANTITY_EDIT), CTL_EDIT_MSG_GET_TEXT, 16, text);
        return text;
    }
    // Empties the field with a message, then types character by character. The editor works out a
    // value after each character, so "25" passes through 2 on its way. The emptying itself is
    // expected to report nothing.
    static void Retype(HFrame editor, const char16_t* text)
    {
        const HFrame edit = ChildOf(editor, VN_QUANTITY_EDIT);
        FrSendMsg(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(u""), nullptr);
        Type(edit, text);
    }
    static void Spin(HFrame editor, bool up)
    {
        // The arrow towards the scroll range's zero end raises the quantity and the one towards
        // its maximum lowers it, the reverse of what the codes suggest.
        Raise(ChildOf(editor, VN_QUANTITY_SPINNER), up ? CTL_SCROLL_LINE_ZERO : CTL_SCROLL_LINE_MAX);
    }
    // The values the editor reported with notification 6 since the last clear.
    static std::vector<uint32_t> Reported()
    {
        std::vector<uint32_t> out;
        for (const VnNote& n : VnNotes())
            if (n.code == VN_QUANTITY_NOTIFY_CHANGED) out.push_back(uint32_t(n.arg));
        // Clears every note, also those with other codes that the loop passed over.
        VnNotes().clear();
        return out;
    }
};

TEST(VnQuantityRules, ClampAndStep)
{
    struct Clamp {
        uint32_t wanted, step, maximum, value;
    };
    // A value within the maximum is cut down to whole steps: 27 with step 10 gives 20. Above the
    // maximum the result is the maximum itself, 35, though it is no multiple of 10. Below a step
    // it rises to one step, so 3 gives 10, unless the maximum is smaller still: 3 with maximum 5
    // gives 5, and maximum 0 gives 0.
    for (const Clamp& c : {Clamp{25, 1, 10, 10}, Clamp{0, 1, 10, 1}, Clamp{7, 1, 10, 7}, Clamp{27, 10, 35, 20},
                           Clamp{36, 10, 35, 35}, Clamp{3, 10, 35, 10}, Clamp{3, 10, 5, 5}, Clamp{0, 1, 0, 0},
                           Clamp{0xFFFFFFFF, 1, 250, 250}})
        EXPECT_EQ(VnQuantityClamp(c.wanted, c.step, c.maximum), c.value) << c.wanted << " " << c.step << " " << c.maximum;
    struct Stepped {
        uint32_t value;
        int32_t direction;
        uint32_t step, maximum, next;
    };
    // Up from 30 would be 40 and stops at 35. Down from 35 is 25, cut to whole steps as 20, not
    // 30. Down from one step stays there. In the last case 0xFFFFFFF0 + 0x20 would wrap to 0x10 in
    // 32 bits, and the maximum is expected instead.
    for (const Stepped& s : {Stepped{1, -1, 1, 10, 1}, Stepped{10, +1, 1, 10, 10}, Stepped{30, +1, 10, 35, 35},
                             Stepped{35, -1, 10, 35, 20}, Stepped{20, -1, 10, 35, 10}, Stepped{10, -1, 10, 35, 10},
                             Stepped{0xFFFFFFF0, +1, 0x20, 0xFFFFFFFF, 0xFFFFFFFF}})
        EXPECT_EQ(VnQuantityStepped(s.value, s.direction, s.step, s.maximum), s.next)
            << s.value << " " << s.direction << " " << s.step << " " << s.maximum;
}

TEST_F(VnQuantityTest, StepOneMaximumTen)
{
    const HFrame editor = Editor(1, 10, 1);
    EXPECT_EQ(Field(editor), u"1");
    // "2" gives 2, then "25" exceeds the maximum and gives 10, which makes the two reports below.
    Retype(editor, u"25");
    EXPECT_EQ(Value(editor), 10u);
    EXPECT_EQ(Reported(), (std::vector<uint32_t>{2, 10})) << "each typed digit is a change";
    EXPECT_EQ(Field(editor), u"25") << "typing leaves the field as typed";
    // Until focus is lost the typed text stays, so a half-typed number is not rewritten under the
    // player's hands.
    Raise(ChildOf(editor, VN_QUANTITY_EDIT), CTL_EDIT_FOCUS_LOST);
    EXPECT_EQ(Field(editor), u"10") << "the field shows the value when editing ends";

    Spin(editor, true);
    EXPECT_EQ(Value(editor), 10u) << "the spinner stops at the maximum";
    EXPECT_TRUE(Reported().empty());
    // Set by the owner, the value goes into the field at once, without waiting for focus to leave,
    // and raises no notification.
    FrSendMsg(editor, VN_QUANTITY_MSG_SET, 1, nullptr);
    EXPECT_TRUE(Reported().empty()) << "the owner's change is silent";
    EXPECT_EQ(Field(editor), u"1");
    Spin(editor, false);
    EXPECT_EQ(Value(editor), 1u) << "the spinner stops at one step";
    EXPECT_TRUE(Reported().empty());

    // The value was already 1, so the clamped result is no change. The field keeps the "0" until
    // focus is lost.
    Retype(editor, u"0");
    EXPECT_EQ(Value(editor), 1u);
    EXPECT_TRUE(Reported().empty()) << "0 clamps to the value already there";
    Raise(ChildOf(editor, VN_QUANTITY_EDIT), CTL_EDIT_FOCUS_LOST);
    EXPECT_EQ(Field(editor), u"1");
    Spin(editor, true);
    EXPECT_EQ(Reported(), std::vector<uint32_t>{2});
    EXPECT_EQ(Field(editor), u"2");
}

TEST_F(VnQuantityTest, StepTenMaximumThirtyFive)
{
    const HFrame editor = Editor(10, 35, 10);
    // "2" is below a step and gives 10, the value already there, so it is not reported; "27" then
    // gives 20. That is why the list of reports below begins with 20 and has no 10.
    Retype(editor, u"27");
    EXPECT_EQ(Value(editor), 20u);
    // A silent change, so 30 is missing from the reports as well.
    FrSendMsg(editor, VN_QUANTITY_MSG_SET, 30, nullptr);
    Spin(editor, true);
    EXPECT_EQ(Value(editor), 35u) << "up from 30 reaches the maximum";
    Spin(editor, false);
    EXPECT_EQ(Value(editor), 20u);
    EXPECT_EQ(Reported(), (std::vector<uint32_t>{20, 35, 20}));
    // Typing the maximum gives a whole number of steps; a lower maximum
    // clamps at once, shown and silent.
    Retype(editor, u"35");
    // The spinner reaches 35 but typing does not: only a value above the maximum becomes the
    // maximum, and 35 itself is cut to 30.
    EXPECT_EQ(Value(editor), 30u);
    EXPECT_EQ(Reported(), (std::vector<uint32_t>{10, 30})) << "\"3\" is below a step";
    // 30 is above the new maximum and becomes 15, again not a whole number of steps.
    FrSendMsg(editor, VN_QUANTITY_MSG_MAX, 15, nullptr);
    EXPECT_EQ(Value(editor), 15u);
    EXPECT_EQ(Field(editor), u"15");
    EXPECT_TRUE(Reported().empty());
}

TEST_F(VnQuantityTest, WithoutAParameterItShowsOne)
{
    // A parameter of 0 is allowed here: value and maximum both become 1, so the spinner has
    // nowhere to go.
    const HFrame editor = Make(VnQuantityProc, 0, 0);
    EXPECT_EQ(Value(editor), 1u);
    EXPECT_EQ(Field(editor), u"1");
    Spin(editor, true);
    EXPECT_EQ(Value(editor), 1u) << "maximum 1";
}

// The merchant's price of value at factor, and the totals: the engine's
// single-precision product against numpy's float32 arithmetic with the same
// rounding, over values within and beyond the run-time's float range and
// past 32 bits.
TEST(VnPrices, BuyPriceMatchesAFloat32Model)
{
    // The larger values sit near powers of two, where single precision loses whole numbers. For
    // example 16777217 has no float32 form and becomes 16777216, so at factor 1 the price is
    // 33554432.
    const std::vector<uint32_t> values = {0, 1, 2, 3, 7, 49, 100, 1234, 99999, 1048575, 2097151, 2097152, 2100000,
                                          4194303, 8388607, 16777217, 123456789, 2147483647, 2147483648u, 4294967295u};
    const std::vector<float> factors = {1.0f, 0.5f, 0.25f, 0.75f, 1.1f, 1.5f, 2.0f, 0.3333333f, 0.0f};
    std::ostringstream input;
    for (const uint32_t v : values)
        for (const float f : factors) {
            char line[64];
            // Nine significant digits are enough to bring any float back exactly, so the script
            // works with the same factor as the code under test.
            std::snprintf(line, sizeof line, "%u %.9g\n", v, double(f));
            input << line;
        }
    // The product is rounded to float32 before it is doubled, then rounded to a whole number with
    // halves going to the even one: 3 x 0.25 x 2 = 1.5 gives 2, while 1 x 0.25 x 2 = 0.5 gives 0.
    // Results past 32 bits are held at 0xFFFFFFFF.
    const std::string script =
        "import sys, numpy as np\n"
        "for line in sys.stdin:\n"
        "    v, f = line.split()\n"
        "    p = np.float32(np.float32(int(v)) * np.float32(float(f))) * np.float32(2)\n"
        "    r = int(np.rint(np.float64(p)))\n"
        "    print(r if r <= 0xFFFFFFFF else 0xFFFFFFFF)\n";
    const std::string out = KvRunPython(script, input.str());
    std::istringstream lines(out);
    // Must run through values and factors in the same order as the loop that wrote the input,
    // since the answers are matched by position alone.
    for (const uint32_t v : values)
        for (const float f : factors) {
            uint64_t want = 0;
            // Stops at the first missing or unreadable answer and prints the script's whole
            // output, instead of comparing the remaining cases with nothing.
            ASSERT_TRUE(lines >> want) << out;
            EXPECT_EQ(VnBuyPrice(v, f), want) << v << " x " << f;
        }
    EXPECT_EQ(VnBuyPrice(10, std::nanf("")), VN_PRICE_NONE) << "a factor that is not a number";
    EXPECT_EQ(VnBuyPrice(10, -1.0f), VN_PRICE_NONE);
    EXPECT_EQ(VnBuyPrice(10, INFINITY), VN_PRICE_NONE);

    EXPECT_EQ(VnTotalPrice(3, 250), 750u);
    // The largest count that fits at this price: one more gives 4294967500, above 4294967295.
    EXPECT_EQ(VnTotalPrice(17179869, 250), 4294967250u);
    EXPECT_EQ(VnTotalPrice(17179870, 250), VN_PRICE_NONE) << "past 32 bits";
    EXPECT_EQ(VnTotalPrice(VN_PRICE_NONE, 1), VN_PRICE_NONE);
}

// An encoded text's words from the first, as text.
std::string LineWords(const TArray<uint16_t>& text)
{
    std::string out;
    for (uint32_t i = 0; i < text.Count() && text[i] != 0; ++i) out += (out.empty() ? "" : " ") + std::to_string(text[i]);
    return out;
}

TEST_F(VnQuantityTest, PriceLinesWarnOfWhatCannotBePaid)
{
    // What the player holds in every row below: 100 gold and 5 points. Amounts equal to these
    // still count as payable.
    VnKit().gold = 100;
    VnKit().totals[13] = 5;
    struct Line {
        uint32_t gold, points;
        // warn only turns the warning markup on. paid is the function's answer and does not depend
        // on it: 101 gold cannot be paid in either case, but is marked in only one.
        bool warn, paid;
        std::vector<int> parts;   // 0 points, 1 separator, 2 gold, 3 warning start, 4 warning end
    };
    // The markup wraps each unaffordable part separately and leaves the separator outside. With 6
    // points and 50 gold only the points are marked; with 150 gold both parts are.
    const Line lines[] = {
        {100, 0, true, true, {2}},                    // no points: the gold part alone
        {101, 0, true, false, {3, 2, 4}},
        {101, 0, false, false, {2}},
        {50, 5, true, true, {0, 1, 2}},
        {50, 6, true, false, {3, 0, 4, 1, 2}},
        {150, 6, true, false, {3, 0, 4, 1, 3, 2, 4}},
    };
    for (const Line& l : lines) {
        TArray<uint16_t> got, want, piece;
        EXPECT_EQ(VnAppendCostLine(&got, l.gold, l.points, l.warn), l.paid) << l.gold << " " << l.points;
        // Builds the expected line piece by piece from the part codes, independently of the
        // function under test.
        for (const int part : l.parts) {
            switch (part) {
            case 0: TextBufferEncodeIdArgs(&piece, 2507, 1, l.points, 0); break;
            case 1: TextBufferEncodeId(&piece, 9); break;
            case 2: TextBufferEncodeIdArgs(&piece, 2498, 1, l.gold, 0); break;
            case 3: TextBufferEncodeIdArgs(&piece, 8, 7, u"<c=@Warning>", 0); break;
            default: TextBufferEncodeIdArgs(&piece, 8, 7, u"</c>", 0); break;
            }
            TextBufferConcat(&want, piece.Data());
        }
        EXPECT_EQ(LineWords(got), LineWords(want)) << l.gold << " " << l.points;
    }
}

} // namespace
