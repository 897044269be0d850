// The thin bar and the stat bar on the kit's framework over the graphics
// fake: the thin bar's layout, opacity and flash spring (against the closed
// form of a critically damped spring), the stat bar's cells, secondary bar,
// cross-fade, dimmed look, caption rule, marks and highlights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"

namespace {

// x(t) of a critically damped spring of angular rate w from x = 1 at rest.
double StatSpringExact(double w, double t) { return (1 + w * t) * std::exp(-w * t); }

class UiProgressStatTest : public UiKitTest {
protected:
    HFrame MakeBar(FrProc proc, float w, float h, uint32_t style = 0)
    {
        Step();
        baseline = GrFakeCount('m');
        const HFrame bar = FrCreate(0, style, 1, proc, 0, u"Bar");
        const float pos[2] = {10, 10}, size[2] = {w, h};
        FrSetPos(bar, pos, size);
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, 100, nullptr);
        Step();
        return bar;
    }
    float Advance(uint32_t ms)
    {
        Step(ms);
        float smoothed = 0;
        FrUiGetTimes(&smoothed, nullptr, nullptr);
        return smoothed;
    }
    // Where the model's transform puts a point of its own space.
    static void MapPoint(uint32_t model, float x, float y, float* out)
    {
        GrTransLoad(GR_STACK_MODEL, &GrFakeModelRec(model).transformMatrix);
        const float p[3] = {x, y, 0};
        GrFakeTransform(GR_STACK_MODEL, p, out);
        GrTransIdentity(GR_STACK_MODEL);
    }
    static std::vector<uint32_t> LiveWithTexture(uint32_t id)
    {
        const std::u16string name = UiCtlArtName(id).text;
        std::vector<uint32_t> out;
        for (uint32_t m = 1; m <= GrFakeCount('m'); ++m) {
            const GrFakeModel& model = GrFakeModelRec(m);
            if (!model.alive || model.materials.empty()) continue;
            const GrFakeMaterial& material = GrFakeMaterialRec(model.materials[0]);
            if (!material.textures.empty() && GrFakeTextureRec(material.textures[0]).name == name) out.push_back(m);
        }
        return out;
    }
    // Live strip bars (render layer 6, one part, not text) built after the baseline.
    std::vector<uint32_t> LiveStrips() const
    {
        std::vector<uint32_t> out;
        for (uint32_t m = baseline + 1; m <= GrFakeCount('m'); ++m) {
            const GrFakeModel& model = GrFakeModelRec(m);
            if (!model.alive || model.isText || model.layer != 6 || model.materials.size() != 1 ||
                model.geosets.size() != 1)
                continue;
            // The cells live on an image list's sheet: a texture not loaded by name.
            const GrFakeMaterial& material = GrFakeMaterialRec(model.materials[0]);
            if (!material.textures.empty() && GrFakeTextureRec(material.textures[0]).name.empty()) out.push_back(m);
        }
        return out;
    }
    static size_t LiveFallbacks()
    {
        size_t n = 0;
        for (uint32_t m = 1; m <= GrFakeCount('m'); ++m) {
            const GrFakeModel& model = GrFakeModelRec(m);
            if (!model.alive || model.materials.size() != 2) continue;
            const GrFakeMaterial& a = GrFakeMaterialRec(model.materials[0]);
            if (!a.textures.empty() && GrFakeTextureRec(a.textures[0]).colour == 0xFFFF00FFu) ++n;
        }
        return n;
    }
    // Whether the strip is drawn with the cell's material and every texture
    // coordinate lies in the cell's rectangle.
    static bool StripShowsCell(uint32_t model, uint32_t cell)
    {
        const ProgressCell& c = UiProgressStatCell(cell);
        if (c.picture == nullptr || GrFakeModelRec(model).materials[0] != GrFakeIdOf(c.picture)) return false;
        const GrFakeGeoset& geo = GrFakeGeosetRec(GrFakeModelRec(model).geosets[0]);
        for (size_t k = 0; k < geo.vertices.size(); k += 5) {
            const float s = geo.vertices[k + 3], t = geo.vertices[k + 4];
            if (s < c.s0 - 1e-6f || s > c.s1 + 1e-6f) return false;
            if (std::fabs(t - c.t0) > 1e-6f && std::fabs(t - c.t1) > 1e-6f) return false;
        }
        return true;
    }
    // The thin bar's backing and fill: the first two models made after the
    // baseline, both of the shared unit quad.
    std::pair<uint32_t, uint32_t> ThinModels() const
    {
        const uint32_t backing = baseline + 1, fill = baseline + 2;
        for (uint32_t m : {backing, fill}) {
            const GrFakeModel& model = GrFakeModelRec(m);
            EXPECT_EQ(model.geosets.size(), 1u);
            if (model.geosets.empty()) continue;
            const std::vector<float>& v = GrFakeGeosetRec(model.geosets[0]).vertices;
            EXPECT_EQ(v.size(), 20u);
            // The unit square, each top vertex before its bottom one (the
            // strip bars' winding, which the engine does not cull).
            const float quad[20] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1};
            EXPECT_EQ(v, std::vector<float>(quad, quad + 20));
        }
        EXPECT_EQ(GrFakeModelRec(backing).geosets, GrFakeModelRec(fill).geosets);
        return {backing, fill};
    }
    uint32_t baseline = 0;
};

// Thin bar -----------------------------------------------------------------------------------------

TEST_F(UiProgressStatTest, ThinBarFillSpansTheInnerRectangle)
{
    const float u = FrGetPixelUnit();
    ASSERT_GT(u, 0);
    const HFrame bar = MakeBar(UiCtlProgressThinProc, 100 * u, 3 * u);
    const auto [backing, fill] = ThinModels();
    float a[3], b[3];
    MapPoint(backing, 0, 0, a);
    MapPoint(backing, 1, 1, b);
    EXPECT_NEAR(a[0], 0, 1e-4);
    EXPECT_NEAR(b[0], 100 * u, 1e-3);
    EXPECT_NEAR(b[1], 3 * u, 1e-4);
    // Value 0: a fill 0.001 pixel units wide, one unit in from the backing.
    MapPoint(fill, 0, 0, a);
    MapPoint(fill, 1, 1, b);
    EXPECT_NEAR(a[0], u, 1e-4);
    EXPECT_NEAR(a[1], u, 1e-4);
    EXPECT_NEAR(b[0] - a[0], 0.001f * u, 1e-6);
    EXPECT_NEAR(b[1], 2 * u, 1e-4);
    // Value = maximum: exactly the inner rectangle.
    FrSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, 100, nullptr);
    Step();
    MapPoint(fill, 1, 1, b);
    EXPECT_NEAR(b[0], 99 * u, 1e-3);
    // A value above the maximum stays inside it.
    FrSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, 50, nullptr);
    Step();
    MapPoint(fill, 1, 1, b);
    EXPECT_NEAR(b[0], 99 * u, 1e-3);
    // The measure asks for three pixels.
    float size[2] = {};
    const float available[2] = {40, 100};
    FrMeasure(bar, available, size);
    EXPECT_FLOAT_EQ(size[0], 40);
    EXPECT_FLOAT_EQ(size[1], 3 * u);
    FrDestroy(bar);
    Step();
    EXPECT_FALSE(GrFakeModelRec(fill).alive);
}

TEST_F(UiProgressStatTest, ThinBarOpacityIsSquaredAndSameColourChangesNothing)
{
    const float u = FrGetPixelUnit();
    const HFrame bar = MakeBar(UiCtlProgressThinProc, 60 * u, 3 * u);
    const auto [backing, fill] = ThinModels();
    EXPECT_EQ(GrFakeModelRec(backing).colour, 0xFF000000u);
    EXPECT_EQ(GrFakeModelRec(fill).colour, 0xFFFFFFFFu);
    const uint8_t green[4] = {0x10, 0xC0, 0x20, 0x33};   // blue, green, red, alpha (unused)
    FrSendMsg(bar, UI_PROGRESS_THIN_COLOUR, reinterpret_cast<uintptr_t>(green), nullptr);
    EXPECT_EQ(GrFakeModelRec(fill).colour, 0xFF20C010u);
    const size_t calls = GrFakeCallsOf("GrModelSetColor").size();
    const uint8_t same[4] = {0x10, 0xC0, 0x20, 0x33};
    FrSendMsg(bar, UI_PROGRESS_THIN_COLOUR, reinterpret_cast<uintptr_t>(same), nullptr);
    EXPECT_EQ(GrFakeCallsOf("GrModelSetColor").size(), calls);
    FrSetAlpha(bar, 0.5f);
    Step();
    EXPECT_EQ(GrFakeModelRec(backing).colour, 0x40000000u);   // 0.25 x 255 = 63.75 -> 64
    EXPECT_EQ(GrFakeModelRec(fill).colour, 0x4020C010u);
    FrDestroy(bar);
    Step();
}

TEST_F(UiProgressStatTest, ThinFlashFollowsTheCriticallyDampedSpring)
{
    // The step formula over 60 steps of 1/60 s against the closed form (w = 2 / 0.5).
    float value = 1, velocity = 0;
    double t = 0;
    for (int i = 0; i < 60; ++i) {
        UiProgressSpringStep(&value, &velocity, 0, 0.5f, 1.0f / 60);
        t += 1.0 / 60;
        EXPECT_GE(value, 0);
        EXPECT_NEAR(value, StatSpringExact(4, t), 1e-3);
    }
    EXPECT_NEAR(value, 0.0916, 1e-3);
    // On the bar: a black fill turns white at the flash and its red byte
    // follows the spring.
    const float u = FrGetPixelUnit();
    const HFrame bar = MakeBar(UiCtlProgressThinProc, 60 * u, 3 * u);
    const uint32_t fill = ThinModels().second;
    const uint8_t black[4] = {0, 0, 0, 255};
    FrSendMsg(bar, UI_PROGRESS_THIN_COLOUR, reinterpret_cast<uintptr_t>(black), nullptr);
    Advance(300);
    EXPECT_EQ(GrFakeModelRec(fill).colour, 0xFF000000u);
    FrSendMsg(bar, UI_PROGRESS_THIN_FLASH, 0, nullptr);
    EXPECT_EQ(GrFakeModelRec(fill).colour, 0xFFFFFFFFu);
    double clock = 0;
    uint32_t steps = 0;
    for (; clock < 1.0 && steps < 200; ++steps) {
        clock += Advance(16);
        const uint32_t red = (GrFakeModelRec(fill).colour >> 16) & 0xFF;
        EXPECT_NEAR(red, 255 * StatSpringExact(4, clock), 1.5) << clock;
        EXPECT_EQ(red, GrFakeModelRec(fill).colour & 0xFF);
    }
    FrDestroy(bar);
    Step();
}

// Stat bar -----------------------------------------------------------------------------------------

TEST(UiProgressStatCells, TypeAndColourChooseTheCell)
{
    struct Row {
        uint32_t type, colour, cell;
    };
    const Row rows[] = {{0, 8, 0}, {4, 8, 4}, {6, 8, 6}, {7, 8, 8}, {8, 8, 9}, {9, 8, 18}, {5, 3, 13},
                        {5, 0, 10}, {5, 7, 17}, {4, 3, 18}, {7, 2, 18}, {9, 5, 18}};
    for (const Row& r : rows) EXPECT_EQ(UiProgressStatCellOf(r.type, r.colour), r.cell) << r.type << ' ' << r.colour;
    for (uint32_t type = 0; type <= 9; ++type)
        for (uint32_t colour = 0; colour <= 8; ++colour) EXPECT_NE(UiProgressStatCellOf(type, colour), 7u);
}

TEST_F(UiProgressStatTest, StatBarCellsSecondaryBarAndCrossFade)
{
    const HFrame bar = MakeBar(UiCtlProgressStatProc, 200, 20);
    // The tinted cells are made from 205435 with the game colour records 7, 1..7.
    const std::vector<GrFakeCall> adjust = GrFakeCallsOf("GrTextureAdjust");
    ASSERT_EQ(adjust.size(), 8u);
    EXPECT_EQ(LiveFallbacks(), 1u);   // type 9: no cell
    EXPECT_TRUE(LiveStrips().empty());
    FrSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, 37, nullptr);
    FrSendMsg(bar, UI_PROGRESS_STAT_TYPE, 7, nullptr);
    Step();
    EXPECT_EQ(LiveFallbacks(), 0u);
    ASSERT_EQ(LiveStrips().size(), 1u);
    EXPECT_TRUE(StripShowsCell(LiveStrips()[0], 8));
    EXPECT_FALSE(StripShowsCell(LiveStrips()[0], 7));
    // Type 5 with colour 3: cell 13, after a 0.2 s cross-fade from cell 8 on layer 5.
    FrSendMsg(bar, UI_PROGRESS_STAT_COLOUR, 3, nullptr);   // type 7 with a colour: no cell
    FrSendMsg(bar, UI_PROGRESS_STAT_TYPE, 5, nullptr);
    Step();
    ASSERT_EQ(LiveStrips().size(), 1u);
    EXPECT_TRUE(StripShowsCell(LiveStrips()[0], 13));
    FrSendMsg(bar, UI_PROGRESS_STAT_COLOUR, 1, nullptr);   // 13 -> 11 fades
    float left = 0.2f - Advance(50);
    std::vector<uint32_t> strips = LiveStrips();
    ASSERT_EQ(strips.size(), 2u);
    const uint32_t old = StripShowsCell(strips[0], 13) ? strips[0] : strips[1];
    EXPECT_TRUE(StripShowsCell(old, 13));
    uint32_t steps = 0;
    for (; left > 0 && steps < 100; ++steps) {
        EXPECT_TRUE(GrFakeModelRec(old).alive);
        EXPECT_EQ(GrFakeModelRec(old).alpha, uint32_t(std::lround((1 - UiProgressEase(left, 0.2f)) * 255)));
        left -= Advance(16);
    }
    EXPECT_GT(steps, 2u);
    EXPECT_FALSE(GrFakeModelRec(old).alive);
    ASSERT_EQ(LiveStrips().size(), 1u);
    // A secondary value below the maximum: a cell-7 strip; the initial one and the maximum none.
    FrSendMsg(bar, UI_PROGRESS_STAT_SECONDARY, 60, nullptr);
    Step();
    strips = LiveStrips();
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(std::count_if(strips.begin(), strips.end(), [](uint32_t m) { return StripShowsCell(m, 7); }), 1);
    FrSendMsg(bar, UI_PROGRESS_STAT_SECONDARY, 100, nullptr);
    Step();
    EXPECT_EQ(LiveStrips().size(), 1u);
    EXPECT_DEATH(FrSendMsg(bar, UI_PROGRESS_STAT_TYPE, 10, nullptr), "");
    EXPECT_DEATH(FrSendMsg(bar, UI_PROGRESS_STAT_COLOUR, 9, nullptr), "");
    FrDestroy(bar);
    Step();
}

TEST_F(UiProgressStatTest, DimmedStatBarSwitchesAtOnceAtAlphaSixty)
{
    const HFrame bar = MakeBar(UiCtlProgressStatProc, 200, 20, UI_PROGRESS_STAT_DIMMED | CTL_PROGRESS_PERCENT);
    FrSendMsg(bar, UI_PROGRESS_STAT_TYPE, 1, nullptr);
    Step();
    FrSendMsg(bar, UI_PROGRESS_STAT_TYPE, 2, nullptr);
    Step();
    const std::vector<uint32_t> strips = LiveStrips();
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_TRUE(StripShowsCell(strips[0], 2));
    std::vector<uint32_t> built = {strips[0]};
    for (uint32_t m : LiveWithTexture(UI_PROGRESS_STAT_BORDER)) built.push_back(m);
    for (uint32_t m = baseline + 1; m <= GrFakeCount('m'); ++m)
        if (GrFakeModelRec(m).alive && GrFakeModelRec(m).isText) built.push_back(m);
    ASSERT_GE(built.size(), 3u);   // bar, border, caption
    for (uint32_t m : built) EXPECT_EQ(GrFakeModelRec(m).alpha, 60u) << m;
    EXPECT_FALSE(UiKitDrawnTexts(bar).empty());
    FrDestroy(bar);
    Step();
}

TEST_F(UiProgressStatTest, StatCaptionRuleAndOverflow)
{
    const float font = FrGetFontHeightOf(0);
    struct Row {
        float w, h;
        uint32_t style;
        bool drawn;
    };
    const Row rows[] = {
        {200, std::ceil(0.85f * font) + 5, 0, true},
        {200, std::floor(0.85f * font) + 2, 0, false},   // the client rectangle is 4 lower
        {20, 200, 0, false},                             // tall
        {20, 200, UI_PROGRESS_STAT_OVERFLOW, true},
        {200, std::floor(0.85f * font) + 2, UI_PROGRESS_STAT_OVERFLOW, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + " x " + std::to_string(r.h) + " style " + std::to_string(r.style));
        const HFrame bar = MakeBar(UiCtlProgressStatProc, r.w, r.h, r.style | CTL_PROGRESS_PERCENT);
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, 37, nullptr);
        Step();
        const std::vector<std::u16string> texts = UiKitDrawnTexts(bar);
        EXPECT_EQ(!texts.empty() && texts[0] == u"37%", r.drawn);
        FrDestroy(bar);
        Step();
    }
}

TEST_F(UiProgressStatTest, MarksMoveOutWithTheWidestCaptionAndHighlightsPickTheirPicture)
{
    const HFrame bar = MakeBar(UiCtlProgressStatProc, 300, 24, CTL_PROGRESS_COUNT);
    FrSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, 5, nullptr);
    FrSendMsg(bar, UI_PROGRESS_STAT_MARKS, 2, nullptr);
    Step();
    auto firstMarkX = [&]() {
        float lo = 1e9f;
        for (uint32_t m : LiveWithTexture(UI_PROGRESS_MARKS)) {
            if (m <= baseline) continue;
            const GrFakeModel& model = GrFakeModelRec(m);
            float p[3];
            for (uint32_t g : model.geosets) {
                const GrFakeGeoset& geo = GrFakeGeosetRec(g);
                for (size_t k = 0; k < geo.vertices.size(); k += 5) {
                    MapPoint(m, geo.vertices[k], geo.vertices[k + 1], p);
                    lo = std::min(lo, p[0]);
                }
            }
        }
        return lo;
    };
    const float narrow = firstMarkX();
    ASSERT_LT(narrow, 1e9f);
    FrSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, 100, nullptr);   // a wider caption
    Step();
    const float wide = firstMarkX();
    EXPECT_GT(wide, narrow);
    FrSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, 5, nullptr);     // narrower again: the marks stay out
    Step();
    EXPECT_FLOAT_EQ(firstMarkX(), wide);
    // Highlights: A, both, B, none.
    EXPECT_TRUE(LiveWithTexture(UI_PROGRESS_STAT_HIGHLIGHT_A).empty());
    FrSendMsg(bar, UI_PROGRESS_STAT_HIGHLIGHT_A_ON, 1, nullptr);
    Step();
    EXPECT_EQ(LiveWithTexture(UI_PROGRESS_STAT_HIGHLIGHT_A).size(), 1u);
    FrSendMsg(bar, UI_PROGRESS_STAT_HIGHLIGHT_B_ON, 1, nullptr);
    Step();
    EXPECT_TRUE(LiveWithTexture(UI_PROGRESS_STAT_HIGHLIGHT_A).empty());
    EXPECT_EQ(LiveWithTexture(UI_PROGRESS_STAT_HIGHLIGHT_AB).size(), 1u);
    FrSendMsg(bar, UI_PROGRESS_STAT_HIGHLIGHT_A_ON, 0, nullptr);
    Step();
    EXPECT_TRUE(LiveWithTexture(UI_PROGRESS_STAT_HIGHLIGHT_AB).empty());
    EXPECT_EQ(LiveWithTexture(UI_PROGRESS_STAT_HIGHLIGHT_B).size(), 1u);
    FrSendMsg(bar, UI_PROGRESS_STAT_HIGHLIGHT_B_ON, 0, nullptr);
    Step();
    EXPECT_TRUE(LiveWithTexture(UI_PROGRESS_STAT_HIGHLIGHT_B).empty());
    // The plain border, not the wide one.
    EXPECT_EQ(LiveWithTexture(UI_PROGRESS_STAT_BORDER).size(), 1u);
    EXPECT_TRUE(LiveWithTexture(UI_PROGRESS_STAT_BORDER_WIDE).empty());
    FrDestroy(bar);
    Step();
}

} // namespace
