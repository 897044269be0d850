// CRC-32: the standard check value, and python's zlib.crc32 as the oracle
// for random data of every length around the eight-byte steps, computed in
// one call and continued across splits.
#include "Base/rtl/Crc.h"

#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks CrcCompute against fixed values and against a Python process. The random test fills its
// blocks, sends them to Python in a single run, then reads back one decimal CRC per block, so both
// loops must walk the blocks in the same order. The first argument is the CRC so far: 0 starts
// afresh, and an earlier result continues from it.
TEST(CrcTest, StandardCheckValue)
{
    EXPECT_EQ(CrcCompute(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(CrcCompute(0, nullptr, 0), 0u);
    EXPECT_EQ(CrcCompute(0x12345678u, nullptr, 0), 0x12345678u);
}

TEST(CrcTest, MatchesZlibOnRandomDataAndContinuesAcrossSplits)
{
    std::mt19937 random(11);
    std::vector<std::string> blocks;
    for (size_t length = 0; length < 70; ++length)
        blocks.emplace_back(length, '\0');
    blocks.emplace_back(1 << 20, '\0');
    std::string input;
    for (std::string& block : blocks) {
        for (char& c : block)
            c = static_cast<char>(random());
        // The length line tells the script how many raw bytes follow, so a newline byte inside a
        // block does not end it.
        input += std::to_string(block.size()) + "\n";
        input += block;
    }
    const std::string oracle = KvRunPython("import sys, zlib\n"
                                         "data = sys.stdin.buffer.read()\n"
                                         "while data:\n"
                                         "    line, data = data.split(b'\\n', 1)\n"
                                         "    n = int(line)\n"
                                         "    print(zlib.crc32(data[:n]))\n"
                                         "    data = data[n:]\n",
                                         input);
    ASSERT_FALSE(oracle.empty());
    std::istringstream expected(oracle);
    for (const std::string& block : blocks) {
        uint32_t want = 0;
        expected >> want;
        const auto n = static_cast<uint32_t>(block.size());
        EXPECT_EQ(CrcCompute(0, block.data(), n), want) << n;
        // With n = 9 and split 8, the second call takes the last byte; with n = 8 it takes none
        // and must return first unchanged.
        for (uint32_t split : {1u, 3u, 8u, 13u}) {
            if (split > n)
                continue;
            const uint32_t first = CrcCompute(0, block.data(), split);
            EXPECT_EQ(CrcCompute(first, block.data() + split, n - split), want) << n << " split " << split;
        }
    }
}

TEST(CrcDeathTest, NullDataWithBytesIsAnAssertion)
{
    // Null is accepted only with a count of 0, as above.
    EXPECT_EXIT(CrcCompute(0, nullptr, 1), ::testing::ExitedWithCode(1), "");
}

} // namespace
