// GrBound: box-and-sphere bounds and the culling test of the view volume.

#include "Engine/Gr/GrBound.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Engine/Gr/grint.h"

namespace {

// Computes bounds that are a box and a sphere about one centre, and tests them against boxes,
// cones, rays and planes. The builders find the box first, then a radius for it, and finish with
// the Consistent check. Culling tries the cheap sphere first and turns to the box where the sphere
// alone cannot decide. The model functions gather slot spheres into a cylinder that grows from
// call to call.
bool Consistent(const GrBound* b)
{
    // A NaN radius makes all three comparisons false, and so do three NaN extents.
    const float r = b->radius + 1.0f;
    return r >= b->half.x || r >= b->half.y || r >= b->half.z;
}

float Value(const Plane& p, const Vec3& v)
{
    return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}

// The smaller and the larger of two values; a value that is not a number
// wins, so that it reaches the consistency check.
float Lower(float a, float b)
{
    // When b is NaN the comparison fails and b is returned; a NaN in a needs the explicit test.
    return a < b || std::isnan(a) ? a : b;
}

float Higher(float a, float b)
{
    return a > b || std::isnan(a) ? a : b;
}

float Length(const Vec3& v)
{
    return MathFastSqrt(Vec3LengthSq(v));
}

// How far the point lies ahead of the origin along the unit axis (0 when
// behind), and in w its offset from the axis (from the origin when behind).
float AlongAxis(const Vec3& point, const Vec3& origin, const Vec3& axis, Vec3* w)
{
    *w = Vec3Sub(point, origin);
    const float e = Vec3Dot(*w, axis);
    if (e <= 0.0f)
        return 0.0f;
    *w = Vec3Sub(*w, Vec3Scale(axis, e));
    // Point (3, 4, 0) seen from the origin along x gives 3, with w = (0, 4, 0).
    return e;
}

// The value of the box corner farthest inside the plane.
float InnerCorner(const Plane& p, const GrBound* b)
{
    // Taking the low side where the normal is positive gives the box's smallest plane value. If
    // even that is above 0, the whole box is outside.
    const Vec3 corner{p.a > 0.0f ? b->centre.x - b->half.x : b->centre.x + b->half.x,
                      p.b > 0.0f ? b->centre.y - b->half.y : b->centre.y + b->half.y,
                      p.c > 0.0f ? b->centre.z - b->half.z : b->centre.z + b->half.z};
    return Value(p, corner);
}

}  // namespace

void GrBoundClear(GrBound* bound)
{
    *bound = GrBound{};
}

void GrBoundFromBox(GrBound* bound, const Vec3& min, const Vec3& max)
{
    bound->centre = Vec3Scale(Vec3Add(min, max), 0.5f);
    bound->half = Vec3Scale(Vec3Sub(max, min), 0.5f);
    // Half extents (1, 2, 2) give radius 3, the distance to a corner.
    bound->radius = Length(bound->half);
    ED_ASSERT(Consistent(bound));
}

void GrBoundFromPoints(GrBound* bound, uint32_t count, const void* first, uint32_t stride)
{
    // Must come before at(0), which reads the first element.
    if (count == 0) {
        GrBoundClear(bound);
        return;
    }
    const auto* const bytes = static_cast<const uint8_t*>(first);
    auto at = [bytes, stride](uint32_t i) {
        Vec3 p;
        // Copying bytes lets the points sit at any alignment, and size_t keeps the offset from
        // wrapping at 32 bits.
        std::memcpy(&p, bytes + size_t(i) * stride, sizeof p);
        return p;
    };
    Vec3 lo = at(0), hi = lo;
    for (uint32_t i = 1; i < count; ++i) {
        const Vec3 p = at(i);
        const float v[3] = {p.x, p.y, p.z};
        float* const l[3] = {&lo.x, &lo.y, &lo.z};
        float* const h[3] = {&hi.x, &hi.y, &hi.z};
        for (int k = 0; k < 3; ++k) {
            // The else is enough because lo and hi start at the same point, so no value can be
            // below one and above the other.
            if (v[k] < *l[k])
                *l[k] = v[k];
            else if (v[k] > *h[k])
                *h[k] = v[k];
        }
    }
    bound->centre = Vec3Scale(Vec3Add(lo, hi), 0.5f);
    bound->half = Vec3Sub(hi, bound->centre);
    float farthest = 0.0f;
    // Measuring the points instead of the box corner gives a tighter sphere: (1,0,0), (-1,0,0),
    // (0,1,0) and (0,-1,0) give radius 1, not 1.41.
    for (uint32_t i = 0; i < count; ++i)
        farthest = std::fmax(farthest, Vec3LengthSq(Vec3Sub(at(i), bound->centre)));
    bound->radius = farthest > 0.0f ? MathFastSqrt(farthest) : 0.0f;
    ED_ASSERT(Consistent(bound));
}

void GrBoundUnion(GrBound* bound, uint32_t count, const GrBound* bounds)
{
    ED_ASSERT(count >= 1);
    // The spheres are joined, not the boxes, so a single bound of radius 1 comes out with half
    // extents of 1 and radius 1.73. An empty bound counts as a point at the origin.
    Vec3 lo = Vec3Sub(bounds[0].centre, Vec3{bounds[0].radius, bounds[0].radius, bounds[0].radius});
    Vec3 hi = Vec3Add(bounds[0].centre, Vec3{bounds[0].radius, bounds[0].radius, bounds[0].radius});
    for (uint32_t i = 1; i < count; ++i) {
        const GrBound& b = bounds[i];
        lo = Vec3{Lower(lo.x, b.centre.x - b.radius), Lower(lo.y, b.centre.y - b.radius),
                  Lower(lo.z, b.centre.z - b.radius)};
        hi = Vec3{Higher(hi.x, b.centre.x + b.radius), Higher(hi.y, b.centre.y + b.radius),
                  Higher(hi.z, b.centre.z + b.radius)};
    }
    // All inputs have been read by now, so bound may be one of the elements of bounds.
    bound->centre = Vec3Scale(Vec3Add(lo, hi), 0.5f);
    bound->half = Vec3Sub(hi, bound->centre);
    bound->radius = Length(bound->half);
    if (!Consistent(bound))
        GrBoundClear(bound);
}

uint32_t GrBoundOverlapsBox(const GrBound* bound, const Vec3& min, const Vec3& max)
{
    const float c[3] = {bound->centre.x, bound->centre.y, bound->centre.z};
    const float h[3] = {bound->half.x, bound->half.y, bound->half.z};
    const float lo[3] = {min.x, min.y, min.z};
    const float hi[3] = {max.x, max.y, max.z};
    // The larger low edge must lie below the smaller high edge. Boxes that only touch do not
    // overlap, nor does a bound with no thickness on some axis.
    for (int k = 0; k < 3; ++k)
        if (!(std::fmax(c[k] - h[k], lo[k]) < std::fmin(c[k] + h[k], hi[k])))
            return 0;
    return 1;
}

uint32_t GrBoundTouchesCone(const GrSphere& sphere, const Vec3& apex, const Vec3& axis, float slope)
{
    Vec3 w;
    const float e = AlongAxis(sphere.centre, apex, axis, &w);
    // e * slope is the cone's radius at the sphere's depth. Behind the apex e is 0 and w runs from
    // the apex, so the sphere must reach the apex itself.
    return e * slope + sphere.radius >= Length(w) ? 1 : 0;
}

float GrBoundRayEntry(const GrSphere& sphere, const Vec3& origin, const Vec3& direction)
{
    Vec3 w;
    const float e = AlongAxis(sphere.centre, origin, direction, &w);
    const float r2 = sphere.radius * sphere.radius;
    const float w2 = Vec3LengthSq(w);
    if (w2 > r2)
        return std::numeric_limits<float>::infinity();
    const float inside = r2 - w2;
    // Radius 5, centre 10 ahead and 3 off the ray: half the chord is 4, so the entry is at 6. An
    // origin inside the sphere gives 0.
    return std::fmax(0.0f, e - (inside > 0.0f ? MathFastSqrt(inside) : 0.0f));
}

uint32_t GrBoundCull(const GrBound* bound, const Plane* planes, float length, uint32_t occluderCount,
                     const Plane* occluders, float* depthKey)
{
    const float r = bound->radius;
    // The box holds a ball of radius m, so a centre no more than m outside a plane means the box
    // still reaches it and needs no corner test. This relies on unit plane normals.
    const float m = std::fmin(bound->half.x, std::fmin(bound->half.y, bound->half.z));
    ED_ASSERT(r >= m);
    const Vec3& c = bound->centre;
    bool marked[5] = {};

    // Wholly beyond the far plane or wholly before the near plane.
    const float d4 = Value(planes[4], c);
    // There is no near plane in the array; it is the far plane moved back by length.
    if (d4 < -length - r || d4 > r)
        return 0;
    marked[4] = d4 > m;
    // Opposite sides: a sphere wholly inside one side can only leave through
    // the opposite one.
    for (int side = 0; side < 2; ++side) {
        const float d = Value(planes[side], c);
        if (d > r)
            return 0;
        // With r 2 and m 1, d = 3 culls, 1.5 marks the side for the corner test, 0.5 passes, and
        // -3 goes on to the opposite side.
        if (d >= -r) {
            marked[side] = d > m;
        } else {
            const float opposite = Value(planes[side + 2], c);
            if (opposite > r)
                return 0;
            marked[side + 2] = opposite > m;
        }
    }
    // The box where the sphere pokes out.
    for (int i = 0; i < 5; ++i)
        if (marked[i] && InnerCorner(planes[i], bound) > 0.0f)
            return 0;
    for (uint32_t o = 0; o < occluderCount; ++o) {
        const Plane* const volume = occluders + 5 * o;
        bool hidden = true;
        // One occluder must hide the whole sphere by itself; two that cover half each do not
        // count.
        for (int i = 0; i < 5 && hidden; ++i)
            hidden = Value(volume[i], c) <= -r;
        if (hidden)
            return 0;
    }
    *depthKey = ((d4 + length - r) * 0.9990234375f) / length + 0.0009765625f;
    // depthKey is written on this path alone and is not clamped: a sphere that crosses the near
    // plane can get a key below 1/1024, even a negative one.
    return 1;
}

void GrBoundAddReach(uint32_t count, const GrSphere* spheres, float x, float y, float* reach, float zRange[2])
{
    for (uint32_t i = 0; i < count; ++i) {
        const GrSphere& s = spheres[i];
        // A sphere without radius must not widen the range, or models with none would lose the
        // empty result.
        if (s.radius == 0.0f)
            continue;
        const float dx = s.centre.x - x, dy = s.centre.y - y;
        const float d2 = dx * dx + dy * dy;
        const float distance = d2 > 0.0f ? MathFastSqrt(d2) : 0.0f;
        *reach = std::fmax(*reach, distance + s.radius);
        zRange[0] = std::fmin(zRange[0], s.centre.z - s.radius);
        zRange[1] = std::fmax(zRange[1], s.centre.z + s.radius);
    }
}

void GrBoundModels(uint32_t count, const HGrModel* models, float x, float y, float* reach, float zRange[2])
{
    *reach = 0.0f;
    // The inverted range lets the first sphere replace both ends.
    zRange[0] = std::numeric_limits<float>::infinity();
    zRange[1] = -std::numeric_limits<float>::infinity();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t spheres = 0;
        const GrSphere* const slots = GrModelGetSlotSpheres(models[i], &spheres);
        GrBoundAddReach(spheres, slots, x, y, reach, zRange);
    }
}
