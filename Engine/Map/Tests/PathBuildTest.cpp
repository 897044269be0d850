// Path map building: decomposition of seeded polygons with holes checked
// against brute force (point in polygon, point in trapezoid, areas), the
// written sub-records read back by PathImport and located by FindTrapezoid,
// pruning, portals and the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Map/PathBuild.h"
#include "Engine/Map/PathData.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/PathSearch.h"
#include "Engine/Map/Tests/MapFakes.h"
#include "Engine/Map/Tests/PathChunkRec.h"
#include "Engine/Map/Tests/PathRouteKit.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace {

using trntest::LogCapture;
using Poly = std::vector<std::pair<double, double>>;
using IPath::IBuild::Trapezoid;

struct Input {
    std::vector<PathingSegment> segments;
    std::vector<PathSeedPoint> seeds;
    std::vector<PathPortalDesc> portals;
};

void AddPoly(Input* in, const Poly& p, int16_t map = 0, int edgePortal = -1, int16_t portal = -1)
{
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& c = p[(i + 1) % p.size()];
        in->segments.push_back(PathMakeSegment(a.first, a.second, c.first, c.second, map,
                                               int(i) == edgePortal ? portal : int16_t(-1)));
    }
}

bool InPoly(const Poly& p, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const double xi = p[i].first, yi = p[i].second, xj = p[j].first, yj = p[j].second;
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            in = !in;
    }
    return in;
}

double Area(const Poly& p)
{
    double a = 0;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        a += p[j].first * p[i].second - p[i].first * p[j].second;
    return std::fabs(a) / 2;
}

// Strictly inside a trapezoid (margin away from every edge).
bool InTrap(const Trapezoid* t, double x, double y, double margin)
{
    if (y >= t->topY - margin || y <= t->bottomY + margin || t->topY <= t->bottomY)
        return false;
    const double f = (y - t->bottomY) / (t->topY - t->bottomY);
    const double lx = t->bottomLeftX + f * (t->topLeftX - t->bottomLeftX);
    const double rx = t->bottomRightX + f * (t->topRightX - t->bottomRightX);
    return x > lx + margin && x < rx - margin;
}

// A room with random quadrilateral holes that keep clear of each other and
// of the border. Three kinds by seed: slanted sides (every side more than
// 0.01 off level), level sides whose holes share their rows' heights (many
// vertices on one level, so zero-height trapezoids with two neighbours),
// and sides within 0.01 of level, falling or rising to the right.
struct Region {
    Poly outer;
    std::vector<Poly> holes;
    bool Inside(double x, double y) const
    {
        if (!InPoly(outer, x, y))
            return false;
        for (const Poly& h : holes)
            if (InPoly(h, x, y))
                return false;
        return true;
    }
    double Walkable() const
    {
        double a = Area(outer);
        for (const Poly& h : holes)
            a -= Area(h);
        return a;
    }
};

Region RandomRegion(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    Region r;
    const int kind = int(seed % 3);
    const double size = 400 + 600 * u(rng);
    // Off level by up to `tilt` (either way) on the near-level kind.
    auto tilt = [&](double amount) { return kind == 2 ? 0.02 * (u(rng) - 0.5) : kind == 1 ? 0 : amount; };
    const double e0 = tilt(30 * u(rng)), e1 = tilt(20 * u(rng));
    r.outer = {{0, 0}, {size, e0}, {size + tilt(40 * u(rng)), size}, {-tilt(30 * u(rng)), size - e1}};
    const int grid = 3;
    const double cell = size / (grid + 1);
    for (int gx = 0; gx < grid; ++gx)
        for (int gy = 0; gy < grid; ++gy) {
            if (u(rng) < 0.4)
                continue;
            const double cx = cell * (gx + 1), cy = cell * (gy + 1), w = cell * (0.1 + 0.3 * u(rng));
            // The level kind's holes of one row share their heights.
            const double h = kind == 1 ? cell * (0.1 + 0.05 * gy) : cell * (0.1 + 0.3 * u(rng));
            const double skew = kind == 0 ? cell * 0.1 * (u(rng) - 0.5) : tilt(0);
            // The slanted kind's sides are off level by more than 0.01.
            const double j = kind == 0 ? cell * (0.02 + 0.05 * u(rng)) : tilt(0);
            r.holes.push_back(
                {{cx - w, cy - h}, {cx + w, cy - h + skew}, {cx + w + j, cy + h}, {cx - w + skew, cy + h + tilt(0)}});
        }
    return r;
}

Input RegionInput(const Region& r)
{
    Input in;
    AddPoly(&in, r.outer);
    for (const Poly& h : r.holes)
        AddPoly(&in, h);
    // The builder inserts in the order given: shuffle as the producers do.
    std::mt19937 rng(uint32_t(in.segments.size()));
    std::shuffle(in.segments.begin(), in.segments.end(), rng);
    in.seeds.push_back({5, 5 + r.outer[1].second, 0});
    return in;
}

PathMapBuilder* Build(const Input& in, PathPortalLinkTable* links, int32_t map = 0, bool* ok = nullptr)
{
    PathMapBuilder* b = PathMapBuilderCreate(map, uint32_t(in.segments.size()), links);
    const bool built = PathBuilderBuild(b, uint32_t(in.segments.size()), in.segments.data(),
                                        uint32_t(in.seeds.size()), in.seeds.data(), uint32_t(in.portals.size()),
                                        in.portals.data(), nullptr);
    if (ok)
        *ok = built;
    return b;
}

using Bytes = std::vector<uint8_t>;

// A whole unpacked Path chunk around built path maps.
Bytes Chunk(const std::vector<Bytes>& maps, const std::vector<uint16_t>& propIds = {0})
{
    Bytes b;
    pathrec::Put(&b, uint32_t(PATH_MAGIC));
    pathrec::Put(&b, uint32_t(PATH_VERSION));
    pathrec::Put(&b, uint32_t(7));
    TArray<uint8_t> out(256);
    ArrayAppend(&out, 1, b.data(), uint32_t(b.size()));
    auto sub = [&](uint32_t tag, const Bytes& body) {
        MsChunkWrite(MS_CHUNK_MODE_SIZED, tag, uint32_t(body.size()), nullptr, &out);
        ArrayAppend(&out, 1, body.data(), uint32_t(body.size()));
    };
    sub(7, Bytes{0, 0});
    Bytes m;
    pathrec::Put(&m, uint32_t(maps.size()));
    for (const Bytes& one : maps)
        m.insert(m.end(), one.begin(), one.end());
    sub(8, m);
    Bytes props;
    pathrec::Put(&props, uint16_t(propIds.size()));
    for (uint16_t id : propIds)
        pathrec::Put(&props, id);
    sub(12, props);
    sub(13, Bytes(6, 0));
    Bytes sum;
    pathrec::Put(&sum, uint32_t(0x1234));
    sum.push_back(0);
    sub(14, sum);
    sub(255, Bytes{});
    return Bytes(out.begin(), out.end());
}

Bytes Write(PathMapBuilder* b, bool* ok)
{
    TArray<uint8_t> out(1024);
    *ok = PathBuilderWrite(b, &out, MS_CHUNK_MODE_SIZED);
    return Bytes(out.begin(), out.end());
}

const uint32_t kKeys[4] = {1, 2, 3, 4};

std::string Hex(const Bytes& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t v : b) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

std::string PyPoly(const Poly& p)
{
    std::ostringstream o;
    o.precision(17);
    o << "[";
    for (const auto& [x, y] : p)
        o << "(" << x << ", " << y << "), ";
    o << "]";
    return o.str();
}

// The oracle of the written maps: PathChunk.read_map decodes the ten
// sub-records (and refuses counts that do not match them, references out
// of range and inverted trapezoids); shapely compares the union of the
// trapezoids with the region and finds their overlaps (the sum of their
// areas less the area of their union); the numbering of the nodes must be
// the order of a stack walk from the root that takes the right or below
// child first.
const char kRegionCheck[] = R"PY(
import PathChunk as P
from shapely.geometry import Polygon
from shapely.ops import unary_union
faults = []
def numbering_faults(m):
    seen, order, stack = set(), {0: [], 1: [], 2: []}, [(m['root'], 0)]
    while stack:
        n = stack.pop()
        if n is None or n in seen:
            continue
        seen.add(n)
        order[n[0]].append(n[1])
        if n[0] == 0:
            stack += [m['lines'][n[1]][2], m['lines'][n[1]][3]]
        elif n[0] == 1:
            stack += [m['points'][n[1]][1], m['points'][n[1]][2]]
    counts = (len(m['lines']), len(m['points']), len(m['leaves']))
    return [] if all(order[k] == list(range(counts[k])) for k in range(3)) else ['nodes not numbered in walk order']
for name, hexbytes, outer, holes in REGIONS:
    m, end = P.read_map(bytes.fromhex(hexbytes))
    if end != len(hexbytes) // 2:
        faults.append('%s: %d bytes after the map' % (name, len(hexbytes) // 2 - end))
    region = Polygon(outer, holes)
    traps = [Polygon([(t['bl'], t['bottom']), (t['br'], t['bottom']), (t['tr'], t['top']), (t['tl'], t['top'])])
             for t in m['trapezoids'] if t['top'] > t['bottom']]
    union = unary_union(traps)
    diff = union.symmetric_difference(region).area
    overlap = sum(t.area for t in traps) - union.area
    if diff > 1e-3 * region.area:
        faults.append('%s: union differs from the region by %g of %g' % (name, diff, region.area))
    if overlap > 1e-6 * region.area:
        faults.append('%s: trapezoids overlap by %g' % (name, overlap))
    faults += ['%s: %s' % (name, f) for f in numbering_faults(m)]
print('\n'.join(faults))
print('%d maps checked' % len(REGIONS))
sys.exit(1 if faults or len(REGIONS) != COUNT else 0)
)PY";

TEST(PathBuild, RandomRegionsMatchShapelyBruteForceAndImport)
{
    int flat = 0, located = 0;
    std::string regions = "REGIONS = [\n";
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        const Region region = RandomRegion(seed);
        const Input in = RegionInput(region);
        PathPortalLinkTable* links = PathBuildLinkTableCreate();
        bool ok = false;
        PathMapBuilder* b = Build(in, links, 0, &ok);
        ASSERT_TRUE(ok);
        std::vector<const Trapezoid*> live;
        for (const Trapezoid& t : b->trapezoids)
            if (t.live) {
                live.push_back(&t);
                flat += t.topY == t.bottomY;
                for (const Trapezoid* n : {t.upper[0], t.upper[1], t.lower[0], t.lower[1]})
                    if (n)
                        EXPECT_TRUE(n->live) << "trapezoid " << t.serial << " links to a pruned one";
            }
        // 200 random points: located as brute force finds them, never in
        // two trapezoids, and away from the edges walkable exactly inside.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> ux(-50, 1100);
        std::vector<std::tuple<double, double, const Trapezoid*>> points;
        for (int k = 0; k < 200; ++k) {
            const double x = ux(rng), y = ux(rng);
            const Trapezoid* found = PathBuilderLocate(b, x, y);
            int containing = 0;
            const Trapezoid* brute = nullptr;
            for (const Trapezoid* t : live)
                if (InTrap(t, x, y, 1e-6)) {
                    ++containing;
                    brute = t;
                }
            EXPECT_LE(containing, 1) << x << "," << y;
            if (brute)
                EXPECT_EQ(found, brute) << x << "," << y;
            bool nearEdge = false;
            for (double d : {-0.05, 0.05})
                nearEdge |= region.Inside(x + d, y) != region.Inside(x, y) ||
                            region.Inside(x, y + d) != region.Inside(x, y);
            if (nearEdge)
                continue;
            EXPECT_EQ(brute != nullptr, region.Inside(x, y)) << x << "," << y;
            ++located;
            points.emplace_back(x, y, brute);
        }
        Bytes bytes = Write(b, &ok);
        ASSERT_TRUE(ok);
        // The written map, imported: W03's location finds what brute force
        // found (the structure's points are stored rounded to 0.01, so
        // only points clear of the edges are compared).
        const Bytes chunk = Chunk({bytes});
        PathFinder* f = PathImport(kKeys, uint32_t(chunk.size()), chunk.data(), nullptr);
        ASSERT_NE(f, nullptr);
        const PathMap& map = f->data->maps[0];
        for (const auto& [x, y, brute] : points) {
            const PathTrapezoid* t = FindTrapezoid(f, MapPos{float(x), float(y), 0, 0});
            if (!brute)
                EXPECT_EQ(t, nullptr) << x << "," << y;
            else if (InTrap(brute, x, y, 0.05))
                EXPECT_EQ(t ? t - map.trapezoids : -1, brute->outputIndex) << x << "," << y;
        }
        PathDestroy(f);
        PathBuilderFree(b);
        // A second build of the same input writes the same bytes.
        PathMapBuilder* again = Build(in, links);
        EXPECT_EQ(Write(again, &ok), bytes);
        PathBuilderFree(again);
        PathBuildLinkTableDestroy(links);
        regions += "  ('region " + std::to_string(seed) + "', '" + Hex(bytes) + "', " + PyPoly(region.outer) + ", [";
        for (const Poly& h : region.holes)
            regions += PyPoly(h) + ", ";
        regions += "]),\n";
    }
    EXPECT_GT(flat, 0);   // the level kind makes zero-height trapezoids
    EXPECT_GT(located, 9000);
    trntest::ToolRun run(regions + "]\nCOUNT = 50\n" + kRegionCheck);
    EXPECT_TRUE(run.ok()) << run.Text("stdout.txt");
}

// Reads the eight header counts and the sub-record sizes of one written map.
struct Written {
    uint32_t counts[8];
    std::vector<std::pair<uint8_t, uint32_t>> records;
};

Written ReadBack(const Bytes& b)
{
    Written w{};
    size_t p = 0;
    while (p + 5 <= b.size()) {
        uint32_t size;
        std::memcpy(&size, &b[p + 1], 4);
        if (b[p] == 0)
            std::memcpy(w.counts, &b[p + 5], 32);
        w.records.emplace_back(b[p], size);
        p += 5 + size;
    }
    EXPECT_EQ(p, b.size());
    return w;
}

TEST(PathBuild, PruningAndRecords)
{
    // Two rooms; the seed is in the first; the second has no seed.
    Input in;
    const Poly a = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const Poly c = {{200, 0}, {300, 0}, {300, 100}, {200, 100}};
    AddPoly(&in, a);
    AddPoly(&in, c);
    in.seeds.push_back({50, 50, 0});
    PathPortalLinkTable* links = PathBuildLinkTableCreate();
    bool ok = false;
    PathMapBuilder* b = Build(in, links, 0, &ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(PathBuilderLocate(b, 50, 50), nullptr);
    EXPECT_EQ(PathBuilderLocate(b, 250, 50), nullptr);
    EXPECT_EQ(PathBuilderLocate(b, 150, 50), nullptr);
    // The corners are the vertices, once each.
    EXPECT_EQ(b->vertices.size(), 8u);
    const Bytes bytes = Write(b, &ok);
    ASSERT_TRUE(ok);
    const Written w = ReadBack(bytes);
    const uint8_t order[] = {0, 11, 1, 2, 3, 4, 5, 6, 10, 9};
    ASSERT_EQ(w.records.size(), 10u);
    for (size_t k = 0; k < 10; ++k)
        EXPECT_EQ(w.records[k].first, order[k]);
    EXPECT_EQ(w.counts[0], 1u);
    EXPECT_EQ(w.records[1].second, 8 * w.counts[0]);
    EXPECT_EQ(w.records[2].second, 8 * w.counts[1]);
    EXPECT_EQ(w.records[3].second, 44 * w.counts[2]);
    EXPECT_EQ(w.records[5].second, 16 * w.counts[3]);
    EXPECT_EQ(w.records[6].second, 12 * w.counts[4]);
    EXPECT_EQ(w.records[7].second, 4 * w.counts[5]);
    EXPECT_EQ(w.counts[6], 0u);
    EXPECT_EQ(w.counts[7], 0u);
    EXPECT_EQ(w.records[8].second, 0u);
    EXPECT_EQ(w.records[9].second, 0u);
    EXPECT_EQ(w.counts[2], 1u);   // the one room's trapezoid
    PathBuilderFree(b);

    // A room whose side walls have a corner each at y = 50: the zero-height
    // trapezoid between the two corners' lines has one neighbour above and
    // one below and no portal, and is swept; the room is its two halves.
    Input walls;
    AddPoly(&walls, {{0, 0}, {100, 0}, {100, 50}, {100, 100}, {0, 100}, {0, 50}});
    walls.seeds.push_back({50, 20, 0});
    b = Build(walls, links, 0, &ok);
    ASSERT_TRUE(ok);
    int live = 0;
    for (const Trapezoid& t : b->trapezoids)
        if (t.live) {
            ++live;
            EXPECT_GT(t.topY, t.bottomY);
        }
    EXPECT_EQ(live, 2);
    const Trapezoid* upper = PathBuilderLocate(b, 50, 50.5);
    const Trapezoid* lower = PathBuilderLocate(b, 50, 49.5);
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(upper->bottomY, 50);
    EXPECT_EQ(lower->topY, 50);
    EXPECT_EQ(upper->lower[0], lower);
    PathBuilderFree(b);
    PathBuildLinkTableDestroy(links);
}

TEST(PathBuild, FailurePaths)
{
    struct Case {
        const char* name;
        Input in;
        const char* log;
    };
    std::vector<Case> cases;
    {
        Input in;
        AddPoly(&in, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
        cases.push_back({"seedless", in, "has no seed point"});
        in.seeds.push_back({500, 500, 0});   // outside the room: unbounded
        cases.push_back({"unbounded", in, "Failure: Infinite trapezoid bounds"});
    }
    {
        // A grid of crossing lines cuts far more sub-segments than twice
        // the input.
        Input in;
        for (int k = 0; k < 10; ++k)
            in.segments.push_back(PathMakeSegment(0, 10 + k * 10.5, 120, 10 + k * 10.5 + 3, 0, -1));
        for (int k = 0; k < 10; ++k)
            in.segments.push_back(PathMakeSegment(10 + k * 10.5, 0, 10 + k * 10.5 + 2, 120, 0, -1));
        in.seeds.push_back({1, 1, 0});
        cases.push_back({"store", in, "sub-segments"});
    }
    {
        // A portal to another map index with walkable area on both sides.
        Input in;
        AddPoly(&in, {{0, 0}, {200, 0}, {200, 100}, {0, 100}});
        in.segments.push_back(PathMakeSegment(100, 0, 100, 100, 0, 0));
        in.portals.push_back({0, 1, 7, 0, {0, 0}});
        in.seeds.push_back({50, 50, 0});
        in.seeds.push_back({150, 50, 0});
        cases.push_back({"dual", in, "Failure: Dual-sided portal singleton at (100.000000, 100.000000)"});
    }
    {
        // A portal side of 1,100 trapezoids: the left edge is the portal, the
        // right side has a vertex every unit of y.
        Input in;
        Poly p = {{0, 1101}, {0, 0}};
        for (int k = 0; k <= 1100; ++k)
            p.push_back({100 + (k % 2), k + 0.5});
        AddPoly(&in, p, 0, 0, 0);
        in.portals.push_back({0, 1, 5, 0, {0, 0}});
        in.seeds.push_back({50, 50, 0});
        cases.push_back({"portal side", in, "Failure: Portal side of "});
    }
    {
        // Coordinates from the map's collision and path data whose vertex
        // keys (hundredths in 32 bits) would overflow, or that are no
        // numbers: the build fails before any is inserted.
        const double far = 1.0e10, nan = std::numeric_limits<double>::quiet_NaN();
        for (const double bad : {1.0e8, -3.0e7, far, nan, std::numeric_limits<double>::infinity()}) {
            Input in;
            AddPoly(&in, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
            in.segments.push_back(PathMakeSegment(10, 10, bad, 20, 0, -1));
            in.seeds.push_back({50, 50, 0});
            cases.push_back({"far segment", in, "lies outside the coordinates a path map holds"});
        }
        Input in;
        AddPoly(&in, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
        in.seeds.push_back({50, far, 0});
        cases.push_back({"far seed", in, "lies outside the coordinates a path map holds"});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathPortalLinkTable* links = PathBuildLinkTableCreate();
        LogCapture log;
        TArray<uint8_t> out(64);
        EXPECT_FALSE(PathBuildMap(MS_CHUNK_MODE_SIZED, 0, uint32_t(c.in.segments.size()), c.in.segments.data(),
                                  uint32_t(c.in.portals.size()), c.in.portals.data(), uint32_t(c.in.seeds.size()),
                                  c.in.seeds.data(), nullptr, links, &out));
        EXPECT_TRUE(log.Has(c.log));
        PathBuildLinkTableDestroy(links);
    }
}

TEST(PathBuild, SameMapPortalSplitsAndCrossMapLink)
{
    // A room cut by a portal between its two halves: both sides in map 0.
    Input in;
    AddPoly(&in, {{0, 0}, {200, 0}, {200, 100}, {0, 100}});
    in.segments.push_back(PathMakeSegment(100, 0, 100, 100, 0, 0));
    in.portals.push_back({0, 0, 3, 1, {0, 0}});
    in.seeds.push_back({50, 50, 0});
    in.seeds.push_back({150, 50, 0});
    PathPortalLinkTable* links = PathBuildLinkTableCreate();
    bool ok = false;
    PathMapBuilder* b = Build(in, links, 0, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(b->portals.size(), 2u);
    EXPECT_EQ(b->portals[0].flags, 1);
    EXPECT_EQ(b->portals[1].flags, 4);
    // Each side's kept run covers the portal from its top to its bottom
    // (a zero-height trapezoid at the top carries the portal too).
    for (const auto& [count, first] : {std::pair{b->portals[0].leftCount, b->portals[0].leftFirst},
                                       std::pair{b->portals[1].rightCount, b->portals[1].rightFirst}}) {
        ASSERT_GE(count, 1);
        EXPECT_EQ(b->portalTrapezoids[size_t(first)]->topY, 100);
        EXPECT_EQ(b->portalTrapezoids[size_t(first + count - 1)]->bottomY, 0);
    }
    EXPECT_EQ(PathBuilderLocate(b, 150, 50)->leftPortal, 1);
    EXPECT_EQ(PathBuilderLocate(b, 50, 50)->rightPortal, 0);
    EXPECT_TRUE(links->links.empty());
    PathBuilderFree(b);

    // A ground room with a portal edge to plane 1 records its stretch; the
    // plane's trapezoid beside the portal is trimmed to it.
    Input ground;
    AddPoly(&ground, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 0, 1, 0);
    ground.portals.push_back({0, 1, 9, 0, {0, 0}});
    ground.seeds.push_back({50, 50, 0});
    b = Build(ground, links, 0, &ok);
    ASSERT_TRUE(ok);
    PathBuilderFree(b);
    ASSERT_EQ(links->links.count(9u), 1u);
    EXPECT_EQ(links->links.at(9u).topY, 100);
    EXPECT_EQ(links->links.at(9u).bottomY, 0);
    Input plane;
    // The plane's left edge lies on the ground's portal but reaches higher.
    AddPoly(&plane, {{100, -50}, {300, -50}, {300, 150}, {100, 150}}, 1, 3, 0);
    plane.portals.push_back({1, 0, 9, 0, {0, 0}});
    plane.seeds.push_back({200, 50, 1});
    b = Build(plane, links, 1, &ok);
    ASSERT_TRUE(ok);
    const Trapezoid* mid = PathBuilderLocate(b, 101, 50);
    const Trapezoid* high = PathBuilderLocate(b, 101, 120);
    const Trapezoid* low = PathBuilderLocate(b, 101, -20);
    ASSERT_TRUE(mid && high && low);
    EXPECT_EQ(mid->leftPortal, 0);
    EXPECT_EQ(high->leftPortal, -1);
    EXPECT_EQ(low->leftPortal, -1);
    EXPECT_EQ(mid->topY, 100);
    EXPECT_EQ(mid->bottomY, 0);
    EXPECT_EQ(b->portals[0].rightCount, 1);
    ASSERT_EQ(links->links.count(1u << 16 | 9u), 1u);
    PathBuilderFree(b);
    PathBuildLinkTableDestroy(links);
}

// Trimming and stretches of portal sides, with links put in the table by
// hand as an earlier map index would have recorded them.
TEST(PathBuild, PortalTrimmingAndStretches)
{
    PathPortalLinkTable* links = PathBuildLinkTableCreate();
    auto link = [&](uint32_t key, double top, double bottom, double x) {
        links->links[key] = PathPortalLink{key, x, top, x, bottom};
    };
    bool ok = false;
    // A plane between two portals: the left one's far side covers none of
    // its height (the side loses its portal), the right one's covers 0-100
    // (the plane is split there). The split pieces keep their left x.
    link(9, 400, 300, 100);
    link(10, 100, 0, 300);
    Input plane;
    AddPoly(&plane, {{100, -50}, {300, -50}, {300, 150}, {100, 150}});
    plane.segments[1].portal = 1;   // the right edge
    plane.segments[3].portal = 0;   // the left edge
    for (PathingSegment& s : plane.segments)
        s.mapIndex = 1;
    plane.portals = {{1, 0, 9, 0, {0, 0}}, {1, 0, 10, 0, {0, 0}}};
    plane.seeds.push_back({200, 50, 1});
    PathMapBuilder* b = Build(plane, links, 1, &ok);
    ASSERT_TRUE(ok);
    for (const auto& [y, right] : {std::pair{120.0, -1}, {50.0, 1}, {-20.0, -1}}) {
        const Trapezoid* t = PathBuilderLocate(b, 200, y);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->leftPortal, -1) << y;
        EXPECT_EQ(t->rightPortal, right) << y;
        EXPECT_EQ(t->topLeftX, 100) << y;
        EXPECT_EQ(t->bottomLeftX, 100) << y;
    }
    EXPECT_EQ(b->portals[0].leftCount + b->portals[0].rightCount, 0);
    EXPECT_EQ(b->portals[1].leftCount, 1);
    Write(b, &ok);
    EXPECT_TRUE(ok) << "a trimmed side's x became infinite";
    PathBuilderFree(b);

    // The ground is never trimmed, though a link of its portal's far side
    // exists; a plane whose portal leads to a later map index (no link
    // yet) is not trimmed either.
    link(1u << 16 | 11, 60, 40, 100);
    for (int map : {0, 1}) {
        SCOPED_TRACE(map);
        Input in;
        AddPoly(&in, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, int16_t(map), 1, 0);
        const uint16_t id = map == 0 ? 11 : 13;
        in.portals.push_back({int16_t(map), uint16_t(map == 0 ? 1 : 2), id, 0, {0, 0}});
        in.seeds.push_back({50, 50, int16_t(map)});
        b = Build(in, links, map, &ok);
        ASSERT_TRUE(ok);
        const Trapezoid* t = PathBuilderLocate(b, 50, 50);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->topY, 100);
        EXPECT_EQ(t->bottomY, 0);
        EXPECT_EQ(t->rightPortal, 0);
        // Its own side's link: the stretch's top and bottom points.
        const PathPortalLink& own = links->links.at(uint32_t(map) << 16 | id);
        EXPECT_EQ(own.topX, 100);
        EXPECT_EQ(own.topY, 100);
        EXPECT_EQ(own.bottomX, 100);
        EXPECT_EQ(own.bottomY, 0);
        PathBuilderFree(b);
    }

    // Two rooms against one portal segment (x = 100, 0-300), apart in
    // height: the side keeps only the upper room's trapezoids, and the link
    // covers that stretch.
    Input rooms;
    for (double y0 : {0.0, 200.0}) {
        rooms.segments.push_back(PathMakeSegment(0, y0, 100, y0, 0, -1));
        rooms.segments.push_back(PathMakeSegment(0, y0, 0, y0 + 100, 0, -1));
        rooms.segments.push_back(PathMakeSegment(0, y0 + 100, 100, y0 + 100, 0, -1));
        rooms.seeds.push_back({50, y0 + 50, 0});
    }
    rooms.segments.push_back(PathMakeSegment(100, 0, 100, 300, 0, 0));
    rooms.portals.push_back({0, 1, 12, 0, {0, 0}});
    b = Build(rooms, links, 0, &ok);
    ASSERT_TRUE(ok);
    const PathPortalEntry& e = b->portals[0];
    ASSERT_GE(e.leftCount, 1);
    for (int32_t k = 0; k < e.leftCount; ++k)
        EXPECT_GE(b->portalTrapezoids[size_t(e.leftFirst + k)]->bottomY, 200);
    EXPECT_EQ(PathBuilderLocate(b, 50, 50)->rightPortal, 0);   // still on the portal, not on its list
    const PathPortalLink& stretch = links->links.at(12);
    EXPECT_EQ(stretch.topY, 300);
    EXPECT_EQ(stretch.bottomY, 200);
    PathBuilderFree(b);
    PathBuildLinkTableDestroy(links);
}

} // namespace

namespace {

TEST(PathBuild, InsertionCases)
{
    PathPortalLinkTable* links = PathBuildLinkTableCreate();
    // A collinear segment lying on an earlier one changes nothing.
    {
        PathMapBuilder* b = PathMapBuilderCreate(0, 2, links);
        Input in;
        in.segments = {PathMakeSegment(0, 0, 100, 100, 0, -1), PathMakeSegment(20, 20, 60, 60, 0, -1)};
        in.seeds.push_back({50, 0, 0});
        PathMapBuilder* one = PathMapBuilderCreate(0, 1, links);
        // A lone segment closes nothing: the builds may fail at their output
        // checks; only what the insertion made is compared.
        (void)PathBuilderBuild(one, 1, in.segments.data(), 1, in.seeds.data(), 0, nullptr, nullptr);
        (void)PathBuilderBuild(b, 2, in.segments.data(), 1, in.seeds.data(), 0, nullptr, nullptr);
        EXPECT_EQ(b->trapezoidSerial, one->trapezoidSerial);
        EXPECT_EQ(b->nodeSerial, one->nodeSerial);
        EXPECT_EQ(b->storeUsed, 1u);
        PathBuilderFree(b);
        PathBuilderFree(one);
    }
    // Two crossing segments: the later is cut at the crossing, which
    // becomes a vertex; the earlier stays whole.
    {
        Input in;
        in.segments = {PathMakeSegment(0, 0, 100, 100, 0, -1), PathMakeSegment(0, 100, 100, 0, 0, -1)};
        in.seeds.push_back({50, 10, 0});
        PathMapBuilder* b = Build(in, links);
        EXPECT_EQ(b->storeUsed, 3u);
        EXPECT_EQ(b->vertices.size(), 5u);
        bool centre = false;
        for (const IPath::CVertex& v : b->vertices)
            centre |= v.x == 50 && v.y == 50;
        EXPECT_TRUE(centre);
        PathBuilderFree(b);
    }
    // A second segment from the first one's upper end makes no horizontal
    // split there: one point node at the shared end.
    {
        Input in;
        in.segments = {PathMakeSegment(0, 0, 50, 100, 0, -1), PathMakeSegment(50, 100, 100, 0, 0, -1)};
        in.seeds.push_back({50, 50, 0});
        PathMapBuilder* a = Build(in, links);
        int atApex = 0;
        for (const auto& n : a->nodes)
            atApex += n.kind == IPath::IBuild::NODE_POINT && n.x == 50 && n.y == 100;
        EXPECT_EQ(atApex, 1);
        EXPECT_EQ(a->vertices.size(), 3u);
        PathBuilderFree(a);
    }
    // A room whose top edge is 0.005 wide: the part under it, no wider than
    // 0.01 at its top, gets no upper neighbours, so the area above the
    // room is not reached from the seed and the map is written.
    {
        Input in;
        AddPoly(&in, {{0, 0}, {100, 0}, {50.005, 100}, {50, 100}});
        in.seeds.push_back({50, 50, 0});
        bool ok = false;
        PathMapBuilder* b = Build(in, links, 0, &ok);
        ASSERT_TRUE(ok);
        const Trapezoid* top = PathBuilderLocate(b, 50.002, 99.999);
        ASSERT_NE(top, nullptr);
        EXPECT_LE(top->topRightX - top->topLeftX, 0.01);
        EXPECT_EQ(top->upper[0], nullptr);
        EXPECT_EQ(PathBuilderLocate(b, 50, 150), nullptr);
        Write(b, &ok);
        EXPECT_TRUE(ok);
        PathBuilderFree(b);
    }
    // Vertices 0.004 apart in one 0.01 cell share an entry.
    {
        Input in;
        in.segments = {PathMakeSegment(10.001, 10.001, 20, 30, 0, -1),
                       PathMakeSegment(10.005, 10.005, 0, 40, 0, -1)};
        in.seeds.push_back({0, 0, 0});
        PathMapBuilder* b = Build(in, links);
        EXPECT_EQ(b->vertices.size(), 3u);
        PathBuilderFree(b);
    }
    // A level slit, and slits within 0.01 of level rising and falling to
    // the right: the parts the slit bounds (as the insertion made them)
    // take its end x values at their top and bottom, and the area is
    // walked around the slit.
    for (double d : {0.0, 0.005, -0.005}) {
        SCOPED_TRACE(d);
        Input in;
        AddPoly(&in, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
        in.segments.push_back(PathMakeSegment(20, 50, 80, 50 + d, 0, -1));
        in.seeds.push_back({50, 10, 0});
        bool ok = false;
        PathMapBuilder* b = Build(in, links, 0, &ok);
        EXPECT_TRUE(ok);
        EXPECT_NE(PathBuilderLocate(b, 50, 90), nullptr);
        const PathingSegment* slit = &b->store[b->storeUsed - 1];
        ASSERT_EQ(slit->upperY, std::max(50.0, 50 + d));
        int parts = 0;
        for (const Trapezoid& t : b->trapezoids) {
            if (t.right == slit) {
                ++parts;
                EXPECT_EQ(t.topRightX, slit->upperX);
                EXPECT_EQ(t.bottomRightX, slit->lowerX);
            }
            if (t.left == slit) {
                ++parts;
                EXPECT_EQ(t.topLeftX, slit->upperX);
                EXPECT_EQ(t.bottomLeftX, slit->lowerX);
            }
        }
        EXPECT_GE(parts, 2);
        PathBuilderFree(b);
    }
    PathBuildLinkTableDestroy(links);
}

struct ProgressLog {
    std::vector<float> values;
    static void Report(uint32_t, uint32_t, float current) { Get().values.push_back(current); }
    static ProgressLog& Get()
    {
        static ProgressLog log;
        return log;
    }
};

TEST(PathBuild, ProgressReachesTheTopOfEachRange)
{
    Input in;
    AddPoly(&in, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    in.seeds.push_back({50, 50, 0});
    MsProgress progress;
    ProgressLog& log = ProgressLog::Get();
    log.values.clear();
    progress.callback = &ProgressLog::Report;
    PathPortalLinkTable* links = PathBuildLinkTableCreate();
    TArray<uint8_t> out(64);
    EXPECT_TRUE(PathBuildMap(MS_CHUNK_MODE_SIZED, 0, uint32_t(in.segments.size()), in.segments.data(), 0,
                             nullptr, 1, in.seeds.data(), &progress, links, &out));
    PathBuildLinkTableDestroy(links);
    ASSERT_GE(log.values.size(), 4u);
    EXPECT_FLOAT_EQ(log.values[3], 0.8f);   // after the fourth (last) segment
    EXPECT_FLOAT_EQ(progress.current, 1.0f);
}

} // namespace

namespace {

// The path build's input from the map writer's descriptions: each ring
// edge an outline segment (its portal reference when a portal names it),
// shuffled as the producers do, a seed inside each map index's region
// (shapely), the portal descriptors; then random points on every map index
// with shapely's answer (points within 0.05 of a border left out).
const char kE2EInput[] = R"PY(
from shapely.geometry import Point
SETS = [('e2e', E2E), ('holes', MAPS['holes'])]
out = [struct.pack('<I', len(SETS))]
rng = random.Random(12)
for name, desc in SETS:
    maps = desc['maps']
    out.append(struct.pack('<I', len(maps)))
    regions = [RM.region(m) for m in maps]
    for i, m in enumerate(maps):
        portals = m.get('portals', [])
        segs = []
        for r, ring in enumerate(m['polygons']):
            for e in range(len(ring)):
                a, b = ring[e], ring[(e + 1) % len(ring)]
                ref = [k for k, p in enumerate(portals) if tuple(p['edge']) == (r, e)]
                segs.append((f(a[0]), f(a[1]), f(b[0]), f(b[1]), ref[0] if ref else -1))
        random.Random(len(segs)).shuffle(segs)
        seed = regions[i].representative_point()
        out.append(struct.pack('<HI', m.get('prop', 0), len(segs)))
        out += [struct.pack('<4dh', *s) for s in segs]
        out.append(struct.pack('<2dI', seed.x, seed.y, len(portals)))
        out += [struct.pack('<3H', p['other'], p['id'], p.get('flags', 0)) for p in portals]
    points = []
    for i, region in enumerate(regions):
        x0, y0, x1, y1 = region.bounds
        while len(points) < 1500 * (i + 1):
            x, y = f(rng.uniform(x0 - 100, x1 + 100)), f(rng.uniform(y0 - 100, y1 + 100))
            if region.boundary.distance(Point(x, y)) > 0.05:
                points.append(struct.pack('<2fII', x, y, i, region.contains(Point(x, y))))
    out.append(struct.pack('<I', len(points)))
    out += points
open(os.path.join(OUT, 'input.bin'), 'wb').write(b''.join(out))
)PY";

class PathBuildE2E : public routekit::PathFixture {
protected:
    void SetUp() override { mapfake::Reset(); }
};

// The map writer's walkable areas built by PathBuildMap, written, imported
// with PathImport and queried: every random point is located exactly when
// shapely puts it in its map index's region, and 200 routes between random
// walkable points (on the ground and on the prop plane) stay inside the
// regions and change map index on the portal's segment.
TEST_F(PathBuildE2E, WriterMapsBuildImportLocateAndRoute)
{
    trntest::ToolRun run(routekit::Prelude() + kE2EInput);
    ASSERT_TRUE(run.ok()) << "python3 with shapely and the map writer";
    const Bytes input = run.File("input.bin");
    pathrec::Cursor in{input};
    const uint32_t sets = in.Get<uint32_t>();
    ASSERT_EQ(sets, 2u);
    for (uint32_t set = 0; set < sets; ++set) {
        SCOPED_TRACE(set);
        const uint32_t mapCount = in.Get<uint32_t>();
        PathPortalLinkTable* links = PathBuildLinkTableCreate();
        std::vector<Bytes> written;
        std::vector<uint16_t> props;
        for (uint32_t m = 0; m < mapCount; ++m) {
            props.push_back(in.Get<uint16_t>());
            std::vector<PathingSegment> segments(in.Get<uint32_t>());
            for (PathingSegment& s : segments) {
                const double x0 = in.Get<double>(), y0 = in.Get<double>(), x1 = in.Get<double>(),
                             y1 = in.Get<double>();
                s = PathMakeSegment(x0, y0, x1, y1, int16_t(m), in.Get<int16_t>());
            }
            const double sx = in.Get<double>(), sy = in.Get<double>();
            const PathSeedPoint seed{sx, sy, int16_t(m)};
            std::vector<PathPortalDesc> portals(in.Get<uint32_t>());
            for (PathPortalDesc& p : portals) {
                p = PathPortalDesc{int16_t(m), in.Get<uint16_t>(), 0, 0, {0, 0}};
                p.portalId = in.Get<uint16_t>();
                p.flags = uint8_t(in.Get<uint16_t>());
            }
            TArray<uint8_t> out(1024);
            ASSERT_TRUE(PathBuildMap(MS_CHUNK_MODE_SIZED, int32_t(m), uint32_t(segments.size()), segments.data(),
                                     uint32_t(portals.size()), portals.data(), 1, &seed, nullptr, links, &out))
                << "map index " << m;
            written.emplace_back(out.begin(), out.end());
        }
        PathBuildLinkTableDestroy(links);
        const Bytes chunk = Chunk(written, props);
        PathFinder* f = Keep(PathImport(kKeys, uint32_t(chunk.size()), chunk.data(), nullptr));
        ASSERT_NE(f, nullptr);
        std::vector<MapPos> walkable;
        const uint32_t points = in.Get<uint32_t>();
        for (uint32_t k = 0; k < points; ++k) {
            const float x = in.Get<float>(), y = in.Get<float>();
            const uint32_t plane = in.Get<uint32_t>(), inside = in.Get<uint32_t>();
            const MapPos p{x, y, plane, 0};
            EXPECT_EQ(FindTrapezoid(f, p) != nullptr, inside != 0) << x << "," << y << " on " << plane;
            if (inside)
                walkable.push_back(p);
        }
        if (set != 0)
            continue;
        // Routes on the map with the portal, checked by shapely.
        const std::string file = ::testing::TempDir() + "kv_build_routes.txt";
        std::ofstream routes(file);
        routes.precision(9);
        std::mt19937 rng(3);
        std::uniform_int_distribution<size_t> pick(0, walkable.size() - 1);
        int crossing = 0;
        for (int k = 0; k < 200; ++k) {
            const MapPos s = walkable[pick(rng)], g = walkable[pick(rng)];
            std::vector<MapPos> route(64);
            uint32_t count = 0;
            PathFindRoute(f, s, g, 1e9f, 64, &count, route.data());
            ASSERT_GE(count, 1u);
            ASSERT_LE(count, 64u);
            EXPECT_TRUE(routekit::SearchStateEmpty(f));
            crossing += s.plane != g.plane;
            routes << s.x << ' ' << s.y << ' ' << s.plane << ' ' << g.x << ' ' << g.y << ' ' << g.plane << ' '
                   << count;
            for (uint32_t i = 0; i < count; ++i)
                routes << ' ' << route[i].x << ' ' << route[i].y << ' ' << route[i].plane;
            routes << '\n';
        }
        routes.close();
        EXPECT_GT(crossing, 10);   // enough routes between the two map indices
        std::string faults;
        EXPECT_TRUE(routekit::Check(R"PY(
from shapely.geometry import LineString, Point
regions = [RM.region(m) for m in E2E['maps']]
ring, edge = E2E['maps'][0]['portals'][0]['edge']
r = E2E['maps'][0]['polygons'][ring]
portal = LineString([r[edge], r[(edge + 1) % len(r)]])
n = routes = 0
for line in open(')PY" + file + R"PY('):
    routes += 1
    v = line.split()
    start, goal = (float(v[0]), float(v[1]), int(v[2])), (float(v[3]), float(v[4]), int(v[5]))
    pts = [(float(v[7 + 3 * i]), float(v[8 + 3 * i]), int(v[9 + 3 * i])) for i in range(int(v[6]))]
    faults = RM.check_route(regions, start, goal, pts)
    prev = start
    for p in pts:
        # The first point on the far map index is where the route crosses.
        if p[2] != prev[2] and portal.distance(Point(p[:2])) > 0.01:
            faults.append('changes map index at %s, off the portal' % (p,))
        prev = p
    if start[2] != goal[2] and not any(p[2] == goal[2] for p in pts):
        faults.append('never reaches map index %d' % goal[2])
    for fault in faults:
        print(line.strip()[:80], fault)
        n += 1
print('%d routes checked' % routes)
sys.exit(1 if n or routes != 200 else 0)
)PY",
                                    &faults))
            << faults;
        std::remove(file.c_str());
    }
}

} // namespace
