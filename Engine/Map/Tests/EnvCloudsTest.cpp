// The cloud layer: the disc and the alpha image against the python model of
// cloud_model.py, the alpha texture slots, the layer alpha by the camera's
// height, the drift, the material fallbacks and the draw loop; recording
// fakes stand in for the graphics engine (EnvFakes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvClouds.h"
#include "Engine/Map/Tests/EnvFakes.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace envclouds {

constexpr float kCloudRect[4] = {-24576.0f, -24576.0f, 24576.0f, 24576.0f};

struct CloudModel {
    std::vector<std::vector<double>> disc, indices, alpha;
    bool ok = false;
};

const CloudModel& Model()
{
    static const CloudModel m = [] {
        CloudModel c;
        trntest::ToolRun run(std::string("sys.path.insert(0, '") + KV_SOURCE_DIR +
                             "/Engine/Map/Tests')\nimport cloud_model\ncloud_model.main(OUT)\n");
        c.ok = run.ok();
        c.disc = envfake::NumberRows(run.Text("disc.txt"));
        c.indices = envfake::NumberRows(run.Text("discidx.txt"));
        c.alpha = envfake::NumberRows(run.Text("alpha.txt"));
        return c;
    }();
    return m;
}

class EnvCloudsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        envfake::Reset();
        handles_ = HandleLiveCount();
        env_ = EnvCreateDefault(kCloudRect);
        ASSERT_NE(env_, nullptr);
    }
    void TearDown() override
    {
        EnvDestroy(env_);
        EXPECT_EQ(HandleLiveCount(), handles_) << "handles of the cloud layer left open";
    }
    // A cloud-overriding volume.
    EnvRecord* AddVolume(const char16_t* texture, float altitude, float band)
    {
        auto* v = new EnvRecord;
        EnvDefaultSettings(&v->s);
        v->s.clouds.texture = EnvNameAddRef(texture);
        v->s.clouds.altitude = altitude;
        v->s.clouds.fadeBand = band;
        v->mask = ENV_GROUP_CLOUDS;
        v->index = int32_t(env_->volumes.Count());
        env_->volumes.Add(v);
        return v;
    }
    void Weights(std::initializer_list<EnvWeight> pairs)
    {
        env_->clouds.weights.Shrink(0);
        for (const EnvWeight& w : pairs)
            env_->clouds.weights.Add(w);
    }
    EnvCloudState* State() { return EnvCloudStateOf(&env_->clouds); }

    EnvContext* env_ = nullptr;
    uint32_t handles_ = 0;
};

TEST(EnvCloudsGeometry, TheDiscMatchesThePythonModel)
{
    ASSERT_TRUE(Model().ok);
    static float v[ENV_CLOUD_DISC_VERTICES * 6];
    static uint16_t idx[ENV_CLOUD_DISC_INDICES];
    EnvCloudsDisc(v, idx);
    ASSERT_EQ(Model().disc.size(), size_t(ENV_CLOUD_DISC_VERTICES));
    for (uint32_t i = 0; i < ENV_CLOUD_DISC_VERTICES; ++i) {
        const auto& m = Model().disc[i];
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[6 * i], m[0], 0.01);
        EXPECT_NEAR(v[6 * i + 1], m[1], 0.01);
        EXPECT_EQ(v[6 * i + 2], 0.0f);
        uint32_t colour;
        std::memcpy(&colour, &v[6 * i + 3], 4);
        EXPECT_EQ(colour, uint32_t(m[2]) << 24 | 0xFFFFFFu);
        EXPECT_NEAR(v[6 * i + 4], m[3], 1e-6);
        EXPECT_NEAR(v[6 * i + 5], m[4], 1e-6);
    }
    ASSERT_EQ(Model().indices.size(), 1u);
    ASSERT_EQ(Model().indices[0].size(), size_t(ENV_CLOUD_DISC_INDICES));
    for (uint32_t i = 0; i < ENV_CLOUD_DISC_INDICES; ++i)
        ASSERT_EQ(idx[i], uint16_t(Model().indices[0][i])) << i;
}

TEST(EnvCloudsGeometry, TheAlphaImageOfARampTerrainMatchesThePythonFormulaExactly)
{
    ASSERT_TRUE(Model().ok);
    const uint32_t w = 40, h = 24;
    std::vector<float> heights(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            heights[y * w + x] = -float(x * 10 + y * 3);
    TArray<uint32_t> image(64);
    uint32_t iw = 0, ih = 0;
    EnvCloudAlphaImage(heights.data(), w, h, 300.0f, 0.23f, &image, &iw, &ih);
    const auto& m = Model().alpha.at(0);
    ASSERT_EQ(iw, uint32_t(m[0]));
    ASSERT_EQ(ih, uint32_t(m[1]));
    ASSERT_EQ(image.Count(), iw * ih);
    uint32_t partial = 0;
    for (uint32_t i = 0; i < image.Count(); ++i) {
        ASSERT_EQ(image[i] >> 24, uint32_t(m[2 + i])) << i;
        ASSERT_EQ(image[i] & 0xFFFFFFu, 0xFFFFFFu);
        partial += (image[i] >> 24) != 0 && (image[i] >> 24) != 255;
    }
    EXPECT_GT(partial, 10u);   // the ramp crosses the fade band
}

TEST_F(EnvCloudsTest, RecordsAtOneAltitudeShareATextureAndASixthAltitudeIsLogged)
{
    AddVolume(u"c1", 1000.0f, 0.5f);
    AddVolume(u"c2", 1000.0f, 0.25f);   // same altitude: shares
    AddVolume(u"c3", 1100.0f, 0.0f);    // no fade band: none
    for (float a : {1200.0f, 1300.0f, 1400.0f, 1500.0f, 1600.0f})
        AddVolume(u"c4", a, 0.5f);
    const std::vector<float> heights(64 * 64, -500.0f);
    trntest::LogCapture log;
    EnvCloudsBuildAlphaFrom(&env_->clouds, heights.data(), 64, 64);
    // The default record has no cloud texture; 1000, 1200 .. 1500 fill the
    // five slots; 1600 is the sixth.
    EXPECT_EQ(envfake::CallsOf("GrTextureCreateFromImage").size(), 5u);
    EXPECT_EQ(State()->altitudes[0], 1000.0f);
    EXPECT_EQ(State()->altitudes[4], 1500.0f);
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_TRUE(log.Has("Maps can have a maximum of 5 cloud alpha textures."));
    const auto made = envfake::CallsOf("GrTextureCreateFromImage");
    EXPECT_EQ(made[0].word, uint32_t(IMG_FORMAT_DXT5));
    EXPECT_EQ(made[0].a, 32.0f);
    EXPECT_EQ(made[0].extra, 6u);   // 32 x 32 down to 1 x 1
    EXPECT_EQ(env_->clouds.key, -2);
}

TEST_F(EnvCloudsTest, TheLayerAlphaFollowsTheCameraHeightAndTheDriftTheWind)
{
    EnvClouds c{};
    c.altitude = 2000.0f;
    c.opacity = 0.8f;
    EXPECT_EQ(EnvCloudLayerAlpha(-2000.0f, c, 1.0f), 0u);
    EXPECT_EQ(EnvCloudLayerAlpha(-1500.0f, c, 0.5f), uint32_t(0.8f * 0.5f * 255.0f));
    EXPECT_EQ(EnvCloudLayerAlpha(-1750.0f, c, 1.0f), uint32_t(0.25f * 0.8f * 255.0f));
    EnvRecord* v = AddVolume(u"c1", 1000.0f, 0.0f);
    v->s.clouds.drift = 0.5f;
    Weights({{0, 1.0f}});
    EnvCloudsUpdate(&env_->clouds, 2.0f, Vec3{1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(State()->scroll[0], 0.01f, 1e-7f);   // 0.005 per second
    EXPECT_EQ(State()->scroll[1], 0.0f);
}

TEST_F(EnvCloudsTest, ARefusedTwoTextureMaterialFallsToOneAndARefusedOneGivesNoLayer)
{
    AddVolume(u"c1", 1000.0f, 0.5f);
    const std::vector<float> heights(32 * 32, -100.0f);
    EnvCloudsBuildAlphaFrom(&env_->clouds, heights.data(), 32, 32);
    Weights({{0, 1.0f}});
    EnvCloudsUpdate(&env_->clouds, 0.1f, Vec3{1.0f, 0.0f, 0.0f});
    ASSERT_NE(State()->models[0], nullptr);
    EXPECT_TRUE(State()->alphaFlag[0]);
    envfake::g_readyTwo = 0;
    env_->clouds.key = -2;
    EnvCloudsUpdate(&env_->clouds, 0.1f, Vec3{1.0f, 0.0f, 0.0f});
    ASSERT_NE(State()->models[0], nullptr);
    EXPECT_FALSE(State()->alphaFlag[0]);
    envfake::g_readyOne = 0;
    env_->clouds.key = -2;
    EnvCloudsUpdate(&env_->clouds, 0.1f, Vec3{1.0f, 0.0f, 0.0f});
    EXPECT_EQ(State()->models[0], nullptr);
    EXPECT_EQ(State()->rebuilds, 3u);
    // Every material is one pass blended by its alpha whose last layer takes
    // the model's colour alpha; its textures follow the model's texture
    // transforms: the cloud texture transform 0 (scale and drift), the alpha
    // texture transform 1 (the map rectangle).
    const auto mats = envfake::CallsOf("GrMaterialCreateEx");
    ASSERT_EQ(mats.size(), 5u);   // two, two and one, two and one
    for (const auto& m : mats) {
        EXPECT_EQ(m.word, 1u);
        EXPECT_EQ(m.a, 7.0f);
        EXPECT_EQ(m.v.x, m.c == 3.0f ? float(0b011) : float(0b01)) << m.c;
        EXPECT_EQ(m.v.y, m.c == 3.0f ? float(0b010) : 0.0f) << m.c;
    }
}

TEST_F(EnvCloudsTest, TheDrawLoopSkipsALayerOfAlphaZeroAndDrawsTheNext)
{
    AddVolume(u"c1", 1000.0f, 0.0f);
    AddVolume(u"c2", 3000.0f, 0.0f);
    Weights({{0, 0.6f}, {1, 0.4f}});
    EnvCloudsUpdate(&env_->clouds, 0.1f, Vec3{1.0f, 0.0f, 0.0f});
    ASSERT_NE(State()->models[0], nullptr);
    ASSERT_NE(State()->models[1], nullptr);
    // The camera at the first layer's altitude: the first is skipped, the
    // second (2000 units away) drawn at opacity 1 x weight 0.4.
    TArray<HHandle> list(4);
    EnvCloudsAddDrawModels(&env_->clouds, Vec3{100.0f, 200.0f, -1000.0f}, &list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], State()->models[1]);
    const auto colour = envfake::CallsOn(list[0], "GrModelSetColor");
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(colour[0].word >> 24, uint32_t(0.4f * 255.0f));
    const auto placed = envfake::CallsOn(list[0], "GrModelSetTransform");
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].v.z, -3000.0f);
    // The texture transform: scale s, translation s x (p / 56144 + scroll).
    const auto tex = envfake::CallsOn(list[0], "GrModelSetTexTransform");
    ASSERT_EQ(tex.size(), 1u);
    const float s = env_->volumes[1]->s.clouds.textureScale;
    EXPECT_NEAR(tex[0].v.x, s * (100.0f / 56144.0f + State()->scroll[0]), 1e-6f);
    // Both layers away from the camera: both drawn, in order.
    list.Shrink(0);
    EnvCloudsAddDrawModels(&env_->clouds, Vec3{0.0f, 0.0f, 0.0f}, &list);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0], State()->models[0]);
}

} // namespace envclouds
