// The sight geometry: chunks written by Tools/SightChunk.py; the segment
// query against the tool's brute force over every instance (the plain
// segment exactly, in fractions) on random worlds; focused cases of the
// hull test, masks, states and stamps; the build's tree, meshes and
// records, its corner points against scipy's half-space intersection and
// its inverse rows against numpy; the round trip through the build and the
// import against world-space hulls; bad and mutated chunks.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/Random.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Map/Sight.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The script leans on names it never defines: ROOT is put in front of it by Fx(), while os, sys,
// np and OUT have to come from the runner. One generator seeded with 23 feeds the query world, the
// corner cases, the inverse cases and the round trip in that order, so an extra draw in an early
// section changes the data of each later one.
const char* kScript = R"PY(
import random, math
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
import SightChunk as S
from shapely.geometry import MultiPoint, LineString, box
from scipy.spatial import HalfspaceIntersection
F = S.f32

def prism(rng, size=40.0):
    while True:
        pts = [(rng.uniform(-size, size), rng.uniform(-size, size)) for _ in range(7)]
        poly = MultiPoint(pts).convex_hull
        if poly.geom_type == 'Polygon' and poly.area > size * size * 0.3:
            break
    ring = list(poly.exterior.coords)[:-1]
    if not poly.exterior.is_ccw:
        ring.reverse()
    z0, z1 = -rng.uniform(5, 60), rng.uniform(5, 60)
    planes = []
    for i in range(len(ring)):
        (x0, y0), (x1, y1) = ring[i], ring[(i + 1) % len(ring)]
        nx, ny = y1 - y0, -(x1 - x0)
        l = math.hypot(nx, ny)
        nx, ny = nx / l, ny / l
        planes.append((F(nx), F(ny), 0.0, F(-(nx * x0 + ny * y0))))
    planes += [(0.0, 0.0, 1.0, F(-z1)), (0.0, 0.0, -1.0, F(z0))]
    verts = [(x, y, z) for x, y in ring for z in (z0, z1)]
    prism.centre = (poly.centroid.x, poly.centroid.y, (z0 + z1) / 2)
    return planes, verts

def rotation(rng):
    q = np.linalg.qr(np.array([[rng.gauss(0, 1) for _ in range(3)] for _ in range(3)]))[0]
    if np.linalg.det(q) < 0:
        q[:, 0] = -q[:, 0]
    return q

def placement(rng, rect):
    q = rotation(rng)
    f, u = [F(v) for v in q[:, 1]], [F(v) for v in q[:, 2]]
    p = [F(rng.uniform(rect[0], rect[2])), F(rng.uniform(rect[1], rect[3])), F(rng.uniform(-50, 50))]
    k = F(rng.uniform(0.5, 3.0))
    return p, f, u, k

def world_rect(verts, rows):
    w = [S.apply_rows(sum(rows, []), v) for v in verts]
    return [min(p[0] for p in w) - 1, min(p[1] for p in w) - 1, max(p[0] for p in w) + 1, max(p[1] for p in w) + 1]

def kd(items, rect, axis, depth):
    split = F((rect[axis] + rect[axis + 2]) / 2)
    node = {'split': split, 'items': [], 'lower': None, 'upper': None}
    area = (rect[2] - rect[0]) * (rect[3] - rect[1])
    if depth == 5 or len(items) <= 3:
        node['items'] = [i for i, _ in items]
        return node
    lo, up = [], []
    for i, r in items:
        if (r[2] - r[0]) * (r[3] - r[1]) > area / 4:
            node['items'].append(i)
        elif r[axis] >= split:
            up.append((i, r))
        elif r[axis + 2] > split:
            lo.append((i, r))
            up.append((i, r))
        else:
            lo.append((i, r))
    lr, ur = list(rect), list(rect)
    lr[axis + 2] = split
    ur[axis] = split
    if lo:
        node['lower'] = kd(lo, lr, axis ^ 1, depth + 1)
    if up:
        node['upper'] = kd(up, ur, axis ^ 1, depth + 1)
    return node

answer = S.answer

rng = random.Random(23)
RECT = [0.0, 0.0, 4000.0, 4000.0]
flagset = [8, 12, 4, 9, 10, 8]
models, mverts = [], []
for m in range(6):
    hulls, vs = [], []
    for h in range(1 + (m % 2)):
        pl, v = prism(rng)
        hulls.append((flagset[(m + h) % len(flagset)], pl))
        vs += v
    models.append(hulls)
    mverts.append(vs)
insts, rects, states = [], [], {}
for i in range(90):
    m = rng.randrange(len(models))
    p, f, u, k = placement(rng, RECT)
    rows = S.placement_rows(p, f, u, k)
    inv = np.linalg.inv(np.array([r[:3] for r in rows], dtype=np.float64))
    t = -inv @ np.array([r[3] for r in rows])
    wl = [F(v) for row in np.hstack([inv, t[:, None]]) for v in row]
    key = 100 + i if i % 2 == 0 else -1
    insts.append((m, wl, key))
    rects.append(world_rect(mverts[m], rows))
    if key != -1 and i % 4 == 0:
        states[i] = 1 + (i // 4) % 2
root = kd(list(enumerate(rects)), RECT, 0, 0)
open(os.path.join(OUT, 'query.bin'), 'wb').write(S.write(root, insts, models))
nodes, back, mesh = S.read(S.write(root, insts, models))
assert len(back) == len(insts)
with open(os.path.join(OUT, 'states.txt'), 'w') as o:
    for i, v in states.items():
        o.write('%d %d\n' % (insts[i][2], v))
with open(os.path.join(OUT, 'segments.txt'), 'w') as o:
    for q in range(1300):
        r = 0.0 if q < 1000 else F(rng.uniform(1, 30))
        s = [F(rng.uniform(-100, 4100)), F(rng.uniform(-100, 4100)), F(rng.uniform(-80, 80))]
        d = [rng.uniform(-1, 1) for _ in range(3)]
        l = rng.uniform(10, 1500) / math.sqrt(sum(x * x for x in d))
        e = [F(s[0] + d[0] * l), F(s[1] + d[1] * l), F(s[2] + d[2] * l * 0.05)]
        mask = rng.choice([0, 4, 8, 12])
        a = answer(back, mesh, rects, s, e, mask, states, r)
        o.write('%r %r %r %r %r %r %d %r %s\n' % (*s, *e, mask, r, 'skip' if a is None else repr(a)))

# Focused chunks: a cube [-1, 1]^3 per instance at the origin or moved in x.
CUBE = [(1.0, 0.0, 0.0, -1.0), (-1.0, 0.0, 0.0, -1.0), (0.0, 1.0, 0.0, -1.0), (0.0, -1.0, 0.0, -1.0),
        (0.0, 0.0, 1.0, -1.0), (0.0, 0.0, -1.0, -1.0)]
def at(x):
    return [1.0, 0, 0, -x, 0, 1.0, 0, 0, 0, 0, 1.0, 0]
flat = {'split': 0.0, 'items': [0, 1, 2, 3], 'lower': None, 'upper': None}
open(os.path.join(OUT, 'cubes.bin'), 'wb').write(S.write(flat,
    [(0, at(0), 7), (1, at(10), 8), (2, at(20), 9), (3, at(30), -1)],
    [[(8, CUBE)], [(9, CUBE)], [(10, CUBE)], [(4, CUBE)]]))
three = {'split': 0.0, 'items': [0], 'lower': {'split': 0.0, 'items': [0], 'lower': None, 'upper': None},
         'upper': {'split': 0.0, 'items': [0, 1], 'lower': None, 'upper': None}}
open(os.path.join(OUT, 'listed.bin'), 'wb').write(S.write(three, [(0, at(-5), 1), (0, at(5), 2)], [[(8, CUBE)]]))
open(os.path.join(OUT, 'bad_magic.bin'), 'wb').write(S.write(flat, [(0, at(0), 7)], [[(8, CUBE)]], magic=0x53474855))
open(os.path.join(OUT, 'bad_version.bin'), 'wb').write(S.write(flat, [(0, at(0), 7)], [[(8, CUBE)]], version=3))
open(os.path.join(OUT, 'no_end.bin'), 'wb').write(S.write(flat, [(0, at(0), 7)], [[(8, CUBE)]], end=False))
open(os.path.join(OUT, 'stored.bin'), 'wb').write(S.write_stored())
open(os.path.join(OUT, 'stored_magic.bin'), 'wb').write(S.write_stored(magic=0x12345678))
open(os.path.join(OUT, 'stored_no_end.bin'), 'wb').write(S.write_stored(end=False))

# Corner points: prisms (and rotated prisms) against scipy.
with open(os.path.join(OUT, 'corners.txt'), 'w') as o:
    for c in range(20):
        pl, v = prism(rng, 30.0)
        centre = np.array(prism.centre)
        if c % 2:
            q = rotation(rng)
            pl = [tuple(F(x) for x in (q @ np.array(p[:3]))) + (p[3],) for p in pl]
            centre = q @ centre
        hs = np.array(pl, dtype=np.float64)
        vs = HalfspaceIntersection(hs, centre).intersections
        o.write('%d %s\n' % (len(pl), ' '.join(repr(x) for p in pl for x in p)))
        o.write('%d %s\n' % (len(vs), ' '.join(repr(float(x)) for p in vs for x in p)))

# Inverse rows against numpy.
with open(os.path.join(OUT, 'inverse.txt'), 'w') as o:
    for c in range(30):
        p, f, u, k = placement(rng, RECT)
        if c % 5 == 4:
            u = f   # right = f x f = 0: determinant 0
        rows = S.placement_rows(p, f, u, k)
        m = np.array([[F(x) for x in r] for r in rows], dtype=np.float64)
        det = np.linalg.det(m[:, :3])
        if det > 1e-6:
            inv = np.linalg.inv(m[:, :3])
            out = np.hstack([inv, (-inv @ m[:, 3])[:, None]])
        else:
            out = m
        o.write('%s %s %s %r %s\n' % (' '.join(map(repr, p)), ' '.join(map(repr, f)), ' '.join(map(repr, u)), k,
                                     ' '.join(repr(float(x)) for x in out.flatten())))

# The round trip: sources of three models over a map; segments answered on
# the world-space hulls (numpy's inverse of the placement rows).
with open(os.path.join(OUT, 'trip.txt'), 'w') as o:
    tm = []
    for m in range(3):
        pl, v = prism(rng, 25.0)
        tm.append((m, pl))
        o.write('model M%d %d %s\n' % (m, len(pl), ' '.join(repr(x) for p in pl for x in p)))
    world = []
    for i in range(40):
        m = rng.randrange(3)
        p, f, u, k = placement(rng, [0, 0, 3000, 3000])
        rows = S.placement_rows(p, f, u, k)
        o.write('source M%d %s %s %s %r %d\n' % (m, ' '.join(map(repr, p)), ' '.join(map(repr, f)),
                                                  ' '.join(map(repr, u)), k, i))
        world.append(S.world_planes(tm[m][1], rows))
    ident = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0]
    wi = [(i, ident, -1) for i in range(len(world))]
    wm = {i: [(8, pl)] for i, pl in enumerate(world)}
    for q in range(400):
        s = [F(rng.uniform(-50, 3050)), F(rng.uniform(-50, 3050)), F(rng.uniform(-60, 60))]
        e = [F(s[0] + rng.uniform(-800, 800)), F(s[1] + rng.uniform(-800, 800)), F(rng.uniform(-60, 60))]
        a = answer(wi, wm, None, s, e, 0, {}, 0.0)
        o.write('seg %r %r %r %r %r %r %s\n' % (*s, *e, 'skip' if a is None else repr(a)))
)PY";

// Everything the script wrote, read into memory once and shared by the tests as const data; a test
// that wants to damage a chunk copies it first.
struct Fixtures {
    // True when the script ran to its end. The tests that use fixture data assert it first, so a
    // broken tool run shows up as that and not as a string of odd import failures.
    bool ok = false;
    Bytes query, cubes, listed, badMagic, badVersion, noEnd, stored, storedMagic, storedNoEnd;
    // Line-based text with numbers printed by Python's repr, read back with stream extraction. The
    // order of the fields on a line is a contract between the script and the test that parses it.
    std::string states, segments, corners, inverse, trip;
};

// Runs the tool on the first call and hands out the same object afterwards. The function-local
// static makes the costly Python run happen once per process, and not at all when only tests
// without fixtures are selected.
const Fixtures& Fx()
{
    static const Fixtures fx = [] {
        Fixtures f;
        // ROOT must be assigned before the script body, because the body's first steps use it to
        // extend sys.path and import SightChunk.
        trntest::ToolRun run(std::string("ROOT = '") + KV_SOURCE_DIR + "'\n" + kScript);
        f.ok = run.ok();
        f.query = run.File("query.bin");
        f.cubes = run.File("cubes.bin");
        f.listed = run.File("listed.bin");
        f.badMagic = run.File("bad_magic.bin");
        f.badVersion = run.File("bad_version.bin");
        f.noEnd = run.File("no_end.bin");
        f.stored = run.File("stored.bin");
        f.storedMagic = run.File("stored_magic.bin");
        f.storedNoEnd = run.File("stored_no_end.bin");
        f.states = run.Text("states.txt");
        f.segments = run.Text("segments.txt");
        f.corners = run.Text("corners.txt");
        f.inverse = run.Text("inverse.txt");
        f.trip = run.Text("trip.txt");
        return f;
    }();
    return fx;
}

Sight* Import(const Bytes& b) { return StImport(uint32_t(b.size()), b.data()); }
Vec3 V(float x, float y, float z) { return Vec3{x, y, z}; }

// The query on a tool-written world equals the tool's brute force over
// every instance; with a radius, its swept rule.
TEST(Sight, WalkEqualsTheBruteForce)
{
    // A missing Python package ends the test here, with the message naming what the tool needs.
    ASSERT_TRUE(Fx().ok) << "Tools/SightChunk.py with numpy, scipy and shapely";
    Sight* s = Import(Fx().query);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(StInstanceCount(s), 90u);
    std::istringstream st(Fx().states);
    // Only every fourth instance has a line here: instance 0 gives key 100 with state 1, instance
    // 4 gives key 104 with state 1 + (4 / 4) % 2 = 2. The remaining instances keep their initial
    // state, as the tool's brute force assumes.
    for (int64_t key, value; st >> key >> value;) StSetState(s, uint32_t(key), uint32_t(value));
    std::istringstream in(Fx().segments);
    std::string line;
    size_t checked = 0, hits = 0, swept = 0, skipped = 0, tested = 0;
    // One query per line: start, end, mask, radius, then the expected fraction, a negative number
    // for a miss, or "skip" where the tool gives no answer.
    while (std::getline(in, line)) {
        std::istringstream l(line);
        float p[6], radius;
        uint32_t mask;
        std::string want;
        for (float& v : p) l >> v;
        // The result is read as a string because it may be the word "skip"; a numeric read would
        // fail on it.
        l >> mask >> radius >> want;
        if (want == "skip") {
            ++skipped;
            continue;
        }
        const double expect = std::stod(want);
        // Starts at a value that is neither a miss nor a likely hit, so the check for 1.0 on a
        // miss proves that the query wrote the fraction.
        float f = 0.5f;
        const bool hit = StTestSegment(s, V(p[0], p[1], p[2]), V(p[3], p[4], p[5]), mask, &f, radius);
        // The count belongs to the latest query, so it is added before the second call below
        // replaces it. The total is later held under checked * 90 / 4, an average of 22.5 of the
        // 90 instances per segment.
        tested += StLastTestCount(s);
        // An assert and not an expect: the first wrong answer ends the test and prints its line,
        // which holds all that is needed to replay the query.
        ASSERT_EQ(hit, expect >= 0.0) << line;
        if (hit)
            EXPECT_NEAR(f, expect, 1e-4) << line;
        else
            EXPECT_EQ(f, 1.0f);
        // Without a fraction pointer: the same answer.
        EXPECT_EQ(StTestSegment(s, V(p[0], p[1], p[2]), V(p[3], p[4], p[5]), mask, nullptr, radius), hit) << line;
        ++checked;
        hits += hit;
        swept += radius > 0.0f;
    }
    // These bounds keep the test from passing on empty work. The script writes 1300 segments, so
    // fewer than 60 skipped leaves more than 1240 compared.
    EXPECT_GT(checked, 1200u);
    EXPECT_LT(skipped, 60u);
    EXPECT_GT(hits, 100u);
    // The script gives a radius to the last 300 segments, those with q from 1000 up, so at most 50
    // or so of them may be skipped.
    EXPECT_GT(swept, 250u);
    // The walk visits the instances near each segment only.
    EXPECT_LT(tested, checked * 90 / 4);
    StDestroy(s);
}

TEST(Sight, HullTestStatesAndMasks)
{
    ASSERT_TRUE(Fx().ok);
    // Four cubes of half size 1 stand at x = 0, 10, 20 and 30, all listed in a single root. Their
    // keys are 7, 8, 9 and none, and their hull flags 8, 9, 10 and 4.
    Sight* s = Import(Fx().cubes);
    ASSERT_NE(s, nullptr);
    float f = 0;
    // Instance 0 (key 7, class B) at x = 0: a segment starting inside does
    // not hit it; one ending exactly on its face is outside.
    EXPECT_FALSE(StTestSegment(s, V(0, 0, 0), V(0, 5, 0), 0, &f, 0.0f));
    // A miss sets the fraction to 1, the whole segment.
    EXPECT_EQ(f, 1.0f);
    EXPECT_FALSE(StTestSegment(s, V(0, -5, 0), V(0, -1, 0), 0, &f, 0.0f));
    EXPECT_TRUE(StTestSegment(s, V(0, -5, 0), V(0, -0.5f, 0), 0, &f, 0.0f));
    // The segment runs 4.5 units from y = -5 to y = -0.5 and meets the face at y = -1 after 4 of
    // them.
    EXPECT_NEAR(f, 4.0f / 4.5f, 1e-6);
    // With a radius, starting inside hits at 0.
    EXPECT_TRUE(StTestSegment(s, V(0, 0, 0), V(0, 5, 0), 0, &f, 0.5f));
    EXPECT_EQ(f, 0.0f);
    // The radius reaches a hull the segment passes by.
    EXPECT_FALSE(StTestSegment(s, V(-5, 1.5f, 0), V(-2, 1.5f, 0), 0, &f, 0.0f));
    EXPECT_TRUE(StTestSegment(s, V(-5, 1.5f, 0), V(-2, 1.5f, 0), 0, &f, 1.5f));
    // The radius pushes the faces out from 1 to 2.5, so the line at y = 1.5 now passes through the
    // grown cube. It enters at x = -2.5, which is 2.5 units along a segment of 3.
    EXPECT_NEAR(f, 2.5f / 3.0f, 1e-6);
    // Instance 1 (key 8) has a 0x01 hull, instance 2 (key 9) a 0x02 hull.
    const Vec3 a = V(10, -5, 0), b = V(10, 5, 0), c = V(20, -5, 0), d = V(20, 5, 0);
    // Before any state is set, neither the hull with the 0x01 bit nor the one with the 0x02 bit
    // can be hit, though both carry the class bit 8 that mask 0 asks for.
    EXPECT_FALSE(StTestSegment(s, a, b, 0, &f, 0.0f));
    EXPECT_FALSE(StTestSegment(s, c, d, 0, &f, 0.0f));
    // State 1 turns on the 0x01 hull and leaves the 0x02 hull off. Setting both instances to the
    // same state shows that the hull's own bit decides the outcome.
    StSetState(s, 8, 1);
    StSetState(s, 9, 1);
    StSetState(s, 12345, 2);   // no instance has it
    EXPECT_TRUE(StTestSegment(s, a, b, 0, &f, 0.0f));
    // From y = -5 to y = 5 the near face at y = -1 lies 4 units along a segment of 10.
    EXPECT_NEAR(f, 0.4f, 1e-6);
    EXPECT_FALSE(StTestSegment(s, c, d, 0, &f, 0.0f));
    // State 2 is the mirror case: the 0x02 hull can be hit and the 0x01 hull no longer can, so a
    // new state replaces the old one and does not add to it.
    StSetState(s, 8, 2);
    StSetState(s, 9, 2);
    EXPECT_FALSE(StTestSegment(s, a, b, 0, &f, 0.0f));
    EXPECT_TRUE(StTestSegment(s, c, d, 0, &f, 0.0f));
    // Instance 3 (no key) is class A: mask 0 means 8, so only masks with
    // 0x04 see it; class B needs 0x08.
    const Vec3 e = V(30, -5, 0), g = V(30, 5, 0);
    // Each row gives the expected hit on the cube at x = 30 (flags 4) and on the one at x = 0
    // (flags 8). The 0x10 row shows that a mask with neither class bit hits nothing and does not
    // fall back to the default the way 0 does.
    const struct {
        uint32_t mask;
        bool classA, classB;
    } masks[] = {{0, false, true}, {8, false, true}, {4, true, false}, {12, true, true}, {0x10, false, false}};
    for (const auto& m : masks) {
        EXPECT_EQ(StTestSegment(s, e, g, m.mask, &f, 0.0f), m.classA) << m.mask;
        EXPECT_EQ(StTestSegment(s, V(0, -5, 0), V(0, 5, 0), m.mask, &f, 0.0f), m.classB) << m.mask;
    }
    // Along all four: the nearest hit with a fraction pointer (all tested),
    // the first one listed ends the query without one.
    StSetState(s, 8, 1);
    // With key 8 in state 1, key 9 in state 2 and mask 12 below, all four cubes can be hit, which
    // the two test counts depend on.
    StSetState(s, 9, 2);
    EXPECT_TRUE(StTestSegment(s, V(40, 0, 0), V(-10, 0, 0), 12, &f, 0.0f));
    // Coming from x = 40, the first face is that of the cube at 30, at x = 31, so the hit is 9
    // units along 50. That cube is listed last, so stopping at the first hit found would give a
    // larger fraction.
    EXPECT_NEAR(f, 9.0f / 50.0f, 1e-6);
    EXPECT_EQ(StLastTestCount(s), 4u);
    EXPECT_TRUE(StTestSegment(s, V(40, 0, 0), V(-10, 0, 0), 12, nullptr, 0.0f));
    // Without a fraction pointer any hit settles the answer, so the walk stops after the first
    // instance it tests.
    EXPECT_EQ(StLastTestCount(s), 1u);
    StDestroy(s);
}

// An instance listed in three nodes is tested once a query.
TEST(Sight, StampsTestAnInstanceOnce)
{
    ASSERT_TRUE(Fx().ok);
    // Two cubes at x = -5 and x = 5. The root, its lower child and its upper child all list the
    // first one, and the upper child also lists the second, which makes four listings for two
    // instances.
    Sight* s = Import(Fx().listed);
    ASSERT_NE(s, nullptr);
    float f;
    EXPECT_TRUE(StTestSegment(s, V(-10, 0.5f, 0), V(10, 0.5f, 0), 0, &f, 0.0f));
    // The first cube's near face is at x = -6, 4 units from the start at x = -10 on a segment 20
    // long.
    EXPECT_NEAR(f, 4.0f / 20.0f, 1e-6);
    // The segment crosses the split at x = 0 and so visits all three nodes, yet the count is 2 and
    // not 4.
    EXPECT_EQ(StLastTestCount(s), 2u);
    // The reverse direction meets the other cube first, at x = 6. The count is 2 again, so the
    // marks left by the query before do not make this one pass over an instance.
    EXPECT_TRUE(StTestSegment(s, V(10, 0.5f, 0), V(-10, 0.5f, 0), 0, &f, 0.0f));
    EXPECT_NEAR(f, 4.0f / 20.0f, 1e-6);
    EXPECT_EQ(StLastTestCount(s), 2u);
    StDestroy(s);
    // An empty set answers no hit.
    const float rect[4] = {0, 0, 100, 100};
    Sight* empty = StCreate(rect, rect);
    f = 0.25f;
    EXPECT_FALSE(StTestSegment(empty, V(0, 0, 0), V(50, 50, 0), 0, &f, 0.0f));
    StDestroy(empty);
}

TEST(Sight, BadChunks)
{
    ASSERT_TRUE(Fx().ok);
    for (const Bytes* b : {&Fx().badMagic, &Fx().badVersion, &Fx().noEnd}) EXPECT_EQ(Import(*b), nullptr);
    // A size of 0 with a null pointer is refused like any other bad chunk.
    EXPECT_EQ(StImport(0, nullptr), nullptr);
    // An instance body that is not a multiple of 56: cut one record's last
    // byte and fix the sizes.
    {
        Bytes b = Fx().cubes;
        uint32_t treeSize;
        // The tree's size sits at offset 9: 8 bytes of magic and version, then the sub-chunk's
        // one-byte id.
        std::memcpy(&treeSize, b.data() + 9, 4);
        // Start of the instance sub-chunk: the 8-byte header, the tree's own 5-byte header (id and
        // size) and the tree's body.
        const size_t inst = 8 + 5 + treeSize;
        uint32_t n;
        std::memcpy(&n, b.data() + inst + 1, 4);
        // Removes the last byte of the instance body, which begins 5 bytes after inst. The four
        // records shrink from 224 bytes to 223.
        b.erase(b.begin() + long(inst + 5 + n - 1));
        --n;
        // The stored size has to shrink too. Otherwise the reader would take the next sub-chunk's
        // first byte as part of this body and fail for another reason than the one under test.
        std::memcpy(b.data() + inst + 1, &n, 4);
        // Null alone would not tell which check refused the chunk, so the logged message is
        // matched as well.
        trntest::LogCapture log;
        EXPECT_EQ(Import(b), nullptr);
        EXPECT_TRUE(log.Has("not a multiple of 56"));
    }
    // Mutations and cuts end with a set or null, never a crash or a read
    // outside the chunk; a set answers queries.
    RandomGen gen;
    // A fixed seed makes the 3000 damaged chunks the same on each run, so a failure can be
    // repeated.
    RandomSeed(&gen, 9);
    size_t kept = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes b = (i % 2) ? Fx().query : Fx().cubes;
        // One to four bytes are overwritten. This and the index below count on RandomNextFloat
        // staying under 1, since a draw of 1 would index past the last byte.
        const int edits = 1 + int(RandomNextFloat(&gen) * 4);
        for (int e = 0; e < edits; ++e)
            b[size_t(RandomNextFloat(&gen) * float(b.size()))] = uint8_t(RandomNextFloat(&gen) * 256);
        // Every fifth chunk is also cut to a random length, which may be 0.
        if (i % 5 == 0)
            b.resize(size_t(RandomNextFloat(&gen) * float(b.size())));
        Sight* s = Import(b);
        if (s != nullptr) {
            ++kept;
            float f;
            // The long diagonal takes the walk through much of whatever tree survived, so damaged
            // links, lists and mesh data get used and not merely loaded. The second query does the
            // same for the swept test.
            StTestSegment(s, V(-10, 0, 0), V(4000, 4000, 0), 12, &f, 0.0f);
            StTestSegment(s, V(-10, 0, 0), V(4000, 4000, 0), 12, &f, 5.0f);
        }
        // Also reached with null when the import refused the chunk, so the loop relies on
        // StDestroy accepting it.
        StDestroy(s);
    }
    // Shows that enough damaged chunks still import for the queries above to have been exercised.
    EXPECT_GT(kept, 100u);
}

// Build helpers: hulls by model name.
struct HullBook {
    // Keys must be lower case: ReadBook lowers the name it is asked for before it looks it up, so
    // an entry with a capital letter would never be found.
    std::map<std::u16string, std::vector<StHull>> models;
    int reads = 0;
};

// The build's hull callback, with the HullBook passed through user. It returns false for an
// unknown model and leaves the output as it was.
bool ReadBook(const char16_t* model, std::vector<StHull>* hulls, void* user)
{
    HullBook* book = static_cast<HullBook*>(user);
    // Counted before the lookup, so a request for an unknown model counts too.
    ++book->reads;
    std::u16string lower(model);
    for (char16_t& c : lower) c = char16_t(std::tolower(c));
    const auto it = book->models.find(lower);
    if (it == book->models.end())
        return false;
    *hulls = it->second;
    return true;
}

// A cube of half size h around the origin, as six planes of normal and distance. A point is inside
// where normal · point + distance is at most 0: for h = 5 the first plane reads x - 5 <= 0.
StHull Box(float h, uint32_t flags = 8)
{
    return StHull{flags, {1, 0, 0, -h, -1, 0, 0, -h, 0, 1, 0, -h, 0, -1, 0, -h, 0, 0, 1, -h, 0, 0, -1, -h}};
}

// A placement at z = 0 with a fixed orientation, which does not affect the boxes since they are
// symmetric about their centre. The key -1 means the instance has none.
StSource At(const char16_t* model, float x, float y, int32_t key = -1, float scale = 1.0f)
{
    return StSource{model, {x, y, 0}, {0, 1, 0}, {0, 0, -1}, scale, key};
}

struct Built {
    Bytes tree, records, meshes;
    Bytes chunk;   // header, sub-chunks, end: the client form
    StBuildInfo info;
};

// Runs the build and splits its output into the three bodies, so tests can look at raw bytes as
// well as import the result.
Built Build(const float rect[4], const std::vector<StSource>& sources, HullBook* book)
{
    Array out;
    ArrayInit(&out);
    Built b;
    StBuildWrite(rect, sources, ReadBook, book, &out, &b.info);
    const uint8_t* cur = static_cast<const uint8_t*>(out.data);
    const uint8_t* end = cur + out.count;
    // The index in this array is the sub-chunk id, so its order must match the order the build
    // writes: tree, instance records, meshes.
    Bytes* parts[3] = {&b.tree, &b.records, &b.meshes};
    for (uint32_t id = 0; id < 3; ++id) {
        uint32_t size = 0;
        // MsChunkRead moves cur past the sub-chunk's header only; the body is copied and stepped
        // over here. An expect is used because gtest's fatal asserts need a function that returns
        // void.
        EXPECT_TRUE(MsChunkRead(MS_CHUNK_MODE_SIZED, &cur, end, id, &size));
        parts[id]->assign(cur, cur + size);
        cur += size;
    }
    EXPECT_EQ(cur, end);
    // The build writes only the sub-chunks. The import also wants magic and version in front and
    // the end marker, id 255 with size 0, behind.
    const uint32_t head[2] = {SIGHT_MAGIC, SIGHT_VERSION};
    b.chunk.assign(reinterpret_cast<const uint8_t*>(head), reinterpret_cast<const uint8_t*>(head) + 8);
    b.chunk.insert(b.chunk.end(), static_cast<const uint8_t*>(out.data), end);
    const uint8_t marker[5] = {255, 0, 0, 0, 0};
    b.chunk.insert(b.chunk.end(), marker, marker + 5);
    // Freed last, because cur and end point into this memory until the chunk has been copied.
    ArrayFree(&out);
    return b;
}

// Copies the bytes because an offset into a chunk need not be aligned for a 32-bit read. The
// caller keeps at + 4 within the data.
uint32_t U32(const Bytes& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(SightBuild, EmptyMapWritesOneEmptyRoot)
{
    const float rect[4] = {0, 0, 3072, 6144};
    HullBook book;
    const Built b = Build(rect, {}, &book);
    // A node without items is 16 bytes: lower child, upper child, split and item count, 4 bytes
    // each.
    ASSERT_EQ(b.tree.size(), 16u);
    // A child offset of 0 can stand for no child, since offset 0 is the root itself.
    EXPECT_EQ(U32(b.tree, 0), 0u);
    EXPECT_EQ(U32(b.tree, 4), 0u);
    float split;
    std::memcpy(&split, b.tree.data() + 8, 4);
    // The root splits x at its middle: (0 + 3072) / 2.
    EXPECT_EQ(split, 1536.0f);
    EXPECT_EQ(U32(b.tree, 12), 0u);
    EXPECT_TRUE(b.records.empty());
    EXPECT_TRUE(b.meshes.empty());
    Sight* s = Import(b.chunk);
    ASSERT_NE(s, nullptr);
    float f;
    EXPECT_FALSE(StTestSegment(s, V(0, 0, 0), V(3000, 3000, 0), 0, &f, 0.0f));
    StDestroy(s);
}

TEST(SightBuild, LeavesSplitAtTheSixthAndLargeInstancesStay)
{
    const float rect[4] = {0, 0, 1000, 1000};
    HullBook book;
    book.models[u"small"] = {Box(5)};
    book.models[u"large"] = {Box(300)};
    std::vector<StSource> src;
    // Five boxes of half size 5 along a diagonal, at x = 100, 250, 400, 550 and 700. None touches
    // x = 500, so each falls clearly on one side once the root splits.
    for (int i = 0; i < 5; ++i) src.push_back(At(u"Small", 100.0f + 150.0f * float(i), 100.0f + 100.0f * float(i)));
    Built b = Build(rect, src, &book);
    EXPECT_EQ(b.info.nodes, 1u);
    EXPECT_EQ(U32(b.tree, 12), 5u);
    EXPECT_EQ(book.reads, 1);   // one model, read once
    EXPECT_EQ(b.info.meshes, 1u);   // and written once
    // The sixth small one splits the root on x at 500: three go low, three
    // high, the root keeps none.
    src.push_back(At(u"small", 900, 900));
    b = Build(rect, src, &book);
    EXPECT_EQ(b.info.nodes, 3u);
    EXPECT_EQ(U32(b.tree, 12), 0u);
    const uint32_t lower = U32(b.tree, 0), upper = U32(b.tree, 4);
    // The lower child follows directly after the root, which is 16 bytes long because it keeps no
    // items.
    EXPECT_EQ(lower, 16u);
    EXPECT_EQ(U32(b.tree, lower + 12), 3u);
    EXPECT_EQ(U32(b.tree, upper + 12), 3u);
    // A full leaf keeps an instance larger than a quarter of its area (600 x
    // 600 of 1000 x 1000) instead of splitting.
    src.resize(5);
    src.push_back(At(u"large", 500, 500));
    b = Build(rect, src, &book);
    EXPECT_EQ(b.info.nodes, 1u);
    EXPECT_EQ(U32(b.tree, 12), 6u);
    EXPECT_EQ(b.info.meshes, 2u);
    // An instance straddling a split is listed on both sides, written once.
    src = {At(u"small", 500, 100)};
    // Five more at y = 800 and x = 100, 300, 500, 700 and 900. The middle one also lies across x =
    // 500, so two instances straddle the split and six records must still come out.
    for (int i = 0; i < 5; ++i) src.push_back(At(u"small", 100.0f + 200.0f * float(i), 800));
    b = Build(rect, src, &book);
    EXPECT_EQ(b.info.instances, 6u);
    EXPECT_EQ(b.records.size(), 6u * 56);
    Sight* s = Import(b.chunk);
    ASSERT_NE(s, nullptr);
    float f;
    // The segment runs exactly along the split plane at x = 500, so it depends on the walk
    // handling a segment that lies on neither side. The box spans y = 95 to 105, which puts the
    // hit at 95 of 200.
    EXPECT_TRUE(StTestSegment(s, V(500, 0, 0), V(500, 200, 0), 0, &f, 0.0f));
    EXPECT_NEAR(f, 95.0f / 200.0f, 1e-5);
    StDestroy(s);
}

TEST(SightBuild, SharedMeshesKeysAndPointlessModels)
{
    const float rect[4] = {0, 0, 1000, 1000};
    HullBook book;
    book.models[u"door"] = {Box(5, 8 | 1)};
    book.models[u"flat"] = {StHull{8, {1, 0, 0, -1, -1, 0, 0, -1}}};   // two planes: no point
    // The box has corners but the single plane has none, and one such hull is enough to leave out
    // the whole model.
    book.models[u"mixed"] = {Box(5), StHull{8, {0, 0, 1, -1}}};
    std::vector<StSource> src = {At(u"door", 100, 100, 42), At(u"DOOR", 300, 100, -1), At(u"flat", 500, 500),
                                 At(u"mixed", 700, 700), At(u"missing", 900, 900)};
    Built b = Build(rect, src, &book);
    // Only the two doors remain; the flat, mixed and missing models produce no record.
    EXPECT_EQ(b.info.instances, 2u);
    EXPECT_EQ(b.info.meshes, 1u);
    // One read for each distinct name, ignoring case: door, flat, mixed and missing. The second
    // door, spelled in capitals, uses the first one's result.
    EXPECT_EQ(b.info.hullReads, 4u);
    ASSERT_EQ(b.records.size(), 112u);
    // A record starts with the reference to its mesh, so equal first words mean that both doors
    // share one.
    EXPECT_EQ(U32(b.records, 0), U32(b.records, 56));   // one mesh record
    Sight* s = Import(b.chunk);
    ASSERT_NE(s, nullptr);
    float f;
    // Key 42 reaches the first door only; the keyless one stays open.
    StSetState(s, 42, 1);
    // This is -1 as an unsigned value, the key given to the second door. Setting a state for it
    // must not reach instances without a key.
    StSetState(s, 0xFFFFFFFFu, 1);
    EXPECT_TRUE(StTestSegment(s, V(100, 0, 0), V(100, 200, 0), 0, &f, 0.0f));
    EXPECT_FALSE(StTestSegment(s, V(300, 0, 0), V(300, 200, 0), 0, &f, 0.0f));
    StDestroy(s);
}

// Always returns n values. Once extraction fails, the remaining entries are 0, so a short line
// shows up as wrong numbers and not as a shorter vector.
std::vector<float> Floats(std::istringstream& l, size_t n)
{
    std::vector<float> v(n);
    for (float& x : v) l >> x;
    return v;
}

TEST(SightBuild, CornerPointsEqualScipy)
{
    ASSERT_TRUE(Fx().ok);
    std::istringstream in(Fx().corners);
    std::string a, b;
    size_t cases = 0;
    // Each case takes two lines, the planes and then scipy's points, so both reads must succeed
    // for the pair to stay in step.
    while (std::getline(in, a) && std::getline(in, b)) {
        std::istringstream la(a), lb(b);
        size_t np, nv;
        la >> np;
        lb >> nv;
        const std::vector<float> planes = Floats(la, np * 4);
        const std::vector<float> want = Floats(lb, nv * 3);
        std::vector<float> got;
        StMeshCornerPoints({StHull{8, planes}}, &got);
        // Equal sizes matter beside the matching below: a corner listed twice would still be
        // covered in both directions.
        ASSERT_EQ(got.size(), want.size()) << a;
        // Tells whether each point of x has a point of y within 0.01 on every axis. The two lists
        // come in different orders, so they are matched by position in space and not by index.
        auto covered = [](const std::vector<float>& x, const std::vector<float>& y) {
            for (size_t i = 0; i < x.size(); i += 3) {
                bool found = false;
                for (size_t j = 0; j < y.size() && !found; j += 3)
                    found = std::fabs(x[i] - y[j]) < 0.01f && std::fabs(x[i + 1] - y[j + 1]) < 0.01f &&
                            std::fabs(x[i + 2] - y[j + 2]) < 0.01f;
                if (!found)
                    return false;
            }
            return true;
        };
        // Checked both ways: this direction finds corners that should not be there, the next one
        // finds corners that are missing.
        EXPECT_TRUE(covered(got, want)) << a;
        EXPECT_TRUE(covered(want, got)) << a;
        ++cases;
    }
    EXPECT_EQ(cases, 20u);
    // Any hull without a point empties the model's list.
    std::vector<float> got;
    // The box alone would give eight corners; the one-plane hull beside it has none, so the result
    // is empty.
    StMeshCornerPoints({Box(1), StHull{8, {1, 0, 0, 0}}}, &got);
    EXPECT_TRUE(got.empty());
}

TEST(SightBuild, InverseRowsEqualNumpy)
{
    ASSERT_TRUE(Fx().ok);
    std::istringstream in(Fx().inverse);
    std::string line;
    size_t cases = 0, singular = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        // Position, forward, up and scale come first, followed by the expected 3 x 4 matrix row by
        // row.
        const std::vector<float> v = Floats(l, 10);
        const std::vector<float> want = Floats(l, 12);
        float rows[3][4], inv[3][4];
        StSource s{u"", {v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}, v[9], -1};
        // The placement rows as the build makes them, then inverted.
        ModelMakeTransformRows(s.position, s.forward, s.up, s.scale, rows);
        StInvertRows(rows, inv);
        // The tolerance grows with the expected value, because the translation column can reach
        // thousands while the rotation part stays small.
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR((&inv[0][0])[i], want[size_t(i)], 1e-3f * std::max(1.0f, std::fabs(want[size_t(i)]))) << line;
        // Where the determinant is too small, the inversion returns the rows unchanged, which is
        // why a byte comparison can count these cases.
        singular += std::memcmp(rows, inv, sizeof rows) == 0;
        ++cases;
    }
    EXPECT_EQ(cases, 30u);
    // The script sets up equal to forward when c % 5 is 4, so cases 4, 9, 14, 19, 24 and 29 cannot
    // be inverted.
    EXPECT_EQ(singular, 6u);
}

// The build's bytes import, and queries on them agree with the world-space
// hulls the tool places.
TEST(SightBuild, RoundTripAgreesWithWorldHulls)
{
    ASSERT_TRUE(Fx().ok);
    HullBook book;
    std::vector<StSource> src;
    std::istringstream in(Fx().trip);
    std::string line;
    std::vector<std::string> segments;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string kind, name;
        l >> kind;
        if (kind == "model") {
            size_t n;
            l >> name >> n;
            std::u16string m(name.begin(), name.end());
            // Lowered to suit the book's keys. The sources keep the capital M, so the build has to
            // reach these models through ReadBook's own lowering.
            for (char16_t& c : m) c = char16_t(std::tolower(c));
            book.models[m] = {StHull{8, Floats(l, n * 4)}};
        } else if (kind == "source") {
            l >> name;
            const std::vector<float> v = Floats(l, 10);
            int32_t key;
            l >> key;
            src.push_back(StSource{std::u16string(name.begin(), name.end()), {v[0], v[1], v[2]}, {v[3], v[4], v[5]},
                                   {v[6], v[7], v[8]}, v[9], key});
        } else {
            // Segments are only collected here, since they can be answered only after all the
            // sources have been read and built.
            segments.push_back(line);
        }
    }
    ASSERT_EQ(src.size(), 40u);
    // The same area from which the script draws the 40 positions. Hulls near the border reach past
    // it, and segments may start up to 50 units outside.
    const float rect[4] = {0, 0, 3000, 3000};
    const Built b = Build(rect, src, &book);
    EXPECT_EQ(b.info.instances, 40u);
    EXPECT_EQ(b.info.meshes, 3u);
    EXPECT_GT(b.info.nodes, 5u);
    Sight* s = Import(b.chunk);
    ASSERT_NE(s, nullptr);
    size_t checked = 0, hits = 0;
    for (const std::string& seg : segments) {
        // Skips the four characters of "seg ".
        std::istringstream l(seg.substr(4));
        const std::vector<float> p = Floats(l, 6);
        std::string want;
        l >> want;
        if (want == "skip")
            continue;
        const double expect = std::stod(want);
        float f;
        // Mask 0 stands for 8, the class given to each model's hull above.
        const bool hit = StTestSegment(s, V(p[0], p[1], p[2]), V(p[3], p[4], p[5]), 0, &f, 0.0f);
        ASSERT_EQ(hit, expect >= 0.0) << seg;
        if (hit)
            EXPECT_NEAR(f, expect, 1e-3) << seg;
        ++checked;
        hits += hit;
    }
    // Of the 400 segments written, fewer than 20 may be skipped, and the hit bound below keeps a
    // set that misses everything from passing.
    EXPECT_GT(checked, 380u);
    EXPECT_GT(hits, 40u);
    StDestroy(s);
}

TEST(SightBuild, StoredChunk)
{
    ASSERT_TRUE(Fx().ok);
    const float rect[4] = {0, 0, 1000, 1000};
    Array out;
    ArrayInit(&out);
    // With an empty source list there is no model to read, so the callback and its user pointer
    // can be null.
    ASSERT_TRUE(StBloat(uint32_t(Fx().stored.size()), Fx().stored.data(), rect, {}, nullptr, nullptr, &out));
    Sight* s = StImport(out.count, static_cast<const uint8_t*>(out.data));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(StInstanceCount(s), 0u);
    StDestroy(s);
    // Header, three sub-chunks (a 16-byte root, no instances, no meshes)
    // and the sized end.
    EXPECT_EQ(out.count, 8u + 5 + 16 + 5 + 5 + 5);
    for (const Bytes* bad : {&Fx().storedMagic, &Fx().storedNoEnd}) {
        // Empties the array before each bad chunk, so it holds nothing from the call before.
        ArrayShrinkCount(&out, 0);
        trntest::LogCapture log;
        EXPECT_FALSE(StBloat(uint32_t(bad->size()), bad->data(), rect, {}, nullptr, nullptr, &out));
        // Each refusal logs exactly one line, so a failure is neither silent nor reported twice.
        EXPECT_EQ(log.Count(), 1u);
    }
    ArrayFree(&out);
}

} // namespace
