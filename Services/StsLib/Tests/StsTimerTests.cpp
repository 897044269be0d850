// Timers on the "StsTimer" thread, run on the Socket pool, all on the
// Host's manual clock: due times, re-arming from the callback, -1, the
// negative-delay rule, the tick wrap, and stopping while a callback runs.
#include "Services/StsLib/StsTimer.h"

#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using coretest::Eventually;


// A timer owner that counts its runs and runs an optional body.
class CTestTimer : public IStsTimerNotify {
public:
    // With a null body, OnTimer returns STS_TIMER_CANCEL, so the timer runs once for each arming.
    explicit CTestTimer(std::function<int32_t(CTestTimer*)> body = nullptr) : m_body(std::move(body)) {}
    // StsTimerStop waits for a callback running on another thread, so OnTimer cannot reach the
    // body, the mutex or the vectors after they are destroyed.
    ~CTestTimer() override { StsTimerStop(this); }

    int32_t OnTimer() override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_threads.push_back(coretest::CurrentThreadName());
            m_ticks.push_back(CoreTimeGetMs());
        }
        // The body runs outside the lock, so a body that blocks does not block Threads() as well.
        const int32_t next = m_body ? m_body(this) : STS_TIMER_CANCEL;
        // Counted after the body, so a body sees the number of earlier runs (0 on the first) and
        // WaitRuns returns only once the body is done. The dispatcher may not yet have handled the
        // returned delay by then, which is why tests wait again before they check the queue or the
        // due time.
        ++runs;
        return next;
    }
    bool WaitRuns(int n) { return Eventually([&] { return runs.load() >= n; }); }
    std::vector<std::string> Threads()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_threads;
    }
    // Whether the record is queued, and its due time relative to now.
    bool Queued() const { return m_stsTimer != nullptr && m_stsTimer->IsLinked(); }
    // Needs a record, so call it only between StsTimerSet and StsTimerStop; the stop leaves
    // m_stsTimer null.
    int32_t DueIn() const { return CoreTimeDiff(m_stsTimer->GetTime(), CoreTimeGetMs()); }

    std::atomic<int> runs{0};

private:
    std::function<int32_t(CTestTimer*)> m_body;
    std::mutex m_mutex;
    std::vector<std::string> m_threads;
    std::vector<uint32_t> m_ticks;
};

class StsTimer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock is in place before the timers start, so no due time is taken from the
        // system clock.
        HostClockUseManual(1000000);
        StsTimerStart();
    }
    void TearDown() override
    {
        // A test's local timers are already destroyed here. Some tests have called
        // StsTimerShutdown themselves, so a second call has to be harmless.
        StsTimerShutdown();
        HostClockUseSystem();
    }
    // Returns once a dispatcher has run every timer due by now: a probe due
    // now has run, and timers due strictly later have not been touched.
    static void Sync()
    {
        CTestTimer probe;
        StsTimerSet(&probe, 0, false);
        // A failed ASSERT returns from Sync only; the calling test carries on.
        ASSERT_TRUE(probe.WaitRuns(1));
    }
};

TEST_F(StsTimer, RunsOnTheSocketPoolWhenDueAndNotBefore)
{
    CTestTimer timer;
    StsTimerSet(&timer, 1000, false);
    EXPECT_TRUE(timer.Queued());
    EXPECT_EQ(timer.DueIn(), 1000);
    // Armed at tick 1000000 for 1001000, the timer still has 1 ms to go after this step.
    coretest::AdvanceTimerClock(999);
    Sync();
    EXPECT_EQ(timer.runs.load(), 0);
    coretest::AdvanceTimerClock(1);
    ASSERT_TRUE(timer.WaitRuns(1));
    // rfind with position 0 can match only at the start, so this tests the prefix of the thread's
    // name.
    EXPECT_EQ(timer.Threads()[0].rfind("ThreadPoolSocket", 0), 0u) << timer.Threads()[0];
    EXPECT_TRUE(Eventually([&] { return StsTimerQueueCount() == 0; }));
    EXPECT_FALSE(timer.Queued());   // returned -1: idle
    coretest::AdvanceTimerClock(3600000);
    Sync();
    EXPECT_EQ(timer.runs.load(), 1);
}

TEST_F(StsTimer, ZeroDelayRunsOnTheNextDispatch)
{
    CTestTimer timer;
    StsTimerSet(&timer, 0, false);
    EXPECT_TRUE(timer.WaitRuns(1));
}

TEST_F(StsTimer, ReArmFromTheCallbackWinsWhenEarlier)
{
    // On the first run the count is still 0, so the body arms itself for 50 ms and also returns
    // 1000. The earlier of the two counts, which leaves 50; the second run cancels.
    CTestTimer timer([](CTestTimer* self) {
        if (self->runs.load() == 0) {
            StsTimerSet(self, 50, false);
            return 1000;
        }
        return STS_TIMER_CANCEL;
    });
    StsTimerSet(&timer, 10, false);
    coretest::AdvanceTimerClock(10);
    ASSERT_TRUE(timer.WaitRuns(1));
    // WaitRuns can return while OnTimer is still on its way out. Only when the running flag is
    // clear has the returned delay been merged with the re-arm, so DueIn is stable from here.
    ASSERT_TRUE(Eventually([&] { return (timer.m_stsTimer->m_flags & STS_TIMER_FLAG_RUNNING) == 0; }));
    EXPECT_TRUE(timer.Queued());
    EXPECT_EQ(timer.DueIn(), 50);
    coretest::AdvanceTimerClock(49);
    Sync();
    EXPECT_EQ(timer.runs.load(), 1);
    coretest::AdvanceTimerClock(1);
    ASSERT_TRUE(timer.WaitRuns(2));

    // A returned delay earlier than the callback's own re-arm wins instead.
    CTestTimer other([](CTestTimer* self) {
        StsTimerSet(self, 500, false);
        return 20;
    });
    StsTimerSet(&other, 0, false);
    ASSERT_TRUE(other.WaitRuns(1));
    ASSERT_TRUE(Eventually([&] { return (other.m_stsTimer->m_flags & STS_TIMER_FLAG_RUNNING) == 0; }));
    EXPECT_EQ(other.DueIn(), 20);
    StsTimerStop(&other);
}

TEST_F(StsTimer, OnlyIfEarlierAndCancel)
{
    CTestTimer timer;
    StsTimerSet(&timer, 100, false);
    // With true as the last argument a set can only bring the due time forward: 500 leaves 100 in
    // place, then 50 replaces it. With false the new delay replaces the old one even when it is
    // later, as 400 does.
    StsTimerSet(&timer, 500, true);
    EXPECT_EQ(timer.DueIn(), 100);
    StsTimerSet(&timer, 50, true);
    EXPECT_EQ(timer.DueIn(), 50);
    StsTimerSet(&timer, 400, false);
    EXPECT_EQ(timer.DueIn(), 400);
    StsTimerSet(&timer, STS_TIMER_CANCEL, true);   // ignored
    EXPECT_TRUE(timer.Queued());
    StsTimerSet(&timer, STS_TIMER_CANCEL, false);
    EXPECT_FALSE(timer.Queued());
    coretest::AdvanceTimerClock(1000);
    Sync();
    EXPECT_EQ(timer.runs.load(), 0);
}

TEST_F(StsTimer, NegativeDelayWarnsOncePerTimerAndWaitsTwoMinutes)
{
    coretest::LogCapture log;
    CTestTimer a, b;
    // Negative delays other than STS_TIMER_CANCEL become 120000 ms. The three sets give two
    // warnings, because the second one on the same timer is silent.
    StsTimerSet(&a, -5, false);
    StsTimerSet(&a, -7, false);
    StsTimerSet(&b, -2, false);
    EXPECT_EQ(a.DueIn(), 120000);
    size_t warnings = 0;
    for (const auto& line : log.Take()) {
        if (line.text.rfind("StsTimer: negative sleep from ", 0) == 0)
            ++warnings;
    }
    EXPECT_EQ(warnings, 2u);   // one for a, one for b
    coretest::AdvanceTimerClock(119999);
    Sync();
    EXPECT_EQ(a.runs.load(), 0);
    coretest::AdvanceTimerClock(1);
    EXPECT_TRUE(a.WaitRuns(1));
    EXPECT_TRUE(b.WaitRuns(1));
}

TEST_F(StsTimer, DueTimesAcrossTheTickWrapKeepTheirOrder)
{
    // The tick starts at 0xFFFFFF9C. The timer due in 50 ms gets 0xFFFFFFCE, while those due in
    // 150 and 250 ms wrap to 50 and 150, so a plain unsigned comparison would put them first.
    HostClockUseManual(0x100000000ull - 100);   // the 32-bit tick wraps in 100 ms
    std::mutex mutex;
    std::vector<char> order;
    auto body = [&](char name) {
        return [&, name](CTestTimer*) {
            std::lock_guard<std::mutex> guard(mutex);
            order.push_back(name);
            return STS_TIMER_CANCEL;
        };
    };
    CTestTimer a(body('a')), b(body('b')), c(body('c'));
    StsTimerSet(&a, 150, false);
    StsTimerSet(&b, 50, false);
    StsTimerSet(&c, 250, false);
    EXPECT_LT(a.m_stsTimer->GetTime(), b.m_stsTimer->GetTime());   // a's due tick has wrapped
    // The steps reach 60, 160 and 260 ms, each just past one due time (50, 150, 250). Waiting for
    // that run before the next step keeps the recorded order from depending on how pool threads
    // are scheduled.
    coretest::AdvanceTimerClock(60);
    ASSERT_TRUE(b.WaitRuns(1));
    Sync();
    coretest::AdvanceTimerClock(100);
    ASSERT_TRUE(a.WaitRuns(1));
    Sync();
    EXPECT_EQ(c.runs.load(), 0);
    coretest::AdvanceTimerClock(100);
    ASSERT_TRUE(c.WaitRuns(1));
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(order, (std::vector<char>{'b', 'a', 'c'}));
}

TEST_F(StsTimer, StopDuringTheCallbackReturnsAfterIt)
{
    std::atomic<bool> entered{false}, release{false}, finished{false};
    CTestTimer timer([&](CTestTimer*) {
        entered = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
        finished = true;
        // Asks for another run in 10 ms, which the stop must override: the clock later moves 100
        // ms and the count stays at 1.
        return 10;
    });
    StsTimerSet(&timer, 0, false);
    ASSERT_TRUE(Eventually([&] { return entered.load(); }));
    std::atomic<bool> stopped{false}, finishedAtStop{false};
    std::atomic<uint32_t> stopperId{0};
    std::thread stopper([&] {
        // Published before the stop, so the test can see that this very thread is blocked rather
        // than guess with a sleep.
        stopperId = HostThreadGetCurrentId();
        StsTimerStop(&timer);
        // Read straight after StsTimerStop returns; it would be false if the stop had not waited
        // for the callback.
        finishedAtStop = finished.load();
        stopped = true;
    });
    // The stop waits for the callback.
    EXPECT_TRUE(Eventually([&] { return stopperId != 0 && HostThreadIsWaiting(stopperId); }));
    EXPECT_FALSE(stopped.load());
    release = true;
    stopper.join();
    EXPECT_TRUE(finishedAtStop.load());
    EXPECT_EQ(timer.m_stsTimer, nullptr);
    // The orphaned record is freed by the dispatcher; nothing runs again.
    EXPECT_TRUE(Eventually([] { return StsTimerQueueCount() == 0; }));
    coretest::AdvanceTimerClock(100);
    Sync();
    EXPECT_EQ(timer.runs.load(), 1);
}

// A dispatch can outlive the shutdown: a stop after it still waits for the
// running callback, and the record is freed by that dispatch, not under it.
TEST_F(StsTimer, StopAfterTheShutdownWaitsForTheRunningCallback)
{
    std::atomic<bool> entered{false}, release{false}, finished{false};
    CTestTimer timer([&](CTestTimer*) {
        entered = true;
        // Blocks until the value is no longer false and is woken by notify_all, so the store to
        // release alone is not enough.
        release.wait(false);
        finished = true;
        return 10;
    });
    StsTimerSet(&timer, 0, false);
    ASSERT_TRUE(Eventually([&] { return entered.load(); }));
    // Has to return while the callback is still blocked, since this same thread sets release
    // further down.
    StsTimerShutdown();
    std::atomic<bool> stopped{false}, finishedAtStop{false};
    std::atomic<uint32_t> stopperId{0};
    std::thread stopper([&] {
        stopperId = HostThreadGetCurrentId();
        StsTimerStop(&timer);
        finishedAtStop = finished.load();
        stopped = true;
    });
    // An EXPECT rather than an ASSERT: leaving the test here would destroy a joinable std::thread,
    // which terminates the process, and the callback would never be released.
    EXPECT_TRUE(Eventually([&] { return stopperId != 0 && HostThreadIsWaiting(stopperId); }));
    EXPECT_FALSE(stopped.load());
    release = true;
    release.notify_all();
    stopper.join();
    EXPECT_TRUE(finishedAtStop.load());
    EXPECT_EQ(timer.m_stsTimer, nullptr);
    EXPECT_TRUE(Eventually([] { return StsTimerQueueCount() == 0; }));
}

TEST_F(StsTimer, OwnerDestroyingItselfFromItsCallback)
{
    std::atomic<bool> destroyed{false};
    class CSelfDestroying : public IStsTimerNotify {
    public:
        explicit CSelfDestroying(std::atomic<bool>* flag) : m_flag(flag) {}
        int32_t OnTimer() override
        {
            StsTimerStop(this);   // on its own callback's thread: returns at once
            *m_flag = true;
            // The stop above has already detached the record from this object, and nothing after
            // the delete touches a member. The 10 returned next must not queue the record again,
            // which the final queue count checks.
            delete this;
            return 10;
        }

    private:
        std::atomic<bool>* m_flag;
    };
    StsTimerSet(new CSelfDestroying(&destroyed), 0, false);
    ASSERT_TRUE(Eventually([&] { return destroyed.load(); }));
    EXPECT_TRUE(Eventually([] { return StsTimerQueueCount() == 0; }));
}

TEST_F(StsTimer, ShutdownLeavesLiveRecordsToTheirOwners)
{
    CTestTimer timer;
    StsTimerSet(&timer, 1000, false);
    StsTimerShutdown();
    EXPECT_FALSE(StsTimerIsRunning());
    EXPECT_EQ(StsTimerQueueCount(), 0u);
    ASSERT_NE(timer.m_stsTimer, nullptr);
    // The shutdown unlinks the record but does not free it; the owner keeps it and can arm it
    // again.
    EXPECT_FALSE(timer.Queued());
    // While stopped, timers may be set; nothing runs until the start.
    StsTimerSet(&timer, 5, false);
    // The timer is 5 ms overdue before the start, so it must run without any further clock
    // movement.
    coretest::AdvanceTimerClock(10);
    StsTimerStart();
    EXPECT_TRUE(timer.WaitRuns(1));
    StsTimerStop(&timer);
    EXPECT_EQ(timer.m_stsTimer, nullptr);
}

} // namespace
