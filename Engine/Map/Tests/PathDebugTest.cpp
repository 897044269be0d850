// The path maps' debug displays over path maps written by
// Tools/PathChunk.py and the recording graphics fakes (Tests/EnvFakes.cpp):
// the wall quads trace the walkable area's outline (their total length is
// the polygons' perimeter, computed by shapely) 100 units above and below
// the ground, obstacles become cylinders, large outlines split into pieces
// below 60,000 indices, the model toggles; the flood mask's size and the
// debug texture's pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Map/PathDebug.h"
#include "Engine/Map/PathData.h"
#include "Engine/Map/Tests/EnvFakes.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace pathdebugtest_kit {

using trntest::Bytes;

const uint32_t kKeys[4] = {1, 2, 3, 4};

struct FinderDeleter {
    void operator()(PathFinder* f) const
    {
        if (f)
            PathDestroy(f);
    }
};
using Finder = std::unique_ptr<PathFinder, FinderDeleter>;

// Writes OUT/<name>.bin (the unpacked Path chunk of desc over rect) and
// prints the walkable area's outline length.
const char kScript[] = R"PY(
import PathChunk as P
from shapely.geometry import Polygon
rect = [-3072, -3072, 3072, 3072]
square = {'maps': [{'polygons': [[[-1000, -1000], [1000, -1010], [1000, 1000], [-1000, 1000]],
                                 [[-200, -300], [250, -310], [260, 200], [-190, 210]]],
                    'seeds': [[-800, -800]]}],
          'obstacles': [[600, 600, 40], [-600, 500, 0], [2900, 2900, 30]]}
holes = P.holes_description(3, 13, rect)
holes['maps'][0]['seeds'] = [[-3000, -3000]]
lengths = {}
for name, desc in (('square', square), ('holes', holes)):
    with open(os.path.join(OUT, name + '.bin'), 'wb') as f:
        f.write(P.Path(desc, rect).stage2())
    rings = desc['maps'][0]['polygons']
    lengths[name] = Polygon(rings[0], rings[1:]).length
print(json.dumps(lengths))
)PY";

class PathDebugTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_run = new trntest::ToolRun(kScript); }
    static void TearDownTestSuite()
    {
        delete s_run;
        s_run = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_run->ok());
        envfake::Reset();
    }
    void TearDown() override { envfake::Reset(); }
    static Finder Load(const char* name)
    {
        const Bytes b = s_run->File(std::string(name) + ".bin");
        return Finder(PathImport(kKeys, uint32_t(b.size()), b.data(), nullptr));
    }
    static double Length(const char* name)
    {
        const std::string text = s_run->Text("stdout.txt");
        const size_t at = text.find(std::string("\"") + name + "\": ");
        return at == std::string::npos ? -1.0 : std::stod(text.substr(at + std::strlen(name) + 4));
    }
    static inline trntest::ToolRun* s_run = nullptr;
};

// The wall quads of every geoset made: their total top-edge length, and
// whether every vertex lies 100 above or below 0 in the pattern of a quad.
struct Quads {
    double length = 0;
    uint32_t quads = 0;
    bool heights = true;
    std::vector<uint32_t> indexCounts;
};

Quads CollectQuads()
{
    Quads q;
    for (const envfake::Call& c : envfake::CallsOf("GrGeosetCreate")) {
        const envfake::Dynaset* d = envfake::DynasetOf(c.handle);
        EXPECT_NE(d, nullptr);
        if (!d)
            continue;
        q.indexCounts.push_back(uint32_t(d->indices.size()));
        const auto* v = reinterpret_cast<const Vec3*>(d->vertices.data());
        const size_t n = d->vertices.size() / sizeof(Vec3);
        for (size_t k = 0; k + 3 < n; k += 4) {
            q.heights = q.heights && v[k].z == 100 && v[k + 1].z == -100 && v[k + 2].z == -100 && v[k + 3].z == 100 &&
                        v[k].x == v[k + 1].x && v[k].y == v[k + 1].y && v[k + 2].x == v[k + 3].x &&
                        v[k + 2].y == v[k + 3].y;
            q.length += std::hypot(double(v[k + 3].x) - v[k].x, double(v[k + 3].y) - v[k].y);
            ++q.quads;
        }
        for (size_t k = 0; k < d->indices.size(); k += 6) {
            const uint16_t b = d->indices[k];
            const uint16_t want[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
            EXPECT_EQ(std::memcmp(&d->indices[k], want, sizeof want), 0);
        }
    }
    return q;
}

TEST_F(PathDebugTest, WallsTraceTheOutlineAndObstaclesBecomeCylinders)
{
    const Finder f = Load("square");
    ASSERT_TRUE(f);
    PathDebugModel(f.get(), 1, 0xFF20C040);
    ASSERT_NE(f->debugModel, nullptr);
    const Quads q = CollectQuads();
    EXPECT_TRUE(q.heights);
    EXPECT_NEAR(q.length, Length("square"), 0.05);
    EXPECT_EQ(q.indexCounts.size(), 1u);
    // One cylinder per obstacle entry of the grid (radius 0 is none).
    const std::vector<envfake::Call> cylinders = envfake::CallsOf("GrBuildCylinderGeoset");
    ASSERT_EQ(cylinders.size(), f->data->obstacles.obstacles.Count());
    ASSERT_FALSE(cylinders.empty());
    for (const envfake::Call& c : cylinders) {
        EXPECT_EQ(c.word, 16u);
        EXPECT_EQ(c.a, -100.0f);
        EXPECT_EQ(c.b, 0.0f);
        EXPECT_TRUE((c.v.x == 600 && c.v.z == 40) || (c.v.x == 2900 && c.v.z == 30));
    }
    // The material is the solid colour's with texture op 7, and the model
    // holds every piece.
    ASSERT_EQ(envfake::CallsOf("GrBuildSolidTexture").size(), 1u);
    EXPECT_EQ(envfake::CallsOf("GrBuildSolidTexture")[0].word, 0xFF20C040u);
    ASSERT_EQ(envfake::CallsOf("GrMaterialCreate").size(), 1u);
    EXPECT_EQ(envfake::CallsOf("GrMaterialCreate")[0].a, 7.0f);
    ASSERT_EQ(envfake::CallsOf("GrModelCreate").size(), 1u);
    EXPECT_EQ(envfake::CallsOf("GrModelCreate")[0].word, 1 + cylinders.size());
    // Drawn while it exists; the toggle's clear flag releases it, the next
    // builds it again.
    TArray<HGrModel> models;
    PathDebugDraw(f.get(), &models);
    EXPECT_EQ(models.Count(), 1u);
    PathDebugModel(f.get(), 0, 0);
    EXPECT_EQ(f->debugModel, nullptr);
    models.Shrink(0);
    PathDebugDraw(f.get(), &models);
    EXPECT_EQ(models.Count(), 0u);
    PathDebugModel(f.get(), 1, 0xFF20C040);
    EXPECT_NE(f->debugModel, nullptr);
}

TEST_F(PathDebugTest, LargeOutlinesSplitIntoPiecesBelow60000Indices)
{
    const Finder f = Load("holes");
    ASSERT_TRUE(f);
    PathDebugModel(f.get(), 1, 0xFFFFFFFF);
    const Quads q = CollectQuads();
    ASSERT_GE(q.indexCounts.size(), 2u);
    for (size_t i = 0; i < q.indexCounts.size(); ++i) {
        EXPECT_LE(q.indexCounts[i], 60000u);
        if (i + 1 < q.indexCounts.size())
            EXPECT_GT(q.indexCounts[i] + 6, 60000u);
    }
    EXPECT_TRUE(q.heights);
    EXPECT_NEAR(q.length, Length("holes"), Length("holes") * 1e-5);
}

TEST_F(PathDebugTest, AFinderWithoutPathMapsShowsNothing)
{
    Finder f(PathCreate(kKeys));
    ASSERT_TRUE(f);
    PathDebugModel(f.get(), 1, 0xFFFFFFFF);
    EXPECT_EQ(f->debugModel, nullptr);
    EXPECT_TRUE(envfake::g_calls.empty());
    const float rect[4] = {0, 0, 1000, 500};
    uint32_t columns = 0, rows = 0;
    TArray<uint8_t> mask;
    EXPECT_FALSE(PathDebugFlood(f.get(), rect, &columns, &rows, &mask));
    EXPECT_EQ(columns, 10u);   // 10.4 rounded
    EXPECT_EQ(rows, 5u);       // 5.2
    ASSERT_EQ(mask.Count(), 50u);
    for (uint8_t m : mask)
        EXPECT_EQ(m, 1);
}

TEST(PathDebugTexture, CellsBecomeRedOfTheirCoverage)
{
    uint32_t side = 0;
    TArray<uint16_t> pixels;
    // At equal size: 0x7800 per non-zero cell, 0 per zero cell.
    const uint8_t square[16] = {1, 0, 1, 1, 0, 0, 0, 0, 2, 1, 0, 1, 1, 1, 1, 0};
    PathDebugTexturePixels(4, 4, square, &side, &pixels);
    ASSERT_EQ(side, 4u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pixels[i], square[i] ? 0x7800 : 0) << i;
    // Resampled: uniform masks stay uniform, a = 255 gives red 15.
    const std::vector<uint8_t> ones(5 * 3, 1), zeros(5 * 3, 0);
    PathDebugTexturePixels(5, 3, ones.data(), &side, &pixels);
    ASSERT_EQ(side, 8u);
    ASSERT_EQ(pixels.Count(), 64u);
    for (uint16_t p : pixels)
        EXPECT_EQ(p, 0x7800);
    PathDebugTexturePixels(5, 3, zeros.data(), &side, &pixels);
    for (uint16_t p : pixels)
        EXPECT_EQ(p, 0);
    // One row of two cells fills a square of two: each column keeps its
    // cell's value.
    const uint8_t row[2] = {1, 0};
    PathDebugTexturePixels(2, 1, row, &side, &pixels);
    ASSERT_EQ(side, 2u);
    EXPECT_EQ(pixels[0], 0x7800);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[2], 0x7800);
    EXPECT_EQ(pixels[3], 0);
}

} // namespace pathdebugtest_kit
