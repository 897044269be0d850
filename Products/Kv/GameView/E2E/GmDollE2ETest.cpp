// The character doll end to end, on the UI kit's harness (the frame
// framework on the Direct3D 9 back end and the Host's headless device, time
// from the Host's manual clock): a doll with a floor over flat floor
// textures (doll_art.json: both white, too small to carry a label) stands a
// figure of no geometry (doll_fixtures.py, written by Tools/MdlWrite.py), so
// the floor's pixels show the floor colour itself (with the doll's own depth
// clear, from the floor's own camera, blended by the doll's opacity). A new
// colour without the jump flag glides there; the captures are read by doll_model.py (a numpy
// model of the spring and of the doll's camera). A second doll without a
// floor shows a player character the doll builds itself through the player
// composite from the archive's composite data file (doll_fixtures.py, written
// by Tools/CpsWrite.py); view preset 3 frames it and a drag with the pointer
// held turns it, the silhouettes read by the same model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/ModelView.h"
#include "Host/HostInput.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kFigure = 930101;   // doll_fixtures.py
constexpr float kScrollRate = 0.1f;    // floor scroll units per second
constexpr float kFloorRadius = 131.2625f;
constexpr float kFloorDepth = 184.368744f;   // the floor's cylinder reaches this far below the feet
// The floor's own camera with the doll's own depth clear.
constexpr float kFloorEyeY = 220.22021f;
constexpr float kFloorFov = 0.9075713f;
constexpr uint32_t kProfession = 2;                        // doll_fixtures.py's player
constexpr uint32_t kPlayerLook = kProfession << 20;       // race 0, sex 0, first face and hair
constexpr uint32_t kDragPixels = 48;

HFrame g_doll = 0;

void BuildScene() { g_doll = FrCreate(0, uint32_t(FR_STYLE_FILL) | GM_DOLL_STYLE_FLOOR, 5, GmDollProc, 0, u"Doll"); }
void BuildOwnDepthScene()
{
    g_doll = FrCreate(0, uint32_t(FR_STYLE_FILL) | GM_DOLL_STYLE_FLOOR | GM_DOLL_STYLE_OWN_DEPTH, 5, GmDollProc, 0,
                      u"Doll");
}
void BuildBareScene() { g_doll = FrCreate(0, uint32_t(FR_STYLE_FILL), 5, GmDollProc, 0, u"Doll"); }

class GmDollE2E : public UiE2E {
protected:
    // The harness's archive with the floor textures and the figure added.
    static std::string Archive()
    {
        static std::string made;
        if (!made.empty()) return made;
        const std::string packed = PackArchive("doll", "", "", KV_GAMEVIEW_E2E_DIR "/doll_art.json");
        if (packed.empty()) return packed;
        const std::string command = "/usr/bin/python3 '" KV_GAMEVIEW_E2E_DIR "/doll_fixtures.py' '" + packed +
                                    "' '" KV_BINARY_DIR "/Tools/kvarc' '" KV_BINARY_DIR "/Tools/kvimg'";
        if (KvRunCommand(command) == 0) made = packed;
        return made;
    }
    std::string Model(const std::string& png, const std::string& job)
    {
        return KvRunPython("import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR "')\nimport doll_model\n"
                           "doll_model.main()\n",
                           png + "\n" + job);
    }
    GmDollState State() const
    {
        GmDollState s{};
        EXPECT_EQ(InContext([&] { return GmDollGetState(g_doll, &s); }), 1u);
        return s;
    }
    void Send(uint32_t message, const void* arg)
    {
        InContext([&] { return FrSendMsg(g_doll, message, reinterpret_cast<uintptr_t>(arg), nullptr); });
    }
    // The model's job for the floor centre of the captured step, the colour
    // gliding from start to goal (r, g, b) for t seconds.
    // Frames with the composites' pending pass and the model clock's step
    // run before each, as the game view's frame update runs them.
    void CompositeFrames(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            InContext([] {
                CompositeUpdate();
                ModelUpdateTime(1.0f / 60.0f);
                return 0;
            });
            Frames(1);
        }
    }
    // The doll showing the figure, a few frames drawn; the figure's composite.
    HHandle StartWithFigure(void (*build)() = BuildScene)
    {
        Start(Archive(), build);
        if (HasFatalFailure() || g_doll == 0) return nullptr;
        const HHandle composite = InContext([] {
            const float origin[3] = {0, 0, 0};
            return CompositeCreate(kFigure, 0, origin, nullptr, nullptr);
        });
        if (composite != nullptr) Send(GM_DOLL_MSG_COMPOSITE, &composite);
        Frames(3);
        return composite;
    }
    void Finish(HHandle composite)
    {
        InContext([&] {
            FrDestroy(g_doll);
            HandleClose(composite);
            return 0;
        });
        Frames(2);
    }
    // The doll's rectangle in window pixels (y down from the top): left, top,
    // width, height.
    std::array<float, 4> Rect() const
    {
        const std::array<float, 4> o = Outer(g_doll);
        const float unit = PixelUnit();
        return {o[0] / unit, float(kHeight) - o[3] / unit, (o[2] - o[0]) / unit, (o[3] - o[1]) / unit};
    }
    // The model's job for the floor seen from its own camera in colour (r,
    // g, b) at opacity alpha (0-255).
    std::string WallJob(const uint8_t* colour, uint32_t alpha) const
    {
        const auto [left, top, width, height] = Rect();
        char job[512];
        std::snprintf(job, sizeof job, "wall 0 %.6f 0 0 0 0 %.7f %.3f %.3f %.3f %.3f %.4f %.6f %u %u %u %u %u %u %u\n",
                      kFloorEyeY, kFloorFov, left, top, width, height, kFloorRadius, kFloorDepth,
                      (kClearColour >> 16) & 0xFFu, (kClearColour >> 8) & 0xFFu, kClearColour & 0xFFu, colour[0],
                      colour[1], colour[2], alpha);
        return job;
    }
    // The model's job for a floor pixel of the captured step, the colour
    // gliding from start to goal (r, g, b) for t seconds.
    std::string FloorJob(const GmDollState& s, const uint8_t* start, const uint8_t* goal, float t) const
    {
        const auto [left, top, width, height] = Rect();
        char job[512];
        std::snprintf(job, sizeof job,
                      "floor %.6f %.6f %.6f %.6f %.6f %.6f %.7f %.3f %.3f %.3f %.3f %.4f %u %u %u %u %u %u %.6f\n",
                      s.eye.x, s.eye.y, s.eye.z, s.focus.x, s.focus.y, s.focus.z, s.fov, left, top, width, height,
                      kFloorRadius, start[0], start[1], start[2], goal[0], goal[1], goal[2], t);
        return job;
    }
};

TEST_F(GmDollE2E, TheFloorCoversThePixelsWhoseRaysMeetItsPolygon)
{
    const HHandle composite = StartWithFigure();
    ASSERT_NE(composite, nullptr);
    const std::string png = Capture("doll-disc");
    const GmDollState s = State();
    ASSERT_EQ(s.hasFloor, 1u);
    const auto [left, top, width, height] = Rect();
    char job[512];
    std::snprintf(job, sizeof job, "disc %.6f %.6f %.6f %.6f %.6f %.6f %.7f %.3f %.3f %.3f %.3f %.4f %u %u %u\n", s.eye.x,
                  s.eye.y, s.eye.z, s.focus.x, s.focus.y, s.focus.z, s.fov, left, top, width, height, kFloorRadius,
                  (kClearColour >> 16) & 0xFFu, (kClearColour >> 8) & 0xFFu, kClearColour & 0xFFu);
    EXPECT_EQ(Model(png, job), "");
    Finish(composite);
}

// The floor colour message's bytes are in memory order of the B, G, R, A word.
GmDollFloorColour Colour(const uint8_t* rgb, uint32_t jump) { return {{rgb[2], rgb[1], rgb[0], 255}, jump}; }

// A floor pixel (one the rays put well inside the floor: its centre lies
// just below the frame with the doll's default camera) shows the floor
// colour, which glides to a new colour sent without the jump flag.
TEST_F(GmDollE2E, TheFloorGlidesToANewColourAsTheSpringModelGives)
{
    const HHandle composite = StartWithFigure();
    ASSERT_NE(composite, nullptr);
    const uint8_t start[3] = {40, 200, 90};
    const uint8_t goal[3] = {230, 30, 160};
    const GmDollFloorColour jumped = Colour(start, 1);
    Send(GM_DOLL_MSG_FLOOR_COLOUR, &jumped);
    Frames(3);
    // The jump shows at once: the captured floor is the start colour.
    const std::string first = Capture("doll-floor-start");
    EXPECT_EQ(Model(first, FloorJob(State(), start, start, 0.0f)), "");

    const GmDollFloorColour glide = Colour(goal, 0);
    Send(GM_DOLL_MSG_FLOOR_COLOUR, &glide);
    // The time the doll stepped since the message, on the manual clock: its
    // floor scroll advances by 0.1 a second.
    const float scroll0 = State().floorScroll;
    for (const float at : {0.25f, 1.0f}) {
        for (int i = 0; i < 200 && (State().floorScroll - scroll0) / kScrollRate + 0.016f < at; ++i) Turn();
        const std::string png = Capture("doll-floor-" + std::to_string(int(at * 100)));
        const GmDollState s = State();
        const float t = (s.floorScroll - scroll0) / kScrollRate;
        EXPECT_NEAR(t, at, 0.05f);
        EXPECT_EQ(Model(png, FloorJob(s, start, goal, t)), "") << "at " << at << " s";
    }
    Finish(composite);
}

// With its own depth clear the doll draws the floor from the floor's own
// camera, level with the feet: the near side of the floor's cylinder fills
// the pixels below the horizon whose rays meet it, in the floor colour, and
// every pixel whose ray misses it shows the clear colour. The headless
// device prepares the multi-texture material, so the floor has two layers.
TEST_F(GmDollE2E, WithItsOwnDepthClearTheFloorIsSeenFromItsOwnCamera)
{
    const HHandle composite = StartWithFigure(BuildOwnDepthScene);
    ASSERT_NE(composite, nullptr);
    const uint8_t colour[3] = {40, 200, 120};
    const GmDollFloorColour jumped = Colour(colour, 1);
    Send(GM_DOLL_MSG_FLOOR_COLOUR, &jumped);
    Frames(3);
    const std::string png = Capture("doll-own-depth");
    const GmDollState s = State();
    ASSERT_EQ(s.hasFloor, 1u);
    EXPECT_EQ(s.floorLayers, 2u);
    EXPECT_EQ(Model(png, WallJob(colour, 255)), "");
    // At half opacity the floor is blended half over the clear colour.
    const float half = 0.5f;
    Send(GM_DOLL_MSG_OPACITY, &half);
    Frames(2);
    EXPECT_EQ(Model(Capture("doll-own-depth-half"), WallJob(colour, 127)), "");
    Finish(composite);
}

// A player character made through the player composite from its appearance
// word: view preset 3 with the jump flag frames its link location within the
// doll, a drag with the pointer held turns the camera by -4 x the
// horizontal move the framework reports (a fraction of the window's width),
// and the part mask hides its body pieces; every picture matches the numpy
// model's projection of the pieces shown.
TEST_F(GmDollE2E, PresetThreeFramesAPlayerCharacterAndADragTurnsIt)
{
    Start(Archive(), BuildBareScene);
    ASSERT_NE(g_doll, 0u);
    // The composite data file of the archive, and the figure's scale as the
    // player composite gives it for this appearance.
    const float scale = InContext([] {
        CompositeInitialize();
        const float origin[3] = {0, 0, 0};
        HModel model = nullptr;
        float s = 0.0f;
        const HCompositePlayer probe = CompositePlayerCreate(6, 0, kPlayerLook, origin, &model, &s);
        if (model != nullptr) HandleClose(model);
        if (probe != nullptr) HandleClose(probe);
        return probe != nullptr ? s : 0.0f;
    });
    ASSERT_GT(scale, 0.0f) << "no player composite for the appearance";
    const GmDollFraming turning{1, 0, GM_DOLL_PRESET_NONE};
    Send(GM_DOLL_MSG_FRAMING, &turning);
    InContext([] { return FrSendMsg(g_doll, GM_DOLL_MSG_APPEARANCE, kPlayerLook, nullptr); });
    // The preset asked at once, as a portrait asks it: it waits for the
    // model and frames its link location on the first ready frame. The
    // pictures once the figure has faded in (its textures loaded); the bound
    // only keeps a fault from hanging the test.
    const GmDollView preset{3, 1};
    Send(GM_DOLL_MSG_VIEW, &preset);
    auto shown = [&] {
        return InContext([&] {
            const HModel m = State().model;
            if (m == nullptr) return false;
            const CModelInstance* const i = ModelInstanceOf(m);
            return (i->buildFlags & MDL_BUILD_READY) != 0 && (i->buildFlags & MDL_BUILD_FADING) == 0 &&
                   ModelMaterialsReady(m) != 0;
        });
    };
    for (int i = 0; i < 600 && !shown(); ++i) CompositeFrames(1);
    ASSERT_TRUE(shown()) << "the figure never showed";
    CompositeFrames(2);
    GmDollState s = State();
    ASSERT_EQ(s.ownComposite, 1u);
    ASSERT_EQ(s.lastPreset, 3u);
    const std::array<float, 4> rect = Rect();
    auto job = [&](const GmDollState& at, float rotation) {
        char line[512];
        std::snprintf(line, sizeof line, "figure %.7f %.7f %.3f %.3f %.3f %.3f %u %u %u %.6f %.6f %.6f %.7f\n",
                      scale, rotation, rect[0], rect[1], rect[2], rect[3], (kClearColour >> 16) & 0xFFu,
                      (kClearColour >> 8) & 0xFFu, kClearColour & 0xFFu, at.focus.x, at.focus.y, at.focus.z, at.fov);
        return std::string(line);
    };
    const float r0 = s.rotation;
    EXPECT_NEAR(r0, 1.5707964f, 1e-5f);
    EXPECT_EQ(Model(Capture("doll-figure"), job(s, r0)), "");

    // The drag: the pointer pressed on the doll (which locks it), then moved
    // kDragPixels to the right of the point the pointer is kept at.
    const std::array<int, 2> at = Pixel((Outer(g_doll)[0] + Outer(g_doll)[2]) / 2,
                                        (Outer(g_doll)[1] + Outer(g_doll)[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, at[0], at[1]));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, at[0], at[1], false));
    Frames();
    HostRect clip{};
    ASSERT_TRUE(HostGetClipCursor(&clip));
    HostPoint to{(clip.left + clip.right) / 2 + int32_t(kDragPixels), (clip.top + clip.bottom) / 2};
    ASSERT_TRUE(HostScreenToClient(wnd, &to));
    ASSERT_TRUE(HostInjectMouseMove(wnd, to.x, to.y));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, to.x, to.y, false));
    CompositeFrames(2);
    const float dx = float(kDragPixels) / float(kWidth);
    s = State();
    EXPECT_NEAR(s.rotation, r0 - 4.0f * dx, 1e-5f);
    EXPECT_NEAR(s.rotationTarget, r0 - 4.0f * dx, 1e-5f);
    EXPECT_EQ(Model(Capture("doll-figure-turned"), job(s, r0 - 4.0f * dx)), "");

    // The part mask's low half hides base components: one that keeps only
    // the face (bit 0) and the emblem (bit 7) takes the body pieces (bits
    // 3-6) away; a mask of 0 brings them back.
    InContext([] { return FrSendMsg(g_doll, GM_DOLL_MSG_PART_MASK, 0xFFFFFF7Eu, nullptr); });
    CompositeFrames(1);
    for (int i = 0; i < 600 && !shown(); ++i) CompositeFrames(1);
    CompositeFrames(2);
    std::string faceOnly = job(State(), r0 - 4.0f * dx);
    faceOnly.insert(faceOnly.size() - 1, " face");
    EXPECT_EQ(Model(Capture("doll-figure-masked"), faceOnly), "");
    InContext([] { return FrSendMsg(g_doll, GM_DOLL_MSG_PART_MASK, 0, nullptr); });
    CompositeFrames(1);
    for (int i = 0; i < 600 && !shown(); ++i) CompositeFrames(1);
    CompositeFrames(2);
    EXPECT_EQ(Model(Capture("doll-figure-unmasked"), job(State(), r0 - 4.0f * dx)), "");
    InContext([] {
        FrDestroy(g_doll);
        return 0;
    });
    Frames(2);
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
