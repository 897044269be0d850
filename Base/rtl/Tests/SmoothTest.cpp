// The critically damped follow step against numpy's closed form of the
// spring: c(t) = (c0 + (v0 + w c0) t) e^(-w t), v(t) = (v0 - w (v0 + w c0) t)
// e^(-w t) with c = current - target and w = 2 / smoothing time, after one
// second of 1/60-s steps; a step of 0 changes nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Base/rtl/Smooth.h"
#include "TestSupport/KvTest.h"

namespace {

struct Start {
    float smoothTime;
    float current[2], target[2], velocity[2];
};

// The smoothing times the interface uses (1.0 mission map, 0.5 compass,
// 0.25 world map camera), from rest and moving.
const Start kStarts[] = {
    {1.0f, {0, 0}, {100, -40}, {0, 0}},
    {0.5f, {12, -3}, {-8, 7}, {30, -5}},
    {0.25f, {10, 20}, {16, 15}, {5, -3}},
    {0.25f, {1, 1}, {1, 1}, {0, 0}},
};

TEST(Smooth, OneSecondOfSixtiethsFollowsTheClosedForm)
{
    std::ostringstream input;
    for (const Start& s : kStarts)
        for (int axis = 0; axis < 2; ++axis)
            input << s.smoothTime << " " << s.current[axis] - s.target[axis] << " " << s.velocity[axis] << "\n";
    const std::string out = KvRunPython(R"(
import sys
import numpy as np
data = np.loadtxt(sys.stdin, ndmin=2)
t = 1.0
for smooth, c0, v0 in data:
    w = 2.0 / smooth
    b = v0 + w * c0
    print(repr((c0 + b * t) * np.exp(-w * t)), repr((v0 - w * b * t) * np.exp(-w * t)))
)",
                                        input.str());
    std::istringstream closed(out);
    for (const Start& s : kStarts) {
        SmoothPoint2d p{s.smoothTime, {s.current[0], s.current[1]}, {s.target[0], s.target[1]},
                        {s.velocity[0], s.velocity[1]}};
        SmoothFloat f{s.smoothTime, s.current[1], s.target[1], s.velocity[1]};
        for (int i = 0; i < 60; ++i) {
            SmoothPoint2dUpdate(&p, 1.0f / 60);
            SmoothFloatUpdate(&f, 1.0f / 60);
        }
        const float current[2] = {p.current.x, p.current.y}, velocity[2] = {p.velocity.x, p.velocity.y};
        for (int axis = 0; axis < 2; ++axis) {
            double c = 0, v = 0;
            ASSERT_TRUE(closed >> c >> v) << "numpy gave no answer: " << out;
            EXPECT_NEAR(current[axis] - s.target[axis], c, 1e-3) << s.smoothTime << " axis " << axis;
            EXPECT_NEAR(velocity[axis], v, 1e-3) << s.smoothTime << " axis " << axis;
            if (axis == 1) {
                EXPECT_EQ(f.current, p.current.y) << "the scalar twin takes the same step";
                EXPECT_EQ(f.velocity, p.velocity.y);
            }
        }
    }
}

TEST(Smooth, AZeroStepChangesNothing)
{
    for (const Start& s : kStarts) {
        SmoothPoint2d p{s.smoothTime, {s.current[0], s.current[1]}, {s.target[0], s.target[1]},
                        {s.velocity[0], s.velocity[1]}};
        SmoothPoint2dUpdate(&p, 0.0f);
        EXPECT_EQ(p.current.x, s.current[0]);
        EXPECT_EQ(p.current.y, s.current[1]);
        EXPECT_EQ(p.velocity.x, s.velocity[0]);
        EXPECT_EQ(p.velocity.y, s.velocity[1]);
        SmoothFloat f{s.smoothTime, s.current[0], s.target[0], s.velocity[0]};
        SmoothFloatUpdate(&f, 0.0f);
        EXPECT_EQ(f.current, s.current[0]);
        EXPECT_EQ(f.velocity, s.velocity[0]);
    }
}

} // namespace
