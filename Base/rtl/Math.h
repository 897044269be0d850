// Math: float-to-integer conversions with range checks, table-driven fast
// square roots and reciprocals, 2-D/3-D geometry tests, the float vector
// operators and a few one-line routines that many modules share (often as
// default entries of function tables).
//
// Every conversion rounds with one single-precision addition of a magic
// number, so results are the same on every machine: ties go to the even
// integer. A value outside a conversion's documented range is a programming
// error and asserts.
#pragma once

#include <cstddef>
#include <cstdint>

struct Vec2 {
    float x, y;
};
struct Vec3 {
    float x, y, z;
};
struct Vec4 {
    float x, y, z, w;
};
// Rectangle of four floats; ordered when left <= right and top <= bottom.
struct RectF {
    float left, top, right, bottom;
};
// Plane a x + b y + c z + d = 0 with the unit normal (a, b, c).
struct Plane {
    float a, b, c, d;
};
// 2-D circle.
struct Circle2 {
    float x, y, radius;
};

// ---- Bit scans -------------------------------------------------------------

// Index of the highest set bit; value must not be 0 (asserts).
uint32_t MathHighBit(uint32_t value);
// Index of the lowest set bit; value must not be 0 (asserts).
uint32_t MathLowBit(uint32_t value);

// ---- Float to integer --------------------------------------------------------
// Signed forms accept -2097151 .. 2097151; MathRoundToUInt and MathCeilToUInt
// accept -0.5 .. 4194303; MathFloorToUInt accepts 0 .. 4194303.

// Ceiling as a float.
float MathCeil(float x);
// Floor as a float.
float MathFloor(float x);
// Nearest whole value as a float, ties to even.
float MathRound(float x);
// Nearest integer, ties to even.
int32_t MathRoundToInt(float x);
// Smallest integer not below x.
int32_t MathCeilToInt(float x);
// Largest integer not above x.
int32_t MathFloorToInt(float x);
// Nearest unsigned integer, ties to even (-0.5 gives 0).
uint32_t MathRoundToUInt(float x);
// Smallest unsigned integer not below x.
uint32_t MathCeilToUInt(float x);
// Largest unsigned integer not above x.
uint32_t MathFloorToUInt(float x);

// ---- Fast approximations -----------------------------------------------------
// For positive, normal floats; relative error below 0.4 %. No division and no
// check: zero gives a large finite value (RSqrt, Recip) or a tiny one (Sqrt).

// Approximately 1 / sqrt(x).
float MathFastRSqrt(float x);
// Approximately sqrt(x).
float MathFastSqrt(float x);
// Approximately 1 / x.
float MathFastRecip(float x);

// out = v scaled by MathFastRSqrt of its squared length (zero stays zero).
void Vec3NormalizeTo(Vec3* out, const Vec3& v);
// out = v scaled by MathFastRSqrt of its squared length (zero stays zero).
void Vec2NormalizeFast(Vec2* out, const Vec2& v);

// ---- Exact normalising -------------------------------------------------------

// out = unit vector of v; a zero vector gives a zero vector.
void Vec2Normalize(Vec2* out, const Vec2& v);
// out = unit vector of v; a zero vector gives a zero vector.
void Vec3Normalize(Vec3* out, const Vec3& v);
// Normalises in place; answers 0 (vector untouched) for a zero vector.
int Vec2NormalizeSelf(Vec2* v);
// Normalises in place; answers 0 (vector untouched) for a zero vector.
int Vec3NormalizeSelf(Vec3* v);

// ---- Geometry ----------------------------------------------------------------

// Plane through three points: normal = normalise((p2 - p1) x (p0 - p1)),
// d = -(normal . p0).
void MathPlaneFromPoints(Plane* out, const Vec3& p0, const Vec3& p1, const Vec3& p2);
// Point of the segment a-b closest to p.
void MathClosestPointOnSegment(Vec3* out, const Vec3& p, const Vec3& a, const Vec3& b);
// Squared distance from p to the segment a-b (a point segment measures to a).
float MathDistSqPointSegment2d(const Vec2& p, const Vec2& a, const Vec2& b);
// The same, also giving the segment parameter of the closest point (0-1).
float MathDistSqPointSegment2dParam(const Vec2& p, const Vec2& a, const Vec2& b, float* t);
// Whether p + s d1 and q + t d2 meet with s and t in [0, 1]; parallel
// segments never meet.
bool MathSegmentsIntersect2d(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2);
// 0 for parallel lines; otherwise 1 with the crossing's parameter s on
// p + s d1 and t on q + t d2.
int MathIntersectLines2d(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2, float* s, float* t);
// Whether the segment p + t d (t in [0, 1]) meets or lies inside the circle;
// t1 <= t2 are the line's crossing parameters. A zero d never meets.
bool MathSegmentCircle2d(const Circle2& circle, const Vec2& p, const Vec2& d, float* t1, float* t2);
// Whether the line p + t d meets the circle, giving t1 <= t2. A zero d never meets.
bool MathLineCircle2d(const Circle2& circle, const Vec2& p, const Vec2& d, float* t1, float* t2);

// ---- Vector operators ------------------------------------------------------
// The ...Assign forms change the left vector and return its new value.

Vec2 Vec2Add(const Vec2& a, const Vec2& b);          // a + b
Vec2 Vec2Sub(const Vec2& a, const Vec2& b);          // a - b
Vec2 Vec2Mul(const Vec2& a, const Vec2& b);          // component-wise a * b
Vec2 Vec2Scale(const Vec2& a, float s);              // a * s
Vec2 Vec2AddAssign(Vec2* a, const Vec2& b);          // a += b
Vec2 Vec2SubAssign(Vec2* a, const Vec2& b);          // a -= b
Vec2 Vec2MulAssign(Vec2* a, const Vec2& b);          // a *= b component-wise
Vec2 Vec2ScaleAssign(Vec2* a, float s);              // a *= s
Vec2 Vec2DivAssign(Vec2* a, float s);                // a /= s

Vec3 Vec3Add(const Vec3& a, const Vec3& b);          // a + b
Vec3 Vec3Sub(const Vec3& a, const Vec3& b);          // a - b
Vec3 Vec3Mul(const Vec3& a, const Vec3& b);          // component-wise a * b
Vec3 Vec3Scale(const Vec3& a, float s);              // a * s
Vec3 Vec3AddAssign(Vec3* a, const Vec3& b);          // a += b
Vec3 Vec3SubAssign(Vec3* a, const Vec3& b);          // a -= b
Vec3 Vec3MulAssign(Vec3* a, const Vec3& b);          // a *= b component-wise
Vec3 Vec3ScaleAssign(Vec3* a, float s);              // a *= s
Vec3 Vec3DivAssign(Vec3* a, float s);                // a /= s
void Vec3SetAll(Vec3* v, float value);               // every component = value
void Vec3Set(Vec3* v, float x, float y, float z);    // v = (x, y, z)
float Vec3Dot(const Vec3& a, const Vec3& b);         // a . b
Vec3 Vec3Cross(const Vec3& a, const Vec3& b);        // a x b
float Vec3LengthSq(const Vec3& v);                   // v . v

Vec4 Vec4AddAssign(Vec4* a, const Vec4& b);          // a += b
Vec4 Vec4SubAssign(Vec4* a, const Vec4& b);          // a -= b

// ---- Rectangles ----------------------------------------------------------------

// left/top = pos, right/bottom = pos + size.
void RectFromPosSize(RectF* out, const Vec2& pos, const Vec2& size);
// left <= right and top <= bottom.
bool RectIsOrdered(const RectF& r);

// ---- Small shared routines -----------------------------------------------------

void NopVoid();                                      // does nothing
void NopArg(void* a);                                // does nothing
void NopArg2(void* a, void* b);                      // does nothing
int32_t ReturnZero();                                // answers 0
int32_t ReturnOne();                                 // answers 1 (also the program id of crash reports)
uintptr_t Identity(uintptr_t value);                 // returns its argument
uint32_t AndOne(uint32_t value);                     // value & 1
void PtrAssign(void** var, void* value);             // *var = value
void ZeroFirstWord(uint32_t* record);                // clears one 32-bit word
void Pair32Clear(uint32_t* record);                  // clears two 32-bit words
void Quad32Clear(uint32_t* record);                  // clears four 32-bit words
void Bytes4Set(uint8_t* bytes, uint8_t value);       // sets four bytes to value
void Pair32Set(uint32_t* record, uint32_t a, uint32_t b);                          // two words
void Triple32Set(uint32_t* record, uint32_t a, uint32_t b, uint32_t c);            // three words
void Quad32Set(uint32_t* record, uint32_t a, uint32_t b, uint32_t c, uint32_t d);  // four words
bool Pair32Equal(const uint32_t* a, const uint32_t* b);                            // both words equal
// Returns *cursor and advances it by n when n bytes remain before end; null otherwise.
const uint8_t* ByteCursorTake(const uint8_t** cursor, const uint8_t* end, size_t n);
// Interlocked add (full barrier); returns the previous value.
int32_t AtomicAdd(volatile int32_t* target, int32_t value);
// Interlocked exchange (full barrier); returns the previous value.
int32_t AtomicExchange(volatile int32_t* target, int32_t value);
