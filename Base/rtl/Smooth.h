// Smooth: the critically damped follow step shared by the interface's
// springs (camera turns, zooms, fades, colours): a value glides toward its
// target without overshooting, its speed carried from step to step.
#pragma once

#include "Base/rtl/Math.h"

// One float following its target in about smoothTime seconds.
struct SmoothFloat {
    float smoothTime;
    float current;
    float target;
    float velocity;
};

// Two floats following their target together (both axes share the decay).
struct SmoothPoint2d {
    float smoothTime;
    Vec2 current;
    Vec2 target;
    Vec2 velocity;
};

// Advances the spring by dt seconds: with w = 2 / smoothTime, x = w dt and
// e = 1 / (1 + x + x^2/2 + x^3/6), c = current - target and
// b = (velocity + w c) dt, current becomes target + (c + b) e and velocity
// (velocity - w b) e. A step of 0 changes nothing; a smooth time of 0 or
// below (or not a number) jumps to the target and stops.
void SmoothFloatUpdate(SmoothFloat* s, float dt);
void SmoothPoint2dUpdate(SmoothPoint2d* s, float dt);
// The same step on one component with its own current and velocity.
void SmoothStep(float smoothTime, float* current, float target, float* velocity, float dt);
