// The progress bar looks: the strip-bar geometry and the direction marks
// against a numpy model of their description (ui_progress_model.py), the
// ease curve and colour blend, and the styled and tinted bars on the kit's
// framework over the graphics fake: the fallback bar, the cross-fade, the
// flash, the caption's height rule, vertical bars and tinted colour fades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlProgress.h"

namespace {

// Runs the model over the cases (one per line) and returns its answer lines.
std::vector<std::string> RunModel(const std::string& cases)
{
    // The cases go through a file in gtest's temporary directory because popen with "r" gives a
    // pipe in one direction only: the shell redirects the file into the script and the pipe brings
    // back its output.
    const std::string input = ::testing::TempDir() + "ui_progress_cases.txt";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script opens the file. A named stream still open at popen could leave the last cases in
    // its buffer.
    std::ofstream(input) << cases;
    const std::string command =
        "/usr/bin/python3 '" KV_UICTL_TESTS_DIR "/ui_progress_model.py' < '" + input + "'";
    std::vector<std::string> lines;
    // If popen fails the result stays empty, and the callers' ASSERT_EQ on the number of answers
    // stops the test before any answer is indexed.
    if (FILE* const pipe = ::popen(command.c_str(), "r")) {
        // One fgets call must take a whole answer: a line of more than 8191 characters would be
        // split into two entries and shift every later case. The longest strip answer is 2 counts,
        // 40 floats and 18 indices, far below that.
        char buffer[8192];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) lines.emplace_back(buffer);
        EXPECT_EQ(::pclose(pipe), 0);
    }
    return lines;
}

// The default texture coordinates are eighths and quarters, which both a float and the stream's
// six digits hold exactly, so the model computes with the same numbers as the code under test.
ProgressCell Cell(uint32_t w, uint32_t h, int32_t es, int32_t ee, float s0 = 0.125f, float t0 = 0.25f, float s1 = 0.875f,
                  float t1 = 0.75f)
{
    ProgressCell c;
    c.s0 = s0;
    c.t0 = t0;
    c.s1 = s1;
    c.t1 = t1;
    c.width = w;
    c.height = h;
    c.edgeStart = es;
    c.edgeEnd = ee;
    return c;
}

// The maximum is signed while the value is not, so that a case can hand in a negative maximum such
// as -5.
struct StripCase {
    float rect[4];
    ProgressCell cell;
    uint32_t value;
    int32_t maximum;
};

// Runs each case through UiProgressStripGeometry and the model and compares counts, vertices and
// indices one by one. The cases cover an empty, partly filled, full and overfull bar, zero and
// negative maxima, a bar narrower or wider than the picture, and a rectangle with negative y.
TEST(UiProgressGeometry, StripBarsMatchTheModel)
{
    // The styled cell has its edge end after its edge start (a difference of 6), the tinted one
    // before it (a difference of -1), so both signs of the difference are compared with the model.
    const ProgressCell styled = Cell(256, 16, 180, 186), tinted = Cell(16, 16, 6, 5);
    const std::vector<StripCase> cases = {
        {{0, 0, 256, 16}, styled, 0, 100},    {{0, 0, 256, 16}, styled, 37, 100},
        {{0, 0, 256, 16}, styled, 50, 100},   {{0, 0, 256, 16}, styled, 100, 100},
        {{0, 0, 256, 16}, styled, 5, 0},      {{0, 0, 100, 16}, styled, 37, 100},
        {{10, 4, 610, 20}, styled, 50, 100},  {{0, 0, 256, 16}, styled, 3, -5},
        {{0, 0, 256, 16}, styled, 150, 100},  {{0, 0, 200, 16}, styled, 100, 100},
        {{5, 2, 125, 18}, tinted, 40, 100},   {{5, 2, 125, 18}, tinted, 100, 100},
        {{5, 2, 125, 18}, tinted, 0, 100},    {{0, -20, 100, 0}, styled, 37, 100},
    };
    // The model reads its numbers by position, so the order here is part of the contract:
    // rectangle, s0 t0 s1 t1, cell width, edge start, edge end, value, maximum. The cell's height
    // is not sent.
    std::ostringstream input;
    for (const StripCase& c : cases)
        input << "strip " << c.rect[0] << ' ' << c.rect[1] << ' ' << c.rect[2] << ' ' << c.rect[3] << ' ' << c.cell.s0
              << ' ' << c.cell.t0 << ' ' << c.cell.s1 << ' ' << c.cell.t1 << ' ' << c.cell.width << ' '
              << c.cell.edgeStart << ' ' << c.cell.edgeEnd << ' ' << c.value << ' ' << c.maximum << '\n';
    const std::vector<std::string> answers = RunModel(input.str());
    ASSERT_EQ(answers.size(), cases.size());
    // Indexed by vertex count, 0 to 8. Eight is the most that 40 floats hold at five per vertex,
    // and 18 indices are three quads of six.
    bool seen[9] = {};
    for (size_t i = 0; i < cases.size(); ++i) {
        const StripCase& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        float vertices[40];
        uint16_t indices[18];
        uint32_t indexCount = 0;
        const uint32_t n = UiProgressStripGeometry(c.rect, c.cell, c.value, c.maximum, vertices, indices, &indexCount);
        std::istringstream model(answers[i]);
        uint32_t mn = 0, mi = 0;
        model >> mn >> mi;
        // Both counts are asserted rather than expected, because the loops below use them as
        // bounds and read the rest of the answer line in step with them.
        ASSERT_EQ(n, mn);
        ASSERT_EQ(indexCount, mi);
        seen[n] = true;
        // Each vertex is five floats with x at offset 0, y at offset 1 and the s texture
        // coordinate at offset 3. The comparison runs over the flat array, so float 13 in a
        // failure message is vertex 2's s.
        for (uint32_t k = 0; k < 5 * n; ++k) {
            float v = 0;
            model >> v;
            EXPECT_NEAR(vertices[k], v, 1e-4f) << "float " << k;
        }
        for (uint32_t k = 0; k < mi; ++k) {
            uint32_t v = 0;
            model >> v;
            EXPECT_EQ(indices[k], v) << "index " << k;
        }
        EXPECT_EQ(indices[0], 0);
        // No quad leaves the bar, whatever the value and maximum (the mend).
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_GE(vertices[5 * k], c.rect[0]);
            EXPECT_LE(vertices[5 * k], c.rect[2]);
        }
    }
    // Guards the case table itself: it has to keep reaching the shapes with 4, 6 and 8 vertices,
    // or a branch of the geometry would go uncompared without any failure.
    EXPECT_TRUE(seen[4] && seen[6] && seen[8]);
    // At value = maximum the picture's edge columns end at x1 - |d|: the
    // picture starts edge start columns before, at the first cut vertex.
    float vertices[40];
    uint16_t indices[18];
    uint32_t indexCount = 0;
    const float rect[4] = {0, 0, 200, 16};
    // Worked through for a bar 200 wide: the difference d is 186 - 180 = 6, the edge start comes
    // to lie at 200 - 6 = 194, and the picture begins 180 columns earlier, at x = 14. That is
    // vertex 2, at float 10; vertex 4, at float 20, sits on the bar's right end.
    ASSERT_EQ(UiProgressStripGeometry(rect, styled, 100, 100, vertices, indices, &indexCount), 6u);
    EXPECT_FLOAT_EQ(vertices[10] + 180, 200 - 6);
    EXPECT_FLOAT_EQ(vertices[10 + 3], styled.s0);   // the picture's first column at the cut
    EXPECT_FLOAT_EQ(vertices[20], 200);             // the empty part cut at x1
}

// Compares the mark rectangles with the model, then checks the rules that hold without it: no mark
// leaves the bar at either end, none crosses the centre, and there are never more marks than the
// count asks for.
TEST(UiProgressGeometry, MarksMatchTheModel)
{
    struct MarkCase {
        float rect[4];
        int32_t count;
        float s, spacing;
    };
    // Each sign appears both with a count that fits and with 9 marks in a bar of 60, which has to
    // drop some. The last bar runs from -50 to 50, so its centre is 0 and its left half has
    // negative coordinates.
    const std::vector<MarkCase> cases = {
        {{0, 0, 100, 16}, -3, 16, 0}, {{0, 0, 100, 16}, 3, 16, 0},  {{0, 0, 60, 16}, 9, 16, 0},
        {{0, 0, 60, 16}, -9, 16, 0},  {{0, 0, 200, 20}, 2, 8, 12},  {{-50, 0, 50, 10}, -1, 10, 4},
    };
    std::ostringstream input;
    // The closing 10 and 16 are the same two constants that the call to UiProgressMarkRects passes
    // last; change them in both places or the model answers a different question.
    for (const MarkCase& c : cases)
        input << "marks " << c.rect[0] << ' ' << c.rect[1] << ' ' << c.rect[2] << ' ' << c.rect[3] << ' ' << c.count
              << ' ' << c.s << ' ' << c.spacing << " 10 16\n";
    const std::vector<std::string> answers = RunModel(input.str());
    ASSERT_EQ(answers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const MarkCase& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        const std::vector<float> rects = UiProgressMarkRects(c.rect, c.count, c.s, c.spacing, 10, 16);
        std::istringstream model(answers[i]);
        size_t n = 0;
        model >> n;
        // The result is a flat list of four floats per mark, with the left side at offset 0 and
        // the right side at offset 2.
        ASSERT_EQ(rects.size(), 4 * n);
        EXPECT_LE(n, static_cast<size_t>(std::abs(c.count)));
        for (float r : rects) {
            float v = 0;
            model >> v;
            EXPECT_NEAR(r, v, 1e-4f);
        }
        for (size_t k = 0; k < n; ++k) {
            EXPECT_GE(rects[4 * k], c.rect[0]);
            EXPECT_LE(rects[4 * k + 2], c.rect[2]);
            // Negative counts stay left of the centre, positive ones right of it.
            const float cx = (c.rect[0] + c.rect[2]) / 2;
            if (c.count < 0) EXPECT_LE(rects[4 * k + 2], cx);
            if (c.count > 0) EXPECT_GE(rects[4 * k], cx);
        }
    }
    // -3 in a bar of 100 places three marks; 9 marks do not fit in 60 units.
    EXPECT_EQ(UiProgressMarkRects(cases[0].rect, -3, 16, 0, 10, 16).size(), 12u);
    EXPECT_LT(UiProgressMarkRects(cases[2].rect, 9, 16, 0, 10, 16).size(), 36u);
}

// A count of 0, a negative spacing and a zero third argument each have to end the process. The
// empty pattern accepts whatever message is printed, and each call runs in a child process, so the
// test itself goes on.
TEST(UiProgressGeometry, ArgumentErrorsAreAssertions)
{
    const float rect[4] = {0, 0, 100, 16};
    EXPECT_DEATH(UiProgressMarkRects(rect, 0, 16, 0, 10, 16), "");
    EXPECT_DEATH(UiProgressMarkRects(rect, 2, 16, -1, 10, 16), "");
    EXPECT_DEATH(UiProgressMarkRects(rect, 2, 0, 0, 10, 16), "");
}

TEST(UiProgressGeometry, EaseAndBlend)
{
    // The first argument is the time left and the second the whole duration, so the result climbs
    // from 0 at the start to 1 when no time is left. A duration of 0 counts as finished instead of
    // dividing by zero.
    EXPECT_FLOAT_EQ(UiProgressEase(0.3f, 0.3f), 0);
    EXPECT_FLOAT_EQ(UiProgressEase(0.15f, 0.3f), 0.5f);
    EXPECT_FLOAT_EQ(UiProgressEase(0, 0.3f), 1);
    EXPECT_FLOAT_EQ(UiProgressEase(0.1f, 0), 1);
    // The blend takes the time left of a half-second fade: 0.5 still shows the first colour, 0
    // shows the second.
    EXPECT_EQ(UiProgressBlendColour(0, 0xFF000000u, 0x80FF4020u), 0x80FF4020u);
    EXPECT_EQ(UiProgressBlendColour(0.5f, 0xFF000000u, 0x80FF4020u), 0xFF000000u);
    // Half way: ease 0.5 of each byte, floored.
    EXPECT_EQ(UiProgressBlendColour(0.25f, 0xFF000000u, 0x80FF4021u), 0xBF7F2010u);
    // A maximum of zero or below gives an empty bar rather than a division, and a value above the
    // maximum is held at 1.
    EXPECT_FLOAT_EQ(UiProgressFraction(5, 0), 0);
    EXPECT_FLOAT_EQ(UiProgressFraction(3, -5), 0);
    EXPECT_FLOAT_EQ(UiProgressFraction(150, 100), 1);
}

// The bars on the framework -----------------------------------------------------------------------

class UiProgressTest : public UiKitTest {
protected:
    // Creates a bar at (10, 10) with the value 37 and steps once more, so that its models exist
    // when the test looks them up. The caller destroys the bar.
    HFrame Make(FrProc proc, float w, float h, uint32_t style = 0)
    {
        // The step before the count lets the framework create its own models first; otherwise they
        // would come after baseline and Strips could take them for the bar's.
        Step();
        baseline = GrFakeCount('m');   // the framework's own models come first
        const HFrame bar = FrCreate(0, style, 1, proc, 0, u"Bar");
        const float pos[2] = {10, 10}, size[2] = {w, h};
        FrSetPos(bar, pos, size);
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, 37, nullptr);
        Step();
        return bar;
    }
    // Live models whose first material's first texture is named name.
    static std::vector<uint32_t> WithTexture(uint32_t id)
    {
        const std::u16string name = UiCtlArtName(id).text;
        std::vector<uint32_t> out;
        // Model ids start at 1 and the records of dead models stay readable, so a search has to
        // walk the whole range and skip those no longer alive.
        for (uint32_t m = 1; m <= GrFakeCount('m'); ++m) {
            const GrFakeModel& model = GrFakeModelRec(m);
            if (!model.alive || model.materials.empty()) continue;
            const GrFakeMaterial& material = GrFakeMaterialRec(model.materials[0]);
            if (!material.textures.empty() && GrFakeTextureRec(material.textures[0]).name == name) out.push_back(m);
        }
        return out;
    }
    // Live strip bars: render layer 6, one part over an image list's sheet
    // (a texture not loaded by name), not text.
    std::vector<uint32_t> Strips() const
    {
        std::vector<uint32_t> out;
        // Starting after baseline leaves out whatever the framework had made before the bar.
        for (uint32_t m = baseline + 1; m <= GrFakeCount('m'); ++m) {
            const GrFakeModel& model = GrFakeModelRec(m);
            if (!model.alive || model.isText || model.layer != 6 || model.materials.size() != 1) continue;
            const GrFakeMaterial& material = GrFakeMaterialRec(model.materials[0]);
            if (!material.textures.empty() && GrFakeTextureRec(material.textures[0]).name.empty()) out.push_back(m);
        }
        return out;
    }
    // One UI step of ms; the seconds the bars' time message carried.
    float Advance(uint32_t ms)
    {
        Step(ms);
        float smoothed = 0;
        FrUiGetTimes(&smoothed, nullptr, nullptr);
        return smoothed;
    }
    // Live fallback bars: two parts over solid magenta and dark magenta.
    static std::vector<uint32_t> Fallbacks()
    {
        std::vector<uint32_t> out;
        for (uint32_t m = 1; m <= GrFakeCount('m'); ++m) {
            const GrFakeModel& model = GrFakeModelRec(m);
            if (!model.alive || model.materials.size() != 2) continue;
            const GrFakeMaterial& a = GrFakeMaterialRec(model.materials[0]);
            const GrFakeMaterial& b = GrFakeMaterialRec(model.materials[1]);
            if (a.textures.empty() || b.textures.empty()) continue;
            if (GrFakeTextureRec(a.textures[0]).colour == 0xFFFF00FFu &&
                GrFakeTextureRec(b.textures[0]).colour == 0xFF800080u)
                out.push_back(m);
        }
        return out;
    }
    // The model count just before the latest Make, set again by each call, so Strips refers to the
    // bar made last.
    uint32_t baseline = 0;

    // Sends the point (x, y, 0) through the model's own transform and writes three floats to out.
    // The model stack is set back to identity afterwards, so that this transform does not affect
    // later use of the stack.
    static void Point(const GrFakeModel& model, float x, float y, float* out)
    {
        GrTransLoad(GR_STACK_MODEL, &model.transformMatrix);
        const float p[3] = {x, y, 0};
        GrFakeTransform(GR_STACK_MODEL, p, out);
        GrTransIdentity(GR_STACK_MODEL);
    }
};

// Message 76 picks the picture, from 0 to 4, where 4 is the fallback that a new bar starts on.
// Only a change between two real pictures cross-fades; a change to or from 4 swaps at once.
TEST_F(UiProgressTest, StyledBarStartsOnTheFallbackAndCrossFadesBetweenPictures)
{
    const HFrame bar = Make(UiCtlProgressStyledProc, 256, 16);
    EXPECT_EQ(Fallbacks().size(), 1u);
    EXPECT_TRUE(Strips().empty());
    // 4 -> 0: no cross-fade, one strip bar.
    FrSendMsg(bar, UI_PROGRESS_MSG_76, 0, nullptr);
    Step(16);
    EXPECT_TRUE(Fallbacks().empty());
    ASSERT_EQ(Strips().size(), 1u);
    const uint32_t first = Strips()[0];
    // 0 -> 2: the old bar stays on layer 5 and fades out over 0.3 s.
    FrSendMsg(bar, UI_PROGRESS_MSG_76, 2, nullptr);
    // From here left mirrors the time the fade still has to run, reduced by the same smoothed
    // seconds the bar receives.
    float left = 0.3f - Advance(100);
    const std::vector<uint32_t> both = Strips();
    ASSERT_EQ(both.size(), 2u) << GrFakeDump();
    uint32_t old = 0, fresh = 0;
    // The new bar is fully opaque and the fading one is not, so alpha tells them apart. Were both
    // opaque, old would stay 0 and the assertion below would stop the test.
    for (uint32_t m : both) (GrFakeModelRec(m).alpha == 255 ? fresh : old) = m;
    ASSERT_NE(old, 0u);
    ASSERT_NE(fresh, 0u);
    // The fading bar is a new model and not the one recorded before the change, which is why it is
    // looked up again instead of being followed through first.
    EXPECT_FALSE(GrFakeModelRec(first).alive);
    uint32_t steps = 0;
    // The alpha is checked before the clock moves on, so left matches what is on show. With 0.15 s
    // left the ease is 0.5 and the alpha lround(127.5) = 128. The limit of 100 steps keeps a clock
    // that stands still from hanging the test.
    for (; left > 0 && steps < 100; ++steps) {
        EXPECT_EQ(GrFakeModelRec(old).alpha, uint32_t(std::lround((1 - UiProgressEase(left, 0.3f)) * 255)));
        EXPECT_TRUE(GrFakeModelRec(old).alive);
        left -= Advance(16);
    }
    EXPECT_FALSE(GrFakeModelRec(old).alive);
    EXPECT_EQ(Strips().size(), 1u);
    // 2 -> 4 does not cross-fade either: the fallback at once, no old bar.
    FrSendMsg(bar, UI_PROGRESS_MSG_76, 4, nullptr);
    Step(16);
    EXPECT_EQ(Fallbacks().size(), 1u);
    EXPECT_TRUE(Strips().empty());
    // Picture 5 is past the last one and has to assert. The send happens in the death test's child
    // process, so this bar stays on the fallback.
    EXPECT_DEATH(FrSendMsg(bar, UI_PROGRESS_MSG_76, 5, nullptr), "");
    FrDestroy(bar);
    Step();
}

// On the styled bar message 75 starts the flash. Its model exists only while the flash runs: there
// is none before the message and none once 1.2 s have passed.
TEST_F(UiProgressTest, StyledFlashPeaksAtTwoTenthsAndEndsAtOnePointTwo)
{
    const HFrame bar = Make(UiCtlProgressStyledProc, 256, 16);
    EXPECT_EQ(WithTexture(UI_PROGRESS_STYLED_BORDER).size(), 1u);
    EXPECT_TRUE(WithTexture(UI_PROGRESS_STYLED_FLASH_1).empty());
    FrSendMsg(bar, UI_PROGRESS_MSG_75, 0, nullptr);
    float clock = Advance(16);
    ASSERT_EQ(WithTexture(UI_PROGRESS_STYLED_FLASH_1).size(), 1u);
    const uint32_t flash = WithTexture(UI_PROGRESS_STYLED_FLASH_1)[0];
    uint32_t peak = 0, steps = 0;
    for (; clock < 1.2f && steps < 200; ++steps) {
        // The strength rises over the first 0.2 s and falls over the following 1.0 s. The fall
        // uses the ease backwards by passing the time gone as the time left, which gives 1 at 0.2
        // s and 0 at 1.2 s. At 0.1 s the ease is 0.5 and the alpha 128.
        const float strength = clock < 0.2f ? UiProgressEase(0.2f - clock, 0.2f) : UiProgressEase(clock - 0.2f, 1.0f);
        EXPECT_EQ(GrFakeModelRec(flash).alpha, uint32_t(std::lround(strength * 255))) << clock;
        peak = std::max(peak, GrFakeModelRec(flash).alpha);
        clock += Advance(16);
    }
    // No step has to land exactly on 0.2 s: a strength of 254.5 / 255 or more already rounds to
    // 255.
    EXPECT_EQ(peak, 255u);
    EXPECT_FALSE(GrFakeModelRec(flash).alive);
    EXPECT_TRUE(WithTexture(UI_PROGRESS_STYLED_FLASH_1).empty());
    FrDestroy(bar);
    Step();
}

// Makes one bar just above the limit and one just below it. With a font height of 16 the limit is
// 13.6, so the client heights tried are 15, with a caption, and 12, without. The whole unit of
// distance keeps rounding from deciding the result.
TEST_F(UiProgressTest, CaptionNeedsEightyFivePercentOfTheFontHeight)
{
    const float font = FrGetFontHeightOf(0);
    // The request's rectangle is the client area: 2 units of insets at either y side.
    for (const auto& [height, drawn] : {std::pair{std::ceil(0.85f * font) + 1, true},
                                        std::pair{std::floor(0.85f * font) - 1, false}}) {
        SCOPED_TRACE(height);
        // The 4 added units are the two insets of 2, so that the client area has exactly the
        // height under test.
        const HFrame bar = Make(UiCtlProgressStyledProc, 200, height + 4, CTL_PROGRESS_PERCENT);
        const std::vector<std::u16string> texts = UiKitDrawnTexts(bar);
        EXPECT_EQ(!texts.empty() && texts[0] == u"37%", drawn) << texts.size();
        FrDestroy(bar);
        Step();
    }
}

// A bar taller than wide is laid out as a horizontal one and turned by its model's transform, so
// its vertices stay in the unturned frame and have to be read that way.
TEST_F(UiProgressTest, TallBarsAreBuiltTurnedAndTurnedBack)
{
    const HFrame bar = Make(UiCtlProgressStyledProc, 20, 100);
    FrSendMsg(bar, UI_PROGRESS_MSG_76, 1, nullptr);
    Step();
    ASSERT_EQ(Strips().size(), 1u);
    const GrFakeModel& strip = GrFakeModelRec(Strips()[0]);
    const GrFakeGeoset& geo = GrFakeGeosetRec(strip.geosets[0]);
    // Built along x in the turned rectangle: the fill edge lies at 37 % of its length.
    float out[3];
    // The two probes pin down a quarter turn without an offset: (1, 0) goes to (0, 1) and (0, 1)
    // goes to (-1, 0). One probe alone would not rule out a mirrored bar.
    Point(strip, 1, 0, out);
    EXPECT_NEAR(out[0], 0, 1e-6);
    EXPECT_NEAR(out[1], 1, 1e-6);
    Point(strip, 0, 1, out);
    EXPECT_NEAR(out[0], -1, 1e-6);
    EXPECT_NEAR(out[1], 0, 1e-6);
    // Collects the strip's extent in y, offset 1 of each five-float vertex, which has to be 20 - 8
    // = 12.
    float lo = 1e9f, hi = -1e9f;
    for (size_t k = 0; k < geo.vertices.size(); k += 5) {
        lo = std::min(lo, geo.vertices[k + 1]);
        hi = std::max(hi, geo.vertices[k + 1]);
    }
    EXPECT_FLOAT_EQ(hi - lo, 20 - 8);   // the client width (insets 4 each side) became the strip's height
    EXPECT_TRUE(UiKitDrawnTexts(bar).empty());
    FrDestroy(bar);
    Step();
}

// On the tinted bar message 75 takes a pointer to a colour and starts a half-second fade to it. A
// second colour sent half way has to fade on from the blend on show, not from white or from the
// first target.
TEST_F(UiProgressTest, TintedColourChangedDuringAFadeStartsFromTheShownColour)
{
    const HFrame bar = Make(UiCtlProgressTintedProc, 200, 16);
    ASSERT_EQ(WithTexture(UI_PROGRESS_TINTED_BAR).size(), 1u);
    const uint32_t model = WithTexture(UI_PROGRESS_TINTED_BAR)[0];
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
    Advance(300);   // a long step: the smoothing's carry is spent
    FrSendMsg(bar, UI_PROGRESS_MSG_75, reinterpret_cast<uintptr_t>(&red), nullptr);
    const float first = 0.5f - Advance(250);
    const uint32_t shown = UiProgressBlendColour(first, 0xFFFFFFFFu, red);
    // Makes sure the fade is still under way here; were it already finished, the check on the
    // second fade would start from plain red and prove nothing about interrupted fades.
    EXPECT_NE(shown, red);
    EXPECT_EQ(GrFakeModelRec(model).colour, shown);
    FrSendMsg(bar, UI_PROGRESS_MSG_75, reinterpret_cast<uintptr_t>(&blue), nullptr);
    // No step has run since the message, so this shows that a new target alone does not make the
    // colour jump.
    EXPECT_EQ(GrFakeModelRec(model).colour, shown);
    const float second = 0.5f - Advance(250);
    EXPECT_EQ(GrFakeModelRec(model).colour, UiProgressBlendColour(second, shown, blue));
    // 250 ms and 300 ms together exceed the half second, so the fade has run out and the colour is
    // exactly the target.
    Advance(300);
    EXPECT_EQ(GrFakeModelRec(model).colour, blue);
    // Marks: -3 puts three cell-0 marks on the bar.
    const uint32_t before = GrFakeCount('m');
    // The message parameter is unsigned, so -3 travels wrapped round and is read back as a signed
    // count; on this bar message 76 sets the marks.
    FrSendMsg(bar, UI_PROGRESS_MSG_76, static_cast<uintptr_t>(-3), nullptr);
    Step();
    // The count only grows, so the difference is the number of models made since before. More than
    // three are allowed, because the step may create others besides the marks.
    EXPECT_GE(GrFakeCount('m') - before, 3u);
    FrDestroy(bar);
    Step();
}

} // namespace
