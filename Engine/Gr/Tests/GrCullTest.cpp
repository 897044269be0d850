// Grid spans of the view volume's ground footprint against numpy, the event
// hook of the device, and a whole camera over a ground grid end to end.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Gr/EvtGr.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/Tests/EvtHookFake.h"
#include "Engine/Gr/Tests/GrStackTest.h"

namespace {

using CullTest = GrStackTest;

// Grid spans of the current view over rows, with the oracle's footprint
// request for the same view.
struct Spans {
    GrCullBounds bounds;
    std::vector<GrCullSpan> rows;
};

Spans RunSpans(const Vec2& cell, const GrCullRows& rows, GrOracle& oracle)
{
    Spans out;
    out.rows.assign(size_t(rows.end - rows.first), GrCullSpan{-99, -99});
    EXPECT_EQ(GrCullGridSpans(cell, rows, out.rows.data(), &out.bounds), &out.bounds);
    const CGrView* const view = GrViewGetCurrent();
    oracle.Ask("footprint") << view->view << view->projection << view->projection.flags << cell.x << cell.y
                            << rows.first << rows.end;
    return out;
}

// The bounds equal numpy's; every row of the range outside them gets
// {0, 0}; every row inside holds the footprint's cells within its band and
// stays within the bounds' columns.
void CheckSpans(const Spans& got, const std::vector<double>& e, const Vec2& cell, const GrCullRows& rows)
{
    const GrCullBounds& b = got.bounds;
    EXPECT_EQ((std::vector<double>{double(b.firstColumn), double(b.firstRow), double(b.endColumn), double(b.endRow)}),
              GrSlice(e, 0, 4));
    for (int32_t r = rows.first; r < rows.end; ++r) {
        SCOPED_TRACE(r);
        const GrCullSpan& span = got.rows[size_t(r - rows.first)];
        const double* const band = &e[4 + 3 * size_t(r - rows.first)];
        if (r < b.firstRow || r >= b.endRow) {
            EXPECT_EQ(span.first, 0);
            EXPECT_EQ(span.end, 0);
            continue;
        }
        EXPECT_GE(span.first, b.firstColumn);
        EXPECT_LE(span.end, b.endColumn);
        if (band[0] != 0) {
            const double slack = 1e-4 * std::fmax(1.0, std::fabs(band[1]) + std::fabs(band[2]));
            EXPECT_LE(span.first * cell.x, band[1] + slack);
            EXPECT_GE(span.end * cell.x, band[2] - slack);
        }
    }
}

TEST_F(CullTest, AFootprintInsideOneCell)
{
    GrScopedDevice device;
    // Looking straight down from 10 above the middle of cell (3, 2) of a
    // 10 x 10 grid, with a narrow window: the eye and the far corners all
    // project into that cell.
    GrTransLookAt(GR_STACK_VIEW, {35, 25, 10}, {35, 25, 0}, {0, 1, 0});
    const GrRectF rect = {-1, -1, 1, 1};
    GrTransFrustum(GR_STACK_PROJECTION, &rect, 9);
    const GrCullRows rows = {0, 6};
    std::vector<GrCullSpan> spans(6, GrCullSpan{-1, -1});
    GrCullBounds bounds;
    EXPECT_EQ(GrCullGridSpans({10, 10}, rows, spans.data(), &bounds), &bounds);
    EXPECT_EQ(bounds.firstColumn, 3);
    EXPECT_EQ(bounds.firstRow, 2);
    EXPECT_EQ(bounds.endColumn, 4);
    EXPECT_EQ(bounds.endRow, 3);
    for (int32_t r = 0; r < 6; ++r) {
        EXPECT_EQ(spans[size_t(r)].first, r == 2 ? 3 : 0) << r;
        EXPECT_EQ(spans[size_t(r)].end, r == 2 ? 4 : 0) << r;
    }
    // Spans without bounds.
    std::vector<GrCullSpan> only(1);
    EXPECT_EQ(GrCullGridSpans({10, 10}, {2, 3}, only.data(), nullptr), nullptr);
    EXPECT_EQ(only[0].first, 3);
    EXPECT_EQ(only[0].end, 4);

    // An empty row range without spans writes the bounds only.
    GrCullBounds alone = {-1, -1, -1, -1};
    EXPECT_EQ(GrCullGridSpans({5, 10}, {4, 4}, nullptr, &alone), &alone);
    EXPECT_EQ(alone.firstColumn, 6);
    EXPECT_EQ(alone.endColumn, 8);
    EXPECT_EQ(alone.firstRow, 2);

    KV_EXPECT_ASSERTS("GrCull\\.cpp", ".*", GrCullGridSpans({10, 10}, {0, 1}, nullptr, &alone));
    KV_EXPECT_ASSERTS("GrCull\\.cpp", ".*", GrCullGridSpans({10, 10}, {0, 0}, nullptr, nullptr));
    KV_EXPECT_ASSERTS("GrCull\\.cpp", "sx > 0.0f && sy > 0.0f", GrCullGridSpans({0, 10}, {0, 0}, nullptr, &alone));
}

TEST_F(CullTest, SpansHoldTheFootprintForRandomPoses)
{
    GrScopedDevice device;
    GrRandom rng(41);
    GrOracle oracle;
    struct Pose {
        Vec2 cell;
        GrCullRows rows;
        Spans spans;
    };
    std::vector<Pose> poses;
    for (int i = 0; i < 50; ++i) {
        GrResetStacks();
        const Vec3 eye = {rng.Uniform(-100, 100), rng.Uniform(-100, 100), rng.Uniform(1, 80)};
        Vec3 dir;
        do
            dir = rng.UnitVector();
        while (std::fabs(dir.z) > 0.95f);
        GrTransLookAt(GR_STACK_VIEW, eye, Vec3Add(eye, dir), {0, 0, 1});
        const float d = rng.Uniform(20, 200);
        const float hw = rng.Uniform(0.2f, 1.5f) * d, hh = rng.Uniform(0.2f, 1.5f) * d;
        const float shift = i % 3 == 0 ? rng.Uniform(-0.3f, 0.3f) * d : 0.0f;
        const GrRectF rect = {-hw + shift, -hh, hw + shift, hh - shift};
        GrTransFrustum(GR_STACK_PROJECTION, &rect, d);
        Pose pose;
        pose.cell = Vec2{rng.Uniform(1, 16), rng.Uniform(1, 16)};
        GrCullBounds bounds;
        GrCullGridSpans(pose.cell, {0, 0}, nullptr, &bounds);
        pose.rows = GrCullRows{bounds.firstRow - 2, bounds.endRow + 2};
        pose.spans = RunSpans(pose.cell, pose.rows, oracle);
        poses.push_back(pose);
    }
    const auto expected = oracle.Run();
    for (size_t i = 0; i < poses.size(); ++i) {
        SCOPED_TRACE(i);
        CheckSpans(poses[i].spans, expected[i], poses[i].cell, poses[i].rows);
    }
}

TEST_F(CullTest, TheEventLayerHoldsTheDeviceUntilItsHookRuns)
{
    g_evtExitHook = nullptr;
    GrScopedDevice device;
    EvtGrSetDevice(device.Get());
    EXPECT_EQ(g_evtExitHook, &EvtGrRelease);
    // Validation sent the pending changes.
    EXPECT_FALSE(ddirec::RecordsOf(DDI_OP_APPLY_CHANGES).empty());
    device.Close();
    EXPECT_TRUE(GrDeviceExists());
    g_evtExitHook();
    EXPECT_FALSE(GrDeviceExists());

    KV_EXPECT_ASSERTS("EvtGr\\.cpp", "device != nullptr", EvtGrSetDevice(nullptr));
    KV_EXPECT_ASSERTS("EvtGr\\.cpp", "g_device != nullptr", EvtGrRelease());
    KV_EXPECT_ASSERTS("EvtGr\\.cpp", "g_device == nullptr", GrScopedDevice once; EvtGrSetDevice(once.Get());
                      EvtGrSetDevice(once.Get()));
    KV_EXPECT_ASSERTS("EvtGr\\.cpp", "Failed to validate Gr device", GrScopedDevice refused;
                      ddirec::SetScript(DDI_OP_APPLY_CHANGES, ddirec::Answers({1}));
                      EvtGrSetDevice(refused.Get()));
}

// A camera set up by look-at and perspective on a 1024 x 768 device over a
// 32 x 32 ground grid: the grid spans, and the visible set and depth keys of
// 1000 spheres, against numpy.
TEST_F(CullTest, ACameraOverAGroundGrid)
{
    GrScopedDevice device;
    GrDeviceSelectStateSet(device.Get(), 0);
    GrDeviceSetState(device.Get(), 0, GR_STATE_WIDTH, 1024);
    GrDeviceSetState(device.Get(), 0, GR_STATE_HEIGHT, 768);
    const Vec3 eye = {60, -20, 45};
    GrTransLookAt(GR_STACK_VIEW, eye, {150, 140, 0}, {0, 0, 1});
    GrTransPerspective(GR_STACK_PROJECTION, 1.1f, 220);
    const Vec2 cell = {8, 8};
    const GrCullRows rows = {0, 32};
    GrOracle oracle;
    const Spans spans = RunSpans(cell, rows, oracle);
    const CGrView* const view = GrViewGetCurrent();
    uint32_t id, occluderPlanes;
    const Plane *planes, *occluders;
    float length;
    GrViewGetCullData(view, &id, &planes, &length, &occluderPlanes, &occluders);

    GrRandom rng(42);
    std::vector<GrBound> spheres;
    for (int i = 0; i < 1000; ++i) {
        const float r = rng.Uniform(0.5f, 6);
        const GrBound b = {{rng.Uniform(0, 256), rng.Uniform(0, 256), rng.Uniform(-5, 30)}, r, {r / 2, r / 2, r / 3}};
        spheres.push_back(b);
        const float margin = 0.05f * r + 0.006f * std::sqrt(Vec3LengthSq(Vec3Sub(b.centre, eye)));
        oracle.Ask("sphere") << view->view << view->projection << b.centre << r << margin;
    }
    const auto e = oracle.Run();
    CheckSpans(spans, e[0], cell, rows);
    int visible = 0, hidden = 0;
    for (size_t i = 0; i < spheres.size(); ++i) {
        const GrBound& b = spheres[i];
        const int verdict = int(e[1 + i][0]);
        if (verdict < 0)
            continue;
        float key = -1;
        EXPECT_EQ(GrBoundCull(&b, planes, length, 0, nullptr, &key), uint32_t(verdict)) << i;
        if (verdict == 0) {
            ++hidden;
            continue;
        }
        ++visible;
        EXPECT_NEAR(key, e[1 + i][1], 0.005) << i;
        // A visible sphere's centre lies in a cell its row's span holds.
        const int32_t row = int32_t(std::floor(b.centre.y / cell.y));
        const int32_t column = int32_t(std::floor(b.centre.x / cell.x));
        if (row >= rows.first && row < rows.end) {
            const GrCullSpan& span = spans.rows[size_t(row)];
            EXPECT_TRUE(column >= span.first && column < span.end) << i;
        }
    }
    EXPECT_GT(visible, 100);
    EXPECT_GT(hidden, 300);
}

}  // namespace
