// Streaks: trails sampled on the cubic blend of the last edge positions,
// fading and drifting samples, ring capacity after pauses, distance
// stepping, the ribbon's vertices and indices, against numpy (grfx.py).

#include "Engine/Gr/GrStreak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Gr/Tests/GrFxTestUtil.h"
#include "Engine/Gr/Tests/GrStackTest.h"

namespace {

using StreakTest = GrStackTest;

struct Step {
    float dt;
    Vec3 a, va, b, vb;
};

// A swinging edge: end A on a circle, end B further out, with drifting
// velocities; uneven frame times and a pause of 2.5 s in the middle.
std::vector<Step> Swing(uint32_t frames)
{
    std::vector<Step> steps;
    for (uint32_t i = 0; i < frames; ++i) {
        const float angle = 0.17f * float(i);
        const float dt = i == frames / 2 ? 2.5f : 0.0337f + 0.011f * std::sin(float(i) * 1.3f);
        const Vec3 a{std::cos(angle), std::sin(angle), 0.1f * float(i)};
        steps.push_back({dt, a, {0.1f, 0.0f, 0.2f}, grfx::operator*(a, 2.0f), {0.0f, -0.3f, 0.1f}});
    }
    return steps;
}

void Feed(HGrStreak streak, uint32_t trail, const std::vector<Step>& steps)
{
    for (const Step& s : steps)
        GrStreakUpdateTrail(streak, trail, s.dt, s.a, s.va, s.b, s.vb);
}

std::vector<double> Expected(uint32_t flags, float life, float interval, float scale, uint32_t alpha,
                             const std::vector<Step>& steps)
{
    GrOracle oracle("grfx.py");
    oracle.Ask("streak") << flags << life << interval << scale << alpha << double(steps.size());
    for (const Step& s : steps)
        oracle << s.dt << s.a << s.va << s.b << s.vb;
    return oracle.Run()[0];
}

TEST_F(StreakTest, TrailsMatchTheNumpyReplicaAndFormARibbon)
{
    const HGrStreak streak = GrStreakCreate(2);
    CGrDynGeometry* const source = GrDynResolve(streak);
    EXPECT_EQ(source->GetFvf(), 265u);
    EXPECT_EQ(source->transformCount, 3u);
    const struct {
        uint32_t flags;
        float life, interval, scale;
        uint32_t frames;
    } trails[] = {{0, 1.0f, 0.1f, 2.0f, 61}, {GR_STREAK_NO_FADE | GR_STREAK_FIXED_TEXTURE, 0.45f, 0.07f, 0.5f, 40}};
    const uint8_t colour[4] = {10, 20, 30, 200};
    std::vector<std::vector<double>> expected;
    for (const auto& t : trails) {
        const int32_t number = GrStreakAddTrail(streak, t.flags, t.life, t.interval, t.scale);
        ASSERT_GE(number, 0);
        GrStreakSetColor(streak, uint32_t(number), colour);
        const std::vector<Step> steps = Swing(t.frames);
        Feed(streak, uint32_t(number), steps);
        expected.push_back(Expected(t.flags, t.life, t.interval, t.scale, colour[3], steps));
    }

    const GrFxOutput out = GrFxRead(streak, 0x2000);
    EXPECT_EQ(out.worldSpace, 0u);
    uint32_t vertex = 0, firstVertex = 0, index = 0;
    for (const auto& want : expected) {
        const uint32_t n = uint32_t(want[0]);
        ASSERT_GT(n, 1u);
        ASSERT_LE(vertex + 2 * n, out.vertices.size());
        for (uint32_t p = 0; p < n; ++p) {
            const double* w = &want[1 + 8 * p];
            const grfx::Vertex& a = out.vertices[vertex++];
            const grfx::Vertex& b = out.vertices[vertex++];
            EXPECT_LT(GrRelError(GrNumbers(a.position), {w[0], w[1], w[2]}), 1e-4) << "point " << p;
            EXPECT_LT(GrRelError(GrNumbers(b.position), {w[3], w[4], w[5]}), 1e-4) << "point " << p;
            // Colour bytes halved by the draw flag; alpha = floor(200 x life).
            EXPECT_NEAR(double(a.colour >> 24), std::floor(w[6] / 2), 1.0);
            EXPECT_EQ(a.colour & 0xFFFFFF, (15u << 16) | (10u << 8) | 5u);
            EXPECT_EQ(a.colour, b.colour);
            EXPECT_NEAR(a.u, w[7], 1e-4);
            EXPECT_EQ(b.u, a.u);
            EXPECT_EQ(a.v, 0.0f);
            EXPECT_EQ(b.v, 1.0f);
        }
        for (uint32_t k = 0; k + 1 < n; ++k) {
            const uint32_t e = firstVertex + 2 * k;
            const std::vector<uint16_t> want6 = {uint16_t(e),     uint16_t(e + 2), uint16_t(e + 3),
                                                 uint16_t(e),     uint16_t(e + 3), uint16_t(e + 1)};
            EXPECT_EQ(std::vector<uint16_t>(out.indices.begin() + index, out.indices.begin() + index + 6), want6);
            index += 6;
        }
        firstVertex += 2 * n;
    }
    EXPECT_EQ(vertex, out.vertices.size());
    EXPECT_EQ(index, out.indices.size());

    // The bounds hold every point.
    GrStreakUpdateBounds(streak);
    for (const grfx::Vertex& v : out.vertices)
        for (int axis = 0; axis < 3; ++axis) {
            const float c = (&v.position.x)[axis];
            EXPECT_LE(c, (&source->bounds.centre.x)[axis] + (&source->bounds.half.x)[axis] + 1e-4f);
            EXPECT_GE(c, (&source->bounds.centre.x)[axis] - (&source->bounds.half.x)[axis] - 1e-4f);
        }
    HandleClose(streak);
}

TEST_F(StreakTest, StillTimeAndStillEdgesAddNoSamples)
{
    const HGrStreak streak = GrStreakCreate(0);
    CGrDynGeometry* const source = GrDynResolve(streak);
    const int32_t timed = GrStreakAddTrail(streak, 0, 1.0f, 0.1f, 1.0f);
    const Vec3 zero{0, 0, 0};
    GrStreakUpdateTrail(streak, uint32_t(timed), 0.35f, {0, 0, 0}, zero, {0, 0, 1}, zero);
    EXPECT_EQ(source->GetVertexCount(), 2u * 4);  // three samples and the head
    // dt = 0: no sample, the head moves to the new ends.
    GrStreakUpdateTrail(streak, uint32_t(timed), 0.0f, {5, 0, 0}, zero, {5, 0, 1}, zero);
    GrFxOutput out = GrFxRead(streak);
    ASSERT_EQ(out.vertices.size(), 8u);
    EXPECT_EQ(out.vertices[6].position.x, 5.0f);
    EXPECT_EQ(out.vertices[7].position.z, 1.0f);
    EXPECT_EQ(out.indices.size(), 18u);

    // Stepping by distance: a still edge adds nothing however long it waits
    // (the first update's head stays as the trail's first point beside the
    // head); moving end A by 0.25 with interval 0.1 adds two samples.
    const int32_t byDistance = GrStreakAddTrail(streak, GR_STREAK_BY_DISTANCE, 1.0f, 0.1f, 1.0f);
    for (int i = 0; i < 10; ++i)
        GrStreakUpdateTrail(streak, uint32_t(byDistance), 1.0f, {0, 0, 0}, zero, {0, 1, 0}, zero);
    EXPECT_EQ(source->GetVertexCount(), 8u + 2 * 2);
    GrStreakUpdateTrail(streak, uint32_t(byDistance), 0.0f, {0.25f, 0, 0}, zero, {0.25f, 1, 0}, zero);
    EXPECT_EQ(source->GetVertexCount(), 8u + 2 * 4);
    EXPECT_EQ(source->GetIndexCount(), 18u + 18);
    HandleClose(streak);
}

TEST_F(StreakTest, PausesMakeNoDeadSamplesAndTheRingHolds13)
{
    const HGrStreak streak = GrStreakCreate(0);
    CGrDynGeometry* const source = GrDynResolve(streak);
    const int32_t trail = GrStreakAddTrail(streak, 0, 1.0f, 0.1f, 1.0f);
    const Vec3 zero{0, 0, 0};
    // Frames of 0.45 s fill the trail to its most points; a 100 s pause then
    // makes only the samples of the last lifetime, every one alive.
    for (int i = 0; i < 6; ++i)
        GrStreakUpdateTrail(streak, uint32_t(trail), 0.45f, {float(i), 0, 0}, zero, {float(i), 1, 0}, zero);
    EXPECT_LE(source->GetVertexCount(), 2u * 13);
    GrStreakUpdateTrail(streak, uint32_t(trail), 100.0f, {9, 0, 0}, zero, {9, 1, 0}, zero);
    const uint32_t points = source->GetVertexCount() / 2;
    EXPECT_LE(points, 13u);
    EXPECT_GE(points, 11u);
    const GrFxOutput out = GrFxRead(streak);
    // Only the oldest point (kept so the ribbon fades out) may have life 0.
    for (size_t i = 2; i < out.vertices.size(); i += 2)
        EXPECT_GT(out.vertices[i].colour >> 24, 0u) << "point " << i / 2;
    HandleClose(streak);
}

TEST_F(StreakTest, BadArgumentsAssert)
{
    const HGrStreak streak = GrStreakCreate(0);
    KV_EXPECT_ASSERTS("GrStreak\\.cpp", "GrStreak", GrStreakAddTrail(streak, 0, 1.0f, 0.0f, 1.0f));
    KV_EXPECT_ASSERTS("GrStreak\\.cpp", "GrStreak", GrStreakSetColor(streak, 0, nullptr));
    KV_EXPECT_ASSERTS("GrStreak\\.cpp", "Array", GrStreakUpdateBounds(streak));
    HandleClose(streak);
}

}  // namespace
