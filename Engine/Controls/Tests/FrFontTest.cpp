// Fonts and text styles: font resolution through sets, steps and indexes,
// the font cache and the engine calls, the text scale factor, the style
// table and the frame's style, and font set changes.

#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/Tests/FrLayoutTestSupport.h"
#include "Engine/Controls/Tests/TextFake.h"
#include "TestSupport/KvTest.h"

namespace {

// Drives the font and text style calls against a fake text engine that counts live handles and
// calls, so the tests can tell a cached font from a newly built one. A lookup passes from a style
// to a font index, then through the current set and step to a definition, and ends in a cached
// engine font. Definitions, set and step are shared state that stays until it is changed or reset.
// On teardown the cache must be emptied before live fonts are counted, because it keeps its fonts
// open after callers have closed theirs.
class FrFont : public FrLayoutTest {
protected:
    void SetUp() override
    {
        FrLayoutTest::SetUp();
        TextFakeReset();
    }
    void TearDown() override
    {
        FrFontCacheEmpty();
        EXPECT_EQ(GrFakeLiveCount('f'), 0u) << "a font handle was left open";
        FrLayoutTest::TearDown();
        TextFakeReset();
    }
};

struct Resolved {
    float height;
    uint32_t flags;
    uint32_t fontId;   // the engine font's id, 0: none
};

// Closes the handle it received once the id is read, so a font still live afterwards is held by
// the cache and not by the test.
Resolved Resolve(uint32_t index)
{
    HGrFont font = nullptr;
    Resolved r = {0, 0, 0};
    FrGetFont(index, &font, &r.height, &r.flags);
    if (font != nullptr) {
        r.fontId = GrFakeIdOf(font);
        HandleClose(font);
    }
    return r;
}

TEST_F(FrFont, IndexesSetsAndStepsResolveToTheNearestDefinition)
{
    // The cases rely on what is left undefined here: index 1 of set 0, the whole of set 3, and the
    // negative steps.
    DefineTestFont(0, 0, 0, 16, 0x40);
    DefineTestFont(0, 0, 2, 20, 0x08);
    DefineTestFont(0, 1, 0, 24, 0x10);
    DefineTestFont(6, 0, 0, 30);
    struct Case {
        uint32_t set;
        int32_t step;
        uint32_t index;
        float height;
        uint32_t flags;
    };
    // Falling back to another step or set keeps the definition's flags, as with 0x10 and 0x40
    // below; falling back to another index gives flags 0.
    const Case cases[] = {
        {0, 0, 0, 16, 0x40},
        {0, 0, 2, 20, 0x08},
        {0, 0, 1, 16, 0},    // undefined in between: walks down, the flag value stays 0
        {0, 0, 9, 20, 0},    // above the defined ones: the highest, flag value 0
        {0, 1, 0, 24, 0x10},
        {0, 5, 0, 24, 0x10}, // a step beyond the defined ones uses the last
        {0, -2, 2, 20, 0x08}, // a negative step uses the definitions of step 0
        {3, 0, 0, 16, 0x40}, // a set without definitions falls back to set 0
        {6, 0, 0, 30, 0},
    };
    for (const Case& c : cases) {
        // Set and step persist between calls, so each case sets both.
        FrSetFontSet(c.set, 0);
        FrSetTextSizeStep(c.step);
        const Resolved r = Resolve(c.index);
        // Heights come back in scaled units. Set 0 at step 1 has scale 24 / 16 = 1.5, so its 24 is
        // returned as 16.
        EXPECT_FLOAT_EQ(r.height, c.height * FrGetPixelUnit()) << c.set << "/" << c.step << "/" << c.index;
        EXPECT_EQ(r.flags, c.flags) << c.set << "/" << c.step << "/" << c.index;
    }
}

TEST_F(FrFont, FontsAreBuiltOnceFromTheirRangesAndSharedByDuplicates)
{
    const uint32_t sizes[2] = {9, 18};
    const FrFontRange ranges[3] = {{0x21, 0x7F}, {0xA1, 0x100}, {0x3000, 0x3021}};
    const char16_t* const names[3] = {u"latin.fnt", u"", u"cjk.fnt"};
    FrDefineFont(0, 0, 0, 0, sizes, 3, names, ranges);
    const Resolved first = Resolve(0);
    const Resolved again = Resolve(0);
    const Resolved above = Resolve(4);
    // Three lookups, each closing its handle, lead to a single engine call.
    EXPECT_EQ(GrFakeCallsOf("GrFontCreate").size(), 1u);
    EXPECT_EQ(first.fontId, again.fontId);
    EXPECT_EQ(above.fontId, first.fontId) << "an index above shares the font";
    // The second size, 18, is the height; the first, 9, is only handed on to the engine font.
    EXPECT_EQ(first.height, 18.0f);
    const GrFakeFont& font = GrFakeFontRec(first.fontId);
    EXPECT_EQ(font.size[0], 9u);
    EXPECT_EQ(font.size[1], 18u);
    ASSERT_EQ(font.ranges.size(), 2u) << "a range without a file is not added";
    EXPECT_EQ(font.ranges[0].path, u"latin.fnt");
    // Slot 1 holds the third defined range, since the engine font has two ranges and not three.
    EXPECT_EQ(font.ranges[1].first, 0x3000u);
    EXPECT_EQ(font.ranges[1].end, 0x3021u);

    // A definition without ranges uses the built-in glyphs at its own height;
    // no definitions at all give the built-in font 14 high.
    FrFontsReset();
    const uint32_t plain[2] = {5, 11};
    // Reuses set 0, step 0, index 0. Without the reset before it this would assert as a font
    // defined twice.
    FrDefineFont(0, 0, 0, 0, plain, 0, nullptr, nullptr);
    const Resolved builtin = Resolve(0);
    EXPECT_TRUE(GrFakeFontRec(builtin.fontId).builtin);
    EXPECT_EQ(builtin.height, 11.0f);
    FrFontsReset();
    const Resolved none = Resolve(3);
    EXPECT_TRUE(GrFakeFontRec(none.fontId).builtin);
    EXPECT_EQ(none.height, 14.0f);
    EXPECT_EQ(none.flags, 0u);
}

TEST_F(FrFont, TheTextScaleFollowsTheStep)
{
    EXPECT_FLOAT_EQ(FrGetTextScale(), 1.0f) << "no definitions";
    DefineTestFont(0, 0, 0, 16);
    DefineTestFont(0, 1, 0, 20);
    DefineTestFont(1, 0, 0, 24);
    // The scale is the height at the current set and step divided by that of set 0, step 0: here
    // 16 / 16.
    EXPECT_FLOAT_EQ(FrGetTextScale(), 1.0f);
    FrSetTextSizeStep(-3);
    // No definition exists for step -3, so this 0.7 is not a ratio of defined heights.
    EXPECT_FLOAT_EQ(FrGetTextScale(), 0.7f);
    EXPECT_EQ(FrGetTextSizeStep(), -3);
    EXPECT_EQ(FrIsTextSizeAuto(), 0u);
    FrSetTextSizeStep(1);
    // 20 / 16 = 1.25.
    EXPECT_FLOAT_EQ(FrGetTextScale(), 1.25f);
    FrSetFontSet(1, 0);
    FrSetTextSizeStep(0);
    // Set 1 is measured against set 0 as well: 24 / 16 = 1.5.
    EXPECT_FLOAT_EQ(FrGetTextScale(), 1.5f);
    // The screen is measured in the scaled units: the pixel unit is 1 / scale.
    EXPECT_FLOAT_EQ(FrGetPixelUnit(), 1.0f / 1.5f);
    FrSetFontSet(0, 0);
    EXPECT_FLOAT_EQ(FrGetPixelUnit(), 1.0f);
    KV_EXPECT_ASSERTS("FrFont\\.cpp", "text size step below -9", FrSetTextSizeStep(-10));
}

TEST_F(FrFont, StylesAreFoundByNameAndClampedAndFramesInheritThem)
{
    // Must run before any style is defined: an empty table answers with a white style of font 0.
    const FrTextStyle none = FrGetTextStyle(5);
    EXPECT_EQ(none.font, 0u);
    EXPECT_EQ(none.colour, 0xFFFFFFFFu);
    struct Def {
        uint32_t font, effects, r, g, b;
        const char16_t* name;
    };
    // The styles the front end defines at start-up.
    const Def defs[15] = {
        {0, 0, 240, 240, 240, u"Body"}, {1, 0, 255, 255, 255, u"Emphasis"}, {0, 0, 180, 180, 180, u"Deemphasis"},
        {0, 0x42, 255, 234, 184, nullptr}, {0, 0x42, 160, 160, 160, nullptr}, {0, 0x42, 255, 245, 223, nullptr},
        {2, 0x40, 255, 241, 215, nullptr}, {3, 0x40, 255, 245, 223, u"Header1"}, {4, 0x40, 255, 234, 184, u"Header2"},
        {6, 0x10, 235, 215, 160, u"BannerSub"}, {7, 0x10, 255, 235, 180, nullptr}, {5, 0x40, 240, 240, 240, nullptr},
        {0, 0, 15, 15, 15, nullptr}, {3, 0, 0, 10, 32, nullptr}, {4, 0, 0, 21, 71, nullptr},
    };
    for (uint32_t i = 0; i < 15; ++i) {
        const Def& d = defs[i];
        // Packs alpha, red, green and blue from the top byte down. The last entry, 0, 21, 71,
        // becomes 0xFF001547, the value expected for style 99 below.
        FrDefineTextStyle(i, d.font, d.effects, 0xFF000000u | d.r << 16 | d.g << 8 | d.b, d.name);
    }
    EXPECT_EQ(FrFindTextStyle(u"header1"), 7);
    EXPECT_EQ(FrFindTextStyle(u"BANNERSUB"), 9);
    // Case is ignored but the whole name must match, so a mere prefix of "Header1" finds nothing.
    EXPECT_EQ(FrFindTextStyle(u"Header"), -1);
    EXPECT_EQ(FrGetTextStyle(99).colour, 0xFF001547u) << "clamped to the last style";
    EXPECT_EQ(FrGetTextStyle(7).font, 3u);

    // A style defined beyond the end fills the gap with white font-0 styles.
    FrDefineTextStyle(20, 2, 0, 0xFF102030u, nullptr);
    // Styles 0 to 14 existed, so defining 20 creates 15 to 19 as filler; 17 is one of them.
    EXPECT_EQ(FrGetTextStyle(17).colour, 0xFFFFFFFFu);
    EXPECT_EQ(FrGetTextStyle(20).font, 2u);

    const HFrame parent = FrCreate(root, 0, 1, RecProcAt(0), 0, nullptr);
    // Drops the messages of creation, so that the count below covers FrSetFont alone.
    RecTrace().clear();
    FrSetFont(parent, 7);
    EXPECT_EQ(RecTraceOf(FR_MSG_FONT).size(), 1u);
    const HFrame child = FrCreate(parent, 0, 1, nullptr, 0, nullptr);
    // The index returned is that of the style, 7, and not of the style's font, 3.
    EXPECT_EQ(FrGetFontIndex(child), 7u);
    // Style 7 uses font 3, so this definition gives the child its height of 22.
    DefineTestFont(0, 0, 3, 22);
    EXPECT_FLOAT_EQ(FrGetFontHeight(child), 22.0f);
    FrDestroy(parent);

    KV_EXPECT_ASSERTS("FrFont\\.cpp", "FrDefineTextStyle: the colour's alpha must be non-zero",
                      FrDefineTextStyle(1, 0, 0, 0x00FFFFFFu, nullptr));
    KV_EXPECT_ASSERTS("FrFont\\.cpp", "FrGetFontHeightOf: style -1 names no frame", FrGetFontHeightOf(-1));
    KV_EXPECT_ASSERTS("FrFont\\.cpp", "FrDefineFont: font defined twice", DefineTestFont(0, 0, 3, 22));
}

TEST_F(FrFont, ChangingTheFontSetRefreshesEverything)
{
    DefineTestFont(0, 0, 0, 16);
    DefineTestFont(2, 0, 0, 20);
    const HFrame frame = FrCreate(root, 0, 1, RecProcAt(0), 0, nullptr);
    SetPos(frame, 0, 0, 100, 50);
    FrRegisterMsg(frame, FR_MSG_TEXT_SET);
    const uint16_t title[] = {0x100, 0};
    FrSetTitle(frame, title);
    std::vector<std::array<uint32_t, 2>> broadcasts;
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message == FR_MSG_TEXT_SET) {
            const auto* words = reinterpret_cast<const uint32_t*>(arg);
            broadcasts.push_back({words[0], words[1]});
        }
        return std::nullopt;
    };
    // Finishes the layout caused by the setup; otherwise its placement could be counted as an
    // effect of the set change.
    FrDrainLayoutQueue();
    // Puts one font into the cache, so that emptying it can be observed.
    Resolve(0);
    EXPECT_EQ(GrFakeLiveCount('f'), 1u);
    RecTrace().clear();
    const uint32_t requests = TextFakeRequestCount();

    FrSetFontSet(2, FR_FONTSET_FLAG);
    EXPECT_EQ(GrFakeLiveCount('f'), 0u) << "the cache was emptied";
    EXPECT_EQ(TextFakeRequestCount(), requests + 1) << "the title is decoded again";
    FrDrainLayoutQueue();
    EXPECT_EQ(RecTraceOf(FR_MSG_PLACED).size(), 1u) << "the frame was laid out again";
    EXPECT_FLOAT_EQ(FrGetTextScale(), 1.25f);
    // 20 / 1.25 = 16. This lookup also refills the cache with the one font that the later check
    // expects to survive.
    EXPECT_EQ(Resolve(0).height, 20.0f / 1.25f);

    // Bit 0: the set and the layout stay; texts are refreshed all the same.
    RecTrace().clear();
    FrSetFontSet(0, FR_FONTSET_KEEP);
    FrDrainLayoutQueue();
    EXPECT_TRUE(RecTraceOf(FR_MSG_PLACED).empty());
    EXPECT_EQ(GrFakeLiveCount('f'), 1u) << "the cache is kept";
    EXPECT_EQ(TextFakeRequestCount(), requests + 2);
    // One entry for each FrSetFontSet call. The first word is the set passed in, even in the
    // second call, where set 2 stays in use; the second word is 1 for the first call and 0 for the
    // second.
    const std::vector<std::array<uint32_t, 2>> expected = {{2, 1}, {0, 0}};
    EXPECT_EQ(broadcasts, expected);
    FrDestroy(frame);
}

} // namespace
