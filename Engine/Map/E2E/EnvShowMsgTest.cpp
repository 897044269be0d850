// Message 411 end to end on the Direct3D 9 back end of the headless Host:
// the game state's real handler (MsCliMsg411) starts and stops the
// fireworks on the current map, a map written by Tools/MapWrite.py (the sky
// map of env_pixel_fixtures.py) loaded and made current. The particle
// textures are the files the handler names by id (written by the fixtures).
// - Before: the sky dome and sun sprite on the fixed path against
//   sky_pixel_model.py.
// - Mode 0: the night settings on the default record, the show appended
//   last; with the seed set, the show's quads drawn alone over the clear
//   colour against show_pixel_model.py at the live particles' projected
//   centres (the particles read from the show; their spawning is the unit
//   tests'). A second start changes nothing.
// - Mode 2: the default record's settings restored exactly, the show gone,
//   and the sky frame matches the model again.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/E2E/EnvE2EKit.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/grint.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Products/Kv/State/MsCli.h"
#include "TestSupport/KvWait.h"

namespace {

using mdldev::MakeDevice;
using mdldev::Shell;
using mdldev::UseHeadlessDevice;

// The sky scene of env_pixel_fixtures.py.
constexpr Vec3 kEye = {0.0f, 0.0f, -100.0f};
constexpr Vec3 kUp = {0, 0, -1};
constexpr float kFieldOfView = 0.6f;
constexpr float kFar = 60000.0f;
constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr uint32_t kClear = 0xFF203048;
constexpr uint32_t kAngle = 56;
// The files the handler names: the particle textures of arrays 0 to 3.
constexpr uint32_t kShowTextures[4] = {158346, 277110, 33265, 277110};

Vec3 SkyTarget()
{
    const float a = float(kAngle) * 3.14159265358979f / 128.0f;
    return {kEye.x - 1000.0f * std::cos(a), kEye.y, kEye.z - 1000.0f * std::sin(a)};
}

std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// Message 411 as the message layer hands it to the handler: the code, then
// the mode.
void Send411(uint32_t mode)
{
    const uint32_t record[2] = {411, mode};
    EXPECT_EQ(MsCliMsg411(record, nullptr), 1u);
}

class EnvShowMsg : public testing::Test {
protected:
    void SetUp() override
    {
        UseHeadlessDevice();
        // The fixtures are written once a program; each case opens its own
        // copy.
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeFixtureArchive("kv-show-msg", here_ + "env_pixel_fixtures.py",
                                                            std::string(KV_KVIMG) + " " + KV_KVARC, &folder_,
                                                            &archive_));
    }
    void TearDown() override
    {
        MdlTexFreeIdleSets();
        ModelCacheFlush();
        HandleCloseSafe(device_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        for (const std::string& e : HostGfxTestStrictErrors())
            ADD_FAILURE() << "host: " << e;
        HostGfxTestUseProfile("default");
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }

    // Renders the list with a camera and writes the capture.
    void Render(const TArray<HHandle>& list, const std::string& frame, const Vec3& eye, const Vec3& target)
    {
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, kFar);
        GrTransLookAt(GR_STACK_VIEW, eye, target, kUp);
        GrModelsAttachView(list.Count(), list.Data());
        PostProcRender(list.Count(), list.Data(), 0, nullptr, 1, &kClear);
        const ImgSize size = {kWidth, kHeight};
        std::vector<uint8_t> argb(size_t(kWidth) * kHeight * 4);
        GrDeviceCaptureBackBuffer(device_, IMG_FORMAT_ARGB_8888, &size, argb.data());
        GrDeviceEndFrame(device_);
        std::ofstream(frame, std::ios::binary)
            .write(reinterpret_cast<const char*>(argb.data()), std::streamsize(argb.size()));
    }

    // The environment's models drawn with the sky camera: the sky model's
    // frame.
    void ExpectSkyFrame(EnvContext* env, const char* name)
    {
        TArray<HHandle> list(8);
        EnvAddDrawModels(env, kEye, &list);
        EXPECT_EQ(list.Count(), 2u);   // the dome and the sun sprite
        const std::string frame = folder_ + "/" + name;
        Render(list, frame, kEye, SkyTarget());
        EXPECT_EQ(Shell("python3 " + here_ + "sky_pixel_model.py " + frame), 0) << name;
    }

    const std::string here_ = std::string(KV_SOURCE_DIR) + "/Engine/Map/E2E/";
    std::string folder_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
};

using envkit::WaitForTextures;

TEST_F(EnvShowMsg, Message411StartsTheShowOnTheCurrentMapAndMode2RestoresTheSky)
{
    // A device of vertex shaders without pixel shaders: the sky's fixed
    // path, which sky_pixel_model.py's default mode draws.
    HostGfxProfile profile = *HostGfxProfileFind("default");
    profile.pixelShaderVersion9 = profile.pixelShaderVersion8 = 0;
    HostGfxTestSetProfile(&profile);
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kWidth, kHeight, &device_));
    std::ifstream in(folder_ + "/sky.map", std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(image.empty());
    MapContext* const map = MapDataImport(0, u"showmsg", uint32_t(image.size()), image.data(), nullptr);
    ASSERT_NE(map, nullptr);
    MapSetCurrent(map);
    auto* const env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    const Vec3 at = {0.0f, 0.0f, 0.0f}, facing = {0.0f, 1.0f, 0.0f};
    EnvUpdate(env, nullptr, 0.05f, at, facing);
    ASSERT_NO_FATAL_FAILURE(WaitForTextures({env->def.s.sky.textures[1], env->def.s.sky.sunTexture}));
    ExpectSkyFrame(env, "before.argb");
    const EnvSettings before = env->def.s;

    // Mode 0: the night settings and the show, seeded.
    RandomSeed(77);
    EnvShowSetSeed(1234);
    Send411(0);
    ASSERT_NE(env->show, nullptr);
    EnvShow* const show = env->show;
    EXPECT_EQ(std::bit_cast<uint32_t>(env->def.s.sun.intensity2), 0x3F65666Bu);
    EXPECT_EQ(env->def.s.post.values[0], 0.6f);
    EXPECT_EQ(env->def.s.sky.sunSize, 0.0f);
    EXPECT_EQ(env->def.s.sky.textures[1], nullptr);
    EXPECT_EQ(env->sky.key, -2);
    bool cached = false;
    for (const auto& [name, texture] : EnvSkyStateOf(&env->sky)->cache)
        cached |= name == IdName(277110) && texture != nullptr;
    EXPECT_TRUE(cached) << "the night sky's texture is in the cache";
    Send411(1);   // running: nothing changes
    EXPECT_EQ(env->show, show);

    std::vector<std::u16string> names;
    for (uint32_t id : kShowTextures)
        names.push_back(IdName(id));
    ASSERT_NO_FATAL_FAILURE(WaitForTextures(names));
    // A second and a half: rockets rise and burst.
    for (int i = 0; i < 30; ++i)
        EnvUpdate(env, nullptr, 0.05f, at, facing);
    TArray<HHandle> list(8);
    EnvAddDrawModels(env, kEye, &list);
    ASSERT_EQ(list.Count(), 2u);   // the dome (no sun at night), the show
    ASSERT_EQ(list[1], show->model);
    // The show alone over the clear colour, seen from 3000 units before the
    // first burst (the first particle of array 0, its flash) on the line
    // from the sky camera, looking along the direction its quads face, so
    // the sparks cover many pixels; against the model of the live
    // particles.
    ASSERT_GT(show->particles[0].Count(), 0u);
    const Vec3 p = show->particles[0][0].position;
    const Vec3 d = {p.x - kEye.x, p.y - kEye.y, p.z - kEye.z};
    const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const Vec3 forward = {d.x / n, d.y / n, d.z / n};
    const Vec3 eye = {p.x - 3000.0f * forward.x, p.y - 3000.0f * forward.y, p.z - 3000.0f * forward.z};
    const Vec3 target = p;
    EnvShowOutput(show, forward);
    uint32_t live = 0;
    {
        std::ofstream out(folder_ + "/particles.txt");
        for (uint32_t a = 0; a < ENV_SHOW_ARRAYS; ++a)
            for (const EnvParticle& p : show->particles[a]) {
                char row[256];
                std::snprintf(row, sizeof row, "%u %.9g %.9g %.9g %.9g %.9g %.9g %.9g 0x%08X %.9g %.9g\n", a,
                              double(p.position.x), double(p.position.y), double(p.position.z), double(p.age),
                              double(p.lifetime), double(p.startSize), double(p.endSize), p.colour,
                              double(p.fadeIn), double(p.hold));
                out << row;
                ++live;
            }
    }
    EXPECT_GT(live, 0u);
    TArray<HHandle> alone(1);
    alone.Add(show->model);
    const std::string frame = folder_ + "/show.argb";
    Render(alone, frame, eye, target);
    char args[160];
    std::snprintf(args, sizeof args, " %.9g %.9g %.9g %.9g %.9g %.9g ", double(eye.x), double(eye.y),
                  double(eye.z), double(target.x), double(target.y), double(target.z));
    EXPECT_EQ(Shell("python3 " + here_ + "show_pixel_model.py " + frame + args + folder_ + "/particles.txt"), 0);

    // Mode 2: the default record as it was, the show gone, the sky again.
    Send411(2);
    EXPECT_EQ(env->show, nullptr);
    EXPECT_EQ(std::memcmp(&env->def.s, &before, sizeof before), 0) << "the default record's settings restored";
    EnvUpdate(env, nullptr, 0.05f, at, facing);
    ExpectSkyFrame(env, "after.argb");
    Send411(2);   // stopped: nothing
    MapSetCurrent(nullptr);   // releases the map
}

}  // namespace
