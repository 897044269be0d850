// GrGeo: ray, cone and cylinder casts against geosets.
//
// Every cast works in the ray frame: the look-along matrix of the origin and
// the direction (GrMatrixLookDir with an auxiliary axis that is never
// parallel to the direction), in which the cast runs along +z from the
// origin and z is the distance (in units of the direction's length). The
// active vertices are transformed into it once per cast, and each gets a
// code byte: 1/2 outside on -x/+x, 4/8 on -y/+y, 16 behind the origin, 32
// beyond the running nearest distance. A triangle whose three codes share a
// bit cannot be touched and is skipped before any arithmetic on it, and the
// cast ends at once when all vertices share one. Of the rest only triangles
// that face the origin ((C - B) x (A - B) with z <= 0 in the frame) are
// tested.
//
// The two scratch arrays (frame positions and codes) are shared by all
// casts and only grow.

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTrans.h"

namespace {

enum class Shape { Ray, Cone, Cylinder };

constexpr uint8_t kUntouchable = 0x3F;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Scratch {
    TArray<Vec3> positions{64};
    TArray<uint8_t> codes{256};
};

Scratch& TheScratch()
{
    static Scratch scratch;
    return scratch;
}

Vec3 Load3(const uint8_t* p)
{
    Vec3 v;
    std::memcpy(&v, p, 12);
    return v;
}

float Min3(float a, float b, float c)
{
    const float m = a < b ? a : b;
    return m < c ? m : c;
}

// The side bits of a point (x, y) against the square |x|, |y| <= half.
uint8_t SquareBits(float x, float y, float half)
{
    return uint8_t((x < -half ? 1 : 0) | (x > half ? 2 : 0) | (y < -half ? 4 : 0) | (y > half ? 8 : 0));
}

// The quadrant bits of a point: 1 or 2 by the sign of x, 4 or 8 by y.
uint8_t QuadrantBits(float x, float y)
{
    return uint8_t((x < 0.0f ? 1 : 2) | (y < 0.0f ? 4 : 8));
}

uint8_t Code(Shape shape, float param, const Vec3& p, float nearest)
{
    switch (shape) {
    case Shape::Ray:
        if (p.z < 0.0f)
            return uint8_t(16 | QuadrantBits(p.x, p.y));
        return uint8_t(QuadrantBits(p.x, p.y) | (p.z > nearest ? 32 : 0));
    case Shape::Cone:
        if (p.z <= 0.0f)
            return uint8_t(16 | QuadrantBits(p.x, p.y));
        return uint8_t(SquareBits(p.x, p.y, param * p.z) | (p.z > nearest ? 32 : 0));
    case Shape::Cylinder:
        if (p.z < 0.0f)
            return uint8_t(16 | SquareBits(p.x, p.y, param));
        return uint8_t(SquareBits(p.x, p.y, param) | (p.z > nearest ? 32 : 0));
    }
    return 0;
}

bool InsideSolid(Shape shape, float param, const Vec3& p)
{
    const float r2 = p.x * p.x + p.y * p.y;
    if (shape == Shape::Cone)
        return r2 <= (param * p.z) * (param * p.z);
    return r2 <= param * param;
}

// z of (b - a) x (p - a): <= 0 when p lies on the inner side of edge a->b
// seen along z.
float EdgeSide(const Vec3& a, const Vec3& b, const Vec3& p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

Vec3 PlaneNormal(const Vec3& a, const Vec3& b, const Vec3& c)
{
    Vec3 n;
    Vec3Normalize(&n, Vec3Cross(Vec3Sub(c, b), Vec3Sub(a, b)));
    return n;
}

// The ray (the frame's +z axis) against a triangle.
void RayTriangle(const Vec3& a, const Vec3& b, const Vec3& c, float* nearest)
{
    if (a.x * b.y - a.y * b.x > 0.0f || b.x * c.y - b.y * c.x > 0.0f || c.x * a.y - c.y * a.x > 0.0f)
        return;
    const Vec3 n = PlaneNormal(a, b, c);
    // Seen edge-on, the triangle is met at its nearest corner.
    const float t = n.z != 0.0f ? Vec3Dot(n, a) / n.z : Min3(a.z, b.z, c.z);
    if (t < *nearest)
        *nearest = t;
}

// The cone or cylinder against the edge from p along q: the smallest z of
// the part of the edge inside the solid, from the roots of the solid's
// quadratic in the edge parameter.
void SolidEdge(Shape shape, float param, const Vec3& p, const Vec3& q, float* nearest)
{
    float alpha, beta, gamma;
    if (shape == Shape::Cone) {
        const float s2 = param * param;
        alpha = q.x * q.x + q.y * q.y - s2 * q.z * q.z;
        beta = 2.0f * (p.x * q.x + p.y * q.y - s2 * p.z * q.z);
        gamma = p.x * p.x + p.y * p.y - s2 * p.z * p.z;
    } else {
        alpha = q.x * q.x + q.y * q.y;
        beta = 2.0f * (p.x * q.x + p.y * q.y);
        gamma = p.x * p.x + p.y * p.y - param * param;
    }
    const float d = beta * beta - 4.0f * alpha * gamma;
    if (d < 0.0f)
        return;
    float z;
    if (shape == Shape::Cylinder && alpha == 0.0f) {
        // An edge parallel to the axis: its lower end, whatever its distance.
        z = p.z + (q.z < 0.0f ? q.z : 0.0f);
    } else {
        float t1, t2;
        if (alpha != 0.0f) {
            const float root = std::sqrt(d);
            t1 = (-beta - root) / (2.0f * alpha);
            t2 = (root - beta) / (2.0f * alpha);
            if (t1 > t2) {
                const float swap = t1;
                t1 = t2;
                t2 = swap;
            }
        } else {
            // A cone edge along a generator: one root, in the stable form.
            const float sigma = beta > 0.0f ? -std::sqrt(d) : std::sqrt(d);
            if (sigma - beta == 0.0f)
                return;
            t1 = t2 = 2.0f * gamma / (sigma - beta);
        }
        const bool in1 = t1 >= 0.0f && t1 <= 1.0f;
        const bool in2 = t2 >= 0.0f && t2 <= 1.0f;
        if (in1 && in2)
            z = q.z > 0.0f ? p.z + q.z * t1 : p.z + q.z * t2;
        else if (in1)
            z = q.z >= 0.0f ? p.z + q.z * t1 : p.z + q.z;
        else if (in2)
            z = q.z >= 0.0f ? p.z : p.z + q.z * t2;
        else
            return;
    }
    if (z < *nearest)
        *nearest = z;
}

// The cone or cylinder against a triangle: its lowest corner when all three
// are inside; else the lowest point of the triangle's plane on the solid
// when the triangle holds it; else the lowest point of its edges inside.
void SolidTriangle(Shape shape, float param, const Vec3& a, const Vec3& b, const Vec3& c, float* nearest)
{
    const float lowest = Min3(a.z, b.z, c.z);
    if (lowest >= *nearest)
        return;
    if (InsideSolid(shape, param, a) && InsideSolid(shape, param, b) && InsideSolid(shape, param, c)) {
        *nearest = lowest;
        return;
    }
    const Vec3 n = PlaneNormal(a, b, c);
    const float e = -Vec3Dot(n, a);
    if (n.z != 0.0f) {
        const float k = std::sqrt(n.x * n.x + n.y * n.y);
        Vec3 contact{0.0f, 0.0f, -e * n.z};
        if (k != 0.0f) {
            if (shape == Shape::Cone) {
                const float z0 = -e / n.z;
                const float g = k / n.z;
                const float rho = param * z0 / (1.0f - param * g);
                contact = Vec3{-n.x * rho / k, -n.y * rho / k, g * rho + z0};
            } else {
                contact.x = -n.x * param / k;
                contact.y = -n.y * param / k;
                contact.z = -(n.x * contact.x + n.y * contact.y + e) / n.z;
            }
        }
        if (contact.z >= *nearest)
            return;
        if (EdgeSide(a, b, contact) <= 0.0f && EdgeSide(b, c, contact) <= 0.0f && EdgeSide(c, a, contact) <= 0.0f) {
            *nearest = contact.z;
            return;
        }
    }
    SolidEdge(shape, param, a, Vec3Sub(b, a), nearest);
    SolidEdge(shape, param, b, Vec3Sub(c, b), nearest);
    SolidEdge(shape, param, c, Vec3Sub(a, c), nearest);
}

void TestTriangle(Shape shape, float param, const Vec3& a, const Vec3& b, const Vec3& c, float* nearest)
{
    if (shape == Shape::Ray)
        RayTriangle(a, b, c, nearest);
    else
        SolidTriangle(shape, param, a, b, c, nearest);
}

// The common frame of every cast. With positions set, the untransformed
// corners of every touched triangle are appended to it (each triangle with
// its own nearest distance of +infinity) and nearest is not used.
uint32_t Cast(const CGrGeoset* geoset, const GrMatrix* matrices, bool perPalette, const Vec3& origin,
              const Vec3& direction, Shape shape, float param, float* nearest, TArray<Vec3>* positions)
{
    ED_ASSERT(geoset != nullptr && matrices != nullptr);
    ED_ASSERT(positions != nullptr || nearest != nullptr);
    const float limit = positions != nullptr ? kInfinity : *nearest;

    GrMatrix frame;
    const Vec3 aux = std::fabs(direction.y) > std::fabs(direction.x) ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
    GrMatrixLookDir(&frame, origin, direction, aux);

    // The active vertices in the frame, palette by palette.
    Scratch& scratch = TheScratch();
    const uint32_t active = geoset->activeVertexCount;
    scratch.positions.Grow(active, active);
    scratch.codes.Grow(active, active);
    const uint32_t stride = geoset->vertexSize;
    const uint8_t* vertex = geoset->vertices->bytes.Data();
    uint32_t done = 0;
    uint8_t shared = 0xFF;
    for (uint32_t i = 0; i < geoset->activePaletteCount && done < active; ++i) {
        const uint32_t left = active - done;
        const uint32_t take = geoset->paletteVertexCounts[i] < left ? geoset->paletteVertexCounts[i] : left;
        GrMatrix m;
        GrMatrixMultiply(&m, &frame, perPalette ? &matrices[i] : matrices);
        for (uint32_t j = 0; j < take; ++j, ++done, vertex += stride) {
            const Vec3 p = GrMatrixTransformPoint(&m, Load3(vertex));
            scratch.positions[done] = p;
            scratch.codes[done] = Code(shape, param, p, limit);
            shared &= scratch.codes[done];
        }
    }
    if (shared != 0)
        return 0;

    const Vec3* const at = scratch.positions.Data();
    const uint8_t* const codes = scratch.codes.Data();
    const uint16_t* const indices = geoset->indices.Data();
    const uint32_t triangles = geoset->indices.Count() / 3;
    const float before = nearest != nullptr ? *nearest : kInfinity;
    for (uint32_t t = 0; t < triangles; ++t) {
        const uint16_t i0 = indices[3 * t], i1 = indices[3 * t + 1], i2 = indices[3 * t + 2];
        if (codes[i0] & codes[i1] & codes[i2] & kUntouchable)
            continue;
        const Vec3& a = at[i0];
        const Vec3& b = at[i1];
        const Vec3& c = at[i2];
        if ((c.x - b.x) * (a.y - b.y) - (c.y - b.y) * (a.x - b.x) > 0.0f)
            continue;
        if (positions == nullptr) {
            TestTriangle(shape, param, a, b, c, nearest);
            continue;
        }
        float own = kInfinity;
        TestTriangle(shape, param, a, b, c, &own);
        if (own != kInfinity) {
            const uint8_t* const bytes = geoset->vertices->bytes.Data();
            for (const uint16_t index : {i0, i1, i2})
                positions->Add(Load3(bytes + size_t(index) * stride));
        }
    }
    return nearest != nullptr && *nearest < before ? 1 : 0;
}

// The handle forms: one matrix, the top of the model stack; a cone or
// cylinder of size 0 is the ray.
uint32_t CastAtHandle(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, Shape shape, float param,
                      float* nearest)
{
    const CGrGeoset* const object = GrGeosetFromHandle(geoset);
    return Cast(object, GrTransGetTop(GR_STACK_MODEL), false, origin, direction,
                param == 0.0f ? Shape::Ray : shape, param, nearest, nullptr);
}

}  // namespace

uint32_t GrGeosetRayCast(const CGrGeoset* geoset, const GrMatrix* matrices, uint32_t perPalette, const Vec3& origin,
                         const Vec3& direction, float* nearest)
{
    return Cast(geoset, matrices, perPalette != 0, origin, direction, Shape::Ray, 0.0f, nearest, nullptr);
}

uint32_t GrGeosetConeCast(const CGrGeoset* geoset, const GrMatrix* matrices, const Vec3& origin,
                          const Vec3& direction, float slope, float* nearest)
{
    if (slope == 0.0f)
        return GrGeosetRayCast(geoset, matrices, 1, origin, direction, nearest);
    return Cast(geoset, matrices, true, origin, direction, Shape::Cone, slope, nearest, nullptr);
}

uint32_t GrGeosetCastCone(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, float slope, float* nearest)
{
    return CastAtHandle(geoset, origin, direction, Shape::Cone, slope, nearest);
}

uint32_t GrGeosetCastCylinder(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, float radius,
                              float* nearest)
{
    return CastAtHandle(geoset, origin, direction, Shape::Cylinder, radius, nearest);
}

void GrGeosetCollectHits(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, float radius,
                         TArray<Vec3>* positions)
{
    ED_ASSERT(positions != nullptr);
    const CGrGeoset* const object = GrGeosetFromHandle(geoset);
    const Shape shape = radius == 0.0f ? Shape::Ray : Shape::Cylinder;
    Cast(object, GrTransGetTop(GR_STACK_MODEL), false, origin, direction, shape, radius, nullptr, positions);
}
