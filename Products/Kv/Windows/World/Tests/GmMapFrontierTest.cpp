// The frontier outlines on the graphics engine's recording fake: the field
// and the march against an independent numpy model whose contours come from
// scikit-image's marching squares; falloff and dirtiness; the ribbon built
// from hand-made chains; the groups' materials with the device answering
// both ways; the holder over the mission table of world 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrBuild.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/GmMapFrontier.h"
#include "TestSupport/KvTest.h"

// The programs' tests share one translation unit: helpers stay in their own namespace.
namespace gm_map_frontier_test {

namespace {

class GmMapFrontierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GrFakeReset();
        WinKitReset();
        WinKitWorldReset();
    }
    void TearDown() override
    {
        EXPECT_EQ(GrFakeLiveCount('m'), 0u) << "a model outlived its test";
        EXPECT_EQ(GrFakeLiveCount('a'), 0u) << "a material outlived its test";
        EXPECT_EQ(GrFakeLiveCount('t'), 0u) << "a texture outlived its test";
        EXPECT_EQ(GrFakeLiveCount('g'), 0u) << "a geoset outlived its test";
        GrFakeReset();
        WinKitWorldReset();
    }
};

struct Source {
    uint32_t group;
    float x, y;
};

GmMapFrontier* FrontierOf(const std::vector<Source>& sources, float cell, float c)
{
    GmMapFrontier* const f = GmMapFrontierCreate();
    GmMapFrontierSetFalloff(f, 20, 500, 1000, c);
    GmMapFrontierSetCellSize(f, cell);
    for (uint32_t n = 0; n < sources.size(); ++n) GmMapFrontierSetSource(f, 100 + n, sources[n].group, sources[n].x, sources[n].y);
    return f;
}

// A chain as the points met from its head (once round a closed chain).
struct Chain {
    std::vector<std::pair<float, float>> points;
    bool closed = false;
};

std::vector<Chain> ChainsOf(const GmMapFrontierChains& chains)
{
    std::vector<Chain> out;
    for (const GmMapFrontierNode* head : chains.chains) {
        Chain c;
        const GmMapFrontierNode* n = head;
        do {
            c.points.emplace_back(n->x, n->y);
            n = n->next;
        } while (n != nullptr && n != head);
        c.closed = n == head;
        out.push_back(c);
    }
    return out;
}

// The numpy model: the field of group 0 over the march's grid with exact
// square roots, scikit-image's contours at 0, the count of saddle cells
// (four crossings), and whether a grid value is exactly 0.
constexpr char kFieldModel[] = R"(
import sys
import numpy as np
from skimage import measure
lines = sys.stdin.read().split("\n")
x, a, b, c, cell = map(float, lines[0].split())
src = np.array([list(map(float, l.split())) for l in lines[1:] if l.strip()])
f = 1.0 / x
k = 1.0 / (a * f + 1.0)
s = k / (b - a)
minx, miny = src[:, 1].min() - b, src[:, 2].min() - b
maxx, maxy = src[:, 1].max() + b, src[:, 2].max() + b
nx, ny = int(np.ceil(np.float32((maxx - minx) / cell))), int(np.ceil(np.float32((maxy - miny) / cell)))
X, Y = np.meshgrid(minx + cell * np.arange(1, nx + 1), miny + cell * np.arange(1, ny + 1))
sums = {True: [0, 0, 0], False: [0, 0, 0]}
for g, sx, sy in src:
    dx, dy = X - sx, Y - sy
    d = np.hypot(dx, dy)
    inner = 1.0 / (f * d + 1.0)
    val = np.where(d < a, inner, np.where(d < b, s * (b - d), 0.0))
    w = np.where(d < a, f * inner ** 2, np.where(d < b, s, 0.0))
    safe = np.where(d > 0, d, 1.0)
    acc = sums[g == 0]
    acc[0] = acc[0] + val
    acc[1] = acc[1] + np.where(d > 0, w * dx / safe, 0.0)
    acc[2] = acc[2] + np.where(d > 0, w * dy / safe, 0.0)
S, Gx, Gy = sums[True]
T, Hx, Hy = sums[False]
F = S / (S + 1) - T / (T + 1) - c
GX = Gx / (S + 1) - Hx / (T + 1)
GY = Gy / (S + 1) - Hy / (T + 1)
pos = F > 0
corners = np.stack([pos[:-1, :-1], pos[:-1, 1:], pos[1:, 1:], pos[1:, :-1]])
saddles = int(np.sum((corners[0] == corners[2]) & (corners[1] == corners[3]) & (corners[0] != corners[1])))
print(nx, ny, minx, miny, saddles, int(np.any(F == 0)))
for j in range(ny):
    for i in range(nx):
        print("%.9g %.9g %.9g %.9g" % (F[j, i], GX[j, i], GY[j, i], T[j, i]))
cs = measure.find_contours(F, 0)
print(len(cs))
for ct in cs:
    closed = bool(np.all(ct[0] == ct[-1]))
    pts = ct[:-1] if closed else ct
    print(len(pts), int(closed))
    for r, q in pts:
        print("%.9g %.9g" % (minx + cell * (q + 1), miny + cell * (r + 1)))
)";

// Whether two chains are one outline: the same points in the same order, up
// to direction and, when closed, the starting point.
bool SameOutline(const Chain& a, const Chain& b, float tolerance)
{
    if (a.points.size() != b.points.size() || a.closed != b.closed) return false;
    const size_t n = a.points.size();
    const auto near = [tolerance](std::pair<float, float> p, std::pair<float, float> q) {
        return std::fabs(p.first - q.first) <= tolerance && std::fabs(p.second - q.second) <= tolerance;
    };
    for (const bool reversed : {false, true}) {
        for (size_t start = 0; start < (a.closed ? n : 1); ++start) {
            bool all = true;
            for (size_t i = 0; i < n && all; ++i) {
                size_t at = 0;
                if (a.closed)
                    at = reversed ? (start + n - i) % n : (start + i) % n;
                else
                    at = reversed ? n - 1 - i : i;
                all = near(a.points[at], b.points[i]);
            }
            if (all) return true;
        }
    }
    return false;
}

} // namespace

// Field and march ---------------------------------------------------------------------------------------

// Three layouts of the two sides: the field at every grid point within the
// fast square root's error of the exact model; the march over the model's
// own grid gives scikit-image's contour points as a point set (within
// 0.001 units), and on fields without saddle cells the same outlines.
TEST_F(GmMapFrontierTest, FieldAndMarchMatchTheNumpyModel)
{
    struct Layout {
        const char* name;
        std::vector<Source> sources;
    };
    const std::vector<Layout> layouts = {
        {"two rivals", {{0, 0, 0}, {1, 810, 0}}},
        {"two against two", {{0, 0, 0}, {0, 600, 300}, {1, 300, -500}, {1, 900, -200}}},
        {"an enclave and an island",
         {{0, 0, 0}, {1, 0, 700}, {1, 700, 0}, {1, -700, 0}, {1, 0, -700}, {0, 2600, 0}}},
    };
    constexpr float kCell = 40, kOffset = 0.04f;
    uint32_t connectivityChecked = 0;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        GmMapFrontier* const frontier = FrontierOf(layout.sources, kCell, kOffset);
        std::ostringstream input;
        input << "20 500 1000 " << kOffset << " " << kCell << "\n";
        for (const Source& s : layout.sources) input << s.group << " " << s.x << " " << s.y << "\n";
        std::istringstream out(KvRunPython(kFieldModel, input.str()));
        uint32_t nx = 0, ny = 0, saddles = 0, zeros = 0;
        float minX = 0, minY = 0;
        ASSERT_TRUE(out >> nx >> ny >> minX >> minY >> saddles >> zeros);
        const GmMapFrontierBounds bounds = GmMapFrontierGetBounds(frontier);
        ASSERT_EQ(bounds.nx, nx);
        ASSERT_EQ(bounds.ny, ny);
        EXPECT_FLOAT_EQ(bounds.minX, minX);
        EXPECT_FLOAT_EQ(bounds.minY, minY);
        EXPECT_EQ(zeros, 0u) << "the layout must not put a grid point exactly on the outline";

        std::vector<GmMapFrontierField> grid(size_t(nx) * ny);
        float worst = 0;
        for (uint32_t j = 1; j <= ny; ++j) {
            for (uint32_t i = 1; i <= nx; ++i) {
                GmMapFrontierField& m = grid[size_t(j - 1) * nx + (i - 1)];
                ASSERT_TRUE(out >> m.value >> m.gx >> m.gy >> m.other);
                const GmMapFrontierField ours =
                    GmMapFrontierEvaluate(frontier, 0, bounds.minX + float(i) * kCell, bounds.minY + float(j) * kCell);
                worst = std::max(worst, std::fabs(ours.value - m.value));
                ASSERT_NEAR(ours.value, m.value, 0.005) << i << ", " << j;
                ASSERT_NEAR(ours.other, m.other, 0.005) << i << ", " << j;
                ASSERT_NEAR(ours.gx, m.gx, 1e-4) << i << ", " << j;
                ASSERT_NEAR(ours.gy, m.gy, 1e-4) << i << ", " << j;
            }
        }
        uint32_t contours = 0;
        ASSERT_TRUE(out >> contours);
        std::vector<Chain> expected(contours);
        for (Chain& c : expected) {
            uint32_t n = 0, closed = 0;
            ASSERT_TRUE(out >> n >> closed);
            c.closed = closed != 0;
            c.points.resize(n);
            for (auto& p : c.points) ASSERT_TRUE(out >> p.first >> p.second);
        }
        ASSERT_GT(contours, 0u) << "the layout has an outline";

        GmMapFrontierChains chains;
        GmMapFrontierMarchWith([&](uint32_t i, uint32_t j, float, float) { return grid[size_t(j - 1) * nx + (i - 1)]; },
                               bounds, kCell, &chains);
        std::vector<std::pair<float, float>> ours, theirs;
        for (const GmMapFrontierNode& n : chains.nodes) ours.emplace_back(n.x, n.y);
        for (const Chain& c : expected) theirs.insert(theirs.end(), c.points.begin(), c.points.end());
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t n = 0; n < ours.size(); ++n) {
            EXPECT_NEAR(ours[n].first, theirs[n].first, 1e-3) << n;
            EXPECT_NEAR(ours[n].second, theirs[n].second, 1e-3) << n;
        }
        if (saddles == 0) {
            ++connectivityChecked;
            const std::vector<Chain> got = ChainsOf(chains);
            ASSERT_EQ(got.size(), expected.size());
            for (const Chain& e : expected) {
                EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const Chain& g) { return SameOutline(g, e, 1e-3f); }))
                    << "an outline of " << e.points.size() << " points starting at " << e.points[0].first << ", "
                    << e.points[0].second << " has no chain";
            }
        }
        GmMapFrontierDestroy(frontier);
    }
    EXPECT_GT(connectivityChecked, 0u) << "no layout without saddle cells";
}

// The march's crossing test is strict: a grid value of exactly 0 makes no
// crossing on either edge that meets it, so the outline breaks there.
TEST_F(GmMapFrontierTest, AGridValueOfZeroMakesNoCrossing)
{
    // Rows of values (row j = 1 at the bottom); the middle column of the
    // second row is 0.
    const std::vector<std::vector<float>> rows = {{-1, -1, -1}, {-1, 0, 1}, {1, 1, 1}};
    const GmMapFrontierBounds bounds{0, 0, 30, 30, 3, 3};
    GmMapFrontierChains chains;
    GmMapFrontierMarchWith(
        [&](uint32_t i, uint32_t j, float, float) { return GmMapFrontierField{rows[j - 1][i - 1], 0, 0, 0}; }, bounds, 10,
        &chains);
    std::vector<std::pair<float, float>> points;
    for (const GmMapFrontierNode& n : chains.nodes) points.emplace_back(n.x, n.y);
    std::sort(points.begin(), points.end());
    // Crossings only between -1 and 1: column 3 between rows 1 and 2 (y
    // 15) and column 1 between rows 2 and 3 (y 25); none on the four edges
    // that meet the 0.
    const std::vector<std::pair<float, float>> expected = {{10, 25}, {30, 15}};
    EXPECT_EQ(points, expected);
    EXPECT_EQ(chains.chains.size(), 2u) << "the zero breaks the outline in two";
}

// Two runs over the same sources give the same chains, in creation order,
// a closed chain starting at its first-made node.
TEST_F(GmMapFrontierTest, ChainsAreTheSameInEveryRun)
{
    const std::vector<Source> sources = {{0, 0, 0}, {1, 0, 700}, {1, 700, 0}, {1, -700, 0}, {1, 0, -700}, {0, 2600, 0}};
    std::vector<std::vector<Chain>> runs;
    std::vector<std::vector<uint32_t>> heads;
    for (int run = 0; run < 2; ++run) {
        // A different heap picture each run.
        std::vector<std::vector<char>> ballast(size_t(run * 7 + 1), std::vector<char>(size_t(run + 1) * 4096));
        GmMapFrontier* const frontier = FrontierOf(sources, 40, 0.05f);
        GmMapFrontierChains chains;
        GmMapFrontierMarch(frontier, 0, GmMapFrontierGetBounds(frontier), &chains);
        runs.push_back(ChainsOf(chains));
        std::vector<uint32_t> indices;
        for (const GmMapFrontierNode* head : chains.chains) {
            indices.push_back(head->index);
            uint32_t lowest = head->index;
            const GmMapFrontierNode* n = head->next;
            for (; n != nullptr && n != head; n = n->next) lowest = std::min(lowest, n->index);
            if (n == head) EXPECT_EQ(head->index, lowest) << "a closed chain starts at its first-made node";
            else EXPECT_EQ(head->prev, nullptr) << "an open chain starts at its head";
        }
        EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
        heads.push_back(indices);
        GmMapFrontierDestroy(frontier);
    }
    ASSERT_EQ(runs[0].size(), 2u) << "the enclave's and the island's outlines";
    EXPECT_EQ(heads[0], heads[1]);
    for (size_t c = 0; c < runs[0].size(); ++c) {
        EXPECT_TRUE(runs[0][c].closed);
        EXPECT_EQ(runs[0][c].points, runs[1][c].points) << c;
    }
}

// Falloff and dirtiness ---------------------------------------------------------------------------------

TEST_F(GmMapFrontierTest, InfluenceFallsFromOneToKAndThenToZero)
{
    GmMapFrontier* const f = GmMapFrontierCreate();
    GmMapFrontierSetFalloff(f, 20, 500, 1000, 0);
    const GmMapFrontierFalloff& o = f->falloff;
    const float k = 1.0f / (500.0f / 20 + 1);
    EXPECT_FLOAT_EQ(o.k, k);
    EXPECT_FLOAT_EQ(o.s, k / 500);
    // Distances come from the fast square root (within 0.4 %), so a value
    // may be off by its slope times 0.004 d.
    struct Case {
        float d;
        bool some;
        float value, weight;
    };
    const std::vector<Case> cases = {
        {0, true, 1, 1.0f / 20},                       // at the source
        {100, true, 1.0f / 6, (1.0f / 20) / 36},       // inner: 1 / (f d + 1), weight f m^2
        {500, true, k, k / 500},                       // at a: k, the linear part's slope
        {750, true, k / 2, k / 500},                   // halfway down the linear part
        {999, true, k / 500, k / 500},
        {1000, false, 0, 0},                           // from b on: nothing
        {1500, false, 0, 0},
    };
    for (const Case& c : cases) {
        float value = -1, weight = -1;
        EXPECT_EQ(GmMapFrontierInfluence(o, c.d * c.d, &value, &weight), c.some) << c.d;
        if (!c.some) continue;
        EXPECT_NEAR(value, c.value, c.weight * 0.004f * c.d + 1e-7f) << c.d;
        EXPECT_NEAR(weight, c.weight, 0.01f * c.weight) << c.d;
    }
    GmMapFrontierDestroy(f);
}

TEST_F(GmMapFrontierTest, OnlyChangesBeyondTheirToleranceMarkTheGroupsDirty)
{
    using Change = void (*)(GmMapFrontier*);
    struct Case {
        const char* name;
        Change change;
        bool dirty;
    };
    const std::vector<Case> cases = {
        {"a source moved by 0.0009", [](GmMapFrontier* f) { GmMapFrontierSetSource(f, 1, 0, 100.0009f, 199.9991f); }, false},
        {"a source moved by 0.01", [](GmMapFrontier* f) { GmMapFrontierSetSource(f, 1, 0, 100.01f, 200); }, true},
        {"a source changing side", [](GmMapFrontier* f) { GmMapFrontierSetSource(f, 1, 1, 100, 200); }, true},
        {"a new source", [](GmMapFrontier* f) { GmMapFrontierSetSource(f, 2, 1, 0, 0); }, true},
        {"a source removed", [](GmMapFrontier* f) { GmMapFrontierRemoveSource(f, 1); }, true},
        {"an absent source removed", [](GmMapFrontier* f) { GmMapFrontierRemoveSource(f, 9); }, false},
        {"falloff within 0.01", [](GmMapFrontier* f) { GmMapFrontierSetFalloff(f, 20, 500.009f, 999.991f, 0.00009f); }, false},
        {"the softness within 0.01 of f", [](GmMapFrontier* f) { GmMapFrontierSetFalloff(f, 20.1f, 500, 1000, 0); }, false},
        {"the sharpness f beyond 0.01", [](GmMapFrontier* f) { GmMapFrontierSetFalloff(f, 10, 500, 1000, 0); }, true},
        {"the inner radius beyond 0.01", [](GmMapFrontier* f) { GmMapFrontierSetFalloff(f, 20, 500.02f, 1000, 0); }, true},
        {"the offset beyond 0.0001", [](GmMapFrontier* f) { GmMapFrontierSetFalloff(f, 20, 500, 1000, 0.0002f); }, true},
        {"cell size within 0.01", [](GmMapFrontier* f) { GmMapFrontierSetCellSize(f, 25.009f); }, false},
        {"cell size beyond 0.01", [](GmMapFrontier* f) { GmMapFrontierSetCellSize(f, 25.02f); }, true},
        {"alpha ramp within 0.01", [](GmMapFrontier* f) { GmMapFrontierSetAlphaRamp(f, 0.179f, 0.189f); }, false},
        {"alpha ramp beyond 0.01", [](GmMapFrontier* f) { GmMapFrontierSetAlphaRamp(f, 0.17f, 0.2f); }, true},
    };
    for (const Case& c : cases) {
        GmMapFrontier* const f = GmMapFrontierCreate();
        GmMapFrontierSetFalloff(f, 20, 500, 1000, 0);
        GmMapFrontierSetCellSize(f, 25);
        GmMapFrontierSetAlphaRamp(f, 0.17f, 0.18f);
        GmMapFrontierSetSource(f, 1, 0, 100, 200);
        GmMapFrontierSetGroupMaterial(f, 0, nullptr, 2);
        GmMapFrontierSetGroupMaterial(f, 1, nullptr, 2);
        HandleCloseSafe(GmMapFrontierGetModel(f, 0));
        HandleCloseSafe(GmMapFrontierGetModel(f, 1));
        ASSERT_FALSE(GmMapFrontierIsDirty(f, 0));
        c.change(f);
        EXPECT_EQ(GmMapFrontierIsDirty(f, 0), c.dirty) << c.name;
        EXPECT_EQ(GmMapFrontierIsDirty(f, 1), c.dirty) << c.name << " (every group)";
        GmMapFrontierDestroy(f);
    }
}

TEST_F(GmMapFrontierTest, FalloffWithTheInnerRadiusPastTheOuterIsAnAssertion)
{
    GmMapFrontier* const f = GmMapFrontierCreate();
    EXPECT_DEATH(GmMapFrontierSetFalloff(f, 20, 1000, 1000, 0), "");
    GmMapFrontierDestroy(f);
}

// Without sources a group has no model; with two rivals each side gets one
// part of its ribbon, with its material, at the identity transform.
TEST_F(GmMapFrontierTest, ModelsComeWithSourcesAndGoWithoutThem)
{
    GmMapFrontier* const f = GmMapFrontierCreate();
    GmMapFrontierSetFalloff(f, 20, 500, 1000, 0);
    GmMapFrontierSetCellSize(f, 25);
    GmMapFrontierSetAlphaRamp(f, 0.17f, 0.18f);
    const uint32_t red = 0xFFFF0000;
    HGrMaterial material = GrBuildSolidMaterialEx(&red, 0, 0);
    GmMapFrontierSetGroupMaterial(f, 0, material, 2);
    EXPECT_EQ(GmMapFrontierGetModel(f, 0), nullptr) << "no sources";
    EXPECT_EQ(GmMapFrontierGetModel(f, 5), nullptr) << "an unknown group";

    GmMapFrontierSetSource(f, 1, 0, 0, 0);
    GmMapFrontierSetSource(f, 2, 1, 160, 0);
    HGrModel model = GmMapFrontierGetModel(f, 0);
    ASSERT_NE(model, nullptr);
    const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model));
    ASSERT_EQ(m.geosets.size(), 1u);
    EXPECT_EQ(m.materials[0], GrFakeIdOf(material));
    EXPECT_EQ(m.transform, 0u);
    EXPECT_EQ(m.transformMatrix.m[0][0], 1.0f);
    EXPECT_EQ(m.transformMatrix.m[0][3], 0.0f);
    const GrFakeGeoset& g = GrFakeGeosetRec(m.geosets[0]);
    EXPECT_EQ(g.format, FRONTIER_VERTEX_FORMAT);
    EXPECT_GT(g.indices.size(), 0u);
    // The outline is the rivals' bisector (x 80) where the other side's
    // influence passes the ramp (within the ribbon's width of it).
    for (size_t v = 0; v < g.vertices.size(); v += 6) EXPECT_NEAR(g.vertices[v], 80, 40) << v / 6;
    HGrModel again = GmMapFrontierGetModel(f, 0);
    EXPECT_EQ(GrFakeIdOf(again), GrFakeIdOf(model)) << "not rebuilt while clean";
    HandleClose(again);
    HandleClose(model);

    // A new material reaches the existing model.
    const uint32_t blue = 0xFF0000FF;
    HGrMaterial other = GrBuildSolidMaterialEx(&blue, 0, 0);
    GmMapFrontierSetGroupMaterial(f, 0, other, 4);
    HGrModel recoloured = GmMapFrontierGetModel(f, 0);
    EXPECT_EQ(GrFakeModelRec(GrFakeIdOf(recoloured)).materials[0], GrFakeIdOf(other));
    HandleClose(recoloured);

    GmMapFrontierRemoveSource(f, 1);
    GmMapFrontierRemoveSource(f, 2);
    EXPECT_EQ(GmMapFrontierGetModel(f, 0), nullptr) << "the sources are gone";
    HandleClose(material);
    HandleClose(other);
    GmMapFrontierDestroy(f);
}

// Ribbon -------------------------------------------------------------------------------------------------

namespace {

// A chain of nodes at points with gradients and the other side's influence;
// closed joins its last node to its first.
struct HandChain {
    struct Point {
        float x, y, gx, gy, other;
    };
    std::vector<Point> points;
    bool closed = false;
};

void Build(GmMapFrontierChains* chains, const std::vector<HandChain>& hand)
{
    for (const HandChain& h : hand) {
        GmMapFrontierNode* first = nullptr;
        GmMapFrontierNode* last = nullptr;
        for (const HandChain::Point& p : h.points) {
            GmMapFrontierNode& n = chains->nodes.emplace_back();
            n = GmMapFrontierNode{last, nullptr, p.x, p.y, p.gx, p.gy, p.other, uint32_t(chains->nodes.size() - 1)};
            if (last != nullptr) last->next = &n;
            if (first == nullptr) first = &n;
            last = &n;
        }
        if (h.closed) {
            last->next = first;
            first->prev = last;
        }
        chains->chains.push_back(first);
    }
}

uint32_t AlphaOf(const GmMapFrontierVertex& v) { return v.colour >> 24; }

} // namespace

TEST_F(GmMapFrontierTest, OpacityRampsBetweenTheAlphaEnds)
{
    struct Case {
        float other;
        uint32_t alpha;
    };
    const std::vector<Case> cases = {{0, 0}, {0.169f, 0}, {0.17f, 0}, {0.1725f, 63}, {0.175f, 127}, {0.18f, 255}, {3, 255}};
    for (const Case& c : cases) EXPECT_EQ(GmMapFrontierOpacity(c.other, 0.17f, 0.18f), c.alpha) << c.other;
}

// Vertices (outer edge, position) per node: the outer edge 32 units along
// the negative normalised gradient, z 0, white with the node's opacity, u
// advancing by length / width x scale, v 1 outside and 0 on the outline.
TEST_F(GmMapFrontierTest, RibbonVerticesFollowTheOutline)
{
    GmMapFrontierChains chains;
    Build(&chains, {{{{0, 0, 0, 3, 1}, {100, 0, 0, 0.5f, 1}, {200, 0, 0, 2, 1}}, false}});
    GmMapFrontierRibbon ribbon;
    GmMapFrontierBuildRibbon(chains, 0.5f, 0.17f, 0.18f, &ribbon);
    ASSERT_EQ(ribbon.vertices.size(), 6u);
    const float step = 100.0f / 32 * 0.5f;
    const std::vector<GmMapFrontierVertex> expected = {
        {0, -32, 0, 0xFFFFFFFF, 0, 1},          {0, 0, 0, 0xFFFFFFFF, 0, 0},
        {100, -32, 0, 0xFFFFFFFF, step, 1},     {100, 0, 0, 0xFFFFFFFF, step, 0},
        {200, -32, 0, 0xFFFFFFFF, 2 * step, 1}, {200, 0, 0, 0xFFFFFFFF, 2 * step, 0},
    };
    for (size_t v = 0; v < expected.size(); ++v) {
        EXPECT_FLOAT_EQ(ribbon.vertices[v].x, expected[v].x) << v;
        EXPECT_FLOAT_EQ(ribbon.vertices[v].y, expected[v].y) << v;
        EXPECT_EQ(ribbon.vertices[v].z, 0.0f) << v;
        EXPECT_EQ(ribbon.vertices[v].colour, expected[v].colour) << v;
        EXPECT_FLOAT_EQ(ribbon.vertices[v].u, expected[v].u) << v;
        EXPECT_EQ(ribbon.vertices[v].v, expected[v].v) << v;
    }
    EXPECT_EQ(ribbon.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}));

    // A slanted gradient: the outer edge 32 units along its direction, reversed.
    GmMapFrontierChains slanted;
    Build(&slanted, {{{{10, 10, 3, 4, 1}, {20, 10, 6, 8, 1}}, false}});
    GmMapFrontierRibbon r2;
    GmMapFrontierBuildRibbon(slanted, 1, 0.17f, 0.18f, &r2);
    ASSERT_EQ(r2.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(r2.vertices[0].x, 10 - 32 * 0.6f);
    EXPECT_FLOAT_EQ(r2.vertices[0].y, 10 - 32 * 0.8f);
    EXPECT_FLOAT_EQ(r2.vertices[2].x, 20 - 32 * 0.6f);
}

// Pairs whose ends both have opacity 0 are left out and the next drawn pair
// starts a fresh strip; a fading end keeps its ramp opacity.
TEST_F(GmMapFrontierTest, TransparentPairsStartNewStrips)
{
    GmMapFrontierChains chains;
    Build(&chains, {{{{0, 0, 0, 1, 1}, {10, 0, 0, 1, 0.175f}, {20, 0, 0, 1, 0}, {30, 0, 0, 1, 0}, {40, 0, 0, 1, 1}}, false}});
    GmMapFrontierRibbon ribbon;
    GmMapFrontierBuildRibbon(chains, 1, 0.17f, 0.18f, &ribbon);
    // (0, 10): 4 vertices; (10, 20): 2 more; (20, 30) skipped; (30, 40): a new strip of 4.
    ASSERT_EQ(ribbon.vertices.size(), 10u);
    const std::vector<uint32_t> alphas = {255, 255, 127, 127, 0, 0, 0, 0, 255, 255};
    std::vector<uint32_t> got;
    for (const GmMapFrontierVertex& v : ribbon.vertices) got.push_back(AlphaOf(v));
    EXPECT_EQ(got, alphas);
    EXPECT_EQ(ribbon.vertices[6].x, 30.0f) << "the new strip starts at the pair's first node";
    EXPECT_EQ(ribbon.indices.size(), 3u * 6);
    EXPECT_EQ(std::vector<uint16_t>(ribbon.indices.end() - 6, ribbon.indices.end()),
              (std::vector<uint16_t>{6, 7, 8, 8, 7, 9}));
}

// u wraps by 1000 with two fresh vertices at the wrapped value; a closed
// chain ends at its head, which closes the ribbon.
TEST_F(GmMapFrontierTest, UWrapsWithFreshVerticesAndClosedChainsEndAtTheirHead)
{
    // Steps of 320 units at width 32: u advances 10 a pair at scale 1; 120
    // pairs pass 1000 once.
    HandChain longChain;
    for (int n = 0; n <= 120; ++n) longChain.points.push_back({320.0f * n, 0, 0, 1, 1});
    GmMapFrontierChains chains;
    Build(&chains, {longChain});
    GmMapFrontierRibbon ribbon;
    GmMapFrontierBuildRibbon(chains, 1, 0.17f, 0.18f, &ribbon);
    float highest = 0;
    uint32_t wraps = 0;
    for (size_t v = 2; v < ribbon.vertices.size(); v += 2) {
        highest = std::max(highest, ribbon.vertices[v].u);
        if (ribbon.vertices[v].u < ribbon.vertices[v - 2].u) {
            ++wraps;
            EXPECT_FLOAT_EQ(ribbon.vertices[v].u + 1000, ribbon.vertices[v - 2].u) << "wrapped by 1000 at " << v;
            EXPECT_EQ(ribbon.vertices[v].x, ribbon.vertices[v - 2].x) << "a fresh pair for the same node";
        }
    }
    EXPECT_EQ(wraps, 1u);
    EXPECT_LE(highest, 1010.0f);
    EXPECT_EQ(ribbon.vertices.size(), 2u * 121 + 2);

    // A closed square: four pairs, the last back to the head.
    GmMapFrontierChains square;
    Build(&square, {{{{0, 0, 1, 1, 1}, {100, 0, -1, 1, 1}, {100, 100, -1, -1, 1}, {0, 100, 1, -1, 1}}, true}});
    GmMapFrontierRibbon closed;
    GmMapFrontierBuildRibbon(square, 1, 0.17f, 0.18f, &closed);
    ASSERT_EQ(closed.vertices.size(), 10u) << "4 + 2 for each of the other three pairs";
    EXPECT_EQ(closed.vertices[9].x, 0.0f);
    EXPECT_EQ(closed.vertices[9].y, 0.0f) << "the last pair ends at the head";
    EXPECT_EQ(closed.indices.size(), 4u * 6);
}

// A ribbon passing 65,535 vertices stops there, with one log line.
TEST_F(GmMapFrontierTest, RibbonStopsAtTheSixteenBitLimitWithOneLogLine)
{
    HandChain longChain;
    for (int n = 0; n < 40000; ++n) longChain.points.push_back({float(n), 0, 0, 1, 1});
    GmMapFrontierChains chains;
    Build(&chains, {longChain, longChain});
    LogReader* const reader = LogReaderOpen(0);
    GmMapFrontierRibbon ribbon;
    GmMapFrontierBuildRibbon(chains, 1, 0.17f, 0.18f, &ribbon);
    uint32_t lines = 0;
    int32_t level = 0;
    while (const char16_t* line = LogReaderNext(reader, &level)) {
        if (std::u16string(line).find(u"frontier ribbon") != std::u16string::npos) ++lines;
    }
    LogReaderClose(reader);
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(ribbon.capped);
    EXPECT_LE(ribbon.vertices.size(), FRONTIER_MAX_VERTICES);
    EXPECT_GE(ribbon.vertices.size(), FRONTIER_MAX_VERTICES - 1);
    for (uint16_t i : ribbon.indices) ASSERT_LT(i, ribbon.vertices.size());
}

// Materials and the holder --------------------------------------------------------------------------------

namespace {

std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// Two sides of world 2 from the mission table, placed on the map by kit records.
void TwoSides()
{
    uint32_t count = 0;
    const uint32_t* const ids = ConstGetWorldMissions(FRONTIER_WORLD, &count);
    ASSERT_GE(count, 3u);
    for (uint32_t n = 0; n < count; ++n) {
        ConstMissionRecord r = *ConstGetMission(ids[n]);
        r.point[0] = r.point[1] = 0;      // off the map unless placed below
        WinKitWorld().missions[ids[n]] = r;
    }
    const struct {
        uint32_t x, y, side;
    } placed[3] = {{1000, 1000, 0}, {1160, 1000, 1}, {1100, 1100, 4}};
    for (uint32_t n = 0; n < 3; ++n) {
        ConstMissionRecord& r = WinKitWorld().missions[ids[n]];
        r.point[0] = placed[n].x;
        r.point[1] = placed[n].y;
        r.value11 = placed[n].side;
        r.value10 = 0;
    }
}

} // namespace

TEST_F(GmMapFrontierTest, GroupMaterialsAndTheirPlainFallback)
{
    struct Case {
        const char* name;
        uint32_t prepare;
    };
    for (const Case& c : {Case{"accepted", 1}, Case{"refused", 0}}) {
        GrFakeReset();
        WinKit().grCalls.clear();
        WinKitWorld().prepareAnswer = c.prepare;
        GmMapFrontierOwner owner{};
        GmMapFrontierOwnerCreate(&owner, FRONTIER_WORLD);
        std::vector<WinKitGrCall> made;
        for (const WinKitGrCall& call : WinKit().grCalls)
            if (call.fn == "GrMaterialCreateEx") made.push_back(call);
        ASSERT_EQ(made.size(), 2u) << c.name;
        for (uint32_t group = 0; group < 2; ++group) {
            // {passes, blend, layers, arg flags, colour modes, alpha modes,
            // layer flags, coordinate sources, transforms, flags, sort order,
            // textures}.
            const std::vector<uint32_t> words = made[group].words;
            ASSERT_EQ(words.size(), 19u);
            EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 17),
                      (std::vector<uint32_t>{1, 7, 2, 35, 8, 0, 16, 13, 13, 256, 0, 0, uint32_t(-1), 0, 0, 0x10003E0, 0}))
                << c.name << " group " << group;
            EXPECT_EQ(GrFakeTextureRec(words[17]).name, IdName(FRONTIER_TEXTURE_FILES[group])) << group;
            EXPECT_EQ(GrFakeTextureRec(words[17]).flags, 0u);
            EXPECT_EQ(words[18], 0u) << "the second layer has no texture";
            const GmMapFrontierGroup* const g =
                static_cast<const GmMapFrontierGroup*>(HashFind(&owner.frontier->groups, group));
            ASSERT_NE(g, nullptr);
            ASSERT_NE(g->material, nullptr);
            EXPECT_FLOAT_EQ(g->scale, 0.5f);
            const GrFakeMaterial& m = GrFakeMaterialRec(GrFakeIdOf(g->material));
            EXPECT_EQ(m.textures, std::vector<uint32_t>{words[17]});
            if (c.prepare != 0) {
                EXPECT_EQ(m.flags, 0x10003E0u) << "the group material itself";
            } else {
                EXPECT_EQ(m.ops, std::vector<uint32_t>{7}) << "the plain material";
                EXPECT_EQ(m.layerFlags, std::vector<uint32_t>{0x142});
                EXPECT_EQ(m.flags, 992u);
            }
        }
        EXPECT_FLOAT_EQ(owner.frontier->cellSize, 25);
        EXPECT_FLOAT_EQ(owner.frontier->alphaLow, 0.17f);
        EXPECT_FLOAT_EQ(owner.frontier->alphaHigh, 0.18f);
        EXPECT_FLOAT_EQ(owner.frontier->falloff.f, 0.05f);
        EXPECT_FLOAT_EQ(owner.frontier->falloff.a, 500);
        GmMapFrontierOwnerDestroy(&owner);
    }
}

// A group without material draws in a random solid colour at alpha 128.
TEST_F(GmMapFrontierTest, AGroupWithoutMaterialGetsARandomSolidOne)
{
    RandomSeed(77);
    const uint32_t colour = (RandomGet() & 0xFFFFFFu) | 0x80000000u;
    RandomSeed(77);
    GmMapFrontier* const f = GmMapFrontierCreate();
    GmMapFrontierSetGroupMaterial(f, 0, nullptr, 1);
    HandleCloseSafe(GmMapFrontierGetModel(f, 0));
    const std::vector<GrFakeCall> solids = GrFakeCallsOf("GrBuildSolidTextureEx");
    ASSERT_EQ(solids.size(), 1u);
    EXPECT_EQ(solids[0].ids[1], colour);
    GmMapFrontierDestroy(f);
}

// The holder reads world 2's locations: a side of 4 gives no source, and a
// location turning to side 4 disappears on the next update; other worlds
// have no groups and no models.
TEST_F(GmMapFrontierTest, TheHolderLoadsTheSidesOfTheWorld)
{
    TwoSides();
    uint32_t count = 0;
    const uint32_t* const ids = ConstGetWorldMissions(FRONTIER_WORLD, &count);
    GmMapFrontierOwner owner{};
    GmMapFrontierOwnerCreate(&owner, FRONTIER_WORLD);
    ASSERT_EQ(HashCount(&owner.frontier->sources), 2u);
    const auto* const s =
        static_cast<const GmMapFrontierSource*>(HashFind(&owner.frontier->sources, ids[1]));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->group, 1u);
    EXPECT_EQ(s->x, 1160.0f);
    EXPECT_EQ(s->y, -1000.0f) << "y negated";
    TArray<HGrModel> models;
    GmMapFrontierCollectModels(&owner, &models);
    EXPECT_EQ(models.Count(), 2u) << "both sides have an outline";
    for (HGrModel m : models) HandleClose(m);
    models.Free();

    WinKitWorld().missions[ids[1]].value11 = 4;
    GmMapFrontierOwnerUpdate(&owner);
    EXPECT_EQ(HashCount(&owner.frontier->sources), 1u);
    EXPECT_EQ(HashFind(&owner.frontier->sources, ids[1]), nullptr);
    GmMapFrontierCollectModels(&owner, &models);
    EXPECT_EQ(models.Count(), 0u) << "one side alone has no border (its side beyond nothing is transparent)";
    for (HGrModel m : models) HandleClose(m);
    models.Free();
    GmMapFrontierOwnerDestroy(&owner);

    GmMapFrontierOwner other{};
    GmMapFrontierOwnerCreate(&other, 0);
    GmMapFrontierCollectModels(&other, &models);
    EXPECT_EQ(models.Count(), 0u);
    EXPECT_EQ(HashCount(&other.frontier->groups), 0u);
    GmMapFrontierOwnerDestroy(&other);
}

} // namespace gm_map_frontier_test
