// ConstItemColor: packed dye words and the mixing of dye-colour words.
//
// The mix converts each colour's bytes to RGB with the standard HSL
// formulas (hue b2 / 255, saturation min(b3 / 64, 1), lightness
// b4 / 510 + 0.25), averages the colours as 255 - floor(sum(255 - c) / n)
// per channel and converts the mean back to HSL for the bytes b2-b4; b0 and
// b1 are the means of the colours' own (b1 + 10).
#include "Products/Kv/Text/ConstItemColor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/Text/ConstItem.h"

namespace {

// Turns an item's dye word into five dye parameters, by one of two routes that the item's flags
// choose. A packed word is cut into bit fields and each is scaled to its range. A dye-colour word
// is split into digits; a word below 16 passes its colour's bytes straight on, while a larger one
// has its colours averaged as RGB and rebuilt as bytes. Both colour routes end in
// ConstDyeBytesToParams, and a word without a usable colour ends in the neutral dye.
struct DyeField {
    uint32_t bits;
    uint32_t shift;
    float min;
    float max;
};

// The order is that of the output parameters p0-p4, so moving a row changes which parameter it
// fills.
constexpr DyeField kDyeLayout[5] = {
    {2, 14, -0.25f, 0.0f},
    {2, 12, 0.5f, 1.25f},
    {5, 7, 0.0f, 6.2831855f},
    {5, 2, 0.0f, 2.214f},
    {2, 0, 1.0f, 1.3f},
};

constexpr uint32_t kMaxColors = 4;
constexpr uint32_t kFirstColor = 1;
constexpr uint32_t kLastColor = 13;

struct Rgb {
    double c[3];
};

// One channel of the standard HSL-to-RGB conversion.
double HueChannel(double m1, double m2, double hue) {
    // Wraps the hue into 0-1, since the callers' shift by a third can leave it: -1/3 becomes 2/3.
    hue -= std::floor(hue);
    if (hue < 1.0 / 6.0)
        return m1 + (m2 - m1) * hue * 6.0;
    if (hue < 0.5)
        return m2;
    if (hue < 2.0 / 3.0)
        return m1 + (m2 - m1) * (2.0 / 3.0 - hue) * 6.0;
    return m1;
}

Rgb HslToRgb(double h, double s, double l) {
    if (s == 0.0)
        return Rgb{{l, l, l}};
    const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
    const double m1 = 2.0 * l - m2;
    return Rgb{{HueChannel(m1, m2, h + 1.0 / 3.0), HueChannel(m1, m2, h), HueChannel(m1, m2, h - 1.0 / 3.0)}};
}

// The standard RGB-to-HSL conversion: out h, s, l in 0-1.
void RgbToHsl(const Rgb& rgb, double* h, double* s, double* l) {
    const double r = rgb.c[0];
    const double g = rgb.c[1];
    const double b = rgb.c[2];
    const double maxc = std::max({r, g, b});
    const double minc = std::min({r, g, b});
    *l = (maxc + minc) / 2.0;
    // A grey has no hue, and its range of 0 would be a divisor below.
    if (maxc == minc) {
        *h = 0.0;
        *s = 0.0;
        return;
    }
    const double range = maxc - minc;
    *s = *l <= 0.5 ? range / (maxc + minc) : range / (2.0 - maxc - minc);
    const double rc = (maxc - r) / range;
    const double gc = (maxc - g) / range;
    const double bc = (maxc - b) / range;
    // The strongest channel sets the base of 0, 2 or 4 sixths; near red the result can be
    // negative, and the floor below wraps -1/6 to 5/6.
    double hue = r == maxc ? bc - gc : g == maxc ? 2.0 + rc - bc : 4.0 + gc - rc;
    hue /= 6.0;
    *h = hue - std::floor(hue);
}

uint8_t ToByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
}

}  // namespace

void ConstUnpackDyeWord(uint32_t word, ConstDyeParams* out) {
    ED_ASSERT(out != nullptr);
    for (uint32_t k = 0; k < 5; ++k) {
        const DyeField& f = kDyeLayout[k];
        const uint32_t top = (1u << f.bits) - 1;
        const uint32_t value = (word >> f.shift) & top;
        // The top value reaches max exactly in steps of range / top: a p1 field of 2 gives 0.5 + 2
        // x 0.25 = 1.0.
        out->p[k] = f.min + static_cast<float>(value) * ((f.max - f.min) / static_cast<float>(top));
    }
}

void ConstMixItemDye(uint32_t word, uint32_t material, ConstDyeParams* out) {
    ED_ASSERT(out != nullptr);
    if (material >= CONST_DYE_MATERIAL_COUNT)
        material = 1;
    // This tests the word's size, not its digit count: 0x10 holds only colour 1 yet goes through
    // the mix and gets its b1 raised.
    if (word < 16) {
        if (word < kFirstColor || word > kLastColor) {
            LogMsg(LOG_LEVEL_ERROR, "Const: dye-colour word %u names no dye colour", word);
            *out = ConstDyeNeutral();
            return;
        }
        ConstDyeBytesToParams(ConstGetDyeBytes(word, material), out);
        return;
    }
    uint32_t digits[8];
    uint32_t n = 0;
    // Digits are taken from the lowest up and repeats are kept, so 0x112 mixes colour 2 once and
    // colour 1 twice. Eight slots hold every digit of a 32-bit word.
    for (uint32_t rest = word; rest != 0; rest >>= 4) {
        const uint32_t d = rest & 0xF;
        if (d >= kFirstColor && d <= kLastColor)
            digits[n++] = d;
    }
    if (n == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Const: dye-colour word 0x%X names no dye colour", word);
        *out = ConstDyeNeutral();
        return;
    }
    // Lowest means position in the word, not colour number.
    if (n > kMaxColors) {
        LogMsg(LOG_LEVEL_ERROR, "Const: dye-colour word 0x%X names %u colours; the four lowest are mixed", word, n);
        n = kMaxColors;
    }
    uint32_t inverse[3] = {0, 0, 0};
    uint32_t sum0 = 0;
    uint32_t sum1 = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const ConstDyeBytes* bytes = ConstGetDyeBytes(digits[i], material);
        const double hue = bytes->b[2] / 255.0;
        const double saturation = std::min(bytes->b[3] / 64.0, 1.0);
        // Keeps lightness within 0.25-0.75, so no single colour enters the mean as black or white.
        const double lightness = bytes->b[4] / 510.0 + 0.25;
        const Rgb rgb = HslToRgb(hue, saturation, lightness);
        for (int c = 0; c < 3; ++c)
            inverse[c] += 255u - ToByte(rgb.c[c] * 255.0);
        sum0 += bytes->b[0];
        sum1 += bytes->b[1];
    }
    Rgb mean;
    // Dividing the inverted sum rounds the mean up: channels 10 and 11 give 255 - 489 / 2 = 11. n
    // is at least 1 here.
    for (int c = 0; c < 3; ++c)
        mean.c[c] = (255u - inverse[c] / n) / 255.0;
    double h = 0.0;
    double s = 0.0;
    double l = 0.0;
    RgbToHsl(mean, &h, &s, &l);
    ConstDyeBytes mixed;
    mixed.b[0] = static_cast<uint8_t>(sum0 / n);
    // The cap comes before the narrowing to a byte, where a mean of 250 plus 10 would wrap to 4.
    mixed.b[1] = static_cast<uint8_t>(std::min(10u + sum1 / n, 255u));
    mixed.b[2] = ToByte(h * 255.0);
    // The added 0.1 keeps b3 above zero: a grey mean gives 6, full saturation 70.
    mixed.b[3] = ToByte((s + 0.1) * 63.75);
    mixed.b[4] = ToByte(l * 255.0);
    ConstDyeBytesToParams(&mixed, out);
}

void ConstGetItemColorDefault(uint32_t word, uint32_t flags, uint32_t material, ConstDyeParams* out) {
    if (flags & CONST_ITEM_DYE_COLORS)
        ConstMixItemDye(word, material, out);
    else
        ConstUnpackDyeWord(word, out);
}

bool ConstIsItemColorNone(uint32_t word, uint32_t flags) {
    // Only the exact empty word counts: 0xE0 has no colour digit, yet it is not none here and
    // mixes to the neutral dye.
    return (flags & CONST_ITEM_DYE_COLORS) ? word == 0 : word == CONST_DYE_WORD_NONE;
}
