// Impostors and debug displays drawn end to end on the Direct3D 9 back end
// over the headless Host (160 x 120): box models of
// impostor_pixel_fixtures.py far from the camera drawn as impostors through
// ModelUpdateAnimation (their pictures rendered into the texture sheets),
// one of them cross-fading from its model half way, the same frame after a
// device loss and recovery, and a near box in the flat material mode and
// under debug display 7. The captured frames are compared at sample points
// with the numpy model of impostor_pixel_model.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlImpostorStartup.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Host/Gfx/HostGfxTest.h"
#include "TestSupport/KvTest.h"

namespace impostor_pixel {
namespace {

using mdldev::Encoded;
using mdldev::LogOnStderr;
using mdldev::MakeDevice;
using mdldev::MakeFixtureArchive;
using mdldev::Shell;
using mdldev::UseHeadlessDevice;

// The scene's numbers, as impostor_pixel_fixtures.py has them.
constexpr uint32_t kBox = 7530;
constexpr Vec3 kEye = {0, -5000, -50};
constexpr Vec3 kTarget = {0, 0, -50};
constexpr Vec3 kNearEye = {0, -600, -50};
constexpr Vec3 kNearTarget = {0, 0, -50};
constexpr Vec3 kUp = {0, 0, -1};
constexpr float kFieldOfView = 0.1f;
constexpr float kNearFieldOfView = 0.6f;
constexpr float kFar = 10000;
constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr uint32_t kClear = 0xFF203048;
constexpr uint32_t kAmbient = 0x00FFFFFF;
constexpr Vec3 kFirstAt = {-110, 0, 0};
constexpr Vec3 kSecondAt = {110, 0, 0};
constexpr Vec3 kSecondNear = {110, -4500, 0};
constexpr uint32_t kSheetsCapability = 0x20000;

class MdlImpostorPixel : public testing::Test {
protected:
    void SetUp() override {
        EdSetCrashDialogHook(KvReportOnStderr);
        UseHeadlessDevice();
        ASSERT_NO_FATAL_FAILURE(MakeFixtureArchive("kv-mdl-impostor", here_ + "impostor_pixel_fixtures.py",
                                                    std::string(KV_KVIMG) + " " + KV_KVARC, &folder_, &archive_));
        ASSERT_NO_FATAL_FAILURE(MakeDevice(kWidth, kHeight, &device_));
        // Every model (the pictures' temporary ones too) takes the zone of
        // a light that gives only its white ambient colour.
        zone_ = GrLightZoneCreate(0);
        light_ = GrLightCreateInZone(zone_, GR_LIGHT_DIRECTIONAL, 0, 1.0f);
        GrLightSetAltColor(light_, kAmbient, 1.0f);
        GrLightSetDirection(light_, {0, 1, 0}, 0);
        GrLightEnable(light_);
        GrLightZoneSetCurrent(zone_);
        ASSERT_NE(GrDeviceGetState(device_, GR_STATE_CAPS) & kSheetsCapability, 0u);
        ModelImpostorsStart();
        ASSERT_EQ(MdlImpostorEnabled(), 1u);
    }
    void TearDown() override {
        for (HModel model : models_)
            HandleClose(model);
        ModelImpostorsStop();
        GrLightZoneResetCurrent();
        HandleCloseSafe(light_);
        HandleCloseSafe(zone_);
        MdlTexFreeIdleSets();
        ModelCacheFlush();
        HandleCloseSafe(device_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        for (const std::string& e : HostGfxTestStrictErrors())
            ADD_FAILURE() << "host: " << e;
        LogRemoveSink(LogOnStderr);
        std::filesystem::remove_all(folder_);
    }

    HModel Create(Vec3 at) {
        const float position[3] = {at.x, at.y, at.z};
        const HModel model = ModelCreate(Encoded(kBox).c_str(), position, 0x20, nullptr);
        ModelSetPosition(model, at, {0, 1, 0}, kUp);
        models_.push_back(model);
        return model;
    }
    // One frame seen from eye: the clock advances by seconds, the models
    // are updated into the draw list and drawn over the clear colour; the
    // capture is written to a file (its path).
    std::string Frame(Vec3 eye, Vec3 target, float seconds, float fieldOfView = kFieldOfView) {
        ModelUpdateTime(seconds);
        ModelSetView(eye, {target.x - eye.x, target.y - eye.y, target.z - eye.z});
        TArray<HGrModel> list;
        for (HModel model : models_)
            ModelUpdateAnimation(model, &list, seconds, 0);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransPerspective(GR_STACK_PROJECTION, fieldOfView, kFar);
        GrTransLookAt(GR_STACK_VIEW, eye, target, kUp);
        GrModelsAttachView(list.Count(), list.Data());
        PostProcRender(list.Count(), list.Data(), 0, nullptr, 1, &kClear);
        return mdldev::CaptureToFile(device_, kWidth, kHeight, folder_ + "/frame.argb");
    }
    // The box's texture is loaded by the device's frames: a near box is
    // drawn until its materials are ready (the bound only keeps a fault
    // from hanging the test), so that pictures are rendered with it.
    void LoadTheTexture() {
        const HModel box = Create({0, 0, 0});
        for (int i = 0; i < 200 && !ModelMaterialsReady(box); ++i)
            Frame(kNearEye, kNearTarget, 0, kNearFieldOfView);
        ASSERT_TRUE(ModelMaterialsReady(box));
        models_.pop_back();
        HandleClose(box);
    }
    int Compare(const std::string& arguments) {
        return Shell("python3 " + here_ + "impostor_pixel_model.py " + arguments);
    }

    const std::string here_ = std::string(KV_SOURCE_DIR) + "/Engine/Model/E2E/";
    std::string folder_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
    HGrLightZone zone_ = nullptr;
    HGrLight light_ = nullptr;
    std::vector<HModel> models_;
};

// A box 5000 units away (impostor distance 1000) is drawn as its quad, its
// picture rendered into a sheet; a second box that starts near and moves
// beyond the distance shows 0.75 s later the half blend of its quad and
// its model; after a device loss and recovery every picture is rendered
// again and the frame is the same.
TEST_F(MdlImpostorPixel, FarBoxesShowTheirPicturesAndCrossFade) {
    ASSERT_NO_FATAL_FAILURE(LoadTheTexture());
    const HModel first = Create(kFirstAt);
    const HModel second = Create(kSecondNear);
    Frame(kEye, kTarget, 0.01f);
    EXPECT_EQ(MdlImpostorFade(ModelInstanceOf(first)->impostorId), MDL_IMPOSTOR_FADE_FULL);
    EXPECT_EQ(MdlImpostorFade(ModelInstanceOf(second)->impostorId), 0);

    ModelSetPosition(second, kSecondAt, {0, 1, 0}, kUp);
    std::string frame = Frame(kEye, kTarget, 0.75f);
    EXPECT_EQ(MdlImpostorFade(ModelInstanceOf(second)->impostorId), 75000);
    // The quad takes 255 x 75000 / 150000, the model the rest.
    EXPECT_EQ(Compare("far " + frame + " 127 128"), 0);

    // The Host loses the device at the next frame's present; once the loss
    // is over, the next change of the settings recovers it with a reset
    // (render targets lose their contents), and the next tick renders every
    // picture again.
    const uint32_t resets = GrDeviceGetResetCount(device_);
    const uint32_t renders = MdlImpostorGetStats().renders;
    HostGfxTestLoseDevice(1);
    Frame(kEye, kTarget, 0);
    HostGfxTestEndLoss();
    GrDeviceSetState(device_, 2, GR_STATE_WIDTH, kWidth);
    ASSERT_TRUE(GrDeviceValidate(device_));
    ASSERT_EQ(GrDeviceGetResetCount(device_), resets + 1);
    frame = Frame(kEye, kTarget, 0);
    EXPECT_EQ(MdlImpostorGetStats().renders, renders + 2);
    EXPECT_EQ(Compare("far " + frame + " 127 128"), 0);
}

// A near box of twelve parts in the flat material mode is coloured
// (255, 153, 0); under debug display 7 its bounding cylinder lies over it
// in grey at alpha 128.
TEST_F(MdlImpostorPixel, FlatModeAndTheCylinderDisplay) {
    ASSERT_NO_FATAL_FAILURE(LoadTheTexture());
    const HModel box = Create({0, 0, 0});
    ASSERT_EQ(ModelSetMaterialDebugMode(box, 2), 1u);
    EXPECT_EQ(Compare("flat " + Frame(kNearEye, kNearTarget, 0.01f, kNearFieldOfView)), 0);
    ASSERT_EQ(ModelSetMaterialDebugMode(box, 0), 1u);
    ModelSetDebugDisplay(box, 7);
    ASSERT_NE(ModelInstanceOf(box)->debugModel, nullptr);
    EXPECT_EQ(Compare("cylinder " + Frame(kNearEye, kNearTarget, 0.01f, kNearFieldOfView)), 0);
}

}  // namespace
}  // namespace impostor_pixel
