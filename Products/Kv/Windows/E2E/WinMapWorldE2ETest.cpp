// The world map panel end to end on the windows' fixture (WinE2E): the panel
// as the game view's child 132 over world 2 (it zooms), on map 220 of the
// built mission table (area (1690, 910)-(1790, 1010) on the world map,
// game rectangle (0, 0)-(9600, 9600)) with the fixture's controlled agent
// far from the origin. It opens in the close view centred on the agent,
// whose marker image (the interface art's flat colour) stands in the
// panel's middle in the capture; an injected press held 0.2 s zooms out to
// the overview on the manual clock; the double click of the tag of a
// location game_server.py opened (message 239) makes the panel broadcast
// the travel request 0x10000178 with that location, which the case's
// game-screen stand-in hears, and the panel's close reaches the game view
// 0.5 s later.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Host/HostInput.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/UiCtlDistrict.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/World/GmMapRules.h"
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
    // The colour at a window pixel of a capture, as "r,g,b".
    static std::string Colour(const std::string& png, int x, int y)
    {
        const std::string out = RunPython("from PIL import Image\nim = Image.open('" + png +
                                              "').convert('RGB')\nprint('%d,%d,%d' % im.getpixel((" + std::to_string(x) +
                                              ", " + std::to_string(y) + ")))\n",
                                          "");
        return out.substr(0, out.find('\n'));
    }
    static bool Near(const std::string& a, int r, int g, int b)
    {
        int x[3] = {};
        if (std::sscanf(a.c_str(), "%d,%d,%d", &x[0], &x[1], &x[2]) != 3) return false;
        return std::abs(x[0] - r) <= 2 && std::abs(x[1] - g) <= 2 && std::abs(x[2] - b) <= 2;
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
            if (std::fabs(dx) < 120 && std::fabs(dy) < 80 && std::fabs(dx) > 24 && d < bestDistance) {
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
    // The marker image (art 23867, flat #f0f0f0) in the panel's middle; the
    // picture loads in the background: captures are read until it shows.
    const std::array<int, 4> r = PixelRect(panel);
    const int mx = (r[0] + r[2]) / 2, my = (r[1] + r[3]) / 2;
    std::string shown;
    for (int i = 0; i < 60; ++i) {
        shown = Colour(Capture("map-world-marker"), mx, my);
        if (Near(shown, 240, 240, 240)) break;
        Frames(4);
    }
    EXPECT_TRUE(Near(shown, 240, 240, 240)) << shown;

    // The travel: a double click on the open location's tag.
    if (tagged) {
        const HFrame tag = InContext([&] { return FrGetChildById(panel, MAP_WORLD_CHILD_TAG + int32_t(place)); });
        ASSERT_NE(tag, 0u) << "location " << place;
        // The tag's double click, raised by the tag itself: an injected first
        // press would open the outpost panel, whose mission picture asks the
        // content download this fixture does not run.
        InContext([&] {
            FrNotifyParent(tag, FR_NOTIFY_CONTROL + 1, 0, 0);
            return 0;
        });
        Frames(1);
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

    // A press held on free map space (the top left corner) zooms out 0.2 s later.
    const int fx = r[0] + 6, fy = r[1] + 6;
    ASSERT_TRUE(HostInjectMouseMove(wnd, fx, fy));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, fx, fy, false));
    Frames(1);
    EXPECT_EQ(State(panel), MAP_WORLD_CLOSE);
    ASSERT_TRUE(FramesUntil([&] { return State(panel) == MAP_WORLD_OVERVIEW; }));
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, fx, fy, false));
    Frames(1);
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
