// GrFx: the dynamic effects' shared tables (see GrFx.h).

#include "Engine/Gr/GrFx.h"

#include <cmath>

#include "Base/rtl/Ed.h"

namespace grfx {

namespace {

// The keys around age t and the weight of the later one.
void Around(uint32_t count, const float* times, float t, uint32_t* k0, uint32_t* k1, float* w)
{
    // Ages up to the first key take key 0 alone. The early return also lets the loop below assume
    // t lies past times[0], so its weight is never negative.
    if (t <= times[0]) {
        *k0 = *k1 = 0;
        *w = 0;
        return;
    }
    // Each failed test proves t >= times[k + 1], so the span found has times[k] <= t < times[k +
    // 1] and the divisor is above zero even when two keys share a time. With keys at 0, 1 and 3,
    // age 2 gives keys 1 and 2 at weight 0.5. Past the last key, that key is used alone.
    for (uint32_t k = 0; k + 1 < count; ++k) {
        if (t < times[k + 1]) {
            *k0 = k;
            *k1 = k + 1;
            *w = (t - times[k]) / (times[k + 1] - times[k]);
            return;
        }
    }
    *k0 = *k1 = count - 1;
    *w = 1;
}

uint32_t Samples(uint32_t maxSamples, float maxLifetime, float* rate)
{
    // A lifetime of 2 gives 121 samples at rate 60; capped at 64 samples, the rate drops to 31.5.
    // The cap is compared as a float, so a huge lifetime is never converted to an integer out of
    // range.
    const float wanted = std::floor(maxLifetime * 60.0f) + 1.0f;
    const uint32_t samples = wanted < float(maxSamples) ? uint32_t(wanted) : maxSamples;
    *rate = samples > 1 ? float(samples - 1) / maxLifetime : 0.0f;
    return samples;
}

// Fills table with one sample per step of age, mix(k0, k1, w) giving each
// from the keys around it.
template <typename T, typename Mix>
void SampleTable(uint32_t count, const float* times, uint32_t maxSamples, float maxLifetime, std::vector<T>* table,
                 float* rate, Mix mix)
{
    const uint32_t samples = Samples(maxSamples, maxLifetime, rate);
    table->resize(samples);
    // The step is maxLifetime / (samples - 1), which puts the last sample at about maxLifetime. A
    // rate of 0 leaves a single sample at age 0.
    const float step = *rate > 0.0f ? 1.0f / *rate : 0.0f;
    float t = 0;
    for (uint32_t k = 0; k < samples; ++k, t += step) {
        uint32_t k0, k1;
        float w;
        Around(count, times, t, &k0, &k1, &w);
        (*table)[k] = mix(k0, k1, w);
    }
}

}  // namespace

void BuildColourTable(uint32_t count, const float* times, const uint32_t* colours, uint32_t maxSamples,
                      float maxLifetime, std::vector<uint32_t>* table, float* rate)
{
    ED_ASSERT(count > 0 && times != nullptr && colours != nullptr && table != nullptr && rate != nullptr);
    if (count == 1) {
        table->assign(1, colours[0]);
        *rate = 0;
        return;
    }
    SampleColourTable(count, times, colours, maxSamples, maxLifetime, table, rate);
}

void SampleColourTable(uint32_t count, const float* times, const uint32_t* colours, uint32_t maxSamples,
                       float maxLifetime, std::vector<uint32_t>* table, float* rate)
{
    ED_ASSERT(count > 0 && times != nullptr && colours != nullptr && table != nullptr && rate != nullptr);
    SampleTable(count, times, maxSamples, maxLifetime, table, rate, [colours](uint32_t k0, uint32_t k1, float w) {
        uint32_t colour = 0;
        // Each byte is blended by itself and stays within 0 to 255, so nothing spills into its
        // neighbour: 0 and 255 at weight 0.5 give 127.5, stored as 127.
        for (uint32_t shift = 0; shift < 32; shift += 8) {
            const float c0 = float((colours[k0] >> shift) & 0xFF), c1 = float((colours[k1] >> shift) & 0xFF);
            colour |= uint32_t((1 - w) * c0 + w * c1) << shift;
        }
        return colour;
    });
}

void BuildFloatTable(uint32_t count, const float* times, const float* values, uint32_t maxSamples,
                     float maxLifetime, std::vector<float>* table, float* rate)
{
    ED_ASSERT(count > 0 && times != nullptr && values != nullptr && table != nullptr && rate != nullptr);
    // One key has no shortcut here, unlike BuildColourTable: the table keeps its full sample
    // count.
    SampleTable(count, times, maxSamples, maxLifetime, table, rate,
                [values](uint32_t k0, uint32_t k1, float w) { return (1 - w) * values[k0] + w * values[k1]; });
}

}  // namespace grfx
