// Clock conversions (checked against python3's datetime) and module locks.
#include "Base/platform/OsLock.h"
#include "Base/platform/OsTime.h"

#include "TestSupport/KvTest.h"

#include "Host/HostClock.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(OsTimeTest, DayMinuteToFileTimeKnownValues)
{
    // 1900-01-01 00:00 and 1900-01-02 23:59 UTC.
    EXPECT_EQ(OsTimeDayMinuteToFileTime(0), 94354848000000000ull);
    // The low half is the day and the high half the minute. One day and 1439 minutes are 2879
    // minutes or 172740 seconds, which puts this value 1727400000000 steps of 100 ns above the
    // first.
    EXPECT_EQ(OsTimeDayMinuteToFileTime(1u | (1439u << 16)), 94356575400000000ull);
}

// Minutes past 1439 carry over into days instead of being refused. In 0xFFFFFFFF the 65535 minutes
// add 45 days, 12 hours and 15 minutes to day 65535.
TEST(OsTimeTest, DayMinuteToFileTimeMatchesPython)
{
    // Random packed values, the largest halves included (no range check).
    std::vector<uint32_t> packed = {0xFFFFFFFFu, 0xFFFFu, 1439u << 16};
    // The fixed seed gives the same packed values in every run, so a failure can be repeated.
    std::mt19937 random(1900);
    for (int i = 0; i < 200; ++i)
        packed.push_back(uint32_t(random()));
    std::string input;
    for (uint32_t p : packed)
        input += std::to_string(p) + "\n";
    // The script divides to whole microseconds first and then multiplies by 10, so it stays with
    // integers and no rounding of a float can blur the last digits.
    const std::string expected = KvRunPython(
        "import sys\n"
        "from datetime import datetime, timedelta\n"
        "for line in sys.stdin.read().split():\n"
        "    p = int(line)\n"
        "    t = datetime(1900, 1, 1) + timedelta(days=p & 0xffff, minutes=p >> 16)\n"
        "    print((t - datetime(1601, 1, 1)) // timedelta(microseconds=1) * 10)\n",
        input);
    ASSERT_FALSE(expected.empty());
    std::string actual;
    for (uint32_t p : packed)
        actual += std::to_string(OsTimeDayMinuteToFileTime(p)) + "\n";
    EXPECT_EQ(actual, expected);
}

TEST(OsTimeTest, FileTimeToPartsMatchesPython)
{
    // The fixed dates are edges: the first day of the file time count, the end of February in
    // 1900, which is no leap year, the leap day of 2000, the first second past a signed 32-bit
    // Unix time, and the last year that python's datetime knows.
    std::vector<std::string> dates = {"2007 6 15 12 30 45", "1601 1 1 0 0 0", "1900 2 28 23 59 59",
                                      "2000 2 29 0 0 1", "2038 1 19 3 14 8", "9999 12 31 23 59 59"};
    std::mt19937 random(2007);
    for (int i = 0; i < 100; ++i) {
        // Days stop at 28 so that each one exists in every month. C++ leaves open in which order
        // the random() calls of this expression run, which does no harm: the text built here is
        // the only source for both sides.
        dates.push_back(std::to_string(1601 + random() % 8000) + " " + std::to_string(1 + random() % 12) + " " +
                        std::to_string(1 + random() % 28) + " " + std::to_string(random() % 24) + " " +
                        std::to_string(random() % 60) + " " + std::to_string(random() % 60));
    }
    std::string input;
    for (const std::string& d : dates)
        input += d + "\n";
    // Each line: the file time, then the parts with the day of the week
    // counted from Sunday = 0.
    const std::string oracle = KvRunPython(
        "import sys\n"
        "from datetime import datetime, timedelta\n"
        "for line in sys.stdin.read().split('\\n')[:-1]:\n"
        "    y, mo, d, h, mi, s = map(int, line.split())\n"
        "    t = datetime(y, mo, d, h, mi, s)\n"
        "    ft = (t - datetime(1601, 1, 1)) // timedelta(microseconds=1) * 10 + 1234567\n"
        "    print(ft, y, mo, d, t.isoweekday() % 7, h, mi, s)\n",
        input);
    ASSERT_FALSE(oracle.empty());
    std::istringstream lines(oracle);
    uint64_t fileTime;
    int count = 0;
    while (lines >> fileTime) {
        OsTimeParts want {};
        lines >> want.year >> want.month >> want.day >> want.dayOfWeek >> want.hour >> want.minute >> want.second;
        OsTimeParts got {};
        ASSERT_TRUE(OsTimeFileTimeToParts(&got, fileTime));   // the extra 123 ms are dropped
        // Comparing the seven parts as vectors shows all of them at once when one is wrong.
        EXPECT_EQ(std::vector<uint32_t>({got.year, got.month, got.day, got.dayOfWeek, got.hour, got.minute, got.second}),
                  std::vector<uint32_t>({want.year, want.month, want.day, want.dayOfWeek, want.hour, want.minute,
                                         want.second}))
            << fileTime;
        ++count;
    }
    // The loop ends at the first line it cannot read. Without this count a short answer from the
    // script would pass after checking only some of the dates.
    EXPECT_EQ(count, int(dates.size()));
}

TEST(OsTimeTest, TheDocumentedDateSplitsIntoItsParts)
{
    OsTimeParts parts {};
    ASSERT_TRUE(OsTimeFileTimeToParts(&parts, 128263842450000000ull));   // 2007-06-15 12:30:45 UTC
    // The day of the week is 5, a Friday, counted from Sunday = 0.
    EXPECT_EQ(std::vector<uint32_t>({parts.year, parts.month, parts.day, parts.dayOfWeek, parts.hour, parts.minute,
                                     parts.second}),
              std::vector<uint32_t>({2007, 6, 15, 5, 12, 30, 45}));
}

TEST(OsTimeTest, OutOfRangeFileTimeClearsTheParts)
{
    // All parts start out nonzero, so the zeros checked below can only come from the failing call.
    OsTimeParts parts {1, 2, 3, 4, 5, 6, 7};
    EXPECT_FALSE(OsTimeFileTimeToParts(&parts, 0xFFFFFFFFFFFFFFFFull));
    EXPECT_EQ(parts.year, 0u);
    EXPECT_EQ(parts.second, 0u);
}

TEST(OsTimeTest, LocalPartsMatchPythonsLocalTime)
{
    // 2007-06-15 12:30:45 UTC in the zone of this process.
    const std::string oracle = KvRunPython("import time\n"
                                         "t = time.localtime(1181910645)\n"
                                         "print(t.tm_year, t.tm_mon, t.tm_mday, (t.tm_wday + 1) % 7, t.tm_hour, t.tm_min, t.tm_sec)\n");
    ASSERT_FALSE(oracle.empty());
    std::istringstream want(oracle);
    OsTimeParts expected {};
    want >> expected.year >> expected.month >> expected.day >> expected.dayOfWeek >> expected.hour >> expected.minute >>
        expected.second;
    OsTimeParts local {};
    // This is the script's 1181910645 seconds plus the 11644473600 seconds from 1601 to 1970,
    // times 10000000. Python counts weekdays from Monday = 0, hence its (t.tm_wday + 1) % 7.
    ASSERT_TRUE(OsTimeFileTimeToLocalParts(&local, 128263842450000000ull));
    EXPECT_EQ(std::vector<uint32_t>({local.year, local.month, local.day, local.dayOfWeek, local.hour, local.minute,
                                     local.second}),
              std::vector<uint32_t>({expected.year, expected.month, expected.day, expected.dayOfWeek, expected.hour,
                                     expected.minute, expected.second}));
}

TEST(OsTimeTest, PerfCounterFollowsTheHostClock)
{
    HostClockUseManual(5000);
    const uint64_t before = OsTimeGetPerfCounter();
    // The manual clock moves in milliseconds: 2000 of them are two seconds, so the counter must
    // grow by twice its frequency.
    HostClockAdvance(2000);
    const uint64_t after = OsTimeGetPerfCounter();
    // The system clock comes back before the result is checked, so later tests do not run on a
    // clock that stands still.
    HostClockUseSystem();
    EXPECT_EQ(after - before, 2 * HostQueryPerformanceFrequency());
}

TEST(OsTimeDeathTest, NullPartsAsserts)
{
    // A sanitizer report can also end the process with code 1. Refusing its output makes sure that
    // the exit comes from the assertion.
    const auto noSanitizer = ::testing::Not(::testing::HasSubstr("Sanitizer"));
    EXPECT_EXIT(OsTimeFileTimeToParts(nullptr, 0), ::testing::ExitedWithCode(1), noSanitizer);
    EXPECT_EXIT(OsTimeFileTimeToLocalParts(nullptr, 0), ::testing::ExitedWithCode(1), noSanitizer);
}

// ---- Module locks ----------------------------------------------------------------------------------

struct Shared {
    OsLock lock;
    // A plain integer on purpose: with an atomic one the test would pass without a working lock.
    uint64_t counter;
};

// Runs in four threads at once on the same Shared. Each pass enters twice and must leave twice,
// because only the second leave lets another thread in.
uint32_t AddUnderLock(void* param)
{
    auto* shared = static_cast<Shared*>(param);
    for (int i = 0; i < 20000; ++i) {
        EXPECT_EQ(OsLockEnter(&shared->lock), 0);
        OsLockEnter(&shared->lock);   // the owner may enter again
        // A read-modify-write in two steps that only the lock keeps whole.
        const uint64_t value = shared->counter;
        shared->counter = value + 1;
        OsLockLeave(&shared->lock);
        OsLockLeave(&shared->lock);
    }
    return 0;
}

TEST(OsLockTest, GuardsAgainstOtherThreadsAndIsRecursive)
{
    Shared shared {};
    EXPECT_EQ(OsLockInit(&shared.lock), &shared.lock);
    HHostObject threads[4];
    for (HHostObject& t : threads)
        t = HostThreadCreate(AddUnderLock, &shared, 0, 0, nullptr);
    for (HHostObject t : threads) {
        // Every thread must have ended before the counter is read and the lock deleted, since both
        // live on this function's stack. A lost update would leave the sum below 4 * 20000 =
        // 80000.
        HostWaitForSingle(t, HOST_INFINITE);
        HostHandleClose(t);
    }
    EXPECT_EQ(shared.counter, 80000u);
    OsLockDelete(&shared.lock);
}

} // namespace
