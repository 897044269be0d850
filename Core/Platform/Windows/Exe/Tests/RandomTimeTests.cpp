// System random bytes and the clock functions.
#include "Core/Platform/Windows/Exe/ExeRandom.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"

#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostRandom.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace {

// Checks that random fills succeed and differ, that a failed fill reports itself and changes
// nothing, and that the clock functions convert, agree with the C library and survive a wrap. The
// random failure switch stays on until reset, so it is cleared before the results are checked.
TEST(CoreRandomFill, MixesRandomBytesIntoTheBuffer)
{
    for (size_t size : {1u, 32u, 256u, 257u, 5000u}) {
        std::vector<unsigned char> a(size, 0), b(size, 0);
        ASSERT_TRUE(CoreRandomFill(size, a.data()));
        ASSERT_TRUE(CoreRandomFill(size, b.data()));
        // Two random single bytes are equal once in 256 times, so contents are compared only from
        // 32 bytes on, where a chance match is practically impossible.
        if (size >= 32) {
            EXPECT_NE(a, b) << size;
            EXPECT_NE(a, std::vector<unsigned char>(size, 0)) << size;
        }
        // A second fill XORs new bytes into the old ones.
        std::vector<unsigned char> c = a;
        ASSERT_TRUE(CoreRandomFill(size, c.data()));
        if (size >= 32) {
            EXPECT_NE(c, a);
        }
    }
}

TEST(CoreRandomFill, FailureIsReportedAndLeavesTheBuffer)
{
    coretest::LogCapture capture;
    std::vector<unsigned char> small(16, 0x5A), large(1000, 0xA5);
    HostRandomSetFailure(true);
    const bool smallDrawn = CoreRandomFill(small.size(), small.data());
    const bool largeDrawn = CoreRandomFill(large.size(), large.data());
    HostRandomSetFailure(false);
    EXPECT_FALSE(smallDrawn);
    EXPECT_FALSE(largeDrawn);
    EXPECT_EQ(small, std::vector<unsigned char>(16, 0x5A));
    EXPECT_EQ(large, std::vector<unsigned char>(1000, 0xA5));
    const auto lines = capture.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].severity, 2);
    EXPECT_EQ(lines[0].text, "CryptGenRandom failed");
}

TEST(CoreTime, FileTimeToSecondsSince2001)
{
    EXPECT_EQ(CoreTimeFileTimeToSeconds(126227808000000000ull), 0u);
    // File times count 100 ns units: 864000000000 / 10000000 = 86400 s, one day.
    EXPECT_EQ(CoreTimeFileTimeToSeconds(126227808000000000ull + 864000000000ull), 86400u);
    EXPECT_EQ(CoreTimeFileTimeToSeconds(126227808000000000ull + 9999999ull), 0u);   // whole seconds
}

TEST(CoreTime, FileTimeIsTheSystemTime)
{
    // 1970-01-01 is 11644473600 s after 1601-01-01; 2001-01-01 is Unix time 978307200.
    const uint64_t fileTime = CoreTimeGetFileTime();
    const int64_t unixNow = static_cast<int64_t>(std::time(nullptr));
    const int64_t unixFromFileTime = static_cast<int64_t>(fileTime / 10000000ull) - 11644473600ll;
    // The two clocks are read one after the other and cut to whole seconds, so a small difference
    // is allowed.
    EXPECT_LE(std::llabs(unixFromFileTime - unixNow), 2);
    EXPECT_LE(std::llabs(static_cast<int64_t>(CoreTimeFileTimeToSeconds(fileTime)) - (unixNow - 978307200ll)), 2);
}

TEST(CoreTime, MillisecondDifferencesSurviveTheWrap)
{
    // 0xFFFFFFFB is 5 before the wrap, so the unsigned difference is 5 + 5 = 10; read as signed,
    // the reverse gives -10.
    EXPECT_EQ(CoreTimeDiff(5u, 0xFFFFFFFBu), 10);
    EXPECT_EQ(CoreTimeDiff(0xFFFFFFFBu, 5u), -10);
}

} // namespace
