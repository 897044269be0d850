// The visibility grids: the window over many camera positions, the recast
// and cache rules (counted terrain reads and casts), the horizon rule
// against the numpy model of vis_model.py (a wall, a lake, a map narrower
// than the window, VisData towers with the switch on and off), the frustum
// step over scripted spans, the pyramid's OR rule on random grids and the
// VisData chunk's decoding and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Gr/GrCull.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool Bit(const uint32_t* grid, uint32_t words, uint32_t row, uint32_t column)
{
    return grid[row * words + column / 32] >> (column % 32) & 1u;
}

std::string CastText(uint32_t set)
{
    std::string out;
    const uint32_t* grid = MapVisGetCast(set);
    for (uint32_t r = 0; r < MAP_VIS_SIDE; ++r) {
        for (uint32_t c = 0; c < MAP_VIS_SIDE; ++c)
            out += Bit(grid, MAP_VIS_ROW_WORDS, r, c) ? '1' : '0';
        out += '\n';
    }
    return out;
}

// A terrain of blocks x blocks chunks whose heights come from a row-major
// float32 file of (32 blocks + 1)^2 vertices. The map's rectangle starts at
// the terrain's min-x, max-y corner and spans columns x rows cells (by
// default the whole terrain; fewer when the map's far edges cut blocks, as
// the terrain is allocated in whole blocks).
struct Terrain {
    float rect[4];
    ITerrain* t = nullptr;
    Terrain(uint32_t blocks, const Bytes& heights, uint32_t columns = 0, uint32_t rows = 0)
    {
        const float side = float(blocks) * 3072.0f;
        rect[0] = -side / 2;
        rect[3] = side / 2;
        rect[2] = rect[0] + float(columns ? columns : blocks * 32) * 96.0f;
        rect[1] = rect[3] - float(rows ? rows : blocks * 32) * 96.0f;
        const float whole[4] = {-side / 2, -side / 2, side / 2, side / 2};
        t = TrnAllocate(whole, 0, blocks * 32, blocks * 32);
        const uint32_t n = blocks * 32 + 1;
        EXPECT_EQ(heights.size(), size_t(n) * n * 4);
        if (heights.size() != size_t(n) * n * 4)
            return;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                std::memcpy(TrnGridAt(&t->maps.heights, x, y), &heights[(size_t(y) * n + x) * 4], 4);
    }
    ~Terrain() { TrnDestroy(t); }
};

class MapVisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MapVisReset();
        if (!MapVisDataEnabled())
            MapVisToggleData();
        MapVisSetSpanSource(nullptr);
    }
    void TearDown() override { MapVisSetSpanSource(nullptr); }
};

// The python side: heights of a (32 blocks + 1)^2 vertex grid from an
// expression in x and y (vertex column and row), the two cast grids for a
// camera and plane, with optional high-bound overrides.
struct Scene {
    uint32_t blocks;
    std::string heights;     // numpy expression of X (columns) and Y (rows)
    float x, y, z, plane;
    std::string overrides;   // python dict literal {(row, col): height}
    uint32_t columns = 0, rows = 0;   // the map's cells when fewer than the terrain's
};

struct SceneRun {
    Bytes heights;
    std::string set0, set1;
    bool ok;
};

SceneRun RunScene(const Scene& s)
{
    std::ostringstream script;
    script.precision(9);
    script << "sys.path.insert(0, '" << KV_SOURCE_DIR << "/Engine/Map/Tests')\nimport vis_model as V\n"
           << "n = " << s.blocks * 32 + 1 << "\nY, X = np.mgrid[0:n, 0:n].astype(np.float32)\n"
           << "H = (" << s.heights << ").astype(np.float32)\n"
           << "open(OUT + '/h.bin', 'wb').write(H.tobytes())\n"
           << "side = " << s.blocks * 3072.0f << "\nrect = (-side / 2, side / 2 - "
           << (s.rows ? s.rows : s.blocks * 32) * 96.0f << ", -side / 2 + " << (s.columns ? s.columns : s.blocks * 32) * 96.0f
           << ", side / 2)\n"
           << "hi, lo, lowest, cam = V.bounds(H, rect, " << s.x << ", " << s.y << ", 240.0, " << s.overrides
           << ")\nseen = V.cast(hi, lo, lowest, cam, " << s.z << ", " << s.plane << ")\n"
           << "open(OUT + '/s0.txt', 'w').write(V.grid_text(seen[0]))\n"
           << "open(OUT + '/s1.txt', 'w').write(V.grid_text(seen[1]))\n";
    trntest::ToolRun run(script.str());
    return SceneRun{run.File("h.bin"), run.Text("s0.txt"), run.Text("s1.txt"), run.ok()};
}

uint32_t Differences(const std::string& a, const std::string& b)
{
    uint32_t n = a.size() == b.size() ? 0 : 1000000;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// ---- The window ----

TEST_F(MapVisTest, WindowOnBlocksAroundTheCamera)
{
    std::mt19937 rng(7);
    const float maps[][4] = {{-49152, -49152, 49152, 49152}, {0, 0, 12288, 6144}, {-3072, 1024, 98304, 53248}};
    for (const auto& rect : maps) {
        std::uniform_real_distribution<float> ux(rect[0] - 500, rect[2] + 500), uy(rect[1] - 500, rect[3] + 500);
        for (int i = 0; i < 1000; ++i) {
            const float x = ux(rng), y = uy(rng);
            MapVisWindow w;
            ASSERT_TRUE(MapVisComputeWindow(rect, x, y, &w));
            EXPECT_EQ(w.originColumn % 32, 0);
            EXPECT_EQ(w.originRow % 32, 0);
            EXPECT_GE(w.cameraColumn, 128u);
            EXPECT_LE(w.cameraColumn, 143u);
            EXPECT_GE(w.cameraRow, 128u);
            EXPECT_LE(w.cameraRow, 143u);
            for (int32_t b : w.inside)
                EXPECT_EQ(b % 32, 0);
            // The camera (clamped) lies in its cell of the window.
            const float cx = std::fmin(std::fmax(x, rect[0]), rect[2] - 1), cy = std::fmin(std::fmax(y, rect[1] + 1), rect[3]);
            EXPECT_LE(w.originX + float(w.cameraColumn) * 192.0f, cx + 0.01f);
            EXPECT_GT(w.originX + float(w.cameraColumn + 1) * 192.0f, cx - 0.01f);
            EXPECT_GE(w.originY - float(w.cameraRow) * 192.0f, cy - 0.01f);
            EXPECT_LT(w.originY - float(w.cameraRow + 1) * 192.0f, cy + 0.01f);
        }
    }
}

// ---- The horizon rule against the model ----

struct HorizonCase {
    const char* name;
    Scene scene;
};

// A wall across the map, a lake below the water plane, hills, and a map
// narrower than the window.
const HorizonCase kHorizon[] = {
    {"wall", {17, "np.where((X >= 300) & (X <= 303), -1500.0, -20.0) + 0 * Y", 1000, 700, -150, -2000, "None"}},
    {"lake", {17, "np.where((X - 230) ** 2 + (Y - 300) ** 2 < 900, 120.0, -60.0 - 0.2 * X)", 300, -500, -400, -10,
              "None"}},
    {"hills", {17, "-400.0 * (np.sin(X / 23.0) * np.cos(Y / 31.0) + 1.0)", -2500, 2100, -900, 100, "None"}},
    {"narrow", {4, "-30.0 * np.sin(X / 9.0) + 0 * Y - 40.0", 100, -200, -300, -1000, "None"}},
    // A map of 103 x 146 cells on a terrain of 5 x 5 blocks: its far edges
    // cut blocks (the odd column count leaves a last visibility cell half
    // inside the map), a ridge stands across each cut block and a higher one
    // beyond the map's edges, where no cell is copied.
    {"unaligned",
     {5,
      "np.where((X >= 104) | (Y >= 147), -3000.0, np.where((X >= 96) | (Y >= 138), -700.0,"
      " -50.0 * np.cos(X / 7.0) * np.sin(Y / 11.0) - 60.0))",
      -5000, 5500, -250, -1000, "None", 103, 146}},
};

TEST_F(MapVisTest, HorizonMatchesTheModel)
{
    for (const HorizonCase& c : kHorizon) {
        SCOPED_TRACE(c.name);
        const SceneRun model = RunScene(c.scene);
        ASSERT_TRUE(model.ok);
        Terrain terrain(c.scene.blocks, model.heights, c.scene.columns, c.scene.rows);
        MapVisReset();
        bool rebuilt = false, reflection = false;
        MapVisUpdateOn(terrain.t, terrain.rect, nullptr, c.scene.x, c.scene.y, c.scene.z, c.scene.plane, &rebuilt,
                       &reflection);
        EXPECT_TRUE(rebuilt);
        const std::string set0 = CastText(0), set1 = CastText(1);
        EXPECT_EQ(Differences(set0, model.set0), 0u);
        EXPECT_EQ(Differences(set1, model.set1), 0u);
        EXPECT_EQ(reflection, set1.find('1') != std::string::npos);
    }
}

// The wall hides the cells behind it: a cell beyond the wall at ground
// level is hidden, the same cell without the wall is seen.
TEST_F(MapVisTest, WallHidesTheGroundBehindIt)
{
    const Scene scene = kHorizon[0].scene;
    const SceneRun model = RunScene(scene);
    ASSERT_TRUE(model.ok);
    Terrain terrain(17, model.heights);
    MapVisUpdateOn(terrain.t, terrain.rect, nullptr, scene.x, scene.y, scene.z, scene.plane, nullptr, nullptr);
    // Terrain column 300 is visibility column 150; the camera sits in 133.
    const uint32_t* set0 = MapVisGetCast(0);
    uint32_t hiddenBehind = 0;
    for (uint32_t c = 160; c < 250; ++c)
        hiddenBehind += !Bit(set0, MAP_VIS_ROW_WORDS, 136, c);
    EXPECT_EQ(hiddenBehind, 90u);
    EXPECT_TRUE(Bit(set0, MAP_VIS_ROW_WORDS, 136, 150));
    EXPECT_TRUE(Bit(set0, MAP_VIS_ROW_WORDS, 136, 120));
}

// The debug display of the wall scene: every texel and box follows the
// grids it shows (the bounds and the cast read back through the inspection
// calls): the background outside the map, the red channel on hidden cells,
// blue below the reflection plane; the boxes around the camera's cell in
// its colours.
TEST_F(MapVisTest, DebugDisplayShowsTheGrids)
{
    std::vector<uint16_t> texels(256 * 256);
    std::vector<MapVisDebugBox> boxes;
    MapVisReset();
    EXPECT_FALSE(MapVisDebugImage(texels.data()));
    EXPECT_FALSE(MapVisDebugBoxes(&boxes));
    // A map whose edges cut blocks (cells outside it in the picture) with a
    // wall across it that hides the ground behind.
    Scene scene = kHorizon[4].scene;
    scene.heights = "np.where((X >= 40) & (X <= 42), -1500.0, -20.0) + 0 * Y";
    const SceneRun model = RunScene(scene);
    ASSERT_TRUE(model.ok);
    Terrain terrain(scene.blocks, model.heights, scene.columns, scene.rows);
    MapVisUpdateOn(terrain.t, terrain.rect, nullptr, scene.x, scene.y, scene.z, scene.plane, nullptr, nullptr);
    ASSERT_TRUE(MapVisDebugImage(texels.data()));
    const uint32_t* cast = MapVisGetCast(0);
    uint32_t outside = 0, hidden = 0, under = 0;
    for (uint32_t v = 0; v < 256; ++v)
        for (uint32_t u = 0; u < 256; ++u) {
            float high, low;
            MapVisGetBounds(v + 8, u + 8, &high, &low);
            const uint16_t t = texels[v * 256 + u];
            if (high == MAP_VIS_OUTSIDE) {
                ASSERT_EQ(t, 0x5555) << v << "," << u;
                ++outside;
                continue;
            }
            const bool seen = Bit(cast, MAP_VIS_ROW_WORDS, v + 8, u + 8);
            ASSERT_EQ(t >> 11, seen ? 0 : 31) << v << "," << u;
            ASSERT_EQ(t & 31, low > scene.plane ? 31 : 0) << v << "," << u;
            hidden += !seen;
            under += low > scene.plane;
        }
    EXPECT_GT(outside, 0u);
    EXPECT_GT(hidden, 0u);
    EXPECT_GT(under, 0u);

    ASSERT_TRUE(MapVisDebugBoxes(&boxes));
    MapVisWindow w;
    ASSERT_TRUE(MapVisComputeWindow(terrain.rect, scene.x, scene.y, &w));
    uint32_t red = 0;
    for (const MapVisDebugBox& b : boxes) {
        const int32_t c = int32_t(std::lround((b.low[0] - w.originX) / 192.0f));
        const int32_t r = int32_t(std::lround((w.originY - b.high[1]) / 192.0f));
        ASSERT_LE(std::abs(c - int32_t(w.cameraColumn)), 16);
        ASSERT_LE(std::abs(r - int32_t(w.cameraRow)), 16);
        float high, low;
        MapVisGetBounds(uint32_t(r), uint32_t(c), &high, &low);
        EXPECT_EQ(b.low[2], high);
        EXPECT_EQ(b.high[2], low);
        EXPECT_EQ(b.high[0] - b.low[0], 192.0f);
        const bool camera = uint32_t(r) == w.cameraRow && uint32_t(c) == w.cameraColumn;
        red += camera;
        EXPECT_EQ(b.colour, camera ? 0xFFFF0000u
                            : Bit(cast, MAP_VIS_ROW_WORDS, uint32_t(r), uint32_t(c)) ? 0xFF00FF00u
                                                                                     : 0xFF0000FFu);
    }
    EXPECT_EQ(red, 1u);
    // Every cell of the 33 x 33 square inside the map has its box.
    uint32_t inside = 0;
    for (int32_t r = int32_t(w.cameraRow) - 16; r <= int32_t(w.cameraRow) + 16; ++r)
        for (int32_t c = int32_t(w.cameraColumn) - 16; c <= int32_t(w.cameraColumn) + 16; ++c) {
            float high, low;
            MapVisGetBounds(uint32_t(r), uint32_t(c), &high, &low);
            inside += high != MAP_VIS_OUTSIDE;
        }
    EXPECT_EQ(boxes.size(), inside);
}

// Outside a narrow map the cells hold the outside value; they can be seen
// but nothing beyond them is.
TEST_F(MapVisTest, NarrowMapStopsRaysAtItsEdge)
{
    const SceneRun model = RunScene(kHorizon[3].scene);
    ASSERT_TRUE(model.ok);
    Terrain terrain(4, model.heights);
    MapVisUpdateOn(terrain.t, terrain.rect, nullptr, 100, -200, -300, -1000, nullptr, nullptr);
    MapVisWindow w;
    ASSERT_TRUE(MapVisComputeWindow(terrain.rect, 100, -200, &w));
    const uint32_t* set0 = MapVisGetCast(0);
    const auto inside = [&](int32_t r, int32_t c) {
        const int32_t tc = w.originColumn + 2 * c, tr = w.originRow + 2 * r;
        return tc >= w.inside[0] && tc < w.inside[2] && tr >= w.inside[1] && tr < w.inside[3];
    };
    uint32_t outsideSeen = 0;
    for (int32_t r = 1; r < 271; ++r)
        for (int32_t c = 1; c < 271; ++c) {
            float high, low;
            MapVisGetBounds(uint32_t(r), uint32_t(c), &high, &low);
            if (inside(r, c))
                continue;
            EXPECT_EQ(high, -3.4028235e38f);
            EXPECT_EQ(low, -3.4028235e38f);
            if (!Bit(set0, MAP_VIS_ROW_WORDS, uint32_t(r), uint32_t(c)))
                continue;
            ++outsideSeen;
            bool nextToMap = false;
            for (int32_t dr = -1; dr <= 1; ++dr)
                for (int32_t dc = -1; dc <= 1; ++dc)
                    nextToMap |= inside(r + dr, c + dc);
            EXPECT_TRUE(nextToMap) << r << "," << c;
        }
    EXPECT_GT(outsideSeen, 0u);
}

// ---- Recasting and the block cache ----

TEST_F(MapVisTest, RecastRulesAndCachedBlocks)
{
    Scene scene = kHorizon[2].scene;
    scene.blocks = 20;
    const SceneRun model = RunScene(scene);
    ASSERT_TRUE(model.ok);
    Terrain terrain(20, model.heights);
    bool rebuilt = false;
    const uint32_t reads0 = MapVisBlockReads();
    MapVisUpdateOn(terrain.t, terrain.rect, nullptr, 0, 0, -900, 100, &rebuilt, nullptr);
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(MapVisBlockReads() - reads0, 17u * 17u);
    struct Step {
        const char* what;
        float x, y, z, plane;
        bool recast;
    };
    // Cell (0, 0) of the map spans x 0..192 and y -192..0 in this window.
    const Step steps[] = {
        {"same place", 0, 0, -900, 100, false},
        {"within the cell, sinking", 150, -100, -800, 100, false},
        {"rising by 50", 150, -100, -850, 100, false},
        {"rising by more than 50 since the cast", 150, -100, -951, 100, true},
        {"sinking again", 10, -10, -700, 100, false},
        {"a new plane", 10, -10, -700, 90, true},
        {"the next cell", 200, -10, -700, 90, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const uint32_t casts = MapVisCastCount(), reads = MapVisBlockReads();
        MapVisUpdateOn(terrain.t, terrain.rect, nullptr, s.x, s.y, s.z, s.plane, &rebuilt, nullptr);
        EXPECT_EQ(rebuilt, s.recast);
        EXPECT_EQ(MapVisCastCount() - casts, s.recast ? 1u : 0u);
        EXPECT_EQ(MapVisBlockReads(), reads);
    }
    // One block east: the window moves a block; only the new column of
    // blocks is read. Back again: every block is still cached.
    const uint32_t reads = MapVisBlockReads();
    MapVisUpdateOn(terrain.t, terrain.rect, nullptr, 3100, 0, -700, 90, &rebuilt, nullptr);
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(MapVisBlockReads() - reads, 17u);
    MapVisUpdateOn(terrain.t, terrain.rect, nullptr, 0, 0, -700, 90, &rebuilt, nullptr);
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(MapVisBlockReads() - reads, 17u);
    // A reset drops the cache.
    MapVisReset();
    MapVisUpdateOn(terrain.t, terrain.rect, nullptr, 0, 0, -700, 90, &rebuilt, nullptr);
    EXPECT_EQ(MapVisBlockReads() - reads, 17u + 17u * 17u);
}

// ---- Frustum and pyramids ----

// A wedge of culler rows: row k of the window's 272 spans first + k .. a
// widening range.
int32_t g_wedgeFirstColumn = 0;
bool WedgeSpans(int32_t firstRow, int32_t rows, GrCullSpan* spans)
{
    for (int32_t k = 0; k < rows; ++k) {
        const int32_t row = firstRow + k;
        const int32_t half = (row & 63) + 3;
        spans[k] = (row % 97 == 5) ? GrCullSpan{0, 0}
                                   : GrCullSpan{g_wedgeFirstColumn + 136 - half, g_wedgeFirstColumn + 136 + half};
    }
    return true;
}

void ExpectPyramid(uint32_t set)
{
    for (uint32_t level = 1; level < 5; ++level) {
        const uint32_t side = MAP_VIS_SIDE >> level, words = (side + 31) / 32;
        const uint32_t below = side * 2, belowWords = (below + 31) / 32;
        const uint32_t* up = MapVisGetGrid(set, level);
        const uint32_t* in = MapVisGetGrid(set, level - 1);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const bool want = Bit(in, belowWords, 2 * y, 2 * x) || Bit(in, belowWords, 2 * y, 2 * x + 1) ||
                                  Bit(in, belowWords, 2 * y + 1, 2 * x) || Bit(in, belowWords, 2 * y + 1, 2 * x + 1);
                ASSERT_EQ(Bit(up, words, y, x), want) << "level " << level << " at " << x << "," << y;
            }
    }
}

TEST_F(MapVisTest, FlatGroundShowsEveryCellInsideTheFrustum)
{
    const SceneRun model = RunScene({17, "0 * X + 0 * Y - 5.0", 0, 0, -200, 1000, "None"});
    ASSERT_TRUE(model.ok);
    Terrain terrain(17, model.heights);
    MapVisWindow w;
    ASSERT_TRUE(MapVisComputeWindow(terrain.rect, 0, 0, &w));
    g_wedgeFirstColumn = int32_t(std::lround(w.originX / 192.0f));
    MapVisSetSpanSource(WedgeSpans);
    MapVisUpdateOn(terrain.t, terrain.rect, nullptr, 0, 0, -200, 1000, nullptr, nullptr);
    const int32_t topRow = int32_t(std::lround(w.originY / 192.0f));
    std::vector<GrCullSpan> spans(MAP_VIS_SIDE);
    WedgeSpans(topRow - 272, 272, spans.data());
    const uint32_t* level0 = MapVisGetGrid(0, 0);
    uint32_t inside = 0;
    for (uint32_t r = 0; r < MAP_VIS_SIDE; ++r) {
        const GrCullSpan& span = spans[271 - r];
        for (uint32_t c = 0; c < MAP_VIS_SIDE; ++c) {
            const int32_t column = g_wedgeFirstColumn + int32_t(c);
            // The outermost ring only ends the rays.
            if (r == 0 || c == 0 || r == 271 || c == 271)
                continue;
            const bool want = column >= span.first && column < span.end;
            inside += want;
            ASSERT_EQ(Bit(level0, MAP_VIS_ROW_WORDS, r, c), want) << r << "," << c;
        }
    }
    EXPECT_GT(inside, 5000u);
    ExpectPyramid(0);
    ExpectPyramid(1);
}

TEST_F(MapVisTest, PyramidLevelsAreTheOrOfTheLevelBelow)
{
    std::mt19937 rng(11);
    static uint32_t l0[272 * 9], l1[136 * 5], l2[68 * 3], l3[34 * 2], l4[17];
    uint32_t* levels[5] = {l0, l1, l2, l3, l4};
    for (const uint32_t density : {2u, 40u, 400u}) {
        for (uint32_t r = 0; r < 272; ++r)
            for (uint32_t w = 0; w < 9; ++w) {
                uint32_t v = 0;
                for (uint32_t b = 0; b < 32; ++b)
                    if (w * 32 + b < 272 && rng() % 1000 < density)
                        v |= 1u << b;
                l0[r * 9 + w] = v;
            }
        MapVisBuildPyramid(levels);
        for (uint32_t level = 1; level < 5; ++level) {
            const uint32_t side = 272 >> level, words = (side + 31) / 32, belowWords = (2 * side + 31) / 32;
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < 32 * words; ++x) {
                    bool want = false;
                    if (x < side)
                        for (uint32_t k = 0; k < 4; ++k)
                            want |= Bit(levels[level - 1], belowWords, 2 * y + k / 2, 2 * x + k % 2);
                    ASSERT_EQ(Bit(levels[level], words, y, x), want) << density << " level " << level;
                }
        }
    }
}

TEST_F(MapVisTest, AllVisibleSetsEveryBit)
{
    MapVisSetAllVisible();
    for (uint32_t set = 0; set < 2; ++set)
        for (uint32_t level = 0; level < 5; ++level) {
            const uint32_t side = MAP_VIS_SIDE >> level, words = (side + 31) / 32;
            for (uint32_t i = 0; i < side * words; ++i)
                ASSERT_EQ(MapVisGetGrid(set, level)[i], 0xFFFFFFFFu);
        }
}

// ---- VisData ----

void Put32(Bytes* b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b->push_back(uint8_t(v >> (8 * i)));
}
void PutF(Bytes* b, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}

// A chunk for a w x h block map: entries[k] is block k's (base, scale,
// stream), an empty stream for none (0xFFFFFFFF).
struct Entry {
    float base, scale;
    Bytes stream;
};
Bytes VisChunk(uint32_t w, uint32_t h, const std::vector<Entry>& entries, uint32_t version = 0, float margin = 300,
               uint32_t magic = 0x44534956u)
{
    Bytes data;
    Bytes body;
    for (uint32_t k = 0; k < w * h; ++k)
        Put32(&data, 0);
    for (uint32_t k = 0; k < w * h; ++k) {
        uint32_t offset = 0xFFFFFFFFu;
        if (k < entries.size() && !entries[k].stream.empty()) {
            offset = uint32_t(w * h * 4 + body.size());
            PutF(&body, entries[k].base);
            PutF(&body, entries[k].scale);
            body.insert(body.end(), entries[k].stream.begin(), entries[k].stream.end());
        }
        std::memcpy(&data[4 * k], &offset, 4);
    }
    data.insert(data.end(), body.begin(), body.end());
    Bytes out;
    Put32(&out, magic);
    Put32(&out, version);
    PutF(&out, margin);
    Put32(&out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST_F(MapVisTest, RunLengthStreamsDecode)
{
    struct Case {
        const char* name;
        Bytes stream;
        bool ok;
        std::vector<std::pair<uint8_t, uint32_t>> runs;   // value, count
    };
    const Case cases[] = {
        {"runs", {5, 5, 100, 7, 0, 0, 150, 9}, true, {{5, 102}, {7, 1}, {0, 152}, {9, 1}}},
        {"afresh after a run", {3, 3, 0, 3, 3, 250, 4, 4, 0}, true, {{3, 254}, {4, 2}}},
        {"a run past 256", {1, 1, 255}, false, {}},
        {"too short", {1, 2, 3}, false, {}},
        {"a repeat without its count", {1, 1}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[256];
        ASSERT_EQ(MapVisDecodeCells(c.stream.data(), uint32_t(c.stream.size()), out), c.ok);
        if (!c.ok)
            continue;
        uint32_t at = 0;
        for (const auto& [value, count] : c.runs)
            for (uint32_t k = 0; k < count; ++k)
                ASSERT_EQ(out[at++], value) << at;
        EXPECT_EQ(at, 256u);
    }
}

// A stream of 256 cells, row by row, from a function of (row, column).
template <typename F>
Bytes Stream(F value)
{
    Bytes s;
    for (uint32_t k = 0; k < 256; ++k)
        s.push_back(uint8_t(value(k / 16, k % 16)));
    // No two equal bytes follow each other here, or they would start a run.
    for (size_t i = 1; i < s.size(); ++i)
        EXPECT_NE(s[i], s[i - 1]);
    return s;
}

TEST_F(MapVisTest, VisDataChunksRefusedOrLoaded)
{
    const float rect[4] = {0, 0, 6144, 3072};   // 2 x 1 blocks
    const Bytes good = Stream([](uint32_t r, uint32_t c) { return (r * 16 + c) % 2 ? 0 : 1 + (r * 16 + c) % 7; });
    struct Case {
        const char* name;
        Bytes chunk;
        bool loads;
    };
    Bytes offsetPast = VisChunk(2, 1, {{0, 1, good}});
    const uint32_t past = 100000;
    std::memcpy(&offsetPast[16 + 4], &past, 4);   // block 1's offset beyond the data
    Bytes cut = VisChunk(2, 1, {{0, 1, good}});
    cut.resize(cut.size() - 10);
    const Case cases[] = {
        {"good", VisChunk(2, 1, {{-100, -2, good}, {0, 0, {}}}), true},
        {"version 1", VisChunk(2, 1, {{-100, -2, good}}, 1), false},
        {"another magic", VisChunk(2, 1, {{-100, -2, good}}, 0, 300, 0x44534957u), false},
        {"an offset past the data", offsetPast, false},
        {"a stream short of 256 cells", VisChunk(2, 1, {{0, 1, {1, 2, 3, 4}}}), false},
        {"cut", cut, false},
        {"header only", Bytes(cut.begin(), cut.begin() + 12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapVisData* data = MapVisDataImport(rect, uint32_t(c.chunk.size()), c.chunk.data());
        EXPECT_EQ(data != nullptr, c.loads);
        if (data) {
            EXPECT_EQ(data->width, 2u);
            EXPECT_EQ(data->height, 1u);
            EXPECT_EQ(data->margin, 300.0f);
        }
        MapVisDataDestroy(data);
    }
    // Block 0 lowers its cells' high bounds to value x -2 - 100 where that
    // is higher; block 1 (0xFFFFFFFF) keeps the terrain's bounds.
    const Bytes chunk = VisChunk(2, 1, {{-100, -2, good}, {0, 0, {}}});
    MapVisData* data = MapVisDataImport(rect, uint32_t(chunk.size()), chunk.data());
    ASSERT_NE(data, nullptr);
    float cells[256][2], kept[256][2];
    for (uint32_t k = 0; k < 256; ++k) {
        cells[k][0] = kept[k][0] = -105.0f - float(k % 3);
        cells[k][1] = kept[k][1] = 7.0f;
    }
    MapVisDataApply(data, 0, 0, cells);
    MapVisDataApply(data, 1, 0, kept);
    for (uint32_t k = 0; k < 256; ++k) {
        const float terrain = -105.0f - float(k % 3);
        const float want = good[k] ? std::fmin(terrain, float(good[k]) * -2.0f - 100.0f) : terrain;
        EXPECT_EQ(cells[k][0], want) << k;
        EXPECT_EQ(cells[k][1], 7.0f);
        EXPECT_EQ(kept[k][0], terrain);
    }
    MapVisDataDestroy(data);
}

// VisData towers behind a wall rise above the horizon with the switch on
// (as the model says); with it off only the terrain counts and they stay
// hidden. Towers never hide what lies behind them: the horizon rises to a
// cell's low bound only.
TEST_F(MapVisTest, VisDataTowersAndTheSwitch)
{
    // 17 x 17 blocks, camera in block (8, 8) at visibility cell (141, 132);
    // the wall at visibility columns 149-151; block (11, 8) carries towers
    // of 200 x -30 = -6000 in its cell column 0 (window column 176, rows
    // 128-143); its other cells alternate none and 1 (-30, below the
    // terrain's high bound, so no change).
    Scene base = kHorizon[0].scene;
    Bytes stream;
    for (uint32_t k = 0; k < 256; ++k)
        stream.push_back(k % 16 == 0 ? 200 : (k % 2 ? 0 : 1));
    std::vector<Entry> entries(17 * 17);
    entries[8 * 17 + 11] = {0, -30, stream};
    const Bytes chunk = VisChunk(17, 17, entries, 0, 240);
    std::string overrides = "{";
    for (uint32_t r = 0; r < 16; ++r)
        overrides += "(" + std::to_string(128 + r) + ", 176): -6000.0, ";
    overrides += "}";
    Scene on = base;
    on.overrides = overrides;
    const SceneRun withTowers = RunScene(on), without = RunScene(base);
    ASSERT_TRUE(withTowers.ok && without.ok);
    Terrain terrain(17, withTowers.heights);
    MapVisData* data = MapVisDataImport(terrain.rect, uint32_t(chunk.size()), chunk.data());
    ASSERT_NE(data, nullptr);
    MapVisUpdateOn(terrain.t, terrain.rect, data, base.x, base.y, base.z, base.plane, nullptr, nullptr);
    EXPECT_EQ(Differences(CastText(0), withTowers.set0), 0u);
    uint32_t towersSeen = 0;
    for (uint32_t r = 128; r < 144; ++r)
        towersSeen += Bit(MapVisGetCast(0), MAP_VIS_ROW_WORDS, r, 176);
    EXPECT_GT(towersSeen, 8u);
    MapVisToggleData();
    EXPECT_FALSE(MapVisDataEnabled());
    MapVisUpdateOn(terrain.t, terrain.rect, data, base.x, base.y, base.z, base.plane, nullptr, nullptr);
    EXPECT_EQ(Differences(CastText(0), without.set0), 0u);
    for (uint32_t r = 128; r < 144; ++r)
        EXPECT_FALSE(Bit(MapVisGetCast(0), MAP_VIS_ROW_WORDS, r, 176)) << r;
    MapVisToggleData();
    MapVisDataDestroy(data);
}

} // namespace

namespace {

const char kVisMaps[] = R"PY(
import MapWrite as M
base = {'params': {'rect': [-26112, -26112, 26112, 26112], 'flags': 0x03000000, 'keys': [1, 2, 3, 4]}}
tower = [200 if k % 16 == 0 else 0 for k in range(256)]
for name, version in (('good', 0), ('v1', 1)):
    v = {'version': version, 'margin': 300.0, 'blocks': [[10, 8, 0.0, -10.0, tower]]}
    open(os.path.join(OUT, name + '.map'), 'wb').write(M.Map(dict(base, visdata=v)).unpacked())
)PY";

TEST_F(MapVisTest, MapsCarryTheirVisData)
{
    trntest::ToolRun run(kVisMaps);
    ASSERT_TRUE(run.ok()) << "python3, Tools/MapWrite.py";
    for (const char* name : {"good", "v1"}) {
        SCOPED_TRACE(name);
        const Bytes b = run.File(std::string(name) + ".map");
        MapContext* map = MapDataImport(0, u"vis", uint32_t(b.size()), b.data(), nullptr);
        ASSERT_NE(map, nullptr);
        MapSetCurrent(map);
        const auto* data = static_cast<const MapVisData*>(map->visData);
        const bool good = std::string(name) == "good";
        ASSERT_EQ(data != nullptr, good);
        MapVisReset();
        bool rebuilt = false;
        MapVisUpdate(0, 0, -200, 1000, &rebuilt, nullptr);
        EXPECT_TRUE(rebuilt);
        // Block (10, 8) starts at window cell (128, 160); its column 0 holds
        // the towers. The margin comes from the chunk when it loads.
        float high, low, plainHigh, plainLow;
        MapVisGetBounds(131, 160, &high, &low);
        MapVisGetBounds(131, 161, &plainHigh, &plainLow);
        EXPECT_EQ(plainHigh, plainLow - (good ? 300.0f : 240.0f));
        EXPECT_EQ(high, good ? -2000.0f : plainHigh);
        MapSetCurrent(nullptr);
    }
}

} // namespace
