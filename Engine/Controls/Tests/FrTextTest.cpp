// Text layout against the engine fake's fixed advances (half the line height
// a character): line breaking with the kinsoku rules, flows, the geometry
// of lines and blocks, effects and colours, measuring, and text requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/Tests/FrLayoutTestSupport.h"
#include "Engine/Controls/Tests/TextFake.h"
#include "TestSupport/KvTest.h"

namespace {

// Every expected number below follows from this height: characters are 5 wide, and successive
// lines lie 12 apart, the 10 of the line and a gap of 2.
constexpr float kH = 10.0f;   // the test font's line height; a character advances 5

// Lays text out on a real frame while the fake supplies the font, so widths and positions can be
// worked out by hand. Rectangles are {left, bottom, right, top} with y growing upwards, so the
// first line has the highest y values.
class FrTextLayoutTest : public FrLayoutTest {
protected:
    // The base class goes first because the frame is created under its root, and the fake is reset
    // before the font is defined so that no state of an earlier test mixes with it.
    void SetUp() override
    {
        FrLayoutTest::SetUp();
        TextFakeReset();
        DefineTestFont(0, 0, 0, uint32_t(kH));
        frame = FrCreate(root, 0, 1, RecProcAt(0), 0, nullptr);
    }
    // The frame goes first, while the font cache and the base fixture's root still exist; the fake
    // is reset last, after everything that was built on it.
    void TearDown() override
    {
        FrDestroy(frame);
        FrFontCacheEmpty();
        FrLayoutTest::TearDown();
        TextFakeReset();
    }

    // One layout's results as copies. The engine's line array is local to Layout, and its lines
    // point into the text passed in, so nothing here may refer to either.
    struct Laid {
        std::vector<std::u16string> lines;
        std::vector<Rect4> rects;
        uint32_t consumed = 0;
        Rect4 bound = {};
    };

    // Runs a layout without building models. With a flow, the two floats are both input and
    // output: where the first line starts, and where the text ended.
    Laid Layout(const std::u16string& text, float width, float height = 1000.0f, uint32_t flags = 0,
                float* flow = nullptr)
    {
        TArray<FrTextLine> lines;
        Laid out;
        FrTextInfo info = {FR_TEXTINFO_RECT | FR_TEXTINFO_CONSUMED | FR_TEXTINFO_LINES, out.bound.data(),
                           &out.consumed, &lines, flow};
        // The flow flag is set only along with a pointer, since the other three outputs are wanted
        // on each call but a flow is not.
        if (flow != nullptr) info.flags |= FR_TEXTINFO_FLOW;
        const float rect[4] = {0, 0, width, height};
        FrBuildText(frame, text.c_str(), -1, rect, flags, -1, 0, 0, &info, nullptr);
        for (const FrTextLine& line : lines) {
            // Only the drawn characters are copied. White space and newlines taken up by a break
            // are missing here and show only in the consumed count.
            out.lines.emplace_back(line.start, line.start + line.drawn);
            out.rects.push_back({line.rect[0], line.rect[1], line.rect[2], line.rect[3]});
        }
        return out;
    }

    HFrame frame = 0;
};

using Lines = std::vector<std::u16string>;

TEST_F(FrTextLayoutTest, LinesBreakAtWhiteSpaceAndBetweenIdeographsButNotAgainstTheKinsokuRules)
{
    struct Case {
        const char16_t* text;
        float width;
        Lines lines;
        const char* what;
    };
    // At 5 a character, width 20 holds four characters and width 10 two. In the U+300C case the
    // bracket would fit after the first ideograph, but it may not end a line, so it moves down
    // with the ideograph that follows it.
    const Case cases[] = {
        {u"ABCDEFGH", 20, {u"ABCD", u"EFGH"}, "a word longer than the width is cut where it stops fitting"},
        {u"A B", 10, {u"A", u"B"}, "the space is consumed, not drawn"},
        {u"AB CDEFG", 30, {u"AB", u"CDEFG"}, "a word shorter than the width moves whole"},
        {u"A\n\nB", 100, {u"A", u"", u"B"}, "two newlines give an empty line"},
        {u"A  \nB", 100, {u"A", u"B"}, "white space before a newline is not drawn"},
        {u"\u6f22\u5b57\u6f22\u5b57\u3002", 20, {u"\u6f22\u5b57\u6f22", u"\u5b57\u3002"},
         "between ideographs, but never before U+3002"},
        {u"\u6f22\u300c\u5b57\u6f22\u5b57", 10, {u"\u6f22", u"\u300c\u5b57", u"\u6f22\u5b57"},
         "never after U+300C"},
        {u"(\nB", 100, {u"(", u"B"}, "a newline breaks even after a character that may not end a line"},
    };
    for (const Case& c : cases) EXPECT_EQ(Layout(c.text, c.width).lines, c.lines) << c.what;

    // One line: no breaking, no newline handling.
    EXPECT_EQ(Layout(u"AB\nCD EF", 25, 1000, FR_TEXT_ONE_LINE).lines, (Lines {u"AB\nCD"}));
    // Nothing fits: the text gets no lines (and the layout ends).
    EXPECT_TRUE(Layout(u"ABC", 2).lines.empty());
    // Consumed counts the line breaks.
    EXPECT_EQ(Layout(u"A B\nC", 10).consumed, 5u);
}

TEST_F(FrTextLayoutTest, TheKinsokuListsAreSortedAndShareOnlyTheClosingQuote)
{
    uint32_t starts = 0, ends = 0;
    const char16_t* noStart = FrTextNoStartChars(&starts);
    const char16_t* noEnd = FrTextNoEndChars(&ends);
    EXPECT_EQ(starts, 71u);
    EXPECT_EQ(ends, 23u);
    std::vector<char16_t> both;
    // set_intersection needs both ranges sorted, so an entry added out of order to either list can
    // upset this result as well as the counts.
    std::set_intersection(noStart, noStart + starts, noEnd, noEnd + ends, std::back_inserter(both));
    EXPECT_EQ(both, std::vector<char16_t> {0x2019});
    // Positions: 0 ideograph, 1 U+3001, 2 U+300C, 3 and 4 ideographs, 5 space, 6 Latin letter. The
    // first argument of each call is the start of the line, the second the place of the break.
    const char16_t text[] = u"\u6f22\u3001\u300c\u6f22\u6f22 a";
    EXPECT_FALSE(FrTextCanBreakBefore(text, text)) << "the start only before white space";
    EXPECT_FALSE(FrTextCanBreakBefore(text, text + 1)) << "U+3001 may not start a line";
    // The two rules do not add up here: U+3001 is only barred from starting a line and U+300C only
    // from ending one, so the place between them is free.
    EXPECT_TRUE(FrTextCanBreakBefore(text, text + 2));
    EXPECT_FALSE(FrTextCanBreakBefore(text, text + 3)) << "U+300C may not end a line";
    EXPECT_TRUE(FrTextCanBreakBefore(text, text + 4)) << "between ideographs";
    EXPECT_TRUE(FrTextCanBreakBefore(text, text + 5)) << "before a space";
    EXPECT_FALSE(FrTextCanBreakBefore(text + 5, text + 6)) << "inside a Latin word";
    EXPECT_TRUE(FrTextCanBreakBefore(text + 5, text + 5));
}

TEST_F(FrTextLayoutTest, AFlowIndentMovesAWordWholeAndTheFlowContinuesAfterTheText)
{
    float flow[2] = {10, 0};
    // The indent leaves 10 of the 20, too little for the 40 wide word, so the first line stays
    // empty. From the next line on the word has the full width and is cut after four characters.
    const Laid laid = Layout(u"ABCDEFGH", 20, 1000, 0, flow);
    EXPECT_EQ(laid.lines, (Lines {u"", u"ABCD", u"EFGH"}));
    EXPECT_EQ(laid.rects[1], (Rect4 {0, 1000 - 2 * kH - 2, 20, 1000 - kH - 2}));
    EXPECT_FLOAT_EQ(flow[0], 20) << "after the last line";
    EXPECT_FLOAT_EQ(flow[1], -2 * (kH + 2)) << "two lines further down";

    // A run that fits continues on the current line after the indent.
    float next[2] = {10, -12};
    const Laid run = Layout(u"AB", 100, 1000, 0, next);
    EXPECT_EQ(run.rects[0], (Rect4 {10, 1000 - 12 - kH, 20, 1000 - 12}));
    EXPECT_FLOAT_EQ(next[0], 20);
}

TEST_F(FrTextLayoutTest, LineLimitsStartsAndAlignment)
{
    // The line limit: round((H + 2) / (h + 2)), at least 1, 1000 above 4194303.
    const std::u16string many(1100, u'\n');
    struct Limit {
        float height;
        size_t lines;
    };
    // With h = 10: 2 / 12 rounds to 0 and is raised to 1, 19 / 12 gives 2, 25 / 12 gives 2, and 31
    // / 12 gives 3. The text has 1100 lines, more than 1000, so the last case shows the cap while
    // the one before it runs out of text first.
    for (const Limit& l : {Limit {0, 1}, Limit {17, 2}, Limit {23, 2}, Limit {29, 3}, Limit {4194303, 349525},
                           Limit {4194304, 1000}}) {
        EXPECT_EQ(Layout(many, 100, l.height).lines.size(), std::min<size_t>(l.lines, 1100)) << l.height;
    }

    struct Case {
        uint32_t flags;
        Rect4 first, second;
    };
    // "AB\nABCD" (widths 10 and 20) in {0, 0, 100, 50}.
    const Case cases[] = {
        {0, {0, 40, 10, 50}, {0, 28, 20, 38}},
        {FR_TEXT_BOTTOM, {0, 12, 10, 22}, {0, 0, 20, 10}},
        {FR_TEXT_VCENTRE, {0, 26, 10, 36}, {0, 14, 20, 24}},                  // ((12 * 2 - 2) + 50) / 2 - 10
        {FR_TEXT_BOTTOM | FR_TEXT_VCENTRE, {0, 12, 10, 22}, {0, 0, 20, 10}},  // bottom wins
        {FR_TEXT_RIGHT, {90, 40, 100, 50}, {80, 28, 100, 38}},
        {FR_TEXT_CENTRE, {45, 40, 55, 50}, {40, 28, 60, 38}},
        {FR_TEXT_CENTRE | FR_TEXT_RIGHT, {90, 40, 100, 50}, {80, 28, 100, 38}},  // right wins
    };
    for (const Case& c : cases) {
        // The block is 22 high (two lines and one gap). At the bottom its second line rests on 0;
        // centred, its top is at (22 + 50) / 2 = 36. Horizontally each line is aligned by its own
        // width, so the shorter one starts at 90 or 45.
        const Laid laid = Layout(u"AB\nABCD", 100, 50, c.flags);
        ASSERT_EQ(laid.rects.size(), 2u);
        EXPECT_EQ(laid.rects[0], c.first) << c.flags;
        EXPECT_EQ(laid.rects[1], c.second) << c.flags;
        // The bound joins both lines: the outermost left and right edges, the second line's bottom
        // and the first line's top.
        EXPECT_EQ(laid.bound, (Rect4 {std::min(c.first[0], c.second[0]), c.second[1],
                                      std::max(c.first[2], c.second[2]), c.first[3]}));
    }
}

TEST_F(FrTextLayoutTest, ModelsCarryTheLinesEffectsAndColours)
{
    FrDefineTextStyle(0, 0, 0x40, 0xFF112233u, nullptr);
    FrDefineTextStyle(1, 1, 0x2, 0xFF445566u, nullptr);
    DefineTestFont(0, 0, 1, 20, 0x08);
    TArray<HGrModel> models;
    const float rect[4] = {0, 0, 100, 100};
    // Style -1 ends up with style 0's colour and effects here. Both calls add to the same array,
    // so the models come out in call order.
    FrBuildText(frame, u"AB CD", -1, rect, 0, -1, 0x10, 0, nullptr, &models);
    FrBuildText(frame, u"EF", -1, rect, 0, 1, 0x01, 0x80FFFFFFu, nullptr, &models);
    ASSERT_EQ(models.Count(), 2u);
    const GrFakeModel& first = GrFakeModelRec(GrFakeIdOf(models[0]));
    EXPECT_EQ(first.text, u"AB CD");
    EXPECT_EQ(first.effects, 0x40u) << "0x40 wins over 0x10";
    EXPECT_EQ(first.colour, 0xFF112233u) << "colour 0: the style's";
    EXPECT_EQ(first.lineHeight, kH);
    // The origin is at the bottom of the line: the top 100 less the line height 10.
    EXPECT_EQ(first.origin[1], 90);
    const GrFakeModel& second = GrFakeModelRec(GrFakeIdOf(models[1]));
    // Style 0x2, font 0x08 and argument 0x01 combine to 0x0B before the reduction drops 0x08.
    EXPECT_EQ(second.effects, 0x03u) << "0x01 wins over the font's 0x08; 0x2 stays";
    EXPECT_EQ(second.colour, 0x80FFFFFFu);
    EXPECT_EQ(second.lineHeight, 20);
    // The caller owns the models that were added to the array and has to close each one.
    for (HGrModel model : models) HandleClose(model);

    struct Reduce {
        uint32_t in, out;
    };
    // Of 0x01, 0x08, 0x40 and 0x10 only the first one present in that order survives, and other
    // bits pass through: 0x52 loses 0x10 to 0x40 but keeps 0x2.
    for (const Reduce& r : {Reduce {0x59, 0x01}, Reduce {0x58, 0x08}, Reduce {0x52, 0x42}, Reduce {0x10, 0x10},
                            Reduce {0x106, 0x106}}) {
        EXPECT_EQ(FrTextReduceEffects(r.in), r.out) << std::hex << r.in;
    }
}

TEST_F(FrTextLayoutTest, MeasuringAndItsMisuse)
{
    const float rect[4] = {0, 0, 100, 100};
    // Starts at nonzero values, so the zeros expected for the empty text must have been written by
    // the call.
    float size[2] = {1, 1};
    FrMeasureText(frame, u"", -1, rect, 0, -1, 0, nullptr, size);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
    FrMeasureText(frame, u"ABC\nA", -1, rect, 0, -1, 0, nullptr, size);
    // The width is that of the widest line, three characters, not of the last one.
    EXPECT_EQ(size[0], 15);
    EXPECT_EQ(size[1], 2 * kH + 2);
    FrMeasureText(frame, u"A_BC", 2, rect, 0, -1, 0x2, nullptr, size);
    EXPECT_EQ(size[0], 5) << "a count limits the text; the underscore marks and takes no room";

    TArray<FrTextLine> lines;
    // Each flag promises a matching pointer; asking for an output without giving its place asserts
    // instead of being skipped.
    FrTextInfo noLines = {FR_TEXTINFO_LINES, nullptr, nullptr, nullptr, nullptr};
    KV_EXPECT_ASSERTS("FrText\\.cpp", "text layout: no line array",
                      FrBuildText(frame, u"A", -1, rect, 0, -1, 0, 0, &noLines, nullptr));
    FrTextInfo noRect = {FR_TEXTINFO_RECT, nullptr, nullptr, nullptr, nullptr};
    KV_EXPECT_ASSERTS("FrText\\.cpp", "text layout: no rectangle out",
                      FrBuildText(frame, u"A", -1, rect, 0, -1, 0, 0, &noRect, nullptr));
    KV_EXPECT_ASSERTS("FrText\\.cpp", "text layout: neither an info record nor a model array",
                      FrBuildText(frame, u"A", -1, rect, 0, -1, 0, 0, nullptr, nullptr));
}

// Text requests -----------------------------------------------------------------------------------

TEST_F(FrTextLayoutTest, OnlyTheLatestRequestOfAKeyArrivesAndNoneReachesADeadFrame)
{
    std::vector<std::pair<uint32_t, std::u16string>> arrived;
    // Both frames of this test use recorder 0, so a text delivered to the destroyed frame would
    // show up in this list too.
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message == FR_MSG_TEXT_READY) {
            const auto* ready = reinterpret_cast<const FrTextReadyMsg*>(arg);
            arrived.emplace_back(ready->key, ready->text);
        }
        return std::nullopt;
    };
    TextFakeAnswerAtOnce(false);
    const uint16_t first[] = {0x101, 0};
    const uint16_t second[] = {0x102, 0};
    const uint16_t other[] = {0x103, 0};
    FrRequestText(frame, first, 4);
    FrRequestText(frame, second, 4);
    FrRequestText(frame, other, 5);
    // Three requests but two pending: the second one for key 4 replaced the first, while key 5
    // stands on its own.
    EXPECT_EQ(FrTextRequestCount(), 2u);
    EXPECT_EQ(TextFakeFlush(), 2u);
    using Arrivals = std::vector<std::pair<uint32_t, std::u16string>>;
    EXPECT_EQ(arrived, (Arrivals {{4, u"0:258"}, {5, u"0:259"}}));
    EXPECT_EQ(FrTextRequestCount(), 0u);

    // Answered at once, inside the request.
    TextFakeAnswerAtOnce(true);
    // No flush is needed, because the message arrives before FrRequestText returns.
    FrRequestText(frame, first, 0);
    EXPECT_EQ(arrived.back(), (std::pair<uint32_t, std::u16string> {0, u"0:257"}));

    // An invalid text is dropped and cancels the older request of its key.
    TextFakeAnswerAtOnce(false);
    FrRequestText(frame, first, 7);
    const uint16_t invalid[] = {0};
    FrRequestText(frame, invalid, 7);
    // Zero shows both halves: the invalid text was never queued, and the valid request made before
    // it under key 7 is gone.
    EXPECT_EQ(TextFakeFlush(), 0u);

    const HFrame doomed = FrCreate(root, 0, 2, RecProcAt(0), 0, nullptr);
    FrRequestText(doomed, first, 1);
    FrRequestText(doomed, second, 2);
    FrRequestText(frame, other, 3);
    const size_t before = arrived.size();
    // Destroying the frame drops its requests of both keys at once, leaving only the one of the
    // living frame for the flush.
    FrDestroy(doomed);
    EXPECT_EQ(FrTextRequestCount(), 1u);
    EXPECT_EQ(TextFakeFlush(), 1u);
    ASSERT_EQ(arrived.size(), before + 1);
    EXPECT_EQ(arrived.back().first, 3u);
}

} // namespace
