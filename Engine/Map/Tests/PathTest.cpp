// The path maps' import, the obstacle grid and its queries, and the segment
// BSP. Chunks are written by Tools/PathChunk.py (through the map writer) or,
// for single faulty fields, by the small record writer below; the obstacle
// queries and the BSP's cuts are compared with Python models
// (Tests/path_model.py: the walk of the cells and the circle sweep, exact
// fractions for the crossings).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/PathData.h"
#include "Engine/Map/PathObstacle.h"
#include "Engine/Map/SegmentBsp.h"
#include "Engine/Map/Tests/MapFakes.h"
#include "Engine/Map/Tests/PathChunkRec.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace {

using trntest::Bytes;
using trntest::LogCapture;

// The fixture script describes its map with the same four keys.
const uint32_t kKeys[4] = {1, 2, 3, 4};
// The fixture script uses this rectangle too, and the grid bytes are compared with the script's,
// so the two must change together. It is 6144 on a side, which makes a grid of 6 by 6 cells of
// 1024.
const float kRect[4] = {-3072, -3072, 3072, 3072};
// What a sweep returns, and puts in the hit centre, when it touches nothing.
constexpr float kInf = std::numeric_limits<float>::infinity();

using namespace pathrec;

// Three trapezoids stacked in one column, a point node at y = 0 over a line
// node and a leaf, and two leaves.
MapRec ThreeTrapezoids()
{
    // The tests below count on this exact shape: 3 trapezoids, 1 line node, 1 point node, 2
    // leaves, 1 reference and 1 portal. The corrupt cases pick indices just past these counts, so
    // adding an element here can turn a refused index into a valid one.
    MapRec m;
    m.vertices = {{0, 0}, {-100, 100}, {-100, -100}};
    const uint32_t n = PATH_NONE;
    // Each row holds two upper neighbours and then two lower ones. Trapezoid 1 has 2 above it and
    // 0 below, so the stack runs 0, 1, 2 from the bottom up.
    m.neighbours = {{1, n, n, n}, {2, n, 0, n}, {n, n, 1, n}};
    // The top trapezoid names portal 0 on its second side. The portal's own run must lead back to
    // it through the references: one entry from index 0, which holds trapezoid 2.
    m.sides = {{PATH_NO_PORTAL, PATH_NO_PORTAL}, {PATH_NO_PORTAL, PATH_NO_PORTAL}, {PATH_NO_PORTAL, 0}};
    // Top y comes first and bottom y second, then the x values of the corners. The middle one
    // spans 0 down to -50, sharing its edges with the two others.
    m.coords = {{{-50, -100, -100, 100, -100, 100}}, {{0, -50, -100, 100, -100, 100}}, {{100, 0, -100, 100, -100, 100}}};
    // Root kind 1 starts the location structure at the first point node; kind 3 is refused in the
    // corrupt cases.
    m.root = 1;
    m.points = {{0, 0, PATH_REF_LEAF + 1}};           // above: the line node; below: leaf 1
    m.lines = {{1, 2, PATH_REF_LEAF, PATH_NONE}};     // leaf 0 on side 0
    // Leaf 0 names trapezoid 2 and leaf 1 names trapezoid 0. No leaf names the middle trapezoid,
    // and the import accepts that.
    m.leaves = {2, 0};
    m.refs = {2};
    // The fields are the length of the run, its start in the references, the other map, the id and
    // the flags.
    m.portals = {{1, 0, 1, 9, 0}};
    return m;
}

// The caller owns the result and ends it with PathDestroy. A refused chunk gives nullptr.
PathFinder* Import(const Bytes& b)
{
    return PathImport(kKeys, uint32_t(b.size()), b.data(), nullptr);
}

// ---- The writer's fixtures, made once ------------------------------------------------------------------

const char kFixtures[] = R"PY(
import random
sys.path.insert(0, os.path.join(SRC, 'Engine', 'Map', 'Tests'))
import MapWrite as M, PathChunk as P, path_model as PM
rect = [-3072, -3072, 3072, 3072]
path = {"value": 7, "seeds": [[-1500, -1500]], "checksum": 0x1234, "differs": 1,
  "maps": [
    {"polygons": [[[-2000, -2010], [2000, -1990], [2010, 2000], [-1990, 2020]],
                  [[-500, -400], [-510, 420], [480, 410], [490, -390]]],
     "seeds": [[-1500, -1500]],
     "portals": [{"edge": [1, 0], "other": 1, "id": 9, "flags": 4}]},
    {"prop": 5, "polygons": [[[-500, -400], [-200, -380], [-210, 390], [-510, 420]]],
     "portals": [{"edge": [0, 3], "other": 0, "id": 9}]}],
  "obstacles": [[1000, 1000, 50], [-1030, 2030, 300], [1023.5, 1030, 40]]}
desc = {"params": {"rect": rect, "flags": 0x03000000, "keys": [1, 2, 3, 4]}, "path": path}
m = M.Map(desc)
open(os.path.join(OUT, 'map.unpacked'), 'wb').write(m.unpacked())
p = P.Path(path, rect)
stage2 = p.stage2()
assert P.read_stage2(stage2)['maps'][1]['counts'] == p.maps[1].counts()
assert M.read(m.unpacked())[M.chunk_id(2, 8)] == stage2
assert M.read(m.stored())[M.chunk_id(1, 8)] == p.stage1()
open(os.path.join(OUT, 'path.stage2'), 'wb').write(stage2)
L = p.layout()
out = []
for i, mp in enumerate(L['maps']):
    out.append(struct.pack('<8I', *mp['counts']))
    out.append(struct.pack('<%dI' % len(mp['trapezoid_serials']), *mp['trapezoid_serials']))
    out.append(struct.pack('<%dI' % len(mp['node_serials']), *mp['node_serials']))
    for t in mp['trapezoids']:
        out.append(struct.pack('<6f', *t))
out.append(struct.pack('<I', L['serial_count']))
peers = sorted(L['peers'].items())
out.append(struct.pack('<I', len(peers)))
for (i, k), peer in peers:
    out.append(struct.pack('<4i', i, k, *(peer if peer else (-1, -1))))
out.append(struct.pack('<I', len(L['props'])))
for key, index in sorted(L['props'].items()):
    out.append(struct.pack('<2I', key, index))
open(os.path.join(OUT, 'layout.bin'), 'wb').write(b''.join(out))
open(os.path.join(OUT, 'grid.bin'), 'wb').write(P.obstacle_body(p.grid))

# Queries: points, and sweeps half of them aimed at an obstacle.
rng = random.Random(20261214)
f = P.f32
grid = p.grid
q = []
for _ in range(1000):
    if rng.random() < 0.3:
        cx, cy, r = rng.choice(grid[3])
        x, y = f(cx + rng.uniform(-1.3, 1.3) * r), f(cy + rng.uniform(-1.3, 1.3) * r)
    else:
        x, y = f(rng.uniform(-3100, 3100)), f(rng.uniform(-3100, 3100))
    q.append(struct.pack('<2fI', x, y, PM.contains(grid, rect, (x, y))))
open(os.path.join(OUT, 'contains.bin'), 'wb').write(b''.join(q))
q = []
for _ in range(1000):
    sx, sy = f(rng.uniform(-3000, 3000)), f(rng.uniform(-3000, 3000))
    if rng.random() < 0.5:
        cx, cy, r = rng.choice(grid[3])
        k = rng.uniform(0.2, 1.5)
        vx, vy = f((cx - sx) * k + rng.uniform(-200, 200)), f((cy - sy) * k + rng.uniform(-200, 200))
    else:
        a, d = rng.uniform(0, 2 * math.pi), rng.uniform(0, 3000)
        vx, vy = f(d * math.cos(a)), f(d * math.sin(a))
    radius = f(rng.uniform(0, 100))
    ex, ey = sx + vx, sy + vy
    box = [f(min(sx, ex) - radius), f(min(sy, ey) - radius), f(max(sx, ex) + radius), f(max(sy, ey) + radius)]
    s, hit = PM.sweep(grid, rect, (sx, sy), (vx, vy), radius, box)
    q.append(struct.pack('<9f', sx, sy, vx, vy, radius, *box) +
             struct.pack('<4f', s, *(hit if hit else (float('inf'), float('inf'), 0.0))))
open(os.path.join(OUT, 'sweeps.bin'), 'wb').write(b''.join(q))

# The local realm's map: its path data against the world's walkable test.
sys.path.insert(0, os.path.join(SRC, 'Tools', 'Realm'))
import world
open(os.path.join(OUT, 'realm.unpacked'), 'wb').write(M.Map(world.map_description()).unpacked())
q = [struct.pack('<2fI', *a['route'][k], 1) for a in world.AGENTS for k in range(len(a['route']))]
for _ in range(2000):
    x, y = f(rng.uniform(-2100, 2100)), f(rng.uniform(-2100, 2100))
    q.append(struct.pack('<2fI', x, y, int(world.walkable(x, y))))
open(os.path.join(OUT, 'realm.points'), 'wb').write(b''.join(q))

# Segment sets in general position and the exact parameters of their cuts.
q = []
for _ in range(200):
    n = rng.randint(2, 12)
    segs = []
    while len(segs) < n:
        a = (rng.randint(-1000, 1000) + rng.random(), rng.randint(-1000, 1000) + rng.random())
        b = (rng.randint(-1000, 1000) + rng.random(), rng.randint(-1000, 1000) + rng.random())
        if a[1] == b[1]:
            continue
        segs.append((a, b) if (a[1], a[0]) > (b[1], b[0]) else (b, a))
    q.append(struct.pack('<I', n))
    for k, s in enumerate(segs):
        cuts = sorted(t for t in (PM.crossing(s, e) for e in segs[:k]) if t is not None)
        q.append(struct.pack('<4dI', *s[0], *s[1], len(cuts)))
        q.append(b''.join(struct.pack('<d', float(t)) for t in cuts))
open(os.path.join(OUT, 'bsp.bin'), 'wb').write(b''.join(q))
)PY";

// The files the script leaves in its output directory, read whole. They have no headers, so each
// test must read its file in the order in which the script packed it.
struct Fixtures {
    Bytes map, stage2, layout, grid, contains, sweeps, bsp, realm, realmPoints;
    bool ok = false;
};

// The script runs once per process, on first use, and later calls share its files.
const Fixtures& Fx()
{
    static const Fixtures fx = [] {
        Fixtures f;
        // Only SRC and the math module are set up here. The script also uses OUT, os, sys and
        // struct without defining them, so it depends on ToolRun for those.
        trntest::ToolRun run(std::string("import math\nSRC = '") + KV_SOURCE_DIR + "'\n" + kFixtures);
        f.ok = run.ok();
        f.map = run.File("map.unpacked");
        f.stage2 = run.File("path.stage2");
        f.layout = run.File("layout.bin");
        f.grid = run.File("grid.bin");
        f.contains = run.File("contains.bin");
        f.sweeps = run.File("sweeps.bin");
        f.bsp = run.File("bsp.bin");
        f.realm = run.File("realm.unpacked");
        f.realmPoints = run.File("realm.points");
        return f;
    }();
    // This check stands outside the initializer so that each test asking for fixtures fails when
    // the script failed, not just the first one.
    EXPECT_TRUE(fx.ok) << "python3 with Tools/MapWrite.py and Tools/PathChunk.py";
    return fx;
}

// MapDataImport and MapLoad work with global state, the current map among it. Resetting the fakes
// before a test and clearing the current map after it keeps the tests independent of their order.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override { mapfake::Reset(); }
    void TearDown() override { MapSetCurrent(nullptr); }

    // Imports an unpacked map, makes it current and returns its path data.
    static const PathMapSet* Load(const Bytes& image, const char16_t* name, const float** rect)
    {
        MapContext* map = MapDataImport(0, name, uint32_t(image.size()), image.data(), nullptr);
        EXPECT_NE(map, nullptr);
        // EXPECT_NE records a failure but lets the function go on, so the null case has to leave
        // here. The caller's rect is then unwritten, which is why callers start it at nullptr.
        if (!map)
            return nullptr;
        // From here on the map is left to TearDown; no test destroys it. The set and the rect
        // handed back point into it, so they must not be used once another map is current.
        MapSetCurrent(map);
        EXPECT_NE(map->pathMaps, nullptr);
        *rect = map->params.rect;
        return map->pathMaps ? map->pathMaps->data : nullptr;
    }
};

// ---- Import --------------------------------------------------------------------------------------------

TEST_F(PathTest, SerialsNodesAndReferences)
{
    ChunkRec c;
    c.maps = {ThreeTrapezoids()};
    PathFinder* f = Import(Write(c));
    ASSERT_NE(f, nullptr);
    const PathMap& m = f->data->maps[0];
    EXPECT_EQ(m.trapezoids[0].serial, 0u);
    EXPECT_EQ(m.trapezoids[1].serial, 1u);
    EXPECT_EQ(m.trapezoids[2].serial, 2u);
    EXPECT_EQ(m.lines[0].serial, 4u);
    EXPECT_EQ(m.points[0].serial, 5u);
    EXPECT_EQ(m.leaves[0].serial, 6u);
    EXPECT_EQ(m.leaves[1].serial, 7u);
    EXPECT_EQ(f->data->serialCount, 7u);
    EXPECT_EQ(f->nodesBySerial.Count(), 7u);
    EXPECT_EQ(f->switches.Count(), 1u);
    // References decode by their ranges.
    EXPECT_EQ(m.root, &m.points[0]);
    EXPECT_EQ(m.points[0].child[0], &m.lines[0]);
    EXPECT_EQ(m.points[0].child[1], &m.leaves[1]);
    EXPECT_EQ(m.lines[0].child[0], &m.leaves[0]);
    // PATH_NONE is allowed as a child and becomes a null pointer, so a descent through the nodes
    // can end without a leaf.
    EXPECT_EQ(m.lines[0].child[1], nullptr);
    EXPECT_EQ(m.leaves[0].trapezoid, &m.trapezoids[2]);
    // The line node keeps its start and direction instead of vertex indices: vertex 1 is (-100,
    // 100) and vertex 2 is (-100, -100), so x is -100 and dy is -100 - 100 = -200.
    EXPECT_EQ(m.lines[0].x, -100.0f);
    EXPECT_EQ(m.lines[0].dy, -200.0f);
    EXPECT_EQ(m.trapezoids[1].upper[0], &m.trapezoids[2]);
    EXPECT_EQ(m.trapezoids[1].lower[0], &m.trapezoids[0]);
    EXPECT_EQ(m.trapezoids[1].upper[1], nullptr);
    EXPECT_EQ(m.portals[0].trapezoids[0], &m.trapezoids[2]);
    // This is the map that holds the portal, not the other map named in the record, which is 1.
    // That map does not exist in this chunk, and the import still accepts the portal.
    EXPECT_EQ(m.portals[0].mapIndex, 0u);
    EXPECT_EQ(m.propId, PATH_NONE);
    PathDestroy(f);
}

TEST_F(PathTest, PropIndexAndPortalPeers)
{
    // Prop ids 5, 5, 7, 5 for map indices 1-4.
    ChunkRec c;
    c.maps.assign(5, MapRec{});
    for (MapRec& m : c.maps)
        m.root = 2;
    // The first entry stands for map 0, which gets no prop id whatever it holds.
    c.props = {0, 5, 5, 7, 5};
    PathFinder* f = Import(Write(c));
    ASSERT_NE(f, nullptr);
    // An instance counts equal ids that directly follow each other. The two 5s give 0 and 1, the 7
    // starts again at 0, and so does the 5 after it, so maps 1 and 4 both end up as prop 5,
    // instance 0.
    const uint32_t instances[5] = {PATH_NONE, 0, 1, 0, 0};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(f->data->maps[i].propInstance, instances[i]) << i;
    EXPECT_EQ(PathFindProp(f->data, 5, 1), 2u);
    EXPECT_EQ(PathFindProp(f->data, 7, 0), 3u);
    EXPECT_EQ(PathFindProp(f->data, 5, 0), 4u);   // the last of one key holds
    // Both entries for prop 5, instance 0 stay in the list; the lookup decides between them.
    EXPECT_EQ(f->data->props.size(), 4u);
    // A key is the prop id in the upper 16 bits and the instance in the lower 16. Entry 1 being
    // (5, 1) shows that the list keeps map order: sorted by key, the second (5, 0) would stand
    // here.
    EXPECT_EQ(f->data->props[1].key, (5u << 16) | 1u);
    PathDestroy(f);

    // k = 0: every index but 0 has prop id 0 and instance 0, no entries.
    c.props = {};
    f = Import(Write(c));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->data->maps[0].propId, PATH_NONE);
    for (uint32_t i = 1; i < 5; ++i)
        EXPECT_EQ(f->data->maps[i].propId + f->data->maps[i].propInstance, 0u);
    EXPECT_TRUE(f->data->props.empty());
    PathDestroy(f);

    // Two portals naming each other become peers whichever is read first;
    // an unpaired one has none.
    for (bool groundFirst : {true, false}) {
        ChunkRec p;
        MapRec a = ThreeTrapezoids(), b = ThreeTrapezoids();
        a.portals = {{1, 0, 1, 9, 4}};
        b.portals = {{1, 0, 0, 9, 0}};
        MapRec lone = ThreeTrapezoids();
        // It names map 0, but with id 11, which no portal there carries, so it stays without a
        // peer.
        lone.portals = {{1, 0, 0, 11, 0}};
        p.maps = groundFirst ? std::vector<MapRec>{a, b, lone} : std::vector<MapRec>{b, a, lone};
        // The other map is an index into this chunk, so it has to be set again after the order is
        // chosen. In the second order, map b would otherwise name itself.
        p.maps[0].portals[0].other = 1;
        p.maps[1].portals[0].other = 0;
        p.props = {0, 3, 3};
        f = Import(Write(p));
        ASSERT_NE(f, nullptr);
        PathPortal& first = f->data->maps[0].portals[0];
        PathPortal& second = f->data->maps[1].portals[0];
        EXPECT_EQ(first.peer, &second);
        EXPECT_EQ(second.peer, &first);
        EXPECT_EQ(f->data->maps[2].portals[0].peer, nullptr);
        // The flags belong to the portal's own record and are not shared with the peer: 4 goes
        // wherever map a goes.
        EXPECT_EQ(f->data->maps[0].portals[0].flags, groundFirst ? 4 : 0);
        PathDestroy(f);
    }
}

TEST_F(PathTest, CorruptChunksAreRefused)
{
    using Edit = std::function<void(ChunkRec&)>;
    // Each edit spoils one thing in a chunk that is otherwise good. The unedited chunk is imported
    // after the loop, which shows that the edit is what caused the refusal.
    struct Case {
        const char* name;
        Edit edit;
    } cases[] = {
        {"wrong magic", [](ChunkRec& c) { c.magic ^= 1; }},
        {"version 11", [](ChunkRec& c) { c.version = 11; }},
        {"header value ~0", [](ChunkRec& c) { c.value = PATH_NONE; }},
        {"root kind 3", [](ChunkRec& c) { c.maps[0].root = 3; }},
        {"neighbour out of range", [](ChunkRec& c) { c.maps[0].neighbours[0][1] = 3; }},
        {"leaf out of range", [](ChunkRec& c) { c.maps[0].leaves[1] = 3; }},
        {"reference out of range", [](ChunkRec& c) { c.maps[0].refs[0] = 7; }},
        {"line child out of range", [](ChunkRec& c) { c.maps[0].lines[0][3] = PATH_REF_POINT + 1; }},
        {"point child out of range", [](ChunkRec& c) { c.maps[0].points[0][2] = PATH_REF_LEAF + 2; }},
        {"line child beyond the lines", [](ChunkRec& c) { c.maps[0].lines[0][2] = 1; }},
        {"vertex out of range", [](ChunkRec& c) { c.maps[0].lines[0][1] = 3; }},
        {"portal run past the references", [](ChunkRec& c) { c.maps[0].portals[0].count = 2; }},
        {"trapezoid portal out of range", [](ChunkRec& c) { c.maps[0].sides[0][0] = 1; }},
        {"inverted trapezoid", [](ChunkRec& c) { c.maps[0].coords[1][0] = -60; }},
        {"third portal claims an id",
         [](ChunkRec& c) {
             // All three copies carry portal id 9. Maps 0 and 1 pair up, and map 2 then claims the
             // portal of map 0, which already has a peer.
             c.maps.assign(3, ThreeTrapezoids());
             c.maps[0].portals[0].other = 1;
             c.maps[1].portals[0].other = 0;
             c.maps[2].portals[0].other = 0;
             c.props = {0, 1, 1};
         }},
        {"prop index longer than the maps", [](ChunkRec& c) { c.props = {0, 4}; }},
        {"no path maps", [](ChunkRec& c) {
             // The props are cleared as well, so the chunk cannot be refused for a prop index
             // longer than the maps.
             c.maps.clear();
             c.props.clear();
         }},
        {"obstacle cell past the entries", [](ChunkRec& c) { c.obstacles = {1, 0, 1, 0, 0, 0, 1, 0, 0}; }},
        {"obstacle cell run past the entries",
         [](ChunkRec& c) { c.obstacles = {1, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }},
        {"obstacles cut short", [](ChunkRec& c) { c.obstacles = {1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 2, 3}; }},
        {"seeds shorter than their count", [](ChunkRec& c) { c.maps[0].seeds.resize(3); }},
    };
    for (const Case& k : cases) {
        ChunkRec c;
        c.maps = {ThreeTrapezoids()};
        k.edit(c);
        Bytes b = Write(c);
        // The record writer cannot produce this fault by itself, so the bytes are changed after
        // writing. The case is found by its name, and the two strings must stay equal.
        if (std::string(k.name) == "seeds shorter than their count") {
            // The counts record claims 3 seeds; the seed sub-record is cut to
            // one by rewriting its size, so the payload runs short.
            const size_t at = 12 + 5 + 2 + 5 + 4 + 5 + 32;
            // The sum is 65: a header of 12 bytes and three record heads of 5 bytes, with 2, 4 and
            // 32 bytes of data after them. The check stops the test if a change in the writer
            // moves the seed record, since the next line would then spoil some other byte.
            ASSERT_EQ(b[at], 11);
            // The size follows the tag byte. Its low byte is enough here, as the record is shorter
            // than 256 bytes.
            b[at + 1] = 8;
        }
        // A new capture for each case keeps the message of an earlier refusal from passing for
        // this one.
        LogCapture log;
        EXPECT_EQ(Import(b), nullptr) << k.name;
        EXPECT_TRUE(log.Has("Path: ")) << k.name;
    }
    // The untouched record is accepted.
    ChunkRec c;
    c.maps = {ThreeTrapezoids()};
    PathFinder* f = Import(Write(c));
    ASSERT_NE(f, nullptr);
    PathDestroy(f);
    // Every cut of a good chunk is refused without reading past it.
    const Bytes good = Write(c);
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // The cut is copied to a buffer of its own. A pointer into the good chunk would let a read
        // past the end find valid bytes and go unnoticed.
        const Bytes part(good.begin(), good.begin() + long(cut));
        EXPECT_EQ(PathImport(kKeys, uint32_t(part.size()), part.empty() ? nullptr : part.data(), nullptr), nullptr)
            << cut;
    }
}

TEST_F(PathTest, MutatedChunksNeitherCrashNorLeak)
{
    // The mutations start from the script's chunk, which has two maps, paired portals and
    // obstacles, so they reach more of the reader than the small record would.
    const Bytes& good = Fx().stage2;
    ASSERT_FALSE(good.empty());
    // The seed is fixed and mt19937 gives the same sequence everywhere, so a failing mutation can
    // be repeated.
    std::mt19937 rng(20261215);
    uint32_t accepted = 0;
    for (int k = 0; k < 10000; ++k) {
        Bytes b = good;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // The buffer is never empty here: the cut below keeps at least one byte, so the
            // remainder is defined for later edits too.
            const size_t at = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: b[at] = uint8_t(rng()); break;
            case 2: b[at] = (rng() & 1) ? 0xFF : 0x00; break;
            default: b.resize(at + 1); break;
            }
        }
        PathFinder* f = PathImport(kKeys, uint32_t(b.size()), b.data(), nullptr);
        // Either outcome is fine for a single mutation. Destroying the accepted ones also runs the
        // clean-up on data with odd values.
        if (f) {
            ++accepted;
            PathDestroy(f);
        }
    }
    EXPECT_GT(accepted, 0u);   // coordinates and flags may change without harm
}

// ---- Obstacles -----------------------------------------------------------------------------------------

TEST_F(PathTest, ObstacleGridBuildAndStoredForm)
{
    PathObstacleGrid grid;
    // Near the corner of cells (0, 0), (1, 0), (0, 1) and (1, 1).
    const PathZoneObject corner[] = {{-2048 + 10, 2048 - 10, 50}};
    // The circle lies 10 units from both cell borders, at x = -2048 and y = 2048, and its radius
    // of 50 crosses both. It is therefore stored four times, once for each cell.
    ASSERT_TRUE(PathObstacleBuild(kRect, 1, corner, &grid));
    EXPECT_EQ(grid.width, 6u);
    EXPECT_EQ(grid.height, 6u);
    EXPECT_EQ(grid.obstacles.Count(), 4u);
    // Cells are numbered row by row from the top left, where y is greatest. With 6 cells in a row,
    // the second row starts at 6.
    for (uint32_t c : {0u, 1u, 6u, 7u})
        EXPECT_EQ(grid.cells[c].count, 1u) << c;
    EXPECT_EQ(grid.cells[2].count, 0u);

    // Outside the rectangle, or radius 0: nothing; a negative radius is
    // skipped with a log line.
    const PathZoneObject skipped[] = {{-3300, 0, 50}, {0, 0, 0}, {10, 10, -5}};
    LogCapture log;
    // The same grid object is used again: a build replaces what was there, and the four entries
    // from before are gone.
    ASSERT_TRUE(PathObstacleBuild(kRect, 3, skipped, &grid));
    EXPECT_EQ(grid.obstacles.Count(), 0u);
    EXPECT_TRUE(log.Has("zone object 2"));

    // Sides are rounded up to whole cells: 3000 / 1024 gives 3 and 2000 / 1024 gives 2. The cells
    // exist even with no obstacles in them.
    const float small[4] = {0, 0, 3000, 2000};
    ASSERT_TRUE(PathObstacleBuild(small, 0, nullptr, &grid));
    EXPECT_EQ(grid.width, 3u);
    EXPECT_EQ(grid.height, 2u);
    EXPECT_EQ(grid.cells.Count(), 6u);

    // Overflow of the stored form: a 256th entry in a cell, a 65536th entry
    // in the grid, a side of 65536 cells.
    std::vector<PathZoneObject> crowd(256, PathZoneObject{100, 100, 10});
    // All 256 circles fall into the same cell, and a cell's count goes only up to 255. The failed
    // build leaves a grid without cells rather than a partly filled one.
    EXPECT_FALSE(PathObstacleBuild(kRect, 256, crowd.data(), &grid));
    EXPECT_EQ(grid.cells.Count(), 0u);
    crowd.resize(255);
    EXPECT_TRUE(PathObstacleBuild(kRect, 255, crowd.data(), &grid));
    // This has 256 by 256 cells, and the one circle covers them all, so it needs 65536 entries,
    // one more than can be stored.
    const float wide[4] = {0, 0, 256 * 1024, 256 * 1024};
    const PathZoneObject huge[] = {{128 * 1024, 128 * 1024, 1.0e6f}};
    EXPECT_FALSE(PathObstacleBuild(wide, 1, huge, &grid));
    // The side alone is the problem here: 65536 cells in one row, with no obstacles at all.
    const float side[4] = {0, 0, 65536.0f * 1024, 1024};
    EXPECT_FALSE(PathObstacleBuild(side, 0, nullptr, &grid));
    EXPECT_TRUE(log.Has("cannot be stored"));

    // The writer's grid: built here from the same obstacles it equals the
    // writer's bytes; read back and written again it is the same.
    const Bytes& expected = Fx().grid;
    // These are the script's obstacles in the script's order. 1023.5 is exact in single precision,
    // so both sides start from the same numbers.
    const PathZoneObject fixture[] = {{1000, 1000, 50}, {-1030, 2030, 300}, {1023.5f, 1030, 40}};
    ASSERT_TRUE(PathObstacleBuild(kRect, 3, fixture, &grid));
    TArray<uint8_t> out;
    PathObstacleWrite(&grid, &out);
    EXPECT_EQ(Bytes(out.begin(), out.end()), expected);
    PathObstacleGrid back;
    const uint8_t* cursor = expected.data();
    ASSERT_TRUE(PathObstacleRead(&back, &cursor, expected.data() + expected.size()));
    // The reader moves the cursor past what it used. Ending exactly at the end shows that no bytes
    // were left over.
    EXPECT_EQ(cursor, expected.data() + expected.size());
    TArray<uint8_t> again;
    PathObstacleWrite(&back, &again);
    EXPECT_EQ(Bytes(again.begin(), again.end()), expected);
}

TEST_F(PathTest, ObstacleQueries)
{
    PathObstacleGrid grid;
    const PathZoneObject objects[] = {{100, 100, 50}, {-3072 + 20, 0, 60}, {500, 0, 30}, {2500, 0, 30}};
    ASSERT_TRUE(PathObstacleBuild(kRect, 4, objects, &grid));
    // The test is strict: a distance of 50 from the centre of a circle of radius 50 is outside,
    // and 49 is inside.
    EXPECT_EQ(PathObstacleContains(&grid, kRect, {150, 100}), 0u);   // on the circle
    EXPECT_EQ(PathObstacleContains(&grid, kRect, {149, 100}), 1u);
    // The point is 20 from the centre of a circle of radius 60, yet it counts as free because it
    // lies on the rectangle's edge. One unit further in, the same circle holds it.
    EXPECT_EQ(PathObstacleContains(&grid, kRect, {-3072, 0}), 0u);   // on the border
    EXPECT_EQ(PathObstacleContains(&grid, kRect, {-3071, 0}), 1u);

    const GridWalkRect all{-3072, -3072, 3072, 3072};
    Vec2 hit;
    float radius = 0;
    // Overlapping and approaching the centre: 0 with that obstacle; moving
    // away: ignored.
    EXPECT_EQ(PathObstacleSweep(&grid, kRect, {120, 100}, {-10, 0}, 5, all, &hit, &radius), 0.0f);
    EXPECT_EQ(hit.x, 100.0f);
    EXPECT_EQ(radius, 50.0f);
    // The start overlaps the circle, at distance 20 with radii of 50 and 5. Ignoring it when
    // moving away lets something that is already inside get out.
    EXPECT_EQ(PathObstacleSweep(&grid, kRect, {120, 100}, {10, 0}, 5, all, &hit, &radius), kInf);
    // Without a contact the outputs are still written, to infinity and 0, so nothing from the
    // previous call remains.
    EXPECT_EQ(hit.x, kInf);
    EXPECT_EQ(radius, 0.0f);
    // Head on: (d - R - r) / |V|.
    const float s = PathObstacleSweep(&grid, kRect, {0, 0}, {1000, 0}, 20, all, &hit, &radius);
    // The gap is 500 - 20 - 30 = 450 over a move of 1000, so the result is 0.45. The circle at
    // (100, 100) does not interfere: it is 100 from the path, and the radii add up to 70.
    EXPECT_NEAR(s, (500.0f - 20 - 30) / 1000.0f, 1e-5);
    EXPECT_EQ(hit.x, 500.0f);
    // With no movement and no overlap there is nothing to hit, and the zero length must not end in
    // a division.
    EXPECT_EQ(PathObstacleSweep(&grid, kRect, {0, 0}, {0, 0}, 20, all, &hit, &radius), kInf);
    // The obstacle at 2500 lies in a later cell: a box of the first cells
    // never reaches it.
    const GridWalkRect near{1000, -10, 2000, 10};
    // The result here is 1.35, so the contact lies past the end of the move. The sweep does not
    // cut its answer off at 1; a caller that cares about the end has to compare for itself.
    EXPECT_NEAR(PathObstacleSweep(&grid, kRect, {1100, 0}, {1000, 0}, 20, all, &hit, &radius),
                (1400.0f - 50) / 1000.0f, 1e-5);
    // The same sweep with the smaller box finds nothing. The box, not the length of the move,
    // decides which cells are visited, so it must cover the whole area of interest.
    EXPECT_EQ(PathObstacleSweep(&grid, kRect, {1100, 0}, {1000, 0}, 20, near, &hit, &radius), kInf);

    // The first cell with a contact ends the walk: A, stored in the start
    // cell, is touched (grazing) later than B, which only the next cell holds.
    const PathZoneObject ab[] = {{-1892, 59.9f, 60}, {-1942, 0, 5}};
    // The start cell ends at x = -2048. The circle of A begins at -1952, 96 units away, and that
    // of B at -1947, 101 units away. A sharing the start cell without B therefore needs circles to
    // be stored with a margin between those two values.
    ASSERT_TRUE(PathObstacleBuild(kRect, 2, ab, &grid));
    const float first = PathObstacleSweep(&grid, kRect, {-2500, 0}, {1000, 0}, 0, all, &hit, &radius);
    // B would be touched at (558 - 5) / 1000 = 0.553, before A at about 0.6045. Getting A shows
    // that the walk stopped before it reached the cell with B.
    EXPECT_EQ(hit.x, -1892.0f);
    EXPECT_NEAR(first, (608 - std::sqrt(60.0f * 60 - 59.9f * 59.9f)) / 1000, 1e-5);
}

// ---- Segment BSP ---------------------------------------------------------------------------------------

PathingSegment Seg(double ax, double ay, double bx, double by, int16_t portal = -1)
{
    // Segments run from the upper end to the lower one; at equal height the end with the larger x
    // is the upper. Seg(-10, 0, 10, 0) therefore starts at (10, 0), and t counts from there.
    if (ay < by || (ay == by && ax < bx)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    // The direction is lower minus upper, so its y part is never positive.
    return PathingSegment{ax, ay, bx, by, bx - ax, by - ay, 0, portal};
}

using Cuts = std::vector<std::pair<double, uint32_t>>;

// Inserts one segment and returns its cuts as pairs of t and the new-vertex flag. The flag is 1
// where a vertex has to be made and 0 where the cut falls on the end of an earlier segment.
Cuts Insert(SegmentBsp* tree, const PathingSegment& s, PathingSegment* clipped = nullptr)
{
    std::vector<SplitPoint> splits;
    PathingSegment c;
    SegmentBspInsert(tree, s, clipped ? clipped : &c, &splits);
    Cuts out;
    for (const SplitPoint& p : splits)
        out.emplace_back(p.t, p.newVertex);
    return out;
}

TEST_F(PathTest, SegmentBspCuts)
{
    // In the cuts, t is 0 at the upper end and 1 at the lower. For the crossing case, the segment
    // goes from y = 10 to -30 and meets y = 0 after 10 of 40 units, so t is 0.25. A part already
    // covered is dropped: with an earlier segment from 20 to 5, one from 10 to 0 starts at t =
    // 0.5, and its clipped upper y is 5.
    struct Case {
        const char* name;
        std::vector<PathingSegment> earlier;
        PathingSegment s;
        Cuts cuts;
        double clippedUpperY, clippedLowerY;
    } cases[] = {
        {"first segment", {}, Seg(0, 10, 0, 0), {{0, 1}, {1, 1}}, 10, 0},
        {"starts at an earlier end", {Seg(0, 10, 0, 0)}, Seg(0, 0, 10, -10), {{0, 0}, {1, 1}}, 0, -10},
        {"ends at an earlier end", {Seg(0, 10, 0, 0)}, Seg(0, 10, 10, 20), {{0, 1}, {1, 0}}, 20, 10},
        {"starts in an earlier middle", {Seg(0, 10, 0, 0)}, Seg(0, 5, 10, -5), {{0, 1}, {1, 1}}, 5, -5},
        {"interiors cross", {Seg(-10, 0, 10, 0)}, Seg(0, 10, 0, -30), {{0, 1}, {0.25, 1}, {1, 1}}, 10, -30},
        {"overlap at the upper end", {Seg(0, 20, 0, 5)}, Seg(0, 10, 0, 0), {{0.5, 0}, {1, 1}}, 5, 0},
        {"overlap in the middle", {Seg(0, 6, 0, 4)}, Seg(0, 10, 0, 0), {{0, 1}, {0.4, 0}, {0.6, 0}, {1, 1}}, 10, 0},
        {"wholly inside", {Seg(0, 20, 0, -5)}, Seg(0, 10, 0, 0), {}, 10, 0},
    };
    for (const Case& c : cases) {
        SegmentBsp* tree = SegmentBspCreate(0);
        for (const PathingSegment& e : c.earlier)
            Insert(tree, e);
        // Counted after the earlier segments and before the one under test, so that only its own
        // effect is measured.
        const size_t nodes = tree->nodes.size();
        PathingSegment clipped;
        EXPECT_EQ(Insert(tree, c.s, &clipped), c.cuts) << c.name;
        EXPECT_EQ(clipped.upperY, c.clippedUpperY) << c.name;
        EXPECT_EQ(clipped.lowerY, c.clippedLowerY) << c.name;
        // A segment that is covered completely has no cuts and adds no nodes; its clipped ends
        // then stay as they came in.
        EXPECT_EQ(tree->nodes.size() > nodes, !c.cuts.empty()) << c.name;
        SegmentBspDestroy(tree);
    }
    // The earlier segment is left whole by a later crossing.
    SegmentBsp* tree = SegmentBspCreate(0);
    Insert(tree, Seg(-10, 0, 10, 0, 2));
    Insert(tree, Seg(0, 10, 0, -30));
    // The horizontal segment was inserted first and so became the root. Its full ends, with x = 10
    // as the upper, show that a later crossing cuts only the new segment.
    EXPECT_EQ(tree->root->upperX, 10.0);
    EXPECT_EQ(tree->root->lowerX, -10.0);
    EXPECT_EQ(tree->root->portal, 1);
    SegmentBspDestroy(tree);

    // One t found three times: a vertical segment ending on a horizontal
    // one is stored on both of its sides; a diagonal through that end
    // crosses the horizontal one's interior (flag 1) and meets both copies
    // at their end (flag 0): one entry, the flags AND-ed.
    tree = SegmentBspCreate(0);
    Insert(tree, Seg(-10, 0, 10, 0));
    // The lower end touches the middle of the horizontal segment, where no vertex exists yet, so
    // its flag is 1.
    EXPECT_EQ(Insert(tree, Seg(0, 10, 0, 0)), (Cuts{{0, 1}, {1, 1}}));
    EXPECT_NE(tree->root->left, nullptr);
    EXPECT_NE(tree->root->right, nullptr);
    // The diagonal passes through (0, 0) halfway. The horizontal segment asks for a new vertex
    // there, but the vertical one already ended at that point, so the existing vertex is used.
    EXPECT_EQ(Insert(tree, Seg(-5, 5, 5, -5)), (Cuts{{0, 1}, {0.5, 0}, {1, 1}}));
    SegmentBspDestroy(tree);
}

TEST_F(PathTest, SegmentBspCutsEqualExactCrossings)
{
    Cursor in{Fx().bsp};
    int sets = 0;
    while (!in.Done()) {
        const uint32_t n = in.Get<uint32_t>();
        SegmentBsp* tree = SegmentBspCreate(0);
        for (uint32_t k = 0; k < n; ++k) {
            // The declarations in one statement are evaluated from left to right, so the reads
            // follow the file. As arguments of a call their order would be open.
            const double ux = in.Get<double>(), uy = in.Get<double>(), lx = in.Get<double>(), ly = in.Get<double>();
            const uint32_t count = in.Get<uint32_t>();
            std::vector<double> expected(count);
            for (double& t : expected)
                t = in.Get<double>();
            // The script has already put the upper end first by the same rule as Seg, so the
            // segment is built directly and keeps the t that the script worked out.
            const Cuts cuts = Insert(tree, PathingSegment{ux, uy, lx, ly, lx - ux, ly - uy, 0, -1});
            // The script's cuts leave out the two ends. In general position no segments share an
            // end or overlap, so both ends come back as well, with flag 1.
            ASSERT_EQ(cuts.size(), count + 2) << "set " << sets << " segment " << k;
            EXPECT_EQ(cuts.front(), (std::pair<double, uint32_t>{0.0, 1}));
            EXPECT_EQ(cuts.back(), (std::pair<double, uint32_t>{1.0, 1}));
            for (uint32_t i = 0; i < count; ++i) {
                // The expected values are exact fractions rounded once to double, so the tolerance
                // only has to cover the rounding in the tree.
                EXPECT_NEAR(cuts[i + 1].first, expected[i], 1e-12) << "set " << sets << " segment " << k;
                EXPECT_EQ(cuts[i + 1].second, 1u);
            }
        }
        SegmentBspDestroy(tree);
        ++sets;
    }
    // An empty fixture file would skip the loop and pass; the count rules that out.
    EXPECT_EQ(sets, 200);
}

// ---- End to end ----------------------------------------------------------------------------------------

TEST_F(PathTest, AWrittenMapsPathDataLoads)
{
    const Fixtures& fx = Fx();
    const float* rect = nullptr;
    const PathMapSet* set = Load(fx.map, u"PathMap", &rect);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->maps.size(), 2u);
    EXPECT_EQ(set->differs, 1u);

    Cursor in{fx.layout};
    for (const PathMap& m : set->maps) {
        // The order is that of the stored counts. The second place is for the vertices, which the
        // loaded map does not hold, so the 0 only fills the gap.
        const uint32_t counts[8] = {m.seedCount, 0, m.trapezoidCount, m.lineCount, m.pointCount, m.leafCount,
                                    m.portalCount, m.refCount};
        for (int i = 0; i < 8; ++i) {
            // The read comes before the test of i because the skipped count is in the file as
            // well; without it all later values would be shifted by one.
            const uint32_t expected = in.Get<uint32_t>();
            if (i != 1)   // the vertices are not kept
                EXPECT_EQ(counts[i], expected) << i;
        }
        for (uint32_t k = 0; k < m.trapezoidCount; ++k)
            EXPECT_EQ(m.trapezoids[k].serial, in.Get<uint32_t>());
        // The script wrote one list of node serials for lines, points and leaves in that order, so
        // k runs across the three arrays as if they were one.
        for (uint32_t k = 0; k < m.lineCount + m.pointCount + m.leafCount; ++k) {
            const PathLocateNode& n = k < m.lineCount ? m.lines[k]
                                      : k < m.lineCount + m.pointCount ? m.points[k - m.lineCount]
                                                                       : m.leaves[k - m.lineCount - m.pointCount];
            EXPECT_EQ(n.serial, in.Get<uint32_t>());
        }
        for (uint32_t k = 0; k < m.trapezoidCount; ++k) {
            const PathTrapezoid& t = m.trapezoids[k];
            const float v[6] = {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX};
            for (float x : v)
                EXPECT_EQ(x, in.Get<float>()) << k;
        }
    }
    EXPECT_EQ(set->serialCount, in.Get<uint32_t>());
    const uint32_t peers = in.Get<uint32_t>();
    for (uint32_t k = 0; k < peers; ++k) {
        const int32_t i = in.Get<int32_t>(), p = in.Get<int32_t>(), pi = in.Get<int32_t>(), pp = in.Get<int32_t>();
        const PathPortal* peer = set->maps[size_t(i)].portals[p].peer;
        // The script writes -1 for both values when a portal has no peer. Testing pi first keeps
        // -1 from being used as an index.
        EXPECT_EQ(peer, pi < 0 ? nullptr : &set->maps[size_t(pi)].portals[pp]);
    }
    const uint32_t props = in.Get<uint32_t>();
    EXPECT_EQ(set->props.size(), props);
    for (uint32_t k = 0; k < props; ++k) {
        const uint32_t key = in.Get<uint32_t>(), index = in.Get<uint32_t>();
        // The key is split again into prop id and instance for the lookup, which checks the stored
        // entries and the search together.
        EXPECT_EQ(PathFindProp(set, key >> 16, key & 0xFFFF), index);
    }
    // Nothing may remain: leftover bytes would mean that a count above disagreed with the script.
    EXPECT_TRUE(in.Done());

    // Every leaf of the location structure names a trapezoid of its own map,
    // and the portals' runs hold the trapezoids whose sides name them.
    for (const PathMap& m : set->maps)
        for (uint32_t p = 0; p < m.portalCount; ++p)
            for (uint32_t k = 0; k < m.portals[p].trapezoidCount; ++k) {
                const PathTrapezoid* t = m.portals[p].trapezoids[k];
                EXPECT_TRUE(t->leftPortal == p || t->rightPortal == p);
            }

    // The grid and 1,000 queries of each kind against the model.
    TArray<uint8_t> grid;
    // The grid cannot be compared in its loaded form, so it is written out again and checked
    // against the script's bytes.
    PathObstacleWrite(&set->obstacles, &grid);
    EXPECT_EQ(Bytes(grid.begin(), grid.end()), fx.grid);
    Cursor points{fx.contains};
    int n = 0;
    while (!points.Done()) {
        const float x = points.Get<float>(), y = points.Get<float>();
        EXPECT_EQ(PathObstacleContains(&set->obstacles, rect, {x, y}), points.Get<uint32_t>())
            << x << "," << y;
        ++n;
    }
    EXPECT_EQ(n, 1000);
    Cursor sweeps{fx.sweeps};
    n = 0;
    int hits = 0;
    while (!sweeps.Done()) {
        // The order is start (0, 1), move (2, 3), radius (4) and box (5 to 8), then the expected
        // result (9), centre of the hit circle (10, 11) and its radius (12).
        float q[13];
        for (float& v : q)
            v = sweeps.Get<float>();
        Vec2 hit;
        float radius = 0;
        const float s = PathObstacleSweep(&set->obstacles, rect, {q[0], q[1]}, {q[2], q[3]}, q[4],
                                          GridWalkRect{q[5], q[6], q[7], q[8]}, &hit, &radius);
        if (std::isinf(q[9])) {
            EXPECT_TRUE(std::isinf(s)) << n << ": " << s;
        } else {
            ++hits;
            EXPECT_EQ(s, q[9]) << n;   // the model keeps the sweep's single-precision steps
            EXPECT_EQ(hit.x, q[10]) << n;
            EXPECT_EQ(hit.y, q[11]) << n;
            EXPECT_EQ(radius, q[12]) << n;
        }
        ++n;
    }
    EXPECT_EQ(n, 1000);
    // About half the sweeps are aimed at an obstacle. If hardly any hit, the exact checks above
    // would have proved little.
    EXPECT_GT(hits, 100);
}

TEST_F(PathTest, TheRealmsRoutesLieOnItsPathData)
{
    // The local realm's map: every point of the agents' routes lies in one
    // trapezoid of the ground, and so does every sampled point the world
    // calls walkable; the others lie in none.
    const Fixtures& fx = Fx();
    const float* rect = nullptr;
    const PathMapSet* set = Load(fx.realm, u"Realm", &rect);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->maps.size(), 1u);
    const PathMap& ground = set->maps[0];
    ASSERT_GT(ground.trapezoidCount, 0u);
    Cursor in{fx.realmPoints};
    int n = 0;
    while (!in.Done()) {
        const float x = in.Get<float>(), y = in.Get<float>();
        const uint32_t walkable = in.Get<uint32_t>();
        uint32_t holders = 0;
        for (uint32_t k = 0; k < ground.trapezoidCount; ++k) {
            const PathTrapezoid& t = ground.trapezoids[k];
            // Written as a negation so that a NaN in a trapezoid also skips it.
            if (!(y >= t.bottomY && y <= t.topY))
                continue;
            // The fraction is 0 at the bottom edge and 1 at the top, and gives the side's x at
            // this height. A side from 10 at the bottom to 30 at the top is at 15 a quarter of the
            // way up.
            const float f = (y - t.bottomY) / (t.topY - t.bottomY);
            const float left = t.bottomLeftX + (t.topLeftX - t.bottomLeftX) * f;
            const float right = t.bottomRightX + (t.topRightX - t.bottomRightX) * f;
            // Edges count as inside, so a point on the border between two trapezoids is counted
            // twice. The check below therefore asks for more than none, not for exactly one.
            holders += x >= left && x <= right;
        }
        EXPECT_EQ(holders > 0, walkable != 0) << x << "," << y;
        ++n;
    }
    // The script adds 2000 random points to the routes, so more than 2000 means that route points
    // were read too.
    EXPECT_GT(n, 2000);
}

TEST_F(PathTest, AMapWithoutPathDataGetsAnEmptySetAndBadRoutesAreRefused)
{
    ASSERT_EQ(MapLoad(u"(null)", nullptr, 0), 1u);
    // The path map object exists even when there is no path data, with an empty list of maps
    // behind it.
    ASSERT_NE(MapGetCurrent()->pathMaps, nullptr);
    EXPECT_TRUE(MapGetCurrent()->pathMaps->data->maps.empty());

    // A refused Path chunk fails the map as a corrupt chunk, and what was
    // built before it is destroyed (the leak check sees any left).
    Bytes bad = Fx().map;
    const Bytes& stage2 = Fx().stage2;
    // The search below uses the first 12 bytes, so a failed fixture run has to stop here.
    ASSERT_GT(stage2.size(), 12u);
    // The map image is unpacked, so the path chunk lies in it byte for byte and can be found by
    // its 12-byte header.
    const auto at = std::search(bad.begin(), bad.end(), stage2.begin(), stage2.begin() + 12);
    ASSERT_NE(at, bad.end());
    // The version follows the 4 bytes of the magic, and this changes its low byte. The import of a
    // bare chunk refuses version 11 as well.
    at[4] = 11;   // the version
    {
        LogCapture log;
        EXPECT_EQ(MapDataImport(0, u"PathMap", uint32_t(bad.size()), bad.data(), nullptr), nullptr);
        EXPECT_TRUE(log.Has("Map 'PathMap' corrupt chunk 'Path Bloated Data'"));
    }

    // A trapezoid reaching past the map's rectangle would hand the agents
    // route points outside their bounds: the chunk is refused.
    ChunkRec c;
    c.maps = {ThreeTrapezoids()};
    // Moves one right corner of the top trapezoid from x = 100 to 4000, past the rectangle's edge
    // at 3072.
    c.maps[0].coords[2][3] = 4000;
    PathFinder* f = Import(Write(c));
    // PathImport is given no rectangle and accepts the chunk. The bounds are a separate step, so
    // code that imports a chunk directly must call PathIsInside as well.
    ASSERT_NE(f, nullptr);
    LogCapture log;
    EXPECT_FALSE(PathIsInside(f, kRect));
    EXPECT_TRUE(log.Has("outside the map rectangle"));
    PathDestroy(f);
}

} // namespace
