// The executive and its worker pool: the election of the worker that runs
// the per-turn callbacks, the request queue (keys, order, waits, stopping),
// the quit event, the error mapping and the statistics counters.
#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeIo.h"
#include "Base/platform/ExePool.h"
#include "Base/platform/Tests/ExeTestSupport.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Host/HostClock.h"
#include "Host/HostNet.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"
#include "Host/HostTypes.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A queue object that records what the pool does with its requests. A
// request is a number; a request number found in `gate` waits in its run
// until the gate opens.
struct Recorder {
    ExeQueueObject base;
    std::mutex m;
    std::vector<uintptr_t> ran;
    std::vector<uintptr_t> completed;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> runThreads;
    std::atomic<int> running {0};
    std::atomic<int> overlap {0};
    std::atomic<int> freed {0};
    std::atomic<bool> destroyed {false};
    std::atomic<uintptr_t> gate {0};
    std::atomic<bool> gateOpen {true};
};

Recorder* Of(ExeQueueObject* object)
{
    return reinterpret_cast<Recorder*>(object);
}

const ExeQueueOps kRecorderOps = {
    [](ExeQueueObject* object) { Of(object)->destroyed = true; },
    [](ExeQueueObject* object, void* request, uint32_t key) {
        Recorder* r = Of(object);
        if (r->running.fetch_add(1) != 0)
            r->overlap++;
        const auto number = reinterpret_cast<uintptr_t>(request);
        if (number == r->gate.load())
            WaitUntil([&] { return r->gateOpen.load(); });
        {
            std::lock_guard<std::mutex> lock(r->m);
            r->ran.push_back(number);
            r->keys.push_back(key);
            r->runThreads.push_back(HostThreadGetCurrentId());
        }
        r->running--;
    },
    [](ExeQueueObject* object, void* request, uint32_t) {
        Recorder* r = Of(object);
        std::lock_guard<std::mutex> lock(r->m);
        r->completed.push_back(reinterpret_cast<uintptr_t>(request));
    },
    [](ExeQueueObject* object, void*) { Of(object)->freed++; },
};

class ExePoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ExeEnsureStarted();
        ExeQueueObjectInit(&recorder.base, &kRecorderOps);
    }
    void TearDown() override
    {
        ExeQueueObjectRelease(&recorder.base);
        // Requests that ran may still be finishing on the other worker.
        EXPECT_TRUE(WaitUntil([&] { return recorder.destroyed.load(); }));
        EXPECT_EQ(ExeWorkerCallbackCount(), 0u);
    }

    uint32_t Queue(uintptr_t number) { return ExePoolQueueRequest(&recorder.base, reinterpret_cast<void*>(number)); }

    Recorder recorder;
};

// ---- Election -----------------------------------------------------------------------------

std::atomic<bool> gHold {false};
std::atomic<uint32_t> gWorkersSeen {0};
std::atomic<uint32_t> gCalls {0};
std::atomic<uint32_t> gThreadOfCall {0};
std::atomic<bool> gSwitched {false};

uint32_t HoldingCallback(uint32_t, uint32_t worker)
{
    if (!gHold.load())
        return EXE_NO_WISH;
    gWorkersSeen |= 1u << worker;
    const uint32_t thread = HostThreadGetCurrentId();
    uint32_t expected = 0;
    if (!gThreadOfCall.compare_exchange_strong(expected, thread) && expected != thread)
        gSwitched = true;
    gCalls++;
    return 0;
}

// Registers a per-turn callback for one scope.
struct Registered {
    explicit Registered(ExeWorkerCallback c) : callback(c) { ExeAddWorkerCallback(c); }
    ~Registered() { ExeRemoveWorkerCallback(callback); }
    ExeWorkerCallback callback;
};

TEST_F(ExePoolTest, ACallbackAskingForZeroKeepsItsWorkerElected)
{
    gWorkersSeen = 0;
    gCalls = 0;
    gThreadOfCall = 0;
    gSwitched = false;
    gHold = true;
    {
        Registered registered(HoldingCallback);
        // Registering wakes nobody: the first request does.
        Queue(1);
        ASSERT_TRUE(WaitUntil([] { return gCalls.load() > 100; }));
        // More requests wake the other worker meanwhile: it takes them (the
        // elected worker leaves requests alone) but never gets the election.
        Queue(2);
        const uint32_t last = Queue(3);
        EXPECT_EQ(ExeWaitRequest(last, 10000), 1u);
        const uint32_t before = gCalls.load();
        ASSERT_TRUE(WaitUntil([&] { return gCalls.load() > before + 100; }));
        gHold = false;
    }
    EXPECT_FALSE(gSwitched.load());
    const uint32_t worker = gWorkersSeen.load();
    EXPECT_TRUE(worker == 2u || worker == 4u) << worker;
    std::lock_guard<std::mutex> lock(recorder.m);
    ASSERT_EQ(recorder.ran, (std::vector<uintptr_t> {1, 2, 3}));
    // Request 1 may have run on the future holder before it won the
    // election; 2 and 3 were queued while it held it.
    EXPECT_NE(recorder.runThreads[1], gThreadOfCall.load());
    EXPECT_NE(recorder.runThreads[2], gThreadOfCall.load());
}

std::atomic<uint32_t> gTurns {0};
std::atomic<uint32_t> gTurnWorkers {0};
std::atomic<int> gTurnsInside {0};
std::atomic<bool> gTurnsOverlapped {false};

uint32_t FiveMsCallback(uint32_t, uint32_t worker)
{
    if (gTurnsInside.fetch_add(1) != 0)
        gTurnsOverlapped = true;
    gTurnWorkers |= 1u << worker;
    gTurns++;
    gTurnsInside--;
    return 5;
}

TEST_F(ExePoolTest, ACallbackAskingForFiveMsLetsTheOtherWorkerWinATurn)
{
    gTurns = 0;
    gTurnWorkers = 0;
    gTurnsOverlapped = false;
    uintptr_t n = 0;
    bool both = false;
    {
        Registered registered(FiveMsCallback);
        // The worker that lost the election sleeps until woken; queued work
        // wakes it, and it wins the next turn while the other one waits its
        // 5 ms.
        both = WaitUntil([&] {
            Queue(++n);
            return gTurns.load() >= 100 && gTurnWorkers.load() == 6u;
        });
    }
    EXPECT_TRUE(both) << "turns " << gTurns.load() << " workers " << gTurnWorkers.load();
    EXPECT_FALSE(gTurnsOverlapped.load());
    EXPECT_EQ(ExeWaitRequest(Queue(++n), 10000), 1u);
}

TEST_F(ExePoolTest, WithoutCallbacksBothWorkersSleep)
{
    ASSERT_EQ(ExeWorkerCallbackCount(), 0u);
    EXPECT_TRUE(ExePoolWorkerRunning(0));
    EXPECT_TRUE(ExePoolWorkerRunning(1));
    const std::vector<uint32_t> workers = OsThreadIds("W9xWorker");
    ASSERT_EQ(workers.size(), 2u);
    // Each comes to sleep in a wait without a time-out (a wait that an
    // earlier callback asked for ends first): it neither spins nor polls.
    for (uint32_t id : workers)
        EXPECT_TRUE(WaitUntil([id] { return HostThreadIsWaiting(id) && HostClockPendingWaits(id) == 0; })) << id;
}

uint32_t gRemoved[3];
std::atomic<int> gRemoveOrder {0};

uint32_t CallbackA(uint32_t, uint32_t) { gRemoved[0] = ++gRemoveOrder; return 30; }
uint32_t CallbackB(uint32_t, uint32_t) { gRemoved[1] = ++gRemoveOrder; return 7; }
uint32_t CallbackC(uint32_t, uint32_t)
{
    gRemoved[2] = ++gRemoveOrder;
    // A callback may change the list while the turn runs from its copy.
    ExeRemoveWorkerCallback(CallbackA);
    return 12;
}

TEST(ExeCallbacksTest, ATurnRunsEveryCallbackAndGivesTheSmallestWish)
{
    gRemoved[0] = gRemoved[1] = gRemoved[2] = 0;
    EXPECT_EQ(ExeRunWorkerCallbacks(0, 1), EXE_NO_WISH);
    // Registered without running the pool's turns: run them here directly.
    ExeAddWorkerCallback(CallbackA);
    ExeAddWorkerCallback(CallbackB);
    ExeAddWorkerCallback(CallbackC);
    // The workers may be running turns too; only this thread's context
    // reset is checked here, and the removal order below.
    PropContext* context = PropCreate(PROP_FLAG_BARE);
    PropSetContext(context);
    const uint32_t wish = ExeRunWorkerCallbacks(0, 1);
    EXPECT_EQ(PropGetContext(), nullptr);
    PropDestroy(context);
    EXPECT_EQ(wish, 7u);
    EXPECT_NE(gRemoved[0], 0u);
    EXPECT_NE(gRemoved[1], 0u);
    EXPECT_NE(gRemoved[2], 0u);
    // A was removed by C: the last entry (C) took A's place.
    EXPECT_EQ(ExeWorkerCallbackCount(), 2u);
    ExeRemoveWorkerCallback(CallbackB);
    ExeRemoveWorkerCallback(CallbackC);
    ExeRemoveWorkerCallback(CallbackC);   // no longer there: nothing happens
    EXPECT_EQ(ExeWorkerCallbackCount(), 0u);
}

// ---- Requests -------------------------------------------------------------------------------

TEST_F(ExePoolTest, KeysWrapFromAllOnesToOne)
{
    ExePoolSetKeyCounter(0xFFFFFFFEu);
    const uint32_t a = Queue(1);
    const uint32_t b = Queue(2);
    const uint32_t c = Queue(3);
    EXPECT_EQ(a, 0xFFFFFFFFu);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(ExeWaitRequest(c, 10000), 1u);
    EXPECT_EQ(ExeWaitRequest(a, 10000), 1u);
    std::lock_guard<std::mutex> lock(recorder.m);
    EXPECT_EQ(recorder.keys, (std::vector<uint32_t> {0xFFFFFFFFu, 1u, 2u}));
}

TEST_F(ExePoolTest, RequestsOfOneObjectRunInQueueOrderOneAtATime)
{
    std::vector<uint32_t> keys;
    for (uintptr_t n = 1; n <= 50; ++n)
        keys.push_back(Queue(n));
    for (const uint32_t key : keys)
        EXPECT_EQ(ExeWaitRequest(key, 10000), 1u);
    // Every key has finished: each request has run and reported its completion.
    EXPECT_TRUE(WaitUntil([&] { return recorder.freed.load() == 50; }));
    std::lock_guard<std::mutex> lock(recorder.m);
    std::vector<uintptr_t> expected;
    for (uintptr_t n = 1; n <= 50; ++n)
        expected.push_back(n);
    EXPECT_EQ(recorder.ran, expected);
    // Completions are reported without the object's lock, so two workers
    // may report neighbours in either order.
    std::vector<uintptr_t> completed = recorder.completed;
    std::sort(completed.begin(), completed.end());
    EXPECT_EQ(completed, expected);
    EXPECT_EQ(recorder.overlap.load(), 0);
    EXPECT_FALSE(recorder.destroyed.load());   // the test still holds its reference
}

TEST_F(ExePoolTest, WaitingOnARunningRequestTimesOutOrSeesItsEnd)
{
    recorder.gate = 7;
    recorder.gateOpen = false;
    const uint32_t key = Queue(7);
    ASSERT_TRUE(WaitUntil([&] { return recorder.running.load() == 1; }));
    EXPECT_EQ(ExeWaitRequest(key, 0), 0u);
    EXPECT_EQ(ExeWaitRequest(key, 30), 0u);   // times out: the waiter is removed again

    std::atomic<uint32_t> result {2};
    BlockingCall waiter([&] { result = ExeWaitRequest(key, EXE_NO_WISH); });
    EXPECT_TRUE(waiter.AwaitWaiting());
    EXPECT_EQ(result.load(), 2u);
    recorder.gateOpen = true;
    waiter.Join();
    EXPECT_EQ(result.load(), 1u);
    std::lock_guard<std::mutex> lock(recorder.m);
    // The waiter was released after the completion had been reported.
    EXPECT_EQ(recorder.completed, (std::vector<uintptr_t> {7}));
}

TEST_F(ExePoolTest, AnUnknownKeyCountsAsFinished)
{
    EXPECT_EQ(ExeWaitRequest(0, 0), 1u);
    EXPECT_EQ(ExeWaitRequest(123456789u, 1000), 1u);
}

TEST_F(ExePoolTest, StoppingThePoolLetsEveryQueuedRequestFinishFirst)
{
    // The last request waits: a worker that took a request of the same
    // object behind a waiting one would hold the pool lock meanwhile.
    recorder.gate = 5;
    recorder.gateOpen = false;
    for (uintptr_t n = 1; n <= 5; ++n)
        Queue(n);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(recorder.m);
        return recorder.running.load() == 1 && recorder.ran.size() == 4;
    }));
    BlockingCall stopper([] { ExeIoGetInterface()->stopPool(HOST_INFINITE); });
    EXPECT_TRUE(stopper.AwaitWaiting());
    EXPECT_FALSE(stopper.Returned());
    recorder.gateOpen = true;
    stopper.Join();
    {
        std::lock_guard<std::mutex> lock(recorder.m);
        EXPECT_EQ(recorder.ran, (std::vector<uintptr_t> {1, 2, 3, 4, 5}));
        EXPECT_EQ(recorder.completed.size(), 5u);
        EXPECT_EQ(recorder.freed.load(), 5);
    }
    EXPECT_FALSE(ExePoolWorkerRunning(0));
    EXPECT_FALSE(ExePoolWorkerRunning(1));
    // Queuing on a stopped pool is a programming error.
    EXPECT_EXIT(
        {
            UseTempAppFolder("pool");
            Queue(9);
        },
        ::testing::ExitedWithCode(1), "");
    // The next use starts the pool again.
    ExeEnsureStarted();
    EXPECT_TRUE(ExePoolWorkerRunning(0));
    EXPECT_TRUE(ExePoolWorkerRunning(1));
    EXPECT_EQ(ExeWaitRequest(Queue(10), 10000), 1u);
}

TEST_F(ExePoolTest, AStopUnderAStillManualClockEndsWithTheLastRequest)
{
    // A test's manual clock stands still (nothing moves it once a process
    // exits from an assertion): the stop waits for the running request's
    // end, not for the clock.
    recorder.gate = 1;
    recorder.gateOpen = false;
    Queue(1);
    ASSERT_TRUE(WaitUntil([&] { return recorder.running.load() == 1; }));
    HostClockUseManual(1000);
    BlockingCall stopper([] { ExeIoGetInterface()->stopPool(HOST_INFINITE); });
    EXPECT_TRUE(stopper.AwaitWaiting());
    recorder.gateOpen = true;
    EXPECT_TRUE(WaitUntil([&] { return stopper.Returned(); })) << "the stop did not end after the last request";
    HostClockUseSystem();
    stopper.Join();
    EXPECT_FALSE(ExePoolWorkerRunning(0));
    EXPECT_FALSE(ExePoolWorkerRunning(1));
    ExeEnsureStarted();
}

TEST_F(ExePoolTest, TheObjectIsDestroyedAfterItsLastRequest)
{
    recorder.gate = 1;
    recorder.gateOpen = false;
    const uint32_t key = Queue(1);
    ExeQueueObjectAddRef(&recorder.base);
    ExeQueueObjectRelease(&recorder.base);   // the caller's reference
    ExeQueueObjectRelease(&recorder.base);   // ... and the extra one
    EXPECT_FALSE(recorder.destroyed.load());  // the request still holds one
    recorder.gateOpen = true;
    EXPECT_EQ(ExeWaitRequest(key, 10000), 1u);
    EXPECT_TRUE(WaitUntil([&] { return recorder.destroyed.load(); }));
    // TearDown drops a reference of its own: give it one to drop.
    recorder.destroyed = false;
    ExeQueueObjectInit(&recorder.base, &kRecorderOps);
}

// ---- Quit, start-up and shutdown ----------------------------------------------------------------

class ExeLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExeLifecycleTest, RunReturnsOnceQuitIsSetEvenWhenWorkStartsTheExecutiveAgain)
{
    EXPECT_EXIT(
        {
            ExitAfter(10, 3);
            ExeIoQuit();         // before anything else ran: the executive starts
            ExeEnsureStarted();  // a file call between the quit and the main thread's wait
            ExeIoRun();
            ExeIoRun();          // the quit stays set
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

uint32_t QuitFromAWorker(uint32_t, uint32_t)
{
    ExeRemoveWorkerCallback(QuitFromAWorker);
    ExeIoQuit();
    return EXE_NO_WISH;
}

TEST_F(ExeLifecycleTest, AWorkerCallbackEndsTheMainThreadsRun)
{
    EXPECT_EXIT(
        {
            ExitAfter(10, 3);
            ExeAddWorkerCallback(QuitFromAWorker);
            ExeIoRun();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

uint32_t ShutDownFromAWorker(uint32_t, uint32_t)
{
    ExeRemoveWorkerCallback(ShutDownFromAWorker);
    // What exit() runs when a task ends the process (a fatal report on the
    // main event context's worker): the shutdown must not wait for this worker.
    ExeNotifyProc();
    std::_Exit(ExeIsShutDown() ? 0 : 2);
}

TEST_F(ExeLifecycleTest, TheShutdownRunOnAWorkerDoesNotWaitForThatWorker)
{
    EXPECT_EXIT(
        {
            ExitAfter(120, 3);   // only a hang gets here
            ExeAddWorkerCallback(ShutDownFromAWorker);
            ExeIoRun();
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ExeLifecycleTest, NoWorkerStartsOnceTheShutdownHasBegun)
{
    EXPECT_EXIT(
        {
            ExitAfter(20, 3);
            ExeEnsureStarted();
            const bool ranBefore = ExePoolWorkerRunning(0) && ExePoolWorkerRunning(1);
            ExeNotifyProc();
            ExeEnsureStarted();
            ExeNotifyProc();   // a second run does nothing
            const bool idle = !ExePoolWorkerRunning(0) && !ExePoolWorkerRunning(1) &&
                              ExeGetCounter(EXE_COUNTER_THREADS_RUNNING) == 0 && ExeIsShutDown();
            std::_Exit(ranBefore && idle ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// A library's state for a worker (the GL dispatch's and EGL's are such),
// kept under a key: its destructor runs in the worker's teardown, after the
// worker's procedure has returned. The process's exit goes on from the
// shutdown to the libraries' own destructors, which free every thread's
// state that is still there.
pthread_key_t gWorkerStateKey;
std::atomic<int> gWorkerStatesFreed {0};

// Keeps state for the worker that runs it, then ends the main thread's run.
uint32_t KeepWorkerState(uint32_t, uint32_t)
{
    ExeRemoveWorkerCallback(KeepWorkerState);
    pthread_setspecific(gWorkerStateKey, &gWorkerStatesFreed);
    ExeIoQuit();
    return EXE_NO_WISH;
}

TEST_F(ExeLifecycleTest, TheShutdownReturnsOnceTheWorkersTeardownIsOver)
{
    EXPECT_EXIT(
        {
            ExitAfter(60, 3);
            pthread_key_create(&gWorkerStateKey, [](void* freed) { static_cast<std::atomic<int>*>(freed)->fetch_add(1); });
            ExeAddWorkerCallback(KeepWorkerState);
            ExeIoRun();
            ExeNotifyProc();
            const int freed = gWorkerStatesFreed.load();
            std::fprintf(stderr, "states freed by the workers' teardown: %d\n", freed);
            std::_Exit(freed == 1 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ExeLifecycleTest, TheInterfaceIsFilledOnce)
{
    ExeApiInit();
    const ExeInterface* table = ExeIoGetInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->alwaysOne(), 1u);
    EXPECT_EQ(table->alwaysZero(), 0u);
    table->empty25();
    EXPECT_EXIT(
        {
            UseTempAppFolder("pool");
            ExeIoSetInterface(table);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            UseTempAppFolder("pool");
            table->notImplemented();
        },
        ::testing::ExitedWithCode(1), "");
}

// The crash report of a child that asserted while starting Windows Sockets.
std::string SocketsFailureReport(int32_t error, uint16_t version)
{
    std::string path;
    EXPECT_EXIT(
        {
            path = UseTempAppFolder("wsa");
            HostNetSetStartupFailure(error);
            HostNetSetStartupVersion(version);
            ExeApiInit();
        },
        ::testing::ExitedWithCode(1), "");
    path = UseTempAppFolderPath("wsa");
    const std::string text = ReadFile(path);
    RemoveAppFolder(path);
    return text;
}

TEST_F(ExeLifecycleTest, WindowsSockets11IsRequired)
{
    EXPECT_NE(SocketsFailureReport(HOST_WSASYSNOTREADY, 0).find("Assertion: WSAStartup 0x276b\r\n"),
              std::string::npos);
    EXPECT_NE(SocketsFailureReport(0, 0x202).find("Assertion: WSA version 0x202\r\n"), std::string::npos);
}

TEST_F(ExeLifecycleTest, CountersAreReadByIndexUpTo16)
{
    const uint32_t before = ExeGetCounter(14);
    ExeCounterAdd(14, 3);
    ExeCounterAdd(14, -1);
    EXPECT_EQ(ExeGetCounter(14), before + 2);
    ExeCounterAdd(14, -2);
    EXPECT_EQ(ExeGetCounter(16), 0u);
    EXPECT_EXIT(
        {
            UseTempAppFolder("pool");
            ExeGetCounter(17);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(ExeLifecycleTest, AWorkerOutsideItsTurnMayNotWait)
{
    ExeApiInit();
    ExeSetTurnFlag(0);    // as on a thread that never ran a turn
    ExeAssertCanWait();
    EXPECT_EXIT(
        {
            UseTempAppFolder("pool");
            ExeSetTurnFlag(1);
            ExeAssertCanWait();
        },
        ::testing::ExitedWithCode(1), "");
    ExeSetTurnFlag(0);
    ExeAssertCanWait();
}

// ---- Error mapping --------------------------------------------------------------------------------

TEST(ExeMapOsErrorTest, MapsWindowsErrorsToTheFiveCodes)
{
    const struct {
        uint32_t error;
        uint32_t code;
    } cases[] = {
        {0, 0},    {2, 2},    {3, 3},    {53, 3},   {67, 3},   {123, 3}, {1231, 3},
        {1232, 3}, {1351, 3}, {5, 4},    {80, 4},   {183, 4},  {32, 5},
    };
    for (const auto& c : cases) {
        const auto lines = LinesLoggedBy([&] {
            HostSetLastError(c.error);
            EXPECT_EQ(ExeMapOsError(), c.code) << c.error;
        });
        EXPECT_TRUE(lines.empty()) << c.error;
    }
}

TEST(ExeMapOsErrorTest, AnUnlistedErrorGivesThreeAndOneLogLine)
{
    const auto lines = LinesLoggedBy([] {
        HostSetLastError(0x3E6);   // an access fault: not a file error
        EXPECT_EQ(ExeMapOsError(), 3u);
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"Unexpected Win32 error [0x3e6]");
}

} // namespace
