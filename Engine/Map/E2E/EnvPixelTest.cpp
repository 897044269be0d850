// The environment end to end on the Direct3D 9 back end over the headless
// Host: an Environment chunk written by Tools/MapWrite.py (a default record
// and one circular volume with a soft rim setting fog and the sun light group, env_pixel_fixtures.py) is
// imported with the device up; after EnvUpdate with the view target
// outside the volume, inside it and on its rim at weight 0.5, the skinned
// model of Engine/Model/E2E/pixel_fixtures.py is drawn and the captured
// frame compared at sample points with the numpy model of
// env_pixel_model.py (the model lit by the blended sun light group in the
// environment's sun zone, under the device's linear fog with the blended
// colour and range).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/Env.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Host/Gfx/HostGfxTest.h"

namespace {

using mdldev::Encoded;
using mdldev::LogOnStderr;
using mdldev::Shell;
using mdldev::MakeDevice;
using mdldev::MakeFixtureArchive;
using mdldev::UseHeadlessDevice;

// The scene's numbers, as Engine/Model/E2E/pixel_fixtures.py has them (the
// light is the environment's sun group).
constexpr uint32_t kSkinned = 7210;
constexpr int32_t kPoseUnits = 25000;
constexpr float kSkinnedAt[3] = {-20, 0, 0};
constexpr Vec3 kEye = {0, -400, -40};
constexpr Vec3 kTarget = {0, 0, -40};
constexpr Vec3 kUp = {0, 0, -1};
constexpr float kFieldOfView = 0.6f;
constexpr float kFar = 2000;
constexpr uint32_t kWidth = 256, kHeight = 192;
constexpr uint32_t kClear = 0xFF203048;
// The map's rectangle and the fog volume's radii (env_pixel_fixtures.py).
constexpr float kRect[4] = {-24576.0f, -24576.0f, 24576.0f, 24576.0f};
constexpr float kInner = 1000, kOuter = 3000;

class EnvPixel : public testing::Test {
protected:
    void SetUp() override {
        UseHeadlessDevice();

        ASSERT_NO_FATAL_FAILURE(MakeFixtureArchive("kv-env-pixel", here_ + "env_pixel_fixtures.py",
                                                    std::string(KV_KVIMG) + " " + KV_KVARC, &folder_, &archive_));
        ASSERT_NO_FATAL_FAILURE(MakeDevice(kWidth, kHeight, &device_));

        std::ifstream in(folder_ + "/env.bin", std::ios::binary);
        chunk_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(chunk_.empty());
    }
    void TearDown() override {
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

    // Draws the model with the scene's camera and light over the clear
    // colour, ends the frame and compares the capture with the numpy model
    // of the environment seen from the view target (x, y).
    void DrawAndCompare(HGrModel model, HGrLightZone lightZone, float x, float y) {
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, kFar);
        GrTransLookAt(GR_STACK_VIEW, kEye, kTarget, kUp);
        GrModelsAttachView(1, &model);
        GrModelsSetLightZone(1, &model, lightZone);
        PostProcRender(1, &model, 0, nullptr, 1, &kClear);
        const ImgSize size = {kWidth, kHeight};
        std::vector<uint8_t> argb(size_t(kWidth) * kHeight * 4);
        GrDeviceCaptureBackBuffer(device_, IMG_FORMAT_ARGB_8888, &size, argb.data());
        GrDeviceEndFrame(device_);
        const std::string frame = folder_ + "/frame.argb";
        FILE* f = std::fopen(frame.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fwrite(argb.data(), 1, argb.size(), f), argb.size());
        std::fclose(f);
        char where[64];
        std::snprintf(where, sizeof where, " %.9g %.9g", double(x), double(y));
        EXPECT_EQ(Shell("python3 " + here_ + "env_pixel_model.py " + frame + where), 0) << "target" << where;
    }

    const std::string here_ = std::string(KV_SOURCE_DIR) + "/Engine/Map/E2E/";
    std::string folder_;
    std::vector<uint8_t> chunk_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
};

TEST_F(EnvPixel, FogAndSunOutsideInsideAndOnTheRimOfAVolumeMatchTheNumpyModel) {
    EnvContext* const env = EnvImport(kRect, uint32_t(chunk_.size()), chunk_.data(), nullptr, nullptr, nullptr);
    ASSERT_NE(env, nullptr);
    ASSERT_NE(EnvSunZone(&env->sun, 2), nullptr);
    const HModel skinned = ModelCreate(Encoded(kSkinned).c_str(), kSkinnedAt, 0x20, nullptr);
    CModelInstance* const m = ModelInstanceOf(skinned);
    ASSERT_EQ(m->flags & MDL_INST_RENDERABLE, MDL_INST_RENDERABLE);
    m->slots[0].time = kPoseUnits;
    float rows[3][4];
    ModelMakeTransformRows(m->position, m->forward, m->up, 1, rows);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransLoadAxes(GR_STACK_MODEL, {rows[0][0], rows[0][1], rows[0][2], rows[0][3]},
                    {rows[1][0], rows[1][1], rows[1][2], rows[1][3]}, {rows[2][0], rows[2][1], rows[2][2], rows[2][3]});
    MdlPoseBones(m, 0, MdlViewRows());
    MdlPoseColours(m, 0);

    // The rim point where the weight is 0.5: outer^2 - d^2 = (outer^2 - inner^2) / 2.
    const float rim = std::sqrt((kOuter * kOuter + kInner * kInner) / 2);
    const struct {
        const char* where;
        float x, y;
        float fogEnd;   // the blended fog end EnvGetFogEnd reports
    } cases[] = {
        {"outside", 10000.0f, 0.0f, 1200.0f},
        {"inside", 0.0f, 0.0f, 500.0f},
        {"rim", 0.0f, rim, 850.0f},
        {"outside again", -5000.0f, -5000.0f, 1200.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EnvUpdate(env, nullptr, 0.05f, Vec3{c.x, c.y, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
        EXPECT_NEAR(EnvGetFogEnd(env), c.fogEnd, 0.5f);
        DrawAndCompare(m->grModel, HGrLightZone(EnvSunZone(&env->sun, 2)), c.x, c.y);
    }
    HandleClose(skinned);
    EnvDestroy(env);
}

}  // namespace
