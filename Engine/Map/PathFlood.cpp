// PathFlood: classification, marking, flood, boundary tracing,
// simplification and output of the ground's outline, and the ground path
// map painted onto a cell mask.
#include "Engine/Map/PathFlood.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Map/PathBuild.h"
#include "Engine/Map/PathData.h"
#include "Engine/Services/GridWalk.h"

namespace {

struct AngleSet {
    float steep, blocked, step;
};

// (steep, blocked, step) in radians: 40, 45, 10 degrees above level 1, else
// 30, 35, 15 degrees.
constexpr AngleSet kHighLevel{0.6981317f, 0.7853982f, 0.1745329f};
constexpr AngleSet kLowLevel{0.5235988f, 0.6108652f, 0.2617994f};
constexpr float kHalfPi = 1.5707964f;

// A boundary edge of the flooded area (lattice coordinates), its direction
// (0-5) and the flooded triangle on its right.
struct TraceEdge {
    int32_t x0, y0, x1, y1;
    int32_t direction;
    uint32_t triangle;
    bool live;
};

uint64_t EdgeKey(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // Lattice coordinates stay below 2^14 (at most 4098 cells a side).
    return uint64_t(uint16_t(x0)) | uint64_t(uint16_t(y0)) << 16 | uint64_t(uint16_t(x1)) << 32 |
           uint64_t(uint16_t(y1)) << 48;
}

// The tracing table: for the current direction and candidate k, the test
// triangle's offset, the move of the current triangle, the next direction
// and the step of the new edge. w is the number of triangles in a row.
struct TraceStep {
    int32_t test, move, next, dx, dy;
};

void TraceTable(int32_t w, TraceStep table[6][5])
{
    const TraceStep t[6][5] = {
        {{1, 0, 5, -1, 1}, {2, 1, 3, 0, 1}, {3 - w, 2, 0, 1, 0}, {2 - w, 3 - w, 4, 1, -1}, {1 - w, 2 - w, 2, 0, -1}},
        {{-1, 0, 4, 1, -1}, {-2, -1, 2, 0, -1}, {w - 3, -2, 1, -1, 0}, {w - 2, w - 3, 5, -1, 1}, {w - 1, w - 2, 3, 0, 1}},
        {{1 - w, 0, 0, 1, 0}, {-w, 1 - w, 4, 1, -1}, {-1 - w, -w, 2, 0, -1}, {-2, -1 - w, 1, -1, 0}, {-1, -2, 5, -1, 1}},
        {{w - 1, 0, 1, -1, 0}, {w, w - 1, 5, -1, 1}, {w + 1, w, 3, 0, 1}, {2, w + 1, 0, 1, 0}, {1, 2, 4, 1, -1}},
        {{1, 0, 3, 0, 1}, {2 - w, 1, 0, 1, 0}, {1 - w, 2 - w, 4, 1, -1}, {-w, 1 - w, 2, 0, -1}, {-1, -w, 1, -1, 0}},
        {{-1, 0, 2, 0, -1}, {w - 2, -1, 1, -1, 0}, {w - 1, w - 2, 5, -1, 1}, {w, w - 1, 3, 0, 1}, {1, w, 0, 1, 0}},
    };
    for (int d = 0; d < 6; ++d)
        for (int k = 0; k < 5; ++k)
            table[d][k] = t[d][k];
}

struct Flood {
    AngleSet angles{};
    PathFloodGrid grid;
    TraceStep table[6][5]{};
    std::vector<TraceEdge> edges;                  // insertion order
    std::unordered_map<uint64_t, uint32_t> edgeIndex;
    uint32_t firstLive = 0;
    uint32_t liveEdges = 0;
    std::vector<OutlinePoint> lattice, world, polygon, polygons;
    std::vector<uint32_t> stack;

    uint32_t RowStride() const { return 2 * grid.columns; }
    FloodTriangle& Tri(uint32_t i) { return grid.triangles[i]; }
    bool Flooded(uint32_t i) const { return (grid.triangles[i].flags & FLOOD_FLOODED) != 0; }
};

// The slope of the triangle with first corner p and other corners u, v
// (x offset, y offset, height).
float Slope(const Vec3& p, const Vec3& u, const Vec3& v)
{
    const Vec3 a{v.x - u.x, v.y - u.y, v.z - u.z};
    const Vec3 b{p.x - u.x, p.y - u.y, p.z - u.z};
    Vec3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const float scale = MathFastRSqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n.z *= scale;
    // The approximate length can leave |z| a little above 1; acos would give
    // no number there.
    const double c = std::clamp(double(-n.z), -1.0, 1.0);
    return float(std::acos(c));
}

uint32_t Classify(const Flood& f, uint32_t flags, const Vec3& p, const Vec3& u, const Vec3& v, float* slope)
{
    *slope = Slope(p, u, v);
    if ((flags & 1) && p.z >= 0.0f)
        return FLOOD_OPEN;
    if (p.z > 40.0f && u.z > 40.0f && v.z > 40.0f)
        return FLOOD_BLOCKED;
    if (*slope > f.angles.blocked)
        return FLOOD_BLOCKED;
    if (*slope > f.angles.steep)
        return FLOOD_STEEP;
    return FLOOD_OPEN;
}

void ClassifyAll(Flood* f, uint32_t w, uint32_t h, const float* samples, uint32_t flags)
{
    const uint32_t stride = f->RowStride();
    for (uint32_t r = 1; r + 1 <= h; ++r) {
        for (uint32_t c = 1; c + 1 <= w; ++c) {
            const float tl = samples[(r - 1) * w + (c - 1)];
            const float tr = samples[(r - 1) * w + c];
            const float bl = samples[r * w + (c - 1)];
            const float br = samples[r * w + c];
            const Vec3 pTL{0, 0, tl}, pTR{FLOOD_CELL, 0, tr}, pBL{0, -FLOOD_CELL, bl}, pBR{FLOOD_CELL, -FLOOD_CELL, br};
            FloodTriangle* cell = &f->grid.triangles[r * stride + 2 * c];
            cell[0].flags = Classify(*f, flags, pTL, pTR, pBL, &cell[0].slope);
            cell[1].flags = Classify(*f, flags, pTR, pBR, pBL, &cell[1].slope);
        }
        if (w >= 2) {
            FloodTriangle* row = &f->grid.triangles[r * stride];
            row[2 * w] = row[2 * (w - 1)];
            row[2 * w + 1] = row[2 * (w - 1) + 1];
        }
    }
    if (h >= 2)
        for (uint32_t c = 1; c <= w; ++c) {
            f->grid.triangles[h * stride + 2 * c] = f->grid.triangles[(h - 1) * stride + 2 * c];
            f->grid.triangles[h * stride + 2 * c + 1] = f->grid.triangles[(h - 1) * stride + 2 * c + 1];
        }
}

// Marks cell (c, r), which may lie outside the grid: the cells within two
// get FLOOD_NEAR, the cell itself (when in the grid) is open and marked.
void MarkCell(Flood* f, int64_t c, int64_t r)
{
    const int64_t columns = f->grid.columns, rows = f->grid.rows;
    const uint32_t stride = f->RowStride();
    const int64_t r0 = std::max<int64_t>(r - 2, 0), r1 = std::min<int64_t>(r + 2, rows - 1);
    const int64_t c0 = std::max<int64_t>(c - 2, 0), c1 = std::min<int64_t>(c + 2, columns - 1);
    for (int64_t y = r0; y <= r1; ++y)
        for (int64_t x = c0; x <= c1; ++x) {
            f->grid.triangles[uint32_t(y) * stride + 2 * uint32_t(x)].flags |= FLOOD_NEAR;
            f->grid.triangles[uint32_t(y) * stride + 2 * uint32_t(x) + 1].flags |= FLOOD_NEAR;
        }
    if (c >= 0 && c < columns && r >= 0 && r < rows) {
        f->grid.triangles[uint32_t(r) * stride + 2 * uint32_t(c)].flags = FLOOD_MARKED | FLOOD_NEAR;
        f->grid.triangles[uint32_t(r) * stride + 2 * uint32_t(c) + 1].flags = FLOOD_MARKED | FLOOD_NEAR;
    }
}

GridWalkRect GridRect(const PathFloodGrid& g)
{
    return GridWalkRect{g.left, g.top - FLOOD_CELL * float(g.rows), g.left + FLOOD_CELL * float(g.columns), g.top};
}

// A seed held inside the grid rectangle (a value that is not a number goes
// to the low edge).
Vec2 ClampSeed(const PathFloodGrid& g, Vec2 s)
{
    const GridWalkRect r = GridRect(g);
    s.x = s.x > r.x0 ? (s.x < r.x1 ? s.x : r.x1) : r.x0;
    s.y = s.y > r.y0 ? (s.y < r.y1 ? s.y : r.y1) : r.y0;
    return s;
}

void MarkLines(Flood* f, uint32_t count, const Vec2* points)
{
    GridWalk walk;
    GridWalkInit(&walk, GridRect(f->grid), f->grid.columns, f->grid.rows);
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        for (uint32_t more = GridWalkStartSegment(&walk, points[i], points[i + 1]); more; more = GridWalkStep(&walk))
            MarkCell(f, walk.column, walk.row);
    }
}

void FloodFrom(Flood* f, uint32_t start)
{
    const int64_t stride = f->RowStride();
    const float step = f->angles.step;
    f->stack.clear();
    f->stack.push_back(start);
    while (!f->stack.empty()) {
        const uint32_t i = f->stack.back();
        f->stack.pop_back();
        FloodTriangle& t = f->Tri(i);
        if (t.flags & FLOOD_FLOODED)
            continue;
        t.flags |= FLOOD_FLOODED;
        const bool isA = (i & 1) == 0;
        const int64_t across = isA ? int64_t(i) - stride + 1 : int64_t(i) + stride - 1;
        for (const int64_t n : {int64_t(i) - 1, int64_t(i) + 1, across}) {
            const FloodTriangle& o = f->Tri(uint32_t(n));
            const uint32_t cls = o.flags & FLOOD_CLASS;
            if (cls == FLOOD_BLOCKED || (o.flags & FLOOD_FLOODED))
                continue;
            if (cls == FLOOD_STEEP && !(std::fabs(o.slope - t.slope) < step))
                continue;
            f->stack.push_back(uint32_t(n));
        }
    }
}

void AddEdge(Flood* f, uint32_t c, uint32_t r, int32_t direction, uint32_t triangle)
{
    static const int32_t kEnds[6][4] = {
        {0, 0, 1, 0}, {1, 1, 0, 1}, {0, 1, 0, 0}, {1, 0, 1, 1}, {0, 1, 1, 0}, {1, 0, 0, 1},
    };
    const int32_t* e = kEnds[direction];
    TraceEdge edge{int32_t(c) + e[0], int32_t(r) + e[1], int32_t(c) + e[2], int32_t(r) + e[3], direction, triangle, true};
    f->edgeIndex[EdgeKey(edge.x0, edge.y0, edge.x1, edge.y1)] = uint32_t(f->edges.size());
    f->edges.push_back(edge);
    ++f->liveEdges;
}

void CollectEdges(Flood* f)
{
    f->edges.clear();
    f->edgeIndex.clear();
    f->firstLive = 0;
    f->liveEdges = 0;
    const uint32_t stride = f->RowStride();
    for (uint32_t r = 1; r + 1 < f->grid.rows; ++r)
        for (uint32_t c = 1; c + 1 < f->grid.columns; ++c) {
            const uint32_t a = r * stride + 2 * c;
            if (!f->Flooded(a))
                continue;
            if (!f->Flooded(a + 1))
                AddEdge(f, c, r, 5, a);
            if (!f->Flooded(a - 1))
                AddEdge(f, c, r, 2, a);
            if (!f->Flooded(a - stride + 1))
                AddEdge(f, c, r, 0, a);
        }
    for (uint32_t r = 1; r + 1 < f->grid.rows; ++r)
        for (uint32_t c = 1; c + 1 < f->grid.columns; ++c) {
            const uint32_t b = r * stride + 2 * c + 1;
            if (!f->Flooded(b))
                continue;
            if (!f->Flooded(b + 1))
                AddEdge(f, c, r, 3, b);
            if (!f->Flooded(b - 1))
                AddEdge(f, c, r, 4, b);
            if (!f->Flooded(b + stride - 1))
                AddEdge(f, c, r, 1, b);
        }
}

// Traces one closed outline from the earliest edge left into f->lattice.
// False when the walk cannot go on (the table then holds edges no outline
// reaches; the caller stops tracing).
bool TraceOutline(Flood* f)
{
    while (!f->edges[f->firstLive].live)
        ++f->firstLive;
    TraceEdge& first = f->edges[f->firstLive];
    first.live = false;
    --f->liveEdges;
    f->lattice.clear();
    f->lattice.push_back(OutlinePoint{float(first.x0), float(first.y0), f->Tri(first.triangle).flags});
    int32_t x = first.x1, y = first.y1, direction = first.direction;
    int64_t triangle = first.triangle;
    const int64_t count = int64_t(f->grid.triangles.size());
    for (;;) {
        f->lattice.push_back(OutlinePoint{float(x), float(y), f->Tri(uint32_t(triangle)).flags});
        const TraceStep* found = nullptr;
        for (const TraceStep& s : f->table[direction]) {
            const int64_t test = triangle + s.test;
            if (test < 0 || test >= count || !f->Flooded(uint32_t(test))) {
                found = &s;
                break;
            }
        }
        ED_ASSERT_MSG(found, "No adjacent edge");
        if (!found)
            return false;
        triangle += found->move;
        direction = found->next;
        const int32_t x1 = x + found->dx, y1 = y + found->dy;
        if (x == first.x0 && y == first.y0 && x1 == first.x1 && y1 == first.y1)
            return true;
        const auto it = f->edgeIndex.find(EdgeKey(x, y, x1, y1));
        ED_ASSERT(it != f->edgeIndex.end() && f->edges[it->second].live);
        if (it == f->edgeIndex.end() || !f->edges[it->second].live)
            return false;
        f->edges[it->second].live = false;
        --f->liveEdges;
        x = x1;
        y = y1;
    }
}

bool Equal(const OutlinePoint& a, const OutlinePoint& b)
{
    return a.x == b.x && a.y == b.y;
}

float Cross(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

// Whether a cell the line from a to b crosses holds a marked triangle.
bool CrossesMarked(const PathFloodGrid& grid, const OutlinePoint& a, const OutlinePoint& b)
{
    GridWalk walk;
    GridWalkInit(&walk, GridRect(grid), grid.columns, grid.rows);
    const uint32_t stride = 2 * grid.columns;
    for (uint32_t more = GridWalkStartSegment(&walk, {a.x, a.y}, {b.x, b.y}); more; more = GridWalkStep(&walk)) {
        const FloodTriangle* cell = &grid.triangles[walk.row * stride + 2 * walk.column];
        if ((cell[0].flags | cell[1].flags) & FLOOD_MARKED)
            return true;
    }
    return false;
}

// Whether the chord from P[a] to P[e] may replace the points between.
bool ChordFits(const PathFloodGrid& grid, const std::vector<OutlinePoint>& p, size_t a, size_t e)
{
    const float dx = p[e].x - p[a].x, dy = p[e].y - p[a].y;
    const float recip = MathFastRecip(dx * dx + dy * dy);
    float sum = 0.0f;
    for (size_t m = a + 1; m < e; ++m) {
        const float vx = p[m].x - p[a].x, vy = p[m].y - p[a].y;
        if (Cross(dx, dy, vx, vy) < 0.0f)
            return false;
        const float t = std::clamp((vx * dx + vy * dy) * recip, 0.0f, 1.0f);
        const float ox = vx - t * dx, oy = vy - t * dy;
        const float d2 = ox * ox + oy * oy;
        if (d2 > 18496.0f)
            return false;
        sum += d2;
        if (sum > 300.0f)
            return false;
        if ((p[m].flags & FLOOD_NEAR) && CrossesMarked(grid, p[a], p[e]))
            return false;
    }
    return true;
}

} // namespace

void PathFloodSimplify(const PathFloodGrid& grid, const std::vector<OutlinePoint>& p,
                       std::vector<OutlinePoint>* polygon)
{
    std::vector<OutlinePoint>& q = *polygon;
    q.clear();
    const size_t n = p.size();
    if (n < 3)
        return;
    // Greedy chords.
    q.push_back(p[0]);
    size_t a = 0;
    while (a != n - 1) {
        size_t best = a + 1;
        uint32_t failures = 0;
        for (size_t e = a + 2; e < n && failures < 7; ++e) {
            if (ChordFits(grid, p, a, e)) {
                best = e;
                failures = 0;
            } else {
                ++failures;
            }
        }
        const OutlinePoint& b = p[best];
        if (!Equal(b, q.back())) {
            const size_t m = q.size();
            if (m >= 2 && Cross(q[m - 1].x - q[m - 2].x, q[m - 1].y - q[m - 2].y, b.x - q[m - 2].x,
                                b.y - q[m - 2].y) == 0.0f)
                q.back() = b;
            else
                q.push_back(b);
        }
        a = best;
    }
    // Corners.
    const size_t m = q.size();
    if (m > 3) {
        for (size_t i = 1; i + 1 < m; ++i) {
            const OutlinePoint& next = (i + 1 == m - 1) ? q[0] : q[i + 1];
            const float ax = q[i - 1].x - q[i].x, ay = q[i - 1].y - q[i].y;
            const float bx = next.x - q[i].x, by = next.y - q[i].y;
            const float d = ax * bx + ay * by;
            if (!(d > 0.0f))
                continue;
            const float la = ax * ax + ay * ay, lb = bx * bx + by * by;
            const float c = d * d / (la * lb);
            if (!(c > 0.75f || (c > 0.49999997f && (la <= 18496.0f || lb <= 18496.0f))))
                continue;
            float mx, my;
            if (la <= lb) {
                mx = d / lb * bx;
                my = d / lb * by;
            } else {
                mx = d / la * ax;
                my = d / la * ay;
            }
            q[i].x = float(MathRoundToInt(q[i].x + mx));
            q[i].y = float(MathRoundToInt(q[i].y + my));
        }
    }
    // Repeated points.
    size_t kept = 0;
    for (size_t i = 0; i < q.size(); ++i)
        if (kept == 0 || !Equal(q[i], q[kept - 1]))
            q[kept++] = q[i];
    q.resize(kept);
    if (q.size() < 4)
        q.clear();
}

void PathFloodShuffle(std::vector<PathingSegment>* segments)
{
    const uint32_t n = uint32_t(segments->size());
    RandomGen gen;
    RandomSeed(&gen, 0);
    for (uint32_t k = n; k-- > 0;) {
        const uint32_t j = RandomNextState(&gen) % n;
        std::swap((*segments)[j], (*segments)[k]);
    }
}

void PathFloodRun(uint32_t level, uint32_t w, uint32_t h, const float* samples, float originX, float originY,
                  uint32_t flags, uint32_t seedCount, const Vec2* seeds, uint32_t linePointCount,
                  const Vec2* linePoints, std::vector<PathingSegment>* out, PathFloodGrid* keep)
{
    ED_ASSERT(out && (samples || w * h == 0) && (seeds || !seedCount) && (linePoints || !linePointCount));
    ED_ASSERT_MSG((linePointCount & 1) == 0, "Odd pathing line point count");
    Flood f;
    f.angles = level > 1 ? kHighLevel : kLowLevel;
    PathFloodGrid& g = f.grid;
    g.columns = w + 2;
    g.rows = h + 2;
    g.left = originX - FLOOD_CELL;
    g.top = originY + FLOOD_CELL;
    g.triangles.assign(size_t(2) * g.columns * g.rows, FloodTriangle{0.0f, 0});
    TraceTable(int32_t(f.RowStride()), f.table);

    ClassifyAll(&f, w, h, samples, flags);
    MarkLines(&f, linePointCount & ~1u, linePoints);
    std::vector<Vec2> clamped(seedCount);
    for (uint32_t i = 0; i < seedCount; ++i) {
        clamped[i] = ClampSeed(g, seeds[i]);
        MarkCell(&f, int64_t(std::floor((clamped[i].x - g.left) * FLOOD_INV_CELL)),
                 int64_t(std::floor((g.top - clamped[i].y) * FLOOD_INV_CELL)));
    }
    // The border.
    const uint32_t stride = f.RowStride();
    for (uint32_t r = 0; r < g.rows; ++r)
        for (uint32_t c = 0; c < g.columns; ++c)
            if (r == 0 || c == 0 || r + 1 == g.rows || c + 1 == g.columns)
                for (uint32_t k = 0; k < 2; ++k)
                    g.triangles[r * stride + 2 * c + k] = FloodTriangle{kHalfPi, FLOOD_BLOCKED};

    for (uint32_t i = 0; i < seedCount; ++i) {
        const float fx = (clamped[i].x - g.left) * FLOOD_INV_CELL;
        const float fy = (g.top - clamped[i].y) * FLOOD_INV_CELL;
        const float cx = std::floor(fx), cy = std::floor(fy);
        // A seed on the grid's right or bottom edge starts in the border.
        const uint32_t c = std::min(uint32_t(cx), g.columns - 1), r = std::min(uint32_t(cy), g.rows - 1);
        const uint32_t start = r * stride + 2 * c + ((fx - cx) + (fy - cy) <= 1.0f ? 0 : 1);
        if ((f.Tri(start).flags & FLOOD_CLASS) != FLOOD_BLOCKED)
            FloodFrom(&f, start);

        CollectEdges(&f);
        f.polygons.clear();
        while (f.liveEdges) {
            if (!TraceOutline(&f))
                break;
            f.world.clear();
            for (const OutlinePoint& p : f.lattice)
                f.world.push_back(
                    OutlinePoint{g.left + FLOOD_CELL * p.x, g.top - FLOOD_CELL * p.y, p.flags});
            PathFloodSimplify(g, f.world, &f.polygon);
            if (f.polygon.size() >= 4) {
                f.polygons.insert(f.polygons.end(), f.polygon.begin(), f.polygon.end());
                f.polygons.push_back(OutlinePoint{0.0f, 0.0f, FLOOD_TERMINATOR});
            }
        }
        for (size_t k = 0; k + 1 < f.polygons.size(); ++k) {
            const OutlinePoint& a = f.polygons[k];
            const OutlinePoint& b = f.polygons[k + 1];
            if (a.flags == FLOOD_TERMINATOR || b.flags == FLOOD_TERMINATOR)
                continue;
            // The simplification drops repeated points, so no pair has no
            // length.
            if (a.x == b.x && a.y == b.y)
                continue;
            out->push_back(PathMakeSegment(a.x, a.y, b.x, b.y, 0, -1));
        }
    }
    if (keep)
        *keep = std::move(f.grid);
    PathFloodShuffle(out);
}

void PathFloodMarkGround(const PathMapSet* set, float left, float top, uint32_t columns, uint32_t rows,
                         uint8_t* mask)
{
    ED_ASSERT(set && !set->maps.empty() && (mask || !columns || !rows));
    if (!set || set->maps.empty())
        return;
    const PathMap& ground = set->maps[0];
    for (uint32_t k = 0; k < ground.trapezoidCount; ++k) {
        const PathTrapezoid& t = ground.trapezoids[k];
        if (t.topY == t.bottomY)
            continue;
        float xl = t.topLeftX - left, xr = t.topRightX - left;
        const float yTop = top - t.topY, yBottom = top - t.bottomY;
        if (!std::isfinite(xl) || !std::isfinite(xr) || !std::isfinite(yTop) || !std::isfinite(yBottom))
            continue;
        const float height = t.topY - t.bottomY;
        const float stepL = (t.bottomLeftX - t.topLeftX) / height * FLOOD_CELL;
        const float stepR = (t.bottomRightX - t.topRightX) / height * FLOOD_CELL;
        for (float y = yTop; y < yBottom; y += FLOOD_CELL) {
            const double row = std::floor(double(y * FLOOD_INV_CELL));
            if (row >= double(rows) || y + FLOOD_CELL == y)
                break;
            // The cells from the left edge's column while the width left
            // (less 96 a cell) is not negative, clipped to the mask.
            const float width = xr - xl;
            if (row >= 0.0 && width >= 0.0f) {
                const double first = std::floor(double(xl * FLOOD_INV_CELL));
                const double end = first + std::floor(double(width) / double(FLOOD_CELL)) + 1.0;
                for (double column = std::max(first, 0.0); column < std::min(end, double(columns)); column += 1.0)
                    mask[size_t(row) * columns + size_t(column)] = 0;
            }
            xl += stepL;
            xr += stepR;
        }
    }
}
