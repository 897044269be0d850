// The timer thread: scheduling by the manual Host clock, unscheduled timers,
// negative delays, moving timers only earlier, the property context of a
// callback and destruction while a callback runs.
#include "Base/platform/ExeTimer.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/Tests/ExeTestSupport.h"
#include "Base/rtl/Prop.h"
#include "Host/HostClock.h"
#include "Host/HostThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// A timer's record of its runs: the callback returns `result`.
struct Runs {
    std::atomic<uint32_t> count {0};
    std::atomic<uint32_t> result {EXE_TIMER_NEVER};
    std::atomic<PropContext*> context {nullptr};
    std::atomic<uint32_t> thread {0};
    std::atomic<bool> block {false};
};

uint32_t Record(uintptr_t data)
{
    auto* runs = reinterpret_cast<Runs*>(data);
    runs->context = PropGetContext();
    runs->thread = HostThreadGetCurrentId();
    WaitUntil([&] { return !runs->block.load(); });
    runs->count++;
    return runs->result.load();
}

ExeTimer* Make(Runs* runs, uint32_t delay, PropContext* context = nullptr)
{
    ExeTimer* timer = nullptr;
    const ExeTimerParams params = {delay, reinterpret_cast<uintptr_t>(runs), context};
    ExeTimerCreate(&timer, Record, &params);
    EXPECT_NE(timer, nullptr);
    return timer;
}

class ExeTimerTest : public ::testing::Test {
protected:
    void SetUp() override { HostClockUseManual(7000000); }
    void TearDown() override { HostClockUseSystem(); }

    // Moves the clock by ms and waits until the probe, due exactly then, has
    // run: every timer due earlier has run by then too (the thread runs due
    // timers in due order).
    void AdvanceTo(uint32_t ms)
    {
        Runs probe;
        ExeTimer* timer = Make(&probe, ms);
        HostClockAdvance(ms);
        ASSERT_TRUE(WaitUntil([&] { return probe.count.load() == 1; }));
        ExeTimerDestroy(timer, 0);
    }
};

TEST_F(ExeTimerTest, AnUnscheduledTimerRunsOnlyOnceSet)
{
    Runs runs;
    PropContext* context = PropCreate(PROP_FLAG_BARE);
    ExeTimer* timer = Make(&runs, EXE_TIMER_NEVER, context);
    AdvanceTo(1000);
    EXPECT_EQ(runs.count.load(), 0u);

    EXPECT_EQ(CountName(OsThreadNames(), "ExeTimer"), 1u);
    ExeTimerSet(timer, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return runs.count.load() == 1; }));
    EXPECT_EQ(runs.context.load(), context);   // current while it ran
    EXPECT_NE(runs.thread.load(), HostThreadGetCurrentId());

    // It returned "never": it stays unscheduled.
    AdvanceTo(60000);
    EXPECT_EQ(runs.count.load(), 1u);
    ExeTimerDestroy(timer, 0);
    AdvanceTo(1);   // the thread has handled the destruction
    PropDestroy(context);
}

TEST_F(ExeTimerTest, ARepeatingTimerRunsAtItsDelays)
{
    Runs runs;
    runs.result = 250;
    ExeTimer* timer = Make(&runs, 100);
    AdvanceTo(99);
    EXPECT_EQ(runs.count.load(), 0u);
    AdvanceTo(1);
    EXPECT_EQ(runs.count.load(), 1u);
    AdvanceTo(249);
    EXPECT_EQ(runs.count.load(), 1u);
    AdvanceTo(1);
    EXPECT_EQ(runs.count.load(), 2u);
    ExeTimerDestroy(timer, 0);
}

TEST_F(ExeTimerTest, ANegativeDelayRunsAgainAfterTwoMinutesAndIsLoggedOnce)
{
    Runs runs;
    runs.result = static_cast<uint32_t>(-5);
    ExeTimer* timer = nullptr;
    const auto lines = LinesLoggedBy([&] {
        timer = Make(&runs, 0);
        ASSERT_TRUE(WaitUntil([&] { return runs.count.load() == 1; }));
        AdvanceTo(EXE_TIMER_NEGATIVE_DELAY_MS - 1);
        EXPECT_EQ(runs.count.load(), 1u);
        AdvanceTo(1);
        EXPECT_EQ(runs.count.load(), 2u);
        AdvanceTo(EXE_TIMER_NEGATIVE_DELAY_MS);
        EXPECT_EQ(runs.count.load(), 3u);
    });
    ExeTimerDestroy(timer, 0);
    int negative = 0;
    for (const auto& line : lines)
        negative += line.rfind(u"ExeTimer: negative sleep from ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(negative, 1);
}

TEST_F(ExeTimerTest, SettingWithBitZeroNeverMovesADueTimeLater)
{
    Runs runs;
    ExeTimer* timer = Make(&runs, EXE_TIMER_NEVER);
    ExeTimerSet(timer, 1000, 0);
    ExeTimerSet(timer, 5000, EXE_TIMER_EARLIER_ONLY);      // later: ignored
    ExeTimerSet(timer, EXE_TIMER_NEVER, EXE_TIMER_EARLIER_ONLY);   // stays scheduled
    AdvanceTo(1000);
    EXPECT_EQ(runs.count.load(), 1u);

    ExeTimerSet(timer, 3000, 0);
    ExeTimerSet(timer, 2000, EXE_TIMER_EARLIER_ONLY);      // earlier: moved
    AdvanceTo(2000);
    EXPECT_EQ(runs.count.load(), 2u);

    ExeTimerSet(timer, 500, EXE_TIMER_EARLIER_ONLY);       // unscheduled: scheduled
    ExeTimerSet(timer, 4000, 0);                           // without the bit: moved later
    AdvanceTo(3999);
    EXPECT_EQ(runs.count.load(), 2u);
    AdvanceTo(1);
    EXPECT_EQ(runs.count.load(), 3u);

    ExeTimerSet(timer, 100, 0);
    ExeTimerSet(timer, EXE_TIMER_NEVER, 0);                // unscheduled again
    AdvanceTo(100);
    EXPECT_EQ(runs.count.load(), 3u);
    ExeTimerDestroy(timer, 0);
}

TEST(ExeTimerDestroyTest, WaitingDestructionReturnsOnlyAfterTheRunningCallback)
{
    Runs runs;
    runs.block = true;
    ExeTimer* timer = Make(&runs, 0);
    ASSERT_TRUE(WaitUntil([&] { return runs.thread.load() != 0; }));   // it is running now
    BlockingCall destroyer([timer] { ExeTimerDestroy(timer, EXE_TIMER_WAIT); });
    EXPECT_TRUE(destroyer.AwaitWaiting());
    EXPECT_FALSE(destroyer.Returned());
    runs.block = false;
    destroyer.Join();
    EXPECT_EQ(runs.count.load(), 1u);
}

TEST(ExeTimerDestroyTest, DestroyingTwiceIsAnAssertion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            UseTempAppFolder("timer");
            // A callback that never returns keeps the thread from handling
            // the first destruction before the second one.
            Runs busy;
            busy.block = true;
            Make(&busy, 0);
            WaitUntil([&] { return busy.thread.load() != 0; });
            Runs runs;
            ExeTimer* timer = Make(&runs, EXE_TIMER_NEVER);
            ExeTimerDestroy(timer, 0);
            ExeTimerDestroy(timer, 0);
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
