// Bit streams: the worked example, reads past the end, and random field
// layouts packed by python (an integer built least significant bit first)
// as the oracle, read back field by field.
#include "Base/rtl/BitIo.h"

#include "Base/rtl/Array.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Copies into a vector so that gtest can compare the bytes and print them on failure.
std::vector<uint8_t> Bytes(const TArray<uint8_t>& a) { return std::vector<uint8_t>(a.begin(), a.end()); }

TEST(BitIoTest, ThreeBitsOfFiveAndSixBitsOf33)
{
    TArray<uint8_t> out;
    BitIoWriter writer;
    BitIoInit(&writer, &out);
    // Fields fill from the lowest bit up: 5 + (33 << 3) = 269 = 0x10D, nine bits. The low byte
    // 0x0D is complete after the second write, and the ninth bit waits in the writer.
    BitIoWrite(&writer, 3, 5);
    BitIoWrite(&writer, 6, 33);
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0x0D}));  // the partial byte waits for the flush
    BitIoFlush(&writer);
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0x0D, 0x01}));
    BitIoFlush(&writer);  // nothing buffered: nothing appended
    EXPECT_EQ(out.Count(), 2u);
    // Flushing leaves the writer attached to its array; BitIoClear is what detaches it.
    EXPECT_EQ(writer.out, &out);

    BitIoReader reader;
    BitIoReaderInitArray(&reader, &out);
    EXPECT_EQ(BitIoRead(&reader, 3), 5u);
    // A byte counts as read once any of its bits has been delivered, so three bits already make
    // one byte.
    EXPECT_EQ(BitIoBytesRead(&reader), 1u);
    EXPECT_EQ(BitIoRead(&reader, 6), 33u);
    EXPECT_EQ(BitIoBytesRead(&reader), 2u);
    EXPECT_FALSE(reader.overrun);
    EXPECT_FALSE(BitIoAtEnd(&reader));  // seven padding bits are still buffered
    // Eight bits are asked for with seven left. The missing bit reads as zero, and the overrun
    // flag is the only sign that the field was incomplete.
    EXPECT_EQ(BitIoRead(&reader, 8), 0u);
    EXPECT_TRUE(reader.overrun);
    EXPECT_TRUE(BitIoAtEnd(&reader));
}

TEST(BitIoTest, ReadsAtAndPastTheEnd)
{
    const uint8_t data[] = {0x78, 0x56, 0x34, 0x12, 0xFF};
    struct Case {
        uint32_t length;
        std::vector<uint32_t> widths;
        std::vector<uint32_t> values;
        bool overrun;
    };
    // Bytes are taken least significant first. In the five-byte cases the whole is 0xFF12345678:
    // the first 4 bits give 8, the next 32 give 0xF1234567 and the last 4 give 0xF. With two
    // bytes, 0x5678 gives 0x678 and then only 0x5.
    const Case cases[] = {
        {4, {32}, {0x12345678u}, false},
        {4, {32, 0}, {0x12345678u, 0}, false},        // 0 bits at the end: no overrun
        {4, {32, 1}, {0x12345678u, 0}, true},
        {5, {4, 32}, {0x8, 0xF1234567u}, false},       // a field across five bytes
        {5, {4, 32, 4}, {0x8, 0xF1234567u, 0xF}, false},
        {2, {12, 8}, {0x678, 0x5}, true},              // the last field completed with zeros
        {0, {0, 3}, {0, 0}, true},
    };
    for (const Case& c : cases) {
        BitIoReader reader;
        BitIoReaderInit(&reader, data, c.length);
        std::vector<uint32_t> got;
        for (uint32_t n : c.widths) got.push_back(BitIoRead(&reader, n));
        EXPECT_EQ(got, c.values) << c.length << " bytes, first width " << c.widths[0];
        EXPECT_EQ(reader.overrun, c.overrun) << c.length << " bytes, first width " << c.widths[0];
        // The widths of each case use up its data, and reading past the end must not push the
        // count beyond the length.
        EXPECT_EQ(BitIoBytesRead(&reader), c.length);
    }
    BitIoReader reader;
    BitIoReaderInit(&reader, data, 5);
    // Nine bits leave 31 of the 40 unread, so the end reported below comes from the clear and not
    // from the reading.
    BitIoRead(&reader, 9);
    BitIoReaderClear(&reader);
    EXPECT_TRUE(BitIoAtEnd(&reader));
    EXPECT_FALSE(reader.overrun);
}

TEST(BitIoTest, RandomLayoutsMatchPythonAndReadBack)
{
    std::mt19937 random(7);
    std::ostringstream input;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> layouts;
    for (int l = 0; l < 40; ++l) {
        std::vector<std::pair<uint32_t, uint32_t>> fields;
        // A count of 0 is possible and gives a blank input line, for which the script prints an
        // empty line too.
        const int count = int(random() % 30);
        for (int f = 0; f < count; ++f) {
            const uint32_t n = 1 + random() % 32;
            // Values are masked to their width because the writer asserts on wider ones: for n = 3
            // the mask is 7. Width 32 is handled apart, since shifting a 32-bit 1 by 32 is
            // undefined.
            const uint32_t value = n == 32 ? uint32_t(random()) : uint32_t(random()) & ((1u << n) - 1);
            fields.emplace_back(n, value);
            input << n << ' ' << value << ' ';
        }
        input << '\n';
        layouts.push_back(fields);
    }
    // The oracle ORs each value into one large integer at the running bit position. Fields (3, 5)
    // and (6, 33) give 269 at position 9, rounded up to two bytes and printed as "0d01".
    const std::string oracle = KvRunPython("import sys\n"
                                           "for line in sys.stdin:\n"
                                           "    v = [int(x) for x in line.split()]\n"
                                           "    acc, pos = 0, 0\n"
                                           "    for n, x in zip(v[0::2], v[1::2]):\n"
                                           "        acc |= x << pos\n"
                                           "        pos += n\n"
                                           "    print(acc.to_bytes((pos + 7) // 8, 'little').hex())\n",
                                           input.str());
    ASSERT_FALSE(oracle.empty());
    std::istringstream expected(oracle);
    for (const auto& fields : layouts) {
        TArray<uint8_t> out;
        BitIoWriter writer;
        BitIoInit(&writer, &out);
        for (const auto& [n, value] : fields) BitIoWrite(&writer, n, value);
        BitIoFlush(&writer);
        std::string hex;
        static const char digits[] = "0123456789abcdef";
        for (uint8_t b : out) {
            // High digit first and in lower case, as python's hex() writes a byte.
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        std::string want;
        // Answers are matched to layouts by order alone, one line for each.
        std::getline(expected, want);
        EXPECT_EQ(hex, want);

        BitIoReader reader;
        BitIoReaderInitArray(&reader, &out);
        for (const auto& [n, value] : fields) EXPECT_EQ(BitIoRead(&reader, n), value);
        EXPECT_FALSE(reader.overrun);
        // The flush adds no byte beyond the one holding the last field's final bit, so reading all
        // fields back must touch the whole array.
        EXPECT_EQ(BitIoBytesRead(&reader), out.Count());
    }
}

TEST(BitIoDeathTest, WritingMisuseAsserts)
{
    TArray<uint8_t> out;
    // A value wider than its field, a field wider than 32 bits, a detached writer.
    KV_EXPECT_ASSERTS("BitIo.cpp", ".*>> n\\) == 0", BitIoWriter w; BitIoInit(&w, &out); BitIoWrite(&w, 3, 8));
    // The value 0 fits any width, so only the width check can fail here.
    KV_EXPECT_ASSERTS("BitIo.cpp", "n <= 32", BitIoWriter w; BitIoInit(&w, &out); BitIoWrite(&w, 33, 0));
    KV_EXPECT_ASSERTS("BitIo.cpp", ".*writer->out != nullptr", BitIoWriter w; BitIoWrite(&w, 1, 1));
    // A cleared writer is refused just like the one above that was never given an array.
    KV_EXPECT_ASSERTS("BitIo.cpp", ".*writer->out != nullptr", BitIoWriter w; BitIoInit(&w, &out); BitIoClear(&w);
                      BitIoWrite(&w, 1, 1));
}

} // namespace
