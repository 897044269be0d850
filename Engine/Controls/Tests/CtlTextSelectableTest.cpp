// The selectable text row: comparison and sorting, the text messages, the
// number column, the mouse and the background.

#include <gtest/gtest.h>

#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint16_t kEncoded[] = {0x100, 0};   // decoded "0:256"

class CtlTextSelectable : public CtlTest {
protected:
    HFrame Row(uint32_t style, const uint16_t* text = nullptr)
    {
        const HFrame row = FrCreate(parent, style, 3, CtlTextSelectableProc, reinterpret_cast<uintptr_t>(text), nullptr);
        SetPos(row, 0, 0, 150, 20);
        return row;
    }
    static void Mouse(HFrame row, uint32_t message, uint32_t button = 0, uint32_t over = 1)
    {
        const FrMouseRecord record = {button, 0, 5, 5, over, 1, 0};
        FrSendFrameMsg(FrResolve(row), message, reinterpret_cast<uintptr_t>(&record), nullptr);
    }
    static std::u16string Text(HFrame row)
    {
        TArray<char16_t> text;
        CtlTextSelectableGetText(row, &text);
        return text.Data();
    }
    static uint32_t Background(HFrame row)
    {
        const std::vector<uint32_t> models = LayerModels(row, 0);
        if (models.empty()) return 0;
        const GrFakeModel& model = GrFakeModelRec(models.back());
        return GrFakeTextureRec(GrFakeMaterialRec(model.materials.at(0)).textures.at(0)).colour;
    }
};

TEST_F(CtlTextSelectable, ComparisonReadsNumbersAtTheNextRunOrTheEnd)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    const Case cases[] = {
        {u"item 2", u"item 10", -1},   // the final numbers decide
        {u"item 10", u"item 2", 1},
        {u"a1b", u"a1c", -1},          // the character after the number
        {u"a2b", u"a10a", 1},          // ... decides, not the number before it
        {u"a2x3", u"a10x3", -1},       // at the next digit run the earlier numbers decide
        {u"abc", u"abd", -1},
        {u"ab", u"abc", -1},
        {u"x007", u"x7", 0},
        {u"", u"", 0},
        {u"4294967296", u"4294967295", 0},   // both read as the largest value
    };
    for (const Case& c : cases) {
        const int r = CtlTextSelectableCompare(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a));
    }
    KV_EXPECT_ASSERTS("CtlTextSelectable\\.cpp", "CtlTextSelectableCompare: no first text",
                      CtlTextSelectableCompare(nullptr, u""));

    // The sort callback reads the display texts.
    const HFrame two = Row(0), ten = Row(0);
    CtlSendMsg73(two, reinterpret_cast<uintptr_t>(u"item 2"));
    CtlSendMsg73(ten, reinterpret_cast<uintptr_t>(u"item 10"));
    EXPECT_EQ(CtlTextSelectableSortAfter(ten, two), 1u);
    EXPECT_EQ(CtlTextSelectableSortAfter(two, ten), 0u);
}

TEST_F(CtlTextSelectable, TextsArriveAndNumbersAreDrawnInTheirColumn)
{
    TextFakeAnswerAtOnce(false);
    const HFrame row = Row(0, kEncoded);
    EXPECT_EQ(Text(row), u"") << "nothing before the display text arrives";
    TextFakeFlush();
    EXPECT_EQ(Text(row), u"0:256");
    EXPECT_EQ(notes.back(), (Note {row, 9, 0}));
    // A ready text replaces it; the same text again does nothing.
    CtlSendMsg73(row, reinterpret_cast<uintptr_t>(u"ready"));
    EXPECT_EQ(Text(row), u"ready");
    CtlTextSelectableSetNumber(row, 7, 16);
    Update();
    const size_t built = TextModelsMade();
    CtlSendMsg73(row, reinterpret_cast<uintptr_t>(u"ready"));
    CtlTextSelectableSetNumber(row, 7, 16);
    Update();
    EXPECT_EQ(TextModelsMade(), built);
    EXPECT_EQ(Texts(row), (std::vector<std::u16string> {u"7", u"ready"}));
    const std::vector<uint32_t> models = LayerModels(row, FR_LAYER_TEXT);
    EXPECT_EQ(GrFakeModelRec(models[1]).origin[0], 16) << "the text starts after the number column";
    CtlTextSelectableNumber number = {};
    FrSendMsg(row, CTL_SELTEXT_MSG_GET_NUMBER, 0, &number);
    EXPECT_EQ(number.number, 7);
    // Measure: the column adds its width; the height is at least the font's.
    const float available[2] = {200, 100};
    float size[2] = {};
    FrMeasure(row, available, size);
    EXPECT_EQ(size[0], 16 + 25 + 2);
    EXPECT_EQ(size[1], 10 + 2);
    CtlSendMsg73(row, 0);
    EXPECT_EQ(Text(row), u"");
    // Disabled rows draw grey text.
    CtlSendMsg73(row, reinterpret_cast<uintptr_t>(u"grey"));
    FrEnable(row, 0);
    Update();
    EXPECT_EQ(GrFakeModelRec(LayerModels(row, FR_LAYER_TEXT).back()).colour, 0xFF808080u);
}

TEST_F(CtlTextSelectable, TheMouseAsksAndChoosesAndTheBackgroundFollows)
{
    const HFrame row = Row(0);
    Update();
    EXPECT_EQ(Background(row), 0u) << "neither selected nor hovered";
    Mouse(row, FR_MSG_MOUSE_DOWN);
    EXPECT_EQ(CodesOf(row), (std::vector<uint32_t> {7, 8}));
    Mouse(row, FR_MSG_MOUSE_DOWN, 1);
    EXPECT_EQ(CodesOf(row).size(), 2u) << "only button 0";
    CtlSendMsg65(row, 0);
    EXPECT_EQ(CtlTextSelectableIsSelected(row), 1u);
    Update();
    EXPECT_EQ(Background(row), 0xFF808080u);
    notes.clear();
    Mouse(row, FR_MSG_MOUSE_DOWN);
    EXPECT_EQ(CodesOf(row), (std::vector<uint32_t> {8})) << "a selected row asks no more";
    KV_EXPECT_ASSERTS("CtlTextSelectable\\.cpp", "CtlTextSelectableProc: already selected", CtlSendMsg65(row, 0));

    // Not selectable: losing it while selected notifies 6; the mouse is ignored; no background.
    notes.clear();
    CtlSendMsg71(row, 0);
    EXPECT_EQ(CodesOf(row), (std::vector<uint32_t> {6}));
    CtlSendMsg64NoArg(row);
    Mouse(row, FR_MSG_MOUSE_DOWN);
    Mouse(row, FR_MSG_MOUSE_UP);
    Update();
    EXPECT_EQ(CodesOf(row), (std::vector<uint32_t> {6}));
    EXPECT_EQ(Background(row), 0u);
    KV_EXPECT_ASSERTS("CtlTextSelectable\\.cpp", "CtlTextSelectableProc: not selectable", CtlSendMsg65(row, 0));

    // 0x800 chooses on release over the row; 0x2000 asks on hover.
    const HFrame onRelease = Row(0x800 | 0x2000);
    Mouse(onRelease, FR_MSG_MOUSE_MOVE);
    Mouse(onRelease, FR_MSG_MOUSE_DOWN);
    Mouse(onRelease, FR_MSG_MOUSE_UP, 0, 0);
    Mouse(onRelease, FR_MSG_MOUSE_UP);
    EXPECT_EQ(CodesOf(onRelease), (std::vector<uint32_t> {7, 7, 8}));
    // Disabling a selected row notifies 6.
    CtlSendMsg65(onRelease, 0);
    notes.clear();
    FrEnable(onRelease, 0);
    EXPECT_EQ(CodesOf(onRelease), (std::vector<uint32_t> {6}));
}

} // namespace
