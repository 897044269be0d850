// GrCull: grid spans of the view volume's ground footprint.
//
// The footprint of the volume (a pyramid: the eye and four far corners) is a
// convex polygon bounded by the ground projections of its silhouette edges,
// the edges whose two planes face opposite ways in z. Each such edge gives a
// ground line a x + b y + c = 0 whose normal (a, b) points out of the
// footprint; a row band then runs, per line, from the line's value at the
// band edge that lies farther out, clipped to the footprint's bounding box.

#include "Engine/Gr/GrCull.h"

#include <cmath>
#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Engine/Gr/GrView.h"

namespace {

struct Edge {
    int a, b;         // the planes that meet at the edge
    int i, j;         // its points
    int k, l, m, n;   // points checked when plane a (k, l) or plane b (m, n) is vertical
};

constexpr Edge kEdges[8] = {
    {0, 1, 0, 1, 4, 4, 2, 2}, {1, 2, 0, 2, 1, 1, 3, 3}, {2, 3, 0, 3, 2, 2, 4, 4}, {3, 0, 0, 4, 3, 3, 1, 1},
    {0, 4, 1, 4, 0, 0, 3, 2}, {1, 4, 2, 1, 0, 0, 4, 4}, {2, 4, 3, 2, 0, 0, 1, 4}, {3, 4, 4, 3, 0, 0, 2, 1},
};

constexpr int kMaxLines = 5;

struct Line {
    float a, b, c;
};

float DistSq(const Vec3& p, const Vec3& q)
{
    return Vec3LengthSq(Vec3Sub(p, q));
}

// A vertical plane keeps the edge only when neither extra point lies farther
// from an end of the edge than the ends lie from each other.
bool VerticalKeeps(const Vec3* points, const Edge& e, int k, int l)
{
    const float span = DistSq(points[e.i], points[e.j]);
    for (int extra : {k, l})
        if (DistSq(points[extra], points[e.i]) > span || DistSq(points[extra], points[e.j]) > span)
            return false;
    return true;
}

int GroundLines(const Plane* planes, const Vec3* points, Line* lines)
{
    int count = 0;
    for (const Edge& e : kEdges) {
        const Vec3& pi = points[e.i];
        const Vec3& pj = points[e.j];
        if (pi.x == pj.x && pi.y == pj.y)
            continue;
        const Plane& pa = planes[e.a];
        const Plane& pb = planes[e.b];
        if ((pa.c < 0.0f && pb.c < 0.0f) || (pa.c > 0.0f && pb.c > 0.0f))
            continue;
        if (pa.c == 0.0f && !VerticalKeeps(points, e, e.k, e.l))
            continue;
        if (pb.c == 0.0f && !VerticalKeeps(points, e, e.m, e.n))
            continue;
        Line line{pi.y - pj.y, pj.x - pi.x, 0.0f};
        const float k = MathFastRSqrt(line.a * line.a + line.b * line.b);
        line.a *= k;
        line.b *= k;
        line.c = -(line.a * pi.x + line.b * pi.y);
        if (line.a == 0.0f)
            continue;
        // Turn the normal the way the two planes face on the ground.
        const float dx = pj.x - pi.x, dy = pj.y - pi.y;
        const bool outward = dy * (pa.a + pb.a) - dx * (pa.b + pb.b) > 0.0f;
        if (outward != (dy * line.a - dx * line.b > 0.0f))
            line = Line{-line.a, -line.b, -line.c};
        bool known = false;
        for (int i = 0; i < count && !known; ++i)
            known = lines[i].a == line.a && lines[i].b == line.b && lines[i].c == line.c;
        if (known)
            continue;
        ED_ASSERT(count < kMaxLines);
        lines[count++] = line;
    }
    return count;
}

}  // namespace

GrCullBounds* GrCullGridSpans(const Vec2& cellSize, const GrCullRows& rows, GrCullSpan* spans, GrCullBounds* bounds)
{
    const float sx = cellSize.x, sy = cellSize.y;
    ED_ASSERT(sx > 0.0f && sy > 0.0f);
    if (spans == nullptr)
        ED_ASSERT(rows.end <= rows.first && bounds != nullptr);

    const Plane* planes;
    const Vec3* points;
    GrViewGetVolume(GrViewGetCurrent(), &planes, &points);
    float minx = points[0].x, maxx = minx, miny = points[0].y, maxy = miny;
    for (int i = 1; i < 5; ++i) {
        minx = std::fmin(minx, points[i].x);
        maxx = std::fmax(maxx, points[i].x);
        miny = std::fmin(miny, points[i].y);
        maxy = std::fmax(maxy, points[i].y);
    }
    const GrCullBounds found = {MathFloorToInt(minx / sx), MathFloorToInt(miny / sy), MathCeilToInt(maxx / sx),
                                MathCeilToInt(maxy / sy)};

    if (spans != nullptr) {
        Line lines[kMaxLines];
        const int lineCount = GroundLines(planes, points, lines);
        for (int32_t r = rows.first; r < rows.end; ++r) {
            GrCullSpan& span = spans[r - rows.first];
            if (r < found.firstRow || r >= found.endRow) {
                span = GrCullSpan{0, 0};
                continue;
            }
            const float low = float(r) * sy, high = low + sy;
            float left = minx, right = maxx;
            for (int i = 0; i < lineCount; ++i) {
                const Line& line = lines[i];
                ED_ASSERT(line.a != 0.0f);
                const float y = line.b > 0.0f ? low : high;
                const float x = (-line.b * y - line.c) / line.a;
                if (line.a >= 0.0f)
                    right = std::fmin(right, x);
                else
                    left = std::fmax(left, x);
            }
            ED_ASSERT(right + 0.1f >= left);
            span = GrCullSpan{MathFloorToInt(left / sx), MathCeilToInt(right / sx)};
        }
    }
    if (bounds != nullptr)
        *bounds = found;
    return bounds;
}
