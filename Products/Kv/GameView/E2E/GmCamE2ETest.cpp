// The camera's view drives the engine end to end: after scripted zooms and
// mouse turns, GmCamGetView's eye, target and field of view become the
// engine's look-at (up (0, 0, -1): z grows downward) and perspective on the
// Direct3D 9 back end and the Host's headless device; three boxes at known
// world points are found in the frame where cam_project.py's numpy
// projection of the view puts them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Host/HostPng.h"
#include "Host/HostWindow.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmCamInt.h"
#include "Products/Kv/GameView/Tests/CamFakes.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr uint32_t kClear = 0xFF000000u;
constexpr uint32_t kPlayer = 7;
constexpr float kFar = 20000;

struct Box {
    Vec3 min, max;
    uint32_t colour;
    int channel;   // the colour's bright channel: 0 blue, 1 green, 2 red
};

std::string J(const Vec3& v)
{
    char text[96];
    std::snprintf(text, sizeof(text), "[%.9g, %.9g, %.9g]", double(v.x), double(v.y), double(v.z));
    return text;
}

class CamE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        GrDeviceSelectStateSet(device, 2);
        GrDeviceSetState(device, 2, GR_STATE_WIDTH, kWidth);
        GrDeviceSetState(device, 2, GR_STATE_HEIGHT, kHeight);
        ASSERT_TRUE(GrDeviceValidate(device));
        camfake::Reset();
        GmCamReset();
    }

    void TearDown() override
    {
        GmCamReset();
        for (HHandle h : handles)
            HandleClose(h);
        if (device != nullptr)
            HandleClose(device);
        HostMsg m;
        while (HostPeekMessage(&m, nullptr, 0, 0, HOST_PM_REMOVE)) {
        }
    }

    // Draws the boxes through the view and reads the back buffer.
    std::vector<uint8_t> Draw(const std::vector<Box>& boxes, const Vec3& eye, const Vec3& target, float fov)
    {
        std::vector<HGrModel> models;
        for (const Box& b : boxes) {
            const float lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
            HGrGeoset geoset = GrBuildBoxGeoset(lo, hi);
            HGrMaterial material = GrBuildSolidMaterial(&b.colour);
            EXPECT_NE(geoset, nullptr);
            EXPECT_NE(material, nullptr);
            HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
            EXPECT_NE(model, nullptr);
            handles.push_back(model);
            handles.push_back(geoset);
            handles.push_back(material);
            models.push_back(model);
        }
        GrTransPush(GR_STACK_MODEL);
        GrTransIdentity(GR_STACK_MODEL);
        for (HGrModel model : models)
            GrModelSetTransform(model, 0);
        GrTransPop(GR_STACK_MODEL, 1);
        // The camera's field of view is vertical: the window's height spans it.
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_VIEW);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_VIEW);
        const float t = std::tan(fov / 2) * kFar, aspect = float(kWidth) / float(kHeight);
        const GrRectF window = {-aspect * t, -t, aspect * t, t};
        GrTransFrustum(GR_STACK_PROJECTION, &window, kFar);
        GrTransLookAt(GR_STACK_VIEW, eye, target, Vec3{0, 0, -1});
        GrModelsAttachView(uint32_t(models.size()), models.data());
        GrTransPop(GR_STACK_VIEW, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);

        GrDeviceClear(device, 3, &kClear);
        GrDeviceRender(device, uint32_t(models.size()), models.data(), 0);
        EXPECT_TRUE(GrDeviceFlush(device));
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        const ImgSize size = {kWidth, kHeight};
        EXPECT_EQ(GrDeviceCaptureBackBuffer(device, IMG_FORMAT_ARGB_8888, &size, pixels.data()), 1u);
        return pixels;
    }

    static std::string Model(const std::vector<uint8_t>& pixels, const std::vector<Box>& boxes, const Vec3& eye,
                             const Vec3& target, float fov, const std::string& name)
    {
        const fs::path dir = fs::path(::testing::TempDir());
        const fs::path raw = dir / (name + ".bgra"), in = dir / (name + ".json");
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
        HostPngWrite((dir / (name + ".png")).c_str(), pixels.data(), int32_t(kWidth), int32_t(kHeight),
                     int32_t(kWidth * 4), HOST_PNG_BGRA);
        std::string json = "{\"capture\": \"" + raw.string() + "\", \"width\": " + std::to_string(kWidth) +
                           ", \"height\": " + std::to_string(kHeight) + ", \"eye\": " + J(eye) +
                           ", \"target\": " + J(target) + ", \"fov\": " + std::to_string(double(fov)) +
                           ", \"boxes\": [";
        for (size_t i = 0; i < boxes.size(); ++i)
            json += std::string(i ? ", " : "") + "{\"min\": " + J(boxes[i].min) + ", \"max\": " + J(boxes[i].max) +
                    ", \"channel\": " + std::to_string(boxes[i].channel) + "}";
        json += "]}";
        std::ofstream(in) << json;
        const std::string command =
            "python3 '" KV_GAMEVIEW_E2E_DIR "/cam_project.py' < '" + in.string() + "' 2>&1";
        std::string out;
        const int status = KvRunCommand(command, &out);
        if (status == -1)
            return "the model did not run";
        if (status != 0)
            out += "the model failed";
        return out;
    }

    HGrDevice device = nullptr;
    std::vector<HHandle> handles;
};

// A cube of side 2 h around c.
Box Cube(const Vec3& c, float h, uint32_t colour, int channel)
{
    return {{c.x - h, c.y - h, c.z - h}, {c.x + h, c.y + h, c.z + h}, colour, channel};
}

TEST_F(CamE2E, BoxesLandWhereTheViewProjectsThem)
{
    camfake::Agent& a = camfake::W().agents[kPlayer];
    a.position = {2000, 3000, 0};
    a.facing = {0.6f, 0.8f};
    camfake::W().controlled = kPlayer;
    camfake::W().heading = a.facing;
    GmCamFollowAgent(kPlayer);
    Vec3 eye{}, target{};
    float fov = 0;
    auto run = [&](float seconds) {
        for (int i = 0; i < int(seconds * 30); ++i)
            GmCamUpdate(&eye, &target, 1.0f / 30, &fov);
    };
    run(3);
    GmCamZoom(1);
    GmCamOnMouse(4, 0.12f, 0.04f);   // turn and look further down
    run(4);
    GmCamGetView(&eye, &target, &fov);
    ASSERT_NE(fov, 0.0f);
    // The camera looks at the head, from behind along the turned yaw.
    EXPECT_NEAR(target.z, -92, 0.5f);
    const float yaw = std::atan2(target.y - eye.y, target.x - eye.x);
    EXPECT_NEAR(GmCamWrap(yaw - GmCamGetState()->yaw), 0, 1e-3f);
    EXPECT_LT(eye.z, target.z);   // looking down: the eye is higher (smaller z)

    // Boxes: at the focus, 120 above it, and 150 to the view's side.
    const Vec3 side = {-std::sin(yaw), std::cos(yaw), 0};
    const std::vector<Box> boxes = {
        Cube(target, 15, 0xFFFF2020, 2),
        Cube({target.x, target.y, target.z - 120}, 15, 0xFF20FF20, 1),
        Cube({target.x + 150 * side.x, target.y + 150 * side.y, target.z}, 15, 0xFF2020FF, 0),
    };
    const std::vector<uint8_t> pixels = Draw(boxes, eye, target, fov);
    EXPECT_EQ(Model(pixels, boxes, eye, target, fov, "gmcam-e2e"), "");
    // The conventions themselves: the focus sits at the centre, "above"
    // (smaller z) is up on the screen.
    auto rowOf = [&](int channel) {
        double sum = 0, n = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* p = &pixels[(size_t(y) * kWidth + x) * 4];
                if (p[channel] > 160 && p[(channel + 1) % 3] < 80 && p[(channel + 2) % 3] < 80) {
                    sum += y;
                    ++n;
                }
            }
        return n > 0 ? sum / n : -1;
    };
    EXPECT_NEAR(rowOf(2), kHeight / 2.0, 3.0);
    EXPECT_LT(rowOf(1), rowOf(2));
}

}  // namespace

int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
