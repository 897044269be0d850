// The water end to end on the Direct3D 9 back end over the headless Host:
// textures in an archive (water_pixel_model.py fixtures), the water object
// updated as the environment updates it, its disc model drawn over the
// clear colour and the frame compared with the numpy model of
// water_pixel_model.py (the plane at the water level cut by the far plane,
// the surface texture's two stripes laid over the map's plane, scaled and
// scrolled by the wind, times the surface colour blended by its alpha).
// The device's render-target capability (0x10000) is taken away, so the
// water takes its plain form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/E2E/EnvE2EKit.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapView.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Host/Gfx/HostGfxTest.h"

namespace {

using mdldev::Encoded;
using mdldev::LogOnStderr;
using mdldev::MakeDevice;
using mdldev::Shell;
using mdldev::UseHeadlessDevice;

// The scene of water_pixel_model.py.
constexpr uint32_t kTexture = 7413;
constexpr uint32_t kSurface = 0xB0F0C090;
constexpr uint32_t kAbsorption = 0x80204060;
constexpr float kLevel = 20.0f;
constexpr Vec3 kEye = {150.0f, -2600.0f, -620.0f};
constexpr Vec3 kTarget = {0.0f, 0.0f, -20.0f};
constexpr Vec3 kUp = {0.0f, 0.0f, -1.0f};
constexpr float kFieldOfView = 0.6f, kFar = 9000.0f;
constexpr uint32_t kWidth = 256, kHeight = 192;
constexpr uint32_t kClear = 0xFF305878;

class WaterPixel : public testing::Test {
protected:
    void SetUp() override
    {
        UseHeadlessDevice();
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeFixtureArchive("kv-water-pixel", here_ + "water_pixel_model.py fixtures",
                                                           std::string(KV_KVIMG) + " " + KV_KVARC, &folder_,
                                                           &archive_));
    }
    void TearDown() override
    {
        HandleCloseSafe(device_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
        for (const std::string& e : HostGfxTestStrictErrors())
            ADD_FAILURE() << "host: " << e;
        LogRemoveSink(LogOnStderr);
    }

    const std::string here_ = std::string(KV_SOURCE_DIR) + "/Engine/Map/E2E/";
    std::string folder_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
};

TEST_F(WaterPixel, ThePlainWaterMatchesTheNumpyModel)
{
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kWidth, kHeight, &device_));
    // A device without render-target textures (capabilities 0x10000 and
    // 0x20000; the back end takes pixel shaders, 0x1000, away with them).
    GrDeviceDisableCaps(device_, 0x1000u | 0x10000u | 0x20000u);
    ASSERT_FALSE(GrDeviceGetState(nullptr, GR_STATE_CAPS) & 0x10000u);
    const std::u16string texture = Encoded(kTexture);
    MapWaterClocksReset();
    EnvWater* water = MapWaterCreate();
    EnvWaterSetSurfaceTexture(water, texture.c_str());
    // Wave height 0; the pattern strength asks for the shader form, which
    // the device cannot draw.
    EnvWaterParams block{};
    block.level = kLevel;
    const float values[9] = {0.0f, 1.0f, 2.0f, 1.0f, 4.0f, 20.0f, 0.5f, 0.0f, 1.0f};
    for (int i = 0; i < 9; ++i)
        block.values[i] = values[i];
    block.colours[0] = kAbsorption;
    block.colours[1] = kSurface;
    const uint8_t specular[3] = {0, 0, 0};
    const float wind[2] = {1.0f, 0.0f};
    // Half a second of scrolling at surface scroll speed 20.
    EXPECT_EQ(EnvWaterUpdate(water, kTarget, 0.5f, Vec3{0, 0, 1}, specular, &block, wind), 0u);
    EXPECT_EQ(water->form, 0u);
    EXPECT_FLOAT_EQ(MapWaterHeight(water), -kLevel);
    ASSERT_NO_FATAL_FAILURE(envkit::WaitForTextures({texture.c_str()}));

    TArray<HGrModel> list(4);
    MapWaterAddDrawModels(water, &list);
    ASSERT_EQ(list.Count(), 1u);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, kFar);
    GrTransLookAt(GR_STACK_VIEW, kEye, kTarget, kUp);
    GrModelsAttachView(list.Count(), list.Data());
    PostProcRender(list.Count(), list.Data(), 0, nullptr, 1, &kClear);
    const std::string path = mdldev::CaptureToFile(device_, kWidth, kHeight, folder_ + "/water.argb");
    EXPECT_EQ(Shell("python3 " + here_ + "water_pixel_model.py compare " + path), 0);
    MapWaterDestroy(water);
}

// The map's frame as the game view runs it: a map of MapWrite.py
// (water.map: a Water chunk and an Environment chunk whose default record
// holds the water) made current, the view prepared, the reflection pass
// (not wanted by the plain form), the draw list drawn; then the loading
// screen's preview of the same camera through the post-processing. Both
// show the water of the numpy model (water pixels only: the sky shows
// beyond).
TEST_F(WaterPixel, AMapsFrameAndItsPreviewShowThePlainWater)
{
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kWidth, kHeight, &device_));
    GrDeviceDisableCaps(device_, 0x1000u | 0x10000u | 0x20000u);
    std::ifstream in(folder_ + "/water.map", std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(image.empty());
    MapWaterClocksReset();
    MapContext* map = MapDataImport(0, u"waterpixel", uint32_t(image.size()), image.data(), nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->water, nullptr);
    ASSERT_NE(map->environment, nullptr);
    MapSetCurrent(map);
    const std::u16string texture = Encoded(kTexture);
    ASSERT_NO_FATAL_FAILURE(envkit::WaitForTextures({texture.c_str()}));
    // The camera's view, as the game view's camera sets it before the map's
    // passes (the grids cull with it).
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, kFar);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, kEye, kTarget, kUp);

    // Half a second: the surface scrolls as in the plain water's scene.
    Vec3 direction{};
    MapPrepareView(kEye, kTarget, 0.5f, kUp, &direction);
    EXPECT_EQ(static_cast<EnvWater*>(map->water)->form, 0u);
    // The map's water (water_pixel_model.py MAP_LEVEL) above its flat ground.
    EXPECT_FLOAT_EQ(MapGetWaterLevel(), -150.0f);
    EXPECT_EQ(MapGetWaterKind(), 1u);
    EXPECT_TRUE(map->passFlags & 2u);   // the grids see the ground beyond the water
    MapUpdateViewModels(0, nullptr, 0.5f);
    TArray<HGrModel> list(16);
    uint32_t fogWanted = 0;
    uint8_t fog[4] = {};
    MapBuildDrawList(&list, nullptr, 0.5f, &fogWanted, fog);
    bool water = false;
    for (HGrModel m : list)
        water |= m == static_cast<EnvWater*>(map->water)->model;
    EXPECT_TRUE(water);
    PostProcRender(list.Count(), list.Data(), 0, nullptr, 1, &kClear);
    std::string path = mdldev::CaptureToFile(device_, kWidth, kHeight, folder_ + "/map.argb");
    EXPECT_EQ(Shell("python3 " + here_ + "water_pixel_model.py map " + path), 0);

    MapRenderPreview(kEye, kTarget, kUp, nullptr);
    path = mdldev::CaptureToFile(device_, kWidth, kHeight, folder_ + "/preview.argb");
    EXPECT_EQ(Shell("python3 " + here_ + "water_pixel_model.py map " + path), 0);
    MapSetCurrent(nullptr);   // releases the map
}

// The box standing on the water of the reflection scenes (water_pixel_model.py
// BOX_MIN, BOX_MAX), textured with the fixtures' box texture.
struct Box {
    HGrTexture texture = nullptr;
    HGrMaterial material = nullptr;
    HGrGeoset geoset = nullptr;
    HGrModel model = nullptr;

    void Make(const char16_t* name)
    {
        static constexpr float kMin[3] = {-260.0f, 350.0f, -420.0f}, kMax[3] = {240.0f, 650.0f, -20.0f};
        texture = GrTextureLoad(name, 0);
        ASSERT_NE(texture, nullptr);
        const uint32_t op = 0, flags = 0;
        material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 0);
        geoset = GrBuildBoxGeoset(kMin, kMax);
        ASSERT_NE(material, nullptr);
        ASSERT_NE(geoset, nullptr);
        model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        ASSERT_NE(model, nullptr);
        GrTransPush(GR_STACK_MODEL);
        GrTransIdentity(GR_STACK_MODEL);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_STACK_MODEL, 1);
    }
    ~Box()
    {
        HandleCloseSafe(model);
        HandleCloseSafe(geoset);
        HandleCloseSafe(material);
        HandleCloseSafe(texture);
    }
};

// The reflection scene's camera (water_pixel_model.py R_EYE, R_TARGET).
constexpr Vec3 kEyeR = {0.0f, -1800.0f, -450.0f}, kTargetR = {0.0f, 300.0f, -20.0f};

void CameraR()
{
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, kFar);
    GrTransLookAt(GR_STACK_VIEW, kEyeR, kTargetR, kUp);
}

// The water's reflection pass with the box, from the camera mirrored in the
// water plane; then the water drawn from the camera into the back buffer.
void ReflectAndDraw(EnvWater* water, HGrModel box)
{
    const float plane = MapWaterHeight(water);
    GrTransPush(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, Vec3{kEyeR.x, kEyeR.y, 2 * plane - kEyeR.z},
                  Vec3{kTargetR.x, kTargetR.y, 2 * plane - kTargetR.z}, kUp);
    GrModelsAttachView(1, &box);
    MapWaterReflect(water, 1, &box);
    GrTransPop(GR_STACK_VIEW, 1);

    TArray<HGrModel> list(4);
    MapWaterAddDrawModels(water, &list);
    ASSERT_EQ(list.Count(), 1u);
    GrModelsAttachView(list.Count(), list.Data());
    PostProcRender(list.Count(), list.Data(), 0, nullptr, 1, &kClear);
}

// The animated form on a device with render-target textures: the box
// standing on the water is rendered from the mirrored camera into the
// reflection target by the water's reflection pass, and the water drawn
// from the camera shows it where the mirrored rays of the numpy model meet
// the box.
TEST_F(WaterPixel, TheReflectionShowsTheModelWhereTheMirroredViewPutsIt)
{
    constexpr uint32_t kFrame = 7414, kBox = 7415;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kWidth, kHeight, &device_));
    ASSERT_TRUE(GrDeviceGetState(nullptr, GR_STATE_CAPS) & 0x10000u);
    const std::u16string frame = Encoded(kFrame), box = Encoded(kBox);
    std::u16string names;
    for (int i = 0; i < 32; ++i) {
        names += frame;
        names.push_back(u'\0');
    }
    names.push_back(u'\0');
    MapWaterClocksReset();
    EnvWater* water = MapWaterImport(0, nullptr, names.c_str());
    ASSERT_EQ(water->frames.size(), 32u);
    EnvWaterParams block{};
    block.level = kLevel;
    const float values[9] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 9; ++i)
        block.values[i] = values[i];
    block.colours[0] = 0x01000000u;   // black, alpha 1: the reflection shows through
    block.colours[1] = 0x00000000u;
    const uint8_t specular[3] = {0, 0, 0};
    const float wind[2] = {1.0f, 0.0f};
    CameraR();
    EXPECT_EQ(EnvWaterUpdate(water, kTargetR, 0.0f, Vec3{0, 0, 1}, specular, &block, wind), 1u);
    ASSERT_EQ(water->form, 1u);
    ASSERT_NE(water->target, nullptr);

    Box boxModel;
    ASSERT_NO_FATAL_FAILURE(boxModel.Make(box.c_str()));
    ASSERT_NO_FATAL_FAILURE(envkit::WaitForTextures({frame.c_str(), box.c_str()}));
    ASSERT_NO_FATAL_FAILURE(ReflectAndDraw(water, boxModel.model));
    const std::string path = mdldev::CaptureToFile(device_, kWidth, kHeight, folder_ + "/reflection.argb");
    EXPECT_EQ(Shell("python3 " + here_ + "water_pixel_model.py reflection " + path), 0);
    MapWaterDestroy(water);
}

// The shader forms on a device without material programs (the headless
// device reports no capability 0x80): both take the stored material. The
// reflection of the box through the falloff of the view's angle, the
// absorption colour and the surface texture by the pattern strength match
// water_pixel_model.py stored (the falloff interpolated over the disc's
// triangles as the vertex stage computes it at their corners). The bump
// scale 0 leaves the reflection unmoved.
TEST_F(WaterPixel, TheShaderFormsDrawTheStoredMaterial)
{
    constexpr uint32_t kFrame = 7414, kBox = 7415;
    struct Case {
        float specular;
        uint32_t form;
    };
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kWidth, kHeight, &device_));
    const uint32_t caps = GrDeviceGetState(nullptr, GR_STATE_CAPS);
    ASSERT_TRUE(caps & 0x10000u);
    ASSERT_TRUE((caps & 0x1000u) && (caps & 0x100000u));
    ASSERT_FALSE(caps & 0x80u);
    for (const Case& c : {Case{0.0f, 3u}, Case{0.7f, 4u}}) {
        SCOPED_TRACE(c.form);
        const std::u16string surface = Encoded(kFrame), box = Encoded(kBox);
        MapWaterClocksReset();
        EnvWater* water = MapWaterImport(0, nullptr, nullptr);   // high quality: a target of the screen's size
        EnvWaterSetSurfaceTexture(water, surface.c_str());
        EnvWaterParams block{};
        block.level = kLevel;
        // Pattern scale 1, bump scale 0, surface scale 4, pattern strength
        // 0.25 (water_pixel_model.py STORED_PATTERN), glint scale 1.
        const float values[9] = {0.0f, 1.0f, 0.0f, 0.0f, 4.0f, 0.0f, 0.25f, c.specular, 1.0f};
        for (int i = 0; i < 9; ++i)
            block.values[i] = values[i];
        block.colours[0] = 0x80204060u;   // water_pixel_model.py STORED_ABSORPTION
        block.colours[1] = 0x00000000u;   // no surface colour over it
        const uint8_t specular[3] = {200, 220, 240};
        const float wind[2] = {1.0f, 0.0f};
        CameraR();
        EXPECT_EQ(EnvWaterUpdate(water, kTargetR, 0.0f, Vec3{0.3f, 0.5f, 0.81f}, specular, &block, wind), 1u);
        ASSERT_EQ(water->form, c.form);
        ASSERT_NE(water->target, nullptr);

        Box boxModel;
        ASSERT_NO_FATAL_FAILURE(boxModel.Make(box.c_str()));
        ASSERT_NO_FATAL_FAILURE(envkit::WaitForTextures({surface.c_str(), box.c_str()}));
        ASSERT_NO_FATAL_FAILURE(ReflectAndDraw(water, boxModel.model));
        const std::string path = mdldev::CaptureToFile(device_, kWidth, kHeight, folder_ + "/stored.argb");
        EXPECT_EQ(Shell("python3 " + here_ + "water_pixel_model.py stored " + path), 0);
        MapWaterDestroy(water);
    }
}

// The stored material's bump: the same scene in form 3 with bump scale 0
// and 1.25 (the bump matrix 0.05: the generated bump map moves the
// reflection's coordinates by less than 0.05 of the target). Against each
// other (water_pixel_model.py stored_bump): the box's reflection is
// unchanged where the mirrored view meets the box all around, farther than
// the largest offset in pixels, and its rim moves.
TEST_F(WaterPixel, TheStoredMaterialsBumpMovesTheReflection)
{
    constexpr uint32_t kFrame = 7414, kBox = 7415;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kWidth, kHeight, &device_));
    ASSERT_FALSE(GrDeviceGetState(nullptr, GR_STATE_CAPS) & 0x80u);
    const std::u16string surface = Encoded(kFrame), box = Encoded(kBox);
    Box boxModel;
    ASSERT_NO_FATAL_FAILURE(boxModel.Make(box.c_str()));
    ASSERT_NO_FATAL_FAILURE(envkit::WaitForTextures({surface.c_str(), box.c_str()}));
    std::string frames[2];
    for (const float bump : {0.0f, 1.25f}) {
        SCOPED_TRACE(bump);
        MapWaterClocksReset();
        EnvWater* water = MapWaterImport(0, nullptr, nullptr);
        EnvWaterSetSurfaceTexture(water, surface.c_str());
        EnvWaterParams block{};
        block.level = kLevel;
        const float values[9] = {0.0f, 1.0f, bump, 0.0f, 4.0f, 0.0f, 0.25f, 0.0f, 1.0f};
        for (int i = 0; i < 9; ++i)
            block.values[i] = values[i];
        block.colours[0] = 0x80204060u;
        block.colours[1] = 0x00000000u;
        const uint8_t specular[3] = {0, 0, 0};
        const float wind[2] = {1.0f, 0.0f};
        CameraR();
        EnvWaterUpdate(water, kTargetR, 0.0f, Vec3{0, 0, 1}, specular, &block, wind);
        ASSERT_EQ(water->form, 3u);
        ASSERT_NO_FATAL_FAILURE(ReflectAndDraw(water, boxModel.model));
        frames[bump > 0 ? 1 : 0] =
            mdldev::CaptureToFile(device_, kWidth, kHeight, folder_ + (bump > 0 ? "/bumped.argb" : "/flat.argb"));
        MapWaterDestroy(water);
    }
    EXPECT_EQ(Shell("python3 " + here_ + "water_pixel_model.py stored_bump " + frames[0] + " " + frames[1]), 0);
}

} // namespace
