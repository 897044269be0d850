// Math: conversions against the C library's rounding, the fast tables against
// exact values computed by python3, and the geometry tests on known figures.

#include "Base/rtl/Math.h"
#include "Base/rtl/Ed.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The source file of the checks, as a regular expression.
#define SOURCE_FILE_RE "Math\\.cpp"

// The check argument is a regular expression as well, so special characters in an assertion text
// need escaping.
#define EXPECT_ASSERTS(check, ...) KV_EXPECT_ASSERTS(SOURCE_FILE_RE, check, __VA_ARGS__)

// Comparing bit patterns demands the exact float, with no tolerance, and tells -0 from 0.
uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// ---- Conversions -------------------------------------------------------------

TEST(MathConvert, TiesGoToEven) {
    struct Case {
        float x;
        int32_t round, ceil, floor;
    };
    // 2.5 and 3.5 go to 2 and 4, the even neighbours. The values of 1e-7 catch a conversion that
    // loses a tiny fraction: its ceiling must still be 1. 2097151 is 2^21 - 1, the signed limit,
    // and floats just below it still hold halves, so 2097150.5 is exact.
    const Case cases[] = {
        {2.5f, 2, 3, 2},   {3.5f, 4, 4, 3},      {-1.5f, -2, -1, -2}, {-2.5f, -2, -2, -3},
        {-0.5f, 0, 0, -1}, {0.5f, 0, 1, 0},      {0.0f, 0, 0, 0},     {-0.0f, 0, 0, 0},
        {1e-7f, 0, 1, 0},  {-1e-7f, 0, 0, -1},   {2097151.0f, 2097151, 2097151, 2097151},
        {-2097151.0f, -2097151, -2097151, -2097151}, {2097150.5f, 2097150, 2097151, 2097150},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathRoundToInt(c.x), c.round) << c.x;
        EXPECT_EQ(MathCeilToInt(c.x), c.ceil) << c.x;
        EXPECT_EQ(MathFloorToInt(c.x), c.floor) << c.x;
        // Float equality treats -0 and 0 as the same, so the sign of a zero result is left open.
        EXPECT_EQ(MathRound(c.x), float(c.round)) << c.x;
        EXPECT_EQ(MathCeil(c.x), float(c.ceil)) << c.x;
        EXPECT_EQ(MathFloor(c.x), float(c.floor)) << c.x;
    }
    EXPECT_EQ(MathRoundToUInt(-0.25f), 0u);
    // Slightly negative input is accepted as far as it still rounds to 0; -0.5 is a tie and goes
    // to the even 0.
    EXPECT_EQ(MathRoundToUInt(-0.5f), 0u);
    EXPECT_EQ(MathCeilToUInt(-0.5f), 0u);
    // The unsigned limit is 2^22 - 1, one bit more than the signed one.
    EXPECT_EQ(MathRoundToUInt(4194303.0f), 4194303u);
    EXPECT_EQ(MathFloorToUInt(0.0f), 0u);
}

// Every value of the ranges agrees with the C library's nearbyint (ties to
// even in the default rounding mode), ceil and floor.
TEST(MathConvert, AgreesWithLibmOverTheRanges) {
    std::mt19937 rng(12345);
    std::vector<float> xs;
    for (int i = 0; i < 200000; ++i) {
        // Uniform over the bit patterns of a magnitude band, so small values
        // with fractions and large ones near the limits are both covered.
        const float mag = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(rng),
                                     std::uniform_int_distribution<int>(-24, 20)(rng));
        xs.push_back(mag);
        xs.push_back(-mag);
        // Exact ties from -1999999.5 to 1999999.5. At this size floats are at most 1/8 apart, so
        // adding the half loses nothing.
        xs.push_back(float(int(rng() % 4000000) - 2000000) + 0.5f);
    }
    for (const float x : xs) {
        // The largest band reaches up to 2^21, so a few values lie past the limit and would
        // assert.
        if (std::fabs(x) > 2097151.0f)
            continue;
        ASSERT_EQ(MathRoundToInt(x), int32_t(std::nearbyint(x))) << x;
        ASSERT_EQ(MathCeilToInt(x), int32_t(std::ceil(x))) << x;
        ASSERT_EQ(MathFloorToInt(x), int32_t(std::floor(x))) << x;
        if (x >= 0.0f) {
            // Doubling changes just the exponent and is exact, so it stretches the same samples
            // over the unsigned range.
            ASSERT_EQ(MathRoundToUInt(2.0f * x), uint32_t(std::nearbyint(2.0f * x))) << x;
            ASSERT_EQ(MathCeilToUInt(2.0f * x), uint32_t(std::ceil(2.0f * x))) << x;
            ASSERT_EQ(MathFloorToUInt(2.0f * x), uint32_t(std::floor(2.0f * x))) << x;
        }
    }
}

TEST(MathConvertDeath, OutOfRangeAsserts) {
    EXPECT_ASSERTS("x <= kSignedMax", MathCeil(3000000.0f));
    EXPECT_ASSERTS("x >= -kSignedMax", MathRoundToInt(-2097152.0f));
    EXPECT_ASSERTS("x >= 0.0f", MathFloorToUInt(-0.25f));
    // -0.75 would round to -1, which an unsigned result cannot hold, while -0.5 passed above.
    EXPECT_ASSERTS("x >= -0.5f", MathRoundToUInt(-0.75f));
    EXPECT_ASSERTS("x <= kUnsignedMax", MathCeilToUInt(4194304.0f));
    // Each comparison with NaN is false, so a check written as a condition that must hold catches
    // it, here the first one.
    EXPECT_ASSERTS("x >= -kSignedMax", MathFloorToInt(std::nanf("")));
}

TEST(MathBits, HighAndLowBit) {
    EXPECT_EQ(MathHighBit(1), 0u);
    EXPECT_EQ(MathHighBit(0x80000000u), 31u);
    // The leading 1 of 0x12345 is 0x10000, bit 16. In the next line the 4 of 0x12340 is 0x40, bit
    // 6.
    EXPECT_EQ(MathHighBit(0x00012345u), 16u);
    EXPECT_EQ(MathLowBit(0x00012340u), 6u);
    EXPECT_EQ(MathLowBit(0x80000000u), 31u);
    // Zero has no set bit, so there is no position to return.
    EXPECT_ASSERTS("value != 0", MathHighBit(0));
    EXPECT_ASSERTS("value != 0", MathLowBit(0));
}

// ---- Fast approximations -------------------------------------------------------

TEST(MathFast, DocumentedValues) {
    // 1.0 falls into the first bucket, from 1 to 1 + 1/128. The root tables use the upper edge of
    // a bucket, so even this input does not give exactly 1.
    EXPECT_EQ(MathFastRSqrt(1.0f), float(1.0 / std::sqrt(1.0 + 1.0 / 128.0)));
    EXPECT_NEAR(MathFastRSqrt(1.0f), 0.99612f, 1e-5f);
    // 2.0 begins the second half of the table, where a bucket is 1/64 wide: the root of 2.015625
    // is 1.41973.
    EXPECT_NEAR(MathFastSqrt(2.0f), 1.41973f, 1e-5f);
    // The reciprocal table uses the middle of a bucket of width 1/256 instead of its upper edge.
    EXPECT_NEAR(MathFastRecip(1.0f), 1.0f / (1.0f + 0.5f / 256.0f), 1e-7f);
}

// Every bucket of every table at several exponents, against values python3
// computes from the definition with 60-digit decimals and exact rounding to
// the nearest float.
TEST(MathFast, EveryBucketMatchesExactValues) {
    std::mt19937 rng(7);
    std::vector<uint32_t> inputs;
    // Even and odd exponents take different halves of the root tables, so both kinds are present.
    // 252 stands for 2^125, whose reciprocals are still normal floats; the script's f32bits cannot
    // encode smaller ones.
    for (const uint32_t e : {1u, 2u, 60u, 126u, 127u, 128u, 129u, 200u, 252u}) {
        for (uint32_t top = 0; top < 256; ++top) {
            // The 8 top mantissa bits pick the bucket. The 15 bits below them are random, as they
            // must not affect the result.
            const uint32_t low = rng() & 0x7FFF;
            inputs.push_back((e << 23) | (top << 15) | low);
        }
    }
    // f32bits scales a value into [1, 2), rounds it to 23 fraction bits and carries into the
    // exponent if that gives 2. The roots need an even exponent, so an odd one hands a factor 2 to
    // y. Bits 0x40000000, the float 2.0, decode to e = 1 and m = 1, hence k = 0, y = 2 and yhi = 2
    // + 1/64, the same bucket edge as in the test above.
    std::ostringstream script;
    script << R"PY(
from decimal import Decimal, getcontext, ROUND_HALF_EVEN
getcontext().prec = 60
def f32bits(v):
    e = 0
    while v >= 2: v /= 2; e += 1
    while v < 1: v *= 2; e -= 1
    m = int((v * 2**23).to_integral_value(rounding=ROUND_HALF_EVEN))
    if m == 2**24: m //= 2; e += 1
    return ((e + 127) << 23) | (m - 2**23)
def decode(bits):
    return (bits >> 23) - 127, Decimal(1) + Decimal(bits & 0x7FFFFF) / Decimal(2**23)
for bits in INPUTS:
    e, m = decode(bits)
    # x = 4^k y, y in [1, 4); the buckets split [1, 2) and [2, 4) into 128 each.
    if e % 2 == 0:
        k, y = e // 2, m
        yhi = 1 + Decimal(int((y - 1) * 128) + 1) / 128
    else:
        k, y = (e - 1) // 2, 2 * m
        yhi = 2 + Decimal(int((y - 2) * 64) + 1) / 64
    root = yhi.sqrt()
    rsqrt = f32bits(Decimal(2) ** -k / root)
    sqrt = f32bits(Decimal(2) ** k * root)
    # x = 2^e y, y in [1, 2) split into 256 buckets; the middle of the bucket.
    ymid = 1 + (Decimal(int((m - 1) * 256)) + Decimal('0.5')) / 256
    recip = f32bits(Decimal(2) ** -e / ymid)
    print(rsqrt, sqrt, recip)
)PY";
    // The inputs go in front of the script, which reads them as a global list. Python accepts the
    // comma after the last entry.
    std::string list = "INPUTS = [";
    for (const uint32_t b : inputs)
        list += std::to_string(b) + ",";
    list += "]\n";
    std::istringstream out(KvRunPython(list + script.str()));
    for (const uint32_t b : inputs) {
        uint32_t rsqrt = 0, sqrt = 0, recip = 0;
        // One line of three numbers per input, in input order. If the script fails or stops early,
        // the read fails here instead of comparing zeros.
        ASSERT_TRUE(out >> rsqrt >> sqrt >> recip);
        const float x = std::bit_cast<float>(b);
        EXPECT_EQ(Bits(MathFastRSqrt(x)), rsqrt) << x;
        EXPECT_EQ(Bits(MathFastSqrt(x)), sqrt) << x;
        EXPECT_EQ(Bits(MathFastRecip(x)), recip) << x;
    }
}

TEST(MathFast, RelativeErrorBelowFourTenthsPercent) {
    std::mt19937 rng(99);
    for (int i = 0; i < 100000; ++i) {
        const float x = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(rng),
                                   std::uniform_int_distribution<int>(-120, 120)(rng));
        const double exact = std::sqrt(double(x));
        // The worst case is an input at the lower edge of a bucket at 1 or 2: the root of 1 +
        // 1/128 is 1.0039, just inside the bound. The reciprocal is off by at most half a bucket,
        // about 0.002.
        ASSERT_LT(std::fabs(MathFastSqrt(x) / exact - 1.0), 0.004) << x;
        ASSERT_LT(std::fabs(MathFastRSqrt(x) * exact - 1.0), 0.004) << x;
        ASSERT_LT(std::fabs(MathFastRecip(x) * double(x) - 1.0), 0.004) << x;
    }
}

TEST(MathFast, ZeroVectorStaysZero) {
    // Filled with ones so that an output left unwritten would fail.
    Vec3 out{1, 1, 1};
    Vec3NormalizeTo(&out, Vec3{0, 0, 0});
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    Vec3NormalizeTo(&out, Vec3{3, 0, 4});
    // Length 5 gives 0.6 and 0.8; the tolerance leaves room for the error of the fast tables.
    EXPECT_NEAR(out.x, 0.6f, 0.003f);
    EXPECT_NEAR(out.z, 0.8f, 0.003f);
    Vec2 o2;
    Vec2NormalizeFast(&o2, Vec2{0, -2});
    EXPECT_NEAR(o2.y, -1.0f, 0.004f);
}

// ---- Normalising and geometry ----------------------------------------------------

TEST(MathNormalize, ZeroVectors) {
    Vec3 v{0, 0, 0};
    // A return of 0 reports that there was no direction to normalise, and the vector stays zero
    // instead of becoming NaN.
    EXPECT_EQ(Vec3NormalizeSelf(&v), 0);
    EXPECT_EQ(v.x, 0.0f);
    Vec2 w{0, 0};
    EXPECT_EQ(Vec2NormalizeSelf(&w), 0);
    Vec3 out{5, 5, 5};
    Vec3Normalize(&out, v);
    EXPECT_EQ(out.x + out.y + out.z, 0.0f);

    Vec3 u{0, -3, 4};
    EXPECT_NE(Vec3NormalizeSelf(&u), 0);
    // The length of (0, -3, 4) is 5; the 2D vector below has length 13. These functions are held
    // to float precision, unlike the fast ones.
    EXPECT_FLOAT_EQ(u.y, -0.6f);
    EXPECT_FLOAT_EQ(u.z, 0.8f);
    Vec2 o2;
    Vec2Normalize(&o2, Vec2{-5, 12});
    EXPECT_FLOAT_EQ(o2.x, -5.0f / 13.0f);
}

TEST(MathGeometry, PlaneFromPoints) {
    Plane pl;
    // Counter-clockwise seen from +z: normal (p2 - p1) x (p0 - p1) is +z.
    const Vec3 p0{0, 0, 5}, p1{1, 0, 5}, p2{0, 1, 5};
    // Here p2 - p1 is (-1, 1, 0) and p0 - p1 is (-1, 0, 0), whose cross product is (0, 0, 1).
    // Points satisfy ax + by + cz + d = 0, so z = 5 gives d = -5.
    MathPlaneFromPoints(&pl, p0, p1, p2);
    EXPECT_FLOAT_EQ(pl.c, 1.0f);
    EXPECT_FLOAT_EQ(pl.d, -5.0f);
    // A tilted plane: every point lies on it and the normal is a unit vector.
    const Vec3 a{1, 2, 3}, b{4, -1, 2}, c{-2, 0, 7};
    MathPlaneFromPoints(&pl, a, b, c);
    for (const Vec3& p : {a, b, c})
        EXPECT_NEAR(pl.a * p.x + pl.b * p.y + pl.c * p.z + pl.d, 0.0f, 1e-5f);
    EXPECT_NEAR(pl.a * pl.a + pl.b * pl.b + pl.c * pl.c, 1.0f, 1e-6f);
}

TEST(MathGeometry, ClosestPointOnSegment) {
    const Vec3 a{0, 0, 0}, b{10, 0, 0};
    Vec3 out;
    // The projection falls at -0.3 of the segment and is clamped to a; the next point falls at 1.3
    // and is clamped to b.
    MathClosestPointOnSegment(&out, Vec3{-3, 4, 0}, a, b);
    EXPECT_EQ(out.x, 0.0f);
    MathClosestPointOnSegment(&out, Vec3{13, 4, 0}, a, b);
    EXPECT_EQ(out.x, 10.0f);
    MathClosestPointOnSegment(&out, Vec3{4, 4, -1}, a, b);
    EXPECT_FLOAT_EQ(out.x, 4.0f);
    EXPECT_EQ(out.y, 0.0f);
    // Both ends are the same, so the projection would divide by a zero length; the result has to
    // be that point.
    MathClosestPointOnSegment(&out, Vec3{4, 4, 4}, a, a);
    EXPECT_EQ(out.x, 0.0f);
}

TEST(MathGeometry, DistanceToSegment2d) {
    const Vec2 a{0, 0}, b{4, 0};
    float t = -1;
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2dParam(Vec2{2, 3}, a, b, &t), 9.0f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // 7 / 4 is past the end, so t is clamped to 1 and the distance runs from (4, 0): 3 * 3 + 4 * 4
    // = 25, squared as the name says.
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2dParam(Vec2{7, 4}, a, b, &t), 25.0f);
    EXPECT_EQ(t, 1.0f);
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2d(Vec2{-1, -1}, a, b), 2.0f);
    // A segment of zero length measures to its point instead of dividing by 0.
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2dParam(Vec2{3, 4}, a, a, &t), 25.0f);
    EXPECT_EQ(t, 0.0f);
}

TEST(MathGeometry, LinesAndSegments2d) {
    float s = 0, t = 0;
    // Each line is a point followed by a direction, not by a second point. (1, 1) and (2, 2) are
    // parallel, so there is no single crossing and the result is 0.
    EXPECT_EQ(MathIntersectLines2d(Vec2{0, 0}, Vec2{1, 1}, Vec2{0, 1}, Vec2{2, 2}, &s, &t), 0);
    // The crossing is (1, 0): 0 + 4 * 0.25 on the first line and -2 + 8 * 0.25 on the second.
    ASSERT_EQ(MathIntersectLines2d(Vec2{0, 0}, Vec2{4, 0}, Vec2{1, -2}, Vec2{0, 8}, &s, &t), 1);
    EXPECT_FLOAT_EQ(s, 0.25f);
    EXPECT_FLOAT_EQ(t, 0.25f);
    // Crossing inside both, touching at an end, and crossing outside one.
    EXPECT_TRUE(MathSegmentsIntersect2d(Vec2{0, 0}, Vec2{2, 2}, Vec2{0, 2}, Vec2{2, -2}));
    // They meet at parameter 1 of the first segment, so the ends count as part of it.
    EXPECT_TRUE(MathSegmentsIntersect2d(Vec2{0, 0}, Vec2{1, 0}, Vec2{1, -1}, Vec2{0, 2}));
    EXPECT_FALSE(MathSegmentsIntersect2d(Vec2{0, 0}, Vec2{1, 0}, Vec2{2, -1}, Vec2{0, 2}));
    // Collinear overlapping segments are parallel and never meet.
    EXPECT_FALSE(MathSegmentsIntersect2d(Vec2{0, 0}, Vec2{2, 0}, Vec2{1, 0}, Vec2{2, 0}));
}

TEST(MathGeometry, SegmentAndCircle2d) {
    const Circle2 c{0, 0, 1};
    float t1 = 0, t2 = 0;
    // Through the circle: crossings at x = -1 and 1 of the segment -2..2.
    EXPECT_TRUE(MathSegmentCircle2d(c, Vec2{-2, 0}, Vec2{4, 0}, &t1, &t2));
    // x = -2 + 4t is -1 at t = 0.25 and 1 at t = 0.75.
    EXPECT_FLOAT_EQ(t1, 0.25f);
    EXPECT_FLOAT_EQ(t2, 0.75f);
    // Wholly inside the circle.
    EXPECT_TRUE(MathSegmentCircle2d(c, Vec2{-0.25f, 0}, Vec2{0.5f, 0}, &t1, &t2));
    // The crossings lie at t = -1.5 and 2.5, outside the segment on either side. The result is
    // still true, so it means overlap with the disc and not a crossing of its edge.
    EXPECT_LT(t1, 0.0f);
    EXPECT_GT(t2, 1.0f);
    // The line meets the circle but the segment ends before it.
    EXPECT_FALSE(MathSegmentCircle2d(c, Vec2{-5, 0}, Vec2{1, 0}, &t1, &t2));
    // The same input as a line reaches the circle at t = 4 and 6, far past the segment's end at 1.
    EXPECT_TRUE(MathLineCircle2d(c, Vec2{-5, 0}, Vec2{1, 0}, &t1, &t2));
    EXPECT_FLOAT_EQ(t1, 4.0f);
    EXPECT_FLOAT_EQ(t2, 6.0f);
    // A miss, and a segment of zero length.
    EXPECT_FALSE(MathLineCircle2d(c, Vec2{-5, 2}, Vec2{1, 0}, &t1, &t2));
    // False although the point is the centre of the circle: without a direction there are no
    // parameters to return.
    EXPECT_FALSE(MathSegmentCircle2d(c, Vec2{0, 0}, Vec2{0, 0}, &t1, &t2));
}

TEST(MathVector, OperatorsAndRectangles) {
    EXPECT_EQ(Vec3Cross(Vec3{1, 0, 0}, Vec3{0, 1, 0}).z, 1.0f);
    Vec3 v{1, 2, 3};
    // The assigning operators change their first argument and also return the new value.
    const Vec3 r = Vec3SubAssign(&v, Vec3{1, 1, 1});
    EXPECT_EQ(r.x, v.x);
    EXPECT_EQ(v.z, 2.0f);
    EXPECT_EQ(Vec3DivAssign(&v, 2.0f).y, 0.5f);
    Vec2 w{2, 3};
    EXPECT_EQ(Vec2MulAssign(&w, Vec2{4, 5}).y, 15.0f);
    Vec4 q{1, 2, 3, 4};
    EXPECT_EQ(Vec4SubAssign(&q, Vec4{1, 1, 1, 1}).w, 3.0f);

    RectF rc;
    // A negative size is stored as it is, which puts bottom above top; nothing swaps the edges.
    RectFromPosSize(&rc, Vec2{10, 20}, Vec2{5, -1});
    EXPECT_EQ(rc.right, 15.0f);
    EXPECT_EQ(rc.bottom, 19.0f);
    EXPECT_FALSE(RectIsOrdered(rc));
    RectFromPosSize(&rc, Vec2{10, 20}, Vec2{0, 0});
    // Equal edges still count as ordered, so an empty rectangle passes.
    EXPECT_TRUE(RectIsOrdered(rc));
}

TEST(MathSmall, ByteCursorTake) {
    const uint8_t buf[8] = {};
    const uint8_t* cur = buf;
    // Returns the position before the step and moves the cursor past the bytes taken.
    EXPECT_EQ(ByteCursorTake(&cur, buf + 8, 5), buf);
    EXPECT_EQ(cur, buf + 5);
    // Three bytes remain, so taking four gives null and leaves the cursor where it was; the next
    // call can still take those three.
    EXPECT_EQ(ByteCursorTake(&cur, buf + 8, 4), nullptr);
    EXPECT_EQ(cur, buf + 5);
    EXPECT_EQ(ByteCursorTake(&cur, buf + 8, 3), buf + 5);
    EXPECT_EQ(cur, buf + 8);
    // Taking nothing at the very end gives the end pointer, so null is kept for a request that
    // does not fit.
    EXPECT_EQ(ByteCursorTake(&cur, buf + 8, 0), buf + 8);
}

} // namespace
