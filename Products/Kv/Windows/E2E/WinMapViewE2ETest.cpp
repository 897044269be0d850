// The world map view (CMapView) end to end on the windows' fixture (WinE2E):
// a test frame in the game-view stand-in holds the view of world 2 with its
// animated backdrop over the west edge of the world: the archive holds
// the detail tiles of columns 0-1, rows 0-2, coarse tile (0, 0), mid tile
// (0, 0) and the fog ramp (WorldMapArt.py's pictures, packed by UiPack.py);
// game_server.py sends the explored cells (messages 127 and 126, encoded
// with map_mask_codec.py). Backdrop A's two pictures are stored over the
// packed ones as translucent flat colours: drawn one over the other at
// full alpha they would hide the levels up to a blend of 0.75, as they
// should. The right-arrow key steps the zoom blend through
// 0, 0.5 and 1; the explored-cells broadcast (message 128) refreshes the
// fog of the area in view. map_view_pixels.py reads each capture at the
// centres of explored, unexplored and changed cells and in the shade
// frame's west band: the coarse, mid and detail levels at their alphas, the
// grain and backdrop B darkening by the blend, backdrop A over them up to a
// blend of 0.75, and the shade ramp. A second case views the frontier's
// west bend after game_server.py sends the guild map's balance value
// (message 273): the model marches the sides' field of the mission table
// and checks the ribbon where it is opaque and the levels away from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Base/platform/OsInput.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstWorldMap.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/World/GmMapView.h"

namespace fs = std::filesystem;

// The program's cases share one translation unit: this one's names stay in their own namespace.
namespace win_map_view_e2e {
namespace {

constexpr uint32_t kWorld = 2;
// World 2's explored-cell bitmap: 8192 x 6144 units in cells of 32 (the
// mid level's 2 x 512 pixels are four a cell across).
constexpr uint32_t kMaskWidth = 256, kMaskHeight = 192;
constexpr float kOpacity = 1.0f;
// Backdrop A's pictures: flat colours at a quarter of full alpha.
constexpr const char* kBackdropArt =
    "{\"78881\": {\"size\": [64, 64], \"kind\": \"solid\", \"colour\": \"#60483040\"}, "
    "\"78880\": {\"size\": [64, 64], \"kind\": \"solid\", \"colour\": \"#c0a08040\"}}";
// The area in view (map units): the west edge of the world, below the
// coarse and mid tiles' labels; 4 units a pixel in the 192-pixel frame.
constexpr MapViewRect kArea = {-64, 384, 704, 1152};
constexpr float kUnitsPerPixel = 4;
constexpr float kFramePos = 49.5f, kFrameSide = 475.2f;
constexpr float kBlends[3] = {0, 0.5f, 1};

// The frontier's case: with the guild map's balance value 6, group 1's
// outline bends west of world 2's line of missions, opaque (the other
// side's influence past the alpha ramp) from about (1190, 600) to (1250,
// 1700); the area holds a stretch of it and the levels east and west.
constexpr MapViewRect kFrontierArea = {896, 768, 1664, 1536};
constexpr uint32_t kBalance = 6;

struct ViewState {
    MapViewRect area = kArea;
    CMapView* view = nullptr;
    uint32_t step = 0;        // index into kBlends
    uint32_t draws = 0;
    uint32_t refreshes = 0;
    uint32_t frontierRebuilds = 0;
};
ViewState g_state;

uint32_t WinTestMapViewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    ViewState* const s = &g_state;
    switch (record->message) {
    case FR_MSG_ATTACH:
        s->view = MapViewCreate(kWorld, 1);
        MapViewSetOpacity(s->view, kOpacity);
        MapViewSetZoomBlend(s->view, kBlends[s->step]);
        MapViewSetScale(s->view, kUnitsPerPixel);
        MapViewSetViewRect(s->view, s->area);
        MapViewSetWindow(s->view, s->area);
        FrRegisterMsg(record->frame, FR_MSG_TIME);
        FrRegisterMsg(record->frame, FR_MSG_CUSTOM_DRAW);
        FrRegisterMsg(record->frame, UI_MSG_MAP_MASK);
        FrRegisterMsg(record->frame, UI_MSG_GUILD_MAP_LIST);
        FrRegisterKey(record->frame, OS_KEY_RIGHT, FR_KEY_PRIORITY);
        break;
    case FR_MSG_DETACH:
        MapViewDestroy(s->view);
        s->view = nullptr;
        break;
    case FR_MSG_TIME:
        // The step's raw seconds {smoothed, raw}.
        MapViewUpdate(s->view, arg != 0 ? reinterpret_cast<const float*>(arg)[1] : 0.0f);
        return 0;
    case FR_MSG_CUSTOM_DRAW:
        MapViewDraw(s->view);
        MapViewDrawOverlay(s->view);
        ++s->draws;
        return 0;
    case FR_MSG_KEY_DOWN:
        if (reinterpret_cast<const FrKeyRecord*>(arg)->code == OS_KEY_RIGHT && s->step + 1 < std::size(kBlends))
            MapViewSetZoomBlend(s->view, kBlends[++s->step]);
        return 0;
    case UI_MSG_MAP_MASK:
        ++s->refreshes;
        MapViewRefreshFog(s->view, s->area);
        return 0;
    case UI_MSG_GUILD_MAP_LIST:
        // The sides of the world's locations may have changed, as the world map's hosts do.
        MapViewRebuildFrontier(s->view);
        ++s->frontierRebuilds;
        return 0;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Explored cells as rows of '.' and '#' (256 x 192; the view shows cells 0-21, 12-35).
using Mask = WinE2E::MapMask;

void Fill(Mask& m, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) m[size_t(y)][size_t(x)] = '#';
}

Mask FirstMask()
{
    Mask m(kMaskHeight, std::string(kMaskWidth, '.'));
    Fill(m, 0, 12, 6, 20);     // the west edge, under the shade band
    Fill(m, 9, 14, 20, 19);    // across the edge of detail tiles (0, 0) and (1, 0)
    Fill(m, 3, 26, 10, 33);    // tile (0, 1)
    Fill(m, 17, 27, 21, 35);   // tiles (1, 1) and (1, 2)
    return m;
}

Mask SecondMask()
{
    Mask m = FirstMask();
    Fill(m, 11, 20, 16, 34);   // a block between the fields
    Fill(m, 0, 22, 6, 24);     // the west edge, under the shade band
    return m;
}


class WinMapViewE2E : public WinE2E {
protected:
    // The archive's pictures: world 2's detail tiles of columns c0-c1, rows
    // r0-r1, coarse tile (0, 0), mid tile (0, 0) and the fog ramp.
    static std::string Art(uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1)
    {
        return "{\"tiles\": [{\"world\": 2, \"zoom\": 0, \"columns\": [" + std::to_string(c0) + ", " +
               std::to_string(c1) + "], \"rows\": [" + std::to_string(r0) + ", " + std::to_string(r1) +
               "]}, {\"world\": 2, \"zoom\": 1, \"columns\": [0, 0], \"rows\": [0, 0]}, "
               "{\"world\": 2, \"zoom\": 2, \"columns\": [0, 0], \"rows\": [0, 0]}], \"ramp\": true}";
    }
    // A picture file of the tile table, written out for the model.
    std::string TileFile(uint32_t zoom, uint32_t c, uint32_t r)
    {
        const fs::path path = fs::path(::testing::TempDir()) /
                              ("win-map-view-" + std::to_string(zoom) + "-" + std::to_string(c) + "-" +
                               std::to_string(r) + ".dds");
        InContext([&] {
            HFile file = FileOpen(ConstGetWorldMapTile(zoom, kWorld, ConstMapCell{c, r}), FILE_OPEN_READ, nullptr);
            EXPECT_NE(file, nullptr) << zoom << " " << c << "," << r;
            if (file == nullptr) return 0;
            uint32_t size = 0;
            const void* data = FileLoad(file, &size);
            std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), size);
            FileUnload(file, data);
            HandleClose(file);
            return 0;
        });
        return "\"" + path.string() + "\"";
    }
    std::string Files(uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1)
    {
        std::string detail = "{";
        for (uint32_t r = r0; r <= r1; ++r)
            for (uint32_t c = c0; c <= c1; ++c)
                detail += std::string(detail.size() > 1 ? ", " : "") + "\"" + std::to_string(c) + "," +
                          std::to_string(r) + "\": " + TileFile(0, c, r);
        return "{\"detail\": " + detail + "}, \"coarse\": " + TileFile(1, 0, 0) + ", \"mid\": " + TileFile(2, 0, 0) +
               "}";
    }
    // The game with the archive of the detail tiles c0-c1 x r0-r1, backdrop
    // A's translucent pictures stored over the packed ones, the explored
    // cells of mask, and the test frame showing area: its frame, the tiles'
    // files written out for the model.
    HFrame OpenView(const std::string& key, uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1, const Mask& mask,
                    const MapViewRect& area)
    {
        const std::string art = RunPython(
            "import json, sys\nsys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\nimport WorldMapArt\n"
            "print(json.dumps({str(k): v for k, v in WorldMapArt.select(json.loads(sys.stdin.read())).items()}))\n",
            Art(c0, c1, r0, r1));
        EXPECT_EQ(art.front(), '{') << art;
        if (art.front() != '{') return 0;
        StartInGame(PackArchive(key, "", "", art));
        if (HasFatalFailure()) return 0;
        // Written as UiArtGen writes the packed ones.
        const fs::path backdrop = fs::path(::testing::TempDir()) / "win-map-view-backdrop";
        const std::string written = RunPython(
            "import json, sys\nsys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\nimport UiArtGen\n"
            "art = {int(k): v for k, v in json.loads(sys.stdin.read()).items()}\n"
            "print(len(UiArtGen.generate(art, '" KV_BINARY_DIR "/Tools/kvimg', '" + backdrop.string() + "')))\n",
            kBackdropArt);
        EXPECT_EQ(written.substr(0, 1), "2") << written;
        for (uint32_t id : {MAP_VIEW_BACKDROP_A0_FILE, MAP_VIEW_BACKDROP_A1_FILE}) {
            std::ifstream in(backdrop / (std::to_string(id) + ".dds"), std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_FALSE(bytes.empty()) << id;
            StoreFile(id, bytes);
        }
        SendMapMask(mask);
        if (HasFatalFailure()) return 0;
        EXPECT_EQ(HeldMapMask(), mask);

        g_state = ViewState{};
        g_state.area = area;
        host = OpenWindow({nullptr, WinE2EGameViewProc, 0, FR_STYLE_FILL}, 0);
        EXPECT_NE(host, 0u);
        if (host == 0) return 0;
        const HFrame frame = InContext([&] {
            const HFrame f = FrCreate(host, FR_STYLE_CLIP, 1, WinTestMapViewProc, 0, nullptr);
            const float pos[2] = {kFramePos, kFramePos}, size[2] = {kFrameSide, kFrameSide};
            FrSetPos(f, pos, size);
            return f;
        });
        EXPECT_NE(frame, 0u);
        EXPECT_TRUE(FramesUntil([] { return g_state.draws > 1; }));
        const std::array<int, 4> rect = Viewport(frame);
        EXPECT_EQ(rect[2] - rect[0], 192);
        EXPECT_EQ(rect[3] - rect[1], 192);
        files = Files(c0, c1, r0, r1);
        return frame;
    }
    void CloseView()
    {
        InContext([&] {
            FrDestroy(host);
            return 0;
        });
        Frames(1);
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
    // Runs the model over a capture: the view at a blend with its fog built
    // from a mask; its lines.
    std::string Pixels(const std::string& png, HFrame frame, float blend, const Mask& mask)
    {
        const MapViewRect& a = g_state.area;
        const std::array<int, 4> r = Viewport(frame);
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"clear\": " << kClearColour << ", \"viewport\": [" << r[0] << ", "
            << r[1] << ", " << r[2] << ", " << r[3] << "], \"area\": [" << a.left << ", " << a.top << ", "
            << a.right << ", " << a.bottom << "], \"blend\": " << blend << ", \"opacity\": " << kOpacity
            << ", \"balance\": " << balance << ", \"files\": " << files << ", \"backdrop\": " << kBackdropArt
            << ", \"mask\": " << WinE2E::MapMaskJson(mask) << ", \"masks\": ["
            << WinE2E::MapMaskJson(FirstMask()) << ", " << WinE2E::MapMaskJson(SecondMask()) << "]}";
        return RunPython("import runpy, sys\nsys.argv = ['map_view_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/map_view_pixels.py', run_name='__main__')\n",
                         job.str());
    }
    // Captures until every sample matches (the ramp loads in the background;
    // a bound of many seconds), then the model's last lines.
    std::string Settled(const std::string& name, HFrame frame, float blend, const Mask& mask)
    {
        return CaptureUntil(name, [&](const std::string& png) { return Pixels(png, frame, blend, mask); });
    }

    HFrame host = 0;
    std::string files;      // the tiles' files, for the model
    uint32_t balance = 0;   // the guild map's balance value the server sent
};

TEST_F(WinMapViewE2E, LevelsBlendUnderTheBackdropFogAndShade)
{
    const Mask first = FirstMask(), second = SecondMask();
    const HFrame frame = OpenView("win-map-view", 0, 1, 0, 2, first, kArea);
    ASSERT_FALSE(HasFailure());

    // Each blend in turn, stepped by the key through the Host (the arrow
    // key, not its keypad twin: an extended key). At blend 0.5, where both
    // the mid and the detail level show, a second mask arrives, then message
    // 128, whose broadcast refreshes the fog of the area in view: the cells
    // whose fog changed show it, the others stay.
    const Mask* shownMask = &first;
    for (uint32_t step = 0; step < std::size(kBlends); ++step) {
        if (step > 0) {
            ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_RIGHT, true, true));
            ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_RIGHT, false, true));
            Frames(2);
        }
        ASSERT_EQ(g_state.step, step);
        const std::string shown =
            Settled("map-view-" + std::to_string(step), frame, kBlends[step], *shownMask);
        EXPECT_EQ(shown.find("FAIL"), std::string::npos) << "blend " << kBlends[step] << "\n" << shown;
        for (const char* kind : {"ok explored", "ok unexplored", "ok changed", "ok shade"})
            EXPECT_NE(shown.find(kind), std::string::npos) << kind << "\n" << shown;
        if (step != 1) continue;
        SendMapMask(second);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(g_state.refreshes, 0u);
        servers->Send(128, "10, 30");
        ASSERT_TRUE(servers->Barrier());
        Frames(2);
        EXPECT_EQ(g_state.refreshes, 1u);
        shownMask = &second;
        const std::string refreshed = Pixels(Capture("map-view-refreshed"), frame, kBlends[step], second);
        EXPECT_EQ(refreshed.find("FAIL"), std::string::npos) << refreshed;
        for (const char* kind : {"ok explored", "ok unexplored", "ok changed", "ok shade"})
            EXPECT_NE(refreshed.find(kind), std::string::npos) << kind << "\n" << refreshed;
    }
    CloseView();
}

// The frontier: game_server.py sends the guild map's list with balance 6
// (message 273), whose broadcast makes the view rebuild its frontier. In
// the overview the ribbon of group 1 (art 265590) covers the levels where
// it is opaque at both ends of a stretch; the levels east and west of it
// stay as they were.
TEST_F(WinMapViewE2E, TheFrontierRibbonCoversTheLevelsWhereItIsOpaque)
{
    Mask mask = FirstMask();
    Fill(mask, 30, 26, 38, 44);   // a field in view, west of the outline
    Fill(mask, 44, 30, 50, 40);   // one east of it
    const HFrame frame = OpenView("win-map-view-frontier", 1, 3, 1, 3, mask, kFrontierArea);
    ASSERT_FALSE(HasFailure());
    const std::string before = Settled("map-view-frontier-before", frame, 0, mask);
    EXPECT_EQ(before.find("FAIL"), std::string::npos) << before;
    EXPECT_EQ(before.find("ok ribbon"), std::string::npos) << "balance 0: the ribbons in view are transparent\n"
                                                           << before;

    servers->Send(273, std::to_string(kBalance) + ", 0");
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    EXPECT_EQ(g_state.frontierRebuilds, 1u);
    balance = kBalance;
    const std::string shown = Pixels(Capture("map-view-frontier"), frame, 0, mask);
    EXPECT_EQ(shown.find("FAIL"), std::string::npos) << shown;
    for (const char* kind : {"ok explored", "ok unexplored", "ok ribbon"})
        EXPECT_NE(shown.find(kind), std::string::npos) << kind << "\n" << shown;
    CloseView();
}

} // namespace
} // namespace win_map_view_e2e
