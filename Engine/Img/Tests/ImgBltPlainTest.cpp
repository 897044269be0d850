// The plain converters: hand-worked pixel values, the row walk (pitch
// padding is never touched), the copies, and every expansion, reduction and
// direct conversion against an independent python3 model of the rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgBltPixel.h"
#include "Engine/Img/ImgPal.h"
#include "TestSupport/KvTest.h"

namespace {

const ImgSize kOne = {1, 1};

// Integer division, so the result is useful only for formats of at least 8 bits per pixel: "RGB
// 888" gives 24 / 8 = 3, while a format of 4 bits would give 0. The model test below leaves block
// formats out before it calls this.
uint32_t PixelBytes(ImgFormat format)
{
    return ImgFmtGetBitsPerPixel(format) / 8;
}

// Converts one pixel with the registered converter (dst <- src, flags 0).
std::vector<uint8_t> ConvertOne(ImgFormat dst, ImgFormat src, const uint8_t* in, const uint32_t* palette,
                                const ImgPalTable* table)
{
    const ImgBltConverter* converter = ImgBltFind(dst, src, 0);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. The code therefore
    // runs on after a failed lookup, and the caller gets a full pixel of zero bytes that it can
    // still load from.
    EXPECT_NE(converter, nullptr) << dst << " <- " << src;
    std::vector<uint8_t> out(PixelBytes(dst), 0);
    if (converter)
        converter->Convert(out.data(), nullptr, table, static_cast<uint32_t>(out.size()), in, palette, PixelBytes(src),
                           &kOne);
    return out;
}

// Gives the source pixel's "ARGB 8888" value. No palette is passed, so src must be a format that
// carries its own colour.
uint32_t Expand(ImgFormat src, uint32_t value)
{
    // Four bytes whatever the format. On a little-endian machine a narrower pixel is the first of
    // them: 0x1234 is stored as 34 12 00 00 and a 16-bit source takes 34 12.
    uint8_t in[4];
    std::memcpy(in, &value, 4);
    const std::vector<uint8_t> out = ConvertOne(IMG_FORMAT_ARGB_8888, src, in, nullptr, nullptr);
    return ImgBltLoad32(out.data());
}

// Hands over the bit pattern of f, not its value as an integer, so NaN, infinity and the sign
// reach the converter unchanged.
uint32_t ExpandFloat(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return Expand(IMG_FORMAT_R_32F, bits);
}

// The result is in memory order, low byte first. The table matters only for a palette destination;
// the other callers leave it null.
std::vector<uint8_t> Reduce(ImgFormat dst, uint32_t argb, const ImgPalTable* table = nullptr)
{
    uint8_t in[4];
    std::memcpy(in, &argb, 4);
    return ConvertOne(dst, IMG_FORMAT_ARGB_8888, in, nullptr, table);
}

std::string Hex(const uint8_t* data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// A file that cannot be opened gives an empty string and no error, so the caller has to check for
// that.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ImgBltPlainTest, PixelValues)
{
    // A 4-bit channel n widens to n x 17, which repeats the hex digit: 1 becomes 0x11 and 4
    // becomes 0x44.
    EXPECT_EQ(Expand(IMG_FORMAT_ARGB_4444, 0x1234), 0x11223344u);
    EXPECT_EQ(Expand(IMG_FORMAT_ARGB_1555, 0x8000), 0xFF000000u);
    EXPECT_EQ(Expand(IMG_FORMAT_ARGB_1555, 0x7FFF), 0x00FFFFFFu);
    // The single alpha bit is set from 128 up: 0x80 gives 1 and 0x7F gives 0, with the colour bits
    // full in both cases.
    EXPECT_EQ(ImgBltLoad16(Reduce(IMG_FORMAT_ARGB_1555, 0x80FFFFFF).data()), 0xFFFFu);
    EXPECT_EQ(ImgBltLoad16(Reduce(IMG_FORMAT_ARGB_1555, 0x7FFFFFFF).data()), 0x7FFFu);
    // A channel of 8 narrows to 1 in 4 bits, one of 7 to 0.
    EXPECT_EQ(ImgBltLoad16(Reduce(IMG_FORMAT_ARGB_4444, 0x08070807).data()), 0x1010u);

    // "VU 88" u = 0, v = -1 and back.
    EXPECT_EQ(Expand(IMG_FORMAT_VU_88, 0xFF00), 0xFF807FFFu);
    // Signed bytes are held as value + 128 in the wide pixel: u = 0 is red 0x80 and v = -1 is
    // green 0x7F. Going back, u is the low byte and so comes first.
    EXPECT_EQ(Reduce(IMG_FORMAT_VU_88, 0xFF807FFF), (std::vector<uint8_t>{0x00, 0xFF}));

    // Pure red: luminance (255 x 14443) >> 16 = 56, alpha 128.
    EXPECT_EQ(Reduce(IMG_FORMAT_AL_88, 0x80FF0000), (std::vector<uint8_t>{56, 128}));
    // Grey keeps its value, white gives 255.
    EXPECT_EQ(Reduce(IMG_FORMAT_L_8, 0x00575757), (std::vector<uint8_t>{0x57}));
    // The shift by 16 drops the fraction, so white reaches 255 only if the three weights add up to
    // at least 65536; a sum one smaller would give 254.
    EXPECT_EQ(Reduce(IMG_FORMAT_L_8, 0x00FFFFFF), (std::vector<uint8_t>{255}));
    // "XRGB 8888" keeps the alpha byte in its unused byte and reads it back as 255.
    EXPECT_EQ(ImgBltLoad32(Reduce(IMG_FORMAT_XRGB_8888, 0x12345678).data()), 0x12345678u);
    EXPECT_EQ(Expand(IMG_FORMAT_XRGB_8888, 0x12345678), 0xFF345678u);
    EXPECT_EQ(Reduce(IMG_FORMAT_RGB_888, 0x80123456), (std::vector<uint8_t>{0x56, 0x34, 0x12}));
}

TEST(ImgBltPlainTest, FloatIntensity)
{
    // 0.5 x 255 = 127.5 is cut to 127, not rounded to 128.
    EXPECT_EQ(ExpandFloat(0.5f), 0xFF7F7F7Fu);
    EXPECT_EQ(ExpandFloat(1.0f), 0xFFFFFFFFu);
    // 382.5 -> 382, low byte 126.
    EXPECT_EQ(ExpandFloat(1.5f), 0xFF7E7E7Eu);
    EXPECT_EQ(ExpandFloat(0.0f), 0xFF000000u);
    // Values from outside the floor's range are clamped, never asserted on.
    EXPECT_EQ(ExpandFloat(-1.0f), 0xFF000000u);
    // NaN compares false with every bound, so a clamp has to be written so that this case ends at
    // 0 too.
    EXPECT_EQ(ExpandFloat(std::numeric_limits<float>::quiet_NaN()), 0xFF000000u);
    EXPECT_EQ(ExpandFloat(-std::numeric_limits<float>::infinity()), 0xFF000000u);
    EXPECT_EQ(ExpandFloat(1e9f), 0xFFFFFFFFu);   // 4194303 & 255
    // Infinity ends at the same upper bound as 1e9. The white comes from that bound's low byte and
    // not from saturation at 1.0, as 1.5 above shows by wrapping to 126.
    EXPECT_EQ(ExpandFloat(std::numeric_limits<float>::infinity()), 0xFFFFFFFFu);
}

TEST(ImgBltPlainTest, PaletteReductionUsesTheLookupTable)
{
    ImgPalTable* table = static_cast<ImgPalTable*>(MEM_ALLOC(sizeof(ImgPalTable), 0));
    for (uint32_t k = 0; k < 65536; ++k)
        table->index[k] = static_cast<uint8_t>(k * 3);
    // Set after the loop, so the fill cannot overwrite the transparent entry wherever its index
    // lies.
    table->index[IMG_PAL_TRANSPARENT] = 0xEE;
    // Alpha 127 takes the transparent entry whatever the colour.
    EXPECT_EQ(Reduce(IMG_FORMAT_P_8, 0x7F000000, table), (std::vector<uint8_t>{0xEE}));
    EXPECT_EQ(Reduce(IMG_FORMAT_P_8, 0x7FFFFFFF, table), (std::vector<uint8_t>{0xEE}));
    // Alpha 128: the entry of the colour's 565 value.
    EXPECT_EQ(Reduce(IMG_FORMAT_P_8, 0x80FFFFFF, table), (std::vector<uint8_t>{static_cast<uint8_t>(0xFFFF * 3)}));
    // Red 0x40 >> 3 = 8, green 0x20 >> 2 = 8 and blue 0x10 >> 3 = 2 make 8 << 11 | 8 << 5 | 2 =
    // 0x4102. The entry there is the low byte of 0xC306, which is 0x06.
    EXPECT_EQ(Reduce(IMG_FORMAT_P_8, 0x80402010, table), (std::vector<uint8_t>{static_cast<uint8_t>(0x4102 * 3)}));
    MemFree(table);
}

TEST(ImgBltPlainTest, RowWalkLeavesPaddingAlone)
{
    // 3x5 "ARGB 4444" with a source pitch of 8 into "ARGB 8888" with a
    // destination pitch of 16: 12 bytes written per row, bytes 12-15 kept.
    uint8_t source[5 * 8];
    // 13 is odd, so the 40 bytes all differ, and a pixel taken from the wrong row or from the
    // source padding (bytes 6 and 7 of a row) shows up.
    for (uint32_t i = 0; i < sizeof source; ++i)
        source[i] = static_cast<uint8_t>(i * 13 + 1);
    uint8_t target[5 * 16];
    std::memset(target, 0xCD, sizeof target);
    const ImgSize size = {3, 5};
    ImgBltFind(IMG_FORMAT_ARGB_8888, IMG_FORMAT_ARGB_4444, 0)
        ->Convert(target, nullptr, nullptr, 16, source, nullptr, 8, &size);
    // The expected pixels come from one-pixel calls of the same converter, so this loop checks
    // only the walk; the pixel rule itself is checked by PixelValues and the model.
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(ImgBltLoad32(target + y * 16 + x * 4),
                      Expand(IMG_FORMAT_ARGB_4444, ImgBltLoad16(source + y * 8 + x * 2)));
        for (uint32_t b = 12; b < 16; ++b)
            EXPECT_EQ(target[y * 16 + b], 0xCD) << y;
    }

    // An empty level reads and writes nothing.
    const ImgSize empty[] = {{0, 5}, {3, 0}};
    // Source and palette are null, so a converter that touched either before looking at the size
    // would fault. One expansion and one copy are tried, each with zero width and with zero
    // height.
    for (const ImgSize& e : empty) {
        const ImgBltConverter* expand = ImgBltFind(IMG_FORMAT_ARGB_8888, IMG_FORMAT_P_8, 0);
        const ImgBltConverter* copy = ImgBltFind(IMG_FORMAT_L_8, IMG_FORMAT_L_8, 0);
        expand->Convert(target, nullptr, nullptr, 16, nullptr, nullptr, 8, &e);
        copy->Convert(target, nullptr, nullptr, 16, nullptr, nullptr, 8, &e);
    }
    EXPECT_EQ(target[12], 0xCD);
}

TEST(ImgBltPlainTest, Copies)
{
    struct Row {
        ImgFormat format;
        ImgSize size;
        // For block formats a row is a row of blocks, and a partly covered block counts whole.
        uint32_t rowBytes;
        uint32_t rows;
    };
    // "DXT1" at 9x5 is 3 blocks of 8 bytes across, 24 bytes, and 2 block rows; "DXT5" at 2x2 still
    // takes one full block of 16 bytes.
    const Row rows[] = {
        {IMG_FORMAT_RGB_888, {5, 3}, 15, 3},  {IMG_FORMAT_ARGB_8888, {2, 2}, 8, 2},
        {IMG_FORMAT_VU_88, {7, 1}, 14, 1},    {IMG_FORMAT_P_8, {9, 4}, 9, 4},
        {IMG_FORMAT_DXT5, {2, 2}, 16, 1},     {IMG_FORMAT_DXT1, {9, 5}, 24, 2},
        {IMG_FORMAT_DXTA, {4, 8}, 8, 2},      {IMG_FORMAT_DXTN, {5, 5}, 32, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        const ImgBltConverter* copy = ImgBltFind(row.format, row.format, 0);
        ASSERT_NE(copy, nullptr);
        // Contiguous on both sides: exactly rows x row bytes, nothing after.
        std::vector<uint8_t> source(row.rowBytes * row.rows);
        // The largest case has 64 bytes, so the values run from 1 to 64 at most: all different,
        // and none equal to the 0xCD marker.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<uint8_t>(i + 1);
        std::vector<uint8_t> target(source.size() + 16, 0xCD);
        copy->Convert(target.data(), nullptr, nullptr, row.rowBytes, source.data(), nullptr, row.rowBytes, &row.size);
        EXPECT_EQ(std::memcmp(target.data(), source.data(), source.size()), 0);
        EXPECT_EQ(target[source.size()], 0xCD);

        // Padded destination: each row moved alone, padding kept.
        const uint32_t pitch = row.rowBytes + 5;
        std::vector<uint8_t> padded(pitch * row.rows, 0xCD);
        // The two pitches differ here, so moving everything as one run would put the second row 5
        // bytes too early.
        copy->Convert(padded.data(), nullptr, nullptr, pitch, source.data(), nullptr, row.rowBytes, &row.size);
        for (uint32_t y = 0; y < row.rows; ++y) {
            EXPECT_EQ(std::memcmp(&padded[y * pitch], &source[y * row.rowBytes], row.rowBytes), 0) << y;
            for (uint32_t b = row.rowBytes; b < pitch; ++b)
                EXPECT_EQ(padded[y * pitch + b], 0xCD) << y;
        }
    }
}

// Every plain converter, for every 8-bit source value, a seventh of the
// 16-bit ones and random wider pixels, against the python3 model.
TEST(ImgBltPlainTest, AllPlainConvertersAgreeWithTheModel)
{
    // Neither this palette nor the table below is written into the lines for the model, so a
    // change to either formula alters the outputs without the script being told.
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = i * 0x9E3779B1u;
    ImgPalTable* table = static_cast<ImgPalTable*>(MEM_ALLOC(sizeof(ImgPalTable), 0));
    for (uint32_t k = 0; k < 65536; ++k)
        table->index[k] = static_cast<uint8_t>(k);
    table->index[IMG_PAL_TRANSPARENT] = 0xEE;

    // A fixed seed repeats the same integers on each run. The float distribution may differ
    // between standard libraries, which does no harm because the model receives the input bytes
    // themselves.
    std::mt19937 random(1234);
    // 16448 and 16449 lie on either side of the upper clamp: x 255 they give 4194240 and 4194495,
    // and the bound is 4194303.
    std::vector<float> floats = {0.0f, 0.5f, 1.0f, 1.5f, -1.0f, 16448.0f, 16449.0f, 1e30f, -0.0f,
                                 std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    std::uniform_real_distribution<float> spread(-2.0f, 20000.0f);
    // Odd steps keep the full range up to 20000; even ones are divided by 10000 and fall between
    // -0.0002 and 2, where a wide spread alone would put hardly any values.
    for (int i = 0; i < 500; ++i)
        floats.push_back(spread(random) / (i % 2 ? 1.0f : 10000.0f));

    std::string lines;
    uint32_t converters = 0;
    for (const ImgBltConverter* c = ImgBltFirst(); c; c = ImgBltNext(c)) {
        // The flags of both formats are joined, so a block format on either side rules the
        // converter out. Same-format converters are left to the Copies test.
        const uint32_t blocks = (ImgFmtGetFlags(c->dst) | ImgFmtGetFlags(c->src)) & IMG_FMT_BLOCK;
        if (c->flags != 0 || c->dst == c->src || blocks)
            continue;
        ++converters;
        const uint32_t inBytes = PixelBytes(c->src);
        std::vector<uint32_t> inputs;
        // Asked before the pixel size, because this format also has 4 bytes and would otherwise
        // get the integer patterns below instead of chosen floats.
        if (c->src == IMG_FORMAT_R_32F) {
            for (const float f : floats) {
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                inputs.push_back(bits);
            }
        } else if (inBytes == 1) {
            for (uint32_t v = 0; v < 256; ++v)
                inputs.push_back(v);
        } else if (inBytes == 2) {
            // Every value of each byte alone, and every seventh value (an odd
            // stride, so every field takes all of its values).
            for (uint32_t v = 0; v < 65536; ++v) {
                if (v < 256 || (v & 0xFF) == 0 || v % 7 == 0)
                    inputs.push_back(v);
            }
        } else {
            // The fixed values put alpha on both sides of 128 and channels on both sides of the 7
            // to 8 step of the 4-bit formats, which random pixels might miss.
            inputs = {0, 0xFFFFFFFF, 0x80FFFFFF, 0x7FFFFFFF, 0x80402010, 0x08070807, 0xF7F6F7F6};
            for (int i = 0; i < 4096; ++i)
                inputs.push_back(random());
        }
        // The whole input as one row of pixels.
        const uint32_t count = static_cast<uint32_t>(inputs.size());
        const uint32_t outBytes = PixelBytes(c->dst);
        std::vector<uint8_t> row(count * inBytes);
        std::vector<uint8_t> out(count * outBytes);
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(&row[i * inBytes], &inputs[i], inBytes);
        const ImgSize size = {count, 1};
        c->Convert(out.data(), nullptr, table, count * outBytes, row.data(), palette, count * inBytes, &size);
        // Formats go to the model as their enum numbers, followed by the input and output bytes in
        // memory order, one line per pixel.
        const std::string head = std::to_string(c->dst) + " " + std::to_string(c->src) + " ";
        for (uint32_t i = 0; i < count; ++i)
            lines += head + Hex(&row[i * inBytes], inBytes) + " " + Hex(&out[i * outBytes], outBytes) + "\n";
    }
    MemFree(table);
    // Without this count, a converter missing from the registry would simply be skipped and the
    // test would still pass. Adding or removing a plain converter means changing it.
    EXPECT_EQ(converters, 30u);

    const std::string script = ReadFile(std::string(KV_TEST_DATA) + "/plain_oracle.py");
    ASSERT_FALSE(script.empty());
    const std::string verdict = KvRunPython(script, lines);
    // Only the first three characters decide; on failure the whole verdict is printed. A shorter
    // or empty answer also fails here, since substr from 0 does not throw.
    EXPECT_EQ(verdict.substr(0, 3), "ok ") << verdict;
}

}  // namespace
