// The mission map window end to end on the windows' fixture (WinE2E): the
// window opened as the game view's registry row 23 says, on map 220 of the
// built mission table (world 2, its area (1690, 910)-(1790, 1010) on the
// world map), whose game rectangle (0, 0)-(9600, 9600) and controlled agent
// the fixture's world stand-in gives (WinE2EFakes). game_server.py sends
// three markers with the interface art's flat-coloured icons. The test
// walks the agent east; once the view has settled the capture shows each
// icon's colour where a numpy model of the viewport puts it (the followed
// point in the middle of the client area, map units times the zoom), 32
// units wide at the start zoom and at 3.5; an injected wheel notch raises
// the zoom by half a step and a left drag moves the view as the model
// predicts; once game_server.py has set the map's flag 2, an injected
// Ctrl+Shift click makes the server receive 65 with the clicked game point.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "Host/HostExecKeys.h"
#include "Host/HostInput.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/World/GmMapWindow.h"

// The program's cases share one translation unit: this one's names stay in their own namespace.
namespace win_map_window_e2e {
namespace {

constexpr uint32_t kOwnPlayer = 4, kOwnAgent = 9;
constexpr uint32_t kMap = 220;
constexpr uint32_t kMapWindowRow = 23;
// The map's area on the world map (instance type 0: the first rectangle)
// and its game rectangle: 96 game units a map unit.
constexpr float kContentLeft = 1690, kContentTop = 910;
constexpr float kGameRect[4] = {0, 0, 9600, 9600};
constexpr float kGameUnits = 96;

struct Marker {
    uint32_t id;
    float x, y;        // game point
    uint32_t icon;     // icon art, a flat colour
    const char* colour;
};
const Marker kMarkers[] = {
    {1, 5760, 7680, 330101, "224,64,128"},
    {2, 8640, 2880, 330102, "64,224,192"},
    {3, 2880, 2880, 330103, "192,224,64"},
};

class WinMapWindowE2E : public WinE2E {
protected:
    // The game UI context holds the zoom every follow viewport shares; the
    // game view makes it in the program, this case where the fixture has
    // no game view.
    void MakeGameContext()
    {
        InContext([this] {
            if (GmContextPeek() == nullptr) {
                GmContextCreate();
                madeContext = true;
            }
            return 0;
        });
    }
    void TearDown() override
    {
        if (madeContext)
            InContext([] {
                GmContextDestroy();
                return 0;
            });
        madeContext = false;
        WinE2E::TearDown();
    }
    bool madeContext = false;
    // What the model needs of the window: the client area in window pixels
    // and in frame units, the view's centre and zoom.
    struct View {
        float left, top, right, bottom;   // client area, window pixels (y down)
        float width, height;              // client area, frame units
        float cx, cy, zoom;               // map point in the middle, pixels a map unit
    };
    View Read(HFrame window) const
    {
        const HFrame root = Root();
        const float unit = PixelUnit();
        return InContext([&] {
            CMapWindow* w = nullptr;
            FrSendMsg(window, MAP_WINDOW_MSG_INSTANCE, reinterpret_cast<uintptr_t>(&w), nullptr);
            View v{};
            if (w == nullptr) return v;
            const float size[2] = {w->viewport->viewSize[0], w->viewport->viewSize[1]};
            const float corner0[2] = {0, 0}, corner1[2] = {size[0], size[1]};
            float a[2] = {}, b[2] = {};
            FrMapPoint(window, corner0, root, a);
            FrMapPoint(window, corner1, root, b);
            v.left = a[0] / unit;
            v.right = b[0] / unit;
            v.top = float(kHeight) - b[1] / unit;
            v.bottom = float(kHeight) - a[1] / unit;
            v.width = size[0];
            v.height = size[1];
            v.cx = w->viewport->centre.current.x;
            v.cy = w->viewport->centre.current.y;
            v.zoom = w->viewport->GetZoom();
            return v;
        });
    }
    // The numpy model over a capture: for each marker, the colour at the
    // pixel where the viewport puts its game point, and the run of that
    // colour's pixels along the row through it. The model's view is the
    // given centre and zoom over the read client area.
    std::vector<std::string> Markers(const std::string& png, const View& v, float cx, float cy, float zoom) const
    {
        std::ostringstream in;
        in << v.left << " " << v.top << " " << v.right << " " << v.bottom << " " << v.width << " " << v.height << " "
           << cx << " " << cy << " " << zoom << "\n";
        for (const Marker& m : kMarkers) in << m.x << " " << m.y << " " << m.colour << "\n";
        const std::string out = RunPython(R"(
import sys
import numpy as np
from PIL import Image
im = np.asarray(Image.open(')" + png + R"(').convert('RGB')).astype(int)
lines = sys.stdin.read().split('\n')
left, top, right, bottom, w, h, cx, cy, zoom = map(float, lines[0].split())
for line in lines[1:]:
    if not line.strip():
        continue
    gx, gy, colour = line.split()
    gx, gy = float(gx), float(gy)
    rgb = np.array([int(c) for c in colour.split(',')])
    # game -> map units -> the view's fraction of the client area -> pixels
    mx = gx / )" + std::to_string(kGameUnits) + " + " + std::to_string(kContentLeft) + R"(
    my = ()" + std::to_string(kGameRect[3]) + " - gy) / " + std::to_string(kGameUnits) + " + " +
                                             std::to_string(kContentTop) + R"(
    fx = 0.5 + (mx - cx) * zoom / w
    fy = 0.5 + (my - cy) * zoom / h
    px = left + fx * (right - left)
    py = top + fy * (bottom - top)
    x, y = int(np.floor(px)), int(np.floor(py))
    if not (0 <= x < im.shape[1] and 0 <= y < im.shape[0]):
        print('OUTSIDE', x, y)
        continue
    near = np.abs(im[max(0, y - 1):y + 2, max(0, x - 1):x + 2] - rgb).max(axis=2) <= 8
    def run(line, i):
        # the run of the colour through index i: its length and its middle
        if not line[i]:
            return 0, -1.0
        a = i
        while a > 0 and line[a - 1]:
            a -= 1
        b = i
        while b + 1 < len(line) and line[b + 1]:
            b += 1
        return b - a + 1, (a + b + 1) / 2.0
    length, mid_x = run(np.abs(im[y] - rgb).max(axis=1) <= 8, x)
    _, mid_y = run(np.abs(im[:, x] - rgb).max(axis=1) <= 8, y)
    # the icon's middle against the modelled point, in pixels
    print('%s %d %.2f %.2f' % ('HIT' if near.all() else 'MISS', length, abs(mid_x - px), abs(mid_y - py)))
)",
                                           in.str());
        std::vector<std::string> lines;
        std::istringstream split(out);
        for (std::string line; std::getline(split, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }
    // Every marker found where the model puts it (its icon's middle within
    // a pixel of the modelled point), its icon 32 units wide.
    void ExpectMarkers(const std::string& png, const View& v, float cx, float cy, float zoom, const char* what)
    {
        const std::vector<std::string> lines = Markers(png, v, cx, cy, zoom);
        ASSERT_EQ(lines.size(), std::size(kMarkers)) << what;
        const float icon = 32 / PixelUnit();
        for (size_t i = 0; i < lines.size(); ++i) {
            std::istringstream line(lines[i]);
            std::string hit;
            int run = 0;
            float offX = 99, offY = 99;
            line >> hit >> run >> offX >> offY;
            EXPECT_EQ(hit, "HIT") << what << ": marker " << kMarkers[i].id << " " << lines[i] << " in " << png;
            EXPECT_NEAR(float(run), icon, 2.0f) << what << ": marker " << kMarkers[i].id << " " << lines[i];
            EXPECT_LE(offX, 1.0f) << what << ": marker " << kMarkers[i].id << " " << lines[i];
            EXPECT_LE(offY, 1.0f) << what << ": marker " << kMarkers[i].id << " " << lines[i];
        }
    }
    void SetAgent(float x, float y)
    {
        InContext([&] {
            WinE2EFakes().agentPosition[0] = x;
            WinE2EFakes().agentPosition[1] = y;
            return 0;
        });
    }
    static float MapX(float gameX) { return gameX / kGameUnits + kContentLeft; }
    static float MapY(float gameY) { return (kGameRect[3] - gameY) / kGameUnits + kContentTop; }
};

TEST_F(WinMapWindowE2E, TheMapFollowsTheWalkerShowsMarkersZoomsDragsAndOrdersAWalk)
{
    StartInGame(PackArchive("win-map-window", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    MakeGameContext();
    InContext([] {
        WinE2EFakeState& f = WinE2EFakes();
        f.controlledAgent = kOwnAgent;
        f.agentPosition[0] = 4800;
        f.agentPosition[1] = 4800;
        f.mapLoaded = true;
        for (int i = 0; i < 4; ++i) f.mapRect[i] = kGameRect[i];
        return 0;
    });
    servers->Send(395, std::to_string(kOwnPlayer) + ", " + std::to_string(kMap) + ", 0, 2, 3, 0");
    for (const Marker& m : kMarkers) {
        std::ostringstream values;
        // The position's words as floats (plain integers would be raw words).
        values << std::fixed << std::setprecision(1) << m.id << ", [" << m.x << ", " << m.y << "], 0, 0, 1, " << m.icon
               << ", \"m\"";
        servers->Send(129, values.str());
    }
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    MakeOwnCharacter(kOwnPlayer, kOwnAgent);   // a walk order needs a standing own character

    const HFrame root = Root();
    const HFrame window = InContext([&] { return GmViewOpenWindow(root, kMapWindowRow, 1, 0); });
    ASSERT_NE(window, 0u);
    InContext([&] {
        const float pos[2] = {100, 60}, size[2] = {600, 480};
        FrSetPos(window, pos, size);
        return 0;
    });
    Seconds(2);
    // The agent walks east along y = 4800; the view follows it.
    for (float x = 4800; x <= 5760; x += 240) {
        SetAgent(x, 4800);
        Seconds(0.5f);
    }
    Seconds(8);
    View v = Read(window);
    ASSERT_GT(v.width, 0.0f);
    EXPECT_NEAR(v.cx, MapX(5760), 0.05f) << "the view follows the walker";
    EXPECT_NEAR(v.cy, MapY(4800), 0.05f);
    const float zoom0 = v.zoom;
    ExpectMarkers(Capture("map-follow"), v, MapX(5760), MapY(4800), zoom0, "following");

    // A wheel notch over the map: half a zoom step, the centre kept.
    const int mx = int((v.left + v.right) / 2), my = int((v.top + v.bottom) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, mx, my));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseWheel(wnd, mx, my, 120));
    Frames(4);
    v = Read(window);
    const float zoom1 = std::min(MAP_ZOOM_MAX, zoom0 + 0.5f);
    EXPECT_NEAR(v.zoom, zoom1, 1e-4f);
    ExpectMarkers(Capture("map-wheel"), v, MapX(5760), MapY(4800), zoom1, "one notch");
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(HostInjectMouseWheel(wnd, mx, my, 120));
        Frames(2);
    }
    Seconds(1);
    v = Read(window);
    EXPECT_NEAR(v.zoom, MAP_ZOOM_MAX, 1e-4f) << "the zoom stops at 3.5";
    ExpectMarkers(Capture("map-zoom-max"), v, MapX(5760), MapY(4800), MAP_ZOOM_MAX, "zoom 3.5");

    // A left drag of (-30, 20) pixels: the map moves with the pointer, so
    // the centre moves the other way by the distance in map units.
    const int dx = -30, dy = 20;
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, mx, my, false));
    Frames(2);
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(HostInjectMouseMove(wnd, mx + dx * step / 3, my + dy * step / 3));
        Frames(2);
    }
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, mx + dx, my + dy, false));
    Frames(2);
    v = Read(window);
    const float perPixel = PixelUnit() / MAP_ZOOM_MAX;   // map units a window pixel
    const float dragX = MapX(5760) - dx * perPixel, dragY = MapY(4800) - dy * perPixel;
    EXPECT_NEAR(v.cx, dragX, perPixel) << "the drag moved the view";
    EXPECT_NEAR(v.cy, dragY, perPixel);
    ExpectMarkers(Capture("map-drag"), v, dragX, dragY, MAP_ZOOM_MAX, "dragged");

    // Flag 2 from the server: a Ctrl+Shift click orders a walk to the point.
    servers->Send(356, "2");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    const int qx = int(v.left + (v.right - v.left) * 0.4f), qy = int(v.top + (v.bottom - v.top) * 0.35f);
    // The game point of that pixel's centre in the dragged view.
    const float fx = (qx + 0.5f - v.left) / (v.right - v.left) - 0.5f;
    const float fy = (qy + 0.5f - v.top) / (v.bottom - v.top) - 0.5f;
    const float clickX = (dragX + fx * v.width / MAP_ZOOM_MAX - kContentLeft) * kGameUnits;
    const float clickY = kGameRect[3] - (dragY + fy * v.height / MAP_ZOOM_MAX - kContentTop) * kGameUnits;
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_CONTROL, true, false));
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_SHIFT, true, false));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, qx, qy));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, qx, qy, false));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, qx, qy, false));
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_SHIFT, false, false));
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_CONTROL, false, false));
    Frames(2);
    // Within one map unit: a window pixel is 0.7 map units at zoom 3.5.
    std::ostringstream checks;
    checks << "[{\"f32\": " << clickX << ", \"tol\": " << kGameUnits << "}, {\"f32\": " << clickY
           << ", \"tol\": " << kGameUnits << "}], 0";
    servers->Expect(65, checks.str());
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    v = Read(window);
    EXPECT_NEAR(v.cx, dragX, perPixel) << "the walk order is not a drag";
}

} // namespace
} // namespace win_map_window_e2e
