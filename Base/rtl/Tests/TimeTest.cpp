// Time: context clocks against the executive's clock, the game's epoch
// (checked against python's datetime), and duration splitting.
#include "Base/rtl/Time.h"

#include "Base/platform/ExeTime.h"
#include "TestSupport/KvTest.h"
#include "Base/rtl/Prop.h"
#include "Host/HostClock.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Runs with a context current and the time mode of a running scheduler.
class TimeContextTest : public ::testing::Test {
protected:
    // Flag 0 makes a context that owns a clock in slot 1, still unstarted, so a test must call
    // TimeSetRecorded before it reads the time in this mode.
    void SetUp() override
    {
        HostClockUseManual(123456789);
        context = PropCreate(0);
        PropSetContext(context);
        TimeSetMode(TIME_MODE_EVENTS);
    }
    void TearDown() override
    {
        // The mode is process-wide and would leak into later tests. The context is detached before
        // it is destroyed, so the current context never dangles.
        TimeSetMode(TIME_MODE_NONE);
        PropSetContext(nullptr);
        PropDestroy(context);
        HostClockUseSystem();
    }
    PropContext* context = nullptr;
};

TEST_F(TimeContextTest, AStartedContextClockIsWhatTheContextReads)
{
    const uint64_t fileTime = TimeFromSeconds(700000000);
    // 0xFFFFFF00 is 256 ms short of the 32-bit wrap, so the later advance of 0x200 (512 ms) lands
    // on 0x100.
    TimeSetRecorded(0xFFFFFF00u, fileTime);
    EXPECT_EQ(TimeGetMs(), 0xFFFFFF00u);
    EXPECT_EQ(TimeGetFileTime(), fileTime);
    EXPECT_EQ(TimeGetSeconds(), 700000000u);
    // The epoch is a whole number of minutes after 1601, so dividing first and subtracting after,
    // as TimeGetMinutes does, still gives 11666666.
    EXPECT_EQ(TimeGetMinutes(), 700000000u / 60);

    // The executive's clock moves on; the context's only with its ticks.
    HostClockAdvance(5000);
    EXPECT_EQ(TimeGetMs(), 0xFFFFFF00u);
    EXPECT_EQ(TimeGetMsRaw(), ExeTimeGetMs());
    TimeAdvanceRecorded(0x200);
    EXPECT_EQ(TimeGetMs(), 0x100u);   // wraps like the real clock
    // The 64-bit file time does not wrap with the milliseconds: 512 ms adds 5120000 units of 100
    // ns.
    EXPECT_EQ(TimeGetFileTime(), fileTime + 0x200 * 10000ull);

    // Outside the scheduler's mode the executive's clocks are read.
    TimeSetMode(TIME_MODE_STOPPED);
    // The started context is still current; the mode alone switches the source.
    EXPECT_EQ(TimeGetMs(), ExeTimeGetMs());
    EXPECT_EQ(TimeGetFileTime(), ExeTimeGetFileTime());
}

TEST_F(TimeContextTest, ContextsWithoutAClockReadTheExecutivesClock)
{
    PropContext* bare = PropCreate(PROP_FLAG_BARE);
    PropSetContext(bare);
    // Slot 1 is null here, so the read falls back to the executive even in events mode.
    EXPECT_EQ(TimeGetMs(), ExeTimeGetMs());
    PropSetContext(nullptr);   // the default context has no clock either
    EXPECT_EQ(TimeGetMs(), ExeTimeGetMs());
    PropDestroy(bare);
    PropSetContext(context);
}

TEST_F(TimeContextTest, MisuseOfTheContextClockIsAnAssertion)
{
    // EXPECT_EXIT runs its statement in a child process, so the clock here stays unstarted until
    // the plain call below.
    EXPECT_EXIT(TimeGetMs(), ::testing::ExitedWithCode(1), "");              // not started
    EXPECT_EXIT(TimeGetFileTime(), ::testing::ExitedWithCode(1), "");        // not started
    EXPECT_EXIT(TimeAdvanceRecorded(1), ::testing::ExitedWithCode(1), "");   // not started
    // Zero is refused because it is the mark of an unstarted clock.
    EXPECT_EXIT(TimeSetRecorded(1, 0), ::testing::ExitedWithCode(1), "");    // file time 0
    TimeSetRecorded(1, 2);
    EXPECT_EXIT(TimeSetRecorded(1, 2), ::testing::ExitedWithCode(1), "");    // started twice
}

TEST(TimeTest, EpochConversionsMatchPython)
{
    EXPECT_EQ(TimeFromSeconds(0), 126227808000000000ull);
    // Each output line holds seconds, file time and whole minutes. The 2136 date gives 4291704000
    // seconds, close to the uint32_t limit.
    const std::string oracle = KvRunPython(
        "from datetime import datetime, timezone\n"
        "base = datetime(1601, 1, 1, tzinfo=timezone.utc)\n"
        "epoch = datetime(2001, 1, 1, tzinfo=timezone.utc)\n"
        "for when in [datetime(2001, 1, 1, 0, 1, 0), datetime(2024, 2, 29, 23, 59, 59),\n"
        "             datetime(2136, 12, 31, 12, 0, 0)]:\n"
        "    w = when.replace(tzinfo=timezone.utc)\n"
        "    seconds = int((w - epoch).total_seconds())\n"
        "    print(seconds, int((w - base).total_seconds()) * 10000000, seconds // 60)\n");
    ASSERT_FALSE(oracle.empty());
    std::istringstream in(oracle);
    uint32_t seconds = 0;
    uint64_t fileTime = 0;
    uint32_t minutes = 0;
    int cases = 0;
    while (in >> seconds >> fileTime >> minutes) {
        EXPECT_EQ(TimeFromSeconds(seconds), fileTime);
        // Read back through a context clock.
        PropContext* context = PropCreate(0);
        PropSetContext(context);
        TimeSetMode(TIME_MODE_EVENTS);
        // A clock can be started only once, hence a new context per case. The extra 9999999 units
        // are one short of a second, so both reads must round down.
        TimeSetRecorded(1, fileTime + 9999999);   // just under a second more
        EXPECT_EQ(TimeGetSeconds(), seconds);
        EXPECT_EQ(TimeGetMinutes(), minutes);
        TimeSetMode(TIME_MODE_NONE);
        PropSetContext(nullptr);
        PropDestroy(context);
        ++cases;
    }
    // Output that fails to parse ends the loop early, which only this count reveals.
    EXPECT_EQ(cases, 3);
}

// Rows sit on both sides of each threshold. 31556925 s stays at 11 months because twelve months of
// 2629744 s make 31556928.
TEST(TimeTest, SplitDurationPicksTheLargestUnitReached)
{
    const struct {
        uint32_t seconds, unit, count;
    } cases[] = {
        {0, TIME_UNIT_SECONDS, 0},          {59, TIME_UNIT_SECONDS, 59},
        {60, TIME_UNIT_MINUTES, 1},         {3599, TIME_UNIT_MINUTES, 59},
        {3600, TIME_UNIT_HOURS, 1},         {86399, TIME_UNIT_HOURS, 23},
        {86400, TIME_UNIT_DAYS, 1},         {604799, TIME_UNIT_DAYS, 6},
        {604800, TIME_UNIT_WEEKS, 1},       {2629743, TIME_UNIT_WEEKS, 4},
        {2629744, TIME_UNIT_MONTHS, 1},     {31556925, TIME_UNIT_MONTHS, 11},
        {31556926, TIME_UNIT_YEARS, 1},     {0xFFFFFFFFu, TIME_UNIT_YEARS, 136},
    };
    for (const auto& c : cases) {
        // 99 is no valid unit and no expected count, so an output left unwritten fails.
        uint32_t unit = 99;
        uint32_t count = 99;
        TimeSplitDuration(c.seconds, &unit, &count);
        EXPECT_EQ(unit, c.unit) << c.seconds;
        EXPECT_EQ(count, c.count) << c.seconds;
    }
}

} // namespace
