// The compressor: code functions, the Huffman codes and their tables, and the
// symbols it chooses, read back by the Python reference decoder's trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <set>
#include <sstream>

#include "Base/compress/CmpApi.h"
#include "Base/compress/CmpDict.h"
#include "Base/compress/CmpHuff.h"
#include "Base/compress/CmpIo.h"
#include "Base/rtl/Ed.h"
#include "CmpTestUtil.h"
#include "TestSupport/KvTest.h"

namespace {

// Code functions ---------------------------------------------------------------------

TEST(CmpCompressTest, CodeFunctionsPickTheCodeWhoseRangeHoldsTheValue) {
    // Every value is checked to lie in the range of its code, from the base up to but not
    // including base + 2^extra.
    for (uint32_t v = 0; v <= 255; ++v) {
        const uint32_t code = CmpLenCode(v);
        uint32_t extra;
        const uint32_t base = CmpLenBase(code, &extra);
        EXPECT_LE(base, v);
        EXPECT_LT(v, base + (1u << extra)) << v;
    }
    // The value 255 has a code of its own right after 254, so these four checks pin both edges of
    // code 27, which is chosen for 224 up to 254 and no further.
    EXPECT_EQ(CmpLenCode(255), 28u);
    EXPECT_EQ(CmpLenCode(254), 27u);
    EXPECT_EQ(CmpLenCode(224), 27u);
    EXPECT_EQ(CmpLenCode(223), 26u);

    std::vector<uint32_t> values;
    for (uint32_t v = 0; v < 32768; ++v)
        values.push_back(v);
    // Values from 32768 on are too many to try in full. Each power of two is split between two
    // codes, so both ends of each half are taken: for bit 15 these are 32768, 49151, 49152 and
    // 65535. The last value, for bit 30, is 0x7FFFFFFF.
    for (uint32_t bit = 15; bit < 31; ++bit)
        for (uint32_t v : {1u << bit, (1u << bit) + (1u << (bit - 1)) - 1, (1u << bit) + (1u << (bit - 1)), (2u << bit) - 1})
            values.push_back(v);
    for (uint32_t v : values) {
        const uint32_t code = CmpDistCode(v);
        uint32_t extra;
        const uint32_t base = CmpDistBase(code, &extra);
        EXPECT_LE(base, v);
        EXPECT_LT(v, base + (1ull << extra)) << v;
        // Two codes per power of two: the 16 powers from 2^15 to 2^30 add 32 codes to the first
        // 30, hence the bound of 62.
        EXPECT_LT(code, v < 32768 ? 30u : 62u);
    }
    EXPECT_EQ(CmpDistCode(24576), 29u);
    EXPECT_EQ(CmpDistCode(0x7FFFFFFF), 61u);

    // Positions: the class doubled, plus 1 for zero and negative values.
    EXPECT_EQ(CmpPosCode(0), 1u);
    EXPECT_EQ(CmpPosCode(1), 2u);
    EXPECT_EQ(CmpPosCode(-1), 3u);
    // 500 lies in the upper half of 256 to 511, which is class 17, so it codes as 2 * 17 = 34 and
    // -500 as 35.
    EXPECT_EQ(CmpPosCode(500), 34u);
    EXPECT_EQ(CmpPosCode(-500), 35u);
    // The largest magnitude is in class 61, the same number that CmpDistCode gives for it above,
    // hence 122 and 123.
    EXPECT_EQ(CmpPosCode(0x7FFFFFFF), 122u);
    EXPECT_EQ(CmpPosCode(-0x7FFFFFFF), 123u);
}

TEST(CmpCompressTest, HashRingSumsTheKeyHashTable) {
    // The table is the key hash's: its first words are fixed by design.
    const uint32_t* t = CmpHashTable();
    EXPECT_EQ(t[0], 0x2EB3C21Du);
    EXPECT_EQ(t[1], 0xA6F1D482u);
    EXPECT_EQ(t[2], 0xBE24628Fu);
    EXPECT_EQ(t[3], 0x35699E30u);
    const Bytes data = MakeRandom(100, 4);
    CmpHashRing ring;
    CmpHashRingInit(&ring, data.data(), 100);
    // Stops at row 93, the last one with 7 bytes left, so that the widest sum stays inside the
    // data.
    for (uint32_t row = 0; row + 7 <= 100; ++row) {
        for (uint32_t k : {3u, 6u, 7u}) {
            uint32_t sum = 0;
            for (uint32_t i = 0; i < k; ++i)
                sum += t[data[row + i]];
            ASSERT_EQ(CmpHashRingHash(&ring, k), sum) << row << " " << k;
        }
        // The ring rolls forward one row at a time and asserts that it is given its current row,
        // so the call comes once per row, after that row's hashes are checked.
        CmpHashRingAdvance(&ring, row);
    }
}

// Codes and tables -----------------------------------------------------------------------

std::string Join(const std::vector<uint32_t>& values) {
    std::string out;
    for (uint32_t v : values)
        out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
}

// A "codes" line of the reference decoder.
std::string CodesLine(const std::vector<uint8_t>& lengths, const std::vector<CmpCode>& codes) {
    // Widens the lengths to uint32_t, the only type Join takes; they would otherwise have to be
    // formatted separately from the codes.
    std::vector<uint32_t> l(lengths.begin(), lengths.end());
    std::vector<uint32_t> c;
    for (const CmpCode& code : codes)
        c.push_back(code.bits);
    return Join(l) + " " + Join(c) + "\n";
}

TEST(CmpCompressTest, TokenCode) {
    struct Case {
        uint32_t token;
        uint32_t bits;
        uint32_t length;
    };
    // The values follow from the counter rule: it reaches length 3 as 7, so tokens 8, 9 and 10 get
    // 7, 6 and 5. It is then 4, and 2 * 4 + 1 = 9 is the first code of length 4, given to token 0.
    // In a complete code the last code handed out is 0, here that of token 255.
    for (const Case& c : {Case{8, 0b111, 3}, Case{9, 0b110, 3}, Case{10, 0b101, 3}, Case{0, 0b1001, 4},
                          Case{18, 159, 16}, Case{255, 0, 16}}) {
        uint32_t length;
        EXPECT_EQ(CmpHuffTokenCode(c.token, &length), c.bits) << c.token;
        EXPECT_EQ(length, c.length) << c.token;
    }
    // Every token, checked against the reference decoder's own table and
    // Deflate's canonical codes; and read back in one stream.
    std::vector<uint8_t> lengths;
    std::vector<CmpCode> codes;
    BitSink sink;
    for (uint32_t t = 0; t < 256; ++t) {
        uint32_t length;
        const uint32_t bits = CmpHuffTokenCode(t, &length);
        lengths.push_back(static_cast<uint8_t>(length));
        codes.push_back({length, bits});
        sink.Token(t);
    }
    EXPECT_EQ(RunReference("codes", CodesLine(lengths, codes)), "ok\n");
    const Bytes stream = sink.Data();
    CmpBitReader reader;
    CmpBitReaderInit(&reader, stream.data(), static_cast<uint32_t>(stream.size()));
    // The tokens stand back to back, so one read with a wrong length would also put the reads
    // after it out of step.
    for (uint32_t t = 0; t < 256; ++t)
        ASSERT_EQ(CmpHuffReadToken(&reader), t);
}

TEST(CmpCompressTest, CodeAssignmentIsTheComplementOfDeflatesCanonicalCode) {
    std::mt19937 random(11);
    std::string lines;
    for (int set = 0; set < 300; ++set) {
        // Random lengths, lengthened until they fit the code space (some sets
        // are complete, most are not).
        const uint32_t count = 1 + random() % 320;
        // Every third set may use lengths up to 31; the others stay within a limit of 4 to 15.
        const uint32_t maxLength = set % 3 == 0 ? 31 : 4 + random() % 12;
        std::vector<uint8_t> lengths(count);
        for (uint8_t& l : lengths)
            l = random() % 4 == 0 ? 0 : static_cast<uint8_t>(1 + random() % maxLength);
        // The Kraft sum in units of 2^-31: a code of length l takes 2^(31 - l) of the 2^31 units,
        // so length 1 takes half of the space and length 31 a single unit. Unused symbols take
        // nothing.
        uint64_t kraft = 0;
        for (uint8_t l : lengths)
            kraft += l ? 1ull << (31 - l) : 0;
        // Each step lengthens one random code by a bit, which halves its share. The sum can always
        // be brought down far enough, because even 320 codes of length 31 need only 320 units.
        while (kraft > (1ull << 31)) {
            uint8_t& l = lengths[random() % count];
            if (l > 0 && l < 31) {
                kraft -= 1ull << (31 - l);
                ++l;
                kraft += 1ull << (31 - l);
            }
        }
        lines += CodesLine(lengths, CodesOf(lengths));
    }
    // All sets go to the reference decoder in one run, which answers with one line per set.
    const std::string result = RunReference("codes", lines);
    std::string expected;
    for (int set = 0; set < 300; ++set)
        expected += "ok\n";
    EXPECT_EQ(result, expected);
}

// The written table of a code, read back as a decode table.
struct BuiltCode {
    CmpCodeTable table;
    Bytes written;
    // Length of the table in bits, without the padding that fills up the last word.
    uint32_t writtenBits = 0;
};

// The code and its written table come from the same call, so a test can compare one with the
// other.
void Build(BuiltCode* built, const std::vector<uint32_t>& freqs) {
    built->written.assign(8192, 0);
    CmpBitWriter writer;
    CmpBitWriterInit(&writer, built->written.data(), static_cast<uint32_t>(built->written.size()));
    CmpHuffBuildCode(&built->table, static_cast<uint32_t>(freqs.size()), freqs.data(), &writer);
    // Taken before CmpBitWriterFinish, which stores the partly filled word and so moves next.
    // Stored words count in full, the current one by its used bits: an empty table has 0 bytes
    // stored and 16 bits free, giving 0 * 8 + 32 - 16 = 16.
    built->writtenBits = static_cast<uint32_t>(writer.next - built->written.data()) * 8 + 32 - writer.freeBits;
    built->written.resize(CmpBitWriterFinish(&writer, built->written.data()));
}

// Cost of an optimal prefix code: the sum of all merges of a Huffman tree.
uint64_t OptimalCost(const std::vector<uint32_t>& freqs) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> heap;
    for (uint32_t f : freqs)
        if (f)
            heap.push(f);
    uint64_t cost = 0;
    // Each merge puts one more bit on every symbol beneath it, so the merged sums add up to the
    // total coded size. Frequencies 1, 1, 2 merge to 2 and then 4, cost 6, which equals 1 * 2 + 1
    // * 2 + 2 * 1. A single symbol needs no merge and costs 0.
    while (heap.size() > 1) {
        const uint64_t a = heap.top();
        heap.pop();
        const uint64_t b = heap.top();
        heap.pop();
        cost += a + b;
        heap.push(a + b);
    }
    return cost;
}

// Checks that the written table reads back to the same code: every used
// symbol's code decodes to it.
void ExpectTableReadsBack(const BuiltCode& built, const std::vector<uint32_t>& freqs) {
    CmpBitReader reader;
    CmpBitReaderInit(&reader, built.written.data(), static_cast<uint32_t>(built.written.size()));
    CmpDecodeTable decode;
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(CmpHuffReadTable(&decode, &reader));
    for (uint32_t s = 0; s < built.table.count; ++s) {
        // A symbol that does not occur has no code to look up.
        if (freqs[s] == 0)
            continue;
        const CmpCode code = built.table.codes[s];
        // Moves the code to the top of 64 bits, where the reader takes its first bit. Length 0 is
        // handled apart because a shift by 64 is undefined.
        const uint64_t word = code.length ? static_cast<uint64_t>(code.bits) << (64 - code.length) : 0;
        // The reader loads little-endian 32-bit words, so the upper half comes first, each half
        // with its lowest byte in front.
        const uint8_t bytes[8] = {static_cast<uint8_t>(word >> 32), static_cast<uint8_t>(word >> 40),
                                  static_cast<uint8_t>(word >> 48), static_cast<uint8_t>(word >> 56),
                                  static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                  static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
        CmpBitReader one;
        CmpBitReaderInit(&one, bytes, 8);
        EXPECT_EQ(CmpHuffDecode(&decode, &one), s);
        // The shifts apply from left to right: the code's own bits drop out at the top, and the
        // next 32 bits are what the window has to hold.
        EXPECT_EQ(one.window, static_cast<uint32_t>(word << code.length >> 32)) << "consumed its length";
    }
}

TEST(CmpCompressTest, HuffmanCodesAreOptimalAndReadBack) {
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        const uint32_t count = 2 + random() % 313;
        std::vector<uint32_t> freqs(count);
        for (uint32_t& f : freqs) {
            const uint32_t roll = random() % 10;
            f = roll < 3 ? 0 : roll < 8 ? random() % 20 : random() % 5000;
        }
        // Makes sure that at least one symbol is used, without which the search for top below
        // would run off the front. Both draws may hit the same index, so a single used symbol is
        // possible too.
        freqs[random() % count] = 1 + random() % 100;
        freqs[random() % count] = 1 + random() % 100;
        BuiltCode built;
        Build(&built, freqs);
        // Trailing unused symbols are cut off the table, so its count is the last used symbol plus
        // 1.
        uint32_t top = count;
        while (freqs[top - 1] == 0)
            --top;
        ASSERT_EQ(built.table.count, top);
        uint64_t cost = 0;
        for (uint32_t s = 0; s < top; ++s)
            cost += static_cast<uint64_t>(freqs[s]) * built.table.codes[s].length;
        // Compares total cost rather than lengths, since different trees can be equally good. The
        // frequencies add up to less than 1.6 million, too little for a tree deeper than 31, so
        // the length limit does not raise the cost here.
        EXPECT_EQ(cost, OptimalCost(freqs));
        ExpectTableReadsBack(built, freqs);
    }
}

// The fast table gives what the first-level table and the long codes give
// for every window: random length tables, complete, incomplete (codes the
// table does not hold) and with long codes, written with the token code.
TEST(CmpCompressTest, FastLookupAgreesWithTheFullLookup) {
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        const uint32_t count = 1 + random() % 300;
        const uint32_t longest = 1 + random() % 31;
        std::vector<uint8_t> lengths(count);
        for (uint8_t& l : lengths)
            l = random() % 3 == 0 ? 0 : static_cast<uint8_t>(1 + random() % longest);
        // Keep the code space from being oversubscribed: drop codes until the Kraft sum fits.
        for (;;) {
            // The sum is exact in a double: the terms are multiples of 2^-31 and there are at most
            // 300 of them, so the comparison with 1.0 needs no tolerance.
            double kraft = 0;
            for (uint8_t l : lengths)
                kraft += l ? std::ldexp(1.0, -l) : 0;
            if (kraft <= 1.0)
                break;
            // Unused symbols rank as 99, so the shortest code in use is picked, the one whose
            // lengthening frees the most space.
            uint8_t& shortest = *std::min_element(lengths.begin(), lengths.end(), [](uint8_t x, uint8_t y) {
                return (x ? x : 99) < (y ? y : 99);
            });
            // The code becomes 1 to 4 bits longer, capped at 31, and its symbol stays in use.
            shortest = static_cast<uint8_t>(std::min<uint32_t>(shortest + 1 + random() % 4, 31));
        }
        // Room to spare: the count takes 2 bytes and a token at most 16 bits, so 2 + 2 * count
        // bytes are enough.
        std::vector<uint8_t> stream(4 * (count + 8));
        CmpBitWriter writer;
        CmpBitWriterInit(&writer, stream.data(), static_cast<uint32_t>(stream.size()));
        // The table starts with the number of symbols in 16 bits, followed by the lengths from the
        // last symbol down to symbol 0. Here each length gets its own token and no runs are used.
        CmpBitWriterPut(&writer, count, 16);
        for (uint32_t s = count; s-- > 0;) {
            uint32_t length = 0;
            const uint32_t bits = CmpHuffTokenCode(lengths[s], &length);
            CmpBitWriterPut(&writer, bits, length);
        }
        CmpBitWriterFinish(&writer, stream.data());
        CmpBitReader reader;
        CmpBitReaderInit(&reader, stream.data(), static_cast<uint32_t>(stream.size()));
        CmpDecodeTable table;
        ASSERT_TRUE(CmpHuffReadTable(&table, &reader)) << "round " << round;
        // Goes through all 2048 indexes of the fast table, each with four random tails, since a
        // slow entry depends on the bits below the index as well.
        for (uint32_t prefix = 0; prefix < (1u << CMP_FAST_BITS); ++prefix) {
            for (int low = 0; low < 4; ++low) {
                const uint32_t window = prefix << (32 - CMP_FAST_BITS) | (random() >> CMP_FAST_BITS);
                // Random bits behind the window, which move in as a code is consumed; they make
                // different consumed lengths show up in the window comparison.
                const uint32_t next = static_cast<uint32_t>(random());
                const uint8_t bytes[8] = {static_cast<uint8_t>(window), static_cast<uint8_t>(window >> 8),
                                          static_cast<uint8_t>(window >> 16), static_cast<uint8_t>(window >> 24),
                                          static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                                          static_cast<uint8_t>(next >> 16), static_cast<uint8_t>(next >> 24)};
                CmpBitReader fast;
                CmpBitReaderInit(&fast, bytes, 8);
                // Copied before either decode, so both lookups start from the same state.
                CmpBitReader slow = fast;
                ASSERT_EQ(CmpHuffDecode(&table, &fast), CmpHuffDecodeSlow(&table, &slow))
                    << "round " << round << " window " << window;
                ASSERT_EQ(fast.window, slow.window) << "round " << round << " window " << window;
            }
        }
        CmpHuffFreeTable(&table);
    }
}

TEST(CmpCompressTest, LengthsAreLimitedTo31Bits) {
    // Fibonacci frequencies make a tree 39 deep.
    std::vector<uint32_t> freqs = {1, 1};
    // The 40th frequency is 102334155, so all of them fit in 32 bits.
    while (freqs.size() < 40)
        freqs.push_back(freqs[freqs.size() - 1] + freqs[freqs.size() - 2]);
    BuiltCode built;
    Build(&built, freqs);
    uint64_t kraft = 0;
    uint32_t longest = 0;
    for (uint32_t s = 0; s < 40; ++s) {
        longest = std::max(longest, built.table.codes[s].length);
        // All 40 symbols are used, so no length is 0. A code of 31 bits adds 1, and a sum of
        // exactly 2^31 means that limiting the lengths left no code unused.
        kraft += 1ull << (31 - built.table.codes[s].length);
    }
    EXPECT_EQ(longest, 31u);
    EXPECT_EQ(kraft, 1ull << 31) << "still a complete code";
    ExpectTableReadsBack(built, freqs);
}

TEST(CmpCompressTest, AnAlphabetOfOneSymbolCostsNoBits) {
    // Symbol 5 of 32: N drops to 6, written as one token 160 (six zero
    // lengths), and the symbol has a code of no bits.
    std::vector<uint32_t> freqs(32, 0);
    freqs[5] = 1000;
    BuiltCode built;
    Build(&built, freqs);
    EXPECT_EQ(built.table.count, 6u);
    EXPECT_EQ(built.table.codes[5].length, 0u);
    uint32_t tokenLength;
    CmpHuffTokenCode(160, &tokenLength);
    // 16 bits for the symbol count plus the one token for the run.
    EXPECT_EQ(built.writtenBits, 16 + tokenLength);
    ExpectTableReadsBack(built, freqs);
    // No symbol at all: an empty table.
    BuiltCode none;
    Build(&none, std::vector<uint32_t>(32, 0));
    EXPECT_EQ(none.table.count, 0u);
    // Only the 16-bit count, 0, is written.
    EXPECT_EQ(none.writtenBits, 16u);
}

// Chosen symbols -------------------------------------------------------------------------

// Codes input after the mode field with a writer that has room for anything,
// so the coded stream is seen even where CmpCompress would store the input.
Bytes EncodeRaw(const Bytes& input, const Bytes* dict = nullptr) {
    Bytes out(2 * input.size() + 4096);
    CmpBitWriter writer;
    CmpBitWriterInit(&writer, out.data(), static_cast<uint32_t>(out.size()));
    // The mode field is the top 4 bits of the first word: 1 with a dictionary, 0 without.
    CmpBitWriterPut(&writer, dict ? 1 : 0, 4);
    if (dict)
        CmpEncodeDict(&writer, input.data(), static_cast<uint32_t>(input.size()), dict->data(),
                      static_cast<uint32_t>(dict->size()));
    else
        CmpEncodePlain(&writer, input.data(), static_cast<uint32_t>(input.size()));
    out.resize(CmpBitWriterFinish(&writer, out.data()));
    return out;
}

// The reference decoder's trace of the coded input, without the block lines.
std::vector<std::string> Symbols(const Bytes& input, const Bytes* dict = nullptr) {
    std::vector<std::string> trace = Trace(static_cast<uint32_t>(input.size()), EncodeRaw(input, dict), dict);
    EXPECT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "end ok");
    std::vector<std::string> symbols;
    // rfind with position 0 matches only at the start of the line, so it serves as a prefix test.
    for (const std::string& line : trace)
        if (line.rfind("block", 0) != 0 && line.rfind("end", 0) != 0)
            symbols.push_back(line);
    return symbols;
}

std::vector<std::string> Literals(const std::string& text) {
    std::vector<std::string> out;
    // The unsigned loop variable keeps bytes above 127 from coming out as negative numbers.
    for (unsigned char c : text)
        out.push_back("L " + std::to_string(c));
    return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CmpCompressTest, EqualBytesAreOneLiteralAndOneMatch) {
    const Bytes input(100, 'a');
    const Bytes coded = Compress(input);
    // Input that does not get shorter is stored as it is, and the trace below needs a coded
    // stream.
    ASSERT_LT(coded.size(), input.size());
    // A match shows its length and its distance minus 1: 99 bytes from distance 1, so the copy
    // reads bytes that it has itself just written.
    EXPECT_EQ(Trace(100, coded), (std::vector<std::string>{"block 0", "L 97", "M 99 0", "end ok"}));
}

TEST(CmpCompressTest, ShortOrIncompressibleInputIsStored) {
    const Bytes text = MakeText(64, 3);
    for (uint32_t n = 0; n < 8; ++n) {
        const Bytes input(text.begin(), text.begin() + n);
        EXPECT_EQ(Compress(input), input) << n;
    }
    const Bytes random = MakeRandom(1000, 8);
    EXPECT_EQ(Compress(random), random);
}

TEST(CmpCompressTest, WithoutMatchesBlocksSplitAt65536Symbols) {
    // 65537 bytes in which no 3 bytes repeat.
    std::mt19937 random(3);
    // One flag for each of the 2^24 possible byte triples.
    std::vector<bool> seen(1 << 24);
    Bytes input = {0, 0};
    while (input.size() < 65537) {
        // The two preceding bytes form bits 23 to 8 of the index and the new byte the low 8. If
        // the triple has been seen, the new byte steps on, wrapping from 255 to 0, until the
        // triple is new.
        const uint32_t head = input[input.size() - 2] << 16 | input[input.size() - 1] << 8;
        uint32_t c = random() & 0xFF;
        while (seen[head | c])
            c = (c + 1) & 0xFF;
        seen[head | c] = true;
        input.push_back(static_cast<uint8_t>(c));
    }
    const std::vector<std::string> trace = Trace(65537, EncodeRaw(input));
    std::vector<std::string> blocks;
    size_t literals = 0;
    for (const std::string& line : trace) {
        if (line.rfind("block", 0) == 0)
            blocks.push_back(line);
        literals += line[0] == 'L';
    }
    // The number after "block" is the symbol count in units of 4096, rounded up, minus 1: 65536
    // literals give 15 and the one left over gives 0.
    EXPECT_EQ(blocks, (std::vector<std::string>{"block 15", "block 0"}));
    EXPECT_EQ(literals, 65537u);
    EXPECT_EQ(trace.back(), "end ok");
    EXPECT_EQ(Compress(input), input) << "the coded form is no shorter";
}

TEST(CmpCompressTest, LazyMatchingTieBreaks) {
    // "BCDE" at 6 is a pending match of 4; "CDE" at 7 matches only 3, so it
    // is emitted. At "ABCDEF" (12) a match of 5 ("ABCDE", distance value 11)
    // is pending; at the next byte "BCDEFw" also matches 5: the pending match
    // is kept.
    const std::vector<std::string> head = Literals("ABCDEz") + std::vector<std::string>{"M 4 4"} + Literals("Fy");
    // "BCDE" at 6 is copied from 1, distance 5, written as 4; "ABCDE" at 12 is copied from 0,
    // distance 12, written as 11.
    EXPECT_EQ(Symbols(ToBytes("ABCDEzBCDEFyABCDEFw")), head + std::vector<std::string>{"M 5 11"} + Literals("Fw"));
    // With "BCDEFy" matching 6 the pending match gives way to a literal.
    EXPECT_EQ(Symbols(ToBytes("ABCDEzBCDEFyABCDEFy")), head + Literals("A") + std::vector<std::string>{"M 6 6"});
}

TEST(CmpCompressTest, DictionaryMatchesAgainstLocalOnes) {
    // The second "abcdefgh" matches 8 bytes both within the input and in the
    // dictionary: the local match wins.
    const Bytes dict = ToBytes("abcdefgh3");
    EXPECT_EQ(Symbols(ToBytes("abcdefgh1abcdefgh2"), &dict),
              (std::vector<std::string>{"D 8 0", "L 49", "M 8 8", "L 50"}));
    // A longer dictionary match wins; its position value is relative to the
    // predicted position 9.
    const Bytes longer = ToBytes("abcdefgh2");
    // The copy of 8 bytes and the literal after it move the predicted position to 9. The next copy
    // starts at 0 in the dictionary, so its value is 0 - 9 = -9.
    EXPECT_EQ(Symbols(ToBytes("abcdefgh1abcdefgh2"), &longer),
              (std::vector<std::string>{"D 8 0", "L 49", "D 9 -9"}));
}

TEST(CmpCompressTest, CopiesAtThePredictedPositionCodeZero) {
    // A changed byte: the copies before it and after it all continue where
    // the decoder expects them.
    const Bytes dict = MakeRandom(2000, 9);
    Bytes input = dict;
    // Flipping all bits guarantees that the byte really changes.
    input[700] ^= 0xFF;
    const std::vector<std::string> symbols = Symbols(input, &dict);
    uint32_t copied = 0;
    for (const std::string& s : symbols) {
        if (s[0] == 'L') {
            EXPECT_EQ(s, "L " + std::to_string(input[700]));
            continue;
        }
        std::istringstream fields(s.substr(2));
        uint32_t length;
        int64_t value;
        fields >> length >> value;
        EXPECT_EQ(s[0], 'D');
        // The prediction moves on over literals as well: after 700 copied bytes and the changed
        // one it stands at 701, just where the next copy starts.
        EXPECT_EQ(value, 0) << s;
        copied += length;
    }
    EXPECT_EQ(copied, 1999u);
}

TEST(CmpCompressTest, SmallDictionaries) {
    // 7 bytes: only position 0 is indexed, so "cdefgh" at position 1 is not found.
    const Bytes seven = ToBytes("bcdefgh");
    EXPECT_EQ(Symbols(ToBytes("QcdefghR"), &seven), Literals("QcdefghR"));
    EXPECT_EQ(Symbols(ToBytes("bcdefghR"), &seven), (std::vector<std::string>{"D 7 0", "L 82"}));
    const Bytes eight = ToBytes("bcdefghi");
    // With 8 bytes position 1 is indexed too. The literal "Q" has moved the predicted position to
    // 1, where "cdefgh" begins, so the value is 0.
    EXPECT_EQ(Symbols(ToBytes("QcdefghR"), &eight), (std::vector<std::string>{"L 81", "D 6 0", "L 82"}));
}

TEST(CmpCompressTest, DictionaryModeNeedsAComparableSize) {
    const Bytes text = MakeText(4000, 6);
    const Bytes input(text.begin(), text.begin() + 1000);
    struct Case {
        size_t dictLength;
        int mode;
    };
    // For an input of 1000 bytes the dictionary is used from half its size to twice its size, both
    // ends included; the cases sit on either side of each limit.
    for (const Case& c : {Case{499, 0}, Case{500, 1}, Case{2000, 1}, Case{2001, 0}}) {
        const Bytes dict(text.begin() + 500, text.begin() + 500 + c.dictLength);
        const Bytes coded = Compress(input, &dict);
        ASSERT_LT(coded.size(), input.size());
        // The first word is little-endian, so its top 4 bits, the mode field, are the upper half
        // of byte 3.
        EXPECT_EQ(coded[3] >> 4, c.mode) << c.dictLength;
    }
}

TEST(CmpCompressTest, BlocksEndByTheSplitRule) {
    // Literal-only stretches, dense matches and sparse matches.
    Bytes input = MakeRandom(70000, 1);
    const Bytes text = MakeText(100000, 2);
    input.insert(input.end(), text.begin(), text.end());
    const Bytes records = MakeRecords(60000, 3);
    input.insert(input.end(), records.begin(), records.end());
    const Bytes coded = Compress(input);
    ASSERT_LT(coded.size(), input.size());
    const std::vector<std::string> trace = Trace(static_cast<uint32_t>(input.size()), coded);
    ASSERT_EQ(trace.back(), "end ok");

    struct Block {
        uint32_t k;
        std::vector<bool> isCopy;
    };
    std::vector<Block> blocks;
    for (const std::string& line : trace) {
        // A block line comes before the symbols it holds, so back() has a block to add to.
        if (line.rfind("block ", 0) == 0)
            blocks.push_back({static_cast<uint32_t>(std::stoul(line.substr(6))), {}});
        else if (line[0] == 'L' || line[0] == 'M')
            blocks.back().isCopy.push_back(line[0] == 'M');
    }
    ASSERT_GT(blocks.size(), 3u);
    bool full = false;
    bool dense = false;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const std::vector<bool>& symbols = blocks[b].isCopy;
        const uint32_t count = static_cast<uint32_t>(symbols.size());
        // 1 to 4096 symbols give 0, 4097 give 1 and 65536 give 15.
        EXPECT_EQ(blocks[b].k, (count + 4095) / 4096 - 1);
        // Where the rule ends the block.
        uint32_t copies = 0;
        uint32_t saved = 0;
        uint32_t end = 0;
        // Replays the split rule, which is tested after each 4096 symbols. 2 * copies - saved is
        // the block's copies plus those since the last test. With 2000 copies at 4096 the value is
        // 4000 and the block goes on; with 3600 at 8192 it is 7200 - 2000 = 5200, at least 5120,
        // so it ends there.
        for (uint32_t j = 1; j <= count && end == 0; ++j) {
            copies += symbols[j - 1];
            if (j % 4096 != 0)
                continue;
            if (j == 65536 || 2 * copies - saved >= 5120)
                end = j;
            else
                saved = copies;
        }
        // Each block but the last must end exactly where the rule says. The last may simply run
        // out of input first, which leaves end at 0.
        if (b + 1 < blocks.size()) {
            EXPECT_EQ(end, count) << "block " << b;
            full |= count == 65536;
            dense |= count < 65536;
        } else {
            EXPECT_TRUE(end == 0 || end == count) << "last block";
        }
    }
    // Guards the test itself: the input must have produced both a block ended by the size limit
    // and one ended by its copies.
    EXPECT_TRUE(full);
    EXPECT_TRUE(dense);
}

// Programming errors -----------------------------------------------------------------

TEST(CmpCompressDeathTest, ArgumentsAreChecked) {
    uint8_t buffer[64] = {};
    uint8_t other[64] = {};
    uint32_t length;
    KV_EXPECT_ASSERTS("CmpApi\\.cpp", "outLength && flags == 0",
                      CmpCompress(buffer, &length, other, 64, nullptr, 0, 1));
    // The 32 output bytes and the input share just one byte, the one at offset 31.
    KV_EXPECT_ASSERTS("CmpApi\\.cpp", "!Overlap\\(output, n, input, n\\)",
                      CmpCompress(buffer, &length, buffer + 31, 32, nullptr, 0, 0));
    // The input lies in the other buffer here, so the earlier overlap check passes and the one for
    // the dictionary is reached.
    KV_EXPECT_ASSERTS("CmpApi\\.cpp", "!Overlap\\(output, n, dict, dictLength\\)",
                      CmpCompress(buffer, &length, other, 32, buffer + 16, 32, 0));
    KV_EXPECT_ASSERTS("CmpDict\\.cpp", "value <= 255", CmpLenCode(256));
    // The magnitude of INT32_MIN is 2^31, one more than allowed.
    KV_EXPECT_ASSERTS("CmpDict\\.cpp", "magnitude <= 0x7FFFFFFF", CmpPosCode(INT32_MIN));
    CmpHashRing ring;
    CmpHashRingInit(&ring, other, 64);
    // Moves the ring past row 0, so that naming row 0 again is out of step.
    CmpHashRingAdvance(&ring, 0);
    KV_EXPECT_ASSERTS("CmpDict\\.cpp", "ring && row == ring->row", CmpHashRingAdvance(&ring, 0));
    CmpCodeTable table;
    std::vector<uint32_t> freqs = {3, 1};
    CmpHuffBuildCode(&table, 2, freqs.data(), nullptr);
    Bytes out(16);
    CmpBitWriter writer;
    CmpBitWriterInit(&writer, out.data(), 16);
    // The table holds symbols 0 and 1. CmpHuffPut does no check of its own; the assertion comes
    // from the array's indexing.
    KV_EXPECT_ASSERTS("Array\\.cpp", "index < a->count", CmpHuffPut(&writer, &table, 2));   // no such symbol
}

} // namespace
