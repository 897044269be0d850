// The completion-port pools: their sizes and names, work items, the
// wake-all cascade, worker procedures, statistics and the shutdown. Cases
// that need a fresh platform (processor count, start-up, shutdown) run in a
// child process each.
#include "Core/Platform/Windows/Exe/ExeThreadPool.h"

#include "Core/Platform/Windows/Exe/ExePerf.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Core/Platform/Windows/Exe/ExeWorkerProc.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Host/HostProcess.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Polls a condition in real time (5 s at most).
using coretest::Eventually;

// The buffer has one slot more than the longest name, for the terminator. The u16string is built
// up to that terminator, so the result holds just the name.
std::u16string CurrentThreadName()
{
    char16_t name[THREAD_NAME_CHARS + 1];
    ThreadGetName(HostThreadGetCurrentId(), name, THREAD_NAME_CHARS + 1);
    return name;
}

// Takes one snapshot of the thread list and returns the names as UTF-8. The result is a set, so
// order does not matter to the callers and two threads with the same name would show up as one
// entry.
std::set<std::string> ListedThreadNames()
{
    uint32_t ids[256];
    // Static storage keeps this large table off the stack. It is shared by all calls, so two
    // threads must not call this function at once.
    static char16_t names[256][THREAD_NAME_CHARS + 1];
    // The stride passed here must equal the second dimension of the table, so that name i starts
    // at names[i]. The 256 must match the length of both arrays, as it bounds what the snapshot
    // writes.
    const uint32_t count = ThreadListSnapshot(ids, &names[0][0], THREAD_NAME_CHARS + 1, 256);
    std::set<std::string> result;
    for (uint32_t i = 0; i < count; ++i)
        result.insert(coretest::ToUtf8(names[i]));
    return result;
}

// One processor gives 1 + 2 = 3 compute threads. With two socket threads, two file threads and the
// single wake-up thread, that makes eight names.
std::set<std::string> ExpectedNamesForOneProcessor()
{
    return {"ThreadPoolCompute01", "ThreadPoolCompute02", "ThreadPoolCompute03",
            "ThreadPoolSocket01",  "ThreadPoolSocket02",  "ThreadPoolFile01",
            "ThreadPoolFile02",    "ThreadPoolComputeWakeUpAndAPC"};
}

TEST(ThreadPoolDeathTest, ComputeHasTheProcessorCountPlusTwoThreadsAndEveryThreadIsNamed)
{
    // The processor count is overridden before PlatformInit because the pools are sized during
    // start-up. The running counters are polled, since threads may still be starting when
    // PlatformInit returns. After the shutdown the same counters and the list are read directly,
    // which requires the threads to have ended by then.
    EXPECT_EXIT(
        {
            HostProcessOverrideAffinity(1, true);
            PlatformInit();
            CORE_CHILD_CHECK(ThreadPoolGetThreadCount(ThreadPoolGet(THREAD_POOL_COMPUTE)) == 3);
            CORE_CHILD_CHECK(ThreadPoolGetThreadCount(ThreadPoolGet(THREAD_POOL_SOCKET)) == 2);
            CORE_CHILD_CHECK(ThreadPoolGetThreadCount(ThreadPoolGet(THREAD_POOL_FILE)) == 2);
            CORE_CHILD_CHECK(Eventually([] { return PerfGet(PERF_COMPUTE_THREADS_RUNNING) == 3; }));
            CORE_CHILD_CHECK(Eventually([] { return PerfGet(PERF_FILE_THREADS_RUNNING) == 2; }));
            CORE_CHILD_CHECK(ListedThreadNames() == ExpectedNamesForOneProcessor());
            coretest::LogCapture capture;
            PlatformShutdown();
            // Every pool thread ended: no deadlock report, nothing listed.
            CORE_CHILD_CHECK(!capture.Has(2, "Deadlock on shutdown"));
            CORE_CHILD_CHECK(ListedThreadNames().empty());
            CORE_CHILD_CHECK(PerfGet(PERF_COMPUTE_THREADS_RUNNING) == 0);
            CORE_CHILD_CHECK(ThreadPoolGet(THREAD_POOL_COMPUTE) == nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ThreadPoolDeathTest, SeventyProcessorsAreCappedAtSixtyFourWithOneLogLine)
{
    // The log capture is created before PlatformInit, since the capped line is written during
    // start-up and would be missed otherwise.
    EXPECT_EXIT(
        {
            coretest::LogCapture capture;
            HostProcessOverrideAffinity(70, true);
            PlatformInit();
            CORE_CHILD_CHECK(ThreadPoolGetThreadCount(ThreadPoolGet(THREAD_POOL_COMPUTE)) == 64);
            int capped = 0;
            for (const auto& line : capture.Take()) {
                // The requested figure is the processor count plus two: 70 + 2 = 72, cut to 64.
                // The counter then proves that the line appears once, not once per pool or per
                // thread.
                if (line.text.find("Number of cores is capped") != std::string::npos) {
                    CORE_CHILD_CHECK(line.severity == 1);
                    CORE_CHILD_CHECK(line.text == "Number of cores is capped at 64 (requested 72)");
                    ++capped;
                }
            }
            CORE_CHILD_CHECK(capped == 1);
            CORE_CHILD_CHECK(ListedThreadNames().count("ThreadPoolCompute64") == 1);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ThreadPoolDeathTest, ConfiguredCountsAreClampedToOneAndSixtyFour)
{
    // The counts are configured before PlatformInit, which creates the threads. 1 and 5 are kept
    // as given, whatever the processor count, while 500 is cut to 64.
    EXPECT_EXIT(
        {
            ThreadPoolConfigure(THREAD_POOL_SOCKET, 1);
            ThreadPoolConfigure(THREAD_POOL_FILE, 500);
            ThreadPoolConfigure(THREAD_POOL_COMPUTE, 5);
            PlatformInit();
            CORE_CHILD_CHECK(ThreadPoolGetThreadCount(ThreadPoolGet(THREAD_POOL_SOCKET)) == 1);
            CORE_CHILD_CHECK(ThreadPoolGetThreadCount(ThreadPoolGet(THREAD_POOL_FILE)) == 64);
            CORE_CHILD_CHECK(ThreadPoolGetThreadCount(ThreadPoolGet(THREAD_POOL_COMPUTE)) == 5);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// 0 means the item has not run, 1 that it ran on a matching thread with the right parameter, 2
// that either was wrong. Its address also serves as the parameter, to show that the pointer
// reaches the callback unchanged.
std::atomic<int> s_ranOnCompute{0};
char s_ranOnName[64];   // the thread's name when it was not a compute thread

TEST(ThreadPoolDeathTest, QueueingWorkBeforeStartUpStartsThePlatform)
{
    EXPECT_EXIT(
        {
            CORE_CHILD_CHECK(PlatformGetState() == PLATFORM_NOT_STARTED);
            ThreadPoolQueueCompute(
                [](void* param) {
                    // Threads are ready (named) once work has been queued.
                    const std::u16string name = CurrentThreadName();
                    // Calling rfind with position 0 tests only the start of the name. The digit in
                    // the prefix matters: without it, ThreadPoolComputeWakeUpAndAPC would match
                    // too.
                    if (name.rfind(u"ThreadPoolCompute0", 0) == 0 && param == &s_ranOnCompute) {
                        s_ranOnCompute = 1;
                    } else {
                        // The name is written before the flag is set to 2. The main thread reads
                        // the buffer only after it has seen a nonzero flag, so it never reads a
                        // half-written name.
                        StrToUtf8(s_ranOnName, sizeof s_ranOnName, name.c_str());
                        s_ranOnCompute = 2;
                    }
                },
                &s_ranOnCompute);
            CORE_CHILD_CHECK(PlatformGetState() == PLATFORM_RUNNING);
            CORE_CHILD_CHECK(Eventually([] { return s_ranOnCompute.load() != 0; }));
            if (s_ranOnCompute.load() != 1)
                std::fprintf(stderr, "ran on the thread named \"%s\"\n", s_ranOnName);
            CORE_CHILD_CHECK(s_ranOnCompute.load() == 1);
            CORE_CHILD_CHECK(Eventually([] { return PerfGet(PERF_COMPUTE_ITEMS_QUEUED) == 0; }));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ThreadPoolDeathTest, OnePacketPerWaitWithoutTheExtendedCall)
{
    // The function is marked absent before the first item is queued, because queueing starts the
    // platform and its threads. All 50 items must still arrive when each wait can return only one
    // packet.
    EXPECT_EXIT(
        {
            static std::atomic<int> s_count{0};
            HostKernelSetFunctionState("GetQueuedCompletionStatusEx", HOST_KERNEL_FUNCTION_ABSENT);
            for (int i = 0; i < 50; ++i)
                ThreadPoolQueueSocket([](void*) { ++s_count; }, nullptr);
            CORE_CHILD_CHECK(Eventually([] { return s_count.load() == 50; }));
            PlatformShutdown();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ThreadPool, SocketItemsRunOnceEachOnSocketThreads)
{
    // The counters are static because the callbacks are plain function pointers and cannot capture
    // locals. They are cleared below so that a repeated run in the same process does not start
    // from old counts.
    static std::atomic<int> s_runs[100];
    static std::atomic<int> s_wrongThread{0};
    for (auto& run : s_runs)
        run = 0;
    for (int i = 0; i < 100; ++i) {
        ThreadPoolQueueSocket(
            [](void* param) {
                // The wrong-thread count goes up before the item's own counter. Once every item
                // has been seen to run, the wrong-thread count is therefore final.
                if (CurrentThreadName().rfind(u"ThreadPoolSocket0", 0) != 0)
                    ++s_wrongThread;
                ++*static_cast<std::atomic<int>*>(param);
            },
            &s_runs[i]);
    }
    // The wait accepts any nonzero count. An item that ran twice then fails the exact comparison
    // below instead of timing out here.
    ASSERT_TRUE(Eventually([] {
        return std::all_of(std::begin(s_runs), std::end(s_runs), [](const std::atomic<int>& r) { return r != 0; });
    }));
    // Gives a wrongly repeated item time to run before the counts are compared with 1.
    std::this_thread::sleep_for(10ms);
    for (const auto& run : s_runs)
        EXPECT_EQ(run.load(), 1);
    EXPECT_EQ(s_wrongThread.load(), 0);
}

TEST(ThreadPool, WakeAllHoldsEveryThreadUntilTheLastOneArrives)
{
    // Socket has two threads. One is kept busy; the other takes the wake-all
    // item and must not run anything more until the busy one has passed it.
    static HHostObject s_release = nullptr;
    static std::atomic<bool> s_blocking{false};
    static std::atomic<int> s_after{0};
    s_release = HostEventCreate(true, false);
    s_blocking = false;
    s_after = 0;
    PlatformInit();
    ThreadPool* pool = ThreadPoolGet(THREAD_POOL_SOCKET);
    ASSERT_NE(pool, nullptr);
    // The test rests on exactly two threads: with a third one free, the blocked thread and the
    // waiting thread would no longer account for the whole pool.
    ASSERT_EQ(ThreadPoolGetThreadCount(pool), 2u);
    ThreadPoolQueueSocket(
        [](void*) {
            s_blocking = true;
            HostWaitForSingle(s_release, HOST_INFINITE);
        },
        nullptr);
    // The wake-all may be queued only once one thread is known to be stuck in the blocking item.
    ASSERT_TRUE(Eventually([] { return s_blocking.load(); }));
    ThreadPoolWakeAll(pool);
    for (int i = 0; i < 5; ++i)
        ThreadPoolQueueSocket([](void*) { ++s_after; }, nullptr);
    // Time for the free thread to run the five items if the wake-all did not hold it. They were
    // queued behind the wake-all, so the count must still be 0.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s_after.load(), 0);
    // The blocked thread can now finish its item and reach the wake-all, which lets both threads
    // go on to the five items. Once those have run, nobody waits on the event any more and it can
    // be closed.
    HostEventSet(s_release);
    EXPECT_TRUE(Eventually([] { return s_after.load() == 5; }));
    HostHandleClose(s_release);
}

// Walkers and a writer at once: adds and removes never lose or corrupt the list.
void StressAddsAndRemovesWhileWalking()
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> walkers;
    for (int i = 0; i < 4; ++i) {
        walkers.emplace_back([&stop] {
            while (!stop.load())
                WorkerProcRun(1);
        });
    }
    // 300 rounds of eight make 2400 adds and as many removes. Each round adds all eight before
    // removing them oldest first, so walkers meet a growing and a shrinking list. Every entry is
    // removed again, so the caller can expect an empty list afterwards.
    for (int round = 0; round < 300; ++round) {
        WorkerProcEntry* entries[8];
        for (auto& entry : entries)
            entry = WorkerProcAdd([](uint32_t) -> uint32_t { return 5; });
        for (auto& entry : entries)
            WorkerProcRemove(entry);
    }
    // The walkers hold a reference to this local flag, so they must be joined before the function
    // returns.
    stop = true;
    for (auto& walker : walkers)
        walker.join();
}

std::atomic<int> s_a{0};
std::atomic<int> s_b{0};
std::atomic<uint32_t> s_index{0};

TEST(WorkerProcDeathTest, TheSmallestWaitWinsAndRemovedProceduresAreSkipped)
{
    // The first run returns the smaller of 30 and 10, and the index 7 reaches the procedure. With
    // b removed the result is 30 and s_b stays at 1. With no procedure left it is 0xFFFFFFFF,
    // which means no limit on the wait.
    EXPECT_EXIT(
        {
            WorkerProcEntry* a = WorkerProcAdd([](uint32_t index) -> uint32_t {
                ++s_a;
                s_index = index;
                return 30;
            });
            WorkerProcEntry* b = WorkerProcAdd([](uint32_t) -> uint32_t {
                ++s_b;
                return 10;
            });
            CORE_CHILD_CHECK(WorkerProcRun(7) == 10);
            CORE_CHILD_CHECK(s_a == 1 && s_b == 1 && s_index == 7);
            WorkerProcRemove(b);
            CORE_CHILD_CHECK(WorkerProcRun(1) == 30);
            CORE_CHILD_CHECK(s_a == 2 && s_b == 1);
            WorkerProcRemove(a);
            CORE_CHILD_CHECK(WorkerProcRun(1) == 0xFFFFFFFFu);
            CORE_CHILD_CHECK(s_a == 2);

            StressAddsAndRemovesWhileWalking();
            CORE_CHILD_CHECK(WorkerProcRun(1) == 0xFFFFFFFFu);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

std::atomic<int> s_timedCalls{0};

TEST(ThreadPoolDeathTest, ComputeThreadsWaitAsLongAsTheWorkerProceduresAllow)
{
    EXPECT_EXIT(
        {
            // Under the manual clock from 0, the wake-up thread queues its
            // first item at 40 ms: a call between 5 and 40 ms can only come
            // from a thread whose wait the procedure limited to 5 ms.
            HostClockUseManual(0);
            PlatformInit();
            WorkerProcEntry* entry = WorkerProcAdd([](uint32_t) -> uint32_t {
                // A call at time 0, caused by the explicit wake below, falls outside the window
                // and is not counted.
                const uint32_t now = CoreTimeGetMs();
                if (now >= 5 && now < 40)
                    ++s_timedCalls;
                return 5;
            });
            ThreadPoolWakeCompute();
            for (int step = 0; step < 7; ++step) {
                // Real time passes before each step so that the pool threads can get into their
                // waits. Seven steps of 5 ms bring the clock to 35 ms, still short of the 40 ms at
                // which the wake-up thread steps in.
                std::this_thread::sleep_for(5ms);
                HostClockAdvance(5);
            }
            CORE_CHILD_CHECK(Eventually([] { return s_timedCalls.load() >= 1; }));
            WorkerProcRemove(entry);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ThreadPoolDeathTest, StatisticsCountCompletionsBusyThreadsAndTheLongestRun)
{
    // Completions are counted per statistics run: the first run reports the five items and the
    // next one 0. Busy threads, their peak and the longest run are likewise read only after a
    // statistics run.
    EXPECT_EXIT(
        {
            // Under the manual clock the wake-up thread never runs the
            // statistics by itself: only the calls below do.
            HostClockUseManual(0);
            static std::atomic<int> s_done{0};
            for (int i = 0; i < 5; ++i)
                ThreadPoolQueueSocket([](void*) { ++s_done; }, nullptr);
            CORE_CHILD_CHECK(Eventually([] { return s_done.load() == 5; }));
            ThreadPoolRunStatistics();
            CORE_CHILD_CHECK(PerfGet(PERF_SOCKET_COMPLETIONS) == 5);
            ThreadPoolRunStatistics();
            CORE_CHILD_CHECK(PerfGet(PERF_SOCKET_COMPLETIONS) == 0);

            // A worker procedure that blocks makes its thread busy.
            static HHostObject s_release = HostEventCreate(true, false);
            static std::atomic<int> s_inside{0};
            WorkerProcEntry* entry = WorkerProcAdd([](uint32_t) -> uint32_t {
                // The exchange lets only the first caller block. Other compute threads that run
                // the procedure pass straight through, so exactly one thread is busy.
                if (s_inside.exchange(1) == 0)
                    HostWaitForSingle(s_release, HOST_INFINITE);
                return 0xFFFFFFFFu;
            });
            ThreadPoolWakeCompute();
            // Inside the procedure, its thread counts as busy.
            CORE_CHILD_CHECK(Eventually([] { return s_inside.load() == 1; }));
            ThreadPoolRunStatistics();
            CORE_CHILD_CHECK(PerfGet(PERF_COMPUTE_THREADS_BUSY) == 1);
            CORE_CHILD_CHECK(PerfGet(PERF_COMPUTE_THREADS_BUSY_PEAK) == 1);
            HostClockAdvance(30);   // the busy run lasts 30 ms of the clock
            HostEventSet(s_release);
            CORE_CHILD_CHECK(Eventually([] {
                // The statistics are rerun on each poll, as the counters would not change
                // otherwise. The clock was moved by 30 ms before the event was set, so the blocked
                // run measures at least 30 ms. Later, 60001 ms takes the peak just past its
                // minute.
                ThreadPoolRunStatistics();
                return PerfGet(PERF_COMPUTE_THREADS_BUSY) == 0 && PerfGet(PERF_COMPUTE_LONGEST_RUN_MS) >= 30;
            }));
            CORE_CHILD_CHECK(PerfGet(PERF_COMPUTE_THREADS_BUSY_PEAK) == 1);   // the peak stays for a minute
            HostClockAdvance(60001);
            ThreadPoolRunStatistics();
            CORE_CHILD_CHECK(PerfGet(PERF_COMPUTE_THREADS_BUSY_PEAK) == 0);
            WorkerProcRemove(entry);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Shuts the platform down under the manual clock, which another thread
// keeps moving; returns how far the clock moved.
uint64_t ShutdownWhileTheClockRuns()
{
    HostClockUseManual(0);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> advanced{0};
    // PlatformShutdown blocks the calling thread, so a second thread has to move the clock or its
    // timeouts would never pass. At 50 ms a step, ten seconds of clock time take 200 steps.
    std::thread clock([&] {
        while (!done.load()) {
            HostClockAdvance(50);
            advanced += 50;
            std::this_thread::sleep_for(1ms);
        }
    });
    PlatformShutdown();
    // The total is read only after the join, when no further step can be added.
    done = true;
    clock.join();
    return advanced.load();
}

std::atomic<bool> s_rogueStop{false};

TEST(ThreadPoolDeathTest, ShutdownWithAThreadStillRunningReportsADeadlockAfterTenSeconds)
{
    // The folder is created in the parent, before the child starts, so that the parent can read
    // the child's report after it has exited.
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            coretest::LogCapture capture;
            PlatformInit();
            ThreadCreate(
                [](Platform::IThreadContext*, void*) -> uint32_t {
                    // The thread ignores the shutdown and ends only on this flag, which is set
                    // after the checks. It is thus still running through the whole wait.
                    while (!s_rogueStop.load())
                        std::this_thread::sleep_for(1ms);
                    return 0;
                },
                nullptr, u"Rogue", nullptr);
            const uint64_t advanced = ShutdownWhileTheClockRuns();
            CORE_CHILD_CHECK(PlatformGetState() == PLATFORM_SHUT_DOWN);
            CORE_CHILD_CHECK(capture.Has(2, "Deadlock on shutdown"));
            CORE_CHILD_CHECK(advanced >= 10000);
            s_rogueStop = true;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The child exited with 0 although it wrote a fatal report: here the report does not end the
    // process, and the shutdown runs to completion.
    const std::string report = reports.Report();
    EXPECT_NE(report.find("Fatal error (6): Logging threads\r\n"), std::string::npos) << report;
}

TEST(ThreadPoolDeathTest, NullCallbackAsserts)
{
    coretest::ScopedReportFolder reports;
    // Unlike the deadlock report, the failed assertion ends the child, with code 1. The report
    // names the condition and the pool's own source file, which shows that the null is caught when
    // queueing, not later on a pool thread.
    EXPECT_EXIT(ThreadPoolQueueCompute(nullptr, nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): callback\r\n"), std::string::npos) << reports.Report();
    EXPECT_NE(reports.Report().find("File: ExeThreadPool.cpp("), std::string::npos);
}

} // namespace
