// Poly: the winding test against shapely on random simple polygons, the
// truncated cross product at edges (a table), the centre and squared radius;
// and BitArray2d's rows and words.
#include "Engine/Services/BitArray2d.h"
#include "Engine/Services/Poly.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "TestSupport/KvTest.h"

namespace {

TArray<Vec2> Polygon(std::initializer_list<Vec2> points)
{
    TArray<Vec2> polygon;
    for (const Vec2& p : points)
        polygon.Add(p);
    return polygon;
}

// shapely makes random star-shaped (so simple) polygons with edges of at
// least 2 units, and random points more than 1 unit from every edge; it
// prints each polygon's vertices and, for every point, whether it contains it.
// Points whose cross product with an edge they count for is below 2 are
// left out: that band is the table's business below.
constexpr const char* kShapelyScript = R"(
import math, random
from shapely.geometry import Point, Polygon
random.seed(5)
def cross(p, a, b):
    return (p[1] - a[1]) * (b[0] - a[0]) - (b[1] - a[1]) * (p[0] - a[0])
for _ in range(40):
    while True:
        n = random.randint(3, 12)
        angles = sorted(random.uniform(0, 2 * math.pi) for _ in range(n))
        cx, cy = random.uniform(-500, 500), random.uniform(-500, 500)
        pts = []
        for a in angles:
            r = random.uniform(5, 120)
            pts.append((float('%.3f' % (cx + r * math.cos(a))), float('%.3f' % (cy + r * math.sin(a)))))
        poly = Polygon(pts)
        edges = list(zip(pts, pts[1:] + pts[:1]))
        if poly.is_valid and min(math.dist(a, b) for a, b in edges) >= 2:
            break
    print('P ' + ' '.join('%r %r' % p for p in pts))
    minx, miny, maxx, maxy = poly.bounds
    shown = 0
    while shown < 50:
        p = (float('%.3f' % random.uniform(minx - 20, maxx + 20)), float('%.3f' % random.uniform(miny - 20, maxy + 20)))
        if poly.exterior.distance(Point(p)) <= 1:
            continue
        if any(min(a[1], b[1]) <= p[1] < max(a[1], b[1]) and abs(cross(p, a, b)) < 2 for a, b in edges):
            continue
        print('Q %r %r %d' % (p[0], p[1], poly.contains(Point(p))))
        shown += 1
)";

TEST(PolyTest, ContainsAgreesWithShapely)
{
    std::istringstream lines(KvRunPython(kShapelyScript));
    std::string line;
    TArray<Vec2> polygon;
    uint32_t points = 0, inside = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "P") {
            polygon.Shrink(0);
            Vec2 v;
            while (words >> v.x >> v.y)
                polygon.Add(v);
            continue;
        }
        Vec2 p;
        uint32_t contained = 0;
        words >> p.x >> p.y >> contained;
        EXPECT_EQ(PolyContainsPoint(p, &polygon), contained) << line;
        ++points;
        inside += contained;
    }
    EXPECT_EQ(points, 2000u) << "python3 with shapely";
    EXPECT_GT(inside, 300u);
    EXPECT_LT(inside, 1700u);
}

TEST(PolyTest, WindingCountsAnEdgeOnlyAUnitOfCrossProductOff)
{
    // Counter-clockwise square 0..10; its right edge runs up, its left edge down.
    const TArray<Vec2> square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const TArray<Vec2> clockwise = Polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    // A pentagram drawn clockwise: its centre is wound twice.
    const TArray<Vec2> star = Polygon({{0, 100}, {59, -81}, {-95, 31}, {95, 31}, {-59, -81}});
    struct Case {
        const char* what;
        const TArray<Vec2>* polygon;
        Vec2 point;
        uint32_t contains;
    } cases[] = {
        {"inside", &square, {5, 5}, 1},
        {"outside", &square, {15, 5}, 0},
        {"on the left edge: only the right edge counts", &square, {0, 5}, 1},
        {"on the right edge: not counted", &square, {10, 5}, 0},
        {"half a unit inside the right edge: cross product 0.5", &square, {9.95f, 5}, 0},
        {"1.5 units of cross product inside the right edge", &square, {9.85f, 5}, 1},
        {"half a unit outside the left edge: not subtracted", &square, {-0.05f, 5}, 1},
        {"on the bottom vertex row", &square, {5, 0}, 1},
        {"on the top vertex row: half-open in y", &square, {5, 10}, 0},
        {"clockwise inside", &clockwise, {5, 5}, 1},
        {"pentagram centre", &star, {0, 0}, 1},
        {"pentagram point", &star, {0, 80}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PolyContainsPoint(c.point, c.polygon), c.contains) << c.what;

    const auto winding = [](const TArray<Vec2>& polygon, const Vec2& p) {
        TArray<Vec2> closed = polygon;
        closed.Add(polygon[0]);
        return PolyWinding(p, closed.Data(), polygon.Count());
    };
    EXPECT_EQ(winding(square, {5, 5}), 1);
    EXPECT_EQ(winding(clockwise, {5, 5}), -1);
    EXPECT_EQ(winding(star, {0, 0}), -2);
    EXPECT_EQ(winding(star, {0, 80}), -1);
}

TEST(PolyTest, CentreAndSquaredRadius)
{
    const TArray<Vec2> square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Vec2 centre{};
    float radius = 0;
    PolyCentreRadius(&square, &centre, &radius);
    EXPECT_FLOAT_EQ(centre.x, 5);
    EXPECT_FLOAT_EQ(centre.y, 5);
    EXPECT_FLOAT_EQ(radius, 50);   // the square of the distance to a corner
    const TArray<Vec2> point = Polygon({{3, -4}});
    PolyCentreRadius(&point, &centre, &radius);
    EXPECT_FLOAT_EQ(centre.x, 3);
    EXPECT_FLOAT_EQ(radius, 0);
    EXPECT_EQ(PolyContainsPoint({3, -4}, &point), 0u);
}

TEST(PolyDeathTest, EmptyPolygonAsserts)
{
    const TArray<Vec2> empty;
    Vec2 centre{};
    float radius = 0;
    KV_EXPECT_ASSERTS("Array\\.cpp", ".*", PolyContainsPoint({0, 0}, &empty));
    KV_EXPECT_ASSERTS("Poly\\.cpp", ".*", PolyCentreRadius(&empty, &centre, &radius));
}

std::vector<uint32_t> Words(BitArray2d* a, uint32_t row)
{
    const auto* words = static_cast<const TArray<uint32_t>*>(static_cast<const Array*>(BitArray2dGetRow(a, row)));
    return std::vector<uint32_t>(words->begin(), words->end());
}

TEST(BitArray2dTest, RowsAndWordsGrowZeroed)
{
    BitArray2d a;
    BitArray2dInit(&a);
    BitArray2dEnsureWords(&a, 1);   // row 0: two words
    auto* row0 = static_cast<TArray<uint32_t>*>(BitArray2dGetRow(&a, 0));
    (*row0)[0] = 0xF0F0F0F0u;
    (*row0)[1] = 7;
    BitArray2dEnsureRows(&a, 3);
    for (uint32_t row = 1; row <= 3; ++row)
        EXPECT_EQ(Words(&a, row), (std::vector<uint32_t>{0, 0})) << row;
    static_cast<TArray<uint32_t>*>(BitArray2dGetRow(&a, 2))->operator[](1) = 0x80000000u;
    BitArray2dEnsureRows(&a, 2);   // rows that exist stay as they are
    EXPECT_EQ(Words(&a, 2), (std::vector<uint32_t>{0, 0x80000000u}));

    BitArray2dEnsureWords(&a, 3);   // every row grows to 4 words, the new ones zero
    EXPECT_EQ(Words(&a, 0), (std::vector<uint32_t>{0xF0F0F0F0u, 7, 0, 0}));
    EXPECT_EQ(Words(&a, 2), (std::vector<uint32_t>{0, 0x80000000u, 0, 0}));
    EXPECT_EQ(Words(&a, 3), (std::vector<uint32_t>{0, 0, 0, 0}));
    BitArray2dEnsureWords(&a, 1);   // never shrinks
    EXPECT_EQ(Words(&a, 1).size(), 4u);
    BitArray2dEnsureRows(&a, 4);    // a later row takes row 0's count now
    EXPECT_EQ(Words(&a, 4).size(), 4u);
    BitArray2dFree(&a);             // the leak check at exit sees every row freed
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(ArrayCount(BitArray2dGetRow(&a, 0)), 0u);
}

TEST(BitArray2dDeathTest, MissingRowAsserts)
{
    KV_EXPECT_ASSERTS("BitArray2d\\.cpp", ".*", {
        BitArray2d a;
        BitArray2dInit(&a);
        BitArray2dEnsureRows(&a, 1);
        BitArray2dGetRow(&a, 2);
    });
}

}  // namespace
