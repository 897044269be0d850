// Unpack transforms: the alpha mappings of both modes on "ARGB 8888" and
// "DXT5" levels, 1x1 levels, and the formats without a transform.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgUnpack.h"
#include "Engine/Img/Tests/ImgFileTestUtil.h"
#include "TestSupport/KvTest.h"

namespace {

using imgtest::Image;

TEST(ImgUnpackTest, ArgbAlphaMapping)
{
    // Mode 1 doubles alpha and saturates: 127 gives 254, 128 gives 255. Mode 0 keeps the upper
    // half only, as 2 * (a - 128) with everything below 128 going to 0: 128 gives 0, 255 gives
    // 254. The inputs sit on both sides of that boundary.
    const uint8_t alphas[] = {0, 127, 128, 255};
    const uint8_t mode1[] = {0, 254, 255, 255};
    const uint8_t mode0[] = {0, 0, 0, 254};
    for (const uint32_t mode : {0u, 1u}) {
        Image image(IMG_FORMAT_ARGB_8888, 4, 1, 1);
        for (uint32_t i = 0; i < 4; ++i) {
            // The first byte differs per pixel, so a pixel written to the wrong place shows up as
            // well as a changed colour.
            const uint8_t pixel[4] = {static_cast<uint8_t>(10 + i), 20, 30, alphas[i]};
            std::memcpy(image.block[0] + 4 * i, pixel, 4);
        }
        ImgUnpackLevels(image.block, IMG_FORMAT_ARGB_8888, &image.size, 1, mode);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint8_t* p = image.block[0] + 4 * i;
            EXPECT_EQ(p[3], mode ? mode1[i] : mode0[i]) << "mode " << mode << " alpha " << int(alphas[i]);
            EXPECT_EQ(p[0], 10 + i);
            EXPECT_EQ(p[1], 20);
            EXPECT_EQ(p[2], 30);
        }
    }
}

// Every level of a chain is unpacked with its own size; a 1x1 level is one
// pixel and nothing beyond it is touched.
TEST(ImgUnpackTest, ArgbEveryLevel)
{
    Image image(IMG_FORMAT_ARGB_8888, 8, 2, 4);   // 8x2, 4x1, 2x1, 1x1
    image.Fill(4);
    std::vector<std::vector<uint8_t>> before;
    // The transform works in place, so the levels are copied before the call to compare against.
    for (uint32_t l = 0; l < 4; ++l)
        before.push_back(image.Level(l));
    ImgUnpackLevels(image.block, IMG_FORMAT_ARGB_8888, &image.size, 4, 1);
    for (uint32_t l = 0; l < 4; ++l) {
        const std::vector<uint8_t> after = image.Level(l);
        ASSERT_EQ(after.size(), before[l].size());
        for (size_t i = 0; i < after.size(); ++i) {
            const uint32_t a = before[l][i];
            // Only byte 3 of each pixel may change, by the mode 1 rule; the three colour bytes
            // must come back as they were.
            EXPECT_EQ(after[i], i % 4 == 3 ? (a < 128 ? 2 * a : 255) : a) << l << " " << i;
        }
    }

    // A lone 1x1 level between guard words.
    uint32_t words[3] = {0x7F7F7F7F, 0x80112233, 0x7F7F7F7F};
    // The function takes an array of level pointers, so the address of this one pointer serves as
    // a chain of one level.
    uint8_t* level = reinterpret_cast<uint8_t*>(&words[1]);
    const ImgSize one = {1, 1};
    ImgUnpackLevels(&level, IMG_FORMAT_ARGB_8888, &one, 1, 0);
    // The guards would reveal a stray write: their alpha 0x7F lies below 128, so mode 0 would turn
    // it into 0. The middle word has alpha 0x80, which maps to 2 * (128 - 128) = 0 with its colour
    // kept.
    EXPECT_EQ(words[0], 0x7F7F7F7Fu);
    EXPECT_EQ(words[1], 0x00112233u);
    EXPECT_EQ(words[2], 0x7F7F7F7Fu);
}

// An interpolated alpha block with the given end values and indices.
void MakeBlock(uint8_t block[16], uint32_t a0, uint32_t a1, const uint32_t indices[16], uint32_t color)
{
    // The end values fill bytes 0 and 1, then come sixteen 3-bit indices, pixel i at bit 16 + 3 *
    // i. The last one occupies bits 61 to 63, so each index must be widened to 64 bits before the
    // shift. Copying the integer as bytes relies on a little-endian machine.
    uint64_t bits = a0 | a1 << 8;
    for (uint32_t i = 0; i < 16; ++i)
        bits |= static_cast<uint64_t>(indices[i]) << (16 + 3 * i);
    std::memcpy(block, &bits, 8);
    // Each byte 0xE4 holds the 2-bit colour indices 0, 1, 2, 3 for one row of the block.
    const uint32_t index = 0xE4E4E4E4;
    std::memcpy(block + 8, &color, 4);
    std::memcpy(block + 12, &index, 4);
}

// The alpha result is checked by decoding the block, not by comparing its bytes, so the transform
// may choose its own end values and indices as long as the pixels come out right.
TEST(ImgUnpackTest, Dxt5Blocks)
{
    // Two blocks of an 8x4 level: values 200 and 100 only; a0 = 0 with others.
    const uint32_t indices[16] = {0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0};
    // Index 0 does not occur here, so no pixel refers to a0 directly. Such a block has to stay as
    // it is in both modes.
    const uint32_t mixed[16] = {1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 1, 7};
    for (const uint32_t mode : {0u, 1u}) {
        Image image(IMG_FORMAT_DXT5, 8, 4, 1);
        MakeBlock(image.block[0], 200, 100, indices, 0x12345678);
        MakeBlock(image.block[0] + 16, 0, 180, mixed, 0x9ABCDEF0);
        const std::vector<uint8_t> before = image.Level();
        ImgUnpackLevels(image.block, IMG_FORMAT_DXT5, &image.size, 1, mode);
        const std::vector<uint8_t> after = image.Level();
        // Colour parts untouched; the block with a0 = 0 untouched.
        EXPECT_TRUE(std::equal(after.begin() + 8, after.begin() + 16, before.begin() + 8));
        EXPECT_TRUE(std::equal(after.begin() + 16, after.end(), before.begin() + 16));
        uint32_t pixels[16] = {};
        ImgDxtDecodeInterpAlpha(pixels, image.block[0]);
        for (uint32_t i = 0; i < 16; ++i) {
            // Index 0 selects 200 and index 1 selects 100. Mode 1 doubles them to 400, held at
            // 255, and to 200. Mode 0 gives 2 * (200 - 128) = 144, and 0 for the 100 below the
            // boundary.
            const uint32_t expected = indices[i] == 0 ? (mode ? 255 : 144) : (mode ? 200 : 0);
            EXPECT_EQ(pixels[i] >> 24, expected) << "mode " << mode << " pixel " << i;
        }
    }
}

// A 1x1 level still occupies a whole 16-byte block, so the block count must round up and not
// become 0. The second 16 bytes are a guard that shows whether more than one block was processed.
TEST(ImgUnpackTest, Dxt5OneByOneIsOneBlock)
{
    uint8_t blocks[32];
    // All indices are 0, so each pixel takes the end value 60, which mode 1 doubles to 120.
    const uint32_t indices[16] = {};
    MakeBlock(blocks, 60, 60, indices, 0);
    std::memset(blocks + 16, 0xA5, 16);
    uint8_t* level = blocks;
    const ImgSize one = {1, 1};
    ImgUnpackLevels(&level, IMG_FORMAT_DXT5, &one, 1, 1);
    uint32_t pixels[16] = {};
    ImgDxtDecodeInterpAlpha(pixels, blocks);
    EXPECT_EQ(pixels[0] >> 24, 120u);
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(blocks[i], 0xA5) << i;
}

// A lookup without a match returns null, for an unsupported format as well as for a mode beyond 1,
// and ImgUnpackLevels asserts in that case. The images are otherwise valid, so the pair of format
// and mode alone causes the assertion.
TEST(ImgUnpackTest, FormatsWithoutTransformAssert)
{
    EXPECT_NE(ImgUnpackFind(IMG_FORMAT_DXT5, 0), nullptr);
    EXPECT_NE(ImgUnpackFind(IMG_FORMAT_ARGB_8888, 1), nullptr);
    EXPECT_EQ(ImgUnpackFind(IMG_FORMAT_DXT5, 2), nullptr);
    for (const ImgFormat f : {IMG_FORMAT_ARGB_4444, IMG_FORMAT_DXT3}) {
        for (const uint32_t mode : {0u, 1u}) {
            EXPECT_EQ(ImgUnpackFind(f, mode), nullptr);
            Image image(f, 4, 4, 1);
            KV_EXPECT_ASSERTS("ImgUnpack\\.cpp", "No unpack transform for the format and mode",
                              ImgUnpackLevels(image.block, f, &image.size, 1, mode));
        }
    }
}

}  // namespace
