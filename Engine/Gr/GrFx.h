// GrFx: small helpers shared by the dynamic effects (cloth, particle clouds,
// lightning bolts, streaks): vector arithmetic, the effects' 24-byte vertex
// (format 265: position, colour, one texture set), colour halving, rounding
// that stays defined for long pauses, and the effects' own 15-bit random
// numbers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Base/rtl/Math.h"
#include "Base/rtl/Random.h"

namespace grfx {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kTwoPi = 6.28318530718f;

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, const Vec3& a) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3& operator+=(Vec3& a, const Vec3& b) { return a = a + b; }
inline Vec3& operator-=(Vec3& a, const Vec3& b) { return a = a - b; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A box that starts empty (corners at +-infinity) and grows to hold points.
struct Box {
    Vec3 lo{kInf, kInf, kInf};
    Vec3 hi{-kInf, -kInf, -kInf};
    void Add(const Vec3& p)
    {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    bool Empty() const { return lo.x > hi.x; }
};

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

// A module's generator of 15-bit random integers (0 .. 32767): the top 15
// bits of the Park-Miller state.
struct Random15 {
    RandomGen gen{};
    Random15() { RandomSeed(&gen, 1); }
    void Seed(uint32_t seed) { RandomSeed(&gen, seed); }
    uint32_t Next() { return RandomNextState(&gen) >> 16; }
    // min + r x spread / 32767; exactly min (no number drawn) when the
    // spread is 0.
    float Scalar(float minimum, float spread)
    {
        return spread != 0.0f ? minimum + float(Next()) * spread / 32767.0f : minimum;
    }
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
    // A random vector from a range {min, spread}: zero for (0, 0); a point
    // inside the ball of radius spread for min 0; else a direction times a
    // random scalar of the range.
    Vec3 Vector(float minimum, float spread)
    {
        if (minimum == 0.0f && spread == 0.0f)
            return {0, 0, 0};
        if (minimum == 0.0f) {
            for (;;) {
                const Vec3 v{Ball(spread), Ball(spread), Ball(spread)};
                if (Dot(v, v) <= spread * spread)
                    return v;
            }
        }
        const Vec3 direction = Direction();
        return direction * Scalar(minimum, spread);
    }
    // The same, negated when it points against normal.
    Vec3 VectorOnSide(float minimum, float spread, const Vec3& normal)
    {
        const Vec3 v = Vector(minimum, spread);
        return Dot(v, normal) < 0.0f ? -v : v;
    }

private:
    float Ball(float spread) { return float(Next()) * 2.0f * spread / 32767.0f - spread; }
};

// A colour table by age from count keys (times ascending, ARGB colours):
// min(maxSamples, floor(maxLifetime x 60) + 1) samples at rate (samples - 1)
// / maxLifetime per second of age, each byte interpolated linearly between
// the keys around the sample's age and truncated; one key gives that colour
// alone at rate 0.
void BuildColourTable(uint32_t count, const float* times, const uint32_t* colours, uint32_t maxSamples,
                      float maxLifetime, std::vector<uint32_t>* table, float* rate);
// The same, sampling one key over the samples too.
void SampleColourTable(uint32_t count, const float* times, const uint32_t* colours, uint32_t maxSamples,
                       float maxLifetime, std::vector<uint32_t>* table, float* rate);
// The same sampling for floats (linear interpolation).
void BuildFloatTable(uint32_t count, const float* times, const float* values, uint32_t maxSamples,
                     float maxLifetime, std::vector<float>* table, float* rate);

}  // namespace grfx
