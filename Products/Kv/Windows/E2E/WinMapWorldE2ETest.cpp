// The world map panel end to end on the windows' fixture (WinE2E): the panel
// as the game view's child 132 over world 2 (it zooms), on map 220 of the
// built mission table (area (1690, 910)-(1790, 1010) on the world map,
// game rectangle (0, 0)-(9600, 9600)) with the fixture's controlled agent
// far from the origin and the active quest (game_server.py's message 61)
// on the same map. It opens in the close view centred on the agent; the
// position marker's four-coloured art stands turned by the camera's view
// direction at the pixel model's points (map_world_pixels.py). An injected
// double click on the tag of a location game_server.py opened (message
// 239): the first press opens the outpost panel, whose mission picture asks
// for its file with no content download running (refused, logged), the
// second makes the panel broadcast the travel request 0x10000178 with that
// location, which the case's game-screen stand-in hears, and the panel's
// close reaches the game view 0.5 s later. An injected press held 0.2 s
// zooms out to the overview on the manual clock: the captures at 0.2 s and
// 0.4 s of the animation show the quest marker where the model's camera
// blend (3p^2 - 2p^3) puts it, at the mid level's share of the blend.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Host/HostInput.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/UiCtl/UiCtlDistrict.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/World/GmMapRules.h"
#include "Products/Kv/Windows/World/GmMapTag.h"
#include "Products/Kv/Windows/World/GmMapTagRules.h"
#include "Products/Kv/Windows/World/GmMapWorld.h"

// The program's cases share one translation unit: this one's names stay in their own namespace.
namespace win_map_world_e2e {
namespace {

constexpr uint32_t kOwnPlayer = 4, kOwnAgent = 9;
constexpr uint32_t kMap = 220;
constexpr int32_t kPanelChild = 132;
constexpr float kContentLeft = 1690, kContentTop = 910;
constexpr float kGameRect[4] = {0, 0, 9600, 9600};
// The agent: game (4800, 4800), map (1740, 960).
constexpr float kAgentX = 4800, kAgentY = 4800;
// The Host's manual clock moves this much with each drawn frame (UiE2E).
constexpr uint32_t kFrameMs = 16;

// The game screen stand-in: the travel requests it hears.
std::vector<DistrictRecord> g_travels;

uint32_t GameScreenProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_DISTRICT_TRAVEL && arg != 0) {
        g_travels.push_back(*reinterpret_cast<const DistrictRecord*>(arg));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

class WinMapWorldE2E : public WinE2E {
protected:
    CMapWorld* Panel(HFrame panel) const
    {
        return InContext([&] { return MapWorldOf(panel); });
    }
    uint32_t State(HFrame panel) const
    {
        return InContext([&] {
            const CMapWorld* const w = MapWorldOf(panel);
            return w != nullptr ? w->state : 99u;
        });
    }
    float Progress(HFrame panel) const
    {
        return InContext([&] {
            const CMapWorld* const w = MapWorldOf(panel);
            return w != nullptr ? w->progress : -1.0f;
        });
    }
    template <typename T>
    static std::string Words(const std::array<T, 4>& r)
    {
        return std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " +
               std::to_string(r[3]);
    }
    // A frame's outer rectangle in window pixels, unrounded {x0, y0, x1, y1} (y down).
    std::array<float, 4> PixelBounds(HFrame frame) const
    {
        const std::array<float, 4> o = Outer(frame);
        const float unit = PixelUnit();
        return {o[0] / unit, float(kHeight) - o[3] / unit, o[2] / unit, float(kHeight) - o[1] / unit};
    }
    // The panel's pixel model (map_world_pixels.py) on lines of checks: its report.
    static std::string Model(const std::string& checks)
    {
        return RunPython("import runpy, sys\nsys.argv = ['map_world_pixels.py']\n"
                         "runpy.run_path('" KV_SOURCE_DIR "/Products/Kv/Windows/E2E/map_world_pixels.py', "
                         "run_name='__main__')\n",
                         checks);
    }
};

TEST_F(WinMapWorldE2E, OpensCloseOnTheAgentZoomsOutOnAHoldAndTravelsFromATag)
{
    StartInGame(PackArchive("win-map-world", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    InContext([] {
        WinE2EFakeState& f = WinE2EFakes();
        f.controlledAgent = kOwnAgent;
        f.agentPosition[0] = kAgentX;
        f.agentPosition[1] = kAgentY;
        f.mapLoaded = true;
        for (int i = 0; i < 4; ++i) f.mapRect[i] = kGameRect[i];
        return 0;
    });
    servers->Send(395, std::to_string(kOwnPlayer) + ", " + std::to_string(kMap) + ", 0, 2, 3, 0");
    // The own player's agent (the panel's position marker follows it).
    servers->Send(77, std::to_string(kOwnPlayer) + ", " + std::to_string(kOwnAgent) + R"(, 0, 0, 0, 0, "Ann")");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    MakeOwnCharacter(kOwnPlayer, kOwnAgent);
    ASSERT_EQ(InContext([] { return MsCliGetMapId(); }), kMap);

    // A location of world 2 near the agent that the server opens: its tag
    // stands in the close view.
    const uint32_t place = InContext([] {
        uint32_t count = 0, best = CONST_MISSION_NONE;
        float bestDistance = 1e9f;
        const uint32_t* const list = ConstGetWorldMissions(2, &count);
        for (uint32_t i = 0; i < count; ++i) {
            const ConstMissionRecord* const r = ConstGetMission(list[i]);
            if (list[i] == kMap || r->point[0] == 0 || (r->flags & (MAP_MISSION_FLAG_PORT | MAP_MISSION_FLAG_NEVER_OPEN |
                                                                   0x8000000)) != 0 || r->mapType == 4 ||
                r->mapType == 14 || r->mapType == 17 || r->mapType == 18 || r->mapType == CONST_MAP_TYPE_EXPLORABLE)
                continue;
            const float dx = float(r->point[0]) - 1740, dy = float(r->point[1]) - 960;
            const float d = std::fabs(dx) + std::fabs(dy);
            if (std::fabs(dx) < 240 && std::fabs(dy) < 120 && std::fabs(dx) > 64 && d < bestDistance) {
                bestDistance = d;
                best = list[i];
            }
        }
        return best;
    });
    const bool tagged = place != CONST_MISSION_NONE;
    if (tagged) {
        servers->Send(239, std::to_string(place) + ", 0, 0");
        ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    }

    // The active quest's marker on this map, 40 units beside the agent on
    // the side away from the tag, 30 units lower (map y grows down).
    const float placeSide = tagged && InContext([&] { return float(ConstGetMission(place)->point[0]); }) > 1740 ? -1.0f : 1.0f;
    const std::array<float, 2> questMap = {1740 + 40 * placeSide, 990};
    const std::array<float, 2> questGame = {(questMap[0] - kContentLeft) * 96 + kGameRect[0],
                                            kGameRect[3] - (questMap[1] - kContentTop) * 96};
    const std::string none = "\"\"";
    servers->Send(61, "7, [" + std::to_string(questGame[0]) + ", " + std::to_string(questGame[1]) + "], 0, " +
                          std::to_string(kMap) + ", 0, " + none + ", " + none + ", " + none + ", 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    const HFrame host = OpenWindow({nullptr, WinE2EGameViewProc, 0, FR_STYLE_FILL}, 0);
    ASSERT_NE(host, 0u);
    g_travels.clear();
    const HFrame screen = InContext([] {
        const HFrame f = FrCreate(0, 0, 3, GameScreenProc, 0, nullptr);
        FrRegisterMsg(f, UI_MSG_DISTRICT_TRAVEL);
        return f;
    });
    const HFrame panel = InContext([&] {
        const HFrame f = FrCreate(host, 0xA0, kPanelChild, GmMapWorldProc, 2, nullptr);
        FrSendMsg(f, MAP_WORLD_MSG_OPEN, 1, nullptr);
        return f;
    });
    ASSERT_NE(panel, 0u);
    Frames(4);

    // The close view on the agent's map point.
    ASSERT_EQ(State(panel), MAP_WORLD_CLOSE);
    const std::array<float, 2> centre = InContext([&] {
        const CMapWorld* const w = MapWorldOf(panel);
        return std::array<float, 2>{w->camera.centre.current.x, w->camera.centre.current.y};
    });
    EXPECT_NEAR(centre[0], (kAgentX - kGameRect[0]) / 96 + kContentLeft, 1e-2);
    EXPECT_NEAR(centre[1], (kGameRect[3] - kAgentY) / 96 + kContentTop, 1e-2);
    // The marker image turned by the camera's view direction: its four
    // quarters at the model's points. The picture loads in the background:
    // captures are read until it shows.
    const std::array<int, 4> r = PixelRect(panel);
    const HFrame marker = Child(panel, MAP_WORLD_CHILD_MARKER);
    ASSERT_NE(marker, 0u);
    const std::array<float, 2> direction = InContext([] {
        Vec3 d = {0, 1, 0};
        GmCamGetViewDirection(&d, 0);
        const float length = std::sqrt(d.x * d.x + d.y * d.y);
        return length > 0 ? std::array<float, 2>{d.x / length, d.y / length} : std::array<float, 2>{0, 1};
    });
    // The tags' rectangles: where a tag covers the marker, the model leaves it out.
    const std::vector<HFrame> tags = InContext([&] {
        std::vector<HFrame> shown;
        uint32_t count = 0;
        const uint32_t* const list = ConstGetWorldMissions(2, &count);
        for (uint32_t i = 0; i < count; ++i) {
            const HFrame c = FrGetChildById(panel, MAP_WORLD_CHILD_TAG + int32_t(list[i]));
            if (c != 0 && FrIsShown(c) != 0) shown.push_back(c);
        }
        return shown;
    });
    std::string tagRects;
    for (const HFrame c : tags) tagRects += " " + Words(PixelRect(c));
    const std::array<float, 4> m = PixelBounds(marker);
    // The tags of locations without a rule (a flat square, plain) in the
    // close view, away from the markers and from each other.
    const std::string placeholders = InContext([&] {
        std::vector<std::array<float, 2>> points;
        std::vector<bool> flat;
        for (const HFrame c : tags) {
            const uint32_t location = uint32_t(FrGetChildId(c) - MAP_WORLD_CHILD_TAG);
            const ConstMissionRecord* const r = ConstGetMission(location);
            points.push_back({float(r->point[0]), float(r->point[1])});
            const GmMapTagLayers layers = GmMapTagLayersFor(GmMapTagGather(location, 0, 0));
            flat.push_back(layers.count == 1 && layers.layers[0].kind == GM_MAP_TAG_PLACEHOLDER);
        }
        std::string out;
        for (size_t i = 0; i < points.size(); ++i) {
            bool apart = flat[i];
            for (size_t k = 0; k < points.size() && apart; ++k)
                apart = k == i || std::max(std::fabs(points[k][0] - points[i][0]), std::fabs(points[k][1] - points[i][1])) > 80;
            for (const std::array<float, 2>& other : {std::array<float, 2>{1740, 960}, questMap})
                apart = apart && std::max(std::fabs(other[0] - points[i][0]), std::fabs(other[1] - points[i][1])) > 48;
            if (apart) out += " " + std::to_string(points[i][0]) + " " + std::to_string(points[i][1]) + " 176 0 176";
        }
        return out;
    });
    EXPECT_FALSE(placeholders.empty()) << "no tag of a location without a rule stands apart in the close view";
    std::string modelled = CaptureUntil(
        "map-world-marker",
        [&](const std::string& png) {
            return Model("marker " + png + " " + Words(m) + " " + std::to_string(direction[0]) + " " +
                         std::to_string(direction[1]) + tagRects);
        },
        [](const std::string& l) { return l.rfind("ok ", 0) == 0; });
    EXPECT_EQ(modelled.rfind("ok marker", 0), 0u) << modelled << "direction " << direction[0] << ", " << direction[1];
    const std::array<float, 2> viewSize = InContext([&] {
        const CMapWorld* const w = MapWorldOf(panel);
        return std::array<float, 2>{w->camera.viewSize[0], w->camera.viewSize[1]};
    });
    modelled = Model("tags " + Capture("map-world-tags") + " " + Words(PixelBounds(panel)) + " " +
                     std::to_string(viewSize[0]) + " " + std::to_string(viewSize[1]) + " " + std::to_string(centre[0]) +
                     " " + std::to_string(centre[1]) + placeholders);
    EXPECT_EQ(modelled.rfind("ok tags", 0), 0u) << modelled;

    // The travel: an injected double click on the open location's tag. The
    // first press opens the outpost panel, whose mission picture asks for
    // its file with no content download running: refused, the picture empty.
    if (tagged) {
        const HFrame label = InContext([&] { return FrGetChildById(panel, MAP_WORLD_CHILD_TAG + int32_t(place)); });
        ASSERT_NE(label, 0u) << "location " << place;
        const HFrame tag = Child(label, GM_MAP_LABEL_TAG);
        ASSERT_NE(tag, 0u);
        const std::array<int, 4> t = PixelRect(tag);
        const int tx = (t[0] + t[2]) / 2, ty = (t[1] + t[3]) / 2;
        ASSERT_TRUE(HostInjectMouseMove(wnd, tx, ty));
        Frames(2);
        for (const bool second : {false, true}) {
            ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, tx, ty, second));
            Frames(1);
            ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, tx, ty, false));
            Frames(1);
            if (!second) EXPECT_NE(Child(panel, MAP_WORLD_CHILD_INFO), 0u) << "the first press opens the outpost panel";
        }
        ASSERT_EQ(g_travels.size(), 1u);
        EXPECT_EQ(g_travels[0].map, place);
        EXPECT_EQ(g_travels[0].district, 0);
        WinE2EFakes().notifications.clear();
        Seconds(0.25f);
        size_t closes = 0;
        for (const auto& n : WinE2EFakes().notifications) closes += n[0] == uint32_t(kPanelChild) && n[1] == 6 ? 1 : 0;
        EXPECT_EQ(closes, 0u) << "not before 0.5 s";
        Seconds(0.5f);
        for (const auto& n : WinE2EFakes().notifications) closes += n[0] == uint32_t(kPanelChild) && n[1] == 6 ? 1 : 0;
        EXPECT_EQ(closes, 1u) << "the close follows the travel";
    } else {
        ADD_FAILURE() << "no location of world 2 near the agent";
    }

    // A press held on free map space (the bottom left corner) zooms out
    // 0.2 s later; captures at 0.2 s and 0.4 s of the animation.
    const int fx = r[0] + 6, fy = r[3] - 8;
    ASSERT_TRUE(HostInjectMouseMove(wnd, fx, fy));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, fx, fy, false));
    Frames(1);
    EXPECT_EQ(State(panel), MAP_WORLD_CLOSE);
    ASSERT_TRUE(FramesUntil([&] { return State(panel) == MAP_WORLD_ZOOM_OUT; }));
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, fx, fy, false));
    const ConstWorldRecord* const world = ConstGetWorld(2);
    const std::string bounds = std::to_string(world->words[8]) + " " + std::to_string(world->words[9]) + " " +
                               std::to_string(world->words[10]) + " " + std::to_string(world->words[11]);
    std::string checks;
    for (const float at : {0.5f, 1.0f}) {
        // Frames of the fixture's own time step (the panel gets the engine's
        // smoothed frame time) until the next one, the capture's, reaches
        // the point; the model takes the progress the capture shows.
        while (Progress(panel) + kFrameMs / 1000.0f * MAP_WORLD_ZOOM_RATE < at - 1e-4f) Frames(1);
        const std::string png = Capture(at < 1 ? "map-world-zoom-half" : "map-world-zoom-end");
        const float shown = std::min(Progress(panel), 1.0f);
        EXPECT_NEAR(shown, at, 0.05f) << "the capture's progress";
        checks += "zoom " + png + " " + Words(PixelBounds(panel)) + " " + std::to_string(shown) + " " + std::to_string(viewSize[0]) + " " +
                  std::to_string(viewSize[1]) + " " + bounds + " " + std::to_string(centre[0]) + " " +
                  std::to_string(centre[1]) + " " + std::to_string(questMap[0]) + " " + std::to_string(questMap[1]) +
                  "\n";
    }
    EXPECT_EQ(State(panel), MAP_WORLD_OVERVIEW);
    modelled = Model(checks);
    EXPECT_EQ(modelled.rfind("ok zoom", 0), 0u) << modelled;
    EXPECT_NE(modelled.find("\nok zoom"), std::string::npos) << modelled;
    InContext([&] {
        FrDestroy(panel);
        FrDestroy(screen);
        FrDestroy(host);
        return 0;
    });
    Frames(1);
}

} // namespace
} // namespace win_map_world_e2e
