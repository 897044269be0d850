// Image scaling: the general path for any pair of sizes and the halving path
// for power-of-two images halved in both directions.

#include "Engine/Img/ImgScale.h"

#include <cmath>
#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"
#include "Engine/Img/ImgMem.h"

namespace {

// Sums of the 16 weighted taps of one destination pixel.
struct Sums {
    float alpha = 0.0f;
    float plain[3] = {0.0f, 0.0f, 0.0f};      // sum of weight x channel
    float weighted[3] = {0.0f, 0.0f, 0.0f};   // sum of weight x channel x alpha
};

void AddTap(Sums* sums, float weight, const uint8_t* pixel)
{
    const float alpha = pixel[3];
    sums->alpha += weight * alpha;
    for (int c = 0; c < 3; ++c) {
        const float channel = pixel[c];
        sums->plain[c] += weight * channel;
        sums->weighted[c] += weight * channel * alpha;
    }
}

float Clamp255(float v)
{
    return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
}

// Writes one destination pixel: alpha rounded; colour plain when that alpha
// is 0 or 255, else weighted by alpha and divided by the (clamped) alpha sum.
void Store(uint8_t* out, const Sums& sums)
{
    const float alpha = Clamp255(sums.alpha);
    const uint32_t roundedAlpha = MathRoundToUInt(alpha);
    const bool plain = roundedAlpha == 0 || roundedAlpha == 255;
    for (int c = 0; c < 3; ++c) {
        const float value = plain ? sums.plain[c] : sums.weighted[c] / alpha;
        out[c] = static_cast<uint8_t>(MathRoundToUInt(Clamp255(value)));
    }
    out[3] = static_cast<uint8_t>(roundedAlpha);
}

bool IsPowerOfTwo(uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// Index i taken modulo n, counting from the far edge below 0.
uint32_t Wrap(int64_t i, uint32_t n)
{
    const int64_t r = i % n;
    return static_cast<uint32_t>(r < 0 ? r + n : r);
}

// The source position of destination index i and its base tap; t receives
// the distance from the base tap.
int32_t SourceTap(uint32_t i, uint32_t sourceSide, float ratio, float* t)
{
    const float position = (static_cast<float>(i) + 0.5f) * static_cast<float>(sourceSide) * ratio - 0.5f;
    const int32_t base = MathFloorToInt(position);
    *t = position - static_cast<float>(base);
    return base;
}

void ScaleGeneral(uint8_t* dst, const ImgSize* dstSize, const uint8_t* src, const ImgSize* srcSize, float p)
{
    const float ratioY = 1.0f / static_cast<float>(dstSize->height);
    const float ratioX = 1.0f / static_cast<float>(dstSize->width);
    const size_t srcPitch = static_cast<size_t>(srcSize->width) * 4;
    for (uint32_t i = 0; i < dstSize->height; ++i) {
        float ty;
        const int32_t y = SourceTap(i, srcSize->height, ratioY, &ty);
        float wy[4];
        ImgScaleWeights(wy, ty, p);
        uint32_t rows[4];
        for (int k = 0; k < 4; ++k)
            rows[k] = Wrap(static_cast<int64_t>(y) - 1 + k, srcSize->height);
        for (uint32_t j = 0; j < dstSize->width; ++j) {
            float tx;
            const int32_t x = SourceTap(j, srcSize->width, ratioX, &tx);
            float wx[4];
            ImgScaleWeights(wx, tx, p);
            Sums sums;
            for (int r = 0; r < 4; ++r) {
                const uint8_t* const row = src + rows[r] * srcPitch;
                for (int c = 0; c < 4; ++c) {
                    const float weight = wy[r] * wx[c];
                    AddTap(&sums, weight, row + static_cast<size_t>(Wrap(static_cast<int64_t>(x) - 1 + c, srcSize->width)) * 4);
                }
            }
            Store(dst + (static_cast<size_t>(i) * dstSize->width + j) * 4, sums);
        }
    }
}

// Whether two expressions of one kernel weight agree to float rounding.
bool SameWeight(float a, float b, float p)
{
    return std::fabs(a - b) <= 1e-6f * (1.0f + std::fabs(p));
}

void ScaleHalf(uint8_t* dst, const ImgSize* dstSize, const uint8_t* src, const ImgSize* srcSize, float p)
{
    // Every sample lies halfway between two source pixels (t = 0.5): inner
    // weight c = 0.5 + p / 8, outer weight d = -p / 8, each built from the
    // kernel's two mirror halves, which must agree.
    const float c = (2.0f - p) * 0.125f + (p - 3.0f) * 0.25f + 1.0f;
    const float d = p * 0.375f - p * 0.5f;
    ED_ASSERT(SameWeight(c, p * 0.5f + ((3.0f - 2.0f * p) * 0.25f + (p - 2.0f) * 0.125f), p));
    ED_ASSERT(SameWeight(d, p * 0.125f - p * 0.25f, p));
    const float line[4] = {d, c, c, d};
    float kernel[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k)
            kernel[r][k] = line[r] * line[k];
    }

    const uint32_t maskX = srcSize->width - 1;
    const uint32_t maskY = srcSize->height - 1;
    const size_t srcPitch = static_cast<size_t>(srcSize->width) * 4;
    for (uint32_t i = 0; i < dstSize->height; ++i) {
        for (uint32_t j = 0; j < dstSize->width; ++j) {
            Sums sums;
            for (uint32_t r = 0; r < 4; ++r) {
                const uint8_t* const row = src + ((2 * i + r - 1) & maskY) * srcPitch;
                for (uint32_t k = 0; k < 4; ++k)
                    AddTap(&sums, kernel[r][k], row + static_cast<size_t>((2 * j + k - 1) & maskX) * 4);
            }
            Store(dst + (static_cast<size_t>(i) * dstSize->width + j) * 4, sums);
        }
    }
}

}  // namespace

void ImgScaleWeights(float weights[4], float t, float p)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    weights[0] = p * (2.0f * t2 - t3) - p * t;
    weights[1] = (2.0f - p) * t3 + (p - 3.0f) * t2 + 1.0f;
    weights[2] = p * t + (3.0f - 2.0f * p) * t2 + (p - 2.0f) * t3;
    weights[3] = p * t3 - p * t2;
}

void ImgScale(uint8_t* dst, const ImgSize* dstSize, const uint8_t* src, const ImgSize* srcSize, float p)
{
    ED_ASSERT(dst && dstSize && src && srcSize);
    ED_ASSERT(dstSize->width != 0 && dstSize->height != 0);
    ED_ASSERT(srcSize->width != 0 && srcSize->height != 0);
    ED_ASSERT(dstSize->width <= IMG_MEM_MAX_SIDE && dstSize->height <= IMG_MEM_MAX_SIDE);
    ED_ASSERT(srcSize->width <= IMG_MEM_MAX_SIDE && srcSize->height <= IMG_MEM_MAX_SIDE);
    ED_ASSERT(std::isfinite(p));
    const bool halving = IsPowerOfTwo(dstSize->width) && IsPowerOfTwo(dstSize->height) &&
                         srcSize->width == 2 * dstSize->width && srcSize->height == 2 * dstSize->height;
    if (halving)
        ScaleHalf(dst, dstSize, src, srcSize, p);
    else
        ScaleGeneral(dst, dstSize, src, srcSize, p);
}
