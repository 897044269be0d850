// Processor exceptions through the unhandled-exception filter, register
// capture, stack walk and symbols.
#include "Host/HostException.h"
#include "Host/HostMemory.h"
#include "Host/Tests/HostTestSupport.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// What the filter saw, kept for the test to check.
struct Seen {
    // Counts calls of the filters that record, so a test can tell one recovered fault from a fault
    // that repeated or was missed.
    int calls;
    HostExceptionRecord record;
    HostContext context;
};
// Global because a filter is a plain function pointer and has no argument through which a test
// could hand it state. SetUp zeroes it, so the counts start from 0 in each HostFilter test.
Seen gSeen;
// SetUp points it at the fixture's page, and ProbeBesideOwnStack moves it to the page it is about
// to touch.
char* gFixPage = nullptr;   // the page a recovering filter makes accessible

// Formats on the stack and writes straight to descriptor 2, past the stdio buffers, because the
// process may end right after. The death tests match this text, so its wording and field order
// must stay in step with their patterns.
void Report(const HostExceptionRecord* r)
{
    char line[160];
    const int n = std::snprintf(line, sizeof line, "filter: code=%08x params=%u access=%lu address=%p\n", r->code,
                                r->numberParameters, static_cast<unsigned long>(r->information[0]),
                                reinterpret_cast<void*>(r->information[1]));
    // The longest possible line is under 100 characters, so n is the length really stored and not
    // one cut off at 160. The odd cast discards the result of write without a warning.
    if (n > 0)
        (void)!write(2, line, size_t(n));
}

// Records the exception and makes the faulting page readable and writable,
// so the instruction runs again and succeeds.
int32_t RecoveringFilter(const HostExceptionRecord* record, HostContext* context)
{
    ++gSeen.calls;
    // Copied by value, so the test can check the record and the registers after the filter has
    // returned.
    gSeen.record = *record;
    gSeen.context = *context;
    uint32_t old;
    // The code is tested first, so another kind of exception leaves the page's protection alone
    // and is passed on.
    if (record->code != HOST_EXCEPTION_ACCESS_VIOLATION ||
        !HostVirtualProtect(gFixPage, HostPageSize(), HOST_PAGE_READWRITE, &old))
        return HOST_EXCEPTION_CONTINUE_SEARCH;
    // rip is unchanged, so the faulting instruction itself runs again, this time on an accessible
    // page.
    return HOST_EXCEPTION_CONTINUE_EXECUTION;
}

// Asks for the process to be ended; the death tests expect exit code 1 from this answer.
int32_t ReportingFilter(const HostExceptionRecord* record, HostContext*)
{
    Report(record);
    return HOST_EXCEPTION_EXECUTE_HANDLER;
}

// Declines the exception after reporting it, which leaves the original signal to end the process.
int32_t SearchingFilter(const HostExceptionRecord* record, HostContext*)
{
    Report(record);
    return HOST_EXCEPTION_CONTINUE_SEARCH;
}

int32_t BreakpointFilter(const HostExceptionRecord* record, HostContext* context)
{
    ++gSeen.calls;
    gSeen.record = *record;
    // Saved before rip is moved below, so the test still finds the address of the int3 here.
    gSeen.context = *context;
    if (record->code != HOST_EXCEPTION_BREAKPOINT)
        return HOST_EXCEPTION_CONTINUE_SEARCH;
    // An int3 is one byte long, so adding 1 gives the next instruction. Without it the same
    // breakpoint would be hit again on resuming.
    context->rip += 1;   // step over the int3, as the client's filter does
    return HOST_EXCEPTION_CONTINUE_EXECUTION;
}

// Gives a test one fresh, writable page to protect as it likes, and makes sure no filter outlives
// the test.
class HostFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&gSeen, 0, sizeof gSeen);
        page = static_cast<char*>(HostVirtualAlloc(nullptr, HostPageSize(), HOST_MEM_RESERVE | HOST_MEM_COMMIT,
                                                   HOST_PAGE_READWRITE));
        ASSERT_NE(page, nullptr);
        gFixPage = page;
    }
    void TearDown() override
    {
        // The filter is process-wide. Later tests expect nullptr as the previous filter on their
        // first install, so it has to be taken out here.
        HostSetUnhandledExceptionFilter(nullptr);
        HostVirtualFree(page, 0, HOST_MEM_RELEASE);
    }
    char* page = nullptr;
};

// Kept out of line so that the faulting address belongs to a function of this name, which the
// symbol check looks for. The volatile pointer keeps the load from being dropped.
[[gnu::noinline]] int ReadAt(volatile char* p)
{
    return *p;
}

// A read of address 0 in machine code: in C++ it would be undefined, and the
// sanitizer would report it before the processor could.
[[gnu::noinline]] int ReadNull()
{
    int v;
    __asm__ volatile("movl (%1), %0" : "=r"(v) : "r"(uintptr_t(0)) : "memory");
    return v;
}

[[gnu::noinline]] int DivideByZero()
{
    int quotient = 10;
    const int zero = 0;
    // cltd extends the sign of eax into edx, so idivl divides the 64-bit value 10 by a register
    // holding 0 and the processor traps. The instruction uses edx for the remainder, hence the
    // clobber.
    __asm__ volatile("cltd\n\tidivl %1" : "+a"(quotient) : "r"(zero) : "rdx", "cc");
    return quotient;
}

// The volatile store takes place even though nothing may read the byte afterwards.
[[gnu::noinline]] void WriteAt(volatile char* p, char v)
{
    *p = v;
}

} // namespace

TEST_F(HostFilter, ReadOfANoAccessPageIsAnAccessViolationReadWithItsAddress)
{
    uint32_t old;
    ASSERT_TRUE(HostVirtualProtect(page, HostPageSize(), HOST_PAGE_NOACCESS, &old));
    EXPECT_EQ(HostSetUnhandledExceptionFilter(RecoveringFilter), nullptr);
    // Newly committed memory reads as zero, so 0 is what the repeated load returns once the filter
    // has opened the page.
    EXPECT_EQ(ReadAt(page + 123), 0);
    // Exactly one call means the retry succeeded; a second fault would have made it 2.
    ASSERT_EQ(gSeen.calls, 1);
    EXPECT_EQ(gSeen.record.code, HOST_EXCEPTION_ACCESS_VIOLATION);
    EXPECT_EQ(gSeen.record.numberParameters, 2u);
    EXPECT_EQ(gSeen.record.information[0], 0u);   // read
    // The exact byte is expected, offset 123, and not the start of the page.
    EXPECT_EQ(gSeen.record.information[1], reinterpret_cast<uintptr_t>(page + 123));
    EXPECT_EQ(reinterpret_cast<uint64_t>(gSeen.record.address), gSeen.context.rip);
    char symbol[256];
    ASSERT_TRUE(HostSymbolFromAddress(gSeen.context.rip, symbol, sizeof symbol));
    EXPECT_NE(std::strstr(symbol, "ReadAt"), nullptr) << symbol;
}

TEST_F(HostFilter, WriteToAReadOnlyPageIsAnAccessViolationWrite)
{
    uint32_t old;
    ASSERT_TRUE(HostVirtualProtect(page, HostPageSize(), HOST_PAGE_READONLY, &old));
    HostSetUnhandledExceptionFilter(RecoveringFilter);
    WriteAt(page + 7, 42);
    ASSERT_EQ(gSeen.calls, 1);
    EXPECT_EQ(gSeen.record.code, HOST_EXCEPTION_ACCESS_VIOLATION);
    EXPECT_EQ(gSeen.record.information[0], 1u);   // write
    EXPECT_EQ(gSeen.record.information[1], reinterpret_cast<uintptr_t>(page + 7));
    EXPECT_EQ(page[7], 42);   // the write ran again after the filter fixed the page
}

TEST_F(HostFilter, FaultsInOtherThreadsReachTheFilterToo)
{
    uint32_t old;
    ASSERT_TRUE(HostVirtualProtect(page, HostPageSize(), HOST_PAGE_NOACCESS, &old));
    HostSetUnhandledExceptionFilter(RecoveringFilter);
    char* target = page + 9;
    // The thread gets the address of this lambda, which in turn refers to target, so both must
    // live until JoinThread returns.
    auto body = [&]() -> uint32_t {
        WriteAt(target, 5);
        return 0;
    };
    JoinThread(StartThread(&body));
    ASSERT_EQ(gSeen.calls, 1);
    EXPECT_EQ(gSeen.record.information[0], 1u);
    EXPECT_EQ(gSeen.record.information[1], reinterpret_cast<uintptr_t>(target));
    EXPECT_EQ(page[9], 5);
}

namespace {

// Faults on pages right above the calling thread's stack and right below
// its guard region, where they are free; counts the pages tried and checks
// each fault was reported as an access violation.
struct BesideProbe {
    // Counts the pages that could be mapped; violations must end up equal to it.
    int tried = 0;
    int violations = 0;
};

void ProbeBesideOwnStack(BesideProbe* probe)
{
    pthread_attr_t attr;
    // Fills attr with the real bounds of the running thread, including one not started by this
    // test. It has to be destroyed after the values are read.
    pthread_getattr_np(pthread_self(), &attr);
    void* low;
    size_t size, guard;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    const uintptr_t granule = 64 * 1024;
    const uintptr_t page = HostPageSize();
    // Moves below the guard region. With no guard, one page is left out in its place.
    const uintptr_t bottom = reinterpret_cast<uintptr_t>(low) - (guard ? guard : page);
    // Rounds the top of the stack up and the bottom down to the granule. With low 0x10011000, size
    // 0x40000, and guard and page 0x1000, above is 0x10060000, bottom is 0x10010000 and below is
    // 0x10000000.
    const uintptr_t above = (reinterpret_cast<uintptr_t>(low) + size + granule - 1) & ~(granule - 1);
    const uintptr_t below = (bottom - page) & ~(granule - 1);
    for (uintptr_t at : {above, below}) {
        char* p = static_cast<char*>(HostVirtualAlloc(reinterpret_cast<void*>(at), page,
                                                      HOST_MEM_RESERVE | HOST_MEM_COMMIT, HOST_PAGE_NOACCESS));
        if (!p)
            continue;   // taken by something else: nothing to try there
        ++probe->tried;
        // Must be set before the write: the filter opens this page, and with the wrong one the
        // write would fault over and over.
        gFixPage = p;
        // The call count runs on across probes, so each one is judged by its own increase of 1.
        const int before = gSeen.calls;
        // Touches the byte nearest the stack: the last one of the lower page, the first one of the
        // upper page.
        WriteAt(p + (at == below ? page - 1 : 0), 1);
        if (gSeen.calls == before + 1 && gSeen.record.code == HOST_EXCEPTION_ACCESS_VIOLATION)
            ++probe->violations;
        HostVirtualFree(p, 0, HOST_MEM_RELEASE);
    }
}

} // namespace

TEST_F(HostFilter, FaultsOnPagesBesideAThreadsStackAreAccessViolations)
{
    // A fault in other memory that happens to lie next to a stack, from a
    // thread whose stack pointer is far from it, is not a stack overflow.
    HostSetUnhandledExceptionFilter(RecoveringFilter);
    BesideProbe inThread;
    auto body = [&]() -> uint32_t {
        ProbeBesideOwnStack(&inThread);
        return 0;
    };
    JoinThread(StartThread(&body));
    // Also holds when no page could be tried, which is why the test is skipped at the end if both
    // counts are 0.
    EXPECT_EQ(inThread.violations, inThread.tried);
    BesideProbe onMain;
    ProbeBesideOwnStack(&onMain);
    EXPECT_EQ(onMain.violations, onMain.tried);
    if (inThread.tried + onMain.tried == 0)
        GTEST_SKIP() << "no free page beside a stack";
}

TEST_F(HostFilter, BreakpointContinuesAfterTheFilterStepsOverIt)
{
    HostSetUnhandledExceptionFilter(BreakpointFilter);
    volatile int after = 0;
    __asm__ volatile("int3");
    after = 1;
    ASSERT_EQ(gSeen.calls, 1);
    EXPECT_EQ(gSeen.record.code, HOST_EXCEPTION_BREAKPOINT);
    // Reported on the int3 itself, as Windows reports it.
    EXPECT_EQ(reinterpret_cast<uint64_t>(gSeen.record.address), gSeen.context.rip);
    // The processor leaves rip one past an int3, so finding the opcode 0xCC here shows that the
    // reported rip was set back onto it.
    EXPECT_EQ(*reinterpret_cast<const uint8_t*>(gSeen.context.rip), 0xCC);
    EXPECT_EQ(after, 1);
}

TEST_F(HostFilter, ContinueExecutionAppliesChangedRegisters)
{
    // The filter moves rip past a faulting 3-byte load and sets rax.
    HostSetUnhandledExceptionFilter([](const HostExceptionRecord* record, HostContext* context) -> int32_t {
        ++gSeen.calls;
        gSeen.record = *record;
        context->rax = 0x1234;
        context->rip += 3;   // movq (%rdx), %rax
        return HOST_EXCEPTION_CONTINUE_EXECUTION;
    });
    uint64_t result = 0;
    // Clearing eax first means 0x1234 can come from nowhere but the filter's change. The load from
    // address 8 faults and is skipped, so it leaves rax alone.
    __asm__ volatile("xorl %%eax, %%eax\n\tmovq (%%rdx), %%rax" : "=a"(result) : "d"(8) : "memory");
    EXPECT_EQ(gSeen.calls, 1);
    EXPECT_EQ(gSeen.record.information[1], 8u);
    EXPECT_EQ(result, 0x1234u);
}

TEST_F(HostFilter, UninstallingReturnsThePreviousFilter)
{
    // Each install hands back the filter it replaced, so three calls check the whole chain from
    // empty to empty.
    EXPECT_EQ(HostSetUnhandledExceptionFilter(ReportingFilter), nullptr);
    EXPECT_EQ(HostSetUnhandledExceptionFilter(SearchingFilter), &ReportingFilter);
    EXPECT_EQ(HostSetUnhandledExceptionFilter(nullptr), &SearchingFilter);
}

// For tests that end the process. EXPECT_EXIT runs its block in a child, so the filter installed
// there does not reach the parent, which checks how the child ended and what it wrote to stderr.
class HostFilterDeathTest : public HostFilter {
protected:
    void SetUp() override
    {
        // Re-run the test alone in a fresh process: threads of the parent
        // cannot disturb the child.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        HostFilter::SetUp();
    }
};

TEST_F(HostFilterDeathTest, ExecuteHandlerEndsTheProcessWithCode1)
{
    // access=0 stands for a read. The pattern is a regular expression, so the parentheses of the C
    // library's text for a null pointer are escaped.
    EXPECT_EXIT(
        {
            HostSetUnhandledExceptionFilter(ReportingFilter);
            ReadNull();
        },
        ::testing::ExitedWithCode(1), "filter: code=c0000005 params=2 access=0 address=\\(nil\\)");
}

TEST_F(HostFilterDeathTest, ContinueSearchLetsTheSignalEndTheProcess)
{
    // Address 16 prints as 0x10, and access=1 marks a write. Both the text and the signal are
    // checked: the filter ran, and the fault still killed the process.
    EXPECT_EXIT(
        {
            HostSetUnhandledExceptionFilter(SearchingFilter);
            WriteAt(reinterpret_cast<volatile char*>(16), 1);
        },
        ::testing::KilledBySignal(SIGSEGV), "filter: code=c0000005 params=2 access=1 address=0x10");
}

TEST_F(HostFilterDeathTest, IntegerDivisionByZero)
{
    EXPECT_EXIT(
        {
            HostSetUnhandledExceptionFilter(ReportingFilter);
            DivideByZero();
        },
        ::testing::ExitedWithCode(1), "filter: code=c0000094");
}

TEST_F(HostFilterDeathTest, IllegalInstruction)
{
    EXPECT_EXIT(
        {
            HostSetUnhandledExceptionFilter(ReportingFilter);
            __asm__ volatile("ud2");
        },
        ::testing::ExitedWithCode(1), "filter: code=c000001d");
}

namespace {

// Volatile, so the compiler cannot assume the recursion stops or runs forever. At 256 bytes or
// more per call, INT_MAX calls would need about 512 GiB, so the stack ends first.
volatile int gRecursionLimit = INT_MAX;

[[gnu::noinline]] int Recurse(int depth)
{
    volatile char frame[256];
    frame[0] = char(depth);
    if (depth >= gRecursionLimit)
        return frame[0];
    // Adding to the result after the call keeps this from being turned into a loop that uses no
    // stack.
    return Recurse(depth + 1) + frame[depth & 1];
}

} // namespace

TEST_F(HostFilterDeathTest, StackOverflowInAThreadIsReportedAsSuch)
{
    // With 256 KiB of stack and at least 256 bytes per call, the overflow comes within about 1024
    // calls. The wait keeps the block from finishing before the thread gets there.
    EXPECT_EXIT(
        {
            HostSetUnhandledExceptionFilter(ReportingFilter);
            HHostObject t = HostThreadCreate([](void*) -> uint32_t { return uint32_t(Recurse(0)); }, nullptr,
                                             256 * 1024, HOST_STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
            HostWaitForSingle(t, HOST_INFINITE);
        },
        ::testing::ExitedWithCode(1), "filter: code=c00000fd");
}

TEST_F(HostFilterDeathTest, StackOverflowOnTheInstallingThread)
{
    // This thread was not made by HostThreadCreate, so the report cannot depend on anything set up
    // when a thread is created.
    EXPECT_EXIT(
        {
            HostSetUnhandledExceptionFilter(ReportingFilter);
            Recurse(0);
        },
        ::testing::ExitedWithCode(1), "filter: code=c00000fd");
}

// ---- Register capture and stack walk -------------------------------------------------

TEST(HostContext, CaptureGivesTheCallersStackAndInstructionPointers)
{
    volatile int local = 0;
    HostContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    HostCaptureContext(&ctx);
    const uintptr_t at = reinterpret_cast<uintptr_t>(&local);
    EXPECT_LE(ctx.rsp, at);
    // Ties rsp to this very frame. If rsp were above the local, the unsigned difference would wrap
    // to a huge value and fail here as well.
    EXPECT_LT(at - ctx.rsp, 16u * 1024);
    EXPECT_EQ(ctx.rsp % 8, 0u);
    char symbol[512];
    ASSERT_TRUE(HostSymbolFromAddress(ctx.rip, symbol, sizeof symbol));
    // The test framework builds the name of the body's class from the test name, so the symbol
    // contains it.
    EXPECT_NE(std::strstr(symbol, "CaptureGivesTheCallersStackAndInstructionPointers"), nullptr) << symbol;
    EXPECT_NE(ctx.cs, 0);
    EXPECT_NE(ctx.rbp, 0u);
    (void)local;
}

namespace {

uint32_t gFrames = 0;
HostStackFrame gWalk[32];

[[gnu::noinline]] void WalkLevel3()
{
    HostContext ctx;
    HostCaptureContext(&ctx);
    gFrames = HostStackWalk(&ctx, gWalk, 32);
    // Work after the call keeps it from becoming a tail call, which would remove this frame from
    // the chain. The two callers below need the same.
    __asm__ volatile("" ::: "memory");
}

[[gnu::noinline]] void WalkLevel2()
{
    WalkLevel3();
    __asm__ volatile("" ::: "memory");
}

[[gnu::noinline]] void WalkLevel1()
{
    WalkLevel2();
    __asm__ volatile("" ::: "memory");
}

} // namespace

TEST(HostContext, StackWalkFollowsFramePointersThroughTheCallers)
{
    WalkLevel1();
    ASSERT_GE(gFrames, 4u);
    // Innermost first, the order in which the walk stores its frames.
    const char* expected[] = {"WalkLevel3", "WalkLevel2", "WalkLevel1", "StackWalkFollowsFramePointers"};
    for (uint32_t i = 0; i < 4; ++i) {
        char symbol[512];
        ASSERT_TRUE(HostSymbolFromAddress(gWalk[i].pc, symbol, sizeof symbol)) << i;
        EXPECT_NE(std::strstr(symbol, expected[i]), nullptr) << i << ": " << symbol;
        // Four frames are guaranteed, so for i = 3 the next entry may not exist.
        if (i + 1 < gFrames) {
            EXPECT_EQ(gWalk[i].ret, gWalk[i + 1].pc);
            // The stack grows downwards, so a caller's frame lies at a higher address.
            EXPECT_GT(gWalk[i + 1].frame, gWalk[i].frame);
        }
    }
}

TEST(HostContext, StackWalkStopsAtAnUnreadableFrame)
{
    HostContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.rip = 0x1000;
    ctx.rbp = 0x10;   // unreadable
    HostStackFrame frames[4];
    // Even the first frame needs the values stored at rbp, so nothing is counted although rip is
    // set.
    EXPECT_EQ(HostStackWalk(&ctx, frames, 4), 0u);
}

TEST(HostContext, SymbolOfAnUnknownAddressIsRefused)
{
    char symbol[256];
    EXPECT_FALSE(HostSymbolFromAddress(0x10, symbol, sizeof symbol));
    // One byte into the function, so the text must carry both its name and the offset.
    ASSERT_TRUE(HostSymbolFromAddress(reinterpret_cast<uint64_t>(&HostStackWalk) + 1, symbol, sizeof symbol));
    EXPECT_NE(std::strstr(symbol, "HostStackWalk"), nullptr) << symbol;
    EXPECT_NE(std::strstr(symbol, "+0x1"), nullptr) << symbol;
}
