// GrMatrix: the 3 x 4 transform record, its products, inverses and the
// conversions into the back ends' 4 x 4 layout. Every operation is written
// out element by element over the 3 x 4 storage and computes into a local
// record first, so a destination may be one of its sources.

#include "Engine/Gr/GrMatrix.h"

#include <cmath>

#include "Base/rtl/Ed.h"

namespace {

// 1e-8 as the float the inverse compares with.
constexpr double kSingular = double(1e-8f);
// 1024/1023: stretches depth so that the near plane (w = 1/1024) maps to 0.
constexpr float kDepthStretch = 1024.0f / 1023.0f;

// Only the 3 x 3 part counts; the translation in column 3 is left out. For a rotation scaled by s
// the result is s * s.
float RowLengthSq(const GrMatrix* m, int row)
{
    return m->m[row][0] * m->m[row][0] + m->m[row][1] * m->m[row][1] + m->m[row][2] * m->m[row][2];
}

// Column 0 stands for all three: under a uniform scale each column has the same squared length.
float ColumnLengthSq(const GrMatrix* m)
{
    return m->m[0][0] * m->m[0][0] + m->m[1][0] * m->m[1][0] + m->m[2][0] * m->m[2][0];
}

// dst = a x b for two 3 x 4 affine matrices (numbers only).
void Product(GrMatrix* dst, const float a[3][4], const float b[3][4])
{
    GrMatrix r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        // The fourth row of b is implied as 0 0 0 1, so a's translation enters column 3 alone.
        // With a scaling by 2 and moving by 5, and b moving by 3, the result moves by 2 * 3 + 5 =
        // 11.
        r.m[i][3] += a[i][3];
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            dst->m[i][j] = r.m[i][j];
}

void RowsToArray(float out[3][4], const Vec4& r0, const Vec4& r1, const Vec4& r2)
{
    const Vec4* rows[3] = {&r0, &r1, &r2};
    for (int i = 0; i < 3; ++i) {
        out[i][0] = rows[i]->x;
        out[i][1] = rows[i]->y;
        out[i][2] = rows[i]->z;
        out[i][3] = rows[i]->w;
    }
}

// The flags of rows with squared lengths l0..l2 (l2 < 0: a 2-D transform
// with two rows) and off-diagonal terms.
uint32_t DeriveFlags(bool offDiagonal, float l0, float l1, float l2)
{
    const bool twoD = l2 < 0.0f;
    uint32_t flags = offDiagonal ? GR_MATRIX_ROTATION : 0;
    // The tolerance applies to squared lengths, so about half a percent of scale passes as none: a
    // length of 1.004 gives 1.008 and no flag, 1.01 gives 1.0201 and GR_MATRIX_SCALE.
    const bool scaled = std::fabs(l0 - 1.0f) > 0.01f || std::fabs(l1 - 1.0f) > 0.01f ||
                        (!twoD && std::fabs(l2 - 1.0f) > 0.01f);
    if (scaled) {
        flags |= GR_MATRIX_SCALE;
        // Reached only for scaled rows, so NONUNIFORM never appears without SCALE. Squared lengths
        // 4, 4, 4 give SCALE alone; 4, 4, 9 give both.
        if (std::fabs(l0 - l1) > 0.01f || (!twoD && std::fabs(l0 - l2) > 0.01f))
            flags |= GR_MATRIX_NONUNIFORM;
    }
    return flags;
}

Vec3 Unit(const Vec3& v)
{
    Vec3 out;
    Vec3Normalize(&out, v);
    return out;
}

}  // namespace

void GrMatrixIdentity(GrMatrix* dst)
{
    *dst = GrMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
}

void GrMatrixCopy(GrMatrix* dst, const GrMatrix* src)
{
    *dst = *src;
}

GrMatrix* GrMatrixMultiply(GrMatrix* dst, const GrMatrix* a, const GrMatrix* b)
{
    // The union says what the product may contain, not what it does: a scale by 2 times a scale by
    // 0.5 keeps GR_MATRIX_SCALE although its rows have length 1.
    const uint32_t flags = a->flags | b->flags;
    Product(dst, a->m, b->m);
    dst->flags = flags;
    return dst;
}

void GrMatrixMultiplyRows(GrMatrix* dst, const GrMatrix* a, const Vec4& r0, const Vec4& r1, const Vec4& r2,
                          uint32_t flags)
{
    float rows[3][4];
    RowsToArray(rows, r0, r1, r2);
    // The caller's flags are taken as given and not derived from the rows, so they must describe
    // them; later inverses and scale queries choose their path by the flags.
    const uint32_t all = a->flags | flags;
    Product(dst, a->m, rows);
    dst->flags = all;
}

void GrMatrixPreMultiplyRows(GrMatrix* dst, const Vec4& r0, const Vec4& r1, const Vec4& r2, uint32_t flags,
                             const GrMatrix* b)
{
    float rows[3][4];
    RowsToArray(rows, r0, r1, r2);
    const uint32_t all = flags | b->flags;
    Product(dst, rows, b->m);
    dst->flags = all;
}

// Applies v before src, so v passes through the 3 x 3 part: with a scale of 2, v.x = 1 moves the
// result by 2, where GrMatrixPreTranslate moves it by 1.
void GrMatrixTranslate(GrMatrix* dst, const GrMatrix* src, const Vec3& v)
{
    GrMatrix r = *src;
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = src->m[i][3] + src->m[i][0] * v.x + src->m[i][1] * v.y + src->m[i][2] * v.z;
    *dst = r;
}

void GrMatrixPreTranslate(GrMatrix* dst, const GrMatrix* src, const Vec3& v)
{
    GrMatrix r = *src;
    r.m[0][3] += v.x;
    r.m[1][3] += v.y;
    r.m[2][3] += v.z;
    *dst = r;
}

// For a rotation times a uniform scale s, the inverse of the 3 x 3 part is its transpose divided
// by s * s. With s = 2 an element 2 becomes 2 / 4 = 0.5. The scale must not be 0.
void GrMatrixInvertFast(GrMatrix* m)
{
    // One factor k serves all rows, which holds only while their lengths are equal.
    ED_ASSERT(!(m->flags & (GR_MATRIX_NONUNIFORM | GR_MATRIX_SHIFT)));
    const float k = (m->flags & GR_MATRIX_SCALE) ? 1.0f / RowLengthSq(m, 0) : 1.0f;
    GrMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m->m[j][i] * k;
    // Needs the finished inverse 3 x 3 part in r: the new translation is the old one taken through
    // it and negated.
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = -(r.m[i][0] * m->m[0][3] + r.m[i][1] * m->m[1][3] + r.m[i][2] * m->m[2][3]);
    r.flags = m->flags;
    *m = r;
}

void GrMatrixInvert(GrMatrix* m)
{
    // The cofactors and the determinant in double precision; a determinant
    // near 0 (of either sign) marks a singular part. A mirror has a negative
    // determinant and a perfectly good inverse.
    const double a00 = m->m[0][0], a01 = m->m[0][1], a02 = m->m[0][2];
    const double a10 = m->m[1][0], a11 = m->m[1][1], a12 = m->m[1][2];
    const double a20 = m->m[2][0], a21 = m->m[2][1], a22 = m->m[2][2];
    // The cofactors of row 0 serve twice: they give the determinant here and the first column of
    // the inverse below.
    const double c00 = a11 * a22 - a12 * a21;
    const double c01 = a12 * a20 - a10 * a22;
    const double c02 = a10 * a21 - a11 * a20;
    const double det = a00 * c00 + a01 * c01 + a02 * c02;
    // The limit is absolute, so small scales count as singular too: a uniform 0.002 has
    // determinant 8e-9 and yields all zeros, translation included, while 0.01 has 1e-6 and is
    // inverted. The flags are left unchanged on either path.
    if (std::fabs(det) <= kSingular) {
        for (auto& row : m->m)
            for (float& v : row)
                v = 0.0f;
        return;
    }
    const double k = 1.0 / det;
    double inv[3][3] = {
        {c00 * k, (a02 * a21 - a01 * a22) * k, (a01 * a12 - a02 * a11) * k},
        {c01 * k, (a00 * a22 - a02 * a20) * k, (a02 * a10 - a00 * a12) * k},
        {c02 * k, (a01 * a20 - a00 * a21) * k, (a00 * a11 - a01 * a10) * k},
    };
    // Saved first because the loop overwrites column 3. A scale of 2 with translation 6 inverts to
    // 0.5 and -3.
    const double t[3] = {m->m[0][3], m->m[1][3], m->m[2][3]};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m->m[i][j] = float(inv[i][j]);
        m->m[i][3] = float(-(inv[i][0] * t[0] + inv[i][1] * t[1] + inv[i][2] * t[2]));
    }
}

void GrMatrixStrip(GrMatrix* m, uint32_t parts)
{
    if (parts & GR_STRIP_ROTATION) {
        // Without GR_STRIP_SCALE the row lengths move onto the diagonal, so a row (0, 2, 0) in row
        // 0 becomes (2, 0, 0); with it the diagonal stays 1. The lengths must be read before the
        // rows are overwritten.
        float diagonal[3] = {1.0f, 1.0f, 1.0f};
        if (!(parts & GR_STRIP_SCALE))
            for (int i = 0; i < 3; ++i)
                diagonal[i] = MathFastSqrt(RowLengthSq(m, i));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m->m[i][j] = i == j ? diagonal[i] : 0.0f;
    } else if (parts & GR_STRIP_SCALE) {
        // Scale alone: each row is brought to unit length by its own factor, which also removes a
        // non-uniform scale and keeps the directions.
        for (int i = 0; i < 3; ++i) {
            const float k = MathFastRSqrt(RowLengthSq(m, i));
            for (int j = 0; j < 3; ++j)
                m->m[i][j] *= k;
        }
    }
    if (parts & GR_STRIP_TRANSLATION)
        m->m[0][3] = m->m[1][3] = m->m[2][3] = 0.0f;
    if (parts & GR_STRIP_SCALE)
        m->flags &= ~(GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM);
    if (parts & GR_STRIP_ROTATION)
        m->flags &= ~GR_MATRIX_ROTATION;
}

float GrMatrixMaxScale(const GrMatrix* m)
{
    // The flags decide how much is read: unflagged matrices give 1 unseen, uniform ones need row 0
    // only. Squares are compared and one root is taken at the end, so squared lengths 4, 9, 1 give
    // 3.
    if (!(m->flags & GR_MATRIX_SCALE))
        return 1.0f;
    float largest = RowLengthSq(m, 0);
    if (m->flags & GR_MATRIX_NONUNIFORM) {
        largest = std::fmax(largest, RowLengthSq(m, 1));
        largest = std::fmax(largest, RowLengthSq(m, 2));
    }
    return MathFastSqrt(largest);
}

void GrMatrixFromRows(GrMatrix* dst, const Vec4& r0, const Vec4& r1, const Vec4& r2)
{
    RowsToArray(dst->m, r0, r1, r2);
    const bool offDiagonal = r0.y != 0.0f || r0.z != 0.0f || r1.x != 0.0f || r1.z != 0.0f || r2.x != 0.0f ||
                             r2.y != 0.0f;
    // The off-diagonal test is exact, so even a tiny term sets GR_MATRIX_ROTATION. The w
    // components are translation and affect no flag.
    dst->flags = DeriveFlags(offDiagonal, RowLengthSq(dst, 0), RowLengthSq(dst, 1), RowLengthSq(dst, 2));
}

void GrMatrixFrom2D(GrMatrix* dst, const Vec3& u, const Vec3& v)
{
    *dst = GrMatrix{{{u.x, u.y, 0, u.z}, {v.x, v.y, 0, v.z}, {0, 0, 1, 0}}, 0};
    // The z components are the 2-D translation and sit in column 3. The -1 tells DeriveFlags to
    // leave the fixed third row out of the scale tests.
    dst->flags = DeriveFlags(u.y != 0.0f || v.x != 0.0f, u.x * u.x + u.y * u.y, v.x * v.x + v.y * v.y, -1.0f);
}

// The rows are the view axes and each translation is minus the eye's distance along its axis, so
// the eye maps to the origin. dir is stored as passed and must have unit length, as only
// GR_MATRIX_ROTATION is set; up must not be parallel to dir, or the cross product vanishes. Eye
// (0, 0, -5) looking along +z gives a z translation of 5.
void GrMatrixLookDir(GrMatrix* dst, const Vec3& eye, const Vec3& dir, const Vec3& up)
{
    const Vec3 x = Unit(Vec3Cross(up, dir));
    const Vec3 y = Unit(Vec3Cross(dir, x));
    *dst = GrMatrix{{{x.x, x.y, x.z, -Vec3Dot(x, eye)},
                     {y.x, y.y, y.z, -Vec3Dot(y, eye)},
                     {dir.x, dir.y, dir.z, -Vec3Dot(dir, eye)}},
                    GR_MATRIX_ROTATION};
}

Vec3 GrMatrixTransformPoint(const GrMatrix* m, const Vec3& p)
{
    const Vec3 d = GrMatrixTransformDirection(m, p);
    return Vec3{d.x + m->m[0][3], d.y + m->m[1][3], d.z + m->m[2][3]};
}

Vec3 GrMatrixTransformDirection(const GrMatrix* m, const Vec3& d)
{
    return Vec3{m->m[0][0] * d.x + m->m[0][1] * d.y + m->m[0][2] * d.z,
                m->m[1][0] * d.x + m->m[1][1] * d.y + m->m[1][2] * d.z,
                m->m[2][0] * d.x + m->m[2][1] * d.y + m->m[2][2] * d.z};
}

Vec3 GrMatrixInverseTransformPoint(const GrMatrix* m, float x, float y, float z)
{
    // The translation was added last going forward, so it is taken off first here.
    return GrMatrixInverseTransformDirection(m, Vec3{x - m->m[0][3], y - m->m[1][3], z - m->m[2][3]});
}

Vec3 GrMatrixInverseTransformDirection(const GrMatrix* m, const Vec3& d)
{
    // Multiplies by the transpose, which undoes a pure rotation; the scale is still in the result
    // twice.
    Vec3 r{m->m[0][0] * d.x + m->m[1][0] * d.y + m->m[2][0] * d.z,
           m->m[0][1] * d.x + m->m[1][1] * d.y + m->m[2][1] * d.z,
           m->m[0][2] * d.x + m->m[1][2] * d.y + m->m[2][2] * d.z};
    if (m->flags & GR_MATRIX_SCALE) {
        ED_ASSERT(!(m->flags & GR_MATRIX_NONUNIFORM));
        // Once from the forward transform and once from the transpose, hence the division by the
        // square: with scale 2, 1 goes forward to 2, comes back as 4, and 4 / 4 = 1.
        const float s2 = ColumnLengthSq(m);
        r = Vec3{r.x / s2, r.y / s2, r.z / s2};
    }
    return r;
}

// Device conversions ----------------------------------------------------------------

void GrMatrixToDevice(const GrMatrix* src, GrMatrix4* out)
{
    // Transposed for row vectors: the translation, column 3 of the source, becomes row 3.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            out->m[i][j] = src->m[j][i];
    out->m[0][3] = out->m[1][3] = out->m[2][3] = 0.0f;
    out->m[3][3] = 1.0f;
}

void GrMatrixToDeviceProjection(const GrMatrix* src, GrMatrix4* out)
{
    const auto& m = src->m;
    GrMatrix4 d;
    // Source row 2 feeds both the depth and w columns, so w is the source depth and z is (w -
    // near) stretched. At w = 1, z is 1024/1023 * 1023/1024 = 1.
    for (int i = 0; i < 3; ++i) {
        d.m[i][0] = m[0][i];
        d.m[i][1] = m[1][i];
        d.m[i][2] = kDepthStretch * m[2][i];
        d.m[i][3] = m[2][i];
    }
    d.m[3][0] = m[0][3];
    d.m[3][1] = m[1][3];
    d.m[3][2] = kDepthStretch * (m[2][3] - GR_NEAR_FRACTION);
    d.m[3][3] = m[2][3];
    // Scaling a whole projection leaves the projected point unchanged, so everything is divided to
    // make the w factor 1. The divisor is a copy because the loop overwrites its element.
    if (m[2][2] != 1.0f) {
        const float w = d.m[2][3];
        ED_ASSERT(w != 0.0f);
        for (auto& row : d.m)
            for (float& v : row)
                v /= w;
        d.m[2][3] = 1.0f;
    }
    // Source row 2 must be a pure depth row, with no x or y term and no offset; otherwise w would
    // not be the depth.
    ED_ASSERT(d.m[0][3] == 0.0f);
    ED_ASSERT(d.m[1][3] == 0.0f);
    ED_ASSERT(d.m[2][3] == 1.0f);
    ED_ASSERT(d.m[3][3] == 0.0f);
    *out = d;
}

// The translation goes to the third row, not the fourth, so a coordinate (u, v, 1) picks it up.
void GrMatrixToDeviceTex2D(const GrMatrix* src, GrMatrix4* out)
{
    const auto& m = src->m;
    *out = GrMatrix4{{{m[0][0], m[1][0], 0, 0}, {m[0][1], m[1][1], 0, 0}, {m[0][3], m[1][3], 1, 0}, {0, 0, 0, 1}}};
}

// The 2 x 2 part column by column, the same transposition as the other device forms; the
// translation is dropped.
void GrMatrixToBumpEnv(const GrMatrix* src, float out[4])
{
    out[0] = src->m[0][0];
    out[1] = src->m[1][0];
    out[2] = src->m[0][1];
    out[3] = src->m[1][1];
}

// Row by row without transposing: the translation lands at 3, 7 and 11, and the flags are not
// passed on.
void GrMatrixCopyPacked(const GrMatrix* src, float out[12])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = src->m[i][j];
}

// Vectors ------------------------------------------------------------------------------

void Vec3PlaneNormal(Vec3* out, const Vec3& a, const Vec3& b, const Vec3& c)
{
    // b is the shared corner, and the order of a and c sets the side: a = (1, 0, 0), b = 0, c =
    // (0, 1, 0) gives (0, 0, 1), and swapping a and c negates it.
    Vec3NormalizeTo(out, Vec3Cross(Vec3Sub(a, b), Vec3Sub(c, b)));
}

void Vec3Negate(const Vec3& v, Vec3* out)
{
    *out = Vec3{-v.x, -v.y, -v.z};
}
