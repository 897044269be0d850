// ATEX and ATTX texture files: the content test's refusals, the coding of
// the passes at the bit level, the ATTX border blocks, round trips over every
// block format checked against an independent python3 decoder, and random
// and mutated files.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Img/ImgAtex.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/Tests/ImgFileTestUtil.h"
#include "TestSupport/KvTest.h"

namespace {

using imgtest::Bytes;
using imgtest::Image;

// Builds the value from single bytes, lowest first, so it reads file words the same on any
// machine. The cast keeps the top byte from being shifted into the sign of an int.
uint32_t Word(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The inverse of Word: the lowest byte goes first, at any alignment.
void PutWord(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// "DXT1" and "DXTA" have one part of 8 bytes and the other block formats two, the second starting
// at word 2. Meaningful for block formats only, since anything else also gives 4.
uint32_t WordsPerBlock(ImgFormat f)
{
    return f == IMG_FORMAT_DXT1 || f == IMG_FORMAT_DXTA ? 2 : 4;
}

// Sides never drop below 1 and are rounded up to whole blocks. A 17x9 image has 5 x 3 = 15 blocks
// at level 0; at level 3 it is 2x1 and still takes one block.
uint32_t BlockCount(const ImgSize& size, uint32_t level)
{
    const uint32_t w = std::max(1u, size.width >> level), h = std::max(1u, size.height >> level);
    return ((w + 3) / 4) * ((h + 3) / 4);
}

// A level record of a file: offset, size and pass flags.
struct Record {
    // Counted from the start of the file, at the size word of the record.
    uint32_t offset;
    // Includes the 8 bytes of the size and flag words themselves, so offset + size is where the
    // next record starts.
    uint32_t size;
    // The IMG_ATEX_PASS_ bits of the passes used for this level; 0 means that its blocks are
    // stored as raw words.
    uint32_t flags;
};

// Walks the records after the 12 header bytes: magic, format, and a 16-bit width and height. Each
// size leads to the next record. Whether the last one fits in the file is not checked, as this
// serves files that Encode has made.
std::vector<Record> Records(const Bytes& file)
{
    std::vector<Record> out;
    for (size_t pos = 12; pos + 8 <= file.size();) {
        const Record r = {static_cast<uint32_t>(pos), Word(&file[pos]), Word(&file[pos + 4])};
        // A record needs more than its own 8-byte head. Stopping here also keeps a size of 0 from
        // holding the walk at one place for ever.
        if (r.size <= 8)
            break;
        out.push_back(r);
        pos += r.size;
    }
    return out;
}

// Returns an empty vector when the encoder refuses, which the callers test with empty().
Bytes Encode(const Image& image, uint32_t magic = IMG_ATEX_MAGIC)
{
    TArray<uint8_t> out(65536);
    if (!ImgAtexEncode(image.block, image.format, &image.size, image.levels, magic, &out))
        return {};
    return {out.begin(), out.end()};
}

// Decodes a file with the content test and the reader.
bool Decode(const Bytes& file, Image* image)
{
    return imgtest::Load(ImgAtexGetInfo, ImgAtexLoad, file, image);
}

// Sets block b of a level to the given words.
void SetBlock(Image* image, uint32_t level, uint32_t b, std::initializer_list<uint32_t> words)
{
    // Words are written from the start of the block. Giving fewer than WordsPerBlock leaves the
    // rest of the block as it was.
    uint32_t i = 0;
    for (const uint32_t w : words)
        PutWord(image->block[level] + (b * WordsPerBlock(image->format) + i++) * 4, w);
}

// In the formats with four words, words 0 and 1 are the first part (the alpha, where there is
// one), word 2 holds the end colours and word 3 the indices.
uint32_t BlockWord(const Image& image, uint32_t level, uint32_t b, uint32_t w)
{
    return Word(image.block[level] + (b * WordsPerBlock(image.format) + w) * 4);
}

// ---- The content test --------------------------------------------------------

TEST(ImgAtexTest, ContentTestAcceptsAndRefuses)
{
    Image tiny(IMG_FORMAT_DXT1, 1, 1, 1);
    SetBlock(&tiny, 0, 0, {0x12345678, 0x9ABCDEF0});
    const Bytes file = Encode(tiny);
    ASSERT_FALSE(file.empty());
    ImgFormat format;
    ImgSize size;
    uint32_t levels = 0;
    ASSERT_TRUE(ImgAtexGetInfo(file.data(), static_cast<uint32_t>(file.size()), &format, &size, &levels));
    EXPECT_EQ(format, IMG_FORMAT_DXT1);
    EXPECT_EQ(size.width, 1u);
    EXPECT_EQ(size.height, 1u);
    EXPECT_EQ(levels, 1u);

    // A 32x32 "DXT3" file with two level records.
    Image two(IMG_FORMAT_DXT3, 32, 32, 2);
    two.Fill(7);
    const Bytes good = Encode(two);
    ASSERT_TRUE(ImgAtexGetInfo(good.data(), static_cast<uint32_t>(good.size()), &format, &size, &levels));
    EXPECT_EQ(levels, 2u);
    // The offset of the second record, so that the cases below can damage a later record while the
    // first stays valid.
    const uint32_t second = Records(good)[1].offset;

    // Works on a fresh copy each time, so a refused case differs from the accepted file in one
    // place only.
    const auto patched = [&](uint32_t offset, uint32_t value) {
        Bytes b = good;
        PutWord(&b[offset], value);
        return b;
    };
    const auto patchedBytes = [&](uint32_t offset, const char* text) {
        Bytes b = good;
        std::memcpy(&b[offset], text, 4);
        return b;
    };
    // A 65535x65535 "DXT5" header with one small record: too big for image memory.
    Bytes huge = {'A', 'T', 'E', 'X', 'D', 'X', 'T', '5', 0xFF, 0xFF, 0xFF, 0xFF, 12, 0, 0, 0, 0, 0, 0, 0,
                  0,   0,   0,   0};
    // Shows that the refusal of huge comes from its size and not from its short record.
    // 65535x65535 "DXT5" needs 2^28 blocks of 16 bytes, which is 4 GiB and one more than 32 bits
    // can count; 4096x4096 "DXT1" needs 8 MiB. The bytes 00 10 are 4096 with the low byte first.
    Bytes large = huge;   // 4096x4096 "DXT1" with the same record fits
    std::memcpy(&large[4], "DXT1", 4);
    large[8] = large[10] = 0;
    large[9] = large[11] = 0x10;
    ASSERT_TRUE(ImgAtexGetInfo(large.data(), static_cast<uint32_t>(large.size()), &format, &size, &levels));
    EXPECT_EQ(levels, 1u);

    // The limits are met closely: 19 bytes is one less than the header and one record head, a size
    // of 8 leaves no data, the record past the end is one word too long, and the cut head has 7 of
    // its 8 bytes.
    const struct {
        const char* what;
        Bytes data;
    } refused[] = {
        {"19 bytes", Bytes(good.begin(), good.begin() + 19)},
        {"magic", patchedBytes(0, "ATEZ")},
        {"block format", patchedBytes(4, "DXT6")},
        {"flags 32", patched(second + 4, 32)},
        {"size 8", patched(second, 8)},
        {"size 0", patched(12, 0)},
        {"record past the end", patched(second, static_cast<uint32_t>(good.size() - second + 4))},
        {"head cut", Bytes(good.begin(), good.begin() + second + 7)},
        {"65535x65535 DXT5", huge},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(ImgAtexGetInfo(r.data.data(), static_cast<uint32_t>(r.data.size()), &format, &size, &levels))
            << r.what;

    // Bytes after the last level that the size needs are ignored.
    Bytes tail = file;
    // Nine bytes would be enough for another record head, but a 1x1 image has no second level, so
    // they are not read as one.
    tail.insert(tail.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_TRUE(ImgAtexGetInfo(tail.data(), static_cast<uint32_t>(tail.size()), &format, &size, &levels));
    EXPECT_EQ(levels, 1u);
}

TEST(ImgAtexTest, EncoderRefusesWhatItCannotWrite)
{
    // Refused in turn are a format without blocks, a level count of 0, and a width of 65536, which
    // does not fit the 16-bit field of the header.
    Image argb(IMG_FORMAT_ARGB_8888, 4, 4, 1);
    Image dxt(IMG_FORMAT_DXT1, 4, 4, 1);
    TArray<uint8_t> out(64);
    EXPECT_FALSE(ImgAtexEncode(argb.block, argb.format, &argb.size, 1, IMG_ATEX_MAGIC, &out));
    EXPECT_FALSE(ImgAtexEncode(dxt.block, dxt.format, &dxt.size, 0, IMG_ATEX_MAGIC, &out));
    // The blocks belong to a 4x4 image, so the width has to be refused before any block is read.
    const ImgSize wide = {65536, 4};
    EXPECT_FALSE(ImgAtexEncode(dxt.block, dxt.format, &wide, 1, IMG_ATEX_MAGIC, &out));
    // A refusal leaves the output untouched: nothing is appended and not even memory is reserved.
    EXPECT_EQ(out.count, 0u);
    EXPECT_EQ(out.data, nullptr);
}

// ---- Coding of the passes ----------------------------------------------------

TEST(ImgAtexTest, TransparentTextureIsOnlyRuns)
{
    Image image(IMG_FORMAT_DXT1, 64, 64, 0);
    image.levels = ImgCalcLevelCount(&image.size);
    for (uint32_t l = 0; l < image.levels; ++l) {
        // c0 changes from block to block while c1 stays 0xFFFF. The pass must accept them all, as
        // a pixel with index 3 is transparent whatever the end colours are, provided c0 <= c1.
        for (uint32_t b = 0; b < BlockCount(image.size, l); ++b)
            SetBlock(&image, l, b, {0xFFFF0000u | (b & 0xFF), 0xFFFFFFFF});   // c0 < c1, every index 3
    }
    const Bytes file = Encode(image);
    const std::vector<Record> records = Records(file);
    ASSERT_EQ(records.size(), image.levels);
    for (uint32_t l = 0; l < image.levels; ++l) {
        const uint32_t n = BlockCount(image.size, l);
        // Runs of 18 (01, symbol 1) and one shorter run: no raw words.
        const uint32_t rest = n % 18;
        // A run of 18 costs 2 bits and its symbol 1. A run of 1 costs 1 bit, any other 6, each
        // again with a symbol. Level 0 has 256 = 14 x 18 + 4 blocks: 14 x 3 + 7 = 49 bits, which
        // take two words. With the 8-byte head the record has 16 bytes.
        const uint32_t bits = n / 18 * 3 + (rest == 0 ? 0 : (rest == 1 ? 1 : 6) + 1);
        EXPECT_EQ(records[l].flags, IMG_ATEX_PASS_TRANSPARENT) << l;
        EXPECT_EQ(records[l].size, 8 + (bits + 31) / 32 * 4) << l;
    }
    // Level 0: 256 blocks, fourteen runs "01 1" then run 4 "00 1101 1".
    EXPECT_EQ(Word(&file[records[0].offset + 8]), 0x6DB6DB6Du);
    Image decoded;
    ASSERT_TRUE(Decode(file, &decoded));
    for (uint32_t l = 0; l < image.levels; ++l) {
        for (uint32_t b = 0; b < BlockCount(image.size, l); ++b) {
            // The decoder puts one fixed block in place of the originals: c0 = 0xFFFE is below c1
            // = 0xFFFF, so index 3 stays transparent. The c0 values of the source are lost.
            ASSERT_EQ(BlockWord(decoded, l, b, 0), 0xFFFFFFFEu);
            ASSERT_EQ(BlockWord(decoded, l, b, 1), 0xFFFFFFFFu);
        }
    }
}

TEST(ImgAtexTest, RunsAreAtMostEighteen)
{
    // One block more than the longest run, so the encoder has to start a second one. The five bits
    // 01111 followed by zeros give 0x78000000.
    Image image(IMG_FORMAT_DXT1, 76, 4, 1);   // 19 blocks
    for (uint32_t b = 0; b < 19; ++b)
        SetBlock(&image, 0, b, {0xFFFFFFFF, 0xFFFFFFFF});
    const Bytes file = Encode(image);
    ASSERT_EQ(file.size(), 12u + 12u);
    // "01 1" (18, symbol 1) then "1 1" (1, symbol 1).
    EXPECT_EQ(Word(&file[20]), 0x78000000u);
}

TEST(ImgAtexTest, OneQualifyingBlockIsEnough)
{
    Image transparent(IMG_FORMAT_DXT1, 1, 1, 1);
    // Equal ends also mean three colours, so this block counts as transparent although c0 is not
    // below c1.
    SetBlock(&transparent, 0, 0, {0x12341234, 0xFFFFFFFF});
    Bytes file = Encode(transparent);
    ASSERT_EQ(file.size(), 24u);
    EXPECT_EQ(Word(&file[16]), IMG_ATEX_PASS_TRANSPARENT);
    EXPECT_EQ(Word(&file[20]), 0xC0000000u);   // run 1, symbol 1

    // One opaque red block of one index: the colour pass, 24 + 1 + 1 bits.
    Image red(IMG_FORMAT_DXT1, 4, 4, 1);
    // Both ends are pure red and every index is 0, so the block is opaque and of one colour. It
    // does not qualify for the transparent pass.
    SetBlock(&red, 0, 0, {0xF800F800, 0x00000000});
    file = Encode(red);
    ASSERT_EQ(file.size(), 24u);
    EXPECT_EQ(Word(&file[16]), IMG_ATEX_PASS_COLOR);
    // The top 24 bits are the colour the pass has chosen for the level; the codes of the blocks
    // follow it.
    const uint32_t stream = Word(&file[20]);
    EXPECT_EQ(stream & 0xFF, 0xC0u);   // run 1, symbol 1, then padding
    uint32_t solid[2];
    // Rebuilds the expected block from the colour in the stream, with full alpha added, instead of
    // fixing its words here. The decoder must arrive at the same two words.
    ImgDxtEncodeSolidColor(solid, 0xFF000000u | stream >> 8, true);
    Image decoded;
    ASSERT_TRUE(Decode(file, &decoded));
    EXPECT_EQ(BlockWord(decoded, 0, 0, 0), solid[0]);
    EXPECT_EQ(BlockWord(decoded, 0, 0, 1), solid[1]);
    // The decoded block shows the same colour on every pixel.
    uint32_t before[16], after[16];
    // The words of the block may change, but its picture may not. All 16 pixels are compared with
    // the first source pixel, which is enough because the source has a single colour.
    ImgDxtDecodeBlock(before, red.block[0], IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
    ImgDxtDecodeBlock(after, decoded.block[0], IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after[i], before[0]);
}

TEST(ImgAtexTest, AlphaPassesCodeValueZeroUnderHeaderZero)
{
    // 8 blocks of value 0 then 8 blocks of mixed alpha, no other uniform block.
    std::mt19937 random(3);
    for (const ImgFormat f : {IMG_FORMAT_DXT3, IMG_FORMAT_DXT5}) {
        Image image(f, 64, 8, 1);   // 16 x 2 blocks
        // Of the 32 blocks the first 8 are uniform and the other 24 are mixed. The 24 are coded as
        // runs of 18 and 6.
        for (uint32_t b = 0; b < 32; ++b) {
            const uint32_t c = random(), i = random();
            if (b < 8) {
                // DXT3: all 0. DXT5: a0 = 9, a1 = 20 (six-value mode), every index 6 (value 0).
                uint64_t interp = 9 | 20 << 8;
                // Each of the 16 indices takes 3 bits, starting above the two end values in the
                // low 16 bits. With a0 <= a1, index 6 stands for 0 whatever the ends are, so this
                // block is uniform although its bytes are not zero.
                for (uint32_t k = 0; k < 16; ++k)
                    interp |= uint64_t{6} << (16 + 3 * k);
                const uint64_t first = f == IMG_FORMAT_DXT3 ? 0 : interp;
                SetBlock(&image, 0, b, {static_cast<uint32_t>(first), static_cast<uint32_t>(first >> 32), c, i});
            } else
                SetBlock(&image, 0, b, {0x01234567u + b, 0x89ABCDEFu, c, i});
        }
        const Bytes file = Encode(image);
        const Record r = Records(file)[0];
        const uint32_t pass = f == IMG_FORMAT_DXT3 ? IMG_ATEX_PASS_EXPLICIT : IMG_ATEX_PASS_INTERP;
        ASSERT_EQ(r.flags & pass, pass);
        const uint32_t stream = Word(&file[r.offset + 8]);
        // The value that the pass codes comes first: 4 bits for explicit alpha, 8 for interpolated
        // alpha. It is 0 here, and a value of 0 must not be mistaken for having no value.
        const uint32_t headerBits = f == IMG_FORMAT_DXT3 ? 4 : 8;
        EXPECT_EQ(stream >> (32 - headerBits), 0u) << f;
        // Then run 8 (00 1001) with symbol 1 (10), run 18 (01) with symbol 0
        // (0), then run 6 (00 1011) ...
        EXPECT_EQ((stream << headerBits) >> 17, 0b001001'10'01'0'0010u) << f;
        Image decoded;
        ASSERT_TRUE(Decode(file, &decoded));
        for (uint32_t b = 0; b < 32; ++b) {
            // Pixels are compared and not words, since the decoder may write a uniform part with
            // other end values and indices than the source had.
            uint32_t before[16], after[16];
            const ImgDxtLayout layout = f == IMG_FORMAT_DXT3 ? IMG_DXT_LAYOUT_EXPLICIT : IMG_DXT_LAYOUT_INTERP;
            ImgDxtDecodeBlock(before, image.block[0] + 16 * b, layout, IMG_DXT_ALPHA_STRAIGHT);
            ImgDxtDecodeBlock(after, decoded.block[0] + 16 * b, layout, IMG_DXT_ALPHA_STRAIGHT);
            ASSERT_EQ(std::vector<uint32_t>(before, before + 16), std::vector<uint32_t>(after, after + 16)) << b;
        }
    }
}

// The colour pass never turns a transparent part into an opaque one, even
// when no opaque uniform colour exists to choose.
TEST(ImgAtexTest, TransparentColorPartsStayTransparent)
{
    Image image(IMG_FORMAT_DXT3, 16, 16, 1);
    for (uint32_t b = 0; b < 16; ++b)
        SetBlock(&image, 0, b, {0x12345678, 0x9ABCDEF0, 0x00000000, 0xFFFFFFFF});   // c0 = c1 = 0, index 3
    const Bytes file = Encode(image);
    Image decoded;
    ASSERT_TRUE(Decode(file, &decoded));
    // The alpha words are mixed as well, so no pass has anything to take and the file must give
    // back the very same bytes.
    EXPECT_EQ(Records(file)[0].flags & IMG_ATEX_PASS_COLOR, 0u);
    EXPECT_EQ(decoded.Level(), image.Level());
}

// ---- ATTX border blocks --------------------------------------------------------

// A full chain of random blocks.
void RandomTexture(Image* image, ImgFormat f, uint32_t w, uint32_t h, uint32_t seed)
{
    // The level count is set by hand after Make, because the encoder and the loops of the tests go
    // by image.levels and need the whole chain down to 1x1.
    image->Make(f, w, h, 0);
    image->levels = ImgCalcLevelCount(&image->size);
    image->Fill(seed);
}

TEST(ImgAtexTest, AttxLeavesOutTheBorderBlocks)
{
    Image image;
    RandomTexture(&image, IMG_FORMAT_DXT3, 256, 256, 11);
    const Bytes attx = Encode(image, IMG_ATTX_MAGIC);
    const Bytes atex = Encode(image, IMG_ATEX_MAGIC);
    const std::vector<Record> ra = Records(attx), re = Records(atex);
    ASSERT_EQ(ra.size(), image.levels);
    // Level 0 has 64 x 64 blocks. In each direction 56 of 64 positions are inside, so 4096 - 56 x
    // 56 = 960 blocks belong to the border and are left out of the file.
    EXPECT_EQ(ra[0].flags & IMG_ATEX_PASS_BORDER, IMG_ATEX_PASS_BORDER);
    // Random blocks give nothing to the other passes: 960 blocks of 16 bytes less.
    EXPECT_EQ(re[0].size - ra[0].size, 960u * 16);
    for (size_t l = 1; l < ra.size(); ++l)
        EXPECT_EQ(ra[l].flags & IMG_ATEX_PASS_BORDER, 0u) << l;
    for (const Record& r : re)
        EXPECT_EQ(r.flags & IMG_ATEX_PASS_BORDER, 0u);

    Image decoded;
    ASSERT_TRUE(Decode(attx, &decoded));
    // Borders lie around every 32 x 32 group of blocks, two blocks wide: positions 0, 1, 30 and 31
    // of each 32, so 62 is one and 34 is not.
    const auto border = [](uint32_t v) { return v % 32 < 2 || v % 32 > 29; };
    uint32_t borders = 0;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t* got = decoded.block[0] + (y * 64 + x) * 16;
            if (!border(x) && !border(y)) {
                // Blocks inside the border are stored in the file and must come back unchanged.
                // This also ties the mirrored blocks, which are compared with decoded ones below,
                // to the source image.
                ASSERT_EQ(std::memcmp(got, image.block[0] + (y * 64 + x) * 16, 16), 0);
                continue;
            }
            ++borders;
            // Pixels of a border block are those of its source, mirrored.
            const uint32_t sx = border(x) ? x ^ 3 : x, sy = border(y) ? y ^ 3 : y;
            // The exclusive or with 3 mirrors within a group of four: 0 takes from 3, 1 from 2, 30
            // from 29 and 31 from 28, so a source is never a border block itself. A corner block
            // is mirrored in both directions.
            uint32_t mine[16], source[16];
            ImgDxtDecodeBlock(mine, got, IMG_DXT_LAYOUT_EXPLICIT, IMG_DXT_ALPHA_STRAIGHT);
            ImgDxtDecodeBlock(source, decoded.block[0] + (sy * 64 + sx) * 16, IMG_DXT_LAYOUT_EXPLICIT,
                              IMG_DXT_ALPHA_STRAIGHT);
            for (uint32_t py = 0; py < 4; ++py) {
                for (uint32_t px = 0; px < 4; ++px) {
                    // The pixels inside a block turn round along with the blocks: pixel 0 of a row
                    // comes from pixel 3 of the source. Only the directions in which the block is
                    // a border are turned.
                    const uint32_t qx = border(x) ? 3 - px : px, qy = border(y) ? 3 - py : py;
                    ASSERT_EQ(mine[py * 4 + px], source[qy * 4 + qx]) << x << "," << y;
                }
            }
        }
    }
    // Makes sure that the loop really met all the border blocks.
    EXPECT_EQ(borders, 960u);
    for (uint32_t l = 1; l < image.levels; ++l)
        EXPECT_EQ(decoded.Level(l), image.Level(l));

    // Other sizes and formats have no border pass.
    const struct {
        ImgFormat format;
        uint32_t width;
    } others[] = {{IMG_FORMAT_DXT5, 256}, {IMG_FORMAT_DXT3, 128}};
    for (const auto& o : others) {
        Image other;
        RandomTexture(&other, o.format, o.width, 256, 1);
        for (const Record& r : Records(Encode(other, IMG_ATTX_MAGIC)))
            EXPECT_EQ(r.flags & IMG_ATEX_PASS_BORDER, 0u);
    }
}

// ---- Round trips --------------------------------------------------------------

constexpr ImgFormat kBlockFormats[] = {IMG_FORMAT_DXT1, IMG_FORMAT_DXT2, IMG_FORMAT_DXT3, IMG_FORMAT_DXT4,
                                       IMG_FORMAT_DXT5, IMG_FORMAT_DXTA, IMG_FORMAT_DXTL, IMG_FORMAT_DXTN};

// Blocks that the passes take mixed with random ones: transparent colour
// blocks, uniform alpha or colour parts from a few values, and noise.
void StructuredTexture(Image* out, ImgFormat f, uint32_t w, uint32_t h, uint32_t seed)
{
    RandomTexture(out, f, w, h, seed);
    Image& image = *out;
    std::mt19937 random(seed);
    // Which of the two parts the format has: all but "DXT1" have a first part of two words, and
    // all but "DXTA" have a colour part or what stands in its place.
    const bool first = f != IMG_FORMAT_DXT1;
    const bool color = f != IMG_FORMAT_DXTA;
    const uint32_t colorAt = first ? 2 : 0;
    for (uint32_t l = 0; l < image.levels; ++l) {
        for (uint32_t b = 0; b < BlockCount(image.size, l); ++b) {
            uint8_t* block = image.block[l] + b * WordsPerBlock(f) * 4;
            // 0 makes the first part uniform, 2 the colour part, 1 both, and 3 to 5 leave the
            // random block from above. About half the blocks therefore stay noise and cut the runs
            // short.
            const uint32_t kind = random() % 6;
            if (first && kind < 2) {
                if (f == IMG_FORMAT_DXT2 || f == IMG_FORMAT_DXT3) {
                    // One of 0, 5 and 10, repeated in all 16 nibbles by the multiplication. So few
                    // values make it likely that many blocks share the one a pass chooses.
                    const uint32_t v = (random() % 3) * 5;
                    PutWord(block, v * 0x11111111u);
                    PutWord(block + 4, v * 0x11111111u);
                } else {
                    // One index for all pixels, with ends from 0, 60, 120 and 180. Both orders and
                    // equal ends occur, so both ways of reading the indices are met, and blocks
                    // with different words can have the same value.
                    const uint32_t k = random() % 8, a0 = random() % 4 * 60, a1 = random() % 4 * 60;
                    uint64_t word = a0 | a1 << 8;
                    for (uint32_t i = 0; i < 16; ++i)
                        word |= static_cast<uint64_t>(k) << (16 + 3 * i);
                    PutWord(block, static_cast<uint32_t>(word));
                    PutWord(block + 4, static_cast<uint32_t>(word >> 32));
                }
            }
            if (color && (kind == 1 || kind == 2)) {
                // The ends cover c0 = c1, c0 > c1 and c0 < c1. Together with one index for all 16
                // pixels, 0x55555555 times 0 to 3, this gives solid and transparent parts in both
                // modes.
                static const uint32_t kEnds[] = {0xF800F800, 0x001F07E0, 0x07E0001F, 0x00000000, 0xFFFF0000};
                PutWord(block + colorAt * 4, kEnds[random() % 5]);
                PutWord(block + colorAt * 4 + 4, 0x55555555u * (random() % 4));
            }
        }
    }
}

// Why two blocks' words may differ: only where a pass put its replacement.
void ExpectSameBlocks(const Image& original, const Image& decoded, const std::string& what)
{
    // Identical blocks are passed over; for the rest the difference must be one that a pass may
    // make in this format. The assertions are fatal only to this function: after a failure it
    // returns and the calling test goes on.
    const ImgFormat f = original.format;
    const uint32_t words = WordsPerBlock(f);
    for (uint32_t l = 0; l < original.levels; ++l) {
        for (uint32_t b = 0; b < BlockCount(original.size, l); ++b) {
            const uint8_t* a = original.block[l] + b * words * 4;
            const uint8_t* d = decoded.block[l] + b * words * 4;
            if (std::memcmp(a, d, words * 4) == 0)
                continue;
            const std::string where = what + " level " + std::to_string(l) + " block " + std::to_string(b);
            const bool first = f != IMG_FORMAT_DXT1;
            if (f == IMG_FORMAT_DXT1 && Word(a + 4) == 0xFFFFFFFF && Word(d + 4) == 0xFFFFFFFF) {
                // The transparent pass: every pixel still transparent.
                ASSERT_LE(Word(a) & 0xFFFF, Word(a) >> 16) << where;
                ASSERT_EQ(Word(d), 0xFFFFFFFEu) << where;
                continue;
            }
            if (first && std::memcmp(a, d, 8) != 0) {
                // The alpha passes: the same 16 values.
                ASSERT_TRUE(f != IMG_FORMAT_DXTN) << where;
                uint32_t pa[16] = {}, pd[16] = {};
                if (f == IMG_FORMAT_DXT2 || f == IMG_FORMAT_DXT3) {
                    const uint32_t wa[2] = {Word(a), Word(a + 4)}, wd[2] = {Word(d), Word(d + 4)};
                    ImgDxtDecodeExplicitAlpha(pa, wa);
                    ImgDxtDecodeExplicitAlpha(pd, wd);
                } else {
                    ImgDxtDecodeInterpAlpha(pa, a);
                    ImgDxtDecodeInterpAlpha(pd, d);
                }
                ASSERT_EQ(std::vector<uint32_t>(pa, pa + 16), std::vector<uint32_t>(pd, pd + 16)) << where;
            }
            const uint32_t at = first ? 8 : 0;
            if (f != IMG_FORMAT_DXTA && std::memcmp(a + at, d + at, 8) != 0) {
                // The colour pass: a part of one index became a solid part.
                const uint32_t ia = Word(a + at + 4), id = Word(d + at + 4);
                // A word that 0x55555555 divides without remainder has the same index in all 16
                // pixels. The end colours may change with the solid coding, so just the index
                // words are looked at.
                ASSERT_EQ(ia % 0x55555555u, 0u) << where;
                ASSERT_EQ(id % 0x55555555u, 0u) << where;
            }
        }
    }
}

// Runs the python3 decoder over files; returns one line per file.
std::vector<std::string> PythonDecode(const std::vector<Bytes>& files)
{
    // Runs the script twice. The decoder cannot work out the solid colour parts itself: in the
    // first run it names those it lacks, and in the second it gets them ahead of the same files
    // and prints the decoded levels.
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/Engine/Img/Tests/atex_decode.py");
    std::stringstream script;
    script << in.rdbuf();
    const auto hex = [](const uint8_t* p, size_t n) {
        static const char* digits = "0123456789abcdef";
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            s += digits[p[i] >> 4];
            s += digits[p[i] & 15];
        }
        return s;
    };
    std::string input;
    for (const Bytes& f : files)
        input += hex(f.data(), f.size()) + "\n";
    // First run: learn the solid colour parts the colour pass needs.
    std::string solids;
    std::istringstream first(KvRunPython(script.str(), input));
    for (std::string line; std::getline(first, line);) {
        // Lines starting with "N " are requests; the other output of the first run is incomplete
        // and dropped. A request holds the colour in hex and whether three-colour order may be
        // used.
        if (line.rfind("N ", 0) != 0)
            continue;
        std::istringstream fields(line.substr(2));
        std::string color;
        int three;
        fields >> color >> three;
        uint32_t part[2];
        // The same library call that the reader's solid blocks are checked against, so both
        // decoders write the same words for a solid part. The colour arrives without alpha, which
        // is added as 255.
        ImgDxtEncodeSolidColor(part, 0xFF000000u | std::stoul(color, nullptr, 16), three != 0);
        char text[64];
        std::snprintf(text, sizeof text, "S %s %d %x %x\n", color.c_str(), three, part[0], part[1]);
        solids += text;
    }
    std::vector<std::string> out;
    std::istringstream second(KvRunPython(script.str(), solids + input));
    for (std::string line; std::getline(second, line);) {
        // After the second run no request may be left, or the returned lines would no longer match
        // the files one to one.
        EXPECT_NE(line.rfind("N ", 0), 0u) << "the decoder still misses " << line;
        out.push_back(line);
    }
    return out;
}

// Levels are separated by one space with none at the end. This is the form of a line from the
// script, as the two are compared as whole strings.
std::string LevelsHex(const Image& image)
{
    std::string s;
    for (uint32_t l = 0; l < image.levels; ++l) {
        const std::vector<uint8_t> level = image.Level(l);
        for (const uint8_t b : level) {
            char t[3];
            std::snprintf(t, sizeof t, "%02x", b);
            s += t;
        }
        if (l + 1 < image.levels)
            s += ' ';
    }
    return s;
}

TEST(ImgAtexTest, RoundTripsEveryBlockFormat)
{
    // Sizes below a block, sizes that do not divide by 4, and 257x129, whose level 0 needs 65 x 33
    // blocks.
    const ImgSize sizes[] = {{1, 1}, {3, 5}, {4, 4}, {17, 9}, {64, 64}, {257, 129}};
    std::vector<Bytes> files;
    std::vector<std::string> expected;
    uint32_t seed = 1;
    for (const ImgFormat f : kBlockFormats) {
        for (const ImgSize& s : sizes) {
            for (const bool structured : {false, true}) {
                Image image;
                if (structured)
                    StructuredTexture(&image, f, s.width, s.height, ++seed);
                else
                    RandomTexture(&image, f, s.width, s.height, ++seed);
                const std::string what = std::to_string(f) + " " + std::to_string(s.width) + "x" +
                                         std::to_string(s.height) + (structured ? " structured" : " random");
                // The second magic must change nothing for these sizes, since none of them is
                // 256x256: the same checks hold for both files.
                for (const uint32_t magic : {IMG_ATEX_MAGIC, IMG_ATTX_MAGIC}) {
                    const Bytes file = Encode(image, magic);
                    ASSERT_FALSE(file.empty()) << what;
                    const std::vector<Record> records = Records(file);
                    ASSERT_EQ(records.size(), image.levels) << what;
                    // A record may not be longer than the raw blocks and its head, so the codes of
                    // a pass must never cost more than the words they save. For a 1x1 "DXT1" image
                    // the limit is 8 + 8 = 16 bytes.
                    for (uint32_t l = 0; l < image.levels; ++l)
                        EXPECT_LE(records[l].size, ImgCalcLevelBytes(f, &image.size, l) + 8) << what;
                    Image decoded;
                    ASSERT_TRUE(Decode(file, &decoded)) << what;
                    ASSERT_EQ(decoded.levels, image.levels);
                    ExpectSameBlocks(image, decoded, what);
                    // Smaller images have so few blocks that by chance none may suit a pass, so
                    // the check starts at 17x9.
                    if (structured && magic == IMG_ATEX_MAGIC && s.width >= 17) {
                        uint32_t used = 0;
                        for (const Record& r : records)
                            used |= r.flags;
                        EXPECT_NE(used, 0u) << what << ": no pass took anything";
                    }
                    // What the script must match is the output of the reader, not the source
                    // image. ExpectSameBlocks has already tied that output to the source.
                    files.push_back(file);
                    expected.push_back(LevelsHex(decoded));
                }
            }
        }
    }
    // A 256x256 ATTX texture with its border pass.
    Image border;
    // Added by hand, as no size above has a border pass. Its border blocks are not those of the
    // source, so it is compared with the script alone.
    StructuredTexture(&border, IMG_FORMAT_DXT3, 256, 256, 99);
    files.push_back(Encode(border, IMG_ATTX_MAGIC));
    Image decoded;
    ASSERT_TRUE(Decode(files.back(), &decoded));
    expected.push_back(LevelsHex(decoded));

    // All files go through the script together, which costs two runs in total. The order of the
    // lines is the order of the files.
    const std::vector<std::string> python = PythonDecode(files);
    ASSERT_EQ(python.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(python[i], expected[i]) << "file " << i;
}

TEST(ImgAtexTest, LoadAssertsOnAPalette)
{
    Image image(IMG_FORMAT_DXT1, 4, 4, 1);
    const Bytes file = Encode(image);
    // Only its address matters: any pointer other than null must be refused. The remaining
    // arguments are valid, so nothing else can fire.
    uint32_t palette[256];
    KV_EXPECT_ASSERTS("ImgAtex\\.cpp", "palette == nullptr",
                      ImgAtexLoad(file.data(), static_cast<uint32_t>(file.size()), IMG_FORMAT_DXT1, &image.size, 1,
                                  image.block, palette));
}

// The reader writes only the levels it is given, and reads what lies beyond
// a cut record or file as zeros.
TEST(ImgAtexTest, LoadStaysInsideDataAndLevels)
{
    Image image;
    RandomTexture(&image, IMG_FORMAT_DXT5, 16, 16, 5);
    const Bytes file = Encode(image);
    const std::vector<Record> records = Records(file);
    // Only level 0 of the five: the others keep their contents.
    Image one(IMG_FORMAT_DXT5, 16, 16, 0);
    one.levels = 5;
    // The marker 0xAB shows a stray write. Level 1 is the one the reader would reach next if it
    // did not stop after the single level it is asked for.
    for (uint32_t l = 1; l < 5; ++l)
        std::memset(one.block[l], 0xAB, one.Bytes(l));
    ImgAtexLoad(file.data(), static_cast<uint32_t>(file.size()), IMG_FORMAT_DXT5, &one.size, 1, one.block, nullptr);
    EXPECT_EQ(one.Level(0), image.Level(0));
    EXPECT_EQ(one.Level(1), std::vector<uint8_t>(one.Bytes(1), 0xAB));

    // The file cut in the middle of level 0 (raw words only: 16 first parts,
    // then 16 endpoint words, then 16 index words): what is cut reads as 0.
    ASSERT_EQ(records[0].flags, 0u);
    ASSERT_EQ(records[0].size, 8u + 16 * 16);
    // 132 bytes are the head and 31 words. The first parts need 32 words, so just the second word
    // of block 15 is missing from them, and all the end colours and indices are gone. The size
    // word still claims 264 bytes.
    const Bytes cut(file.begin(), file.begin() + records[0].offset + 132);
    Image partial(IMG_FORMAT_DXT5, 16, 16, 1);
    ImgAtexLoad(cut.data(), static_cast<uint32_t>(cut.size()), IMG_FORMAT_DXT5, &partial.size, 1, partial.block,
                nullptr);
    for (uint32_t b = 0; b < 16; ++b) {
        EXPECT_EQ(BlockWord(partial, 0, b, 0), BlockWord(image, 0, b, 0)) << b;
        EXPECT_EQ(BlockWord(partial, 0, b, 1), b < 15 ? BlockWord(image, 0, b, 1) : 0u) << b;
        EXPECT_EQ(BlockWord(partial, 0, b, 2), 0u) << b;
        EXPECT_EQ(BlockWord(partial, 0, b, 3), 0u) << b;
    }
}

// ---- Random and mutated files ---------------------------------------------------

void Exercise(const Bytes& data)
{
    // Passes when nothing crashes or reads out of bounds; the decoded pixels are not looked at.
    // The reader is called only on data that the content test has accepted, as its callers do.
    ImgFormat format;
    ImgSize size;
    uint32_t levels;
    if (!ImgAtexGetInfo(data.data(), static_cast<uint32_t>(data.size()), &format, &size, &levels))
        return;
    // The limit of 2^20 pixels is an image of 1024x1024. A changed header can ask for far more
    // without the file growing, which would make thousands of rounds slow.
    if (static_cast<uint64_t>(size.width) * size.height > (1u << 20))
        return;   // keep the work small
    Image image(format, size.width, size.height, 0);
    ImgAtexLoad(data.data(), static_cast<uint32_t>(data.size()), format, &size, levels, image.block, nullptr);
    // More levels than the file holds: the rest decode as empty records.
    ImgAtexLoad(data.data(), static_cast<uint32_t>(data.size()), format, &size, ImgCalcLevelCount(&size),
                image.block, nullptr);
}

TEST(ImgAtexTest, RandomAndMutatedFiles)
{
    // The generator gives the same sequence everywhere for a fixed seed, so a failing round can be
    // repeated.
    std::mt19937 random(77);
    std::vector<Bytes> seeds;
    Image image;
    for (const ImgFormat f : kBlockFormats) {
        StructuredTexture(&image, f, 24, 40, f);
        seeds.push_back(Encode(image, f == IMG_FORMAT_DXT3 ? IMG_ATTX_MAGIC : IMG_ATEX_MAGIC));
    }
    StructuredTexture(&image, IMG_FORMAT_DXT2, 256, 256, 3);
    seeds.push_back(Encode(image, IMG_ATTX_MAGIC));
    for (int round = 0; round < 3000; ++round) {
        Bytes data = seeds[random() % seeds.size()];
        // Up to eight edits are piled on one file: a new byte, a flipped bit, a cut, or a small
        // word. A cut keeps the 12 header bytes and always removes something, so data never
        // becomes empty and the modulo by its size is valid.
        const uint32_t edits = 1 + random() % 8;
        for (uint32_t e = 0; e < edits; ++e) {
            const uint32_t kind = random() % 4;
            const size_t at = random() % data.size();
            if (kind == 0)
                data[at] = static_cast<uint8_t>(random());
            else if (kind == 1)
                data[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            else if (kind == 2 && data.size() > 12)
                data.resize(12 + random() % (data.size() - 12));
            else if (at >= 12 && at + 4 <= data.size())
                PutWord(&data[at], random() % 64);   // small record sizes and flags
        }
        Exercise(data);
    }
    // Noise alone would hardly pass the content test. From 12 bytes on it gets a right magic and
    // format name, so that the record walk and the reader are reached as well.
    for (int round = 0; round < 500; ++round) {
        Bytes data(random() % 200);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(random());
        if (data.size() >= 12) {
            std::memcpy(data.data(), round % 2 ? "ATTX" : "ATEX", 4);
            std::memcpy(data.data() + 4, "DXT", 3);
            data[7] = static_cast<uint8_t>("12345ALN"[random() % 8]);
            // Clears the high bytes of width and height. Sides of at most 255 stay below the limit
            // in Exercise, while 0 remains possible.
            data[9] = data[11] = 0;
        }
        Exercise(data);
    }
}

}  // namespace
