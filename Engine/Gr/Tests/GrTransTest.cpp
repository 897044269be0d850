// Transform stacks: capacity, levels, the inverse projection kept beside
// stack 0, the rotation and look-at tables, unprojection and the stacks'
// refusals; checked against numpy.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Tests/GrStackTest.h"

namespace {

using TransTest = GrStackTest;

// Equality here is exact: all the numbers and the flags must match, with no tolerance. That suits
// entries that are copied or left alone; results that were computed another way need GrRelError
// instead. Two matrices with equal numbers but different flags count as different.
bool SameMatrix(const GrMatrix* a, const GrMatrix* b)
{
    return GrNumbers(*a) == GrNumbers(*b) && a->flags == b->flags;
}

// The start of a level stays untouched and the first change goes into the entry above it. At depth
// 0 the start is entry 0, so the identity lands in entry 1 and the translation then changes entry
// 1 in place, while a rotation takes a new entry. From entry 1, 94 rotations reach 1 + 94 = 95,
// the last index of 96 entries.
TEST_F(TransTest, IdentityWritesEntryOneAndAStackHolds96Entries)
{
    GrTransIdentity(GR_STACK_MODEL);
    EXPECT_EQ(GrTransGetTopIndex(GR_STACK_MODEL), 1u);
    GrTransTranslate(GR_STACK_MODEL, {1, 2, 3});
    EXPECT_EQ(GrTransGetTopIndex(GR_STACK_MODEL), 1u);
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    EXPECT_TRUE(SameMatrix(GrTransGetEntry(GR_STACK_MODEL, 0), &identity));
    // 94 rotations fill entries 2-95; the 95th has no entry left.
    for (int i = 0; i < 94; ++i)
        GrTransRotate(GR_STACK_MODEL, {0, 0, 1}, 0.01f);
    EXPECT_EQ(GrTransGetTopIndex(GR_STACK_MODEL), 95u);
    KV_EXPECT_ASSERTS("GrTrans\\.cpp", ".*GR_STACK_ENTRIES.*", GrTransRotate(GR_STACK_MODEL, {0, 0, 1}, 0.01f));
}

TEST_F(TransTest, PushTranslatePopRestoresTheOldTop)
{
    GrTransRotate(GR_STACK_MODEL, {0, 1, 0}, 0.5f);
    const uint32_t before = GrTransGetTopIndex(GR_STACK_MODEL);
    // Copied by value, because the pointer leads into the stack, whose entries the following calls
    // may overwrite.
    const GrMatrix old = *GrTransGetTop(GR_STACK_MODEL);
    GrTransPush(GR_STACK_MODEL);
    // The translation goes into a copy: the level start stays as it was.
    GrTransTranslate(GR_STACK_MODEL, {4, 5, 6});
    EXPECT_EQ(GrTransGetTopIndex(GR_STACK_MODEL), before + 1);
    EXPECT_TRUE(SameMatrix(GrTransGetEntry(GR_STACK_MODEL, before), &old));
    // The translation is applied in the rotated frame. Row 0 of a rotation by 0.5 about y is
    // (0.878, 0, ±0.479), so x moves by 4 * 0.878 ± 6 * 0.479, which is 6.39 or 0.63 and not zero
    // for either sign convention.
    EXPECT_NE(GrTransGetTop(GR_STACK_MODEL)->m[0][3], old.m[0][3]);
    // The scale adds more to the level, so that the pop has to drop everything done since the push
    // and not just one operation.
    GrTransScale(GR_STACK_MODEL, 2, 3, 4);
    GrTransPop(GR_STACK_MODEL, 1);
    EXPECT_EQ(GrTransGetTopIndex(GR_STACK_MODEL), before);
    EXPECT_TRUE(SameMatrix(GrTransGetTop(GR_STACK_MODEL), &old));

    // Rewind 1: back to the start of the current level without leaving it.
    GrTransPush(GR_STACK_MODEL);
    GrTransScaleUniform(GR_STACK_MODEL, 3);
    GrTransRewind(GR_STACK_MODEL, 1);
    EXPECT_EQ(GrTransGetDepth(GR_STACK_MODEL), 1u);
    EXPECT_TRUE(SameMatrix(GrTransGetTop(GR_STACK_MODEL), &old));
    // Loading replaces the entry above the level start.
    const GrMatrix loaded{{{1, 0, 0, 7}, {0, 1, 0, 8}, {0, 0, 1, 9}}, 0};
    // The rewind left the level's start, entry `before`, as the top. Loading must not write there,
    // or a later pop would bring back the wrong matrix; it goes to before + 1.
    GrTransLoad(GR_STACK_MODEL, &loaded);
    EXPECT_EQ(GrTransGetTopIndex(GR_STACK_MODEL), before + 1);
    EXPECT_TRUE(SameMatrix(GrTransGetTop(GR_STACK_MODEL), &loaded));
}

// One random operation on stack 0; `marked` tracks the levels opened right
// after an identity, which alone may be left by GrTransPopInverse.
void RandomProjectionStep(GrRandom& rng, std::vector<bool>& marked, std::string& log)
{
    // Read once before the switch. The cases that open or close a level test it, and when their
    // condition fails the step changes neither the stack nor the log, so a log can hold fewer than
    // ten words.
    const uint32_t depth = GrTransGetDepth(GR_STACK_PROJECTION);
    // Drawn on every call, even for cases that don't use it. The first two numbers are at most
    // -0.5 and the last two at least 0.5, so the rectangle is at least 1 wide and high and the
    // projection built from it can be inverted.
    const GrRectF rect = {rng.Uniform(-2, -0.5f), rng.Uniform(-2, -0.5f), rng.Uniform(0.5f, 2), rng.Uniform(0.5f, 2)};
    switch (rng.Below(15)) {
    case 0:
        GrTransIdentity(GR_STACK_PROJECTION);
        log += "identity ";
        break;
    case 1:
        // Keeps the depth at 6 or less, well below the 30 levels that the stack refuses.
        if (depth < 6) {
            // Open a level after an identity, so that it can be inverted.
            GrTransIdentity(GR_STACK_PROJECTION);
            GrTransPush(GR_STACK_PROJECTION);
            // `marked` has one element per open level, the innermost last, so its size must equal
            // the stack's depth. Each push and pop here therefore has its push_back or pop_back.
            marked.push_back(true);
            log += "identity+push ";
        }
        break;
    case 2:
        if (depth < 6) {
            GrTransPush(GR_STACK_PROJECTION);
            // Marked false even if the step before happened to be an identity: the level may start
            // from any matrix, so the step function won't leave it through GrTransPopInverse.
            marked.push_back(false);
            log += "push ";
        }
        break;
    case 3:
        if (depth > 0) {
            GrTransPop(GR_STACK_PROJECTION, 1);
            marked.pop_back();
            log += "pop ";
        }
        break;
    case 4:
        // The depth test must come first, since back() on an empty vector is undefined.
        if (depth > 0 && marked.back()) {
            GrTransPopInverse(GR_STACK_PROJECTION);
            marked.pop_back();
            log += "popinverse ";
        }
        break;
    case 5:
        if (depth > 0) {
            GrTransRewind(GR_STACK_PROJECTION, 1);
            log += "rewind ";
        }
        break;
    case 6:
        GrTransTranslate(GR_STACK_PROJECTION, rng.Vector(-3, 3));
        log += "translate ";
        break;
    case 7:
        GrTransRotate(GR_STACK_PROJECTION, rng.UnitVector(), rng.Uniform(-3, 3));
        log += "rotate ";
        break;
    case 8:
        // The factors are positive because the projection stack refuses mirroring, and at least
        // 0.5 so that a few scales in a row don't bring the matrix close to singular.
        GrTransScaleUniform(GR_STACK_PROJECTION, rng.Uniform(0.5f, 2));
        GrTransScale(GR_STACK_PROJECTION, rng.Uniform(0.5f, 2), rng.Uniform(0.5f, 2), rng.Uniform(0.5f, 2));
        log += "scales ";
        break;
    case 9:
        GrTransScaleTranslate(GR_STACK_PROJECTION, rng.Vector(0.5f, 2), rng.Vector(-2, 2));
        log += "scaletranslate ";
        break;
    case 10: {
        Vec3 r[3];
        // Builds a random right-handed set of axes: r[1] is made perpendicular to r[0] by the
        // cross product and then normalised, and r[2], the cross product of two perpendicular unit
        // vectors, needs no normalising.
        r[0] = rng.UnitVector();
        Vec3Normalize(&r[1], Vec3Cross(rng.UnitVector(), r[0]));
        r[2] = Vec3Cross(r[0], r[1]);
        GrTransLoadAxes(GR_STACK_PROJECTION, {r[0].x, r[0].y, r[0].z, rng.Uniform(-2, 2)},
                        {r[1].x, r[1].y, r[1].z, rng.Uniform(-2, 2)}, {r[2].x, r[2].y, r[2].z, rng.Uniform(-2, 2)});
        log += "axes ";
        break;
    }
    case 11:
        // Eye coordinates end at 3 and target coordinates start at 5, so the two differ by at
        // least 2 on every axis. The viewing direction is thus never zero and never parallel to
        // the up vector (0, 0, 1).
        GrTransLookAt(GR_STACK_PROJECTION, rng.Vector(-3, 3), rng.Vector(5, 8), {0, 0, 1});
        log += "lookat ";
        break;
    case 12:
        if (rng.Below(2))
            GrTransFrustum(GR_STACK_PROJECTION, &rect, rng.Uniform(1, 20));
        else
            GrTransOrtho(GR_STACK_PROJECTION, &rect, rng.Uniform(1, 20));
        log += "projection ";
        break;
    case 13: {
        // At least 0.5 wide and high, so that the remap between the two rectangles has no zero
        // size on either side.
        const GrRectF b = {rng.Uniform(-1, 0), rng.Uniform(-1, 0), rng.Uniform(0.5f, 1), rng.Uniform(0.5f, 1)};
        GrTransRemapRect(GR_STACK_PROJECTION, &rect, &b, {rng.Uniform(-1, 1), rng.Uniform(-1, 1)},
                         {rng.Uniform(0.5f, 2), rng.Uniform(0.5f, 2)}, rng.Below(2));
        log += "remap ";
        break;
    }
    case 14:
        // Reads the view stack as well, which is why the caller must set up a view before the
        // steps run.
        GrTransMultiplyInverseView(GR_STACK_PROJECTION);
        log += "inverseview ";
        break;
    }
}

// After each random sequence the inverse kept in stack 5 is compared with numpy's inverse of stack
// 0's top. The questions are collected and answered by one Run, so answer i belongs to sequence i,
// and logs[i] lists the operations that led to a failure.
TEST_F(TransTest, TheInverseProjectionFollowsRandomSequences)
{
    // A fixed seed makes the sequences repeat from run to run, so a failing one can be reproduced.
    GrRandom rng(11);
    GrTransLookAt(GR_STACK_VIEW, {1, 2, 3}, {10, -4, 2}, {0, 0, 1});
    GrTransTranslate(GR_STACK_VIEW, {0.5f, 0, -1});
    std::vector<std::string> logs;
    GrOracle oracle;
    std::vector<GrMatrix> inverses;
    for (int sequence = 0; sequence < 60; ++sequence) {
        // Each sequence starts from reset stacks and an empty `marked`; a level left open by the
        // previous one would break the match between the two. The reset is followed by a new
        // look-at so that the view is the same for each sequence.
        GrResetStacks();
        GrTransLookAt(GR_STACK_VIEW, {1, 2, 3}, {10, -4, 2}, {0, 0, 1});
        std::vector<bool> marked;
        std::string log;
        for (int step = 0; step < 10; ++step)
            RandomProjectionStep(rng, marked, log);
        // Stack 5 can be read like the others although operations on it are refused. It has to
        // move in step with stack 0, or a pop would pair a projection with the inverse of another
        // level.
        EXPECT_EQ(GrTransGetDepth(5), GrTransGetDepth(GR_STACK_PROJECTION)) << log;
        EXPECT_EQ(GrTransGetTopIndex(5), GrTransGetTopIndex(GR_STACK_PROJECTION)) << log;
        oracle.Ask("inv") << *GrTransGetTop(GR_STACK_PROJECTION);
        // Copied now, because the next sequence resets the stacks.
        inverses.push_back(*GrTransGetInverseProjection());
        logs.push_back(log);
    }
    const auto expected = oracle.Run();
    // The tolerance is wider than the 1e-5 of the single-operation tests, as float rounding adds
    // up over as many as ten steps.
    for (size_t i = 0; i < inverses.size(); ++i)
        EXPECT_LT(GrRelError(GrNumbers(inverses[i]), expected[i]), 1e-4) << logs[i];
}

TEST_F(TransTest, PopInverseLeavesTheInverseOfTheLevel)
{
    GrOracle oracle;
    for (uint32_t s : {GR_STACK_PROJECTION, GR_STACK_MODEL}) {
        // The level must start from an identity, so that its top holds just the operations made
        // inside it and their inverse is the inverse of the level.
        GrTransIdentity(s);
        GrTransPush(s);
        // The axis has unit length, 0.36 + 0.64 = 1, as GrTransRotate demands. The unequal scales
        // that follow keep this matrix from being a rotation with a uniform scale.
        GrTransRotate(s, {0.6f, 0, 0.8f}, 0.7f);
        GrTransScale(s, 2, 3, 0.5f);
        GrTransTranslate(s, {1, -2, 3});
        oracle.Ask("inv") << *GrTransGetTop(s);
    }
    // Kept from before the pop, to be compared with stack 5 afterwards: the pop puts the inverse
    // on stack 0, so the old contents become the inverse of the new top.
    const GrMatrix contents = *GrTransGetTop(GR_STACK_PROJECTION);
    const auto expected = oracle.Run();
    GrTransPopInverse(GR_STACK_PROJECTION);
    GrTransPopInverse(GR_STACK_MODEL);
    EXPECT_EQ(GrTransGetDepth(GR_STACK_MODEL), 0u);
    EXPECT_EQ(GrTransGetDepth(5), 0u);
    EXPECT_LT(GrRelError(GrNumbers(*GrTransGetTop(GR_STACK_PROJECTION)), expected[0]), 1e-5);
    EXPECT_LT(GrRelError(GrNumbers(*GrTransGetTop(GR_STACK_MODEL)), expected[1]), 1e-5);
    // Stack 5 holds what stack 0 held: still the inverse of its top.
    EXPECT_LT(GrRelError(GrNumbers(*GrTransGetInverseProjection()), GrNumbers(contents)), 1e-6);
    // A level of a rotation and a uniform scale is inverted the fast way.
    GrTransPush(GR_STACK_TEXTURE);
    GrTransRotate(GR_STACK_TEXTURE, {0, 0, 1}, 1.0f);
    GrTransScaleUniform(GR_STACK_TEXTURE, 2);
    // The expected value is computed on a copy before the pop replaces the top.
    GrMatrix fast = *GrTransGetTop(GR_STACK_TEXTURE);
    GrMatrixInvertFast(&fast);
    GrTransPopInverse(GR_STACK_TEXTURE);
    EXPECT_LT(GrRelError(GrNumbers(*GrTransGetTop(GR_STACK_TEXTURE)), GrNumbers(fast)), 1e-6);
}

TEST_F(TransTest, RotationAndLookAtMatchNumpy)
{
    GrRandom rng(12);
    GrOracle oracle;
    std::vector<GrMatrix> rotations, views, cameras;
    for (int i = 0; i < 20; ++i) {
        const Vec3 axis = rng.UnitVector();
        const float angle = rng.Uniform(-6, 6);
        // Starting from an identity makes the top hold this rotation alone, which also lets the
        // flags be compared with GR_MATRIX_ROTATION exactly.
        GrTransIdentity(GR_STACK_MODEL);
        GrTransRotate(GR_STACK_MODEL, axis, angle);
        rotations.push_back(*GrTransGetTop(GR_STACK_MODEL));
        oracle.Ask("rot") << axis << angle;
        const Vec3 eye = rng.Vector(-100, 100), target = rng.Vector(-100, 100);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransLookAt(GR_STACK_PROJECTION, eye, target, {0, 0, 1});
        views.push_back(*GrTransGetTop(GR_STACK_PROJECTION));
        cameras.push_back(*GrTransGetInverseProjection());
        oracle.Ask("lookat") << eye << target << Vec3{0, 0, 1};
        // Numpy inverts the float matrix that the engine produced, not its own look-at matrix, so
        // rounding in the view doesn't count against the inverse.
        oracle.Ask("inv") << views.back();
    }
    const auto expected = oracle.Run();
    for (size_t i = 0; i < rotations.size(); ++i) {
        SCOPED_TRACE(i);
        // Each pass asked three questions in the order rot, lookat, inv, so pass 2 finds its
        // answers at 6, 7 and 8. A new question in the loop above must change these indices too.
        EXPECT_LT(GrRelError(GrNumbers(rotations[i]), expected[3 * i]), 1e-5);
        EXPECT_EQ(rotations[i].flags, GR_MATRIX_ROTATION);
        EXPECT_LT(GrRelError(GrNumbers(views[i]), expected[3 * i + 1]), 1e-5);
        EXPECT_LT(GrRelError(GrNumbers(cameras[i]), expected[3 * i + 2]), 1e-5);
    }
}

TEST_F(TransTest, UnprojectionAndPerspective)
{
    // Identity view, centred frustum: the view ray through the centre.
    const float d = 250;
    const GrRectF centred = {-1.5f, -1, 1.5f, 1};
    GrTransFrustum(GR_STACK_PROJECTION, &centred, d);
    Vec3 p;
    GrTransUnproject(&p, 1, 0, 0);
    // The second argument picks the depth: 1 gives a point at distance d, 0 one at d / 1024. Exact
    // comparison works because dividing by a power of two loses nothing in float: 250 / 1024 is
    // 0.244140625.
    EXPECT_EQ(GrNumbers(p), (std::vector<double>{0, 0, d}));
    GrTransUnproject(&p, 0, 0, 0);
    EXPECT_EQ(GrNumbers(p), (std::vector<double>{0, 0, d / 1024}));
    // The scale is the window's half size per unit of distance, here 1.5 / 250 = 0.006 across and
    // 1 / 250 = 0.004 up.
    EXPECT_FLOAT_EQ(GrTransGetProjectionScale().x, 1.5f / d);
    EXPECT_FLOAT_EQ(GrTransGetProjectionScale().y, 1.0f / d);

    // Perspective on a 640 x 480 device: the window's half-diagonal at
    // distance d is d tan(f / 2), in the device's shape.
    {
        // The device lives in its own block, so it is gone before the numpy cases below.
        GrScopedDevice device;
        GrDeviceSelectStateSet(device.Get(), 0);
        GrDeviceSetState(device.Get(), 0, GR_STATE_WIDTH, 640);
        GrDeviceSetState(device.Get(), 0, GR_STATE_HEIGHT, 480);
        for (float fov : {0.3f, 1.0f, 2.0f}) {
            GrTransIdentity(GR_STACK_PROJECTION);
            GrTransPerspective(GR_STACK_PROJECTION, fov, d);
            const Vec2 half = GrTransGetProjectionScale();
            // With sides 640 and 480 the diagonal is 800, so the half sizes are 0.8 and 0.6 of
            // tan(f / 2). For f = 1 that tangent is 0.5463, giving 0.437 and 0.328, whose ratio is
            // 4 : 3.
            EXPECT_NEAR(d * std::hypot(half.x, half.y), d * std::tan(fov / 2), d * 1e-6) << fov;
            EXPECT_NEAR(half.x / half.y, 640.0 / 480.0, 1e-6);
        }
    }

    // Unprojection, screen rays and the point transforms on a look-at view
    // and an off-centre frustum, against numpy.
    GrRandom rng(13);
    GrOracle oracle;
    struct Case {
        float x, y;
        Vec3 p;
        Vec4 v;
        Vec3 near, far, ray, pointInverse0, pointInverse2, directionInverse0;
        GrMatrix view, projection, model;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 20; ++i) {
        Case c{};
        c.x = rng.Uniform(-1, 1);
        c.y = rng.Uniform(-1, 1);
        c.p = rng.Vector(-10, 10);
        const Vec3 eye = rng.Vector(-50, 50);
        GrResetStacks();
        GrTransLookAt(GR_STACK_VIEW, eye, Vec3Add(eye, rng.UnitVector()), {0, 0, 1});
        // This moves the camera away from `eye`, so the true eye position must be taken from the
        // view matrix, as the third question below does.
        GrTransTranslate(GR_STACK_VIEW, rng.Vector(-1, 1));
        const GrRectF rect = {rng.Uniform(-2, -0.2f), rng.Uniform(-2, -0.2f), rng.Uniform(0.2f, 2), rng.Uniform(0.2f, 2)};
        GrTransFrustum(GR_STACK_PROJECTION, &rect, rng.Uniform(10, 1000));
        GrTransRotate(GR_STACK_MODEL, rng.UnitVector(), rng.Uniform(-3, 3));
        // The scale is uniform because the inverse point transform refuses a model with unequal
        // scales.
        GrTransScaleUniform(GR_STACK_MODEL, rng.Uniform(0.5f, 4));
        GrTransTranslate(GR_STACK_MODEL, rng.Vector(-5, 5));
        c.view = *GrTransGetTop(GR_STACK_VIEW);
        c.projection = *GrTransGetTop(GR_STACK_PROJECTION);
        c.model = *GrTransGetTop(GR_STACK_MODEL);
        GrTransUnproject(&c.near, 0, c.x, c.y);
        GrTransUnproject(&c.far, 1, c.x, c.y);
        GrTransScreenRay(&c.ray, c.x, c.y);
        // The transforms overwrite their argument, so every result field starts as a copy of c.p,
        // which stays unchanged for the questions to numpy.
        c.pointInverse0 = c.p;
        GrTransTransformPoints(GR_STACK_PROJECTION, 1, 1, &c.pointInverse0);
        c.pointInverse2 = c.p;
        GrTransTransformPoints(GR_STACK_MODEL, 1, 1, &c.pointInverse2);
        c.directionInverse0 = c.p;
        GrTransTransformDirections(GR_STACK_PROJECTION, 1, 1, &c.directionInverse0);
        // z is at least 1, which puts the point in front of the eye and keeps the later division
        // by w away from zero.
        c.v = Vec4{c.p.x, c.p.y, std::fabs(c.p.z) + 1, 1};
        GrTransTransformVec4(1, &c.v);
        GrMatrix pv;
        GrMatrixMultiply(&pv, &c.projection, &c.view);
        // The product maps world points straight to the projection's space, so its inverse leads
        // back to the world. There the first two numbers are still to be divided by the third: (x,
        // y, 1) / 1024 is the same screen position as (x, y, 1), but at 1/1024 of the distance.
        oracle.Ask("invpoint") << pv << Vec3{c.x / 1024, c.y / 1024, 1.0f / 1024};
        oracle.Ask("invpoint") << pv << Vec3{c.x, c.y, 1};
        oracle.Ask("invpoint") << c.view << Vec3{0, 0, 0};
        oracle.Ask("invpoint") << c.projection << c.p;
        oracle.Ask("invpoint") << c.model << c.p;
        oracle.Ask("devproj") << c.projection << Vec3{c.p.x, c.p.y, std::fabs(c.p.z) + 1};
        cases.push_back(c);
    }
    const auto e = oracle.Run();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // Six questions per case, in order: near point, far point, eye, inverse projection,
        // inverse model, projected point. The factor 6 and the row numbers below depend on that
        // order.
        const auto* const row = &e[6 * i];
        EXPECT_LT(GrRelError(GrNumbers(c.near), row[0]), 1e-5);
        EXPECT_LT(GrRelError(GrNumbers(c.far), row[1]), 1e-5);
        // The ray runs from the eye through the far point (fast square root).
        std::vector<double> ray(3);
        double length = 0;
        for (int k = 0; k < 3; ++k)
            length += (row[1][k] - row[2][k]) * (row[1][k] - row[2][k]);
        for (int k = 0; k < 3; ++k)
            ray[k] = (row[1][k] - row[2][k]) / std::sqrt(length);
        // Much wider than the other tolerances, to allow for the error of the fast square root.
        EXPECT_LT(GrRelError(GrNumbers(c.ray), ray), 0.005);
        EXPECT_LT(GrRelError(GrNumbers(c.pointInverse0), row[3]), 1e-5);
        EXPECT_LT(GrRelError(GrNumbers(c.pointInverse2), row[4]), 1e-5);
        // A frustum has no translation: directions and points map alike.
        EXPECT_LT(GrRelError(GrNumbers(c.directionInverse0), row[3]), 1e-5);
        // The engine leaves the division by w to the caller, while the expected values are already
        // divided.
        const std::vector<double> projected = {c.v.x / c.v.w, c.v.y / c.v.w, c.v.z / c.v.w};
        EXPECT_LT(GrRelError(projected, {row[5][0], row[5][1], row[5][2]}), 1e-4);
    }
}

TEST_F(TransTest, TheStacksRefuseWhatTheyDoNotAllow)
{
    // Mirroring a texture is fine; a model, a view and a projection refuse.
    GrTransScale(GR_STACK_TEXTURE, -1, 1, 1);
    GrTransScaleUniform(GR_STACK_TEXTURE, -2);
    GrTransScaleUniform(GR_STACK_TEXTURE, 20000);
    // The bump stack takes a mirroring GrTransScale, yet the table below expects it to refuse a
    // mirroring GrTransScaleTranslate.
    GrTransScale(GR_STACK_BUMP, -1, 2, 1);
    GrTransScaleTranslate(GR_STACK_TEXTURE, {-1, 1, 1}, {0.5f, 0, 0});
    // The factors multiply up: -1 * -2 * 20000 * -1 = -40000, exact in float. It also shows that
    // the texture stack accepts a uniform scale above the 10000 that a model refuses.
    EXPECT_EQ(GrTransGetTop(GR_STACK_TEXTURE)->m[0][0], -40000.0f);
    const GrRectF rect = {-1, -1, 1, 1};
    struct Refusal {
        const char* what;
        std::function<void()> call;
    };
    // Building the table calls nothing; each lambda runs later, inside the assertion macro. Some
    // do a legal step first so that the intended rule is the one broken: the pop of 0 opens a
    // level, since without one it would be a pop of nothing.
    const Refusal refusals[] = {
        {"mirrored model", [] { GrTransScale(GR_STACK_MODEL, -1, 1, 1); }},
        {"mirrored bump scale-translate", [] { GrTransScaleTranslate(GR_STACK_BUMP, {-1, 1, 1}, {0, 0, 0}); }},
        {"uniform scale of 10000", [] { GrTransScaleUniform(GR_STACK_MODEL, 10000); }},
        {"scale on the view", [] { GrTransScaleUniform(GR_STACK_VIEW, 2); }},
        {"scale-translate on the view", [] { GrTransScaleTranslate(GR_STACK_VIEW, {1, 1, 1}, {0, 0, 0}); }},
        {"frustum on the view", [&rect] { GrTransFrustum(GR_STACK_VIEW, &rect, 10); }},
        {"remap on the view", [&rect] { GrTransRemapRect(GR_STACK_VIEW, &rect, &rect, {0, 0}, {1, 1}, 0); }},
        {"stack 5", [] { GrTransIdentity(5); }},
        {"pop of nothing", [] { GrTransPop(GR_STACK_MODEL, 1); }},
        {"pop of 0", [] { GrTransPush(GR_STACK_MODEL); GrTransPop(GR_STACK_MODEL, 0); }},
        {"30 levels", [] { for (int i = 0; i < 30; ++i) GrTransPush(GR_STACK_MODEL); }},
        {"axis of length 1.1", [] { GrTransRotate(GR_STACK_MODEL, {1.1f, 0, 0}, 1); }},
        {"up of length 1.02", [] { GrTransLookAt(GR_STACK_VIEW, {0, 0, 0}, {1, 0, 0}, {0, 0, 1.02f}); }},
        {"field of view 0", [] { GrTransPerspective(GR_STACK_PROJECTION, 0, 10); }},
        {"inverse point through a non-uniform scale",
         [] {
             // Unequal positive scales are allowed on a model; the refusal comes from asking for
             // the inverse of a point through them.
             GrTransScale(GR_STACK_MODEL, 1, 2, 3);
             Vec3 p{1, 1, 1};
             GrTransTransformPoints(GR_STACK_MODEL, 1, 1, &p);
         }},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // The pattern accepts any assertion text from GrTrans.cpp or GrMatrix.cpp, so this checks
        // that a call is refused, not which condition refused it.
        KV_EXPECT_ASSERTS("Gr(Trans|Matrix)\\.cpp", ".*", refusal.call());
    }
}

}  // namespace
