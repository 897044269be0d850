// The environment: its defaults, the per-frame blend of volumes against the
// numpy and shapely model of env_model.py, tagged fades, wind and
// post-processing, the Environment and Light chunks made by the map writer
// (Tools/MapWrite.py), the sun light set against scipy's rotation, and the
// map lights; recording fakes stand in for the graphics engine (EnvFakes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapSunLight.h"
#include "Engine/Map/Tests/EnvFakes.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace {

using trntest::Bytes;
using trntest::LogCapture;

// Passed to each import and default creation in these tests. It is a square of side 49152 centred
// on the origin, stored as minimum x, minimum y, maximum x, maximum y.
constexpr float kRect[4] = {-24576.0f, -24576.0f, 24576.0f, 24576.0f};

// What one run of the Python model leaves behind: raw chunk bytes, number tables with one row per
// text line, and the names that the chunks and tables refer to by index.
struct Fixtures {
    std::map<std::string, Bytes> files;
    std::map<std::string, std::vector<std::vector<double>>> tables;
    std::vector<std::string> names;
    // The importer takes this as a bare pointer from c_str(), so the zeros inside the string are
    // its only structure. The names a and b would be stored as a, 0, b, 0, 0.
    std::u16string deps;   // double-zero-terminated
    bool ok = false;
};

// The function-local static runs the model on first use, and every later caller in the process
// shares the result. It is const, so a test that wants to damage a chunk has to copy the bytes
// first, as the mutation test does.
const Fixtures& Fx()
{
    static const Fixtures fx = [] {
        Fixtures f;
        trntest::ToolRun run(std::string("sys.path.insert(0, '") + KV_SOURCE_DIR +
                             "/Engine/Map/Tests')\nimport env_model\nenv_model.main(OUT)\n");
        f.ok = run.ok();
        // A new fixture has to be named here as well as written by the model. File() looks it up
        // with at(), which throws for a name that was not collected.
        for (const char* n : {"blend.bin", "v0.bin", "v1.bin", "pitch.bin", "radii.bin", "poly.bin", "kind4.bin",
                              "beyond.bin", "noend.bin", "tagvol.bin", "polyvol.bin", "name.bin", "magic.bin",
                              "format.bin", "lights.bin", "lights0.bin", "lightsmagic.bin", "lightsv1.bin",
                              "lightsshort.bin", "map.unpacked"})
            f.files[n] = run.File(n);
        for (const char* n : {"blend.txt", "wind.txt", "fill.txt"})
            f.tables[n] = envfake::NumberRows(run.Text(n));
        std::istringstream names(run.Text("names.txt"));
        std::string name;
        // The order of the lines matters: the tables name a texture by its line position, counted
        // from 0, and the dependency list is built in that same order.
        while (std::getline(names, name)) {
            f.names.push_back(name);
            // Widens char by char, which is right for ASCII names only. Narrow() is the inverse
            // under the same limit.
            f.deps += std::u16string(name.begin(), name.end());
            f.deps += u'\0';
        }
        // Together with the zero after the last name this makes the double zero that ends the
        // list.
        f.deps += u'\0';
        return f;
    }();
    return fx;
}

// The expectation only records a failure and goes on, so a test may still run after the model
// failed. Look for this message first when many tests fail together.
const Bytes& File(const std::string& name)
{
    EXPECT_TRUE(Fx().ok) << "the environment model did not run";
    return Fx().files.at(name);
}

// A null pointer gives an empty string, so an unset texture compares equal to what NameAt()
// returns for -1.
std::string Narrow(const char16_t* s)
{
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

// The expected name of an index into the dependency names (-1: none).
std::string NameAt(double index)
{
    return index < 0 ? std::string() : Fx().names.at(size_t(index));
}

// Returns null when the chunk is refused. Otherwise the test has to pass the result to
// EnvDestroy(), or the handle count in TearDown() no longer matches.
EnvContext* Import(const std::string& file, const char16_t* deps = nullptr)
{
    const Bytes& b = File(file);
    return EnvImport(kRect, uint32_t(b.size()), b.data(), deps, nullptr, nullptr);
}

// The fakes keep one global call log, so each test starts by clearing it. The live handle count is
// taken after that reset and must be the same at the end, which makes every test here a leak check
// for lights and zones too.
class EnvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        envfake::Reset();
        handles_ = HandleLiveCount();
    }
    void TearDown() override { EXPECT_EQ(HandleLiveCount(), handles_) << "lights or zones left open"; }

    uint32_t handles_ = 0;
};

// Reads expected values in order from a line of the model.
struct Cursor {
    // Holds a reference, so the row must outlive the cursor. The rows used here live in the static
    // fixtures.
    const std::vector<double>& v;
    size_t i = 0;
    // Throws when a row is too short, so a missing column fails the test instead of reading past
    // the end.
    double Next() { return v.at(i++); }
};

// The tolerance is relative above 1 and absolute below it: a fog end of 9000 may be off by 0.9, a
// weight of 0.5 by 0.0001.
void ExpectNear(float got, double want, const char* what, size_t target)
{
    EXPECT_NEAR(got, want, 1e-4 * std::fmax(1.0, std::fabs(want))) << what << " at target " << target;
}

// A blended byte is the nearest to the model's value.
void ExpectByte(uint8_t got, double want, const char* what, size_t target)
{
    // For 127.4 only 127 passes, since 128 is 0.6 away. For 127.5 both 127 and 128 pass; the extra
    // 0.001 keeps a tie from failing on float error.
    EXPECT_LE(std::fabs(double(got) - want), 0.5 + 1e-3) << what << " at target " << target;
}

// The row stores a count followed by that many pairs of index and weight, and the pairs must match
// in order as well as in value.
void ExpectList(const EnvWeightList& list, Cursor* c, const char* what, size_t target)
{
    const size_t n = size_t(c->Next());
    // This assertion leaves only the helper, not the calling test. The cursor then stands just
    // behind the count, so after a count mismatch the remaining messages for that target compare
    // shifted columns and can be ignored.
    ASSERT_EQ(list.Count(), n) << what << " at target " << target;
    for (uint32_t k = 0; k < n; ++k) {
        EXPECT_EQ(list[k].index, int32_t(c->Next())) << what << " pair " << k << " at target " << target;
        ExpectNear(list[k].weight, c->Next(), what, target);
    }
}

// ---------------------------------------------------------------------------------------------

TEST_F(EnvTest, WithoutAChunkTheBuiltInDefaultsReachTheDeviceAndDestroyResetsThem)
{
    // Creation alone has to send the fog and fade range: no EnvUpdate() runs before the calls are
    // counted.
    EnvContext* env = EnvCreateDefault(kRect);
    ASSERT_NE(env, nullptr);
    const auto fog = envfake::CallsOf("GrDeviceSetFog");
    ASSERT_EQ(fog.size(), 1u);
    // Colour 128, 128, 96 as the device's ARGB word with alpha 255.
    EXPECT_EQ(fog[0].word, 0xFF808060u);
    EXPECT_EQ(fog[0].a, 5000.0f);
    EXPECT_EQ(fog[0].b, 15000.0f);
    const auto fade = envfake::CallsOf("GrDeviceSetFadeRange");
    ASSERT_EQ(fade.size(), 1u);
    EXPECT_EQ(fade[0].a, 1000.0f);
    EXPECT_EQ(fade[0].b, 1000.0f);
    EXPECT_EQ(EnvGetFogEnd(env), 15000.0f);
    EXPECT_EQ(env->windDirection.x, 1.0f);
    EXPECT_EQ(env->windDirection.y, 0.0f);
    EXPECT_EQ(env->windDirection.z, 0.0f);
    EXPECT_EQ(env->def.mask, 0xFFFFFFFFu);
    EXPECT_EQ(env->sky.domeRadius, 33941.0f);
    // 0.7853982 is a quarter of pi, so the expected x is about 0.7071.
    EXPECT_FLOAT_EQ(EnvGetSunDirection(env).x, std::cos(0.7853982f));

    // Clears the calls made by creation, so that the counts below belong to EnvDestroy() alone.
    envfake::Reset();
    EnvDestroy(env);
    const auto reset = envfake::CallsOf("GrDeviceSetFog");
    ASSERT_EQ(reset.size(), 1u);
    // The alpha byte is masked off because only the colour is required to be zero after the reset.
    EXPECT_EQ(reset[0].word & 0x00FFFFFFu, 0u);
    EXPECT_EQ(reset[0].a, 0.0f);
    EXPECT_EQ(reset[0].b, 0.0f);
    ASSERT_EQ(envfake::CallsOf("GrDeviceSetFadeRange").size(), 1u);
    EXPECT_EQ(envfake::CallsOf("GrDeviceSetFadeRange")[0].a, 0.0f);
    EXPECT_EQ(envfake::CallsOf("PostProcReset").size(), 1u);
}

// Each row is one view target followed by the expected result. The reads below must keep the
// column order of the model, because a row carries no field names. One environment serves all
// targets, so anything wrongly kept from an earlier target shows up at a later one.
TEST_F(EnvTest, BlendAtEachViewTargetMatchesTheModel)
{
    EnvContext* env = Import("blend.bin", Fx().deps.c_str());
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(env->volumes.Count(), 8u);
    const auto& rows = Fx().tables.at("blend.txt");
    ASSERT_EQ(rows.size(), 10u);
    for (size_t t = 0; t < rows.size(); ++t) {
        Cursor c{rows[t]};
        // Each declarator is a full expression of its own, so x is read before y. Two reads among
        // the arguments of one call would have no fixed order.
        const float x = float(c.Next()), y = float(c.Next());
        EnvUpdate(env, nullptr, 0.05f, Vec3{x, y, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
        const EnvSettings& e = env->effective;
        ExpectList(env->clouds.weights, &c, "cloud list", t);
        ExpectList(env->sky.weights, &c, "sky list", t);
        for (int i = 0; i < 3; ++i)
            ExpectNear(e.post.values[i], c.Next(), "post value", t);
        for (int i = 0; i < 3; ++i)
            ExpectByte(e.post.colour[i], c.Next(), "post colour", t);
        for (int i = 0; i < 3; ++i)
            ExpectByte(e.fog.colour[i], c.Next(), "fog colour", t);
        ExpectNear(e.fog.start, c.Next(), "fog start", t);
        ExpectNear(e.fog.end, c.Next(), "fog end", t);
        ExpectNear(e.fog.fadeNear, c.Next(), "fade near", t);
        ExpectNear(e.fog.fadeFar, c.Next(), "fade far", t);
        for (int i = 0; i < 3; ++i)
            ExpectByte(e.sun.colour[i], c.Next(), "sun colour", t);
        ExpectNear(e.sun.intensity, c.Next(), "sun intensity", t);
        for (int i = 0; i < 3; ++i)
            ExpectByte(e.sun.colour2[i], c.Next(), "second colour", t);
        ExpectNear(e.sun.intensity2, c.Next(), "second intensity", t);
        ExpectNear(e.sun.angle, c.Next(), "sun angle", t);
        ExpectNear(e.sky.domeScale, c.Next(), "dome scale", t);
        ExpectNear(e.sky.hazeOffset, c.Next(), "haze offset", t);
        ExpectNear(e.sky.hazeHeight, c.Next(), "haze height", t);
        ExpectNear(e.sky.scroll[0], c.Next(), "scroll 0", t);
        ExpectNear(e.sky.scroll[1], c.Next(), "scroll 1", t);
        ExpectNear(e.sky.sunSize, c.Next(), "sun size", t);
        EXPECT_EQ(Narrow(e.sky.sunTexture), NameAt(c.Next())) << "sun texture at target " << t;
        for (int i = 0; i < 9; ++i)
            ExpectNear(e.water.values[i], c.Next(), "water value", t);
        // Takes the colour words apart from the lowest byte up: 0x11223344 is compared as 0x44,
        // 0x33, 0x22, 0x11. The model's columns have to follow that order.
        for (int w = 0; w < 2; ++w)
            for (int b = 0; b < 4; ++b)
                ExpectByte(uint8_t(e.water.colours[w] >> (8 * b)), c.Next(), "water colour", t);
        // Kind and flags are compared exactly, as they are codes and bits for which a value in
        // between would mean nothing.
        EXPECT_EQ(e.water.kind, uint32_t(c.Next())) << t;
        EXPECT_EQ(e.water.flags, uint32_t(c.Next())) << t;
        ExpectNear(e.water.level, c.Next(), "water level", t);
        EXPECT_EQ(Narrow(e.water.textures[0]), NameAt(c.Next())) << "surface texture at target " << t;
        EXPECT_EQ(Narrow(e.water.textures[1]), NameAt(c.Next())) << "bump texture at target " << t;
        ExpectNear(e.wind.yaw, c.Next(), "wind yaw", t);
        ExpectNear(e.wind.pitch, c.Next(), "wind pitch", t);
        ExpectNear(e.wind.gustiness, c.Next(), "gustiness", t);
        ExpectNear(e.wind.strength, c.Next(), "wind strength", t);
        ExpectNear(e.clouds.opacity, c.Next(), "cloud opacity", t);
        ExpectNear(e.clouds.fadeBand, c.Next(), "cloud fade band", t);
        ExpectNear(e.clouds.altitude, c.Next(), "cloud altitude", t);
        ExpectNear(e.clouds.textureScale, c.Next(), "cloud scale", t);
        ExpectNear(e.clouds.drift, c.Next(), "cloud drift", t);
        EXPECT_EQ(Narrow(e.clouds.texture), NameAt(c.Next())) << "cloud texture at target " << t;
        // The whole row must be used up. This catches a column added to the model without a
        // matching check here.
        EXPECT_EQ(c.i, rows[t].size());
    }
    EnvDestroy(env);
    // The records and the effective settings can hold the same names, so a count left above zero
    // after EnvDestroy() means that one of these holders did not release its reference.
    for (const std::string& n : Fx().names) {
        const std::u16string w(n.begin(), n.end());
        EXPECT_EQ(EnvNameRefCount(w.c_str()), 0u) << n << " is still referenced";
    }
}

TEST_F(EnvTest, VolumeWeightsAtTheRims)
{
    struct Case {
        float inner, outer, px;
        bool inside;
        float weight;
    } cases[] = {
        {0, 100, 100, true, 0.0f},      // exactly at the outer radius: inside, weight 0
        {0, 100, 100.01f, false, 0},    // just beyond it
        {50, 100, 50, true, 1.0f},      // the inner rim
        {100, 100, 100, true, 1.0f},    // equal radii: the rim weighs 1
        {100, 100, 99, true, 1.0f},
        {200, 100, 100, true, 1.0f},    // an inner radius beyond the outer one
    };
    for (const Case& k : cases) {
        EnvRecord v;
        // The record keeps squared radii, so the weight function can decide inside or outside
        // without a root: 100.01 squared is about 10002, which is beyond 10000. The position is
        // left at its default, which the cases take as the origin, so px is also the distance.
        v.inner2 = k.inner * k.inner;
        v.outer2 = k.outer * k.outer;
        // No case expects -1, so a weight that was never written cannot pass by chance.
        float w = -1.0f;
        EXPECT_EQ(EnvVolumeWeight(&v, k.px, 0.0f, &w), k.inside) << k.inner << " " << k.outer << " " << k.px;
        // Outside the volume no particular weight is required, so it is compared only for points
        // inside.
        if (k.inside) {
            EXPECT_EQ(w, k.weight) << k.inner << " " << k.outer << " " << k.px;
        }
    }
}

// The steps build on one another, because each fade overwrites a record that later steps read. By
// the tags in this chunk, 10 is volume 0, 11 is volume 1, 12 is the disabled volume 5 and 14 is
// the default record. Adding or moving a fade changes what the later comparisons mean.
TEST_F(EnvTest, FadeCopiesBetweenTaggedRecords)
{
    EnvContext* env = Import("blend.bin", Fx().deps.c_str());
    ASSERT_NE(env, nullptr);
    EnvRecord* const a = env->volumes[0];
    EnvRecord* const b = env->volumes[1];
    EnvRecord* const f = env->volumes[5];   // disabled by tag 12
    // Read before any fade, since these are the values that the fades replace.
    const float aFog = a->s.fog.start, bFog = b->s.fog.start, defFog = env->def.s.fog.start;
    // If the two started out equal, the copy further down would prove nothing.
    ASSERT_NE(aFog, bFog);

    // One tag for both copies nothing; the keys still force rebuilds.
    env->clouds.key = env->sky.key = 5;
    // Both keys were set to 5 just before, so the -2 checked below can only come from this call.
    EnvFade(env, 10, 10, 3.0f);
    EXPECT_EQ(a->s.fog.start, aFog);
    EXPECT_EQ(env->clouds.key, -2);
    EXPECT_EQ(env->sky.key, -2);

    // An unknown source is logged and changes nothing.
    {
        LogCapture log;
        // Set again so that an untouched key can be told from the -2 that a completed fade leaves.
        env->clouds.key = 5;
        EnvFade(env, 10, 999, 0.0f);
        EXPECT_TRUE(log.Has("EnvFade() could not find tagged environment 999"));
        EXPECT_EQ(a->s.fog.start, aFog);
        EXPECT_EQ(env->clouds.key, 5);
    }

    // B into A: A keeps its place, mask and tag, takes B's settings.
    const uint32_t aMask = a->mask;
    const float aX = a->x;
    EnvFade(env, 10, 11, 0.0f);
    EXPECT_EQ(a->s.fog.start, bFog);
    EXPECT_EQ(a->mask, aMask);
    EXPECT_EQ(a->x, aX);
    EXPECT_EQ(a->tag->id, 10u);
    EXPECT_EQ(Narrow(a->s.name), Narrow(b->s.name));

    // The disabled volume never blends, but serves as a source.
    EnvUpdate(env, nullptr, 0.1f, Vec3{0.0f, -20000.0f, 0.0f}, Vec3{0, 1, 0});
    // The default record has not been faded yet, so the value captured at the start is still the
    // right one to compare with.
    EXPECT_EQ(env->effective.fog.start, defFog);
    // From here on volume 1 carries the fog of volume 5. The next fade hands it to the default
    // record, and the one after that from the default to volume 0, so all the later comparisons
    // come back to the start value of volume 5.
    EnvFade(env, 11, 12, 0.0f);
    EXPECT_EQ(b->s.fog.start, f->s.fog.start);

    // An unknown destination changes the default record; a source bound to
    // the default record copies it.
    EnvFade(env, 4242, 11, 0.0f);
    EXPECT_EQ(env->def.s.fog.start, f->s.fog.start);
    // A fade copies settings but not the mask, so the default record still covers all groups.
    EXPECT_EQ(env->def.mask, 0xFFFFFFFFu);
    EnvFade(env, 10, 14, 0.0f);
    EXPECT_EQ(a->s.fog.start, env->def.s.fog.start);
    // This target lies outside the volumes, so the effective fog is that of the default record,
    // which now holds the value that came from volume 5.
    EnvUpdate(env, nullptr, 0.1f, Vec3{-15000.0f, 15000.0f, 0.0f}, Vec3{0, 1, 0});
    EXPECT_EQ(env->effective.fog.start, f->s.fog.start);
    EnvDestroy(env);
    // The fades made several records share names. The counts reach zero only if each copy took its
    // own references and gave back those it replaced.
    for (const std::string& n : Fx().names) {
        const std::u16string w(n.begin(), n.end());
        EXPECT_EQ(EnvNameRefCount(w.c_str()), 0u) << n;
    }
}

TEST_F(EnvTest, WindIsHandedOnlyWhenItMovesAndMatchesTheModel)
{
    // Every row gets a new environment, so the wind clock starts at 0 and the result does not
    // depend on the row before.
    for (const auto& row : Fx().tables.at("wind.txt")) {
        Cursor c{row};
        const uint8_t yaw = uint8_t(c.Next()), pitch = uint8_t(c.Next()), gust = uint8_t(c.Next()),
                      strength = uint8_t(c.Next());
        const float clock = float(c.Next());
        EnvContext* env = EnvCreateDefault(kRect);
        ASSERT_NE(env, nullptr);
        // The default's wind is steady (all zero): frames neither advance the
        // clock nor hand a wind.
        envfake::Reset();
        EnvUpdate(env, nullptr, 0.5f, Vec3{0, 0, 0}, Vec3{0, 1, 0});
        EnvUpdate(env, nullptr, 0.5f, Vec3{0, 0, 0}, Vec3{0, 1, 0});
        EXPECT_TRUE(envfake::CallsOf("ModelSetWind").empty());
        EXPECT_EQ(env->windClock, 0.0f);

        // Repeats the chunk's decoding on the four bytes. An angle step is a full turn over 256,
        // so 64 is a quarter turn. Gustiness is the byte over 256, and a strength step is 1000 /
        // 256, so a strength byte of 128 gives 500.
        env->def.s.wind = {float(yaw) * 0.024543693f, float(pitch) * 0.024543693f, float(gust) / 256.0f,
                           float(strength) * 3.90625f};
        // A pitch above a quarter turn is taken down by a full turn. Byte 64 is exactly the limit
        // and stays at 1.5707964, while byte 65 becomes 1.59534 - 6.28319, about -4.68785.
        if (env->def.s.wind.pitch > 1.5707964f)
            env->def.s.wind.pitch -= 6.2831855f;
        // The model's clock is passed as the frame time, so this single frame takes the wind clock
        // from 0 to the value for which the row was computed.
        EnvUpdate(env, nullptr, clock, Vec3{0, 0, 0}, Vec3{0, 1, 0});
        const auto wind = envfake::CallsOf("ModelSetWind");
        ASSERT_EQ(wind.size(), 1u);
        EXPECT_NEAR(env->windDirection.x, c.Next(), 1e-5);
        EXPECT_NEAR(env->windDirection.y, c.Next(), 1e-5);
        EXPECT_NEAR(env->windDirection.z, c.Next(), 1e-5);
        // The wind vector grows with the strength, and so does its tolerance: byte 255 is about
        // 996, which allows an error of about 0.1.
        const double tol = 1e-4 * std::fmax(1.0, double(strength) * 3.90625);
        EXPECT_NEAR(wind[0].v.x, c.Next(), tol);
        EXPECT_NEAR(wind[0].v.y, c.Next(), tol);
        EXPECT_NEAR(wind[0].v.z, c.Next(), tol);
        // Gusty wind moves every frame; steady wind stops once unchanged.
        EnvUpdate(env, nullptr, 0.25f, Vec3{0, 0, 0}, Vec3{0, 1, 0});
        EXPECT_EQ(envfake::CallsOf("ModelSetWind").size(), gust > 0 ? 2u : 1u);
        // Steady wind did advance the clock on the frame before, because the wind had just changed
        // from none. With nothing changed, this second frame leaves the clock alone. Gusty wind
        // adds the 0.25 again.
        EXPECT_EQ(env->windClock, gust > 0 ? clock + 0.25f : clock);
        EnvDestroy(env);
    }
}

TEST_F(EnvTest, PostProcessingEveryFrameFogOnlyOnChange)
{
    EnvContext* env = Import("blend.bin", Fx().deps.c_str());
    ASSERT_NE(env, nullptr);
    // The import has already sent its fog and fade range. Clearing the log here is what lets the
    // next two frames show that an unchanged fog is not sent again.
    envfake::Reset();
    const Vec3 up{0, 1, 0};
    EnvUpdate(env, nullptr, 0.125f, Vec3{-15000.0f, 15000.0f, 0.0f}, up);   // outside: as at init
    EnvUpdate(env, nullptr, 0.25f, Vec3{-15000.0f, 15000.0f, 0.0f}, up);
    EXPECT_TRUE(envfake::CallsOf("GrDeviceSetFog").empty());
    EXPECT_TRUE(envfake::CallsOf("GrDeviceSetFadeRange").empty());
    const auto params = envfake::CallsOf("PostProcSetParams");
    const auto tint = envfake::CallsOf("PostProcSetDefaultTint");
    const auto update = envfake::CallsOf("PostProcUpdate");
    ASSERT_EQ(params.size(), 2u);
    ASSERT_EQ(tint.size(), 2u);
    ASSERT_EQ(update.size(), 2u);
    EXPECT_EQ(params[0].word, 0u);
    EXPECT_EQ(params[0].a, env->def.s.post.values[0]);
    EXPECT_EQ(tint[0].word, EnvColourWord(env->def.s.post.colour));
    // The order is crossed here: the tint call takes values[2] first and values[1] second, while
    // values[0] goes to PostProcSetParams.
    EXPECT_EQ(tint[0].a, env->def.s.post.values[2]);
    EXPECT_EQ(tint[0].b, env->def.s.post.values[1]);
    EXPECT_EQ(update[1].a, 0.25f);

    // Into volume A: fog and fade range change once, then stay.
    EnvUpdate(env, nullptr, 0.1f, Vec3{0, 0, 0}, up);
    EnvUpdate(env, nullptr, 0.1f, Vec3{0, 0, 0}, up);
    const auto fog = envfake::CallsOf("GrDeviceSetFog");
    ASSERT_EQ(fog.size(), 1u);
    EXPECT_EQ(fog[0].word, 0xFFC8320Au);   // A's fog colour 200, 50, 10
    EXPECT_EQ(fog[0].a, 1000.0f);
    EXPECT_EQ(fog[0].b, 9000.0f);
    const auto fade = envfake::CallsOf("GrDeviceSetFadeRange");
    ASSERT_EQ(fade.size(), 1u);
    EXPECT_EQ(fade[0].a, 500.0f);
    EXPECT_EQ(fade[0].b, 700.0f);

    // Without a device nothing is sent, and nothing fails.
    envfake::g_device = false;
    EnvUpdate(env, nullptr, 0.1f, Vec3{-15000.0f, 15000.0f, 0.0f}, up);
    // The count is still the one from entering volume A. The view has left it, so the fog did
    // change, but without a device the change is not sent.
    EXPECT_EQ(envfake::CallsOf("GrDeviceSetFog").size(), 1u);
    EnvDestroy(env);
}

// The Environment chunk ------------------------------------------------------------------

TEST_F(EnvTest, ChunkFieldsAsTheWriterStoresThem)
{
    // These chunks are imported without a dependency list, which works as long as they name no
    // texture.
    EnvContext* v0 = Import("v0.bin");
    EnvContext* v1 = Import("v1.bin");
    ASSERT_NE(v0, nullptr);
    ASSERT_NE(v1, nullptr);
    for (EnvContext* e : {v0, v1}) {
        EXPECT_EQ(e->def.s.sky.domeScale, 0.25f);
        EXPECT_EQ(e->def.s.sky.hazeHeight, 0.5f);
        EXPECT_EQ(e->def.s.sky.scroll[0], 0.5f);
        EXPECT_EQ(e->def.s.sky.scroll[1], -0.5f);
        EXPECT_EQ(e->def.s.sky.sunSize, 0.125f);
    }
    // The two chunks agree in all the sky fields above and differ in the haze offset: v0 reads as
    // 0, while v1 gives the byte 200 over 256, which is 0.78125.
    EXPECT_EQ(v0->def.s.sky.hazeOffset, 0.0f);
    EXPECT_EQ(v1->def.s.sky.hazeOffset, 200.0f / 256.0f);
    EXPECT_FLOAT_EQ(v0->def.s.sun.angle, float(M_PI) / 2.0f);
    EnvDestroy(v0);
    EnvDestroy(v1);

    EnvContext* p = Import("pitch.bin");
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->def.s.wind.pitch, float(M_PI) / 2.0f);
    ASSERT_EQ(p->volumes.Count(), 1u);
    // The volume stores pitch byte 65, one step past the quarter turn, so it is wrapped down by a
    // full turn. The default record stores 64 and keeps its quarter turn.
    EXPECT_FLOAT_EQ(p->volumes[0]->s.wind.pitch, 65.0f * float(M_PI) / 128.0f - 2.0f * float(M_PI));
    EXPECT_FLOAT_EQ(p->volumes[0]->s.wind.yaw, 255.0f * float(M_PI) / 128.0f);
    // 0.25 is byte 64 over 256, and 7.8125 is two strength steps of 3.90625.
    EXPECT_EQ(p->volumes[0]->s.wind.gustiness, 0.25f);
    EXPECT_EQ(p->volumes[0]->s.wind.strength, 7.8125f);
    // The mask names the wind group alone, so this volume may change no other group of the blend.
    EXPECT_EQ(p->volumes[0]->mask, uint32_t(ENV_GROUP_WIND));
    EnvDestroy(p);

    // Sub-chunk 12 absent: the end marker stands in its place.
    EnvContext* r = Import("radii.bin");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->volumes.Count(), 1u);
    const EnvRecord* v = r->volumes[0];
    // The radii are 100 and 400 and are kept squared.
    EXPECT_EQ(v->inner2, 10000.0f);
    EXPECT_EQ(v->outer2, 160000.0f);
    EXPECT_EQ(v->x, -100.5f);
    EXPECT_EQ(v->y, 250.25f);
    EXPECT_EQ(v->mask, 0u);
    EXPECT_TRUE(v->polygon.Empty());
    ASSERT_NE(r->def.tag, nullptr);
    EXPECT_EQ(r->def.tag->id, 7u);
    EXPECT_EQ(r->def.tag->record, ENV_TAG_DEFAULT);
    ASSERT_NE(v->tag, nullptr);
    EXPECT_EQ(v->tag->disabled, 1u);
    EnvDestroy(r);

    // A polygon record makes a polygon volume: centre = mean, outer = farthest.
    EnvContext* poly = Import("poly.bin");
    ASSERT_NE(poly, nullptr);
    const EnvRecord* pv = poly->volumes[0];
    ASSERT_EQ(pv->polygon.Count(), 3u);
    EXPECT_EQ(pv->x, 200.0f);
    EXPECT_EQ(pv->y, 200.0f);
    // The farthest corner is 100 away from the centre along one axis and 400 along the other, so
    // the squared radius is 170000. The inner radius still comes from the volume's own record: 3,
    // squared to 9.
    EXPECT_EQ(pv->outer2, 100.0f * 100.0f + 400.0f * 400.0f);
    EXPECT_EQ(pv->inner2, 9.0f);
    EXPECT_TRUE(poly->volumes[1]->polygon.Empty());
    EnvDestroy(poly);
}

TEST_F(EnvTest, BadChunksAreRefusedWithALogLine)
{
    // The literal brings its own closing zero, which together with the one written out ends the
    // list. With two names, any index above 1 lies beyond it.
    const char16_t twoNames[] = u"a.tex\0b.tex\0";
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"kind4.bin", "unknown kind"},
        {"beyond.bin", "beyond its table"},
        {"noend.bin", "end marker"},
        {"tagvol.bin", "tag names a volume"},
        {"polyvol.bin", "polygon names a volume"},
        {"name.bin", "beyond the dependency list"},
        {"magic.bin", "bad magic"},
        {"format.bin", "unknown format"},
    };
    for (const auto& k : cases) {
        // A new capture for each file, so the reason found must have been logged by that file's
        // import and not by an earlier one.
        LogCapture log;
        EXPECT_EQ(Import(k.file, twoNames), nullptr) << k.file;
        EXPECT_TRUE(log.Has(k.reason)) << k.file;
    }
    // Every cut of a good chunk is refused.
    const Bytes& good = File("blend.bin");
    // Only the size argument shrinks, in steps of 7, while the buffer stays whole. The importer
    // therefore has to refuse by the size it is told and cannot count on running into the end of
    // the data.
    for (size_t n = 0; n < good.size(); n += 7)
        EXPECT_EQ(EnvImport(kRect, uint32_t(n), good.data(), Fx().deps.c_str(), nullptr, nullptr), nullptr) << n;
}

// There is nothing to compare here: a round passes if it neither crashes nor leaves a light or
// zone open, which TearDown() checks. Chunks that still import are also blended, faded and
// destroyed, since a damaged field may do harm only when it is used.
TEST_F(EnvTest, MutatedChunksEndCleanly)
{
    // The seed is fixed so that a failing round can be reached again.
    std::mt19937 random(20261215);
    const Bytes& env = File("blend.bin");
    const Bytes& lights = File("lights.bin");
    for (int i = 0; i < 10000; ++i) {
        // Odd rounds damage the light chunk, even rounds the environment chunk, each starting from
        // a clean copy.
        Bytes b = (i & 1) ? lights : env;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // One of three edits: overwrite a byte, cut the chunk to a random length, or insert a
            // byte, which shifts all the fields behind it.
            switch (random() % 3) {
            case 0:
                b[random() % b.size()] = uint8_t(random());
                break;
            case 1:
                b.resize(random() % (b.size() + 1));
                break;
            default:
                b.insert(b.begin() + long(random() % (b.size() + 1)), uint8_t(random()));
                break;
            }
            // A cut can leave nothing. One byte is put back because the next edit takes a
            // remainder by the size, and a remainder by zero is undefined.
            if (b.empty())
                b.push_back(0);
        }
        // The result goes straight into MapLightsDestroy(), which therefore has to accept the null
        // of a refused import.
        if (i & 1) {
            MapLightsDestroy(MapLightsImport(uint32_t(b.size()), b.data()));
        } else if (EnvContext* c = EnvImport(kRect, uint32_t(b.size()), b.data(), Fx().deps.c_str(), nullptr,
                                             nullptr)) {
            EnvUpdate(c, nullptr, 0.1f, Vec3{float(random() % 40000) - 20000.0f, 0.0f, 0.0f}, Vec3{0, 1, 0});
            // Tags 0 to 15 take in those the chunk uses, such as 10, 11, 12 and 14, as well as
            // unknown ones, so both outcomes of the tag lookup are reached.
            EnvFade(c, random() % 16, random() % 16, 0.0f);
            EnvDestroy(c);
        }
        // Empties the call log after each round so that it does not grow over all 10000.
        envfake::g_calls.clear();
    }
}

// The sun light set and the map lights ---------------------------------------------------------

TEST_F(EnvTest, SunLightSetLightsAndZones)
{
    EnvContext* env = EnvCreateDefault(kRect);
    ASSERT_NE(env, nullptr);
    // Refers into the environment, so the handles read through it are good only until
    // EnvDestroy().
    const EnvSunSet& s = env->sun;
    ASSERT_NE(s.sun, nullptr);
    // The sun: second colour 128, 255, 255 x 0.8, colour 255, 200, 200 x 0.7.
    const auto sunAlt = envfake::CallsOn(s.sun, "GrLightSetAltColor");
    ASSERT_EQ(sunAlt.size(), 1u);
    EXPECT_EQ(sunAlt[0].word, 0xFF80FFFFu);
    EXPECT_EQ(sunAlt[0].a, 0.8f);
    const auto sunColour = envfake::CallsOn(s.sun, "GrLightSetColor");
    ASSERT_EQ(sunColour.size(), 1u);
    EXPECT_EQ(sunColour[0].word, 0xFFFFC8C8u);
    EXPECT_EQ(sunColour[0].a, 0.7f);
    EXPECT_EQ(envfake::CallsOn(s.sun, "GrLightCreate").at(0).extra, 0u);
    // The fill light: white at 0.8 x 0.35 in the fill zone (made with 0).
    const auto fill = envfake::CallsOn(s.fill, "GrLightCreateInZone");
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_EQ(fill[0].zone, s.fillZone);
    EXPECT_EQ(fill[0].word, 0xFFFFFFFFu);
    // 0.8 x 0.35 is 0.28.
    EXPECT_FLOAT_EQ(fill[0].a, 0.8f * 0.35f);
    EXPECT_EQ(envfake::CallsOn(s.fillZone, "GrLightZoneCreate").at(0).word, 0u);
    // The sun copy: alone in the sun zone (made with 1), the sun's colours.
    const auto copy = envfake::CallsOn(s.sunCopy, "GrLightCreateInZone");
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0].zone, s.sunZone);
    EXPECT_EQ(envfake::CallsOn(s.sunZone, "GrLightZoneCreate").at(0).word, 1u);
    EXPECT_EQ(envfake::CallsOn(s.sunCopy, "GrLightSetColor").at(0).word, 0xFFFFC8C8u);
    // The default zone is bounded by the map rectangle with the value 32.
    const auto bounds = envfake::CallsOf("GrLightZoneSetBounds");
    ASSERT_EQ(bounds.size(), 1u);
    EXPECT_EQ(bounds[0].handle, nullptr);
    EXPECT_EQ(bounds[0].word, 32u);
    EXPECT_EQ(bounds[0].v.x, kRect[0]);
    EXPECT_EQ(bounds[0].c, kRect[3]);

    // Only the sun angle changes: both suns re-aim, no colour is touched.
    envfake::Reset();
    // There are no volumes here, so a change to the default record reaches the effective settings
    // on the next update. The steps below rely on this to change one field at a time.
    env->def.s.sun.angle = 1.0f;
    EnvUpdate(env, nullptr, 0.1f, Vec3{0, 0, 0}, Vec3{0, 1, 0});
    EXPECT_TRUE(envfake::CallsOf("GrLightSetColor").empty());
    EXPECT_TRUE(envfake::CallsOf("GrLightSetAltColor").empty());
    const auto aim = envfake::CallsOn(s.sun, "GrLightSetDirection");
    ASSERT_EQ(aim.size(), 1u);
    // An angle of 1 radian gives x = 0.5403 and z = 0.8415: the sun turns in the plane of x and z.
    EXPECT_FLOAT_EQ(aim[0].v.x, std::cos(1.0f));
    EXPECT_FLOAT_EQ(aim[0].v.z, std::sin(1.0f));
    EXPECT_EQ(aim[0].extra, 0u);
    EXPECT_EQ(envfake::CallsOn(s.sunCopy, "GrLightSetDirection").size(), 1u);

    // The second colour changes: both suns and the fill light (white x 0.35).
    envfake::Reset();
    env->def.s.sun.intensity2 = 0.5f;
    EnvUpdate(env, nullptr, 0.1f, Vec3{0, 0, 0}, Vec3{0, 1, 0});
    // The three calls are the sun, its copy in the sun zone and the fill light.
    EXPECT_EQ(envfake::CallsOf("GrLightSetAltColor").size(), 3u);
    EXPECT_FLOAT_EQ(envfake::CallsOn(s.fill, "GrLightSetAltColor").at(0).a, 0.5f * 0.35f);
    EXPECT_TRUE(envfake::CallsOf("GrLightSetColor").empty());
    EXPECT_TRUE(envfake::CallsOn(s.sun, "GrLightSetDirection").empty());

    // The fill light follows the view every frame (scipy's rotation).
    for (const auto& row : Fx().tables.at("fill.txt")) {
        // Cleared for each row because the fill light is aimed on every frame, and exactly one
        // call is expected. A row holds the view direction first and the expected light direction
        // after it.
        envfake::Reset();
        const Vec3 view{float(row[0]), float(row[1]), float(row[2])};
        EnvUpdate(env, nullptr, 0.1f, Vec3{0, 0, 0}, view);
        const auto dir = envfake::CallsOn(s.fill, "GrLightSetDirection");
        ASSERT_EQ(dir.size(), 1u);
        EXPECT_NEAR(dir[0].v.x, row[3], 1e-5);
        EXPECT_NEAR(dir[0].v.y, row[4], 1e-5);
        EXPECT_NEAR(dir[0].v.z, row[5], 1e-5);
    }
    EnvDestroy(env);
}

TEST_F(EnvTest, MapLightsFromTheLightChunk)
{
    MapLights* lights = MapLightsImport(uint32_t(File("lights.bin").size()), File("lights.bin").data());
    ASSERT_NE(lights, nullptr);
    ASSERT_EQ(lights->records.Count(), 3u);
    // An intensity byte is scaled by 0.234375, which is 60 / 256, and lowered by 30. Byte 128
    // gives 0, byte 0 gives -30, and byte 255 gives 59.765625 - 30 = 29.765625.
    const float intensities[3] = {0.0f, -30.0f, 29.765625f};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(lights->records[i].intensity, intensities[i]) << i;
    const MapLightRec& r = lights->records[0];
    EXPECT_EQ(r.x, 100.0f);
    EXPECT_EQ(r.y, -200.0f);
    EXPECT_EQ(r.z, 300.0f);
    // Above 2147483647, so this value would come out negative if the range were read as a signed
    // 32-bit number. It is exact as a float.
    EXPECT_EQ(lights->records[1].rangeFar, 4000000000.0f);
    for (uint32_t i = 0; i < 3; ++i) {
        const HHandle h = lights->lights[i];
        const MapLightRec& rec = lights->records[i];
        const auto calls = envfake::CallsOn(h);
        // Exactly these four calls in this order. A further setter called on a map light would
        // fail here and has to be added to the checks below.
        ASSERT_EQ(calls.size(), 4u) << i;
        EXPECT_EQ(calls[0].name, "GrLightCreate");
        EXPECT_EQ(calls[0].extra, 1u);   // a point light
        EXPECT_EQ(calls[0].word, EnvColourWord(rec.colour));
        EXPECT_EQ(calls[0].a, rec.intensity);
        EXPECT_EQ(calls[1].name, "GrLightSetAltColor");
        EXPECT_EQ(calls[1].word, calls[0].word);
        EXPECT_EQ(calls[1].a, rec.intensity);
        EXPECT_EQ(calls[2].name, "GrLightSetPosition");
        EXPECT_EQ(calls[2].extra, 0u);   // not through a transform
        EXPECT_EQ(calls[2].v.x, rec.x);
        EXPECT_EQ(calls[2].v.z, rec.z);
        EXPECT_EQ(calls[3].name, "GrLightSetRange");
        EXPECT_EQ(calls[3].a, rec.rangeNear);
        EXPECT_EQ(calls[3].b, rec.rangeFar);
    }
    EXPECT_EQ(lights->records[0].colour[0], 255);
    EXPECT_EQ(envfake::CallsOn(lights->lights[0]).at(0).word, 0xFFFF8000u);
    MapLightsDestroy(lights);

    MapLights* none = MapLightsImport(uint32_t(File("lights0.bin").size()), File("lights0.bin").data());
    // A chunk with no lights is valid and gives an empty set. Null is kept for refused chunks.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->records.Count(), 0u);
    MapLightsDestroy(none);
    for (const char* bad : {"lightsmagic.bin", "lightsv1.bin", "lightsshort.bin"}) {
        LogCapture log;
        EXPECT_EQ(MapLightsImport(uint32_t(File(bad).size()), File(bad).data()), nullptr) << bad;
        EXPECT_GT(log.Count(), 0u) << bad;
    }
}

TEST_F(EnvTest, LightZoneSelection)
{
    EnvContext* env = EnvCreateDefault(kRect);
    ASSERT_NE(env, nullptr);
    // A map on the stack that only borrows the environment, since EnvSelectLightZone() takes no
    // map and finds it through the MAP_SLOT property.
    MapContext map;
    map.environment = env;
    void* const previous = PropGetSlot(MAP_SLOT);
    PropSetSlot(MAP_SLOT, &map);
    envfake::Reset();
    // Selector 1 is the fill zone, 2 is the sun zone, and 0 goes back to the default through a
    // separate reset call.
    EnvSelectLightZone(1);
    EnvSelectLightZone(2);
    EnvSelectLightZone(0);
    ASSERT_EQ(envfake::g_calls.size(), 3u);
    EXPECT_EQ(envfake::g_calls[0].name, "GrLightZoneSetCurrent");
    EXPECT_EQ(envfake::g_calls[0].handle, env->sun.fillZone);
    EXPECT_EQ(envfake::g_calls[1].handle, env->sun.sunZone);
    EXPECT_EQ(envfake::g_calls[2].name, "GrLightZoneResetCurrent");
    // The slot must be put back before the function ends, or it would keep pointing at a map on a
    // stack frame that is gone.
    PropSetSlot(MAP_SLOT, previous);
    map.environment = nullptr;
    EnvDestroy(env);
}

// The map's components ---------------------------------------------------------------------

TEST_F(EnvTest, LoadedMapCarriesItsEnvironmentAndLightsAndFadesThroughTheMap)
{
    const Bytes& image = File("map.unpacked");
    MapContext* map = MapDataImport(0, u"envmap", uint32_t(image.size()), image.data(), nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->environment, nullptr);
    ASSERT_NE(map->lights, nullptr);
    auto* env = static_cast<EnvContext*>(map->environment);
    EXPECT_EQ(env->volumes.Count(), 8u);
    // The name is an index in the chunk, so finding the right text shows that the map handed its
    // own dependency names to the environment import.
    EXPECT_EQ(Narrow(env->volumes[0]->s.clouds.texture), "cloudA.tex");
    const auto* lights = static_cast<MapLights*>(map->lights);
    ASSERT_EQ(lights->records.Count(), 1u);
    // Byte 160 gives 37.5 - 30 = 7.5.
    EXPECT_EQ(lights->records[0].intensity, 160.0f * 0.234375f - 30.0f);

    void* const previous = PropGetSlot(MAP_SLOT);
    PropSetSlot(MAP_SLOT, map);
    const float bFog = env->volumes[1]->s.fog.start;
    // Takes no map argument: the fade reaches this environment only because the slot was set
    // above.
    MapEnvFade(10, 11, 2.0f);
    EXPECT_EQ(env->volumes[0]->s.fog.start, bFog);
    // The sun light records through the map: kind 1 the default record's
    // group as written, kind 0 the effective one.
    EnvSunLight sun{};
    env->effective.sun.angle = 0.25f;  // tell the two records apart
    env->def.s.sun.angle = 0.75f;
    ASSERT_TRUE(MapGetSunLight(1, &sun));
    EXPECT_EQ(sun.angle, 0.75f);
    EXPECT_EQ(sun.intensity, env->def.s.sun.intensity);
    ASSERT_TRUE(MapGetSunLight(0, &sun));
    EXPECT_EQ(sun.angle, 0.25f);
    EXPECT_EQ(sun.colour2[1], env->effective.sun.colour2[1]);
    // With no current map the query has to return false and also clear the caller's record, which
    // is why an angle of 5 is planted first.
    PropSetSlot(MAP_SLOT, nullptr);
    sun.angle = 5;
    EXPECT_FALSE(MapGetSunLight(1, &sun));
    EXPECT_EQ(sun.angle, 0.0f);
    PropSetSlot(MAP_SLOT, previous);
    MapDataDestroy(map);
}

} // namespace
