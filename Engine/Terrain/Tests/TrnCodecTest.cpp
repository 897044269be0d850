// The Terrain chunk's codecs: the bit reader against a bit-by-bit model, the
// canonical Huffman codes against RFC 1951's worked example, the decoder's
// two speeds, the block transform's basis vectors, escapes and cut streams
// through the height decoder (streams written by Tools/TerrainChunk.py), and
// the shadow row code both ways against the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Terrain/TrnBitStore.h"
#include "Engine/Terrain/TrnCodec.h"
#include "Engine/Terrain/TrnHuffman.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "TestSupport/KvTest.h"

using trntest::Bits;
using trntest::Bytes;

namespace {

// The bit at position i of the stream, most significant first; 0 past the end.
uint32_t ModelBits(const Bytes& b, uint64_t pos, uint32_t n)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++pos)
        v = v << 1 | (pos / 8 < b.size() ? (b[pos / 8] >> (7 - pos % 8)) & 1 : 0);
    return v;
}

TEST(TrnBitStoreTest, ReadsMatchABitByBitModelAtEveryLengthAndTail)
{
    std::mt19937 rng(7);
    for (uint32_t size : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 33u}) {
        for (int round = 0; round < 20; ++round) {
            Bytes data(size);
            for (auto& b : data)
                b = uint8_t(rng());
            TrnBitStore bs;
            TrnBitStoreOpen(&bs, data.data(), data.data() + data.size());
            uint64_t pos = 0;
            while (pos < size * 8 + 40) {
                ASSERT_EQ(TrnBitStorePeek(&bs), ModelBits(data, pos, 32)) << size << " at " << pos;
                const uint32_t n = 1 + rng() % 31;
                ASSERT_EQ(TrnBitStoreRead(&bs, n), ModelBits(data, pos, n)) << size << " at " << pos;
                pos += n;
                EXPECT_EQ(TrnBitStoreBitsLeft(&bs), pos >= size * 8 ? 0 : size * 8 - pos);
                EXPECT_EQ(TrnBitStoreBytesUsed(&bs), (pos + 7) / 8);
            }
        }
    }
    // The first byte of the stream is the top byte of the first word.
    const Bytes be{0x12, 0x34, 0x56, 0x78, 0x9A};
    TrnBitStore bs;
    TrnBitStoreOpen(&bs, be.data(), be.data() + be.size());
    EXPECT_EQ(TrnBitStorePeek(&bs), 0x12345678u);
    EXPECT_EQ(TrnBitStoreRead(&bs, 12), 0x123u);
    EXPECT_EQ(TrnBitStoreRead(&bs, 28), 0x456789Au);
}

TEST(TrnBitStoreTest, ZeroOrMoreThan31BitsAreProgrammingErrors)
{
    const uint8_t data[4] = {};
    KV_EXPECT_ASSERTS("TrnBitStore\\.cpp", "TrnBitStore", {
        TrnBitStore bs;
        TrnBitStoreOpen(&bs, data, data + 4);
        TrnBitStoreRead(&bs, 0);
    });
    KV_EXPECT_ASSERTS("TrnBitStore\\.cpp", "TrnBitStore", {
        TrnBitStore bs;
        TrnBitStoreOpen(&bs, data, data + 4);
        TrnBitStoreRead(&bs, 32);
    });
}

// A table in the writer's layout: 8 bits k, counts in k + 1 bits for lengths
// 1-18, then the symbols ordered by length and code.
void PutTable(Bits* w, const std::vector<std::pair<uint32_t, uint32_t>>& symbolLengths, uint32_t k = 4)
{
    uint32_t counts[19] = {};
    for (auto [s, len] : symbolLengths)
        ++counts[len];
    w->Put(k, 8);
    for (uint32_t len = 1; len <= 18; ++len)
        w->Put(counts[len], k + 1);
    for (uint32_t len = 1; len <= 18; ++len)
        for (auto [s, l] : symbolLengths)
            if (l == len)
                w->Put(s, 10);
}

TEST(TrnHuffmanTest, CanonicalCodesAreThoseOfRfc1951AndShortOnesTakeTheTable)
{
    // RFC 1951, 3.2.2: lengths (3, 3, 3, 3, 3, 2, 4, 4) for A-H give
    // A 010, B 011, C 100, D 101, E 110, F 00, G 1110, H 1111.
    const std::vector<std::pair<uint32_t, uint32_t>> lengths = {{5, 2}, {0, 3}, {1, 3}, {2, 3},
                                                                {3, 3}, {4, 3}, {6, 4}, {7, 4}};
    const struct {
        uint32_t code, bits, symbol;
    } rfc[] = {{0b010, 3, 0}, {0b011, 3, 1}, {0b100, 3, 2}, {0b101, 3, 3},
               {0b110, 3, 4}, {0b00, 2, 5},  {0b1110, 4, 6}, {0b1111, 4, 7}};
    Bits w;
    PutTable(&w, lengths);
    for (const auto& c : rfc)
        w.Put(c.code, c.bits);
    TrnBitStore bs;
    TrnBitStoreOpen(&bs, w.data.data(), w.data.data() + w.data.size());
    TrnHuffman* h = new TrnHuffman;
    TrnHuffmanCreate(h, 1024, 18);
    ASSERT_TRUE(TrnHuffmanReadTable(h, &bs, 8));
    for (const auto& c : rfc)
        EXPECT_EQ(TrnHuffmanDecode(h, &bs), int32_t(c.symbol));
    EXPECT_EQ(h->slowDecodes, 0u);
    delete h;
}

TEST(TrnHuffmanTest, EighteenBitCodesGoBitByBitAndBadTablesFail)
{
    // Lengths 1..17 and two of 18 fill the code space exactly; the two longest
    // codes are 17 ones then 0 or 1.
    std::vector<std::pair<uint32_t, uint32_t>> lengths;
    for (uint32_t len = 1; len <= 17; ++len)
        lengths.push_back({100 + len, len});
    lengths.push_back({900, 18});
    lengths.push_back({1023, 18});
    Bits w;
    PutTable(&w, lengths);
    w.Put(0x3FFFF, 18);          // 1023
    w.Put(0x3FFFE, 18);          // 900
    w.Put(0, 1);                 // 101
    w.Put(0b11111110, 8);        // 108: the longest code the table resolves
    w.Put(0b111111110, 9);       // 109
    TrnBitStore bs;
    TrnBitStoreOpen(&bs, w.data.data(), w.data.data() + w.data.size());
    TrnHuffman* h = new TrnHuffman;
    TrnHuffmanCreate(h, 1024, 18);
    ASSERT_TRUE(TrnHuffmanReadTable(h, &bs, 8));
    EXPECT_EQ(TrnHuffmanDecode(h, &bs), 1023);
    EXPECT_EQ(TrnHuffmanDecode(h, &bs), 900);
    EXPECT_EQ(h->slowDecodes, 2u);
    EXPECT_EQ(TrnHuffmanDecode(h, &bs), 101);
    EXPECT_EQ(TrnHuffmanDecode(h, &bs), 108);
    EXPECT_EQ(h->slowDecodes, 2u);
    EXPECT_EQ(TrnHuffmanDecode(h, &bs), 109);
    EXPECT_EQ(h->slowDecodes, 3u);

    trntest::LogCapture log;
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> lengths;
        uint32_t k;
    } bad[] = {
        {"over-full", {{1, 1}, {2, 1}, {3, 1}}, 4},
        {"no codes", {}, 4},
        {"count field of 32 bits", {{1, 1}}, 31},
    };
    for (const auto& c : bad) {
        Bits b;
        PutTable(&b, c.lengths, c.k);
        b.Put(0, 32);
        TrnBitStore r;
        TrnBitStoreOpen(&r, b.data.data(), b.data.data() + b.data.size());
        TrnHuffmanCreate(h, 1024, 18);
        EXPECT_FALSE(TrnHuffmanReadTable(h, &r, 8)) << c.what;
    }
    EXPECT_GE(log.Count(), 3u);
    delete h;
}

TEST(TrnCodecHeightTest, EachBasisCoefficientGivesItsPattern)
{
    const struct {
        uint32_t k;
        int32_t value;
        int32_t expect[16];
    } cases[] = {
        {0, 7, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
        {0, -3, {-3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3}},
        {1, 1, {-1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1}},
        {2, 1, {-1, 1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0}},
        {4, 1, {-1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {8, 1, {-1, -1, -1, -1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        int32_t m[16] = {};
        m[c.k] = c.value;
        TrnHeightInverseBlock(m);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m[i], c.expect[i]) << "c" << c.k << " element " << i;
    }
}

// A 32 x 32 chunk whose blocks alternate between wide valleys and peaks, so
// that coefficients fall far outside the direct symbol range on both sides.
const char* kEscapeChunk = R"(
tile = [(-9000 if (x // 4 + y // 4) % 2 else 6000) + ((x * 37 + y * 11) % 5) * 1600 for y in range(32) for x in range(32)]
data, decoded = T.encode_chunk(tile, esc_base=-30000, esc_width=16)
coefs = [c for by in range(8) for bx in range(8)
         for c in T.forward_block([tile[(by * 4 + r) * 32 + bx * 4 + q] for r in range(4) for q in range(4)])[1:]]
assert min(coefs) < -512 and max(coefs) > 510   # escaped on both sides
r = T.BitReader(data)
r.get(16); r.get(4)
assert r.get(16) == 65536 - 30000 and r.get(4) == 15
open(os.path.join(OUT, 'stream.bin'), 'wb').write(data)
open(os.path.join(OUT, 'decoded.bin'), 'wb').write(struct.pack('<1024f', *decoded))
print(min(decoded))
)";

TEST(TrnCodecHeightTest, EscapesWithANegativeBaseAndCutStreams)
{
    trntest::ToolRun tool(kEscapeChunk);
    ASSERT_TRUE(tool.ok()) << "python3 with Tools/TerrainChunk.py";
    const Bytes stream = tool.File("stream.bin");
    const Bytes expect = tool.File("decoded.bin");
    ASSERT_EQ(expect.size(), 4096u);
    std::vector<float> out(1024);
    uint32_t used = 0;
    ASSERT_TRUE(TrnDecodeHeights(32, 32, stream.data(), stream.data() + stream.size(), out.data(), &used));
    EXPECT_EQ(used, stream.size());
    EXPECT_EQ(std::memcmp(out.data(), expect.data(), 4096), 0);
    EXPECT_LT(*std::min_element(out.begin(), out.end()), -8000.0f);

    // Every cut short of the whole stream fails the decode, on an exact-size copy.
    trntest::LogCapture log;
    for (size_t cut = 0; cut < stream.size(); ++cut) {
        std::vector<uint8_t> part(stream.begin(), stream.begin() + cut);
        EXPECT_FALSE(TrnDecodeHeights(32, 32, part.data(), part.data() + part.size(), out.data(), &used)) << cut;
    }
    EXPECT_TRUE(log.Has("height stream"));
}

const char* kShadowRows = R"(
import random
random.seed(5)
rows = []
for r in range(272):
    kind = r % 4
    if kind == 0: row = bytes([0xFF] * 34)
    elif kind == 1: row = bytes(34)
    elif kind == 2: row = bytes(random.getrandbits(8) for _ in range(34))
    else: row = bytes([0x80] + [0] * 32 + [0x01])
    rows.append(row)
open(os.path.join(OUT, 'image.bin'), 'wb').write(b''.join(rows))
open(os.path.join(OUT, 'coded.bin'), 'wb').write(T.shadow_encode_rows(rows, 272))
)";

TEST(TrnCodecShadowTest, RowsCodeAsTheWriterCodesThemAndDecodeBack)
{
    // 272 one bits: an empty run of zeros, then 254 + 18 ones.
    std::vector<uint8_t> ones(34, 0xFF);
    Array coded;
    ArrayInit(&coded);
    EXPECT_EQ(TrnShadowEncodeRows(ones.data(), 272, 34, 1, &coded), 3u);
    EXPECT_EQ(KvHex(coded.data, coded.count), "00ff12");
    ArrayFree(&coded);

    trntest::ToolRun tool(kShadowRows);
    ASSERT_TRUE(tool.ok()) << "python3 with Tools/TerrainChunk.py";
    const Bytes image = tool.File("image.bin");
    const Bytes expect = tool.File("coded.bin");
    ASSERT_EQ(image.size(), 9248u);
    ArrayInit(&coded);
    const uint32_t n = TrnShadowEncodeRows(image.data(), 272, 34, 272, &coded);
    ASSERT_EQ(n, expect.size());
    EXPECT_EQ(std::memcmp(coded.data, expect.data(), n), 0);
    std::vector<uint8_t> back(9248, 0xAA);
    const uint8_t* c = static_cast<const uint8_t*>(coded.data);
    EXPECT_TRUE(TrnShadowDecodeRows(c, c + n, back.data(), 272, 34, 272));
    EXPECT_EQ(back, std::vector<uint8_t>(image.begin(), image.end()));
    // Cut short, the bytes run out.
    EXPECT_FALSE(TrnShadowDecodeRows(c, c + n - 1, back.data(), 272, 34, 272));
    ArrayFree(&coded);

    // Runs that overshoot the row fail; 255 keeps the value, others flip it.
    const struct {
        Bytes coded;
        bool ok;
        uint8_t first;   // first decoded byte of an 8-bit row
    } rows[] = {
        {{9}, false, 0}, {{0, 9}, false, 0}, {{3, 5}, true, 0x1F}, {{0, 8}, true, 0xFF},
        {{255}, false, 0}, {{8, 0}, true, 0x00}, {{}, false, 0},
    };
    for (const auto& r : rows) {
        uint8_t row[1] = {0x55};
        EXPECT_EQ(TrnShadowDecodeRows(r.coded.data(), r.coded.data() + r.coded.size(), row, 8, 1, 1), r.ok)
            << KvHex(r.coded.data(), r.coded.size());
        if (r.ok) {
            EXPECT_EQ(row[0], r.first);
        }
    }
}

}  // namespace
