// Lightning bolts: firing at the interval from a random phase, ageing with
// dt limited to 1 s, bolts that follow their moving ends, the ribbon's
// vertices and indices, the colour table by age, bounds, limits.

#include "Engine/Gr/GrLightning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/Gr/Tests/GrFxTestUtil.h"
#include "Engine/Gr/Tests/GrStackTest.h"

namespace {

using namespace grfx;
using LightningTest = GrStackTest;

const float kPoint[2] = {0.0f, 0.0f};

// The first 15-bit number the module draws after GrLightningSeedRandom(seed).
uint32_t FirstRandom(uint32_t seed)
{
    RandomGen gen;
    RandomSeed(&gen, seed);
    return RandomNextState(&gen) >> 16;
}

HGrLightning Make(uint32_t segments, float lifetime, float jitter = 0.1f, float reshape = 0.0f)
{
    const float life[2] = {lifetime, lifetime};
    return GrLightningCreate(0, life, reshape, segments, 2.0f, 0.5f, 0.05f, jitter, 0);
}


TEST_F(LightningTest, SourcesFireAtTheirIntervalFromTheirPhase)
{
    GrLightningSeedRandom(7);
    const HGrLightning lightning = Make(3, 10.0f);
    CGrDynGeometry* const source = GrDynResolve(lightning);
    GrLightningAddTarget(lightning, 2, kPoint, {10, 0, 0});
    GrLightningAddSource(lightning, 2, 0.25f, kPoint, {0, 0, 0}, 1);
    const float phase = float(FirstRandom(7)) * 0.25f / 32767.0f;
    // Bring the timer to 0.35: one bolt, timer 0.1; then a 1 s update fires
    // at 1.1, 0.85, 0.6 and 0.35.
    EXPECT_EQ(GrLightningUpdate(lightning, 1, 0.35f - phase, 1), 1u);
    EXPECT_EQ(source->GetVertexCount(), 8u);
    GrLightningUpdate(lightning, 1, 1.0f, 1);
    EXPECT_EQ(source->GetVertexCount(), 8u * 5);
    EXPECT_EQ(source->GetIndexCount(), 18u * 5);
    // A disabled source or target fires nothing and gathers no time.
    GrLightningUpdate(lightning, 0, 1.0f, 1);
    GrLightningUpdate(lightning, 1, 1.0f, 0);
    EXPECT_EQ(source->GetVertexCount(), 8u * 5);
    HandleClose(lightning);
}

TEST_F(LightningTest, LongUpdatesCountAsOneSecond)
{
    std::vector<GrFxOutput> outputs;
    for (float dt : {5.0f, 1.0f}) {
        GrLightningSeedRandom(11);
        const HGrLightning lightning = Make(4, 1.5f, 0.2f, 3.0f);
        GrLightningAddTarget(lightning, 1, kPoint, {0, 8, 0});
        GrLightningAddSource(lightning, 0, 0.3f, kPoint, {0, 0, 1}, 1);
        GrLightningUpdate(lightning, 1, 0.7f, 1);
        GrLightningUpdate(lightning, 1, dt, 1);
        outputs.push_back(GrFxRead(lightning));
        HandleClose(lightning);
    }
    ASSERT_FALSE(outputs[0].vertices.empty());
    ASSERT_EQ(outputs[0].vertices.size(), outputs[1].vertices.size());
    EXPECT_EQ(std::memcmp(outputs[0].vertices.data(), outputs[1].vertices.data(),
                          outputs[0].vertices.size() * sizeof(Vertex)),
              0);
    EXPECT_EQ(outputs[0].indices, outputs[1].indices);
}

TEST_F(LightningTest, BoltsAreJaggedRibbonsBetweenTheirEnds)
{
    GrLightningSeedRandom(3);
    const uint32_t s = 3;
    const float jitter = 0.1f, width = 0.05f;
    const HGrLightning lightning = Make(s, 1.0f, jitter);
    const float times[2] = {0.0f, 1.0f};
    const uint32_t colours[2] = {0xFF000000u, 0x00FFFFFFu};
    GrLightningSetColors(lightning, 2, times, colours);
    GrLightningAddTarget(lightning, 2, kPoint, {10, 0, 0});
    GrLightningAddTarget(lightning, 2, kPoint, {0, 10, 4});
    GrLightningAddSource(lightning, 2, 0.01f, kPoint, {0, 0, 0}, 3);
    GrLightningUpdate(lightning, 1, 0.05f, 3);
    GrLightningUpdate(lightning, 1, 0.15f, 3);  // a later bolt and ageing
    // Move target 1: the bolts that struck it end at its new place.
    GrLightningSetTarget(lightning, 1, 2, kPoint, {0, 12, 4});

    GrMatrix view;
    GrMatrixLookDir(&view, {5, 5, 30}, {0, 0, -1}, {0, 1, 0});
    const GrFxOutput out = GrFxRead(lightning, 0, nullptr, &view);
    EXPECT_EQ(out.worldSpace, 0u);
    const uint32_t per = 2 * (s + 1);
    ASSERT_GT(out.vertices.size(), per);
    ASSERT_EQ(out.vertices.size() % per, 0u);
    uint32_t toMoved = 0;
    for (uint32_t v = 0; v < out.vertices.size(); v += per) {
        const Vertex* bolt = &out.vertices[v];
        const Vec3 start = bolt[0].position, end = bolt[per - 1].position;
        EXPECT_EQ(Dot(start, start), 0.0f);
        const bool moved = end.y == 12.0f && end.z == 4.0f && end.x == 0.0f;
        EXPECT_TRUE(moved || (end.x == 10.0f && end.y == 0.0f && end.z == 0.0f)) << "bolt " << v / per;
        toMoved += moved;
        const Vec3 d = end - start;
        const float length = std::sqrt(Dot(d, d));
        const float du = length / float(s + 1) / 0.5f;
        EXPECT_NEAR(bolt[per - 1].u - bolt[0].u, float(s + 1) * du, 1e-4);
        // Age 0.2 or below at a colour rate of 15 a second: index round(15 x age).
        const uint32_t alpha = bolt[0].colour >> 24, blue = bolt[0].colour & 0xFF;
        EXPECT_EQ(alpha + blue, 255u);
        EXPECT_GE(alpha, 204u);
        for (uint32_t k = 1; k <= s; ++k) {
            const Vertex& left = bolt[2 * k - 1];
            const Vertex& right = bolt[2 * k];
            const Vec3 gap = left.position - right.position;
            EXPECT_NEAR(std::sqrt(Dot(gap, gap)), 2 * width, 2 * width * 0.01);
            EXPECT_NEAR(Dot(gap, d), 0.0f, 1e-4);  // across the bolt
            const Vec3 centre = (left.position + right.position) * 0.5f;
            // Displacement is across the bolt too, so the centre keeps its
            // place along it; it lies within the jitter bound of the line.
            EXPECT_NEAR(Dot(centre - start, d) / length, float(k) / float(s + 1) * length, 1e-3);
            const Vec3 along = start + d * (Dot(centre - start, d) / Dot(d, d));
            const Vec3 off = centre - along;
            EXPECT_LE(std::sqrt(Dot(off, off)), 4 * jitter * float(s + 1) / float(s) * length);
            EXPECT_NEAR(left.u - bolt[0].u, float(k) * du, 1e-4);
            EXPECT_EQ(left.v, 0.0f);
            EXPECT_EQ(right.v, 1.0f);
            EXPECT_EQ(left.colour, bolt[0].colour);
        }
    }
    EXPECT_GT(toMoved, 0u);

    // The indices of every bolt: fan at the start, quads, fan at the end.
    for (uint32_t b = 0; b < out.vertices.size() / per; ++b) {
        const uint32_t v = b * per;
        std::vector<uint16_t> want = {uint16_t(v), uint16_t(v + 2), uint16_t(v + 1)};
        for (uint32_t k = 1; k < s; ++k) {
            const uint32_t A = v + 2 * k - 1, B = A + 1;
            for (uint32_t i : {A, B, A + 2, B, B + 2, A + 2})
                want.push_back(uint16_t(i));
        }
        for (uint32_t i : {v + 2 * s - 1, v + 2 * s, v + 2 * s + 1})
            want.push_back(uint16_t(i));
        EXPECT_EQ(std::vector<uint16_t>(out.indices.begin() + 6 * s * b, out.indices.begin() + 6 * s * (b + 1)), want);
    }
    HandleClose(lightning);
}

TEST_F(LightningTest, OneSegmentBoltsAreTwoTrianglesAndDeadBoltsKeepTheBounds)
{
    GrLightningSeedRandom(5);
    const HGrLightning lightning = Make(1, 0.5f);
    CGrDynGeometry* const source = GrDynResolve(lightning);
    GrLightningAddTarget(lightning, 2, kPoint, {3, 4, 5});
    GrLightningAddSource(lightning, 2, 0.4f, kPoint, {-1, -2, -3}, 1);
    GrLightningUpdate(lightning, 1, 0.41f, 1);
    ASSERT_EQ(source->GetVertexCount(), 4u);
    const GrFxOutput out = GrFxRead(lightning);
    EXPECT_EQ(out.indices, (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
    GrLightningUpdate(lightning, 0, 0.01f, 1);  // the bounds now hold the bolt
    GrBound expected;
    GrBoundFromBox(&expected, {-1, -2, -3}, {3, 4, 5});
    EXPECT_EQ(std::memcmp(&source->bounds, &expected, sizeof expected), 0);
    EXPECT_EQ(GrLightningUpdate(lightning, 0, 1.0f, 1), 0u);
    EXPECT_EQ(source->GetVertexCount(), 0u);
    EXPECT_EQ(std::memcmp(&source->bounds, &expected, sizeof expected), 0);
    HandleClose(lightning);
}

TEST_F(LightningTest, IntervalFloorAndTargetLimit)
{
    GrLightningSeedRandom(9);
    const HGrLightning lightning = Make(2, 10.0f);
    CGrDynGeometry* const source = GrDynResolve(lightning);
    GrLightningAddTarget(lightning, 0, kPoint, {1, 0, 0});
    // 0.001 is raised to 0.01 when added: about ten bolts in 0.1 s.
    GrLightningAddSource(lightning, 0, 0.001f, kPoint, {0, 0, 0}, 1);
    GrLightningUpdate(lightning, 1, 0.1f, 1);
    const uint32_t perBolt = 6;
    const uint32_t first = source->GetVertexCount() / perBolt;
    EXPECT_GE(first, 9u);
    EXPECT_LE(first, 11u);
    // ... but kept as given when set: about twenty more for 0.005.
    GrLightningSetSource(lightning, 0, 0, 0.005f, kPoint, {0, 0, 0}, 1);
    GrLightningUpdate(lightning, 1, 0.1f, 1);
    const uint32_t more = source->GetVertexCount() / perBolt - first;
    EXPECT_GE(more, 19u);
    EXPECT_LE(more, 21u);
    // An interval set to 0 fires nothing rather than forever.
    GrLightningSetSource(lightning, 0, 0, 0.0f, kPoint, {0, 0, 0}, 1);
    GrLightningUpdate(lightning, 1, 0.1f, 1);
    EXPECT_EQ(source->GetVertexCount() / perBolt, first + more);

    for (uint32_t t = 1; t < GR_LIGHTNING_MAX_TARGETS; ++t)
        GrLightningAddTarget(lightning, 0, kPoint, {float(t), 0, 0});
    KV_EXPECT_ASSERTS("GrLightning\\.cpp", "GrLightning", GrLightningAddTarget(lightning, 0, kPoint, {0, 0, 0}));
    const float reversed[2] = {2.0f, 1.0f};
    KV_EXPECT_ASSERTS("GrLightning\\.cpp", "grint", GrLightningAddSource(lightning, 0, 1.0f, reversed, {}, 1));
    HandleClose(lightning);
}

}  // namespace
