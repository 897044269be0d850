// Bounds: construction, overlap, cone and ray tests, culling against the view
// volume with occluders (numpy sampling), and the horizontal reach.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/Tests/GrStackTest.h"

namespace {

using BoundTest = GrStackTest;

constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<double> Numbers(const GrBound& b)
{
    return {b.centre.x, b.centre.y, b.centre.z, b.radius, b.half.x, b.half.y, b.half.z};
}

TEST(BoundRecordTest, FromPointsBoxesAndUnions)
{
    struct PointsCase {
        std::vector<Vec3> points;
        std::vector<double> bound;   // centre, radius, half extents
    };
    const PointsCase cases[] = {
        {{}, {0, 0, 0, 0, 0, 0, 0}},
        {{{1, 2, 3}}, {1, 2, 3, 0, 0, 0, 0}},
        // The radius reaches the farthest point, not the box corner.
        {{{0, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {1, 0.5, 0, std::sqrt(1.25), 1, 0.5, 0}},
        {{{-1, -2, -3}, {1, 2, 3}, {0, 0, 0}}, {0, 0, 0, std::sqrt(14.0), 1, 2, 3}},
    };
    for (const PointsCase& c : cases) {
        // Points inside a larger record: only the first three floats count.
        std::vector<float> records;
        for (const Vec3& p : c.points)
            records.insert(records.end(), {p.x, p.y, p.z, 99.0f});
        GrBound b;
        GrBoundFromPoints(&b, uint32_t(c.points.size()), records.data(), 16);
        EXPECT_LT(GrRelError(Numbers(b), c.bound), 0.004) << c.points.size();
        if (c.points.size() <= 1) {
            EXPECT_EQ(b.radius, 0.0f);
        }
    }

    GrBound box;
    GrBoundFromBox(&box, {0, 0, 0}, {2, 4, 4});
    EXPECT_LT(GrRelError(Numbers(box), {1, 2, 2, 3, 1, 2, 2}), 0.004);

    // The union encloses the spheres, not the boxes.
    const GrBound parts[2] = {{{0, 0, 0}, 1, {0.5f, 0.5f, 0.5f}}, {{4, 0, 0}, 2, {1, 1, 1}}};
    GrBound all;
    GrBoundUnion(&all, 2, parts);
    EXPECT_LT(GrRelError(Numbers(all), {2.5, 0, 0, std::sqrt(3.5 * 3.5 + 8), 3.5, 2, 2}), 0.004);
    // Not-a-number makes a bound inconsistent: the union is cleared instead.
    const GrBound broken[2] = {parts[0], {{std::nanf(""), 0, 0}, std::nanf(""), {1, 1, 1}}};
    GrBoundUnion(&all, 2, broken);
    EXPECT_EQ(Numbers(all), std::vector<double>(7, 0.0));
    GrBoundClear(&box);
    EXPECT_EQ(Numbers(box), std::vector<double>(7, 0.0));

    KV_EXPECT_ASSERTS("GrBound\\.cpp", "count >= 1", GrBoundUnion(&all, 0, parts));
    KV_EXPECT_ASSERTS("GrBound\\.cpp", "Consistent\\(bound\\)",
                      GrBoundFromBox(&box, {0, 0, 0}, {std::nanf(""), std::nanf(""), std::nanf("")}));
}

TEST(BoundRecordTest, OverlapsConesAndRays)
{
    GrBound b;
    GrBoundFromBox(&b, {0, 0, 0}, {1, 1, 1});
    struct BoxCase {
        Vec3 min, max;
        uint32_t overlaps;
    };
    const BoxCase boxes[] = {
        {{1, 0, 0}, {2, 1, 1}, 0},          // touching on a face
        {{0.5f, 0.5f, 0.5f}, {2, 2, 2}, 1},
        {{0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}, 1},
        {{0, 0, 1.5f}, {1, 1, 2}, 0},
        {{-1, -1, -1}, {0, 5, 5}, 0},        // touching on the other face
    };
    for (const BoxCase& c : boxes)
        EXPECT_EQ(GrBoundOverlapsBox(&b, c.min, c.max), c.overlaps);

    const GrSphere sphere = {{10, 0, 0}, 2};
    struct RayCase {
        Vec3 origin, direction;
        float entry;
    };
    const RayCase rays[] = {
        {{10.5f, 0, 0}, {1, 0, 0}, 0},      // from inside
        {{0, 0, 0}, {1, 0, 0}, 8},
        {{0, 1, 0}, {1, 0, 0}, 10 - std::sqrt(3.0f)},
        {{0, 3, 0}, {1, 0, 0}, kInf},        // passes beside it
        {{20, 0, 0}, {1, 0, 0}, kInf},       // points away
    };
    for (const RayCase& c : rays) {
        const float entry = GrBoundRayEntry(sphere, c.origin, c.direction);
        if (std::isinf(c.entry)) {
            EXPECT_TRUE(std::isinf(entry) && entry > 0);
        } else {
            EXPECT_NEAR(entry, c.entry, 0.01f);
        }
    }

    struct ConeCase {
        Vec3 apex;
        float slope;
        uint32_t touches;
    };
    const ConeCase cones[] = {
        {{0, 0, 0}, 0, 1},       // on the axis
        {{0, 5, 0}, 0.1f, 0},    // 5 beside the axis, cone radius 1 there
        {{0, 5, 0}, 0.35f, 1},   // cone radius 3.5 reaches the sphere
        {{12.5f, 0, 0}, 0, 0},   // apex beyond the sphere
        {{11, 0, 0}, 0, 1},      // apex inside the sphere
    };
    for (const ConeCase& c : cones)
        EXPECT_EQ(GrBoundTouchesCone(sphere, c.apex, {1, 0, 0}, c.slope), c.touches) << c.apex.y << " " << c.slope;
}

TEST(BoundRecordTest, ReachOfSlotSpheres)
{
    float reach = 0, z[2] = {kInf, -kInf};
    GrBoundAddReach(0, nullptr, 0, 0, &reach, z);
    EXPECT_EQ(reach, 0.0f);
    EXPECT_EQ(z[0], kInf);
    EXPECT_EQ(z[1], -kInf);
    const GrSphere spheres[3] = {{{3, 4, 1}, 1}, {{100, 0, 0}, 0}, {{-1, 0, -2}, 0.5f}};
    GrBoundAddReach(3, spheres, 0, 0, &reach, z);
    EXPECT_NEAR(reach, 6.0f, 0.03f);   // 5 away plus radius 1; the zero sphere does not count
    EXPECT_EQ(z[0], -2.5f);
    EXPECT_EQ(z[1], 2.0f);
}

// A camera at the origin looking along +y (z up), far distance 100, a square
// window: the snapshot's volume.
struct Frustum {
    const Plane* planes;
    float length;
};

Frustum StraightCamera()
{
    GrTransLookAt(GR_STACK_VIEW, {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const GrRectF rect = {-100, -100, 100, 100};
    GrTransFrustum(GR_STACK_PROJECTION, &rect, 100);
    uint32_t id, occluders;
    Frustum f;
    const Plane* none;
    GrViewGetCullData(GrViewGetCurrent(), &id, &f.planes, &f.length, &occluders, &none);
    return f;
}

TEST_F(BoundTest, CullingCases)
{
    GrScopedDevice device;
    const Frustum f = StraightCamera();
    EXPECT_NEAR(f.length, 100 - 100.0f / 1024, 1e-3);
    struct CullCase {
        const char* what;
        GrBound bound;
        uint32_t visible;
        float key;
    };
    const float nearPlane = 100.0f / 1024;
    const CullCase cases[] = {
        {"touching the near plane", {{0, nearPlane + 2, 0}, 2, {1, 1, 1}}, 1, 1.0f / 1024},
        {"a point on the far plane", {{0, 100, 0}, 0, {0, 0, 0}}, 1, 1.0f},
        {"half way", {{0, 50, 0}, 0, {0, 0, 0}}, 1, 0.5f},
        {"beyond the far plane", {{0, 103, 0}, 2, {1, 1, 1}}, 0, 0},
        {"straddling the far plane", {{0, 101, 0}, 2, {1, 1, 1}}, 1, (99 - nearPlane) / (100 - nearPlane)},
        {"before the near plane", {{0, -3, 0}, 2, {1, 1, 1}}, 0, 0},
        {"beside the window", {{60, 50, 0}, 5, {3, 3, 3}}, 0, 0},
        {"above the window", {{0, 50, 60}, 5, {3, 3, 3}}, 0, 0},
        // Against the side plane x = y: a sphere poking through; a centre
        // beyond it whose box still reaches inside; a box wholly beyond it.
        {"sphere pokes out", {{35, 50, 0}, 12, {1, 1, 1}}, 1, (38 - nearPlane) / (100 - nearPlane)},
        {"box straddles", {{52, 50, 0}, 3, {1.5f, 1.5f, 0.2f}}, 1, (47 - nearPlane) / (100 - nearPlane)},
        {"box out", {{53, 50, 0}, 4, {1, 1, 1}}, 0, 0},
    };
    for (const CullCase& c : cases) {
        float key = -1;
        EXPECT_EQ(GrBoundCull(&c.bound, f.planes, f.length, 0, nullptr, &key), c.visible) << c.what;
        if (c.visible) {
            EXPECT_NEAR(key, c.key, 0.005f) << c.what;
        }
    }
    // The far end of the depth key is exact: a far-plane point has value 0.
    float key;
    const GrBound farPoint = {{30, 100, -20}, 0, {0, 0, 0}};
    ASSERT_EQ(GrBoundCull(&farPoint, f.planes, f.length, 0, nullptr, &key), 1u);
    EXPECT_NEAR(key, 1.0f, 1e-4);

    // An occluder: a wall square at y = 20 hides what lies wholly behind it.
    const Vec3 wall[4] = {{-10, 20, -10}, {10, 20, -10}, {10, 20, 10}, {-10, 20, 10}};
    GrTransSetOccluders(1, wall);
    uint32_t id, count;
    const Plane *planes, *occluders;
    float length;
    GrViewGetCullData(GrViewGetCurrent(), &id, &planes, &length, &count, &occluders);
    ASSERT_EQ(count, 5u);
    const GrBound behind = {{0, 60, 0}, 3, {2, 2, 2}};
    const GrBound peeking = {{0, 60, 0}, 30, {2, 2, 2}};
    const GrBound before = {{0, 15, 0}, 2, {1, 1, 1}};
    EXPECT_EQ(GrBoundCull(&behind, planes, length, 1, occluders, &key), 0u);
    EXPECT_EQ(GrBoundCull(&peeking, planes, length, 1, occluders, &key), 1u);
    EXPECT_EQ(GrBoundCull(&before, planes, length, 1, occluders, &key), 1u);

    const GrBound thin = {{0, 50, 0}, 1, {2, 3, 4}};
    KV_EXPECT_ASSERTS("GrBound\\.cpp", "r >= m", GrBoundCull(&thin, planes, length, 0, nullptr, &key));
}

TEST_F(BoundTest, CullingAgreesWithNumpySampling)
{
    GrScopedDevice device;
    GrRandom rng(31);
    GrTransLookAt(GR_STACK_VIEW, {10, -20, 15}, {40, 60, 0}, {0, 0, 1});
    const GrRectF rect = {-135, -80, 135, 80};
    GrTransFrustum(GR_STACK_PROJECTION, &rect, 150);
    const CGrView* const view = GrViewGetCurrent();
    const Vec3 eye = {10, -20, 15};
    GrOracle oracle;
    std::vector<GrBound> bounds;
    for (int i = 0; i < 1000; ++i) {
        // Half of the centres near the volume: projected points around the
        // window taken back to the world.
        Vec3 centre = {rng.Uniform(-150, 200), rng.Uniform(-100, 250), rng.Uniform(-100, 100)};
        if (i % 2 == 0) {
            const float w = rng.Uniform(0.01f, 1.1f);
            centre = Vec3{rng.Uniform(-1.3f, 1.3f) * w, rng.Uniform(-1.3f, 1.3f) * w, w};
            GrTransTransformPoints(GR_STACK_PROJECTION, 1, 1, &centre);
            GrTransTransformPoints(GR_STACK_VIEW, 1, 1, &centre);
        }
        const float r = rng.Uniform(0.1f, 8);
        const GrBound b = {centre, r, {r / 2, r / 3, r / 2}};
        bounds.push_back(b);
        // "Clearly": the sphere grown by 5 % and by the planes' normal error
        // at its distance.
        const float margin = 0.05f * r + 0.006f * std::sqrt(Vec3LengthSq(Vec3Sub(b.centre, eye)));
        oracle.Ask("sphere") << view->view << view->projection << b.centre << r << margin;
    }
    const auto expected = oracle.Run();
    int inside = 0, outside = 0;
    for (size_t i = 0; i < bounds.size(); ++i) {
        const int verdict = int(expected[i][0]);
        if (verdict < 0)
            continue;
        float key = -1;
        const uint32_t visible = GrBoundCull(&bounds[i], view->planes, view->length, 0, nullptr, &key);
        EXPECT_EQ(visible, uint32_t(verdict)) << i;
        if (verdict == 1) {
            ++inside;
            EXPECT_NEAR(key, expected[i][1], 0.005) << i;
        } else {
            ++outside;
        }
    }
    // Enough of both kinds for the comparison to mean something.
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 300);
}

}  // namespace
