// GrBound: the extent of geometry, at once an axis-aligned box and a sphere
// around the same centre, and the tests made with it: box overlap, cone and
// ray against the sphere, view-volume culling with occluders, and the
// horizontal reach of a list of models.
//
// Invariants:
// - All zeros is the empty bound. Square roots are MathFastSqrt's.
// - A bound is consistent when radius + 1 is at least one of its half
//   extents; real numbers always are (the radius is at least the largest
//   half extent up to the square-root error), so only values that are not
//   finite numbers fail. Bounds made from points or a box must be consistent
//   (asserted); an inconsistent union is cleared instead.
// - Frustum planes face outwards (GrView.h): a point is outside a plane when
//   its value n.p + d > 0. An occluder is five planes; a point is inside it
//   when it is inside all five.
//
// Plain functions on caller-owned records; main thread only where models are
// read (GrBoundModels). Argument errors are assertions.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"

// A sphere: centre and radius (the first four floats of a GrBound; models
// keep their slot spheres in this form).
struct GrSphere {
    Vec3 centre;
    float radius;
};

struct GrBound {
    Vec3 centre;
    float radius;   // of a sphere around the centre that encloses the geometry
    Vec3 half;      // half extents: the box is centre +- half
};
static_assert(sizeof(GrBound) == 28);

// The bound's sphere.
inline GrSphere GrBoundSphere(const GrBound& bound)
{
    return GrSphere{bound.centre, bound.radius};
}

// All seven values 0.
void GrBoundClear(GrBound* bound);
// The box min..max; radius = length of the half extents.
void GrBoundFromBox(GrBound* bound, const Vec3& min, const Vec3& max);
// The box of count points (x, y, z floats at the start of each stride-byte
// element) with the radius reaching the farthest point; no points: empty.
void GrBoundFromPoints(GrBound* bound, uint32_t count, const void* first, uint32_t stride);
// The box enclosing the spheres of count (>= 1) bounds, as a bound.
void GrBoundUnion(GrBound* bound, uint32_t count, const GrBound* bounds);
// 1 when the bound's box and min..max overlap (strictly, on every axis).
uint32_t GrBoundOverlapsBox(const GrBound* bound, const Vec3& min, const Vec3& max);
// 1 when the sphere touches the cone from apex along the unit axis whose
// radius grows by slope per unit of distance.
uint32_t GrBoundTouchesCone(const GrSphere& sphere, const Vec3& apex, const Vec3& axis, float slope);
// The distance along the ray from origin (unit direction) where it enters
// the sphere: 0 from inside, +infinity when it misses.
float GrBoundRayEntry(const GrSphere& sphere, const Vec3& origin, const Vec3& direction);
// 1 when the bound may be visible in the frustum (5 planes, the far plane
// last, length from near to far plane) and lies wholly inside none of the
// occluders (5 planes each); then depthKey = the distance of its near side
// from the near plane as a fraction of the length, mapped to 1/1024 (near
// plane) .. 1 (far plane).
uint32_t GrBoundCull(const GrBound* bound, const Plane* planes, float length, uint32_t occluderCount,
                     const Plane* occluders, float* depthKey);
// The vertical cylinder around (x, y) that holds every slot sphere of the
// models: reach = the largest horizontal distance to a sphere's far side,
// zRange = [lowest bottom, highest top]; reach 0 and [+inf, -inf] when no
// sphere has a radius.
void GrBoundModels(uint32_t count, const HGrModel* models, float x, float y, float* reach, float zRange[2]);
// The same over given spheres, growing reach and zRange.
void GrBoundAddReach(uint32_t count, const GrSphere* spheres, float x, float y, float* reach, float zRange[2]);
