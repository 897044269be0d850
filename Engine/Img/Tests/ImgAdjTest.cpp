// Colour matrices and image adjustment: the builders against their
// definitions and a python3 matrix product, the fixed-point application
// against a python3 reference, every registered format under the identity,
// white/black offsets checked through the pixel converters, the DXT
// end-colour rules and the refused formats.

#include "Engine/Img/ImgAdj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgColorMatrix.h"
#include "Engine/Img/ImgDxt.h"
#include "TestSupport/KvTest.h"

namespace {

// Returns the whole text of the file at path. A file that cannot be opened gives an empty string
// here and no error, so a wrong path shows up only in the tests that use the script.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes two lower-case digits for each byte; digits has room for the two and the terminating
// zero. The tests compare this text directly with the words the script prints, so the case of the
// digits matters.
std::string Hex(const uint8_t* bytes, size_t n)
{
    std::string out;
    char digits[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        out += digits;
    }
    return out;
}

// Nine significant digits are enough to bring a float back unchanged, so the script works on the
// same values as the library. Each number starts with a space, which lets the result follow a
// command word or another list directly.
std::string Floats(const float* v, int n)
{
    std::string out;
    char text[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(text, sizeof text, " %.9g", v[i]);
        out += text;
    }
    return out;
}

ImgColorMatrix Identity()
{
    ImgColorMatrix m;
    ImgColorMatrixIdentity(&m);
    return m;
}

// Draws three rows of four: indices 3, 7 and 11 are the offsets, the other nine are coefficients.
// Offsets up to 300 either way go beyond the 0 to 255 range of a channel, so results are often
// clamped. The values depend on the order of draws, so an extra draw changes all later matrices.
ImgColorMatrix RandomMatrix(std::mt19937& random)
{
    std::uniform_real_distribution<float> coefficient(-2.0f, 2.0f);
    std::uniform_real_distribution<float> offset(-300.0f, 300.0f);
    ImgColorMatrix m;
    for (int i = 0; i < 12; ++i)
        m.m[i] = (i % 4 == 3) ? offset(random) : coefficient(random);
    return m;
}

// An image of random bytes with all its levels, one buffer per level sized
// exactly (so the sanitizer sees any access past a level).
struct Image {
    ImgFormat format;
    ImgSize size;
    // Owns the bytes. They are changed in place by Adjust through the pointers in table.
    std::vector<std::vector<uint8_t>> levels;
    // Points into the buffers of levels. Moving an Image keeps these pointers right, because a
    // moved vector hands over its buffer; that is what lets a std::vector<Image> grow. A copy
    // would still point at the bytes of the image it was copied from.
    std::vector<uint8_t*> table;

    // Sizes each level with ImgCalcLevelBytes and fills it from a generator seeded with seed, so
    // equal arguments give equal bytes and a test can choose its picture by number.
    Image(ImgFormat f, ImgSize s, uint32_t levelCount, uint32_t seed) : format(f), size(s)
    {
        std::mt19937 random(seed);
        for (uint32_t i = 0; i < levelCount; ++i) {
            std::vector<uint8_t> level(ImgCalcLevelBytes(f, &s, i));
            for (uint8_t& b : level)
                b = static_cast<uint8_t>(random());
            levels.push_back(std::move(level));
        }
        for (auto& level : levels)
            table.push_back(level.data());
    }
    uint32_t Count() const { return static_cast<uint32_t>(levels.size()); }
    void Adjust(const ImgColorMatrix& m) { ImgAdjust(table.data(), format, &size, Count(), &m); }
};

// Copying through memcpy works at any address, also inside a byte buffer with no alignment. The
// value is in the byte order of the machine: on a little-endian one the first byte is the low one,
// which the constants in the tests count on.
uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// ---- Matrices ----------------------------------------------------------------

TEST(ImgColorMatrixTest, IdentityBuilders)
{
    // Brightness 0 with contrast 1 gives the offset -128 + 128 + 0 = 0, and scaling by 1 changes
    // nothing. The comparison is by bytes, so the builders may leave neither a rounding error nor
    // a negative zero.
    ImgColorMatrix m = Identity();
    ImgColorMatrixBrightness(&m, 0.0f, 1.0f);
    ImgColorMatrixScale(&m, 1.0f, 1.0f, 1.0f);
    const ImgColorMatrix identity = Identity();
    EXPECT_EQ(0, std::memcmp(&m, &identity, sizeof m));

    ImgColorMatrix hsv = Identity();
    // Hue 0 with saturation and value 1 needs to come within 1e-5 of the identity, not to match
    // its bytes as the builders above must.
    ImgColorMatrixHsv(&hsv, 0.0f, 1.0f, 1.0f);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(hsv.m[i], Identity().m[i], 1e-5) << i;
}

TEST(ImgColorMatrixTest, BrightnessAndContrastFollowTheirDefinition)
{
    // new = c (v - 128) + 128 + 256 b, per row with its own brightness.
    ImgColorMatrix m = Identity();
    // With contrast 2 the first row gets the offset 2 x -128 + 128 + 256 x 0.25 = -64, so 100
    // becomes 200 - 64 = 136. The second row gets -256, so 100 becomes -56: the matrix itself does
    // not clamp, that is left to its application.
    ImgColorMatrixChannelBrightness(&m, 0.25f, -0.5f, 0.0f, 2.0f);
    const float blue[3] = {0.25f, -0.5f, 0.0f};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(m.m[row * 4 + col], row == col ? 2.0f : 0.0f);
        const float v = 100.0f;
        EXPECT_FLOAT_EQ(m.m[row * 4 + row] * v + m.m[row * 4 + 3], 2.0f * (v - 128.0f) + 128.0f + 256.0f * blue[row]);
    }
}

TEST(ImgColorMatrixTest, HsvKeepsGreysAndDesaturates)
{
    // Any hue rotation with value 1 keeps the grey axis; saturation 0 maps
    // every colour to its grey (the mean of its channels).
    ImgColorMatrix rotate = Identity();
    ImgColorMatrixHsv(&rotate, 1.3f, 0.7f, 1.0f);
    ImgColorMatrix grey = Identity();
    ImgColorMatrixHsv(&grey, 0.4f, 0.0f, 1.0f);
    const float colour[3] = {30.0f, 200.0f, 90.0f};
    for (int row = 0; row < 3; ++row) {
        const float* r = rotate.m + row * 4;
        // An equal value in all three channels must come out unchanged, which holds when the
        // coefficients of a row add up to 1 and its offset is 0. A saturation of 0.7 must not
        // disturb this either.
        EXPECT_NEAR(r[0] * 77 + r[1] * 77 + r[2] * 77 + r[3], 77.0f, 1e-3);
        const float* g = grey.m + row * 4;
        // The expected grey is the plain mean, 320 / 3 = 106.67, and not a weighted brightness.
        // Every row must give it, whatever the hue of 0.4 does.
        EXPECT_NEAR(g[0] * colour[0] + g[1] * colour[1] + g[2] * colour[2] + g[3], (30.0f + 200.0f + 90.0f) / 3, 1e-3);
    }
}

// Treats the 12 values as three rows of a 4x4 matrix, whose product the script works out on its
// own. All 20 cases go through one run of the script: the inputs are gathered first and the
// results kept in the same order.
TEST(ImgColorMatrixTest, ConcatIsTheHomogeneousProduct)
{
    std::mt19937 random(7);
    const std::string script = ReadFile(std::string(KV_TEST_DATA) + "/color_matrix.py");
    std::string input;
    std::vector<ImgColorMatrix> results;
    for (int i = 0; i < 20; ++i) {
        const ImgColorMatrix t = RandomMatrix(random);
        ImgColorMatrix m = RandomMatrix(random);
        // The line has to be built before the call below, because ImgColorMatrixConcat writes its
        // result over m.
        input += "concat" + Floats(t.m, 12) + Floats(m.m, 12) + "\n";
        ImgColorMatrixConcat(&t, &m);
        results.push_back(m);
    }
    std::istringstream out(KvRunPython(script, input));
    // Reads 12 numbers for each matrix; too few of them end the test here. The tolerance grows
    // with the value, as products with offsets near 300 carry larger float errors than those of
    // the coefficients: it is 1e-4 near 0 and about 0.06 at 600.
    for (const ImgColorMatrix& m : results) {
        for (int k = 0; k < 12; ++k) {
            double expected = 0;
            ASSERT_TRUE(out >> expected);
            EXPECT_NEAR(m.m[k], expected, 1e-4 * (1 + std::fabs(expected)));
        }
    }
    // The transform may be the matrix itself.
    ImgColorMatrix s = Identity();
    // Squaring the scales 2, 3 and 4 must give 4, 9 and 16. If the product were written into the
    // matrix while its old values were still being read, later sums would use the new ones.
    ImgColorMatrixScale(&s, 2.0f, 3.0f, 4.0f);
    ImgColorMatrixConcat(&s, &s);
    EXPECT_EQ(s.m[0], 4.0f);
    EXPECT_EQ(s.m[5], 9.0f);
    EXPECT_EQ(s.m[10], 16.0f);
}

// ---- Fixed point and the channel transform ----------------------------------

TEST(ImgAdjTest, FixedPointTruncates)
{
    // Coefficients are held as 16.16 fixed point: 0.1 x 65536 = 6553.6 is cut to 6553 and 1.0 is
    // 65536. Values out of range stop at the ends of int32_t and NaN becomes 0. The value -0.5 is
    // exactly -32768, so it does not settle how negative fractions are cut.
    ImgColorMatrix m = Identity();
    m.m[0] = 0.1f;
    m.m[1] = -0.5f;
    m.m[2] = 1e30f;
    m.m[3] = -1e30f;
    m.m[4] = NAN;
    int32_t fixed[12];
    ImgAdjToFixed(fixed, &m);
    EXPECT_EQ(fixed[0], 6553);
    EXPECT_EQ(fixed[1], -32768);
    EXPECT_EQ(fixed[2], INT32_MAX);
    EXPECT_EQ(fixed[3], INT32_MIN);
    EXPECT_EQ(fixed[4], 0);
    EXPECT_EQ(fixed[5], 65536);

    // 255 scaled by 0.1: (255 x 6553) >> 16 = 25.
    Image image(IMG_FORMAT_ARGB_8888, {1, 1}, 1, 1);
    Store32(image.table[0], 0x80FFFFFF);
    ImgColorMatrix scale = Identity();
    ImgColorMatrixScale(&scale, 0.1f, 1.0f, 0.1f);
    image.Adjust(scale);
    // 25 is 0x19, in red and in blue. Green has the factor 1 and stays 0xFF, and the alpha 0x80 is
    // not touched by the matrix. Red and blue share a factor, so this check does not depend on
    // which row belongs to which.
    EXPECT_EQ(Load32(image.table[0]), 0x8019FF19u);
}

// Runs eight random matrices over a 9x7 colour image and a luminance image made from it, then
// compares the bytes with what the script computes. The results wait in argb and lum so that one
// run of the script serves all of them.
TEST(ImgAdjTest, MatchesThePythonReference)
{
    const std::string script = ReadFile(std::string(KV_TEST_DATA) + "/color_matrix.py");
    std::mt19937 random(11);
    std::string input;
    std::vector<Image> argb;
    std::vector<Image> lum;
    for (uint32_t i = 0; i < 8; ++i) {
        ImgColorMatrix m = RandomMatrix(random);
        // 20000 in fixed point is 1310720000, which still fits in 32 bits, but times a channel of
        // 255 it is about 334 thousand million.
        if (i == 0)
            m.m[0] = 20000.0f;   // sums beyond 32 bits clamp
        argb.emplace_back(IMG_FORMAT_ARGB_8888, ImgSize{9, 7}, 1, 100 + i);
        lum.emplace_back(IMG_FORMAT_L_8, ImgSize{9, 7}, 1, 0);
        // Takes the first byte of each four-byte pixel as the luminance. The script can thus
        // derive the same 63 values from the one pixel list it is given.
        for (uint32_t k = 0; k < 63; ++k)
            lum.back().table[0][k] = argb.back().table[0][k * 4];
        // Must come before the two Adjust calls, which overwrite the pixels the script needs as
        // its input.
        input += "apply" + Floats(m.m, 12) + " " + Hex(argb.back().table[0], 63 * 4) + "\n";
        argb.back().Adjust(m);
        lum.back().Adjust(m);
    }
    std::istringstream out(KvRunPython(script, input));
    for (uint32_t i = 0; i < argb.size(); ++i) {
        std::string expectedArgb, expectedLum;
        // The script answers each input line with two words, the adjusted pixels and then the
        // adjusted luminance bytes.
        ASSERT_TRUE(out >> expectedArgb >> expectedLum);
        EXPECT_EQ(Hex(argb[i].table[0], 63 * 4), expectedArgb) << i;
        EXPECT_EQ(Hex(lum[i].table[0], 63), expectedLum) << i;
    }
}

// ---- Every registered format ---------------------------------------------------

const ImgFormat kRegistered[] = {
    IMG_FORMAT_ARGB_8888, IMG_FORMAT_XRGB_8888, IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_1555, IMG_FORMAT_RGB_888,
    IMG_FORMAT_RGB_565,   IMG_FORMAT_RGB_555,   IMG_FORMAT_AL_88,     IMG_FORMAT_AL_44,     IMG_FORMAT_AL_8,
    IMG_FORMAT_L_8,       IMG_FORMAT_DXT1,      IMG_FORMAT_DXT2,      IMG_FORMAT_DXT3,      IMG_FORMAT_DXT4,
    IMG_FORMAT_DXT5,      IMG_FORMAT_DXTL,
};

// Makes random colour blocks valid for the identity to keep: "DXT1" end
// colours differ, the other formats' are in four-colour order.
void OrderEndColours(Image* image)
{
    // The colour part is the last 8 bytes of a block: the whole block for "DXT1", the second half
    // for the others. c0 is the low half of its first word and c1 the high half.
    const uint32_t blockBytes = image->format == IMG_FORMAT_DXT1 ? 8 : 16;
    const uint32_t colour = blockBytes - 8;
    for (auto& level : image->levels) {
        for (size_t b = 0; b < level.size(); b += blockBytes) {
            uint32_t ends = Load32(&level[b + colour]);
            uint32_t c0 = ends & 0xFFFF, c1 = ends >> 16;
            // Equal ends would be rewritten as a solid block with all indices 0, and the random
            // indices would be lost. Changing the lowest bit is enough: 0x1234 twice becomes
            // 0x1234 and 0x1235.
            if (c0 == c1)
                c1 ^= 1;
            // The blocks with 8 bytes in front are written with the larger end first, which flips
            // their indices when the order was the other way round. "DXT1" keeps whichever order
            // it has, so there both may stay.
            if (image->format != IMG_FORMAT_DXT1 && c0 < c1)
                std::swap(c0, c1);
            Store32(&level[b + colour], c1 << 16 | c0);
        }
    }
}

// Each registered format must come back byte for byte. The levels are 13x6, 6x3, 3x1 and 1x1, so
// the block formats also meet sizes that do not fill their blocks. The number of the format serves
// as the seed.
TEST(ImgAdjTest, IdentityKeepsEveryRegisteredFormat)
{
    for (const ImgFormat format : kRegistered) {
        ASSERT_NE(ImgAdjFind(format), nullptr);
        if (format == IMG_FORMAT_DXTL)
            continue;   // decoded and encoded again
        Image image(format, {13, 6}, 4, format);
        if (ImgFmtGetFlags(format) & IMG_FMT_BLOCK)
            OrderEndColours(&image);
        if (format == IMG_FORMAT_RGB_555) {   // its bit 15 is always cleared
            for (auto& level : image.levels) {
                // The odd bytes are the high halves of the 16-bit pixels, and 0x7F drops their top
                // bit. Without this the random input would differ from the output in that bit.
                for (size_t i = 1; i < level.size(); i += 2)
                    level[i] &= 0x7F;
            }
        }
        const auto before = image.levels;
        image.Adjust(Identity());
        EXPECT_EQ(image.levels, before) << format;
    }
}

// Converts a one-level image to "ARGB 8888" pixels.
std::vector<uint32_t> ToArgb(const Image& image)
{
    std::vector<uint32_t> out(static_cast<size_t>(image.size.width) * image.size.height);
    // ImgBlt takes tables with one pointer per level. With a single level, the addresses of these
    // two local pointers serve as the tables.
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    const uint8_t* src = image.table[0];
    ImgBlt(&dst, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &src, nullptr, image.format, nullptr, &image.size, 1, 0,
           nullptr);
    return out;
}

// An offset of 255 lifts even a channel of 0 to full white, and -255 takes even 255 down to 0, so
// the expected colour does not depend on the random pixels. Block formats are left out here; their
// end colours have their own tests below.
TEST(ImgAdjTest, OffsetsGiveWhiteAndBlackKeepingAlpha)
{
    for (const ImgFormat format : kRegistered) {
        if (ImgFmtGetFlags(format) & IMG_FMT_BLOCK)
            continue;
        for (const float offset : {255.0f, -255.0f}) {
            Image image(format, {5, 4}, 1, 3);
            // Alpha is compared after the same conversion before and after, so it does not matter
            // how a narrow alpha is widened or what the converter supplies for a format without
            // one.
            const std::vector<uint32_t> before = ToArgb(image);
            ImgColorMatrix m = Identity();
            m.m[3] = m.m[7] = m.m[11] = offset;
            image.Adjust(m);
            const std::vector<uint32_t> after = ToArgb(image);
            const uint32_t colour = offset > 0 ? 0xFFFFFF : 0;
            for (size_t i = 0; i < after.size(); ++i) {
                EXPECT_EQ(after[i] & 0xFFFFFF, colour) << format << " pixel " << i;
                if (format != IMG_FORMAT_AL_8) {   // its one byte is both
                    EXPECT_EQ(after[i] >> 24, before[i] >> 24) << format << " pixel " << i;
                }
            }
        }
    }
}

TEST(ImgAdjTest, Rgb555ClearsBit15)
{
    Image image(IMG_FORMAT_RGB_555, {4, 1}, 1, 0);
    // The colour bits must survive while the top bit goes: 0x801F becomes 0x001F, and 0x7FFF,
    // which never had it, stays. This is why the identity test masks its input for this format.
    const uint16_t pixels[4] = {0x8000, 0xFFFF, 0x7FFF, 0x801F};
    std::memcpy(image.table[0], pixels, 8);
    image.Adjust(Identity());
    uint16_t out[4];
    std::memcpy(out, image.table[0], 8);
    EXPECT_EQ(out[0], 0x0000);
    EXPECT_EQ(out[1], 0x7FFF);
    EXPECT_EQ(out[2], 0x7FFF);
    EXPECT_EQ(out[3], 0x001F);
}

TEST(ImgAdjTest, LevelsHalveToOnePixel)
{
    // 8x2 with 4 levels: 8x2, 4x1, 2x1, 1x1; each level buffer is exactly
    // that size, and every pixel of it turns white.
    Image image(IMG_FORMAT_ARGB_8888, {8, 2}, 4, 5);
    const size_t pixels[4] = {16, 4, 2, 1};
    ImgColorMatrix m = Identity();
    m.m[3] = m.m[7] = m.m[11] = 255.0f;
    image.Adjust(m);
    for (int level = 0; level < 4; ++level) {
        // Checked first and fatal on failure, so the loop below never reads past a level buffer.
        // Each pixel takes 4 bytes.
        ASSERT_EQ(image.levels[level].size(), pixels[level] * 4);
        for (size_t i = 0; i < pixels[level]; ++i)
            EXPECT_EQ(Load32(&image.levels[level][i * 4]) & 0xFFFFFF, 0xFFFFFFu) << level;
    }
}

TEST(ImgAdjTest, DxtlStaysNearItsColours)
{
    // Identity on "DXTL": decoded and encoded again, close to the original.
    std::vector<uint32_t> argb(8 * 8);
    std::mt19937 random(9);
    // Each channel lies between 64 and 127 and alpha is 255. The narrow range keeps the loss of
    // the block coding small enough for the tolerance below.
    for (uint32_t& p : argb)
        p = 0xFF000000 | (random() & 0x3F3F3F) | 0x404040;
    Image image(IMG_FORMAT_DXTL, {8, 8}, 1, 0);
    uint8_t* dst = image.table[0];
    const uint8_t* src = reinterpret_cast<const uint8_t*>(argb.data());
    ImgBlt(&dst, nullptr, IMG_FORMAT_DXTL, nullptr, &src, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &image.size, 1, 0,
           nullptr);
    // Read back after the first encoding, so the comparison covers just what the second decoding
    // and encoding lose and not the loss of the first.
    const std::vector<uint32_t> before = ToArgb(image);
    image.Adjust(Identity());
    const std::vector<uint32_t> same = ToArgb(image);
    // All coefficients and offsets are 0 after this, so the decoded pixels become black before
    // they are encoded again. Up to 8 per channel is allowed for the coding.
    ImgColorMatrix black = Identity();
    ImgColorMatrixScale(&black, 0.0f, 0.0f, 0.0f);
    image.Adjust(black);
    const std::vector<uint32_t> dark = ToArgb(image);
    for (size_t i = 0; i < before.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            EXPECT_NEAR(static_cast<int>((same[i] >> shift) & 0xFF), static_cast<int>((before[i] >> shift) & 0xFF),
                        12)
                << i;
            EXPECT_LE((dark[i] >> shift) & 0xFF, 8u) << i;
        }
    }
}

// ---- DXT end colours -------------------------------------------------------------

constexpr uint32_t kWhite565 = 0xFFFF;
// 128 >> 3 = 16 and 128 >> 2 = 32, which gives 0x8410. The brightness test expects black, raised
// by 256 x 0.5 = 128, to land here.
constexpr uint32_t kMid565 = 16u << 11 | 32u << 5 | 16u;   // 128 narrowed to 5, 6, 5 bits

// A 4x4 image is exactly one block. The address of the parameter serves as the table of one level,
// and the caller's bytes are changed in place.
void AdjustBlock(ImgFormat format, uint8_t* block, const ImgColorMatrix& m)
{
    const ImgSize size = {4, 4};
    ImgAdjust(&block, format, &size, 1, &m);
}

TEST(ImgAdjDxtTest, BothEndsToOneColourMakeASolidBlock)
{
    uint8_t block[8];
    Store32(block, 0x1234u << 16 | 0xF00D);   // four-colour: c0 > c1
    Store32(block + 4, 0xE4E4E4E4);
    ImgColorMatrix m = {{0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 100}};
    AdjustBlock(IMG_FORMAT_DXT1, block, m);
    // 100 >> 3 = 12 and 100 >> 2 = 25, so k is 0x632C. Equal ends select the three-colour mode of
    // "DXT1", in which index 3 is transparent. The indices 0 1 2 3 of each row therefore have to
    // be cleared, or the last pixel of a row would vanish.
    const uint32_t k = 12u << 11 | 25u << 5 | 12u;   // 100 narrowed
    EXPECT_EQ(Load32(block), k << 16 | k);
    EXPECT_EQ(Load32(block + 4), 0u);
}

TEST(ImgAdjDxtTest, ThreeColourBlockKeepsItsModeAndTransparency)
{
    // Black before white (three-colour); inverting makes white come first,
    // so the colours are exchanged back and indices 0 and 1 swap while 2 (the
    // mid colour) and 3 (transparent) stay.
    uint8_t block[8];
    Store32(block, kWhite565 << 16 | 0x0000);
    // Rows: 0 1 2 3 | 3 2 1 0 | 0 0 3 3 | 1 1 2 2.
    const uint8_t rows[4] = {0xE4, 0x1B, 0xF0, 0xA5};
    std::memcpy(block + 4, rows, 4);
    ImgColorMatrix invert = {{-1, 0, 0, 255, 0, -1, 0, 255, 0, 0, -1, 255}};
    AdjustBlock(IMG_FORMAT_DXT1, block, invert);
    // The end colours read as at the start, since inverting and exchanging cancel out. The whole
    // change is in the indices: 0 1 2 3 becomes 1 0 2 3, which is 0xE1.
    EXPECT_EQ(Load32(block), kWhite565 << 16 | 0x0000);
    const uint8_t expected[4] = {0xE1, 0x4B, 0xF5, 0xA0};   // 1 0 2 3 | 3 2 0 1 | 1 1 3 3 | 0 0 2 2
    EXPECT_EQ(0, std::memcmp(block + 4, expected, 4));

    // The decoded block is the inverse wherever the colour is an end colour,
    // and transparent where it was.
    uint32_t pixels[16];
    ImgDxtDecodeBlock(pixels, block, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);   // index 0 was black
    EXPECT_EQ(pixels[1], 0xFF000000u);   // index 1 was white
    EXPECT_EQ(pixels[3] >> 24, 0u);      // index 3 stays transparent
}

TEST(ImgAdjDxtTest, FourColourExchangeFlipsIndices)
{
    uint8_t block[8];
    Store32(block, 0x0000u << 16 | kWhite565);   // white, black: four-colour
    Store32(block + 4, 0xE4E4E4E4);
    // Each channel becomes 255 - v. White then comes out as black in c0 and black as white in c1,
    // an order that would mean three colours, so the ends must be exchanged.
    ImgColorMatrix invert = {{-1, 0, 0, 255, 0, -1, 0, 255, 0, 0, -1, 255}};
    AdjustBlock(IMG_FORMAT_DXT1, block, invert);
    EXPECT_EQ(Load32(block), 0x0000u << 16 | kWhite565);
    // Flipping the low bit of each index swaps 0 with 1 and 2 with 3. The second swap is needed
    // because 2 lies nearer to c0 and 3 nearer to c1: 0xE4 becomes 0xB1.
    EXPECT_EQ(Load32(block + 4), 0xE4E4E4E4u ^ 0x55555555u);
}

TEST(ImgAdjDxtTest, BrightnessOnAlphaBlocksOrdersTheLargerFirst)
{
    ImgColorMatrix m = Identity();
    // Adds 128 to each channel: white stays clamped at 255 and black becomes 128.
    ImgColorMatrixBrightness(&m, 0.5f, 1.0f);
    const uint8_t alpha[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    for (const ImgFormat format : {IMG_FORMAT_DXT2, IMG_FORMAT_DXT3, IMG_FORMAT_DXT4, IMG_FORMAT_DXT5}) {
        // White first: black becomes grey 128, no exchange.
        uint8_t block[16];
        std::memcpy(block, alpha, 8);
        Store32(block + 8, 0x0000u << 16 | kWhite565);
        Store32(block + 12, 0x1B1B1B1B);
        AdjustBlock(format, block, m);
        EXPECT_EQ(0, std::memcmp(block, alpha, 8));
        EXPECT_EQ(Load32(block + 8), kMid565 << 16 | kWhite565) << format;
        EXPECT_EQ(Load32(block + 12), 0x1B1B1B1Bu);

        // Black first: the larger (white) is put first and the indices flip.
        Store32(block + 8, kWhite565 << 16 | 0x0000);
        // The index word is still 0x1B1B1B1B, as the check above has just confirmed. Black rises
        // to the mid grey, which is smaller than white, so the ends change places and 0x1B becomes
        // 0x4E.
        AdjustBlock(format, block, m);
        EXPECT_EQ(0, std::memcmp(block, alpha, 8));
        EXPECT_EQ(Load32(block + 8), kMid565 << 16 | kWhite565) << format;
        EXPECT_EQ(Load32(block + 12), 0x1B1B1B1Bu ^ 0x55555555u);
    }
}

// ---- Refused formats and arguments ----------------------------------------------

TEST(ImgAdjDeathTest, RefusedFormats)
{
    const ImgColorMatrix m = Identity();
    const ImgSize size = {4, 4};
    uint8_t pixels[64] = {};
    uint8_t* level = pixels;
    // The expected messages are regular expressions, hence the escaped brackets and bar. In each
    // call below the other arguments are kept usable, so that the named condition is the one that
    // fires.
    for (const ImgFormat format : {IMG_FORMAT_A_8, IMG_FORMAT_VU_88, IMG_FORMAT_DXTA, IMG_FORMAT_DXTN}) {
        KV_EXPECT_ASSERTS("ImgAdj\\.cpp", "flags & \\(IMG_FMT_COLOR \\| IMG_FMT_INTENSITY\\)",
                          ImgAdjust(&level, format, &size, 1, &m));
    }
    KV_EXPECT_ASSERTS("ImgAdj\\.cpp", "!\\(flags & IMG_FMT_PALETTE\\)",
                      ImgAdjust(&level, IMG_FORMAT_P_8, &size, 1, &m));
    // This format gets past the flag checks and is stopped later, where no adjustment is found for
    // it, so the message is another one.
    KV_EXPECT_ASSERTS("ImgAdj\\.cpp", "No adjustment for the format",
                      ImgAdjust(&level, IMG_FORMAT_R_32F, &size, 1, &m));
    KV_EXPECT_ASSERTS("ImgAdj\\.cpp", "levelCount != 0", ImgAdjust(&level, IMG_FORMAT_L_8, &size, 0, &m));
    KV_EXPECT_ASSERTS("ImgAdj\\.cpp", "matrix != nullptr", ImgAdjust(&level, IMG_FORMAT_L_8, &size, 1, nullptr));
}

}  // namespace
