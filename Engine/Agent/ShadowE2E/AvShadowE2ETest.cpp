// A character's projected shadow end to end on the Direct3D 9 back end over
// the headless Host: a box model written by Tools/MdlWrite.py
// (shadow_fixtures.py), loaded by the real model engine, gets the player's
// slot; one shadow update draws its silhouette through fog into the
// projection target and copies it into the 128 x 128 slot texture. Only the
// map's overlays and sun light are recorded (AvShadowE2EFakes.cpp). The slot
// texture is drawn texel for texel onto a 128 x 128 back buffer and
// captured; shadow_model.py compares it with the box's orthographic
// projection from the sun onto the ground through the overlay's rectangle,
// and the overlay's rectangle and colour with their formulas.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvShadow.h"
#include "Engine/Agent/AvShadowCore.h"
#include "Engine/Agent/ShadowE2E/AvShadowE2EFakes.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/Model.h"
#include "Host/Gfx/HostGfxTest.h"

namespace {

// The scene's numbers, as shadow_fixtures.py has them.
constexpr uint32_t kShadowBox = 7610;
constexpr float kShadowBoxAt[3] = {300, 200, 0};
constexpr float kSunDegrees = 52;
constexpr uint8_t kColourA[3] = {0x60, 0xA0, 0x30};
constexpr float kIntensityA = 0.1f;
constexpr uint8_t kColourB[3] = {0xF0, 0xE0, 0xD0};
constexpr float kIntensityB = 0.6f;
constexpr float kCameraDistance = 1100;
constexpr uint32_t kSlotSize = 128;
constexpr uint32_t kCapRenderTarget = 0x10000;

class ShadowDevice : public testing::Test {
protected:
    void SetUp() override
    {
        mdldev::UseHeadlessDevice();
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeFixtureArchive("kv-shadow-e2e", here_ + "shadow_fixtures.py",
                                                           std::string(KV_KVIMG) + " " + KV_KVARC, &folder_,
                                                           &archive_));
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeDevice(kSlotSize, kSlotSize, &device_));
        ShadowE2ELight& light = ShadowE2ELightRecord();
        for (int i = 0; i < 3; ++i) {
            light.colourA[i] = kColourA[i];
            light.colourB[i] = kColourB[i];
        }
        light.a = kIntensityA;
        light.b = kIntensityB;
        light.sunAngle = kSunDegrees * 3.14159265358979f / 180.0f;
    }
    void TearDown() override
    {
        ShadowShutdown();
        MdlTexFreeIdleSets();
        ModelCacheFlush();
        HandleCloseSafe(device_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        for (const std::string& e : HostGfxTestStrictErrors()) ADD_FAILURE() << "host: " << e;
        LogRemoveSink(mdldev::LogOnStderr);
        std::filesystem::remove_all(folder_);
    }

    // Draws texture over the whole back buffer, one texel per pixel, and
    // captures it to a file (its path).
    std::string CaptureTexture(HGrTexture texture)
    {
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        const GrRectF whole{0, 0, 1, 1};
        GrDeviceSetViewport(nullptr, &whole);
        const uint32_t blue = 0xFF0000FFu;
        GrDeviceClear(nullptr, 3, &blue);
        const uint32_t op = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 256, 0);
        EXPECT_NE(material, nullptr);
        // Half a pixel up and left: Direct3D 9 samples pixel centres at the
        // texels' corners, the quad thus shows every texel on its own pixel.
        const float half = 0.5f / float(kSlotSize);
        const float rect[4] = {-half, half, 1 - half, 1 + half};
        HGrModel quad = material ? GrBuildQuadModel(rect, 1, 0, material) : nullptr;
        HandleCloseSafe(material);
        EXPECT_NE(quad, nullptr);
        // The unit square fills the screen, texel row 0 at the top.
        GrTransIdentity(GR_STACK_MODEL);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransOrtho(GR_STACK_PROJECTION, &whole, 1.0f);
        if (quad) {
            GrModelSetTransform(quad, 0);
            GrModelAttachView(quad);
            GrDeviceRender(nullptr, 1, &quad, 1);
            GrDeviceFlush(nullptr);
        }
        const std::string path =
            mdldev::CaptureToFile(device_, kSlotSize, kSlotSize, folder_ + "/slot.argb");
        HandleCloseSafe(quad);
        return path;
    }

    const std::string here_ = std::string(KV_SOURCE_DIR) + "/Engine/Agent/ShadowE2E/";
    std::string folder_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
};

TEST_F(ShadowDevice, BoxSilhouetteInItsSlotMatchesTheSunProjection)
{
    // The Host's adapter profile offers render targets: the pool is built.
    ASSERT_NE(GrDeviceGetState(nullptr, GR_STATE_CAPS) & kCapRenderTarget, 0u);
    ShadowStartup();
    ASSERT_TRUE(ShadowHasProjection());
    ASSERT_EQ(ShadowSlotTextureCount(), 9u);

    const HModel model = ModelCreate(mdldev::Encoded(kShadowBox).c_str(), kShadowBoxAt, 0x20, nullptr);
    ASSERT_NE(model, nullptr);
    const Vec3 at{kShadowBoxAt[0], kShadowBoxAt[1], kShadowBoxAt[2]};
    // The player's own shadow takes a slot at once.
    const HShadow shadow = ShadowCreate(model, &at, 1);
    ShadowState state{};
    ASSERT_TRUE(ShadowInspect(shadow, &state));
    ASSERT_GE(state.slot, 0);
    ASSERT_NE(state.overlay, nullptr);

    uint32_t drawn = 0;
    ShadowUpdate(shadow, model, &at, 0, 0.02f, 1.0f, kCameraDistance, &drawn);
    EXPECT_EQ(drawn, 1u);
    ASSERT_TRUE(ShadowInspect(shadow, &state));
    const ShadowE2EOverlay* overlay = ShadowE2EOverlayOf(static_cast<HHandle>(state.overlay));
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->rect);
    ASSERT_NE(overlay->texture, nullptr);
    EXPECT_GE(overlay->updates, 1u);

    const std::string capture = CaptureTexture(overlay->texture);
    char colour[16];
    std::snprintf(colour, sizeof colour, "%08X", overlay->colour);
    std::string args;
    for (float v : overlay->bounds) args += " " + std::to_string(v);
    EXPECT_EQ(mdldev::Shell("python3 " + here_ + "shadow_model.py " + capture + " " + std::to_string(kSlotSize) +
                            args + " " + std::to_string(state.height) + " " + colour),
              0);

    HandleClose(shadow);
    EXPECT_EQ(ShadowE2EOverlayCount(), 0u);
    HandleClose(model);
}

} // namespace
