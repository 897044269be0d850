// The compass end to end on the windows' fixture (WinE2E): the game view's
// child 13 (form "Compass") on a combat instance of map 220, whose game
// rectangle and controlled agent the fixture's world stand-in gives
// (WinE2EFakes), with three more avatars of different allegiances placed
// by the stand-in. game_server.py activates two heroes, places three
// markers with the interface art's flat-coloured icons, sets a quest target
// 10,000 units north-east and sends a ping. A python model of the disc's
// projection gives the sample points: each marker's icon and each dot in
// its colour (dimmed where its pass says), the flag buttons' cells, the
// rim arrow at the target's bearing, the ping's ring at 0.5 s and nothing
// of it after 3 s. An injected release on hero 1's button arms it (cell 13
// while hovered, 17 once the pointer moved on); dropped by an injected
// press on a marker icon, the server receives 18 with the marker's place;
// the party flag, armed the same way and dropped on empty disc, makes the
// server receive 19 at the point the model's inverse projection gives, and
// the server's answer (91) shows the flag icon there, and its removal
// takes it away. Under them the minimap shows its fallback pattern (the
// archive holds no tiles of map 220's world), the ground the model blends
// the markers and the ping over; the face's decoration lies outside the
// disc. A second case walks over map 3's own image and draws strokes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/FrInt.h"
#include "Host/HostInput.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/World/CompassAIControl.h"
#include "Products/Kv/Windows/World/CompassCanvas.h"
#include "Products/Kv/Windows/World/CompassTarget.h"
#include "Products/Kv/Windows/World/CompassWindow.h"

// The program's cases share one translation unit: this one's names stay in their own namespace.
namespace win_compass_e2e {
namespace {

constexpr uint32_t kOwnPlayer = 4, kOwnAgent = 9;
constexpr uint32_t kMap = 220;
constexpr float kGameRect[4] = {0, 0, 9600, 9600};
constexpr float kAgentX = 4800, kAgentY = 4800;
constexpr uint32_t kHeroAgents[2] = {21, 22};
constexpr uint32_t kQuest = 5;

// Markers within the disc's plain band (alpha 158), shown on the compass
// whatever is explored (flags 3).
struct Marker {
    uint32_t id;
    float x, y;
    uint32_t icon;
    const char* colour;
};
const Marker kMarkers[] = {
    {1, kAgentX + 1800, kAgentY + 900, 330101, "224,64,128"},
    {2, kAgentX - 1500, kAgentY - 1800, 330102, "64,224,192"},
    {3, kAgentX - 2100, kAgentY + 1200, 330103, "192,224,64"},
};
// Avatars of three allegiances: collected by pass 1 only (dimmed), by pass
// 4 only (the second symbol, 0xC0C0C0 in the dot art), by passes 3 and 7
// (dimmed, then plain over it).
struct Dot {
    uint32_t agent;
    float x, y;
    uint32_t collect, colour;
    const char* shown;
};
const Dot kDots[] = {
    {31, kAgentX + 600, kAgentY - 2400, 0x800000, 0xFFE02020u, "112,16,16"},
    {32, kAgentX - 2600, kAgentY - 300, 0x80, 0xFF20E020u, "24,168,24"},
    {33, kAgentX + 2500, kAgentY - 1000, 0x1, 0xFF2060E0u, "32,96,224"},
};
// The ping: map cells (40, 60), magenta.
constexpr int32_t kPingCellX = 40, kPingCellY = 60;
constexpr uint32_t kPingColour = 0xFFFF00FFu;
// The flag buttons' cells in the button art (256681): slot i normal i,
// hovered and armed 12 + i, armed 16 + i, not usable 20 + i.
const char* const kCellColour[] = {"230,103,103", "103,192,230", "106,230,103"};
constexpr const char* kCell13 = "61,125,153";
constexpr const char* kCell17 = "12,173,242";
constexpr const char* kCell23 = "115,111,103";
// The button ring that takes presses: direction c = a / r of the slots'
// middles, r^2 = 0.18 of the disc; the pixel under such a press shows the
// slot's cell.
constexpr float kSlotC[4] = {-0.4f, -0.1f, 0.2f, 0.5f};

// The python model: the capture, the compass's frame origin (root units),
// the units a pixel, the window's height, the disc (size, y0), its centre
// and view direction; then commands, one a line:
//   S name wx wy clamp rgb mode  the pixel of a world point (moved onto the
//                                circle of `clamp` disc shares when beyond,
//                                0: not) sampled: mode all (3 x 3 within
//                                28), one (the pixel alone), any / none
//                                (within 4 pixels), alpha a (the colour
//                                at alpha a over the backdrop, 3 x 3);
//                                add before a mode: the colour added to
//                                the backdrop (the ring's blend)
//   F name fx fy rgb mode         the same at a frame point
//   P name wx wy                  the pixel holding a world point
//   U name qx qy                  the world point under a pixel's top-left
//                                 corner (where the pointer lands)
const char* const kModel = R"PY(
import sys
import numpy as np
from PIL import Image
lines = sys.stdin.read().split('\n')
head = lines[0].split()
im = np.asarray(Image.open(head[0]).convert('RGB')).astype(int) if head[0] != '-' else None
ox, oy, unit, H, s, y0, cx, cy, dx, dy = map(float, head[1:])
k = 0.40625 / 4500
window = np.array([48, 96, 160])
# Inside the disc the minimap shows the fallback pattern (map 220's world has
# no tiles in this archive): file 9153's cells of 32 texels (96 units each,
# texel y from the game rectangle's top at 9600) in two colours, as 5-6-5.
checker = [np.array([66, 97, 49]), np.array([82, 113, 66])]
def backdrop_at(px, py):
    fx, fy = px * unit - ox, (H - py) * unit - oy
    g, v = fx / s - 0.5, (fy - y0) / s - 0.5
    if np.hypot(g, v) > 0.40625:
        return window
    q = 4500 / 0.40625 / (dx * dx + dy * dy)
    wx, wy = cx + (v * dx + g * dy) * q, cy + (v * dy - g * dx) * q
    tx, ty = int(np.floor(wx / 96)), int(np.floor((9600 - wy) / 96))
    return checker[((tx % 64) // 32 + (ty % 64) // 32) % 2]
def frame_of(wx, wy, clamp):
    a, b = (wx - cx) * k, (wy - cy) * k
    u, v = a * dy - b * dx, a * dx + b * dy
    n = np.hypot(u, v)
    if clamp > 0 and n > clamp:
        u, v = u * clamp / n, v * clamp / n
    return (u + 0.5) * s, (v + 0.5) * s + y0
def pixel_of(fx, fy):
    return (ox + fx) / unit, H - (oy + fy) / unit
def sample(name, px, py, rgb, mode):
    x, y = int(np.floor(px)), int(np.floor(py))
    rgb = np.array([int(c) for c in rgb.split(',')])
    backdrop = backdrop_at(px, py)
    if mode.startswith('add'):
        rgb = np.minimum(255, rgb + backdrop)
        mode = mode[3:]
    if mode.startswith('alpha'):
        a = float(mode[5:]) / 255
        rgb = np.round(rgb * a + backdrop * (1 - a)).astype(int)
        mode = 'all'
    if mode in ('all', 'one'):
        r = 1 if mode == 'all' else 0
        patch = im[y - r:y + r + 1, x - r:x + r + 1]
        ok = patch.size > 0 and (np.abs(patch - rgb).max(axis=2) <= 28).all()
    else:
        patch = im[max(0, y - 4):y + 5, max(0, x - 4):x + 5]
        near = (np.abs(patch - rgb).max(axis=2) <= 28).any()
        ok = near if mode == 'any' else not near
    print(name, 'OK' if ok else 'BAD', x, y, *im[y, x])
for line in lines[1:]:
    f = line.split()
    if not f:
        continue
    if f[0] == 'S':
        fx, fy = frame_of(float(f[2]), float(f[3]), float(f[4]))
        sample(f[1], *pixel_of(fx, fy), f[5], f[6])
    elif f[0] == 'F':
        sample(f[1], *pixel_of(float(f[2]), float(f[3])), f[4], f[5])
    elif f[0] == 'P':
        px, py = pixel_of(*frame_of(float(f[2]), float(f[3]), 0))
        print(f[1], int(np.floor(px)), int(np.floor(py)))
    elif f[0] == 'U':
        fx = float(f[2]) * unit - ox
        fy = (H - float(f[3])) * unit - oy
        g, v = fx / s - 0.5, (fy - y0) / s - 0.5
        q = 4500 / 0.40625 / (dx * dx + dy * dy)
        print(f[1], repr(cx + (v * dx + g * dy) * q), repr(cy + (v * dy - g * dx) * q))
)PY";

// The minimap's model: the same header as the disc model's, then the Tools
// folder. It samples the capture at the centres of map 3's image squares
// (the world map art's map image: a checker of 16-texel squares in the
// mission's colours, repeated every 100 texels over the map, one texel 96
// units, texel y from the game rectangle's top) inside the disc, away from
// the label, the rim and the agent's own dot, each against the image's
// colour at that texel (within 8: the block coder may blend its two 5-6-5
// colours). Prints "minimap OK n" or "minimap
// BAD ..." with the first miss.
const char* const kMinimapModel = R"PY(
import sys
import numpy as np
from PIL import Image
lines = sys.stdin.read().split('\n')
head = lines[0].split()
sys.path.insert(0, lines[1].strip())
import WorldMapArt
im = np.asarray(Image.open(head[0]).convert('RGB')).astype(int)
ox, oy, unit, H, s, y0, cx, cy, dx, dy, top = map(float, head[1:])
desc = {"size": [100, 100], "kind": "mapimage", "format": "DXT1", "mission": 3}
lx0, ly0, lx1, ly1 = WorldMapArt.label_box(desc)
k = 0.40625 / 4500
checked, bad = 0, None
t0x, t0y = int(cx // 96), int((top - cy) // 96)
for ty in range(t0y - 50, t0y + 51):
    for tx in range(t0x - 50, t0x + 51):
        ix, iy = tx % 100, ty % 100
        if ix % 16 != 8 or iy % 16 != 8 or ix >= 96 or iy >= 96:
            continue
        if ix < lx1 + 8 and iy < ly1 + 8:
            continue
        wx, wy = (tx + 0.5) * 96, top - (ty + 0.5) * 96
        a, b = (wx - cx) * k, (wy - cy) * k
        u, v = a * dy - b * dx, a * dx + b * dy
        r = np.hypot(u, v)
        if r > 0.34 or r < 0.05:
            continue
        px, py = (ox + (u + 0.5) * s) / unit, H - (oy + (v + 0.5) * s + y0) / unit
        want = np.array(WorldMapArt.expected_rgba(desc, ix, iy)[:3])
        x, y = int(np.floor(px)), int(np.floor(py))
        got = im[y, x]
        checked += 1
        if np.abs(got - want).max() > 8 and bad is None:
            bad = (tx, ty, x, y, list(got), list(want))
print('minimap', 'OK' if bad is None and checked >= 8 else 'BAD', checked, bad)
)PY";

class WinCompassE2E : public WinE2E {
protected:
    // The controlled agent at (x, y) on a map of the game rectangle.
    void PlaceAgent(float x, float y, const float* rect)
    {
        InContext([&] {
            WinE2EFakeState& f = WinE2EFakes();
            f.controlledAgent = kOwnAgent;
            f.agentPosition[0] = x;
            f.agentPosition[1] = y;
            f.mapLoaded = true;
            for (int i = 0; i < 4; ++i) f.mapRect[i] = rect[i];
            return 0;
        });
    }
    // The compass as the game view's child 13, 400 x 440 at (60, 40) of a
    // game-view stand-in (0 when it could not be made).
    HFrame OpenCompass()
    {
        const HFrame host = OpenWindow({nullptr, WinE2EGameViewProc, 0, FR_STYLE_FILL}, 0);
        if (host == 0) return 0;
        return InContext([&] {
            const HFrame f = FrCreate(host, 0, COMPASS_CHILD_ID, CompassProc, 0, u"Compass");
            const float pos[2] = {60, 40}, size[2] = {400, 440};
            FrSetPos(f, pos, size);
            return f;
        });
    }
    // What the model needs of the compass.
    struct Disc {
        float ox, oy;        // the frame's origin, root units
        float s, y0;         // the disc's size and bottom
        float cx, cy, dx, dy;
    };
    Disc Read(HFrame compass) const
    {
        const HFrame root = Root();
        return InContext([&] {
            Disc d{};
            CompassWindow* const w = CompassWindowOf(compass);
            if (w == nullptr) return d;
            const float origin[2] = {0, 0};
            float at[2] = {};
            FrMapPoint(compass, origin, root, at);
            d = {at[0], at[1], w->disc.x1 - w->disc.x0, w->disc.y0, w->centre.centre.x, w->centre.centre.y,
                 w->direction.x, w->direction.y};
            return d;
        });
    }
    // The model's answer lines by name.
    std::map<std::string, std::vector<std::string>> Model(const std::string& png, const Disc& d,
                                                          const std::string& commands) const
    {
        std::ostringstream in;
        in << std::setprecision(9) << png << " " << d.ox << " " << d.oy << " " << PixelUnit() << " " << kHeight << " "
           << d.s << " " << d.y0 << " " << d.cx << " " << d.cy << " " << d.dx << " " << d.dy << "\n"
           << commands;
        std::map<std::string, std::vector<std::string>> out;
        std::istringstream lines(RunPython(kModel, in.str()));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string name;
            words >> name;
            for (std::string w; words >> w;) out[name].push_back(w);
        }
        return out;
    }
    // Every sample of a capture OK.
    void ExpectSamples(const std::string& png, const Disc& d, const std::string& commands, size_t count,
                       const char* what) const
    {
        const auto out = Model(png, d, commands);
        EXPECT_EQ(out.size(), count) << what;
        for (const auto& [name, words] : out)
            EXPECT_TRUE(!words.empty() && words[0] == "OK") << what << ": " << name << " " << ::testing::PrintToString(words)
                                                            << " in " << png;
    }
    // A frame point of the button ring for slot c.
    static std::pair<float, float> ButtonPoint(float c, float s)
    {
        const float r = std::sqrt(0.18f);
        return {(c * r + 0.5f) * s, (-std::sqrt(1 - c * c) * r + 0.5f) * s};
    }
    // The window pixel of a frame point.
    std::pair<int, int> PixelOf(const Disc& d, float fx, float fy) const
    {
        const float unit = PixelUnit();
        return {int(std::floor((d.ox + fx) / unit)), int(std::floor(float(kHeight) - (d.oy + fy) / unit))};
    }
    void Press(int x, int y)
    {
        ASSERT_TRUE(HostInjectMouseMove(wnd, x, y));
        Frames(2);
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, x, y, false));
        Frames(2);
    }
    void Release(int x, int y)
    {
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, x, y, false));
        Frames(2);
    }
    static std::string F32(float v, float tolerance)
    {
        std::ostringstream out;
        out << std::setprecision(9) << "{\"f32\": " << v << ", \"tol\": " << tolerance << "}";
        return out.str();
    }
};

TEST_F(WinCompassE2E, DotsMarkersQuestPingAndFlagsDroppedByMouse)
{
    StartInGame(PackArchive("win-compass", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    PlaceAgent(kAgentX, kAgentY, kGameRect);
    InContext([] {
        WinE2EFakeState& f = WinE2EFakes();
        for (const Dot& d : kDots) {
            WinE2EAvatar a;
            a.position[0] = d.x;
            a.position[1] = d.y;
            a.collect = d.collect;
            a.colour = d.colour;
            f.avatars[d.agent] = a;
        }
        return 0;
    });
    // A combat instance of map 220; heroes 5 and 6 activated as agents 21 and 22.
    servers->Send(395, std::to_string(kOwnPlayer) + ", " + std::to_string(kMap) + ", 1, 2, 3, 0");
    for (uint32_t i = 0; i < 2; ++i) {
        servers->Send(104, std::to_string(5 + i) + R"(, 20, 1, 2, 3, 4, 5, 0, 77, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "Merc")");
        servers->Send(102, std::to_string(5 + i) + ", " + std::to_string(kHeroAgents[i]) + ", 600, 1");
    }
    for (const Marker& m : kMarkers) {
        std::ostringstream values;
        values << std::fixed << std::setprecision(1) << m.id << ", [" << m.x << ", " << m.y << "], 0, 0, 3, " << m.icon
               << ", \"m\"";
        servers->Send(129, values.str());
    }
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    const HFrame compass = OpenCompass();
    ASSERT_NE(compass, 0u);
    Seconds(1);
    const Disc d = Read(compass);
    ASSERT_GT(d.s, 0.0f);
    EXPECT_NEAR(d.cx, kAgentX, 0.01f) << "the disc follows the controlled agent";
    EXPECT_NEAR(d.cy, kAgentY, 0.01f);
    ASSERT_NEAR(d.dx * d.dx + d.dy * d.dy, 1.0f, 0.01f);
    ASSERT_TRUE(InContext([&] { return CompassWindowOf(compass)->buttons != nullptr; })) << "flags are usable here";

    // Markers, dots and the buttons' cells (slot 3: no third hero).
    std::ostringstream first;
    for (const Marker& m : kMarkers) first << "S marker" << m.id << " " << m.x << " " << m.y << " 0 " << m.colour << " alpha158\n";
    for (const Dot& t : kDots) first << "S dot" << t.agent << " " << t.x << " " << t.y << " 0 " << t.shown << " all\n";
    for (uint32_t slot = 0; slot < 4; ++slot) {
        const auto b = ButtonPoint(kSlotC[slot], d.s);
        first << "F button" << slot << " " << b.first << " " << b.second << " " << (slot < 3 ? kCellColour[slot] : kCell23)
              << " one\n";
    }
    ExpectSamples(Capture("compass-dots"), d, first.str(), 10, "dots, markers and buttons");

    // The quest target 10,000 units north-east: the burst plays, then the rim arrow points there.
    const float ne = 10000 / std::sqrt(2.0f);
    std::ostringstream quest;
    quest << std::fixed << std::setprecision(1) << kQuest << ", [" << kAgentX + ne << ", " << kAgentY + ne << "], 0, "
          << kMap << ", 0, \"q\", \"q\", \"q\", 0";
    servers->Send(61, quest.str());
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    EXPECT_TRUE(InContext([&] { return FrGetChildById(compass, COMPASS_BURST_CHILD) != 0; })) << "the burst plays";
    EXPECT_TRUE(InContext([] {
        const auto& s = WinE2EFakes().sounds;
        return std::find(s.begin(), s.end(), COMPASS_BURST_SOUND_FILE) != s.end();
    }));
    Seconds(1.5f);
    EXPECT_TRUE(InContext([&] { return FrGetChildById(compass, COMPASS_BURST_CHILD) == 0; })) << "the burst is over";
    std::ostringstream arrow;
    arrow << "S arrow " << kAgentX + ne << " " << kAgentY + ne << " 0.40625 64,240,128 all\n";
    ExpectSamples(Capture("compass-quest"), d, arrow.str(), 1, "the rim arrow");

    // The ping: its ring at 0.5 s, nothing of it after 3 s.
    servers->Send(134, std::to_string((uint32_t(kPingCellY) << 16) | uint32_t(kPingCellX)) + ", " +
                           std::to_string(kPingColour));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Seconds(0.5f);
    std::ostringstream ping;
    ping << "S ping " << kPingCellX * 96 << " " << kPingCellY * 96 << " 0.375 255,0,255 ";
    ExpectSamples(Capture("compass-ping"), d, ping.str() + "addany\n", 1, "the ping at 0.5 s");
    Seconds(3);
    ExpectSamples(Capture("compass-ping-over"), d, ping.str() + "addnone\n", 1, "the ping after 3 s");

    // Hero 1's button: an injected press and release arms it (cell 13 while hovered).
    const auto b1 = ButtonPoint(kSlotC[1], d.s);
    const auto p1 = PixelOf(d, b1.first, b1.second);
    Press(p1.first, p1.second);
    Release(p1.first, p1.second);
    Frames(2);
    EXPECT_EQ(InContext([&] { return CompassWindowOf(compass)->flags.armed; }), 1u);
    std::ostringstream hovered;
    hovered << "F button1 " << b1.first << " " << b1.second << " " << kCell13 << " one\n";
    ExpectSamples(Capture("compass-armed-hovered"), d, hovered.str(), 1, "hero 1 armed and hovered");
    // The drag onto marker 1's icon: the button shows cell 17; a press drops it there.
    const Marker& target = kMarkers[0];
    const auto pixels = Model("-", d, "P m " + std::to_string(target.x) + " " + std::to_string(target.y) + "\n");
    ASSERT_EQ(pixels.count("m"), 1u);
    const int mx = std::stoi(pixels.at("m")[0]), my = std::stoi(pixels.at("m")[1]);
    ASSERT_TRUE(HostInjectMouseMove(wnd, mx, my));
    Frames(3);
    std::ostringstream moved;
    moved << "F button1 " << b1.first << " " << b1.second << " " << kCell17 << " one\n";
    ExpectSamples(Capture("compass-armed"), d, moved.str(), 1, "hero 1 armed, the pointer gone");
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, mx, my, false));
    Frames(2);
    Release(mx, my);
    servers->Expect(18, std::to_string(kHeroAgents[0]) + ", [" + F32(target.x, 1) + ", " + F32(target.y, 1) + "], 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The party flag, armed by its button and dropped on empty disc: the
    // server receives 19 at the inverse-projected point.
    const auto b0 = ButtonPoint(kSlotC[0], d.s);
    const auto p0 = PixelOf(d, b0.first, b0.second);
    Press(p0.first, p0.second);
    Release(p0.first, p0.second);
    Frames(2);
    EXPECT_EQ(InContext([&] { return CompassWindowOf(compass)->flags.armed; }), 0u);
    const auto q = PixelOf(d, 0.3f * d.s, d.y0 + 0.68f * d.s);
    const auto world = Model("-", d, "U q " + std::to_string(q.first) + " " + std::to_string(q.second) + "\n");
    ASSERT_EQ(world.count("q"), 1u);
    const float qx = std::stof(world.at("q")[0]), qy = std::stof(world.at("q")[1]);
    ASSERT_TRUE(HostInjectMouseMove(wnd, q.first, q.second));
    Frames(3);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, q.first, q.second, false));
    Frames(2);
    Release(q.first, q.second);
    servers->Expect(19, "[" + F32(qx, 1) + ", " + F32(qy, 1) + "], 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The server's answer places the party flag: its icon (cell 0 of the flag art) stands there.
    std::ostringstream placed;
    placed << std::fixed << std::setprecision(3) << "[" << qx << ", " << qy << "], 0";
    servers->Send(91, placed.str());
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(3);
    std::ostringstream flag;
    flag << std::setprecision(9) << "S flag " << qx << " " << qy << " 0.40625 224,48,48 all\n";
    ExpectSamples(Capture("compass-flag"), d, flag.str(), 1, "the party flag");
    EXPECT_TRUE(InContext([] {
        const auto& s = WinE2EFakes().sounds;
        return std::find(s.begin(), s.end(), 50466u) != s.end();
    })) << "the placement sound";
    const auto shown = InContext([] { return WinE2EFakes().worldFlags; });
    ASSERT_EQ(shown.size(), 1u) << "the world's party flag";
    ASSERT_EQ(shown.count(0), 1u);
    EXPECT_NEAR(shown.at(0)[0], qx, 0.01f);
    EXPECT_NEAR(shown.at(0)[1], qy, 0.01f);

    // The server takes the flag back (infinite x and y, as raw words): the
    // icon goes, and so does the world's flag.
    servers->Send(91, "[2139095040, 2139095040], 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(3);
    ExpectSamples(Capture("compass-flag-gone"), d, "S flag " + std::to_string(qx) + " " + std::to_string(qy) +
                                                        " 0.40625 224,48,48 none\n",
                  1, "the party flag removed");
    EXPECT_TRUE(InContext([] { return WinE2EFakes().worldFlags.empty(); }));
}


// The minimap on map 3, whose mission names a map image (DXT1) in the
// archive: after the controlled agent walked 3,072 units east the disc shows
// the image's texel at every sampled square centre around the agent (the
// minimap model). An injected drag across the disc, timed just after a send,
// goes out as one message 36: the cells under the press, the two moves and
// the release (the release's own cell twice: the last point and the end). A
// 16-point stroke from the server (133), its points 500 units apart, is
// drawn through its first six points and not yet near its last six 176 to
// 192 ms after it arrived (a point every 25 ms), and is gone after 5.4 s.
TEST_F(WinCompassE2E, MinimapFollowsTheWalkAndStrokesGoBothWays)
{
    constexpr uint32_t kImageMap = 3;
    constexpr float kTop = 19200, kStartX = 4800, kStartY = 9600;
    // Map 3's image as the world map art draws it (a DXT1 picture of its
    // mission's first area, 100 x 100 texels).
    const std::string art = RunPython(
        "import json, sys\nsys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\nimport WorldMapArt\n"
        "print(json.dumps({str(k): v for k, v in WorldMapArt.select(json.loads(sys.stdin.read())).items()}))\n",
        R"({"images": [{"id": 2555907, "mission": 3, "size": [100, 100]}]})");
    ASSERT_EQ(art.front(), '{') << art;
    StartInGame(PackArchive("win-compass-map", "", "", art));
    ASSERT_FALSE(HasFatalFailure());
    const float rect[4] = {0, 0, kTop, kTop};
    PlaceAgent(kStartX, kStartY, rect);
    servers->Send(395, std::to_string(kOwnPlayer) + ", " + std::to_string(kImageMap) + ", 1, 2, 3, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    const HFrame compass = OpenCompass();
    ASSERT_NE(compass, 0u);
    Seconds(0.5f);
    // The walk east, 256 units a frame.
    for (int i = 1; i <= 12; ++i) {
        InContext([&] {
            WinE2EFakes().agentPosition[0] = kStartX + 256.0f * float(i);
            return 0;
        });
        Frames(1);
    }
    Frames(2);
    const Disc d = Read(compass);
    ASSERT_GT(d.s, 0.0f);
    EXPECT_NEAR(d.cx, kStartX + 3072, 0.01f);
    std::ostringstream head;
    head << std::setprecision(9) << Capture("compass-minimap") << " " << d.ox << " " << d.oy << " " << PixelUnit()
         << " " << kHeight << " " << d.s << " " << d.y0 << " " << d.cx << " " << d.cy << " " << d.dx << " " << d.dy
         << " " << kTop << "\n" KV_SOURCE_DIR "/Tools\n";
    const std::string minimap = RunPython(kMinimapModel, head.str());
    EXPECT_EQ(minimap.rfind("minimap OK", 0), 0u) << minimap;

    // The own stroke: pointer pixels whose ground point lies well inside
    // its wire cell (so the cell does not hang on the pointer's rounding).
    const auto safe = [&](float fx, float fy) {
        for (int step = 0; step < 12; ++step) {
            const auto q = PixelOf(d, fx, fy);
            const int x = q.first + step % 4, y = q.second + step / 4;
            const auto w = Model("-", d, "U q " + std::to_string(x) + " " + std::to_string(y) + "\n");
            const double gx = std::stod(w.at("q")[0]) / 96, gy = std::stod(w.at("q")[1]) / 96;
            const double fxr = gx - std::floor(gx), fyr = gy - std::floor(gy);
            if (std::fabs(fxr - 0.5) > 0.1 && std::fabs(fyr - 0.5) > 0.1)
                return std::make_tuple(x, y, (uint32_t(int16_t(std::lround(gy))) << 16) | uint16_t(int16_t(std::lround(gx))));
        }
        ADD_FAILURE() << "no pixel away from a cell's rounding edge";
        return std::make_tuple(0, 0, 0u);
    };
    const float row = d.y0 + 0.65f * d.s;
    const auto [sx, sy, start] = safe(0.3f * d.s, row);
    const auto [ax, ay, move1] = safe(0.42f * d.s, row);
    const auto [bx, by, move2] = safe(0.55f * d.s, row);
    // Wait for a send: the drag then fits before the next one.
    auto* const canvas = InContext([&] {
        return static_cast<CompassCanvas*>(CompassWindowOf(compass)->layers[COMPASS_LAYER_CANVAS]);
    });
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return InContext([&] { return canvas->countdown >= 234 ? 1 : 0; }) != 0; }, 40));
    Press(sx, sy);
    ASSERT_TRUE(HostInjectMouseMove(wnd, ax, ay));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, bx, by));
    Frames(2);
    Release(bx, by);
    Frames(8);
    // The points travel as the bytes of their little-endian words.
    std::ostringstream wire;
    for (uint32_t word : {start, move1, move2, move2})
        for (int b = 0; b < 4; ++b) wire << std::hex << std::setw(2) << std::setfill('0') << ((word >> (8 * b)) & 0xFF);
    servers->Expect(36, "0, 4, \"" + wire.str() + "\"");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // A party member's stroke of 16 points along a row south of the agent.
    std::ostringstream cells, points;
    const int32_t cy = int32_t(std::lround((d.cy - 1000) / 96));
    for (int i = 0; i < 16; ++i) {
        const int32_t cx = int32_t(std::lround((d.cx - 3750 + 500.0f * float(i)) / 96));
        cells << (i ? ", " : "") << ((uint32_t(uint16_t(int16_t(cy))) << 16) | uint16_t(int16_t(cx)));
        points << "S p" << i << " " << cx * 96 << " " << cy * 96 << " 0.375 255,255,255 " << (i < 6 ? "any" : "none")
               << "\n";
    }
    // Stepped frame by frame until the stroke arrives (a barrier would let
    // an unknown number of frames pass), then 176 ms more.
    servers->Send(133, "7, 3, 16, [" + cells.str() + "]");
    ASSERT_TRUE(FramesUntil([&] { return InContext([&] { return canvas->FindStroke(7, 3) != nullptr ? 1 : 0; }) != 0; },
                            200));
    Frames(11);
    std::string early = points.str();
    // Points 6-9 are at the end being drawn in: not sampled.
    for (int i : {6, 7, 8, 9}) {
        const std::string name = "S p" + std::to_string(i) + " ";
        const size_t at = early.find(name);
        early.erase(at, early.find('\n', at) - at + 1);
    }
    ExpectSamples(Capture("compass-stroke"), d, early, 12, "the received stroke after 176 ms");
    Seconds(5.4f);
    std::string late;
    for (int i = 0; i < 16; ++i) {
        const int32_t cx = int32_t(std::lround((d.cx - 3750 + 500.0f * float(i)) / 96));
        late += "S q" + std::to_string(i) + " " + std::to_string(cx * 96) + " " + std::to_string(cy * 96) +
                " 0.375 255,255,255 none\n";
    }
    ExpectSamples(Capture("compass-stroke-over"), d, late, 16, "the received stroke after 5.4 s");
}

} // namespace
} // namespace win_compass_e2e
