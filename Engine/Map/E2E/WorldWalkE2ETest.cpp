// Walking on a generated world (Tools/MapWorld.py, the small world of two by
// two terrain chunks, in the writer's own unpacked form, with one round
// obstacle added to its path data) under the real map, the real agents and
// the character client:
// - the keyboard and click moves (ChCliCharMoveKeys, ChCliCharMoveToPoint)
//   route through the real path entries and the agent walks the legs on its
//   clock: it arrives (kind 5) where shapely's cut of the move by the
//   world's walkable polygon ends, stays inside that polygon on the way, and
//   stops (kind 4) at the obstacle's rim when the goal lies within reach of
//   the obstacle;
// - the local steering of a click move is kept while the server's copy
//   stays near the walked leg or within route distance 300, and released
//   (every view copy brought back to the server's) past it;
// - MapPathTimeToBlock on the world's obstacle gives shapely's first contact
//   of the moving disc ((d - R - r) / speed head-on), and a walking agent
//   meets the obstacle at that time, detours around it and never enters it.
// The oracle is shapely over the world's own path polygon and obstacle.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgMgr.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgType.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "TestSupport/KvTest.h"

namespace worldwalk {

// The world, its walkable polygon and obstacle, and the cases with
// shapely's answers, one line each:
//   key sx sy dx dy distance ex ey          keyboard move and its end
//   click sx sy gx gy kind ex ey            click move, last notification, end
//   block px py vx vy r seconds             time to block (-1: never)
//   track walkms held                       steering kept after the server walked
//   poly x0 y0 x1 y1, obstacle x y R        the geometry itself
const char kScript[] = R"PY(
import os, sys
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, 'Tools'))
from shapely.geometry import LineString, Point, Polygon
import MapWorld as W
w = W.generate(2, 5)
OB = (0.0, 1500.0, 80.0)
w.desc['path']['obstacles'] = [list(OB)]
open(os.path.join(OUT, 'world.unpacked'), 'wb').write(w.unpacked())
ring = w.desc['path']['maps'][0]['polygons'][0]
walk = Polygon(ring)
obstacle = Point(OB[0], OB[1])
R = 20.0   # the walkers' radius
lines = []
x0, y0, x1, y1 = walk.bounds
lines.append('poly %r %r %r %r' % (x0, y0, x1, y1))
lines.append('obstacle %r %r %r' % OB)
edge = walk.exterior
def walked(s, d, dist):
    # Straight on while the polygon holds the move; at the edge the rest of
    # the distance slides along it, the way the move presses (no corner is
    # reached by these cases).
    e = (s[0] + d[0] * dist, s[1] + d[1] * dist)
    seg = LineString([s, e])
    if walk.contains(seg):
        return e
    hit = seg.intersection(edge)
    hit = hit if hit.geom_type == 'Point' else min(hit.geoms, key=lambda p: p.distance(Point(s)))
    rest = dist - hit.distance(Point(s))
    at = edge.project(hit)
    ahead = edge.interpolate(at + 1.0)
    sign = 1.0 if (ahead.x - hit.x) * d[0] + (ahead.y - hit.y) * d[1] > 0 else -1.0
    end = edge.interpolate(at + sign * rest)
    return (end.x, end.y)
for sx, sy, dx, dy, dist in ((0, 0, 0, 1, 500), (-1500, -1500, 0.6, 0.8, 1000), (2700, 0, 0.8, 0.6, 600),
                             (0, -2700, 0.6, -0.8, 800), (-2500, 2000, -1, 0, 400), (-2700, -1000, -0.8, 0.6, 500)):
    e = walked((sx, sy), (dx, dy), dist)
    lines.append('key %r %r %r %r %r %r %r' % (sx, sy, dx, dy, dist, e[0], e[1]))
reach = obstacle.buffer(OB[2] + R, resolution=2048)
for sx, sy, gx, gy in ((-2000, -1000, -500, 500), (1000, 0, -1000, 700), (0, 1000, 0, 1440), (300, 1200, 40, 1460)):
    seg = LineString([(sx, sy), (gx, gy)])
    assert walk.contains(seg)
    if Point(gx, gy).distance(obstacle) < OB[2] + R:
        hit = seg.intersection(reach.exterior)
        pts = [hit] if hit.geom_type == 'Point' else list(hit.geoms)
        c = min(pts, key=lambda p: p.distance(Point(sx, sy)))
        lines.append('click %r %r %r %r 4 %r %r' % (sx, sy, gx, gy, c.x, c.y))
    else:
        assert not seg.intersects(reach)
        lines.append('click %r %r %r %r 5 %r %r' % (sx, sy, gx, gy, gx, gy))
for px, py, vx, vy, r in ((0, 1000, 0, 100, 20), (50, 1000, 0, 100, 20), (0, 1000, 0, 50, 10),
                          (-600, 1500, 200, 0, 30), (150, 1000, 0, 100, 20), (0, 1000, 0, -100, 20)):
    seg = LineString([(px, py), (px + vx * 100, py + vy * 100)])
    disc = obstacle.buffer(OB[2] + r, resolution=2048)
    if not seg.intersects(disc):
        t = -1.0
    else:
        hit = seg.intersection(disc.exterior)
        pts = [hit] if hit.geom_type == 'Point' else list(hit.geoms)
        t = min(p.distance(Point(px, py)) for p in pts) / (vx * vx + vy * vy) ** 0.5
    lines.append('block %r %r %r %r %r %r' % (px, py, vx, vy, r, t))
# Steering: the view walks east from A at 100 units a second towards G, the
# server's copy north from A; kept while the server is within 100 of the leg
# A-G or its route to the view (straight: the polygon holds the segment) is
# at most 300.
A, G = (-2000.0, -2000.0), (-1000.0, -2000.0)
for ms in (900, 1500, 2000, 2500, 4000):
    v = (A[0] + 0.1 * ms, A[1])
    s = Point(A[0], A[1] + 0.1 * ms)
    route = LineString([s.coords[0], v])
    held = LineString([A, G]).distance(s) < 100 or (walk.contains(route) and route.length <= 300)
    lines.append('track %d %d' % (ms, int(held)))
open(os.path.join(OUT, 'cases.txt'), 'w').write('\n'.join(lines) + '\n')
)PY";

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Fixture {
    std::string folder;
    std::vector<std::vector<double>> keys, clicks, blocks, tracks;
    double poly[4] = {};
    double obstacle[3] = {};
    bool ok = false;
};

const Fixture& Fx()
{
    static const Fixture fx = [] {
        Fixture f;
        std::string pattern = "/tmp/kv-world-walk-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return f;
        f.folder = pattern;
        const std::string script = f.folder + "/walk.py";
        std::ofstream(script) << "SOURCE = '" << KV_SOURCE_DIR << "'\nOUT = '" << f.folder << "'\n" << kScript;
        if (KvRunCommand("/usr/bin/python3 '" + script + "'") != 0)
            return f;
        std::ifstream in(f.folder + "/cases.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            std::vector<double> v;
            double x = 0;
            while (words >> x)
                v.push_back(x);
            if (kind == "key")
                f.keys.push_back(v);
            else if (kind == "click")
                f.clicks.push_back(v);
            else if (kind == "block")
                f.blocks.push_back(v);
            else if (kind == "track")
                f.tracks.push_back(v);
            else if (kind == "poly" && v.size() == 4)
                std::copy(v.begin(), v.end(), f.poly);
            else if (kind == "obstacle" && v.size() == 3)
                std::copy(v.begin(), v.end(), f.obstacle);
        }
        f.ok = !f.keys.empty() && !f.clicks.empty() && !f.blocks.empty() && !f.tracks.empty() && f.poly[2] > 0;
        return f;
    }();
    return fx;
}

// The notifications of the walkers, seen on their way to the character
// client's own callback (its factory makes each agent's character object).
struct Seen {
    uint32_t kind;
    uint32_t agent;
    AgPoint at;
};
std::vector<Seen> g_seen;
AgNotifyCallback g_client = nullptr;

void OnNotification(const AgNotification* n)
{
    AgPoint at{};
    AgGetPosition(&at, n->agent);
    g_seen.push_back(Seen{n->kind, n->agent, at});
    if (g_client)
        g_client(n);
}

AgFactoryResult Factory(uint32_t agent, uint32_t typeWord, uint32_t reserved)
{
    const AgFactoryResult made = ChCliCharFactory(agent, typeWord, reserved);
    g_client = made.callback;
    return AgFactoryResult{OnNotification, made.data};
}

// An agent's obstacle checks run on the 64 ms boundaries of its clock (the
// due time with its low six bits set), so a walker at 100 units a second
// stops or turns up to 6.4 units inside the obstacle's reach.
constexpr double kRimSlack = 6.4;

uint32_t B(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return u;
}

class WorldWalkE2E : public testing::Test {
protected:
    static void TearDownTestSuite()
    {
        if (!Fx().folder.empty())
            std::filesystem::remove_all(Fx().folder);
    }
    void SetUp() override
    {
        ASSERT_TRUE(Fx().ok) << "the world writer or its oracle did not run";
        previous_ = PropGetContext();
        context_ = PropCreate(PROP_FLAG_BARE);
        PropSetContext(context_);
        const std::vector<uint8_t> world = ReadFile(Fx().folder + "/world.unpacked");
        ASSERT_FALSE(world.empty());
        map_ = MapDataImport(0, u"worldwalk", uint32_t(world.size()), world.data(), nullptr);
        ASSERT_NE(map_, nullptr);
        MapSetCurrent(map_);
        ASSERT_NE(map_->pathMaps, nullptr);
        ASSERT_TRUE(MapGetRect(rect_));
        mgr_ = AgCreateManager();
        PropSetSlot(AG_MGR_SLOT, mgr_);
        AgSetMapBounds(rect_);
        chars_ = ChCliContextCreate();
        ASSERT_NE(chars_, nullptr);
        PropSetSlot(CLI_SLOT_CHARACTER, chars_);
        // After the character client's own registration: the recording
        // factory wraps it.
        AgRegisterType(1, Factory);
        g_seen.clear();
    }
    void TearDown() override
    {
        if (mgr_) {
            AgRemoveAll(0);
            AgNotifyFlush();
        }
        if (chars_) {
            PropSetSlot(CLI_SLOT_CHARACTER, nullptr);
            ChCliContextDestroy(chars_);
        }
        if (mgr_) {
            AgDestroyManager(mgr_);
            PropSetSlot(AG_MGR_SLOT, nullptr);
        }
        MapSetCurrent(nullptr);
        PropSetContext(previous_);
        PropDestroy(context_);
    }
    ChCliContext* Chars() { return static_cast<ChCliContext*>(chars_); }
    // A steering agent of type 1 standing at (x, y) in both tables.
    void Create(uint32_t id, float x, float y, float radius = 20.0f)
    {
        AgCreateRecord record;
        record.id = id;
        record.agentType = 1;
        record.flags = AG_FLAG_STEERS;
        record.speed = 100.0f;
        record.speedFactor = 1.0f;
        record.radius = radius;
        record.innerRadius = radius / 2;
        record.position = AgPoint{x, y, 0, 0};
        record.legEnd = record.finalTarget = AgPointUnset();
        ASSERT_TRUE(AgCreateBoth(record));
        AgNotifyFlush();
    }
    // Both clocks on by ms: a server tick, then a view frame.
    void Step(uint32_t ms)
    {
        const uint32_t tick[2] = {19, ms};
        AgMsgTimeTick(tick, nullptr);
        AgAdvanceTime(int32_t(ms));
        AgNotifyFlush();
    }
    bool Walkable(const AgPoint& p) const
    {
        const double* b = Fx().poly;
        return p.x >= b[0] - 0.01 && p.x <= b[2] + 0.01 && p.y >= b[1] - 0.01 && p.y <= b[3] + 0.01;
    }
    double FromObstacle(const AgPoint& p) const
    {
        return std::hypot(p.x - Fx().obstacle[0], p.y - Fx().obstacle[1]);
    }
    // Walks the view copy of id until it stands (at most limit ms), every
    // position on the walkable polygon and outside the obstacle's reach (by
    // kRimSlack: the view copy meets the rim a few units late, below).
    void WalkOut(uint32_t id, uint32_t limit, float radius)
    {
        const CAgent* const agent = AgFind(mgr_, 1, id);
        ASSERT_NE(agent, nullptr);
        for (uint32_t ms = 0; ms < limit && agent->Moving(); ms += 50) {
            Step(50);
            AgPoint at{};
            AgGetPosition(&at, id);
            EXPECT_TRUE(Walkable(at)) << at.x << ", " << at.y;
            EXPECT_GE(FromObstacle(at), Fx().obstacle[2] + radius - kRimSlack) << at.x << ", " << at.y;
        }
        EXPECT_FALSE(agent->Moving());
    }

    PropContext* previous_ = nullptr;
    PropContext* context_ = nullptr;
    MapContext* map_ = nullptr;
    CAgentMgr* mgr_ = nullptr;
    void* chars_ = nullptr;
    float rect_[4] = {};
};

TEST_F(WorldWalkE2E, KeyboardMovesEndWhereTheWalkablePolygonCutsThem)
{
    uint32_t id = 1;
    for (const std::vector<double>& c : Fx().keys) {
        ASSERT_EQ(c.size(), 7u);
        SCOPED_TRACE(testing::Message() << "from " << c[0] << ", " << c[1] << " along " << c[2] << ", " << c[3]);
        Create(id, float(c[0]), float(c[1]));
        CChCliChar* const walker = ChCliCharFind(Chars(), id);
        ASSERT_NE(walker, nullptr);
        g_seen.clear();
        const AgPoint start{float(c[0]), float(c[1]), 0, 0};
        const float direction[2] = {float(c[2]), float(c[3])};
        const float move[2] = {float(c[2] * c[4]), float(c[3] * c[4])};
        ASSERT_EQ(ChCliCharMoveKeys(Chars(), walker, &start, direction, move, 1), 1u);
        WalkOut(id, 2 * 1000 * uint32_t(c[4] / 100) + 1000, 0.0f);
        AgPoint at{};
        AgGetPosition(&at, id);
        EXPECT_NEAR(at.x, c[5], 1.0);
        EXPECT_NEAR(at.y, c[6], 1.0);
        // The last leg ended with an arrival there.
        ASSERT_FALSE(g_seen.empty());
        EXPECT_EQ(g_seen.back().kind, uint32_t(CHCLI_NOTIFY_ARRIVED));
        EXPECT_NEAR(g_seen.back().at.x, c[5], 1.0);
        EXPECT_NEAR(g_seen.back().at.y, c[6], 1.0);
        AgRemoveAll(0);
        AgNotifyFlush();
        EXPECT_EQ(ChCliCharFind(Chars(), id), nullptr);
        ++id;
    }
}

TEST_F(WorldWalkE2E, ClickMovesArriveOrStopAtTheObstaclesRim)
{
    uint32_t id = 1;
    for (const std::vector<double>& c : Fx().clicks) {
        ASSERT_EQ(c.size(), 7u);
        SCOPED_TRACE(testing::Message() << "from " << c[0] << ", " << c[1] << " to " << c[2] << ", " << c[3]);
        Create(id, float(c[0]), float(c[1]));
        CChCliChar* const walker = ChCliCharFind(Chars(), id);
        ASSERT_NE(walker, nullptr);
        g_seen.clear();
        const AgPoint start{float(c[0]), float(c[1]), 0, 0};
        const AgPoint goal{float(c[2]), float(c[3]), 0, 0};
        ASSERT_EQ(ChCliCharMoveToPoint(Chars(), walker, &start, &goal, 0), 1u);
        EXPECT_TRUE(AgTrackHolds(id));
        const float length = std::hypot(goal.x - start.x, goal.y - start.y);
        WalkOut(id, 2 * 1000 * uint32_t(length / 100) + 1000, 20.0f);
        ASSERT_FALSE(g_seen.empty());
        EXPECT_EQ(g_seen.back().kind, uint32_t(c[4]));
        const double slack = c[4] == 4 ? kRimSlack : 1.0;
        EXPECT_NEAR(g_seen.back().at.x, c[5], slack);
        EXPECT_NEAR(g_seen.back().at.y, c[6], slack);
        AgRemoveAll(0);
        AgNotifyFlush();
        EXPECT_EQ(ChCliCharFind(Chars(), id), nullptr);
        ++id;
    }
}

TEST_F(WorldWalkE2E, SteeringIsReleasedWhenTheServersCopyLeavesTheWalkedWay)
{
    uint32_t id = 1;
    for (const std::vector<double>& c : Fx().tracks) {
        ASSERT_EQ(c.size(), 2u);
        SCOPED_TRACE(testing::Message() << "server walked " << c[0] << " ms");
        Create(id, -2000.0f, -2000.0f);
        CChCliChar* const walker = ChCliCharFind(Chars(), id);
        ASSERT_NE(walker, nullptr);
        const AgPoint start{-2000.0f, -2000.0f, 0, 0};
        const AgPoint goal{-1000.0f, -2000.0f, 0, 0};
        ASSERT_EQ(ChCliCharMoveToPoint(Chars(), walker, &start, &goal, 0), 1u);
        ASSERT_TRUE(AgTrackHolds(id));
        // The server's copy walks north instead.
        const uint32_t north[6] = {30, id, B(-2000.0f), B(0.0f), 0, 0};
        EXPECT_EQ(AgMsgMoveTo(north, nullptr), 1u);
        for (uint32_t ms = 0; ms < uint32_t(c[0]); ms += 50)
            Step(50);
        // A change of the server's copy is checked where it stands now.
        const uint32_t speed[3] = {28, id, B(100.0f)};
        EXPECT_EQ(AgMsgSetSpeed(speed, nullptr), 1u);
        EXPECT_EQ(mgr_->tracker.records[id].steered != 0, c[1] != 0);
        const CAgent* const view = AgFind(mgr_, 1, id);
        ASSERT_NE(view, nullptr);
        // Released, the view copy takes the server's way north.
        EXPECT_EQ(view->finalTarget.y, c[1] != 0 ? -2000.0f : 0.0f);
        AgRemoveAll(0);
        AgNotifyFlush();
        ++id;
    }
}

TEST_F(WorldWalkE2E, TimeToBlockFollowsTheDiscsFirstContactWithTheWorldsObstacle)
{
    for (const std::vector<double>& c : Fx().blocks) {
        ASSERT_EQ(c.size(), 6u);
        SCOPED_TRACE(testing::Message() << "from " << c[0] << ", " << c[1] << " at " << c[2] << ", " << c[3]
                                        << " radius " << c[4]);
        const AgPoint at{float(c[0]), float(c[1]), 0, 0};
        const float velocity[2] = {float(c[2]), float(c[3])};
        AgPoint block{};
        float blocker = 0;
        const float t = MapPathTimeToBlock(&at, velocity, float(c[4]), rect_, &block, &blocker);
        if (c[5] < 0) {
            EXPECT_TRUE(std::isinf(t)) << t;
        } else {
            EXPECT_NEAR(t, c[5], 1e-3);
            EXPECT_EQ(block.x, float(Fx().obstacle[0]));
            EXPECT_EQ(block.y, float(Fx().obstacle[1]));
            EXPECT_EQ(blocker, float(Fx().obstacle[2]));
        }
    }
}

TEST_F(WorldWalkE2E, AWalkingAgentMeetsTheObstacleAtItsContactTimeAndWalksAroundIt)
{
    // Head-on from d = 500 below the obstacle's centre: contact after
    // (d - R - r) / 100 seconds.
    const double d = 500, r = 20;
    const double contact = (d - Fx().obstacle[2] - r) / 100.0;
    Create(1, float(Fx().obstacle[0]), float(Fx().obstacle[1] - d), float(r));
    const AgPoint start{float(Fx().obstacle[0]), float(Fx().obstacle[1] - d), 0, 0};
    const float velocity[2] = {0, 100};
    AgPoint block{};
    float blocker = 0;
    EXPECT_NEAR(MapPathTimeToBlock(&start, velocity, float(r), rect_, &block, &blocker), contact, 1e-3);
    const AgPoint goal{start.x, float(Fx().obstacle[1] + 1000), 0, 0};
    AgMoveTo(1, &goal, 1.0f, 1, 7);
    const CAgent* const agent = AgFind(mgr_, 1, 1);
    ASSERT_NE(agent, nullptr);
    // The first turn aside comes at the first 64 ms boundary from the
    // contact on, seen within the 50 ms frame that holds it.
    uint32_t turned = 0;
    for (uint32_t ms = 0; ms < 40000 && agent->Moving(); ms += 50) {
        Step(50);
        AgPoint at{};
        AgGetPosition(&at, 1);
        EXPECT_TRUE(Walkable(at)) << at.x << ", " << at.y;
        EXPECT_GE(FromObstacle(at), Fx().obstacle[2] + r - kRimSlack) << at.x << ", " << at.y;
        if (!turned && std::fabs(at.x - start.x) > 0.01f)
            turned = ms + 50;
    }
    EXPECT_FALSE(agent->Moving());
    ASSERT_NE(turned, 0u);
    EXPECT_GE(double(turned), contact * 1000);
    EXPECT_LE(turned, (uint32_t(std::lround(contact * 1000)) | 63u) + 50);
    // It either went round to its goal or stopped (kind 4) at the rim.
    ASSERT_FALSE(g_seen.empty());
    const Seen last = g_seen.back();
    if (last.kind == 5) {
        EXPECT_NEAR(last.at.x, goal.x, 1.0);
        EXPECT_NEAR(last.at.y, goal.y, 1.0);
    } else {
        EXPECT_EQ(last.kind, 4u);
        EXPECT_NEAR(FromObstacle(last.at), Fx().obstacle[2] + r, kRimSlack);
    }
}

}  // namespace worldwalk
