// Footprints and the travel trail over stand-ins of the map's ground and the
// graphics engine's vertex sets: the cuts along the terrain grid (checked
// with shapely), the placing rules, the cells' vertex ring and eviction, the
// surface rows and the trail marks.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvFootprintCore.h"
#include "Engine/Agent/AvFootprintPlace.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/FootprintTests/AvFootprintFakes.h"
#include "TestSupport/KvTest.h"

namespace {

const float kMap[4] = {-20000, -20000, 40000, 30000};

class FootprintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FootFake() = FootprintFakeWorld{};
        FootprintStartWith(kMap, 0);
    }
    void TearDown() override { FootprintShutdown(); }
    static void Step(float x, float y, uint32_t code = 0, float scale = 1.0f)
    {
        FootprintPlace(x, y, 0, Vec3{x, y, 0}, Vec2{1, 0}, scale, code);
    }
    static FootprintCellState Cell(float x, float y)
    {
        FootprintCellState st{};
        EXPECT_TRUE(FootprintCellInspect(int32_t(std::floor(x / 3072)), int32_t(std::floor(y / 3072)), &st));
        return st;
    }
};

TEST_F(FootprintTest, CutsCoverTheQuadAndEachLiesOnOneTerrainTriangle)
{
    struct Case {
        float x, y, fx, fy, scale;
        uint32_t triangles;  // 0: not checked
    };
    const Case cases[] = {
        {48, 20, 1, 0, 1.0f, 2},            // inside one square, off its diagonal: one quad
        {48, 48, 1, 0, 1.0f, 4},            // inside one square, cut by its diagonal into two quads
        {80, 20, 0, 1, 1.0f, 0},            // inside one square but near its edge
        {96, 96, 1, 0, 1.0f, 0},            // on a grid corner
        {100, 190, 0.6f, 0.8f, 3.0f, 0},    // crossing grid lines, turned
        {-500, 300, -0.8f, 0.6f, 6.0f, 0},  // large, negative coordinates
        {1000.5f, -96.2f, 0.70710677f, 0.70710677f, 2.0f, 0},
    };
    std::string input;
    std::vector<std::vector<FootprintVertex>> all;
    for (const Case& c : cases) {
        std::vector<FootprintVertex> v;
        std::vector<uint16_t> idx;
        FootprintBuildQuad(Vec3{c.x, c.y, 0}, Vec3{0, 0, -1}, Vec3{c.fx, c.fy, 0}, c.scale, 0, 0, 0, 0, &v, &idx);
        ASSERT_EQ(idx.size() % 3, 0u);
        if (c.triangles) EXPECT_EQ(idx.size() / 3, c.triangles) << c.x << " " << c.y;
        // Every vertex sits at the terrain's altitude less 1.
        for (const FootprintVertex& p : v)
            EXPECT_NEAR(p.z, FootFake().ax * p.x + FootFake().ay * p.y + FootFake().c - 1.0f, 1e-3f);
        char line[200];
        std::snprintf(line, sizeof line, "Q %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", v[0].x, v[0].y, v[1].x, v[1].y,
                      v[2].x, v[2].y, v[3].x, v[3].y);
        input += line;
        for (size_t t = 0; t < idx.size(); t += 3) {
            std::snprintf(line, sizeof line, "T %.9g %.9g %.9g %.9g %.9g %.9g\n", v[idx[t]].x, v[idx[t]].y,
                          v[idx[t + 1]].x, v[idx[t + 1]].y, v[idx[t + 2]].x, v[idx[t + 2]].y);
            input += line;
        }
        input += "E\n";
    }
    const std::string script = std::string("import sys\nsys.path.insert(0, '") + KV_SOURCE_DIR +
                               "/Engine/Agent/FootprintTests')\nimport av_footprint_oracle\nav_footprint_oracle.main()\n";
    std::istringstream oracle(KvRunPython(script, input));
    for (const Case& c : cases) {
        double quad = 0, unionArea = 0, symDiff = 0, sum = 0, outside = 0;
        ASSERT_TRUE(oracle >> quad >> unionArea >> symDiff >> sum >> outside);
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
        EXPECT_NEAR(quad, 7.0 * 14.0 * c.scale * c.scale, 1e-2 * c.scale * c.scale);
        EXPECT_NEAR(unionArea, quad, 1e-3 * quad);
        EXPECT_LT(symDiff, 1e-3 * quad);
        EXPECT_NEAR(sum, quad, 1e-3 * quad);  // no overlaps
        EXPECT_LT(outside, 1e-3);
    }
}

TEST_F(FootprintTest, PlacingRules)
{
    Step(100, 100);
    EXPECT_EQ(Cell(100, 100).footprints, 1u);
    // Less than 3 units from the last accepted step (of any character).
    Step(102, 101);
    EXPECT_EQ(Cell(100, 100).footprints, 1u);
    Step(103.5f, 100);
    EXPECT_EQ(Cell(100, 100).footprints, 2u);
    // Surfaces that keep no prints.
    for (uint32_t s : {8u, 12u, 28u, 40u}) {
        FootFake().surface = s;
        Step(500.0f + float(s) * 10, 100);
        EXPECT_EQ(Cell(100, 100).footprints, 2u) << s;
    }
    FootFake().surface = 0;
    // Off the terrain (plane 1) and near the border.
    FootprintPlace(900, 100, 1, Vec3{900, 100, 0}, Vec2{1, 0}, 1, 0);
    EXPECT_EQ(Cell(100, 100).footprints, 2u);
    Step(kMap[0] + 6.9f, 100);
    Step(100, kMap[3] - 6.9f);
    EXPECT_EQ(FootprintCellCount(), 1u);
    Step(kMap[0] + 7.1f, 100);
    EXPECT_EQ(FootprintCellCount(), 2u);
}

TEST_F(FootprintTest, SurfaceRowsByMode)
{
    struct Case {
        uint32_t surface;
        bool detailed;
        uint32_t row;
        float scale;
    };
    const Case cases[] = {
        {48, true, 1, 4.0f}, {48, false, 0, 1.0f}, {24, true, 0, 0.1f}, {24, false, 0, 1.0f},
        {4, false, 1, 1.0f}, {44, true, 0, 0.15f}, {52, true, 0, 1.0f}, {0, true, 0, 0.0f},
    };
    for (const Case& c : cases) {
        uint32_t row = 9;
        float scale = -1;
        FootprintSurfaceLook(c.surface, c.detailed, &row, &scale);
        EXPECT_EQ(row, c.row) << c.surface << " " << c.detailed;
        EXPECT_FLOAT_EQ(scale, c.scale) << c.surface << " " << c.detailed;
    }
    // The texture row shows in the v coordinates of a placed print.
    FootFake().surface = 48;
    Step(300, 300);
    EXPECT_EQ(FootFake().layerOp, 14u);
    EXPECT_EQ(FootFake().fromData, "");
    const std::vector<float>& simple = *FootFakeVertices(FootprintCellVertexSet(0, 0));
    ASSERT_GE(simple.size(), 20u);
    EXPECT_EQ(simple[4], 0.0f);   // row 0: front v 0
    EXPECT_EQ(simple[14], 0.5f);  // back v 0.5
    FootprintStartWith(kMap, 4096 | 1048576);
    ASSERT_TRUE(FootprintIsDetailed());
    EXPECT_EQ(FootFake().fromData, "AMAT");
    Step(300, 300);
    const std::vector<float>& detailed = *FootFakeVertices(FootprintCellVertexSet(0, 0));
    EXPECT_EQ(FootFakeFormat(FootprintCellVertexSet(0, 0)), 309u);
    ASSERT_GE(detailed.size(), 56u);
    EXPECT_EQ(detailed[13], 0.5f);  // row 1: front v 0.5
    EXPECT_EQ(detailed[14 * 2 + 13], 1.0f);
    FootprintStartWith(kMap, 4096 | 1048576 | 128);
    EXPECT_FALSE(FootprintIsDetailed());
}

TEST_F(FootprintTest, AReplayedWalkLeavesTheSamePrintsWhateverTheSharedGeneratorDrew)
{
    // The same walk twice (each from the module's start), the second with the
    // shared generator reseeded and drawn from between the footfalls as other
    // modules do, a different number of times before each step.
    const auto walk = [](bool drawBetween) {
        FootprintStartWith(kMap, 0);
        RandomSeed(drawBetween ? 977u : 5u);
        for (int i = 0; i < 40; ++i) {
            if (drawBetween)
                for (int k = 0; k < i % 7 + 1; ++k) (void)RandomGet();
            Step(30.0f + 13.7f * float(i), 200.0f + float(i % 2) * 9.0f, 2 + uint32_t(i % 2));
        }
        return *FootFakeVertices(FootprintCellVertexSet(0, 0));
    };
    const std::vector<float> first = walk(false);
    const std::vector<float> second = walk(true);
    ASSERT_GE(first.size(), 40u * 4 * 5);
    EXPECT_EQ(first, second);
    // The prints still vary: both of a shoe's prints in the texture show up
    // (the corners' u: 0 to 0.25 for the first, 0.25 to 0.5 for the second).
    std::set<float> us;
    for (size_t v = 0; v + 5 <= first.size(); v += 5) us.insert(first[v + 3]);
    EXPECT_TRUE(us.count(0.0f) && us.count(0.5f)) << testing::PrintToString(us);
}

TEST_F(FootprintTest, FullCellOverwritesItsOldestPrints)
{
    FootprintCellState prev{}, st{};
    bool wrapped = false;
    float x = 10;
    for (int i = 0; i < 400 && !wrapped; ++i, x += 20) {
        Step(x, 78, 2);
        st = Cell(10, 78);
        if (i > 0 && st.vertices == prev.vertices) wrapped = true;
        else prev = st;
    }
    ASSERT_TRUE(wrapped);
    EXPECT_LE(st.vertices, 512u);
    EXPECT_GT(prev.vertices, 500u);
    EXPECT_LE(st.footprints, prev.footprints);
    EXPECT_GT(st.cursor, 0u);
    const std::vector<uint16_t>& indices = *FootFakeIndices(FootprintCellVertexSet(0, 0));
    ASSERT_EQ(indices.size(), st.indices);
    for (uint16_t i : indices) EXPECT_LT(i, st.vertices);
    // The newest print (at least two triangles) uses the slots the ring's
    // cursor has passed: the oldest prints' vertices.
    for (size_t i = indices.size() - 6; i < indices.size(); ++i) EXPECT_LT(indices[i], st.cursor);
}

TEST_F(FootprintTest, TheCellBeyondTwoFiftySixEvictsTheLeastRecentlyUsed)
{
    const auto at = [](int i, int j) { return Vec3{-19900.0f + 3072.0f * float(i), -19900.0f + 3072.0f * float(j), 0}; };
    const auto exists = [&](int i, int j) {
        FootprintCellState st{};
        const Vec3 p = at(i, j);
        return FootprintCellInspect(int32_t(std::floor(p.x / 3072)), int32_t(std::floor(p.y / 3072)), &st);
    };
    int made = 0;
    for (int j = 0; j < 16 && made < 256; ++j)
        for (int i = 0; i < 19 && made < 256; ++i, ++made) Step(at(i, j).x, at(i, j).y);
    ASSERT_EQ(FootprintCellCount(), 256u);
    // Drawing around the first cell makes it and its neighbours recent.
    TArray<HHandle> list;
    FootprintDrawAround(at(0, 0), &list);
    EXPECT_EQ(list.Count(), 4u);
    list.Free();
    const Vec3 p = at(18, 15);
    Step(p.x, p.y);
    EXPECT_EQ(FootprintCellCount(), 256u);
    EXPECT_TRUE(exists(0, 0));
    EXPECT_TRUE(exists(1, 0));
    EXPECT_FALSE(exists(2, 0));
    EXPECT_TRUE(exists(3, 0));
    EXPECT_TRUE(exists(18, 15));
}

TEST_F(FootprintTest, TrailMarks)
{
    const float rect[4] = {-1000, -500, 4000, 3000};
    FootprintStartWith(rect, 0);
    uint32_t w = 0, h = 0;
    const uint16_t* cells = AvGetTrailGrid(&w, &h);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(w, uint32_t(std::floor(5000 / 1152.0)) + 1);
    EXPECT_EQ(h, uint32_t(std::floor(3500 / 1152.0)) + 1);
    // (x - x0) / 1152 = 1.5 -> cell 1, sub-x floor(0.5 x 63) = 31; y: 0.25 -> 15.
    FootprintTrailMark(Vec3{-1000 + 1.5f * 1152, -500 + 0.25f * 1152, 0});
    EXPECT_EQ(cells[1], 0x8000 | 15 << 6 | 31);
    // Within 1152 of that mark, in the next cell: left unmarked.
    FootprintTrailMark(Vec3{-1000 + 2.4f * 1152, -500 + 0.3f * 1152, 0});
    EXPECT_EQ(cells[2], 0);
    // Farther than 1152: marked.
    FootprintTrailMark(Vec3{-1000 + 2.9f * 1152, -500 + 0.3f * 1152, 0});
    EXPECT_NE(cells[2], 0);
    // Outside the map: nothing; the pair of the state agrees.
    FootprintTrailMark(Vec3{4000, 0, 0});
    FootprintTrailMark(Vec3{-1001, 0, 0});
    uint32_t pair[2] = {0, 0};
    EXPECT_EQ(AvFootprintGetState(pair), cells);
    EXPECT_EQ(pair[0], w);
    EXPECT_EQ(pair[1], h);
    uint32_t marked = 0;
    for (uint32_t i = 0; i < w * h; ++i) marked += cells[i] != 0;
    EXPECT_EQ(marked, 2u);
}

} // namespace
