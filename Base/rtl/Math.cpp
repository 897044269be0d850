// Math: conversions, fast approximations, geometry and vector operators.

#include "Base/rtl/Math.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Host/HostSync.h"

namespace {

// ---- Rounding by magic-number addition ----------------------------------
//
// Adding 1.75 x 2^23 to a float in [-2^21, 2^21] leaves a sum in [2^23, 2^24),
// where one unit in the last place is 1: the float addition itself rounds x
// to the nearest integer (ties to even), and the low 22 bits of the sum's
// pattern hold x + 2^21. For unsigned values 1.5 x 2^23 leaves x itself in
// the low 22 bits for x in [0, 2^22).

constexpr float kMagicSigned = 14680064.0f;    // 1.75 x 2^23
constexpr float kMagicUnsigned = 12582912.0f;  // 1.5 x 2^23
constexpr uint32_t kLow22 = 0x3FFFFF;
constexpr int32_t kSignedBias = 0x200000;      // 2^21

constexpr float kSignedMax = 2097151.0f;
constexpr float kUnsignedMax = 4194303.0f;

int32_t RoundSigned(float x) {
    const float sum = x + kMagicSigned;
    return int32_t(std::bit_cast<uint32_t>(sum) & kLow22) - kSignedBias;
}

uint32_t RoundUnsigned(float x) {
    const float sum = x + kMagicUnsigned;
    return std::bit_cast<uint32_t>(sum) & kLow22;
}

int32_t CeilSigned(float x) {
    const int32_t r = RoundSigned(x);
    return x > float(r) ? r + 1 : r;
}

int32_t FloorSigned(float x) {
    const int32_t r = RoundSigned(x);
    return x < float(r) ? r - 1 : r;
}

// ---- Fast approximation tables ------------------------------------------
//
// Square root and reciprocal square root: x = 4^k y with y in [1, 4). Bits
// 16-23 of the pattern (the lowest exponent bit and the top 7 mantissa bits)
// pick one of 128 buckets of [2, 4) (lowest exponent bit 0) or of [1, 2)
// (bit 1). Each entry holds the pattern of the answer for the bucket's upper
// end y_hi with k = 0, shifted by the exponent offset that makes
// ((pattern >> 1) & 0x3F800000) = (biased exponent >> 1) << 23 complete it
// with one subtraction (reciprocal square root) or addition (square root).
//
// Reciprocal: x = 2^e y with y in [1, 2), 256 buckets by the top 8 mantissa
// bits; the entry is 1 / y_mid for the bucket's middle with the biased
// exponent 127 added, so subtracting x's exponent field completes it.

constexpr uint32_t kExpMask = 0x7F800000;
constexpr uint32_t kHalfExpMask = 0x3F800000;

// Square root by Newton's iteration, run until it settles (both compilers
// evaluate it while compiling; std::sqrt is not constexpr in C++20).
constexpr double ConstSqrt(double a) {
    double x = a > 1.0 ? a : 1.0;
    for (int i = 0; i < 100; ++i) {
        const double next = 0.5 * (x + a / x);
        if (next == x)
            break;
        x = next;
    }
    return x;
}

// Upper end of square-root bucket i, and the exponent offset of its half.
constexpr double SqrtBucketHigh(int i) {
    return i < 128 ? 2.0 + double(i + 1) / 64.0 : 1.0 + double(i - 127) / 128.0;
}
constexpr uint32_t SqrtBucketOffset(int i) {
    return (i < 128 ? 64u : 63u) << 23;
}

struct FastTables {
    uint32_t rsqrt[256];
    uint32_t sqrt[256];
    uint32_t recip[256];
};

constexpr FastTables BuildFastTables() {
    FastTables t{};
    for (int i = 0; i < 256; ++i) {
        const double hi = SqrtBucketHigh(i);
        const double root = ConstSqrt(hi);
        t.rsqrt[i] = std::bit_cast<uint32_t>(float(1.0 / root)) + SqrtBucketOffset(i);
        t.sqrt[i] = std::bit_cast<uint32_t>(float(root)) - SqrtBucketOffset(i);
        const double mid = 1.0 + (double(i) + 0.5) / 256.0;
        t.recip[i] = std::bit_cast<uint32_t>(float(1.0 / mid)) + (127u << 23);
    }
    return t;
}

constexpr FastTables kFast = BuildFastTables();

float Cross2(const Vec2& a, const Vec2& b) {
    return a.x * b.y - a.y * b.x;
}

float Dot2(const Vec2& a, const Vec2& b) {
    return a.x * b.x + a.y * b.y;
}

} // namespace

// ---- Bit scans ---------------------------------------------------------------

uint32_t MathHighBit(uint32_t value) {
    ED_ASSERT(value != 0);
    return 31u - uint32_t(std::countl_zero(value));
}

uint32_t MathLowBit(uint32_t value) {
    ED_ASSERT(value != 0);
    return uint32_t(std::countr_zero(value));
}

// ---- Float to integer ----------------------------------------------------------

float MathCeil(float x) {
    ED_ASSERT(x >= -kSignedMax);
    ED_ASSERT(x <= kSignedMax);
    return float(CeilSigned(x));
}

float MathFloor(float x) {
    ED_ASSERT(x >= -kSignedMax);
    ED_ASSERT(x <= kSignedMax);
    return float(FloorSigned(x));
}

int32_t MathRoundToInt(float x) {
    ED_ASSERT(x >= -kSignedMax);
    ED_ASSERT(x <= kSignedMax);
    return RoundSigned(x);
}

int32_t MathCeilToInt(float x) {
    ED_ASSERT(x >= -kSignedMax);
    ED_ASSERT(x <= kSignedMax);
    return CeilSigned(x);
}

int32_t MathFloorToInt(float x) {
    ED_ASSERT(x >= -kSignedMax);
    ED_ASSERT(x <= kSignedMax);
    return FloorSigned(x);
}

uint32_t MathRoundToUInt(float x) {
    ED_ASSERT(x >= -0.5f);
    ED_ASSERT(x <= kUnsignedMax);
    return RoundUnsigned(x);
}

uint32_t MathCeilToUInt(float x) {
    ED_ASSERT(x >= -0.5f);
    ED_ASSERT(x <= kUnsignedMax);
    const uint32_t r = RoundUnsigned(x);
    return x > float(r) ? r + 1 : r;
}

uint32_t MathFloorToUInt(float x) {
    ED_ASSERT(x >= 0.0f);
    ED_ASSERT(x <= kUnsignedMax);
    const uint32_t r = RoundUnsigned(x);
    return x < float(r) ? r - 1 : r;
}

float MathRound(float x) {
    ED_ASSERT(x >= -kSignedMax);
    ED_ASSERT(x <= kSignedMax);
    return float(RoundSigned(x));
}

// ---- Fast approximations ---------------------------------------------------------

float MathFastRSqrt(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const uint32_t entry = kFast.rsqrt[(bits >> 16) & 0xFF];
    return std::bit_cast<float>(entry - ((bits >> 1) & kHalfExpMask));
}

float MathFastSqrt(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const uint32_t entry = kFast.sqrt[(bits >> 16) & 0xFF];
    return std::bit_cast<float>(entry + ((bits >> 1) & kHalfExpMask));
}

float MathFastRecip(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const uint32_t entry = kFast.recip[(bits >> 15) & 0xFF];
    return std::bit_cast<float>(entry - (bits & kExpMask));
}

void Vec3NormalizeTo(Vec3* out, const Vec3& v) {
    *out = Vec3Scale(v, MathFastRSqrt(Vec3LengthSq(v)));
}

void Vec2NormalizeFast(Vec2* out, const Vec2& v) {
    *out = Vec2Scale(v, MathFastRSqrt(Dot2(v, v)));
}

// ---- Exact normalising -------------------------------------------------------------

void Vec2Normalize(Vec2* out, const Vec2& v) {
    const float len = std::sqrt(Dot2(v, v));
    *out = len == 0.0f ? Vec2{0.0f, 0.0f} : Vec2{v.x / len, v.y / len};
}

void Vec3Normalize(Vec3* out, const Vec3& v) {
    const float len = std::sqrt(Vec3LengthSq(v));
    *out = len == 0.0f ? Vec3{0.0f, 0.0f, 0.0f} : Vec3{v.x / len, v.y / len, v.z / len};
}

int Vec2NormalizeSelf(Vec2* v) {
    const float len = std::sqrt(Dot2(*v, *v));
    if (len == 0.0f)
        return 0;
    *v = Vec2{v->x / len, v->y / len};
    return 1;
}

int Vec3NormalizeSelf(Vec3* v) {
    const float len = std::sqrt(Vec3LengthSq(*v));
    if (len == 0.0f)
        return 0;
    *v = Vec3{v->x / len, v->y / len, v->z / len};
    return 1;
}

// ---- Geometry ----------------------------------------------------------------------

void MathPlaneFromPoints(Plane* out, const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    Vec3 n;
    Vec3Normalize(&n, Vec3Cross(Vec3Sub(p2, p1), Vec3Sub(p0, p1)));
    *out = Plane{n.x, n.y, n.z, -Vec3Dot(n, p0)};
}

void MathClosestPointOnSegment(Vec3* out, const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 ab = Vec3Sub(b, a);
    const float t = Vec3Dot(Vec3Sub(p, a), ab);
    if (t <= 0.0f) {
        *out = a;
        return;
    }
    const float lenSq = Vec3LengthSq(ab);
    if (t >= lenSq) {
        *out = b;
        return;
    }
    *out = Vec3Add(a, Vec3Scale(ab, t / lenSq));
}

float MathDistSqPointSegment2dParam(const Vec2& p, const Vec2& a, const Vec2& b, float* t) {
    const Vec2 ab = Vec2Sub(b, a);
    const Vec2 ap = Vec2Sub(p, a);
    const float lenSq = Dot2(ab, ab);
    // A segment of zero length measures to its one point (no division by 0).
    float u = lenSq > 0.0f ? Dot2(ap, ab) / lenSq : 0.0f;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    *t = u;
    const Vec2 d = Vec2Sub(ap, Vec2Scale(ab, u));
    return Dot2(d, d);
}

float MathDistSqPointSegment2d(const Vec2& p, const Vec2& a, const Vec2& b) {
    float t;
    return MathDistSqPointSegment2dParam(p, a, b, &t);
}

int MathIntersectLines2d(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2, float* s, float* t) {
    const float cross = Cross2(d1, d2);
    if (cross == 0.0f)
        return 0;
    const Vec2 w = Vec2Sub(q, p);
    *s = Cross2(w, d2) / cross;
    *t = Cross2(w, d1) / cross;
    return 1;
}

bool MathSegmentsIntersect2d(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2) {
    float s, t;
    if (!MathIntersectLines2d(p, d1, q, d2, &s, &t))
        return false;
    return s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f;
}

bool MathLineCircle2d(const Circle2& circle, const Vec2& p, const Vec2& d, float* t1, float* t2) {
    // |p + t d - c|^2 = r^2  =>  (d.d) t^2 + 2 (f.d) t + (f.f - r^2) = 0, f = p - c.
    const Vec2 f{p.x - circle.x, p.y - circle.y};
    const float a = Dot2(d, d);
    if (a == 0.0f)
        return false;
    const float b = Dot2(f, d);
    const float c = Dot2(f, f) - circle.radius * circle.radius;
    const float disc = b * b - a * c;
    if (disc < 0.0f)
        return false;
    const float root = std::sqrt(disc);
    *t1 = (-b - root) / a;
    *t2 = (-b + root) / a;
    return true;
}

bool MathSegmentCircle2d(const Circle2& circle, const Vec2& p, const Vec2& d, float* t1, float* t2) {
    if (!MathLineCircle2d(circle, p, d, t1, t2))
        return false;
    const bool firstOn = *t1 >= 0.0f && *t1 <= 1.0f;
    const bool secondOn = *t2 >= 0.0f && *t2 <= 1.0f;
    const bool inside = *t1 < 0.0f && *t2 > 1.0f;
    return firstOn || secondOn || inside;
}

// ---- Vector operators --------------------------------------------------------------

Vec2 Vec2Add(const Vec2& a, const Vec2& b) { return {a.x + b.x, a.y + b.y}; }
Vec2 Vec2Sub(const Vec2& a, const Vec2& b) { return {a.x - b.x, a.y - b.y}; }
Vec2 Vec2Mul(const Vec2& a, const Vec2& b) { return {a.x * b.x, a.y * b.y}; }
Vec2 Vec2Scale(const Vec2& a, float s) { return {a.x * s, a.y * s}; }
Vec2 Vec2AddAssign(Vec2* a, const Vec2& b) { return *a = Vec2Add(*a, b); }
Vec2 Vec2SubAssign(Vec2* a, const Vec2& b) { return *a = Vec2Sub(*a, b); }
Vec2 Vec2MulAssign(Vec2* a, const Vec2& b) { return *a = Vec2Mul(*a, b); }
Vec2 Vec2ScaleAssign(Vec2* a, float s) { return *a = Vec2Scale(*a, s); }
Vec2 Vec2DivAssign(Vec2* a, float s) { return *a = Vec2{a->x / s, a->y / s}; }

Vec3 Vec3Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Vec3Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Vec3Mul(const Vec3& a, const Vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Vec3 Vec3Scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Vec3AddAssign(Vec3* a, const Vec3& b) { return *a = Vec3Add(*a, b); }
Vec3 Vec3SubAssign(Vec3* a, const Vec3& b) { return *a = Vec3Sub(*a, b); }
Vec3 Vec3MulAssign(Vec3* a, const Vec3& b) { return *a = Vec3Mul(*a, b); }
Vec3 Vec3ScaleAssign(Vec3* a, float s) { return *a = Vec3Scale(*a, s); }
Vec3 Vec3DivAssign(Vec3* a, float s) { return *a = Vec3{a->x / s, a->y / s, a->z / s}; }
void Vec3SetAll(Vec3* v, float value) { *v = Vec3{value, value, value}; }
void Vec3Set(Vec3* v, float x, float y, float z) { *v = Vec3{x, y, z}; }
float Vec3Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Vec3Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Vec3LengthSq(const Vec3& v) { return Vec3Dot(v, v); }

Vec4 Vec4AddAssign(Vec4* a, const Vec4& b) {
    return *a = Vec4{a->x + b.x, a->y + b.y, a->z + b.z, a->w + b.w};
}
Vec4 Vec4SubAssign(Vec4* a, const Vec4& b) {
    return *a = Vec4{a->x - b.x, a->y - b.y, a->z - b.z, a->w - b.w};
}

// ---- Rectangles ----------------------------------------------------------------------

void RectFromPosSize(RectF* out, const Vec2& pos, const Vec2& size) {
    *out = RectF{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
}

bool RectIsOrdered(const RectF& r) {
    return r.left <= r.right && r.top <= r.bottom;
}

// ---- Small shared routines -----------------------------------------------------------

void NopVoid() {}
void NopArg(void*) {}
void NopArg2(void*, void*) {}
int32_t ReturnZero() { return 0; }
int32_t ReturnOne() { return 1; }
uintptr_t Identity(uintptr_t value) { return value; }
uint32_t AndOne(uint32_t value) { return value & 1u; }
void PtrAssign(void** var, void* value) { *var = value; }
void ZeroFirstWord(uint32_t* record) { record[0] = 0; }
void Pair32Clear(uint32_t* record) { record[0] = record[1] = 0; }
void Quad32Clear(uint32_t* record) { record[0] = record[1] = record[2] = record[3] = 0; }
void Bytes4Set(uint8_t* bytes, uint8_t value) { std::memset(bytes, value, 4); }

void Pair32Set(uint32_t* record, uint32_t a, uint32_t b) {
    record[0] = a;
    record[1] = b;
}

void Triple32Set(uint32_t* record, uint32_t a, uint32_t b, uint32_t c) {
    record[0] = a;
    record[1] = b;
    record[2] = c;
}

void Quad32Set(uint32_t* record, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    record[0] = a;
    record[1] = b;
    record[2] = c;
    record[3] = d;
}

bool Pair32Equal(const uint32_t* a, const uint32_t* b) {
    return a[0] == b[0] && a[1] == b[1];
}

const uint8_t* ByteCursorTake(const uint8_t** cursor, const uint8_t* end, size_t n) {
    const uint8_t* at = *cursor;
    if (at > end || size_t(end - at) < n)
        return nullptr;
    *cursor = at + n;
    return at;
}

int32_t AtomicAdd(volatile int32_t* target, int32_t value) {
    return HostInterlockedExchangeAdd(target, value);
}

int32_t AtomicExchange(volatile int32_t* target, int32_t value) {
    return HostInterlockedExchange(target, value);
}
