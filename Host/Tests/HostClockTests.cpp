// Clocks: the manual clock that drives every wait, and the file-time and
// calendar conversions, checked against python3's datetime.
#include "Host/HostClock.h"
#include "Host/Tests/HostTestSupport.h"
#include "TestSupport/KvWait.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

namespace {

// Runs python3 and returns its first output line.
std::string Python(const std::string& program)
{
    // The program goes to the shell inside single quotes, so it may hold double quotes and line
    // breaks but no single quote, which would end the argument early.
    const std::string command = "python3 -c '" + program + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return "";
    // Only the first output line is kept and it must fit here, so a caller with many values prints
    // them joined on one line.
    static char line[16384];
    line[0] = 0;
    // With no output the result is an empty string. The exit status is not looked at, so callers
    // test for emptiness to notice that python3 failed or is absent.
    if (!std::fgets(line, sizeof line, p))
        line[0] = 0;
    pclose(p);
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The clock is shared by the whole process. Each test starts at tick 1000000 and hands back the
// system clock, which the plain HostClock tests rely on.
class HostManualClock : public ::testing::Test {
protected:
    void SetUp() override { HostClockUseManual(1000000); }
    void TearDown() override { HostClockUseSystem(); }
};

} // namespace

// A thread's wait on an event that is never set, with its result.
struct TimedWaiter {
    HHostObject ev = HostEventCreate(true, false);
    uint32_t timeoutMs;
    // 0xDEAD marks a wait that has not returned yet; it differs from both results the tests
    // expect.
    std::atomic<uint32_t> result {0xDEAD};
    HHostObject thread = nullptr;

    explicit TimedWaiter(uint32_t ms) : timeoutMs(ms)
    {
        thread = StartThread(&body);
        // Returns once the thread's wait is registered with the clock. Without this a test could
        // advance the clock before the wait began, and the deadline would then be counted from the
        // later time.
        EXPECT_TRUE(HostClockAwaitPendingWaits(HostThreadGetId(thread), 1, kvtest::kWaitMs));
    }
    ~TimedWaiter()
    {
        // The thread uses the event, the result and the body, so it is joined before any of them
        // goes. A test must therefore have ended the wait before its waiter leaves scope.
        JoinThread(thread);
        HostHandleClose(ev);
    }
    // Declared last, yet ready in time: member initialisers run before the constructor's body,
    // which passes this member's address to the thread. The function has to stay in place until
    // the join.
    std::function<uint32_t()> body = [this] {
        result = HostWaitForSingle(ev, timeoutMs);
        return 0u;
    };
};

TEST_F(HostManualClock, TenMinuteWaitEndsAfterItsTenMinutesInSteps)
{
    TimedWaiter waiter(10 * 60 * 1000);
    const uint32_t id = HostThreadGetId(waiter.thread);
    // The wait starts at 1000000 and is due at 1600000. Nine steps of 60000 reach only 1540000, so
    // it must still be pending after each one; the tenth step lands on the deadline.
    for (int minute = 1; minute < 10; ++minute) {
        HostClockAdvance(60 * 1000);
        ASSERT_EQ(HostClockPendingWaits(id), 1u) << minute;
    }
    HostClockAdvance(60 * 1000);
    // The advance itself ended the wait.
    EXPECT_EQ(HostClockPendingWaits(id), 0u);
    // This wait is on the manual clock too, and nobody moves it now, so it ends through the
    // thread's exit and not through its 5000 ms.
    EXPECT_EQ(HostWaitForSingle(waiter.thread, 5000), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(waiter.result.load(), HOST_WAIT_TIMEOUT);
}

TEST_F(HostManualClock, WaitEndsExactlyAtItsDeadline)
{
    TimedWaiter waiter(10 * 60 * 1000);
    const uint32_t id = HostThreadGetId(waiter.thread);
    // Advances 599999 of the 600000 ms, which puts the clock just before the deadline and shows
    // that a wait is not ended early.
    HostClockAdvance(10 * 60 * 1000 - 1);
    EXPECT_EQ(HostClockPendingWaits(id), 1u);   // one millisecond short
    EXPECT_EQ(waiter.result.load(), 0xDEADu);
    HostClockAdvance(1);
    // The count drops within the advance, so it can be checked at once. The result is written by
    // the waiting thread and is read only after that thread has ended.
    EXPECT_EQ(HostClockPendingWaits(id), 0u);
    EXPECT_EQ(HostWaitForSingle(waiter.thread, 5000), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(waiter.result.load(), HOST_WAIT_TIMEOUT);
}

TEST_F(HostManualClock, SleepEndsWhenTheClockPassesIt)
{
    std::atomic<int> woke{0};
    auto sleeper = [&]() -> uint32_t {
        HostSleep(3600 * 1000);
        woke = 1;
        return 0;
    };
    HHostObject t = StartThread(&sleeper);
    // A sleep counts as a pending timed wait, just like a wait on an object, so the same call
    // tells when the sleeper is really asleep.
    ASSERT_TRUE(HostClockAwaitPendingWaits(HostThreadGetId(t), 1, kvtest::kWaitMs));
    EXPECT_EQ(woke.load(), 0);
    HostClockAdvance(3600 * 1000);
    EXPECT_EQ(HostWaitForSingle(t, 5000), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(woke.load(), 1);
    JoinThread(t);
}

// A real-time sleep (a poll for another thread's progress) ends while the
// manual clock stands still, and is no pending wait of the clock.
TEST_F(HostManualClock, RealTimeSleepEndsWhileTheClockStandsStill)
{
    const uint64_t before = HostGetTickCount64();
    HostSleepRealTime(2);
    HostSleepRealTime(0);
    EXPECT_EQ(HostGetTickCount64(), before);
    // Id 0 covers every thread, so this also requires that no earlier test left a timed wait
    // behind.
    EXPECT_EQ(HostClockPendingWaits(0), 0u);
}

// Only waits with a time-out count, each until its object or the clock ends it.
TEST_F(HostManualClock, PendingWaitsAreTheTimedWaitsNotYetEnded)
{
    HHostObject forever = HostEventCreate(true, false);
    auto untimed = [&]() -> uint32_t { return HostWaitForSingle(forever, HOST_INFINITE); };
    HHostObject untimedThread = StartThread(&untimed);
    // A wait without a time-out does not show in the clock's count, so the event's own waiter
    // count has to tell when the thread is blocked.
    ASSERT_TRUE(WaitUntil([&] { return HostObjectWaiterCount(forever) == 1; }));
    EXPECT_EQ(HostClockPendingWaits(HostThreadGetId(untimedThread)), 0u);

    TimedWaiter signalled(5000);
    TimedWaiter timedOut(1000);
    const uint32_t before = HostClockPendingWaits(0);   // every thread's, this test's two among them
    EXPECT_GE(before, 2u);
    HostEventSet(signalled.ev);   // the signal ends the wait there and then
    EXPECT_EQ(HostClockPendingWaits(HostThreadGetId(signalled.thread)), 0u);
    EXPECT_EQ(HostClockPendingWaits(HostThreadGetId(timedOut.thread)), 1u);
    // Exactly the shorter time-out. The other waiter's 5000 ms have not passed, so its result can
    // only come from the signal.
    HostClockAdvance(1000);
    EXPECT_EQ(HostClockPendingWaits(HostThreadGetId(timedOut.thread)), 0u);
    EXPECT_EQ(HostWaitForSingle(signalled.thread, 5000), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(HostWaitForSingle(timedOut.thread, 5000), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(signalled.result.load(), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(timedOut.result.load(), HOST_WAIT_TIMEOUT);

    // Nothing pending on a thread that does not wait: the await gives up.
    EXPECT_FALSE(HostClockAwaitPendingWaits(HostThreadGetId(untimedThread), 1, 20));
    // Nothing but this signal ends the untimed wait. The thread reads the handle by reference, so
    // the join comes before the close.
    HostEventSet(forever);
    JoinThread(untimedThread);
    HostHandleClose(forever);
}

TEST_F(HostManualClock, EverySourceOfTimeFollowsIt)
{
    EXPECT_TRUE(HostClockIsManual());
    EXPECT_EQ(HostGetTickCount64(), 1000000u);
    EXPECT_EQ(HostGetTickCount(), 1000000u);
    // The tests fix only the tick count's starting value; the counter and the file time are
    // compared by their difference from here.
    const uint64_t counter = HostQueryPerformanceCounter();
    const uint64_t file = HostGetSystemTimeAsFileTime();
    HostClockAdvance(2500);
    EXPECT_EQ(HostGetTickCount64(), 1002500u);
    // The match is exact because the clock moves only by the advance. 2500 ms are 2500 * frequency
    // / 1000 counter steps, and 25000000 file-time units of 100 ns.
    EXPECT_EQ(HostQueryPerformanceCounter() - counter, 2500u * HostQueryPerformanceFrequency() / 1000);
    EXPECT_EQ(HostGetSystemTimeAsFileTime() - file, 2500u * 10000);
}

TEST_F(HostManualClock, TickCountWrapsAt32Bits)
{
    // Starts 0x10 below the 32-bit limit. Adding 0x20 gives 0x100000010: the short count keeps the
    // low 32 bits, 0x10, while the 64-bit count keeps the carry.
    HostClockUseManual(0xFFFFFFF0ull);
    EXPECT_EQ(HostGetTickCount(), 0xFFFFFFF0u);
    HostClockAdvance(0x20);
    EXPECT_EQ(HostGetTickCount(), 0x10u);
    EXPECT_EQ(HostGetTickCount64(), 0x100000010ull);
}

TEST_F(HostManualClock, SwitchingBackToTheSystemClockWakesPendingWaits)
{
    HHostObject ev = HostEventCreate(true, false);
    std::atomic<uint32_t> result{0xDEAD};
    auto waiter = [&]() -> uint32_t {
        result = HostWaitForSingle(ev, 50);
        return 0;
    };
    HHostObject t = StartThread(&waiter);
    // The thread must already be blocked under the manual clock, or it would simply start its wait
    // on the system clock and the switch would go untested.
    ASSERT_TRUE(WaitUntil([&] { return HostObjectWaiterCount(ev) == 1; }));
    HostClockUseSystem();   // the 50 ms run anew on the system clock
    EXPECT_EQ(HostWaitForSingle(t, 5000), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(result.load(), HOST_WAIT_TIMEOUT);
    JoinThread(t);
    HostHandleClose(ev);
}

TEST(HostClock, SystemClockAdvancesAndMatchesTheWallClock)
{
    EXPECT_FALSE(HostClockIsManual());
    const uint64_t t0 = HostGetTickCount64();
    const uint64_t c0 = HostQueryPerformanceCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // One millisecond less than the sleep is accepted, since the two readings are rounded to whole
    // milliseconds.
    EXPECT_GE(HostGetTickCount64() - t0, 19u);
    EXPECT_GE(HostQueryPerformanceCounter() - c0, 19u * HostQueryPerformanceFrequency() / 1000);
    const uint64_t nowUnix = uint64_t(time(nullptr));
    // Dividing by 10000000 turns 100 ns units into seconds since 1601; subtracting 11644473600
    // moves the origin to 1970.
    const uint64_t fileUnix = HostGetSystemTimeAsFileTime() / 10000000u - 11644473600ull;
    // The larger value comes first because an unsigned difference the other way would wrap to a
    // huge number.
    EXPECT_LE(fileUnix > nowUnix ? fileUnix - nowUnix : nowUnix - fileUnix, 2u);
}

TEST(HostClock, FileTimeOfAKnownDateMatchesPython)
{
    const std::string expected = Python(
        "import datetime as d; t=d.datetime(2007,6,15,12,30,45)-d.datetime(1601,1,1); "
        "print(t.days*864000000000+t.seconds*10000000)");
    ASSERT_FALSE(expected.empty()) << "python3 is needed for this test";
    // The day of the week is passed as 0 although the date is a Friday. The conversion ignores
    // that field, and the way back fills in 5.
    HostSystemTime st = {2007, 6, 0, 15, 12, 30, 45, 0};
    uint64_t ft = 0;
    ASSERT_TRUE(HostSystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(std::to_string(ft), expected);
    EXPECT_EQ(ft, 128263842450000000ull);
    HostSystemTime back;
    ASSERT_TRUE(HostFileTimeToSystemTime(ft, &back));
    EXPECT_EQ(back.year, 2007);
    EXPECT_EQ(back.month, 6);
    EXPECT_EQ(back.day, 15);
    EXPECT_EQ(back.dayOfWeek, 5);   // a Friday
    EXPECT_EQ(back.hour, 12);
    EXPECT_EQ(back.minute, 30);
    EXPECT_EQ(back.second, 45);
    EXPECT_EQ(back.milliseconds, 0);
}

TEST(HostClock, CalendarPartsMatchPythonAcrossCenturies)
{
    // Pseudo-random file times from 1601 to 9999, each checked against python3 in one run.
    std::vector<uint64_t> times = {0, 1, 864000000000ull - 1, 116444736000000000ull, 125911584000000000ull,
                                   126227808000000000ull /* 2001-01-01 */, 0x7FFFFFFFFFFFFFFFull / 4};
    // A fixed seed makes the sequence the same in each run, so a failing time can be reproduced.
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 40; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Python's datetime ends with the year 9999, so the remainder keeps each value within what
        // it can represent.
        times.push_back(x % 2650467743999999999ull);   // below 9999-12-31
    }
    std::string list;
    // The comma after the last number is legal in a Python list.
    for (uint64_t t : times)
        list += std::to_string(t) + ",";
    // Python counts weekdays from Monday as 0, so (weekday+1)%7 gives Sunday 0 and Friday 5 as the
    // host does. Both divisions round down, which matches the host dropping the part below a
    // millisecond.
    const std::string program =
        "import datetime as d\n"
        "out=[]\n"
        "for t in [" + list + "]:\n"
        "  v=d.datetime(1601,1,1)+d.timedelta(microseconds=t//10)\n"
        "  out.append(\"%d-%d-%d-%d-%d-%d-%d-%d\" % (v.year,v.month,v.day,(v.weekday()+1)%7,v.hour,v.minute,v.second,v.microsecond//1000))\n"
        "print(\" \".join(out))";
    const std::string expected = Python(program);
    ASSERT_FALSE(expected.empty());
    std::string got;
    for (uint64_t t : times) {
        HostSystemTime st;
        ASSERT_TRUE(HostFileTimeToSystemTime(t, &st));
        char text[64];
        std::snprintf(text, sizeof text, "%u-%u-%u-%u-%u-%u-%u-%u", st.year, st.month, st.day, st.dayOfWeek, st.hour,
                      st.minute, st.second, st.milliseconds);
        if (!got.empty())
            got += " ";
        got += text;
        uint64_t back = 0;
        ASSERT_TRUE(HostSystemTimeToFileTime(&st, &back));
        // For 863999999999, the last unit of the first day, the remainder 9999 is lost and
        // 863999990000 comes back.
        EXPECT_EQ(back, t - t % 10000);   // milliseconds are the finest part
    }
    EXPECT_EQ(got, expected);
}

TEST(HostClock, InvalidCalendarPartsAreRefused)
{
    uint64_t ft;
    // The leap-year rule in three steps: 2001 is not divisible by 4, 2000 is divisible by 400, and
    // 1900 is divisible by 100 but not by 400.
    HostSystemTime feb29 = {2001, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(HostSystemTimeToFileTime(&feb29, &ft));
    feb29.year = 2000;
    EXPECT_TRUE(HostSystemTimeToFileTime(&feb29, &ft));
    feb29.year = 1900;
    EXPECT_FALSE(HostSystemTimeToFileTime(&feb29, &ft));
    HostSystemTime bad = {2007, 13, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(HostSystemTimeToFileTime(&bad, &ft));
    // The last day before the file-time origin of 1601, which has no unsigned value.
    bad = {1600, 12, 0, 31, 0, 0, 0, 0};
    EXPECT_FALSE(HostSystemTimeToFileTime(&bad, &ft));
    bad = {2007, 1, 0, 1, 24, 0, 0, 0};
    EXPECT_FALSE(HostSystemTimeToFileTime(&bad, &ft));
    bad = {2007, 1, 0, 1, 0, 0, 0, 1000};
    EXPECT_FALSE(HostSystemTimeToFileTime(&bad, &ft));
    HostSystemTime st;
    // A file time with the top bit set is refused.
    EXPECT_FALSE(HostFileTimeToSystemTime(0x8000000000000000ull, &st));
}

TEST(HostClock, LocalTimeUsesTheProcessTimeZone)
{
    const char* saved = getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. The pointer itself is later
    // used only to tell an unset variable from an empty one.
    const std::string savedTz = saved ? saved : "";
    // The rule is spelled out, so no time zone database is needed: five hours behind UTC, with
    // summer time from the second Sunday in March to the first in November.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    HostSystemTime summer = {2007, 6, 0, 15, 12, 30, 45, 0};
    HostSystemTime winter = {2007, 1, 0, 15, 12, 30, 45, 0};
    uint64_t s, w;
    ASSERT_TRUE(HostSystemTimeToFileTime(&summer, &s));
    ASSERT_TRUE(HostSystemTimeToFileTime(&winter, &w));
    // The offset follows the date being converted and not today's: four hours for June, five for
    // January.
    EXPECT_EQ(s - HostFileTimeToLocalFileTime(s), 4ull * 3600 * 10000000);
    EXPECT_EQ(w - HostFileTimeToLocalFileTime(w), 5ull * 3600 * 10000000);
    HostSystemTime local;
    HostGetLocalTime(&local);
    EXPECT_GE(local.year, 2024);
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
