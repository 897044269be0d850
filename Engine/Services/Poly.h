// Poly: point-in-polygon by winding number, and a polygon's centre and
// squared radius, for the environment volumes' outlines. A polygon is an
// Array of Vec2 vertices (at least one), closed implicitly.
//
// The winding test counts an edge only when the point lies at least one unit
// of cross product off the edge's line (the cross product is truncated toward
// zero): a point on an edge line, or nearly on it, is not counted by that
// edge.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

struct Array;

// Winding number of point about the closed path vertices[0..edgeCount], where
// vertices[edgeCount] repeats vertices[0].
int32_t PolyWinding(const Vec2& point, const Vec2* vertices, uint32_t edgeCount);
// 1 when the point lies inside the polygon (winding number not 0), else 0.
// An empty polygon asserts.
uint32_t PolyContainsPoint(const Vec2& point, const Array* polygon);
// The mean of the vertices, and the largest squared distance of a vertex from
// it (the square of the radius). An empty polygon asserts.
void PolyCentreRadius(const Array* polygon, Vec2* centre, float* radiusSquared);
