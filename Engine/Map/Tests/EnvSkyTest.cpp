// The sky: the dome and sun sprite geometry against the python model of
// sky_model.py, the weight list's two heaviest records, the blend key and
// its rebuilds, the fixed path's dome colour, the haze and scroll values,
// the texture cache and the draw models; recording fakes stand in for the
// graphics engine (EnvFakes). The shader path: the stored descriptions
// taken, the blend, haze and scroll constants, the fallback to the fixed
// path when the device refuses a description.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/EnvSkyMaterialData.h"
#include "Engine/Map/Tests/EnvFakes.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace envsky {

constexpr float kSkyRect[4] = {-24576.0f, -24576.0f, 24576.0f, 24576.0f};

struct SkyModel {
    std::vector<std::vector<double>> dome, indices, sprites;
    bool ok = false;
};

const SkyModel& Model()
{
    static const SkyModel m = [] {
        SkyModel s;
        trntest::ToolRun run(std::string("sys.path.insert(0, '") + KV_SOURCE_DIR +
                             "/Engine/Map/Tests')\nimport sky_model\nsky_model.main(OUT)\n");
        s.ok = run.ok();
        s.dome = envfake::NumberRows(run.Text("dome.txt"));
        s.indices = envfake::NumberRows(run.Text("domeidx.txt"));
        s.sprites = envfake::NumberRows(run.Text("sprite.txt"));
        return s;
    }();
    return m;
}

class EnvSkyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        envfake::Reset();
        handles_ = HandleLiveCount();
        env_ = EnvCreateDefault(kSkyRect);
        ASSERT_NE(env_, nullptr);
    }
    void TearDown() override
    {
        EnvDestroy(env_);
        EXPECT_EQ(HandleLiveCount(), handles_) << "handles of the sky left open";
    }

    // A sky-overriding volume with textures 0..2 (null: unnamed).
    void AddVolume(const char16_t* t0, const char16_t* t1, const char16_t* t2)
    {
        auto* v = new EnvRecord;
        EnvDefaultSettings(&v->s);
        v->s.sky.textures[0] = EnvNameAddRef(t0);
        v->s.sky.textures[1] = EnvNameAddRef(t1);
        v->s.sky.textures[2] = EnvNameAddRef(t2);
        v->mask = ENV_GROUP_SKY;
        v->index = int32_t(env_->volumes.Count());
        env_->volumes.Add(v);
    }
    void Weights(std::initializer_list<EnvWeight> pairs)
    {
        env_->sky.weights.Shrink(0);
        for (const EnvWeight& w : pairs)
            env_->sky.weights.Add(w);
    }
    void Step(float elapsed = 0.1f)
    {
        const EnvSettings next = env_->effective;
        EnvSkyUpdate(&env_->sky, elapsed, env_, &next);
    }
    EnvSkyState* State() { return EnvSkyStateOf(&env_->sky); }

    EnvContext* env_ = nullptr;
    uint32_t handles_ = 0;
};

TEST(EnvSkyGeometry, TheDomeMatchesThePythonModelVertexByVertex)
{
    ASSERT_TRUE(Model().ok);
    static EnvSkyVertex v[ENV_SKY_VERTICES];
    static uint16_t idx[ENV_SKY_INDICES];
    EnvSkyDome(ENV_SKY_DOME_RADIUS, v, idx);
    ASSERT_EQ(Model().dome.size(), size_t(ENV_SKY_VERTICES));
    ASSERT_EQ(ENV_SKY_INDICES, 10u * 23 * 2 * 3);
    for (uint32_t i = 0; i < ENV_SKY_VERTICES; ++i) {
        const auto& m = Model().dome[i];
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[i].x, m[0], 0.02);
        EXPECT_NEAR(v[i].y, m[1], 0.02);
        EXPECT_NEAR(v[i].z, m[2], 0.02);
        EXPECT_EQ(v[i].colour, 0xFF000000u | uint32_t(m[3]) * 0x010101u);
        EXPECT_NEAR(v[i].u, m[4], 1e-6);
        EXPECT_NEAR(v[i].v, m[5], 1e-9);
    }
    EXPECT_EQ(v[23].x, v[0].x);
    EXPECT_EQ(v[23].u, 0.0f);
    EXPECT_EQ(v[0].colour, 0xFF010101u);   // the horizon ring's grey is kept at 1
    ASSERT_EQ(Model().indices.size(), 1u);
    ASSERT_EQ(Model().indices[0].size(), size_t(ENV_SKY_INDICES));
    for (uint32_t i = 0; i < ENV_SKY_INDICES; ++i)
        ASSERT_EQ(idx[i], uint16_t(Model().indices[0][i])) << i;
}

TEST(EnvSkyGeometry, TheSunSpriteMatchesThePythonModelsCorners)
{
    ASSERT_TRUE(Model().ok);
    ASSERT_FALSE(Model().sprites.empty());
    for (const auto& row : Model().sprites) {
        EnvSkyVertex c[4];
        ASSERT_TRUE(EnvSkySprite(EnvSunDirection(float(row[0])), float(row[1]), ENV_SKY_DOME_RADIUS, c));
        for (int k = 0; k < 4; ++k) {
            bool found = false;
            for (int j = 0; j < 4 && !found; ++j)
                found = std::fabs(c[j].x - row[2 + 3 * k]) < 0.05 && std::fabs(c[j].y - row[3 + 3 * k]) < 0.05 &&
                        std::fabs(c[j].z - row[4 + 3 * k]) < 0.05;
            EXPECT_TRUE(found) << "angle " << row[0] << " corner " << k;
        }
    }
}

// Seen from the dome's centre looking at the sprite with the world's up
// (-z) at the top, texture coordinate u grows to the right and v
// downwards, for suns on every side and height.
TEST(EnvSkyGeometry, TheSunSpriteShowsItsTextureUprightAndUnmirrored)
{
    for (const float angle : {0.3f, 0.7853982f, 1.37f, 2.0f, 2.9f, -0.3f}) {
        EnvSkyVertex c[4];
        const Vec3 d = EnvSunDirection(angle);
        ASSERT_TRUE(EnvSkySprite(d, 0.1f, ENV_SKY_DOME_RADIUS, c));
        // The viewer's forward is -d; right = up x forward, up = forward x right.
        const double fx = -d.x, fy = -d.y, fz = -d.z;
        double rx = fy, ry = -fx, rz = 0.0;   // (0, 0, -1) x forward
        const double rn = std::sqrt(rx * rx + ry * ry);
        rx /= rn;
        ry /= rn;
        const double ux = fy * rz - fz * ry, uy = fz * rx - fx * rz, uz = fx * ry - fy * rx;
        EXPECT_LT(uz, 0.0) << angle;   // the screen's up is the world's up
        for (const EnvSkyVertex& v : c) {
            const double px = v.x + d.x * ENV_SKY_DOME_RADIUS, py = v.y + d.y * ENV_SKY_DOME_RADIUS,
                         pz = v.z + d.z * ENV_SKY_DOME_RADIUS;
            const double right = px * rx + py * ry + pz * rz, up = px * ux + py * uy + pz * uz;
            EXPECT_EQ(v.u, right > 0 ? 1.0f : 0.0f) << "angle " << angle;
            EXPECT_EQ(v.v, up < 0 ? 1.0f : 0.0f) << "angle " << angle;
        }
    }
}

TEST(EnvSkyWeights, TheTwoHeaviestAreKeptRescaledAndTheKeyPacksTheirIndices)
{
    EnvWeightList list(8);
    for (const EnvWeight w : {EnvWeight{2, 0.2f}, EnvWeight{0, 0.5f}, EnvWeight{1, 0.3f}})
        list.Add(w);
    EnvWeightListKeepHeaviest(&list, 2);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].index, 0);
    EXPECT_NEAR(list[0].weight, 0.625f, 1e-6f);
    EXPECT_EQ(list[1].index, 1);
    EXPECT_NEAR(list[1].weight, 0.375f, 1e-6f);
    EXPECT_EQ(EnvWeightListKey(&list), 0x02000001);
    std::swap(list[0], list[1]);
    EXPECT_EQ(EnvWeightListKey(&list), 0x02000100);
    // Equal weights keep their order; one pair is left alone.
    EnvWeightList even(8);
    even.Add({3, 0.5f});
    even.Add({-1, 0.5f});
    EnvWeightListKeepHeaviest(&even, 2);
    EXPECT_EQ(even[0].index, 3);
    EXPECT_EQ(EnvWeightListKey(&even), 0x020003FF);
    // Keys that must differ: one record and a pair ending in it; two pairs
    // ending in the default record (-1 must not fill every bit).
    const auto key = [](std::initializer_list<EnvWeight> pairs) {
        EnvWeightList l(4);
        for (const EnvWeight& w : pairs)
            l.Add(w);
        return EnvWeightListKey(&l);
    };
    EXPECT_NE(key({{-1, 1.0f}}), key({{0, 0.6f}, {-1, 0.4f}}));
    EXPECT_NE(key({{0, 0.6f}, {-1, 0.4f}}), key({{1, 0.6f}, {-1, 0.4f}}));
    EXPECT_NE(key({{1, 1.0f}}), key({{0, 0.6f}, {1, 0.4f}}));
    EXPECT_NE(key({{-1, 0.6f}, {0, 0.4f}}), key({{0, 0.6f}, {-1, 0.4f}}));
}

TEST(EnvSkyWeights, HazeAndScrollValues)
{
    EnvSkyParams p{};
    p.hazeOffset = 0.25f;
    float haze[4];
    EnvSkyHazeConstant(&p, haze);
    EXPECT_EQ(haze[0], 1e8f);
    EXPECT_EQ(haze[1], -0.25f);
    p.hazeHeight = 2.0f;
    EnvSkyHazeConstant(&p, haze);
    EXPECT_EQ(haze[0], 0.25f);
    EXPECT_NEAR(EnvSkyScroll(3.0f * 3.14159265f), 0.5f, 1e-6f);
    EXPECT_NEAR(EnvSkyScroll(0.5f * 3.14159265f), 0.25f, 1e-6f);
}

TEST_F(EnvSkyTest, BlendingThreeRecordsDrawsTheTwoHeaviestAndTheFixedPathDomeColourFollowsTheFirst)
{
    AddVolume(u"a0", u"a1", nullptr);
    AddVolume(u"b0", u"b1", nullptr);
    AddVolume(u"c0", u"c1", nullptr);
    Weights({{2, 0.2f}, {0, 0.5f}, {1, 0.3f}});
    Step();
    ASSERT_EQ(env_->sky.weights.Count(), 2u);
    EXPECT_NEAR(env_->sky.weights[0].weight, 0.625f, 1e-6f);
    EXPECT_EQ(State()->rebuilds, 1u);
    EXPECT_EQ(env_->sky.key, 0x02000001);
    // The outer dome: two records of two textures, the second in a pass
    // blended by source alpha (mode 7), its alpha the texture factor's.
    const auto mats = envfake::CallsOf("GrMaterialCreateEx");
    ASSERT_EQ(mats.size(), 1u);
    EXPECT_EQ(mats[0].word, 2u);
    EXPECT_EQ(mats[0].c, 4.0f);
    EXPECT_EQ(mats[0].a, 7.0f);
    EXPECT_EQ(uint32_t(mats[0].b) & (GR_ARG_ALPHA_CONSTANT | GR_ARG_ALPHA_TEXTURE), uint32_t(GR_ARG_ALPHA_CONSTANT));
    EXPECT_EQ(mats[0].extra, 0u);   // alpha: the factor's alone
    // Each record's texture 1 (layers 1 and 3) scrolls by transform 0.
    EXPECT_EQ(mats[0].v.x, float(0b1010));
    EXPECT_EQ(mats[0].v.y, 0.0f);
    const auto colours = envfake::CallsOf("GrModelSetColor");
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].word, 0x60606060u);   // 255 - truncate(0.625 x 255), every channel
    // The same weights again: no rebuild. The pair in the other order: a
    // new key and a rebuild.
    Weights({{0, 0.5f}, {1, 0.3f}});
    Step();
    EXPECT_EQ(State()->rebuilds, 1u);
    Weights({{1, 0.6f}, {0, 0.4f}});
    Step();
    EXPECT_EQ(State()->rebuilds, 2u);
    EXPECT_EQ(env_->sky.key, 0x02000100);
}

TEST_F(EnvSkyTest, ASingleRecordUsesTwoTexturesAndSetsNoBlendAndTheCacheServesTextureZero)
{
    env_->def.s.sky.textures[0] = EnvNameAddRef(u"d0");
    Weights({{-1, 1.0f}});
    Step();
    EXPECT_EQ(State()->shader, false);
    const auto mats = envfake::CallsOf("GrMaterialCreate");
    ASSERT_GE(mats.size(), 1u);
    EXPECT_EQ(mats[0].c, 2.0f);
    EXPECT_EQ(mats[0].v.x, float(0b10));   // texture 1 scrolls by transform 0
    EXPECT_EQ(mats[0].v.y, 0.0f);
    EXPECT_TRUE(envfake::CallsOf("GrModelSetColor").empty());
    // Texture 0 was cached at the build and came from the cache: on the
    // fixed path its file was read once and converted to 16-bit RGB 565 in
    // the levels it holds, and it was never loaded by name.
    for (const auto& c : envfake::CallsOf("GrTextureLoad"))
        EXPECT_NE(c.extra, uint32_t(u'd'));
    ASSERT_EQ(envfake::CallsOf("GrImageLoadFile").size(), 1u);
    const auto blt = envfake::CallsOf("GrImageBlt");
    ASSERT_EQ(blt.size(), 1u);
    EXPECT_EQ(blt[0].word, uint32_t(IMG_FORMAT_RGB_565));
    EXPECT_EQ(blt[0].a, float(IMG_FORMAT_ARGB_8888));
    EXPECT_EQ(blt[0].extra, 1u);
    const auto made = envfake::CallsOf("GrTextureCreateFromImage");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].word, uint32_t(IMG_FORMAT_RGB_565));
    EXPECT_EQ(State()->cache.size(), 1u);
    EXPECT_EQ(State()->cache[0].second, made[0].handle);
    // Caching it again reads nothing.
    EnvSkyCacheTexture(&env_->sky, u"d0");
    EXPECT_EQ(envfake::CallsOf("GrImageLoadFile").size(), 1u);
    // A file that cannot be read caches the fallback texture.
    EnvSkyCacheTexture(&env_->sky, u"xmissing");
    ASSERT_EQ(State()->cache.size(), 2u);
    EXPECT_NE(State()->cache[1].second, nullptr);   // a reference of the fallback
    EXPECT_EQ(envfake::CallsOf("GrTextureCreateFromImage").size(), 1u);
    EXPECT_EQ(envfake::CallsOf("GrBuildSolidTexture").size(), 1u);
    for (const auto& c : envfake::CallsOf("GrTextureLoad"))
        EXPECT_NE(c.extra, uint32_t(u'x'));
}

TEST_F(EnvSkyTest, OnTheShaderPathTheCacheLoadsTexturesByName)
{
    envfake::g_caps = 0x101000u;
    env_->def.s.sky.textures[0] = EnvNameAddRef(u"d0");
    Weights({{-1, 1.0f}});
    Step();
    EXPECT_TRUE(State()->shader);
    EXPECT_TRUE(envfake::CallsOf("GrImageLoadFile").empty());
    ASSERT_EQ(State()->cache.size(), 1u);
    uint32_t loads = 0;
    for (const auto& c : envfake::CallsOf("GrTextureLoad"))
        if (c.extra == uint32_t(u'd')) {
            ++loads;
            EXPECT_EQ(c.handle, State()->cache[0].second);
        }
    EXPECT_EQ(loads, 1u);
}

TEST_F(EnvSkyTest, TheShaderPathNeedsBothCapabilities)
{
    for (const auto& [caps, shader] : {std::pair{0x1000u, false}, std::pair{0x100000u, false},
                                       std::pair{0x101000u, true}}) {
        EnvSkyDestroy(&env_->sky);
        envfake::g_caps = caps;
        Weights({{-1, 1.0f}});
        env_->sky.key = -2;
        Step();
        EXPECT_EQ(State()->shader, shader) << caps;
    }
}

TEST_F(EnvSkyTest, ScrollPhasesAdvanceByThePreviousSpeedsAndReachTheTextureTransform)
{
    Weights({{-1, 1.0f}});
    env_->effective.sky.scroll[0] = 0.5f;
    env_->effective.sky.scroll[1] = -1.0f;
    Step(3.2f);
    EXPECT_NEAR(State()->phases[0], 0.05f, 1e-6f);
    EXPECT_NEAR(State()->phases[1], 1.5707964f - 0.1f, 1e-6f);
    TArray<HHandle> list(4);
    EnvSkyAddDrawModels(&env_->sky, &env_->effective.sky, &list);
    ASSERT_EQ(list.Count(), 1u);   // no inner dome, no sprite
    const auto tex = envfake::CallsOn(list[0], "GrModelSetTexTransform");
    ASSERT_EQ(tex.size(), 1u);
    EXPECT_NEAR(tex[0].v.x, 0.05f / 6.2831853f, 1e-6f);
}

TEST_F(EnvSkyTest, TheInnerDomeIsDrawnScaledOnlyWhenARecordNamesTextureTwoAndTheSpriteNeedsSizeAndTexture)
{
    envfake::g_caps = 0x101000u;   // the inner dome exists on the shader path
    AddVolume(u"a0", nullptr, u"a2");
    env_->effective.sky.sunSize = 0.0f;
    env_->effective.sky.sunTexture = nullptr;
    Weights({{0, 1.0f}});
    EnvSettings next = env_->effective;
    next.sky.sunSize = 0.1f;   // no sun texture: no sprite
    EnvSkyUpdate(&env_->sky, 0.1f, env_, &next);
    EXPECT_EQ(State()->sprite, nullptr);
    env_->effective = next;
    next.sky.sunTexture = EnvNameAddRef(u"sun");
    EnvSkyUpdate(&env_->sky, 0.1f, env_, &next);
    EXPECT_NE(State()->sprite, nullptr);
    env_->effective = next;
    next.sky.sunSize = 0.0f;   // size 0: the sprite goes
    EnvSkyUpdate(&env_->sky, 0.1f, env_, &next);
    EXPECT_EQ(State()->sprite, nullptr);
    EnvNameRelease(next.sky.sunTexture);
    env_->effective.sky.sunTexture = nullptr;

    EnvSkyParams params{};
    params.domeScale = 0.99f;
    TArray<HHandle> list(4);
    EnvSkyAddDrawModels(&env_->sky, &params, &list);
    ASSERT_EQ(list.Count(), 2u);
    const auto scale = envfake::CallsOn(list[1], "GrModelSetTransform");
    ASSERT_FALSE(scale.empty());
    EXPECT_NEAR(scale.back().v.x, (0.95f + 1.0f) / 2.0f, 1e-6f);
    // A record without texture 2: the inner dome is not drawn.
    Weights({{-1, 1.0f}});
    Step();
    list.Shrink(0);
    EnvSkyAddDrawModels(&env_->sky, &params, &list);
    EXPECT_EQ(list.Count(), 1u);

    // The fixed path has no inner dome, texture 2 or not.
    EnvSkyDestroy(&env_->sky);
    envfake::g_caps = 0;
    env_->sky.key = -2;
    Weights({{0, 1.0f}});
    Step();
    EXPECT_FALSE(State()->shader);
    EXPECT_EQ(State()->innerDome, nullptr);
    list.Shrink(0);
    EnvSkyAddDrawModels(&env_->sky, &params, &list);
    EXPECT_EQ(list.Count(), 1u);
}

// The values GrDeviceSetConstant gave the named constant, in order.
std::vector<envfake::Call> ConstantCalls(const char* name)
{
    std::vector<envfake::Call> out;
    for (const envfake::Call& c : envfake::CallsOf("GrDeviceSetConstant"))
        if (c.word < envfake::g_constants.size() && envfake::g_constants[c.word] == name)
            out.push_back(c);
    return out;
}

TEST_F(EnvSkyTest, TheShaderPathTakesTheDescriptionsAndSetsTheBlendHazeAndScrollConstants)
{
    envfake::g_caps = 0x101000u;
    AddVolume(u"a0", u"a1", u"a2");
    AddVolume(u"b0", u"b1", nullptr);
    AddVolume(u"c0", u"c1", nullptr);
    env_->effective.sky.scroll[0] = 0.5f;
    Weights({{2, 0.2f}, {0, 0.5f}, {1, 0.3f}});
    Step(3.2f);
    EXPECT_TRUE(State()->programs);
    // The outer dome: the two-record description over four textures; the
    // inner dome (volume 0 names texture 2): the two-record inner one.
    const auto data = envfake::CallsOf("GrMaterialCreateFromData");
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].word, uint32_t(g_envSkyOuter2.size));
    EXPECT_EQ(data[0].c, 4.0f);
    EXPECT_EQ(data[0].extra, 0x180u);   // two-sided, no fog
    EXPECT_EQ(data[1].word, uint32_t(g_envSkyInner2.size));
    EXPECT_EQ(data[1].c, 2.0f);
    EXPECT_TRUE(envfake::CallsOf("GrMaterialCreateEx").empty());
    EXPECT_TRUE(envfake::CallsOf("GrModelSetColor").empty());
    const auto w0 = ConstantCalls("skyBlendWeights0"), w1 = ConstantCalls("skyBlendWeights1");
    ASSERT_EQ(w0.size(), 1u);
    ASSERT_EQ(w1.size(), 1u);
    EXPECT_EQ(w0[0].v.x, 0.0f);
    EXPECT_EQ(w0[0].v.z, 0.0f);
    EXPECT_NEAR(w0[0].a, 0.625f, 1e-6f);
    EXPECT_NEAR(w1[0].a, 0.375f, 1e-6f);

    // The draw models: haze height 0 gives 1e8, the offset negated; the
    // scroll constants, and no texture transform.
    EnvSkyParams params{};
    params.hazeHeight = 0.0f;
    params.hazeOffset = 3.0f;
    TArray<HHandle> list(4);
    EnvSkyAddDrawModels(&env_->sky, &params, &list);
    EXPECT_EQ(list.Count(), 2u);
    const auto haze = ConstantCalls("skyHazeScale");
    ASSERT_EQ(haze.size(), 1u);
    EXPECT_EQ(haze[0].v.x, 1e8f);
    EXPECT_EQ(haze[0].v.y, -3.0f);
    EXPECT_EQ(haze[0].a, 0.0f);
    const auto s1 = ConstantCalls("skyCloudScroll1"), s2 = ConstantCalls("skyCloudScroll2");
    ASSERT_EQ(s1.size(), 1u);
    ASSERT_EQ(s2.size(), 1u);
    EXPECT_NEAR(s1[0].v.x, 0.05f / 6.2831853f, 1e-6f);
    EXPECT_NEAR(s2[0].v.x, 0.25f, 1e-6f);   // phase 1 starts at pi / 2; speed 1 is 0
    EXPECT_TRUE(envfake::CallsOn(list[0], "GrModelSetTexTransform").empty());
    params.hazeHeight = 2.0f;
    EnvSkyAddDrawModels(&env_->sky, &params, &list);
    EXPECT_EQ(ConstantCalls("skyHazeScale").back().v.x, 0.25f);

    // One record: the one-record descriptions, and no blend constants.
    Weights({{1, 1.0f}});
    Step();
    const auto one = envfake::CallsOf("GrMaterialCreateFromData");
    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(one[2].word, uint32_t(g_envSkyOuter1.size));
    EXPECT_EQ(one[2].c, 2.0f);
    EXPECT_EQ(one[3].word, uint32_t(g_envSkyInner1.size));
    EXPECT_EQ(ConstantCalls("skyBlendWeights0").size(), 1u);
}

TEST_F(EnvSkyTest, ADescriptionTheDeviceRefusesFallsBackToTheFixedPath)
{
    // A device of the program form (capability 0x80) is not given the
    // descriptions.
    envfake::g_caps = 0x101080u;
    Weights({{-1, 1.0f}});
    Step();
    EXPECT_TRUE(State()->shader);
    EXPECT_FALSE(State()->programs);
    EXPECT_TRUE(envfake::CallsOf("GrMaterialCreateFromData").empty());
    EXPECT_EQ(envfake::CallsOf("GrMaterialCreate").size(), 2u);   // the fixed path: outer, inner
    EnvSkyDestroy(&env_->sky);
    env_->sky.key = -2;
    envfake::Reset();

    envfake::g_caps = 0x101000u;
    envfake::g_dataRefused = true;
    AddVolume(u"a0", u"a1", nullptr);
    AddVolume(u"b0", u"b1", nullptr);
    Weights({{0, 0.625f}, {1, 0.375f}});
    Step();
    EXPECT_TRUE(State()->shader);
    EXPECT_FALSE(State()->programs);
    EXPECT_EQ(envfake::CallsOf("GrMaterialCreateFromData").size(), 1u);
    ASSERT_EQ(envfake::CallsOf("GrMaterialCreateEx").size(), 1u);   // the fixed path's two passes
    const auto colours = envfake::CallsOf("GrModelSetColor");
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].word, 0x60606060u);
    EXPECT_TRUE(envfake::CallsOf("GrDeviceSetConstant").empty());
    EnvSkyParams params{};
    TArray<HHandle> list(4);
    EnvSkyAddDrawModels(&env_->sky, &params, &list);
    ASSERT_GE(list.Count(), 1u);
    EXPECT_EQ(envfake::CallsOn(list[0], "GrModelSetTexTransform").size(), 1u);
    EXPECT_TRUE(envfake::CallsOf("GrDeviceSetConstant").empty());
}

} // namespace envsky
