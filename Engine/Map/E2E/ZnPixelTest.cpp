// The ground cover's level-0 batches end to end on the Direct3D 9 back end
// over the headless Host: a cluster model and its cover texture written by
// zn_cluster_pixel_model.py into an archive, loaded through the model
// layer into the cover-texture atlas, a zone populated around the view's
// focus, each block's batch made with the built-in plain definition over
// a light texture of known darkness by quadrant and the atlas (through
// the block's light-texture transform), drawn after the draw pass and
// compared with the numpy model (the quads placed by the instances' rows,
// the atlas colour lit by the darkness of the chunk's corner each stands
// in).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/E2E/EnvE2EKit.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Map/Zones.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Engine/Model/MdlCluster.h"
#include "Engine/Model/Model.h"
#include "Host/Gfx/HostGfxTest.h"

namespace {

using mdldev::Encoded;
using mdldev::LogOnStderr;
using mdldev::MakeDevice;
using mdldev::Shell;
using mdldev::UseHeadlessDevice;

// The scene of zn_cluster_pixel_model.py.
constexpr uint32_t kTexture = 7421, kModel = 7422, kDetailModel = 7423;
constexpr float kAmbient[4] = {0.25f, 0.3f, 0.35f, 1.0f};
constexpr float kDiffuse[4] = {0.9f, 0.8f, 0.6f, 1.0f};
constexpr Vec3 kEye = {3072.0f, 2622.0f, -330.0f};
constexpr Vec3 kTarget = {3072.0f, 3072.0f, -30.0f};
constexpr Vec3 kUp = {0.0f, 0.0f, -1.0f};
constexpr float kFieldOfView = 0.9f, kFar = 20000.0f;
constexpr uint32_t kWidth = 192, kHeight = 144;
constexpr uint32_t kClear = 0xFF203048;
constexpr float kRect[4] = {0.0f, 0.0f, 24576.0f, 24576.0f};

// The zones bind the model layer's cluster load weakly and nothing else
// here refers to it: this reference links it in.
void (*const volatile g_linkClusters)(uint32_t, const char16_t* const*,
                                                      ModelClusterOutput*) = ModelLoadClusters;

// Every cell of every visibility window seen.
const uint32_t* AllSeen(uint32_t, uint32_t)
{
    static const std::vector<uint32_t> bits(272 * 9, 0xFFFFFFFFu);
    return bits.data();
}

// The light texture of every chunk: 8 x 8 texels of one alpha (darkness) a
// quadrant, top rows first (zn_cluster_pixel_model.py's LIGHT_ALPHA).
constexpr uint32_t kLightAlpha[2][2] = {{0x20, 0x60}, {0xA0, 0xE0}};
HGrTexture g_light = nullptr;
int g_lights = 0;

HGrTexture MakeLight()
{
    std::vector<uint32_t> texels(64);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) texels[y * 8 + x] = (kLightAlpha[y / 4][x / 4] << 24) | 0x808080u;
    uint8_t* levels[1] = {reinterpret_cast<uint8_t*>(texels.data())};
    const ImgSize size{8, 8};
    return GrTextureCreateFromImage(levels, IMG_FORMAT_ARGB_8888, &size, 1, 0);
}

HHandle ChunkLight(const uint32_t*)
{
    ++g_lights;
    return HandleDuplicate(g_light);
}

// Pumps the texture loads until the texture is ready.
void WaitUntilReady(HGrTexture texture)
{
    const auto ready = [&] {
        GrTextureFrameUpdate();
        return GrTextureIsReady(GrTextureGetRef(texture)) != 0;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    bool done = ready();
    while (!done && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        done = ready();
    }
    ASSERT_TRUE(done);
}

class ZnPixel : public testing::Test {
protected:
    void SetUp() override
    {
        UseHeadlessDevice();
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeFixtureArchive("kv-zn-pixel", here_ + "zn_cluster_pixel_model.py fixtures",
                                                           std::string(KV_KVIMG) + " " + KV_KVARC, &folder_,
                                                           &archive_));
    }
    void TearDown() override
    {
        // The model cache lets go of the cluster model read.
        ModelShutdown();
        HandleCloseSafe(device_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
        for (const std::string& e : HostGfxTestStrictErrors())
            ADD_FAILURE() << "host: " << e;
        LogRemoveSink(LogOnStderr);
    }

    void Frame(uint32_t modelId, float step, float rate, const Vec3& focusAt);

    const std::string here_ = std::string(KV_SOURCE_DIR) + "/Engine/Map/E2E/";
    std::string folder_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
};

// One frame of the zone's batches of a cluster model (the plain one, or
// the swaying detail one), the draw pass advancing the sway phase by
// step x rate, against the model.
void ZnPixel::Frame(uint32_t modelId, float step, float rate, const Vec3& focusAt)
{
    g_lights = 0;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kWidth, kHeight, &device_));
    ASSERT_NE(g_linkClusters, nullptr);
    // The device takes the built-in definitions.
    const uint32_t caps = GrDeviceGetState(nullptr, GR_STATE_CAPS);
    ASSERT_EQ(ZnClusterChoose(caps, true, true), uint32_t(ZN_CLUSTER_CASE_BUILTIN));
    const std::u16string texture = Encoded(kTexture), model = Encoded(modelId);
    ASSERT_NO_FATAL_FAILURE(envkit::WaitForTextures({texture.c_str()}));

    Zones* zones = ZnCreate(kRect, 0);
    ASSERT_NE(zones, nullptr);
    zones->grid = AllSeen;
    g_light = MakeLight();
    ASSERT_NE(g_light, nullptr);
    ASSERT_NO_FATAL_FAILURE(WaitUntilReady(g_light));
    zones->lightTexture = ChunkLight;
    const char16_t* names[1] = {model.c_str()};
    const uint32_t sizes[2] = {64, 64};
    ZnModelRegister(&zones->models, 1, names, sizes);
    const ZnLayerDesc layer{0, 5.0f, 6.0f, 1.0f, 0.0f, 4, 1};
    const float thresholds[1] = {1.0f};
    const uint32_t flags[1] = {0x41};
    std::u16string list = model;
    list.push_back(u'\0');
    ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, 1, &layer, thresholds, flags, list.c_str());
    ASSERT_NE(def, nullptr);
    const Vec2 square[4] = {{2872, 2872}, {2872, 3272}, {3272, 3272}, {3272, 2872}};
    ZnZone* zone = ZnZoneAdd(&zones->set, &zones->defs, def->id, 4, square, 5, -30.0f, nullptr);
    ASSERT_NE(zone, nullptr);
    ZnZonePlace(&zones->set, zone);
    ZnMapPostImport(zones);
    const float focus[3] = {focusAt.x, focusAt.y, focusAt.z}, camera[3] = {kEye.x, kEye.y, kEye.z};
    ZnUpdateView(zones, focus, camera);
    ZnMap* map = ZnViewMap(zones);
    ASSERT_NE(map, nullptr);
    ASSERT_FALSE(map->blocks.empty());
    EXPECT_EQ(g_lights, int(map->blocks.size()));

    // The atlas receives its copies as frames go by.
    const auto* gr = dynamic_cast<const ZnClusterGr*>(map->batches);
    ASSERT_NE(gr, nullptr);
    ASSERT_NE(gr->atlas, nullptr);
    ASSERT_NO_FATAL_FAILURE(WaitUntilReady(gr->atlas));
    // The light constants the terrain sets for the map's materials.
    GrDeviceSetConstant(nullptr, GrMatConstRegisterVector("lightAmbient"), kAmbient);
    GrDeviceSetConstant(nullptr, GrMatConstRegisterVector("lightDiffusePlusAmbient"), kDiffuse);
    TArray<HGrModel> models;
    ZnCollectModels(zones, 0, step, rate, 1, &models);
    std::string rows;
    uint32_t shown = 0;
    for (const auto& [at, block] : map->blocks) {
        // The light texture's transform; the detail material for the
        // detail model.
        EXPECT_EQ(block.flags, modelId == kDetailModel ? 3u : 2u);
        shown += block.alpha != 0 ? 1 : 0;
    }
    ASSERT_EQ(models.Count(), shown);
    const ZnLevel& l0 = map->levels[0];
    for (int32_t y = l0.window[1]; y < l0.window[3]; ++y)
        for (int32_t x = l0.window[0]; x < l0.window[2]; ++x) {
            uint32_t n = 0, taken = 0;
            const ZnInstance* in = ZnMapCell(map, 0, x, y, &n, &taken);
            if (n == 0)
                continue;
            // The block of the cell, whose light-texture origin the quads take.
            const auto block = map->blocks.find({x >> 2, y >> 2});
            ASSERT_NE(block, map->blocks.end());
            for (uint32_t k = 0; k < n; ++k) {
                char line[400];
                const ZnInstance& i = in[k];
                const ZnBlock& b = block->second;
                std::snprintf(line, sizeof line,
                              "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n",
                              double(i.position.x), double(i.position.y), double(i.position.z),
                              double(i.forward.x), double(i.forward.y), double(i.forward.z), double(i.up.x),
                              double(i.up.y), double(i.up.z), double(b.lightOrigin[0]), double(b.lightOrigin[1]),
                              double(b.centre[0]), double(b.centre[1]));
                rows += line;
            }
        }
    ASSERT_FALSE(rows.empty());
    const std::string instances = folder_ + "/instances.txt";
    FILE* f = std::fopen(instances.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(rows.c_str(), f);
    std::fclose(f);

    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, kFar);
    GrTransLookAt(GR_STACK_VIEW, kEye, kTarget, kUp);
    GrModelsAttachView(models.Count(), models.Data());
    PostProcRender(models.Count(), models.Data(), 0, nullptr, 1, &kClear);
    const std::string frame = mdldev::CaptureToFile(device_, kWidth, kHeight, folder_ + "/frame.argb");
    char phase[96];
    std::snprintf(phase, sizeof phase, " %.9g %.9g %.9g", double(map->sway), double(focusAt.x), double(focusAt.y));
    EXPECT_EQ(Shell("python3 " + here_ + "zn_cluster_pixel_model.py compare " + frame + " " + instances +
                    (modelId == kDetailModel ? " detail" : " plain") + phase),
              0);
    ZnDestroy(zones);
    HandleClose(g_light);
    g_light = nullptr;
}

TEST_F(ZnPixel, PlainBatchesMatchTheNumpyModel)
{
    Frame(kModel, 0.5f, 1.0f, kTarget);
}

TEST_F(ZnPixel, DetailBatchesSwayAsTheNumpyModelDoes)
{
    Frame(kDetailModel, 1.0f, 1.3f, kTarget);
}

// The focus 1800 units south of the zone: its blocks fade (alpha 255 x (1 -
// (d - 1440) / 768)) and are laid over the frame by their part colour.
TEST_F(ZnPixel, FadingBatchesAreLaidOverAsTheNumpyModelDoes)
{
    Frame(kModel, 0.5f, 1.0f, Vec3{kTarget.x, kTarget.y - 1800.0f, kTarget.z});
}

} // namespace
