// Pixel formats: the property table, the masks and their reverse lookup, and
// single-pixel conversion, checked against hand-worked values and against
// the converters, which apply the same channel rules.

#include "Engine/Img/ImgFmt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "Engine/Img/ImgBlt.h"
#include "TestSupport/KvTest.h"

namespace {

std::u16string Name(ImgFormat format)
{
    return ImgFmtGetName(format);
}

TEST(ImgFmtTest, PropertyTable)
{
    struct Row {
        ImgFormat format;
        const char16_t* name;
        uint32_t bits;
        uint32_t alphaBits;
        uint32_t flags;
    };
    const Row rows[] = {
        {IMG_FORMAT_ARGB_8888, u"ARGB 8888", 32, 8, 0xB2}, {IMG_FORMAT_XRGB_8888, u"XRGB 8888", 32, 8, 0x12},
        {IMG_FORMAT_RGB_888, u"RGB 888", 24, 0, 0x12},     {IMG_FORMAT_R_32F, u"R 32F", 32, 0, 0x100},
        {IMG_FORMAT_AL_8, u"AL 8", 8, 8, 0x1A4},           {IMG_FORMAT_P_8, u"P 8", 8, 1, 0x78},
        {IMG_FORMAT_VU_88, u"VU 88", 16, 0, 0x400},        {IMG_FORMAT_DXT1, u"DXT1", 4, 1, 0x71},
        {IMG_FORMAT_DXTA, u"DXTA", 4, 4, 0xA1},            {IMG_FORMAT_DXTN, u"DXTN", 8, 0, 0x201},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(Name(row.format), row.name);
        EXPECT_EQ(ImgFmtGetBitsPerPixel(row.format), row.bits);
        EXPECT_EQ(ImgFmtGetAlphaBits(row.format), row.alphaBits);
        EXPECT_EQ(ImgFmtGetFlags(row.format), row.flags);
    }
    for (uint32_t f = 0; f < IMG_FORMAT_COUNT; ++f) {
        ImgSize block = {0, 0};
        const ImgSize* out = ImgFmtGetBlockSize(&block, static_cast<ImgFormat>(f));
        EXPECT_EQ(out, &block);
        const uint32_t side = f >= IMG_FORMAT_DXT1 ? 4 : 1;
        EXPECT_EQ(block.width, side) << f;
        EXPECT_EQ(block.height, side) << f;
        EXPECT_EQ((ImgFmtGetFlags(static_cast<ImgFormat>(f)) & IMG_FMT_BLOCK) != 0, f >= IMG_FORMAT_DXT1) << f;
    }
}

TEST(ImgFmtTest, Masks)
{
    struct Row {
        ImgFormat format;
        ImgChannelMasks masks;
    };
    const Row rows[] = {
        {IMG_FORMAT_ARGB_8888, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
        {IMG_FORMAT_RGB_565, {0x1F, 0x7E0, 0xF800, 0}},
        {IMG_FORMAT_ARGB_4444, {0xF, 0xF0, 0xF00, 0xF000}},
        {IMG_FORMAT_ARGB_1555, {0x1F, 0x3E0, 0x7C00, 0x8000}},
        {IMG_FORMAT_RGB_555, {0x1F, 0x3E0, 0x7C00, 0}},
        {IMG_FORMAT_R_32F, {0, 0, 0, 0}},
        {IMG_FORMAT_AL_88, {0, 0, 0xFF, 0xFF00}},
        {IMG_FORMAT_AL_44, {0, 0, 0xF, 0xF0}},
        {IMG_FORMAT_AL_8, {0, 0, 0xFF, 0xFF}},
        {IMG_FORMAT_A_8, {0, 0, 0, 0xFF}},
        {IMG_FORMAT_P_8, {0, 0, 0, 0}},
        {IMG_FORMAT_VU_88, {0, 0xFF00, 0xFF, 0}},
        {IMG_FORMAT_DXT5, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        ImgChannelMasks masks = {1, 1, 1, 1};
        EXPECT_EQ(ImgFmtGetMasks(&masks, row.format), &masks);
        EXPECT_EQ(masks.blue, row.masks.blue) << row.format;
        EXPECT_EQ(masks.green, row.masks.green) << row.format;
        EXPECT_EQ(masks.red, row.masks.red) << row.format;
        EXPECT_EQ(masks.alpha, row.masks.alpha) << row.format;
    }
}

TEST(ImgFmtTest, FindByMasks)
{
    const ImgChannelMasks argb = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    EXPECT_EQ(ImgFmtFindByMasks(&argb, 0), IMG_FORMAT_ARGB_8888);
    // The same masks are no luminance format.
    EXPECT_EQ(ImgFmtFindByMasks(&argb, 1), IMG_FORMAT_NONE);
    const ImgChannelMasks luminanceAlpha = {0, 0, 0xFF, 0xFF00};
    EXPECT_EQ(ImgFmtFindByMasks(&luminanceAlpha, 1), IMG_FORMAT_AL_88);
    // Masks that fit "XRGB 8888" and "RGB 888": the lower format wins.
    const ImgChannelMasks rgb = {0xFF, 0xFF00, 0xFF0000, 0};
    EXPECT_EQ(ImgFmtFindByMasks(&rgb, 0), IMG_FORMAT_XRGB_8888);
    const ImgChannelMasks nothing = {0x3, 0xC, 0x30, 0};
    EXPECT_EQ(ImgFmtFindByMasks(&nothing, 0), IMG_FORMAT_NONE);
    // Every channel-field format finds itself by its own masks, except where
    // an earlier format has the same masks.
    for (uint32_t f = 0; f < IMG_FORMAT_COUNT; ++f) {
        const ImgFormat format = static_cast<ImgFormat>(f);
        const uint32_t flags = ImgFmtGetFlags(format);
        if (!(flags & (IMG_FMT_RGB_FIELDS | IMG_FMT_LUM_FIELDS)) || format == IMG_FORMAT_RGB_888)
            continue;
        ImgChannelMasks own;
        ImgFmtGetMasks(&own, format);
        EXPECT_EQ(ImgFmtFindByMasks(&own, flags & IMG_FMT_LUM_FIELDS), format);
    }
}

TEST(ImgFmtTest, ConvertPixelVectors)
{
    struct Row {
        ImgFormat dst;
        ImgFormat src;
        uint32_t in;
        uint32_t out;
    };
    const Row rows[] = {
        // Red ((0x40 + 1) 31 + 128) >> 8 = 8, green 8, blue 2.
        {IMG_FORMAT_RGB_565, IMG_FORMAT_ARGB_8888, 0x80402010, 0x4102},
        // 4-bit narrowing thresholds: 8 -> 1, 7 -> 0, 247 -> 15, 246 -> 14.
        {IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_8888, 0x08070807, 0x1010},
        {IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_8888, 0xF7F6F7F6, 0xFEFE},
        // 4-bit widening: 0x8 -> 136, 0xF -> 255.
        {IMG_FORMAT_ARGB_8888, IMG_FORMAT_ARGB_4444, 0x8F8F, 0x88FF88FF},
        // Into luminance: (0x10 + 0x20 + 0x30) / 3, alpha kept.
        {IMG_FORMAT_L_8, IMG_FORMAT_ARGB_8888, 0xFF102030, 0x20},
        {IMG_FORMAT_AL_88, IMG_FORMAT_ARGB_8888, 0x7F102030, 0x7F20},
        // Out of luminance: a grey, full alpha when the source has none.
        {IMG_FORMAT_ARGB_8888, IMG_FORMAT_L_8, 0x20, 0xFF202020},
        // "AL 8" reads its byte as luminance and alpha, and stores only the luminance.
        {IMG_FORMAT_ARGB_8888, IMG_FORMAT_AL_8, 0x40, 0x40404040},
        {IMG_FORMAT_AL_8, IMG_FORMAT_ARGB_8888, 0x00306090, 0x60},
        // One-bit alpha: set exactly from 128.
        {IMG_FORMAT_ARGB_1555, IMG_FORMAT_ARGB_8888, 0x80FFFFFF, 0xFFFF},
        {IMG_FORMAT_ARGB_1555, IMG_FORMAT_ARGB_8888, 0x7FFFFFFF, 0x7FFF},
        {IMG_FORMAT_ARGB_8888, IMG_FORMAT_ARGB_1555, 0x8000, 0xFF000000},
        // No alpha in the source: full alpha.
        {IMG_FORMAT_ARGB_4444, IMG_FORMAT_RGB_565, 0x0000, 0xF000},
        {IMG_FORMAT_A_8, IMG_FORMAT_RGB_888, 0x123456, 0xFF},
        // "RGB 888" keeps the bytes; "XRGB 8888" drops alpha.
        {IMG_FORMAT_RGB_888, IMG_FORMAT_ARGB_8888, 0x80123456, 0x123456},
        {IMG_FORMAT_XRGB_8888, IMG_FORMAT_ARGB_8888, 0x80123456, 0x123456},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ImgFmtConvertPixel(row.dst, row.src, row.in), row.out) << std::hex << row.dst << " " << row.in;
}

// The converters apply the same widening and narrowing rules as
// ImgFmtConvertPixel for the colour formats; both must agree in each
// direction on every 16-bit value and on random ARGB pixels.
TEST(ImgFmtTest, ConvertPixelAgreesWithConverters)
{
    const ImgFormat formats[] = {IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_1555, IMG_FORMAT_RGB_565,
                                 IMG_FORMAT_RGB_555, IMG_FORMAT_RGB_888};
    std::mt19937 random(7);
    for (const ImgFormat format : formats) {
        const uint32_t bytes = ImgFmtGetBitsPerPixel(format) / 8;
        const ImgBltConverter* expand = ImgBltFind(IMG_FORMAT_ARGB_8888, format, 0);
        const ImgBltConverter* reduce = ImgBltFind(format, IMG_FORMAT_ARGB_8888, 0);
        ASSERT_TRUE(expand && reduce);
        const ImgSize one = {1, 1};
        for (uint32_t i = 0; i < 65536; ++i) {
            const uint32_t value = bytes == 2 ? i : random() & 0xFFFFFF;
            uint8_t in[4] = {};
            std::memcpy(in, &value, bytes);
            uint32_t argb = 0;
            expand->Convert(reinterpret_cast<uint8_t*>(&argb), nullptr, nullptr, 4, in, nullptr, bytes, &one);
            ASSERT_EQ(argb, ImgFmtConvertPixel(IMG_FORMAT_ARGB_8888, format, value)) << format << " " << value;

            const uint32_t pixel = random();
            uint32_t out = 0;
            reduce->Convert(reinterpret_cast<uint8_t*>(&out), nullptr, nullptr, bytes,
                            reinterpret_cast<const uint8_t*>(&pixel), nullptr, 4, &one);
            ASSERT_EQ(out, ImgFmtConvertPixel(format, IMG_FORMAT_ARGB_8888, pixel)) << format << " " << pixel;
        }
    }
}

TEST(ImgFmtTest, BadFormatsAssert)
{
    KV_EXPECT_ASSERTS("ImgFmt\\.cpp", "format < IMG_FORMAT_COUNT", ImgFmtGetFlags(IMG_FORMAT_NONE));
    KV_EXPECT_ASSERTS("ImgFmt\\.cpp", "format < IMG_FORMAT_COUNT", ImgFmtGetName(static_cast<ImgFormat>(99)));
    KV_EXPECT_ASSERTS("ImgFmt\\.cpp", "from.flags & kFieldFlags",
                      ImgFmtConvertPixel(IMG_FORMAT_ARGB_8888, IMG_FORMAT_R_32F, 0));
    KV_EXPECT_ASSERTS("ImgFmt\\.cpp", "to.flags & kFieldFlags",
                      ImgFmtConvertPixel(IMG_FORMAT_DXT1, IMG_FORMAT_ARGB_8888, 0));
    KV_EXPECT_ASSERTS("ImgFmt\\.cpp", "from.flags & kFieldFlags",
                      ImgFmtConvertPixel(IMG_FORMAT_ARGB_8888, IMG_FORMAT_P_8, 0));
}

}  // namespace
