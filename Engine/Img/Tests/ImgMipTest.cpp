// Mip-map generation: ImgMipBuild's level walk and assertions, the worked
// cases of the alpha-weighted and one-bit-alpha rules, the 2x2, 2x1 and 1x2
// filters against an independent python reference, and the block filters'
// gathering of source blocks.

#include "Engine/Img/ImgMip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Img/ImgDxt.h"
#include "TestSupport/KvTest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Halves a packed w x h level of 32-bit pixels once.
std::vector<uint32_t> Halve32(ImgFormat format, std::vector<uint32_t> level, uint32_t w, uint32_t h)
{
    std::vector<uint32_t> out(std::max(1u, w / 2) * std::max(1u, h / 2), 0xDEADBEEF);
    uint8_t* levels[2] = {reinterpret_cast<uint8_t*>(level.data()), reinterpret_cast<uint8_t*>(out.data())};
    const ImgSize size = {w, h};
    ImgMipBuild(levels, format, &size, nullptr, 1, 2);
    return out;
}

TEST(ImgMipTest, AlphaWeightedWorkedCases)
{
    // Alphas {255, 0, 0, 0}: the first pixel's colour, alpha 63.
    EXPECT_EQ(Halve32(IMG_FORMAT_ARGB_8888, {0xFF123456, 0x00FFFFFF, 0x00FFFFFF, 0x00808080}, 2, 2)[0], 0x3F123456u);
    // Equal alphas keep the alpha, 0 included, and average the colour.
    for (const uint32_t a : {0u, 77u, 255u}) {
        const uint32_t top = a << 24;
        EXPECT_EQ(Halve32(IMG_FORMAT_ARGB_8888, {top | 0x000010, top | 0x000011, top | 0x100000, top | 0xFF0000}, 2,
                          2)[0],
                  top | 0x440000 | 0x000008)
            << a;
    }
    // "XRGB 8888": the fourth byte filtered as alpha.
    EXPECT_EQ(Halve32(IMG_FORMAT_XRGB_8888, {0xFF000000, 0x01FFFFFF}, 2, 1)[0], 0x80000000u);
}

TEST(ImgMipTest, OneBitAlphaWorkedCases)
{
    const auto halve = [](std::vector<uint16_t> level) {
        uint16_t out = 0;
        uint8_t* levels[2] = {reinterpret_cast<uint8_t*>(level.data()), reinterpret_cast<uint8_t*>(&out)};
        const ImgSize size = {2, 2};
        ImgMipBuild(levels, IMG_FORMAT_ARGB_1555, &size, nullptr, 1, 2);
        return out;
    };
    // One opaque pixel: its colour, transparent.
    EXPECT_EQ(halve({0x7FFF, 0x8000 | (10 << 10) | (3 << 5) | 7, 0x7FFF, 0x1234}), (10 << 10) | (3 << 5) | 7);
    // Two: their average (floor), opaque.
    EXPECT_EQ(halve({0x8000 | (10 << 10), 0x8000 | (13 << 10) | 5, 0x7FFF, 0x7FFF}), 0x8000 | (11 << 10) | 2);
}

TEST(ImgMipTest, LevelWalkAndAssertions)
{
    // start = end builds nothing.
    std::vector<uint32_t> top(16, 0x11223344), next(4, 0xDEADBEEF);
    uint8_t* levels[2] = {reinterpret_cast<uint8_t*>(top.data()), reinterpret_cast<uint8_t*>(next.data())};
    const ImgSize size = {4, 4};
    ImgMipBuild(levels, IMG_FORMAT_ARGB_8888, &size, nullptr, 1, 1);
    EXPECT_EQ(next, std::vector<uint32_t>(4, 0xDEADBEEF));
    KV_EXPECT_ASSERTS("ImgMip\\.cpp", "start != 0", ImgMipBuild(levels, IMG_FORMAT_ARGB_8888, &size, nullptr, 0, 1));
    KV_EXPECT_ASSERTS("ImgMip\\.cpp", "end >= start",
                      ImgMipBuild(levels, IMG_FORMAT_ARGB_8888, &size, nullptr, 2, 1));
    KV_EXPECT_ASSERTS("ImgMip\\.cpp", ".*IMG_FMT_PALETTE.*",
                      ImgMipBuild(levels, IMG_FORMAT_P_8, &size, nullptr, 1, 2));
    for (const ImgFormat f : {IMG_FORMAT_R_32F, IMG_FORMAT_VU_88, IMG_FORMAT_DXTN}) {
        KV_EXPECT_ASSERTS("ImgMip\\.cpp", "No mip filter for the format",
                          ImgMipBuild(levels, f, &size, nullptr, 1, 2));
    }
    // An odd side above 1 cannot be halved.
    const ImgSize odd = {6, 4};
    KV_EXPECT_ASSERTS("ImgMip\\.cpp", "w == 1 \\|\\| w % 2 == 0",
                      ImgMipBuild(levels, IMG_FORMAT_ARGB_8888, &odd, nullptr, 2, 3));

    // A whole 4x1 chain: 4x1 -> 2x1 -> 1x1 with pitches, level by level.
    std::vector<uint32_t> l0 = {0xFF000000, 0xFF000002, 0xFF000004, 0xFF000008}, l1(2), l2(1);
    uint8_t* chain[3] = {reinterpret_cast<uint8_t*>(l0.data()), reinterpret_cast<uint8_t*>(l1.data()),
                         reinterpret_cast<uint8_t*>(l2.data())};
    const uint32_t pitches[3] = {16, 8, 4};
    const ImgSize wide = {4, 1};
    ImgMipBuild(chain, IMG_FORMAT_ARGB_8888, &wide, pitches, 1, 3);
    EXPECT_EQ(l1, (std::vector<uint32_t>{0xFF000001, 0xFF000006}));
    EXPECT_EQ(l2[0], 0xFF000004u);
}

// Every 2x2, 2x1 and 1x2 filter of the uncompressed rule families against the
// python reference, on random images whose alphas often agree.
TEST(ImgMipTest, MatchesReference)
{
    struct Case {
        ImgFormat format;
        uint32_t bytes, w, h;
    };
    std::vector<Case> cases;
    for (const auto& [f, bytes] : {std::pair{IMG_FORMAT_ARGB_8888, 4u}, std::pair{IMG_FORMAT_ARGB_4444, 2u},
                                   std::pair{IMG_FORMAT_ARGB_1555, 2u}, std::pair{IMG_FORMAT_RGB_565, 2u},
                                   std::pair{IMG_FORMAT_AL_88, 2u}}) {
        cases.push_back({f, bytes, 16, 8});
        cases.push_back({f, bytes, 16, 1});
        cases.push_back({f, bytes, 1, 16});
    }
    // Rows of eight- and four-pixel groups and a remainder (the vector rows of "ARGB 8888").
    cases.push_back({IMG_FORMAT_ARGB_8888, 4u, 44, 6});
    cases.push_back({IMG_FORMAT_ARGB_8888, 4u, 64, 4});
    std::mt19937 random(21);
    std::ostringstream input;
    std::vector<Bytes> results;
    std::vector<Bytes> portable;   // the same with the processor-specific rows off
    for (const Case& c : cases) {
        Bytes level(c.w * c.h * c.bytes);
        for (uint8_t& b : level)
            b = static_cast<uint8_t>(random());
        // Alphas from a few values, so that equal alphas are common.
        const uint8_t alphas[] = {0, 255, 0x80, 0x11};
        for (uint32_t i = 0; i < c.w * c.h; ++i) {
            uint8_t& top = level[(i + 1) * c.bytes - 1];
            if (random() % 2)
                top = c.format == IMG_FORMAT_ARGB_4444 ? static_cast<uint8_t>((top & 0x0F) | (alphas[random() % 4] & 0xF0))
                                                       : alphas[random() % 4];
        }
        Bytes out(std::max(1u, c.w / 2) * std::max(1u, c.h / 2) * c.bytes, 0xEE);
        uint8_t* levels[2] = {level.data(), out.data()};
        const ImgSize size = {c.w, c.h};
        ImgMipBuild(levels, c.format, &size, nullptr, 1, 2);
        results.push_back(out);
        std::fill(out.begin(), out.end(), 0xEE);
        ImgMipForcePortable(true);
        ImgMipBuild(levels, c.format, &size, nullptr, 1, 2);
        ImgMipForcePortable(false);
        portable.push_back(out);
        input << c.format << ' ' << c.w << ' ' << c.h << ' ';
        for (const uint8_t b : level) {
            static const char kDigits[] = "0123456789abcdef";
            input << kDigits[b >> 4] << kDigits[b & 15];
        }
        input << '\n';
    }
    std::ifstream script(std::string(KV_TEST_DATA) + "/img_mip.py");
    std::ostringstream text;
    text << script.rdbuf();
    const std::string out = KvRunPython(text.str(), input.str());
    ASSERT_FALSE(out.empty());
    std::istringstream lines(out);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::string got;
        for (const uint8_t b : results[i]) {
            static const char kDigits[] = "0123456789abcdef";
            got += kDigits[b >> 4];
            got += kDigits[b & 15];
        }
        EXPECT_EQ(got, line) << cases[i].format << " " << cases[i].w << "x" << cases[i].h;
        EXPECT_TRUE(portable[i] == results[i]) << "portable rows differ: " << cases[i].format << " " << cases[i].w << "x"
                                               << cases[i].h;
    }
}

// A solid "DXT5" block of one exact 565 colour and alpha 255.
Bytes SolidDxt5(uint32_t rgb)
{
    uint32_t pixels[16];
    for (uint32_t& p : pixels)
        p = 0xFF000000 | rgb;
    uint32_t words[4];
    uint32_t count;
    ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_STRAIGHT);
    Bytes block(16);
    std::memcpy(block.data(), words, 16);
    return block;
}

TEST(ImgMipTest, BlockRowsHalveInPairs)
{
    // A 4x16 "DXT5" level, one solid block per block row, halves to 2x8:
    // destination block row 0 from source block rows 0 and 1, row 1 from 2 and 3.
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    Bytes level;
    for (const uint32_t c : colours) {
        const Bytes b = SolidDxt5(c);
        level.insert(level.end(), b.begin(), b.end());
    }
    Bytes out(32, 0xEE);
    uint8_t* levels[2] = {level.data(), out.data()};
    const ImgSize size = {4, 16};
    ImgMipBuild(levels, IMG_FORMAT_DXT5, &size, nullptr, 1, 2);
    for (uint32_t j = 0; j < 2; ++j) {
        uint32_t pixels[16];
        ImgDxtDecodeBlock(pixels, &out[16 * j], IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_STRAIGHT);
        for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t y = k / 4;
            EXPECT_EQ(pixels[k], 0xFF000000 | colours[2 * j + y / 2]) << j << " " << k;
        }
    }
}

TEST(ImgMipTest, SmallBlockLevelRepeatsItsQuarter)
{
    // A 4x4 "DXT1" level in four-colour mode, each 2x2 quadrant one palette
    // entry; its 2x2 destination is one quarter, repeated in the other three.
    const Bytes level = {0x00, 0xF8, 0x1F, 0x00, 0x50, 0x50, 0xFA, 0xFA};   // red, blue, mixes
    uint32_t source[16];
    ImgDxtDecodeBlock(source, level.data(), IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
    Bytes out(8, 0xEE);
    uint8_t* levels[2] = {const_cast<uint8_t*>(level.data()), out.data()};
    const ImgSize size = {4, 4};
    ImgMipBuild(levels, IMG_FORMAT_DXT1, &size, nullptr, 1, 2);
    uint32_t pixels[16];
    ImgDxtDecodeBlock(pixels, out.data(), IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t r = k / 4 % 2, c = k % 4 % 2;
        EXPECT_EQ(pixels[k], pixels[4 * r + c]) << k;
        EXPECT_EQ(pixels[k] >> 24, 255u);
    }
    // The quadrants' colours, as the encoder could keep them.
    EXPECT_NE(pixels[0], pixels[1]);
    EXPECT_NE(pixels[0], pixels[4]);
}

}  // namespace
