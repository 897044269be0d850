// Matrices against numpy: products, translations, inverses, point transforms,
// scales, flag rules and the device conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Tests/GrOracle.h"
#include "TestSupport/KvTest.h"

namespace {

// A rotation: three orthonormal rows of positive orientation.
void Rotation(GrRandom& rng, Vec3 rows[3])
{
    rows[0] = rng.UnitVector();
    Vec3 other;
    // Draws again while the two directions are nearly parallel. Their cross product would be close
    // to zero length and normalizing it would magnify the rounding errors.
    do
        other = rng.UnitVector();
    while (std::fabs(Vec3Dot(other, rows[0])) > 0.9f);
    Vec3Normalize(&rows[1], Vec3Cross(other, rows[0]));
    // The cross product of two perpendicular unit vectors has length 1 already, and this order of
    // the operands gives the positive orientation.
    rows[2] = Vec3Cross(rows[0], rows[1]);
}

// s R + t: a rotation times a uniform scale, with its flags.
GrMatrix Rigid(GrRandom& rng, float scale)
{
    Vec3 r[3];
    Rotation(rng, r);
    const Vec3 t = rng.Vector(-10, 10);
    // The translation stands in the fourth column and is not scaled. A scale of exactly 1 leaves
    // the scale flag out, so both kinds of flags can be produced on purpose.
    return GrMatrix{{{scale * r[0].x, scale * r[0].y, scale * r[0].z, t.x},
                     {scale * r[1].x, scale * r[1].y, scale * r[1].z, t.y},
                     {scale * r[2].x, scale * r[2].y, scale * r[2].z, t.z}},
                    scale == 1.0f ? GR_MATRIX_ROTATION : GR_MATRIX_ROTATION | GR_MATRIX_SCALE};
}

// Twelve random numbers whose 3 x 3 part is clearly invertible; half of them
// mirrored (negative determinant).
GrMatrix General(GrRandom& rng, bool mirrored)
{
    // Tries random matrices until one fits. The determinant must be more than 0.5 from zero, which
    // keeps the inverse accurate enough for the tolerances below, and its sign must match the
    // request.
    for (;;) {
        GrMatrix m;
        for (auto& row : m.m)
            for (float& v : row)
                v = rng.Uniform(-2, 2);
        m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM;
        const auto& a = m.m;
        const float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                          a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                          a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        if (std::fabs(det) > 0.5f && (det < 0) == mirrored)
            return m;
    }
}

Vec4 Row(const GrMatrix& m, int i)
{
    return Vec4{m.m[i][0], m.m[i][1], m.m[i][2], m.m[i][3]};
}

// The flags stay 0 because a translation is not recorded in them.
GrMatrix Translation(const Vec3& v)
{
    return GrMatrix{{{1, 0, 0, v.x}, {0, 1, 0, v.y}, {0, 0, 1, v.z}}, 0};
}

// Widens the floats to the doubles in which the oracle answers.
std::vector<double> Numbers(const Vec3& v)
{
    return {v.x, v.y, v.z};
}

// The flags are taken from the caller and not derived from the numbers, so a test can give a
// matrix flags that disagree with it.
GrMatrix Diagonal(float x, float y, float z, uint32_t flags)
{
    return GrMatrix{{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}}, flags};
}

// Questions are collected first and answered together by one Run, in the order they were asked.
// Each case asks three, so its answers are at 3i, 3i + 1 and 3i + 2; a new question has to change
// that step too.
TEST(MatrixTest, ProductsAndTranslationsMatchNumpy)
{
    GrRandom rng(1);
    struct Case {
        GrMatrix a, b;
        Vec3 v;
    };
    std::vector<Case> cases;
    GrOracle oracle;
    for (int i = 0; i < 40; ++i) {
        Case c{General(rng, i % 2 == 0), Rigid(rng, rng.Uniform(0.5f, 3)), rng.Vector(-5, 5)};
        // Sets flags that don't describe the numbers, to show that a product simply joins those of
        // its operands: scale from a, rotation and shift from b. The numbers must come out right
        // regardless.
        c.a.flags = GR_MATRIX_SCALE;
        c.b.flags |= GR_MATRIX_SHIFT;
        oracle.Ask("mul") << c.a << c.b;
        oracle.Ask("mul") << c.a << Translation(c.v);
        oracle.Ask("mul") << Translation(c.v) << c.a;
        cases.push_back(c);
    }
    const auto expected = oracle.Run();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // The product in every form: plain, rows after, rows before, in place.
        GrMatrix product;
        EXPECT_EQ(GrMatrixMultiply(&product, &c.a, &c.b), &product);
        GrMatrix rows, preRows, inPlace = c.a;
        GrMatrixMultiplyRows(&rows, &c.a, Row(c.b, 0), Row(c.b, 1), Row(c.b, 2), c.b.flags);
        GrMatrixPreMultiplyRows(&preRows, Row(c.a, 0), Row(c.a, 1), Row(c.a, 2), c.a.flags, &c.b);
        // The result is also the first operand, so the function may not overwrite a row that it
        // still has to read.
        GrMatrixMultiply(&inPlace, &inPlace, &c.b);
        for (const GrMatrix* m : {&product, &rows, &preRows, &inPlace}) {
            EXPECT_LT(GrRelError(GrNumbers(*m), expected[3 * i]), 1e-6);
            EXPECT_EQ(m->flags, GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_SHIFT);
        }
        // Translate is a times T, so the shift is applied before a and goes through its rows.
        // PreTranslate is T times a, which adds the vector to the fourth column. The two agree
        // only in special cases, so each has its own question.
        GrMatrix translated, preTranslated;
        GrMatrixTranslate(&translated, &c.a, c.v);
        GrMatrixPreTranslate(&preTranslated, &c.a, c.v);
        EXPECT_LT(GrRelError(GrNumbers(translated), expected[3 * i + 1]), 1e-6);
        EXPECT_LT(GrRelError(GrNumbers(preTranslated), expected[3 * i + 2]), 1e-6);
        EXPECT_EQ(translated.flags, c.a.flags);
        EXPECT_EQ(preTranslated.flags, c.a.flags);
    }
}

TEST(MatrixTest, InversesMatchNumpy)
{
    GrRandom rng(2);
    std::vector<GrMatrix> rigid, general;
    GrOracle oracle;
    for (int i = 0; i < 40; ++i) {
        // Every fourth case has scale 1 and so lacks the scale flag, which exercises the fast
        // inverse both with and without a scale to undo.
        rigid.push_back(Rigid(rng, i % 4 == 0 ? 1.0f : rng.Uniform(0.1f, 10)));
        general.push_back(General(rng, i % 2 == 0));
        oracle.Ask("inv") << rigid.back();
        oracle.Ask("inv") << general.back();
    }
    const auto expected = oracle.Run();
    for (size_t i = 0; i < rigid.size(); ++i) {
        SCOPED_TRACE(i);
        GrMatrix fast = rigid[i];
        // Both inverses work in place, so the input stays behind in its vector for the comparison
        // of the flags.
        GrMatrixInvertFast(&fast);
        EXPECT_LT(GrRelError(GrNumbers(fast), expected[2 * i]), 1e-5);
        EXPECT_EQ(fast.flags, rigid[i].flags);
        // Mirrored or not, a clearly invertible matrix gets its true inverse.
        GrMatrix full = general[i];
        GrMatrixInvert(&full);
        EXPECT_LT(GrRelError(GrNumbers(full), expected[2 * i + 1]), 1e-5);
        EXPECT_EQ(full.flags, general[i].flags);
    }
}

TEST(MatrixTest, InverseEdgeCases)
{
    // Identity then a uniform scale by 2: flags 0x02, fast inverse 0.5 I.
    GrMatrix m;
    GrMatrixIdentity(&m);
    // Source and result are the same matrix here as well, this time with the second operand given
    // as rows.
    GrMatrixMultiplyRows(&m, &m, {2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, GR_MATRIX_SCALE);
    EXPECT_EQ(m.flags, GR_MATRIX_SCALE);
    GrMatrixInvertFast(&m);
    const GrMatrix half = Diagonal(0.5f, 0.5f, 0.5f, GR_MATRIX_SCALE);
    // Exact comparison is possible because 2 and 0.5 are powers of two and lose nothing in a
    // float.
    EXPECT_EQ(GrNumbers(m), GrNumbers(half));

    // A mirror is its own inverse; a uniform scale of 0.002 (determinant
    // 8e-9) is singular and inverts to zeros.
    struct Row {
        GrMatrix m;
        std::vector<double> inverse;
    };
    // The translation is inverted along with the rest: mirroring x turns a shift of 3 into -(-1 *
    // 3) = 3, and the plain z axis turns 2 into -2. In the last row the second axis is twice the
    // first, so the determinant is 0 and the translation is cleared together with the 3 x 3 part.
    const Row rows[] = {
        {GrMatrix{{{-1, 0, 0, 3}, {0, 1, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_SCALE},
         {-1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0}},
        {GrMatrix{{{0, -1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 2}}, GR_MATRIX_ROTATION},
         {0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1, -2}},
        {Diagonal(0.002f, 0.002f, 0.002f, GR_MATRIX_SCALE), std::vector<double>(12, 0.0)},
        {GrMatrix{{{1, 2, 3, 4}, {2, 4, 6, 5}, {0, 0, 1, 6}}, GR_MATRIX_ROTATION}, std::vector<double>(12, 0.0)},
    };
    for (const Row& row : rows) {
        GrMatrix inverse = row.m;
        GrMatrixInvert(&inverse);
        EXPECT_EQ(GrNumbers(inverse), row.inverse);
        // The flags survive even when the numbers become zeros, so they can't be used to recognise
        // a failed inverse.
        EXPECT_EQ(inverse.flags, row.m.flags);
    }

    // A rotation times a non-uniform scale carries 0x07; the fast inverse
    // refuses it, as it refuses a projective shift.
    GrRandom rng(3);
    GrMatrix rotated = Rigid(rng, 1.0f);
    const GrMatrix stretch = Diagonal(1, 2, 3, GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM);
    // Joins rotation 0x01 with scale 0x02 and non-uniform 0x04.
    GrMatrixMultiply(&rotated, &rotated, &stretch);
    EXPECT_EQ(rotated.flags, 0x07u);
    // The patterns are matched against the assertion's text, so renaming the source file or the
    // flag means changing them here.
    KV_EXPECT_ASSERTS("GrMatrix\\.cpp", ".*GR_MATRIX_NONUNIFORM.*", GrMatrixInvertFast(&rotated));
    GrMatrix shifted = Diagonal(1, 1, 1, GR_MATRIX_SHIFT);
    KV_EXPECT_ASSERTS("GrMatrix\\.cpp", ".*GR_MATRIX_SHIFT.*", GrMatrixInvertFast(&shifted));
    // The inverse point transform takes a uniform scale only.
    KV_EXPECT_ASSERTS("GrMatrix\\.cpp", ".*GR_MATRIX_NONUNIFORM.*", GrMatrixInverseTransformPoint(&stretch, 1, 2, 3));
}

TEST(MatrixTest, PointsAndScalesMatchNumpy)
{
    GrRandom rng(4);
    struct Case {
        GrMatrix rigid;
        GrMatrix scaled;   // diag(s) R: each row scaled on its own
        Vec3 p;
    };
    std::vector<Case> cases;
    GrOracle oracle;
    for (int i = 0; i < 40; ++i) {
        Case c{Rigid(rng, i % 3 == 0 ? 1.0f : rng.Uniform(0.2f, 5)), Rigid(rng, 1.0f), rng.Vector(-20, 20)};
        const float s[3] = {rng.Uniform(0.2f, 5), rng.Uniform(0.2f, 5), rng.Uniform(0.2f, 5)};
        // Scales the 3 x 3 part and leaves the fourth column alone, so the lengths of the rows
        // become exactly the factors in s.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                c.scaled.m[r][k] *= s[r];
        c.scaled.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM;
        // Five questions for each case, read back below from 5i onwards in this same order.
        oracle.Ask("point") << c.rigid << c.p;
        oracle.Ask("invpoint") << c.rigid << c.p;
        oracle.Ask("direction") << c.rigid << c.p;
        oracle.Ask("maxscale") << c.scaled;
        oracle.Ask("maxscale") << c.rigid;
        cases.push_back(c);
    }
    const auto expected = oracle.Run();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const auto* const e = &expected[5 * i];
        EXPECT_LT(GrRelError(Numbers(GrMatrixTransformPoint(&c.rigid, c.p)), e[0]), 1e-6);
        // The inverse is allowed ten times the error of the forward transform.
        EXPECT_LT(GrRelError(Numbers(GrMatrixInverseTransformPoint(&c.rigid, c.p.x, c.p.y, c.p.z)), e[1]), 1e-5);
        EXPECT_LT(GrRelError(Numbers(GrMatrixTransformDirection(&c.rigid, c.p)), e[2]), 1e-6);
        // The maximum scale goes through the fast square root (0.4 %).
        EXPECT_NEAR(GrMatrixMaxScale(&c.scaled), e[3][0], e[3][0] * 0.004);
        EXPECT_NEAR(GrMatrixMaxScale(&c.rigid), e[4][0], e[4][0] * 0.004);
    }
    // Without the scale flag the scale is 1, whatever the numbers.
    const GrMatrix unflagged = Diagonal(3, 3, 3, 0);
    // The function trusts the flags: without the scale flag it does not look at the rows, so a
    // matrix with wrong flags gives a wrong scale.
    EXPECT_EQ(GrMatrixMaxScale(&unflagged), 1.0f);
    // Uniform: row 0 alone counts.
    const GrMatrix uniform = Diagonal(2, 7, 7, GR_MATRIX_SCALE);
    // The other rows have 7, so reading them would show. The tolerance is 0.4 % of 2.
    EXPECT_NEAR(GrMatrixMaxScale(&uniform), 2.0f, 0.008f);
}

TEST(MatrixTest, FlagsFromRowsAndStripping)
{
    // Flags derived from rows: squared lengths within 0.01 of 1 are unit.
    struct FromRowsCase {
        Vec4 r0, r1, r2;
        uint32_t flags;
    };
    // Square roots, because the limit applies to the squared length: 1.005 is within 0.01 of 1 and
    // 1.02 is not.
    const float l1005 = std::sqrt(1.005f), l102 = std::sqrt(1.02f);
    // Scales are compared among the rows: (2, 2, 2) is uniform, while one longer row is not.
    // Rotation means any number off the diagonal, so swapped axes count and so does 1e-9, for
    // which there is no tolerance.
    const FromRowsCase fromRows[] = {
        {{l1005, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, 0},
        {{l102, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM},
        {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, GR_MATRIX_SCALE},
        {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, GR_MATRIX_ROTATION},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1e-9f, 1, 0}, GR_MATRIX_ROTATION},
    };
    for (const FromRowsCase& c : fromRows) {
        GrMatrix m;
        GrMatrixFromRows(&m, c.r0, c.r1, c.r2);
        EXPECT_EQ(m.flags, c.flags);
        EXPECT_EQ(m.m[0][3], c.r0.w);
    }
    // 2-D transforms: x and y rows with the translation in the third component.
    struct From2DCase {
        Vec3 u, v;
        uint32_t flags;
    };
    // The z row stays (0, 0, 1) and is left out of the comparison: a scale of (2, 2) is uniform
    // although z keeps 1. In the last case 0.36 + 0.64 = 1, so the rows are unit length and no
    // scale is flagged.
    const From2DCase from2D[] = {
        {{1, 0, 4}, {0, 1, 5}, 0},
        {{2, 0, 0}, {0, 2, 0}, GR_MATRIX_SCALE},
        {{2, 0, 0}, {0, 1, 0}, GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM},
        {{0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, GR_MATRIX_ROTATION},
    };
    for (const From2DCase& c : from2D) {
        GrMatrix m;
        GrMatrixFrom2D(&m, c.u, c.v);
        EXPECT_EQ(m.flags, c.flags);
        // The third component moves to the fourth column, and the z row and z column are those of
        // the identity.
        const std::vector<double> expected = {c.u.x, c.u.y, 0, c.u.z, c.v.x, c.v.y, 0, c.v.z, 0, 0, 1, 0};
        EXPECT_EQ(GrNumbers(m), expected);
    }

    // Stripping: a rotation by 90 degrees about z, scaled by (2, 3, 4) per
    // row, translated by (5, 6, 7).
    const GrMatrix source{{{0, 2, 0, 5}, {-3, 0, 0, 6}, {0, 0, 4, 7}}, 0x07};
    struct StripCase {
        uint32_t parts;
        std::vector<double> numbers;
        uint32_t flags;
    };
    // Without rotation each row shrinks to its length on the diagonal, so (-3, 0, 0) becomes 3 in
    // the second place. Without scale each row is divided by its length, so it becomes (-1, 0, 0).
    // Each removal clears the matching flags, while dropping the translation leaves them as they
    // are.
    const StripCase strips[] = {
        {GR_STRIP_TRANSLATION, {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0}, 0x07},
        {GR_STRIP_ROTATION | GR_STRIP_SCALE, {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7}, 0},
        {GR_STRIP_ROTATION, {2, 0, 0, 5, 0, 3, 0, 6, 0, 0, 4, 7}, 0x06},
        {GR_STRIP_SCALE, {0, 1, 0, 5, -1, 0, 0, 6, 0, 0, 1, 7}, 0x01},
    };
    for (const StripCase& c : strips) {
        GrMatrix m = source;
        GrMatrixStrip(&m, c.parts);
        // The row lengths are allowed the same 0.4 % error as the maximum scale above.
        EXPECT_LT(GrRelError(GrNumbers(m), c.numbers), 0.004) << "parts " << c.parts;
        EXPECT_EQ(m.flags, c.flags) << "parts " << c.parts;
    }
}

TEST(MatrixTest, DeviceConversionsMatchNumpy)
{
    GrRandom rng(5);
    struct Case {
        GrMatrix projection;
        Vec3 p;
    };
    std::vector<Case> cases;
    GrOracle oracle;
    for (int i = 0; i < 40; ++i) {
        // A frustum with far distance d over an off-centre window.
        const float d = rng.Uniform(1, 500);
        const float x0 = rng.Uniform(-2, 0), x1 = rng.Uniform(0.1f, 2), y0 = rng.Uniform(-2, 0),
                    y1 = rng.Uniform(0.1f, 2);
        const float w = (x1 - x0) * d, h = (y1 - y0) * d;
        const float cx = -(x0 + x1) * d / (w * d), cy = -(y0 + y1) * d / (h * d);
        // The point's depth starts at d/1000, just beyond the near plane at d/1024, so the
        // division by w below never meets a zero.
        Case c{GrMatrix{{{2 * d / w, 0, cx, 0}, {0, 2 * d / h, cy, 0}, {0, 0, 1 / d, 0}}, 0x0E},
               Vec3{rng.Uniform(-50, 50), rng.Uniform(-50, 50), rng.Uniform(d / 1000, d)}};
        oracle.Ask("devproj") << c.projection << c.p;
        cases.push_back(c);
    }
    const auto expected = oracle.Run();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        GrMatrix4 d;
        GrMatrixToDeviceProjection(&c.projection, &d);
        // Device matrices multiply a row vector from the left, so this element carries z into w.
        EXPECT_EQ(d.m[2][3], 1.0f);
        const std::vector<double> r = GrRowTimes(c.p, d);
        const std::vector<double> got = {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
        // The oracle's answer is compared after the division by w, so the two matrices may differ
        // by a common factor.
        const std::vector<double> want(expected[i].begin(), expected[i].begin() + 3);
        EXPECT_LT(GrRelError(got, want), 1e-4);
    }

    // Depth 0 on the near plane (z = d/1024) and 1 on the far plane (z = d).
    const float far = 300;
    const GrMatrix frustum{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1 / far, 0}}, 0x06};
    GrMatrix4 d;
    GrMatrixToDeviceProjection(&frustum, &d);
    EXPECT_EQ(d.m[2][3], 1.0f);
    // Follows z alone through the third and fourth columns, since x and y add nothing to them in
    // this frustum, and divides as the device does.
    for (const auto& [z, depth] : {std::pair{far / 1024, 0.0f}, std::pair{far, 1.0f}}) {
        const float zDevice = z * d.m[2][2] + d.m[3][2];
        const float wDevice = z * d.m[2][3] + d.m[3][3];
        EXPECT_NEAR(zDevice / wDevice, depth, 1e-6);
    }
    // A projection whose m22 is 1 is taken as it is.
    const GrMatrix unit{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}}, 0x06};
    GrMatrixToDeviceProjection(&unit, &d);
    // With these two numbers z = 1 gives (1024 - 1) / 1023 = 1 and z = 1/1024 gives (1 - 1) / 1023
    // = 0, the two ends of the depth range.
    EXPECT_FLOAT_EQ(d.m[2][2], 1024.0f / 1023.0f);
    EXPECT_FLOAT_EQ(d.m[3][2], -1.0f / 1023.0f);

    // The affine forms: the transpose, the 2-D texture layout, the bump
    // matrix and the packed numbers.
    const GrMatrix m{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, 0x07};
    GrMatrixToDevice(&m, &d);
    // The translation 4, 8, 12 moves from the fourth column to the bottom row, and the fourth
    // column is filled up with 0, 0, 0, 1.
    const GrMatrix4 transposed = {{{1, 5, 9, 0}, {2, 6, 10, 0}, {3, 7, 11, 0}, {4, 8, 12, 1}}};
    // Compares the bytes, and d still holds the previous matrix, so a conversion that skipped an
    // element would be noticed.
    EXPECT_EQ(0, std::memcmp(&d, &transposed, sizeof d));
    GrMatrixToDeviceTex2D(&m, &d);
    // Two-dimensional coordinates take their translation from the third row, so 4 and 8 go there
    // and the z row of the source is left out.
    const GrMatrix4 tex2D = {{{1, 5, 0, 0}, {2, 6, 0, 0}, {4, 8, 1, 0}, {0, 0, 0, 1}}};
    EXPECT_EQ(0, std::memcmp(&d, &tex2D, sizeof d));
    float bump[4];
    GrMatrixToBumpEnv(&m, bump);
    // The upper left 2 x 2 part, also transposed: 1, 5 and then 2, 6.
    EXPECT_EQ(std::vector<float>(bump, bump + 4), (std::vector<float>{1, 5, 2, 6}));
    float packed[13];
    // A marker behind the twelve numbers, which shows if the copy writes one too many.
    packed[12] = -1;
    GrMatrixCopyPacked(&m, packed);
    EXPECT_EQ(std::vector<float>(packed, packed + 13),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1}));
}

TEST(MatrixTest, LookDirAndPlaneNormals)
{
    GrRandom rng(6);
    GrOracle oracle;
    std::vector<GrMatrix> views;
    for (int i = 0; i < 20; ++i) {
        const Vec3 eye = rng.Vector(-50, 50);
        const Vec3 dir = rng.UnitVector();
        const Vec3 up = {0, 0, 1};
        GrMatrix view;
        GrMatrixLookDir(&view, eye, dir, up);
        EXPECT_EQ(view.flags, GR_MATRIX_ROTATION);
        views.push_back(view);
        // The oracle wants a point to look at, so the direction is added to the eye.
        oracle.Ask("lookat") << eye << Vec3Add(eye, dir) << up;
    }
    const auto expected = oracle.Run();
    for (size_t i = 0; i < views.size(); ++i)
        EXPECT_LT(GrRelError(GrNumbers(views[i]), expected[i]), 1e-5) << i;
    // The direction is used as given.
    GrMatrix view;
    GrMatrixLookDir(&view, {0, 0, 0}, {0, 2, 0}, {0, 0, 1});
    // The third row of the view is the direction itself. Its length of 2 is still there, so a
    // caller who needs a pure rotation has to pass a unit vector.
    EXPECT_EQ(view.m[2][1], 2.0f);

    // normalize((a - b) x (c - b)): points counter-clockwise seen from +z
    // give the normal -z, the same points in reverse order +z.
    struct Case {
        Vec3 a, b, c;
        Vec3 normal;
    };
    // First case: a - b = (-1, 0, 0) and c - b = (0, 1, 0), whose cross product is (0, 0, -1).
    // Exchanging a and c changes the sign, as the second case shows.
    const Case cases[] = {
        {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 0, -1}},
        {{1, 1, 5}, {1, 0, 5}, {0, 0, 5}, {0, 0, 1}},
        {{0, 0, 0}, {0, 0, 3}, {0, 2, 3}, {1, 0, 0}},
        {{2, 0, 0}, {0, 0, 0}, {0, 0, 7}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        Vec3 n;
        Vec3PlaneNormal(&n, c.a, c.b, c.c);
        // The tolerance leaves room for an approximate normalization.
        EXPECT_NEAR(n.x, c.normal.x, 0.004);
        EXPECT_NEAR(n.y, c.normal.y, 0.004);
        EXPECT_NEAR(n.z, c.normal.z, 0.004);
    }
    Vec3 n {0, 0, 1};
    // Source and result are the same vector, which has to work.
    Vec3Negate(n, &n);
    EXPECT_EQ(n.z, -1.0f);
}

}  // namespace
