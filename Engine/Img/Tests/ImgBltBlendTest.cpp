// The blending converters: the blend rule's worked values and edge cases,
// every uncompressed body against an independent python reference, the
// block blends (shortcuts for opaque and transparent source blocks, pixels
// only inside the level for uncompressed sources, the premultiplied rule),
// and which (destination, source, flags) requests can be served at all.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgBltBlend.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgPal.h"
#include "TestSupport/KvTest.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t PixelBytes(ImgFormat format)
{
    return ImgFmtGetBitsPerPixel(format) / 8;
}

// Blends one level (packed rows) with ImgBlt and returns the destination.
Bytes Blend(ImgFormat dstFormat, const Bytes& dstBytes, ImgFormat srcFormat, const Bytes& srcBytes,
            const ImgSize& size, uint32_t flags = IMG_BLT_BLEND, const uint32_t* dstPalette = nullptr,
            const uint32_t* srcPalette = nullptr)
{
    Bytes out = dstBytes;
    uint8_t* dst[1] = {out.data()};
    const uint8_t* src[1] = {srcBytes.data()};
    uint32_t result = 0;
    ImgBlt(dst, dstPalette, dstFormat, nullptr, src, srcPalette, srcFormat, nullptr, &size, 1, flags, &result);
    EXPECT_EQ(result, IMG_BLT_DIRECT);
    return out;
}

uint32_t Blend8888(uint32_t s, uint32_t d)
{
    Bytes src(4), dst(4);
    std::memcpy(src.data(), &s, 4);
    std::memcpy(dst.data(), &d, 4);
    const Bytes out = Blend(IMG_FORMAT_ARGB_8888, dst, IMG_FORMAT_ARGB_8888, src, {1, 1});
    uint32_t v;
    std::memcpy(&v, out.data(), 4);
    return v;
}

Bytes RandomBytes(size_t n, std::mt19937& random)
{
    Bytes bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

std::string Hex(const Bytes& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (const uint8_t b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

TEST(ImgBltBlendTest, WorkedValuesAndEdges)
{
    EXPECT_EQ(Blend8888(0x80FF0000, 0xFF0000FF), 0xFF880077u);
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i) {
        const uint32_t colour = random() & 0xFFFFFF;
        const uint32_t dst = random();
        // Alpha 8 or less keeps the destination's colour, the alpha is the larger one.
        const uint32_t weak = (random() % 9) << 24;
        EXPECT_EQ(Blend8888(weak | colour, dst), (dst & 0xFFFFFF) | (std::max(weak, dst & 0xFF000000)));
        // Alpha 247 or more replaces it.
        const uint32_t strong = (247 + random() % 9) << 24;
        EXPECT_EQ(Blend8888(strong | colour, dst), strong < (dst & 0xFF000000) ? (dst & 0xFF000000) | colour
                                                                               : strong | colour);
        // A pixel over itself stays.
        EXPECT_EQ(Blend8888(dst, dst), dst);
    }
}

TEST(ImgBltBlendTest, SameFormatEdges)
{
    // "ARGB 1555": bit 15 clear keeps the destination, set replaces it.
    const Bytes d1555 = {0x34, 0x12};
    EXPECT_EQ(Blend(IMG_FORMAT_ARGB_1555, d1555, IMG_FORMAT_ARGB_1555, {0x00, 0x7C}, {1, 1}), d1555);
    EXPECT_EQ(Blend(IMG_FORMAT_ARGB_1555, d1555, IMG_FORMAT_ARGB_1555, {0x00, 0xFC}, {1, 1}), (Bytes{0x00, 0xFC}));
    // "A 8": the larger byte.
    EXPECT_EQ(Blend(IMG_FORMAT_A_8, {10, 200, 7}, IMG_FORMAT_A_8, {20, 100, 7}, {3, 1}), (Bytes{20, 200, 7}));
    // Every same-format blend of a pixel onto itself leaves it unchanged.
    std::mt19937 random(9);
    for (const ImgFormat f : {IMG_FORMAT_ARGB_8888, IMG_FORMAT_XRGB_8888, IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_1555,
                              IMG_FORMAT_AL_88, IMG_FORMAT_AL_44, IMG_FORMAT_AL_8, IMG_FORMAT_A_8}) {
        const Bytes image = RandomBytes(64 * PixelBytes(f), random);
        EXPECT_EQ(Blend(f, image, f, image, {8, 8}), image) << f;
    }
}

TEST(ImgBltBlendTest, PaletteOntoPalette)
{
    std::vector<uint32_t> dstPalette(256, 0xFF000000), srcPalette(256, 0xFF000000);
    // Destination entries 1 and 2 share one 565 colour, so a kept pixel on
    // index 2 is re-indexed to the table's entry for it.
    dstPalette[1] = 0xFF00FF00;
    dstPalette[2] = 0xFF00FF00;
    dstPalette[3] = 0xFFFF0000;
    dstPalette[4] = 0x200000FF;   // the transparent entry (lowest alpha)
    srcPalette[5] = 0x64FFFFFF;   // alpha 100: keeps the destination colour
    srcPalette[6] = 0xFFFF0000;   // opaque red: replaces it
    const ImgPalTable* table = ImgPalBuild(dstPalette.data());
    const uint8_t green = table->index[0x07E0];
    ImgPalFree(const_cast<ImgPalTable*>(table));
    const Bytes out = Blend(IMG_FORMAT_P_8, {2, 1, 4}, IMG_FORMAT_P_8, {5, 6, 5}, {3, 1}, IMG_BLT_BLEND,
                            dstPalette.data(), srcPalette.data());
    EXPECT_EQ(out[0], green);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 4);   // a kept transparent entry writes the transparent entry
}

// Every same-format body and every "ARGB 8888"-onto body against the python
// reference, on random images with random pitches taken away (packed rows).
TEST(ImgBltBlendTest, MatchesReference)
{
    struct Case {
        ImgFormat dst, src;
    };
    std::vector<Case> cases;
    for (const ImgFormat f : {IMG_FORMAT_ARGB_8888, IMG_FORMAT_XRGB_8888, IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_1555,
                              IMG_FORMAT_AL_88, IMG_FORMAT_AL_44, IMG_FORMAT_AL_8, IMG_FORMAT_A_8})
        cases.push_back({f, f});
    for (const ImgFormat f : {IMG_FORMAT_XRGB_8888, IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_1555, IMG_FORMAT_RGB_888,
                              IMG_FORMAT_RGB_565, IMG_FORMAT_RGB_555, IMG_FORMAT_AL_88, IMG_FORMAT_AL_44,
                              IMG_FORMAT_AL_8, IMG_FORMAT_L_8, IMG_FORMAT_A_8})
        cases.push_back({f, IMG_FORMAT_ARGB_8888});
    std::mt19937 random(77);
    const ImgSize size = {13, 7};
    std::ostringstream input;
    std::vector<Bytes> results;
    for (const Case& c : cases) {
        const Bytes src = RandomBytes(size.width * size.height * PixelBytes(c.src), random);
        const Bytes dst = RandomBytes(size.width * size.height * PixelBytes(c.dst), random);
        results.push_back(Blend(c.dst, dst, c.src, src, size));
        input << c.dst << ' ' << c.src << ' ' << size.width << ' ' << size.height << ' ' << Hex(src) << ' '
              << Hex(dst) << '\n';
    }
    std::ifstream script(std::string(KV_TEST_DATA) + "/img_blend.py");
    std::ostringstream text;
    text << script.rdbuf();
    const std::string out = KvRunPython(text.str(), input.str());
    ASSERT_FALSE(out.empty());
    std::istringstream lines(out);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(Hex(results[i]), line) << cases[i].dst << " <- " << cases[i].src;
    }
}

// "ARGB 8888" onto itself keeping a part of the destination (blend on its
// alpha, colour on its alpha, alpha under its colour) against a numpy model,
// directly from "ARGB 8888" and in two steps from an "A 8" mask.
TEST(ImgBltBlendTest, KeepingConvertersMatchANumpyModel)
{
    struct Case {
        ImgFormat src;
        uint32_t flags;
        uint32_t result;
    };
    const Case cases[] = {
        {IMG_FORMAT_ARGB_8888, IMG_BLT_BLEND | IMG_BLT_PRESERVE_ALPHA, IMG_BLT_DIRECT},
        {IMG_FORMAT_ARGB_8888, IMG_BLT_PRESERVE_ALPHA, IMG_BLT_DIRECT},
        {IMG_FORMAT_ARGB_8888, IMG_BLT_PRESERVE_RGB, IMG_BLT_DIRECT},
        {IMG_FORMAT_A_8, IMG_BLT_PRESERVE_RGB, IMG_BLT_TWO_STEP},
        {IMG_FORMAT_A_8, IMG_BLT_BLEND | IMG_BLT_PRESERVE_ALPHA, IMG_BLT_TWO_STEP},
    };
    std::mt19937 random(91);
    const ImgSize size = {13, 7};
    std::ostringstream input;
    std::vector<Bytes> results;
    for (const Case& c : cases) {
        Bytes src = RandomBytes(size.width * size.height * PixelBytes(c.src), random);
        // Opaque and clear source pixels too: the blend's end weights.
        if (c.src == IMG_FORMAT_ARGB_8888) {
            src[3] = 0;
            src[7] = 255;
        }
        const Bytes dst = RandomBytes(size.width * size.height * 4, random);
        Bytes out = dst;
        uint8_t* dl[1] = {out.data()};
        const uint8_t* sl[1] = {src.data()};
        uint32_t result = 0;
        ImgBlt(dl, nullptr, IMG_FORMAT_ARGB_8888, nullptr, sl, nullptr, c.src, nullptr, &size, 1, c.flags, &result);
        EXPECT_EQ(result, c.result) << c.src << " " << c.flags;
        EXPECT_NE(out, dst) << c.src << " " << c.flags;
        results.push_back(out);
        input << c.flags << ' ' << c.src << ' ' << size.width << ' ' << size.height << ' ' << Hex(src) << ' '
              << Hex(dst) << '\n';
    }
    std::ifstream script(std::string(KV_TEST_DATA) + "/img_keep.py");
    std::ostringstream text;
    text << script.rdbuf();
    const std::string out = KvRunPython(text.str(), input.str());
    ASSERT_FALSE(out.empty());
    std::istringstream lines(out);
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(Hex(results[i]), line) << cases[i].src << " " << cases[i].flags;
    }
}

// ---- Block formats ---------------------------------------------------------------

uint32_t BlockBytes(ImgFormat format)
{
    return format == IMG_FORMAT_DXT1 || format == IMG_FORMAT_DXTA ? 8 : 16;
}

void Decode(uint32_t pixels[16], const uint8_t* block, ImgDxtLayout layout)
{
    ImgDxtDecodeBlock(pixels, block, layout, IMG_DXT_ALPHA_STRAIGHT);
}

TEST(ImgBltBlendTest, TransparentSourceBlocksChangeNothing)
{
    // "DXT5" block with a0 = 0 and all codes 0 over random colour bits.
    std::mt19937 random(3);
    Bytes source = RandomBytes(16 * 4, random);
    for (uint32_t b = 0; b < 4; ++b)
        std::memset(&source[16 * b], 0, 8);
    const ImgSize size = {8, 8};
    struct Target {
        ImgFormat dst;
        uint32_t flags;
    };
    for (const Target t : {Target{IMG_FORMAT_DXT5, IMG_BLT_BLEND}, Target{IMG_FORMAT_DXT5, IMG_BLT_BLEND | IMG_BLT_PRESERVE_ALPHA},
                           Target{IMG_FORMAT_DXT5, IMG_BLT_BLEND | IMG_BLT_PRESERVE_RGB},
                           Target{IMG_FORMAT_DXT1, IMG_BLT_BLEND | IMG_BLT_PRESERVE_ALPHA}}) {
        const Bytes dst = RandomBytes(4 * BlockBytes(t.dst), random);
        EXPECT_EQ(Blend(t.dst, dst, IMG_FORMAT_DXT5, source, size, t.flags), dst) << t.dst << " " << t.flags;
    }
    // The other patterns of a transparent block: a1 = 0 with all codes 1
    // ("DXT5"), both alpha words 0 ("DXT3", "DXT2").
    Bytes codes1 = source;
    for (uint32_t b = 0; b < 4; ++b) {
        const uint8_t pattern[8] = {200, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
        std::memcpy(&codes1[16 * b], pattern, 8);
    }
    const Bytes dst5 = RandomBytes(64, random);
    EXPECT_EQ(Blend(IMG_FORMAT_DXT5, dst5, IMG_FORMAT_DXT5, codes1, size), dst5);
    const Bytes dst3 = RandomBytes(64, random);
    EXPECT_EQ(Blend(IMG_FORMAT_DXT3, dst3, IMG_FORMAT_DXT2, source, size), dst3);
    EXPECT_EQ(Blend(IMG_FORMAT_DXT3, dst3, IMG_FORMAT_DXT3, source, size), dst3);
}

TEST(ImgBltBlendTest, OpaqueSourceBlocksAreCopied)
{
    std::mt19937 random(4);
    Bytes source = RandomBytes(16, random);
    std::memset(source.data(), 0xFF, 8);
    const Bytes dst = RandomBytes(16, random);
    const ImgSize size = {4, 4};
    EXPECT_EQ(Blend(IMG_FORMAT_DXT3, dst, IMG_FORMAT_DXT3, source, size), source);
    Bytes keepAlpha = dst;
    std::memcpy(&keepAlpha[8], &source[8], 8);
    EXPECT_EQ(Blend(IMG_FORMAT_DXT3, dst, IMG_FORMAT_DXT3, source, size, IMG_BLT_BLEND | IMG_BLT_PRESERVE_ALPHA),
              keepAlpha);
    // "DXT5" keeping its colour takes the opaque source's alpha block only.
    Bytes opaque5 = source;
    const uint8_t alpha[8] = {255, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(opaque5.data(), alpha, 8);
    Bytes keepColour = dst;
    std::memcpy(keepColour.data(), alpha, 8);
    EXPECT_EQ(Blend(IMG_FORMAT_DXT5, dst, IMG_FORMAT_DXT5, opaque5, size, IMG_BLT_BLEND | IMG_BLT_PRESERVE_RGB),
              keepColour);

    // "DXT1" onto "DXT1": a four-colour block is copied; a three-colour
    // block whose indices are all 3 changes nothing.
    const Bytes four = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0x6C, 0xB1, 0xE4};
    const Bytes three = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes d1 = {0xE0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Blend(IMG_FORMAT_DXT1, d1, IMG_FORMAT_DXT1, four, size), four);
    EXPECT_EQ(Blend(IMG_FORMAT_DXT1, d1, IMG_FORMAT_DXT1, three, size), d1);
    // A mixed three-colour block: index 3 shows the (green) destination.
    Bytes mixed = three;
    mixed[4] = 0x0F;   // pixels 0, 1 index 3; pixels 2, 3 index 0; the rest index 3
    const Bytes out = Blend(IMG_FORMAT_DXT1, d1, IMG_FORMAT_DXT1, mixed, size);
    uint32_t pixels[16];
    Decode(pixels, out.data(), IMG_DXT_LAYOUT_COLOR);
    EXPECT_EQ(pixels[0], 0xFF00FF00u);
    EXPECT_EQ(pixels[2], 0xFF0000FFu);
    EXPECT_EQ(pixels[15], 0xFF00FF00u);
}

TEST(ImgBltBlendTest, ArgbOntoBlocksOnlyInsideTheLevel)
{
    // A 5x3 "DXT5" level of two blocks, solid blue; an opaque red source
    // replaces exactly the level's pixels, so the second block turns red in
    // column 0 of rows 0-2 only.
    const ImgSize size = {5, 3};
    uint32_t blue[16];
    for (uint32_t& p : blue)
        p = 0xFF0000FF;
    uint32_t words[4];
    uint32_t count;
    ImgDxtEncodeBlock(words, &count, blue, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_STRAIGHT);
    Bytes dst(32);
    std::memcpy(&dst[0], words, 16);
    std::memcpy(&dst[16], words, 16);
    const std::vector<uint32_t> red(15, 0xFFFF0000);
    Bytes src(60);
    std::memcpy(src.data(), red.data(), 60);
    const Bytes out = Blend(IMG_FORMAT_DXT5, dst, IMG_FORMAT_ARGB_8888, src, size);
    uint32_t second[16];
    ImgDxtDecodeBlock(second, &out[16], IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_STRAIGHT);
    for (uint32_t k = 0; k < 16; ++k) {
        const bool inside = k % 4 == 0 && k / 4 < 3;
        EXPECT_EQ(second[k], inside ? 0xFFFF0000u : 0xFF0000FFu) << k;
    }
    uint32_t first[16];
    ImgDxtDecodeBlock(first, &out[0], IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_STRAIGHT);
    EXPECT_EQ(first[0], 0xFFFF0000u);
    EXPECT_EQ(first[12], 0xFF0000FFu);   // row 3 lies outside the level
}

TEST(ImgBltBlendTest, PremultipliedSourceOverDxt3)
{
    // "DXT2" pixels: colour 0x808080 (the three-colour midpoint of black and
    // white) with explicit alpha 8 (136, k = 8); over "DXT3" black, opaque:
    // min(255, S[7][0] + 128) = 128 and alpha 255.
    const Bytes source = {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88,
                          0x00, 0x00, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    const Bytes dst = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes out = Blend(IMG_FORMAT_DXT3, dst, IMG_FORMAT_DXT2, source, {4, 4});
    uint32_t pixels[16];
    Decode(pixels, out.data(), IMG_DXT_LAYOUT_EXPLICIT);
    for (const uint32_t p : pixels) {
        EXPECT_EQ(p >> 24, 255u);
        for (const uint32_t shift : {0u, 8u, 16u})
            EXPECT_NEAR(static_cast<int>((p >> shift) & 255), 128, 3);   // within the 565 coding's reach
    }
}

// Which requests have a converter path: flags 0 into every format but
// "R 32F"; blending into every format but "R 32F", "VU 88" and "DXTN";
// keeping alpha alone into "DXT1" and "ARGB 8888"; blending and keeping alpha
// into the block formats but "DXTN" and into "ARGB 8888"; keeping colour into
// "DXT1", "DXT3", "DXT5" and "ARGB 8888"; blending and keeping colour from
// "DXT5" to "DXT5".
bool Reachable(uint32_t dst, uint32_t src, uint32_t flags)
{
    const bool block = dst >= IMG_FORMAT_DXT1 && dst != IMG_FORMAT_DXTN;
    switch (flags) {
    case 0: return dst != IMG_FORMAT_R_32F || src == dst;
    case IMG_BLT_BLEND: return dst != IMG_FORMAT_R_32F && dst != IMG_FORMAT_VU_88 && dst != IMG_FORMAT_DXTN;
    case IMG_BLT_PRESERVE_ALPHA: return dst == IMG_FORMAT_DXT1 || dst == IMG_FORMAT_ARGB_8888;
    case IMG_BLT_BLEND | IMG_BLT_PRESERVE_ALPHA: return block || dst == IMG_FORMAT_ARGB_8888;
    case IMG_BLT_PRESERVE_RGB:
        return dst == IMG_FORMAT_DXT1 || dst == IMG_FORMAT_DXT3 || dst == IMG_FORMAT_DXT5 ||
               dst == IMG_FORMAT_ARGB_8888;
    default: return dst == IMG_FORMAT_DXT5 && src == IMG_FORMAT_DXT5;
    }
}

TEST(ImgBltBlendTest, EveryReachableRequestConverts)
{
    std::mt19937 random(11);
    std::vector<uint32_t> palette(256);
    for (uint32_t& p : palette)
        p = random();
    const ImgSize size = {4, 4};
    for (const uint32_t flags : {0u, 1u, 2u, 3u, 4u, 5u}) {
        for (uint32_t d = 0; d < IMG_FORMAT_COUNT; ++d) {
            for (uint32_t s = 0; s < IMG_FORMAT_COUNT; ++s) {
                if (!Reachable(d, s, flags))
                    continue;
                const auto df = static_cast<ImgFormat>(d), sf = static_cast<ImgFormat>(s);
                Bytes src = RandomBytes(64, random);
                if (sf == IMG_FORMAT_R_32F) {
                    for (uint32_t i = 0; i < 16; ++i) {
                        const float v = static_cast<float>(random() % 1000) / 999.0f;
                        std::memcpy(&src[4 * i], &v, 4);
                    }
                }
                Bytes dst = RandomBytes(64, random);
                uint8_t* dl[1] = {dst.data()};
                const uint8_t* sl[1] = {src.data()};
                uint32_t result = 0;
                ImgBlt(dl, palette.data(), df, nullptr, sl, palette.data(), sf, nullptr, &size, 1, flags, &result);
                EXPECT_TRUE(result == IMG_BLT_DIRECT || result == IMG_BLT_TWO_STEP) << d << " " << s << " " << flags;
            }
        }
    }
}

TEST(ImgBltBlendTest, UnreachableRequestsAssert)
{
    uint8_t pixels[64] = {};
    uint8_t* dst[1] = {pixels};
    const uint8_t* src[1] = {pixels};
    const ImgSize size = {4, 4};
    struct Request {
        ImgFormat dst, src;
        uint32_t flags;
    };
    for (const Request r : {Request{IMG_FORMAT_VU_88, IMG_FORMAT_ARGB_8888, IMG_BLT_BLEND},
                            Request{IMG_FORMAT_DXTN, IMG_FORMAT_DXT5, IMG_BLT_BLEND},
                            Request{IMG_FORMAT_R_32F, IMG_FORMAT_R_32F, IMG_BLT_BLEND},
                            Request{IMG_FORMAT_DXT3, IMG_FORMAT_ARGB_8888, IMG_BLT_PRESERVE_ALPHA},
                            Request{IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_8888, IMG_BLT_BLEND | IMG_BLT_PRESERVE_ALPHA},
                            Request{IMG_FORMAT_DXT5, IMG_FORMAT_DXT3, IMG_BLT_BLEND | IMG_BLT_PRESERVE_RGB}}) {
        KV_EXPECT_ASSERTS("ImgBlt\\.cpp", "No converter (into|from) ARGB 8888",
                          ImgBlt(dst, nullptr, r.dst, nullptr, src, nullptr, r.src, nullptr, &size, 1, r.flags,
                                 nullptr));
    }
}

}  // namespace
