// Location on the path maps and the route search. The maps come from
// Tools/PathChunk.py (PathRouteKit.h) or, for location structures the
// polygon writer does not make, from the record writer (PathChunkRec.h).
// Location is checked against a brute-force containment over the writer's
// trapezoids and shapely's distance from the walkable region; routes
// against shapely (inside the region, not shorter than the straight line,
// bending only at walls) and the exact waypoints of small maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Engine/Map/MapContext.h"
#include "Engine/Map/PathMove.h"
#include "Engine/Map/PathSearch.h"
#include "Engine/Map/Tests/MapFakes.h"
#include "Engine/Map/Tests/PathChunkRec.h"
#include "Engine/Map/Tests/PathRouteKit.h"

namespace {

using routekit::Load;
using routekit::Pos;
using routekit::SearchStateEmpty;
using trntest::LogCapture;

constexpr float kBig = 1.0e9f;

class PathSearchTest : public routekit::PathFixture {
protected:
    void SetUp() override { mapfake::Reset(); }
    // A route with room for 64 points.
    std::vector<MapPos> Route(PathFinder* f, MapPos start, MapPos goal, float limit = kBig, uint32_t max = 64)
    {
        std::vector<MapPos> out(max);
        uint32_t count = 0xDEAD;
        PathFindRoute(f, start, goal, limit, max, &count, out.data());
        EXPECT_LE(count, max);
        out.resize(std::min(count, max));
        EXPECT_TRUE(SearchStateEmpty(f));
        return out;
    }
};

void ExpectPoints(const std::vector<MapPos>& got, const std::vector<std::array<float, 3>>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i][0], 0.01f) << i;
        EXPECT_NEAR(got[i].y, want[i][1], 0.01f) << i;
        EXPECT_EQ(got[i].plane, uint32_t(want[i][2])) << i;
        EXPECT_NE(got[i].trapezoid, 0u) << i;
    }
}

// ---- Location --------------------------------------------------------------------------------------------

TEST_F(PathSearchTest, TiesOnDividingLinesTakeTheFirstLeafInTheWalksOrder)
{
    using namespace pathrec;
    // Two stacked trapezoids in two path maps: map 0 divides them by a
    // point node at (0, 0), map 1 by a line node through (0, 1) towards
    // (0, -1) (side 1 is x > 0).
    MapRec m;
    const uint32_t n = PATH_NONE;
    m.neighbours = {{n, n, n, n}, {n, n, n, n}};
    m.sides = {{PATH_NO_PORTAL, PATH_NO_PORTAL}, {PATH_NO_PORTAL, PATH_NO_PORTAL}};
    m.coords = {{{10, 0, -10, 10, -10, 10}}, {{0, -10, -10, 10, -10, 10}}};
    m.leaves = {0, 1};
    MapRec byPoint = m, byLine = m;
    byPoint.vertices = {{0, 0}};
    byPoint.root = 1;
    byPoint.points = {{0, PATH_REF_LEAF, PATH_REF_LEAF + 1}};
    byLine.vertices = {{0, 1}, {0, -1}};
    byLine.root = 0;
    byLine.lines = {{0, 1, PATH_REF_LEAF, PATH_REF_LEAF + 1}};
    // Map 2: a point node whose children are itself (a cycle the import
    // cannot see).
    MapRec cycle = byPoint;
    cycle.points = {{0, PATH_REF_POINT, PATH_REF_POINT}};
    ChunkRec c;
    c.maps = {byPoint, byLine, cycle};
    PathFinder* f = Import(c);
    ASSERT_NE(f, nullptr);
    PathTrapezoid* t = f->data->maps[0].trapezoids;
    PathTrapezoid* u = f->data->maps[1].trapezoids;
    const struct {
        MapPos p;
        PathTrapezoid* want;
    } cases[] = {
        {Pos(0, 0, 0), &t[0]},      // on the point: child 0 (above) first
        {Pos(1, 0, 0), &t[0]},      // level and to the right: above
        {Pos(-1, 0, 0), &t[1]},     // level and to the left: below
        {Pos(5, -3, 0), &t[1]},
        {Pos(0, 5, 1), &u[1]},      // on the line: child 1 first
        {Pos(0, -40, 1), &u[1]},
        {Pos(2, 0, 1), &u[1]},
        {Pos(-2, 0, 1), &u[0]},
        {Pos(0, 0, 3), nullptr},    // no path map of index 3
    };
    for (const auto& k : cases)
        EXPECT_EQ(FindTrapezoid(f, k.p), k.want) << k.p.x << "," << k.p.y << " map " << k.p.plane;
    // The walk's loop limit ends a cycle; the buffered walk visits each
    // node once.
    LogCapture log;
    EXPECT_EQ(FindTrapezoid(f, Pos(0, 1, 2)), nullptr);
    EXPECT_TRUE(log.Has("Path: FindTrapezoid loop count exceeded"));
    MapPos out;
    EXPECT_EQ(PathLocate(f, Pos(0, 1, 2), &out), nullptr);
    EXPECT_TRUE(f->visited.empty());
}

TEST_F(PathSearchTest, InsideTestAndNearestPoint)
{
    // Top y 10, bottom y 0, top from -5 to 5, bottom from -10 to 10.
    const PathTrapezoid t{0, {}, {}, PATH_NO_PORTAL, PATH_NO_PORTAL, -5, 5, 10, -10, 10, 0};
    const struct {
        float x, y;
        bool inside;
        float distSq;
    } cases[] = {
        {0, 5, true, 0},
        {0, 10, false, 0},      // on the top edge: outside, at distance 0
        {0, 0, false, 0},       // on the bottom edge
        {-7.5f, 5, true, 0},    // on the slanted left side: inside
        {7.5f, 5, true, 0},     // on the right side
        {0, 13, false, 9},
        {-20, 0, false, 100},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(PathTrapezoidContains(t, k.x, k.y), k.inside) << k.x << "," << k.y;
        EXPECT_NEAR(PathTrapezoidDistSq(t, k.x, k.y), k.distSq, 1e-3f) << k.x << "," << k.y;
    }
    // Nearest points: edges first, then the sides between corners moved
    // 0.01 inwards.
    Vec2 p = PathTrapezoidNearest(t, 0, 12);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 10.0f);
    p = PathTrapezoidNearest(t, 10, 8);
    EXPECT_NEAR(p.x, 6.792f, 0.002f);
    EXPECT_NEAR(p.y, 6.396f, 0.002f);
    EXPECT_TRUE(PathTrapezoidContains(t, p.x, p.y));
}

TEST_F(PathSearchTest, BufferedLocationReachesFiftyUnits)
{
    PathFinder* f = Map("room");   // the square from -500 to 500
    ASSERT_NE(f, nullptr);
    MapPos out;
    // 30 units outside: found by the buffered walk and moved onto the
    // room's right side (0.01 inside its corners' line).
    ASSERT_NE(PathLocate(f, Pos(530, 20), &out), nullptr);
    EXPECT_NEAR(out.x, 499.99f, 1e-3f);
    EXPECT_NEAR(out.y, 20.0f, 1e-3f);
    EXPECT_EQ(out.trapezoid, f->data->maps[0].trapezoids[0].serial + 1);
    EXPECT_TRUE(f->visited.empty());
    // 60 units outside: not found; the input comes back.
    EXPECT_EQ(PathLocate(f, Pos(560, 20, 0), &out), nullptr);
    EXPECT_EQ(out.x, 560.0f);
    EXPECT_EQ(out.trapezoid, 0u);
    EXPECT_TRUE(f->visited.empty());
    // Inside: found exactly, not moved.
    ASSERT_NE(PathLocate(f, Pos(-123.5f, 77.25f), &out), nullptr);
    EXPECT_EQ(out.x, -123.5f);
    EXPECT_EQ(out.y, 77.25f);
    // A map index without a path map.
    EXPECT_EQ(PathLocate(f, Pos(0, 0, 1), &out), nullptr);
    EXPECT_EQ(out.plane, 1u);
}

TEST_F(PathSearchTest, LocationAgreesWithBruteForceAndShapely)
{
    PathFinder* f = Map("holes");
    ASSERT_NE(f, nullptr);
    const PathMap& map = f->data->maps[0];
    const routekit::Bytes& b = routekit::Fx().holesPoints;
    ASSERT_EQ(b.size() % 16, 0u);
    ASSERT_GT(b.size(), 0u);
    int located = 0, buffered = 0;
    for (size_t at = 0; at < b.size(); at += 16) {
        float x, y, distance;
        int32_t index;
        std::memcpy(&x, &b[at], 4);
        std::memcpy(&y, &b[at + 4], 4);
        std::memcpy(&index, &b[at + 8], 4);
        std::memcpy(&distance, &b[at + 12], 4);
        PathTrapezoid* exact = FindTrapezoid(f, Pos(x, y));
        EXPECT_EQ(exact ? int32_t(exact - map.trapezoids) : -1, index) << x << "," << y;
        if (index >= 0 || std::fabs(distance - 50.0f) < 0.5f)
            continue;
        // Outside every trapezoid: within 50 units of the region the point
        // moves onto its border; farther it is not located.
        MapPos out;
        PathTrapezoid* t = PathLocate(f, Pos(x, y), &out);
        EXPECT_TRUE(f->visited.empty());
        if (distance < 50.0f) {
            ASSERT_NE(t, nullptr) << x << "," << y;
            EXPECT_NEAR(std::hypot(out.x - x, out.y - y), distance, 0.05f) << x << "," << y;
            EXPECT_LT(PathTrapezoidDistSq(*t, out.x, out.y), 1e-3f);
            ++buffered;
        } else {
            EXPECT_EQ(t, nullptr) << x << "," << y << " at " << distance;
        }
        ++located;
    }
    EXPECT_GT(buffered, 10);
    EXPECT_GT(located, 100);
}

// ---- Routes ----------------------------------------------------------------------------------------------

TEST_F(PathSearchTest, SmallMapsGiveTheirExactWaypoints)
{
    PathFinder* room = Map("room");
    PathFinder* l = Map("L");
    PathFinder* baffles = Map("baffles");
    ASSERT_TRUE(room && l && baffles);
    // One trapezoid: the goal only.
    ExpectPoints(Route(room, Pos(-400, -400), Pos(300, 450)), {{300, 450, 0}});
    // An L-shaped corridor: the inner corner, then the goal.
    ExpectPoints(Route(l, Pos(50, 50), Pos(900, 950)), {{100, 900, 0}, {900, 950, 0}});
    // Two baffles: around both ends of each.
    const std::vector<std::array<float, 3>> all = {
        {700, 1000, 0}, {700, 1100, 0}, {300, 2000, 0}, {300, 2100, 0}, {900, 2900, 0}};
    ExpectPoints(Route(baffles, Pos(100, 100), Pos(900, 2900)), all);
    // With room for two, exactly the first two.
    ExpectPoints(Route(baffles, Pos(100, 100), Pos(900, 2900), kBig, 2), {all[0], all[1]});
    // The same query again gives the same points.
    const std::vector<MapPos> a = Route(baffles, Pos(100, 100), Pos(900, 2900));
    const std::vector<MapPos> b = Route(baffles, Pos(100, 100), Pos(900, 2900));
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(MapPos)), 0);
    // An unlocatable start gives no points.
    EXPECT_TRUE(Route(l, Pos(500, 300), Pos(50, 50)).empty());
}

TEST_F(PathSearchTest, PortalsAndSwitchedOffPathMaps)
{
    PathFinder* f = Map("portal");
    PathFinder* noSearch = Map("noSearch");
    ASSERT_TRUE(f && noSearch);
    // Around the ground's corner at (100, 900) and through the portal that
    // starts there: the corner written in the ground and the portal's
    // crossing at the same point leave one point, with the prop plane's
    // map index.
    ExpectPoints(Route(f, Pos(150, 50), Pos(900, 950, 1)), {{100, 900, 1}, {900, 950, 1}});
    // Back from the plane to the ground.
    const std::vector<MapPos> back = Route(f, Pos(900, 950, 1), Pos(150, 50));
    ASSERT_GE(back.size(), 2u);
    EXPECT_EQ(back.front().plane, 0u);
    EXPECT_EQ(back.back().x, 150.0f);

    // The straight move towards the goal for the cost limit, to the first
    // wall: what a search that cannot reach the goal gives.
    auto straight = [](PathFinder* finder, MapPos s, MapPos g, float limit) {
        std::vector<MapPos> out(64);
        uint32_t count = 0;
        const float n = std::hypot(g.x - s.x, g.y - s.y);
        const float dir[2] = {(g.x - s.x) / n, (g.y - s.y) / n};
        PathMove(finder, s, dir, limit, 1, 64, &count, out.data());
        out.resize(count);
        return out;
    };
    auto same = [](const std::vector<MapPos>& a, const std::vector<MapPos>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(a[i].x, b[i].x, 1e-3f);
            EXPECT_NEAR(a[i].y, b[i].y, 1e-3f);
            EXPECT_EQ(a[i].plane, b[i].plane);
        }
    };
    // The plane switched off: not entered.
    f->switches[1] |= 1;
    same(Route(f, Pos(150, 50), Pos(900, 950, 1), 5000), straight(f, Pos(150, 50), Pos(900, 950, 1), 5000));
    f->switches[1] &= ~1u;
    EXPECT_EQ(Route(f, Pos(150, 50), Pos(900, 950, 1)).back().plane, 1u);
    // A portal searches do not cross (flag 4): not entered from the ground,
    // while the far side's portal still leads back.
    same(Route(noSearch, Pos(150, 50), Pos(900, 950, 1), 5000),
         straight(noSearch, Pos(150, 50), Pos(900, 950, 1), 5000));
    EXPECT_EQ(Route(noSearch, Pos(900, 950, 1), Pos(150, 50)).back().plane, 0u);
    // A goal on plane 2 that no portal reaches: the reached ground
    // trapezoid holding the goal point ends the route, with its index.
    ExpectPoints(Route(f, Pos(150, 50), Pos(50, 500, 2)), {{50, 500, 0}});
    // A cost limit shorter than every route: the straight move.
    same(Route(f, Pos(150, 50), Pos(900, 950, 1), 300), straight(f, Pos(150, 50), Pos(900, 950, 1), 300));
}

TEST_F(PathSearchTest, ALongTraceEndsAfter3000StepsWithItsPoints)
{
    PathFinder* f = Map("wavy");
    ASSERT_NE(f, nullptr);
    for (uint32_t playback : {1u, 0u}) {
        mapfake::g_playback = playback;
        LogCapture log;
        const std::vector<MapPos> route = Route(f, Pos(30, 5), Pos(30 + 200 * std::sin(20.0f), 1595));
        EXPECT_EQ(log.Has("PathFind: map=0 (0x41f00000,0x40a00000,0)"), playback == 0);
        // The waypoints written before the end, climbing the strip.
        ASSERT_GT(route.size(), 2u);
        for (size_t i = 1; i < route.size(); ++i)
            EXPECT_GT(route[i].y, route[i - 1].y);
        EXPECT_LT(route.back().y, 1595.0f);
    }
}

// Queries on mutated chunks that the import still accepts end without a
// crash, an assertion or a sanitizer report, and leave the search state
// empty.
TEST_F(PathSearchTest, QueriesOnMutatedChunksEndCleanly)
{
    const routekit::Bytes& good = routekit::Fx().paths.at("portal");
    ASSERT_FALSE(good.empty());
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<float> coord(-100, 1100);
    const uint32_t keys[4] = {};
    uint32_t accepted = 0;
    std::vector<MapPos> out(16);
    for (int k = 0; k < 3000; ++k) {
        routekit::Bytes b = good;
        for (int e = 1 + int(rng() % 4); e > 0; --e) {
            const size_t at = rng() % b.size();
            if (rng() & 1)
                b[at] ^= uint8_t(1u << (rng() % 8));
            else
                b[at] = uint8_t(rng());
        }
        PathFinder* f = PathImport(keys, uint32_t(b.size()), b.data(), nullptr);
        if (!f)
            continue;
        ++accepted;
        for (int q = 0; q < 6; ++q) {
            const MapPos a = Pos(coord(rng), coord(rng), rng() % 3), g = Pos(coord(rng), coord(rng), rng() % 3);
            uint32_t count = 0;
            PathFindRoute(f, a, g, 3000, 16, &count, out.data());
            EXPECT_LE(count, 16u);
            EXPECT_TRUE(SearchStateEmpty(f));
            const float dir[2] = {std::cos(float(q)), std::sin(float(q))};
            PathMove(f, a, dir, 2000, q & 1, 16, &count, out.data());
            EXPECT_LE(count, 16u);
        }
        PathDestroy(f);
    }
    EXPECT_GT(accepted, 100u);
}

// 500 random routes on the map with holes, checked by shapely.
TEST_F(PathSearchTest, RandomRoutesStayInsideAndBendOnlyAtWalls)
{
    PathFinder* f = Map("holes");
    ASSERT_NE(f, nullptr);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-3060, 3060);
    auto walkable = [&] {
        for (;;) {
            const MapPos p = Pos(coord(rng), coord(rng));
            if (FindTrapezoid(f, p))
                return p;
        }
    };
    const std::string file = ::testing::TempDir() + "kv_routes.txt";
    std::ofstream out(file);
    out.precision(9);
    for (int k = 0; k < 500; ++k) {
        const MapPos s = walkable(), g = walkable();
        const std::vector<MapPos> route = Route(f, s, g);
        ASSERT_FALSE(route.empty());
        out << s.x << ' ' << s.y << ' ' << g.x << ' ' << g.y << ' ' << route.size();
        for (const MapPos& p : route)
            out << ' ' << p.x << ' ' << p.y << ' ' << p.plane;
        out << '\n';
    }
    out.close();
    std::string faults;
    EXPECT_TRUE(routekit::Check(R"PY(
regions = [RM.region(MAPS['holes']['maps'][0])]
n = routes = 0
for line in open(')PY" + file + R"PY('):
    routes += 1
    v = line.split()
    start, goal = (float(v[0]), float(v[1]), 0), (float(v[2]), float(v[3]), 0)
    pts = [(float(v[5 + 3 * i]), float(v[6 + 3 * i]), int(v[7 + 3 * i])) for i in range(int(v[4]))]
    for fault in RM.check_route(regions, start, goal, pts, on_border=0.05):
        print(fault)
        n += 1
print('%d routes checked' % routes)
sys.exit(1 if n or routes != 500 else 0)
)PY",
                                &faults))
        << faults;
    std::remove(file.c_str());
}

// A map written by MapWrite.py and loaded as a map: a route from the ground
// through the corridor and the portal onto the prop plane.
TEST_F(PathSearchTest, EndToEndRouteOntoThePropPlane)
{
    const routekit::Bytes& image = routekit::Fx().e2e;
    MapContext* map = MapDataImport(0, u"e2e", uint32_t(image.size()), image.data(), nullptr);
    ASSERT_NE(map, nullptr);
    MapSetCurrent(map);
    ASSERT_NE(map->pathMaps, nullptr);
    const MapPos start = Pos(-2000, 350), goal = Pos(1800, 0, 1);
    const std::vector<MapPos> route = Route(map->pathMaps, start, goal);
    // Along the corridor to the portal's lower end, then on the plane.
    ASSERT_GE(route.size(), 2u);
    EXPECT_EQ(route.back().plane, 1u);
    bool crossing = false;
    for (const MapPos& p : route)
        crossing |= p.plane == 1 && std::fabs(p.x - 1500.0f) < 0.01f;
    EXPECT_TRUE(crossing) << "no point written where the route crosses the portal";
    std::string text = "regions = [RM.region(m) for m in E2E['maps']]\nfaults = RM.check_route(regions, (-2000, 350, 0), "
                       "(1800, 0, 1), [";
    for (const MapPos& p : route)
        text += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.plane) + "), ";
    text += "])\nprint('\\n'.join(faults))\nsys.exit(1 if faults else 0)\n";
    std::string faults;
    EXPECT_TRUE(routekit::Check(text, &faults)) << faults;
}

} // namespace
