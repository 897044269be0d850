// Post-processing parameters: the smoothers, the setters and the per-frame update.

#include <cmath>
#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Gr/PostProcInt.h"

namespace {

// Keeps the values behind the post-processing passes and turns them into one set of results per
// update. The setters write targets into spring smoothers and mark their effect in the parameter
// flags; PostProcUpdate steps the smoothers, blends bloom, motion blur and tint with the fade
// weight and derives the frame flags. The render entry reads the outcome through the shared
// results record, which also holds the flags and the bloom base between updates. An effect set
// while the chain is faded out needs PostProcFadeIn before the next update, which otherwise clears
// its flag.
constexpr float kVisible = 1.0f / 512.0f;

// The defaults are the zero-weight end of the blend in PostProcUpdate: strength 0 and factor or
// saturation 1. The smoothers hold the other end, reached at weight 1.
struct Params {
    PostProcSmoother fade;
    PostProcSmoother bloom;
    PostProcSmoother distortion;
    PostProcSmoother motion;
    PostProcSmoother tint;
    PostProcSmoother colour;
    float motionDefault[2] = {0, 1};
    float tintDefault[2] = {0, 1};
    float colourDefault[3] = {1, 1, 1};
};

Params g_params;
PostProcResults g_results = {};

void Jump(PostProcSmoother* s, const float* values, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        s->current[i] = values[i];
        s->target[i] = values[i];
    }
}

void SetTarget(PostProcSmoother* s, const float* values, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        s->target[i] = values[i];
}

void Colour(uint32_t argb, float* out)
{
    // The top byte is ignored: 0x00FF8000 and 0xFFFF8000 both give 1, 0.502, 0.
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
}

}  // namespace

void PostProcSmootherStep(PostProcSmoother* s, uint32_t components, float dt)
{
    const float omega = 2.0f / s->timeConstant;
    const float x = omega * dt;
    // Approximates exp(-x) by the reciprocal of the series of exp(x) up to the cubic term, so k
    // stays between 0 and 1 for any positive step. With time constant 1 and dt 0.5, x is 1 and k
    // is 0.375; a value at rest at 0 with target 1 moves to 0.25 with velocity 0.75.
    const float k = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    for (uint32_t i = 0; i < components; ++i) {
        const float change = s->current[i] - s->target[i];
        const float temp = (s->velocity[i] + omega * change) * dt;
        s->velocity[i] = (s->velocity[i] - omega * temp) * k;
        s->current[i] = s->target[i] + (change + temp) * k;
    }
}

PostProcResults* PostProcResultsMutable()
{
    return &g_results;
}

const PostProcResults* PostProcGetResults()
{
    return &g_results;
}

// The effects' current and target values may stay, because with the parameter flags cleared the
// next setter call gives each effect a new starting point.
void PostProcReset()
{
    g_results.parameterFlags = 0;
    g_results.bloomVariant = 0;
    g_results.bloomBase = 0;
    g_params.fade.current[0] = 0;
    g_params.fade.target[0] = 0;
    g_params.motionDefault[0] = 0;
    g_params.motionDefault[1] = 1;
    g_params.tintDefault[0] = 0;
    g_params.tintDefault[1] = 1;
    for (float& c : g_params.colourDefault)
        c = 1;
    // Every smoother comes to rest: a velocity left from before the reset
    // would move the fade (and each effect once it starts again) on its own.
    for (PostProcSmoother* s : {&g_params.fade, &g_params.bloom, &g_params.distortion, &g_params.motion,
                                &g_params.tint, &g_params.colour})
        for (float& v : s->velocity)
            v = 0;
}

void PostProcFadeIn(float time)
{
    g_params.fade.target[0] = 1.0f;
    g_params.fade.timeConstant = time;
}

void PostProcFadeOut(float time)
{
    g_params.fade.target[0] = 0.0f;
    // PostProcSmootherStep divides by the time constant, so a zero time sets the weight directly
    // and keeps the previous constant.
    if (time != 0.0f)
        g_params.fade.timeConstant = time;
    else
        g_params.fade.current[0] = 0.0f;
}

void PostProcSetBloom(float value)
{
    g_params.bloom.target[0] = value;
    // The first call starts the spring at the base, so bloom grows out of the level already shown;
    // later calls only move the target.
    if (!(g_results.parameterFlags & POSTPROC_BLOOM)) {
        g_params.bloom.current[0] = g_results.bloomBase;
        g_results.parameterFlags |= POSTPROC_BLOOM;
    }
}

void PostProcSetDistortion(float amplitude, float frequency, float speed)
{
    const float target[3] = {amplitude, frequency, speed};
    SetTarget(&g_params.distortion, target, 3);
    // A new wave starts flat, with frequency and speed already at their targets, so only its
    // amplitude has to grow.
    if (!(g_results.parameterFlags & POSTPROC_DISTORTION)) {
        g_params.distortion.current[0] = 0;
        g_params.distortion.current[1] = frequency;
        g_params.distortion.current[2] = speed;
        g_results.phase = 0;
        g_results.parameterFlags |= POSTPROC_DISTORTION;
    }
}

void PostProcSetMotionBlur(float strength, float factor)
{
    const float pair[2] = {strength, factor};
    // The first call takes the values at once, leaving the fade weight to ease them in; later
    // calls glide from the current values.
    if (!(g_results.parameterFlags & POSTPROC_MOTION_BLUR)) {
        Jump(&g_params.motion, pair, 2);
        g_results.parameterFlags |= POSTPROC_MOTION_BLUR;
    } else {
        SetTarget(&g_params.motion, pair, 2);
    }
}

void PostProcSetTint(uint32_t colour, float strength, float saturation)
{
    float rgb[3];
    Colour(colour, rgb);
    const float pair[2] = {strength, saturation};
    if (!(g_results.parameterFlags & POSTPROC_TINT)) {
        Jump(&g_params.colour, rgb, 3);
        Jump(&g_params.tint, pair, 2);
        g_results.parameterFlags |= POSTPROC_TINT;
    } else {
        SetTarget(&g_params.colour, rgb, 3);
        SetTarget(&g_params.tint, pair, 2);
    }
}

void PostProcSetDefaultTint(uint32_t colour, float strength, float saturation)
{
    Colour(colour, g_params.colourDefault);
    g_params.tintDefault[0] = strength;
    g_params.tintDefault[1] = saturation;
}

// Neither value is smoothed. Set the base before the first PostProcSetBloom, which copies it as
// the starting point.
void PostProcSetParams(uint32_t variant, float bloomBase)
{
    g_results.bloomVariant = variant;
    g_results.bloomBase = bloomBase;
}

void PostProcUpdate(float dt)
{
    PostProcResults& r = g_results;
    Params& p = g_params;
    r.frameFlags = 0;
    PostProcSmootherStep(&p.fade, 1, dt);
    // Both tests are needed: a weight near zero with a positive target is a fade-in just starting,
    // and clearing the flags there would drop the effects set for it.
    if (p.fade.current[0] <= kVisible && p.fade.target[0] <= 0.0f) {
        r.parameterFlags = 0;
        r.bloomAmount = r.bloomBase;
        r.motion[0] = p.motionDefault[0];
        r.motion[1] = p.motionDefault[1];
        r.tint[0] = p.tintDefault[0];
        r.tint[1] = p.tintDefault[1];
        for (uint32_t i = 0; i < 3; ++i)
            r.tintColour[i] = p.colourDefault[i];
    } else {
        PostProcSmootherStep(&p.fade, 1, dt);
        const float w = p.fade.current[0];
        if (r.parameterFlags & POSTPROC_DISTORTION) {
            PostProcSmootherStep(&p.distortion, 3, dt);
            // Adding up the phase step by step keeps the wave continuous while its speed changes;
            // multiplying total time by the speed would make it jump.
            r.phase += dt * p.distortion.current[2];
        }
        if (r.parameterFlags & POSTPROC_BLOOM) {
            PostProcSmootherStep(&p.bloom, 1, dt);
            // With base 0.2, smoothed value 0.6 and weight 0.5 the amount is 0.4; at weight 0 it
            // is the base.
            r.bloomAmount = r.bloomBase + (p.bloom.current[0] - r.bloomBase) * w;
        } else {
            r.bloomAmount = r.bloomBase;
        }
        if (r.parameterFlags & POSTPROC_MOTION_BLUR) {
            PostProcSmootherStep(&p.motion, 2, dt);
            for (uint32_t i = 0; i < 2; ++i)
                r.motion[i] = p.motionDefault[i] + (p.motion.current[i] - p.motionDefault[i]) * w;
        } else {
            r.motion[0] = p.motionDefault[0];
            r.motion[1] = p.motionDefault[1];
        }
        if (r.parameterFlags & POSTPROC_TINT) {
            PostProcSmootherStep(&p.tint, 2, dt);
            PostProcSmootherStep(&p.colour, 3, dt);
            for (uint32_t i = 0; i < 2; ++i)
                r.tint[i] = p.tintDefault[i] + (p.tint.current[i] - p.tintDefault[i]) * w;
            for (uint32_t i = 0; i < 3; ++i)
                r.tintColour[i] += (p.colour.current[i] - r.tintColour[i]) * w;
        } else {
            r.tint[0] = p.tintDefault[0];
            r.tint[1] = p.tintDefault[1];
            for (uint32_t i = 0; i < 3; ++i)
                r.tintColour[i] = p.colourDefault[i];
        }
    }
    r.fade = p.fade.current[0];
    // Published without the fade weight, and also when distortion is not set; readers have the
    // fade and the parameter flags beside it.
    for (uint32_t i = 0; i < 3; ++i)
        r.distortion[i] = p.distortion.current[i];
    if (r.bloomAmount > kVisible)
        r.frameFlags |= POSTPROC_BLOOM;
    if (r.motion[0] > kVisible)
        r.frameFlags |= POSTPROC_MOTION_BLUR;
    // Reduced saturation needs the pass even without a tint: strength 0 with saturation 0.5 sets
    // the flag, strength 0 with 0.99 does not.
    if (r.tint[0] > kVisible || r.tint[1] < 0.98f)
        r.frameFlags |= POSTPROC_TINT;
}
