// GrFx: small helpers shared by the dynamic effects (cloth, particle clouds,
// lightning bolts, streaks): vector arithmetic, the effects' 24-byte vertex
// (format 265: position, colour, one texture set), colour halving, rounding
// that stays defined for long pauses, and the effects' own 15-bit random
// numbers.
#pragma once

#include <cmath>
#include <cstdint>

#include "Base/rtl/Math.h"
#include "Base/rtl/Random.h"

namespace grfx {

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, const Vec3& a) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3& operator+=(Vec3& a, const Vec3& b) { return a = a + b; }
inline Vec3& operator-=(Vec3& a, const Vec3& b) { return a = a - b; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The vertex of format 265.
constexpr uint32_t kFvf = 265;
struct Vertex {
    Vec3 position;
    uint32_t colour;  // ARGB
    float u, v;
};
static_assert(sizeof(Vertex) == 24);

// Every byte of an ARGB colour halved when the draw flags ask for it.
inline uint32_t DrawColour(uint32_t argb, uint32_t drawFlags)
{
    return (drawFlags & 0x2000) ? (argb >> 1) & 0x7F7F7F7Fu : argb;
}

// Nearest whole number of a non-negative value; beyond the run-time
// library's 22-bit range it falls back to plain rounding instead of
// asserting, so a long pause cannot stop the process.
inline float RoundCount(float x)
{
    return x <= 4194303.0f ? float(MathRoundToUInt(x)) : std::floor(x + 0.5f);
}

// A module's generator of 15-bit random integers (0 .. 32767).
struct Random15 {
    RandomGen gen{};
    Random15() { RandomSeed(&gen, 1); }
    void Seed(uint32_t seed) { RandomSeed(&gen, seed); }
    uint32_t Next() { return RandomNextState(&gen) & 0x7FFF; }
    // min + r x spread / 32767.
    float Scalar(float minimum, float spread) { return minimum + float(Next()) * spread / 32767.0f; }
    // r x 2 / 32767 - 1, in [-1, 1].
    float Signed() { return float(Next()) * 2.0f / 32767.0f - 1.0f; }
    // A uniform unit direction by rejection, normalised with the table square root.
    Vec3 Direction()
    {
        for (;;) {
            Vec3 v{Signed(), Signed(), Signed()};
            const float lengthSq = Dot(v, v);
            if (lengthSq > 0.0f && lengthSq <= 1.0f)
                return v * (1.0f / MathFastSqrt(lengthSq));
        }
    }
};

}  // namespace grfx
