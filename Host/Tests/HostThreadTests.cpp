// Threads: suspended creation, exit codes, names, suspension with register
// reads, and thread-local storage.
#include "Host/HostException.h"
#include "Host/Tests/HostTestSupport.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

TEST(HostThread, CreatedSuspendedRunsOnlyWhenResumed)
{
    std::atomic<int> ran{0};
    auto body = [&]() -> uint32_t {
        ran = 1;
        return 1234;
    };
    uint32_t id = 0;
    HHostObject t = HostThreadCreate([](void* p) -> uint32_t { return (*static_cast<decltype(body)*>(p))(); },
                                     &body, 0, HOST_CREATE_SUSPENDED, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(HostThreadGetId(t), id);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ran.load(), 0);
    uint32_t code = 0;
    EXPECT_TRUE(HostThreadGetExitCode(t, &code));
    EXPECT_EQ(code, HOST_STILL_ACTIVE);
    EXPECT_EQ(HostWaitForSingle(t, 0), HOST_WAIT_TIMEOUT);
    // A second suspension needs a second resume.
    EXPECT_EQ(HostThreadSuspend(t), 1u);
    EXPECT_EQ(HostThreadResume(t), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(HostThreadResume(t), 1u);
    EXPECT_EQ(HostWaitForSingle(t, 10000), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(HostThreadResume(t), 0u);   // not suspended any more
    EXPECT_EQ(JoinThread(t), 1234u);
}

namespace {

struct Noisy {
    bool* destroyed;
    ~Noisy() { *destroyed = true; }
};

[[gnu::noinline]] void EndDeepInside(bool* destroyed)
{
    Noisy n{destroyed};
    HostThreadExit(77);
}

} // namespace

TEST(HostThread, ExitEndsTheThreadWithItsCodeWithoutUnwinding)
{
    bool destroyed = false;
    auto body = [&]() -> uint32_t {
        EndDeepInside(&destroyed);
        return 1;   // never reached
    };
    HHostObject t = StartThread(&body);
    EXPECT_EQ(JoinThread(t), 77u);
    EXPECT_FALSE(destroyed);   // as ExitThread: no destructors run
}

TEST(HostThread, NameIsVisibleToTheOsAndKeptWhole)
{
    HHostObject go = HostEventCreate(true, false);
    auto body = [&]() -> uint32_t {
        HostWaitForSingle(go, HOST_INFINITE);
        return 0;
    };
    HHostObject t = StartThread(&body);
    const char* longName = "W9xWorker-with-a-rather-long-name-of-forty";
    HostThreadSetName(t, longName);
    EXPECT_STREQ(HostThreadGetName(t), longName);
    std::ifstream comm("/proc/self/task/" + std::to_string(HostThreadGetId(t)) + "/comm");
    std::string osName;
    std::getline(comm, osName);
    EXPECT_EQ(osName, std::string(longName, 15));
    HostThreadSetName(t, "ExeTimer");
    EXPECT_STREQ(HostThreadGetName(t), "ExeTimer");
    HostEventSet(go);
    JoinThread(t);
    HostHandleClose(go);
}

TEST(HostThread, NameLongerThan63IsCut)
{
    std::string name(100, 'x');
    HHostObject self = HostThreadOpenCurrent();
    std::string saved = HostThreadGetName(self);
    HostThreadSetName(self, name.c_str());
    EXPECT_EQ(std::string(HostThreadGetName(self)), std::string(63, 'x'));
    HostThreadSetName(nullptr, saved.empty() ? "host_tests" : saved.c_str());
    HostHandleClose(self);
}

TEST(HostThread, OpenCurrentGivesAHandleToTheCallingThread)
{
    HHostObject self = HostThreadOpenCurrent();
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(HostThreadGetId(self), HostThreadGetCurrentId());
    EXPECT_EQ(HostThreadGetCurrentId(), uint32_t(syscall(SYS_gettid)));
    EXPECT_EQ(HostWaitForSingle(self, 0), HOST_WAIT_TIMEOUT);
    uint32_t code = 0;
    EXPECT_TRUE(HostThreadGetExitCode(self, &code));
    EXPECT_EQ(code, HOST_STILL_ACTIVE);
    EXPECT_EQ(HostThreadSuspend(self), 0xFFFFFFFFu);   // not the calling thread
    HostHandleClose(self);
}

namespace host_thread_teardown {

// A thread's teardown after its procedure, as a library's per-thread state
// has it (a key destructor, as the GL dispatch and EGL keep theirs): it says
// it began, then waits until the test lets it finish. Lives for the process:
// a thread wrongly taken for ended may still be in it after the test.
struct Teardown {
    std::mutex lock;
    std::condition_variable changed;
    bool began = false;
    bool mayFinish = false;
    bool finished = false;
    pthread_key_t key {};
};
Teardown gTeardown;

void TeardownDestructor(void*)
{
    Teardown& td = gTeardown;
    std::unique_lock<std::mutex> hold(td.lock);
    td.began = true;
    td.changed.notify_all();
    td.changed.wait(hold, [&] { return td.mayFinish; });
    td.finished = true;
}

uint32_t Returns(void*)
{
    pthread_setspecific(gTeardown.key, &gTeardown);
    return 77;
}

uint32_t Exits(void*)
{
    pthread_setspecific(gTeardown.key, &gTeardown);
    HostThreadExit(77);
}

// The stop of a pool waits on its threads' objects and then lets the
// libraries' destructors run: a thread whose object is signalled while its
// own teardown still frees its part of their state frees it twice.
TEST(HostThread, IsSignalledOnlyOnceItsTeardownHasEnded)
{
    const struct {
        const char* name;
        HostThreadProc proc;
    } cases[] = {{"returns", Returns}, {"exits", Exits}};
    Teardown& td = gTeardown;
    ASSERT_EQ(pthread_key_create(&td.key, TeardownDestructor), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> hold(td.lock);
            td.began = td.mayFinish = td.finished = false;
        }
        HHostObject t = HostThreadCreate(c.proc, nullptr, 0, 0, nullptr);
        ASSERT_NE(t, nullptr);
        {
            std::unique_lock<std::mutex> hold(td.lock);
            td.changed.wait(hold, [&] { return td.began; });
        }
        // The procedure is over, its teardown is not: the thread runs.
        EXPECT_EQ(HostWaitForSingle(t, 0), HOST_WAIT_TIMEOUT);
        uint32_t code = 0;
        EXPECT_TRUE(HostThreadGetExitCode(t, &code));
        EXPECT_EQ(code, HOST_STILL_ACTIVE);
        {
            std::lock_guard<std::mutex> hold(td.lock);
            td.mayFinish = true;
        }
        td.changed.notify_all();
        ASSERT_EQ(HostWaitForSingle(t, HOST_INFINITE), HOST_WAIT_OBJECT_0);
        {
            std::lock_guard<std::mutex> hold(td.lock);
            EXPECT_TRUE(td.finished);
        }
        EXPECT_TRUE(HostThreadGetExitCode(t, &code));
        EXPECT_EQ(code, 77u);
        HostHandleClose(t);
    }
    pthread_key_delete(td.key);
}

} // namespace host_thread_teardown

TEST(HostThread, ForeignThreadHandleIsSignalledWhenItEnds)
{
    HHostObject handle = nullptr;
    std::thread other([&] {
        handle = HostThreadOpenCurrent();
        HostThreadSetName(nullptr, "foreign");
    });
    other.join();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HostWaitForSingle(handle, 5000), HOST_WAIT_OBJECT_0);
    EXPECT_STREQ(HostThreadGetName(handle), "foreign");
    HostHandleClose(handle);
}

namespace {

// The spinning loop uses the compiler's atomic built-ins, which are inline
// code even unoptimised (std::atomic's members call helpers there), so the
// suspended thread is always found in SpinningThreadBody itself.
uint64_t gSpinCount = 0;
int gSpinStop = 0;
std::atomic<uintptr_t> gSpinLocal{0};

uint64_t SpinCount()
{
    return __atomic_load_n(&gSpinCount, __ATOMIC_SEQ_CST);
}

[[gnu::noinline]] uint32_t SpinningThreadBody(void*)
{
    volatile int marker = 0;
    gSpinLocal = reinterpret_cast<uintptr_t>(&marker);
    while (!__atomic_load_n(&gSpinStop, __ATOMIC_RELAXED))
        __atomic_fetch_add(&gSpinCount, 1, __ATOMIC_RELAXED);
    return marker;
}

} // namespace

TEST(HostThread, SuspendStopsARunningThreadAndGivesItsRegisters)
{
    __atomic_store_n(&gSpinStop, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&gSpinCount, 0, __ATOMIC_SEQ_CST);
    gSpinLocal = 0;
    HHostObject t = HostThreadCreate(SpinningThreadBody, nullptr, 0, 0, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(WaitUntil([] { return SpinCount() > 1000; }));
    HostContext ctx;
    EXPECT_FALSE(HostThreadGetContext(t, &ctx));   // running: no registers to read
    ASSERT_EQ(HostThreadSuspend(t), 0u);
    const uint64_t frozen = SpinCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(SpinCount(), frozen);
    ASSERT_TRUE(HostThreadGetContext(t, &ctx));
    // The stack pointer lies near the thread's local variable (just below it,
    // or above it by at most the 128-byte red zone of a leaf function), and
    // the instruction pointer in the spinning function.
    const uintptr_t local = gSpinLocal.load();
    EXPECT_LE(ctx.rsp, local + 128);
    EXPECT_LT(local + 128 - ctx.rsp, 64u * 1024);
    char symbol[256];
    ASSERT_TRUE(HostSymbolFromAddress(ctx.rip, symbol, sizeof symbol));
    EXPECT_NE(std::strstr(symbol, "SpinningThreadBody"), nullptr) << symbol;
    EXPECT_NE(ctx.cs, 0);
    // Nested suspension counts.
    EXPECT_EQ(HostThreadSuspend(t), 1u);
    EXPECT_EQ(HostThreadResume(t), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(SpinCount(), frozen);
    EXPECT_EQ(HostThreadResume(t), 1u);
    EXPECT_TRUE(WaitUntil([&] { return SpinCount() > frozen + 1000; }));
    EXPECT_FALSE(HostThreadGetContext(t, &ctx));
    __atomic_store_n(&gSpinStop, 1, __ATOMIC_SEQ_CST);
    JoinThread(t);
}

TEST(HostThread, SuspendingAThreadBusyWithEventsNeverBlocksOtherWaits)
{
    // The target sets and resets events in a loop, taking the kernel lock
    // all the time; it is suspended only outside it, so this thread's waits
    // go on while the target is stopped.
    std::atomic<int> stop{0};
    std::atomic<uint64_t> loops{0};
    HHostObject ev = HostEventCreate(true, false);
    auto body = [&]() -> uint32_t {
        while (!stop.load()) {
            HostEventSet(ev);
            HostEventReset(ev);
            HostWaitForSingle(ev, 0);
            loops.fetch_add(1);
        }
        return 0;
    };
    HHostObject t = StartThread(&body);
    HHostObject mine = HostEventCreate(false, false);
    ASSERT_TRUE(WaitUntil([&] { return loops.load() > 100; }));
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(HostThreadSuspend(t), 0u);
        HostContext ctx;
        EXPECT_TRUE(HostThreadGetContext(t, &ctx));
        HostEventSet(mine);
        EXPECT_EQ(HostWaitForSingle(mine, 1000), HOST_WAIT_OBJECT_0);
        EXPECT_EQ(HostWaitForSingle(ev, 0), HostWaitForSingle(ev, 0));
        ASSERT_EQ(HostThreadResume(t), 1u);
    }
    stop = 1;
    JoinThread(t);
    HostHandleClose(ev);
    HostHandleClose(mine);
}

TEST(HostThread, SuspendAnEndedThreadFails)
{
    auto body = []() -> uint32_t { return 3; };
    HHostObject t = StartThread(&body);
    ASSERT_EQ(HostWaitForSingle(t, 10000), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(HostThreadSuspend(t), 0xFFFFFFFFu);
    EXPECT_EQ(JoinThread(t), 3u);
}

TEST(HostThread, SleepWaitsAtLeastItsTime)
{
    const uint64_t start = RealMs();
    HostSleep(30);
    EXPECT_GE(RealMs() - start, 29u);
    HostSleep(0);   // only yields
}

TEST(HostTls, EachThreadHasItsOwnValueStartingAtNull)
{
    const uint32_t slot = HostTlsAlloc();
    ASSERT_NE(slot, HOST_TLS_OUT_OF_INDEXES);
    EXPECT_EQ(HostTlsGetValue(slot), nullptr);
    int mine = 1;
    EXPECT_TRUE(HostTlsSetValue(slot, &mine));
    std::atomic<int> failures{0};
    auto body = [&]() -> uint32_t {
        int own = 2;
        if (HostTlsGetValue(slot) != nullptr)
            ++failures;
        HostTlsSetValue(slot, &own);
        for (int i = 0; i < 1000; ++i)
            if (HostTlsGetValue(slot) != &own)
                ++failures;
        return 0;
    };
    HHostObject threads[4];
    for (HHostObject& t : threads)
        t = StartThread(&body);
    for (HHostObject t : threads)
        JoinThread(t);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(HostTlsGetValue(slot), &mine);
    EXPECT_TRUE(HostTlsFree(slot));
    EXPECT_FALSE(HostTlsFree(slot));
    EXPECT_FALSE(HostTlsSetValue(slot, &mine));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER);
    // A slot given out again reads null, even where the old one held a value.
    const uint32_t again = HostTlsAlloc();
    EXPECT_EQ(HostTlsGetValue(again), nullptr);
    HostTlsFree(again);
}

TEST(HostLastError, IsPerThread)
{
    HostSetLastError(1234);
    auto body = []() -> uint32_t {
        const uint32_t start = HostGetLastError();
        HostSetLastError(99);
        return start;
    };
    EXPECT_EQ(JoinThread(StartThread(&body)), 0u);
    EXPECT_EQ(HostGetLastError(), 1234u);
}

TEST(HostThread, ManyShortThreadsEndCleanly)
{
    std::atomic<int> count{0};
    auto body = [&]() -> uint32_t { return uint32_t(++count); };
    for (int round = 0; round < 10; ++round) {
        HHostObject threads[20];
        for (HHostObject& t : threads)
            t = StartThread(&body);
        EXPECT_EQ(HostWaitForMultiple(20, threads, true, 20000), HOST_WAIT_OBJECT_0);
        for (HHostObject t : threads)
            HostHandleClose(t);
    }
    EXPECT_EQ(count.load(), 200);
}
