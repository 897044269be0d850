// The block converters: decoders (worked vectors, agreement with the codec,
// direct decoders against the two steps through "ARGB 8888", pixels stored
// only inside the level), encoders (edge gathering, every format round trip,
// the "DXTN" swizzle, the encoders that keep the destination's colour or
// alpha) and the transcoders between block formats.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgBltPixel.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgDxtBlock.h"

namespace {

using Bytes = std::vector<uint8_t>;

const ImgFormat kBlockFormats[] = {IMG_FORMAT_DXT1, IMG_FORMAT_DXT2, IMG_FORMAT_DXT3, IMG_FORMAT_DXT4,
                                   IMG_FORMAT_DXT5, IMG_FORMAT_DXTA, IMG_FORMAT_DXTL, IMG_FORMAT_DXTN};

// The block codec's (layout, alpha mode) of each format it handles.
struct CodecMode {
    ImgFormat format;
    ImgDxtLayout layout;
    ImgDxtAlphaMode mode;
};
const CodecMode kCodecModes[] = {
    {IMG_FORMAT_DXT1, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT},
    {IMG_FORMAT_DXT2, IMG_DXT_LAYOUT_EXPLICIT, IMG_DXT_ALPHA_PREMULTIPLIED},
    {IMG_FORMAT_DXT3, IMG_DXT_LAYOUT_EXPLICIT, IMG_DXT_ALPHA_STRAIGHT},
    {IMG_FORMAT_DXT4, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_PREMULTIPLIED},
    {IMG_FORMAT_DXT5, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_STRAIGHT},
    {IMG_FORMAT_DXTA, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_ONLY},
    {IMG_FORMAT_DXTL, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_MAX_CHANNEL},
};

uint32_t BlockBytes(ImgFormat format)
{
    return format == IMG_FORMAT_DXT1 || format == IMG_FORMAT_DXTA ? 8 : 16;
}

uint32_t PixelBytes(ImgFormat format)
{
    return ImgFmtGetBitsPerPixel(format) / 8;
}

uint32_t Ch(uint32_t argb, uint32_t shift)
{
    return (argb >> shift) & 255;
}

Bytes RandomBytes(size_t n, std::mt19937& random)
{
    Bytes bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

Bytes Hex(std::initializer_list<int> values)
{
    return Bytes(values.begin(), values.end());
}

// How far a channel of a block that a converter decodes and codes again may
// move: the colour fit stops once a block's error is small on average, and
// a single pixel may then be off by a few 5-bit steps in a channel that
// weighs little in luma.
constexpr int kRecoded = 32;

// Runs the converter registered under (dst, src, flags) on one level.
void RunConverter(ImgFormat dst, ImgFormat src, uint32_t flags, uint8_t* out, uint32_t outPitch, const uint8_t* in,
                  uint32_t inPitch, ImgSize size)
{
    const ImgBltConverter* converter = ImgBltFind(dst, src, flags);
    ASSERT_NE(converter, nullptr) << dst << " <- " << src << " flags " << flags;
    converter->Convert(out, nullptr, nullptr, outPitch, in, nullptr, inPitch, &size);
}

// A block level decoded into "ARGB 8888" with tight pitches.
std::vector<uint32_t> DecodeLevel(ImgFormat format, const Bytes& blocks, ImgSize size)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(size.width) * size.height);
    RunConverter(IMG_FORMAT_ARGB_8888, format, 0, reinterpret_cast<uint8_t*>(pixels.data()), size.width * 4,
                 blocks.data(), (size.width + 3) / 4 * BlockBytes(format), size);
    return pixels;
}

std::vector<uint32_t> DecodeBlock(ImgFormat format, const uint8_t* block)
{
    return DecodeLevel(format, Bytes(block, block + BlockBytes(format)), {4, 4});
}

// An ARGB level coded into a block format with tight pitches.
Bytes EncodeLevel(ImgFormat format, const std::vector<uint32_t>& pixels, ImgSize size, uint32_t flags = 0,
                  Bytes into = {})
{
    const uint32_t pitch = (size.width + 3) / 4 * BlockBytes(format);
    if (into.empty())
        into.assign(static_cast<size_t>(pitch) * ((size.height + 3) / 4), 0);
    RunConverter(format, IMG_FORMAT_ARGB_8888, flags, into.data(), pitch,
                 reinterpret_cast<const uint8_t*>(pixels.data()), size.width * 4, size);
    return into;
}

// One block transcoded.
Bytes Transcode(ImgFormat dst, ImgFormat src, const Bytes& block, uint32_t flags = 0, Bytes into = {})
{
    if (into.empty())
        into.assign(BlockBytes(dst), 0);
    RunConverter(dst, src, flags, into.data(), BlockBytes(dst), block.data(), BlockBytes(src), {4, 4});
    return into;
}

// ---- Decoders -------------------------------------------------------------------

TEST(ImgDxtBltTest, DecoderVectors)
{
    // "DXTA" decodes to white here (the codec gives colour 0).
    EXPECT_EQ(DecodeBlock(IMG_FORMAT_DXTA, Bytes(8, 0).data()), std::vector<uint32_t>(16, 0x00FFFFFF));
    // "DXT2": green 64 (from 30 and 9 in four-colour mode, index 3) under
    // explicit alpha 8 (136) gives (64 x 255 + 68) / 136 = 120.
    const Bytes dxt2 =
        Hex({0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0xC0, 0x03, 0x20, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(DecodeBlock(IMG_FORMAT_DXT2, dxt2.data())[0], 0x88007800u);
    EXPECT_EQ(DecodeBlock(IMG_FORMAT_DXT3, dxt2.data())[0], 0x88004000u);
    // "DXTL": white at brightness 128 is 0xFF808080.
    const Bytes dxtl = Hex({128, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(DecodeBlock(IMG_FORMAT_DXTL, dxtl.data())[9], 0xFF808080u);
    // "DXTN": red from the alpha block, green and blue from the colour block.
    EXPECT_EQ(DecodeBlock(IMG_FORMAT_DXTN, dxtl.data())[9], 0xFF80FFFFu);
    // "DXT1" three-colour index 3 is transparent with the middle colour.
    const Bytes dxt1 = Hex({0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0});
    const std::vector<uint32_t> p = DecodeBlock(IMG_FORMAT_DXT1, dxt1.data());
    EXPECT_EQ(p[2], 0xFF800080u);
    EXPECT_EQ(p[3], 0x00800080u);
}

TEST(ImgDxtBltTest, DecodersAgreeWithTheCodec)
{
    std::mt19937 random(31);
    for (const CodecMode& m : kCodecModes) {
        for (int round = 0; round < 500; ++round) {
            const Bytes block = RandomBytes(BlockBytes(m.format), random);
            uint32_t codec[16];
            ImgDxtDecodeBlock(codec, block.data(), m.layout, m.mode);
            const std::vector<uint32_t> converted = DecodeBlock(m.format, block.data());
            for (uint32_t k = 0; k < 16; ++k) {
                const uint32_t want = m.format == IMG_FORMAT_DXTA ? codec[k] | 0xFFFFFF : codec[k];
                ASSERT_EQ(converted[k], want) << m.format << " pixel " << k;
            }
        }
    }
}

TEST(ImgDxtBltTest, DirectDecodersGiveTheTwoStepPixels)
{
    struct Direct {
        ImgFormat dst;
        ImgFormat src;
    };
    const Direct directs[] = {
        {IMG_FORMAT_RGB_565, IMG_FORMAT_DXT1},   {IMG_FORMAT_RGB_565, IMG_FORMAT_DXTL},
        {IMG_FORMAT_ARGB_1555, IMG_FORMAT_DXT1}, {IMG_FORMAT_L_8, IMG_FORMAT_DXT1},
        {IMG_FORMAT_A_8, IMG_FORMAT_DXT1},       {IMG_FORMAT_ARGB_4444, IMG_FORMAT_DXT2},
        {IMG_FORMAT_ARGB_4444, IMG_FORMAT_DXT3}, {IMG_FORMAT_ARGB_4444, IMG_FORMAT_DXT4},
        {IMG_FORMAT_ARGB_4444, IMG_FORMAT_DXT5}, {IMG_FORMAT_ARGB_4444, IMG_FORMAT_DXTA},
    };
    std::mt19937 random(32);
    const ImgSize size = {13, 7};
    for (const Direct& d : directs) {
        const uint32_t srcPitch = 4 * BlockBytes(d.src);
        const Bytes blocks = RandomBytes(static_cast<size_t>(srcPitch) * 2, random);
        const uint32_t pitch = size.width * PixelBytes(d.dst);
        Bytes direct(static_cast<size_t>(pitch) * size.height, 0);
        RunConverter(d.dst, d.src, 0, direct.data(), pitch, blocks.data(), srcPitch, size);

        std::vector<uint32_t> argb(static_cast<size_t>(size.width) * size.height);
        RunConverter(IMG_FORMAT_ARGB_8888, d.src, 0, reinterpret_cast<uint8_t*>(argb.data()), size.width * 4,
                     blocks.data(), srcPitch, size);
        Bytes twoSteps(direct.size(), 0);
        RunConverter(d.dst, IMG_FORMAT_ARGB_8888, 0, twoSteps.data(), pitch,
                     reinterpret_cast<const uint8_t*>(argb.data()), size.width * 4, size);
        EXPECT_EQ(direct, twoSteps) << d.dst << " <- " << d.src;
    }

    // Formats without a direct decoder take the two steps in ImgBlt.
    const Bytes block = RandomBytes(8, random);
    uint16_t out[16];
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out)};
    const uint8_t* src[1] = {block.data()};
    const ImgSize four = {4, 4};
    uint32_t result = 0;
    ImgBlt(dst, nullptr, IMG_FORMAT_ARGB_4444, nullptr, src, nullptr, IMG_FORMAT_DXT1, nullptr, &four, 1, 0, &result);
    EXPECT_EQ(result, IMG_BLT_TWO_STEP);
    ImgBlt(dst, nullptr, IMG_FORMAT_RGB_565, nullptr, src, nullptr, IMG_FORMAT_DXT1, nullptr, &four, 1, 0, &result);
    EXPECT_EQ(result, IMG_BLT_DIRECT);
}

TEST(ImgDxtBltTest, DecodersStoreOnlyThePixelsOfTheLevel)
{
    // Every decoder, levels of 5x3, 2x2 and 1x1 into rows with padding: the
    // pixels inside the level are those of the whole blocks decoded, nothing
    // else is written, and the source is read only as far as its blocks
    // reach (the sanitizer sees the buffers' exact ends).
    std::mt19937 random(33);
    for (const ImgBltConverter* c = ImgBltFirst(); c; c = ImgBltNext(c)) {
        if (c->flags != 0 || !(ImgFmtGetFlags(c->src) & IMG_FMT_BLOCK) || (ImgFmtGetFlags(c->dst) & IMG_FMT_BLOCK))
            continue;
        for (const ImgSize size : {ImgSize{5, 3}, ImgSize{2, 2}, ImgSize{1, 1}}) {
            const uint32_t across = (size.width + 3) / 4;
            const Bytes blocks = RandomBytes(across * BlockBytes(c->src), random);
            const uint32_t bytes = PixelBytes(c->dst);
            const uint32_t pitch = (size.width + 3) * bytes;
            Bytes out(static_cast<size_t>(pitch) * size.height, 0xCD);
            c->Convert(out.data(), nullptr, nullptr, pitch, blocks.data(), nullptr, across * BlockBytes(c->src), &size);
            // The reference: the same blocks decoded whole (8x4 or 4x4).
            const ImgSize whole = {4 * across, 4};
            const uint32_t wholePitch = whole.width * bytes;
            Bytes full(static_cast<size_t>(wholePitch) * 4, 0);
            c->Convert(full.data(), nullptr, nullptr, wholePitch, blocks.data(), nullptr, across * BlockBytes(c->src),
                       &whole);
            uint32_t stored = 0;
            for (uint32_t y = 0; y < size.height; ++y) {
                for (uint32_t x = 0; x < size.width + 3; ++x) {
                    const uint8_t* got = &out[y * pitch + x * bytes];
                    if (x < size.width) {
                        EXPECT_EQ(std::memcmp(got, &full[y * wholePitch + x * bytes], bytes), 0)
                            << c->dst << " <- " << c->src << " at " << x << "," << y;
                        ++stored;
                    } else {
                        EXPECT_EQ(Bytes(got, got + bytes), Bytes(bytes, 0xCD))
                            << c->dst << " <- " << c->src << " padding at " << x << "," << y;
                    }
                }
            }
            EXPECT_EQ(stored, size.width * size.height);
        }
    }
}

// ---- Encoders -------------------------------------------------------------------

TEST(ImgDxtBltTest, EdgeBlocksRepeatTheLastPixelRead)
{
    // A 5x3 level: block (0, 0) repeats pixel (3, 2) for its row 3, block
    // (1, 0) repeats pixel 4 of each row across the row and pixel (4, 2)
    // below. Checked for every encoder against the codec on those 16 pixels.
    std::mt19937 random(34);
    std::vector<uint32_t> level(15);
    for (uint32_t& p : level)
        p = random();
    const auto at = [&level](uint32_t x, uint32_t y) { return level[y * 5 + x]; };
    uint32_t left[16];
    uint32_t right[16];
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t r = std::min(k / 4, 2u);
        left[k] = k < 12 ? at(k % 4, r) : at(3, 2);
        right[k] = at(4, r);
    }
    for (const CodecMode& m : kCodecModes) {
        const Bytes coded = EncodeLevel(m.format, level, {5, 3});
        ASSERT_EQ(coded.size(), 2u * BlockBytes(m.format));
        for (const uint32_t* block : {left, right}) {
            uint32_t pixels[16];
            std::copy(block, block + 16, pixels);
            uint32_t words[4];
            uint32_t count;
            ImgDxtEncodeBlock(words, &count, pixels, m.layout, m.mode);
            ASSERT_EQ(count * 4, BlockBytes(m.format));
            const uint8_t* got = coded.data() + (block == left ? 0 : BlockBytes(m.format));
            EXPECT_EQ(std::memcmp(got, words, count * 4), 0) << m.format << (block == left ? " left" : " right");
        }
    }

    // 1x1 and 2x2 levels are one block; the 1x1 block is the one pixel 16 times.
    const std::vector<uint32_t> one = {0x80406080};
    uint32_t pixels[16];
    std::fill(pixels, pixels + 16, one[0]);
    uint32_t words[4];
    uint32_t count;
    ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_STRAIGHT);
    const Bytes coded = EncodeLevel(IMG_FORMAT_DXT5, one, {1, 1});
    ASSERT_EQ(coded.size(), 16u);
    EXPECT_EQ(std::memcmp(coded.data(), words, 16), 0);
    EXPECT_EQ(EncodeLevel(IMG_FORMAT_DXT1, {1, 2, 3, 4}, {2, 2}).size(), 8u);
}

TEST(ImgDxtBltTest, EveryFormatRoundTrips)
{
    // A 16x12 image whose colours run along a line in each block (which
    // the block formats can show well) under one alpha per row of blocks,
    // the last below 128. Coded into each format and decoded, what the
    // format keeps comes back close.
    std::vector<uint32_t> image(16 * 12);
    const uint32_t rowAlpha[3] = {255, 175, 95};
    for (uint32_t y = 0; y < 12; ++y) {
        for (uint32_t x = 0; x < 16; ++x)
            image[y * 16 + x] = (rowAlpha[y / 4] << 24) | ((40 + x * 12) << 16) | ((200 - x * 5) << 8) | (60 + x * 7);
    }
    const ImgSize size = {16, 12};
    for (const ImgFormat format : kBlockFormats) {
        const std::vector<uint32_t> back = DecodeLevel(format, EncodeLevel(format, image, size), size);
        int colour = 0;
        int alpha = 0;
        for (size_t i = 0; i < image.size(); ++i) {
            // What the format keeps: "DXT1" cuts alpha at 128 (and shows no
            // colour where transparent), "DXTL" and "DXTN" are opaque,
            // "DXTA" is white.
            uint32_t wantAlpha = image[i] >> 24;
            if (format == IMG_FORMAT_DXT1)
                wantAlpha = wantAlpha >= 128 ? 255 : 0;
            if (format == IMG_FORMAT_DXTL || format == IMG_FORMAT_DXTN)
                wantAlpha = 255;
            const uint32_t wantRgb = format == IMG_FORMAT_DXTA ? 0xFFFFFF : image[i] & 0xFFFFFF;
            alpha = std::max(alpha, std::abs(static_cast<int>(back[i] >> 24) - static_cast<int>(wantAlpha)));
            if (wantAlpha == 0)
                continue;
            for (const uint32_t shift : {0u, 8u, 16u})
                colour = std::max(
                    colour, std::abs(static_cast<int>(Ch(back[i], shift)) - static_cast<int>(Ch(wantRgb, shift))));
        }
        const bool fourBitAlpha = format == IMG_FORMAT_DXT2 || format == IMG_FORMAT_DXT3;
        const bool premultiplied = format == IMG_FORMAT_DXT2 || format == IMG_FORMAT_DXT4;
        EXPECT_LE(alpha, fourBitAlpha ? 8 : 3) << format;
        // Premultiplied colour is divided by alpha on decoding (up to 2.7
        // times the coding error at alpha 95); "DXTL" scales by brightness.
        EXPECT_LE(colour, premultiplied ? 20 : format == IMG_FORMAT_DXTL ? 16 : 8) << format;
    }
}

TEST(ImgDxtBltTest, NormalMapsKeepRedInTheAlphaBlock)
{
    // "DXTN": 0xFF102030 is coded as 0x10802030 in "DXT5" layout.
    const Bytes coded = EncodeLevel(IMG_FORMAT_DXTN, {0xFF102030}, {1, 1});
    uint32_t pixels[16];
    std::fill(pixels, pixels + 16, 0x10802030u);
    uint32_t words[4];
    uint32_t count;
    ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_STRAIGHT);
    ASSERT_EQ(coded.size(), 16u);
    EXPECT_EQ(std::memcmp(coded.data(), words, 16), 0);
    const uint32_t back = DecodeLevel(IMG_FORMAT_DXTN, coded, {1, 1})[0];
    EXPECT_EQ(back >> 16, 0xFF10u);
    EXPECT_NEAR(static_cast<int>(Ch(back, 8)), 0x20, 4);
    EXPECT_NEAR(static_cast<int>(Ch(back, 0)), 0x30, 4);
}

TEST(ImgDxtBltTest, EncoderFromArgb4444)
{
    // "ARGB 4444" into "DXT5" codes the expanded pixels.
    const uint16_t source[4] = {0x1234, 0xF0F0, 0x8888, 0x0F00};
    uint8_t coded[16];
    RunConverter(IMG_FORMAT_DXT5, IMG_FORMAT_ARGB_4444, 0, coded, 16, reinterpret_cast<const uint8_t*>(source), 4,
                 {2, 2});
    std::vector<uint32_t> expanded;
    for (const uint16_t s : source)
        expanded.push_back(ImgBltPixel<IMG_FORMAT_ARGB_4444>::Expand(reinterpret_cast<const uint8_t*>(&s), nullptr));
    const Bytes want = EncodeLevel(IMG_FORMAT_DXT5, expanded, {2, 2});
    EXPECT_EQ(Bytes(coded, coded + 16), want);
}

TEST(ImgDxtBltTest, EncodersKeepingColourOrAlpha)
{
    std::mt19937 random(35);
    const ImgSize size = {8, 6};
    std::vector<uint32_t> source(48);
    for (uint32_t& p : source)
        p = random();

    // Into "DXT3" and "DXT5": bytes 8-15 of every block stay, bytes 0-7 are
    // the alpha block the plain encoder makes.
    for (const ImgFormat format : {IMG_FORMAT_DXT3, IMG_FORMAT_DXT5}) {
        const Bytes before = RandomBytes(4 * 16, random);
        const Bytes after = EncodeLevel(format, source, size, IMG_BLT_PRESERVE_RGB, before);
        const Bytes plain = EncodeLevel(format, source, size);
        for (uint32_t b = 0; b < 4; ++b) {
            EXPECT_EQ(std::memcmp(&after[16 * b + 8], &before[16 * b + 8], 8), 0) << format << " block " << b;
            EXPECT_EQ(std::memcmp(&after[16 * b], &plain[16 * b], 8), 0) << format << " block " << b;
        }
    }

    // Into "DXT1": the result shows the source's alpha on the destination's
    // colour, or the source's colour on the destination's alpha.
    std::vector<uint32_t> colours(48);
    for (uint32_t i = 0; i < 48; ++i)
        colours[i] = 0xFF000000 | ((i % 8) * 10) << 16 | ((i / 8) * 12) << 8 | 0x40;
    const Bytes opaque = EncodeLevel(IMG_FORMAT_DXT1, colours, size);
    const std::vector<uint32_t> shown = DecodeLevel(IMG_FORMAT_DXT1, opaque, size);
    const Bytes keepRgb = EncodeLevel(IMG_FORMAT_DXT1, source, size, IMG_BLT_PRESERVE_RGB, opaque);
    const std::vector<uint32_t> merged = DecodeLevel(IMG_FORMAT_DXT1, keepRgb, size);
    for (uint32_t i = 0; i < 48; ++i) {
        ASSERT_EQ(merged[i] >> 24, (source[i] >> 24) >= 128 ? 255u : 0u) << i;
        if (merged[i] >> 24) {
            for (const uint32_t shift : {0u, 8u, 16u})
                EXPECT_NEAR(static_cast<int>(Ch(merged[i], shift)), static_cast<int>(Ch(shown[i], shift)), kRecoded)
                    << i;
        }
    }
    std::vector<uint32_t> holes = colours;
    for (uint32_t i = 0; i < 48; i += 5)
        holes[i] &= 0xFFFFFF;
    const Bytes withHoles = EncodeLevel(IMG_FORMAT_DXT1, holes, size);
    std::vector<uint32_t> grey(48, 0xFF808080);
    const Bytes keepAlpha = EncodeLevel(IMG_FORMAT_DXT1, grey, size, IMG_BLT_PRESERVE_ALPHA, withHoles);
    const std::vector<uint32_t> greyHoles = DecodeLevel(IMG_FORMAT_DXT1, keepAlpha, size);
    for (uint32_t i = 0; i < 48; ++i) {
        ASSERT_EQ(greyHoles[i] >> 24, i % 5 ? 255u : 0u) << i;
        if (i % 5) {
            for (const uint32_t shift : {0u, 8u, 16u})
                EXPECT_NEAR(static_cast<int>(Ch(greyHoles[i], shift)), 0x80, kRecoded) << i;
        }
    }
}

// ---- Transcoders ----------------------------------------------------------------

TEST(ImgDxtBltTest, TranscoderVectors)
{
    // "DXT3" -> "DXT1", all transparent, c0 0x1234.
    const Bytes clear = Hex({0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0x78, 0x56, 0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(Transcode(IMG_FORMAT_DXT1, IMG_FORMAT_DXT3, clear),
              Hex({0x34, 0x12, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}));
    // "DXTL" -> "DXT1", zero brightness: black in four-colour mode.
    const Bytes dark = Hex({0, 77, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0x78, 0x56, 0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(Transcode(IMG_FORMAT_DXT1, IMG_FORMAT_DXTL, dark), Hex({1, 0, 0, 0, 0x55, 0x55, 0x55, 0x55}));
    // "DXTL" -> "DXT1", full brightness: the colour block as it is.
    const Bytes bright = Hex({255, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(Transcode(IMG_FORMAT_DXT1, IMG_FORMAT_DXTL, bright), Bytes(bright.begin() + 8, bright.end()));

    // "DXT5" -> "DXT3": alpha 128 -> 8, 8 -> 0, 9 -> 1 (codes 0 and 1 pick
    // a0 and a1; pixel 2 takes code 0 as every other).
    Bytes dxt5 = Hex({128, 8, 0x08, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    Bytes dxt3 = Transcode(IMG_FORMAT_DXT3, IMG_FORMAT_DXT5, dxt5);
    EXPECT_EQ(Bytes(dxt3.begin(), dxt3.begin() + 8), Hex({0x08, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}));
    EXPECT_EQ(Bytes(dxt3.begin() + 8, dxt3.end()), Bytes(dxt5.begin() + 8, dxt5.end()));
    dxt5[1] = 9;
    dxt3 = Transcode(IMG_FORMAT_DXT3, IMG_FORMAT_DXT5, dxt5);
    EXPECT_EQ(dxt3[0], 0x18);

    // "DXT1" -> "DXT3": four-colour gives eight 0xFF bytes, three-colour with
    // every index 3 eight zero bytes.
    const Bytes four = Hex({0x34, 0x12, 0x00, 0x10, 0xFF, 0xFF, 0xFF, 0xFF});
    const Bytes three = Hex({0x00, 0x10, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF});
    const Bytes fromFour = Transcode(IMG_FORMAT_DXT3, IMG_FORMAT_DXT1, four);
    EXPECT_EQ(Bytes(fromFour.begin(), fromFour.begin() + 8), Bytes(8, 0xFF));
    const Bytes fromThree = Transcode(IMG_FORMAT_DXT3, IMG_FORMAT_DXT1, three);
    EXPECT_EQ(Bytes(fromThree.begin(), fromThree.begin() + 8), Bytes(8, 0));
    EXPECT_EQ(Bytes(fromThree.begin() + 8, fromThree.end()), three);
    // "DXT1" -> "DXT5" four-colour: eight 0xFF bytes (a0 = a1 = 255, code 7).
    const Bytes five = Transcode(IMG_FORMAT_DXT5, IMG_FORMAT_DXT1, four);
    EXPECT_EQ(Bytes(five.begin(), five.begin() + 8), Bytes(8, 0xFF));

    // "DXTA" -> "DXT5": white with the "DXTA" alphas.
    const Bytes alpha = Hex({200, 10, 0x88, 0xC6, 0xFA, 0x05, 0x39, 0x77});
    const Bytes dxt5FromA = Transcode(IMG_FORMAT_DXT5, IMG_FORMAT_DXTA, alpha);
    EXPECT_EQ(DecodeBlock(IMG_FORMAT_DXT5, dxt5FromA.data()), DecodeBlock(IMG_FORMAT_DXTA, alpha.data()));
}

// Whether a colour block shows the same opaque pixels in "DXT1" as behind an
// opaque alpha block: four-colour mode, or no index 3.
bool ShowsOpaqueAsDxt1(const uint8_t* color)
{
    if (ImgDxtBlockLoad16(color) > ImgDxtBlockLoad16(color + 2))
        return true;
    for (uint32_t k = 0; k < 16; ++k) {
        if (((ImgDxtBlockIndices(color) >> (2 * k)) & 3) == 3)
            return false;
    }
    return true;
}

TEST(ImgDxtBltTest, TranscodersKeepWhatTheSourceShows)
{
    std::mt19937 random(36);
    for (int round = 0; round < 1000; ++round) {
        const Bytes dxt1 = RandomBytes(8, random);
        const std::vector<uint32_t> shown = DecodeBlock(IMG_FORMAT_DXT1, dxt1.data());
        // "DXT1" into "DXT3" and "DXT5" shows exactly the same pixels.
        ASSERT_EQ(DecodeBlock(IMG_FORMAT_DXT3, Transcode(IMG_FORMAT_DXT3, IMG_FORMAT_DXT1, dxt1).data()), shown);
        ASSERT_EQ(DecodeBlock(IMG_FORMAT_DXT5, Transcode(IMG_FORMAT_DXT5, IMG_FORMAT_DXT1, dxt1).data()), shown);

        // "DXT5" into "DXT3": the same colours, alphas re-quantised to 4 bits.
        const Bytes dxt5 = RandomBytes(16, random);
        const std::vector<uint32_t> five = DecodeBlock(IMG_FORMAT_DXT5, dxt5.data());
        const std::vector<uint32_t> three =
            DecodeBlock(IMG_FORMAT_DXT3, Transcode(IMG_FORMAT_DXT3, IMG_FORMAT_DXT5, dxt5).data());
        for (uint32_t k = 0; k < 16; ++k) {
            ASSERT_EQ(three[k] & 0xFFFFFF, five[k] & 0xFFFFFF);
            ASSERT_EQ(three[k] >> 24, 17 * (((five[k] >> 24) * 15 + 128) / 255));
        }

        // "DXT3" into "DXT1": opaque pixels where alpha is 128 or more.
        Bytes dxt3 = RandomBytes(16, random);
        if (round % 3 == 0)
            std::fill(dxt3.begin(), dxt3.begin() + 8, round % 2 ? 0xFF : 0x00);
        const std::vector<uint32_t> source = DecodeBlock(IMG_FORMAT_DXT3, dxt3.data());
        const std::vector<uint32_t> one =
            DecodeBlock(IMG_FORMAT_DXT1, Transcode(IMG_FORMAT_DXT1, IMG_FORMAT_DXT3, dxt3).data());
        for (uint32_t k = 0; k < 16; ++k)
            ASSERT_EQ(one[k] >> 24, (source[k] >> 24) >= 128 ? 255u : 0u) << round << " pixel " << k;
        if (round % 6 == 3 && ShowsOpaqueAsDxt1(dxt3.data() + 8)) {  // read off the source, exactly
            ASSERT_EQ(one, source);
        }

        // "DXTL" into "DXT1": opaque; full brightness keeps the colours.
        Bytes dxtl = RandomBytes(16, random);
        if (round % 2)
            std::fill(dxtl.begin(), dxtl.begin() + 8, 0xFF);  // a0 = a1 = 255, codes 7: all 255
        const std::vector<uint32_t> lit = DecodeBlock(IMG_FORMAT_DXTL, dxtl.data());
        const std::vector<uint32_t> oneL =
            DecodeBlock(IMG_FORMAT_DXT1, Transcode(IMG_FORMAT_DXT1, IMG_FORMAT_DXTL, dxtl).data());
        for (uint32_t k = 0; k < 16; ++k)
            ASSERT_EQ(oneL[k] >> 24, 255u);
        if (round % 2 && ShowsOpaqueAsDxt1(dxtl.data() + 8)) {
            ASSERT_EQ(oneL, lit);
        }
    }
}

TEST(ImgDxtBltTest, OpaqueThreeColourBlocksStayOpaqueInDxt1)
{
    // A colour block with c0 < c1 and index 3 is opaque behind an opaque
    // alpha block; copied as it is into "DXT1" its index 3 would turn
    // transparent, so such blocks are re-coded instead.
    const Bytes dxt3 =
        Hex({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0x34, 0x12, 0xE4, 0xE4, 0xE4, 0xE4});
    const std::vector<uint32_t> source = DecodeBlock(IMG_FORMAT_DXT3, dxt3.data());
    const std::vector<uint32_t> one =
        DecodeBlock(IMG_FORMAT_DXT1, Transcode(IMG_FORMAT_DXT1, IMG_FORMAT_DXT3, dxt3).data());
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(one[k] >> 24, 255u) << k;
        for (const uint32_t shift : {0u, 8u, 16u})
            EXPECT_NEAR(static_cast<int>(Ch(one[k], shift)), static_cast<int>(Ch(source[k], shift)), kRecoded) << k;
    }
    Bytes dxtl = dxt3;
    std::fill(dxtl.begin(), dxtl.begin() + 8, 0);
    dxtl[0] = 255;  // a0 = 255, every code 0
    const std::vector<uint32_t> oneL =
        DecodeBlock(IMG_FORMAT_DXT1, Transcode(IMG_FORMAT_DXT1, IMG_FORMAT_DXTL, dxtl).data());
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(oneL[k] >> 24, 255u) << k;
}

TEST(ImgDxtBltTest, TranscodersKeepingTheColour)
{
    std::mt19937 random(37);
    // "DXT3" and "DXT5" onto themselves: bytes 0-7 from the source, 8-15 kept.
    for (const ImgFormat format : {IMG_FORMAT_DXT3, IMG_FORMAT_DXT5}) {
        const Bytes src = RandomBytes(16, random);
        const Bytes dst = RandomBytes(16, random);
        const Bytes out = Transcode(format, format, src, IMG_BLT_PRESERVE_RGB, dst);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Bytes(src.begin(), src.begin() + 8));
        EXPECT_EQ(Bytes(out.begin() + 8, out.end()), Bytes(dst.begin() + 8, dst.end()));
    }
    // "DXTA" onto "DXT5": the block itself; onto "DXT3": its alphas in 4 bits.
    const Bytes alpha = RandomBytes(8, random);
    const Bytes dst = RandomBytes(16, random);
    const Bytes onto5 = Transcode(IMG_FORMAT_DXT5, IMG_FORMAT_DXTA, alpha, IMG_BLT_PRESERVE_RGB, dst);
    EXPECT_EQ(Bytes(onto5.begin(), onto5.begin() + 8), alpha);
    EXPECT_EQ(Bytes(onto5.begin() + 8, onto5.end()), Bytes(dst.begin() + 8, dst.end()));
    const Bytes onto3 = Transcode(IMG_FORMAT_DXT3, IMG_FORMAT_DXTA, alpha, IMG_BLT_PRESERVE_RGB, dst);
    EXPECT_EQ(Bytes(onto3.begin() + 8, onto3.end()), Bytes(dst.begin() + 8, dst.end()));
    const std::vector<uint32_t> a = DecodeBlock(IMG_FORMAT_DXTA, alpha.data());
    const std::vector<uint32_t> three = DecodeBlock(IMG_FORMAT_DXT3, onto3.data());
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(three[k] >> 24, 17 * (((a[k] >> 24) * 15 + 128) / 255));

    // "DXT1" onto "DXT1": both opaque, or both wholly transparent: untouched.
    const Bytes opaqueA = Hex({0x34, 0x12, 0x00, 0x10, 0x1B, 0x2C, 0x3D, 0x4E});
    const Bytes opaqueB = Hex({0xFF, 0xFF, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4});
    EXPECT_EQ(Transcode(IMG_FORMAT_DXT1, IMG_FORMAT_DXT1, opaqueA, IMG_BLT_PRESERVE_RGB, opaqueB), opaqueB);
    const Bytes clearA = Hex({0x00, 0x10, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF});
    const Bytes clearB = Hex({0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Transcode(IMG_FORMAT_DXT1, IMG_FORMAT_DXT1, clearA, IMG_BLT_PRESERVE_RGB, clearB), clearB);

    // Otherwise the destination's colours take the source's transparency: an
    // opaque four-colour source (whose index 3 is an opaque colour) makes
    // every pixel opaque; a three-colour source's index 3 makes holes.
    const Bytes holes = Hex({0x00, 0x10, 0x34, 0x12, 0x00, 0x00, 0x00, 0xC0});  // pixel 15 transparent
    const std::vector<uint32_t> before = DecodeBlock(IMG_FORMAT_DXT1, holes.data());
    const Bytes filled = Transcode(IMG_FORMAT_DXT1, IMG_FORMAT_DXT1, opaqueA, IMG_BLT_PRESERVE_RGB, holes);
    const std::vector<uint32_t> after = DecodeBlock(IMG_FORMAT_DXT1, filled.data());
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(after[k] >> 24, 255u) << k;
        for (const uint32_t shift : {0u, 8u, 16u})
            EXPECT_NEAR(static_cast<int>(Ch(after[k], shift)), static_cast<int>(Ch(before[k], shift)), kRecoded) << k;
    }
    const Bytes whiteAndBlack = Hex({0xFF, 0xFF, 0x00, 0x00, 0x44, 0x44, 0x44, 0x44});
    const Bytes cut = Transcode(IMG_FORMAT_DXT1, IMG_FORMAT_DXT1, holes, IMG_BLT_PRESERVE_RGB, whiteAndBlack);
    const std::vector<uint32_t> colours = DecodeBlock(IMG_FORMAT_DXT1, whiteAndBlack.data());
    const std::vector<uint32_t> cutOut = DecodeBlock(IMG_FORMAT_DXT1, cut.data());
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(cutOut[k] >> 24, k == 15 ? 0u : 255u) << k;
        if (k != 15) {
            for (const uint32_t shift : {0u, 8u, 16u})
                EXPECT_NEAR(static_cast<int>(Ch(cutOut[k], shift)), static_cast<int>(Ch(colours[k], shift)), kRecoded)
                    << k;
        }
    }
}

TEST(ImgDxtBltTest, TranscodersWalkTheLevel)
{
    // A 9x5 level is 3x2 blocks; pitches with padding on both sides.
    std::mt19937 random(38);
    const ImgSize size = {9, 5};
    const uint32_t srcPitch = 3 * 8 + 5;
    const uint32_t dstPitch = 3 * 16 + 7;
    const Bytes src = RandomBytes(srcPitch * 2, random);
    Bytes dst(dstPitch * 2, 0xCD);
    RunConverter(IMG_FORMAT_DXT3, IMG_FORMAT_DXT1, 0, dst.data(), dstPitch, src.data(), srcPitch, size);
    for (uint32_t j = 0; j < 2; ++j) {
        for (uint32_t i = 0; i < 3; ++i) {
            const Bytes one(src.begin() + j * srcPitch + i * 8, src.begin() + j * srcPitch + i * 8 + 8);
            const Bytes want = Transcode(IMG_FORMAT_DXT3, IMG_FORMAT_DXT1, one);
            EXPECT_EQ(Bytes(dst.begin() + j * dstPitch + i * 16, dst.begin() + j * dstPitch + i * 16 + 16), want);
        }
        EXPECT_EQ(Bytes(dst.begin() + j * dstPitch + 48, dst.begin() + (j + 1) * dstPitch), Bytes(7, 0xCD));
    }
}

}  // namespace
