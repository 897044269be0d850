// Rectangle blits across mip levels: which rectangles of which levels are
// converted from the source and which are rebuilt from the level above (the
// worked cases of same and different block sizes), that every copied
// rectangle equals ImgBlt of the source's level and every rebuilt one
// ImgMipBuild of the destination's level above, that nothing outside the
// rectangle changes, and the assertions on bad requests.

#include "Engine/Img/ImgBltStretch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMip.h"
#include "TestSupport/KvTest.h"

namespace {

// An image of one format with all its levels in separate buffers.
struct Image {
    ImgFormat format;
    ImgSize size;
    std::vector<std::vector<uint8_t>> levels;
    std::vector<uint8_t*> pointers;

    Image(ImgFormat f, uint32_t w, uint32_t h, uint32_t count, uint32_t seed) : format(f), size{w, h}
    {
        std::mt19937 random(seed);
        for (uint32_t i = 0; i < count; ++i) {
            levels.emplace_back(ImgCalcLevelBytes(f, &size, i));
            for (uint8_t& b : levels.back())
                b = static_cast<uint8_t>(random());
        }
        for (auto& l : levels)
            pointers.push_back(l.data());
    }
    ImgSize Level(uint32_t i) const { return {std::max(1u, size.width >> i), std::max(1u, size.height >> i)}; }
    uint32_t Pixel(uint32_t i, uint32_t x, uint32_t y) const
    {
        uint32_t v;
        std::memcpy(&v, &levels[i][(static_cast<size_t>(y) * Level(i).width + x) * 4], 4);
        return v;
    }
};

std::vector<ImgBltStretchStep> g_steps;

void Record(void*, const ImgBltStretchStep* step)
{
    g_steps.push_back(*step);
}

// The source's level i as "ARGB 8888".
std::vector<uint32_t> AsArgb(const Image& image, uint32_t i)
{
    const ImgSize size = image.Level(i);
    std::vector<uint32_t> out(static_cast<size_t>(size.width) * size.height);
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const uint8_t* src[1] = {image.levels[i].data()};
    ImgBlt(dst, nullptr, IMG_FORMAT_ARGB_8888, nullptr, src, nullptr, image.format, nullptr, &size, 1, 0, nullptr);
    return out;
}

// Runs the stretch with the trace on and checks every step against ImgBlt
// (copied) and ImgMipBuild (rebuilt) on the result. The destination is
// "ARGB 8888".
std::vector<ImgBltStretchStep> Stretch(Image& dst, const Image& src, ImgRect rect, uint32_t x, uint32_t y,
                                       uint32_t count)
{
    const Image before = dst;
    g_steps.clear();
    ImgBltStretchSetTrace(Record, nullptr);
    const ImgRect pos = {x, y, 0, 0};
    std::vector<const uint8_t*> from(src.pointers.begin(), src.pointers.end());
    uint32_t result = 0;
    ImgBltStretch(dst.pointers.data(), nullptr, dst.format, &pos, &dst.size, nullptr, from.data(), nullptr,
                  src.format, &rect, &src.size, nullptr, count, 0, &result);
    ImgBltStretchSetTrace(nullptr, nullptr);
    EXPECT_EQ(result, IMG_BLT_DIRECT);

    for (uint32_t i = 0; i < count; ++i) {
        const ImgSize size = dst.Level(i);
        std::vector<bool> touched(static_cast<size_t>(size.width) * size.height);
        std::vector<uint32_t> source;
        std::vector<uint32_t> filtered;
        if (i > 0) {
            std::vector<uint8_t> above = dst.levels[i - 1];
            std::vector<uint8_t> out(dst.levels[i].size());
            uint8_t* levels[2] = {above.data(), out.data()};
            const ImgSize upper = dst.Level(i - 1);
            ImgMipBuild(levels, dst.format, &upper, nullptr, 1, 2);
            filtered.resize(out.size() / 4);
            std::memcpy(filtered.data(), out.data(), out.size());
        }
        for (const ImgBltStretchStep& s : g_steps) {
            if (s.level != i)
                continue;
            if (s.copied && source.empty())
                source = AsArgb(src, i);
            ImgSize block;
            ImgFmtGetBlockSize(&block, src.format);
            for (uint32_t py = s.rect.y0; py < s.rect.y1; ++py) {
                for (uint32_t px = s.rect.x0; px < s.rect.x1; ++px) {
                    touched[static_cast<size_t>(py) * size.width + px] = true;
                    uint32_t expected;
                    if (s.copied) {
                        const uint32_t sx = s.srcX * block.width + (px - s.rect.x0);
                        const uint32_t sy = s.srcY * block.height + (py - s.rect.y0);
                        expected = source[static_cast<size_t>(sy) * src.Level(i).width + sx];
                    } else {
                        expected = filtered[static_cast<size_t>(py) * size.width + px];
                    }
                    EXPECT_EQ(dst.Pixel(i, px, py), expected) << "level " << i << " at " << px << ", " << py;
                }
            }
        }
        for (uint32_t py = 0; py < size.height; ++py) {
            for (uint32_t px = 0; px < size.width; ++px) {
                if (!touched[static_cast<size_t>(py) * size.width + px]) {
                    EXPECT_EQ(dst.Pixel(i, px, py), before.Pixel(i, px, py)) << "level " << i;
                }
            }
        }
    }
    return g_steps;
}

struct Expected {
    uint32_t level;
    bool copied;
    ImgRect rect;
};

void ExpectSteps(const std::vector<ImgBltStretchStep>& steps, const std::vector<Expected>& expected)
{
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].level, expected[i].level);
        EXPECT_EQ(steps[i].copied, expected[i].copied);
        EXPECT_EQ(steps[i].rect.x0, expected[i].rect.x0);
        EXPECT_EQ(steps[i].rect.y0, expected[i].rect.y0);
        EXPECT_EQ(steps[i].rect.x1, expected[i].rect.x1);
        EXPECT_EQ(steps[i].rect.y1, expected[i].rect.y1);
    }
}

TEST(ImgBltStretchTest, CopiesWhileInPhaseThenFilters)
{
    // 256x256, 64x64 from (0, 0) to (64, 64): levels 0-6 copied, 7 and 8
    // filtered (the destination start at half a pixel).
    Image dst(IMG_FORMAT_ARGB_8888, 256, 256, 9, 1);
    const Image src(IMG_FORMAT_ARGB_8888, 256, 256, 9, 2);
    std::vector<Expected> expected;
    for (uint32_t i = 0; i < 7; ++i)
        expected.push_back({i, true, {64u >> i, 64u >> i, 128u >> i, 128u >> i}});
    expected.push_back({7, false, {0, 0, 1, 1}});
    expected.push_back({8, false, {0, 0, 1, 1}});
    ExpectSteps(Stretch(dst, src, {0, 0, 64, 64}, 64, 64, 9), expected);
}

TEST(ImgBltStretchTest, EmptyInteriorAndSourcePhase)
{
    // 16x16, 4x4 to (4, 0): levels 0-2 copied, 3 and 4 filtered.
    Image dst(IMG_FORMAT_ARGB_8888, 16, 16, 5, 3);
    const Image src(IMG_FORMAT_ARGB_8888, 16, 16, 5, 4);
    ExpectSteps(Stretch(dst, src, {0, 0, 4, 4}, 4, 0, 5), {{0, true, {4, 0, 8, 4}},
                                                           {1, true, {2, 0, 4, 2}},
                                                           {2, true, {1, 0, 2, 1}},
                                                           {3, false, {0, 0, 1, 1}},
                                                           {4, false, {0, 0, 1, 1}}});
    // From source x = 2: levels 0 and 1 copied (source columns 2 and 1),
    // then the source start lies at half a pixel.
    Image dst2(IMG_FORMAT_ARGB_8888, 16, 16, 5, 5);
    const auto steps = Stretch(dst2, src, {2, 0, 6, 4}, 4, 0, 5);
    ExpectSteps(steps, {{0, true, {4, 0, 8, 4}},
                        {1, true, {2, 0, 4, 2}},
                        {2, false, {1, 0, 2, 1}},
                        {3, false, {0, 0, 1, 1}},
                        {4, false, {0, 0, 1, 1}}});
    EXPECT_EQ(steps[0].srcX, 2u);
    EXPECT_EQ(steps[1].srcX, 1u);
}

TEST(ImgBltStretchTest, BlockSourceCopiesWholeBlocksOnly)
{
    // "DXT1" x 8-24, y 0-16 into a 64x64 "ARGB 8888" at (4, 0), 7 levels:
    // levels 0 and 1 whole; level 2 copies columns 3-5 (from whole source
    // block 1) and rebuilds the left strip 1-3; from level 3 on filtered.
    Image dst(IMG_FORMAT_ARGB_8888, 64, 64, 7, 6);
    const Image src(IMG_FORMAT_DXT1, 64, 64, 7, 7);
    const auto steps = Stretch(dst, src, {8, 0, 24, 16}, 4, 0, 7);
    ExpectSteps(steps, {{0, true, {4, 0, 20, 16}},
                        {1, true, {2, 0, 10, 8}},
                        {2, true, {3, 0, 5, 4}},
                        {2, false, {1, 0, 3, 4}},
                        {3, false, {0, 0, 3, 2}},
                        {4, false, {0, 0, 2, 1}},
                        {5, false, {0, 0, 1, 1}},
                        {6, false, {0, 0, 1, 1}}});
    EXPECT_EQ(steps[2].srcX, 1u);
}

TEST(ImgBltStretchTest, SourceRectanglePastTheSourceIsClipped)
{
    // A 16x16 source read from x = 8 with a rectangle 40 wide: only 8
    // columns exist; a read past them would be caught by the sanitizer.
    Image dst(IMG_FORMAT_ARGB_8888, 64, 64, 3, 8);
    const Image src(IMG_FORMAT_ARGB_8888, 16, 16, 3, 9);
    const auto steps = Stretch(dst, src, {8, 0, 48, 40}, 0, 0, 3);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0].rect.x1, 8u);
    EXPECT_EQ(steps[0].rect.y1, 16u);
}

TEST(ImgBltStretchTest, BadRequestsAssert)
{
    Image dst(IMG_FORMAT_ARGB_8888, 16, 16, 1, 1);
    Image a8(IMG_FORMAT_A_8, 16, 16, 1, 1);
    Image rgb(IMG_FORMAT_RGB_565, 16, 16, 1, 1);
    const Image src(IMG_FORMAT_ARGB_8888, 16, 16, 1, 2);
    const uint8_t* from[1] = {src.pointers[0]};
    const ImgRect rect = {0, 0, 4, 4};
    const ImgRect atEnd = {16, 0, 0, 0};
    const ImgRect origin = {0, 0, 0, 0};
    KV_EXPECT_ASSERTS("ImgBltStretch\\.cpp", "Empty rectangle",
                      ImgBltStretch(dst.pointers.data(), nullptr, dst.format, &atEnd, &dst.size, nullptr, from,
                                    nullptr, src.format, &rect, &src.size, nullptr, 1, 0, nullptr));
    KV_EXPECT_ASSERTS("ImgBltStretch\\.cpp", ".*IMG_FMT_COLOR.*",
                      ImgBltStretch(a8.pointers.data(), nullptr, a8.format, &origin, &a8.size, nullptr, from, nullptr,
                                    src.format, &rect, &src.size, nullptr, 1, IMG_BLT_PRESERVE_RGB, nullptr));
    KV_EXPECT_ASSERTS("ImgBltStretch\\.cpp", ".*IMG_FMT_ALPHA.*",
                      ImgBltStretch(rgb.pointers.data(), nullptr, rgb.format, &origin, &rgb.size, nullptr, from,
                                    nullptr, src.format, &rect, &src.size, nullptr, 1, IMG_BLT_PRESERVE_ALPHA,
                                    nullptr));
    KV_EXPECT_ASSERTS("ImgBltStretch\\.cpp", ".*IMG_BLT_PRESERVE_RGB \\| IMG_BLT_PRESERVE_ALPHA.*",
                      ImgBltStretch(dst.pointers.data(), nullptr, dst.format, &origin, &dst.size, nullptr, from,
                                    nullptr, src.format, &rect, &src.size, nullptr, 1,
                                    IMG_BLT_PRESERVE_RGB | IMG_BLT_PRESERVE_ALPHA, nullptr));
    // A rectangle edge off the block grid of a block format.
    Image dxt(IMG_FORMAT_DXT1, 16, 16, 1, 3);
    const ImgRect off = {2, 0, 0, 0};
    KV_EXPECT_ASSERTS("ImgBltStretch\\.cpp", ".*dstBlock.width == 0.*",
                      ImgBltStretch(dxt.pointers.data(), nullptr, dxt.format, &off, &dxt.size, nullptr, from, nullptr,
                                    src.format, &rect, &src.size, nullptr, 1, 0, nullptr));
}

}  // namespace
