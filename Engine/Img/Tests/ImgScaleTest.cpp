// Image scaling: properties of the filter (constant colours, averages, edge
// wrap-around, clamping) and both paths against an independent python3
// resampler that emulates single precision.

#include "Engine/Img/ImgScale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/KvTest.h"

namespace {

using Pixels = std::vector<uint8_t>;

// Runs one scaling pass and returns a tightly packed result of four bytes per pixel. The other
// tests here compare whole vectors or index them as (y * width + x) * 4 + channel, so the buffer
// must hold exactly width * height pixels.
Pixels Scale(const Pixels& src, ImgSize srcSize, ImgSize dstSize, float p)
{
    // The cast comes first so that the product is formed in size_t and not in 32 bits.
    Pixels dst(static_cast<size_t>(dstSize.width) * dstSize.height * 4);
    ImgScale(dst.data(), &dstSize, src.data(), &srcSize, p);
    return dst;
}

// Writes the lowest byte of argb first, the byte order the scaler's buffers use here: 0xFF336699
// becomes 99 66 33 FF, with alpha in byte 3 of the pixel.
Pixels Constant(ImgSize size, uint32_t argb)
{
    Pixels out;
    for (uint32_t i = 0; i < size.width * size.height; ++i) {
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<uint8_t>(argb >> (8 * k)));
    }
    return out;
}

std::string Hex(const Pixels& bytes)
{
    std::string out;
    char digits[3];
    for (const uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

// Inverse of Hex: two digits make one byte. An odd digit at the end is dropped, so a truncated
// text yields a shorter vector, which the caller's size check reports.
Pixels FromHex(const std::string& text)
{
    Pixels out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

// Equality is exact, not within a tolerance: for a flat opaque image the filter weights must
// cancel out to the same colour whatever p is, negative values included. The sizes cover an exact
// halving, enlarging, a single source pixel, and shrinking in x while growing in y (16x4 to 3x9).
TEST(ImgScaleTest, ConstantOpaqueColourStays)
{
    const ImgSize sizes[][2] = {{{8, 8}, {4, 4}}, {{7, 3}, {11, 5}}, {{1, 1}, {3, 2}}, {{16, 4}, {3, 9}}};
    for (const auto& pair : sizes) {
        for (const float p : {0.0f, 0.5f, 1.0f, 3.0f, -0.75f}) {
            const Pixels out = Scale(Constant(pair[0], 0xFF336699), pair[0], pair[1], p);
            EXPECT_EQ(out, Constant(pair[1], 0xFF336699)) << pair[0].width << " -> " << pair[1].width << " p " << p;
        }
    }
}

TEST(ImgScaleTest, TwoByTwoHalvedWithoutSharpeningIsTheAverage)
{
    // Per channel the mean of the four pixels: (10 + 30 + 50 + 70) / 4 = 40, and likewise 50 and
    // 60.
    const Pixels src = {10, 20, 30, 255, 30, 40, 50, 255, 50, 60, 70, 255, 70, 80, 90, 255};
    const Pixels out = Scale(src, {2, 2}, {1, 1}, 0.0f);
    EXPECT_EQ(out, (Pixels{40, 50, 60, 255}));
}

TEST(ImgScaleTest, SourceRepeatsAtItsEdges)
{
    // 3 -> 2 columns, p = -0.5 (positive outer weights, 0.09375 in all):
    // destination column 0 reads column -1 as column 2, column 1 reads
    // column 3 as column 0. Clamping to the edge would give 6 instead of 24.
    const Pixels far = {0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 255};
    EXPECT_EQ(Scale(far, {3, 1}, {2, 1}, -0.5f)[0], 24);
    const Pixels near = {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Byte 4 is the first channel of destination column 1. Its only bright contribution is the
    // outer weight: 0.09375 * 255 = 23.9, which rounds to 24.
    EXPECT_EQ(Scale(near, {3, 1}, {2, 1}, -0.5f)[4], 24);
}

// Each job becomes one line of text for the Python script, which answers with one hex word per job
// in the same order. All jobs are scaled first and then checked against a single Python run.
TEST(ImgScaleTest, MatchesThePythonReference)
{
    std::ifstream file(std::string(KV_TEST_DATA) + "/scale_keys.py");
    std::ostringstream script;
    script << file.rdbuf();

    struct Job {
        ImgSize src, dst;
        float p;
        int alpha;   // 0: random alpha, 1: opaque, 2: transparent
    };
    const Job jobs[] = {
        {{16, 8}, {8, 4}, 0.5f, 0},   // halving path
        {{16, 8}, {8, 4}, 0.1f, 0},   // halving path, weights not exact in float
        {{8, 8}, {4, 4}, 0.7f, 1},    {{4, 4}, {2, 2}, 0.0f, 2},   {{7, 5}, {3, 9}, 0.5f, 0},
        {{3, 1}, {2, 1}, -0.5f, 1},   {{1, 1}, {4, 3}, 1.0f, 0},   {{5, 5}, {5, 5}, 0.5f, 0},
        {{6, 4}, {3, 2}, 0.5f, 0},    {{9, 2}, {4, 7}, 6.0f, 1},   {{8, 8}, {4, 4}, 8.0f, 1},
    };
    // The fixed seed makes the source bytes the same on each run, so a failing job and byte number
    // can be reproduced.
    std::mt19937 random(5);
    std::string input;
    std::vector<Pixels> results;
    for (const Job& job : jobs) {
        Pixels src(static_cast<size_t>(job.src.width) * job.src.height * 4);
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = static_cast<uint8_t>(random());
            // The random value is drawn before it is overwritten, so the alpha setting of one job
            // does not shift the bytes of the jobs after it.
            if (i % 4 == 3 && job.alpha)
                src[i] = job.alpha == 1 ? 255 : 0;
        }
        char line[64];
        // Nine significant digits carry a float through text exactly, so the script works with the
        // same p, even for 0.1f. The longest possible line, four 10-digit sizes plus p and the
        // spaces, still fits the 64 bytes.
        std::snprintf(line, sizeof line, "%u %u %u %u %.9g ", job.src.width, job.src.height, job.dst.width,
                      job.dst.height, job.p);
        input += line + Hex(src) + "\n";
        results.push_back(Scale(src, job.src, job.dst, job.p));
    }
    std::istringstream out(KvRunPython(script.str(), input));
    int clampedLow = 0, clampedHigh = 0;
    for (size_t j = 0; j < results.size(); ++j) {
        std::string text;
        ASSERT_TRUE(out >> text) << j;
        const Pixels expected = FromHex(text);
        // Must stop the test on a mismatch, because the loop below indexes the scaled result by
        // the length of the expected one.
        ASSERT_EQ(expected.size(), results[j].size()) << j;
        for (size_t i = 0; i < expected.size(); ++i) {
            // One step of difference is allowed for rounding; anything larger fails.
            EXPECT_NEAR(results[j][i], expected[i], 1) << "job " << j << " byte " << i;
            if (jobs[j].p > 5) {
                clampedLow += results[j][i] == 0;
                clampedHigh += results[j][i] == 255;
            }
        }
    }
    // Strong sharpening overshoots: clamped to 0 and 255, never wrapped.
    EXPECT_GT(clampedLow, 0);
    EXPECT_GT(clampedHigh, 0);
}

TEST(ImgScaleTest, SharpeningClampsInsteadOfWrapping)
{
    // Stripes of black and white halved with a strong filter: every white
    // column overshoots above 255 and every black one below 0.
    Pixels src;
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // Stripes are two pixels wide: columns 0 and 1 black, 2 and 3 white, and so on.
            // Halving turns each stripe into one destination column, hence x % 2 below. Eight
            // columns hold two full periods, so the pattern also continues unbroken where the
            // source repeats at its edges.
            const uint8_t v = (x / 2) % 2 ? 255 : 0;
            src.insert(src.end(), {v, v, v, 255});
        }
    }
    const Pixels out = Scale(src, {8, 4}, {4, 2}, 10.0f);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            const uint8_t expected = x % 2 ? 255 : 0;
            EXPECT_EQ(out[(y * 4 + x) * 4], expected) << x;
            EXPECT_EQ(out[(y * 4 + x) * 4 + 3], 255);
        }
    }
}

// One zero dimension is enough to trip the assertion. The buffers and the source size are valid,
// so the destination size is the only reason for it.
TEST(ImgScaleDeathTest, EmptySizes)
{
    Pixels pixels(16);
    const ImgSize one = {1, 1};
    const ImgSize empty = {0, 1};
    KV_EXPECT_ASSERTS("ImgScale\\.cpp", "dstSize->width != 0 && dstSize->height != 0",
                      ImgScale(pixels.data(), &empty, pixels.data(), &one, 0.5f));
}

}  // namespace
