// The loading frame on the real engine (the Direct3D 9 back end on the
// headless device): with a download tracker at 37 % (this file's fake), the
// region picture, the bottom bar and the styled bar's fill edge match the
// pixel model of Tools/UiContent's pictures (ui_model.py) with the edge
// column from the strip bar's model (ui_progress_model.py); after message 64
// and 3 s of the manual clock the frame is gone and the screen shows the
// clear colour. A styled bar 40 wide and 100 high is drawn turned and fills
// from its low-y edge towards its y1 edge.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapView.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Ui/LdFrame.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlProgress.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

// The download tracker at 37 %: the test's objects come first.
void DnCancelAll() {}
void DnCancelBackground() {}
void DnStartTracking(uint32_t, uint32_t) {}
void DnStopTracking() {}
uint32_t DnGetProgressEx(uint32_t* key, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
                         int32_t* remaining)
{
    *key = 1, *percent = 37, *phase = 2, *bytes = 37 * 1024, *rate = 4096, *remaining = 3;
    return 0;
}

namespace {

constexpr uint32_t kMission = 0;
// Taller than wide; wide enough that the strip shows between the border
// picture's bands (the art's bands are a third of it).
constexpr float kTallPos[2] = {700, 300}, kTallSize[2] = {40, 100};

HFrame g_loading = 0, g_tall = 0;

void BuildScene()
{
    static const LdFrameCreate create {kMission, 0, 0};
    g_loading = FrCreate(0, FR_STYLE_FILL, 0, LdFrameProc, reinterpret_cast<uintptr_t>(&create), u"Loading");
    // The loading frame limits the frame rate to 25 a second; the back end
    // waits out the limit on the Host's clock, which here only the test's
    // own thread moves: the harness runs without the limit.
    EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 2, GR_STATE_FRAME_LIMIT), 25u);
    GrDeviceSetState(FrGetDevice(), 0, GR_STATE_FRAME_LIMIT, 0);
    GrDeviceSetState(FrGetDevice(), 2, GR_STATE_FRAME_LIMIT, 0);
}

void BuildTall()
{
    g_tall = FrCreate(0, FR_STYLE_TOP_LEVEL, 5, UiCtlProgressStyledProc, 0, nullptr);
    FrSetPos(g_tall, kTallPos, kTallSize);
    FrSendMsg(g_tall, UI_PROGRESS_MSG_76, 1, nullptr);
    FrSendMsg(g_tall, CTL_PROGRESS_MSG_SET_PERCENT, 37, nullptr);
}

std::string RunCommand(const char* command)
{
    std::string out;
    if (FILE* pipe = popen(command, "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
        pclose(pipe);
    }
    return out;
}

class LdFrameE2E : public UiE2E {
protected:
    // A sample at root point (x, y) of kind over the root rectangle rect.
    std::string Sample(const char* name, const char* kind, uint32_t id, float x, float y,
                       const std::array<float, 4>& r) const
    {
        const auto [px, py] = Pixel(x, y);
        char text[320];
        std::snprintf(text, sizeof text,
                      "{\"name\": \"%s\", \"x\": %d, \"y\": %d, \"kind\": \"%s\", \"id\": %u, \"cell\": 0, "
                      "\"rect\": [%g, %g, %g, %g]}",
                      name, px, py, kind, id, r[0], r[1], r[2], r[3]);
        return text;
    }
    // A sample at root point (x, y) that the model reads at texel (tx, 8) of
    // a 256 x 16 strip picture (a rectangle of one unit a texel around it).
    std::string StripSample(const char* name, uint32_t id, float x, float y, float tx) const
    {
        return Sample(name, "solid", id, x, y, {x - tx, y - 8, x - tx + 256, y + 8});
    }
    std::string Check(const std::string& capture, const std::string& samples)
    {
        return RunModel(Capture(capture), PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, samples);
    }
    // The strip bar's fill edge (root x) from the numpy model for value 37 of
    // 100 over [x0, x1]: the picture's left edge (the x of the model's second
    // vertex pair while the picture starts inside the bar) plus edgeStart.
    static float ModelFillEdge(float x0, float y0, float x1, float y1)
    {
        char command[512];
        std::snprintf(command, sizeof command,
                      "echo 'strip %g %g %g %g 0 0 1 1 256 180 186 37 100' | /usr/bin/python3 "
                      "%s/Products/Kv/UiCtl/Tests/ui_progress_model.py",
                      x0, y0, x1, y1, KV_SOURCE_DIR);
        int vertices = 0, indices = 0;
        float v[15] = {};
        const std::string out = RunCommand(command);
        std::sscanf(out.c_str(), "%d %d %g %g %g %g %g %g %g %g %g %g %g", &vertices, &indices, &v[0], &v[1], &v[2],
                    &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]);
        EXPECT_GE(vertices, 6) << out;
        return v[10] + 180.0f;
    }
};

TEST_F(LdFrameE2E, PictureBottomBarAndFillEdgeMatchTheModelAndTheFrameFadesOut)
{
    Start(PackArchive("loading", "", "", ""), BuildScene);
    if (HasFatalFailure()) return;
    Frames(6);

    const std::array<float, 4> screen = Outer(g_loading);
    const float w = screen[2] - screen[0], h = screen[3] - screen[1];
    const uint32_t picture = LdRegionPicture(ConstGetMission(kMission)->value2);
    const HFrame bar = InContext([] { return FrGetChildById(g_loading, LD_CHILD_PROGRESS); });
    const std::array<float, 4> b = Outer(bar);
    // The strip shows through the border picture's clear centre, a thin band
    // 6 to 10 units above the bar's low edge at the loading frame's bar height.
    const float g = ModelFillEdge(b[0], b[1], b[2], b[3]), cy = b[1] + 8.5f;
    const float px = PixelUnit();
    const std::array<float, 4> band = {0, 0, w, 128};

    // The fill edge: filled 1.5 pixels before the model's column, empty 1.5
    // pixels after the 6-unit edge.
    const std::string samples =
        Sample("region picture", "solid", picture, 0.7f * w, 0.5f * h, screen) + ", " +
        Sample("region picture, low", "solid", picture, 0.3f * w, 0.4f * h, screen) + ", " +
        Sample("bottom bar", "solid", UI_ART_LOADING_BAR, 0.5f * w, 100, band) + ", " +
        StripSample("bar filled", UI_PROGRESS_STYLED_0 + 1, g - 1.5f * px, cy, 120) + ", " +
        StripSample("bar empty", UI_PROGRESS_STYLED_0 + 1, g + 6 + 1.5f * px, cy, 220);
    EXPECT_EQ(Check("loading", samples), "");

    InContext([] { return FrSendMsg(g_loading, LD_MSG_LOADING_DONE, 0, nullptr); });
    Frames(60);
    ASSERT_NE(InContext([] { return FrIsValid(g_loading); }), 0u) << "fading, not gone, after 1 s";
    Frames(140);   // 3.2 s in all
    EXPECT_EQ(InContext([] { return FrIsValid(g_loading); }), 0u);
    EXPECT_EQ(Check("loading-gone", "{\"name\": \"cleared\", \"x\": 160, \"y\": 120, \"kind\": \"clear\"}"), "");
}

TEST_F(LdFrameE2E, ATallStyledBarFillsTowardsItsHighEdge)
{
    Start(PackArchive("loading", "", "", ""), BuildTall);
    if (HasFatalFailure()) return;
    Frames(6);
    const std::array<float, 4> r = Outer(g_tall);
    const float cx = (r[0] + r[2]) / 2;
    // Turned, the strip runs up the bar: filled near y0, empty near y1 (the
    // model reads the picture's filled and empty texels there).
    const std::string samples = StripSample("filled", UI_PROGRESS_STYLED_0 + 1, cx, r[1] + 0.2f * (r[3] - r[1]), 120) +
                                ", " + StripSample("empty", UI_PROGRESS_STYLED_0 + 1, cx, r[1] + 0.8f * (r[3] - r[1]), 220);
    EXPECT_EQ(Check("loading-tall", samples), "");
}

// A transfer from a map to the same map (the connection's same-map flag):
// the loading frame's background is a picture of the map being left, drawn
// with the snapshot's own camera whatever the transform stacks held (the
// game view's last camera, a perspective and a look-at); the stacks are
// given back as they were.
void BuildGameCamera()
{
    // The default map (terrain, no file) stands in for the map being left.
    MapLoad(u"(null)", nullptr, 0);
    ASSERT_TRUE(MapIsLoaded());
    const Vec3 eye{300, -400, -900}, target{0, 0, 0}, up{0, 0, -1};
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPerspective(GR_STACK_PROJECTION, 0.9f, 20000.0f);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, eye, target, up);
    Vec3 direction{};
    MapPrepareView(eye, target, 0, up, &direction);
}

TEST_F(LdFrameE2E, ASameMapSnapshotDrawsWithItsOwnCamera)
{
    Start(PackArchive("loading", "", "", ""), BuildGameCamera);
    if (HasFatalFailure()) return;
    // The snapshot is taken as the frame is made: the stacks' tops before
    // and right after.
    const bool kept = InContext([] {
        const GrMatrix before[2] = {*GrTransGetTop(GR_STACK_PROJECTION), *GrTransGetTop(GR_STACK_VIEW)};
        static const LdFrameCreate create {kMission, 1, 0};
        g_loading = FrCreate(0, FR_STYLE_FILL, 0, LdFrameProc, reinterpret_cast<uintptr_t>(&create), u"Loading");
        // As in BuildScene: the harness runs without the frame limit.
        GrDeviceSetState(FrGetDevice(), 0, GR_STATE_FRAME_LIMIT, 0);
        GrDeviceSetState(FrGetDevice(), 2, GR_STATE_FRAME_LIMIT, 0);
        const GrMatrix after[2] = {*GrTransGetTop(GR_STACK_PROJECTION), *GrTransGetTop(GR_STACK_VIEW)};
        return std::memcmp(before, after, sizeof before) == 0;
    });
    EXPECT_TRUE(kept);
    Frames(4);
    EXPECT_NE(InContext([] { return FrGetChildById(g_loading, LD_CHILD_BACKGROUND); }), 0u);
    InContext([] {
        FrDestroy(g_loading);
        MapUnload();
        return 0;
    });
}

} // namespace

int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    EdSetCrashDialogHook(KvReportOnStderr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
