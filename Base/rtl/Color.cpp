// Color: colour averaging and the HSL conversions.

#include "Base/rtl/Color.h"

#include <algorithm>

#include "Base/rtl/Ed.h"

namespace {

// The program's own constants: the floats nearest 0.333333 and 0.666666 (not
// 1/3 and 2/3), and the float nearest 1/6.
constexpr float kOneThird = 0.333333f;
constexpr float kTwoThirds = 0.666666f;
constexpr float kOneSixth = 1.0f / 6.0f;

// One channel of the HSL conversion for the hue offset h.
float HslChannel(float m1, float m2, float h) {
    // One wrap is enough for a hue from 0 to 1, since the callers shift it by at most a third of a
    // turn.
    if (h < 0.0f)
        h += 1.0f;
    else if (h > 1.0f)
        h -= 1.0f;
    float v;
    // Over one turn the channel climbs from m1 to m2, holds m2 until one half, falls back by two
    // thirds, then stays at m1.
    if (6.0f * h < 1.0f)
        v = m1 + (m2 - m1) * h * 6.0f;
    else if (2.0f * h < 1.0f)
        v = m2;
    else if (3.0f * h < 2.0f)
        v = m1 + (m2 - m1) * (kTwoThirds - h) * 6.0f;
    else
        v = m1;
    // kTwoThirds lies just under 2/3, so the falling ramp can end slightly below m1, which is
    // negative when m1 is 0.
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

void ColorAverage(uint32_t count, const uint8_t* colours, uint8_t* out) {
    ED_ASSERT(count >= 1);
    for (int k = 0; k < 3; ++k) {
        uint64_t deficit = 0;
        for (uint32_t i = 0; i < count; ++i)
            deficit += 255u - colours[size_t(i) * 3 + size_t(k)];
        // Dividing the deficit rounds the average up: bytes 10 and 11 give 489 / 2 = 244, so 11.
        out[k] = uint8_t(255u - deficit / count);
    }
}

void ColorHslToRgb(float* r, float* g, float hue, float saturation, float lightness, float* b) {
    if (saturation == 0.0f) {
        *r = *g = *b = lightness;
        return;
    }
    const float m2 = lightness < 0.5f ? lightness * (1.0f + saturation)
                                      : lightness + saturation - lightness * saturation;
    const float m1 = 2.0f * lightness - m2;
    *r = HslChannel(m1, m2, hue + kOneThird);
    *g = HslChannel(m1, m2, hue);
    *b = HslChannel(m1, m2, hue - kOneThird);
}

void ColorRgbToHsl(float* hue, float* saturation, float r, float g, float b, float* lightness) {
    const float maxc = std::max({r, g, b});
    const float minc = std::min({r, g, b});
    *lightness = (maxc + minc) / 2.0f;
    // Greys must leave here because d would be 0 and is a divisor below.
    if (maxc == minc) {
        *hue = 0.0f;
        *saturation = 0.0f;
        return;
    }
    const float d = maxc - minc;
    *saturation = *lightness < 0.5f ? d / (maxc + minc) : d / (2.0f - maxc - minc);
    const float dr = (d / 2.0f + (maxc - r) * kOneSixth) / d;
    const float dg = (d / 2.0f + (maxc - g) * kOneSixth) / d;
    const float db = (d / 2.0f + (maxc - b) * kOneSixth) / d;
    float h;
    // On a tie red wins over green, and green over blue. For r = 1, g = 0, b = 0.5, h is about
    // 0.583 - 0.667 = -0.083, which wraps to 0.917.
    if (r == maxc)
        h = db - dg;
    else if (g == maxc)
        h = kOneThird + dr - db;
    else
        h = kTwoThirds + dg - dr;
    if (h < 0.0f)
        h += 1.0f;
    if (h > 1.0f)
        h -= 1.0f;
    *hue = h;
}
