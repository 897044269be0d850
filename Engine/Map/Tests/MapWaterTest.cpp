// The water: the form choice against capabilities and refused materials,
// visibility and the reflection flag, the reflection target's size, the
// waves, the generated falloff, glint and bump textures and the disc
// against the model of water_model.py, and the Water chunk's quality and
// frame names on maps written by Tools/MapWrite.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Values: wave height, pattern scale, bump scale, bump scroll, surface
// scale, surface scroll, pattern strength, specular strength, glint scale.
struct FormCase {
    const char* name;
    // These three go into slots 2, 6 and 7 of the nine surface values; the test fixes the other
    // slots, so only these, the capabilities and the refusals decide a row's form.
    float bumpScale, patternStrength, specular;
    uint32_t caps;
    uint32_t refused;   // bit f: the device refuses form f's material
    uint32_t form;
};

// The refused masks count bits from form 0: 3u << 3 is 0x18, bits 3 and 4, so a surface that wants
// form 4 drops past 3 to 2. 0x1E sets bits 1 to 4, which leaves form 0, the one that needs no
// material accepted.
const FormCase kForms[] = {
    {"pattern without shaders, no bump", 0, 0.5f, 0, 0x10000, 0, 2},
    {"pattern without shaders, bump", 3, 0.5f, 0, 0x10000, 0, 2},
    {"no capabilities", 3, 0.5f, 1, 0, 0, 0},
    {"no capabilities, plain", 0, 0, 0, 0, 0, 0},
    {"glint", 0, 0.5f, 1, 0x111000, 0, 4},
    {"shader", 0, 0.5f, 0, 0x111000, 0, 3},
    {"one shader bit is not enough", 0, 0.5f, 1, 0x11000, 0, 2},
    {"bump", 2, 0, 0, 0x111000, 0, 2},
    {"animated", 0, 0, 0, 0x111000, 0, 1},
    {"glint refused", 0, 0.5f, 1, 0x111000, 1u << 4, 3},
    {"glint and shader refused", 0, 0.5f, 1, 0x111000, 3u << 3, 2},
    {"everything refused", 0, 0.5f, 1, 0x111000, 0x1E, 0},
};

// The callback answers true when the device accepts the material, so the refusal bit is inverted.
// The user pointer carries the current row.
bool Refuse(uint32_t form, void* user)
{
    auto* c = static_cast<const FormCase*>(user);
    // The shift binds tighter than the mask: with refused 0x18 and form 4, 0x18 >> 4 is 1, & 1
    // gives 1, and the result is false.
    return !(c->refused >> form & 1u);
}

TEST(MapWaterTest, FormsFollowCapabilitiesAndRefusals)
{
    for (const FormCase& c : kForms) {
        SCOPED_TRACE(c.name);
        const float values[9] = {1, 1, c.bumpScale, 0, 1, 0, c.patternStrength, c.specular, 1};
        // Indexed by form and changed in two steps: the capabilities clear entries first, then the
        // choice clears each form whose material is refused. The order matters, since the choice
        // reads what the capabilities left.
        bool available[5] = {true, true, true, true, true};
        MapWaterApplyCaps(c.caps, available);
        const uint32_t form =
            MapWaterChooseForm(MapWaterWantedForm(values), available, Refuse, const_cast<FormCase*>(&c));
        // Refused forms above the wanted one are skipped in the loop below, because the choice
        // starts at the wanted form and goes down.
        EXPECT_EQ(form, c.form);
        // A refused form stays unavailable.
        for (uint32_t f = 1; f <= 4; ++f)
            if ((c.refused >> f & 1u) && f <= MapWaterWantedForm(values))
                EXPECT_FALSE(available[f]) << f;
    }
}

TEST(MapWaterTest, VisibilityAndReflectionFlag)
{
    struct Case {
        uint32_t form, absorption, surface;
        bool visible;
        uint32_t flag;
    };
    // The top byte of each colour decides. Both zero means invisible, and 0x01 in one is enough to
    // be seen. In the rows for forms 2 and 3 the flag is set unless the surface's top byte is
    // 0xFF; the rows for forms 0 and 1 expect no flag.
    const Case cases[] = {
        {2, 0x00102030, 0x00405060, false, 0}, {4, 0x00102030, 0x00405060, false, 0},
        {2, 0x01102030, 0x00405060, true, 1},  {2, 0x80102030, 0xFF405060, true, 0},
        {0, 0x80102030, 0x80405060, true, 0},  {1, 0x00102030, 0x80405060, true, 0},
        {3, 0xFF102030, 0xFE405060, true, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapWaterVisible(c.absorption, c.surface), c.visible) << c.form << " " << std::hex << c.absorption;
        EXPECT_EQ(MapWaterReflectionFlag(c.form, c.absorption, c.surface), c.flag) << c.form;
    }
}

TEST(MapWaterTest, ReflectionTargetSizes)
{
    struct Case {
        uint32_t quality, memory, w, h, tw, th;
    };
    // The small value is one below 0x4000000, and a row with exactly 0x4000000 expects the full
    // size, so the limit itself still counts as enough memory.
    const uint32_t big = 0x8000000, small = 0x3FFFFFF;
    // Each side falls to the power of two strictly below it, so 1280x1024 gives 1024x512. Low
    // quality or little memory halves both. The height is held to the width (300x1000 gives
    // 256x256) and the width to eight times the height (4096x40 gives 256x32).
    const Case cases[] = {
        {1, big, 1280, 1024, 1024, 512}, {0, big, 1280, 1024, 512, 256}, {1, big, 640, 480, 512, 256},
        {1, small, 1280, 1024, 512, 256}, {1, 0x4000000, 1280, 1024, 1024, 512}, {1, big, 1, 600, 0, 0},
        {1, big, 300, 1000, 256, 256},    {1, big, 4096, 40, 256, 32},           {0, big, 2, 2, 1, 1},
    };
    for (const Case& c : cases) {
        // The start value 99 is no expected size, so the row that expects 0 by 0 also shows that
        // both outputs were written.
        uint32_t w = 99, h = 99;
        MapWaterTargetSize(c.quality, c.memory, c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.tw) << c.w << "x" << c.h << " q" << c.quality;
        EXPECT_EQ(h, c.th) << c.w << "x" << c.h << " q" << c.quality;
    }
}

TEST(MapWaterTest, SurfaceFollowsTheThreeWaves)
{
    // The wave phases are shared by the whole process, so the test resets them before it starts
    // and again at the end, lest another test begin in mid-wave.
    MapWaterWavesReset();
    EXPECT_EQ(MapWaterSurfaceZ(40, 3), -40.0f);
    // Steps of 0.1 s for 30 s: each phase grows by 2 pi / T per second,
    // wrapped at 2 pi.
    double t = 0;
    for (int i = 1; i <= 300; ++i) {
        MapWaterWavesStep(0.1f);
        t += 0.1;
        // With height 3 the factor is 6, so the waves reach 4.5, 3 and 1.5 and the surface stays
        // within 9 of -40. The 30 seconds exceed the longest period, 21.96, so each phase wraps at
        // least once.
        const double want = 2 * 3 * (0.75 * std::sin(2 * M_PI * t / 21.96) + 0.5 * std::sin(2 * M_PI * t / 6.73) +
                                     0.25 * std::sin(2 * M_PI * t / 2.7)) -
                            40;
        ASSERT_NEAR(MapWaterSurfaceZ(40, 3), want, 2e-3) << t;
    }
    MapWaterWavesReset();
}

struct Model {
    Bytes falloff, glint, bump;
    std::vector<std::vector<double>> disc;
    bool ok = false;
};

const Model& WaterModel()
{
    // The static local runs the Python model once, at first use, and the tests that need it share
    // the result. Each must check ok before it trusts the other fields.
    static const Model m = [] {
        trntest::ToolRun run(std::string("sys.path.insert(0, '") + KV_SOURCE_DIR +
                             "/Engine/Map/Tests')\nimport water_model\nwater_model.main(OUT)\n");
        Model r;
        r.ok = run.ok();
        r.falloff = run.File("falloff.bin");
        r.glint = run.File("glint.bin");
        r.bump = run.File("bump.bin");
        std::istringstream in(run.Text("disc.txt"));
        std::string line;
        // Each line becomes one row: row 0 holds the vertex and index counts, row 1 the index
        // list.
        while (std::getline(in, line)) {
            std::istringstream row(line);
            std::vector<double> values;
            double v;
            while (row >> v)
                values.push_back(v);
            r.disc.push_back(values);
        }
        return r;
    }();
    return m;
}

TEST(MapWaterTest, GeneratedTexturesMatchTheModel)
{
    const Model& m = WaterModel();
    ASSERT_TRUE(m.ok);
    Bytes falloff, glint, bump;
    // The levels run 256x4, 128x2, 64x1, 32x1 and so on. The max keeps the height at 1 while the
    // width still shrinks, and the break comes after the 1x1 level is stored, so that level is
    // part of the comparison.
    for (uint32_t w = 256, h = 4;; w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) {
        Bytes level(w * h);
        MapWaterFalloffLevel(w, h, level.data());
        falloff.insert(falloff.end(), level.begin(), level.end());
        if (w == 1 && h == 1)
            break;
    }
    double factor = 1;
    for (uint32_t s = 256;; s /= 2) {
        Bytes level(s * s);
        MapWaterGlintLevel(s, s, level.data());
        glint.insert(glint.end(), level.begin(), level.end());
        // Two signed bytes a texel; they are stored as unsigned below so that they compare with
        // the file's raw bytes, -1 as 255.
        std::vector<int8_t> pairs(2 * s * s);
        MapWaterBumpLevel(s, s, factor, pairs.data());
        for (int8_t p : pairs)
            bump.push_back(uint8_t(p));
        // Each smaller level gets flatter bumps: the factor is 1 at 256, 0.75 at 128 and about 0.1
        // at 1x1. The model must use the same sequence.
        factor *= 0.75;
        if (s == 1)
            break;
    }
    EXPECT_EQ(falloff, m.falloff);
    EXPECT_EQ(glint, m.glint);
    EXPECT_EQ(bump, m.bump);
    // Not trivial: the falloff starts at 255 and the glint peaks in the
    // middle.
    EXPECT_EQ(falloff[0], 255);
    EXPECT_EQ(glint[128 * 256 + 128], 255);
}

TEST(MapWaterTest, DiscOfRingsAroundTheCentre)
{
    const Model& m = WaterModel();
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.disc.size(), 2u);
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    MapWaterDisc(30000, &vertices, &indices);
    // Six floats a vertex, one centre and 16 rings of 24: 385 vertices.
    EXPECT_EQ(vertices.size(), 6u * (1 + 16 * 24));
    EXPECT_EQ(double(vertices.size() / 6), m.disc[0][0]);
    ASSERT_EQ(indices.size(), 2142u);
    ASSERT_EQ(double(indices.size()), m.disc[0][1]);
    for (size_t i = 0; i < indices.size(); ++i)
        ASSERT_EQ(double(indices[i]), m.disc[1][i]) << i;
    // Ring k lies at (k / 15)^2 of the radius, every normal points up.
    for (uint32_t k = 0; k < 16; ++k) {
        // Skips the centre vertex and takes the sixth vertex of ring k. Ring 0 has radius 0 and so
        // lies on the centre; ring 3 lies at 9 / 225 of 30000, which is 1200.
        const float* v = &vertices[6 * (1 + 24 * k + 5)];
        EXPECT_NEAR(std::hypot(v[0], v[1]), float(k * k) / 225.0f * 30000.0f, 0.05f) << k;
        EXPECT_EQ(v[5], -1.0f);
    }
}

// The script's own assert on the body lengths (0, 4 or 5 bytes) makes sure each map really holds
// the malformed or empty chunk its name promises.
const char kWaterMaps[] = R"PY(
import MapWrite as M
base = {'params': {'rect': [-3072, -3072, 3072, 3072], 'flags': 0x03000000, 'keys': [1, 2, 3, 4]}}
frames = ['water%02d.dds' % i for i in range(32)]
maps = {
    'empty': ({}, frames),
    'high': ({'version': 1, 'quality': 1}, frames),
    'low': ({'version': 1, 'quality': 0}, frames),
    'v2': ({'version': 2, 'quality': 1}, frames),
    'short': ({'version': 1, 'quality': 1, 'short': True}, frames),
    'fewnames': ({}, frames[:31]),
}
for name, (water, names) in maps.items():
    data = M.Map(dict(base, water=water, deps={'6': names})).unpacked()
    body = M.read(data)[M.chunk_id(2, 6)]
    assert len(body) == {'empty': 0, 'fewnames': 0, 'short': 4}.get(name, 5)
    open(os.path.join(OUT, name + '.map'), 'wb').write(data)
)PY";

TEST(MapWaterTest, ChunkQualityAndFrameNames)
{
    trntest::ToolRun run(kWaterMaps);
    ASSERT_TRUE(run.ok()) << "python3, Tools/MapWrite.py";
    struct Case {
        const char* name;
        uint32_t quality;
        size_t frames;
    };
    // Only a complete version 1 chunk has its quality read. An empty one means quality 1, while
    // another version or a short body means 0 and still keeps the names. With 31 names instead of
    // 32 the whole list is dropped.
    const Case cases[] = {{"empty", 1, 32}, {"high", 1, 32}, {"low", 0, 32},
                          {"v2", 0, 32},    {"short", 0, 32}, {"fewnames", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = run.File(std::string(c.name) + ".map");
        MapContext* map = MapDataImport(0, u"water", uint32_t(b.size()), b.data(), nullptr);
        ASSERT_NE(map, nullptr);
        const auto* water = static_cast<const EnvWater*>(map->water);
        ASSERT_NE(water, nullptr);
        EXPECT_EQ(water->quality, c.quality);
        // Must stop the test on a mismatch, since frame 31 is read next.
        ASSERT_EQ(water->frames.size(), c.frames);
        if (c.frames)
            EXPECT_EQ(water->frames[31], u"water31.dds");
        MapDataDestroy(map);
    }
    // A water made without a chunk is of low quality.
    EnvWater* plain = MapWaterCreate();
    EXPECT_EQ(plain->quality, 0u);
    EXPECT_TRUE(plain->frames.empty());
    MapWaterDestroy(plain);
}

} // namespace
