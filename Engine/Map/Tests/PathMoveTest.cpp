// The mover on path maps written by Tools/PathChunk.py (PathRouteKit.h): the
// direction rule, straight moves, slides along walls, portal crossings,
// the limits of its loops, and a slide on a map loaded from a MapWrite.py
// map against shapely's model of the slide rule (route_model.py).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "Engine/Map/MapContext.h"
#include "Engine/Map/PathMove.h"
#include "Engine/Map/Tests/MapFakes.h"
#include "Engine/Map/Tests/PathChunkRec.h"
#include "Engine/Map/Tests/PathRouteKit.h"

namespace {

using routekit::Load;
using routekit::Pos;
using trntest::LogCapture;

const float kAlmostOne = std::bit_cast<float>(0x3F7FFFEFu);

struct Point3 {
    float x, y;
    uint32_t plane;
};

class PathMoveTest : public routekit::PathFixture {
protected:
    void SetUp() override
    {
        mapfake::Reset();
        PathMoveRearmLimitMessage();
    }
    static std::vector<MapPos> Move(PathFinder* f, MapPos start, float dx, float dy, float distance, uint32_t straight,
                                    uint32_t max = 16)
    {
        std::vector<MapPos> out(max + 1, MapPos{-1, -1, 99, 0});
        uint32_t count = 0xDEAD;
        const float dir[2] = {dx, dy};
        PathMove(f, start, dir, distance, straight, max, &count, out.data());
        EXPECT_LE(count, max);
        EXPECT_EQ(out[max].plane, 99u) << "written past the maximum";
        out.resize(std::min(count, max));
        return out;
    }
    static void Expect(const std::vector<MapPos>& got, const std::vector<Point3>& want, float tolerance = 0.01f)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(got[i].x, want[i].x, tolerance) << i;
            EXPECT_NEAR(got[i].y, want[i].y, tolerance) << i;
            EXPECT_EQ(got[i].plane, want[i].plane) << i;
            EXPECT_NE(got[i].trapezoid, 0u) << i;
        }
    }
};

TEST_F(PathMoveTest, StraightMovesNeverRunAlongAnAxis)
{
    PathFinder* room = Map("room");   // the square from -500 to 500
    ASSERT_NE(room, nullptr);
    // (1, 0) moves as (0.999999, 0.001), (0, -1) as (0.001, -0.999999);
    // a move that ends in its start trapezoid writes that end only.
    std::vector<MapPos> p = Move(room, Pos(0, 0), 1, 0, 100, 1);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].x, 0.0f + 100.0f * kAlmostOne);
    EXPECT_EQ(p[0].y, 0.0f + 100.0f * 0.001f);
    EXPECT_EQ(p[0].trapezoid, room->data->maps[0].trapezoids[0].serial + 1);
    p = Move(room, Pos(10, 10), 0, -1, 100, 0);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].x, 10.0f + 100.0f * 0.001f);
    EXPECT_EQ(p[0].y, 10.0f + 100.0f * -kAlmostOne);
    // Straight mode stops at the first wall.
    Expect(Move(room, Pos(0, 0), 0, 1, 800, 1), {{0.5f, 500, 0}});
    // An unlocatable start: no points, and that is not a failure to log.
    LogCapture log;
    EXPECT_TRUE(Move(room, Pos(0, 900), 0, 1, 10, 0).empty());
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(PathMoveTest, SlidesAlongWallsByTheWholeRemainingDistance)
{
    PathFinder* room = Map("room");
    PathFinder* bend = Map("bend");
    ASSERT_TRUE(room && bend);
    // Into the top wall: stop there, then slide right by all that is left
    // (800 - 500), not by its share along the wall.
    Expect(Move(room, Pos(0, 0), 0, 1, 800, 0), {{0.5f, 500, 0}, {300.5f, 500, 0}});
    // With room for one point only the first.
    Expect(Move(room, Pos(0, 0), 0, 1, 800, 0, 1), {{0.5f, 500, 0}});
    // Into a corner where the wall turns against the movement: stuck there.
    Expect(Move(room, Pos(0, 0), 0, 1, 1200, 0), {{0.5f, 500, 0}, {500, 500, 0}});
    // The top wall ends where the room opens upwards: the mover leaves the
    // wall at the bend and goes straight on.
    Expect(Move(bend, Pos(-300, 300), 0.6f, 0.8f, 600, 0), {{-150, 500, 0}, {0, 500, 0}, {120, 660, 0}});
}

TEST_F(PathMoveTest, PortalCrossingsWriteTheNewMapIndex)
{
    PathFinder* f = Map("portal");
    ASSERT_NE(f, nullptr);
    Expect(Move(f, Pos(50, 950), 1, 0, 300, 1), {{100, 950.05f, 1}, {350, 950.3f, 1}});
    // Back across onto the ground, where the ground's wall stops it.
    Expect(Move(f, Pos(300, 950, 1), -1, 0, 300, 1), {{100, 950.2f, 0}, {0, 950.3f, 0}});
    // A switched-off far side is a wall.
    f->switches[1] |= 1;
    Expect(Move(f, Pos(50, 950), 1, 0, 300, 1), {{100, 950.05f, 0}});
}

TEST_F(PathMoveTest, LoopOverrunsGiveNoPointsAndLogOncePerRun)
{
    PathFinder* ladder = Map("ladder");   // 3200 slabs of half a unit
    ASSERT_NE(ladder, nullptr);
    // Two path maps of one square each whose left sides are portals to
    // each other: the wall follower, arriving at the bottom left corner,
    // passes from one to the other without end.
    using namespace pathrec;
    MapRec square;
    const uint32_t n = PATH_NONE;
    square.neighbours = {{n, n, n, n}};
    square.sides = {{0, PATH_NO_PORTAL}};
    square.coords = {{{100, 0, 0, 100, 0, 100}}};
    square.root = 2;
    square.leaves = {0};
    square.refs = {0};
    MapRec other = square;
    square.portals = {{1, 0, 1, 9, 0}};
    other.portals = {{1, 0, 0, 9, 0}};
    ChunkRec c;
    c.maps = {square, other};
    PathFinder* mirrors = Import(c);
    ASSERT_NE(mirrors, nullptr);

    const struct {
        PathFinder* f;
        MapPos start;
        float dx, dy;
        uint32_t straight;
        const char* line;
    } cases[] = {
        // 500 crossings in one straight phase.
        {ladder, Pos(30, 10), 0, 1, 1, "PathDir: map=0 (0x41f00000,0x41200000,0) (0x3a83126f,0x3f7fffef)  value < 500"},
        // 500 steps along the left wall's pieces.
        {ladder, Pos(30, 10), -0.6f, 0.8f, 0, "value < 500"},
        // 20 moves looking for the wall piece after the bottom wall.
        {mirrors, Pos(50, 50), -0.6f, -0.8f, 0, "(0x42480000,0x42480000,0) (0xbf19999a,0xbf4ccccd)  value < 20"},
    };
    for (const auto& k : cases) {
        // Replayed, then live twice: only the first live overrun logs.
        PathMoveRearmLimitMessage();
        for (int run = 0; run < 3; ++run) {
            mapfake::g_playback = run == 0;
            LogCapture log;
            EXPECT_TRUE(Move(k.f, k.start, k.dx, k.dy, 1000, k.straight).empty()) << k.line;
            EXPECT_EQ(log.Has(k.line), run == 1) << k.line << ", run " << run;
            EXPECT_LE(log.Count(), 1u);
        }
    }
}

TEST_F(PathMoveTest, FacingEdgesThatDisagreeAreLoggedAndCrossed)
{
    using namespace pathrec;
    // Two stacked trapezoids whose facing edges are 0.02 apart.
    MapRec m;
    const uint32_t n = PATH_NONE;
    m.vertices = {{0, 100}};
    m.neighbours = {{1, n, n, n}, {n, n, 0, n}};
    m.sides = {{PATH_NO_PORTAL, PATH_NO_PORTAL}, {PATH_NO_PORTAL, PATH_NO_PORTAL}};
    m.coords = {{{100, 0, 0, 100, 0, 100}}, {{200, 100.02f, 0, 100, 0, 100}}};
    m.root = 1;
    m.points = {{0, PATH_REF_LEAF + 1, PATH_REF_LEAF}};
    m.leaves = {0, 1};
    ChunkRec c;
    c.maps = {m};
    PathFinder* f = Import(c);
    ASSERT_NE(f, nullptr);
    for (uint32_t playback : {0u, 1u}) {
        mapfake::g_playback = playback;
        LogCapture log;
        const std::vector<MapPos> p = Move(f, Pos(50, 50), 0, 1, 100, 1);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].trapezoid, f->data->maps[0].trapezoids[1].serial + 1);
        EXPECT_NEAR(p[0].y, 150.0f, 0.01f);
        EXPECT_EQ(log.Has("PathDir: map=0 (0x42480000,0x42480000,0) (0x3a83126f,0x3f7fffef)"), playback == 0);
    }
}

// Data the import accepts but the mover cannot use as the design assumes:
// an unpaired portal is a wall, and a trapezoid without area that the
// movement runs along (no side it can leave by) ends the move with no
// points and the mover's line.
TEST_F(PathMoveTest, UnpairedPortalsAndFlatTrapezoidsAreNotFollowed)
{
    PathFinder* f = Map("unpaired");
    ASSERT_NE(f, nullptr);
    Expect(Move(f, Pos(50, 950), 1, 0, 300, 1), {{100, 950.05f, 0}});
    Expect(Move(f, Pos(300, 950, 1), -1, 0, 300, 0), {{100, 950.2f, 1}, {100, 1000, 1}});
    std::vector<MapPos> route(8);
    uint32_t count = 0;
    PathFindRoute(f, Pos(50, 950), Pos(900, 950, 1), 5000, 8, &count, route.data());
    ASSERT_EQ(count, 1u);   // the straight move to the wall
    EXPECT_EQ(route[0].plane, 0u);

    using namespace pathrec;
    // One trapezoid from (0, 0) to (4, 4), both edges of no width, found
    // for every point (its leaf is the root).
    MapRec m;
    const uint32_t n = PATH_NONE;
    m.neighbours = {{n, n, n, n}};
    m.sides = {{PATH_NO_PORTAL, PATH_NO_PORTAL}};
    m.coords = {{{4, 0, 4, 4, 0, 0}}};
    m.root = 2;
    m.leaves = {0};
    ChunkRec c;
    c.maps = {m};
    PathFinder* flat = Import(c);
    ASSERT_NE(flat, nullptr);
    const float s = std::sqrt(0.5f);
    for (uint32_t straight : {0u, 1u}) {
        LogCapture log;
        EXPECT_TRUE(Move(flat, Pos(2, 2), s, s, 10, straight).empty());
        EXPECT_TRUE(log.Has("PathDir: map=0 (0x40000000,0x40000000,0)"));
    }
}

// A map written by MapWrite.py and loaded as a map: a sliding move into the
// corridor's wall ends where python's slide rule puts it.
TEST_F(PathMoveTest, EndToEndSlideAlongTheCorridorWall)
{
    const routekit::Fixtures& fx = routekit::Fx();
    MapContext* map = MapDataImport(0, u"e2e", uint32_t(fx.e2e.size()), fx.e2e.data(), nullptr);
    ASSERT_NE(map, nullptr);
    MapSetCurrent(map);
    ASSERT_NE(map->pathMaps, nullptr);
    const float s = std::sqrt(0.5f);
    const std::vector<MapPos> p = Move(map->pathMaps, Pos(0, 350), s, -s, 500, 0);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[0].y, 200.0f, 0.01f);   // where it met the wall
    EXPECT_NEAR(p[1].x, fx.slideEnd[0], 0.01f);
    EXPECT_NEAR(p[1].y, fx.slideEnd[1], 0.01f);
}

} // namespace
