// The character doll end to end, on the UI kit's harness (the frame
// framework on the Direct3D 9 back end and the Host's headless device, time
// from the Host's manual clock): a doll with a floor over flat floor
// textures (doll_art.json: both white) stands a
// figure of no geometry (doll_fixtures.py, written by Tools/MdlWrite.py), so
// the floor's pixels show the floor colour itself. A new colour without the
// jump flag glides there; the captures are read by doll_model.py (a numpy
// model of the spring and of the doll's camera).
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
#include "Engine/Model/ModelCompositeNpc.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kFigure = 930101;   // doll_fixtures.py
constexpr float kScrollRate = 0.1f;    // floor scroll units per second
constexpr float kFloorRadius = 131.2625f;

HFrame g_doll = 0;

void BuildScene() { g_doll = FrCreate(0, uint32_t(FR_STYLE_FILL) | GM_DOLL_STYLE_FLOOR, 5, GmDollProc, 0, u"Doll"); }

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
                                    "' '" KV_BINARY_DIR "/Tools/kvarc'";
        if (std::system(command.c_str()) == 0) made = packed;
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
    // The doll showing the figure, a few frames drawn; the figure's composite.
    HHandle StartWithFigure()
    {
        Start(Archive(), BuildScene);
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

} // namespace

// Every case runs headless on Mesa's llvmpipe.
int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    EdSetCrashDialogHook(KvReportOnStderr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
