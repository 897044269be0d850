// The block codec on its own: decoding vectors worked by hand, the
// interpolated and explicit alpha codes, the encoder's mode rules (transparent
// blocks, ordering of the end colours, equal end colours), the solid blocks,
// the Y'CbCr round trip over every colour, the alpha modes, and the
// assertions on programming errors.

#include "Engine/Img/ImgDxt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "Engine/Img/ImgDxtBlock.h"
#include "Engine/Img/Tests/ImgDxtCorpus.h"
#include "TestSupport/KvTest.h"

namespace {

struct Block {
    uint8_t bytes[16] = {};

    void Put16(uint32_t at, uint32_t v)
    {
        ImgDxtBlockStore32(bytes + at, (ImgDxtBlockLoad32(bytes + at) & 0xFFFF0000) | v);
    }
    void Put32(uint32_t at, uint32_t v) { ImgDxtBlockStore32(bytes + at, v); }
};

// A colour block (c0, c1, index word) at byte `at`.
void PutColor(Block* b, uint32_t at, uint32_t c0, uint32_t c1, uint32_t indices)
{
    b->Put32(at, c0 | (c1 << 16));
    b->Put32(at + 4, indices);
}

// An interpolated alpha block with end values a0, a1 and the 16 codes.
void PutInterp(Block* b, uint32_t a0, uint32_t a1, const uint32_t codes[16])
{
    uint64_t bits = 0;
    for (uint32_t k = 0; k < 16; ++k)
        bits |= static_cast<uint64_t>(codes[k]) << (3 * k);
    b->bytes[0] = static_cast<uint8_t>(a0);
    b->bytes[1] = static_cast<uint8_t>(a1);
    for (uint32_t i = 0; i < 6; ++i)
        b->bytes[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

std::vector<uint32_t> Decode(const Block& b, ImgDxtLayout layout, ImgDxtAlphaMode mode)
{
    std::vector<uint32_t> pixels(16, 0xDEADBEEF);
    ImgDxtDecodeBlock(pixels.data(), b.bytes, layout, mode);
    return pixels;
}

// Encodes a copy of the pixels; returns the words written.
std::vector<uint32_t> Encode(const std::vector<uint32_t>& pixels, ImgDxtLayout layout, ImgDxtAlphaMode mode)
{
    std::vector<uint32_t> work = pixels;
    uint32_t out[4] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
    uint32_t count = 99;
    ImgDxtEncodeBlock(out, &count, work.data(), layout, mode);
    EXPECT_LE(count, 4u);
    return std::vector<uint32_t>(out, out + (count <= 4 ? count : 0));
}

uint32_t Code(const uint32_t words[2], uint32_t k)
{
    const uint64_t bits = (static_cast<uint64_t>(words[1]) << 16) | (words[0] >> 16);
    return (bits >> (3 * k)) & 7;
}

uint32_t Ch(uint32_t argb, uint32_t shift)
{
    return (argb >> shift) & 255;
}

TEST(ImgDxtTest, ColorPaletteVectors)
{
    // Red over blue in four-colour mode: indices 0, 1, 2, 3 on pixels 0-3.
    Block b;
    PutColor(&b, 0, 0xF800, 0x001F, 0xE4);
    std::vector<uint32_t> p = Decode(b, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
    EXPECT_EQ(p[0], 0xFFFF0000u);
    EXPECT_EQ(p[1], 0xFF0000FFu);
    EXPECT_EQ(p[2], 0xFFAA0055u);
    EXPECT_EQ(p[3], 0xFF5500AAu);
    EXPECT_EQ(p[15], 0xFFFF0000u);

    // Swapped: three-colour mode; index 3 is the middle colour, transparent.
    PutColor(&b, 0, 0x001F, 0xF800, 0xE4);
    p = Decode(b, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
    EXPECT_EQ(p[2], 0xFF800080u);
    EXPECT_EQ(p[3], 0x00800080u);

    // Behind an alpha block the same index 3 is opaque: its alpha comes from
    // the alpha block (explicit 15 everywhere).
    Block e;
    e.Put32(0, 0xFFFFFFFF);
    e.Put32(4, 0xFFFFFFFF);
    PutColor(&e, 8, 0x1234, 0x1234, 0xFFFFFFFF);
    p = Decode(e, IMG_DXT_LAYOUT_EXPLICIT, IMG_DXT_ALPHA_STRAIGHT);
    EXPECT_EQ(p[7], 0xFF000000u | ImgDxtBlockExpand565(0x1234));
    PutColor(&b, 0, 0x1234, 0x1234, 0xFFFFFFFF);
    EXPECT_EQ(Decode(b, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT)[7], ImgDxtBlockExpand565(0x1234));
}

TEST(ImgDxtTest, InterpolatedAlphaValues)
{
    const uint32_t codes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        uint32_t a0, a1;
        uint32_t values[8];
    };
    const Case cases[] = {
        {255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
    };
    for (const Case& c : cases) {
        Block b;
        PutInterp(&b, c.a0, c.a1, codes);
        const std::vector<uint32_t> p = Decode(b, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_STRAIGHT);
        for (uint32_t k = 0; k < 8; ++k)
            EXPECT_EQ(p[k] >> 24, c.values[k]) << c.a0 << "," << c.a1 << " code " << k;
    }
}

TEST(ImgDxtTest, AlphaModesOnDecoding)
{
    // Premultiplied: green 64 under explicit alpha 8 (136) becomes
    // (64 x 255 + 68) / 136 = 120. Green 30 and 9 (widened 121 and 36) mix
    // to 64 at index 3 of four-colour mode; red and blue stay 0.
    Block b;
    b.Put32(0, 0x88888888);
    b.Put32(4, 0x88888888);
    PutColor(&b, 8, 30 << 5, 9 << 5, 0xFFFFFFFF);
    EXPECT_EQ(Decode(b, IMG_DXT_LAYOUT_EXPLICIT, IMG_DXT_ALPHA_STRAIGHT)[0], 0x88004000u);
    EXPECT_EQ(Decode(b, IMG_DXT_LAYOUT_EXPLICIT, IMG_DXT_ALPHA_PREMULTIPLIED)[0], 0x88007800u);
    // Alpha 0 leaves the colour as it is.
    b.Put32(0, 0);
    EXPECT_EQ(Decode(b, IMG_DXT_LAYOUT_EXPLICIT, IMG_DXT_ALPHA_PREMULTIPLIED)[0], 0x00004000u);

    // Max channel ("DXTL"): white at brightness 128 is 0xFF808080.
    const uint32_t zeros[16] = {};
    Block l;
    PutInterp(&l, 128, 0, zeros);
    PutColor(&l, 8, 0xFFFF, 0x0000, 0);
    EXPECT_EQ(Decode(l, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_MAX_CHANNEL)[5], 0xFF808080u);

    // Alpha only ("DXTA"): colour 0 whatever bytes follow the alpha block.
    PutInterp(&l, 77, 0, zeros);
    PutColor(&l, 8, 0xFFFF, 0xFFFF, 0x12345678);
    for (const uint32_t p : Decode(l, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_ONLY))
        EXPECT_EQ(p, 77u << 24);
}

TEST(ImgDxtTest, InterpolatedAlphaEncoding)
{
    // Alphas {10, 20}: eight-value mode, a0 = 20, a1 = 10, exact.
    std::vector<uint32_t> pixels(16);
    for (uint32_t k = 0; k < 16; ++k)
        pixels[k] = (k % 3 ? 10u : 20u) << 24;
    uint32_t words[2];
    ImgDxtEncodeInterpAlpha(words, pixels.data());
    EXPECT_EQ(words[0] & 0xFFFF, 20u | (10u << 8));
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(Code(words, k), k % 3 ? 1u : 0u);

    // Only 0 and 255: six-value mode (254, 255) with codes 6 and 7.
    for (uint32_t k = 0; k < 16; ++k)
        pixels[k] = (k & 1) ? 0xFF000000 : 0;
    ImgDxtEncodeInterpAlpha(words, pixels.data());
    EXPECT_EQ(words[0] & 0xFFFF, 254u | (255u << 8));
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(Code(words, k), (k & 1) ? 7u : 6u);

    // Random alphas: every decoded alpha lies within half a step of the mode's
    // spacing (plus rounding) of its source; 0 and 255 stay exact in six-value
    // mode. Mode choice and endpoints are checked against the rules.
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        const uint32_t lo = random() % 256;
        const uint32_t hi = lo + random() % (256 - lo);
        for (uint32_t k = 0; k < 16; ++k) {
            uint32_t a = lo + random() % (hi - lo + 1);
            if (random() % 8 == 0)
                a = random() % 2 ? 0 : 255;
            pixels[k] = a << 24;
        }
        ImgDxtEncodeInterpAlpha(words, pixels.data());
        uint8_t bytes[8];
        ImgDxtBlockStore32(bytes, words[0]);
        ImgDxtBlockStore32(bytes + 4, words[1]);
        uint32_t decoded[16];
        ImgDxtBlockInterpAlphas(decoded, bytes);
        const uint32_t a0 = bytes[0];
        const uint32_t a1 = bytes[1];
        const uint32_t spacing = a0 > a1 ? (a0 - a1 + 6) / 7 : (a1 - a0 + 4) / 5;
        for (uint32_t k = 0; k < 16; ++k) {
            const int32_t a = static_cast<int32_t>(pixels[k] >> 24);
            const int32_t d = static_cast<int32_t>(decoded[k]);
            if (a0 <= a1 && (a == 0 || a == 255)) {
                ASSERT_EQ(d, a);
                continue;
            }
            ASSERT_LE(static_cast<uint32_t>(std::abs(a - d)), spacing / 2 + 1) << a << " " << a0 << "," << a1;
        }
    }
}

TEST(ImgDxtTest, ExplicitAlpha)
{
    std::vector<uint32_t> pixels(16);
    for (uint32_t k = 0; k < 16; ++k)
        pixels[k] = (k * 17) << 24 | 0x123456;
    // Values 7 and 8 sit on each side of the rounding: (a 15 + 128) / 255.
    pixels[14] = 8u << 24;  // 0
    pixels[15] = 9u << 24;  // 1 (the 4-bit value, expanded 17)
    uint32_t words[2];
    ImgDxtEncodeExplicitAlpha(words, pixels.data());
    EXPECT_EQ(words[0], 0x76543210u);
    EXPECT_EQ(words[1], 0x10DCBA98u);
    ImgDxtDecodeExplicitAlpha(pixels.data(), words);
    EXPECT_EQ(pixels[3], 0x33123456u);
    EXPECT_EQ(pixels[14], 0x00000000u);
    EXPECT_EQ(pixels[15], 0x11000000u);
}

TEST(ImgDxtTest, TransparentColorBlocks)
{
    // All alphas below 128: c0 = c - 1, c1 = c for pixel 0's colour, every
    // index 3; black gives (0, 1).
    const uint32_t colors[] = {0x7F102030, 0x00000000, 0x10FFFFFF, 0x00000800};
    for (const uint32_t c : colors) {
        std::vector<uint32_t> pixels(16, c);
        pixels[9] = 0x7FFFFFFF;
        const std::vector<uint32_t> w = Encode(pixels, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
        ASSERT_EQ(w.size(), 2u);
        const uint32_t q = ImgDxtBlockReduce565(c);
        EXPECT_EQ(w[0] & 0xFFFF, q ? q - 1 : 0u);
        EXPECT_EQ(w[0] >> 16, q ? q : 1u);
        EXPECT_EQ(w[1], 0xFFFFFFFFu);
    }

    // Some transparent pixels: three-colour mode with index 3 exactly there;
    // none: four-colour mode (or equal ends with every index 0).
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint32_t> pixels(16);
        const uint32_t base = random();
        for (uint32_t& p : pixels)
            p = round % 3 == 0 ? random() : (base + (random() & 0x0F1F0F)) ^ (random() & 0x80000000);
        if (round % 2)
            for (uint32_t& p : pixels)
                p |= 0x80000000;
        const std::vector<uint32_t> w = Encode(pixels, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
        const uint32_t c0 = w[0] & 0xFFFF;
        const uint32_t c1 = w[0] >> 16;
        bool anyTransparent = false;
        for (const uint32_t p : pixels)
            anyTransparent |= (p >> 24) < 128;
        if (anyTransparent) {
            ASSERT_LE(c0, c1) << round;
            for (uint32_t k = 0; k < 16; ++k)
                ASSERT_EQ(((w[1] >> (2 * k)) & 3) == 3, (pixels[k] >> 24) < 128) << round << " pixel " << k;
        } else if (c0 == c1) {
            ASSERT_EQ(w[1], 0u);
        } else {
            ASSERT_GT(c0, c1);
        }
    }
}

TEST(ImgDxtTest, SingleColorNeverHasEqualEnds)
{
    // Every colour with each channel in steps of 9, as one solid block: the
    // ends are split (c1's blue raised, or c0's lowered when c1's blue is 31)
    // and the block decodes within one 5-bit step of every channel (the fit
    // weighs luma, so blue may be the channel that gives way).
    for (uint32_t r = 0; r < 256; r += 9) {
        for (uint32_t g = 0; g < 256; g += 9) {
            for (uint32_t b = 0; b < 256; b += 9) {
                const uint32_t c = 0xFF000000 | (r << 16) | (g << 8) | b;
                const std::vector<uint32_t> pixels(16, c);
                const std::vector<uint32_t> w = Encode(pixels, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
                ASSERT_NE(w[0] & 0xFFFF, w[0] >> 16) << std::hex << c;
                Block block;
                PutColor(&block, 0, w[0] & 0xFFFF, w[0] >> 16, w[1]);
                const uint32_t d = Decode(block, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT)[0];
                for (const uint32_t shift : {0u, 8u, 16u})
                    ASSERT_LE(std::abs(static_cast<int>(Ch(d, shift)) - static_cast<int>(Ch(c, shift))), 8)
                        << std::hex << c << " -> " << d;
            }
        }
    }
    // Black and white fit to equal ends: black's c1 takes blue 1 (and the
    // pair is ordered (1, 0)), white's c0 gives way at blue 31.
    EXPECT_EQ(Encode(std::vector<uint32_t>(16, 0xFF000000), IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT),
              (std::vector<uint32_t>{0x00000001, 0x55555555}));
    EXPECT_EQ(Encode(std::vector<uint32_t>(16, 0xFFFFFFFF), IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT)[0],
              0xFFFEFFFFu);
}

TEST(ImgDxtTest, SolidBlocks)
{
    uint32_t out[2];
    // White without three-colour mode: (0xFFFF, 0xFFFE), every index 0.
    ImgDxtEncodeSolidColor(out, 0x00FFFFFF, false);
    EXPECT_EQ(out[0], 0xFFFEFFFFu);
    EXPECT_EQ(out[1], 0u);
    // With it: equal ends, index 2 (the midpoint, which is the colour).
    ImgDxtEncodeSolidColor(out, 0x12FFFFFF, true);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xAAAAAAAAu);

    ImgDxtEncodeSolidAlpha(out, 255);
    uint8_t bytes[8];
    ImgDxtBlockStore32(bytes, out[0]);
    ImgDxtBlockStore32(bytes + 4, out[1]);
    const uint8_t expected[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    for (uint32_t a = 0; a < 256; ++a) {
        ImgDxtEncodeSolidAlpha(out, a);
        ImgDxtBlockStore32(bytes, out[0]);
        ImgDxtBlockStore32(bytes + 4, out[1]);
        uint32_t alphas[16];
        ImgDxtBlockInterpAlphas(alphas, bytes);
        ASSERT_EQ(alphas[11], a);
    }

    // Every colour in steps of 3: both variants decode within 3 of each
    // channel, are ordered for their mode, and use one index throughout.
    for (uint32_t c = 0; c < 0x1000000; c += 0x030303 + (c & 1)) {
        for (const bool three : {false, true}) {
            ImgDxtEncodeSolidColor(out, c | 0x5A000000, three);
            const uint32_t c0 = out[0] & 0xFFFF;
            const uint32_t c1 = out[0] >> 16;
            // Four-colour mode needs c0 > c1; three-colour mode shows the
            // middle colour (index 2) on every pixel.
            if (!three) {
                ASSERT_GT(c0, c1) << std::hex << c;
            }
            if (c0 <= c1) {
                ASSERT_EQ(out[1], 0xAAAAAAAAu) << std::hex << c;
            }
            ASSERT_EQ(out[1], (out[1] & 3) * 0x55555555u);
            Block block;
            PutColor(&block, 0, c0, c1, out[1]);
            const uint32_t d = Decode(block, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT)[0];
            ASSERT_EQ(d >> 24, 255u) << std::hex << c;
            for (const uint32_t shift : {0u, 8u, 16u})
                ASSERT_LE(std::abs(static_cast<int>(Ch(d, shift)) - static_cast<int>(Ch(c, shift))), 3)
                    << std::hex << c << " -> " << d << (three ? " three" : " four");
        }
    }
}

TEST(ImgDxtTest, YccRoundTripOfEveryColour)
{
    // Eight slices of the colour cube in parallel; each reports the first
    // colour that comes back off by more than 1 in a channel (bit 31 set).
    constexpr uint32_t kSlices = 8;
    uint32_t failures[kSlices] = {};
    std::vector<std::thread> threads;
    for (uint32_t s = 0; s < kSlices; ++s) {
        threads.emplace_back([s, &failures] {
            const uint32_t end = (s + 1) << 21;
            for (uint32_t c = s << 21; c < end; ++c) {
                const uint32_t back = ImgDxtFromYcc(ImgDxtToYcc(c));
                // Per channel, back - c + 1 must lie in 0..2.
                const uint32_t r = (back >> 16) - (c >> 16) + 1;
                const uint32_t g = ((back >> 8) & 255) - ((c >> 8) & 255) + 1;
                const uint32_t b = (back & 255) - (c & 255) + 1;
                if (r > 2 || g > 2 || b > 2) {
                    failures[s] = c | 0x80000000;
                    return;
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const uint32_t f : failures)
        EXPECT_EQ(f, 0u) << std::hex << (f & 0xFFFFFF) << " -> " << ImgDxtFromYcc(ImgDxtToYcc(f & 0xFFFFFF));
    // Black and white are the ends of Y; grey has Cb = Cr = v + 0x7FFF80.
    EXPECT_EQ(ImgDxtToYcc(0xFFFFFF).y, 0xFFFFFFu);
    EXPECT_EQ(ImgDxtToYcc(0x404040).cb, 0x40u + 0x7FFF80u);
    EXPECT_EQ(ImgDxtToYcc(0x404040).cr, 0x40u + 0x7FFF80u);
    // Values outside the colour cube clamp.
    EXPECT_EQ(ImgDxtFromYcc({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}) & 0xFF00FF, 0xFF00FFu);
    EXPECT_EQ(ImgDxtFromYcc({0, 0x7FFF80, 0x7FFF80}), 0u);
}

TEST(ImgDxtTest, EncodedWordCounts)
{
    const std::vector<uint32_t> pixels(16, 0x80402010);
    struct Case {
        ImgDxtLayout layout;
        ImgDxtAlphaMode mode;
        size_t words;
    };
    const Case cases[] = {
        {IMG_DXT_LAYOUT_COLOR_ALL, IMG_DXT_ALPHA_STRAIGHT, 2}, {IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT, 2},
        {IMG_DXT_LAYOUT_EXPLICIT, IMG_DXT_ALPHA_STRAIGHT, 4},  {IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_PREMULTIPLIED, 4},
        {IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_MAX_CHANNEL, 4}, {IMG_DXT_LAYOUT_EXPLICIT, IMG_DXT_ALPHA_ONLY, 2},
        {IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_ONLY, 2},        {IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_ONLY, 0},
        {IMG_DXT_LAYOUT_COLOR_ALL, IMG_DXT_ALPHA_ONLY, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(pixels, c.layout, c.mode).size(), c.words) << c.layout << "/" << c.mode;
}

TEST(ImgDxtTest, AlphaModesOnEncoding)
{
    // Layout 0 with premultiplied alpha: the colours of all 16 pixels,
    // multiplied by their own alpha, go into one colour block, whatever the
    // alpha; alpha 0 pixels become black and still take part.
    std::vector<uint32_t> pixels(16);
    for (uint32_t k = 0; k < 16; ++k)
        pixels[k] = (k < 8 ? 0u : 0xFFu) << 24 | 0xFFFFFF;
    std::vector<uint32_t> w = Encode(pixels, IMG_DXT_LAYOUT_COLOR_ALL, IMG_DXT_ALPHA_PREMULTIPLIED);
    ASSERT_EQ(w.size(), 2u);
    Block b;
    PutColor(&b, 0, w[0] & 0xFFFF, w[0] >> 16, w[1]);
    std::vector<uint32_t> d = Decode(b, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
    EXPECT_EQ(d[0], 0xFF000000u);
    EXPECT_EQ(d[15], 0xFFFFFFFFu);

    // The encoder multiplies with (c a + 128) / 255 by the alpha the decoder
    // will see, and the decoder divides: grey 200 at alpha 136 (explicit 8)
    // comes back within the rounding of the two formulas.
    pixels.assign(16, 0x88C8C8C8);
    w = Encode(pixels, IMG_DXT_LAYOUT_EXPLICIT, IMG_DXT_ALPHA_PREMULTIPLIED);
    ASSERT_EQ(w.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        b.Put32(4 * i, w[i]);
    d = Decode(b, IMG_DXT_LAYOUT_EXPLICIT, IMG_DXT_ALPHA_PREMULTIPLIED);
    EXPECT_EQ(d[6] >> 24, 0x88u);
    EXPECT_NEAR(static_cast<int>(Ch(d[6], 8)), 200, 3);

    // Max channel: alpha holds max(R, G, B) and colour is divided by it, so
    // a dark but saturated colour keeps its hue.
    pixels.assign(16, 0x00300C18);
    w = Encode(pixels, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_MAX_CHANNEL);
    for (uint32_t i = 0; i < 4; ++i)
        b.Put32(4 * i, w[i]);
    EXPECT_EQ(b.bytes[0], 0x30);  // the brightness, coded exactly
    d = Decode(b, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_MAX_CHANNEL);
    EXPECT_EQ(d[0] >> 24, 255u);
    EXPECT_NEAR(static_cast<int>(Ch(d[0], 16)), 0x30, 1);
    EXPECT_NEAR(static_cast<int>(Ch(d[0], 8)), 0x0C, 1);
    EXPECT_NEAR(static_cast<int>(Ch(d[0], 0)), 0x18, 1);
    // Black has brightness 0 and stays black.
    pixels.assign(16, 0x7F000000);
    w = Encode(pixels, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_MAX_CHANNEL);
    for (uint32_t i = 0; i < 4; ++i)
        b.Put32(4 * i, w[i]);
    EXPECT_EQ(Decode(b, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_MAX_CHANNEL)[3], 0xFF000000u);

    // The pixels are working storage: premultiplied coding leaves the coded
    // alpha and the multiplied colour in them.
    uint32_t work[16];
    for (uint32_t& p : work)
        p = 0x80FF0000;
    uint32_t out[4];
    uint32_t count;
    ImgDxtEncodeBlock(out, &count, work, IMG_DXT_LAYOUT_EXPLICIT, IMG_DXT_ALPHA_PREMULTIPLIED);
    EXPECT_EQ(work[0], 0x88880000u);
}

TEST(ImgDxtTest, PaletteOrderAndRefinement)
{
    // A block whose pixels are the four entries of a four-colour palette
    // codes back to exactly those entries.
    ImgDxtPalette palette;
    ImgDxtBuildPalette(&palette, 0xF800, 0x001F, true);
    EXPECT_EQ(palette.argb[2], 0xAA0055u);
    std::vector<uint32_t> pixels(16);
    for (uint32_t k = 0; k < 16; ++k)
        pixels[k] = 0xFF000000 | palette.argb[(k * 7) % 4];
    uint32_t ends[2];
    uint32_t indices;
    ImgDxtEncodeColor(ends, &indices, pixels.data(), 0);
    Block b;
    PutColor(&b, 0, ends[0], ends[1], indices);
    EXPECT_EQ(Decode(b, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT), pixels);

    // Equal ends are allowed in either mode.
    ImgDxtBuildPalette(&palette, 0x1234, 0x1234, true);
    ImgDxtBuildPalette(&palette, 0x1234, 0x1234, false);
    EXPECT_EQ(palette.argb[3], ImgDxtBlockExpand565(0x1234));
}

TEST(ImgDxtTest, SameInputSameBytes)
{
    // Encoding is a function of its input: a block coded twice, or inside
    // another run, gives the same words.
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint32_t> pixels(16);
        for (uint32_t& p : pixels)
            p = random();
        for (const ImgDxtLayout layout : {IMG_DXT_LAYOUT_COLOR, IMG_DXT_LAYOUT_INTERP})
            ASSERT_EQ(Encode(pixels, layout, IMG_DXT_ALPHA_STRAIGHT), Encode(pixels, layout, IMG_DXT_ALPHA_STRAIGHT));
    }
}

TEST(ImgDxtTest, EveryBuildGivesTheSameBytes)
{
    // The corpus coded in every layout and alpha mode, hashed (FNV-1a). The
    // fit runs in double precision without contraction, so the debug,
    // sanitizer and optimised builds of both compilers give these bytes; a
    // change of the hash is a change of the encoder's output.
    constexpr uint32_t kSide = 128;
    const std::vector<uint32_t> image = ImgDxtCorpus(kSide, true, 9);
    uint64_t hash = 0xCBF29CE484222325;
    const auto mix = [&hash](uint32_t word) {
        for (uint32_t b = 0; b < 4; ++b) {
            hash ^= (word >> (8 * b)) & 255;
            hash *= 0x100000001B3;
        }
    };
    for (uint32_t by = 0; by < kSide; by += 4) {
        for (uint32_t bx = 0; bx < kSide; bx += 4) {
            std::vector<uint32_t> pixels(16);
            for (uint32_t k = 0; k < 16; ++k)
                pixels[k] = image[(by + k / 4) * kSide + bx + k % 4];
            for (uint32_t layout = 0; layout < 4; ++layout) {
                for (uint32_t mode = 0; mode < 4; ++mode) {
                    for (const uint32_t w :
                         Encode(pixels, static_cast<ImgDxtLayout>(layout), static_cast<ImgDxtAlphaMode>(mode)))
                        mix(w);
                }
            }
        }
    }
    EXPECT_EQ(hash, 0x2F4654C68E0C1200u);
}

TEST(ImgDxtTest, ProgrammingErrorsAssert)
{
    Block b;
    uint32_t pixels[16];
    KV_EXPECT_ASSERTS("ImgDxt\\.cpp", "layout == IMG_DXT_LAYOUT_COLOR.*",
                      ImgDxtDecodeBlock(pixels, b.bytes, IMG_DXT_LAYOUT_COLOR_ALL, IMG_DXT_ALPHA_STRAIGHT));
    KV_EXPECT_ASSERTS("ImgDxt\\.cpp", "layout == IMG_DXT_LAYOUT_COLOR.*",
                      ImgDxtDecodeBlock(pixels, b.bytes, static_cast<ImgDxtLayout>(4), IMG_DXT_ALPHA_STRAIGHT));
    uint32_t out[2];
    KV_EXPECT_ASSERTS("ImgDxt\\.cpp", "alpha < 256", ImgDxtEncodeSolidAlpha(out, 256));
    ImgDxtPalette palette;
    KV_EXPECT_ASSERTS("ImgDxt\\.cpp", "c0 == c1 \\|\\| \\(c0 > c1\\) == fourColor",
                      ImgDxtBuildPalette(&palette, 0x001F, 0xF800, true));
    KV_EXPECT_ASSERTS("ImgDxt\\.cpp", "c0 == c1 \\|\\| \\(c0 > c1\\) == fourColor",
                      ImgDxtBuildPalette(&palette, 0xF800, 0x001F, false));
}

}  // namespace
