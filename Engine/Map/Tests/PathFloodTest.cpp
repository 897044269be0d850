// The ground flood: slope classes of planar ramps (their angle known from
// the geometry), marked cells, step angles, the flood against the numpy
// model of Tests/flood_model.py on random fields, outlines, and the output
// order against the model's shuffle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Engine/Map/PathFlood.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace pathfloodtest_kit {

constexpr float kDeg = 3.14159265358979f / 180.0f;

// A field of w x h samples whose height falls along x by a slope per column
// step (degrees; one entry per step, the last repeated).
struct Field {
    uint32_t w = 0, h = 0;
    std::vector<float> s;
    float& At(uint32_t i, uint32_t j) { return s[j * w + i]; }
};

Field Ramps(uint32_t w, uint32_t h, const std::vector<float>& degrees, float base = -100.0f)
{
    Field f{w, h, std::vector<float>(size_t(w) * h)};
    for (uint32_t j = 0; j < h; ++j) {
        double z = base;
        for (uint32_t i = 0; i < w; ++i) {
            f.At(i, j) = float(z);
            const float d = degrees[std::min<size_t>(i, degrees.size() - 1)];
            z -= std::tan(double(d * kDeg)) * 96.0;
        }
    }
    return f;
}

struct Flooded {
    std::vector<PathingSegment> segments;
    PathFloodGrid grid;
    uint32_t Flags(uint32_t c, uint32_t r, uint32_t k) const { return grid.triangles[(r * grid.columns + c) * 2 + k].flags; }
};

Flooded Flood(const Field& f, uint32_t level, uint32_t flags, const std::vector<Vec2>& seeds,
          const std::vector<Vec2>& lines = {}, float ox = 0.0f, float oy = 0.0f)
{
    Flooded r;
    PathFloodRun(level, f.w, f.h, f.s.data(), ox, oy, flags, uint32_t(seeds.size()), seeds.data(),
                 uint32_t(lines.size()), lines.data(), &r.segments, &r.grid);
    return r;
}

// The world centre of cell (c, r) for origin (0, 0): the grid's left is -96
// and its top 96.
Vec2 CellCentre(uint32_t c, uint32_t r)
{
    return Vec2{-96.0f + 96.0f * float(c) + 30.0f, 96.0f - 96.0f * float(r) - 30.0f};
}

TEST(PathFlood, SlopeClassesOfPlanarRamps)
{
    struct Case {
        const char* name;
        uint32_t level, flags;
        float degrees, base;
        uint32_t expected;
    };
    const Case cases[] = {
        {"flat", 0, 0, 0.0f, -100.0f, FLOOD_OPEN},
        {"low 28", 0, 0, 28.0f, -100.0f, FLOOD_OPEN},
        {"low 32 steep", 1, 0, 32.0f, -100.0f, FLOOD_STEEP},
        {"low 36 blocked", 0, 0, 36.0f, -100.0f, FLOOD_BLOCKED},
        {"high 38", 2, 0, 38.0f, -100.0f, FLOOD_OPEN},
        {"high 42 steep", 2, 0, 42.0f, -100.0f, FLOOD_STEEP},
        {"high 46 blocked", 3, 0, 46.0f, -100.0f, FLOOD_BLOCKED},
        {"pit above 40", 0, 0, 0.0f, 40.5f, FLOOD_BLOCKED},
        {"at 40 is no pit", 0, 0, 0.0f, 40.0f, FLOOD_OPEN},
        {"open above zero: cliff", 0, 1, -60.0f, 0.0f, FLOOD_OPEN},
        {"open above zero: pit", 0, 1, 0.0f, 50.0f, FLOOD_OPEN},
        {"cliff without the flag", 0, 0, -60.0f, 0.0f, FLOOD_BLOCKED},
        {"the flag below zero", 0, 1, 60.0f, -1.0f, FLOOD_BLOCKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Field f = Ramps(5, 5, {c.degrees}, c.base);
        const Flooded r = Flood(f, c.level, c.flags, {});
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(r.Flags(2, 2, k) & FLOOD_CLASS, c.expected) << "triangle " << k;
            // The normal's length is the fast reciprocal square root's (0.4 %
            // off at most), which shows most on level ground: up to 0.09.
            if (c.degrees >= 0.0f)
                EXPECT_NEAR(r.grid.triangles[(2 * r.grid.columns + 2) * 2 + k].slope, c.degrees * kDeg,
                            c.degrees < 10.0f ? 0.09f : 0.01f);
        }
        // The border is blocked and the last column and row copy their
        // neighbours.
        EXPECT_EQ(r.Flags(0, 2, 0), FLOOD_BLOCKED);
        EXPECT_EQ(r.Flags(6, 6, 1), FLOOD_BLOCKED);
        EXPECT_EQ(r.Flags(5, 3, 0), r.Flags(4, 3, 0));
        EXPECT_EQ(r.Flags(3, 5, 1), r.Flags(3, 4, 1));
    }
}

// Whether the segment from a to b passes through the inside of the cell
// rectangle (Liang-Barsky clipping).
bool Crosses(Vec2 a, Vec2 b, float x0, float y0, float x1, float y1)
{
    double t0 = 0.0, t1 = 1.0;
    const double d[2] = {double(b.x) - a.x, double(b.y) - a.y};
    const double p[4] = {-d[0], d[0], -d[1], d[1]};
    const double q[4] = {double(a.x) - x0, double(x1) - a.x, double(a.y) - y0, double(y1) - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] <= 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    return t0 < t1;
}

TEST(PathFlood, LineAndSeedCellsAreOpenOnACliffAndTheBorderStaysBlocked)
{
    const Field f = Ramps(9, 9, {60.0f});
    // A level line across row 3, a line from outside the grid through its
    // top-left corner, and a seed in cell (7, 7).
    const std::vector<Vec2> lines = {{100.0f, -250.0f}, {400.0f, -250.0f}, {-500.0f, 300.0f}, {130.0f, -70.0f}};
    const Flooded r = Flood(f, 0, 0, {CellCentre(7, 7)}, lines);
    const uint32_t n = r.grid.columns;
    std::vector<int> marked(n * r.grid.rows, 0);
    for (uint32_t c = 0; c < n; ++c)
        for (uint32_t row = 0; row < r.grid.rows; ++row) {
            const float x0 = -96.0f + 96.0f * float(c), y1 = 96.0f - 96.0f * float(row);
            for (size_t i = 0; i < lines.size(); i += 2)
                marked[row * n + c] |= Crosses(lines[i], lines[i + 1], x0, y1 - 96.0f, x0 + 96.0f, y1);
        }
    marked[7 * n + 7] = 1;
    uint32_t open = 0;
    for (uint32_t c = 0; c < n; ++c)
        for (uint32_t row = 0; row < r.grid.rows; ++row) {
            const bool border = c == 0 || row == 0 || c + 1 == n || row + 1 == r.grid.rows;
            bool near = false;
            for (int dr = -2; dr <= 2; ++dr)
                for (int dc = -2; dc <= 2; ++dc) {
                    const int cc = int(c) + dc, rr = int(row) + dr;
                    if (cc >= 0 && rr >= 0 && cc < int(n) && rr < int(r.grid.rows))
                        near = near || marked[size_t(rr) * n + size_t(cc)];
                }
            for (uint32_t k = 0; k < 2; ++k) {
                const uint32_t flags = r.Flags(c, row, k) & ~uint32_t(FLOOD_FLOODED);
                if (border)
                    EXPECT_EQ(flags, uint32_t(FLOOD_BLOCKED)) << c << "," << row;
                else if (marked[row * n + c])
                    EXPECT_EQ(flags, uint32_t(FLOOD_MARKED | FLOOD_NEAR)) << c << "," << row;
                else
                    EXPECT_EQ(flags, FLOOD_BLOCKED | (near ? uint32_t(FLOOD_NEAR) : 0u)) << c << "," << row;
            }
            open += !border && marked[row * n + c];
        }
    EXPECT_GE(open, 5u);   // the first line's four cells and the seed's at least
    // The seed's open cell floods; the line's cells, not joined to it, do not.
    EXPECT_TRUE(r.Flags(7, 7, 0) & FLOOD_FLOODED);
    EXPECT_FALSE(r.Flags(4, 3, 0) & FLOOD_FLOODED);
}

TEST(PathFlood, SteepGroundIsEnteredOnlyWithinTheStepAngle)
{
    struct Case {
        uint32_t level;
        float first, second;
        bool entered;
    };
    const Case cases[] = {
        {0, 0.0f, 32.0f, false},    // 32 apart, step 15
        {0, 20.0f, 32.0f, true},    // 12 apart
        {1, 16.0f, 32.0f, false},   // 16 apart
        {2, 0.0f, 42.0f, false},    // step 10
        {2, 35.0f, 42.0f, true},    // 7 apart
        {3, 30.0f, 42.0f, false},   // 12 apart
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << ": " << c.first << " to " << c.second);
        // Columns 1-3 at the first slope, 4 on at the second.
        const Field f = Ramps(9, 6, {c.first, c.first, c.first, c.second});
        const Flooded r = Flood(f, c.level, 0, {CellCentre(2, 3)});
        EXPECT_EQ(r.Flags(6, 3, 0) & FLOOD_CLASS, FLOOD_STEEP);
        EXPECT_TRUE(r.Flags(3, 3, 1) & FLOOD_FLOODED);
        EXPECT_EQ((r.Flags(5, 3, 0) & FLOOD_FLOODED) != 0, c.entered);
        EXPECT_EQ((r.Flags(7, 3, 1) & FLOOD_FLOODED) != 0, c.entered);
    }
}

TEST(PathFlood, ClassesAndFloodMatchTheNumpyModelOnRandomFields)
{
    trntest::ToolRun run(std::string("sys.path.insert(0, '") + KV_SOURCE_DIR +
                         "/Engine/Map/Tests')\nimport flood_model as M\n"
                         "M.write_fields(os.path.join(OUT, 'fields.bin'), M.fields(20, 7))\n");
    ASSERT_TRUE(run.ok());
    const trntest::Bytes b = run.File("fields.bin");
    size_t at = 0;
    auto take = [&](void* out, size_t n) {
        ASSERT_LE(at + n, b.size());
        std::memcpy(out, b.data() + at, n);
        at += n;
    };
    uint32_t count = 0;
    take(&count, 4);
    ASSERT_EQ(count, 20u);
    uint32_t flooded = 0, steep = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t head[5];
        float origin[2];
        take(head, sizeof head);
        take(origin, sizeof origin);
        Field f{head[0], head[1], std::vector<float>(size_t(head[0]) * head[1])};
        take(f.s.data(), f.s.size() * 4);
        std::vector<Vec2> seeds(head[4]);
        take(seeds.data(), seeds.size() * 8);
        std::vector<uint8_t> expected(size_t(head[0] + 2) * (head[1] + 2) * 2);
        take(expected.data(), expected.size());
        const Flooded r = Flood(f, head[2], head[3], seeds, {}, origin[0], origin[1]);
        ASSERT_EQ(r.grid.triangles.size(), expected.size());
        for (size_t t = 0; t < expected.size(); ++t) {
            ASSERT_EQ(r.grid.triangles[t].flags & 7u, expected[t]) << "field " << i << " triangle " << t;
            flooded += (expected[t] & 4) != 0;
            steep += (expected[t] & 3) == FLOOD_STEEP && (expected[t] & 4);
        }
    }
    EXPECT_EQ(at, b.size());
    // The fields flood and reach steep ground somewhere.
    EXPECT_GT(flooded, 200u);
    EXPECT_GT(steep, 5u);
}

// Checks that the segments form closed loops (every end is shared by an
// even number of segments) of the ground's kind, none without length.
void Loops(const std::vector<PathingSegment>& segments)
{
    std::map<std::pair<double, double>, int> ends;
    for (const PathingSegment& s : segments) {
        EXPECT_FALSE(s.dx == 0.0 && s.dy == 0.0);
        EXPECT_TRUE(s.upperY > s.lowerY || (s.upperY == s.lowerY && s.upperX > s.lowerX));
        EXPECT_EQ(s.mapIndex, 0);
        EXPECT_EQ(s.portal, -1);
        ++ends[{s.upperX, s.upperY}];
        ++ends[{s.lowerX, s.lowerY}];
    }
    for (const auto& e : ends)
        EXPECT_EQ(e.second % 2, 0) << e.first.first << "," << e.first.second;
}

// A plateau of open cells (columns 3-8, rows 3-7 of the grid) with cliffs
// around: a pit field of height 50 with the plateau at 0.
Field Plateau()
{
    Field f{11, 10, std::vector<float>(110, 50.0f)};
    for (uint32_t j = 2; j <= 7; ++j)
        for (uint32_t i = 2; i <= 8; ++i)
            f.At(i, j) = 0.0f;
    return f;
}

TEST(PathFlood, APlateauGivesOneClosedOutline)
{
    const Flooded r = Flood(Plateau(), 0, 0, {CellCentre(5, 5)});
    ASSERT_GE(r.segments.size(), 4u);
    Loops(r.segments);
    // One outline: its ends joined by the segments make one connected set,
    // with as many points as segments (a single cycle).
    std::map<std::pair<double, double>, size_t> id;
    std::vector<size_t> parent;
    auto node = [&](double x, double y) {
        const auto [it, added] = id.try_emplace({x, y}, parent.size());
        if (added)
            parent.push_back(parent.size());
        return it->second;
    };
    std::function<size_t(size_t)> root = [&](size_t v) { return parent[v] == v ? v : parent[v] = root(parent[v]); };
    for (const PathingSegment& s : r.segments)
        parent[root(node(s.upperX, s.upperY))] = root(node(s.lowerX, s.lowerY));
    size_t components = 0;
    for (size_t v = 0; v < parent.size(); ++v)
        components += root(v) == v;
    EXPECT_EQ(components, 1u);
    EXPECT_EQ(parent.size(), r.segments.size());
    // Every outline point lies on the flooded region's border: within one
    // cell of the plateau's lattice rectangle.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const PathingSegment& s : r.segments) {
        minX = std::min({minX, s.upperX, s.lowerX});
        maxX = std::max({maxX, s.upperX, s.lowerX});
        minY = std::min({minY, s.upperY, s.lowerY});
        maxY = std::max({maxY, s.upperY, s.lowerY});
    }
    uint32_t c0 = 99, c1 = 0, r0 = 99, r1 = 0;
    for (uint32_t c = 0; c < r.grid.columns; ++c)
        for (uint32_t row = 0; row < r.grid.rows; ++row)
            if ((r.Flags(c, row, 0) | r.Flags(c, row, 1)) & FLOOD_FLOODED) {
                c0 = std::min(c0, c);
                c1 = std::max(c1, c);
                r0 = std::min(r0, row);
                r1 = std::max(r1, row);
            }
    EXPECT_NEAR(minX, -96.0 + 96.0 * c0, 96.0);
    EXPECT_NEAR(maxX, -96.0 + 96.0 * (c1 + 1), 96.0);
    EXPECT_NEAR(maxY, 96.0 - 96.0 * r0, 96.0);
    EXPECT_NEAR(minY, 96.0 - 96.0 * (r1 + 1), 96.0);
    // The same input gives the same order every time.
    const Flooded again = Flood(Plateau(), 0, 0, {CellCentre(5, 5)});
    ASSERT_EQ(again.segments.size(), r.segments.size());
    EXPECT_EQ(std::memcmp(again.segments.data(), r.segments.data(), r.segments.size() * sizeof(PathingSegment)), 0);
}

TEST(PathFlood, ASeedInTheBorderRetracesTheEarlierBoundaries)
{
    const Flooded one = Flood(Plateau(), 0, 0, {CellCentre(5, 5)});
    const Flooded two = Flood(Plateau(), 0, 0, {CellCentre(5, 5), CellCentre(0, 4)});
    ASSERT_FALSE(one.segments.empty());
    ASSERT_EQ(two.segments.size(), 2 * one.segments.size());
    auto key = [](const PathingSegment& s) { return std::make_tuple(s.upperX, s.upperY, s.lowerX, s.lowerY); };
    std::multiset<std::tuple<double, double, double, double>> a, b;
    for (const PathingSegment& s : one.segments) {
        a.insert(key(s));
        a.insert(key(s));
    }
    for (const PathingSegment& s : two.segments)
        b.insert(key(s));
    EXPECT_EQ(a, b);
    // The border seed flooded nothing.
    EXPECT_FALSE(two.Flags(0, 4, 0) & FLOOD_FLOODED);
}

TEST(PathFlood, OutlinesSimplifiedBelowFourPointsGiveNone)
{
    PathFloodGrid grid;
    grid.columns = grid.rows = 8;
    grid.left = -96;
    grid.top = 96;
    grid.triangles.assign(2 * 64, FloodTriangle{0, 0});
    std::vector<OutlinePoint> polygon;
    // A sliver there and back along one line.
    PathFloodSimplify(grid, {{0, 0, 0}, {96, 0, 0}, {192, 0, 0}, {0, 0, 0}}, &polygon);
    EXPECT_TRUE(polygon.empty());
    PathFloodSimplify(grid, {{0, 0, 0}, {96, 0, 0}}, &polygon);
    EXPECT_TRUE(polygon.empty());
    // A square keeps its four corners and closes.
    PathFloodSimplify(grid,
                      {{0, 0, 0}, {96, 0, 0}, {192, 0, 0}, {192, 96, 0}, {192, 192, 0}, {96, 192, 0},
                       {0, 192, 0}, {0, 96, 0}, {0, 0, 0}},
                      &polygon);
    ASSERT_EQ(polygon.size(), 5u);
    EXPECT_EQ(polygon.front().x, polygon.back().x);
    EXPECT_EQ(polygon.front().y, polygon.back().y);
}

TEST(PathFlood, TheOutputOrderIsThePythonShuffle)
{
    trntest::ToolRun run(std::string("sys.path.insert(0, '") + KV_SOURCE_DIR +
                         "/Engine/Map/Tests')\nimport flood_model as M\n"
                         "print(json.dumps({n: M.shuffle_permutation(n) for n in (0, 1, 2, 5, 37, 1000)}))\n");
    ASSERT_TRUE(run.ok());
    const std::string text = run.Text("stdout.txt");
    for (const uint32_t n : {0u, 1u, 2u, 5u, 37u, 1000u}) {
        std::vector<PathingSegment> segments(n);
        for (uint32_t i = 0; i < n; ++i)
            segments[i] = PathingSegment{double(i), 0, 0, 0, 0, 0, 0, -1};
        PathFloodShuffle(&segments);
        std::ostringstream shown;
        shown << '"' << n << "\": [";
        for (uint32_t i = 0; i < n; ++i)
            shown << (i ? ", " : "") << segments[i].upperX;
        shown << ']';
        EXPECT_NE(text.find(shown.str()), std::string::npos) << shown.str().substr(0, 200);
    }
}

} // namespace pathfloodtest_kit
