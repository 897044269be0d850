// The converter registry and ImgBlt: the registered keys, the choice between
// the direct and the two-step path, level and pitch handling, and the
// assertions on requests that cannot be served.

#include "Engine/Img/ImgBlt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgBltPixel.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMem.h"
#include "TestSupport/KvTest.h"

namespace {

using Key = std::tuple<uint32_t, uint32_t, uint32_t>;   // destination, source, flags

// Every key the library registers, destination <- source. The blending
// converters and the block codecs add their rows here.
const Key kRegisteredKeys[] = {
    // Copies, flags 0: every format onto itself.
    {0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 5, 0}, {6, 6, 0}, {7, 7, 0},
    {8, 8, 0}, {9, 9, 0}, {10, 10, 0}, {11, 11, 0}, {12, 12, 0}, {13, 13, 0}, {14, 14, 0},
    {15, 15, 0}, {16, 16, 0}, {17, 17, 0}, {18, 18, 0}, {19, 19, 0}, {20, 20, 0}, {21, 21, 0},
    {22, 22, 0},
    // Copies that serve blending of formats without alpha: "RGB 888",
    // "RGB 565", "RGB 555", "L 8", "VU 88", "DXTA", "DXTL".
    {4, 4, 1}, {5, 5, 1}, {6, 6, 1}, {11, 11, 1}, {14, 14, 1}, {20, 20, 1}, {21, 21, 1},
    // Expansions into "ARGB 8888" from the 14 other uncompressed formats.
    {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}, {0, 5, 0}, {0, 6, 0}, {0, 7, 0},
    {0, 8, 0}, {0, 9, 0}, {0, 10, 0}, {0, 11, 0}, {0, 12, 0}, {0, 13, 0}, {0, 14, 0},
    // Reductions from "ARGB 8888" into all of them but "R 32F".
    {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0},
    {8, 0, 0}, {9, 0, 0}, {10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 0}, {14, 0, 0},
    // Direct conversions: "P 8" -> "RGB 888", "A 8" -> "ARGB 4444", "L 8" -> "RGB 565".
    {4, 13, 0}, {2, 12, 0}, {5, 11, 0},
    // Block decoders: every block format into "ARGB 8888"; "DXT1" into
    // "RGB 565", "ARGB 1555", "L 8", "A 8"; "DXTL" into "RGB 565"; "DXT2" to
    // "DXT5" and "DXTA" into "ARGB 4444".
    {0, 15, 0}, {0, 16, 0}, {0, 17, 0}, {0, 18, 0}, {0, 19, 0}, {0, 20, 0}, {0, 21, 0}, {0, 22, 0},
    {5, 15, 0}, {3, 15, 0}, {11, 15, 0}, {12, 15, 0}, {5, 21, 0},
    {2, 16, 0}, {2, 17, 0}, {2, 18, 0}, {2, 19, 0}, {2, 20, 0},
    // Block encoders: "ARGB 8888" into every block format, "ARGB 4444" into "DXT5".
    {15, 0, 0}, {16, 0, 0}, {17, 0, 0}, {18, 0, 0}, {19, 0, 0}, {20, 0, 0}, {21, 0, 0}, {22, 0, 0},
    {19, 2, 0},
    // Block transcoders: "DXT1" -> "DXT3", "DXT5"; "DXT3" -> "DXT1";
    // "DXT5" -> "DXT3"; "DXTL" -> "DXT1"; "DXTA" -> "DXT5".
    {17, 15, 0}, {19, 15, 0}, {15, 17, 0}, {17, 19, 0}, {15, 21, 0}, {19, 20, 0},
    // Encoders into an existing destination: keep its colour ("DXT1",
    // "DXT3", "DXT5") or its alpha ("DXT1").
    {15, 0, 4}, {17, 0, 4}, {19, 0, 4}, {15, 0, 2},
    // Transcoders keeping the destination's colour: "DXT1", "DXT3", "DXT5"
    // onto themselves, "DXTA" onto "DXT3" and "DXT5".
    {15, 15, 4}, {17, 17, 4}, {19, 19, 4}, {17, 20, 4}, {19, 20, 4},
    // Blending onto the same format: "ARGB 8888", "XRGB 8888", "ARGB 4444",
    // "ARGB 1555", "AL 88", "AL 44", "AL 8", "A 8", "P 8".
    {0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {8, 8, 1}, {9, 9, 1}, {10, 10, 1}, {12, 12, 1}, {13, 13, 1},
    // "ARGB 8888" blended onto the uncompressed formats but itself, "R 32F" and "VU 88".
    {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {5, 0, 1}, {6, 0, 1},
    {8, 0, 1}, {9, 0, 1}, {10, 0, 1}, {11, 0, 1}, {12, 0, 1}, {13, 0, 1},
    // "ARGB 8888" blended onto the block formats but "DXTN", with and
    // without keeping the destination's alpha; "ARGB 4444" onto "DXT5".
    {15, 0, 1}, {16, 0, 1}, {17, 0, 1}, {18, 0, 1}, {19, 0, 1}, {20, 0, 1}, {21, 0, 1},
    {15, 0, 3}, {16, 0, 3}, {17, 0, 3}, {18, 0, 3}, {19, 0, 3}, {20, 0, 3}, {21, 0, 3},
    {19, 2, 1},
    // Block formats blended onto themselves ("DXT1" to "DXT5"), with and
    // without keeping the destination's alpha; "DXT5" keeping its colour.
    {15, 15, 1}, {16, 16, 1}, {17, 17, 1}, {18, 18, 1}, {19, 19, 1},
    {15, 15, 3}, {16, 16, 3}, {17, 17, 3}, {18, 18, 3}, {19, 19, 3},
    {19, 19, 5},
    // Between block formats: "DXT2" onto "DXT3" and "DXT1", "DXT3" onto
    // "DXT1"; keeping alpha: "DXT2" onto "DXT3", "DXT5" onto "DXT1".
    {17, 16, 1}, {15, 16, 1}, {15, 17, 1}, {17, 16, 3}, {15, 19, 3},
    // "ARGB 8888" onto itself keeping the destination's alpha (blending or
    // not) or its colour.
    {0, 0, 3}, {0, 0, 2}, {0, 0, 4},
};

// A body for converters that are never called.
void NoBody(uint8_t*, const uint32_t*, const ImgPalTable*, uint32_t, const uint8_t*, const uint32_t*, uint32_t,
            const ImgSize*)
{
}

std::vector<uint32_t> OpaquePalette(uint32_t seed)
{
    // Distinct colours that are exact in RGB 565, so each is its own nearest.
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t v = (i * 97 + seed) & 0xFF;   // a permutation of 0..255
        const uint32_t r = ImgPrec5To8[v >> 3], g = ImgPrec6To8[(v & 7) * 8 + 3], b = ImgPrec5To8[(v * 5) & 31];
        palette[i] = ImgBltArgb(255, r, g, b);
    }
    return palette;
}

TEST(ImgBltTest, RegistryHoldsExactlyTheListedKeys)
{
    std::multiset<Key> found;
    uint32_t perFlags[8] = {};
    for (const ImgBltConverter* c = ImgBltFirst(); c; c = ImgBltNext(c)) {
        found.insert({c->dst, c->src, c->flags});
        ++perFlags[c->flags];
        EXPECT_EQ(ImgBltFind(c->dst, c->src, c->flags), c);
    }
    const std::multiset<Key> expected(std::begin(kRegisteredKeys), std::end(kRegisteredKeys));
    EXPECT_EQ(found, expected);
    EXPECT_EQ(found.size(), 157u);
    EXPECT_EQ(perFlags[0], 86u);
    EXPECT_EQ(perFlags[1], 44u);
    EXPECT_EQ(perFlags[2], 2u);
    EXPECT_EQ(perFlags[3], 15u);
    EXPECT_EQ(perFlags[4], 9u);
    EXPECT_EQ(perFlags[5], 1u);
    // Keys whose hash keys collide are still told apart by their fields:
    // ("DXT1", "XRGB 8888", 0) shares its hash key with ("DXT1", "ARGB 8888", 0).
    EXPECT_EQ(ImgBltFind(IMG_FORMAT_ARGB_8888, IMG_FORMAT_RGB_565, 1), nullptr);
    EXPECT_EQ(ImgBltFind(IMG_FORMAT_DXT1, IMG_FORMAT_XRGB_8888, 0), nullptr);
    EXPECT_NE(ImgBltFind(IMG_FORMAT_DXT1, IMG_FORMAT_ARGB_8888, 0), nullptr);
}

TEST(ImgBltTest, EveryUncompressedPairConverts)
{
    // With flags 0 every uncompressed format converts into every other
    // except "R 32F", directly or in two steps.
    for (uint32_t d = 0; d < IMG_FORMAT_DXT1; ++d) {
        for (uint32_t s = 0; s < IMG_FORMAT_DXT1; ++s) {
            if (d == IMG_FORMAT_R_32F && s != d)
                continue;
            const ImgBltConverter* first = nullptr;
            const ImgBltConverter* second = nullptr;
            ImgBltFindConverters(static_cast<ImgFormat>(d), static_cast<ImgFormat>(s), 0, true, &first, &second);
            ASSERT_NE(first, nullptr);
            const bool direct = ImgBltFind(static_cast<ImgFormat>(d), static_cast<ImgFormat>(s), 0) != nullptr;
            EXPECT_EQ(second == nullptr, direct) << d << " <- " << s;
        }
    }
}

TEST(ImgBltTest, PaletteToPalette)
{
    const std::vector<uint32_t> palette = OpaquePalette(0);
    std::vector<uint32_t> reversed(palette.rbegin(), palette.rend());
    const ImgSize size = {16, 16};
    uint8_t source[256];
    for (uint32_t i = 0; i < 256; ++i)
        source[i] = static_cast<uint8_t>(i);
    uint8_t target[256] = {};
    uint8_t* dst[1] = {target};
    const uint8_t* src[1] = {source};

    // The same palette: a plain copy of the indices.
    uint32_t result = 0;
    ImgBlt(dst, palette.data(), IMG_FORMAT_P_8, nullptr, src, palette.data(), IMG_FORMAT_P_8, nullptr, &size, 1, 0,
           &result);
    EXPECT_EQ(result, IMG_BLT_DIRECT);
    EXPECT_EQ(std::memcmp(target, source, 256), 0);

    // Another palette: through ARGB and the destination's lookup table, so
    // each colour finds its own entry in the reversed palette.
    ImgBlt(dst, reversed.data(), IMG_FORMAT_P_8, nullptr, src, palette.data(), IMG_FORMAT_P_8, nullptr, &size, 1, 0,
           &result);
    EXPECT_EQ(result, IMG_BLT_TWO_STEP);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(target[i], 255 - i) << i;

    // The same copy with equal palettes in different memory also goes the long way.
    std::vector<uint32_t> copy = palette;
    ImgBlt(dst, copy.data(), IMG_FORMAT_P_8, nullptr, src, palette.data(), IMG_FORMAT_P_8, nullptr, &size, 1, 0,
           &result);
    EXPECT_EQ(result, IMG_BLT_TWO_STEP);
    EXPECT_EQ(std::memcmp(target, source, 256), 0);
}

TEST(ImgBltTest, BlendingIntoFormatsWithoutAlphaCopies)
{
    const ImgSize size = {3, 2};
    const uint16_t source[6] = {1, 2, 3, 4, 5, 6};
    uint16_t target[6] = {};
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(target)};
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(source)};
    uint32_t result = 0;
    ImgBlt(dst, nullptr, IMG_FORMAT_RGB_565, nullptr, src, nullptr, IMG_FORMAT_RGB_565, nullptr, &size, 1,
           IMG_BLT_BLEND, &result);
    EXPECT_EQ(result, IMG_BLT_DIRECT);
    EXPECT_EQ(std::memcmp(target, source, sizeof source), 0);
}

// The two-step path gives, level by level, what the two converters give when
// called by hand, with the temporary buffer's pitch following each level.
TEST(ImgBltTest, TwoStepPathOverLevels)
{
    const ImgSize size = {13, 7};
    const uint32_t levels = ImgCalcLevelCount(&size);
    ASSERT_EQ(levels, 5u);
    uint8_t** from = ImgMemAlloc(IMG_FORMAT_ARGB_4444, &size, 0, nullptr);
    uint8_t** to = ImgMemAlloc(IMG_FORMAT_RGB_555, &size, 0, nullptr);
    for (uint32_t i = 0; i < levels; ++i) {
        const uint64_t bytes = ImgCalcLevelBytes(IMG_FORMAT_ARGB_4444, &size, i);
        for (uint64_t b = 0; b < bytes; ++b)
            from[i][b] = static_cast<uint8_t>(b * 31 + i);
    }
    uint32_t result = 0;
    ImgBlt(to, nullptr, IMG_FORMAT_RGB_555, nullptr, from, nullptr, IMG_FORMAT_ARGB_4444, nullptr, &size, levels, 0,
           &result);
    EXPECT_EQ(result, IMG_BLT_TWO_STEP);

    const ImgBltConverter* expand = ImgBltFind(IMG_FORMAT_ARGB_8888, IMG_FORMAT_ARGB_4444, 0);
    const ImgBltConverter* reduce = ImgBltFind(IMG_FORMAT_RGB_555, IMG_FORMAT_ARGB_8888, 0);
    ImgSize level = size;
    for (uint32_t i = 0; i < levels; ++i) {
        std::vector<uint8_t> argb(level.width * level.height * 4);
        std::vector<uint8_t> expected(level.width * level.height * 2);
        expand->Convert(argb.data(), nullptr, nullptr, level.width * 4, from[i], nullptr, level.width * 2, &level);
        reduce->Convert(expected.data(), nullptr, nullptr, level.width * 2, argb.data(), nullptr, level.width * 4,
                        &level);
        EXPECT_EQ(std::memcmp(to[i], expected.data(), expected.size()), 0) << "level " << i;
        level.width = level.width > 1 ? level.width / 2 : 1;
        level.height = level.height > 1 ? level.height / 2 : 1;
    }
    MemFree(from);
    MemFree(to);
}

TEST(ImgBltTest, TwelveLevelsConvert)
{
    // 2048x1 has a chain of 12 levels, the most ImgBlt takes.
    const ImgSize size = {2048, 1};
    uint8_t** from = ImgMemAlloc(IMG_FORMAT_L_8, &size, 0, nullptr);
    uint8_t** to = ImgMemAlloc(IMG_FORMAT_RGB_565, &size, 0, nullptr);
    for (uint32_t i = 0; i < 12; ++i)
        std::memset(from[i], static_cast<int>(i * 20), ImgCalcLevelBytes(IMG_FORMAT_L_8, &size, i));
    uint32_t result = 0;
    ImgBlt(to, nullptr, IMG_FORMAT_RGB_565, nullptr, from, nullptr, IMG_FORMAT_L_8, nullptr, &size, 12, 0, &result);
    EXPECT_EQ(result, IMG_BLT_DIRECT);
    for (uint32_t i = 0; i < 12; ++i) {
        const uint32_t v = i * 20;
        const uint32_t want = (ImgPrec8To5[v] << 11) | (ImgPrec8To6[v] << 5) | ImgPrec8To5[v];
        const uint32_t width = 2048 >> i;
        EXPECT_EQ(ImgBltLoad16(to[i]), want) << i;
        EXPECT_EQ(ImgBltLoad16(to[i] + (width - 1) * 2), want) << i;
    }

    KV_EXPECT_ASSERTS("ImgBlt\\.cpp", "levelCount <= IMG_MAX_LEVELS",
                      ImgBlt(to, nullptr, IMG_FORMAT_RGB_565, nullptr, from, nullptr, IMG_FORMAT_L_8, nullptr, &size,
                             13, 0, nullptr));
    MemFree(from);
    MemFree(to);
}

TEST(ImgBltTest, DefaultPitchesOfBlockLevels)
{
    // "DXT1" 8x4 with 2 levels: level 0 is one row of two blocks, level 1
    // (4x2) one whole block.
    const uint8_t level0[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t level1[8] = {21, 22, 23, 24, 25, 26, 27, 28};
    uint8_t out0[16] = {};
    uint8_t out1[8] = {};
    uint8_t* dst[2] = {out0, out1};
    const uint8_t* src[2] = {level0, level1};
    const ImgSize size = {8, 4};
    uint32_t result = 0;
    ImgBlt(dst, nullptr, IMG_FORMAT_DXT1, nullptr, src, nullptr, IMG_FORMAT_DXT1, nullptr, &size, 2, 0, &result);
    EXPECT_EQ(result, IMG_BLT_DIRECT);
    EXPECT_EQ(std::memcmp(out0, level0, 16), 0);
    EXPECT_EQ(std::memcmp(out1, level1, 8), 0);
}

TEST(ImgBltTest, RequestsThatCannotBeServedAssert)
{
    const ImgSize size = {2, 2};
    uint8_t pixels[16] = {};
    uint8_t* dst[1] = {pixels};
    const uint8_t* src[1] = {pixels};
    const uint32_t palette[256] = {};

    // Nothing writes "R 32F" but its own copy.
    for (const ImgFormat from : {IMG_FORMAT_ARGB_8888, IMG_FORMAT_L_8, IMG_FORMAT_P_8}) {
        KV_EXPECT_ASSERTS("ImgBlt\\.cpp", "No converter from ARGB 8888",
                          ImgBlt(dst, nullptr, IMG_FORMAT_R_32F, nullptr, src, palette, from, nullptr, &size, 1, 0,
                                 nullptr));
    }
    // A palette format without its palette, on either side.
    KV_EXPECT_ASSERTS("ImgBlt\\.cpp", "palette != nullptr",
                      ImgBlt(dst, nullptr, IMG_FORMAT_P_8, nullptr, src, nullptr, IMG_FORMAT_ARGB_8888, nullptr,
                             &size, 1, 0, nullptr));
    KV_EXPECT_ASSERTS("ImgBlt\\.cpp", "palette != nullptr",
                      ImgBlt(dst, nullptr, IMG_FORMAT_ARGB_8888, nullptr, src, nullptr, IMG_FORMAT_P_8, nullptr,
                             &size, 1, 0, nullptr));
    // A null level address.
    uint8_t* missing[2] = {pixels, nullptr};
    const uint8_t* present[2] = {pixels, pixels};
    KV_EXPECT_ASSERTS("ImgBlt\\.cpp", "dstLevels\\[i\\] != nullptr",
                      ImgBlt(missing, nullptr, IMG_FORMAT_A_8, nullptr, present, nullptr, IMG_FORMAT_A_8, nullptr,
                             &size, 2, 0, nullptr));
    // Flags without any converter, and a key registered twice.
    KV_EXPECT_ASSERTS("ImgBlt\\.cpp", "No converter from ARGB 8888",
                      ImgBlt(dst, nullptr, IMG_FORMAT_VU_88, nullptr, src, nullptr, IMG_FORMAT_ARGB_8888, nullptr,
                             &size, 1, IMG_BLT_BLEND, nullptr));
    KV_EXPECT_ASSERTS("ImgBlt\\.cpp", "ImgBltFind\\(dst, src, flags\\) == nullptr",
                      ImgBltBodyConverter<NoBody> twice(IMG_FORMAT_A_8, IMG_FORMAT_A_8, 0));
}

}  // namespace
