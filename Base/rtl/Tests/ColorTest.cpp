// Color: averaging, and the HSL conversions against python3's colorsys.

#include "Base/rtl/Color.h"
#include "Base/rtl/Ed.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The source file of the checks, as a regular expression.
#define SOURCE_FILE_RE "Color\\.cpp"

#define EXPECT_ASSERTS(check, ...) KV_EXPECT_ASSERTS(SOURCE_FILE_RE, check, __VA_ARGS__)

// Hue distance on the circle (0 and 1 are the same hue).
double HueDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 1.0 - d);
}

TEST(ColorAverage, RoundsUpward) {
    struct Case {
        std::vector<uint8_t> colours;
        uint8_t expected[3];
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 1, 1}, {1, 1, 1}},
        {{10, 20, 30}, {10, 20, 30}},
        {{0, 255, 100, 255, 0, 101}, {128, 128, 101}},
        {{0, 0, 0, 0, 0, 0, 1, 2, 3}, {1, 1, 1}},
        {{255, 255, 255, 255, 255, 255}, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        uint8_t out[3] = {};
        ColorAverage(uint32_t(c.colours.size() / 3), c.colours.data(), out);
        EXPECT_EQ(out[0], c.expected[0]);
        EXPECT_EQ(out[1], c.expected[1]);
        EXPECT_EQ(out[2], c.expected[2]);
    }
}

TEST(ColorAverage, LongListsStillRoundUpward) {
    // One bright byte among 70000 dark ones still lifts the average to 1.
    std::vector<uint8_t> colours(70000 * 3, 0);
    colours[0] = 255;
    uint8_t out[3];
    ColorAverage(70000, colours.data(), out);
    EXPECT_EQ(out[0], 1);  // 255 - floor(255 * 69999 / 70000) = 255 - 254
    EXPECT_EQ(out[1], 0);
}

TEST(ColorAverageDeath, CountZeroAsserts) {
    uint8_t out[3];
    const uint8_t c[3] = {};
    EXPECT_ASSERTS("count >= 1", ColorAverage(0, c, out));
}

TEST(ColorHsl, DocumentedValues) {
    float r, g, b;
    ColorHslToRgb(&r, &g, 0.0f, 0.0f, 0.5f, &b);
    EXPECT_EQ(r, 0.5f);
    EXPECT_EQ(g, 0.5f);
    EXPECT_EQ(b, 0.5f);

    float h, s, l;
    ColorRgbToHsl(&h, &s, 1.0f, 0.0f, 0.0f, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(l, 0.5f);

    // Blue's hue is the program's two-thirds constant, not 2/3.
    ColorRgbToHsl(&h, &s, 0.0f, 0.0f, 1.0f, &l);
    EXPECT_EQ(h, 0.66666597f);
    EXPECT_NE(h, 2.0f / 3.0f);

    // Red at hue 1 is red at hue 0.
    ColorHslToRgb(&r, &g, 1.0f, 1.0f, 0.5f, &b);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(b, 0.0f);
}

// The program's constants differ from exact thirds: 0.33333299 by 3.5e-7 and
// 0.66666597 by 7.0e-7, so hues move by up to 7e-7 (plus rounding). The blue
// channel's falling slope uses both, (0.66666597 - (hue - 0.33333299)) x 6,
// and moves by up to 6 x 1.04e-6. Beyond those shifts the results agree to
// float rounding.
constexpr double kHueTolerance = 1.2e-6;
constexpr double kChannelTolerance = 6.6e-6;
constexpr double kFloatTolerance = 4e-7;

TEST(ColorHsl, RgbToHslAgreesWithColorsys) {
    // RGB components in steps of 1/16: exact in float and in Python's double.
    const std::string out = KvRunPython(R"PY(
import colorsys
for ri in range(17):
    for gi in range(17):
        for bi in range(17):
            h, l, s = colorsys.rgb_to_hls(ri / 16, gi / 16, bi / 16)
            print(ri, gi, bi, repr(h), repr(l), repr(s))
)PY");
    std::istringstream in(out);
    int ri, gi, bi, rows = 0;
    double eh, el, es;
    while (in >> ri >> gi >> bi >> eh >> el >> es) {
        float h, s, l;
        ColorRgbToHsl(&h, &s, ri / 16.0f, gi / 16.0f, bi / 16.0f, &l);
        EXPECT_LE(HueDistance(h, eh), kHueTolerance) << ri << " " << gi << " " << bi;
        EXPECT_NEAR(s, es, kFloatTolerance) << ri << " " << gi << " " << bi;
        EXPECT_NEAR(l, el, kFloatTolerance) << ri << " " << gi << " " << bi;
        EXPECT_GE(h, 0.0f);
        EXPECT_LE(h, 1.0f);
        ++rows;
    }
    EXPECT_EQ(rows, 17 * 17 * 17);
}

TEST(ColorHsl, HslToRgbAgreesWithColorsys) {
    // Hue in steps of 1/64, saturation and lightness in steps of 1/16.
    const std::string out = KvRunPython(R"PY(
import colorsys
for hi in range(65):
    for si in range(17):
        for li in range(17):
            r, g, b = colorsys.hls_to_rgb(hi / 64, li / 16, si / 16)
            print(hi, si, li, repr(r), repr(g), repr(b))
)PY");
    std::istringstream in(out);
    int hi, si, li, rows = 0;
    double er, eg, eb;
    while (in >> hi >> si >> li >> er >> eg >> eb) {
        float r, g, b;
        ColorHslToRgb(&r, &g, hi / 64.0f, si / 16.0f, li / 16.0f, &b);
        EXPECT_NEAR(r, er, kChannelTolerance) << hi << " " << si << " " << li;
        EXPECT_NEAR(g, eg, kChannelTolerance) << hi << " " << si << " " << li;
        EXPECT_NEAR(b, eb, kChannelTolerance) << hi << " " << si << " " << li;
        ++rows;
    }
    EXPECT_EQ(rows, 65 * 17 * 17);
}

TEST(ColorHsl, RoundTripKeepsColours) {
    for (int ri = 0; ri <= 8; ++ri)
        for (int gi = 0; gi <= 8; ++gi)
            for (int bi = 0; bi <= 8; ++bi) {
                float h, s, l, r, g, b;
                ColorRgbToHsl(&h, &s, ri / 8.0f, gi / 8.0f, bi / 8.0f, &l);
                ColorHslToRgb(&r, &g, h, s, l, &b);
                EXPECT_NEAR(r, ri / 8.0f, 1e-5f);
                EXPECT_NEAR(g, gi / 8.0f, 1e-5f);
                EXPECT_NEAR(b, bi / 8.0f, 1e-5f);
            }
}

} // namespace
