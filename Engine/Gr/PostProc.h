// PostProc: full-screen post-processing of the 3-D scene. The scene of a
// frame is rendered into an off-screen target and composed onto the back
// buffer through passes: bloom (a blurred copy added back), a tint with
// saturation control, frame-feedback motion blur and a wave distortion.
// Every strength is a smoothed parameter moving toward a target, and the
// whole chain fades in and out with one smoothed weight.
//
// PostProcManager.cpp keeps the parameters and their update; PostProc.cpp
// the targets, the pass models and the render entry. Everything runs on the
// device's thread; no locks.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

// A smoothed value of up to three components: a critically damped spring
// toward its target, with a time constant in the unit of the elapsed times
// given to Step.
struct PostProcSmoother {
    float timeConstant = 1.0f;
    float current[3] = {0, 0, 0};
    float target[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
};
void PostProcSmootherStep(PostProcSmoother* smoother, uint32_t components, float dt);

// Parameter flags and frame flags.
enum : uint32_t {
    POSTPROC_BLOOM = 0x1,
    POSTPROC_DISTORTION = 0x2,
    POSTPROC_MOTION_BLUR = 0x4,
    POSTPROC_TINT = 0x8,
};

void PostProcInit();
void PostProcShutdown();
uint32_t PostProcIsInitialized();
void PostProcReset();
void PostProcFadeIn(float time);
void PostProcFadeOut(float time);
void PostProcSetBloom(float value);
void PostProcSetDistortion(float amplitude, float frequency, float speed);
void PostProcSetMotionBlur(float strength, float factor);
void PostProcSetTint(uint32_t colour, float strength, float saturation);
void PostProcSetDefaultTint(uint32_t colour, float strength, float saturation);
void PostProcSetParams(uint32_t variant, float bloomBase);
void PostProcUpdate(float dt);
// Renders the frame's scene models through the chain, then the models that
// refract the scene (render mode 2); either list may be empty.
void PostProcRender(uint32_t sceneCount, const HGrModel* sceneModels, uint32_t distortionCount,
                    const HGrModel* distortionModels, uint32_t clearDepth, const uint32_t* clearColour);
// Target slot 0-4 (null for 0, the back buffer, and for targets not made);
// effects that refract the scene read target 3.
HGrTexture PostProcGetTarget(uint32_t index);

// The state of the last update, for the render entry and for tests.
struct PostProcResults {
    uint32_t parameterFlags;
    uint32_t frameFlags;
    float fade;
    float bloomAmount;
    float motion[2];
    float tint[2];
    float tintColour[3];
    float distortion[3];   // amplitude, frequency, phase speed (current)
    float phase;
    uint32_t bloomVariant;
    float bloomBase;
    uint32_t enabledMask;
};
const PostProcResults* PostProcGetResults();
