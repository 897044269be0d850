// The world map's detail tiles and fog end to end on the windows' fixture
// (WinE2E): the archive holds world 0's detail tiles of columns 0-2, rows
// 0-1 and the fog ramp (WorldMapArt.py's pictures, packed by UiPack.py);
// game_server.py sends the explored cells (messages 127 and 126, encoded
// with map_mask_codec.py). A test frame in the game-view stand-in shows a
// window of 2 x 2 detail tiles through the tile cache, as the world map view
// does: it requests the window's tiles every frame (the first request loads
// at once), updates and evicts the cache, draws the loaded tiles with an
// orthographic view of the window, refreshes the fog around its player
// point on the explored-cells broadcast (message 128), and moves the window
// one tile east on the right-arrow key. world_tile_pixels.py reads the
// captures at sample points of explored, unexplored and border cells:
// the tile's DXT1 texel (libsquish) times the ramp's alpha at the corner
// fog interpolated over the cell's triangles, times the tile's fade, over
// the cleared back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Host/HostClock.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstWorldMap.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/World/GmMapTile.h"
#include "TestSupport/KvTest.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWorld = 0;
constexpr uint32_t kColumns = 3, kRows = 2;   // the tiles the archive holds
constexpr uint32_t kMaskWidth = 64, kMaskHeight = 32;
// A mask change refreshes the fog this far around the player (5000 game units).
constexpr float kRefreshReach = 52.083332f;
// The frame: 192 x 192 window pixels (2.475 units a pixel at 320 x 240).
constexpr float kFramePos = 49.5f, kFrameSide = 475.2f;

// The test frame's state.
struct TilesView {
    MapTileCache* cache = nullptr;
    uint32_t origin = 0;             // the window's first tile column
    bool first = true;               // the first request loads at once
    double clock = 0;                // seconds of frame updates
    Vec2 player = {768, 768};        // the map point a mask change refreshes around
    std::map<std::pair<uint32_t, uint32_t>, double> loaded;   // clock before the update that loaded a tile; -1: at once
    double drawn = -1;               // clock at the last draw
    uint32_t draws = 0;
    uint32_t refreshes = 0;
};
TilesView g_view;

void Requests(TilesView* v)
{
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = v->origin; c < v->origin + 2; ++c) {
            MapTileCacheRequest(v->cache, c, r, float(v->clock), v->first);
            const MapTile* tile = MapTileCacheFind(v->cache, c, r);
            if (v->first && tile != nullptr && tile->model != nullptr) v->loaded[{c, r}] = -1;
        }
    v->first = false;
}

void Update(TilesView* v, float dt)
{
    const double before = v->clock;
    v->clock += dt;
    MapTileCacheUpdate(v->cache, dt);
    for (MapTile* t = static_cast<MapTile*>(HashFirst(&v->cache->tiles)); t != nullptr;
         t = static_cast<MapTile*>(HashNext(&v->cache->tiles, t)))
        if (t->model != nullptr && !v->loaded.count({t->column, t->row})) v->loaded[{t->column, t->row}] = before;
    Requests(v);
    MapTileCacheEvict(v->cache, float(v->clock));
}

void Draw(TilesView* v)
{
    TArray<HGrModel> list;
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = v->origin; c < v->origin + 2; ++c) MapTileCacheDrawTile(v->cache, c, r, &list, 1.0f);
    v->drawn = v->clock;
    ++v->draws;
    if (list.Empty()) return;
    // Drawing units: x = map x, y = -map y; the window's 1024 x 1024 units fill the frame.
    const GrRectF window = {float(v->origin * MAP_TILE_UNITS), -2.0f * MAP_TILE_UNITS,
                            float((v->origin + 2) * MAP_TILE_UNITS), 0};
    GrTransPush(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransOrtho(GR_STACK_PROJECTION, &window, 1.0f);
    GrTransPush(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_VIEW);
    GrModelsAttachView(list.Count(), list.Data());
    GrDeviceRender(nullptr, list.Count(), list.Data(), 0);
    GrTransPop(GR_STACK_VIEW, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

uint32_t WinTestTilesProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    TilesView* const v = &g_view;
    switch (record->message) {
    case FR_MSG_ATTACH:
        v->cache = MapTileCacheCreate(kWorld);
        FrRegisterMsg(record->frame, FR_MSG_TIME);
        FrRegisterMsg(record->frame, FR_MSG_CUSTOM_DRAW);
        FrRegisterMsg(record->frame, UI_MSG_MAP_MASK);
        FrRegisterKey(record->frame, OS_KEY_RIGHT, FR_KEY_PRIORITY);
        break;
    case FR_MSG_DETACH:
        MapTileCacheDestroy(v->cache);
        v->cache = nullptr;
        break;
    case FR_MSG_TIME:
        // The step's raw seconds {smoothed, raw}: the fades follow the manual clock exactly.
        Update(v, arg != 0 ? reinterpret_cast<const float*>(arg)[1] : 0.0f);
        return 0;
    case FR_MSG_CUSTOM_DRAW: Draw(v); return 0;
    case FR_MSG_KEY_DOWN:
        if (reinterpret_cast<const FrKeyRecord*>(arg)->code == OS_KEY_RIGHT) ++v->origin;
        return 0;
    case UI_MSG_MAP_MASK:
        ++v->refreshes;
        MapTileCacheRefreshFog(v->cache, MapTileRectOfArea(v->player.x - kRefreshReach, v->player.y - kRefreshReach,
                                                           v->player.x + kRefreshReach,
                                                           v->player.y + kRefreshReach));
        return 0;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Explored cells as rows of '.' and '#' (64 x 32).
using Mask = WinE2E::MapMask;

Mask FirstMask()
{
    Mask m(kMaskHeight, std::string(kMaskWidth, '.'));
    const auto fill = [&m](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) m[y][x] = '#';
    };
    fill(2, 4, 9, 10);     // a field in tile (0, 0)
    fill(16, 2, 31, 7);    // a band across tile (1, 0)
    fill(13, 9, 18, 12);   // across the edge of tiles (0, 0) and (1, 0)
    m[20][5] = '#';        // a lone cell in tile (0, 1)
    fill(34, 3, 40, 8);    // tile (2, 0)
    fill(36, 20, 44, 27);  // tile (2, 1)
    return m;
}

Mask SecondMask()
{
    Mask m = FirstMask();
    for (int y = 12; y <= 14; ++y)
        for (int x = 3; x <= 8; ++x) m[y][x] = '#';    // tile (0, 0): not refreshed
    for (int y = 18; y <= 25; ++y)
        for (int x = 20; x <= 27; ++x) m[y][x] = '#';  // tile (1, 1): refreshed
    return m;
}


class WinWorldTilesE2E : public WinE2E {
protected:
    // The archive: world 0's tiles of columns 0-2, rows 0-1, and the ramp.
    static std::string TileArt()
    {
        return "{\"tiles\": [{\"world\": 0, \"zoom\": 0, \"columns\": [0, 2], \"rows\": [0, 1]}], \"ramp\": true}";
    }
    // The tile files, written out for the model.
    std::string TileFiles()
    {
        std::string out = "{";
        for (uint32_t r = 0; r < kRows; ++r)
            for (uint32_t c = 0; c < kColumns; ++c) {
                const fs::path path = fs::path(::testing::TempDir()) / ("win-world-tile-" + std::to_string(c) + "-" +
                                                                       std::to_string(r) + ".dds");
                InContext([&] {
                    HFile file = FileOpen(ConstGetWorldMapTile(0, kWorld, ConstMapCell{c, r}), FILE_OPEN_READ, nullptr);
                    EXPECT_NE(file, nullptr);
                    if (file == nullptr) return 0;
                    uint32_t size = 0;
                    const void* data = FileLoad(file, &size);
                    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), size);
                    FileUnload(file, data);
                    HandleClose(file);
                    return 0;
                });
                out += std::string(out.size() > 1 ? ", " : "") + "\"" + std::to_string(c) + "," + std::to_string(r) +
                       "\": \"" + path.string() + "\"";
            }
        return out + "}";
    }
    // The frame's viewport in window pixels {x0, y0, x1, y1} (y down) as the
    // back end sets it: the frame's rectangle as shares of the screen, each
    // edge rounded to a pixel.
    std::array<int, 4> Viewport(HFrame frame) const
    {
        const std::array<float, 4> r = Outer(frame);
        const float screen[2] = {float(kWidth) * PixelUnit(), float(kHeight) * PixelUnit()};
        const auto edge = [](float share, uint32_t pixels) { return int(std::lround(share * float(pixels))); };
        return {edge(r[0] / screen[0], kWidth), edge(1 - r[3] / screen[1], kHeight), edge(r[2] / screen[0], kWidth),
                edge(1 - r[1] / screen[1], kHeight)};
    }
    // Runs the model over a capture: tiles shown with the mask their fog was
    // built from; its lines.
    std::string Pixels(const std::string& png, HFrame frame, const std::map<std::string, const Mask*>& masks,
                       const std::string& files)
    {
        // Cells whose fog differs between the two masks are sampled as "changed".
        const std::array<int, 4> r = Viewport(frame);
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"clear\": " << kClearColour << ", \"view\": [" << r[0] << ", " << r[1]
            << ", " << r[2] << ", " << r[3] << "], \"origin\": " << g_view.origin << ", \"files\": " << files
            << ", \"tools\": \"" KV_SOURCE_DIR "/Tools\", \"masks\": [" << WinE2E::MapMaskJson(FirstMask()) << ", "
            << WinE2E::MapMaskJson(SecondMask()) << "], \"tiles\": {";
        bool first = true;
        for (const auto& [key, mask] : masks) {
            const uint32_t c = uint32_t(std::stoul(key.substr(0, key.find(',')))), row = uint32_t(std::stoul(key.substr(key.find(',') + 1)));
            const auto loaded = g_view.loaded.find({c, row});
            const double faded = loaded == g_view.loaded.end() ? -2 : loaded->second < 0 ? 1.0 : g_view.drawn - loaded->second;
            job << (first ? "" : ", ") << "\"" << key << "\": {\"mask\": " << WinE2E::MapMaskJson(*mask) << ", \"faded\": " << faded << "}";
            first = false;
        }
        job << "}}";
        return RunPython("import runpy, sys\nsys.argv = ['world_tile_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/world_tile_pixels.py', run_name='__main__')\n",
                         job.str());
    }
};

TEST_F(WinWorldTilesE2E, FoggedTilesLoadFadeInAndRefresh)
{
    const std::string art = RunPython(
        "import json, sys\nsys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\nimport WorldMapArt\n"
        "print(json.dumps({str(k): v for k, v in WorldMapArt.select(json.loads(sys.stdin.read())).items()}))\n",
        TileArt());
    ASSERT_EQ(art.front(), '{') << art;
    StartInGame(PackArchive("win-world-tiles", "", "", art));
    ASSERT_FALSE(HasFatalFailure());

    // The explored cells of the first mask, as the server sends them.
    const Mask first = FirstMask(), second = SecondMask();
    SendMapMask(first);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(HeldMapMask(), first);

    g_view = TilesView{};
    const HFrame host = OpenWindow({nullptr, WinE2EGameViewProc, 0, FR_STYLE_FILL}, 0);
    ASSERT_NE(host, 0u);
    const HFrame frame = InContext([&] {
        const HFrame f = FrCreate(host, FR_STYLE_CLIP, 1, WinTestTilesProc, 0, nullptr);
        const float pos[2] = {kFramePos, kFramePos}, size[2] = {kFrameSide, kFrameSide};
        FrSetPos(f, pos, size);
        return f;
    });
    ASSERT_NE(frame, 0u);
    ASSERT_TRUE(FramesUntil([] { return g_view.loaded.size() == 4 && g_view.draws > 1; }));
    const std::array<int, 4> rect = Viewport(frame);
    EXPECT_EQ(rect[2] - rect[0], 192);
    EXPECT_EQ(rect[3] - rect[1], 192);
    for (const auto& [tile, when] : g_view.loaded) EXPECT_EQ(when, -1) << "the first window shows at once";
    const std::string files = TileFiles();

    // Explored, unexplored and border cells of the four tiles. The ramp
    // loads in the background: the captures are read until every sample
    // matches (a bound of many seconds), then checked.
    const std::string shown = CaptureUntil("world-tiles-first", [&](const std::string& png) {
        return Pixels(png, frame, {{"0,0", &first}, {"1,0", &first}, {"0,1", &first}, {"1,1", &first}}, files);
    });
    EXPECT_EQ(shown.find("FAIL"), std::string::npos) << shown;
    for (const char* sample : {"ok 0,0.explored", "ok 0,0.unexplored", "ok 0,0.border", "ok 1,0.explored",
                               "ok 1,0.border", "ok 0,1.border", "ok 1,1.unexplored"})
        EXPECT_NE(shown.find(sample), std::string::npos) << sample << "\n" << shown;

    // A second mask (no broadcast), then message 128 in tile (1, 1), whose
    // broadcast refreshes the fog around the player in that tile only.
    SendMapMask(second);
    ASSERT_FALSE(HasFatalFailure());
    servers->Send(128, "22, 21");
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    EXPECT_EQ(g_view.refreshes, 1u);
    const std::string refreshed = Pixels(Capture("world-tiles-refreshed"), frame,
                                         {{"0,0", &first}, {"1,0", &first}, {"0,1", &first}, {"1,1", &second}}, files);
    EXPECT_EQ(refreshed.find("FAIL"), std::string::npos) << refreshed;
    for (const char* sample : {"ok 0,0.changed", "ok 1,1.changed", "ok 1,1.explored", "ok 1,1.border"})
        EXPECT_NE(refreshed.find(sample), std::string::npos) << sample << "\n" << refreshed;

    // The right-arrow key through the Host: the window moves one tile east;
    // tiles (2, 0) and (2, 1) load one a frame and fade in over 0.25 s.
    // The arrow key, not its keypad twin: an extended key.
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_RIGHT, true, true));
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_RIGHT, false, true));
    Frames(2);
    ASSERT_EQ(g_view.origin, 1u);
    ASSERT_TRUE(FramesUntil([] { return g_view.loaded.count({2, 0}) != 0; }));
    const double loadedAt = g_view.loaded[{2, 0}];
    ASSERT_GE(loadedAt, 0) << "loaded in the background, not at once";
    // The capture's step moves the clock one frame (16 ms) more.
    const double early = 0.1 - 0.016 - (g_view.clock - loadedAt);
    ASSERT_GE(early, 0) << "the tiles took longer than 0.1 s to load";
    HostClockAdvance(uint32_t(std::lround(early * 1000)));
    const std::string fading = Pixels(Capture("world-tiles-fading"), frame,
                                      {{"1,0", &first}, {"2,0", &first}, {"1,1", &second}, {"2,1", &first}}, files);
    EXPECT_NEAR(g_view.drawn - loadedAt, 0.1, 0.002);
    EXPECT_EQ(fading.find("FAIL"), std::string::npos) << fading;
    for (const char* sample : {"ok 2,0.explored", "ok 2,0.unexplored", "ok 2,1.border", "ok 1,0.explored"})
        EXPECT_NE(fading.find(sample), std::string::npos) << sample << "\n" << fading;
    HostClockAdvance(uint32_t(std::lround((0.3 - 0.016 - (g_view.clock - loadedAt)) * 1000)));
    const std::string faded = Pixels(Capture("world-tiles-faded"), frame,
                                     {{"1,0", &first}, {"2,0", &first}, {"1,1", &second}, {"2,1", &first}}, files);
    EXPECT_GE(g_view.drawn - loadedAt, 0.3 - 0.002);
    EXPECT_EQ(faded.find("FAIL"), std::string::npos) << faded;
    EXPECT_NE(faded.find("ok 2,0.explored"), std::string::npos) << faded;
    ASSERT_TRUE(FramesUntil([] { return g_view.loaded.count({2, 1}) != 0; }));
    const double nextLoad = g_view.loaded[{2, 1}];
    EXPECT_NE(nextLoad, loadedAt) << "one tile a frame";
    InContext([&] {
        FrDestroy(host);
        return 0;
    });
    Frames(1);
}

} // namespace
