// Model instances drawn end to end on the Direct3D 9 back end over the
// headless Host: a skinned model of two bones with a DXT1 texture, created
// from an archive with ModelCreate and posed a quarter second into its
// sequence, beside the placeholder of a model without geometry, drawn at
// 256 x 192; and the same model made without creation flag 0x20, driven by
// ModelUpdateTime and ModelUpdateAnimation: absent while its texture loads,
// then fading in. The captured frames are compared at sample points with
// the numpy model of pixel_model.py (skinned vertices from the pose
// formulas, the camera's projection, texel times the lit vertex colour).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Gr/GrTex2d.h"
#include "Base/rtl/Array.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Host/Gfx/HostGfxTest.h"
#include "TestSupport/KvWait.h"

namespace {

using mdldev::Encoded;
using mdldev::LogOnStderr;
using mdldev::Shell;
using mdldev::MakeDevice;
using mdldev::MakeFixtureArchive;
using mdldev::UseHeadlessDevice;

// The scene's numbers, as pixel_fixtures.py has them.
constexpr uint32_t kSkinned = 7210;
constexpr uint32_t kPlaceholder = 7211;
constexpr uint32_t kSkinnedPacked = 7212;   // the same model, packed only
constexpr int32_t kPoseUnits = 25000;
constexpr float kSkinnedAt[3] = {-20, 0, 0};
constexpr float kPlaceholderAt[3] = {110, 60, 0};
constexpr Vec3 kEye = {0, -400, -40};
constexpr Vec3 kTarget = {0, 0, -40};
constexpr Vec3 kUp = {0, 0, -1};
constexpr float kFieldOfView = 0.6f;
constexpr float kFar = 2000;
constexpr uint32_t kWidth = 256, kHeight = 192;
constexpr uint32_t kClear = 0xFF203048;
constexpr uint32_t kSunColour = 0x00C0B0A0;
constexpr uint32_t kSunAmbient = 0x00303030;
constexpr Vec3 kSunDirection = {0.3f, 0.8f, 0.2f};
// The combined character (pixel_fixtures.py).
constexpr uint32_t kBase = 7520, kBody = 7521, kArmour = 7522, kSword = 7523, kNewTexture = 7023;
constexpr float kCharacterAt[3] = {-10, 0, 0};
constexpr uint32_t kHandKey = 0x60;
constexpr uint32_t kSwordOpacity = 128;

class MdlPixel : public testing::Test {
protected:
    void SetUp() override {
        UseHeadlessDevice();

        // Writable: the packed model is unpacked into it on first use.
        ASSERT_NO_FATAL_FAILURE(MakeFixtureArchive("kv-mdl-pixel", here_ + "pixel_fixtures.py",
                                                    std::string(KV_KVIMG) + " " + KV_KVARC, &folder_, &archive_,
                                                    FILE_OPEN_READ | FILE_OPEN_WRITE));
        ASSERT_NO_FATAL_FAILURE(MakeDevice(kWidth, kHeight, &device_));
        zone_ = GrLightZoneCreate(0);
        sun_ = GrLightCreateInZone(zone_, GR_LIGHT_DIRECTIONAL, kSunColour, 1.0f);
        GrLightSetAltColor(sun_, kSunAmbient, 1.0f);
        GrLightSetDirection(sun_, kSunDirection, 0);
        GrLightEnable(sun_);
    }
    void TearDown() override {
        HandleCloseSafe(sun_);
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

    // Draws the models with the scene's camera and light over the clear
    // colour, ends the frame and compares the capture with the numpy model
    // (the skinned model at sequence time units and alpha).
    void DrawAndCompare(std::vector<HGrModel> models, int32_t units, int32_t alpha) {
        const std::string frame = Capture(std::move(models));
        EXPECT_EQ(Shell("python3 " + here_ + "pixel_model.py " + frame + " " + std::to_string(units) + " " +
                        std::to_string(alpha)),
                  0)
            << "units " << units << " alpha " << alpha;
    }
    // Draws the models with the scene's camera and light over the clear
    // colour, ends the frame and writes the capture to a file (its path).
    std::string Capture(std::vector<HGrModel> models) {
        Draw(std::move(models));
        return mdldev::CaptureToFile(device_, kWidth, kHeight, folder_ + "/frame.argb");
    }
    // Draws the models with the scene's camera and light over the clear
    // colour; the caller ends the frame.
    void Draw(std::vector<HGrModel> models) {
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, kFar);
        GrTransLookAt(GR_STACK_VIEW, kEye, kTarget, kUp);
        GrModelsAttachView(uint32_t(models.size()), models.data());
        GrModelsSetLightZone(uint32_t(models.size()), models.data(), zone_);
        PostProcRender(uint32_t(models.size()), models.data(), 0, nullptr, 1, &kClear);
    }

    // The skinned model of file id skinnedId posed a quarter second in,
    // beside the placeholder, against the numpy model.
    void DrawSkinnedScene(uint32_t skinnedId) {
        // Creation flag 0x20: the materials count as ready, nothing fades in.
        const HModel placeholder = ModelCreate(Encoded(kPlaceholder).c_str(), kPlaceholderAt, 0x20, nullptr);
        const HModel skinned = ModelCreate(Encoded(skinnedId).c_str(), kSkinnedAt, 0x20, nullptr);
        CModelInstance* const m = ModelInstanceOf(skinned);
        CModelInstance* const p = ModelInstanceOf(placeholder);
        ASSERT_EQ(m->flags & MDL_INST_RENDERABLE, MDL_INST_RENDERABLE);
        ASSERT_EQ(p->flags & MDL_INST_RENDERABLE, 0u);

        // The pose: slot A a quarter second in, on the model's placement.
        m->slots[0].time = kPoseUnits;
        float rows[3][4];
        ModelMakeTransformRows(m->position, m->forward, m->up, 1, rows);
        GrTransIdentity(GR_STACK_MODEL);
        GrTransLoadAxes(GR_STACK_MODEL, {rows[0][0], rows[0][1], rows[0][2], rows[0][3]},
                        {rows[1][0], rows[1][1], rows[1][2], rows[1][3]},
                        {rows[2][0], rows[2][1], rows[2][2], rows[2][3]});
        MdlPoseBones(m, 0, MdlViewRows());
        MdlPoseColours(m, 0);
        GrTransIdentity(GR_STACK_MODEL);
        GrTransTranslate(GR_STACK_MODEL, {kPlaceholderAt[0], kPlaceholderAt[1], kPlaceholderAt[2]});
        GrModelSetTransform(p->grModel, 0);
        DrawAndCompare({m->grModel, p->grModel}, kPoseUnits, 255);
        HandleClose(skinned);
        HandleClose(placeholder);
    }

    const std::string here_ = std::string(KV_SOURCE_DIR) + "/Engine/Model/E2E/";
    std::string folder_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
    HGrLightZone zone_ = nullptr;
    HGrLight sun_ = nullptr;
};

TEST_F(MdlPixel, ASkinnedModelAndThePlaceholderMatchTheNumpyModel) { DrawSkinnedScene(kSkinned); }

// The same model stored packed only: the model cache runs the unpacker on
// first use, and the unpacked model draws the same frame.
TEST_F(MdlPixel, APackedSkinnedModelIsUnpackedAndMatchesTheNumpyModel) {
    ASSERT_FALSE(ArchiveStreamExists(nullptr, kSkinnedPacked, MDL_STREAM_BLOATED_MODEL));
    DrawSkinnedScene(kSkinnedPacked);
    EXPECT_TRUE(ArchiveStreamExists(nullptr, kSkinnedPacked, MDL_STREAM_BLOATED_MODEL));
}

// A model made without creation flag 0x20 waits for its texture, which the
// device's frames load: it is not drawn until then, then fades in through
// ModelUpdateAnimation over 0.4 s from the update that found it ready.
TEST_F(MdlPixel, AModelWhoseTextureArrivesLateFadesInAfterIt) {
    const HModel placeholder = ModelCreate(Encoded(kPlaceholder).c_str(), kPlaceholderAt, 0x20, nullptr);
    const HModel skinned = ModelCreate(Encoded(kSkinned).c_str(), kSkinnedAt, 0, nullptr);
    CModelInstance* const m = ModelInstanceOf(skinned);
    ModelSetView(kEye, {kTarget.x - kEye.x, kTarget.y - kEye.y, kTarget.z - kEye.z});
    // One frame: the clock, the models' updates into the draw list, and
    // the drawing, compared with the numpy model at the skinned model's
    // sequence time and alpha as they are then when asked; else the frame
    // only ends (which loads textures).
    auto frame = [&](float seconds, bool compare) {
        ModelUpdateTime(seconds);
        TArray<HGrModel> list;
        ModelUpdateAnimation(placeholder, &list, seconds, 0);
        ModelUpdateAnimation(skinned, &list, seconds, 0);
        // The automatic loop cross-fade stays out of the way.
        EXPECT_GT(m->slots[0].time, 10000);
        EXPECT_LT(m->slots[0].time, 90000);
        if (compare)
            DrawAndCompare(std::vector<HGrModel>(list.Data(), list.Data() + list.Count()), m->slots[0].time,
                           (m->buildFlags & MDL_BUILD_READY) ? m->alpha : 0);
        else
            GrDeviceEndFrame(device_);
        return list.Count();
    };
    // The first frame draws without the model: its texture is still loading.
    ModelUpdateAnimation(skinned, nullptr, 0.2f, 0);   // into the sequence's plain part
    EXPECT_EQ(frame(0.02f, true), 1u);
    ASSERT_EQ(m->buildFlags & MDL_BUILD_READY, 0u);
    // The device's frames load the texture, which the archive reads on its
    // own threads: frames are drawn until the update finds it ready, however
    // many a loaded machine needs (the bound only keeps a fault from hanging
    // the test). That update starts the fade at alpha 0.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    while (!(m->buildFlags & MDL_BUILD_READY) && std::chrono::steady_clock::now() < until) {
        EXPECT_EQ(frame(0, false), 1u);
        std::this_thread::yield();
    }
    ASSERT_NE(m->buildFlags & MDL_BUILD_READY, 0u) << "the skinned model's texture never loaded";
    const int32_t ready = m->fadeStart;
    EXPECT_EQ(m->alpha, 0);
    // Half alpha 0.2 s after (drawn with the translucent material set, laid
    // over the clear colour), full 0.4 s after, each drawn as the numpy
    // model has it.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(frame(0.02f, false), 2u);
    EXPECT_EQ(frame(0.02f, true), 2u);
    EXPECT_EQ(ModelGetClock() - ready, 20000);
    EXPECT_EQ(m->alpha, 127);
    EXPECT_EQ(GrModelFromHandle(m->grModel)->parts[0].colour >> 24, 127u);   // the part colour's alpha
    for (int i = 0; i < 9; ++i)
        frame(0.02f, false);
    EXPECT_EQ(frame(0.02f, true), 2u);
    EXPECT_EQ(m->alpha, 255);
    HandleClose(skinned);
    HandleClose(placeholder);
}

// A character combined from a body and an armour piece that meet along a
// seam, rebuilt on its base skeleton with ModelRebuildCombined, a sword
// linked at its hand, the armour's blit texture replaced: drawn through
// ModelUpdateAnimation, the body, the armour in its new texture, the seam
// without a gap and the sword at its link point match the numpy model; at
// opacity 128 the sword draws with alpha 128 from the translucent set.
TEST_F(MdlPixel, ACombinedCharacterWithALinkedSwordMatchesTheNumpyModel) {
    const HModel model = ModelCreateComposite(Encoded(kBase).c_str(), kCharacterAt, 0x20, nullptr);
    const uint32_t pieces[] = {kBody, kArmour};
    const uint32_t flags = ModelRebuildCombined(model, 2, pieces, nullptr);
    ASSERT_EQ(flags & MDL_INST_RENDERABLE, MDL_INST_RENDERABLE);
    const float origin[3] = {0, 0, 0};
    const HModel sword = ModelCreate(Encoded(kSword).c_str(), origin, 0, nullptr);
    ModelLinkModels(model, kHandKey, sword, 0x02);
    const HGrTexture replacement = GrTextureLoad(Encoded(kNewTexture).c_str(), 0);
    ASSERT_NE(replacement, nullptr);
    ModelSetTexture(model, 0, replacement);
    HandleClose(replacement);
    ModelSetView(kEye, {kTarget.x - kEye.x, kTarget.y - kEye.y, kTarget.z - kEye.z});
    // The device's frames load the textures (the archive reads them on its
    // own threads) and the sword fades in: frames are drawn until the
    // character's materials are ready and the sword is ready and no longer
    // fading, however many a loaded machine needs (the bound only keeps a
    // fault from hanging the test).
    const CModelInstance* const blade = ModelInstanceOf(sword);
    const auto settled = [&] {
        return (blade->buildFlags & MDL_BUILD_READY) && !(blade->buildFlags & MDL_BUILD_FADING) &&
               ModelMaterialsReady(model);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    while (!settled() && std::chrono::steady_clock::now() < until) {
        ModelUpdateTime(0.05f);
        TArray<HGrModel> list;
        ModelUpdateAnimation(model, &list, 0.05f, 0);
        Draw(std::vector<HGrModel>(list.Data(), list.Data() + list.Count()));
        GrDeviceEndFrame(device_);
        std::this_thread::yield();
    }
    ASSERT_TRUE(settled()) << "the character's textures never loaded or the sword never finished fading in"
                           << " (sword flags " << blade->buildFlags << ", materials ready "
                           << ModelMaterialsReady(model) << ")";
    for (const uint32_t opacity : {255u, kSwordOpacity}) {
        ModelSetOpacity(sword, opacity);
        TArray<HGrModel> list;
        ModelUpdateAnimation(model, &list, 0.01f, 0);
        ASSERT_EQ(list.Count(), 2u);
        // The sword takes the opacity as its alpha, its part colour and the
        // translucent material set.
        EXPECT_EQ(blade->alpha, int32_t(opacity));
        EXPECT_EQ(GrModelFromHandle(blade->grModel)->parts[0].colour >> 24, opacity);
        EXPECT_EQ(GrModelFromHandle(blade->grModel)->parts[0].material,
                  GrMaterialFromHandle(blade->sets[opacity == 255 ? 0 : 1]->materials[0]));
        const std::string frame = Capture(std::vector<HGrModel>(list.Data(), list.Data() + list.Count()));
        EXPECT_EQ(Shell("python3 " + here_ + "combine_pixel_model.py " + frame + " " + std::to_string(opacity)), 0)
            << "opacity " << opacity;
    }
    HandleClose(sword);
    HandleClose(model);
}

}  // namespace
