// The screen flash and the effect floater on the real engine (the UI kit's
// end-to-end harness: the frame framework on the Direct3D 9 back end and
// the Host's headless device): captured pixels against a numpy model of the
// blend and of the floater's square (hud_model.py).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Products/Kv/GameView/GmEffectFloater.h"
#include "Products/Kv/GameView/GmOverlay.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

namespace {

// A flash colour every texture format keeps exactly.
constexpr uint32_t kFlash = 0xFFFFFF00;
constexpr uint32_t kFloaterColour = 0xFFFF00FF;
constexpr float kIconPos[2] = {366, 267};
constexpr float kIconSize[2] = {60, 60};

HFrame g_view = 0;
HFrame g_icon = 0;

void BuildScene()
{
    g_view = FrCreate(0, FR_STYLE_FILL, 6, nullptr, 0, u"HudE2EView");
    g_icon = FrCreate(g_view, 0, 1, nullptr, 0, u"Icon");
    FrSetPos(g_icon, kIconPos, kIconSize);
}

class GmHudE2E : public UiE2E {
protected:
    // Runs the model over a capture: the lines it prints for failures.
    std::string Model(const std::string& png, const std::string& job)
    {
        std::ostringstream input;
        input << png << '\n' << job;
        return KvRunPython("import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR "')\nimport hud_model\nhud_model.main()\n",
                           input.str());
    }
    // Turns until the floater's time reaches t (or it ends).
    GmEffectFloaterState RunFloaterTo(HFrame floater, float t)
    {
        GmEffectFloaterState s{};
        for (int i = 0; i < 200; ++i) {
            InContext([&] { return GmEffectFloaterGetState(floater, &s); });
            if (s.time + 0.008f >= t)
                break;
            Turn();
        }
        return s;
    }
};

TEST_F(GmHudE2E, AFlashBlendsOverTheClearColourFadesAndLeavesNothing)
{
    Start(PackArchive("hud", "", "", ""), BuildScene);
    if (HasFatalFailure())
        return;
    Frames(2);
    const GmOverlayArg arg{kFlash};
    const HFrame overlay = InContext([&] { return GmOverlayFlash(g_view, &arg); });
    ASSERT_NE(overlay, 0u);
    const std::string first = Capture("flash-start");
    const float a0 = InContext([&] { return FrGetAlpha(overlay); });
    EXPECT_NEAR(a0, 0.5f, 0.05f);
    // About 0.125 s later the opacity is near a quarter.
    uint32_t turns = 0;
    while (InContext([&] { return FrGetAlpha(overlay); }) > 0.27f && turns++ < 100)
        Turn();
    const std::string middle = Capture("flash-middle");
    const float a1 = InContext([&] { return FrIsValid(overlay) ? FrGetAlpha(overlay) : -1.0f; });
    EXPECT_NEAR(a1, 0.25f, 0.05f);
    Frames(30);
    const std::string after = Capture("flash-end");
    EXPECT_FALSE(InContext([&] { return FrIsValid(overlay); }));
    EXPECT_EQ(InContext([&] { return FrGetChildById(g_view, GMOVERLAY_CHILD_ID); }), 0u);
    char job[256];
    std::snprintf(job, sizeof job, "flash %u %u %.6f\n", kFlash, kClearColour, a0);
    EXPECT_EQ(Model(first, job), "");
    std::snprintf(job, sizeof job, "flash %u %u %.6f\n", kFlash, kClearColour, a1);
    EXPECT_EQ(Model(middle, job), "");
    std::snprintf(job, sizeof job, "flash %u %u 0\n", kFlash, kClearColour);
    EXPECT_EQ(Model(after, job), "");
}

TEST_F(GmHudE2E, AFloaterCoversTheSquareOfItsScaleCentredOnTheIcon)
{
    Start(PackArchive("hud", "", "", ""), BuildScene);
    if (HasFatalFailure())
        return;
    Frames(2);
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const HGrModel model = InContext([&] {
        // An icon's material: the image controls' stage operation 7, flags
        // 18 and material flags 992 over a texture of one colour.
        HGrTexture texture = GrBuildSolidTexture(&kFloaterColour);
        const uint32_t op = 7;
        const uint32_t stageFlags = 18;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, 992, 0);
        HGrModel quad = GrBuildQuadModel(uv, 1, 0, material);
        HandleClose(material);
        HandleClose(texture);
        return quad;
    });
    ASSERT_NE(model, nullptr);
    static const GmFloaterScalarKey opacity[] = {{0, 0, 0.0f}, {0.2f, GMFLOATER_EASE_OUT, 1.0f}};
    static const GmFloaterPointKey position[] = {{0, 0, 0.5f, 0.5f}};
    static const GmFloaterScalarKey scale[] = {
        {0, 0, 0.25f}, {0.2f, GMFLOATER_EASE_OUT, 4.0f}, {0.3f, GMFLOATER_EASE_IN, 1.0f}};
    GmEffectFloaterArg arg{model, {uv[0], uv[1], uv[2], uv[3]}, {1, 1}, opacity, 2, position, 1, scale, 3};
    const HFrame floater = InContext([&] {
        return FrCreate(g_icon, GMFLOATER_STYLE, 1, GmEffectFloaterProc, reinterpret_cast<uintptr_t>(&arg), nullptr);
    });
    ASSERT_NE(floater, 0u);
    const float unit = PixelUnit();
    for (const float t : {0.1f, 0.35f}) {
        RunFloaterTo(floater, t);
        const std::string png = Capture("floater-" + std::to_string(int(t * 100)));
        GmEffectFloaterState s{};
        ASSERT_TRUE(InContext([&] { return GmEffectFloaterGetState(floater, &s); }));
        EXPECT_NEAR(s.time, t, 0.02f);
        // The square in window pixels (x right, y down), from the icon's
        // rectangle and the state the step drew.
        const auto [cx, cy] = Pixel(kIconPos[0] + kIconSize[0] * s.x, kIconPos[1] + kIconSize[1] * s.y);
        const float half = s.scale * kIconSize[0] / 2 / unit;
        char job[256];
        std::snprintf(job, sizeof job, "square %u %u %.6f %d %d %.4f %.6f\n", kFloaterColour, kClearColour, s.opacity,
                      cx, cy, half, s.time);
        EXPECT_EQ(Model(png, job), "") << "at " << t << " s";
    }
    InContext([&] {
        FrDestroy(floater);
        return 0;
    });
    Frames(2);
    InContext([&] {
        HandleClose(model);
        return 0;
    });
}

} // namespace

// Every case runs headless on Mesa's llvmpipe.
int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    EdSetCrashDialogHook(KvReportOnStderr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
