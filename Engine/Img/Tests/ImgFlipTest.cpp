// Image flips: pixel formats against the mirrored coordinates, block formats
// against their own decoders (decoding a flipped image equals flipping the
// decoded image), the partial-block and "ARGB 8888" paths, the registry and
// the assertions of the block flippers.

#include "Engine/Img/ImgFlip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMem.h"
#include "TestSupport/KvTest.h"

namespace {

// Halves each side once per level and stops at 1, so 12x6 at level 3 gives 1x1 (12 >> 3 is 1, 6 >>
// 3 is 0, raised to 1).
ImgSize LevelSize(ImgSize size, uint32_t level)
{
    return {std::max(size.width >> level, 1u), std::max(size.height >> level, 1u)};
}

// An image of random bytes, one exactly sized buffer per level.
struct Image {
    ImgFormat format;
    ImgSize size;
    std::vector<std::vector<uint8_t>> levels;
    // Raw pointers into the buffers of `levels`, in the array form that ImgFlip takes. They hold
    // only while those buffers stay in place, so Link must run again after `levels` is rebuilt.
    std::vector<uint8_t*> table;

    // The same seed gives the same bytes, so a failing case can be repeated. The pointer table is
    // built last, once all levels exist.
    Image(ImgFormat f, ImgSize s, uint32_t levelCount, uint32_t seed) : format(f), size(s)
    {
        std::mt19937 random(seed);
        for (uint32_t i = 0; i < levelCount; ++i) {
            std::vector<uint8_t> level(ImgCalcLevelBytes(f, &s, i));
            for (uint8_t& b : level)
                b = static_cast<uint8_t>(random());
            levels.push_back(std::move(level));
        }
        Link();
    }
    // A copy owns copies of the levels.
    Image(const Image& other) : format(other.format), size(other.size), levels(other.levels) { Link(); }
    // A memberwise assignment would copy `table` too and leave it pointing into the other image's
    // buffers.
    Image& operator=(const Image&) = delete;
    void Link()
    {
        table.clear();
        for (auto& level : levels)
            table.push_back(level.data());
    }
    uint32_t Count() const { return static_cast<uint32_t>(levels.size()); }
    // Flips the whole chain in place, so a test that needs the old contents must copy them first.
    void Flip(uint32_t h, uint32_t v)
    {
        const ImgFlipDesc desc = {size.width, size.height, Count(), h, v};
        ImgFlip(table.data(), format, &desc);
    }
    // Level i as "ARGB 8888" pixels, decoded by the converters.
    std::vector<uint32_t> Decode(uint32_t i) const
    {
        // The converter gets the size of this level, not of the image, because it is handed the
        // level as an image of its own.
        const ImgSize s = LevelSize(size, i);
        std::vector<uint32_t> out(static_cast<size_t>(s.width) * s.height);
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
        const uint8_t* src = table[i];
        ImgBlt(&dst, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &src, nullptr, format, nullptr, &s, 1, 0, nullptr);
        return out;
    }
};

// Pixels of a w x h image (units of `bytes`) mirrored as asked.
std::vector<uint8_t> Mirror(const uint8_t* in, uint32_t w, uint32_t h, uint32_t bytes, uint32_t pitch, bool hz,
                            bool vt)
{
    // Starting from a copy keeps any bytes between the end of a row's pixels and the pitch as they
    // were; the loops below write pixels only.
    std::vector<uint8_t> out(in, in + static_cast<size_t>(pitch) * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Each target pixel looks up its source. With w = 5, column 0 reads column 4, and the
            // middle column 2 reads itself.
            const uint32_t sx = hz ? w - 1 - x : x;
            const uint32_t sy = vt ? h - 1 - y : y;
            std::memcpy(&out[y * pitch + x * bytes], &in[sy * pitch + sx * bytes], bytes);
        }
    }
    return out;
}

// Mirror for decoded pixels: four bytes each and rows without padding. The result is copied back
// into words so that it compares directly with Image::Decode.
std::vector<uint32_t> MirrorPixels(const std::vector<uint32_t>& in, ImgSize s, bool hz, bool vt)
{
    const std::vector<uint8_t> bytes =
        Mirror(reinterpret_cast<const uint8_t*>(in.data()), s.width, s.height, 4, s.width * 4, hz, vt);
    std::vector<uint32_t> out(in.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

struct Direction {
    uint32_t h, v;
};
// The three real flips. {0, 0} is left out because it has no flipper;
// NeitherDirectionChangesNothing covers it.
const Direction kDirections[] = {{1, 0}, {0, 1}, {1, 1}};

TEST(ImgFlipTest, RegistryHoldsTheTwentyFourFlippers)
{
    // Eight classes times three directions make the twenty-four flippers of the test's name.
    for (const uint32_t flipClass : {8u, 16u, 24u, 32u, 0u, 1u, 2u, 3u}) {
        for (const Direction d : kDirections) {
            const ImgFlipper* const flipper = ImgFlipFind(flipClass, d.h, d.v);
            ASSERT_NE(flipper, nullptr) << flipClass;
            EXPECT_EQ(flipper->flipClass, flipClass);
            EXPECT_EQ(flipper->horizontal, d.h);
            EXPECT_EQ(flipper->vertical, d.v);
        }
        // A lookup with neither direction finds nothing, so its result must not be called through
        // unchecked.
        EXPECT_EQ(ImgFlipFind(flipClass, 0, 0), nullptr);
    }
    EXPECT_EQ(ImgFlipFind(4, 1, 0), nullptr);
    // Pins exact hash values: 132 for (32, 1, 0) and 10 for (2, 1, 1). A change to the hash
    // function has to change these lines as well.
    EXPECT_EQ(ImgFlipKeyHash(32, 1, 0), (1u ^ 128u) ^ 5u);
    EXPECT_EQ(ImgFlipKeyHash(2, 1, 1), 2u ^ 8u);
}

TEST(ImgFlipTest, PixelFormatsMirror)
{
    // Odd sizes, so middle rows and columns are covered; whole chains.
    const ImgFormat formats[] = {IMG_FORMAT_L_8, IMG_FORMAT_P_8, IMG_FORMAT_RGB_565, IMG_FORMAT_RGB_888,
                                 IMG_FORMAT_ARGB_8888, IMG_FORMAT_R_32F};
    const ImgSize sizes[] = {{5, 3}, {4, 1}, {1, 7}, {6, 6}};
    for (const ImgFormat format : formats) {
        const uint32_t bytes = ImgFmtGetBitsPerPixel(format) / 8;
        for (const ImgSize size : sizes) {
            for (const Direction d : kDirections) {
                Image image(format, size, ImgCalcLevelCount(&size), format * 31 + size.width);
                // The flip works in place, so the expected result has to come from a copy taken
                // before it.
                const Image original = image;
                image.Flip(d.h, d.v);
                for (uint32_t i = 0; i < image.Count(); ++i) {
                    const ImgSize s = LevelSize(size, i);
                    // Each level is mirrored within its own size: 5x3 is followed by 2x1 and 1x1.
                    // Rows are tightly packed, hence a pitch of width times bytes.
                    EXPECT_EQ(image.levels[i], Mirror(original.levels[i].data(), s.width, s.height, bytes,
                                                      s.width * bytes, d.h, d.v))
                        << format << " " << size.width << "x" << size.height << " level " << i << " " << d.h << d.v;
                }
            }
        }
    }
}

TEST(ImgFlipTest, FiveByThreeRotatesByHalfATurn)
{
    uint8_t pixels[15];
    for (uint8_t i = 0; i < 15; ++i)
        pixels[i] = i;
    // The address of this one pointer serves as a level table with a single entry.
    uint8_t* level = pixels;
    const ImgFlipDesc desc = {5, 3, 1, 1, 1};
    ImgFlip(&level, IMG_FORMAT_L_8, &desc);
    // Pixel (x, y) has the value 5y + x and lands at (4 - x, 2 - y), whose index is 14 - (5y + x).
    for (uint8_t i = 0; i < 15; ++i)
        EXPECT_EQ(pixels[i], 14 - i);
}

TEST(ImgFlipTest, PitchPaddingIsUntouched)
{
    // 3x2 pixels of 16 bits in rows 8 bytes apart.
    uint16_t rows[2][4] = {{1, 2, 3, 0xAAAA}, {4, 5, 6, 0xBBBB}};
    const ImgSize size = {3, 2};
    // Calls the flipper directly because ImgFlipDesc, as filled in these tests, carries no pitch.
    // Three pixels use 6 of the 8 bytes in a row.
    ImgFlipFind(16, 1, 1)->Flip(reinterpret_cast<uint8_t*>(rows), &size, 8);
    const uint16_t expected[2][4] = {{6, 5, 4, 0xAAAA}, {3, 2, 1, 0xBBBB}};
    EXPECT_EQ(0, std::memcmp(rows, expected, sizeof rows));
}

TEST(ImgFlipTest, PaletteIsUntouched)
{
    const ImgSize size = {4, 2};
    uint32_t* palette = nullptr;
    uint8_t** block = ImgMemAlloc(IMG_FORMAT_P_8, &size, 1, &palette);
    ASSERT_NE(palette, nullptr);
    // Gives every entry a different value (entry 5 is 0x05050505), so exchanged or overwritten
    // entries would show.
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = i * 0x01010101u;
    for (uint8_t i = 0; i < 8; ++i)
        block[0][i] = i;
    const ImgFlipDesc desc = {4, 2, 1, 1, 0};
    ImgFlip(block, IMG_FORMAT_P_8, &desc);
    const uint8_t expected[8] = {3, 2, 1, 0, 7, 6, 5, 4};
    EXPECT_EQ(0, std::memcmp(block[0], expected, 8));
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(palette[i], i * 0x01010101u);
    MemFree(block);
}

TEST(ImgFlipTest, NeitherDirectionChangesNothing)
{
    for (const ImgFormat format : {IMG_FORMAT_ARGB_8888, IMG_FORMAT_DXT1, IMG_FORMAT_DXT5, IMG_FORMAT_DXTN}) {
        // The chain is 8x2, 4x1, 2x1 and 1x1. Comparing raw bytes rather than decoded pixels also
        // catches a needless decode and encode of the blocks.
        Image image(format, {8, 2}, 4, 3);
        const auto before = image.levels;
        image.Flip(0, 0);
        EXPECT_EQ(image.levels, before) << format;
    }
}

// Reverses the four 2-bit indices of an index row.
uint8_t MirrorRow(uint8_t row)
{
    // The leftmost pixel sits in the lowest two bits. 0xE4 holds the indices 0, 1, 2, 3 from left
    // to right and becomes 0x1B, which holds 3, 2, 1, 0.
    return static_cast<uint8_t>((row & 3) << 6 | (row & 0xC) << 2 | (row >> 2 & 0xC) | row >> 6);
}

TEST(ImgFlipTest, Dxt1TwelveByFourHorizontal)
{
    Image image(IMG_FORMAT_DXT1, {12, 4}, 1, 21);
    const std::vector<uint8_t> before = image.levels[0];
    image.Flip(1, 0);
    const std::vector<uint8_t>& after = image.levels[0];
    for (int b = 0; b < 3; ++b) {
        // Three blocks of 8 bytes change places end to end: block 0 comes from block 2, and the
        // middle one stays but still has its rows mirrored.
        const uint8_t* from = &before[(2 - b) * 8];
        const uint8_t* to = &after[b * 8];
        EXPECT_EQ(0, std::memcmp(to, from, 4)) << b;   // colours unchanged
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(to[4 + row], MirrorRow(from[4 + row])) << b << " " << row;
    }
}

TEST(ImgFlipTest, Dxt1OneBlockVertical)
{
    Image image(IMG_FORMAT_DXT1, {4, 4}, 1, 22);
    const std::vector<uint8_t> before = image.levels[0];
    image.Flip(0, 1);
    const uint8_t* after = image.table[0];
    EXPECT_EQ(0, std::memcmp(after, before.data(), 4));
    // The index rows are bytes 4 to 7, one per pixel row, so a vertical flip reverses their order
    // (byte 4 comes from byte 7) and leaves the bits within each alone.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(after[4 + row], before[7 - row]);
}

// DXTN is absent because it has no block flip; OddLevelsAndDxtnGoThroughArgb tests it.
const ImgFormat kBlockFormats[] = {IMG_FORMAT_DXT1, IMG_FORMAT_DXT2, IMG_FORMAT_DXT3, IMG_FORMAT_DXT4,
                                   IMG_FORMAT_DXT5, IMG_FORMAT_DXTA, IMG_FORMAT_DXTL};

TEST(ImgFlipTest, BlockFlipsMatchTheirDecoders)
{
    // Power-of-two sizes of 4 or more with whole chains: every level is
    // flipped in the blocks (whole or partial), so decoding the flipped image
    // gives exactly the flipped decoded image.
    const ImgSize sizes[] = {{4, 4}, {8, 8}, {16, 8}, {8, 16}, {16, 32}};
    for (const ImgFormat format : kBlockFormats) {
        for (const ImgSize size : sizes) {
            for (const Direction d : kDirections) {
                Image image(format, size, ImgCalcLevelCount(&size), format + size.width * 7 + size.height);
                const Image original = image;
                image.Flip(d.h, d.v);
                for (uint32_t i = 0; i < image.Count(); ++i) {
                    // Comparing decoded pixels makes one check serve every block layout, including
                    // the alpha indices that the byte-level tests here do not look at.
                    EXPECT_EQ(image.Decode(i), MirrorPixels(original.Decode(i), LevelSize(size, i), d.h, d.v))
                        << format << " " << size.width << "x" << size.height << " level " << i << " " << d.h << d.v;
                }
            }
        }
    }
}

TEST(ImgFlipTest, Dxt5PartialLevels)
{
    // 16x32 horizontally: 16x32, 8x16 and 4x8 whole, 2x4 inside one block
    // (columns 0 and 1 exchanged, end values kept), 1x2 and 1x1 unchanged.
    Image image(IMG_FORMAT_DXT5, {16, 32}, 6, 40);
    const Image original = image;
    image.Flip(1, 0);
    const std::vector<uint8_t>& small = image.levels[3];
    const std::vector<uint8_t>& was = original.levels[3];
    ASSERT_EQ(small.size(), 16u);
    EXPECT_EQ(small[0], was[0]);
    EXPECT_EQ(small[1], was[1]);
    EXPECT_EQ(0, std::memcmp(&small[8], &was[8], 4));
    for (int row = 0; row < 4; ++row) {
        const uint8_t in = was[12 + row];
        // Only the two valid columns, in the low four bits, change places; the high four bits
        // belong to columns outside the 2x4 level. For example 0xE4 becomes 0xE1.
        const uint8_t expected = static_cast<uint8_t>((in & 0xF0) | (in & 3) << 2 | (in >> 2 & 3));
        EXPECT_EQ(small[12 + row], expected) << row;
    }
    // Levels one pixel wide have no columns to exchange, so their bytes must be identical.
    EXPECT_EQ(image.levels[4], original.levels[4]);
    EXPECT_EQ(image.levels[5], original.levels[5]);
    // Guards against a flip that does nothing, which would pass the checks on unchanged bytes
    // above.
    EXPECT_NE(image.levels[0], original.levels[0]);
}

// The expected result of a flip through "ARGB 8888": every level decoded,
// mirrored and encoded again by the converters.
std::vector<std::vector<uint8_t>> ThroughArgb(const Image& image, bool hz, bool vt)
{
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t i = 0; i < image.Count(); ++i) {
        const ImgSize s = LevelSize(image.size, i);
        const std::vector<uint32_t> mirrored = MirrorPixels(image.Decode(i), s, hz, vt);
        std::vector<uint8_t> level(image.levels[i].size());
        uint8_t* dst = level.data();
        const uint8_t* src = reinterpret_cast<const uint8_t*>(mirrored.data());
        // Encoding to blocks loses detail, so the expected bytes can only come from the same
        // converter, not from the mirrored pixels alone.
        ImgBlt(&dst, nullptr, image.format, nullptr, &src, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &s, 1, 0, nullptr);
        out.push_back(std::move(level));
    }
    return out;
}

TEST(ImgFlipTest, OddLevelsAndDxtnGoThroughArgb)
{
    struct Case {
        ImgFormat format;
        ImgSize size;
        Direction d;
    };
    // Every level is expected to match the converters' bytes, even 3x1 and 1x1 in the 12x6 chain,
    // which would fit in a block. The route is therefore expected to hold for the whole chain, not
    // level by level.
    const Case cases[] = {
        {IMG_FORMAT_DXT1, {8, 2}, {0, 1}},    // 8x2, 4x1, 2x1, 1x1 all through ARGB
        {IMG_FORMAT_DXT3, {12, 6}, {1, 1}},   // 12x6 not whole vertically
        {IMG_FORMAT_DXTN, {8, 8}, {1, 1}},    // no block flip at all
        {IMG_FORMAT_DXTN, {16, 4}, {1, 0}},
    };
    for (const Case& c : cases) {
        Image image(c.format, c.size, ImgCalcLevelCount(&c.size), c.format);
        // Must run before the flip, since it decodes the image's current levels.
        const auto expected = ThroughArgb(image, c.d.h, c.d.v);
        image.Flip(c.d.h, c.d.v);
        EXPECT_EQ(image.levels, expected) << c.format << " " << c.size.width << "x" << c.size.height;
    }
}

TEST(ImgFlipTest, PartialBlockKeepsInvalidPixels)
{
    // DXTA 3x2 vertically: valid rows 0 and 1 exchange, rows 2-3 stay.
    uint8_t block[8] = {0x11, 0x22};
    uint64_t indices = 0;
    // Sixteen 3-bit indices fill 48 bits, the 6 bytes after the two end values. Pixel p gets p %
    // 8, so rows 0 and 1 hold 0-3 and 4-7 and an exchange is visible.
    for (uint32_t p = 0; p < 16; ++p)
        indices |= uint64_t{p % 8} << (3 * p);
    std::memcpy(block + 2, &indices, 6);
    const ImgSize size = {3, 2};
    ImgFlipPartialBlock(IMG_FLIP_CLASS_DXTA, block, &size, 0, 1);
    uint64_t out = 0;
    std::memcpy(&out, block + 2, 6);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            // Pixel (1, 0) must come from index 5, directly below it, while (3, 0) lies outside
            // the width of 3 and keeps its own index 3.
            const uint32_t from = (x < 3 && y < 2) ? 4 * (1 - y) + x : 4 * y + x;
            EXPECT_EQ((out >> (3 * (4 * y + x))) & 7, from % 8) << x << "," << y;
        }
    }
    EXPECT_EQ(block[0], 0x11);
    EXPECT_EQ(block[1], 0x22);
}

TEST(ImgFlipDeathTest, BlockFlipsNeedWholeBlocks)
{
    uint8_t blocks[64] = {};
    // The width is a whole block and only the height of 2 is not, so no check on the width can
    // fire in its place.
    const ImgSize tall = {4, 2};
    const ImgSize zero = {0, 2};
    KV_EXPECT_ASSERTS("ImgFlip\\.cpp", "\\(size->height & 3\\) == 0",
                      ImgFlipFind(IMG_FLIP_CLASS_DXT1, 0, 1)->Flip(blocks, &tall, 8));
    KV_EXPECT_ASSERTS("ImgFlip\\.cpp", "\\(size->height & 3\\) == 0",
                      ImgFlipFind(IMG_FLIP_CLASS_DXT45L, 1, 1)->Flip(blocks, &tall, 16));
    // A partial flip accepts sides below 4, but not an empty one.
    KV_EXPECT_ASSERTS("ImgFlip\\.cpp", "size->width != 0",
                      ImgFlipPartialBlock(IMG_FLIP_CLASS_DXT23, blocks, &zero, 1, 0));
}

}  // namespace
