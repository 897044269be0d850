// Process guards, with real second processes: the first client is the
// instance; a second one finds its window, brings it forward and stops; with
// no window it waits its 60 seconds (Host clock) and says the program is
// already running; after the first is killed it takes over the abandoned
// mutex. A stray int3 in a step is stepped over, an int3 before a ret is a
// real stop. The precision guard changes only the x87 precision bits.
#include "Base/platform/OsGuard.h"
#include "Host/HostClock.h"
#include "Host/HostDesktop.h"
#include "Host/HostMutex.h"
#include "Host/HostProcess.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"
#include "Host/Tests/HostChildProcess.h"
#include "TestSupport/KvTest.h"
#include "TestSupport/KvWait.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

// An int3 followed by a ret: a breakpoint compiled in as a real stop.
extern "C" void OsGuardTestInt3Ret();
__asm__(".text\n"
        ".globl OsGuardTestInt3Ret\n"
        ".type OsGuardTestInt3Ret, @function\n"
        "OsGuardTestInt3Ret:\n"
        "    int3\n"
        "    ret\n");

namespace {

namespace fs = std::filesystem;

// A stray breakpoint in the middle of a function body.
__attribute__((noinline)) int StrayBreakpoint(int x)
{
    __asm__ volatile("int3\n\tnop");
    return x * 3;
}

std::atomic<int> g_filtered {0};

// The event step's guard as the scheduler builds it: the breakpoint filter
// first; what it lets through goes to the handler, which ends the process.
int32_t StepFilter(const HostExceptionRecord* record, HostContext* context)
{
    g_filtered++;
    const int32_t verdict = OsBreakpointFilter(record, context);
    if (verdict == HOST_EXCEPTION_CONTINUE_EXECUTION)
        return verdict;
    std::fprintf(stderr, "step handler: exception %08x\n", record->code);
    return HOST_EXCEPTION_EXECUTE_HANDLER;
}

class OsGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-guard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        old_ = hadOld_ ? old : "";
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        title_ = "Kavrenth " + std::to_string(HostGetCurrentProcessId()) + " " +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override
    {
        if (hadOld_)
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string dir_;
    std::string old_;
    std::string title_;
    bool hadOld_ = false;
};

// The first client's part: "window:TITLE" becomes the instance and shows its
// main window; "starting:TITLE" becomes the instance with no window yet.
TEST(OsGuardChild, DISABLED_Run)
{
    const std::string mode = HostChildMode();
    const size_t colon = mode.find(':');
    if (colon == std::string::npos)
        GTEST_SKIP() << "runs only as a child process";
    static const std::string title = mode.substr(colon + 1);
    int notConfirmed = 5;
    if (OsSingleInstance(title.c_str(), &notConfirmed) != 0 || notConfirmed != 0)
        _exit(2);
    if (mode.rfind("window:", 0) == 0) {
        HostWndClass wc {"Veyranth_Main_Class", HostDefWindowProc, 0, 0};
        if (!HostRegisterClass(&wc) ||
            HostCreateWindow(0, wc.className, title.c_str(), HOST_WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr) ==
                nullptr)
            _exit(3);
    }
    HostChildReady();
    HostChildHold();
}

TEST_F(OsGuardTest, SecondClientBringsTheFirstForwardAndStops)
{
    HostChildProcess first("OsGuardChild.DISABLED_Run", "window:" + title_);
    ASSERT_TRUE(first.WaitReady());
    int notConfirmed = 5;
    EXPECT_EQ(OsSingleInstance(title_.c_str(), &notConfirmed), 1);
    EXPECT_EQ(notConfirmed, 0);   // found: no message to the user
    const HHostWnd front = HostGetForegroundWindow();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(HostDesktopWindowProcessId(front), uint32_t(first.Pid()));
    char text[256];
    HostDesktopGetWindowTextA(front, text, sizeof text);
    EXPECT_EQ(text, title_);
}

TEST_F(OsGuardTest, SecondClientWaitsSixtySecondsForAWindowThenReports)
{
    HostChildProcess first("OsGuardChild.DISABLED_Run", "starting:" + title_);
    ASSERT_TRUE(first.WaitReady());
    HostClockUseManual(5000);
    // Each time this thread waits on the clock, the clock moves to the end of that wait.
    const uint32_t self = HostThreadGetCurrentId();
    std::atomic<bool> done {false};
    std::thread clock([&] {
        while (!done) {
            if (!HostClockAwaitPendingWaits(self, 1, 50))
                continue;
            const uint64_t deadline = HostClockNextDeadline(self);
            const uint64_t now = HostGetTickCount64();
            if (deadline > now)
                HostClockAdvance(deadline - now);
        }
    });
    int notConfirmed = 5;
    const int result = OsSingleInstance(title_.c_str(), &notConfirmed);
    const uint64_t waited = HostGetTickCount64() - 5000;
    done = true;
    clock.join();
    HostClockUseSystem();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(notConfirmed, 1);   // the caller says "already running"
    EXPECT_EQ(waited, OS_INSTANCE_WAIT_MS);
}

TEST_F(OsGuardTest, SecondClientTakesOverAfterTheFirstIsKilled)
{
    HostChildProcess first("OsGuardChild.DISABLED_Run", "starting:" + title_);
    ASSERT_TRUE(first.WaitReady());
    std::atomic<int> result {-1};
    std::atomic<uint32_t> secondId {0};
    int notConfirmed = 5;
    std::thread second([&] {
        secondId = HostThreadGetCurrentId();
        result = OsSingleInstance(title_.c_str(), &notConfirmed);
    });
    // The second waits for the instance mutex (in timed steps) while the first holds it.
    while (secondId == 0)
        std::this_thread::yield();
    EXPECT_TRUE(HostClockAwaitPendingWaits(secondId, 1, kvtest::kWaitMs));
    EXPECT_EQ(result.load(), -1);
    first.Kill();
    second.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(notConfirmed, 0);
    // This process now owns the instance mutex: another handle cannot take it.
    const std::string name = OS_INSTANCE_MUTEX_PREFIX + title_;
    HHostMutex probe = HostMutexCreate(name.c_str(), true);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(HostGetLastError(), uint32_t(HOST_ERROR_ALREADY_EXISTS));
    EXPECT_EQ(HostMutexWait(probe, 0), HOST_WAIT_TIMEOUT);
    HostMutexClose(probe);
}

TEST_F(OsGuardTest, FirstClientIsTheInstance)
{
    int notConfirmed = 5;
    EXPECT_EQ(OsSingleInstance(title_.c_str(), &notConfirmed), 0);
    EXPECT_EQ(notConfirmed, 0);
    HHostMutex probe = HostMutexOpen((OS_INSTANCE_MUTEX_PREFIX + title_).c_str());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(HostMutexWait(probe, 0), HOST_WAIT_TIMEOUT);
    HostMutexClose(probe);
}

TEST_F(OsGuardTest, InstanceWindowNeedsTheClassPrefixAndTheTitle)
{
    HostWndClass program {"Veyranth_Dialog_Class", HostDefWindowProc, 0, 0};
    HostWndClass foreign {"SomeoneElse", HostDefWindowProc, 0, 0};
    HostRegisterClass(&program);
    HostRegisterClass(&foreign);
    HHostWnd other = HostCreateWindow(0, "SomeoneElse", title_.c_str(), HOST_WS_VISIBLE, 0, 0, 5, 5, nullptr, nullptr);
    HHostWnd hidden = HostCreateWindow(0, "Veyranth_Dialog_Class", title_.c_str(), 0, 0, 0, 5, 5, nullptr, nullptr);
    HHostWnd wrong = HostCreateWindow(0, "Veyranth_Dialog_Class", "Kavrenth?", HOST_WS_VISIBLE, 0, 0, 5, 5, nullptr,
                                      nullptr);
    const intptr_t title = reinterpret_cast<intptr_t>(title_.c_str());
    EXPECT_TRUE(OsFindInstanceWindow(other, title));
    EXPECT_TRUE(OsFindInstanceWindow(wrong, title));
    EXPECT_FALSE(OsFindInstanceWindow(hidden, title));   // found, though it cannot be brought forward
    EXPECT_NE(HostGetForegroundWindow(), hidden);
    EXPECT_FALSE(HostIsWindowVisible(hidden));
    HostShowWindow(hidden, HOST_SW_SHOW);
    EXPECT_FALSE(OsFindInstanceWindow(hidden, title));
    EXPECT_EQ(HostGetForegroundWindow(), hidden);
    HostDestroyWindow(other);
    HostDestroyWindow(hidden);
    HostDestroyWindow(wrong);
}

TEST(OsBreakpointFilterTest, StrayBreakpointsAreSteppedOver)
{
    const uint8_t stray[] = {0xCC, 0x90};
    const uint8_t stop[] = {0xCC, 0xC3};
    const uint8_t twice[] = {0xCC, 0xCC};
    struct Case {
        uint32_t code;
        const void* address;
        int32_t verdict;
    } const cases[] = {
        {HOST_EXCEPTION_BREAKPOINT, stray, HOST_EXCEPTION_CONTINUE_EXECUTION},
        {HOST_EXCEPTION_BREAKPOINT, stop, HOST_EXCEPTION_EXECUTE_HANDLER},
        {HOST_EXCEPTION_BREAKPOINT, twice, HOST_EXCEPTION_EXECUTE_HANDLER},
        {HOST_EXCEPTION_BREAKPOINT, nullptr, HOST_EXCEPTION_CONTINUE_EXECUTION},   // unreadable
        {HOST_EXCEPTION_ACCESS_VIOLATION, stray, HOST_EXCEPTION_EXECUTE_HANDLER},
    };
    for (const Case& c : cases) {
        HostExceptionRecord record {};
        record.code = c.code;
        record.address = const_cast<void*>(c.address);
        HostContext context {};
        context.rip = 1000;
        EXPECT_EQ(OsBreakpointFilter(&record, &context), c.verdict);
        EXPECT_EQ(context.rip, c.verdict == HOST_EXCEPTION_CONTINUE_EXECUTION ? 1001u : 1000u);
    }
}

TEST(OsBreakpointFilterTest, InAStepAStrayInt3RunsOnAndInt3RetIsACrash)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const HostExceptionFilter previous = HostSetUnhandledExceptionFilter(StepFilter);
    g_filtered = 0;
    EXPECT_EQ(StrayBreakpoint(14), 42);
    EXPECT_EQ(g_filtered.load(), 1);
    HostSetUnhandledExceptionFilter(previous);
    EXPECT_EXIT(
        {
            HostSetUnhandledExceptionFilter(StepFilter);
            OsGuardTestInt3Ret();
        },
        ::testing::ExitedWithCode(1), "step handler: exception 80000003");
}

TEST(OsStackGuardTest, OnlyAStackOverflowWithRoomIsRearmed)
{
    EXPECT_EQ(OsResetStackGuard(HOST_EXCEPTION_ACCESS_VIOLATION), 0);
    std::atomic<int> plain {-1};
    std::atomic<int> greedy {-1};
    std::atomic<int> absent {-1};
    auto body = [&]() -> uint32_t {
        plain = OsResetStackGuard(HOST_EXCEPTION_STACK_OVERFLOW);
        HostKernelSetFunctionState("SetThreadStackGuarantee", HOST_KERNEL_FUNCTION_ABSENT);
        absent = OsResetStackGuard(HOST_EXCEPTION_STACK_OVERFLOW);
        HostKernelSetFunctionState("SetThreadStackGuarantee", HOST_KERNEL_FUNCTION_PRESENT);
        uint32_t huge = 512u << 20;   // more than the whole stack
        HostSetThreadStackGuarantee(&huge);
        greedy = OsResetStackGuard(HOST_EXCEPTION_STACK_OVERFLOW);
        return 0;
    };
    HHostObject t = HostThreadCreate([](void* p) -> uint32_t { return (*static_cast<decltype(body)*>(p))(); }, &body,
                                     0, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(HostWaitForSingle(t, 20000), HOST_WAIT_OBJECT_0);
    HostHandleClose(t);
    EXPECT_EQ(plain.load(), 1);
    EXPECT_EQ(absent.load(), 1);
    EXPECT_EQ(greedy.load(), 0);
}

TEST(OsFpuTest, PrecisionGuardChangesOnlyThePrecision)
{
    const uint32_t original = OsGetFpuPrecision();
    uint16_t before = 0;
    __asm__ volatile("fnstcw %0" : "=m"(before));
    EXPECT_EQ(OsSetFpuPrecision(0), original);
    EXPECT_EQ(OsGetFpuPrecision(), 0u);
    // Single precision: a long double sum loses what 24 bits cannot hold.
    volatile long double one = 1.0L;
    volatile long double tiny = 1.0L / (1u << 30);
    volatile long double sum = one + tiny;
    EXPECT_TRUE(sum == one);
    EXPECT_EQ(OsSetFpuPrecision(0x300 | 0x3F), 0u);   // bits outside the mask are ignored
    sum = one + tiny;
    EXPECT_FALSE(sum == one);
    uint16_t after = 0;
    __asm__ volatile("fnstcw %0" : "=m"(after));
    EXPECT_EQ(after & ~0x300u, before & ~0x300u);
    OsSetFpuPrecision(original);
    EXPECT_EQ(OsGetFpuPrecision(), original);
}

} // namespace
