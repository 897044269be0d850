// Colour tables: worked ramps, every entry of random tables against an
// independent python3 model, other formats through ImgFmtConvertPixel, and
// the cache's reuse, ageing and purging.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "Engine/Img/FntColor.h"
#include "TestSupport/KvTest.h"

namespace {

uint32_t ToFormat(ImgFormat format, uint32_t argb)
{
    return ImgFmtConvertPixel(format, IMG_FORMAT_ARGB_8888, argb);
}

uint16_t Pair(uint8_t a, uint8_t b)
{
    return static_cast<uint16_t>(a | b << 8);
}

class FntColor : public ::testing::Test {
protected:
    void SetUp() override
    {
        FntColorPurge(1);
        FntColorSetConvert(ToFormat);
    }
    void TearDown() override { FntColorPurge(1); }
};

TEST_F(FntColor, WhiteRampsUpTo128)
{
    const uint32_t* t = FntColorGet(IMG_FORMAT_ARGB_8888, 0xFFFFFFFFu, Pair(0, 128), Pair(128, 255));
    EXPECT_EQ(t[0], 0x00FFFFFFu);
    EXPECT_EQ(t[64], 0x7FFFFFFFu);    // A[64] = 64 x 255 / 128 = 127
    EXPECT_EQ(t[127], 0xFDFFFFFFu);
    EXPECT_EQ(t[128], 0xFFFFFFFFu);
    EXPECT_EQ(t[200], 0xFFFFFFFFu);   // bright white stays white
    EXPECT_EQ(t[255], 0xFFFFFFFFu);
    // Ramp 16: shadow strength A[240] = 255, so every entry is opaque and the
    // colour is A[n] x 255 / 255 of white.
    EXPECT_EQ(t[16 * 256 + 0], 0xFF000000u);
    EXPECT_EQ(t[16 * 256 + 64], 0xFF7F7F7Fu);
    EXPECT_EQ(t[16 * 256 + 128], 0xFFFFFFFFu);
}

TEST_F(FntColor, DarkPlainAndBrightColours)
{
    // (R, G, B) = (90, 30, 0): bright (160, 80, 30).
    const uint32_t* t = FntColorGet(IMG_FORMAT_ARGB_8888, 0xFF5A1E00u, Pair(0, 10), Pair(100, 200));
    EXPECT_EQ(t[255], 0xFFA0501Eu);
    EXPECT_EQ(t[200], 0xFFA0501Eu);
    EXPECT_EQ(t[100], 0xFF5A1E00u);            // the plain colour at H0
    EXPECT_EQ(t[150], 0xFF7D370Fu);            // halfway: 90 + 70 x 50 / 100 ...
    EXPECT_EQ(t[10], 0xFF090300u);             // dark = 10 x c / 100 up to L1
    EXPECT_EQ(t[5], 0x7F090300u);              // alpha 5 x 255 / 10
}

// Every entry of random tables, as the python model computes them.
TEST_F(FntColor, RandomTablesMatchTheModel)
{
    std::mt19937 rng(99);
    std::ostringstream input;
    std::vector<const uint32_t*> tables;
    for (int i = 0; i < 24; ++i) {
        const uint32_t colour = rng();
        uint8_t l0 = static_cast<uint8_t>(rng()), l1 = static_cast<uint8_t>(rng());
        uint8_t h0 = static_cast<uint8_t>(1 + rng() % 255), h1 = static_cast<uint8_t>(rng());
        if (i % 3 == 0) {   // ordered thresholds, as the fonts make them
            uint8_t v[4] = {l0, l1, h0, h1};
            std::sort(v, v + 4);
            l0 = v[0], l1 = v[1], h0 = v[2] ? v[2] : 1, h1 = v[3];
        }
        const uint16_t low = Pair(l0, l1), high = Pair(h0, h1);
        tables.push_back(FntColorGet(IMG_FORMAT_ARGB_8888, colour, low, high));
        char line[64];
        std::snprintf(line, sizeof line, "%08x %04x %04x\n", colour, low, high);
        input << line;
    }
    std::ifstream script(std::string(KV_TEST_DATA) + "/fnt_color.py");
    std::ostringstream text;
    text << script.rdbuf();
    const std::string out = KvRunPython(text.str(), input.str());
    ASSERT_FALSE(out.empty());
    std::istringstream lines(out);
    for (size_t i = 0; i < tables.size(); ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream values(line);
        for (uint32_t e = 0; e < FNT_COLOR_RAMPS * 256; ++e) {
            std::string hex;
            values >> hex;
            ASSERT_EQ(tables[i][e], std::stoul(hex, nullptr, 16)) << "table " << i << " entry " << e;
        }
        // Ramp 1 is ramp 0 (no shadow).
        for (uint32_t n = 0; n < 256; ++n)
            ASSERT_EQ(tables[i][256 + n], tables[i][n]);
    }
}

TEST_F(FntColor, OtherFormatsGoThroughTheCallback)
{
    const uint32_t colour = 0xC08040F0u;
    const uint16_t low = Pair(20, 90), high = Pair(140, 230);
    const uint32_t* argb = FntColorGet(IMG_FORMAT_ARGB_8888, colour, low, high);
    const uint32_t* reduced = FntColorGet(IMG_FORMAT_ARGB_4444, colour, low, high);
    ASSERT_NE(argb, reduced);
    for (uint32_t e = 0; e < FNT_COLOR_RAMPS * 256; ++e)
        ASSERT_EQ(reduced[e], ImgFmtConvertPixel(IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_8888, argb[e])) << e;
}

TEST_F(FntColor, CacheReusesAgesAndPurges)
{
    const uint32_t* a = FntColorGet(IMG_FORMAT_ARGB_8888, 0xFF102030u, Pair(0, 100), Pair(150, 250));
    EXPECT_EQ(FntColorGet(IMG_FORMAT_ARGB_8888, 0xFF102030u, Pair(0, 100), Pair(150, 250)), a);
    // Keys of the same hash (bytes moved between fields) are different tables.
    const uint32_t* b = FntColorGet(IMG_FORMAT_ARGB_8888, 0xFF102030u, Pair(100, 0), Pair(150, 250));
    EXPECT_NE(b, a);
    EXPECT_EQ(FntColorCount(), 2u);

    for (uint32_t i = 0; i < 3000; ++i)
        FntColorPurge(0);
    FntColorGet(IMG_FORMAT_ARGB_8888, 0xFF102030u, Pair(0, 100), Pair(150, 250));   // a is used again
    for (uint32_t i = 0; i < 3000; ++i)
        FntColorPurge(0);
    EXPECT_EQ(FntColorCount(), 2u);   // b has seen 6000 purges unused
    FntColorPurge(0);
    EXPECT_EQ(FntColorCount(), 1u);   // the 6001st frees b
    for (uint32_t i = 0; i < 2999; ++i)
        FntColorPurge(0);
    EXPECT_EQ(FntColorCount(), 1u);
    FntColorPurge(0);
    EXPECT_EQ(FntColorCount(), 0u);

    // Many tables: the cache's buckets grow; purging all empties it.
    for (uint32_t i = 0; i < 200; ++i)
        FntColorGet(IMG_FORMAT_ARGB_8888, 0xFF000000u | i, Pair(0, 1), Pair(1, 2));
    EXPECT_EQ(FntColorCount(), 200u);
    for (uint32_t i = 0; i < 200; ++i)
        EXPECT_EQ(FntColorGet(IMG_FORMAT_ARGB_8888, 0xFF000000u | i, Pair(0, 1), Pair(1, 2))[255] & 0xFFu,
                  std::min(255u, (5 * i) / 3));
    EXPECT_EQ(FntColorCount(), 200u);
    FntColorPurge(1);
    EXPECT_EQ(FntColorCount(), 0u);
}

TEST(FntColorDeathTest, ZeroH0Asserts)
{
    KV_EXPECT_ASSERTS("FntColor\\.cpp", "h0 != 0", {
        FntColorSetConvert(ToFormat);
        FntColorGet(IMG_FORMAT_ARGB_8888, 0xFFFFFFFFu, Pair(0, 0), Pair(0, 255));
    });
}

}  // namespace
