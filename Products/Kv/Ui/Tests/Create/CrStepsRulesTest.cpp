// The creation steps' rules against steps_model.py (a model written from
// their descriptions): the pickers' keys for every count and position, the
// selection frame and the picker's size, the dolls' springs and fades, the
// height track's columns, the marching border's scroll; and the small
// tables: re-placing the slider, the card lists, the forms of the colour
// pickers, the portrait camera.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/Ui/CrSteps.h"
#include "Products/Kv/Ui/Tests/Create/CreateKit.h"
#include "Products/Kv/UiCtl/UiCtlAnimSelection.h"
#include "TestSupport/KvTest.h"

namespace {

// Checks the calculations behind the creation steps, mostly against a Python model. This helper
// reads the whole of steps_model.py and runs it with one command line as input; the tests then
// compare its output with their own, either as one text or number by number. Where texts are
// compared, the order of the loops and the number of decimals must match what the model prints.
// The simpler rules are checked against tables written by hand, and the last test needs a real
// creation context.
std::string CrStepsModelRun(const std::string& input)
{
    std::ifstream file(KV_UI_CREATE_DIR "/steps_model.py");
    std::stringstream model;
    model << file.rdbuf();
    return KvRunPython(model.str(), input);
}

// Formats up to four numbers. They are passed as doubles, so the format may hold only
// floating-point conversions; numbers it does not use are ignored, and the text is cut at 159
// characters.
std::string CrStepsFixed(const char* format, double a, double b = 0, double c = 0, double d = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

TEST(CrStepsRules, PickerKeysMatchTheModelForEveryCountAndPosition)
{
    std::string got;
    for (uint32_t d = 0; d <= 16; ++d)
        for (uint32_t l = 0; l < std::max(d, 1u); ++l)
            for (uint32_t key = 27; key <= 32; ++key)
                got += std::to_string(d) + " " + std::to_string(l) + " " + std::to_string(key) + " " +
                       std::to_string(CrPickKeyMove(key, l, d)) + "\n";
    EXPECT_EQ(got, CrStepsModelRun("keys\n"));
    // The edge cases by hand: down from the last row to the top of the
    // column; up from the top row to the last row, one higher when that
    // column's cell there is empty.
    EXPECT_EQ(CrPickKeyMove(28, 9, 10), 1);
    // Ten cells, four to a row, end with a row of two, 8 and 9. Up from 1 lands on 9, in the same
    // column. Up from 3 would land on 11, which is empty, so it stops a row higher, on 7.
    EXPECT_EQ(CrPickKeyMove(31, 1, 10), 9);
    EXPECT_EQ(CrPickKeyMove(31, 3, 10), 7);
    // Keys 30 and 29 step through the cells in order and wrap round: from the last cell to 0, and
    // from 0 to the last.
    EXPECT_EQ(CrPickKeyMove(30, 9, 10), 0);
    EXPECT_EQ(CrPickKeyMove(29, 0, 10), 9);
    // An empty picker has no cell to go to, and -1 says so.
    EXPECT_EQ(CrPickKeyMove(28, 0, 0), -1);
}

TEST(CrStepsRules, SelectionFrameAndPickerSizeMatchTheModel)
{
    // The same height stands in the "grid 327" command below, so the two have to change together.
    const float h = 327;
    std::string got;
    for (uint32_t i = 0; i < 16; ++i) {
        float pos[2] = {}, side = 0;
        CrPickSelectionRect(i, h, pos, &side);
        got += std::to_string(i) + CrStepsFixed(" %.4f %.4f %.4f", pos[0], pos[1], side) + "\n";
    }
    // The sizes follow the frames in the same text, as the model prints them, and start with a
    // picker of no cells.
    for (uint32_t n = 0; n <= 16; ++n) {
        float size[2] = {};
        CrPickMeasure(n, size);
        got += std::to_string(n) + CrStepsFixed(" %.4f %.4f", size[0], size[1]) + "\n";
    }
    EXPECT_EQ(got, CrStepsModelRun("grid 327\n"));
}

TEST(CrStepsRules, AHoveredDollGrowsAsTheSpringModelSays)
{
    // 60 frames of 1/60 s toward 78.2 and 5.1. Those two numbers have to agree with the hover size
    // and offset constants used in the springs below.
    std::istringstream model(CrStepsModelRun("spring 60 0.0166666667 78.2 5.1\n"));
    CrSpring size{CR_ITEM_SIZE, CR_ITEM_HOVER_SIZE, 0}, offset{0, CR_ITEM_HOVER_OFFSET, 0};
    for (int frame = 0; frame < 60; ++frame) {
        CrSpringStep(&size, CR_ITEM_SMOOTHING, 1.0f / 60);
        CrSpringStep(&offset, CR_ITEM_SMOOTHING, 1.0f / 60);
        double s = 0, o = 0;
        // The model prints size and offset as a pair for each frame, so both must be read in every
        // round or the later frames no longer line up.
        ASSERT_TRUE(model >> s >> o);
        EXPECT_NEAR(size.current, s, 1e-4) << frame;
        EXPECT_NEAR(offset.current, o, 1e-4) << frame;
    }
    // Grown and resting there.
    EXPECT_NEAR(size.current, 78.2f, 1e-3);
    EXPECT_NEAR(offset.current, 5.1f, 1e-3);
}

TEST(CrStepsRules, AFadeReversedMidwayKeepsTheOpacityContinuous)
{
    std::istringstream model(CrStepsModelRun("fade\n"));
    CrFade fade;
    CrFadeStart(&fade, 0, 1, 0.5f);
    EXPECT_EQ(CrFadeValue(fade), 0.0f) << "a fade in from an ended fade out starts at 0";
    float last = 0;
    for (int i = 0; i < 55; ++i) {
        // 15 steps of 1/60 s are 0.25 s, half of the fade in.
        if (i == 15) {
            const float before = CrFadeValue(fade);
            // The new fade is asked to run from 1 to 0, but has to go on from the present opacity;
            // starting at 1 would make the doll flash.
            CrFadeStart(&fade, 1, 0, 0.5f);
            EXPECT_NEAR(CrFadeValue(fade), before, 1e-5);
        }
        const bool running = CrFadeAdvance(&fade, 1.0f / 60);
        double want = 0;
        ASSERT_TRUE(model >> want);
        EXPECT_NEAR(CrFadeValue(fade), want, 1e-5) << i;
        // A full fade of 0.5 s moves by (1/60) / 0.5 = 1/30 in a frame, so no frame may change the
        // opacity by more than that.
        EXPECT_LE(std::fabs(CrFadeValue(fade) - last), 1.0f / 30 + 1e-5) << "no jump at " << i;
        last = CrFadeValue(fade);
        // Even a full fade out after the 15 frames would need only 30 more, so 55 rounds are
        // enough for the fade to end. The check after the loop then wants exactly 0.
        if (!running) break;
    }
    EXPECT_EQ(CrFadeValue(fade), 0.0f);
}

TEST(CrStepsRules, AFadeWithoutARangeEndsAtOnce)
{
    CrFade fade;
    // Both ends are the same, so a share of the way worked out by dividing by the range would not
    // be finite.
    CrFadeStart(&fade, 0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(std::isfinite(CrFadeValue(fade)));
    EXPECT_EQ(CrFadeValue(fade), 0.5f);
    EXPECT_FALSE(CrFadeAdvance(&fade, 1.0f / 60)) << "finished at once";
}

TEST(CrStepsRules, TheHeightTrackColumnsMatchTheModelAlsoAwayFromZero)
{
    // The second rectangle starts away from zero, which shows up a formula that leaves out the
    // left or top position.
    for (const auto& rect : {std::array<float, 4>{0, 10, 400, 330}, std::array<float, 4>{120, 48, 600, 500}}) {
        CrTrackVertex v[6];
        CrScaleTrackStrip(rect.data(), v);
        std::string got;
        for (const CrTrackVertex& p : v) got += CrStepsFixed("%.5f %.5f %.6f %.6f", p.x, p.y, p.u, p.v) + "\n";
        char input[100];
        std::snprintf(input, sizeof input, "strip %g %g %g %g\n", rect[0], rect[1], rect[2], rect[3]);
        EXPECT_EQ(got, CrStepsModelRun(input));
        // The end picture covers the last 87 units.
        EXPECT_EQ(v[4].x - v[2].x, 87.0f);
    }
    // Two quads over the six vertices.
    for (const uint16_t i : CR_SCALE_TRACK_INDICES) EXPECT_LT(i, 6);
}

TEST(CrStepsRules, TheSliderIsReplacedOnlyForMovesAboveTenPercentOrWhenNearlyTransparent)
{
    struct Case {
        float stored, upper, alpha;
        bool replace;
    };
    // The limit is a tenth of the stored value. For 0.5 that is 0.05, so 0.54 stays and 0.56 is
    // replaced; for 1.0 it is 0.1, so 0.95 stays. At opacity 0.1 the slider is replaced though it
    // has not moved at all.
    const Case table[] = {
        {0.5f, 0.54f, 1, false}, {0.5f, 0.56f, 1, true}, {0.5f, 0.44f, 1, true},
        {0.5f, 0.5f, 0.1f, true}, {1.0f, 0.95f, 1, false}, {1.0f, 0.85f, 0.5f, true},
    };
    for (const Case& c : table)
        EXPECT_EQ(CrScaleShouldReplace(c.stored, c.upper, c.alpha), c.replace) << c.stored << " " << c.upper;
    // Both coordinates have to lie between -1 and 1. The pair 0, 0 is the exception, as it stands
    // for a position not known yet.
    EXPECT_TRUE(CrScaleOnScreen(-0.3f, 0.6f));
    EXPECT_FALSE(CrScaleOnScreen(0, 0)) << "unknown";
    EXPECT_FALSE(CrScaleOnScreen(-0.3f, 1.2f));
    EXPECT_FALSE(CrScaleOnScreen(-1.2f, 0.5f));
}

TEST(CrStepsRules, TheMarchingBorderComesBackToItsStartAndKeepsItsThickness)
{
    // One round takes 5 s in the thin style and 2 s in style 0, that is 300 and 120 ticks.
    for (const auto& [style, seconds] : {std::pair<uint32_t, float>{UI_CTL_ANIM_SELECTION_THIN, 5.0f},
                                          std::pair<uint32_t, float>{0, 2.0f}}) {
        const float speed = UiCtlAnimSelectionSpeed(style);
        float offset = 0;
        const int ticks = int(std::lround(seconds * 60));
        for (int i = 0; i < ticks; ++i) offset = UiCtlAnimSelectionAdvance(offset, 1.0f / 60, speed);
        const double model = std::stod(CrStepsModelRun(CrStepsFixed("scroll %g %g\n", seconds, speed)));
        // Distance to the nearest whole turn. Rounding can leave the offset just below 1 instead
        // of at 0, and 0.9999 then counts as 0.0001 away.
        const auto wrapped = [](double a) { return std::min(a, 1 - a); };
        EXPECT_NEAR(wrapped(offset), 0, 1e-4) << style;
        EXPECT_NEAR(wrapped(model), 0, 1e-9) << style;
        // Half way round it is half a turn away.
        float half = 0;
        for (int i = 0; i < ticks / 2; ++i) half = UiCtlAnimSelectionAdvance(half, 1.0f / 60, speed);
        EXPECT_NEAR(half, 0.5f, 1e-4);

        const float t = UiCtlAnimSelectionThickness(style);
        EXPECT_FLOAT_EQ(t, style != 0 ? 0.051948052f : 0.12987013f);
        // Five pairs of an outer and an inner vertex, and eight triangles, two for each side of
        // the square.
        UiCtlAnimSelectionVertex v[10];
        uint16_t indices[24];
        UiCtlAnimSelectionBand(t, 0.5f, 1.0f, v, indices);
        // Outer ring on the square's corners, inner ring inset by t; the
        // first pair repeated at the end; u 0..1 going round.
        for (int i = 0; i <= 4; ++i) {
            const UiCtlAnimSelectionVertex& outer = v[2 * i];
            const UiCtlAnimSelectionVertex& inner = v[2 * i + 1];
            // A quarter of the picture for each side. The fifth pair lies where the first does but
            // has u = 1 instead of 0, which is why the first pair cannot simply be used again.
            EXPECT_FLOAT_EQ(outer.u, 0.25f * float(i));
            EXPECT_NEAR(std::fabs(inner.x - outer.x), t, 1e-6);
            EXPECT_NEAR(std::fabs(inner.y - outer.y), t, 1e-6);
            EXPECT_EQ(outer.v, 0.5f);
            EXPECT_EQ(inner.v, 1.0f);
        }
        EXPECT_EQ(v[8].x, v[0].x);
        EXPECT_EQ(v[8].y, v[0].y);
        // The band's area: four quads of the ring, 1 - (1 - 2t)^2.
        double area = 0;
        for (int k = 0; k < 24; k += 3) {
            const auto& a = v[indices[k]];
            const auto& b = v[indices[k + 1]];
            const auto& c = v[indices[k + 2]];
            // Half the cross product of two edges is the triangle's area; fabs makes the order of
            // its corners unimportant.
            area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
        }
        // For t = 0.12987 this is 1 - 0.74026^2, about 0.452. A missing or doubled triangle would
        // change the sum.
        EXPECT_NEAR(area, 1 - (1 - 2 * t) * (1 - 2 * t), 1e-5);
    }
}

TEST(CrStepsRules, SmallTables)
{
    EXPECT_EQ(CrChapterSelection(0), 0u) << "no chapter: card 0";
    // Bit 1 stands for card 0, bit 2 for card 1 and bit 3 for card 2. With several bits set the
    // highest one decides: 0b1010 gives card 2.
    EXPECT_EQ(CrChapterSelection(0b0010), 0u);
    EXPECT_EQ(CrChapterSelection(0b0110), 1u);
    EXPECT_EQ(CrChapterSelection(0b1010), 2u);
    for (uint32_t language = 0; language < 18; ++language)
        EXPECT_EQ(CrProfessionShowsSecondName(language),
                  language == 1 || language == 6 || language == 7 || language == 8)
            << language;
    for (uint32_t p = 1; p <= 10; ++p) {
        const bool noHelm = p == 6 || p == 9;
        // Professions 6 and 9 share the forms without a helm colour, but only 6 moves the
        // highlight to slot 1; 9 keeps slot 0.
        EXPECT_EQ(CrItemColorHighlightSlot(p), p == 6 ? 1u : 0u);
        EXPECT_EQ(std::u16string(CrItemColorGroupForm(p)),
                  noHelm ? u"CharCreate-ItemColorGroupNoHelmColor" : u"CharCreate-ItemColorGroup");
        EXPECT_EQ(std::u16string(CrItemColorPickForm(0, p)),
                  noHelm ? u"CharCreate-ItemColorNoHelmColor" : u"CharCreate-ItemColorPickHead");
        for (uint32_t slot = 1; slot < 5; ++slot)
            EXPECT_EQ(std::u16string(CrItemColorPickForm(slot, p)), u"CharCreate-ItemColorPick");
    }
    for (uint32_t c = 0; c < 12; ++c) EXPECT_EQ(CrItemClassHidesHeadColors(c), c == 6 || c == 9);
    const float head[3] = {10, -20, 30};
    float eye[3] = {}, target[3] = {};
    // Eye and target share the head's x, so the view runs along y. The eye stands twice as far
    // above the head's z as the target, 1.401402 against 0.700701, so it looks slightly down.
    CrSexPortraitCamera(head, eye, target);
    EXPECT_FLOAT_EQ(eye[0], 10);
    EXPECT_FLOAT_EQ(eye[1], -20 + 67.06707f);
    EXPECT_FLOAT_EQ(eye[2], 30 + 1.401402f);
    EXPECT_FLOAT_EQ(target[0], 10);
    EXPECT_FLOAT_EQ(target[1], -20);
    EXPECT_FLOAT_EQ(target[2], 30 + 0.700701f);
}

// Borrows the creation fixture for its pregame, from which the test makes a context of its own.
class CrProfessionCardsTest : public CreateTest {};

TEST_F(CrProfessionCardsTest, EachChapterOffersItsProfessions)
{
    CrContext* context = CrContextCreate(pregame);
    const std::pair<uint32_t, std::vector<uint32_t>> table[] = {
        {1, {1, 2, 3, 4, 5, 6}}, {2, {1, 2, 3, 4, 5, 6, 7, 8}}, {3, {1, 2, 3, 4, 5, 6, 9, 10}}};
    for (const auto& [chapter, want] : table) {
        CrContextSetChapter(context, chapter);
        // Room for all ten professions; the longest list here, for chapters 2 and 3, has eight.
        // Only the first n entries are compared.
        uint32_t cards[10] = {};
        const uint32_t n = CrProfessionCards(context, cards);
        EXPECT_EQ(std::vector<uint32_t>(cards, cards + n), want) << chapter;
        // Answers the profession request that the chapter change makes, so none is left in flight
        // for the next chapter.
        CrContextOnProfessionConfirmed(context, 1);
    }
    CrContextDestroy(context);
}

} // namespace
