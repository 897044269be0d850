// The world map's tiles and fog on the graphics engine's recording fake:
// the fog of cell corners and the detail tiles' fog grid (against a numpy
// model that averages the padded bitmap on the corner lattice); the tile
// cache over a real archive whose reads the file layer holds back on
// demand; the mid level's DXT3 alpha decoded by libsquish; the grid model
// and the shade frame.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Img/ImgBlt.h"
#include "Products/Kv/Text/ConstWorldMap.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/GmMapTile.h"
#include "TestSupport/KvTest.h"
#include "TestSupport/KvWait.h"

namespace {

// The bitmap of a picture of '.' (unexplored) and '#' (explored) rows.
struct Bitmap {
    std::vector<uint32_t> words;
    uint32_t width = 0, height = 0;
    explicit Bitmap(const std::vector<std::string>& rows)
    {
        WinKitWorldReset();
        WinKitSetExplored(rows);
        words = WinKitWorld().explored;
        width = WinKitWorld().exploredWidth;
        height = WinKitWorld().exploredHeight;
    }
    MapExplored View() const { return MapExplored{words.empty() ? nullptr : words.data(), width, height}; }
};

// The explored share of the four cells touching the corner at lattice point
// (x, y): cells (x - 1 .. x, y - 1 .. y), those outside the bitmap unexplored.
float LatticeCorner(const MapExplored& e, int64_t x, int64_t y)
{
    float sum = 0;
    for (int64_t r = y - 1; r <= y; ++r)
        for (int64_t c = x - 1; c <= x; ++c) sum += MapExploredCell(e, c, r) ? 1.0f : 0.0f;
    return sum / 4;
}

class GmMapTileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GrFakeReset();
        WinKitReset();
        WinKitWorldReset();
    }
    void TearDown() override
    {
        EXPECT_EQ(GrFakeLiveCount('m'), 0u) << "a model outlived its test";
        EXPECT_EQ(GrFakeLiveCount('t'), 0u) << "a texture outlived its test";
        EXPECT_EQ(GrFakeLiveCount('g'), 0u) << "a geoset outlived its test";
        GrFakeReset();
        FileTestSetUnavailablePolls(0);
        WinKitWorldReset();
    }
    static uint32_t Calls(const std::string& fn)
    {
        return uint32_t(std::count_if(WinKit().grCalls.begin(), WinKit().grCalls.end(),
                                      [&](const WinKitGrCall& c) { return c.fn == fn; }));
    }
};

// Fog of corners -------------------------------------------------------------------------------------

TEST_F(GmMapTileTest, CornersAreTheExploredShareOfTheirFourCells)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int64_t column, row;
        MapFogCorners corners;
    };
    const std::vector<Case> cases = {
        {"all nine explored", {"###", "###", "###"}, 1, 1, {1, 1, 1, 1}},
        {"a lone cell", {"...", ".#.", "..."}, 1, 1, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"beside a lone cell", {"...", ".#.", "..."}, 2, 1, {0.25f, 0, 0.25f, 0}},
        {"below a lone cell", {"...", ".#.", "..."}, 1, 2, {0.25f, 0.25f, 0, 0}},
        {"a diagonal neighbour", {"...", ".#.", "..."}, 2, 2, {0.25f, 0, 0, 0}},
        {"the map's corner", {"##", "##"}, 0, 0, {0.25f, 0.5f, 0.5f, 1}},
        {"half explored", {"##.", "##.", "##."}, 1, 1, {1, 0.5f, 1, 0.5f}},
        {"outside the bitmap", {"###"}, 5, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Bitmap b(c.rows);
        const MapFogCorners f = MapFogCornersOf(MapFogNeighbours(b.View(), c.column, c.row));
        EXPECT_EQ(f.tl, c.corners.tl) << c.name;
        EXPECT_EQ(f.tr, c.corners.tr) << c.name;
        EXPECT_EQ(f.bl, c.corners.bl) << c.name;
        EXPECT_EQ(f.br, c.corners.br) << c.name;
    }
    EXPECT_EQ(MapFogNeighbours(MapExplored{nullptr, 0, 0}, 0, 0), 0u) << "an empty bitmap";
    EXPECT_EQ(MapFogNeighbours(Bitmap({"###", "###", "###"}).View(), 1, 1), 0x1FFu);
}

// Tile (1, 0) of a 64 x 24 bitmap with blobs across its edges: every vertex
// against numpy (positions, coordinates, corner fog on the padded lattice),
// and the triangles (a, a + 3, a + 2), (a, a + 1, a + 3).
TEST_F(GmMapTileTest, FogGridMatchesTheNumpyModel)
{
    std::vector<std::string> rows(24, std::string(64, '.'));
    for (int y = 2; y < 9; ++y)
        for (int x = 13; x < 21; ++x) rows[y][x] = '#';   // across the tiles' shared edge
    rows[0][31] = '#';                                     // the tile's top-right corner cell
    for (int x = 24; x < 29; ++x) rows[15][x] = '#';       // along the tile's bottom row
    rows[16][26] = '#';                                    // below the tile: reaches its last row
    rows[10][22] = rows[11][23] = '#';
    const Bitmap b(rows);
    std::vector<MapFogVertex> vertices(MAP_FOG_GRID_VERTICES);
    std::vector<uint16_t> indices(MAP_FOG_GRID_INDICES);
    MapFogGridFill(b.View(), 1, 0, vertices.data(), indices.data());

    std::string input;
    for (const std::string& row : rows) input += row + "\n";
    const std::string out = KvRunPython(R"(
import sys
import numpy as np
rows = sys.stdin.read().split()
grid = np.array([[1.0 if ch == '#' else 0.0 for ch in r] for r in rows])
pad = np.pad(grid, 1)
# corner (y, x) of the lattice: the mean of the four cells around it
corners = (pad[:-1, :-1] + pad[:-1, 1:] + pad[1:, :-1] + pad[1:, 1:]) / 4
tc, tr = 1, 0
for i in range(16):
    for j in range(16):
        cy, cx = 16 * tr + i, 16 * tc + j
        x0, y0 = 512 * tc + 32 * j, 512 * tr + 32 * i
        for (dx, dy) in ((0, 0), (1, 0), (0, 1), (1, 1)):
            f = corners[cy + dy, cx + dx]
            print(x0 + 32 * dx, -(y0 + 32 * dy), (j + dx) / 16, (i + dy) / 16, f)
)",
                                        input);
    std::istringstream lines(out);
    uint32_t checked = 0;
    for (const MapFogVertex& v : vertices) {
        double x, y, u, w, f;
        ASSERT_TRUE(lines >> x >> y >> u >> w >> f) << "the model printed " << checked << " vertices";
        EXPECT_EQ(v.x, float(x)) << checked;
        EXPECT_EQ(v.y, float(y)) << checked;
        EXPECT_EQ(v.z, 0.0f) << checked;
        EXPECT_NEAR(v.u, u, 1e-6) << checked;
        EXPECT_NEAR(v.v, w, 1e-6) << checked;
        EXPECT_EQ(v.fog[0], float(f)) << checked;
        EXPECT_EQ(v.fog[1], float(f)) << checked;
        ++checked;
    }
    EXPECT_EQ(checked, 1024u);
    for (uint32_t q = 0; q < 256; ++q) {
        const uint16_t a = uint16_t(4 * q);
        const std::vector<uint16_t> expected = {a, uint16_t(a + 3), uint16_t(a + 2), a, uint16_t(a + 1), uint16_t(a + 3)};
        EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 6 * q, indices.begin() + 6 * q + 6), expected) << q;
    }

    // As a geoset from the character client's bitmap: 1024 vertices of
    // format 0x301, 1536 indices, the blocks handed over.
    HGrGeoset geoset = MapFogGridBuild(1, 0);
    ASSERT_NE(geoset, nullptr);
    const GrFakeGeoset& g = GrFakeGeosetRec(GrFakeIdOf(geoset));
    EXPECT_EQ(g.format, MAP_FOG_VERTEX_FORMAT);
    EXPECT_EQ(g.flags, 3u);
    EXPECT_EQ(g.vertices.size(), 1024u * 7);
    EXPECT_EQ(g.indices.size(), 1536u);
    EXPECT_EQ(std::vector<float>(g.vertices.begin(), g.vertices.begin() + 7 * 8),
              std::vector<float>(&vertices[0].x, &vertices[0].x + 7 * 8));
    HandleClose(geoset);
}

// The tile cache --------------------------------------------------------------------------------------

// The archive of the tile files (made once; the default archive of the process).
const std::filesystem::path& TileArchive()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path p = std::filesystem::path(::testing::TempDir()) / "gm-map-tiles.dat";
        std::filesystem::remove(p);
        uint32_t error = 0;
        HArchive archive = ArchiveOpen(p.u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_NE(archive, nullptr) << "archive error " << error;
        ArchiveSetDefault(archive);
        return p;
    }();
    return path;
}

// World 0's detail tile file: a kit picture of 8 x 8 texels (undecodable bytes with `bad`).
void StoreTile(uint32_t column, uint32_t row, bool bad = false)
{
    TileArchive();
    const uint32_t id = FileNameToId(ConstGetWorldMapTile(0, 0, ConstMapCell{column, row}));
    std::vector<uint8_t> bytes(12 + 32, uint8_t(column * 16 + row));
    const uint32_t header[3] = {0x4C49544Bu, 8, 8};   // "KTIL"
    std::memcpy(bytes.data(), header, sizeof header);
    if (bad) bytes.resize(20);
    HFile file = FileOpenInArchive(nullptr, id, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
}

// Waits until the tile's read completed (the archive's reader thread).
void AwaitRead(const MapTile* tile)
{
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->file, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    while (!FileIsAvailable(tile->file) && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    ASSERT_TRUE(FileIsAvailable(tile->file));
}

uint32_t Alpha(const MapTileCache* cache, uint32_t column, uint32_t row)
{
    TArray<HGrModel> list;
    MapTileCacheDrawTile(const_cast<MapTileCache*>(cache), column, row, &list, 1.0f);
    if (list.Count() != 1) return 0xFFFFFFFFu;
    return GrFakeModelRec(GrFakeIdOf(list[0])).colour >> 24;
}

TEST_F(GmMapTileTest, RequestsOpenUpdatesLoadOneReadyTileAndFadeIn)
{
    for (uint32_t c = 0; c < 3; ++c) StoreTile(c, 0);
    MapTileCache* cache = MapTileCacheCreate(0);
    ASSERT_EQ(GrFakeTextureRec(GrFakeIdOf(cache->ramp)).name.size(), 2u);
    EXPECT_EQ(FileNameToId(GrFakeTextureRec(GrFakeIdOf(cache->ramp)).name.c_str()), MAP_FOG_RAMP_FILE);

    // Tile 0's read is held back for its next three polls; 1 and 2 arrive.
    FileTestSetUnavailablePolls(3);
    MapTileCacheRequest(cache, 0, 0, 0, false);
    FileTestSetUnavailablePolls(0);
    MapTileCacheRequest(cache, 1, 0, 0, false);
    MapTileCacheRequest(cache, 2, 0, 0, false);
    EXPECT_EQ(Calls("GrImageLoad"), 0u) << "a request only opens the file";
    for (uint32_t c = 0; c < 3; ++c) {
        const MapTile* tile = MapTileCacheFind(cache, c, 0);
        ASSERT_NE(tile, nullptr);
        EXPECT_NE(tile->file, nullptr);
        EXPECT_EQ(tile->model, nullptr);
    }
    EXPECT_EQ(ListCount(&cache->pending), 3u);
    AwaitRead(MapTileCacheFind(cache, 1, 0));
    AwaitRead(MapTileCacheFind(cache, 2, 0));

    // One ready tile a frame, in request order, the held one skipped; a
    // loaded tile fades in over 0.25 s from the frame it loads in.
    MapTileCacheUpdate(cache, 0.125f);
    EXPECT_EQ(Calls("GrImageLoad"), 1u);
    EXPECT_EQ(MapTileCacheFind(cache, 0, 0)->model, nullptr);
    EXPECT_NE(MapTileCacheFind(cache, 1, 0)->model, nullptr);
    EXPECT_EQ(MapTileCacheFind(cache, 2, 0)->model, nullptr);
    EXPECT_EQ(Alpha(cache, 1, 0), 127u) << "half the fade done";
    EXPECT_EQ(Alpha(cache, 2, 0), 0xFFFFFFFFu) << "nothing drawn before it loads";
    MapTileCacheUpdate(cache, 0.0625f);
    EXPECT_EQ(Calls("GrImageLoad"), 2u);
    EXPECT_NE(MapTileCacheFind(cache, 2, 0)->model, nullptr);
    EXPECT_EQ(Alpha(cache, 1, 0), 191u);
    EXPECT_EQ(Alpha(cache, 2, 0), 63u);
    MapTileCacheUpdate(cache, 0.125f);   // tile 0's third held poll
    EXPECT_EQ(Calls("GrImageLoad"), 2u);
    EXPECT_EQ(Alpha(cache, 1, 0), 255u) << "the fade has ended";
    EXPECT_EQ(ListCount(&cache->fading), 1u);
    AwaitRead(MapTileCacheFind(cache, 0, 0));
    MapTileCacheUpdate(cache, 0.125f);
    EXPECT_EQ(Calls("GrImageLoad"), 3u);
    EXPECT_NE(MapTileCacheFind(cache, 0, 0)->model, nullptr);
    EXPECT_TRUE(ListIsEmpty(&cache->pending));

    // The tile's model: the fog grid with the two-layer material over the
    // tile's texture and the ramp; the device was asked once.
    EXPECT_EQ(Calls("GrDevicePrepareMaterial"), 1u);
    EXPECT_EQ(cache->state, uint32_t(MAP_TILE_CACHE_ACCEPTED));
    const auto made = std::find_if(WinKit().grCalls.begin(), WinKit().grCalls.end(),
                                   [](const WinKitGrCall& c) { return c.fn == "GrMaterialCreateEx"; });
    ASSERT_NE(made, WinKit().grCalls.end());
    // pass count, blend and layer count of the pass; per layer: arguments,
    // colour, alpha, layer flags, coordinate sets, transforms; flags, sort
    // order; the layers' textures.
    const std::vector<uint32_t>& words = made->words;
    ASSERT_GE(words.size(), 19u);
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 3), (std::vector<uint32_t>{1, 7, 2}));
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 3, words.begin() + 17),
              (std::vector<uint32_t>{9, 0x202, 0, 0, 16, 13, 384, 384, 0, 1, ~0u, ~0u, 0x3E0, 0}));
    EXPECT_EQ(words[18], GrFakeIdOf(cache->ramp)) << "the ramp is the second layer";
    const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(MapTileCacheFind(cache, 1, 0)->model));
    ASSERT_EQ(model.geosets.size(), 1u);
    EXPECT_EQ(GrFakeGeosetRec(model.geosets[0]).format, MAP_FOG_VERTEX_FORMAT);
    MapTileCacheDestroy(cache);
}

TEST_F(GmMapTileTest, LoadNowRereadsAfterEvictionWorldSevenAndBadFiles)
{
    StoreTile(3, 1);
    StoreTile(4, 1, true);
    MapTileCache* cache = MapTileCacheCreate(0);

    // Loaded at once even while its read is held back; shown without a fade.
    FileTestSetUnavailablePolls(5);
    MapTileCacheRequest(cache, 3, 1, 0.5f, true);
    FileTestSetUnavailablePolls(0);
    EXPECT_EQ(Calls("GrImageLoad"), 1u);
    EXPECT_EQ(Alpha(cache, 3, 1), 255u);
    EXPECT_TRUE(ListIsEmpty(&cache->pending));
    EXPECT_TRUE(ListIsEmpty(&cache->fading));

    // A request within 10 s reads nothing; the time moves on.
    MapTileCacheRequest(cache, 3, 1, 9.5f, false);
    MapTileCacheUpdate(cache, 0.1f);
    EXPECT_EQ(Calls("GrImageLoad"), 1u);
    MapTileCacheEvict(cache, 19.0f);
    EXPECT_NE(MapTileCacheFind(cache, 3, 1), nullptr) << "9.5 s since its last request";
    MapTileCacheEvict(cache, 19.5f);
    EXPECT_EQ(MapTileCacheFind(cache, 3, 1), nullptr) << "10 s since its last request";
    EXPECT_EQ(GrFakeLiveCount('m'), 0u);
    // Requested again after its eviction it is read again.
    MapTileCacheRequest(cache, 3, 1, 20.0f, false);
    AwaitRead(MapTileCacheFind(cache, 3, 1));
    MapTileCacheUpdate(cache, 0.1f);
    EXPECT_EQ(Calls("GrImageLoad"), 2u);
    EXPECT_NE(MapTileCacheFind(cache, 3, 1)->model, nullptr);

    // A file that does not decode: the tile stays without a model or file.
    MapTileCacheRequest(cache, 4, 1, 20.0f, false);
    AwaitRead(MapTileCacheFind(cache, 4, 1));
    MapTileCacheUpdate(cache, 0.1f);
    EXPECT_EQ(Calls("GrImageLoad"), 3u);
    const MapTile* bad = MapTileCacheFind(cache, 4, 1);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->model, nullptr);
    EXPECT_EQ(bad->file, nullptr);
    EXPECT_TRUE(ListIsEmpty(&cache->pending));
    // A missing file and a cell beyond the grid: tiles without files.
    MapTileCacheRequest(cache, 5, 1, 20.0f, false);
    MapTileCacheRequest(cache, 16, 0, 20.0f, false);
    MapTileCacheRequest(cache, 0, 32, 20.0f, false);
    for (const auto& cell : {std::pair<uint32_t, uint32_t>{5, 1}, {16, 0}, {0, 32}}) {
        const MapTile* tile = MapTileCacheFind(cache, cell.first, cell.second);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->file, nullptr) << cell.first << ", " << cell.second;
    }
    EXPECT_TRUE(ListIsEmpty(&cache->pending));
    MapTileCacheDestroy(cache);

    // World 7 names no tiles: nothing is read or drawn.
    MapTileCache* none = MapTileCacheCreate(7);
    MapTileCacheRequest(none, 3, 1, 0, true);
    MapTileCacheUpdate(none, 0.1f);
    ASSERT_NE(MapTileCacheFind(none, 3, 1), nullptr);
    EXPECT_EQ(MapTileCacheFind(none, 3, 1)->file, nullptr);
    EXPECT_EQ(Alpha(none, 3, 1), 0xFFFFFFFFu);
    EXPECT_EQ(Calls("GrImageLoad"), 3u);
    MapTileCacheDestroy(none);
}

TEST_F(GmMapTileTest, RefusedMaterialDisablesTheCacheForGood)
{
    StoreTile(6, 2);
    StoreTile(7, 2);
    MapTileCache* cache = MapTileCacheCreate(0);
    WinKitWorld().prepareAnswer = 0;
    MapTileCacheRequest(cache, 6, 2, 0, false);
    MapTileCacheRequest(cache, 7, 2, 0, false);
    AwaitRead(MapTileCacheFind(cache, 6, 2));
    AwaitRead(MapTileCacheFind(cache, 7, 2));
    MapTileCacheUpdate(cache, 0.1f);
    EXPECT_EQ(cache->state, uint32_t(MAP_TILE_CACHE_DISABLED));
    EXPECT_EQ(MapTileCacheFind(cache, 6, 2)->model, nullptr);
    EXPECT_EQ(Calls("GrDevicePrepareMaterial"), 1u);
    // Nothing more is loaded or created, even when the device would accept.
    WinKitWorld().prepareAnswer = 1;
    for (int i = 0; i < 3; ++i) MapTileCacheUpdate(cache, 0.1f);
    MapTileCacheRequest(cache, 8, 2, 1, true);
    EXPECT_EQ(MapTileCacheFind(cache, 8, 2), nullptr);
    EXPECT_EQ(MapTileCacheFind(cache, 7, 2)->model, nullptr);
    EXPECT_EQ(Calls("GrImageLoad"), 1u);
    EXPECT_EQ(Calls("GrDevicePrepareMaterial"), 1u);
    MapTileCacheDestroy(cache);
}

// Refreshing rebuilds the fog of the loaded tiles in the rectangle only.
TEST_F(GmMapTileTest, RefreshRebuildsTheFogOfLoadedTilesInItsRectangle)
{
    StoreTile(0, 0);
    StoreTile(1, 0);
    WinKitSetExplored({std::string(64, '.')});
    MapTileCache* cache = MapTileCacheCreate(0);
    MapTileCacheRequest(cache, 0, 0, 0, true);
    MapTileCacheRequest(cache, 1, 0, 0, true);
    const auto geosetOf = [cache](uint32_t column) {
        return GrFakeModelRec(GrFakeIdOf(MapTileCacheFind(cache, column, 0)->model)).geosets[0];
    };
    const uint32_t before0 = geosetOf(0), before1 = geosetOf(1);
    WinKitSetExplored({std::string(64, '#')});
    MapTileCacheRefreshFog(cache, MapTileRect{-3, -1, 1, 1});
    EXPECT_NE(geosetOf(0), before0);
    EXPECT_EQ(geosetOf(1), before1) << "outside the rectangle";
    const GrFakeGeoset& fresh = GrFakeGeosetRec(geosetOf(0));
    EXPECT_EQ(fresh.vertices[5 + 7 * 5], 0.5f) << "cell 1's top-right corner: the row above lies outside";
    // The other tile keeps the fog of the old bitmap: none explored.
    const GrFakeGeoset& old = GrFakeGeosetRec(before1);
    for (size_t v = 0; v < old.vertices.size(); v += 7) EXPECT_EQ(old.vertices[v + 5], 0.0f) << v / 7;
    // The change's reach in tiles: the area widened by 128 units.
    struct Reach {
        float area[4];
        MapTileRect tiles;
    };
    const Reach reaches[] = {
        {{600, 10, 700, 400}, {0, -1, 2, 2}},
        {{716, 716, 820, 820}, {1, 1, 2, 2}},     // inside one tile, far from its edges
        {{200, 200, 400, 400}, {0, 0, 2, 2}},     // within 128 units of tile 1
        {{-50, 1100, 0, 1200}, {-1, 1, 1, 3}},
    };
    for (const Reach& r : reaches) {
        const MapTileRect t = MapTileRectOfArea(r.area[0], r.area[1], r.area[2], r.area[3]);
        EXPECT_EQ((std::vector<int32_t>{t.left, t.top, t.right, t.bottom}),
                  (std::vector<int32_t>{r.tiles.left, r.tiles.top, r.tiles.right, r.tiles.bottom}))
            << r.area[0] << ", " << r.area[1];
    }
    MapTileCacheDestroy(cache);
}

// The mid level ------------------------------------------------------------------------------------------

TEST_F(GmMapTileTest, MidWritesAreAlignedPowersOfTwoInsideTheirTile)
{
    const MapMidLevel level = {nullptr, 2, 2, 64};
    struct Case {
        uint32_t tile[2];
        uint32_t rect[4];
        bool writes;
        MapMidWrite w;
    };
    const Case cases[] = {
        {{0, 0}, {0, 0, 64, 64}, true, {0, 0, 64, 64}},
        {{1, 0}, {0, 0, 64, 64}, false, {}},
        {{0, 0}, {5, 6, 13, 7}, true, {4, 4, 16, 4}},
        {{0, 0}, {60, 0, 70, 4}, true, {60, 0, 4, 4}},
        {{1, 0}, {60, 0, 70, 4}, true, {64, 0, 8, 4}},
        {{0, 0}, {52, 0, 63, 4}, true, {48, 0, 16, 4}},
        {{0, 0}, {0, 0, 100, 4}, true, {0, 0, 64, 4}},
        {{1, 1}, {0, 0, 200, 200}, true, {64, 64, 64, 64}},
        {{0, 1}, {10, 90, 20, 121}, true, {8, 64, 16, 64}},     // 33 rows: 64 from 88 would pass the tile
        {{0, 1}, {10, 120, 20, 140}, true, {8, 120, 16, 8}},    // cut at the tile's end
    };
    for (const Case& c : cases) {
        MapMidWrite w = {};
        const bool writes = MapMidWriteOf(level, c.tile[0], c.tile[1], c.rect[0], c.rect[1], c.rect[2], c.rect[3], &w);
        EXPECT_EQ(writes, c.writes) << c.rect[0] << "," << c.rect[1] << " tile " << c.tile[0] << "," << c.tile[1];
        if (!writes || !c.writes) continue;
        EXPECT_EQ((std::vector<uint32_t>{w.x, w.y, w.width, w.height}),
                  (std::vector<uint32_t>{c.w.x, c.w.y, c.w.width, c.w.height}))
            << c.rect[0] << "," << c.rect[1] << " tile " << c.tile[0] << "," << c.tile[1];
    }
}

// Every texel's alpha as libsquish decodes the written DXT3 blocks: 17 x
// floor((L + (R - L) wc) 15) over the cell's corners; only alpha is copied.
TEST_F(GmMapTileTest, MidFogAlphaDecodesToTheCornerBlend)
{
    std::vector<std::string> rows(32, std::string(32, '.'));
    for (int y = 3; y < 9; ++y)
        for (int x = 2; x < 7; ++x) rows[y][x] = '#';
    rows[12][20] = '#';
    rows[0][0] = rows[31][31] = '#';
    rows[20][9] = rows[21][10] = rows[22][9] = '#';
    const Bitmap b(rows);
    const ImgSize size = {64, 64};
    HGrTexture textures[4];
    for (HGrTexture& t : textures) t = GrTextureCreate(IMG_FORMAT_DXT3, &size, 0, 0x170);
    const MapMidLevel level = {textures, 2, 2, 64};
    MapMidFogWriteFrom(b.View(), level, 0, 0, 128, 128);

    const std::vector<GrFakeCall> copies = GrFakeCallsOf("GrTextureCopy");
    ASSERT_EQ(copies.size(), 4u);
    uint32_t texels = 0;
    for (const GrFakeCall& copy : copies) {
        EXPECT_EQ(copy.ids[4], uint64_t(IMG_BLT_PRESERVE_RGB)) << "colours are kept";
        const uint32_t target = uint32_t(copy.ids[0]);
        const uint32_t tile = target - GrFakeIdOf(textures[0]);
        const GrFakeTexture& image = GrFakeTextureRec(uint32_t(copy.ids[3]));
        ASSERT_EQ(image.format, uint32_t(IMG_FORMAT_DXT3));
        ASSERT_EQ(image.width, 64u);
        ASSERT_EQ(image.blocks.size(), 64u * 64);
        std::vector<uint8_t> rgba(64 * 64 * 4);
        squish::DecompressImage(rgba.data(), 64, 64, image.blocks.data(), squish::kDxt3);
        for (uint32_t y = 0; y < 64; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                const uint32_t px = (tile % 2) * 64 + copy.ids[1] + x, py = (tile / 2) * 64 + copy.ids[2] + y;
                const int64_t cx = px / 4, cy = py / 4;
                const float tl = LatticeCorner(b.View(), cx, cy), tr = LatticeCorner(b.View(), cx + 1, cy);
                const float bl = LatticeCorner(b.View(), cx, cy + 1), br = LatticeCorner(b.View(), cx + 1, cy + 1);
                const float wr = float(py % 4) / 4, wc = float(px % 4) / 4;
                const float l = (1 - wr) * tl + wr * bl, r = (1 - wr) * tr + wr * br;
                const uint32_t expected = 17 * uint32_t(std::floor((l + (r - l) * wc) * 15));
                ASSERT_EQ(rgba[(y * 64 + x) * 4 + 3], expected) << "pixel " << px << ", " << py;
                ++texels;
            }
        }
    }
    EXPECT_EQ(texels, 128u * 128);
    for (HGrTexture t : textures) HandleClose(t);
}

TEST_F(GmMapTileTest, MidFogIsSkippedWhenTheBitmapDoesNotFitOrIsEmpty)
{
    const ImgSize size = {64, 64};
    HGrTexture texture = GrTextureCreate(IMG_FORMAT_DXT3, &size, 0, 0x170);
    const MapMidLevel level = {&texture, 1, 1, 64};
    MapMidFogWriteFrom(Bitmap({std::string(20, '#')}).View(), level, 0, 0, 64, 64);   // 32 cells wide: 128 pixels
    MapMidFogWriteFrom(MapExplored{nullptr, 0, 0}, level, 0, 0, 64, 64);
    EXPECT_TRUE(GrFakeCallsOf("GrTextureCopy").empty());
    EXPECT_TRUE(GrFakeCallsOf("GrTextureCreateFromImage").empty());
    // The character client's bitmap of 32 cells over two tiles of 64: the
    // first tile is written.
    HGrTexture second = GrTextureCreate(IMG_FORMAT_DXT3, &size, 0, 0x170);
    const HGrTexture both[2] = {texture, second};
    WinKitSetExplored({std::string(32, '#')});
    MapMidFogWrite(MapMidLevel{both, 2, 1, 64}, 0, 0, 8, 8);
    const std::vector<GrFakeCall> copies = GrFakeCallsOf("GrTextureCopy");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].ids[0], GrFakeIdOf(texture));
    HandleClose(texture);
    HandleClose(second);
}

// The grid model and the shade frame -----------------------------------------------------------------

TEST_F(GmMapTileTest, GridTilesAreInsetAndSharedEdgesOverlapByATexel)
{
    const MapDrawRect rect = {0, -1024, 2048, 0};
    struct Case {
        uint32_t edge, column, row;
        float left, top, right, bottom;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 512, -512},       {0, 3, 1, 1536, -512, 2048, -1024},
        {1, 1, 1, 511, -511, 1022, -1022}, {1, 3, 0, 1533, 0, 2044, -511},
    };
    for (const Case& c : cases) {
        MapQuadVertex v[4];
        MapGridTileFill(rect, 4, 2, 512, 512, c.edge, c.column, c.row, v);
        const float u0 = 0.5f / 512, u1 = 1 - 0.5f / 512;
        const float expected[4][5] = {{c.left, c.top, 0, u0, u0},
                                      {c.left, c.bottom, 0, u0, u1},
                                      {c.right, c.top, 0, u1, u0},
                                      {c.right, c.bottom, 0, u1, u1}};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ((std::vector<float>{v[i].x, v[i].y, v[i].z, v[i].u, v[i].v}),
                      std::vector<float>(expected[i], expected[i] + 5))
                << "edge " << c.edge << " tile " << c.column << "," << c.row << " vertex " << i;
    }
    // A texture of 256 texels over 1024 units: k = 2 units a texel.
    MapQuadVertex v[4];
    MapGridTileFill(MapDrawRect{0, -512, 1024, 0}, 2, 1, 256, 256, 0, 1, 0, v);
    EXPECT_EQ(v[0].x, 512.0f);
    EXPECT_EQ(v[3].y, -512.0f);
    EXPECT_EQ(v[0].u, 0.5f / 256);

    // The model: one part per tile, materials in row-major order.
    std::vector<HGrMaterial> materials;
    const uint32_t colours[6] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006};
    for (uint32_t c : colours) materials.push_back(GrBuildSolidMaterialEx(&c, 0, 0));
    HGrModel model = MapGridModelBuild(MapDrawRect{0, -1024, 1536, 0}, 3, 2, 512, 512, 1, materials.data());
    ASSERT_NE(model, nullptr);
    const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model));
    ASSERT_EQ(m.geosets.size(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(m.materials[i], GrFakeIdOf(materials[i]));
        const GrFakeGeoset& g = GrFakeGeosetRec(m.geosets[i]);
        EXPECT_EQ(g.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
        EXPECT_EQ(g.vertices[0], float(i % 3) * 511) << i;
        EXPECT_EQ(g.vertices[1], -float(i / 3) * 511) << i;
    }
    HandleClose(model);
    for (HGrMaterial material : materials) HandleClose(material);
}

// The shade coordinate the frame's triangles give a point (the first
// triangle holding it), or -1 where none does.
float ShadeAt(const MapQuadVertex* v, float x, float y)
{
    for (uint32_t t = 0; t < MAP_SHADE_INDICES; t += 3) {
        const MapQuadVertex& a = v[kMapShadeIndices[t]];
        const MapQuadVertex& b = v[kMapShadeIndices[t + 1]];
        const MapQuadVertex& c = v[kMapShadeIndices[t + 2]];
        const float d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
        if (d == 0) continue;
        const float l1 = ((b.y - c.y) * (x - c.x) + (c.x - b.x) * (y - c.y)) / d;
        const float l2 = ((c.y - a.y) * (x - c.x) + (a.x - c.x) * (y - c.y)) / d;
        const float l3 = 1 - l1 - l2;
        if (l1 >= -1e-6f && l2 >= -1e-6f && l3 >= -1e-6f) return l1 * a.u + l2 * b.u + l3 * c.u;
    }
    return -1;
}

TEST_F(GmMapTileTest, ShadeFrameShadesTheBorderBandAndBeyond)
{
    const MapDrawRect inner = {0, -800, 1000, 0}, outer = {-300, -1200, 1400, 200};
    MapQuadVertex v[MAP_SHADE_VERTICES];
    MapShadeFrameFill(inner, outer, 85, v);
    const float full = 0.5f / 32, none = 31.5f / 32;
    struct Case {
        float x, y, t;   // t -1: not covered
    };
    const Case cases[] = {
        {500, -400, -1},                          // the middle stays unshaded
        {-100, -400, full},   {1200, -400, full}, {500, 100, full}, {500, -1000, full},   // between the rectangles
        {-250, 150, full},    {1350, -1150, full},                                         // the outer corners
        {0, -400, full},      {85, -400, none},   {42.5f, -400, (full + none) / 2},        // the left band
        {1000 - 21.25f, -400, full + (none - full) * 0.25f},                                // the right band
        {500, -42.5f, (full + none) / 2},         {500, -800 + 85, none},                  // the top and bottom bands
    };
    for (const Case& c : cases) {
        const float t = ShadeAt(v, c.x, c.y);
        if (c.t < 0)
            EXPECT_EQ(t, -1.0f) << c.x << ", " << c.y;
        else
            EXPECT_NEAR(t, c.t, 1e-5) << c.x << ", " << c.y;
    }
    for (const MapQuadVertex& q : v) EXPECT_EQ(q.u, q.v);

    // The ramp: row 0 full (255) down to row 31 none (0), in float arithmetic.
    EXPECT_EQ(MapShadeRampValue(0), 255u);
    EXPECT_EQ(MapShadeRampValue(15), 255u - uint32_t(std::floor(15 * 0.032258064f * 255.0f)));
    EXPECT_EQ(MapShadeRampValue(31), 0u);
    HGrModel model = MapShadeFrameBuild(inner, outer, 85);
    ASSERT_NE(model, nullptr);
    const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model));
    const GrFakeMaterial& material = GrFakeMaterialRec(m.materials[0]);
    EXPECT_EQ(material.ops, std::vector<uint32_t>{15});
    EXPECT_EQ(material.layerFlags, std::vector<uint32_t>{154});
    EXPECT_EQ(material.flags, 0x3E0u);
    EXPECT_EQ(material.sortOrder, 15u);
    const GrFakeTexture& ramp = GrFakeTextureRec(material.textures[0]);
    EXPECT_EQ(ramp.format, uint32_t(IMG_FORMAT_L_8));
    ASSERT_EQ(ramp.blocks.size(), 32u * 32);
    for (uint32_t row = 0; row < 32; ++row) EXPECT_EQ(ramp.blocks[row * 32 + 7], MapShadeRampValue(row)) << row;
    EXPECT_EQ(ramp.blocks[0], 255u);
    EXPECT_EQ(ramp.blocks[31 * 32], 0u);
    const GrFakeGeoset& g = GrFakeGeosetRec(m.geosets[0]);
    EXPECT_EQ(g.vertices.size(), 16u * 5);
    EXPECT_EQ(g.indices.size(), 48u);
    // Rebuilt for a wider extent: the outer corners move, the ramp stays.
    MapShadeFrameUpdate(model, inner, 85, MapDrawRect{-600, -1500, 1700, 500});
    const GrFakeGeoset& moved = GrFakeGeosetRec(GrFakeModelRec(GrFakeIdOf(model)).geosets[0]);
    EXPECT_EQ(moved.vertices[12 * 5], -600.0f);
    EXPECT_EQ(moved.vertices[12 * 5 + 1], 500.0f);
    EXPECT_EQ(GrFakeModelRec(GrFakeIdOf(model)).materials[0], m.materials[0]);
    HandleClose(model);
}

} // namespace
