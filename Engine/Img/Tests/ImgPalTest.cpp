// Palette lookup tables: the cases worked by hand, and random palettes
// against a brute-force nearest-colour search in python3.

#include "Engine/Img/ImgPal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/KvTest.h"

namespace {

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// A palette of random opaque colours.
std::vector<uint32_t> RandomOpaque(uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> palette(256);
    for (uint32_t& entry : palette)
        entry = random() | 0xFF000000u;
    return palette;
}

struct TableDeleter {
    void operator()(ImgPalTable* table) const { ImgPalFree(table); }
};
using Table = std::unique_ptr<ImgPalTable, TableDeleter>;

Table Build(const std::vector<uint32_t>& palette)
{
    return Table(ImgPalBuild(palette.data()));
}

TEST(ImgPalTest, BlackAndWhite)
{
    std::vector<uint32_t> palette = RandomOpaque(1);
    palette[37] = Argb(255, 0, 0, 0);
    palette[200] = Argb(255, 255, 255, 255);
    const Table table = Build(palette);
    EXPECT_EQ(table->index[0x0000], 37);
    EXPECT_EQ(table->index[0xFFFF], 200);
    // Every alpha is 255: no alpha, and the transparent entry is entry 0.
    EXPECT_FALSE(ImgPalHasAlpha(palette.data()));
    EXPECT_EQ(table->index[IMG_PAL_TRANSPARENT], 0);
}

TEST(ImgPalTest, DuplicatesGiveTheLowerIndex)
{
    std::vector<uint32_t> palette = RandomOpaque(2);
    palette[90] = Argb(255, 0x84, 0x82, 0x84);   // exact in 565: 0x8410
    palette[20] = Argb(200, 0x84, 0x82, 0x84);
    palette[150] = Argb(128, 0x84, 0x82, 0x84);
    const Table table = Build(palette);
    EXPECT_EQ(table->index[0x8410], 20);
}

TEST(ImgPalTest, TransparentEntriesNeverMatchColours)
{
    std::vector<uint32_t> palette = RandomOpaque(3);
    palette[5] = Argb(127, 0, 0, 0);            // an exact match for black, but transparent
    palette[6] = Argb(40, 255, 255, 255);
    palette[7] = Argb(3, 10, 10, 10);
    palette[8] = Argb(3, 20, 20, 20);           // the same smallest alpha: the lower index wins
    palette[9] = Argb(255, 8, 4, 8);            // the nearest opaque entry to black
    const Table table = Build(palette);
    for (uint32_t k = 0; k < IMG_PAL_TRANSPARENT; ++k) {
        const uint8_t entry = table->index[k];
        ASSERT_GE(palette[entry] >> 24, 128u) << k;
    }
    EXPECT_EQ(table->index[0], 9);
    EXPECT_EQ(table->index[IMG_PAL_TRANSPARENT], 7);
    EXPECT_TRUE(ImgPalHasAlpha(palette.data()));
}

TEST(ImgPalTest, NoOpaqueEntry)
{
    // Without any entry of alpha 128 or more, every colour takes the
    // transparent entry: still a valid index, and the most transparent one.
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = Argb(100 + (i % 20), i, 255 - i, i / 2);
    palette[77] = Argb(90, 1, 2, 3);
    const Table table = Build(palette);
    for (uint32_t k = 0; k <= IMG_PAL_TRANSPARENT; ++k)
        ASSERT_EQ(table->index[k], 77) << k;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The table against the python3 model for palettes of different shapes:
// dense and random with some transparent entries, sparse (most cells filled
// from the nearest entry to their centre), and clustered with duplicates.
TEST(ImgPalTest, RandomPalettesAgreeWithBruteForce)
{
    const std::string script = ReadFile(std::string(KV_TEST_DATA) + "/pal_nearest.py");
    ASSERT_FALSE(script.empty());
    std::mt19937 random(99);
    for (uint32_t shape = 0; shape < 3; ++shape) {
        SCOPED_TRACE(shape);
        std::vector<uint32_t> palette(256);
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t word = random();
            switch (shape) {
            case 0:   // dense, a quarter transparent
                palette[i] = (i % 4 == 1) ? word & 0x7FFFFFFF : word | 0x80000000u;
                break;
            case 1:   // 12 opaque colours among transparent ones
                palette[i] = (i % 21 == 0) ? word | 0xFF000000u : word & 0x3FFFFFFF;
                break;
            default:  // clustered around 8 colours, with exact duplicates
                palette[i] = (0xC0000000u | ((i % 8) * 0x1F2F3F)) + (i % 3 == 0 ? 0 : (word & 0x070707));
                break;
            }
        }
        const Table table = Build(palette);
        std::string input;
        char word[16];
        for (const uint32_t entry : palette) {
            std::snprintf(word, sizeof word, "%08x ", entry);
            input += word;
        }
        static const char digits[] = "0123456789abcdef";
        for (uint32_t k = 0; k <= IMG_PAL_TRANSPARENT; ++k) {
            input += digits[table->index[k] >> 4];
            input += digits[table->index[k] & 15];
        }
        const std::string verdict = KvRunPython(script, input + "\n");
        ASSERT_EQ(verdict.substr(0, 3), "ok ") << verdict;
        // The cell search is not a full search, but it finds the overall
        // nearest entry for most colours.
        unsigned agree = 0, sampled = 0;
        ASSERT_EQ(std::sscanf(verdict.c_str(), "ok %u %u", &agree, &sampled), 2) << verdict;
        EXPECT_EQ(sampled, 13108u);
        EXPECT_GT(agree, sampled / 2) << verdict;
    }
}

TEST(ImgPalTest, FreeingNothingAsserts)
{
    KV_EXPECT_ASSERTS("ImgPal\\.cpp", "table", ImgPalFree(nullptr));
}

}  // namespace
