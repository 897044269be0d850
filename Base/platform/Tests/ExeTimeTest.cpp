// The executive's clocks: where the millisecond clock starts for a given
// first tick count, comparisons across its wrap, and the high-resolution
// clock's following, rebasing and re-synchronisation.
#include "Base/platform/ExeTime.h"

#include "Host/HostClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Distance (mod 2^32) from value up to the nearest 32-bit wrap above it,
// of the unsigned value (2^32) or of the signed value (2^31).
uint32_t BelowWrap(uint32_t value)
{
    const uint32_t toUnsigned = 0u - value;
    const uint32_t toSigned = 0x80000000u - value;
    return toUnsigned < toSigned ? toUnsigned : toSigned;
}

TEST(ExeTimeTest, OffsetPutsTheStartJustBelowAWrapAndIsNeverZero)
{
    std::mt19937 random(7);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t tick = i < 64 ? (i % 2 == 0 ? uint32_t(i) : 0u - uint32_t(i)) : random();
        const uint32_t offset = ExeTimeOffsetFor(tick);
        ASSERT_NE(offset, 0u) << tick;
        ASSERT_LE(BelowWrap(tick + offset), 65536u) << std::hex << tick;
    }
}

class ExeTimeFirstTickTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Each case runs in a fresh copy of this program, where the clock's first
// reading sees the given tick count.
TEST_P(ExeTimeFirstTickTest, FirstReadingLiesBelowAWrapAndComparesAcrossIt)
{
    const uint32_t firstTick = GetParam();
    EXPECT_EXIT(
        {
            HostClockUseManual(firstTick);
            const uint32_t first = ExeTimeGetMs();
            const uint32_t below = BelowWrap(first);
            // Step over the wrap: the raw values then compare the wrong way
            // round (as unsigned or as signed), the signed difference does
            // not. (A clock that starts right at a wrap has crossed it.)
            HostClockAdvance(below + 1000);
            const uint32_t later = ExeTimeGetMs();
            const bool wrapped = below == 0 ? (first == 0x80000000u || first == 0u)
                                            : (later < first || int32_t(later) < int32_t(first));
            const bool ordered = int32_t(later - first) == int32_t(below + 1000);
            const bool ok = first - firstTick == ExeTimeOffsetFor(firstTick) && below <= 65536 && wrapped && ordered;
            if (!ok)
                std::fprintf(stderr, "first %#x below %u later %#x\n", first, below, later);
            std::fflush(stderr);
            std::_Exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Ticks, ExeTimeFirstTickTest,
                         ::testing::Values(0u, 1u, 0xFFFFu, 0x7FFF0000u, 0xFFFFFFFFu));

class ExeHiResTest : public ::testing::Test {
protected:
    void SetUp() override { HostClockUseManual(5000000); }
    void TearDown() override { HostClockUseSystem(); }
};

TEST_F(ExeHiResTest, FollowsTheClockAndRebasesOnceASecond)
{
    ExeHiResClock clock;
    ExeHiResInit(&clock);
    EXPECT_EQ(clock.baseTime, ExeTimeGetMs());
    const uint32_t start = clock.baseTime;
    for (uint32_t step = 1; step <= 12; ++step) {
        HostClockAdvance(250);
        EXPECT_EQ(ExeHiResGetMs(&clock), start + 250 * step);
    }
    // 3000 ms in: the base has moved on in whole seconds, never ahead of now.
    EXPECT_EQ((clock.baseTime - start) % 1000, 0u);
    EXPECT_GE(clock.baseTime - start, 1000u);
    EXPECT_LE(clock.baseTime - start, 3000u);
    EXPECT_EQ((HostQueryPerformanceCounter() - clock.baseCounter) * 1000 / clock.frequency,
              uint64_t(ExeTimeGetMs() - clock.baseTime));
}

TEST_F(ExeHiResTest, DriftBeyond100MsResynchronisesWithoutGoingBack)
{
    ExeHiResClock clock;
    ExeHiResInit(&clock);
    const uint32_t now = ExeTimeGetMs();

    // The counter runs 100 ms ahead: still followed.
    clock.baseTime = now + 100;
    EXPECT_EQ(ExeHiResGetMs(&clock), now + 100);

    // 101 ms ahead, with the last result ahead of now too: the result
    // stays at the last result rather than stepping back to now.
    clock.baseTime = now + 101;
    clock.last = now + 60;
    EXPECT_EQ(ExeHiResGetMs(&clock), now + 60);
    EXPECT_EQ(clock.baseTime, now + 60);
    HostClockAdvance(40);
    EXPECT_EQ(ExeHiResGetMs(&clock), now + 100);   // follows from the new base

    // Far behind: re-synchronised to now.
    clock.baseTime = ExeTimeGetMs() - 5000;
    clock.last = ExeTimeGetMs() - 5000;
    EXPECT_EQ(ExeHiResGetMs(&clock), ExeTimeGetMs());
}

} // namespace
