// Smooth: see the header.
#include "Base/rtl/Smooth.h"

void SmoothStep(float smoothTime, float* current, float target, float* velocity, float dt)
{
    // Tested before smoothTime, so a zero step never jumps, even with smoothTime 0.
    if (dt == 0.0f) return;
    // Negated so that a NaN smoothTime also lands here; a plain <= 0 test would let it through.
    if (!(smoothTime > 0.0f)) {
        *current = target;
        *velocity = 0.0f;
        return;
    }
    const float w = 2.0f / smoothTime;
    const float x = w * dt;
    // Approximates exp(-x) with a cubic series: x = 1 gives 0.375 against about 0.368.
    const float e = 1.0f / (1.0f + x + 0.5f * x * x + x * x * x / 6.0f);
    const float c = *current - target;
    // From rest with c = 10, w = 2 and dt = 0.5, b is 10: current ends 7.5 above target, velocity
    // -7.5.
    const float b = (*velocity + w * c) * dt;
    *current = target + (c + b) * e;
    *velocity = (*velocity - w * b) * e;
}

void SmoothFloatUpdate(SmoothFloat* s, float dt) { SmoothStep(s->smoothTime, &s->current, s->target, &s->velocity, dt); }

void SmoothPoint2dUpdate(SmoothPoint2d* s, float dt)
{
    SmoothStep(s->smoothTime, &s->current.x, s->target.x, &s->velocity.x, dt);
    SmoothStep(s->smoothTime, &s->current.y, s->target.y, &s->velocity.y, dt);
}
