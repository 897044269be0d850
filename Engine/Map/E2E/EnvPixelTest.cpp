// The environment end to end on the Direct3D 9 back end over the headless
// Host. An Environment chunk written by Tools/MapWrite.py (a default record
// and one circular volume with a soft rim setting fog and the sun light
// group, env_pixel_fixtures.py) is imported with the device up; after
// EnvUpdate with the view target outside the volume, inside it and on its
// rim at weight 0.5, a lit model is drawn in the environment's sun zone and
// the captured frame compared at sample points with the numpy model of
// env_pixel_model.py (the model lit by the blended sun light group under
// the device's linear fog with the blended colour and range):
// - the chunk alone, with the skinned model of
//   Engine/Model/E2E/pixel_fixtures.py about 400 units from the camera;
// - the whole map load (MapDataImport of a MapWrite.py map), with a box
//   model 8000 units from the camera and fog ranges about that depth; a map
//   of level 3 has the model layer double the texture modulation.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <thread>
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
#include "Engine/Map/E2E/EnvE2EKit.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvClouds.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/EnvSun.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapDebug.h"
#include "Engine/Map/PathDebug.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Map/MapOverlayMake.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapView.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/grint.h"
#include "TestSupport/KvWait.h"

namespace {

using mdldev::Encoded;
using mdldev::LogOnStderr;
using mdldev::Shell;
using mdldev::MakeDevice;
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
// The box scene of the whole-map check (env_pixel_fixtures.py).
constexpr uint32_t kBox = 7290;
constexpr float kBoxAt[3] = {0, 0, 0};
constexpr Vec3 kBoxTarget = {0, 0, -600};
constexpr Vec3 kBoxView = {-0.45f, -0.8f, -0.4f};
constexpr float kBoxDistance = 8000;
constexpr float kBoxFar = 20000;
constexpr uint32_t kBoxWidth = 160, kBoxHeight = 120;
namespace pixelfx {
constexpr uint32_t kTexture = 7011;   // pixel_fixtures.py's one-colour texture
}
// The map's rectangle and the fog volume's radii (env_pixel_fixtures.py).
constexpr float kRect[4] = {-24576.0f, -24576.0f, 24576.0f, 24576.0f};
constexpr float kInner = 1000, kOuter = 3000;

class EnvPixel : public testing::Test {
public:
    // A camera and frame: eye, target, far distance, frame size and the
    // numpy model's extra arguments.
    struct View {
        Vec3 eye, target;
        float far;
        uint32_t width, height;
        std::string scene;
    };

protected:
    // The fixtures are written once for the whole program (the writer and
    // the image tool take most of a test's time); each test opens the
    // archive itself.
    static std::string& SharedFolder() {
        static std::string folder;
        return folder;
    }
    static void TearDownTestSuite() {
        if (!SharedFolder().empty())
            std::filesystem::remove_all(SharedFolder());
        SharedFolder().clear();
    }
    void SetUp() override {
        UseHeadlessDevice();
        if (SharedFolder().empty()) {
            std::string pattern = "/tmp/kv-env-pixel-XXXXXX";
            const char* const dir = mkdtemp(pattern.data());
            ASSERT_NE(dir, nullptr);
            const std::string made = dir;
            const int status = Shell("python3 " + here_ + "env_pixel_fixtures.py " + made + " " + KV_KVIMG + " " +
                                     KV_KVARC);
            if (status != 0)
                std::filesystem::remove_all(made);
            ASSERT_EQ(status, 0);
            SharedFolder() = made;
        }
        folder_ = SharedFolder();
        uint32_t error = 0;
        const std::string path = folder_ + "/Kv.dat";
        archive_ = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ, &error, nullptr);
        ASSERT_NE(archive_, nullptr) << error;
        ArchiveSetDefault(archive_);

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
        HostGfxTestUseProfile("default");
        LogRemoveSink(LogOnStderr);
    }

    // Draws the model with the view's camera and the light zone over the
    // clear colour, ends the frame and compares the capture with the numpy
    // model of the environment seen from the view target (x, y).
    void DrawAndCompare(const View& v, HGrModel model, HGrLightZone lightZone, float x, float y) {
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, v.far);
        GrTransLookAt(GR_STACK_VIEW, v.eye, v.target, kUp);
        GrModelsAttachView(1, &model);
        GrModelsSetLightZone(1, &model, lightZone);
        PostProcRender(1, &model, 0, nullptr, 1, &kClear);
        const std::string frame = mdldev::CaptureToFile(device_, v.width, v.height, folder_ + "/frame.argb");
        char where[64];
        std::snprintf(where, sizeof where, " %.9g %.9g", double(x), double(y));
        EXPECT_EQ(Shell("python3 " + here_ + "env_pixel_model.py " + frame + where + v.scene), 0) << "target" << where;
    }

    void RunCases(const View& v, EnvContext* env, HGrModel model);
    // A map frame of the sky and water maps: the map file, the mode of
    // sky_pixel_model.py that models it, the model of the archive drawn with
    // it as the frame's avatar and where it stands, and the textures besides
    // the sky's that the frame needs loaded.
    struct MapFrameCase {
        const char* map;
        const char* mode;
        uint32_t model;
        float at[3];
        std::vector<std::u16string> textures;
    };
    void DrawMapFrameCase(const MapFrameCase& c, HModel* model);
    // Loads a map file the fixtures wrote; null when it does not load. The
    // visibility grids start afresh, as the map's load has them (an earlier
    // map's heights would otherwise stay in a window at the same origin).
    MapContext* LoadMap(const char* file) {
        MapVisReset();
        std::ifstream in(folder_ + "/" + file, std::ios::binary);
        const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (image.empty())
            return nullptr;
        return MapDataImport(0, u"envpixel", uint32_t(image.size()), image.data(), nullptr);
    }

    const std::string here_ = std::string(KV_SOURCE_DIR) + "/Engine/Map/E2E/";
    std::string folder_;
    std::vector<uint8_t> chunk_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
};

// A model of the archive at a place, posed, with its transform on the model
// stack; null when it is not renderable.
CModelInstance* PosedModel(uint32_t id, const float at[3], HModel* handle) {
    *handle = ModelCreate(Encoded(id).c_str(), at, 0x20, nullptr);
    CModelInstance* const m = ModelInstanceOf(*handle);
    if (!m || (m->flags & MDL_INST_RENDERABLE) != MDL_INST_RENDERABLE)
        return nullptr;
    m->slots[0].time = kPoseUnits;
    float rows[3][4];
    ModelMakeTransformRows(m->position, m->forward, m->up, 1, rows);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransLoadAxes(GR_STACK_MODEL, {rows[0][0], rows[0][1], rows[0][2], rows[0][3]},
                    {rows[1][0], rows[1][1], rows[1][2], rows[1][3]}, {rows[2][0], rows[2][1], rows[2][2], rows[2][3]});
    MdlPoseBones(m, 0, MdlViewRows());
    MdlPoseColours(m, 0);
    return m;
}

// The rim point where the weight is 0.5: outer^2 - d^2 = (outer^2 - inner^2) / 2.
float RimDistance() { return std::sqrt((kOuter * kOuter + kInner * kInner) / 2); }

// Outside the volume, inside it, on its rim at weight 0.5 and outside again:
// the frame against the model.
void EnvPixel::RunCases(const View& v, EnvContext* env, HGrModel model) {
    const struct {
        const char* where;
        float x, y;
    } cases[] = {
        {"outside", 10000.0f, 0.0f},
        {"inside", 0.0f, 0.0f},
        {"rim", 0.0f, RimDistance()},
        {"outside again", -5000.0f, -5000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EnvUpdate(env, nullptr, 0.05f, Vec3{c.x, c.y, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
        DrawAndCompare(v, model, HGrLightZone(EnvSunZone(&env->sun, 2)), c.x, c.y);
    }
}

// The box camera: 8000 units from the box's middle, above its -x, -y side.
EnvPixel::View BoxView(const std::string& scene) {
    const float n = std::sqrt(kBoxView.x * kBoxView.x + kBoxView.y * kBoxView.y + kBoxView.z * kBoxView.z);
    const Vec3 eye = {kBoxTarget.x + kBoxDistance * kBoxView.x / n, kBoxTarget.y + kBoxDistance * kBoxView.y / n,
                      kBoxTarget.z + kBoxDistance * kBoxView.z / n};
    return {eye, kBoxTarget, kBoxFar, kBoxWidth, kBoxHeight, scene};
}

TEST_F(EnvPixel, FogAndSunOutsideInsideAndOnTheRimOfAVolumeMatchTheNumpyModel) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kWidth, kHeight, &device_));
    EnvContext* const env = EnvImport(kRect, uint32_t(chunk_.size()), chunk_.data(), nullptr, nullptr, nullptr);
    ASSERT_NE(env, nullptr);
    ASSERT_NE(EnvSunZone(&env->sun, 2), nullptr);
    HModel skinned = nullptr;
    CModelInstance* const m = PosedModel(kSkinned, kSkinnedAt, &skinned);
    ASSERT_NE(m, nullptr);
    // The blended fog end EnvGetFogEnd reports: the default's, the volume's
    // and their mean on the rim.
    const struct {
        float x, y, fogEnd;
    } ends[] = {{10000.0f, 0.0f, 1200.0f}, {0.0f, 0.0f, 500.0f}, {0.0f, RimDistance(), 850.0f}};
    for (const auto& e : ends) {
        EnvUpdate(env, nullptr, 0.05f, Vec3{e.x, e.y, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
        EXPECT_NEAR(EnvGetFogEnd(env), e.fogEnd, 0.5f) << e.x << " " << e.y;
    }
    RunCases({kEye, kTarget, kFar, kWidth, kHeight, ""}, env, m->grModel);
    HandleClose(skinned);
    EnvDestroy(env);
}

// The whole map load: the map's components built from the chunks of a
// level 2 map, the environment the Environment row made, the box 8000 units
// away under fog ranges about that depth. Then a level 3 map: the same
// environment, the box's texture modulated by twice the lit colour.
TEST_F(EnvPixel, TheLoadedMapsEnvironmentFogsAndLightsABox8000UnitsAway) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kBoxWidth, kBoxHeight, &device_));
    MapContext* map = LoadMap("env2.map");
    ASSERT_NE(map, nullptr);
    auto* env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    ASSERT_NE(EnvSunZone(&env->sun, 2), nullptr);
    HModel box = nullptr;
    CModelInstance* m = PosedModel(kBox, kBoxAt, &box);
    ASSERT_NE(m, nullptr);
    RunCases(BoxView(" box 2"), env, m->grModel);
    HandleClose(box);
    MapDataDestroy(map);
    MdlTexFreeIdleSets();

    map = LoadMap("env3.map");
    ASSERT_NE(map, nullptr);
    env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    m = PosedModel(kBox, kBoxAt, &box);
    ASSERT_NE(m, nullptr);
    EnvUpdate(env, nullptr, 0.05f, Vec3{0.0f, RimDistance(), 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    DrawAndCompare(BoxView(" box 3"), m->grModel, HGrLightZone(EnvSunZone(&env->sun, 2)), 0.0f, RimDistance());
    HandleClose(box);
    MapDataDestroy(map);
}

// Renders a draw list with a camera into a frame of the given size and
// writes the capture to the folder's frame.argb.
void RenderList(HGrDevice device, const std::string& frame, const TArray<HHandle>& list, const Vec3& eye,
                const Vec3& target, float far, uint32_t width, uint32_t height, uint32_t clear)
{
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, far);
    GrTransLookAt(GR_STACK_VIEW, eye, target, kUp);
    GrModelsAttachView(list.Count(), list.Data());
    PostProcRender(list.Count(), list.Data(), 0, nullptr, 1, &clear);
    const ImgSize size = {width, height};
    std::vector<uint8_t> argb(size_t(width) * height * 4);
    GrDeviceCaptureBackBuffer(device, IMG_FORMAT_ARGB_8888, &size, argb.data());
    GrDeviceEndFrame(device);
    FILE* f = std::fopen(frame.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(argb.data(), 1, argb.size(), f), argb.size());
    std::fclose(f);
}

using envkit::WaitForTextures;

// The sky scene of env_pixel_fixtures.py.
namespace skyfx {
constexpr Vec3 kEye = {0.0f, 0.0f, -100.0f};
constexpr float kFar = 60000.0f;
constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr uint32_t kClear = 0xFF203048;
constexpr uint32_t kAngle = 56;
constexpr uint32_t kGradient = 7304;
Vec3 Target()
{
    const float a = float(kAngle) * 3.14159265358979f / 128.0f;
    return {kEye.x - 1000.0f * std::cos(a), kEye.y, kEye.z - 1000.0f * std::sin(a)};
}
}  // namespace skyfx

// The loaded map's sky on the fixed path of the device: the dome (texture
// 0 read from its file in 16-bit RGB 565 and modulated by the ring greys,
// the translucent texture 1 laid over it by its alpha) and the sun sprite,
// against the numpy model.
TEST_F(EnvPixel, TheLoadedMapsSkyDomeAndSunSpriteMatchTheNumpyModel) {
    // A device of vertex shaders without pixel shaders: no capability
    // 0x1000, so the sky takes its fixed path.
    HostGfxProfile profile = *HostGfxProfileFind("default");
    profile.pixelShaderVersion9 = profile.pixelShaderVersion8 = 0;
    HostGfxTestSetProfile(&profile);
    ASSERT_NO_FATAL_FAILURE(MakeDevice(skyfx::kWidth, skyfx::kHeight, &device_));
    MapContext* map = LoadMap("sky.map");
    ASSERT_NE(map, nullptr);
    auto* env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    EnvUpdate(env, nullptr, 0.05f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    TArray<HHandle> list(8);
    EnvAddDrawModels(env, skyfx::kEye, &list);
    EXPECT_EQ(list.Count(), 2u);   // the dome and the sun sprite
    const std::string frame = folder_ + "/frame.argb";
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({env->def.s.sky.textures[1], env->def.s.sky.sunTexture}));
    ASSERT_NO_FATAL_FAILURE(RenderList(device_, frame, list, skyfx::kEye, skyfx::Target(), skyfx::kFar, skyfx::kWidth,
                                       skyfx::kHeight, skyfx::kClear));
    EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py " + frame), 0);

    // The cache on the fixed path: a texture of every byte value read from
    // its file into 16-bit RGB 565, level 0 and the level the texture built
    // below it read back against the file's pixels.
    const std::u16string gradient = Encoded(skyfx::kGradient);
    EnvSkyCacheTexture(&env->sky, gradient.c_str());
    HGrTexture cached = nullptr;
    for (const auto& [name, texture] : EnvSkyStateOf(&env->sky)->cache)
        if (name == gradient)
            cached = texture;
    ASSERT_NE(cached, nullptr);
    const uint32_t id = GrTextureRefGetId(GrTextureGetRef(cached));
    for (uint32_t level = 0; level < 2; ++level) {
        const uint32_t side = 16 >> level;
        std::vector<uint8_t> texels(size_t(side) * side * 4);
        const DdiTextureBltArgs args = {IMG_FORMAT_ARGB_8888, side * 4, level};
        DdiTextureBlt(id, texels.data(), &args);
        std::ofstream(folder_ + "/level" + std::to_string(level), std::ios::binary)
            .write(reinterpret_cast<const char*>(texels.data()), std::streamsize(texels.size()));
    }
    EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py cache " + folder_ + "/level0 " + folder_ + "/level1 " +
                    folder_ + "/" + std::to_string(skyfx::kGradient) + ".tga"),
              0);
    MapDataDestroy(map);
}

// The game view's frame sequence on the current map (the camera of
// skywater.map), the draw list rendered by the post-processing pass over
// the two lists, the frame written to `frame`; whether the draw list held
// the map's water model.
bool DrawMapFrame(HGrDevice device, const Vec3& eye, const Vec3& target, HModel avatar, const std::string& frame) {
    constexpr uint32_t kW = 256, kH = 128;
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, 60000.0f);
    const float seconds = 0.05f;
    ModelUpdateTime(seconds);
    Vec3 direction{};
    MapPrepareView(eye, target, seconds, kUp, &direction);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, eye, target, kUp);
    ModelSetView(eye, direction);
    TArray<HGrModel> avatars(4), mapModels(16);
    MapSelectLightZone(1);
    ModelUpdateAnimation(avatar, nullptr, seconds, 0);
    MapSelectLightZone(0);
    const HGrModel avatarModel = ModelInstanceOf(avatar) ? ModelInstanceOf(avatar)->grModel : nullptr;
    if (avatarModel)
        avatars.Add(avatarModel);
    ModelPushView();
    MapUpdateViewModels(avatars.Count(), avatars.Data(), seconds);
    ModelPopView();
    uint32_t work = 0;
    uint8_t fog[4] = {};
    MapBuildDrawList(&avatars, &mapModels, seconds, &work, fog);
    const EnvWater* water = static_cast<const EnvWater*>(MapGetCurrent()->water);
    bool listed = false;
    for (const TArray<HGrModel>* list : {&avatars, &mapModels})
        for (HGrModel m : *list)
            listed |= water && m == water->model;
    GrDeviceFlush(nullptr);
    PostProcRender(avatars.Count(), avatars.Data(), mapModels.Count(), mapModels.Data(), 1, &skyfx::kClear);
    mdldev::CaptureToFile(device, kW, kH, frame);
    return listed;
}

// On a device without pixel shaders (the sky's fixed path) and without
// render-target textures (capability 0x10000: the plain water): the case's
// map loaded and made current, its sky's textures and the case's loaded,
// the case's model made, the game view's frame of the sky and water camera
// drawn with it (the draw list holding the water) and compared with
// sky_pixel_model.py in the case's mode. The model is the caller's to
// close; the map stays current.
void EnvPixel::DrawMapFrameCase(const MapFrameCase& c, HModel* model) {
    *model = nullptr;
    HostGfxProfile profile = *HostGfxProfileFind("default");
    profile.pixelShaderVersion9 = profile.pixelShaderVersion8 = 0;
    HostGfxTestSetProfile(&profile);
    ASSERT_NO_FATAL_FAILURE(MakeDevice(256, 128, &device_));
    GrDeviceDisableCaps(device_, 0x1000u | 0x10000u | 0x20000u);
    ASSERT_FALSE(GrDeviceGetState(nullptr, GR_STATE_CAPS) & 0x10000u);
    MapContext* map = LoadMap(c.map);
    ASSERT_NE(map, nullptr);
    auto* env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    MapSetCurrent(map);
    std::vector<std::u16string> textures = {env->def.s.sky.textures[0], env->def.s.sky.textures[1],
                                            env->def.s.sky.sunTexture};
    textures.insert(textures.end(), c.textures.begin(), c.textures.end());
    ASSERT_NO_FATAL_FAILURE(WaitForTextures(textures));
    *model = ModelCreate(Encoded(c.model).c_str(), c.at, 0x20, nullptr);
    ASSERT_NE(*model, nullptr);
    const std::string frame = folder_ + "/" + c.map + ".argb";
    EXPECT_TRUE(DrawMapFrame(device_, Vec3{0.0f, 0.0f, -300.0f}, Vec3{-1000.0f, 0.0f, -250.0f}, *model, frame));
    EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py " + c.mode + " " + frame), 0) << c.map;
}

// The map frame of skywater.map's camera on skyfog.map, the sky map with
// water and a fog volume around the view target: the volume's fog covers
// the water and the sky dome linearly by their view depth
// (sky_pixel_model.py fog).
TEST_F(EnvPixel, AMapFramesFogVolumeFogsTheWater) {
    HModel avatar = nullptr;
    ASSERT_NO_FATAL_FAILURE(DrawMapFrameCase({"skyfog.map", "fog", kSkinned, {1500.0f, 0.0f, -100.0f}, {}}, &avatar));
    HandleClose(avatar);
    MapSetCurrent(nullptr);   // releases the map
}

// A map frame as the game view draws it: the sky map with water and two
// map lights (skywater.map of env_pixel_fixtures.py) made current on a
// device without
// pixel shaders (the sky's fixed path) and without render-target textures
// (capability 0x10000: the plain water); a model of the archive behind the
// camera stands for the avatars (animated, handed to the reflection pass
// and drawn, out of view). The frame's sequence: the models' clock, the
// map's view, the models' view, the light zone, the avatar's animation,
// the map's view models, the draw list, the device's flush and the
// post-processing pass that renders the two lists; then the
// loading screen's preview of the same camera, to the back buffer and into
// a render target read back. All three show the plain water in front of the
// sky of sky_pixel_model.py water.
TEST_F(EnvPixel, AMapFrameThroughTheGameViewsSequenceShowsSkyAndWater) {
    constexpr uint32_t kW = 256, kH = 128;
    const Vec3 eye = {0.0f, 0.0f, -300.0f}, target = {-1000.0f, 0.0f, -250.0f};
    HModel avatar = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        DrawMapFrameCase({"skywater.map", "water", kSkinned, {1500.0f, 0.0f, -100.0f}, {}}, &avatar));
    MapContext* map = MapGetCurrent();
    ASSERT_NE(map->water, nullptr);
    // The map's two lights (env_pixel_fixtures.py MAP_LIGHTS), in reach of
    // the avatar alone.
    ASSERT_NE(map->lights, nullptr);
    EXPECT_EQ(static_cast<MapLights*>(map->lights)->lights.Count(), 2u);
    EXPECT_EQ(static_cast<EnvWater*>(map->water)->form, 0u);

    MapRenderPreview(eye, target, kUp, nullptr);
    std::string frame = mdldev::CaptureToFile(device_, kW, kH, folder_ + "/skywater_preview.argb");
    EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py water " + frame), 0);

    // The preview into a render target of the frame's size, read back as
    // the device's current target.
    const ImgSize size = {kW, kH};
    HGrTexture preview = GrTextureCreateTarget(&size, 0);
    ASSERT_NE(preview, nullptr);
    // The back buffer cleared first: the read-back is the target's.
    const uint32_t black = 0xFF000000u;
    GrDeviceClear(device_, 3, &black);
    GrDeviceFlush(device_);
    MapRenderPreview(eye, target, kUp, preview);
    std::vector<uint8_t> argb(size_t(kW) * kH * 4);
    GrDeviceSetRenderTarget(device_, preview, 0);
    EXPECT_EQ(GrDeviceCaptureBackBuffer(device_, IMG_FORMAT_ARGB_8888, &size, argb.data()), 1u);
    GrDeviceSetRenderTarget(device_, nullptr, 1);
    frame = folder_ + "/skywater_target.argb";
    std::ofstream(frame, std::ios::binary)
        .write(reinterpret_cast<const char*>(argb.data()), std::streamsize(argb.size()));
    EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py water " + frame), 0);
    HandleClose(preview);
    HandleClose(avatar);
    MapSetCurrent(nullptr);   // releases the map
}

// A map frame over terrain, water and sky with an overlay: skyground.map
// (the sky and water map over a terrain whose west half stands as a plateau
// above the water and whose east half lies under it) made current on the
// device of the frames above, its view prepared until the terrain has built
// and textured its chunks, a pulsing overlay laid on the plateau in view;
// then the game view's frame sequence. The frame shows the sky, the plain
// water beyond the plateau's edges, the plateau's ground in its layer's
// colour and the overlay blended over it by its pulse at the frame's clock
// (sky_pixel_model.py ground).
TEST_F(EnvPixel, AMapFrameShowsTheOverlayOnTheTerrainBesideTheWaterAndTheSky) {
    // env_pixel_fixtures.py SKYGROUND_EYE, SKYGROUND_TARGET, SKYGROUND_OVERLAY.
    const Vec3 eye = {0.0f, 0.0f, -600.0f}, target = {300.0f, -2000.0f, -450.0f};
    constexpr float kOverlayX = -250.0f, kOverlayY = -2200.0f, kOverlayRadius = 220.0f;
    constexpr float kSeconds = 0.05f;   // DrawMapFrame's frame time: the overlays' clock at the draw
    // The terrain writes its bloated layers back, as the client's own
    // archive allows.
    ArchiveSetDefault(nullptr);
    HandleCloseSafe(archive_);
    const std::string path = folder_ + "/Kv.dat";
    archive_ = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                           nullptr, nullptr);
    ASSERT_NE(archive_, nullptr);
    ArchiveSetDefault(archive_);
    HostGfxProfile profile = *HostGfxProfileFind("default");
    profile.pixelShaderVersion9 = profile.pixelShaderVersion8 = 0;
    HostGfxTestSetProfile(&profile);
    ASSERT_NO_FATAL_FAILURE(MakeDevice(256, 128, &device_));
    GrDeviceDisableCaps(device_, 0x1000u | 0x10000u | 0x20000u);
    MapContext* map = LoadMap("skyground.map");
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->terrain, nullptr);
    ASSERT_NE(map->water, nullptr);
    auto* env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    MapSetCurrent(map);
    const std::u16string name = Encoded(pixelfx::kTexture);
    ASSERT_NO_FATAL_FAILURE(WaitForTextures(
        {env->def.s.sky.textures[0], env->def.s.sky.textures[1], env->def.s.sky.sunTexture, name.c_str()}));
    // The camera's transforms first: the map's view culls the visibility
    // grid's cells by them. The terrain builds and textures its chunks over
    // the frames; its layer files load on the archive's threads.
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, 60000.0f);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, eye, target, kUp);
    const auto settled = [&] {
        Vec3 direction{};
        MapPrepareView(eye, target, kSeconds, kUp, &direction);
        GrTextureFrameUpdate();
        if (map->terrain->tasks.pending != 0)
            return false;
        for (uint32_t cy = 0; cy < 2; ++cy)
            for (uint32_t cx = 0; cx < 2; ++cx)
                if (const TrnChunkRec* r = TrnChunkGet(&map->terrain->chunks, cx, cy); !r || !r->model)
                    return false;
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    bool done = settled();
    while (!done && std::chrono::steady_clock::now() < until)
        done = settled();
    ASSERT_TRUE(done) << "tasks pending " << map->terrain->tasks.pending;
    HGrTexture texture = GrTextureLoad(name.c_str(), 0);
    const uint32_t pulse = 3;   // alpha pulse, modulated by the colour
    HMapOverlay overlay = MapOverlayCreate(kOverlayRadius, &texture, 1, &pulse);
    HandleClose(texture);
    ASSERT_NE(overlay, nullptr);
    MapOverlaySetColor(overlay, 200u << 24 | 0xFFFFFFu);
    const AgPoint at = {kOverlayX, kOverlayY, 0, 0};
    MapOverlayUpdate(overlay, &at, Vec2{0.0f, 1.0f});
    const float behind[3] = {0.0f, 1500.0f, -700.0f};
    const HModel avatar = ModelCreate(Encoded(kSkinned).c_str(), behind, 0x20, nullptr);
    ASSERT_NE(avatar, nullptr);
    const std::string frame = folder_ + "/skyground.argb";
    EXPECT_TRUE(DrawMapFrame(device_, eye, target, avatar, frame));
    EXPECT_NE(MapOverlayGetModel(overlay), nullptr);
    char clock[32];
    std::snprintf(clock, sizeof clock, " %.9g", double(kSeconds));
    EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py ground " + frame + " " + folder_ + "/ground_layers.txt" +
                    clock),
              0);
    HandleClose(overlay);
    HandleClose(avatar);
    MapSetCurrent(nullptr);   // releases the map
}

// The map lights on a map frame: skylit.map (the sky and water map whose
// Light chunk adds a point light by a small box) on the device of the frame
// above, the small box standing on the water in view as the frame's extra
// model, animated in the avatars' light zone. The box's faces show its
// texture times the vertex colour the device lights: the second colour of
// each light in reach as ambient and the point light's colour by N.L under
// the attenuation 1 / (32 d / far) within its range, interpolated across
// each triangle; the lights behind the camera are out of reach
// (sky_pixel_model.py lit).
TEST_F(EnvPixel, AMapFramesPointLightLightsTheModelInItsReach) {
    constexpr uint32_t kLitBox = 7291;   // env_pixel_fixtures.py LIT_BOX, at LIT_BOX_AT
    HModel box = nullptr;
    ASSERT_NO_FATAL_FAILURE(DrawMapFrameCase(
        {"skylit.map", "lit", kLitBox, {-600.0f, 0.0f, -150.0f}, {Encoded(pixelfx::kTexture)}}, &box));
    MapContext* map = MapGetCurrent();
    ASSERT_NE(map->lights, nullptr);
    EXPECT_EQ(static_cast<MapLights*>(map->lights)->lights.Count(), 3u);
    HandleClose(box);
    MapSetCurrent(nullptr);   // releases the map
}

// The reflection of a map frame on a device with render-target textures
// (the default profile): skyreflect.map's water (surface alpha 0, water
// flag 1) takes the animated form and the view passes run its reflection
// pass with the frame's extra models. The box model stands on the water
// ahead of the camera; the reflection target, read back after the frame's
// sequence with the box among the extra models and without it, differs
// exactly where the camera mirrored in the water plane sees the box
// (sky_pixel_model.py reflection).
TEST_F(EnvPixel, TheMapFramesReflectionShowsTheExtraModelWhereTheMirroredViewPutsIt) {
    constexpr uint32_t kW = 256, kH = 128;
    constexpr float kFar = 60000.0f;
    const Vec3 eye = {0.0f, 0.0f, -300.0f}, target = {-1000.0f, 0.0f, -250.0f};
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kW, kH, &device_));
    ASSERT_TRUE(GrDeviceGetState(nullptr, GR_STATE_CAPS) & 0x10000u);
    MapContext* map = LoadMap("skyreflect.map");
    ASSERT_NE(map, nullptr);
    auto* water = static_cast<EnvWater*>(map->water);
    ASSERT_NE(water, nullptr);
    MapSetCurrent(map);
    const float at[3] = {-9000.0f, 0.0f, -150.0f};   // env_pixel_fixtures.py REFLECT_BOX
    HModel box = nullptr;
    CModelInstance* const instance = PosedModel(kBox, at, &box);
    ASSERT_NE(instance, nullptr);
    // The box's texture and the sky's.
    std::vector<std::u16string> textures = {Encoded(pixelfx::kTexture)};
    const auto* env = static_cast<const EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    for (const char16_t* name : env->def.s.sky.textures)
        if (name != nullptr)
            textures.emplace_back(name);
    if (env->def.s.sky.sunTexture != nullptr)
        textures.emplace_back(env->def.s.sky.sunTexture);
    ASSERT_NO_FATAL_FAILURE(WaitForTextures(textures));
    // The box's materials load on the archive's threads and it fades in once
    // they are ready: it is updated until it is ready and no longer fading,
    // however many updates a loaded machine needs (the bound only keeps a
    // fault from hanging the test), so the frames show it whole.
    const auto settled = [&] {
        return (instance->buildFlags & MDL_BUILD_READY) && !(instance->buildFlags & MDL_BUILD_FADING) &&
               ModelMaterialsReady(box);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    while (!settled() && std::chrono::steady_clock::now() < until) {
        ModelUpdateTime(0.05f);
        ModelUpdateAnimation(box, nullptr, 0.05f, 0);
        GrTextureFrameUpdate();
        std::this_thread::yield();
    }
    ASSERT_TRUE(settled()) << "the box never became ready or never finished fading in (flags "
                           << instance->buildFlags << ")";
    // The frame without the box first: the reflection pass clears only the
    // target's depth, so pixels no model covers keep the last frame's colour,
    // and a frame drawn after the box's could still show some of it.
    std::string frames[2];
    for (const bool withBox : {false, true}) {
        SCOPED_TRACE(withBox);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, kFar);
        const float seconds = 0.05f;
        ModelUpdateTime(seconds);
        Vec3 direction{};
        MapPrepareView(eye, target, seconds, kUp, &direction);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransLookAt(GR_STACK_VIEW, eye, target, kUp);
        ModelSetView(eye, direction);
        MapSelectLightZone(1);
        ModelUpdateAnimation(box, nullptr, seconds, 0);
        MapSelectLightZone(0);
        TArray<HGrModel> avatars(4), mapModels(16);
        if (withBox)
            avatars.Add(instance->grModel);
        ModelPushView();
        MapUpdateViewModels(avatars.Count(), avatars.Data(), seconds);
        ModelPopView();
        ASSERT_EQ(water->form, 1u);
        ASSERT_NE(water->target, nullptr);
        uint32_t work = 0;
        uint8_t fog[4] = {};
        MapBuildDrawList(&avatars, &mapModels, seconds, &work, fog);
        GrDeviceFlush(nullptr);
        PostProcRender(avatars.Count(), avatars.Data(), mapModels.Count(), mapModels.Data(), 1, &skyfx::kClear);
        const ImgSize size = {water->targetWidth, water->targetHeight};
        std::vector<uint8_t> argb(size_t(size.width) * size.height * 4);
        GrDeviceSetRenderTarget(device_, water->target, 0);
        EXPECT_EQ(GrDeviceCaptureBackBuffer(device_, IMG_FORMAT_ARGB_8888, &size, argb.data()), 1u);
        GrDeviceSetRenderTarget(device_, nullptr, 1);
        GrDeviceEndFrame(device_);
        frames[withBox ? 0 : 1] = folder_ + (withBox ? "/reflect_box.argb" : "/reflect_none.argb");
        std::ofstream(frames[withBox ? 0 : 1], std::ios::binary)
            .write(reinterpret_cast<const char*>(argb.data()), std::streamsize(argb.size()));
    }
    EXPECT_EQ(water->targetWidth, kW);
    EXPECT_EQ(water->targetHeight, kH);
    EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py reflection " + frames[0] + " " + frames[1] + " " +
                    std::to_string(water->targetWidth) + " " + std::to_string(water->targetHeight)),
              0);
    HandleClose(box);
    MapSetCurrent(nullptr);   // releases the map
}

// The fixed path's scroll: the sky map's record given the four-quadrant sun
// texture (opaque) as texture 1 and scroll speed 0 of 0.5; after 32 x
// (pi / 2) / 0.5 seconds phase 0 is pi / 2, so texture 1 shows shifted by a
// quarter turn in u, against the numpy model of its quadrants at (u + 0.25,
// v).
TEST_F(EnvPixel, TheFixedPathScrollsTheSkysTextureOne) {
    HostGfxProfile profile = *HostGfxProfileFind("default");
    profile.pixelShaderVersion9 = profile.pixelShaderVersion8 = 0;
    HostGfxTestSetProfile(&profile);
    ASSERT_NO_FATAL_FAILURE(MakeDevice(skyfx::kWidth, skyfx::kHeight, &device_));
    MapContext* map = LoadMap("sky.map");
    ASSERT_NE(map, nullptr);
    auto* env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    EnvSettings& d = env->def.s;
    EnvNameRelease(d.sky.textures[1]);
    d.sky.textures[1] = EnvNameAddRef(d.sky.sunTexture);
    d.sky.scroll[0] = 0.5f;
    EnvUpdate(env, nullptr, 0.05f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    const float pi = 3.14159265358979f;
    EnvUpdate(env, nullptr, 32.0f * (pi / 2) / 0.5f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    EXPECT_NEAR(EnvSkyStateOf(&env->sky)->phases[0], pi / 2, 1e-4f);
    TArray<HHandle> list(8);
    EnvAddDrawModels(env, skyfx::kEye, &list);
    EXPECT_EQ(list.Count(), 2u);   // the dome and the sun sprite
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({d.sky.sunTexture}));
    const std::string frame = folder_ + "/scroll.argb";
    ASSERT_NO_FATAL_FAILURE(RenderList(device_, frame, list, skyfx::kEye, skyfx::Target(), skyfx::kFar, skyfx::kWidth,
                                       skyfx::kHeight, skyfx::kClear));
    EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py scroll " + frame + " 0.25"), 0);
    MapDataDestroy(map);
}

// Two sky records on the fixed path: the camera on the rim of a volume that
// overrides the sky, so the default record and the volume's blend. Each
// record's layers are drawn in a pass of their own, the lighter one mixed
// over the heavier by the dome's colour, against the numpy model of
// (1 - c) x heavier + c x lighter with c = 255 - trunc(heavier's weight x
// 255) in every channel (the second pass takes its alpha from it); the sun
// sprite as before.
TEST_F(EnvPixel, TwoSkyRecordsAreMixedByTheDomeColour) {
    HostGfxProfile profile = *HostGfxProfileFind("default");
    profile.pixelShaderVersion9 = profile.pixelShaderVersion8 = 0;
    HostGfxTestSetProfile(&profile);
    ASSERT_NO_FATAL_FAILURE(MakeDevice(skyfx::kWidth, skyfx::kHeight, &device_));
    MapContext* map = LoadMap("skymix.map");
    ASSERT_NE(map, nullptr);
    auto* env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(env->volumes.Count(), 1u);
    EnvUpdate(env, nullptr, 0.05f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    ASSERT_EQ(env->sky.weights.Count(), 2u);
    const EnvWeight first = env->sky.weights[0];
    EXPECT_GT(first.weight, 0.5f);
    EXPECT_LT(first.weight, 0.99f);
    TArray<HHandle> list(8);
    EnvAddDrawModels(env, skyfx::kEye, &list);
    EXPECT_EQ(list.Count(), 2u);   // the dome and the sun sprite
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({env->def.s.sky.textures[1], env->volumes[0]->s.sky.textures[1],
                                             env->def.s.sky.sunTexture}));
    const std::string frame = folder_ + "/mix.argb";
    ASSERT_NO_FATAL_FAILURE(RenderList(device_, frame, list, skyfx::kEye, skyfx::Target(), skyfx::kFar, skyfx::kWidth,
                                       skyfx::kHeight, skyfx::kClear));
    char args[64];
    std::snprintf(args, sizeof args, " %d %.9g", int(first.index), double(first.weight));
    EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py mix " + frame + args), 0);
    MapDataDestroy(map);
}

// The shader path on a device offering shaders (the default profile): the
// sky's material descriptions. On the rim of the sky-overriding volume
// (after a frame outside it) the two records are mixed by the blend-weight
// constants (haze height 0: the
// haze constant 1e8 leaves the visible dome clear); the sky map's record
// alone with the sun texture as texture 1 scrolled by the scroll constant
// (a quarter turn) under a haze of height 100000 and offset -10000, so the
// dome's top shows about a fifth of the sky over the device's fog colour.
// Against sky_pixel_model.py's shader mode.
TEST_F(EnvPixel, TheShaderPathMixesTwoSkyRecordsAndAppliesTheHazeAndTheScroll) {
    constexpr uint32_t kHaze = 0xFF40C080;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(skyfx::kWidth, skyfx::kHeight, &device_));
    ASSERT_EQ(GrDeviceGetState(nullptr, GR_STATE_CAPS) & 0x101000u, 0x101000u);
    // mode: the heavier record and its weight, or "one 1"; shift: texture
    // 1's scroll in u, or "none".
    const auto draw = [&](EnvContext* env, const char* name, float height, float offset, const std::string& mode,
                          const char* shift) {
        env->effective.sky.hazeHeight = height;
        env->effective.sky.hazeOffset = offset;
        TArray<HHandle> list(8);
        EnvAddDrawModels(env, skyfx::kEye, &list);
        EXPECT_EQ(list.Count(), 2u);   // the dome and the sun sprite
        GrDeviceSetFog(nullptr, &kHaze, 1e6f, 2e6f);
        const std::string frame = folder_ + "/" + name;
        ASSERT_NO_FATAL_FAILURE(RenderList(device_, frame, list, skyfx::kEye, skyfx::Target(), skyfx::kFar,
                                           skyfx::kWidth, skyfx::kHeight, skyfx::kClear));
        char args[160];
        std::snprintf(args, sizeof args, " %s %.9g %.9g 0x%08X %s", mode.c_str(), double(height), double(offset),
                      kHaze, shift);
        EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py shader " + frame + args), 0) << name;
    };

    MapContext* map = LoadMap("skymix.map");
    ASSERT_NE(map, nullptr);
    auto* env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    // First outside the volume (the default record alone), then on its rim
    // where the volume is the heavier: the pair (volume, default) must
    // rebuild the materials the default alone had.
    EnvUpdate(env, nullptr, 0.05f, Vec3{10000.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    ASSERT_EQ(env->sky.weights.Count(), 1u);
    EnvUpdate(env, nullptr, 0.05f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    ASSERT_EQ(env->sky.weights.Count(), 2u);
    EXPECT_EQ(env->sky.weights[0].index, 0);
    EXPECT_EQ(EnvSkyStateOf(&env->sky)->rebuilds, 2u);
    EXPECT_TRUE(EnvSkyStateOf(&env->sky)->programs);
    const EnvWeight first = env->sky.weights[0];
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({env->def.s.sky.textures[1], env->volumes[0]->s.sky.textures[1],
                                             env->def.s.sky.sunTexture}));
    char mix[64];
    std::snprintf(mix, sizeof mix, "%d %.9g", int(first.index), double(first.weight));
    draw(env, "shadermix.argb", 0.0f, 0.0f, mix, "none");
    MapDataDestroy(map);

    map = LoadMap("sky.map");
    ASSERT_NE(map, nullptr);
    env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    EnvSettings& d = env->def.s;
    EnvNameRelease(d.sky.textures[1]);
    d.sky.textures[1] = EnvNameAddRef(d.sky.sunTexture);
    d.sky.scroll[0] = 0.5f;
    EnvUpdate(env, nullptr, 0.05f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    const float pi = 3.14159265358979f;
    EnvUpdate(env, nullptr, 32.0f * (pi / 2) / 0.5f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    EXPECT_TRUE(EnvSkyStateOf(&env->sky)->programs);
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({d.sky.sunTexture}));
    draw(env, "shaderscroll.argb", 100000.0f, -10000.0f, "one 1", "0.25");
    MapDataDestroy(map);
}

// Two sky-overriding volumes on the shader path (skytwo.map): the camera
// inside volume A and on volume B's rim, so the default record has no
// weight and the two volumes' records are mixed by their weights (A 1 /
// 1.65, B 0.65 / 1.65) through the blend-weight constants, with the sun
// sprite, against sky_pixel_model.py's shader mode.
TEST_F(EnvPixel, TheShaderPathMixesTheRecordsOfTwoVolumesByTheirWeights) {
    constexpr uint32_t kHaze = 0xFF40C080;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(skyfx::kWidth, skyfx::kHeight, &device_));
    MapContext* map = LoadMap("skytwo.map");
    ASSERT_NE(map, nullptr);
    auto* env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(env->volumes.Count(), 2u);
    EnvUpdate(env, nullptr, 0.05f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    ASSERT_EQ(env->sky.weights.Count(), 2u);
    EXPECT_EQ(env->sky.weights[0].index, 0);
    EXPECT_EQ(env->sky.weights[1].index, 1);
    EXPECT_NEAR(env->sky.weights[0].weight, 1.0f / 1.65f, 1e-4f);
    EXPECT_TRUE(EnvSkyStateOf(&env->sky)->programs);
    env->effective.sky.hazeHeight = 0.0f;
    TArray<HHandle> list(8);
    EnvAddDrawModels(env, skyfx::kEye, &list);
    EXPECT_EQ(list.Count(), 2u);   // the dome and the sun sprite
    GrDeviceSetFog(nullptr, &kHaze, 1e6f, 2e6f);
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({env->volumes[0]->s.sky.textures[1], env->volumes[1]->s.sky.textures[1],
                                             env->def.s.sky.sunTexture}));
    const std::string frame = folder_ + "/skytwo.argb";
    ASSERT_NO_FATAL_FAILURE(RenderList(device_, frame, list, skyfx::kEye, skyfx::Target(), skyfx::kFar, skyfx::kWidth,
                                       skyfx::kHeight, skyfx::kClear));
    // The heavier record is volume A's (SKY2 and SKY3: "not the default").
    char args[96];
    std::snprintf(args, sizeof args, " 0 %.9g 0 0 0x%08X none", double(env->sky.weights[0].weight), kHaze);
    EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py shader " + frame + args), 0);
    MapDataDestroy(map);
}

// The inner dome on the shader path: the sky map's record naming the sun
// texture (opaque quadrants) as texture 2, dome scale 0.5, so the inner
// dome, scaled by 0.75, covers the outer one and the sun sprite (which lies
// on the outer dome) and shows texture 2 shifted by skyCloudScroll2 (phase
// 1 starts at pi / 2: a quarter turn), against sky_pixel_model.py's inner
// mode. (From the dome's centre the scale hardly shows; the unit tests
// check its transform.)
TEST_F(EnvPixel, TheShaderPathsInnerDomeShowsTextureTwoScaledAndScrolled) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(skyfx::kWidth, skyfx::kHeight, &device_));
    MapContext* map = LoadMap("sky.map");
    ASSERT_NE(map, nullptr);
    auto* env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    EnvSettings& d = env->def.s;
    d.sky.textures[2] = EnvNameAddRef(d.sky.sunTexture);
    EnvUpdate(env, nullptr, 0.05f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    const EnvSkyState* const st = EnvSkyStateOf(&env->sky);
    ASSERT_TRUE(st->programs);
    ASSERT_NE(st->innerDome, nullptr);
    env->effective.sky.domeScale = 0.5f;
    env->effective.sky.hazeHeight = 0.0f;
    TArray<HHandle> list(8);
    EnvAddDrawModels(env, skyfx::kEye, &list);
    ASSERT_EQ(list.Count(), 3u);   // the dome, the inner dome, the sun sprite (hidden)
    EXPECT_EQ(list[1], st->innerDome);
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({env->def.s.sky.textures[1], d.sky.sunTexture}));
    const std::string frame = folder_ + "/inner.argb";
    ASSERT_NO_FATAL_FAILURE(RenderList(device_, frame, list, skyfx::kEye, skyfx::Target(), skyfx::kFar, skyfx::kWidth,
                                       skyfx::kHeight, skyfx::kClear));
    char args[64];
    std::snprintf(args, sizeof args, " 0.75 %.9g", double(EnvSkyScroll(st->phases[1])));
    EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py inner " + frame + args), 0);
    MapDataDestroy(map);
}

// The cloud layer on the device: the default record's clouds (a one-colour
// opaque texture, opacity 0.5, no terrain fade) at altitude 3000 over the
// camera, blended over the clear colour by the disc's rim alpha times the
// layer colour alpha: the camera 2900 units below (full opacity x weight)
// and 250 units below (the camera fade, 0.25), against the numpy model of
// cloud_pixel_model.py.
TEST_F(EnvPixel, TheCloudDiscIsBlendedByItsRimAndTheLayerAlpha) {
    constexpr uint32_t kW = 160, kH = 120;
    constexpr float kAltitude = 3000.0f, kOpacity = 0.5f;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kW, kH, &device_));
    EnvContext* const env = EnvCreateDefault(kRect);
    ASSERT_NE(env, nullptr);
    const std::u16string texture = Encoded(pixelfx::kTexture);
    EnvSettings& d = env->def.s;
    d.fog.start = 100000.0f;   // no fog over the frame
    d.fog.end = 200000.0f;
    d.clouds.texture = EnvNameAddRef(texture.c_str());
    d.clouds.altitude = kAltitude;
    d.clouds.opacity = kOpacity;
    d.clouds.textureScale = 1.0f;
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({texture.c_str()}));
    for (const float z : {-100.0f, -2750.0f}) {
        SCOPED_TRACE(z);
        const Vec3 eye = {0.0f, 0.0f, z};
        const Vec3 target = {0.0f, 1000.0f, z - 2900.0f};
        EnvUpdate(env, nullptr, 0.05f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
        TArray<HHandle> list(4);
        EnvAddDrawModels(env, eye, &list);
        // The clouds come first; the rest is the sky's.
        ASSERT_GE(list.Count(), 1u);
        EXPECT_EQ(list[0], EnvCloudStateOf(&env->clouds)->models[0]);
        TArray<HHandle> clouds(1);
        clouds.Add(list[0]);
        const std::string frame = folder_ + "/clouds.argb";
        RenderList(device_, frame, clouds, eye, target, 60000.0f, kW, kH, kClear);
        char args[160];
        std::snprintf(args, sizeof args, " %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g 1", double(eye.x), double(eye.y),
                      double(eye.z), double(target.x), double(target.y), double(target.z), double(kAltitude),
                      double(kOpacity));
        EXPECT_EQ(Shell("python3 " + here_ + "cloud_pixel_model.py " + frame + args), 0);
    }
    EnvDestroy(env);
}

// The sky map's sky (fixed path) with a cloud record: the default record
// given the one-colour cloud texture at altitude 3000, opacity 0.5. The
// environment's draw list (clouds, dome, sun sprite) drawn in one frame:
// the disc, 2900 units over the camera, laid over the dome and the sun
// sprite by its rim alpha times the layer alpha, against the two numpy
// models together (sky_pixel_model.py clouds).
TEST_F(EnvPixel, TheCloudLayerIsDrawnOverTheSkyDomeAndTheSunSprite) {
    HostGfxProfile profile = *HostGfxProfileFind("default");
    profile.pixelShaderVersion9 = profile.pixelShaderVersion8 = 0;
    HostGfxTestSetProfile(&profile);
    ASSERT_NO_FATAL_FAILURE(MakeDevice(skyfx::kWidth, skyfx::kHeight, &device_));
    MapContext* map = LoadMap("sky.map");
    ASSERT_NE(map, nullptr);
    auto* env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    const std::u16string texture = Encoded(pixelfx::kTexture);
    EnvSettings& d = env->def.s;
    d.clouds.texture = EnvNameAddRef(texture.c_str());
    d.clouds.altitude = 3000.0f;
    d.clouds.opacity = 0.5f;
    d.clouds.textureScale = 1.0f;
    EnvUpdate(env, nullptr, 0.05f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    TArray<HHandle> list(8);
    EnvAddDrawModels(env, skyfx::kEye, &list);
    ASSERT_EQ(list.Count(), 3u);   // the clouds, the dome, the sun sprite
    EXPECT_EQ(list[0], EnvCloudStateOf(&env->clouds)->models[0]);
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({d.sky.textures[1], d.sky.sunTexture, texture.c_str()}));
    const std::string frame = folder_ + "/skyclouds.argb";
    ASSERT_NO_FATAL_FAILURE(RenderList(device_, frame, list, skyfx::kEye, skyfx::Target(), skyfx::kFar, skyfx::kWidth,
                                       skyfx::kHeight, skyfx::kClear));
    const uint32_t layer = EnvCloudLayerAlpha(skyfx::kEye.z, d.clouds, 1.0f);
    EXPECT_EQ(layer, 127u);   // 2900 units away: opacity x weight x 255
    EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py clouds " + frame + " 3000 " + std::to_string(layer)), 0);
    MapDataDestroy(map);
}

// The cloud alpha texture made with the image library's block encoder: the
// ramp terrain of Engine/Map/Tests/cloud_model.py (40 x 24 heights
// -(10 x + 3 y), altitude 300, fade band 0.23) gives a 32 x 16 DXT5
// texture; its level 0 read back as blocks, decoded by Pillow, holds the
// formula's alphas within DXT5's steps (cloud_pixel_model.py dxt5).
TEST_F(EnvPixel, TheCloudAlphaTextureHoldsTheFormulasAlphasWithinDxt5Steps) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(64, 48, &device_));
    EnvContext* const env = EnvCreateDefault(kRect);
    ASSERT_NE(env, nullptr);
    const std::u16string texture = Encoded(pixelfx::kTexture);
    EnvSettings& d = env->def.s;
    d.clouds.texture = EnvNameAddRef(texture.c_str());
    d.clouds.altitude = 300.0f;
    d.clouds.fadeBand = 0.23f;
    constexpr uint32_t kW = 40, kH = 24;
    std::vector<float> heights(kW * kH);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            heights[y * kW + x] = -float(x * 10 + y * 3);
    EnvCloudsBuildAlphaFrom(&env->clouds, heights.data(), kW, kH);
    const HHandle alpha = EnvCloudStateOf(&env->clouds)->alpha[0];
    ASSERT_NE(alpha, nullptr);
    const uint32_t id = GrTextureRefGetId(GrTextureGetRef(alpha));
    constexpr uint32_t kTexW = 32, kTexH = 16;
    std::vector<uint8_t> blocks(size_t(kTexW / 4) * (kTexH / 4) * 16);
    const DdiTextureBltArgs args = {IMG_FORMAT_DXT5, kTexW / 4 * 16, 0};
    DdiTextureBlt(id, blocks.data(), &args);
    const std::string file = folder_ + "/alpha.dxt5";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(blocks.data()), std::streamsize(blocks.size()));
    EXPECT_EQ(Shell("python3 " + here_ + "cloud_pixel_model.py dxt5 " + file + " 32 16"), 0);
    EnvDestroy(env);
}

// A ground overlay on the device: a circle of radius 300 on the flat
// terrain of the overlay map, its one layer the opaque one-colour texture,
// pulsing (and modulated by the overlay's colour) with the default pulse
// (amplitude 0.5, phase 0, frequency 0.5) of colour alpha 200, drawn at
// clock 0 (alpha 100) and clock 1 = 1 / (2 f) (alpha 200), against the
// numpy model of overlay_pixel_model.py.
TEST_F(EnvPixel, AGroundOverlayPulsesOnTheTerrain) {
    constexpr uint32_t kW = 160, kH = 120;
    constexpr float kRadius = 300.0f;
    constexpr uint32_t kSunQuadrants = 7303;   // env_pixel_fixtures.py's sun texture
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kW, kH, &device_));
    MapContext* map = LoadMap("overlay.map");
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->terrain, nullptr);
    MapSetCurrent(map);
    // No view has run: open the terrain's update window over the whole
    // terrain so the overlay's ground mesh covers every chunk.
    uint32_t* window = map->terrain->update.window;
    window[0] = window[1] = 0;
    window[2] = map->terrain->width / 32;
    window[3] = map->terrain->height / 32;
    const std::u16string name = Encoded(pixelfx::kTexture);
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({name.c_str()}));
    HGrTexture texture = GrTextureLoad(name.c_str(), 0);
    const uint32_t pulse = 3;   // alpha pulse, modulated by the colour
    HMapOverlay overlay = MapOverlayCreate(kRadius, &texture, 1, &pulse);
    HandleClose(texture);
    ASSERT_NE(overlay, nullptr);
    MapOverlaySetColor(overlay, 200u << 24 | 0xFFFFFFu);
    const AgPoint at = {0.0f, 0.0f, 0, 0};
    MapOverlayUpdate(overlay, &at, Vec2{0.0f, 1.0f});
    const Vec3 eye = {0.0f, -600.0f, -800.0f}, target = {0.0f, 0.0f, 0.0f};
    for (const float step : {0.0f, 1.0f}) {
        SCOPED_TRACE(step);
        TArray<HGrModel> list(2);
        MapOverlayAddToDrawList(&list, step);
        ASSERT_EQ(list.Count(), 1u);
        const std::string frame = folder_ + "/overlay.argb";
        RenderList(device_, frame, list, eye, target, 20000.0f, kW, kH, kClear);
        char args[200];
        std::snprintf(args, sizeof args, " %.9g %.9g %.9g %.9g %.9g %.9g %.9g 200 0.5 0 0.5 %.9g", double(eye.x),
                      double(eye.y), double(eye.z), double(target.x), double(target.y), double(target.z),
                      double(kRadius), double(step));
        EXPECT_EQ(Shell("python3 " + here_ + "overlay_pixel_model.py " + frame + args), 0);
    }
    // The layer's texture transform: the four-quadrant texture, the clock
    // staying at 1 (alpha 255 of colour alpha 255).
    const std::u16string quadrants = Encoded(kSunQuadrants);
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({quadrants.c_str()}));
    texture = GrTextureLoad(quadrants.c_str(), 0);
    MapOverlaySetTexture(overlay, 0, texture);
    HandleClose(texture);
    MapOverlaySetColor(overlay, 0xFFFFFFFFu);
    {
        TArray<HGrModel> list(2);
        MapOverlayAddToDrawList(&list, 0.0f);
        ASSERT_EQ(list.Count(), 1u);
        const std::string frame = folder_ + "/overlay.argb";
        RenderList(device_, frame, list, eye, target, 20000.0f, kW, kH, kClear);
        char args[200];
        std::snprintf(args, sizeof args, " %.9g %.9g %.9g %.9g %.9g %.9g %.9g 255 0.5 0 0.5 1 quadrants",
                      double(eye.x), double(eye.y), double(eye.z), double(target.x), double(target.y),
                      double(target.z), double(kRadius));
        EXPECT_EQ(Shell("python3 " + here_ + "overlay_pixel_model.py " + frame + args), 0);
    }
    HandleClose(overlay);
    MapSetCurrent(nullptr);   // releases the map
}

// The path maps' debug model on the device: the path map of
// env_pixel_fixtures.py in its stored form, unpacked by the map's bloat and
// imported, made current; the developer key builds the debug model in its
// colour and the model alone is drawn from 600 units west of the wall
// polygon's west face. The frame matches path_debug_pixel_model.py: the
// face's wall quad (100 units above and below the ground) in the key's
// colour, the clear colour above the quad's top. The key again releases
// the model.
TEST_F(EnvPixel, ThePathMapsDebugWallsAreDrawnInTheKeysColour) {
    constexpr uint32_t kW = 160, kH = 120;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kW, kH, &device_));
    std::ifstream in(folder_ + "/path.stored", std::ios::binary);
    const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(stored.empty());
    TArray<uint8_t> unpacked;
    ASSERT_TRUE(MapDataBloat(u"pathpixel", 0, uint32_t(stored.size()), stored.data(), 2, nullptr, &unpacked, nullptr,
                             0));
    MapContext* map = MapDataImport(0, u"pathpixel", unpacked.count, unpacked.Data(), nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->pathMaps, nullptr);
    MapSetCurrent(map);
    const uint8_t rgba[4] = {200, 60, 30, 255};
    MapPathToggleDebugModel(rgba);
    ASSERT_NE(map->pathMaps->debugModel, nullptr);
    TArray<HGrModel> list(2);
    PathDebugDraw(map->pathMaps, &list);
    ASSERT_EQ(list.Count(), 1u);
    const Vec3 eye = {400.0f, 1500.0f, -50.0f}, target = {1000.0f, 1500.0f, -50.0f};
    const std::string frame = folder_ + "/pathdebug.argb";
    RenderList(device_, frame, list, eye, target, 20000.0f, kW, kH, kClear);
    char args[200];
    std::snprintf(args, sizeof args, " %.9g %.9g %.9g %.9g %.9g %.9g 0xFFC83C1E", double(eye.x), double(eye.y),
                  double(eye.z), double(target.x), double(target.y), double(target.z));
    EXPECT_EQ(Shell("python3 " + here_ + "path_debug_pixel_model.py " + frame + args), 0);
    MapPathToggleDebugModel(rgba);
    EXPECT_EQ(map->pathMaps->debugModel, nullptr);
    MapSetCurrent(nullptr);   // releases the map
}

// The loaded map's terrain through the view passes, as the game view draws
// it: the ground map of env_pixel_fixtures.py (a flat terrain whose west
// half lies on one stored layer and whose east half on another, an
// environment whose only light is a white ambient one) made current, its
// view prepared until the terrain has built and textured its chunks, its
// draw list rendered from above the south edge looking north. Below the
// horizon the frame shows each half's layer colour (as the fixture's reader
// decodes the stored blocks) under the ambient light of intensity 255/256,
// the west half on the left and the east half on the right; no sample is
// the clear colour.
TEST_F(EnvPixel, TheLoadedMapsTerrainIsDrawnInItsLayersColours) {
    constexpr uint32_t kW = 160, kH = 120;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kW, kH, &device_));
    std::ifstream layers(folder_ + "/ground_layers.txt");
    int colours[2][3] = {};
    for (auto& c : colours)
        ASSERT_TRUE(layers >> c[0] >> c[1] >> c[2]);
    // The terrain writes its bloated layers back, as the client's own
    // archive allows.
    ArchiveSetDefault(nullptr);
    HandleCloseSafe(archive_);
    const std::string path = folder_ + "/Kv.dat";
    archive_ = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                           nullptr, nullptr);
    ASSERT_NE(archive_, nullptr);
    ArchiveSetDefault(archive_);
    MapContext* map = LoadMap("ground.map");
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->terrain, nullptr);
    ASSERT_NE(map->environment, nullptr);
    MapSetCurrent(map);
    const Vec3 eye = {0.0f, -2900.0f, -700.0f}, target = {0.0f, -1000.0f, 0.0f};
    // The terrain builds and textures its chunks over the frames; its layer
    // files load on the archive's threads.
    const auto settled = [&] {
        Vec3 direction{};
        MapPrepareView(eye, target, 0.05f, kUp, &direction);
        GrTextureFrameUpdate();
        if (map->terrain->tasks.pending != 0)
            return false;
        for (uint32_t cy = 0; cy < 2; ++cy)
            for (uint32_t cx = 0; cx < 2; ++cx)
                if (const TrnChunkRec* r = TrnChunkGet(&map->terrain->chunks, cx, cy); !r || !r->model)
                    return false;
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    bool done = settled();
    while (!done && std::chrono::steady_clock::now() < until)
        done = settled();
    ASSERT_TRUE(done) << "tasks pending " << map->terrain->tasks.pending;
    GrTransIdentity(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, 20000.0f);
    GrTransLookAt(GR_STACK_VIEW, eye, target, kUp);
    TArray<HGrModel> list(16);
    uint32_t fogWanted = 0;
    uint8_t fog[4] = {};
    MapBuildDrawList(&list, nullptr, 0.0f, &fogWanted, fog);
    ASSERT_GE(list.Count(), 4u);
    PostProcRender(list.Count(), list.Data(), 0, nullptr, 1, &kClear);
    const ImgSize size = {kW, kH};
    std::vector<uint8_t> argb(size_t(kW) * kH * 4);
    GrDeviceCaptureBackBuffer(device_, IMG_FORMAT_ARGB_8888, &size, argb.data());
    GrDeviceEndFrame(device_);
    // Rows of the lower half, a quarter in from either side.
    for (const uint32_t y : {kH * 3 / 4, kH - 8}) {
        for (uint32_t side = 0; side < 2; ++side) {
            const uint32_t x = side == 0 ? kW / 4 : kW * 3 / 4;
            const uint8_t* p = argb.data() + (size_t(y) * kW + x) * 4;
            const int got[3] = {p[2], p[1], p[0]};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], colours[side][k] * 255 / 256, 3)
                    << "pixel " << x << ',' << y << " channel " << k << " layer " << side;
        }
    }
    list.Free();
    MapSetCurrent(nullptr);   // releases the map
}

// The fireworks show's vertex output and materials on the device: three
// particles placed in a show (a palette spark of array 1 fading out, a
// translucent trail of array 2, a white flash of array 0 fading in), written
// as camera-facing quads along the view direction and drawn, against the
// numpy model of show_pixel_model.py at their projected centres.
TEST_F(EnvPixel, TheShowsQuadsCarryThePaletteColoursAndAlphas) {
    constexpr uint32_t kW = 160, kH = 120;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kW, kH, &device_));
    const std::u16string texture = Encoded(pixelfx::kTexture);
    const char16_t* const names[ENV_SHOW_ARRAYS] = {texture.c_str(), texture.c_str(), texture.c_str(),
                                                    texture.c_str()};
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({texture.c_str()}));
    EnvShow* const show = EnvShowCreate(names, nullptr, 0);
    ASSERT_NE(show, nullptr);
    ASSERT_NE(show->model, nullptr);
    const auto particle = [](Vec3 at, float age, float life, float s0, float s1, uint32_t colour, float fadeIn,
                             float hold) {
        return EnvParticle{at, {}, {}, age, life, s0, s1, colour, 0, fadeIn, hold};
    };
    EnvShowAddParticle(show, 1, particle({-1500, 6000, -6000}, 1.0f, 2.0f, 100, 1000, EnvShowPaletteColour(0, 1), 0.1f,
                                         0.3f), false);
    EnvShowAddParticle(show, 2, particle({0, 6000, -6000}, 0.2f, 2.0f, 100, 2000, 0x30FFFFFFu, 0.1f, 0.4f), false);
    EnvShowAddParticle(show, 0, particle({1500, 6000, -6000}, 0.03f, 0.6f, 250, 5000, 0xFFFFFFFFu, 0.1f, 0.0f), false);
    const Vec3 eye = {0, 0, 0}, target = {0, 1000, -1000};
    const float n = std::sqrt(2.0f) * 1000;
    EnvShowOutput(show, Vec3{0, 1000 / n, -1000 / n});
    TArray<HHandle> list(1);
    EnvShowAddDrawModels(show, &list);
    ASSERT_EQ(list.Count(), 1u);
    const std::string frame = folder_ + "/show.argb";
    RenderList(device_, frame, list, eye, target, 60000.0f, kW, kH, kClear);
    char args[160];
    std::snprintf(args, sizeof args, " %.9g %.9g %.9g %.9g %.9g %.9g", double(eye.x), double(eye.y), double(eye.z),
                  double(target.x), double(target.y), double(target.z));
    EXPECT_EQ(Shell("python3 " + here_ + "show_pixel_model.py " + frame + args), 0);
    EnvShowDestroy(show);
}

// The sky, the cloud layer and a fireworks show built by the engine on the
// device: every model the environment appends is made and drawn without a
// device fault or engine assertion, in the order clouds, sky (dome, inner
// dome, sun sprite), show, and the frame is no longer the clear colour. (No
// numpy model of these frames yet.)
TEST_F(EnvPixel, SkyCloudsAndFireworksAreBuiltAndDrawnOnTheDevice) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kBoxWidth, kBoxHeight, &device_));
    EnvContext* const env = EnvCreateDefault(kRect);
    ASSERT_NE(env, nullptr);
    const std::u16string texture = Encoded(pixelfx::kTexture);
    EnvSettings& d = env->def.s;
    d.sky.textures[0] = EnvNameAddRef(texture.c_str());
    d.sky.textures[2] = EnvNameAddRef(texture.c_str());
    d.sky.sunTexture = EnvNameAddRef(texture.c_str());
    d.sky.sunSize = 0.1f;
    d.clouds.texture = EnvNameAddRef(texture.c_str());
    d.clouds.altitude = 3000.0f;
    const Vec3 camera = {0.0f, -400.0f, -40.0f};
    EnvUpdate(env, nullptr, 0.05f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    TArray<HHandle> list(8);
    EnvAddDrawModels(env, camera, &list);
    // Clouds (one layer), the dome, the inner dome, the sun sprite.
    EXPECT_EQ(list.Count(), 4u);
    // The show's night settings clear texture 2 and the sun size: clouds,
    // the dome, the show.
    const char16_t* const particles[4] = {texture.c_str(), texture.c_str(), texture.c_str(), texture.c_str()};
    EnvStartFireworks(env, particles, texture.c_str(), nullptr, 0);
    ASSERT_NE(env->show, nullptr);
    EXPECT_NE(env->show->model, nullptr);
    EnvUpdate(env, nullptr, 0.05f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    EnvUpdate(env, nullptr, 1.2f, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});   // rockets burst
    list.Shrink(0);
    EnvAddDrawModels(env, camera, &list);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[list.Count() - 1], env->show->model);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, 60000.0f);
    GrTransLookAt(GR_STACK_VIEW, camera, Vec3{0.0f, 1000.0f, -3000.0f}, kUp);
    GrModelsAttachView(list.Count(), list.Data());
    PostProcRender(list.Count(), list.Data(), 0, nullptr, 1, &kClear);
    const ImgSize size = {kBoxWidth, kBoxHeight};
    std::vector<uint8_t> argb(size_t(kBoxWidth) * kBoxHeight * 4);
    GrDeviceCaptureBackBuffer(device_, IMG_FORMAT_ARGB_8888, &size, argb.data());
    GrDeviceEndFrame(device_);
    size_t drawn = 0;
    for (size_t p = 0; p < argb.size(); p += 4) {
        const uint32_t pixel = uint32_t(argb[p]) | uint32_t(argb[p + 1]) << 8 | uint32_t(argb[p + 2]) << 16;
        drawn += pixel != (kClear & 0xFFFFFFu);
    }
    EXPECT_GT(drawn, argb.size() / 16);
    EnvStopFireworks(env);
    EnvDestroy(env);
}

}  // namespace
