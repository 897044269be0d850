// The fixture of the tests that use the transform stacks and view snapshots.
//
// GrStackTest: every stack starts and ends at depth 0 with an identity top
// (the stacks live for the whole process), and no view snapshot may outlive
// the test's devices.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrView.h"
#include "Engine/Gr/Tests/GrOracle.h"
#include "Engine/Gr/Tests/GrTestUtil.h"

// Every stack back at depth 0 with an identity top.
inline void GrResetStacks()
{
    for (uint32_t s = 0; s < GR_STACKS; ++s) {
        if (const uint32_t depth = GrTransGetDepth(s))
            GrTransPop(s, depth);
        GrTransIdentity(s);
    }
}

class GrStackTest : public GrTest {
protected:
    void SetUp() override
    {
        GrTest::SetUp();
        GrResetStacks();
    }
    void TearDown() override
    {
        GrResetStacks();
        EXPECT_EQ(GrViewCount(), 0u) << "a view snapshot outlived the devices";
        GrTest::TearDown();
    }
};

inline std::vector<double> GrNumbers(const Vec3& v)
{
    return {v.x, v.y, v.z};
}

inline std::vector<double> GrNumbers(const Plane& p)
{
    return {p.a, p.b, p.c, p.d};
}

inline std::vector<double> GrSlice(const std::vector<double>& v, size_t at, size_t n)
{
    return std::vector<double>(v.begin() + long(at), v.begin() + long(at + n));
}

// n . p + d.
inline float GrPlaneValue(const Plane& p, const Vec3& v)
{
    return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}

// A camera on the stacks: a look-at from a random eye and a frustum (or an
// orthographic projection) over a random window.
inline void GrRandomCamera(GrRandom& rng, bool ortho)
{
    GrResetStacks();
    const Vec3 eye = rng.Vector(-100, 100);
    GrTransLookAt(GR_STACK_VIEW, eye, Vec3Add(eye, rng.Vector(-10, 10)), {0, 0, 1});
    const GrRectF rect = {rng.Uniform(-2, -0.2f), rng.Uniform(-2, -0.2f), rng.Uniform(0.2f, 2), rng.Uniform(0.2f, 2)};
    if (ortho)
        GrTransOrtho(GR_STACK_PROJECTION, &rect, rng.Uniform(10, 500));
    else
        GrTransFrustum(GR_STACK_PROJECTION, &rect, rng.Uniform(10, 500));
}
