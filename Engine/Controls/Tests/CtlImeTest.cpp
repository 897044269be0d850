// The edit control's input-method side with the framework running on the
// engine fake's device: compositions with clause marks, the commands sent on
// focus changes, the candidate window (numbering, selection, page controls,
// choosing, clamped pages) and the reading window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/Tests/FrUiTestSupport.h"
#include "Engine/Controls/Tests/TextFake.h"
#include "TestSupport/KvTest.h"

namespace {

class CtlIme : public FrUiTest {
protected:
    void SetUp() override
    {
        Start();
        TextFakeReset();
        DefineTestFont(0, 0, 0, 10);
        window = FrCreate(root, FR_STYLE_TOP_LEVEL, 1, nullptr, 0, nullptr);
        Place(window, 100, 100, 400, 300);
        edit = FrCreate(window, 0x8000, 7, CtlEditProc, 0, nullptr);
        Place(edit, 10, 100, 200, 20);
        Update();
    }
    void TearDown() override
    {
        TextFakeReset();
        FrUiTest::TearDown();
    }
    static void Place(HFrame frame, float x, float y, float w, float h)
    {
        const float pos[2] = {x, y};
        const float size[2] = {w, h};
        FrSetPos(frame, pos, size);
    }
    static void Update()
    {
        FrDrainLayoutQueue();
        FrContentUpdate(0);
    }
    void Send(uint32_t message, const void* record)
    {
        FrSendFrameMsg(FrResolve(edit), message, reinterpret_cast<uintptr_t>(record), nullptr);
    }
    static std::vector<uint32_t> Commands()
    {
        std::vector<uint32_t> commands;
        for (const GrFakeCall& call : GrFakeCallsOf("GrDeviceImeCommand")) commands.push_back(uint32_t(call.ids[0]));
        return commands;
    }
    std::u16string Read() const
    {
        char16_t buffer[64] = {};
        CtlEditGetText(edit, 64, buffer);
        return buffer;
    }
    static std::u16string Run(std::initializer_list<std::u16string> strings)
    {
        std::u16string run;
        for (const std::u16string& s : strings) run += s + u'\0';
        return run;
    }
    // A candidate record: {vertical, total, first number, selection, page start, page size, on page}.
    void Candidates(uint32_t message, std::initializer_list<uint32_t> words, const std::u16string& run)
    {
        FrImeWordsRecord record = {};
        uint32_t i = 0;
        for (uint32_t w : words) record.words[i++] = w;
        record.data = run.data();
        record.dataSize = uint32_t(run.size() * 2);
        Send(message, &record);
    }
    static uint32_t Colour(uint32_t model)
    {
        const GrFakeModel& m = GrFakeModelRec(model);
        return GrFakeTextureRec(GrFakeMaterialRec(m.materials.at(0)).textures.at(0)).colour;
    }
    static std::array<float, 2> XRange(uint32_t model)
    {
        const GrFakeGeoset& quad = GrFakeGeosetRec(GrFakeModelRec(model).geosets[0]);
        float lo = 1e9f, hi = -1e9f;
        for (size_t v = 0; v < quad.vertices.size(); v += 5) {
            lo = std::min(lo, quad.vertices[v]);
            hi = std::max(hi, quad.vertices[v]);
        }
        return {lo, hi};
    }
    static std::vector<uint32_t> Layer(HFrame frame, uint32_t layer)
    {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), layer, &models);
        std::vector<uint32_t> ids;
        for (HGrModel model : models) ids.push_back(GrFakeIdOf(model));
        return ids;
    }
    HFrame Item(HFrame cand, int32_t k) const { return FrGetChildById(cand, CTL_IMECAND_FIRST_ITEM + k); }
    static std::u16string ItemText(HFrame item)
    {
        TArray<char16_t> text;
        CtlTextSelectableGetText(item, &text);
        return text.Data();
    }

    HFrame window = 0;
    HFrame edit = 0;
};

struct Clause {
    uint32_t start, end, attribute;
};

TEST_F(CtlIme, ACompositionReplacesTextSelectionAndClausesAndFocusLossClosesTheInputMethod)
{
    FrSetFocus(edit);
    EXPECT_EQ(Commands(), (std::vector<uint32_t> {1}));
    const uint32_t state[2] = {3, 1};
    Send(19, state);

    const std::u16string text = u"\u304b\u306a\u6f22\u5b57";
    const Clause clauses[2] = {{0, 2, 1}, {2, 4, 0}};
    FrImeCompositionRecord record = {{2, 2, 0, 1, 0}, text.c_str(), uint32_t(text.size() + 1), clauses, 2};
    Send(23, &record);
    EXPECT_EQ(Read(), text);
    Update();
    // Clause marks: attribute 1 as kind 6, attribute 0 as kind 5, in layer 4
    // over the characters they cover (5 units each, after the indicator's 12).
    const std::vector<uint32_t> marks = Layer(edit, FR_LAYER_IMAGE);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(Colour(marks[0]), 0xFF64C864u);
    EXPECT_EQ(XRange(marks[0]), (std::array<float, 2> {12, 22}));
    EXPECT_EQ(Colour(marks[1]), 0x80C8C832u);
    // The target clause is highlighted as the selection.
    const std::vector<uint32_t> selection = Layer(edit, FR_LAYER_SELECTION);
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(XRange(selection[0]), (std::array<float, 2> {12, 22}));

    // The whole-range flag highlights caret..anchor in layer 7 instead.
    FrImeCompositionRecord whole = {{0, 4, 0, 1, 1}, text.c_str(), uint32_t(text.size() + 1), nullptr, 0};
    Send(23, &whole);
    Update();
    EXPECT_TRUE(Layer(edit, FR_LAYER_SELECTION).empty());
    ASSERT_EQ(Layer(edit, FR_LAYER_CARET).size(), 1u);
    EXPECT_EQ(XRange(Layer(edit, FR_LAYER_CARET)[0]), (std::array<float, 2> {12, 32}));

    // Message 22 moves caret and anchor; out-of-range values are clamped.
    const uint32_t move[3] = {9, 1, 9};
    Send(22, move);
    Send(23, &record);
    EXPECT_EQ(Read(), text);

    // Focus loss while composing with a candidate window open: 5, 2, 0.
    Candidates(18, {0, 3, 1, 0, 0, 3, 3}, Run({u"a", u"b", u"c"}));
    ASSERT_NE(FrGetChildById(edit, 1), 0u);
    GrFakeCalls().clear();
    FrSetFocus(0);
    EXPECT_EQ(Commands(), (std::vector<uint32_t> {5, 2, 0}));
    EXPECT_EQ(FrGetChildById(edit, 1), 0u);

    // Without the indicator a composition is ignored.
    FrSetFocus(edit);
    const FrImeCompositionRecord other = {{0, 0, 0, 1, 0}, u"x", 2, nullptr, 0};
    Send(23, &other);
    EXPECT_EQ(Read(), text);
}

TEST_F(CtlIme, TheCandidateWindowNumbersSelectsPagesAndChooses)
{
    FrSetFocus(edit);
    const uint32_t state[2] = {3, 1};
    Send(19, state);
    // A side-by-side page of 10 from 10 of 25, the candidate 12 selected.
    const std::u16string page = Run({u"c0", u"c1", u"c2", u"c3", u"c4", u"c5", u"c6", u"c7", u"c8", u"c9"});
    Candidates(18, {0, 25, 1, 12, 10, 10, 10}, page);
    const HFrame cand = FrGetChildById(edit, 1);
    ASSERT_NE(cand, 0u);
    Update();
    std::vector<int32_t> numbers;
    for (int32_t k = 0; k < 10; ++k) {
        CtlTextSelectableNumber number = {};
        FrSendMsg(Item(cand, k), CTL_SELTEXT_MSG_GET_NUMBER, 0, &number);
        numbers.push_back(number.number);
    }
    EXPECT_EQ(numbers, (std::vector<int32_t> {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    EXPECT_EQ(ItemText(Item(cand, 3)), u"c3");
    EXPECT_EQ(CtlTextSelectableIsSelected(Item(cand, 2)), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(cand, CTL_IMECAND_NEXT)), 1u);
    EXPECT_EQ(FrIsEnabled(FrGetChildById(cand, CTL_IMECAND_NEXT)), 1u);
    EXPECT_EQ(FrIsEnabled(FrGetChildById(cand, CTL_IMECAND_PREV)), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(cand, CTL_IMECAND_BAR)), 0u);
    TArray<char16_t> label;
    CtlTextGetDisplayText(FrGetChildById(cand, CTL_IMECAND_PAGE_TEXT), &label);
    EXPECT_EQ(std::u16string(label.Data()), u"13/25");
    // The window adjoins the edit's y = 0 edge, outside it.
    Update();   // the placement made while building applies at the next layout
    float pos[2] = {}, size[2] = {};
    FrGetGeometry(cand, pos, size, nullptr, nullptr);
    EXPECT_EQ(pos[1] + size[1], 0.0f);
    EXPECT_GT(size[1], 0.0f);

    // Choosing the item of index 4 with the mouse: command 3 with 10 + 4, then 2.
    GrFakeCalls().clear();
    const FrMouseRecord press = {0, 0, 2, 2, 1, 1, 0};
    FrSendFrameMsg(FrResolve(Item(cand, 4)), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), nullptr);
    const std::vector<GrFakeCall> calls = GrFakeCallsOf("GrDeviceImeCommand");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ids, (std::vector<uint64_t> {3, 0, 14})) << "list 0, candidate 14";
    EXPECT_EQ(calls[1].ids[0], 2u);

    // Without a selection: no page buttons, no selectable items, the page
    // text counts pages; the old highlight is let go.
    Candidates(16, {0, 25, 1, uint32_t(-1), 10, 10, 10}, page);
    EXPECT_EQ(FrIsShown(FrGetChildById(cand, CTL_IMECAND_NEXT)), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(cand, CTL_IMECAND_PREV)), 0u);
    EXPECT_EQ(CtlTextSelectableIsSelectable(Item(cand, 0)), 0u);
    EXPECT_EQ(CtlTextSelectableIsSelected(Item(cand, 2)), 0u);
    CtlTextGetDisplayText(FrGetChildById(cand, CTL_IMECAND_PAGE_TEXT), &label);
    EXPECT_EQ(std::u16string(label.Data()), u"2/3");

    // Stacked with a selection: the scroll bar, no page buttons; a bar step sends command 4.
    Candidates(16, {1, 25, 1, 3, 0, 5, 5}, Run({u"a", u"b", u"c", u"d", u"e"}));
    const HFrame bar = FrGetChildById(cand, CTL_IMECAND_BAR);
    EXPECT_EQ(FrIsShown(bar), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(cand, CTL_IMECAND_NEXT)), 0u);
    EXPECT_EQ(FrIsShown(Item(cand, 5)), 0u) << "only the page's five items";
    EXPECT_EQ(CtlScrollGetRange(bar).max, 24);
    GrFakeCalls().clear();
    FrNotifyParent(bar, CTL_SCROLL_PAGE_MAX, 0, 0);
    ASSERT_EQ(GrFakeCallsOf("GrDeviceImeCommand").size(), 1u);
    EXPECT_EQ(GrFakeCallsOf("GrDeviceImeCommand")[0].ids, (std::vector<uint64_t> {4, 0, 4}));
    Update();
}

TEST_F(CtlIme, OutsizedPagesAreClampedAndAReadingKeepsTwentyStrings)
{
    FrSetFocus(edit);
    const uint32_t state[2] = {3, 1};
    Send(19, state);
    // Page size 11 with 11 strings: ten items; page size 0: none, and the page text divides by 1.
    std::u16string eleven;
    for (int i = 0; i < 11; ++i) eleven += std::u16string(1, char16_t(u'a' + i)) + u'\0';
    Candidates(18, {0, 30, 1, uint32_t(-1), 0, 11, 11}, eleven);
    const HFrame cand = FrGetChildById(edit, 1);
    ASSERT_NE(cand, 0u);
    EXPECT_EQ(FrIsShown(Item(cand, 9)), 1u);
    EXPECT_EQ(ItemText(Item(cand, 9)), u"j");
    Candidates(16, {0, 30, 1, uint32_t(-1), 5, 0, 0}, u"");
    EXPECT_EQ(FrIsShown(Item(cand, 0)), 0u);
    TArray<char16_t> label;
    CtlTextGetDisplayText(FrGetChildById(cand, CTL_IMECAND_PAGE_TEXT), &label);
    EXPECT_EQ(std::u16string(label.Data()), u"6/30");
    // A string run cut by the end of the data ends there; fewer strings than counted leave items disabled.
    Candidates(16, {0, 3, 1, 0, 0, 3, 3}, std::u16string(u"a\0bc", 4));
    EXPECT_EQ(ItemText(Item(cand, 0)), u"a");
    EXPECT_EQ(ItemText(Item(cand, 1)), u"bc");
    EXPECT_EQ(FrIsEnabled(Item(cand, 2)), 0u);
    Update();

    // A reading of 21 strings keeps 20, side by side: 20 x 5 + 19 x 3 wide.
    std::u16string reading;
    for (int i = 0; i < 21; ++i) reading += std::u16string(1, char16_t(u'a' + i)) + u'\0';
    FrImeWordsRecord record = {{1, 21, 0, 0}, reading.data(), uint32_t(reading.size() * 2)};
    Send(21, &record);
    const HFrame window2 = FrGetChildById(edit, 2);
    ASSERT_NE(window2, 0u);
    const float available[2] = {0, 0};
    float size[2] = {};
    FrMeasure(window2, available, size);
    EXPECT_EQ(size[0], 20 * 5 + 19 * 3 + 6);
    Update();
    EXPECT_EQ(Layer(window2, FR_LAYER_TEXT).size(), 20u);
    // Stacked with two strings: the missing rows count as the font height.
    FrImeWordsRecord stacked = {{0, 2, 1, 0}, reading.data(), uint32_t(reading.size() * 2)};
    Send(21, &stacked);
    FrMeasure(window2, available, size);
    EXPECT_EQ(size[1], 10 + 10 + 2 * 10 + 6 + 4);
    Send(20, nullptr);
    EXPECT_EQ(FrGetChildById(edit, 2), 0u);
}

} // namespace
