// The glyph run-length decoder and the glyph operations: hand-worked codes,
// malformed glyphs read strictly inside their range, the built-in font and
// random glyphs against an independent python3 codec, blits, profiles, and
// random and mutated ranges.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Img/FntDefault.h"
#include "Engine/Img/FntGlyph.h"
#include "Engine/Img/FntHist.h"
#include "Engine/Img/FntRle.h"
#include "TestSupport/KvTest.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Oracle()
{
    return ReadFile(std::string(KV_TEST_DATA) + "/fnt_glyph.py");
}

std::string Hex(const uint8_t* data, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

struct Decoded {
    uint32_t top, width, height, mode;
    Bytes pixels;
};

// Decodes a glyph that must be well formed, pixel by pixel.
Decoded DecodePixels(const uint8_t* data, const uint8_t* end)
{
    FntRle d;
    EXPECT_EQ(FntRleOpen(&d, data, end), 1);
    Decoded out{d.top, d.width, d.height, d.mode, {}};
    uint8_t value;
    while (FntRleReadPixel(&d, &value))
        out.pixels.push_back(value);
    EXPECT_EQ(FntRleFailed(&d), 0);
    return out;
}

// The same glyph run by run, expanded.
Bytes DecodeRuns(const uint8_t* data, const uint8_t* end)
{
    FntRle d;
    FntRleOpen(&d, data, end);
    Bytes out;
    uint8_t value;
    uint32_t length;
    while (FntRleReadRun(&d, &value, &length))
        out.insert(out.end(), length, value);
    return out;
}

// A copy of data in a block of exactly its size, so that the address
// sanitizer reports any read past it.
struct Exact {
    explicit Exact(const Bytes& bytes) : size(bytes.size()), data(new uint8_t[bytes.size()])
    {
        if (size != 0)
            std::memcpy(data, bytes.data(), size);
    }
    ~Exact() { delete[] data; }
    Exact(const Exact&) = delete;
    Exact& operator=(const Exact&) = delete;
    size_t size;
    uint8_t* data;
};

// Worked codes ----------------------------------------------------------------

struct Vector {
    const char* name;
    Bytes code;
    uint32_t top, width, height, mode, length;
    Bytes pixels;
};

TEST(FntRle, WorkedCodes)
{
    const std::vector<Vector> vectors = {
        {"one level-5 pixel", {0x00, 0x10, 0x05}, 0, 1, 1, 1, 3, {165}},
        {"20x1 mode 0", {0xB0, 0x02, 0xF0, 0x30}, 0, 20, 1, 0, 4,
         Bytes(16, 0)},   // 4 x 255 appended below
        {"2x2 mode 15", {0x10, 0xF1, 0x20}, 0, 2, 2, 15, 3, {255, 0, 0, 0}},
        // width 48 (small number 47 = nibbles 15, 5), a run of nibbles 15, 15, 15, 2
        {"48-pixel run", {0xF0, 0x05, 0xF0, 0xFF, 0x02}, 0, 48, 1, 0, 5, Bytes(48, 0)},
        // top 9 (nibbles 9, 1), mode 1: level 0 run of 3, levels 1 and 14, level 15 run of 2
        {"mode 1 runs", {0x19, 0x06, 0x01, 0x12, 0xFE, 0x01}, 9, 7, 1, 1, 6, {0, 0, 0, 102, 247, 255, 255}},
    };
    for (Vector v : vectors) {
        SCOPED_TRACE(v.name);
        if (v.width == 20)
            v.pixels.insert(v.pixels.end(), 4, 255);
        Exact range(v.code);
        const Decoded d = DecodePixels(range.data, range.data + range.size);
        EXPECT_EQ(d.top, v.top);
        EXPECT_EQ(d.width, v.width);
        EXPECT_EQ(d.height, v.height);
        EXPECT_EQ(d.mode, v.mode);
        EXPECT_EQ(d.pixels, v.pixels);
        EXPECT_EQ(DecodeRuns(range.data, range.data + range.size), v.pixels);
        FntGlyph record;
        EXPECT_EQ(FntGlyphMeasure(&record, range.data, 0, 3, static_cast<uint32_t>(range.size)), v.length);
        EXPECT_EQ(record.offset, 0u);
        EXPECT_EQ(record.range, 3u);
        const ImgSize size = FntGlyphGetSize(&record, range.data);
        EXPECT_EQ(size.width, v.width);
        EXPECT_EQ(size.height, v.height);
    }
}

TEST(FntRle, NibbleOrderAndEnd)
{
    const uint8_t data[] = {0x21, 0x43};
    FntRle d{};
    d.cursor = data;
    d.end = data + 2;
    EXPECT_EQ(FntRleReadNibble(&d), 1u);
    EXPECT_EQ(FntRleEnd(&d), data + 1);   // the half-read byte counts
    EXPECT_EQ(FntRleReadNibble(&d), 2u);
    EXPECT_EQ(FntRleEnd(&d), data + 1);
    EXPECT_EQ(FntRleReadNibble(&d), 3u);
    EXPECT_EQ(FntRleReadNibble(&d), 4u);
    EXPECT_EQ(FntRleFailed(&d), 0);
    EXPECT_EQ(FntRleReadNibble(&d), 0u);   // past the end: nothing read
    EXPECT_EQ(FntRleFailed(&d), 1);
}

TEST(FntRle, SkipPassesWholeRuns)
{
    // 20 x 1: 16 pixels of 0, 4 of 255.
    const uint8_t code[] = {0xB0, 0x02, 0xF0, 0x30};
    FntRle d;
    ASSERT_EQ(FntRleOpen(&d, code, code + 4), 1);
    EXPECT_EQ(FntRleSkip(&d, 0), 1);
    EXPECT_EQ(FntRleSkip(&d, 15), 1);
    uint8_t value;
    uint32_t length;
    ASSERT_EQ(FntRleReadRun(&d, &value, &length), 1);   // the rest of the first run
    EXPECT_EQ(value, 0);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(FntRleSkip(&d, 3), 1);
    ASSERT_EQ(FntRleReadPixel(&d, &value), 1);
    EXPECT_EQ(value, 255);
    EXPECT_EQ(FntRleSkip(&d, 1), 0);   // no pixels left
    EXPECT_EQ(FntRleReadPixel(&d, &value), 0);
    EXPECT_EQ(FntRleReadRun(&d, &value, &length), 0);
    EXPECT_EQ(FntRleEnd(&d), code + 4);

    ASSERT_EQ(FntRleOpen(&d, code, code + 4), 1);
    EXPECT_EQ(FntRleSkip(&d, 21), 0);   // more than there are
    ASSERT_EQ(FntRleOpen(&d, code, code + 4), 1);
    EXPECT_EQ(FntRleSkip(&d, 0xFFFFFFFFu), 0);
    EXPECT_EQ(FntRleEnd(&d), code + 4);
    EXPECT_EQ(FntRleFailed(&d), 0);
}

// Malformed glyphs: measured as 0, never read past their range. Each range
// lies in a block of exactly its size.
TEST(FntRle, MalformedGlyphsMeasureZero)
{
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"mode 2", {0x00, 0x20, 0x00}},
        {"mode 7", {0x00, 0x70, 0x00}},
        {"cut before the last pixel", {0xB0, 0x02, 0xF0}},
        {"cut in the header", {0xB0}},
        {"cut in a long run", {0xF0, 0x05, 0xF0, 0xFF}},
        {"run past the pixels (1x1, run of 2)", {0x00, 0x00, 0x01}},
        {"mode 1 level run past the pixels", {0x00, 0x10, 0x10}},
        {"endless run of 15s", Bytes(64, 0xFF)},
        {"empty range", {}},
    };
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        Exact range(code);
        FntGlyph record;
        EXPECT_EQ(FntGlyphMeasure(&record, range.data, 0, 0, static_cast<uint32_t>(range.size)), 0u);
        FntRle d;
        if (FntRleOpen(&d, range.data, range.data + range.size))
            FntRleSkip(&d, 0xFFFFFFFFu);
        EXPECT_EQ(FntRleFailed(&d), 1);
        uint8_t value;
        EXPECT_EQ(FntRleReadPixel(&d, &value), 0);   // a failed decoder has nothing left
    }
    // An offset at or past the range's end measures 0 without reading.
    Exact one(Bytes{0x00, 0x10, 0x05});
    FntGlyph record;
    EXPECT_EQ(FntGlyphMeasure(&record, one.data, 3, 0, 3), 0u);
    EXPECT_EQ(FntGlyphMeasure(&record, one.data, 9, 0, 3), 0u);
}

TEST(FntRleDeathTest, TrustedDecoderAssertsOnBadData)
{
    const uint8_t badMode[] = {0x00, 0x20, 0x00};
    KV_EXPECT_ASSERTS("FntRle\\.cpp", "bad glyph mode", {
        FntRle d;
        FntRleOpen(&d, badMode, nullptr);
    });
    const uint8_t longRun[] = {0x00, 0x00, 0x01};
    KV_EXPECT_ASSERTS("FntRle\\.cpp", "run longer than the pixels left", {
        FntRle d;
        FntRleOpen(&d, longRun, nullptr);
    });
}

// The built-in font ------------------------------------------------------------

struct Font {
    uint32_t first = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    ImgSize cell = {0, 0};
};

Font BuiltIn()
{
    Font f;
    FntDefaultGetInfo(&f.first, &f.data, &f.length, &f.cell);
    return f;
}

// Offsets of the glyphs of a range that measure cleanly one after another.
std::vector<uint32_t> MeasureRange(const uint8_t* data, uint32_t length, uint32_t* rest)
{
    std::vector<uint32_t> offsets;
    uint32_t offset = 0;
    while (offset < length) {
        FntGlyph record;
        const uint32_t n = FntGlyphMeasure(&record, data, offset, 0, length);
        if (n == 0)
            break;
        offsets.push_back(offset);
        offset += n;
    }
    *rest = length - offset;
    return offsets;
}

TEST(FntDefault, MeasuresAs94GlyphsInTheCell)
{
    const Font f = BuiltIn();
    EXPECT_EQ(f.first, 33u);
    EXPECT_EQ(f.cell.width, 18u);
    EXPECT_EQ(f.cell.height, 21u);
    ASSERT_NE(f.data, nullptr);
    EXPECT_GT(f.length, 1000u);
    uint32_t rest = 1;
    const std::vector<uint32_t> offsets = MeasureRange(f.data, f.length, &rest);
    EXPECT_EQ(offsets.size(), 94u);
    EXPECT_EQ(rest, 0u);
    for (const uint32_t offset : offsets) {
        FntRle d;
        ASSERT_EQ(FntRleOpen(&d, f.data + offset, nullptr), 1);
        EXPECT_LE(d.width, f.cell.width);
        EXPECT_LE(d.top + d.height, f.cell.height);
    }
}

// The python codec decodes the font into the same glyphs.
TEST(FntDefault, DecodesTheSameInPython)
{
    const Font f = BuiltIn();
    const std::string out = KvRunPython(Oracle(), "decode\n" + Hex(f.data, f.length) + "\n");
    ASSERT_FALSE(out.empty());
    std::istringstream lines(out);
    const uint8_t* glyph = f.data;
    const uint8_t* const end = f.data + f.length;
    int count = 0;
    std::string line;
    while (std::getline(lines, line) && line.rfind("rest", 0) != 0) {
        std::istringstream fields(line);
        uint32_t top, width, height, mode, length;
        std::string pixels;
        fields >> top >> width >> height >> mode >> length >> pixels;
        const Decoded d = DecodePixels(glyph, end);
        SCOPED_TRACE(count);
        EXPECT_EQ(d.top, top);
        EXPECT_EQ(d.width, width);
        EXPECT_EQ(d.height, height);
        EXPECT_EQ(d.mode, mode);
        EXPECT_EQ(Hex(d.pixels.data(), d.pixels.size()), pixels);
        FntGlyph record;
        EXPECT_EQ(FntGlyphMeasure(&record, f.data, static_cast<uint32_t>(glyph - f.data), 0, f.length), length);
        glyph += length;
        ++count;
    }
    EXPECT_EQ(count, 94);
    EXPECT_EQ(line, "rest 0");
}

// Random glyphs coded by the python codec decode to its pixels.
TEST(FntRle, RandomGlyphsFromPython)
{
    const std::string out = KvRunPython(Oracle(), "encode 4711 300\n");
    ASSERT_FALSE(out.empty());
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        uint32_t top, width, height;
        std::string code, pixels;
        fields >> top >> width >> height >> code >> pixels;
        Exact range(FromHex(code));
        SCOPED_TRACE(line.substr(0, 60));
        const Decoded d = DecodePixels(range.data, range.data + range.size);
        EXPECT_EQ(d.top, top);
        EXPECT_EQ(d.width, width);
        EXPECT_EQ(d.height, height);
        ASSERT_EQ(Hex(d.pixels.data(), d.pixels.size()), pixels);
        EXPECT_EQ(Hex(DecodeRuns(range.data, range.data + range.size).data(), d.pixels.size()), pixels);
        FntGlyph record;
        EXPECT_EQ(FntGlyphMeasure(&record, range.data, 0, 0, static_cast<uint32_t>(range.size)), range.size);
        // One byte short: malformed, and nothing past the shorter range is read.
        Exact cut(Bytes(range.data, range.data + range.size - 1));
        EXPECT_EQ(FntGlyphMeasure(&record, cut.data, 0, 0, static_cast<uint32_t>(cut.size)), 0u);
        ++count;
    }
    EXPECT_EQ(count, 300);
}

// Blits -------------------------------------------------------------------------

// The 4 x 3 glyph at top 2 of 4 x 3 bytes 1..12 mapped onto levels (mode 1).
Bytes TestGlyph(Bytes* pixels)
{
    // nibbles: top 2, width-1 3, height-1 2, mode 1, then 12 single-pixel levels 1..12
    std::vector<uint8_t> units = {2, 3, 2, 1};
    for (uint8_t level = 1; level <= 12; ++level) {
        units.push_back(level);
        pixels->push_back(FNT_RLE_LEVELS[level]);
    }
    Bytes code;
    for (size_t i = 0; i < units.size(); i += 2)
        code.push_back(static_cast<uint8_t>(units[i] | (i + 1 < units.size() ? units[i + 1] << 4 : 0)));
    return code;
}

TEST(FntGlyph, BlitClipsToTheRectangle)
{
    Bytes pixels;
    const Bytes code = TestGlyph(&pixels);
    FntGlyph record;
    ASSERT_EQ(FntGlyphMeasure(&record, code.data(), 0, 0, static_cast<uint32_t>(code.size())), code.size());

    const FntClip clips[] = {
        {0, 0, 4, 6},      // whole cell
        {0, 0, 10, 10},    // clip larger than the glyph
        {1, 3, 3, 4},      // inner part
        {2, 0, 4, 3},      // rows above the bitmap and its first row
        {0, 4, 4, 9},      // last row and rows below
        {3, 2, 4, 5},      // last column
    };
    for (const FntClip& clip : clips) {
        SCOPED_TRACE(clip.x0 * 1000 + clip.y0 * 100 + clip.x1 * 10 + clip.y1);
        const uint32_t pitch = 16;
        Bytes buffer(pitch * 16, 7);
        FntGlyphBlit(&record, buffer.data() + pitch + 1, code.data(), pitch, &clip);
        // Reference: pixel (x, y) of the cell at buffer (1 + x - x0, 1 + y - y0).
        for (uint32_t by = 0; by < 16; ++by) {
            for (uint32_t bx = 0; bx < pitch; ++bx) {
                uint8_t expected = 7;
                const int64_t x = int64_t(bx) - 1 + clip.x0;
                const int64_t y = int64_t(by) - 1 + clip.y0;
                if (x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1 && x < 4 && y >= 2 && y < 5) {
                    const uint8_t p = pixels[size_t((y - 2) * 4 + x)];
                    expected = p > 7 ? p : 7;
                }
                ASSERT_EQ(buffer[by * pitch + bx], expected) << bx << "," << by;
            }
        }
    }
}

TEST(FntGlyph, BlitOutsideTheClipChangesNothing)
{
    Bytes pixels;
    const Bytes code = TestGlyph(&pixels);
    FntGlyph record;
    ASSERT_NE(FntGlyphMeasure(&record, code.data(), 0, 0, static_cast<uint32_t>(code.size())), 0u);
    const FntClip outside[] = {{4, 2, 8, 5}, {0, 0, 4, 2}, {0, 5, 4, 9}, {9, 9, 12, 12}, {2, 3, 2, 4}};
    for (const FntClip& clip : outside) {
        Bytes buffer(64, 0x5A);
        FntGlyphBlit(&record, buffer.data(), code.data(), 8, &clip);
        EXPECT_EQ(buffer, Bytes(64, 0x5A));
    }
}

TEST(FntGlyph, OverlappingGlyphsKeepTheLargerCoverage)
{
    // Two 2 x 1 glyphs: mode 15 (255, then 0) and mode 1 (levels 3 then 0).
    const uint8_t ink[] = {0x10, 0xF0, 0x00};           // top 0, w 2, h 1, mode 15, runs 1 (255), 1 (0)
    const uint8_t grey[] = {0x10, 0x10, 0x03, 0x00};    // top 0, w 2, h 1, mode 1, level 3 (141), level 0 run 1
    FntGlyph a, b;
    ASSERT_EQ(FntGlyphMeasure(&a, ink, 0, 0, 3), 3u);
    ASSERT_EQ(FntGlyphMeasure(&b, grey, 0, 0, 4), 4u);
    const FntClip clip = {0, 0, 2, 1};
    uint8_t buffer[3] = {0, 0, 0};
    FntGlyphBlit(&a, buffer + 1, ink, 3, &clip);     // 255 at 1
    FntGlyphBlit(&b, buffer, grey, 3, &clip);        // 141 at 0, 0 at 1
    FntGlyphBlit(&b, buffer + 1, grey, 3, &clip);    // 141 at 1 (kept 255), 0 at 2
    EXPECT_EQ(buffer[0], 141);
    EXPECT_EQ(buffer[1], 255);
    EXPECT_EQ(buffer[2], 0);
}

// Profiles ------------------------------------------------------------------------

TEST(FntGlyph, ProfileBandsAndThreshold)
{
    Bytes pixels;
    const Bytes code = TestGlyph(&pixels);   // rows 2-4 of the cell, values 102..222
    FntGlyph record;
    ASSERT_NE(FntGlyphMeasure(&record, code.data(), 0, 0, static_cast<uint32_t>(code.size())), 0u);
    // Cell height 8: rows 2, 3 are band 1 (8..12 / 8), row 4 band 2.
    const ImgSize cell = {4, 8};
    FntGlyphProfile(&record, code.data(), &cell, 175, 1);
    const FntProfile& p = record.profile;
    EXPECT_EQ(p.profiled, 1u);
    // Row 2: 102 121 141 151; row 3: 165 175 189 198; row 4: 206 214 222 231.
    EXPECT_EQ(p.left[0], 0xFFFFFFFFu);
    EXPECT_EQ(p.width[0], 0u);
    EXPECT_EQ(p.left[1], 1u);   // 175 at column 1 of row 3
    EXPECT_EQ(p.width[1], 3u);
    EXPECT_EQ(p.left[2], 0u);
    EXPECT_EQ(p.width[2], 4u);
    EXPECT_EQ(p.left[3], 0xFFFFFFFFu);
    EXPECT_EQ(p.width[3], 0u);

    FntGlyphProfile(&record, code.data(), &cell, 175, 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(record.profile.left[k], 0u);
        EXPECT_EQ(record.profile.width[k], 4u);
    }
    EXPECT_EQ(record.profile.profiled, 0u);
}

// A glyph hanging below a small cell keeps its rows in the last band.
TEST(FntGlyph, ProfileOfAGlyphTallerThanTheCell)
{
    Bytes pixels;
    const Bytes code = TestGlyph(&pixels);
    FntGlyph record;
    ASSERT_NE(FntGlyphMeasure(&record, code.data(), 0, 0, static_cast<uint32_t>(code.size())), 0u);
    const ImgSize tiny = {4, 3};
    FntGlyphProfile(&record, code.data(), &tiny, 0, 1);
    EXPECT_EQ(record.profile.width[2], 4u);   // row 2 of 3: band 2
    EXPECT_EQ(record.profile.width[3], 4u);   // rows 3 and 4 fall below: band 3
    const ImgSize none = {4, 0};
    FntGlyphProfile(&record, code.data(), &none, 0, 1);
    EXPECT_EQ(record.profile.width[3], 4u);
}

// Random and mutated ranges ---------------------------------------------------------

// Measures a range and runs blits, profiles and the histogram over the
// glyphs that measured; the sanitizers watch for any stray access.
void Exercise(const Bytes& bytes, std::mt19937& rng)
{
    Exact range(bytes);
    const uint32_t length = static_cast<uint32_t>(range.size);
    uint32_t rest = 0;
    const std::vector<uint32_t> offsets = MeasureRange(range.data, length, &rest);
    Bytes buffer(64 * 160);
    for (const uint32_t offset : offsets) {
        FntGlyph record;
        FntGlyphMeasure(&record, range.data, offset, 0, length);
        FntClip clip;
        clip.x0 = rng() % 70;
        clip.y0 = rng() % 140;
        clip.x1 = clip.x0 + rng() % 64;
        clip.y1 = clip.y0 + rng() % 20;
        FntGlyphBlit(&record, buffer.data(), range.data, 64, &clip);
        const ImgSize cell = {18, rng() % 2 ? 21u : static_cast<uint32_t>(rng() % 300)};
        FntGlyphProfile(&record, range.data, &cell, rng() % 256, static_cast<int>(rng() % 2));
    }
    uint32_t counters[256];
    if (length != 0) {
        EXPECT_EQ(FntHistBuild(counters, range.data, range.data + length), rest == 0 ? 1 : 0);
    }
}

TEST(FntRle, RandomAndMutatedRanges)
{
    std::mt19937 rng(20240611);
    const Font f = BuiltIn();
    const Bytes font(f.data, f.data + f.length);
    for (int round = 0; round < 150; ++round) {
        Bytes bytes;
        switch (round % 3) {
        case 0:   // random bytes
            bytes.resize(rng() % 300);
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(rng());
            break;
        case 1: {   // the font with a few bytes changed, cut at random
            bytes = font;
            for (int i = 0; i < 1 + round % 5; ++i)
                bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
            bytes.resize(rng() % bytes.size());
            break;
        }
        default: {   // a slice of the font
            const size_t from = rng() % font.size();
            const size_t to = from + rng() % (font.size() - from);
            bytes.assign(font.begin() + static_cast<std::ptrdiff_t>(from), font.begin() + static_cast<std::ptrdiff_t>(to));
            break;
        }
        }
        Exercise(bytes, rng);
    }
}

}  // namespace
