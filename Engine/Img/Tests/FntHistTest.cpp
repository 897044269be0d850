// The coverage histogram: the built-in font against the python3 codec, a
// range that stops at a malformed glyph, the peak and percentile queries.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Img/FntDefault.h"
#include "Engine/Img/FntGlyph.h"
#include "Engine/Img/FntHist.h"
#include "TestSupport/KvTest.h"

namespace {

std::string Oracle()
{
    std::ifstream in(std::string(KV_TEST_DATA) + "/fnt_glyph.py", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Hex(const uint8_t* data, size_t n)
{
    std::string out;
    char digits[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        out += digits;
    }
    return out;
}

TEST(FntHist, BuiltInFontCountsEveryPixel)
{
    uint32_t first;
    const uint8_t* data;
    uint32_t length;
    FntDefaultGetInfo(&first, &data, &length, nullptr);
    uint32_t counters[256];
    ASSERT_EQ(FntHistBuild(counters, data, data + length), 1);

    // The sum of width x height over the glyphs.
    uint64_t area = 0;
    for (uint32_t offset = 0; offset < length;) {
        FntGlyph record;
        const uint32_t n = FntGlyphMeasure(&record, data, offset, 0, length);
        ASSERT_NE(n, 0u);
        const ImgSize size = FntGlyphGetSize(&record, data);
        area += uint64_t(size.width) * size.height;
        offset += n;
    }
    uint64_t total = 0;
    for (const uint32_t c : counters)
        total += c;
    EXPECT_EQ(total, area);

    // Every counter as the python codec counts it.
    const std::string out = KvRunPython(Oracle(), "hist\n" + Hex(data, length) + "\n");
    ASSERT_FALSE(out.empty());
    std::istringstream fields(out);
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t expected = 0;
        fields >> expected;
        EXPECT_EQ(counters[v], expected) << v;
    }
}

TEST(FntHist, StopsBeforeAMalformedGlyph)
{
    // A 2 x 2 mode-15 glyph (255, 0, 0, 0), then one of mode 2, then bytes
    // that must not be counted.
    const uint8_t range[] = {0x10, 0xF1, 0x20, 0x00, 0x20, 0x00, 0x10, 0xF1, 0x20};
    uint32_t counters[256];
    counters[7] = 99;
    EXPECT_EQ(FntHistBuild(counters, range, range + sizeof range), 0);
    EXPECT_EQ(counters[255], 1u);
    EXPECT_EQ(counters[0], 3u);
    EXPECT_EQ(counters[7], 0u);   // cleared first
    // A glyph cut by the end is not counted either.
    EXPECT_EQ(FntHistBuild(counters, range, range + 2), 0);
    EXPECT_EQ(counters[255], 0u);
    // Two good glyphs back to back.
    const uint8_t two[] = {0x10, 0xF1, 0x20, 0x10, 0xF1, 0x20};
    EXPECT_EQ(FntHistBuild(counters, two, two + sizeof two), 1);
    EXPECT_EQ(counters[255], 2u);
    EXPECT_EQ(counters[0], 6u);
}

TEST(FntHist, PeakAndPercentile)
{
    uint32_t counters[256] = {};
    EXPECT_EQ(FntHistPercentile(counters, 10, 200, 50), 10);   // zero sum: from
    EXPECT_EQ(FntHistPeak(counters, 10, 200), 10);             // all equal: from
    EXPECT_EQ(FntHistPeak(counters, 77, 77), 77);

    counters[20] = 10;
    counters[30] = 30;
    counters[40] = 30;
    counters[50] = 30;
    EXPECT_EQ(FntHistPeak(counters, 0, 255), 30);   // ties: the smallest
    EXPECT_EQ(FntHistPeak(counters, 35, 255), 40);
    // sum 100: target 10 passes 20 (10 is not above 10); 30 exceeds the rest 0.
    EXPECT_EQ(FntHistPercentile(counters, 0, 255, 10), 30);
    EXPECT_EQ(FntHistPercentile(counters, 0, 255, 9), 20);
    EXPECT_EQ(FntHistPercentile(counters, 0, 255, 50), 40);
    EXPECT_EQ(FntHistPercentile(counters, 0, 255, 100), 255);   // the walk ends
    EXPECT_EQ(FntHistPercentile(counters, 25, 45, 50), 40);     // sum 60, target 30

    // Large sums divide first: 100 x (sum / 100).
    uint32_t big[256] = {};
    big[1] = 2000000000u;
    big[2] = 2000000000u;
    EXPECT_EQ(FntHistPercentile(big, 0, 255, 50), 2);   // target 2000000000 is not below big[1]
    EXPECT_EQ(FntHistPercentile(big, 0, 255, 49), 1);
}

TEST(FntHistDeathTest, ReversedBoundsAssert)
{
    uint32_t counters[256] = {};
    KV_EXPECT_ASSERTS("FntHist\\.cpp", "from <= to", FntHistPeak(counters, 9, 8));
    KV_EXPECT_ASSERTS("FntHist\\.cpp", "from <= to", FntHistPercentile(counters, 9, 8, 50));
}

}  // namespace
