// GrTrans: the engine's five transform stacks.
//
// All transforms are set up on process-wide matrix stacks in the manner of a
// fixed-function pipeline: reset a stack to the identity, multiply
// translations, rotations, scales and projections onto it, push and pop
// levels, and hand the current matrix to whoever consumes it.
//
//   stack 0  GR_STACK_PROJECTION  frustum, perspective, orthographic, remapping
//   stack 1  GR_STACK_VIEW        camera placement (usually by look-at)
//   stack 2  GR_STACK_MODEL       world placement of a model's transform slots
//   stack 3  GR_STACK_TEXTURE     texture coordinates
//   stack 4  GR_STACK_BUMP        bump-environment 2 x 2 matrices
//
// Invariants:
// - Each stack has 96 entries and up to 29 open levels; saved[depth] is the
//   index of the level start (the top at the push that opened the level).
//   Multiplying operations write a new entry above the top, so the level
//   start is never disturbed; translation and stripping work in place, after
//   copying the top when it is the level start.
// - A sixth, internal stack mirrors stack 0 level for level and always holds
//   the inverse of stack 0's top (except after GrTransLoad or GrTransStrip
//   on stack 0, which change stack 0 alone or both without inverting); it is
//   what unprojection, screen rays and view snapshots use.
// - Every operation that changes stack 0 or 1, except GrTransLoad, drops the
//   current view snapshot (GrView.h).
//
// Main thread only; the stacks are unguarded. Argument errors, overflow and
// transforms a stack does not allow are assertions.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTypes.h"

constexpr uint32_t GR_STACK_PROJECTION = 0;
constexpr uint32_t GR_STACK_VIEW = 1;
constexpr uint32_t GR_STACK_MODEL = 2;
constexpr uint32_t GR_STACK_TEXTURE = 3;
constexpr uint32_t GR_STACK_BUMP = 4;
constexpr uint32_t GR_STACKS = 5;

// Entries and levels of one stack.
constexpr uint32_t GR_STACK_ENTRIES = 96;
constexpr uint32_t GR_STACK_LEVELS = 30;

// Level operations ------------------------------------------------------------------

// The identity as the entry above the level start.
void GrTransIdentity(uint32_t s);
// A copy of matrix as the entry above the level start; neither drops the
// view snapshot nor touches the inverse projection (for stack 2).
void GrTransLoad(uint32_t s, const GrMatrix* matrix);
// The current matrix.
const GrMatrix* GrTransGetTop(uint32_t s);
// Opens a level that starts at the current top (at most 29 open).
void GrTransPush(uint32_t s);
// Leaves n (1..depth) levels; the top at the push that opened the outermost
// of them is current again.
void GrTransPop(uint32_t s, uint32_t n);
// A push, then n (<= depth) levels back: the top becomes the level start n
// levels out. With n = 1 the stack returns to the start of the current level.
void GrTransRewind(uint32_t s, uint32_t n);

// Multiplying operations (top = top x M) ---------------------------------------------

// In place: t += M3x3 v (copying the level start first).
void GrTransTranslate(uint32_t s, const Vec3& v);
// A rotation by angle (radians) about a unit axis (squared length within
// 0.02 of 1); flags GR_MATRIX_ROTATION.
void GrTransRotate(uint32_t s, const Vec3& axis, float angle);
// diag(k, k, k). Not on stack 1; outside stack 3, 0 < k < 10000.
void GrTransScaleUniform(uint32_t s, float k);
// diag(x, y, z), non-uniform when (y - z)^2 + (x - y)^2 >= 0.0001. Not on
// stack 1; outside stacks 3 and 4 every factor > 0.
void GrTransScale(uint32_t s, float x, float y, float z);
// Rows (sx, 0, 0, ox), (0, sy, 0, oy), (0, 0, sz, oz); flags as
// GrTransScale. Not on stack 1; outside stack 3 every factor > 0.
void GrTransScaleTranslate(uint32_t s, const Vec3& scale, const Vec3& offset);
// The rows r0, r1, r2 (an orthonormal axis and an offset each).
void GrTransLoadAxes(uint32_t s, const Vec4& r0, const Vec4& r1, const Vec4& r2);
// The view from eye towards target with a unit up vector (length within
// 0.01 of 1): view space has x right, y up and z forward.
void GrTransLookAt(uint32_t s, const Vec3& eye, const Vec3& target, const Vec3& up);
// The projection whose view window at distance d (also the far distance) is
// the rectangle x0..x1, y0..y1; its third row gives w = z / d. Not on stack 1.
void GrTransFrustum(uint32_t s, const GrRectF* rect, float d);
// A frustum whose diagonal field of view is fov (radians), shaped like the
// default device's render target (width/height of state values 10 and 11).
void GrTransPerspective(uint32_t s, float fov, float d);
// The orthographic projection of the rectangle with depth z; flags 0x16.
void GrTransOrtho(uint32_t s, const GrRectF* rect, float z);
// Maps rectangle a onto rectangle b with extra factors k and offset o;
// projective: the shift is applied before the division by w. Not on stack 1.
void GrTransRemapRect(uint32_t s, const GrRectF* a, const GrRectF* b, const Vec2& offset, const Vec2& factors,
                      uint32_t projective);
// GrMatrixStrip of the top in place (copying the level start first); on
// stack 0 the same parts are stripped from the inverse projection.
void GrTransStrip(uint32_t s, uint32_t parts);
// top = top x inverse(top of stack 1), by the fast inverse.
void GrTransMultiplyInverseView(uint32_t s);
// Leaves one level and multiplies the inverse of what it held onto the level
// start: a level opened right after an identity ends holding the inverse of
// everything multiplied inside it.
void GrTransPopInverse(uint32_t s);

// Reading -----------------------------------------------------------------------------

// (m22/m00, m22/m11) of the projection: for a frustum, the half-width and
// half-height of the view window at distance 1.
Vec2 GrTransGetProjectionScale();
// In place: p = M p with M the top of stack s; inverse on stacks 1-4: the
// fast inverse; inverse on stack 0: the inverse projection.
void GrTransTransformPoints(uint32_t s, uint32_t inverse, uint32_t count, Vec3* points);
// The same without translation.
void GrTransTransformDirections(uint32_t s, uint32_t inverse, uint32_t count, Vec3* directions);
// Each row vector v becomes v D, D the device form of the projection.
void GrTransTransformVec4(uint32_t count, Vec4* vectors);
// The world point on the view ray through projected (x, y): on the far
// plane when far is set, else on the near plane.
void GrTransUnproject(Vec3* result, uint32_t far, float x, float y);
// The unit world direction of the view ray through projected (x, y).
void GrTransScreenRay(Vec3* result, float x, float y);
// Sets the occluder volumes of the current view snapshot from count quads of
// four points each (GrView.h); 0 removes them.
void GrTransSetOccluders(uint32_t count, const Vec3* quads);

// The engine's side ----------------------------------------------------------------------

// The top of the inverse projection stack (the inverse of stack 0's top).
const GrMatrix* GrTransGetInverseProjection();
// The number of open levels of stack s (0..5; 5 is the inverse projection).
uint32_t GrTransGetDepth(uint32_t s);
// The index of the current top of stack s (0..5).
uint32_t GrTransGetTopIndex(uint32_t s);
// Entry index (< 96) of stack s (0..5).
const GrMatrix* GrTransGetEntry(uint32_t s, uint32_t index);
