// The block codec and its converters against libsquish, an independent DXT
// codec: decoding of random blocks, and encoding quality on a generated
// corpus (gradients, noise, edges, texture, alpha ramps and cut-outs).
//
// How libsquish differs by design, and so how results are compared:
// - it truncates the interpolated colours and alphas where we round, so
//   interpolated values may differ by 1; end colours, end alphas and
//   explicit alpha must be equal;
// - it shows a transparent three-colour index 3 as black where we keep the
//   middle colour, so such pixels are compared by alpha only;
// - behind an alpha block it reads every colour block in four-colour mode,
//   where we read c0 <= c1 as three-colour mode (entry 3 = entry 2), so for
//   those blocks only the end colours are compared.

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgDxtBlock.h"
#include "Engine/Img/Tests/ImgDxtCorpus.h"

namespace {

struct Kind {
    ImgFormat format;
    ImgDxtLayout layout;
    int squishFlags;
    uint32_t bytes;
};

const Kind kDxt1 = {IMG_FORMAT_DXT1, IMG_DXT_LAYOUT_COLOR, squish::kDxt1, 8};
const Kind kDxt3 = {IMG_FORMAT_DXT3, IMG_DXT_LAYOUT_EXPLICIT, squish::kDxt3, 16};
const Kind kDxt5 = {IMG_FORMAT_DXT5, IMG_DXT_LAYOUT_INTERP, squish::kDxt5, 16};

uint32_t Ch(uint32_t argb, uint32_t shift)
{
    return (argb >> shift) & 255;
}

// libsquish's RGBA bytes of ARGB pixels and back.
std::vector<uint8_t> ToRgba(const std::vector<uint32_t>& argb)
{
    std::vector<uint8_t> rgba(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgba[4 * i] = static_cast<uint8_t>(Ch(argb[i], 16));
        rgba[4 * i + 1] = static_cast<uint8_t>(Ch(argb[i], 8));
        rgba[4 * i + 2] = static_cast<uint8_t>(Ch(argb[i], 0));
        rgba[4 * i + 3] = static_cast<uint8_t>(Ch(argb[i], 24));
    }
    return rgba;
}

uint32_t FromRgba(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
}

// A random block of the kind: random bytes, with half of the colour blocks in
// each mode.
std::vector<uint8_t> RandomBlock(const Kind& kind, std::mt19937& random, bool fourColor)
{
    std::vector<uint8_t> block(kind.bytes);
    for (uint8_t& b : block)
        b = static_cast<uint8_t>(random());
    uint8_t* color = block.data() + kind.bytes - 8;
    uint32_t c0 = ImgDxtBlockLoad16(color);
    uint32_t c1 = ImgDxtBlockLoad16(color + 2);
    if ((c0 > c1) != fourColor && c0 != c1)
        ImgDxtBlockStore32(color, c1 | (c0 << 16));
    return block;
}

// Whether our decoded pixel agrees with libsquish's under the rules above.
void ExpectAgrees(const Kind& kind, const uint8_t* block, uint32_t k, uint32_t ours, uint32_t theirs)
{
    const uint8_t* color = block + kind.bytes - 8;
    const bool fourColor = ImgDxtBlockLoad16(color) > ImgDxtBlockLoad16(color + 2);
    const uint32_t index = (ImgDxtBlockIndices(color) >> (2 * k)) & 3;
    // Alpha.
    uint32_t alphaTolerance = 0;
    if (kind.layout == IMG_DXT_LAYOUT_INTERP) {
        uint64_t codes = 0;
        for (uint32_t b = 0; b < 6; ++b)
            codes |= static_cast<uint64_t>(block[2 + b]) << (8 * b);
        const uint32_t code = (codes >> (3 * k)) & 7;
        const bool exact = code < 2 || (block[0] <= block[1] && code >= 6);
        alphaTolerance = exact ? 0 : 1;
    }
    ASSERT_LE(std::abs(static_cast<int>(ours >> 24) - static_cast<int>(theirs >> 24)), static_cast<int>(alphaTolerance))
        << std::hex << "pixel " << k << " ours " << ours << " theirs " << theirs;
    // Colour.
    if (kind.layout == IMG_DXT_LAYOUT_COLOR && !fourColor && index == 3)
        return;  // transparent: compared by alpha only
    if (kind.layout != IMG_DXT_LAYOUT_COLOR && !fourColor && index >= 2)
        return;  // libsquish reads this colour block in four-colour mode
    const int tolerance = index < 2 ? 0 : 1;
    for (const uint32_t shift : {0u, 8u, 16u})
        ASSERT_LE(std::abs(static_cast<int>(Ch(ours, shift)) - static_cast<int>(Ch(theirs, shift))), tolerance)
            << std::hex << "pixel " << k << " ours " << ours << " theirs " << theirs;
}

TEST(ImgDxtSquishTest, RandomBlocksDecodeAlike)
{
    std::mt19937 random(21);
    for (const Kind& kind : {kDxt1, kDxt3, kDxt5}) {
        const ImgBltConverter* decoder = ImgBltFind(IMG_FORMAT_ARGB_8888, kind.format, 0);
        ASSERT_NE(decoder, nullptr);
        for (int round = 0; round < 4000; ++round) {
            const std::vector<uint8_t> block = RandomBlock(kind, random, round % 2 == 0);
            uint8_t rgba[64];
            squish::Decompress(rgba, block.data(), kind.squishFlags);
            uint32_t codec[16];
            ImgDxtDecodeBlock(codec, block.data(), kind.layout, IMG_DXT_ALPHA_STRAIGHT);
            uint32_t converted[16];
            const ImgSize size = {4, 4};
            decoder->Convert(reinterpret_cast<uint8_t*>(converted), nullptr, nullptr, 16, block.data(), nullptr,
                             kind.bytes, &size);
            for (uint32_t k = 0; k < 16; ++k) {
                ASSERT_EQ(codec[k], converted[k]) << kind.format << " round " << round << " pixel " << k;
                ExpectAgrees(kind, block.data(), k, codec[k], FromRgba(rgba + 4 * k));
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

TEST(ImgDxtSquishTest, OtherAlphaModesFollowFromTheStraightDecoding)
{
    // libsquish has no premultiplied, brightness or alpha-only formats; each
    // of ours is the straight decoding (checked above) with its rule applied.
    std::mt19937 random(22);
    for (int round = 0; round < 3000; ++round) {
        const std::vector<uint8_t> block = RandomBlock(round % 2 ? kDxt3 : kDxt5, random, round % 4 < 2);
        const ImgDxtLayout layout = round % 2 ? IMG_DXT_LAYOUT_EXPLICIT : IMG_DXT_LAYOUT_INTERP;
        uint32_t straight[16];
        uint32_t premultiplied[16];
        uint32_t brightness[16];
        uint32_t alphaOnly[16];
        ImgDxtDecodeBlock(straight, block.data(), layout, IMG_DXT_ALPHA_STRAIGHT);
        ImgDxtDecodeBlock(premultiplied, block.data(), layout, IMG_DXT_ALPHA_PREMULTIPLIED);
        ImgDxtDecodeBlock(brightness, block.data(), layout, IMG_DXT_ALPHA_MAX_CHANNEL);
        ImgDxtDecodeBlock(alphaOnly, block.data(), layout, IMG_DXT_ALPHA_ONLY);
        for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t a = straight[k] >> 24;
            for (const uint32_t shift : {0u, 8u, 16u}) {
                const uint32_t c = Ch(straight[k], shift);
                const uint32_t divided = a ? std::min(255u, (c * 255 + a / 2) / a) : c;
                ASSERT_EQ(Ch(premultiplied[k], shift), divided);
                ASSERT_EQ(Ch(brightness[k], shift), (c * a + 128) / 255);
            }
            ASSERT_EQ(premultiplied[k] >> 24, a);
            ASSERT_EQ(brightness[k] >> 24, 255u);
            ASSERT_EQ(alphaOnly[k], a << 24);
        }
    }
}

// ---- Encoding quality --------------------------------------------------------

// A plain reference encoder: the end colours are the corners of the block's
// colour bounding box, each pixel takes the nearest of the four colours (RGB
// distance); alpha blocks take the minimum and maximum alpha (eight values).
std::vector<uint8_t> EncodeMinMax(const std::vector<uint32_t>& image, uint32_t side, const Kind& kind)
{
    std::vector<uint8_t> out;
    for (uint32_t by = 0; by < side; by += 4) {
        for (uint32_t bx = 0; bx < side; bx += 4) {
            uint32_t px[16];
            for (uint32_t k = 0; k < 16; ++k)
                px[k] = image[static_cast<size_t>(by + k / 4) * side + bx + k % 4];
            uint8_t block[16] = {};
            uint8_t* color = block + kind.bytes - 8;
            if (kind.layout == IMG_DXT_LAYOUT_EXPLICIT) {
                uint32_t words[2];
                ImgDxtEncodeExplicitAlpha(words, px);
                ImgDxtBlockStore32(block, words[0]);
                ImgDxtBlockStore32(block + 4, words[1]);
            } else if (kind.layout == IMG_DXT_LAYOUT_INTERP) {
                uint32_t lo = 255;
                uint32_t hi = 0;
                for (const uint32_t p : px) {
                    lo = std::min(lo, p >> 24);
                    hi = std::max(hi, p >> 24);
                }
                uint32_t values[8];
                ImgDxtBlockAlphaValues(values, hi, lo);
                uint64_t codes = 0;
                for (uint32_t k = 0; k < 16; ++k) {
                    uint32_t best = 0;
                    for (uint32_t i = 1; i < 8; ++i) {
                        if (std::abs(static_cast<int>(values[i]) - static_cast<int>(px[k] >> 24)) <
                            std::abs(static_cast<int>(values[best]) - static_cast<int>(px[k] >> 24)))
                            best = i;
                    }
                    codes |= static_cast<uint64_t>(best) << (3 * k);
                }
                block[0] = static_cast<uint8_t>(hi);
                block[1] = static_cast<uint8_t>(lo);
                for (uint32_t b = 0; b < 6; ++b)
                    block[2 + b] = static_cast<uint8_t>(codes >> (8 * b));
            }
            uint32_t lo = 0xFFFFFF;
            uint32_t hi = 0;
            for (const uint32_t shift : {0u, 8u, 16u}) {
                uint32_t cmin = 255;
                uint32_t cmax = 0;
                for (const uint32_t p : px) {
                    cmin = std::min(cmin, Ch(p, shift));
                    cmax = std::max(cmax, Ch(p, shift));
                }
                lo = (lo & ~(255u << shift)) | (cmin << shift);
                hi = (hi & ~(255u << shift)) | (cmax << shift);
            }
            uint32_t c0 = ImgDxtBlockReduce565(hi);
            uint32_t c1 = ImgDxtBlockReduce565(lo);
            if (c0 < c1)
                std::swap(c0, c1);
            uint32_t palette[4];
            ImgDxtBlockStore32(color, c0 | (c1 << 16));
            ImgDxtBlockColors(palette, color);
            uint32_t indices = 0;
            for (uint32_t k = 0; k < 16; ++k) {
                uint32_t best = 0;
                int bestDistance = 1 << 30;
                for (uint32_t e = 0; e < (c0 > c1 ? 4u : 3u); ++e) {
                    int d = 0;
                    for (const uint32_t shift : {0u, 8u, 16u}) {
                        const int diff = static_cast<int>(Ch(px[k], shift)) - static_cast<int>(Ch(palette[e], shift));
                        d += diff * diff;
                    }
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = e;
                    }
                }
                indices |= best << (2 * k);
            }
            ImgDxtBlockStore32(color + 4, indices);
            out.insert(out.end(), block, block + kind.bytes);
        }
    }
    return out;
}

std::vector<uint8_t> EncodeOurs(const std::vector<uint32_t>& image, uint32_t side, const Kind& kind)
{
    std::vector<uint8_t> out(static_cast<size_t>(side / 4) * (side / 4) * kind.bytes);
    uint8_t* dst[1] = {out.data()};
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(image.data())};
    const ImgSize size = {side, side};
    uint32_t result = 0;
    ImgBlt(dst, nullptr, kind.format, nullptr, src, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &size, 1, 0, &result);
    EXPECT_EQ(result, IMG_BLT_DIRECT);
    return out;
}

std::vector<uint8_t> EncodeSquish(const std::vector<uint32_t>& image, uint32_t side, const Kind& kind, int fit)
{
    std::vector<uint8_t> out(static_cast<size_t>(squish::GetStorageRequirements(side, side, kind.squishFlags)));
    const std::vector<uint8_t> rgba = ToRgba(image);
    squish::CompressImage(rgba.data(), side, side, out.data(), kind.squishFlags | fit);
    return out;
}

// Every encoding is decoded by our converter, so all are seen as the program
// shows them.
std::vector<uint32_t> DecodeOurs(const std::vector<uint8_t>& blocks, uint32_t side, const Kind& kind)
{
    std::vector<uint32_t> image(static_cast<size_t>(side) * side);
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(image.data())};
    const uint8_t* src[1] = {blocks.data()};
    const ImgSize size = {side, side};
    ImgBlt(dst, nullptr, IMG_FORMAT_ARGB_8888, nullptr, src, nullptr, kind.format, nullptr, &size, 1, 0, nullptr);
    return image;
}

struct Quality {
    double ours;
    double cluster;
    double range;
    double minMax;
};

Quality Measure(const std::vector<uint32_t>& image, uint32_t side, const Kind& kind, bool withAlpha)
{
    const auto rmse = [&](const std::vector<uint8_t>& blocks) {
        return ImgDxtRmse(image, DecodeOurs(blocks, side, kind), withAlpha);
    };
    return {rmse(EncodeOurs(image, side, kind)), rmse(EncodeSquish(image, side, kind, squish::kColourClusterFit)),
            rmse(EncodeSquish(image, side, kind, squish::kColourRangeFit)), rmse(EncodeMinMax(image, side, kind))};
}

TEST(ImgDxtSquishTest, EncodingQualityOnTheCorpus)
{
    // Our fit optimises a luma-weighted distance, libsquish's cluster fit the
    // plain RGB error that RMSE measures, so ours is allowed to trail it a
    // little on this measure; it must beat the min/max-endpoint encoder.
    constexpr uint32_t kSide = 256;
    constexpr double kClusterRatio = 1.12;  // measured: 1.107 (DXT1), 1.105 (DXT3, DXT5)
    struct Case {
        const Kind* kind;
        bool withAlpha;
        const char* name;
    };
    const Case cases[] = {{&kDxt1, false, "DXT1"}, {&kDxt3, true, "DXT3"}, {&kDxt5, true, "DXT5"}};
    for (const Case& c : cases) {
        const std::vector<uint32_t> image = ImgDxtCorpus(kSide, c.withAlpha);
        const Quality q = Measure(image, kSide, *c.kind, c.withAlpha);
        std::printf("%s RMSE: ours %.3f, cluster fit %.3f (ratio %.3f), range fit %.3f, min/max %.3f\n", c.name, q.ours,
                    q.cluster, q.ours / q.cluster, q.range, q.minMax);
        EXPECT_LE(q.ours, q.cluster * kClusterRatio) << c.name;
        EXPECT_LT(q.ours, q.minMax) << c.name;
    }
}

TEST(ImgDxtSquishTest, TransparentPixelsAgreeWithSquish)
{
    // "DXT1" with alpha: both encoders make exactly the pixels below 128
    // transparent, and our blocks decode in libsquish to the same alphas.
    constexpr uint32_t kSide = 128;
    const std::vector<uint32_t> image = ImgDxtCorpus(kSide, true, 5);
    const std::vector<uint8_t> ours = EncodeOurs(image, kSide, kDxt1);
    std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4);
    squish::DecompressImage(rgba.data(), kSide, kSide, ours.data(), squish::kDxt1);
    const std::vector<uint32_t> decoded = DecodeOurs(ours, kSide, kDxt1);
    for (size_t i = 0; i < image.size(); ++i) {
        const uint32_t want = (image[i] >> 24) < 128 ? 0 : 255;
        ASSERT_EQ(decoded[i] >> 24, want) << i;
        ASSERT_EQ(rgba[4 * i + 3], want) << i;
    }
}

}  // namespace
