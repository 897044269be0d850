// View snapshots: reuse and recycling, the culling volume against numpy,
// occluders, service entry 38 and the conversions behind the model entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrView.h"
#include "Engine/Gr/Tests/GrStackTest.h"

namespace {

using ViewTest = GrStackTest;

TEST_F(ViewTest, SnapshotsAreKeptUntilTheViewChangesAndThenRecycled)
{
    GrScopedDevice device;
    CGrView* const first = GrViewGetCurrent();
    EXPECT_EQ(first->Kind(), uint32_t(GR_KIND_VIEW));
    EXPECT_EQ(GrViewGetCurrent(), first);
    // A model transform leaves the snapshot as it is.
    GrTransTranslate(GR_STACK_MODEL, {1, 2, 3});
    EXPECT_EQ(GrViewGetCurrent(), first);
    EXPECT_EQ(GrViewCount(), 1u);

    // A view change: nobody held the old snapshot, so it is rebuilt in place,
    // its id released on the slot that held it.
    const uint32_t firstId = first->Id();
    GrIdSetResident(device.Slot(), GR_KIND_VIEW, firstId);
    GrTransTranslate(GR_STACK_VIEW, {0, 0, 5});
    CGrView* const second = GrViewGetCurrent();
    EXPECT_EQ(second, first);
    EXPECT_EQ(GrViewCount(), 1u);
    EXPECT_EQ(GrViewGetMatrix(second)->m[2][3], 5.0f);
    GrDeviceFlush(device.Get());
    const auto releases = ddirec::RecordsOf(DDI_OP_RELEASE);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].As<DdiRelease>().kind, uint32_t(GR_KIND_VIEW));
    EXPECT_EQ(releases[0].As<DdiRelease>().id, firstId);

    // A model holds the snapshot: the next one is new, and the held one
    // goes to the spares when the model lets go.
    GrViewAddRef(second);
    GrTransIdentity(GR_STACK_PROJECTION);
    CGrView* const third = GrViewGetCurrent();
    EXPECT_NE(third, second);
    EXPECT_EQ(GrViewCount(), 2u);
    EXPECT_NE(third->Id(), GR_ID_NONE);
    GrViewRelease(second);
    EXPECT_EQ(second->Id(), GR_ID_NONE);
    GrTransPush(GR_STACK_VIEW);
    EXPECT_EQ(GrViewGetCurrent(), second);
    EXPECT_EQ(GrViewCount(), 2u);
    // Closing the last device releases the current one and destroys the
    // spares (the fixture checks that none is left).
}

TEST_F(ViewTest, ASnapshotNeedsADevice)
{
    KV_EXPECT_ASSERTS("GrView\\.cpp", "GrDeviceLiveCount\\(\\) > 0", GrViewGetCurrent());
}

TEST_F(ViewTest, TheVolumeMatchesNumpy)
{
    GrScopedDevice device;
    GrRandom rng(21);
    GrOracle oracle;
    struct Case {
        Vec3 points[5];
        Plane planes[5];
        float length;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 30; ++i) {
        GrRandomCamera(rng, i % 3 == 2);
        const CGrView* const view = GrViewGetCurrent();
        Case c;
        std::copy(view->points, view->points + 5, c.points);
        std::copy(view->planes, view->planes + 5, c.planes);
        c.length = view->length;
        cases.push_back(c);
        oracle.Ask("volume") << view->view << view->projection << view->projection.flags;
    }
    const auto expected = oracle.Run();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        for (int k = 0; k < 5; ++k) {
            EXPECT_LT(GrRelError(GrNumbers(c.points[k]), GrSlice(expected[i], 3 * k, 3)), 1e-5) << "point " << k;
            // Normals through the fast reciprocal square root (0.4 %).
            EXPECT_LT(GrRelError(GrNumbers(c.planes[k]), GrSlice(expected[i], 15 + 4 * k, 4)), 0.005) << "plane " << k;
        }
        EXPECT_NEAR(c.length, expected[i][35], expected[i][35] * 1e-5);
    }
}

TEST_F(ViewTest, OccludersFaceTheEye)
{
    GrScopedDevice device;
    GrTransLookAt(GR_STACK_VIEW, {0, -10, 2}, {0, 0, 2}, {0, 0, 1});
    const GrRectF rect = {-1, -1, 1, 1};
    GrTransFrustum(GR_STACK_PROJECTION, &rect, 100);
    // A wall square across the view at y = 0, wound both ways.
    const Vec3 quads[8] = {{-1, 0, 1}, {1, 0, 1}, {1, 0, 3}, {-1, 0, 3},
                           {-1, 0, 1}, {-1, 0, 3}, {1, 0, 3}, {1, 0, 1}};
    GrTransSetOccluders(2, quads);
    CGrView* const view = GrViewGetCurrent();
    uint32_t id, count;
    const Plane *planes, *occluders;
    float length;
    GrViewGetCullData(view, &id, &planes, &length, &count, &occluders);
    EXPECT_EQ(id, view->Id());
    EXPECT_EQ(planes, view->planes);
    ASSERT_EQ(count, 10u);
    const Vec3 eye = {0, -10, 2};
    for (uint32_t q = 0; q < 2; ++q) {
        const Plane* const volume = occluders + 5 * q;
        SCOPED_TRACE(q);
        // Every plane passes the eye's side: the quad plane holds the quad,
        // each edge plane the eye and its edge.
        EXPECT_GT(GrPlaneValue(volume[0], eye), 9.9f);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(GrPlaneValue(volume[0], quads[4 * q + k]), 0, 1e-4);
            EXPECT_NEAR(GrPlaneValue(volume[1 + k], eye), 0, 1e-4);
            EXPECT_NEAR(GrPlaneValue(volume[1 + k], quads[4 * q + k]), 0, 1e-4);
            EXPECT_NEAR(GrPlaneValue(volume[1 + k], quads[4 * q + (k + 1) % 4]), 0, 1e-4);
        }
        // Behind the wall's centre every plane is negative; beside it one is not.
        const Vec3 behind = {0, 5, 2}, beside = {3, 5, 2};
        for (int k = 0; k < 5; ++k)
            EXPECT_LT(GrPlaneValue(volume[k], behind), 0) << k;
        bool outside = false;
        for (int k = 0; k < 5; ++k)
            outside = outside || GrPlaneValue(volume[k], beside) > 0;
        EXPECT_TRUE(outside);
    }
    // Zero quads remove them.
    GrTransSetOccluders(0, nullptr);
    GrViewGetCullData(view, &id, &planes, &length, &count, &occluders);
    EXPECT_EQ(count, 0u);
    // A recycled snapshot starts without occluders.
    GrTransSetOccluders(1, quads);
    GrTransTranslate(GR_STACK_VIEW, {0, 1, 0});
    EXPECT_EQ(GrViewGetCurrent(), view);
    EXPECT_EQ(view->occluders.Count(), 0u);
}

TEST_F(ViewTest, ServiceEntry38MatchesNumpy)
{
    GrScopedDevice device;
    GrRandom rng(22);
    GrOracle oracle;
    struct Case {
        GrMatrix4 view, projection;
        Vec3 eye;
        Vec3 world;    // a world point for the view
        Vec3 inView;   // a view-space point for the projection
        bool ortho;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 20; ++i) {
        GrRandomCamera(rng, i % 4 == 3);
        GrTransTranslate(GR_STACK_VIEW, rng.Vector(-1, 1));
        CGrView* const view = GrViewGetCurrent();
        Case c{};
        c.ortho = view->projection.flags & GR_MATRIX_ORTHO;
        GrDdiServices.viewGetDeviceMatrices(view->Id(), &c.view, &c.projection, &c.eye);
        c.world = rng.Vector(-100, 100);
        c.inView = Vec3{rng.Uniform(-5, 5), rng.Uniform(-5, 5), rng.Uniform(1, 10)};
        oracle.Ask("point") << view->view << c.world;
        oracle.Ask("invpoint") << view->view << Vec3{0, 0, 0};
        oracle.Ask(c.ortho ? "point" : "devproj") << view->projection << c.inView;
        cases.push_back(c);
    }
    const auto e = oracle.Run();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const std::vector<double> q = GrRowTimes(c.world, c.view);
        EXPECT_EQ(q[3], 1.0);
        EXPECT_LT(GrRelError(GrSlice(q, 0, 3), e[3 * i]), 1e-5);
        EXPECT_LT(GrRelError(GrNumbers(c.eye), e[3 * i + 1]), 1e-5);
        // The projection of a view-space point, as a back end computes it.
        const std::vector<double> r = GrRowTimes(c.inView, c.projection);
        if (c.ortho) {
            EXPECT_EQ(r[3], 1.0);
            EXPECT_LT(GrRelError(GrSlice(r, 0, 3), e[3 * i + 2]), 1e-5);
        } else {
            EXPECT_LT(GrRelError({r[0] / r[3], r[1] / r[3], r[2] / r[3]}, GrSlice(e[3 * i + 2], 0, 3)), 1e-4);
        }
    }
}

TEST_F(ViewTest, ModelTransformConversionsMatchNumpy)
{
    GrScopedDevice device;
    GrRandom rng(23);
    GrRandomCamera(rng, false);
    const CGrView* const view = GrViewGetCurrent();
    GrMatrix slots[4];
    for (GrMatrix& slot : slots) {
        GrTransIdentity(GR_STACK_MODEL);
        GrTransRotate(GR_STACK_MODEL, rng.UnitVector(), rng.Uniform(-3, 3));
        GrTransScale(GR_STACK_MODEL, rng.Uniform(0.5f, 2), rng.Uniform(0.5f, 2), rng.Uniform(0.5f, 2));
        GrTransTranslate(GR_STACK_MODEL, rng.Vector(-10, 10));
        slot = *GrTransGetTop(GR_STACK_MODEL);
    }
    // Entry 39: the depth row of each slot gives a vertex's projected w.
    Vec4 rows[4];
    GrViewDepthRows(view, 4, slots, rows);
    GrMatrix pv;
    GrMatrixMultiply(&pv, &view->projection, &view->view);
    GrOracle oracle;
    std::vector<Vec3> vertices;
    for (const GrMatrix& slot : slots) {
        GrMatrix pvm;
        GrMatrixMultiply(&pvm, &pv, &slot);
        vertices.push_back(rng.Vector(-5, 5));
        oracle.Ask("point") << pvm << vertices.back();
    }
    // Entries 42 and 43: codes select matrices by their low byte; -1 leaves
    // the output alone. Texture transforms in the projected or 2-D layout.
    const uint32_t codes[5] = {2, GR_VIEW_CODE_NONE, 0x100, 3, 1};
    float bump[5][4];
    for (auto& b : bump)
        b[0] = b[1] = b[2] = b[3] = -7;
    GrMatrixSelectBumpEnv(5, codes, 4, slots, bump);
    GrMatrix4 tex[5];
    tex[1].m[0][0] = -7;
    GrMatrixSelectTexTransforms(5, codes, 0x9, 4, slots, tex);
    const Vec3 uvw = {0.25f, 0.75f, 2};
    for (uint32_t i : {0, 2, 3, 4}) {
        const uint32_t index = codes[i] & 0xFF;
        oracle.Ask("point") << slots[index] << uvw;
        oracle.Ask("point") << slots[index] << Vec3{uvw.x, uvw.y, 0};
    }
    const auto e = oracle.Run();
    for (int i = 0; i < 4; ++i) {
        const Vec3& v = vertices[size_t(i)];
        const double w = rows[i].x * v.x + rows[i].y * v.y + rows[i].z * v.z + rows[i].w;
        EXPECT_NEAR(w, e[size_t(i)][2], 1e-5 * std::fmax(1.0, std::fabs(e[size_t(i)][2]))) << i;
    }
    EXPECT_EQ(std::vector<float>(bump[1], bump[1] + 4), (std::vector<float>{-7, -7, -7, -7}));
    EXPECT_EQ(tex[1].m[0][0], -7.0f);
    size_t row = 4;
    for (uint32_t i : {0, 2, 3, 4}) {
        SCOPED_TRACE(i);
        const GrMatrix& m = slots[codes[i] & 0xFF];
        EXPECT_EQ(std::vector<float>(bump[i], bump[i] + 4), (std::vector<float>{m.m[0][0], m.m[1][0], m.m[0][1], m.m[1][1]}));
        if ((0x9 >> i) & 1) {
            // Projected: the whole 3-D transform of (u, v, w).
            EXPECT_LT(GrRelError(GrSlice(GrRowTimes(uvw, tex[i]), 0, 3), e[row]), 1e-6);
        } else {
            // 2-D: (u, v, 1) picks up the translation from the third row.
            const std::vector<double> r = GrRowTimes({uvw.x, uvw.y, 1}, tex[i]);
            EXPECT_LT(GrRelError(GrSlice(r, 0, 2), GrSlice(e[row + 1], 0, 2)), 1e-6);
        }
        row += 2;
    }
    // An index beyond the model's matrices is refused.
    const uint32_t beyond = 4;
    KV_EXPECT_ASSERTS("GrView\\.cpp", "index < count", GrMatrixSelectBumpEnv(1, &beyond, 4, slots, bump));

    // Entry 41 and the packed transforms.
    GrMatrix4 device4[4];
    float packed[4 * 12 + 1];
    packed[48] = -1;
    GrMatrixToDeviceRun(4, slots, device4);
    GrMatrixCopyPackedRun(4, slots, packed);
    for (int i = 0; i < 4; ++i) {
        GrMatrix4 one;
        GrMatrixToDevice(&slots[i], &one);
        EXPECT_EQ(0, std::memcmp(&one, &device4[i], sizeof one));
        EXPECT_EQ(std::vector<double>(packed + 12 * i, packed + 12 * i + 12), GrNumbers(slots[i]));
    }
    EXPECT_EQ(packed[48], -1.0f);
}

}  // namespace
