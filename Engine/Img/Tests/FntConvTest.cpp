// The glyph converters and FontConvert: every registered converter over
// random coverage against an independent python3 model of its entry
// choice, worked edge cases, the fallback with its log line, mip levels and
// the destination rows around the converted rectangle.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Img/FntColor.h"
#include "Engine/Img/FntConv.h"
#include "TestSupport/KvTest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A table whose entries differ in every byte from their neighbours'.
const uint32_t* Table()
{
    // Built once and not changed afterwards, so the returned pointer stays valid for the whole
    // run. The multiplier is odd, so no two entries are equal as 32-bit values.
    static std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(FNT_COLOR_RAMPS * 256);
        for (uint32_t i = 0; i < t.size(); ++i)
            t[i] = (i + 1) * 2654435761u;
        return t;
    }();
    return table.data();
}

// Copies the pixel into a zeroed word, so the unused upper bytes are 0 on a little-endian host and
// the result compares directly with Low. The copy also works at any alignment.
uint32_t Pixel(const uint8_t* p, uint32_t bytes)
{
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

uint32_t Low(uint32_t v, uint32_t bytes)
{
    // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined. For 2 bytes
    // the mask is 0xFFFF.
    return bytes == 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

// Converts one level with FontConvert into the middle of a larger
// destination filled with 0xEE, returning the destination.
Bytes Convert(const Bytes& coverage, ImgSize size, uint32_t effects, uint32_t bytes, FntPos at, uint32_t dstWidth,
              uint32_t dstHeight)
{
    // The filling shows up any write outside the converted rectangle.
    Bytes dst(size_t(dstWidth) * dstHeight * bytes, 0xEE);
    uint8_t* dstLevels[1] = {dst.data()};
    const uint8_t* srcLevels[1] = {coverage.data()};
    FontConvert(dstLevels, &at, dstWidth, srcLevels, &size, 1, effects, Table(), bytes);
    return dst;
}

// A converter is looked up by this exact pair of pixel size and effect bits.
struct Registered {
    uint32_t bytes, effects;
};
// Drives both the registry test and the comparison with the model, so a newly registered converter
// must be added here to be covered.
const Registered kRegistered[] = {{1, 0},  {2, 0},  {4, 0},  {2, 1},  {1, 4},  {2, 4},  {4, 4},
                                  {2, 8},  {1, 16}, {2, 16}, {4, 16}, {2, 32}, {2, 64}};

TEST(FntConv, RegistryHoldsTheThirteenConverters)
{
    for (const Registered& r : kRegistered) {
        const FntConverter* c = FntConverterFind(r.bytes, r.effects);
        ASSERT_NE(c, nullptr) << r.bytes << " " << r.effects;
        EXPECT_EQ(c->bytesPerPixel, r.bytes);
        EXPECT_EQ(c->effects, r.effects);
    }
    // Pairs that must stay unregistered. The first one, effect 1 on 4 bytes, is also what the
    // fallback test relies on.
    EXPECT_EQ(FntConverterFind(4, 1), nullptr);
    EXPECT_EQ(FntConverterFind(1, 8), nullptr);
    EXPECT_EQ(FntConverterFind(2, 2), nullptr);
    EXPECT_EQ(FntConverterFind(3, 0), nullptr);
}

// Every converter over random bitmaps, placed inside a larger destination:
// the converted rectangle holds the model's entries, the rest is untouched.
TEST(FntConv, EveryConverterMatchesTheModel)
{
    // A fixed seed makes every run use the same bitmaps, so a failure can be repeated.
    std::mt19937 rng(5);
    struct Run {
        Registered conv;
        ImgSize size;
        Bytes coverage;
    };
    std::vector<Run> runs;
    std::ostringstream input;
    for (const Registered& r : kRegistered) {
        // One-pixel widths and heights are included because effects that look at neighbouring
        // pixels have none there on some sides.
        const ImgSize sizes[] = {{1, 1}, {1, 5}, {7, 1}, {6, 4}, {13, 9}};
        for (const ImgSize size : sizes) {
            Bytes coverage(size.width * size.height);
            for (uint8_t& c : coverage) {
                // About a quarter of the pixels are 0 and a quarter 255, so that empty and full
                // coverage, where sums clamp, occur far more often than even random bytes would
                // give.
                const uint32_t pick = rng() % 4;
                c = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<uint8_t>(rng());
            }
            runs.push_back({r, size, coverage});
            // One line per run: effects, width, height, then the coverage as two hex digits per
            // pixel. The script must read this same layout.
            input << r.effects << ' ' << size.width << ' ' << size.height << ' ';
            for (const uint8_t c : coverage) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", c);
                input << hex;
            }
            input << '\n';
        }
    }
    std::ifstream script(std::string(KV_TEST_DATA) + "/fnt_conv.py");
    std::ostringstream text;
    text << script.rdbuf();
    const std::string out = KvRunPython(text.str(), input.str());
    ASSERT_FALSE(out.empty());
    std::istringstream lines(out);
    // The model answers with one line per run in input order, so runs and lines are matched by
    // position alone.
    for (const Run& run : runs) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream indices(line);
        const uint32_t bytes = run.conv.bytes;
        const FntPos at = {3, 2};
        // Leaves 3 columns on the left and 2 on the right, and 2 rows above and below, so that
        // overruns on each side are seen.
        const uint32_t dstWidth = run.size.width + 5, dstHeight = run.size.height + 4;
        const Bytes dst = Convert(run.coverage, run.size, run.conv.effects, bytes, at, dstWidth, dstHeight);
        SCOPED_TRACE(testing::Message() << bytes << " bytes, effects " << run.conv.effects << ", "
                                        << run.size.width << "x" << run.size.height);
        // The model lists its indices row by row and one is taken for each pixel inside the
        // rectangle, so the loops must keep this order.
        for (uint32_t y = 0; y < dstHeight; ++y) {
            for (uint32_t x = 0; x < dstWidth; ++x) {
                const uint32_t got = Pixel(&dst[(size_t(y) * dstWidth + x) * bytes], bytes);
                const bool inside = x >= at.x && x < at.x + run.size.width && y >= at.y && y < at.y + run.size.height;
                // Pixels outside must still hold the filling, cut to the pixel's size.
                uint32_t expected = Low(0xEEEEEEEEu, bytes);
                if (inside) {
                    uint32_t index = 0;
                    indices >> index;
                    expected = Low(Table()[index], bytes);
                }
                ASSERT_EQ(got, expected) << x << "," << y;
            }
        }
    }
}

TEST(FntConv, WorkedEffects)
{
    const uint32_t* t = Table();
    // Glow at a corner sums the 4 pixels inside: 600 / 2 = 300 -> 255 -> ramp 16.
    const Bytes corner = {150, 150, 0, 150, 150, 0, 0, 0, 0};
    Bytes dst = Convert(corner, {3, 3}, FNT_EFFECT_GLOW, 2, {0, 0}, 3, 3);
    // The halved sum picks the ramp and the pixel's own coverage picks the entry within it: 255 /
    // 16 + 1 = 16, entry 150.
    EXPECT_EQ(Pixel(&dst[0], 2), Low(t[16 * 256 + 150], 2));
    // Only the centre pixel reaches this corner: 150 / 2 = 75, and 75 / 16 + 1 = 5, so ramp 5. The
    // corner's own coverage is 0, so its entry is 0.
    EXPECT_EQ(Pixel(&dst[8 * 2], 2), Low(t[(75 / 16 + 1) * 256 + 0], 2));   // far corner sees 150 / 2
    // Bold in a 1-pixel-wide bitmap: every pixel T[p].
    const Bytes column = {0, 90, 255};
    dst = Convert(column, {1, 3}, FNT_EFFECT_BOLD, 2, {0, 0}, 1, 3);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Pixel(&dst[i * 2], 2), Low(t[column[i]], 2));
    // Bold smears to the right: 0 200 50 0 -> 0 200 200 50.
    dst = Convert(Bytes{0, 200, 50, 0}, {4, 1}, FNT_EFFECT_BOLD, 2, {0, 0}, 4, 1);
    // Each pixel becomes the larger of itself and its left neighbour, not their sum: 50 next to
    // 200 gives 200, not 250.
    const uint32_t bold[] = {0, 200, 200, 50};
    for (uint32_t j = 0; j < 4; ++j)
        EXPECT_EQ(Pixel(&dst[j * 2], 2), Low(t[bold[j]], 2));
    // Inverse on 4 bytes.
    dst = Convert(Bytes{0, 255, 17}, {3, 1}, FNT_EFFECT_INVERSE, 4, {0, 0}, 3, 1);
    EXPECT_EQ(Pixel(&dst[0], 4), t[255]);
    EXPECT_EQ(Pixel(&dst[4], 4), t[0]);
    // The index is 255 minus the coverage: 255 - 17 = 238.
    EXPECT_EQ(Pixel(&dst[8], 4), t[238]);
}

// Collects the log lines written while it lives.
class LogCapture {
public:
    // Opened on construction, so the capture must be created before the call whose log lines are
    // wanted.
    LogCapture() : reader_(LogReaderOpen(0)) {}
    ~LogCapture() { LogReaderClose(reader_); }
    // Reads up to the end of what is logged so far. The reader moves on, so a second call returns
    // only lines written since. Each line gets "@" and its level as a single digit, which lets one
    // string comparison check text and level together.
    std::vector<std::u16string> Lines()
    {
        std::vector<std::u16string> lines;
        int32_t level = 0;
        while (const char16_t* text = LogReaderNext(reader_, &level))
            lines.push_back(std::u16string(text) + u"@" + char16_t(u'0' + level));
        return lines;
    }

private:
    LogReader* reader_;
};

TEST(FntConv, MissingConverterLogsAndDrawsPlain)
{
    const Bytes coverage = {10, 200, 0, 255};
    const ImgSize size = {2, 2};
    // The reference without effects, which the fallback must reproduce byte for byte.
    const Bytes plain4 = Convert(coverage, size, 0, 4, {0, 0}, 2, 2);
    {
        // Each case has its own capture, so the line logged by one is not counted in the next.
        LogCapture log;
        EXPECT_EQ(Convert(coverage, size, FNT_EFFECT_BOLD, 4, {0, 0}, 2, 2), plain4);
        const std::vector<std::u16string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], u"FontConvert(): No converter available for effects 0x1@2");
    }
    {
        // The underline bit is masked away: the plain converter, no log line.
        LogCapture log;
        EXPECT_EQ(Convert(coverage, size, FNT_EFFECT_UNDERLINE_NEXT, 4, {0, 0}, 2, 2), plain4);
        // Bit 0x80 is dropped as well, while the shadow bit still selects its converter; the
        // result must equal that of shadow alone.
        EXPECT_EQ(Convert(coverage, size, 0x80 | FNT_EFFECT_UNDERLINE_NEXT | FNT_EFFECT_SHADOW, 4, {0, 0}, 2, 2),
                  Convert(coverage, size, FNT_EFFECT_SHADOW, 4, {0, 0}, 2, 2));
        EXPECT_TRUE(log.Lines().empty());
    }
    {
        LogCapture log;
        // Both effects have a 2-byte converter of their own, but none is registered for the two
        // together, and they are not applied one after the other: the whole combination, 0x18, is
        // reported.
        Convert(coverage, size, FNT_EFFECT_GLOW | FNT_EFFECT_SHADOW, 2, {0, 0}, 2, 2);
        const std::vector<std::u16string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], u"FontConvert(): No converter available for effects 0x18@2");
    }
}

TEST(FntConv, LevelsHalveSizePositionAndPitch)
{
    // A 5 x 3 source with two levels at (6, 3) of a 12-pixel-wide destination:
    // level 1 is 2 x 1 at (3, 1) of a 6-pixel-wide level.
    Bytes level0(15), level1 = {40, 41};
    for (uint8_t i = 0; i < 15; ++i)
        level0[i] = static_cast<uint8_t>(100 + i);
    // The destination levels are 12 x 8 and 6 x 4, one byte per pixel, matching the halved pitch.
    Bytes dst0(12 * 8, 0xEE), dst1(6 * 4, 0xEE);
    uint8_t* dstLevels[2] = {dst0.data(), dst1.data()};
    const uint8_t* srcLevels[2] = {level0.data(), level1.data()};
    const FntPos at = {6, 3};
    const ImgSize size = {5, 3};
    // Position and size are halved rounding down: 6, 3 becomes 3, 1 and 5 x 3 becomes 2 x 1.
    FontConvert(dstLevels, &at, 12, srcLevels, &size, 2, 0, Table(), 1);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 6 && x < 11 && y >= 3 && y < 6;
            // Source rows are packed at the source's width of 5: destination pixel 7, 4 reads
            // index 1 x 5 + 1 = 6, coverage 106. The cast keeps the table entry's low byte, which
            // is all that a 1-byte pixel stores.
            const uint8_t expected = inside ? static_cast<uint8_t>(Table()[level0[(y - 3) * 5 + x - 6]]) : 0xEE;
            ASSERT_EQ(dst0[y * 12 + x], expected) << x << "," << y;
        }
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x) {
            // Only two pixels of level 1 are written; the level's other rows and columns keep the
            // filling.
            const bool inside = y == 1 && (x == 3 || x == 4);
            const uint8_t expected = inside ? static_cast<uint8_t>(Table()[level1[x - 3]]) : 0xEE;
            ASSERT_EQ(dst1[y * 6 + x], expected) << x << "," << y;
        }
}

TEST(FntConvDeathTest, NarrowDestinationAsserts)
{
    const Bytes coverage(8, 0);
    // The source is 4 pixels wide and the destination 3, so rows would run into one another; the
    // assertion must stop the conversion first.
    KV_EXPECT_ASSERTS("FntConv\\.cpp", "dstWidth >= srcSize->width", Convert(coverage, {4, 2}, 0, 2, {0, 0}, 3, 4));
}

}  // namespace
