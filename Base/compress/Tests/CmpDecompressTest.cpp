// The decompressor on streams built by hand: the bit packing, code-length
// tables, blocks, matches, dictionary copies and the corrupt-data paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/compress/CmpDict.h"
#include "Base/compress/CmpHuff.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "CmpTestUtil.h"
#include "TestSupport/KvTest.h"

namespace {

// Collects the lines logged while it lives.
class LogLines {
public:
    LogLines() : reader_(LogReaderOpen(0)) {}
    ~LogLines() { LogReaderClose(reader_); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // The lines logged so far at the given level, as narrow text.
    std::vector<std::string> Take(int32_t wantedLevel) {
        std::vector<std::string> lines;
        int32_t level;
        while (const char16_t* text = LogReaderNext(reader_, &level)) {
            if (level != wantedLevel)
                continue;
            std::string narrow;
            for (; *text; ++text)
                narrow.push_back(static_cast<char>(*text));
            lines.push_back(narrow);
        }
        return lines;
    }

private:
    LogReader* reader_;
};

const std::string kCorrupt = "CmpDecompress(): corrupt data";

struct Result {
    bool ok;
    Bytes output;
};

Result Decode(const Bytes& stream, uint32_t n, const Bytes* dict = nullptr) {
    Result result{false, Bytes(n, 0xEE)};
    if (stream.size() > n) {
        ADD_FAILURE() << "a stream of " << stream.size() << " bytes for " << n << " bytes of output";
        return result;
    }
    result.ok = CmpDecompress(result.output.data(), n, stream.data(), static_cast<uint32_t>(stream.size()),
                              dict ? dict->data() : nullptr, dict ? static_cast<uint32_t>(dict->size()) : 0);
    return result;
}

// Lengths of an alphabet of count symbols, all 0 but the ones given.
std::vector<uint8_t> Lengths(uint32_t count, std::initializer_list<std::pair<uint32_t, uint8_t>> set) {
    std::vector<uint8_t> lengths(count, 0);
    for (const auto& [symbol, length] : set)
        lengths.at(symbol) = length;
    return lengths;
}

void PutCode(BitSink* sink, const std::vector<CmpCode>& codes, uint32_t symbol) {
    sink->Put(codes.at(symbol).bits, codes.at(symbol).length);
}

// A plain stream's head: mode 0 and F = 2.
BitSink PlainHead() {
    BitSink sink;
    sink.Put(0, 4);
    sink.Put(2, 4);
    return sink;
}

TEST(CmpDecompressTest, EqualLengthsCopyTheInput) {
    const Bytes cases[] = {Bytes{}, Bytes{0x42}, Bytes{0xF0, 0xFF, 0xFF, 0xFF, 0x01}, MakeRandom(1000, 5)};
    for (const Bytes& input : cases) {
        const Result r = Decode(input, static_cast<uint32_t>(input.size()));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output, input);
    }
    EXPECT_TRUE(CmpDecompress(nullptr, 0, nullptr, 0, nullptr, 0));
}

TEST(CmpDecompressTest, ModesAboveOneAreCorrupt) {
    LogLines log;
    for (uint32_t mode = 2; mode < 16; ++mode) {
        BitSink sink;
        sink.Put(mode, 4);
        sink.Put(2, 4);
        sink.Put(0, 24);
        EXPECT_FALSE(Decode(sink.Data(), 16).ok) << mode;
        EXPECT_EQ(log.Take(2), std::vector<std::string>{kCorrupt}) << mode;
    }
}

TEST(CmpDecompressTest, SingleSymbolTableReadsNoBits) {
    // Two blocks of 4096 symbols: the first has 'A' (65) as its only main
    // symbol, the second 'B'. Had the first block read any bits per symbol,
    // the second block's tables would be misread.
    BitSink sink = PlainHead();
    sink.Table(std::vector<uint8_t>(66, 0));
    sink.Table({});
    sink.Put(0, 4);
    sink.Table(std::vector<uint8_t>(67, 0));
    sink.Table({});
    sink.Put(0, 4);
    const Bytes stream = sink.Data();

    Bytes expected(4096, 'A');
    expected.push_back('B');
    expected.push_back('B');
    EXPECT_EQ(Decode(stream, 4098).output, expected);
    // The output fills inside a block or at its end: decoding stops there.
    expected.resize(4096);
    EXPECT_EQ(Decode(stream, 4096).output, expected);
    expected.resize(30);
    const Result shortOne = Decode(stream, 30);
    EXPECT_TRUE(shortOne.ok);
    EXPECT_EQ(shortOne.output, expected);
}

TEST(CmpDecompressTest, BlockOfK15HoldsAtMost65536Symbols) {
    BitSink sink = PlainHead();
    sink.Table(std::vector<uint8_t>(66, 0));
    sink.Table({});
    sink.Put(15, 4);
    sink.Table(std::vector<uint8_t>(67, 0));
    sink.Table({});
    sink.Put(0, 4);
    const Result r = Decode(sink.Data(), 65537);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), 'A'), 65536);
    EXPECT_EQ(r.output.back(), 'B');
}

TEST(CmpDecompressTest, TableWithoutLengthsSelectsTheTopSymbol) {
    // One token 160 (length 0, run 6) for N = 6: symbol 5 is the only one.
    BitSink sink = PlainHead();
    sink.Put(6, 16);
    sink.Token(160);
    sink.Table({});
    sink.Put(0, 4);
    const Result r = Decode(sink.Data(), 20);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output, Bytes(20, 5));
}

// A block with literals 'x' and 'y' (2-bit codes) and the match symbol 257
// (length code 1: length 4, a 1-bit code), with a distance table whose only
// symbol is dist (0 or 1), then the given symbols.
Bytes MatchStream(uint32_t dist, const std::string& symbols) {
    const std::vector<uint8_t> main = Lengths(258, {{'x', 2}, {'y', 2}, {257, 1}});
    const std::vector<CmpCode> codes = CodesOf(main);
    BitSink sink = PlainHead();
    sink.Table(main);
    sink.Table(std::vector<uint8_t>(dist + 1, 0));
    sink.Put(0, 4);
    for (char c : symbols)
        PutCode(&sink, codes, c == 'M' ? 257 : static_cast<uint8_t>(c));
    return sink.Data();
}

TEST(CmpDecompressTest, MatchesCopyFromBehindByteByByte) {
    struct Case {
        uint32_t dist;
        std::string symbols;
        uint32_t n;
        const char* expected;   // null: corrupt
    };
    // The stream's tables take some 30 bytes: literals pad the output to more.
    const std::string pad(40, 'x');
    const Case cases[] = {
        {0, "xyM" + pad, 46, "xyyyyy"},   // distance value 0 repeats the last byte
        {1, "xyM" + pad, 46, "xyxyxy"},
        {0, "M" + pad, 46, nullptr},      // nothing written yet
        {1, "xM" + pad, 46, nullptr},     // distance value equal to the bytes written
        {1, pad + pad + "yM", 84, nullptr},   // would run past the end of the output
    };
    LogLines log;
    for (const Case& c : cases) {
        const Result r = Decode(MatchStream(c.dist, c.symbols), c.n);
        if (c.expected) {
            EXPECT_TRUE(r.ok) << c.symbols;
            EXPECT_EQ(r.output, ToBytes(c.expected + pad)) << c.symbols;
        } else {
            EXPECT_FALSE(r.ok) << c.symbols;
            EXPECT_EQ(log.Take(2), std::vector<std::string>{kCorrupt});
        }
    }
}

TEST(CmpDecompressTest, LongCodesDecode) {
    // Lengths 1 to 20 and a second 20: a complete code up to 20 bits.
    std::vector<uint8_t> main(86, 0);
    for (uint32_t i = 0; i < 20; ++i)
        main['A' + i] = static_cast<uint8_t>(i + 1);
    main['A' + 20] = 20;
    const std::vector<CmpCode> codes = CodesOf(main);
    std::string text;
    for (char c = 'A'; c <= 'U'; ++c)
        text.push_back(c);
    text += std::string(text.rbegin(), text.rend()) + std::string(1000, 'A');
    BitSink sink = PlainHead();
    sink.Table(main);
    sink.Table({});
    sink.Put(0, 4);
    for (char c : text)
        PutCode(&sink, codes, static_cast<uint8_t>(c));
    const Result r = Decode(sink.Data(), static_cast<uint32_t>(text.size()));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output, ToBytes(text));
}

// A plain stream of whole 4096-symbol blocks, the last cut short where the
// output ends, each block with its own codes from skewed frequencies (codes of
// 1 to 31 bits: most within the decoder's first lookup, some far past it; or
// flat: codes of 8 and 9 bits, several per lookup of the bit buffer),
// and the output those symbols stand for. Matches take every distance class;
// one in two is within 12 bytes, where copies overlap themselves. With
// corruptAt, that symbol is a match reaching one byte before the output.
struct BuiltStream {
    Bytes stream;
    Bytes expected;
};

BuiltStream BuildBlocks(uint32_t seed, uint32_t blocks, uint32_t literalPercent, bool flat, int64_t corruptAt) {
    std::mt19937 random(seed);
    BitSink sink = PlainHead();   // length bias 3
    Bytes out;
    int64_t index = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        uint32_t mainFreq[CMP_MAIN_PLAIN];
        uint32_t distFreq[CMP_DIST_CODES];
        for (uint32_t& f : mainFreq)
            f = flat ? 1 : 1 + (1u << (random() % 24));
        for (uint32_t& f : distFreq)
            f = 1 + (1u << (random() % 16));
        CmpCodeTable mainTable;
        CmpCodeTable distTable;
        CmpHuffBuildCode(&mainTable, CMP_MAIN_PLAIN, mainFreq, nullptr);
        CmpHuffBuildCode(&distTable, CMP_DIST_CODES, distFreq, nullptr);
        std::vector<uint8_t> mainLengths;
        std::vector<uint8_t> distLengths;
        for (const CmpCode& code : mainTable.codes)
            mainLengths.push_back(static_cast<uint8_t>(code.length));
        for (const CmpCode& code : distTable.codes)
            distLengths.push_back(static_cast<uint8_t>(code.length));
        const std::vector<CmpCode> mainCodes = CodesOf(mainLengths);
        const std::vector<CmpCode> distCodes = CodesOf(distLengths);
        sink.Table(mainLengths);
        sink.Table(distLengths);
        sink.Put(0, 4);
        const uint32_t symbols = b + 1 < blocks ? CMP_BLOCK_UNIT : 1 + random() % CMP_BLOCK_UNIT;
        for (uint32_t s = 0; s < symbols; ++s, ++index) {
            if (out.empty() || (index != corruptAt && random() % 100 < literalPercent)) {
                const auto byte = static_cast<uint8_t>(random());
                PutCode(&sink, mainCodes, byte);
                out.push_back(byte);
                continue;
            }
            uint32_t extra;
            const uint32_t lengthCode = random() % CMP_LEN_CODES;
            const uint32_t lengthBase = CmpLenBase(lengthCode, &extra);
            const uint32_t lengthExtra = extra > 0 ? random() % (1u << extra) : 0;
            PutCode(&sink, mainCodes, 256 + lengthCode);
            sink.Put(lengthExtra, extra);
            const auto size = static_cast<uint32_t>(out.size());
            uint32_t d = 0;
            if (index == corruptAt) {
                d = std::min(size, CMP_WINDOW - 1);   // the case's output is shorter than the window
            } else if (random() % 2) {
                d = random() % std::min(size, 12u);
            } else {
                d = random() % std::min(size, CMP_WINDOW);
            }
            const uint32_t distCode = CmpDistCode(d);
            const uint32_t distBase = CmpDistBase(distCode, &extra);
            PutCode(&sink, distCodes, distCode);
            sink.Put(d - distBase, extra);
            for (uint32_t k = (lengthBase | lengthExtra) + 3; k > 0; --k)
                out.push_back(d < out.size() ? out[out.size() - d - 1] : 0);
        }
    }
    return {sink.Data(), out};
}

TEST(CmpDecompressTest, LongStreamsOfManyBlocks) {
    struct Case {
        uint32_t seed;
        uint32_t blocks;
        uint32_t literalPercent;
        bool flat;
        int64_t corruptAt;   // -1: none
    };
    const Case cases[] = {
        {1, 4, 50, false, -1},
        {2, 6, 85, false, -1},   // literal runs across block ends
        {3, 3, 10, false, -1},
        {6, 12, 97, true, -1},
        {4, 2, 50, false, 300},
        {5, 3, 85, true, 700},
    };
    LogLines log;
    for (const Case& c : cases) {
        const BuiltStream built = BuildBlocks(c.seed, c.blocks, c.literalPercent, c.flat, c.corruptAt);
        const auto n = static_cast<uint32_t>(built.expected.size());
        ASSERT_LT(built.stream.size(), n) << c.seed;
        const Result r = Decode(built.stream, n);
        if (c.corruptAt < 0) {
            EXPECT_TRUE(r.ok) << c.seed;
            EXPECT_TRUE(r.output == built.expected) << c.seed;
        } else {
            EXPECT_FALSE(r.ok) << c.seed;
            EXPECT_EQ(log.Take(2), std::vector<std::string>{kCorrupt}) << c.seed;
        }
    }
}

TEST(CmpDecompressTest, IncompleteCodes) {
    // 'a' has the 1-bit code 1 and 'b' the 9-bit code 011111111: the 8-bit
    // prefix 01111111 starts a long code, 0111111110 is no code at all.
    const std::vector<uint8_t> main = Lengths(99, {{'a', 1}, {'b', 9}});
    auto stream = [&](uint32_t tail, uint32_t tailBits) {
        BitSink sink = PlainHead();
        sink.Table(main);
        sink.Table({});
        sink.Put(0, 4);
        sink.Put(1, 1);
        sink.Put(tail, tailBits);
        sink.Put(0x7FFFFFFF, 31);
        sink.Put(0x7FFFFFFF, 31);
        return sink.Data();
    };
    // a, b, a and 62 more a: the stream's tables take some 20 bytes.
    const Result good = Decode(stream(0x1FF, 10), 65);
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.output, ToBytes("ab" + std::string(63, 'a')));
    EXPECT_FALSE(Decode(stream(0xFE, 9), 65).ok);

    // A first-level entry that no code covers reads as symbol 0 without
    // consuming bits.
    BitSink sink = PlainHead();
    sink.Table(Lengths(98, {{'a', 2}}));
    sink.Table({});
    sink.Put(0, 4);
    sink.Put(3, 2);
    const Result zeros = Decode(sink.Data(), 40);
    EXPECT_TRUE(zeros.ok);
    Bytes expected(40, 0);
    expected[0] = 'a';
    EXPECT_EQ(zeros.output, expected);
}

TEST(CmpDecompressTest, MalformedTablesAreCorrupt) {
    LogLines log;
    // A run past symbol 0: N = 1 with a token of run 2.
    BitSink runPast = PlainHead();
    runPast.Put(1, 16);
    runPast.Token(32);
    runPast.Put(0, 32);
    // Three codes of length 1.
    BitSink oversubscribed = PlainHead();
    oversubscribed.Table({1, 1, 1});
    oversubscribed.Put(0, 32);
    // A distance table whose two codes of length 1 leave no room for one of
    // length 2.
    BitSink distance = PlainHead();
    distance.Table(Lengths(66, {}));
    distance.Table({1, 2, 1});
    distance.Put(0, 32);
    for (const BitSink* sink : {&runPast, &oversubscribed, &distance}) {
        EXPECT_FALSE(Decode(sink->Data(), 64).ok);
        EXPECT_EQ(log.Take(2), std::vector<std::string>{kCorrupt});
    }
}

TEST(CmpDecompressTest, ExtraBytesAfterTheWordsAreIgnored) {
    const Bytes input = MakeText(6000, 1);
    const Bytes stream = Compress(input);
    ASSERT_LT(stream.size(), input.size());
    for (const Bytes& tail : {Bytes{0xAA}, Bytes{0xAA, 0xBB}, Bytes{0xFF, 0xFF, 0xFF}}) {
        Bytes longer = stream;
        longer.insert(longer.end(), tail.begin(), tail.end());
        const Result r = Decode(longer, static_cast<uint32_t>(input.size()));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output, input);
    }
}

TEST(CmpDecompressTest, InputTooShortForItsOutputIsCorrupt) {
    LogLines log;
    const Bytes input = MakeText(6000, 2);
    const Bytes stream = Compress(input);
    const Bytes cut(stream.begin(), stream.end() - 4);
    EXPECT_FALSE(Decode(cut, static_cast<uint32_t>(input.size())).ok);
    // Fewer than 4 bytes hold no whole word: every bit would be a zero.
    EXPECT_FALSE(Decode(Bytes{}, 10).ok);
    EXPECT_FALSE(Decode(Bytes{0x00, 0x00, 0x00}, 10).ok);
    EXPECT_EQ(log.Take(2), std::vector<std::string>(3, kCorrupt));
    // A stream that ends in the middle of its block head.
    BitSink head = PlainHead();
    head.Table(std::vector<uint8_t>(66, 0));
    head.Table({});
    head.Put(0, 4);
    const Bytes whole = head.Data();
    ASSERT_GT(whole.size(), 4u);
    EXPECT_TRUE(Decode(whole, 100).ok);
    EXPECT_FALSE(Decode(Bytes(whole.begin(), whole.end() - 4), 100).ok);
}

// Dictionary mode ----------------------------------------------------------------

// A dictionary stream whose main code holds only the copy symbol 285 (length
// 6, no bits) and whose position code has the symbols given, followed by the
// position codes and extra bits of each copy.
struct PosSymbol {
    uint32_t code;
    uint32_t extra;
    uint32_t extraBits;
};

Bytes CopyStream(const std::vector<uint8_t>& posLengths, const std::vector<PosSymbol>& copies) {
    const std::vector<CmpCode> posCodes = CodesOf(posLengths);
    BitSink sink;
    sink.Put(1, 4);
    sink.Put(2, 4);
    sink.Put(5, 4);
    sink.Table(std::vector<uint8_t>(286, 0));
    sink.Table({});
    sink.Table(posLengths);
    sink.Put(0, 4);
    for (const PosSymbol& copy : copies) {
        if (posCodes.at(copy.code).length > 0)
            PutCode(&sink, posCodes, copy.code);
        sink.Put(copy.extra, copy.extraBits);
    }
    return sink.Data();
}

TEST(CmpDecompressTest, DictionaryCopiesFollowThePredictedPosition) {
    const Bytes dict = MakeRandom(1000, 7);
    // Position values +500 (code 34, class 17: base 384 + 7 bits of 116), 0
    // (code 0), 0, +100 (code 26, class 13: base 96 + 5 bits of 4).
    const std::vector<uint8_t> lengths = Lengths(35, {{0, 1}, {26, 2}, {34, 2}});
    const PosSymbol zero{0, 0, 0};
    const Bytes stream = CopyStream(lengths, {{34, 116, 7}, zero, zero, {26, 4, 5}, zero, zero, zero, zero});
    // 500: far from the last copy (0), so the prediction only moves on by 6;
    // 6: far from 500 again, prediction 12; 12: near 6, the prediction
    // follows the copy to 18; 118: near 12, and so on.
    Bytes expected;
    for (uint32_t at : {500u, 6u, 12u, 118u, 124u, 130u, 136u, 142u})
        expected.insert(expected.end(), dict.begin() + at, dict.begin() + at + 6);
    ASSERT_LE(stream.size(), expected.size());
    const Result r = Decode(stream, static_cast<uint32_t>(expected.size()), &dict);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output, expected);
}

TEST(CmpDecompressTest, DictionaryCopiesOutOfRangeAreCorrupt) {
    // Position value -1 at the start (code 3, no bits: the table's only symbol).
    const Bytes before = CopyStream(std::vector<uint8_t>(4, 0), {{3, 0, 0}});
    // Eleven copies of 6 at position value +5 (code 8, one extra bit 1): each
    // lands near the last one, so they read 5, 16, 27 ... 115.
    const Bytes chain = CopyStream(std::vector<uint8_t>(9, 0), std::vector<PosSymbol>(11, {8, 1, 1}));
    const Bytes dict121 = MakeRandom(121, 3);
    const Bytes dict120(dict121.begin(), dict121.end() - 1);
    LogLines log;
    EXPECT_FALSE(Decode(before, 66, &dict121).ok);
    EXPECT_FALSE(Decode(chain, 66, &dict120).ok);
    EXPECT_FALSE(Decode(chain, 66, nullptr).ok);   // dictionary mode without a dictionary
    EXPECT_FALSE(Decode(chain, 64, &dict121).ok);  // past the end of the output
    EXPECT_EQ(log.Take(2), std::vector<std::string>(4, kCorrupt));
    const Result fits = Decode(chain, 66, &dict121);
    EXPECT_TRUE(fits.ok);
    Bytes expected;
    for (uint32_t at = 5; at <= 115; at += 11)
        expected.insert(expected.end(), dict121.begin() + at, dict121.begin() + at + 6);
    EXPECT_EQ(fits.output, expected);
}

TEST(CmpDecompressTest, PlainStreamIgnoresADictionary) {
    const Bytes input = MakeText(5000, 4);
    const Bytes stream = Compress(input);
    ASSERT_EQ(stream[3] >> 4, 0) << "plain mode";
    const Bytes dict = MakeRandom(5000, 4);
    const Result r = Decode(stream, static_cast<uint32_t>(input.size()), &dict);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output, input);
}

// Programming errors -----------------------------------------------------------------

TEST(CmpDecompressDeathTest, ArgumentsAreChecked) {
    uint8_t buffer[64] = {};
    uint8_t other[64] = {};
    KV_EXPECT_ASSERTS("CmpApi\\.cpp", "m <= n", CmpDecompress(buffer, 8, other, 9, nullptr, 0));
    KV_EXPECT_ASSERTS("CmpApi\\.cpp", "dict \\|\\| dictLength == 0", CmpDecompress(buffer, 8, other, 4, nullptr, 4));
    KV_EXPECT_ASSERTS("CmpApi\\.cpp", "!Overlap\\(output, n, input, m\\)",
                      CmpDecompress(buffer, 32, buffer + 31, 4, nullptr, 0));
    KV_EXPECT_ASSERTS("CmpApi\\.cpp", "!Overlap\\(output, n, dict, dictLength\\)",
                      CmpDecompress(buffer + 8, 32, other, 4, buffer, 9));
}

} // namespace
