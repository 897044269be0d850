// GrMatrix: the engine's one transform record and its arithmetic.
//
// A GrMatrix is a 3 x 4 float matrix (a 3 x 3 linear part and a translation
// column) with a flags word that says which kinds of transform went into it.
// Every transform-stack entry, every model transform, texture transform and
// bump-environment matrix, and the view and projection of a view snapshot is
// one. Points are column vectors: p' = M p; A x B applies B first.
//
// Invariants:
// - A product ORs the flags of its factors. Only GrMatrixIdentity (which sets
//   0) and GrMatrixStrip clear bits.
// - A matrix without GR_MATRIX_NONUNIFORM and GR_MATRIX_SHIFT is a rotation
//   times a uniform scale; only such a matrix has a fast inverse (transpose
//   divided by the squared scale) and may go through the inverse point
//   transforms.
// - Back ends get matrices in the device layout (GrMatrix4): 16 floats used
//   with row vectors, v' = v D, so D is the transpose of the matrix.
//
// Plain functions on caller-owned records: none allocates, none keeps state,
// and every operation may write over one of its own sources. Argument errors
// are assertions.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

struct GrMatrix {
    float m[3][4];    // rows; m[i][3] is the translation of row i
    uint32_t flags;   // GR_MATRIX_*
};
static_assert(sizeof(GrMatrix) == 52);

// The device layout: element [i][j] at position 4 i + j, row-vector convention.
struct GrMatrix4 {
    float m[4][4];
};
static_assert(sizeof(GrMatrix4) == 64);

// Flags: what went into a matrix.
constexpr uint32_t GR_MATRIX_ROTATION = 0x01;     // the 3 x 3 part has off-diagonal terms
constexpr uint32_t GR_MATRIX_SCALE = 0x02;        // the rows are not of unit length
constexpr uint32_t GR_MATRIX_NONUNIFORM = 0x04;   // the three axes are scaled differently
constexpr uint32_t GR_MATRIX_SHIFT = 0x08;        // the z column carries x/y terms (projective shift)
constexpr uint32_t GR_MATRIX_ORTHO = 0x10;        // an orthographic (affine) projection

// Parts of GrMatrixStrip.
constexpr uint32_t GR_STRIP_TRANSLATION = 0x01;
constexpr uint32_t GR_STRIP_ROTATION = 0x02;
constexpr uint32_t GR_STRIP_SCALE = 0x04;

// The near plane of a projection lies at w = 1/1024 of the far distance.
constexpr float GR_NEAR_FRACTION = 1.0f / 1024.0f;

// dst = identity, flags 0.
void GrMatrixIdentity(GrMatrix* dst);
// dst = src, all 13 words.
void GrMatrixCopy(GrMatrix* dst, const GrMatrix* src);
// dst = a x b, flags a | b; returns dst.
GrMatrix* GrMatrixMultiply(GrMatrix* dst, const GrMatrix* a, const GrMatrix* b);
// dst = a x R, R the rows r0, r1, r2 (three linear terms and a translation
// each); dst.flags = a.flags | flags.
void GrMatrixMultiplyRows(GrMatrix* dst, const GrMatrix* a, const Vec4& r0, const Vec4& r1, const Vec4& r2,
                          uint32_t flags);
// dst = R x b; dst.flags = flags | b.flags.
void GrMatrixPreMultiplyRows(GrMatrix* dst, const Vec4& r0, const Vec4& r1, const Vec4& r2, uint32_t flags,
                             const GrMatrix* b);
// dst = src x T(v): translation t + M3x3 v; flags copied.
void GrMatrixTranslate(GrMatrix* dst, const GrMatrix* src, const Vec3& v);
// dst = T(v) x src: translation t + v; flags copied.
void GrMatrixPreTranslate(GrMatrix* dst, const GrMatrix* src, const Vec3& v);
// In place, the fast inverse: R^T / s^2 with translation -(R^T t) / s^2, s^2
// the squared length of row 0 when GR_MATRIX_SCALE is set, else 1. Asserts
// that neither GR_MATRIX_NONUNIFORM nor GR_MATRIX_SHIFT is set. Flags kept.
void GrMatrixInvertFast(GrMatrix* m);
// In place, the general inverse by cofactors. A 3 x 3 part whose determinant
// has magnitude 1e-8 or less is singular: all twelve numbers become 0. Flags kept.
void GrMatrixInvert(GrMatrix* m);
// Removes parts (GR_STRIP_*) of a transform: ROTATION | SCALE makes the
// 3 x 3 part the identity; ROTATION alone keeps only the row lengths on the
// diagonal; SCALE alone makes each row unit length; TRANSLATION zeroes the
// translation. SCALE clears the flags SCALE and NONUNIFORM, ROTATION clears
// the flag ROTATION.
void GrMatrixStrip(GrMatrix* m, uint32_t parts);
// The largest axis scale: 1 without GR_MATRIX_SCALE, else the length of row
// 0, or with GR_MATRIX_NONUNIFORM the longest row (fast square root).
float GrMatrixMaxScale(const GrMatrix* m);
// dst = the rows r0, r1, r2, with flags derived: ROTATION when an
// off-diagonal term is not 0; SCALE when a row's squared length differs from
// 1 by more than 0.01; NONUNIFORM (with SCALE) when row 0's squared length
// differs from row 1's or row 2's by more than 0.01.
void GrMatrixFromRows(GrMatrix* dst, const Vec4& r0, const Vec4& r1, const Vec4& r2);
// dst = rows (u.x, u.y, 0, u.z), (v.x, v.y, 0, v.z), (0, 0, 1, 0): a 2-D
// transform whose translation is in the third components; flags derived as
// by GrMatrixFromRows from the 2-D rows.
void GrMatrixFrom2D(GrMatrix* dst, const Vec3& u, const Vec3& v);
// dst = the view from eye along dir (not normalised) with up: rows
// (X, -X.eye), (Y, -Y.eye), (dir, -dir.eye), X = unit(up x dir),
// Y = unit(dir x X); flags GR_MATRIX_ROTATION.
void GrMatrixLookDir(GrMatrix* dst, const Vec3& eye, const Vec3& dir, const Vec3& up);
// M p.
Vec3 GrMatrixTransformPoint(const GrMatrix* m, const Vec3& p);
// M3x3 d.
Vec3 GrMatrixTransformDirection(const GrMatrix* m, const Vec3& d);
// The fast inverse applied to a point: R^T (p - t), divided by the squared
// length of column 0 when GR_MATRIX_SCALE is set (which asserts that
// GR_MATRIX_NONUNIFORM is clear).
Vec3 GrMatrixInverseTransformPoint(const GrMatrix* m, float x, float y, float z);
// The same for a direction: R^T d, divided likewise.
Vec3 GrMatrixInverseTransformDirection(const GrMatrix* m, const Vec3& d);

// Device conversions ----------------------------------------------------------------

// Affine: D = the transpose of M with (0, 0, 0, 1) as the last column.
void GrMatrixToDevice(const GrMatrix* src, GrMatrix4* out);
// Perspective: the engine's projection (whose third row yields w = z / far)
// with a depth column that runs, after the division by w, from 0 at
// w = 1/1024 to 1 at w = 1; normalised so that D[2][3] is exactly 1.
// Asserts that the result is a perspective matrix (D[0][3] = D[1][3] = 0,
// D[3][3] = 0) and, when it must divide, that m22 is not 0.
void GrMatrixToDeviceProjection(const GrMatrix* src, GrMatrix4* out);
// 2-D texture: the translation in the third row, as (u, v, 1) expects.
void GrMatrixToDeviceTex2D(const GrMatrix* src, GrMatrix4* out);
// Bump environment: (m00, m10, m01, m11).
void GrMatrixToBumpEnv(const GrMatrix* src, float out[4]);
// The 12 numbers in row order, without the flags.
void GrMatrixCopyPacked(const GrMatrix* src, float out[12]);

// Vectors ------------------------------------------------------------------------------

// The unit normal of the plane through a, b and c: (a - b) x (c - b),
// normalised with MathFastRSqrt: a, b, c run clockwise seen from the
// normal's side (in a right-handed frame).
void Vec3PlaneNormal(Vec3* out, const Vec3& a, const Vec3& b, const Vec3& c);
// out = -v.
void Vec3Negate(const Vec3& v, Vec3* out);
