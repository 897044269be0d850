// The deadlock watchdog: the hot-key chord's check, the watchdog thread
// that runs it every five seconds, and the shutdown check that reports a
// named thread that never ends. Every case that writes reports runs in a
// fresh copy of this program with its own application folder.
#include "Base/platform/OsWatchdog.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeThread.h"
#include "Base/platform/ExeTime.h"
#include "Base/platform/Tests/ExeTestSupport.h"
#include "Host/HostClock.h"
#include "Host/HostExecKeys.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

const uint32_t kChord[] = {HOST_VK_CONTROL, HOST_VK_MENU, HOST_VK_SHIFT, 'D', 'L'};

void HoldKeys(uint32_t count)
{
    for (uint32_t i = 0; i < 5; ++i)
        HostKeySetAsyncState(kChord[i], i < count);
}

// Ends the child: 0 when the check holds, else 2 after printing what was
// seen. The child's application folder goes first.
[[noreturn]] void Finish(const std::string& report, bool holds, const std::string& seen)
{
    RemoveAppFolder(report);
    if (!holds)
        std::fprintf(stderr, "saw: %s\n", seen.c_str());
    std::fflush(stderr);
    std::_Exit(holds ? 0 : 2);
}

// The ids of this process's threads.
std::set<std::string> Tasks()
{
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// The threads in after that are not in before.
std::set<std::string> NewTasks(const std::set<std::string>& before, const std::set<std::string>& after)
{
    std::set<std::string> added;
    for (const std::string& id : after) {
        if (before.count(id) == 0)
            added.insert(id);
    }
    return added;
}

class OsWatchdogTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(OsWatchdogTest, TheCheckReportsOnlyForTheWholeChordOrASignal)
{
    EXPECT_EXIT(
        {
            const std::string report = UseTempAppFolder("watchdog-check", true);
            OsWatchdogStart(OS_WATCHDOG_HOTKEY, 0);
            OsWatchdogStart(0, 0);   // a later start only changes the mode
            size_t expected = 0;
            bool ok = true;
            auto check = [&](uint32_t keys, uint32_t waitResult, bool reports) {
                HoldKeys(keys);
                OsThreadListLock();
                OsWatchdogCheck(waitResult);
                OsThreadListUnlock();
                expected += reports ? 1 : 0;
                ok = ok && CountOf(ReadFile(report), "Check Deadlock") == expected;
            };
            check(4, HOST_WAIT_TIMEOUT, false);   // four of the five keys
            check(5, HOST_WAIT_TIMEOUT, true);
            check(0, HOST_WAIT_OBJECT_0, true);   // the event was signalled
            OsWatchdogStart(0, OS_WATCHDOG_HOTKEY);
            ok = ok && OsWatchdogGetMode() == 0;
            check(5, HOST_WAIT_TIMEOUT, false);   // hot key off
            HoldKeys(0);
            Finish(report, ok, ReadFile(report));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(OsWatchdogTest, HoldingTheChordWritesAReportWithinFiveSeconds)
{
    EXPECT_EXIT(
        {
            ExitAfter(20, 3);
            const std::string report = UseTempAppFolder("watchdog-chord", true);
            HostClockUseManual(1000000);
            const auto before = Tasks();
            OsWatchdogStart(OS_WATCHDOG_HOTKEY, 0);
            const auto started = NewTasks(before, Tasks());
            OsWatchdogStart(0, OS_WATCHDOG_HOTKEY);   // the thread stays
            OsWatchdogStart(OS_WATCHDOG_HOTKEY, 0);   // and is not started twice
            const bool oneThread = started.size() == 1 && NewTasks(before, Tasks()) == started;
            HoldKeys(5);
            // Five seconds of the manual clock wake the watchdog's wait (it may
            // not have begun that wait before the first step).
            bool reported = false;
            for (int step = 0; step < 5 && !reported; ++step) {
                HostClockAdvance(5000);
                reported = WaitUntil([&] { return CountOf(ReadFile(report), "Check Deadlock") >= 1; }, 200);
            }
            HoldKeys(0);
            OsThreadsShutdown(5000);
            const bool ended = WaitUntil([&] { return Tasks().count(*started.begin()) == 0; });
            Finish(report, oneThread && reported && ended,
                   std::to_string(oneThread) + std::to_string(reported) + std::to_string(ended));
        },
        ::testing::ExitedWithCode(0), "");
}

struct Stuck {
    HHostObject release = HostEventCreate(true, false);
};

uint32_t StuckProc(ThreadRec* rec)
{
    HostWaitForSingle(static_cast<Stuck*>(rec->data)->release, HOST_INFINITE);
    return 0;
}

// The executive clock when "Deadlock on shutdown" was logged (0: not yet),
// and how often it was.
std::atomic<uint32_t> gDeadlockLoggedAt {0};
std::atomic<int> gDeadlockLines {0};

void DeadlockSink(int32_t level, const char16_t* text)
{
    if (level == 2 && std::u16string(text) == u"Deadlock on shutdown") {
        gDeadlockLoggedAt = ExeTimeGetMs();
        gDeadlockLines++;
    }
}

TEST_F(OsWatchdogTest, ANamedThreadThatNeverEndsIsReportedAfterTenSeconds)
{
    EXPECT_EXIT(
        {
            ExitAfter(30, 3);
            const std::string report = UseTempAppFolder("watchdog-shutdown", true);
            HostClockUseManual(2000000);
            OsWatchdogStart(OS_WATCHDOG_HOTKEY, 0);
            Stuck stuck;
            HHostObject thread = ThreadCreate(StuckProc, &stuck, u"StuckWorker");
            WaitUntil([] { return ExeGetCounter(EXE_COUNTER_THREADS_RUNNING) == 1; });

            LogAddSink(DeadlockSink);
            std::atomic<bool> done {false};
            std::atomic<uint32_t> shutdownId {0};
            const uint32_t start = ExeTimeGetMs();
            std::thread shutdown([&] {
                shutdownId = HostThreadGetCurrentId();
                OsThreadsShutdown(5000);
                done = true;
            });
            // Each of the shutdown's 10 ms sleeps ends when the clock reaches
            // it (its wait for the watchdog thread to end is left alone).
            constexpr uint64_t kPollMs = 10;
            while (gDeadlockLines.load() == 0 && !done.load() && ExeTimeGetMs() - start < 20000) {
                const uint32_t id = shutdownId.load();
                const uint64_t end = id != 0 ? HostClockNextDeadline(id) : 0;
                const uint64_t now = HostGetTickCount64();
                if (end != 0 && end - now <= kPollMs)
                    HostClockAdvance(end - now);
                else if (end == 0 && id != 0)
                    HostClockAwaitPendingWaits(id, 1, 10);
                else
                    std::this_thread::yield();
            }
            shutdown.join();
            LogRemoveSink(DeadlockSink);
            const uint32_t waited = gDeadlockLoggedAt.load() - start;
            const std::string text = ReadFile(report);
            HostEventSet(stuck.release);
            HostWaitForSingle(thread, HOST_INFINITE);

            const bool ok = done.load() && waited == 10000 && gDeadlockLines.load() == 1 &&
                            CountOf(text, "Check Deadlock") == 1 && CountOf(text, "StuckWorkerThread") == 1;
            Finish(report, ok, "waited " + std::to_string(waited) + "\n" + text);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(OsWatchdogTest, ShutdownWithEveryThreadEndedReportsNothing)
{
    EXPECT_EXIT(
        {
            ExitAfter(20, 3);
            const std::string report = UseTempAppFolder("watchdog-clean", true);
            HHostObject thread = ThreadCreate([](ThreadRec*) -> uint32_t { return 0; }, nullptr, u"Brief");
            HostWaitForSingle(thread, HOST_INFINITE);
            HostHandleClose(thread);
            const auto lines = LinesLoggedBy([] { OsThreadsShutdown(1000); });
            Finish(report, lines.empty() && !std::filesystem::exists(report), "a report or log line");
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
