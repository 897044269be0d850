// Crash reports: assertion and fault reports written by a child process
// (death tests) and read back by the parent from "Veyranth.log" in the
// application folder, and the deadlock check, which returns.
#include "Base/rtl/Ed.h"

#include "Base/platform/ExeThread.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Every crash report of this test program goes to a fresh temporary
// application folder, removed when the tests end.
class AppFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("kv-ed-tests-" + std::to_string(random()));
        const std::u16string wide = (folder_ / "app").u16string();
        ExeSetAppFolder(wide.c_str());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

private:
    fs::path folder_;
};

::testing::Environment* const gAppFolder = ::testing::AddGlobalTestEnvironment(new AppFolderEnvironment);

std::string ReportPath()
{
    char16_t folder[EXE_APP_FOLDER_CHARS];
    ExeGetAppFolder(folder, EXE_APP_FOLDER_CHARS);
    char narrow[EXE_APP_FOLDER_CHARS * 3];
    OsStrToNarrow(narrow, folder, sizeof narrow, OS_CP_UTF8);
    return std::string(narrow) + "/Veyranth.log";
}

std::string ReadReport()
{
    std::ifstream in(ReportPath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of one "*--> title <--*" section, up to the next section.
std::string SectionText(const std::string& report, const std::string& title)
{
    const std::string head = "*--> " + title + " <--*\r\n";
    const size_t start = report.find(head);
    if (start == std::string::npos)
        return "<missing>";
    const size_t body = start + head.size();
    const size_t end = report.find("*--> ", body);
    return report.substr(body, end == std::string::npos ? std::string::npos : end - body);
}

bool EveryLineEndsInCrLf(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    }
    return !text.empty() && text.back() == '\n';
}

// A child that a sanitizer stopped also exits with code 1: the death tests
// check that none did.
::testing::Matcher<const std::string&> NoSanitizerReport()
{
    return ::testing::Not(::testing::HasSubstr("Sanitizer"));
}

// Whether the report holds a register memory line ("rsi+16 <address>  <words>").
bool HasRegisterMemory(const std::string& report)
{
    return ::testing::Value(report,
        ::testing::ContainsRegex("\r\nr(ax|bx|cx|dx|si|di)([-+][0-9]{2}| \\+0) [0-9A-F]{16}  [0-9a-f]{8} "));
}

class EdReportTest : public ::testing::Test {
protected:
    // The child writes its report into this process's application folder,
    // whose name is random: it is forked, not started anew.
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "fast");
        fs::remove(ReportPath());
    }
};

TEST_F(EdReportTest, OversizedAllocationWritesAssertionReportAndExitsWithOne)
{
    EXPECT_EXIT(
        {
            LogReader* reader = LogReaderOpen(0);
            LogMsg(LOG_LEVEL_ERROR, "first line\nwith a bare line feed");
            LogMsgW(LOG_LEVEL_WARNING, u"wide %s", u"caf\u00e9");
            MemAlloc(0x7FFFFFFF, 0, __FILE_NAME__, __LINE__);
            LogReaderClose(reader);
        },
        ::testing::ExitedWithCode(1), NoSanitizerReport());
    const std::string report = ReadReport();
    ASSERT_FALSE(report.empty()) << "no report in " << ReportPath();
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nAssertion: ", 0), 0u) << report.substr(0, 200);
    // The failure line names the failed check and Mem's real file.
    EXPECT_NE(report.find("Assertion: " ), std::string::npos);
    EXPECT_NE(report.find("MEM_MAX_ALLOC"), std::string::npos) << report.substr(0, 200);
    EXPECT_NE(report.find("\r\nMem.cpp("), std::string::npos);
    EXPECT_NE(report.find("App: Kv.exe\r\nProgramId: 1\r\nBuild: 36202\r\nWhen: "), std::string::npos);
    EXPECT_NE(report.find("\r\nFlags: 0\r\n\r\n*--> System <--*\r\nName: "), std::string::npos);
    // The sections in their order.
    size_t at = 0;
    for (const char* title : {"Crash <--*", "System <--*", "Thread 0x", "Code <--*", "Trace <--*", "Stack <--*",
                              "LogQueue <--*"}) {
        const size_t found = report.find(title, at);
        ASSERT_NE(found, std::string::npos) << title;
        at = found;
    }
    EXPECT_TRUE(HasRegisterMemory(report));
    EXPECT_EQ(SectionText(report, "LogQueue"),
              "(2) first line with a bare line feed\r\n(1) wide caf\xc3\xa9\r\n\r\n");
    EXPECT_TRUE(EveryLineEndsInCrLf(report));
}

TEST_F(EdReportTest, NullSourceFileReportsEdError)
{
    EXPECT_EXIT(EdAssert("x > 0", nullptr, 77), ::testing::ExitedWithCode(1), NoSanitizerReport());
    EXPECT_EQ(ReadReport().rfind("*--> Crash <--*\r\nAssertion: x > 0\r\nEdError(77)\r\nApp: Kv.exe\r\n", 0), 0u);
}

TEST_F(EdReportTest, AssertionReportShowsTheCallSite)
{
    // The Code section starts 32 bytes before the call site inside this
    // test body; its trace's first frame is the caller, not EdAssert.
    EXPECT_EXIT(ED_FAIL("call site"), ::testing::ExitedWithCode(1), NoSanitizerReport());
    const std::string report = ReadReport();
    const std::string trace = SectionText(report, "Trace");
    ASSERT_NE(trace, "<missing>");
    EXPECT_EQ(trace.find("EdAssert"), std::string::npos) << trace;
    EXPECT_NE(SectionText(report, "Code").find("  "), std::string::npos);
}

TEST_F(EdReportTest, LogQueueSkipsRepeatsOfTheLastFourAndEmptyLines)
{
    EXPECT_EXIT(
        {
            LogReader* reader = LogReaderOpen(0);
            // Three equal lines, then four others, then the first again (five
            // back: written), then one three back (skipped), then empty ones.
            for (const char* text : {"same", "same", "same", "b", "c", "d", "e", "same", "c", "", ""})
                LogMsg(LOG_LEVEL_CRITICAL, "%s", text);
            LogMsg(LOG_LEVEL_INFO, "last");
            ED_FAIL("queue");
            LogReaderClose(reader);
        },
        ::testing::ExitedWithCode(1), NoSanitizerReport());
    EXPECT_EQ(SectionText(ReadReport(), "LogQueue"),
              "(3) same\r\n(3) b\r\n(3) c\r\n(3) d\r\n(3) e\r\n(3) same\r\n(0) last\r\n\r\n");
}

TEST_F(EdReportTest, ExtraSectionsAndDialogHookAndFlag)
{
    EXPECT_EXIT(
        {
            EdSetAppFlag(1);
            EdReportSection("Device", "line one\nline two");
            EdSetCrashDialogHook([](const char* exe, const char* kind, const char* file, int line, uint32_t size,
                                    char* report) {
                std::fprintf(stderr, "dialog %s %s %s %d %u %d\n", exe, kind, file, line, size,
                             StrStr(report, "Assertion: hooked") != nullptr);
            });
            EdAssert("hooked", "Place", 12);
        },
        ::testing::ExitedWithCode(1), "dialog base_rtl_tests Assertion Place 12 524288 1");
    const std::string report = ReadReport();
    EXPECT_NE(report.find("\r\nFlags: 0x1\r\n"), std::string::npos);
    // The extra sections close the report; a bare line feed becomes a blank.
    const std::string tail = "*--> Device <--*\r\nline one line two\r\n";
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    EXPECT_TRUE(EveryLineEndsInCrLf(report));
}

TEST_F(EdReportTest, ReportIsCutAtItsBufferSize)
{
    EXPECT_EXIT(
        {
            LogReader* reader = LogReaderOpen(0);
            const std::string filler(1000, 'f');
            for (int i = 0; i < 700; ++i)   // about 700 KB of distinct lines
                LogMsg(LOG_LEVEL_WARNING, "%d %s", i, filler.c_str());
            ED_FAIL("full");
            LogReaderClose(reader);
        },
        ::testing::ExitedWithCode(1), NoSanitizerReport());
    const std::string report = ReadReport();
    // The text keeps one byte for its terminator.
    EXPECT_EQ(report.size(), size_t(ED_REPORT_TEXT_SIZE - 1));
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nAssertion: full\r\n", 0), 0u);
}

// The report holds stack bytes (a secret of the failing thread may be among
// them): its file is private to the user, and a planted link is refused.
TEST_F(EdReportTest, ReportFileIsPrivateAndNeverFollowsALink)
{
    EXPECT_EXIT(
        {
            volatile char secret[32];
            const char text[] = "SECRET-on-the-stack-4711";
            for (size_t i = 0; i < sizeof text; ++i)
                secret[i] = text[i];
            EdAssert(const_cast<const char*>(secret), "Secret", 1);
        },
        ::testing::ExitedWithCode(1), NoSanitizerReport());
    ASSERT_TRUE(fs::exists(ReportPath()));
    EXPECT_EQ(fs::status(ReportPath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // An older report readable by others becomes private at the next one.
    fs::permissions(ReportPath(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
    EXPECT_EXIT(EdAssert("again", "Secret", 2), ::testing::ExitedWithCode(1), NoSanitizerReport());
    EXPECT_EQ(fs::status(ReportPath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // The report's name planted as a link: the target stays as it was and
    // the refusal is on standard error.
    fs::remove(ReportPath());
    const fs::path target = fs::path(ReportPath()).parent_path() / "target.txt";
    std::ofstream(target) << "precious";
    fs::create_symlink(target, ReportPath());
    EXPECT_EXIT(EdAssert("linked", "Secret", 3), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("Report not written: " + ReportPath() + " is a symbolic link"));
    std::ifstream in(target);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "precious");
    fs::remove(ReportPath());
    fs::remove(target);
}

TEST_F(EdReportTest, ReportsAreAppended)
{
    EXPECT_EXIT(EdAssert("one", "A", 1), ::testing::ExitedWithCode(1), NoSanitizerReport());
    EXPECT_EXIT(EdAssert("two", "B", 2), ::testing::ExitedWithCode(1), NoSanitizerReport());
    const std::string report = ReadReport();
    const size_t first = report.find("Assertion: one\r\nA(1)");
    const size_t second = report.find("Assertion: two\r\nB(2)");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

#if defined(__SANITIZE_ADDRESS__)
// The exit after an assertion is not leak-checked, but the heap is checked
// at the assertion: a block nothing points to any more is still reported.
// (The block is lost on a thread that has ended, so no register or stack
// slot of a live thread still holds its address.)
TEST_F(EdReportTest, ALeakMadeBeforeTheAssertionIsStillReported)
{
    EXPECT_EXIT(
        {
            std::thread([] {
                static_cast<uint8_t*>(MEM_ALLOC(48, MEM_FLAG_ZERO))[0] = 1;
            }).join();
            EdAssert("after a leak", "Leaky", 5);
        },
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; },
        "LeakSanitizer: detected memory leaks");
    EXPECT_NE(ReadReport().find("Assertion: after a leak\r\nLeaky(5)"), std::string::npos);
}
#endif

// ---- Processor faults ------------------------------------------------------------------------

// The faulting accesses are written in assembly so that neither the
// compiler nor the undefined-behaviour checks replace them.
uint32_t ReadNull(void*)
{
    uint32_t value;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(uintptr_t(0)) : "memory");
    return value;
}

uint32_t WriteLowAddress(void*)
{
    asm volatile("movl $1, (%0)" : : "r"(uintptr_t(0x10)) : "memory");
    return 0;
}

// Recurses until the stack runs out; the buffer keeps every frame large and
// alive, so the compiler cannot turn the recursion into a loop.
volatile uint32_t gDepthLimit = 0xFFFFFFFFu;   // never reached

__attribute__((noinline)) uint32_t Recurse(uint32_t depth)
{
    volatile char buffer[256];
    buffer[0] = char(depth);
    if (depth == gDepthLimit)
        return 0;
    return Recurse(depth + 1) + buffer[0];
}

uint32_t OverflowStack(void*)
{
    return Recurse(0);
}

void RunThreadAndWait(HostThreadProc proc)
{
    HHostObject thread = HostThreadCreate(proc, nullptr, 0, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    HostWaitForSingle(thread, HOST_INFINITE);
    HostHandleClose(thread);
}

TEST_F(EdReportTest, ReadOfAddressZeroInAThread)
{
    EXPECT_EXIT(RunThreadAndWait(ReadNull), ::testing::ExitedWithCode(1), NoSanitizerReport());
    const std::string report = ReadReport();
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nException: c0000005 \r\n"
                           "Memory at address 00000000 could not be read\r\nApp: Kv.exe\r\n",
                           0),
              0u)
        << report.substr(0, 300);
    EXPECT_TRUE(HasRegisterMemory(report));
    EXPECT_NE(report.find("*--> Stack <--*\r\n"), std::string::npos);
    EXPECT_TRUE(EveryLineEndsInCrLf(report));
}

TEST_F(EdReportTest, WriteFaultSaysWritten)
{
    EXPECT_EXIT(RunThreadAndWait(WriteLowAddress), ::testing::ExitedWithCode(1), NoSanitizerReport());
    EXPECT_NE(ReadReport().find("Memory at address 00000010 could not be written\r\n"), std::string::npos);
}

TEST_F(EdReportTest, StackOverflowInAThreadIsReportedWithoutRegisterMemory)
{
    EXPECT_EXIT(RunThreadAndWait(OverflowStack), ::testing::ExitedWithCode(1), NoSanitizerReport());
    const std::string report = ReadReport();
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nException: c00000fd \r\nApp: Kv.exe\r\n", 0), 0u)
        << report.substr(0, 300);
    EXPECT_FALSE(HasRegisterMemory(report));
    EXPECT_NE(report.find("*--> LogQueue <--*\r\n"), std::string::npos);
}

TEST(EdFilterTest, BreakpointIsSteppedOver)
{
    volatile int after = 0;
    asm volatile("int3");
    after = 1;
    EXPECT_EQ(after, 1);
}

// ---- Deadlock check ----------------------------------------------------------------------------

struct Blocked {
    HHostObject release;
    volatile int32_t finished;
};

uint32_t WaitForRelease(void* param)
{
    auto* blocked = static_cast<Blocked*>(param);
    HostWaitForSingle(blocked->release, HOST_INFINITE);
    HostInterlockedIncrement(&blocked->finished);
    return 0;
}

// Two named threads wait on an event while the check runs; afterwards they
// must run to their end, so they were resumed. Runs in a child process that
// ends with 0 when the threads finished.
void DeadlockCheckOfTwoWaitingThreads()
{
    Blocked blocked {HostEventCreate(true, false), 0};
    List threads;
    ListSetLinkOffset(&threads, 0);
    ThreadRec recs[2] = {};
    const char16_t* names[2] = {u"Alpha", u"Beta"};
    for (int i = 0; i < 2; ++i) {
        ListLinkInit(&recs[i].link);
        recs[i].handle = HostThreadCreate(WaitForRelease, &blocked, 0, 0, nullptr);
        recs[i].id = int32_t(HostThreadGetId(recs[i].handle));
        StrCopyW(recs[i].name, names[i], THREAD_NAME_CHARS);
        ListLink(&threads, &recs[i], LIST_LINK_BEFORE, nullptr);
    }
    while (HostObjectWaiterCount(blocked.release) < 2)   // both reach their wait
        HostSleep(1);

    EdCheckDeadlock(&threads);

    HostEventSet(blocked.release);
    for (ThreadRec& rec : recs)
        HostWaitForSingle(rec.handle, 10000);
    ListUnlinkAll(&threads);
    std::fprintf(stderr, "finished %d\n", int(blocked.finished));
    std::_Exit(blocked.finished == 2 ? 0 : 3);
}

TEST_F(EdReportTest, DeadlockCheckDescribesEveryThreadAndReturns)
{
    EXPECT_EXIT(DeadlockCheckOfTwoWaitingThreads(), ::testing::ExitedWithCode(0), NoSanitizerReport());
    const std::string report = ReadReport();
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nCheck Deadlock\r\nApp: Kv.exe\r\n", 0), 0u) << report.substr(0, 200);
    for (const char* name : {"Alpha", "Beta"}) {
        EXPECT_THAT(report, ::testing::ContainsRegex(std::string("\\*--> ") + name + "Thread 0x[0-9a-f]+ <--\\*\r\nrax="))
            << name;
    }
    EXPECT_TRUE(HasRegisterMemory(report));
    EXPECT_EQ(report.find("LogQueue"), std::string::npos);
    EXPECT_TRUE(EveryLineEndsInCrLf(report));
}

TEST(EdDialogTextTest, TextsAreReplacedByIndexOnly)
{
    EXPECT_STREQ(EdGetDialogText(0), "&Send report to Veyranth");
    EXPECT_STREQ(EdGetDialogText(8), "Cancel send:%u");
    EdSetDialogText(9, "Details");
    EdSetDialogText(10, "ignored");
    EXPECT_STREQ(EdGetDialogText(9), "Details");
    EXPECT_STREQ(EdGetDialogText(10), "");
    EdSetDialogText(9, "Sho&w details >>");
}

} // namespace
