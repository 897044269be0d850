// The compass's shared geometry and its flag buttons' and markers' rules as
// tables, with numpy as the oracle of the projection: the disc of a frame,
// the measure, world <-> disc, the view direction, the observing spring,
// the hero slots, the button ring's sectors, cells and tips, and the
// markers' visibility, placement, alpha, icon pages and picking.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/Compass.h"
#include "Products/Kv/Windows/World/CompassAIControl.h"
#include "Products/Kv/Windows/World/CompassMarker.h"
#include "TestSupport/KvTest.h"

// The programs' tests share one translation unit: helpers stay in their own namespace.
namespace compass_test {

namespace {

class CompassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WinKitWorldReset();
        UiKitMap() = UiKitMapState();
    }
    void TearDown() override
    {
        WinKitWorldReset();
        UiKitMap() = UiKitMapState();
    }
};

} // namespace

// The disc fills the lower part of the frame and is never wider than the
// frame; the measure keeps height = 1.1 x width.
TEST_F(CompassTest, DiscAndMeasure)
{
    struct Disc {
        float w, h;
        CompassRect rect;
    };
    const Disc discs[] = {
        {100, 110, {0, 10, 100, 110}},
        {100, 120, {0, 20, 100, 120}},     // taller: the disc keeps the width
        {130, 110, {0, 10, 100, 110}},     // wider: the disc keeps the height's share
        {50, 200, {0, 150, 50, 200}},
    };
    for (const Disc& d : discs) {
        const CompassRect r = CompassDiscRect(d.w, d.h);
        EXPECT_NEAR(r.x0, d.rect.x0, 1e-3f) << d.w << " x " << d.h;
        EXPECT_NEAR(r.y0, d.rect.y0, 1e-3f) << d.w << " x " << d.h;
        EXPECT_NEAR(r.x1, d.rect.x1, 1e-3f) << d.w << " x " << d.h;
        EXPECT_NEAR(r.y1, d.rect.y1, 1e-3f) << d.w << " x " << d.h;
        EXPECT_LE(r.x1, d.w) << "the disc stays inside the frame";
    }
    struct Measure {
        float in[2], out[2];
    };
    const Measure measures[] = {{{100, 200}, {100, 110}}, {{200, 110}, {100, 110}}, {{100, 110}, {100, 110}}};
    for (const Measure& m : measures) {
        float size[2] = {m.in[0], m.in[1]};
        CompassMeasure(size);
        EXPECT_NEAR(size[0], m.out[0], 1e-3f) << m.in[0] << " x " << m.in[1];
        EXPECT_NEAR(size[1], m.out[1], 1e-3f) << m.in[0] << " x " << m.in[1];
    }
}

// numpy computes the disc points of random world points for random centres
// (also far from the origin, as while following a marker) and view
// directions; the projection matches them and its inverse gives the points back.
TEST_F(CompassTest, ProjectionMatchesNumpyAndRoundTrips)
{
    const std::string out = KvRunPython(R"PY(
import numpy as np
rng = np.random.default_rng(20261217)
n = 200
world = rng.uniform(-6000, 6000, (n, 2))
centre = np.where(rng.uniform(0, 1, (n, 1)) < 0.5, rng.uniform(-20000, 20000, (n, 2)), 0.0)
world = world + centre
angle = rng.uniform(0, 2 * np.pi, n)
d = np.stack([np.cos(angle), np.sin(angle)], axis=1)
x0, y0, x1, y1 = 0.0, 37.5, 140.0, 177.5
k = 0.40625 / 4500
a = (world[:, 0] - centre[:, 0]) * k
b = (world[:, 1] - centre[:, 1]) * k
u = a * d[:, 1] - b * d[:, 0]
v = a * d[:, 0] + b * d[:, 1]
px = x0 + (u + 0.5) * (x1 - x0)
py = y0 + (v + 0.5) * (y1 - y0)
for i in range(n):
    print(*world[i], *centre[i], *d[i], px[i], py[i])
)PY");
    std::istringstream in(out);
    const CompassRect disc = {0, 37.5f, 140, 177.5f};
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        double w[2], c[2], d[2], p[2];
        if (!(fields >> w[0] >> w[1] >> c[0] >> c[1] >> d[0] >> d[1] >> p[0] >> p[1])) continue;
        ++rows;
        const Vec2 world = {float(w[0]), float(w[1])}, centre = {float(c[0]), float(c[1])};
        const Vec2 dir = {float(d[0]), float(d[1])};
        const Vec2 point = CompassProject(world, centre, dir, disc);
        EXPECT_NEAR(point.x, p[0], 2e-3) << line;
        EXPECT_NEAR(point.y, p[1], 2e-3) << line;
        const Vec2 back = CompassUnproject(point, centre, dir, disc);
        EXPECT_NEAR(back.x, w[0], 0.5) << line;
        EXPECT_NEAR(back.y, w[1], 0.5) << line;
        // The same direction as the camera gives it (a longer view vector
        // normalised by the fast square root): still the exact inverse.
        const Vec2 camera = CompassViewDirection(Vec3{float(d[0] * 3), float(d[1] * 3), 0.5f}, Vec2{1, 0});
        const Vec2 again = CompassUnproject(CompassProject(world, centre, camera, disc), centre, camera, disc);
        EXPECT_NEAR(again.x, w[0], 0.5) << line;
        EXPECT_NEAR(again.y, w[1], 0.5) << line;
    }
    EXPECT_EQ(rows, 200) << out;
}

// The view direction is normalised when its horizontal part counts, else the last one stays.
TEST_F(CompassTest, ViewDirectionKeepsTheLastWhenTooShort)
{
    const Vec2 last = {0, 1};
    struct Row {
        Vec3 view;
        Vec2 want;
    };
    const Row rows[] = {{{3, 4, 9}, {0.6f, 0.8f}}, {{0.03f, 0.01f, -1}, {0, 1}}, {{0, 0, 1}, {0, 1}}, {{-0.05f, 0, 0}, {-1, 0}}};
    for (const Row& r : rows) {
        const Vec2 d = CompassViewDirection(r.view, last);
        EXPECT_NEAR(d.x, r.want.x, 2e-3f) << r.view.x << ", " << r.view.y;
        EXPECT_NEAR(d.y, r.want.y, 2e-3f) << r.view.x << ", " << r.view.y;
    }
}

// The observing spring approaches its target without overshoot and follows
// the critically damped motion (c + omega c t) e^(-omega t).
TEST_F(CompassTest, SpringFollowsCriticallyDamped)
{
    CompassSpring spring;
    spring.centre = {1000, -500};
    const Vec2 target = {0, 0};
    float t = 0, previous = 1000;
    const float omega = 2.0f / COMPASS_SMOOTHING;
    while (t < 0.5f - 1e-4f) {
        CompassFollow(&spring, target, 0.004f, COMPASS_SMOOTHING);
        t += 0.004f;
        EXPECT_LE(spring.centre.x, previous);
        EXPECT_GE(spring.centre.x, 0.0f);
        previous = spring.centre.x;
    }
    const float expected = 1000 * (1 + omega * t) * std::exp(-omega * t);
    EXPECT_NEAR(spring.centre.x, expected, 0.01f * 1000);
    EXPECT_NEAR(spring.centre.y, -expected / 2, 0.01f * 500);
}

// A hero slot names the activated hero in that place; a slot beyond them is a programming error.
TEST_F(CompassTest, HeroSlotsNameTheActivatedHeroes)
{
    WinKitWorld().heroAgents = {41, 42};
    EXPECT_EQ(CompassHeroCount(), 2u);
    EXPECT_EQ(CompassHeroAgent(1), 41u);
    EXPECT_EQ(CompassHeroAgent(2), 42u);
    EXPECT_DEATH(CompassHeroAgent(3), "");
    EXPECT_DEATH(CompassHeroAgent(4), "");
    WinKitWorld().heroAgents = {1, 2, 3, 4};
    EXPECT_EQ(CompassHeroCount(), 3u) << "three slots at most";
}

// The ring's sectors: open at both ends, the clear button only while a flag is placed.
TEST_F(CompassTest, ButtonSectorsAndRing)
{
    struct Row {
        float c;
        bool anyPlaced;
        CompassButtonHit want;
    };
    const Row rows[] = {
        {-0.6f, false, {4, false}},      {-0.520667f, false, {4, false}}, {-0.4f, false, {0, false}},
        {-0.251113f, false, {4, false}}, {-0.25f, false, {1, false}},     {0.0528229f, true, {4, false}},
        {0.2f, false, {2, false}},       {0.5f, false, {3, false}},       {0.7f, true, {4, true}},
        {0.7f, false, {4, false}},       {0.887481f, true, {4, false}},   {0.95f, true, {4, false}},
    };
    for (const Row& r : rows) EXPECT_EQ(CompassButtonElementOf(r.c, r.anyPlaced), r.want) << r.c;

    // Points: (a, b) of the frame's middle in shares; only the half with b < 0
    // and squared radii strictly inside (0.12915039, 0.23461914) count.
    struct Point {
        float a, b;
        uint32_t element;
    };
    const float r = std::sqrt(0.18f);
    const Point points[] = {
        {r * -0.4f, -r * std::sqrt(1 - 0.16f), 0}, {r * 0.2f, -r * std::sqrt(1 - 0.04f), 2},
        {r * 0.2f, r * std::sqrt(1 - 0.04f), 4},   // the other half
        {0.3f, -0.1f, 4},                          // r2 0.10: inside the ring
        {0.1f, -0.5f, 4},                          // r2 0.26: outside
    };
    for (const Point& p : points) {
        const CompassButtonHit hit = CompassButtonHitTest((p.a + 0.5f) * 200, (p.b + 0.5f) * 200, 200, 200, true);
        EXPECT_EQ(hit.element, p.element) << p.a << ", " << p.b;
    }
    EXPECT_TRUE(CompassButtonRing((0.4f * 0.8f + 0.5f) * 200, (-0.4f * 0.6f + 0.5f) * 200, 200, 200));
    EXPECT_FALSE(CompassButtonRing(100, 100, 200, 200));
}

// Which slots are usable, by instance type, heroes, leadership and the party.
TEST_F(CompassTest, FlagAvailability)
{
    struct Row {
        uint32_t instance, heroes;
        bool leader;
        uint32_t members, partyHeroes;
        uint32_t want[4];   // slots 0-3
    };
    const Row rows[] = {
        {0, 3, true, 4, 1, {0, 0, 0, 0}},   // no flags outside an instance
        {1, 1, false, 0, 0, {1, 1, 0, 0}},
        {2, 3, false, 0, 0, {1, 1, 1, 1}},
        {1, 0, false, 5, 0, {0, 0, 0, 0}},  // a party without leadership
        {1, 0, true, 5, 0, {1, 0, 0, 0}},
        {1, 0, true, 0, 2, {1, 0, 0, 0}},
        {1, 0, true, 0, 0, {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        UiKitMap().instanceType = r.instance;
        WinKitWorld().heroAgents.assign(r.heroes, 7);
        WinKitWorld().leader = r.leader;
        WinKitWorld().partyMembers = r.members;
        WinKitWorld().partyHeroes = r.partyHeroes;
        for (uint32_t slot = 0; slot < 4; ++slot)
            EXPECT_EQ(CompassFlagAvailable(slot), r.want[slot])
                << "instance " << r.instance << " heroes " << r.heroes << " leader " << r.leader << " slot " << slot;
    }
}

// Cells by state (unusable first, then hovered, armed, placed) and the tips.
TEST_F(CompassTest, ButtonCellsAndTips)
{
    struct Cell {
        uint32_t slot;
        bool usable, hovered, armed, placed;
        uint32_t cell;
    };
    const Cell cells[] = {
        {0, true, false, false, false, 0},  {1, true, true, false, false, 5},  {2, true, false, false, true, 10},
        {3, true, true, false, true, 15},   {1, true, true, true, false, 13},  {1, true, false, true, false, 17},
        {2, true, false, true, true, 18},   {2, false, true, true, true, 22},  {3, false, false, false, false, 23},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(CompassButtonCell(c.slot, c.usable, c.hovered, c.armed, c.placed), c.cell)
            << c.slot << c.usable << c.hovered << c.armed << c.placed;
    EXPECT_EQ(CompassClearCell(false, true), 26u);
    EXPECT_EQ(CompassClearCell(true, false), 24u);
    EXPECT_EQ(CompassClearCell(true, true), 25u);

    struct Tip {
        bool clear;
        uint32_t element;
        bool placed, leader;
        uint32_t index, string;
    };
    const Tip tips[] = {
        {true, 4, false, false, 0, 24},    {false, 0, true, false, 1, 51741}, {false, 0, false, false, 2, 50495},
        {false, 0, false, true, 3, 51766}, {false, 1, false, true, 4, 50496}, {false, 3, false, false, 6, 50496},
        {false, 2, true, false, 1, 51741}, {false, 4, false, false, 7, 0},
    };
    for (const Tip& t : tips) {
        const uint32_t index = CompassTipIndex(t.clear, t.element, t.placed, t.leader);
        EXPECT_EQ(index, t.index) << t.element;
        EXPECT_EQ(CompassTipString(index), t.string) << t.element;
    }
    const CompassTipPlace right = CompassTipPlacement(300, 792, 120, 120);
    EXPECT_EQ(right.reference, 3u);
    EXPECT_EQ(right.alignment, 12u);
    EXPECT_FLOAT_EQ(right.offset[0], 30);
    EXPECT_FLOAT_EQ(right.offset[1], 12);
    const CompassTipPlace left = CompassTipPlacement(100, 792, 120, 120);
    EXPECT_EQ(left.reference, 5u);
    EXPECT_EQ(left.alignment, 10u);
    EXPECT_FLOAT_EQ(left.offset[0], -30);
}

// Markers: shown by their flags and the explored cells; a cell off the grid is unexplored.
TEST_F(CompassTest, MarkerVisibility)
{
    // A 64 x 2 cell grid of a map whose rectangle is (0, -6144) - (6144, 0) in
    // game units; the grid rectangle (0, 0, 64, 64) in grid units: cell x is
    // floor(x / 96 / 32), cell y floor(-y / 96 / 32).
    std::vector<uint32_t> bits(4, 0);
    bits[0] = 1u << 3;    // cell (3, 0)
    bits[3] = 1u << 1;    // cell (33, 1)
    CompassGrid grid;
    grid.rect[2] = grid.rect[3] = 64;
    grid.map[1] = -6144;
    grid.map[2] = 6144;
    grid.width = 64;
    grid.height = 2;
    grid.bits = bits.data();
    grid.words = uint32_t(bits.size());
    const float cell = 96 * 32;
    struct Row {
        float x, y;
        uint32_t flags;
        bool revealed;
        bool visible;
    };
    const Row rows[] = {
        {3.5f * cell, -0.5f * cell, 2, false, true},
        {3.5f * cell, -0.5f * cell, 1, false, false},    // bit 1 clear: never
        {4.5f * cell, -0.5f * cell, 2, false, false},    // unexplored
        {4.5f * cell, -0.5f * cell, 3, false, true},     // shown on unexplored ground
        {4.5f * cell, -0.5f * cell, 2, true, true},      // the map shown whole
        {33.5f * cell, -1.5f * cell, 2, false, true},
        {3.5f * cell, -2.5f * cell, 2, false, false},    // row 2: off the grid
        {-10.0f, -0.5f * cell, 2, false, false},         // west of the map
    };
    for (const Row& r : rows)
        EXPECT_EQ(CompassMarkerVisible(r.x, r.y, r.flags, r.revealed, grid), r.visible) << r.x << ", " << r.y;
    CompassGrid none;
    EXPECT_TRUE(CompassMarkerVisible(0, 0, 2, false, none)) << "no explored grid";
}

// Placement on the disc and alpha: the rim for far markers, the fades near
// the middle and the rim, the highlighted one opaque.
TEST_F(CompassTest, MarkerPlacementAndAlpha)
{
    const CompassRect disc = {0, 20, 200, 220};
    const Vec2 centre = {1000, 2000}, up = {0, 1};
    struct Row {
        Vec2 offset;
        bool highlighted;
        float fromMiddle;   // in disc shares
        uint32_t alpha;
    };
    const float k = 4500 / 0.40625f;
    const Row rows[] = {
        {{9000, 0}, false, 0.40625f, 191},
        {{0, -9000}, false, 0.40625f, 191},
        {{0.05f * k, 0}, false, 0.05f, 77},
        {{0, 0}, false, 0, 0},
        {{0.2f * k, 0}, false, 0.2f, 158},
        {{0.36f * k, 0}, false, 0.36f, uint32_t(std::floor((0.36f - 0.328125f) * 424.31992f + 158.1f))},
        {{0.2f * k, 0}, true, 0.2f, 255},
    };
    for (const Row& r : rows) {
        const Vec2 world = {centre.x + r.offset.x, centre.y + r.offset.y};
        const CompassMarkerSpot spot = CompassMarkerPlace(world, centre, up, disc, r.highlighted);
        EXPECT_EQ(spot.alpha, r.alpha) << r.offset.x << ", " << r.offset.y;
        const float dx = spot.point.x - 100, dy = spot.point.y - 120;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), r.fromMiddle * 200, 0.05f) << r.offset.x << ", " << r.offset.y;
        // The same point as the projection (up to the rim).
        if (r.fromMiddle < 0.4f) {
            const Vec2 p = CompassProject(world, centre, up, disc);
            EXPECT_NEAR(p.x, spot.point.x, 1e-3f);
            EXPECT_NEAR(p.y, spot.point.y, 1e-3f);
        }
    }
    // Icon slots: 16 a page; the seventeenth opens the second page.
    EXPECT_EQ(CompassIconCellOf(5).page, 0u);
    EXPECT_EQ(CompassIconCellOf(5).x, 32u);
    EXPECT_EQ(CompassIconCellOf(5).y, 32u);
    EXPECT_EQ(CompassIconCellOf(15).x, 96u);
    EXPECT_EQ(CompassIconCellOf(15).y, 96u);
    EXPECT_EQ(CompassIconCellOf(16).page, 1u);
    EXPECT_EQ(CompassIconCellOf(16).x, 0u);
}

// Pick (disc points, the first on a tie) and near (world positions, the later on a tie).
TEST_F(CompassTest, MarkerPickAndNear)
{
    const float h = 200;
    const float reach = std::sqrt(0.0021972656f) * h;   // about 9.4 frame units
    std::vector<CompassHeldMarker> markers = {
        {3, {0, 0}, {50, 50}},
        {7, {1000, 0}, {50 + reach * 0.5f, 50}},
        {0xFFFFFFF0u, {1000, 0}, {150, 150}},
    };
    EXPECT_EQ(CompassMarkerPick(markers, {50, 50}, h), 3u);
    EXPECT_EQ(CompassMarkerPick(markers, {50 + reach * 0.25f, 50}, h), 3u) << "a tie: the first";
    EXPECT_EQ(CompassMarkerPick(markers, {50 + reach * 0.3f, 50}, h), 7u);
    EXPECT_EQ(CompassMarkerPick(markers, {150 + reach * 0.99f, 150}, h), 0xFFFFFFF0u);
    EXPECT_EQ(CompassMarkerPick(markers, {150 + reach * 1.01f, 150}, h), 0u);
    EXPECT_EQ(CompassMarkerNear(markers, {1000, 0}), 0xFFFFFFF0u) << "a tie: the later";
    EXPECT_EQ(CompassMarkerNear(markers, {300, 0}), 3u);
    EXPECT_EQ(CompassMarkerNear(markers, {1515, 0}), 0xFFFFFFF0u) << "about 519 units";
    EXPECT_EQ(CompassMarkerNear(markers, {1525, 0}), 0u);
    EXPECT_EQ(CompassMarkerNear(markers, {0, 515}), 3u);
    EXPECT_EQ(CompassMarkerNear(markers, {0, 525}), 0u);
}

} // namespace compass_test
