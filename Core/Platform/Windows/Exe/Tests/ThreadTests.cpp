// Named threads: their waits, references, names, counters and the processor
// count.
#include "Core/Platform/Windows/Exe/ExeThread.h"

#include "Core/Platform/Windows/Exe/ExeInt.h"
#include "Core/Platform/Windows/Exe/ExePerf.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Host/HostProcess.h"
#include "Host/HostThread.h"
#include "TestSupport/KvWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records each Wait result until a stop: the first wait with the given
// time-out, the others without limit.
struct WaitRecorder {
    // The first wait is also unlimited unless a test lowers this before it starts the thread.
    uint32_t timeoutMs = THREAD_WAIT_INFINITE;
    // Only the first eight results are kept, while count goes on rising past them.
    std::atomic<int> results[8];
    std::atomic<int> count{0};
    std::atomic<bool> started{false};

    // Runs as the thread's procedure, with param pointing at the recorder. The recorder must
    // therefore outlive the thread, which the test ensures by stopping the thread before it
    // returns.
    static uint32_t Proc(Platform::IThreadContext* context, void* param)
    {
        auto* self = static_cast<WaitRecorder*>(param);
        self->started = true;
        for (;;) {
            const int n = self->count.load();
            const uint32_t result = context->Wait(n == 0 ? self->timeoutMs : THREAD_WAIT_INFINITE);
            // Guards the array: a ninth wait has n == 8 and is counted but not stored.
            if (n < 8)
                self->results[n] = static_cast<int>(result);
            // Raised after the result is stored, so a test that sees count at n + 1 can already
            // read results[n].
            self->count = n + 1;
            // The stop is recorded and counted before the thread leaves, which makes it the last
            // entry.
            if (result == THREAD_WAIT_STOP)
                return 7;
        }
    }
};

// Polls about once a millisecond, up to 5000 times, until the recorder has finished at least count
// waits.
void WaitForCount(const WaitRecorder& recorder, int count)
{
    for (int i = 0; i < 5000 && recorder.count.load() < count; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(recorder.count.load(), count);
}

TEST(Thread, WaitReportsTimeOutWakeAndStop)
{
    // The clock is frozen before the thread exists, so that its first wait is measured on manual
    // time.
    HostClockUseManual(0);
    WaitRecorder recorder;
    recorder.timeoutMs = 100;
    Platform::IThread* thread = nullptr;
    ThreadCreate(&WaitRecorder::Proc, &recorder, u"Waiter", &thread);
    ASSERT_NE(thread, nullptr);
    // Time passes only when the test moves the clock: once the thread waits,
    // a move by its time-out ends the first wait.
    const uint32_t id = thread->GetThreadId();
    ASSERT_TRUE(HostClockAwaitPendingWaits(id, 1, kvtest::kWaitMs));
    // 99 of the 100 ms have passed, so the wait must still be pending; the next single millisecond
    // completes it.
    HostClockAdvance(99);
    EXPECT_EQ(HostClockPendingWaits(id), 1u);
    HostClockAdvance(1);
    WaitForCount(recorder, 1);
    EXPECT_EQ(recorder.results[0].load(), static_cast<int>(THREAD_WAIT_TIMEOUT));
    HostClockUseSystem();

    // From here the recorder waits without limit, so the count stays put until the wake, and the
    // wake's result lands at index before.
    const int before = recorder.count.load();
    thread->Wake();
    WaitForCount(recorder, before + 1);
    EXPECT_EQ(recorder.results[before].load(), static_cast<int>(THREAD_WAIT_WAKE));

    thread->Stop();   // returns when the thread has ended
    // The thread has ended, so the count is final. One time-out, one wake and one stop make n 3,
    // with the stop at results[2].
    const int n = recorder.count.load();
    EXPECT_EQ(recorder.results[n - 1].load(), static_cast<int>(THREAD_WAIT_STOP));
    thread->Release();
}

// A thread that reports its id and then stays alive until go is set, so a test can inspect it
// while it runs.
struct NameProbe {
    std::atomic<bool> go{false};
    std::atomic<uint32_t> id{0};
    std::atomic<bool> running{false};

    static uint32_t Proc(Platform::IThreadContext*, void* param)
    {
        auto* self = static_cast<NameProbe*>(param);
        // Stored before running is set, so whoever sees running true also reads a valid id.
        self->id = HostThreadGetCurrentId();
        self->running = true;
        while (!self->go.load())
            std::this_thread::sleep_for(1ms);
        return 0;
    }
};

// The buffer has room for the longest name and its terminator. The tests below expect an empty
// string for a finished thread and while names are hidden.
std::u16string NameOf(uint32_t id)
{
    char16_t name[THREAD_NAME_CHARS + 1];
    ThreadGetName(id, name, THREAD_NAME_CHARS + 1);
    return name;
}

TEST(Thread, FinishedThreadKeepsItsIdWhileReferencedButLeavesTheList)
{
    // Names read as empty until this is switched on; the test switches it off again at its end.
    ThreadSetThreadsReady(true);
    NameProbe probe;
    Platform::IThread* thread = nullptr;
    // The counter belongs to the whole process and other tests start threads too, so only the
    // difference is checked.
    const uint32_t startedBefore = PerfGet(PERF_THREADS_STARTED);
    ThreadCreate(&NameProbe::Proc, &probe, u"Probe thread \u00e9", &thread);
    while (!probe.running.load())
        std::this_thread::sleep_for(1ms);

    const uint32_t id = thread->GetThreadId();
    EXPECT_EQ(id, probe.id.load());
    EXPECT_EQ(NameOf(id), u"Probe thread \u00e9");
    EXPECT_EQ(thread->GetRefCount(), 3u);   // the list's, its own and ours
    EXPECT_EQ(PerfGet(PERF_THREADS_STARTED), startedBefore + 1);

    // Must come before Stop: the procedure ignores its context and ends only on go, while Stop
    // waits for the thread's end.
    probe.go = true;
    thread->Stop();
    // Its procedure has returned: only our reference is left.
    for (int i = 0; i < 1000 && thread->GetRefCount() != 1; ++i)
        std::this_thread::sleep_for(1ms);
    // The count has fallen from 3 to 1. The remaining reference keeps the object and its id
    // readable, although looking up the name by that id now finds nothing.
    EXPECT_EQ(thread->GetRefCount(), 1u);
    EXPECT_EQ(thread->GetThreadId(), id);
    EXPECT_EQ(NameOf(id), u"");
    thread->Release();
    ThreadSetThreadsReady(false);
}

TEST(Thread, NamesAreKeptToSixtyFourCharactersAndHiddenUntilReady)
{
    NameProbe probe;
    Platform::IThread* thread = nullptr;
    // Six characters over the limit of 64, so the cut shows.
    const std::u16string longName(70, u'n');
    ThreadCreate(&NameProbe::Proc, &probe, longName.c_str(), &thread);
    while (!probe.running.load())
        std::this_thread::sleep_for(1ms);
    ThreadSetThreadsReady(false);
    EXPECT_EQ(NameOf(thread->GetThreadId()), u"");
    ThreadSetThreadsReady(true);
    EXPECT_EQ(NameOf(thread->GetThreadId()), longName.substr(0, 64));
    // A short buffer gets a cut, terminated name.
    char16_t shortName[5];
    // Five units hold four characters and the terminator; the returned length leaves the
    // terminator out.
    EXPECT_EQ(ThreadGetName(thread->GetThreadId(), shortName, 5), 4u);
    EXPECT_EQ(std::u16string(shortName), u"nnnn");
    ThreadSetThreadsReady(false);
    probe.go = true;
    thread->Stop();
    thread->Release();
}

// With a null out pointer the test has no object to stop or release, so it follows the thread
// through a counter of its own and the running counter.
TEST(Thread, ThreadWithoutCallerReferenceFreesItself)
{
    static std::atomic<int> s_ran{0};
    // The static outlives one run of the test, so it is reset for a repeated run.
    s_ran = 0;
    const uint32_t running = PerfGet(PERF_THREADS_RUNNING);
    ThreadCreate([](Platform::IThreadContext*, void*) -> uint32_t { ++s_ran; return 0; }, nullptr, u"Fire", nullptr);
    // Both conditions are needed: the procedure raises s_ran before its thread has ended, so s_ran
    // alone would be too early for the running counter.
    for (int i = 0; i < 5000 && (s_ran.load() == 0 || PerfGet(PERF_THREADS_RUNNING) != running); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(s_ran.load(), 1);
    EXPECT_EQ(PerfGet(PERF_THREADS_RUNNING), running);
}

TEST(Thread, StackGuaranteeIsAskedForOnceOfferedAndForgottenAfterAFailure)
{
    struct Probe {
        static uint32_t Proc(Platform::IThreadContext*, void*) { return 0; }
        static bool Guaranteed()
        {
            Platform::IThread* thread = nullptr;
            ThreadCreate(&Proc, nullptr, u"Guarantee", &thread);
            thread->Stop();
            // Read after Stop, when the thread is past its start, and before Release gives up the
            // reference that keeps the object alive.
            const bool result = static_cast<Platform::CThread*>(thread)->HasStackGuarantee();
            thread->Release();
            return result;
        }
    };
    // The state has to be set before the lookup, which is what makes the library find the
    // function.
    HostKernelSetFunctionState("SetThreadStackGuarantee", HOST_KERNEL_FUNCTION_PRESENT);
    ThreadLookupKernelFunctions();
    EXPECT_TRUE(Probe::Guaranteed());
    // No new lookup here: the function found before is still called, and now fails.
    HostKernelSetFunctionState("SetThreadStackGuarantee", HOST_KERNEL_FUNCTION_FAILING);
    EXPECT_FALSE(Probe::Guaranteed());
    HostKernelSetFunctionState("SetThreadStackGuarantee", HOST_KERNEL_FUNCTION_PRESENT);
    EXPECT_FALSE(Probe::Guaranteed());   // forgotten after the failure
    HostKernelSetFunctionState("SetThreadStackGuarantee", HOST_KERNEL_FUNCTION_ABSENT);
    // A fresh lookup, so this case tests an absent function rather than the earlier failure.
    ThreadLookupKernelFunctions();
    EXPECT_FALSE(Probe::Guaranteed());
    HostKernelSetFunctionState("SetThreadStackGuarantee", HOST_KERNEL_FUNCTION_PRESENT);
}

TEST(Thread, LargeStackThreadsRunDeepFrames)
{
    // Static, so that the lambda can reach it without a capture and still convert to a plain
    // procedure pointer.
    static std::atomic<bool> s_done{false};
    s_done = false;
    Platform::IThread* thread = nullptr;
    ThreadCreate(
        [](Platform::IThreadContext*, void*) -> uint32_t {
            // 256 KiB of stack in use at once.
            volatile char frame[256 * 1024];
            // Touching the first and last byte spans the whole frame, and volatile keeps the
            // compiler from dropping the accesses.
            frame[0] = 1;
            frame[sizeof(frame) - 1] = 2;
            s_done = frame[0] + frame[sizeof(frame) - 1] == 3;
            return 0;
        },
        nullptr, u"Large", &thread, true);
    // Waits for the procedure to finish, so s_done is final when it is checked.
    thread->Stop();
    thread->Release();
    EXPECT_TRUE(s_done.load());
}

// The child process inherits this process's affinity mask, so both counts describe the same
// processors.
TEST(Thread, ProcessorCountIsTheAffinityMasksCount)
{
    // nproc counts the processors of the affinity mask.
    std::FILE* pipe = popen("nproc", "r");
    ASSERT_NE(pipe, nullptr);
    unsigned expected = 0;
    ASSERT_EQ(std::fscanf(pipe, "%u", &expected), 1);
    pclose(pipe);
    EXPECT_EQ(ThreadGetProcessorCount(), expected);
}

// In the first child the later override to 3 must not change the 7 already computed. A failed
// check exits with 2, so exit code 0 means that all checks held.
TEST(ThreadDeathTest, ProcessorCountOverrideAndFallback)
{
    // The count is computed once per process, so each case runs in its own.
    EXPECT_EXIT(
        {
            HostProcessOverrideAffinity(7, true);
            CORE_CHILD_CHECK(ThreadGetProcessorCount() == 7);
            HostProcessOverrideAffinity(3, true);
            CORE_CHILD_CHECK(ThreadGetProcessorCount() == 7);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // With the affinity query made to fail, the count must fall back to the system's processor
    // count.
    EXPECT_EXIT(
        {
            HostProcessOverrideAffinity(0, false);
            CORE_CHILD_CHECK(ThreadGetProcessorCount() == HostGetSystemProcessorCount());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ThreadDeathTest, SleepWithTheWaitMarkSetAsserts)
{
    // Declared before the death test and kept until the report has been read, because its
    // destructor removes the folder.
    coretest::ScopedReportFolder reports;
    // The mark is set only inside the child, so the parent's thread can still wait afterwards.
    EXPECT_EXIT(
        {
            HostTlsSetValue(ExeIntGetWaitMarkSlot(), reinterpret_cast<void*>(1));
            ThreadSleep(1);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): AssertCanWait\r\n"), std::string::npos) << reports.Report();
    // The text stops at the bracket, so the check does not depend on the line number.
    EXPECT_NE(reports.Report().find("File: ExeThread.cpp("), std::string::npos);
}

TEST(ThreadDeathTest, WaitWithTheWaitMarkSetAsserts)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            Platform::IThread* thread = nullptr;
            ThreadCreate(
                [](Platform::IThreadContext* context, void*) -> uint32_t {
                    // The slot is thread-local, so the mark must be set by the thread that will
                    // wait, not by its creator.
                    HostTlsSetValue(ExeIntGetWaitMarkSlot(), reinterpret_cast<void*>(1));
                    // Even a wait with a zero time-out must assert.
                    context->Wait(0);
                    return 0;
                },
                nullptr, u"Marked", &thread);
            thread->Stop();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): AssertCanWait\r\n"), std::string::npos) << reports.Report();
}

TEST(ExePerf, CountersAddUpAndCheckTheirId)
{
    const uint32_t before = PerfGet(PERF_SOCKET_BYTES_QUEUED);
    PerfAdd(PERF_SOCKET_BYTES_QUEUED, 100);
    PerfSubtract(PERF_SOCKET_BYTES_QUEUED, 30);
    PerfIncrement(PERF_SOCKET_BYTES_QUEUED);
    PerfDecrement(PERF_SOCKET_BYTES_QUEUED);
    // 100 - 30 + 1 - 1 leaves 70 above the starting value.
    EXPECT_EQ(PerfGet(PERF_SOCKET_BYTES_QUEUED), before + 70);
    PerfSet(PERF_ACCEPTED_IPV6, 12);
    EXPECT_EQ(PerfGet(PERF_ACCEPTED_IPV6), 12u);
    // The virtual-memory counters are computed on reading.
    EXPECT_GT(PerfGet(PERF_VIRTUAL_TOTAL_MB), 0u);
    EXPECT_LE(PerfGet(PERF_VIRTUAL_USED_MB), PerfGet(PERF_VIRTUAL_TOTAL_MB));
}

// 33 is the first id past the limit, and the report must quote the failed range check.
TEST(ExePerfDeathTest, IdAbove32Asserts)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(PerfIncrement(33), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): perf < arrsize(s_perfs)\r\n"), std::string::npos);
    EXPECT_NE(reports.Report().find("File: ExePerf.cpp("), std::string::npos);
}

} // namespace
