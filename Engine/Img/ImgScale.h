// Image scaling: resamples an "ARGB 8888" image to another size with a cubic
// convolution filter of chosen sharpness (Keys' kernel with a = -p; p = 0.5
// is the Catmull-Rom spline). The source repeats (tiles) at its edges and
// colour is weighted by alpha. Halving a power-of-two image takes a faster
// path with the same filter.
//
// All arithmetic is single precision, so results are the same on every
// machine (the module is built without floating-point contraction).
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

// The four tap weights for a sample at distance t (0 <= t < 1) right of tap
// u: weights[0..3] for taps u - 1, u, u + 1, u + 2; they sum to 1.
void ImgScaleWeights(float weights[4], float t, float p);

// Writes every pixel of dst (dstSize, pitch width x 4) from src (srcSize,
// pitch width x 4), both "ARGB 8888". Sizes must not be 0 and must lie within
// the image memory limit (asserts); p is the filter's sharpness (finite).
void ImgScale(uint8_t* dst, const ImgSize* dstSize, const uint8_t* src, const ImgSize* srcSize, float p);
