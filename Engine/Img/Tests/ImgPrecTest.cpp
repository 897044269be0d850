// Precision and alpha tables (their start-up checks and the values the
// converters rely on) and the DXT5 alpha sampler.

#include "Engine/Img/ImgPrec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Engine/Img/ImgAlpha.h"
#include "Engine/Img/ImgBltPixel.h"
#include "Engine/Img/ImgSample.h"

namespace {

TEST(ImgPrecTest, TablesPassTheirChecks)
{
    // The checks ran before main; they are repeatable and return.
    ImgPrecCheck();
    ImgAlphaCheck();

    EXPECT_EQ(ImgPrec8To5[255], 31u);
    EXPECT_EQ(ImgPrec8To5[4], 1u);
    EXPECT_EQ(ImgPrec5To8[31], 255u);
    EXPECT_EQ(ImgPrec5To8[1], 8u);
    EXPECT_EQ(ImgPrec4To8[15], 255u);
    EXPECT_EQ(ImgPrec4To8[8], 136u);
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t expected = v <= 7 ? 0 : v >= 247 ? 15 : ImgPrec8To4[v];
        EXPECT_EQ(ImgPrec8To4[v], expected) << v;
    }
    EXPECT_EQ(ImgPrec8To4[8], 1u);
    EXPECT_EQ(ImgPrec8To4[246], 14u);
    // Narrowing a widened value gives it back, for every width pair.
    for (uint32_t v = 0; v < 16; ++v) {
        EXPECT_EQ(ImgPrec8To4[ImgPrec4To8[v]], v);
        EXPECT_EQ(ImgPrec5To4[ImgPrec4To5[v]], v);
        EXPECT_EQ(ImgPrec6To4[ImgPrec4To6[v]], v);
    }
    for (uint32_t v = 0; v < 32; ++v) {
        EXPECT_EQ(ImgPrec8To5[ImgPrec5To8[v]], v);
        EXPECT_EQ(ImgPrec6To5[ImgPrec5To6[v]], v);
    }
    for (uint32_t v = 0; v < 64; ++v)
        EXPECT_EQ(ImgPrec8To6[ImgPrec6To8[v]], v);
}

// The "RGB 565" packing computes the narrowing tables' rule: the same value
// for every channel value, each channel in its own field.
TEST(ImgPrecTest, Pack565GivesTheTables)
{
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t w = (v * 97 + 13) & 255;
        const uint32_t u = (v * 181 + 7) & 255;
        EXPECT_EQ(ImgBltPack565(ImgBltArgb(v & 1 ? 255 : 0, v, w, u)),
                  (ImgPrec8To5[v] << 11) | (ImgPrec8To6[w] << 5) | ImgPrec8To5[u])
            << v;
    }
}

TEST(ImgPrecTest, AlphaTables)
{
    EXPECT_EQ(ImgAlphaScale4[8][255], 136u);
    EXPECT_EQ(ImgAlphaScale4[7][255], 119u);
    for (uint32_t v = 0; v < 256; ++v) {
        EXPECT_EQ(ImgAlphaScale4[15][v], v);
        EXPECT_EQ(ImgAlphaScale4[0][v], 0u);
        for (uint32_t k = 0; k < 16; ++k)
            ASSERT_EQ(ImgAlphaScale4[k][v] + ImgAlphaScale4[15 - k][v], v) << k << " " << v;
    }
    EXPECT_EQ(ImgAlphaExpand4[0], 0u);
    EXPECT_EQ(ImgAlphaExpand4[1], 0x11000000u);
    EXPECT_EQ(ImgAlphaExpand4[15], 0xFF000000u);
}

// A "DXT5" level whose blocks each hold one alpha pair and one code per texel.
struct Dxt5Level {
    std::vector<uint8_t> bytes;
    uint32_t blocksPerRow;

    Dxt5Level(uint32_t width, uint32_t height)
        : bytes(((width + 3) / 4) * ((height + 3) / 4) * 16, 0), blocksPerRow((width + 3) / 4)
    {
    }

    // Block b gets ends a0, a1 and the code `code` at texel `texel`; all other codes 0.
    void Set(uint32_t b, uint8_t a0, uint8_t a1, uint32_t texel, uint32_t code)
    {
        uint8_t* block = &bytes[b * 16];
        block[0] = a0;
        block[1] = a1;
        uint64_t codes = static_cast<uint64_t>(code) << (3 * texel);
        for (uint32_t i = 0; i < 6; ++i)
            block[2 + i] = static_cast<uint8_t>(codes >> (8 * i));
    }
};

TEST(ImgSampleTest, ReadsTheTexelOfTheRightBlock)
{
    // 8x8: four blocks. Texel 0 of block 0 at (0, 0); the last texel of the
    // last block at (1, 1).
    const ImgSize size = {8, 8};
    Dxt5Level level(8, 8);
    level.Set(0, 10, 20, 0, 1);   // texel 0 reads a1 = 20
    level.Set(3, 30, 40, 15, 0);  // texel 15 reads a0 = 30, the others too
    level.Set(1, 50, 60, 0, 1);
    EXPECT_EQ(ImgSampleAlpha(level.bytes.data(), IMG_FORMAT_DXT5, &size, 0.0f, 0.0f), 20u);
    EXPECT_EQ(ImgSampleAlpha(level.bytes.data(), IMG_FORMAT_DXT5, &size, 1.0f, 1.0f), 30u);
    // (0.6, 0): x = floor(7 x 0.6) = 4, block 1, texel 0.
    EXPECT_EQ(ImgSampleAlpha(level.bytes.data(), IMG_FORMAT_DXT5, &size, 0.6f, 0.0f), 60u);

    // 2x8: one block per row; v = 1 reads block 1, texel (7 mod 4) x 4 + 1 = 13.
    const ImgSize tall = {2, 8};
    Dxt5Level column(2, 8);
    column.Set(1, 200, 100, 13, 1);
    EXPECT_EQ(ImgSampleAlpha(column.bytes.data(), IMG_FORMAT_DXT5, &tall, 1.0f, 1.0f), 100u);
    EXPECT_EQ(ImgSampleAlpha(column.bytes.data(), IMG_FORMAT_DXT5, &tall, 0.0f, 1.0f), 200u);
}

TEST(ImgSampleTest, InterpolatedValues)
{
    const ImgSize size = {4, 4};
    Dxt5Level level(4, 4);
    // Eight-value mode, a0 = 255 > a1 = 0: codes 2-7.
    const uint32_t eight[] = {219, 182, 146, 109, 73, 36};
    for (uint32_t code = 2; code < 8; ++code) {
        level.Set(0, 255, 0, 0, code);
        EXPECT_EQ(ImgSampleAlpha(level.bytes.data(), IMG_FORMAT_DXT5, &size, 0.0f, 0.0f), eight[code - 2]) << code;
    }
    // Six-value mode, a0 = 0 <= a1 = 255: codes 2-5, then 0 and 255.
    const uint32_t six[] = {51, 102, 153, 204, 0, 255};
    for (uint32_t code = 2; code < 8; ++code) {
        level.Set(0, 0, 255, 5, code);   // texel (1, 1)
        EXPECT_EQ(ImgSampleAlpha(level.bytes.data(), IMG_FORMAT_DXT5, &size, 0.34f, 0.34f), six[code - 2])
            << code;
    }
    // Code 2 with a0 = 0, a1 = 2: (4 x 0 + 1 x 2 + 2) / 5 = 0.
    level.Set(0, 0, 2, 0, 2);
    EXPECT_EQ(ImgSampleAlpha(level.bytes.data(), IMG_FORMAT_DXT5, &size, 0.0f, 0.0f), 0u);
}

TEST(ImgSampleTest, BadArgumentsSampleOpaque)
{
    const ImgSize size = {4, 4};
    Dxt5Level level(4, 4);   // every texel 0
    const uint8_t* bits = level.bytes.data();
    EXPECT_EQ(ImgSampleAlpha(bits, IMG_FORMAT_DXT5, &size, 0.5f, 0.5f), 0u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const uint8_t* bits;
        ImgFormat format;
        ImgSize size;
        float u, v;
    };
    const Case cases[] = {
        {bits, IMG_FORMAT_DXT3, {4, 4}, 0.5f, 0.5f},      {bits, IMG_FORMAT_ARGB_8888, {4, 4}, 0.5f, 0.5f},
        {nullptr, IMG_FORMAT_DXT5, {4, 4}, 0.5f, 0.5f},   {bits, IMG_FORMAT_DXT5, {0, 4}, 0.5f, 0.5f},
        {bits, IMG_FORMAT_DXT5, {4, 0}, 0.5f, 0.5f},      {bits, IMG_FORMAT_DXT5, {4, 4}, -0.01f, 0.5f},
        {bits, IMG_FORMAT_DXT5, {4, 4}, 1.01f, 0.5f},     {bits, IMG_FORMAT_DXT5, {4, 4}, 0.5f, 2.0f},
        {bits, IMG_FORMAT_DXT5, {4, 4}, nan, 0.5f},       {bits, IMG_FORMAT_DXT5, {4, 4}, 0.5f, nan},
        {bits, IMG_FORMAT_DXT5, {0xFFFFFFFF, 4}, 1.0f, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgSampleAlpha(c.bits, c.format, &c.size, c.u, c.v), 255u) << c.format << " " << c.u;
    EXPECT_EQ(ImgSampleAlpha(bits, IMG_FORMAT_DXT5, nullptr, 0.5f, 0.5f), 255u);
}

}  // namespace
