// Poly: winding-number point test and centre/radius of a polygon.
#include "Engine/Services/Poly.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"

int32_t PolyWinding(const Vec2& point, const Vec2* vertices, uint32_t edgeCount)
{
    int32_t winding = 0;
    for (uint32_t i = 0; i < edgeCount; ++i) {
        const Vec2& a = vertices[i];
        const Vec2& b = vertices[i + 1];
        // Cross product of the edge and the point, seen from a. Truncated
        // toward zero it is positive exactly when it is at least 1 and
        // negative when at most -1, which these comparisons test without
        // converting a possibly huge value.
        const float c = (point.y - a.y) * (b.x - a.x) - (b.y - a.y) * (point.x - a.x);
        if (a.y <= point.y && point.y < b.y) {
            if (c >= 1.0f)
                ++winding;
        } else if (b.y <= point.y && point.y < a.y) {
            if (c <= -1.0f)
                --winding;
        }
    }
    return winding;
}

uint32_t PolyContainsPoint(const Vec2& point, const Array* polygon)
{
    const auto* const vertices = static_cast<const TArray<Vec2>*>(polygon);
    const uint32_t edges = vertices->Count();
    // The closed copy: the vertices and the first one again (the first
    // vertex of an empty polygon asserts).
    TArray<Vec2> closed(32);
    const Vec2 first = (*vertices)[0];
    closed.Append(vertices->Data(), edges);
    closed.Add(first);
    return PolyWinding(point, closed.Data(), edges) != 0 ? 1 : 0;
}

void PolyCentreRadius(const Array* polygon, Vec2* centre, float* radiusSquared)
{
    const auto* const vertices = static_cast<const TArray<Vec2>*>(polygon);
    const uint32_t n = vertices->Count();
    ED_ASSERT(n > 0);
    Vec2 sum{0.0f, 0.0f};
    for (const Vec2& v : *vertices) {
        sum.x += v.x;
        sum.y += v.y;
    }
    const Vec2 c{sum.x / static_cast<float>(n), sum.y / static_cast<float>(n)};
    float largest = 0.0f;
    for (const Vec2& v : *vertices)
        largest = std::max(largest, (v.x - c.x) * (v.x - c.x) + (v.y - c.y) * (v.y - c.y));
    *centre = c;
    *radiusSquared = largest;
}
