// Helpers shared by the tests of the library's core folders.
#pragma once

#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/Error/ExeError.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Host/HostClock.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"
#include "TestSupport/KvWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace coretest {

// Death tests run in a freshly started copy of the test program, so the
// child does not inherit the parent's threads or the library's state. (Set
// from a test environment: GoogleTest's flags are not built yet while static
// objects are.)
class ThreadsafeDeathTests : public ::testing::Environment {
public:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
inline ::testing::Environment* const s_threadsafeDeathTests =
    ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

// Polls condition every millisecond until it holds (true) or the tests' wait
// limit (kvtest::kWaitMs of real time) has passed (false): for results that
// other threads deliver.
template <class F>
bool Eventually(F condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::string ToUtf8(const char16_t* text)
{
    std::string out(StrUtf8Length(text), '\0');
    out.resize(StrToUtf8(out.data(), out.size(), text));
    return out;
}

// The id of the listed thread with that name (UTF-8), 0 when there is none.
inline uint32_t ThreadIdByName(const std::string& name)
{
    constexpr uint32_t kMax = 256;
    std::vector<uint32_t> ids(kMax);
    std::vector<char16_t> names(kMax * (THREAD_NAME_CHARS + 1));
    const uint32_t count = ThreadListSnapshot(ids.data(), names.data(), THREAD_NAME_CHARS + 1, kMax);
    for (uint32_t i = 0; i < count; ++i) {
        if (ToUtf8(&names[i * (THREAD_NAME_CHARS + 1)]) == name)
            return ids[i];
    }
    return 0;
}

// Waits until the named thread is in a wait with a time-out on the Host
// clock, so that a move of the manual clock counts against that wait.
// Returns the thread's id, 0 when it did not come to such a wait.
inline uint32_t AwaitClockWait(const std::string& threadName)
{
    uint32_t id = 0;
    if (!Eventually([&] { return (id = ThreadIdByName(threadName)) != 0; }))
        return 0;
    return HostClockAwaitPendingWaits(id, 1, kvtest::kWaitMs) ? id : 0;
}

// Moves the manual clock once the "StsTimer" thread, when it runs, waits.
// That thread reads the clock and then waits for the time left to the next
// timer: a move of the clock in between would make its wait longer by the
// move (and a frozen clock would never end it). Once it waits, every timer
// armed before has been seen, and the move counts against its wait.
inline void AdvanceTimerClock(uint64_t ms)
{
    const uint32_t thread = ThreadIdByName("StsTimer");
    if (thread != 0) {
        EXPECT_TRUE(HostThreadAwaitWaiting(thread, kvtest::kWaitMs)) << "the timer thread did not come to its wait";
    }
    HostClockAdvance(ms);
}

// The name the calling thread was given (UTF-8).
inline std::string CurrentThreadName()
{
    char16_t name[THREAD_NAME_CHARS + 1];
    ThreadGetName(HostThreadGetCurrentId(), name, THREAD_NAME_CHARS + 1);
    return ToUtf8(name);
}

// Points the library's executable folder (reports, leak logs) at a fresh
// folder of the running test, and removes any earlier report there. The
// folder is named after the test and the test process, so a death test's
// child, which runs the test body again, writes where its parent looks (and
// keeps what earlier children of the same test wrote), while other test
// programs running the same test at the same time use folders of their own.
class ScopedReportFolder {
public:
    ScopedReportFolder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
        m_owner = !child;
        m_folder = std::filesystem::path(::testing::TempDir()) / "lanthorn-core-tests" /
                   (std::string(info->test_suite_name()) + "." + info->name() + "-" +
                    std::to_string(child ? getppid() : getpid()));
        std::filesystem::create_directories(m_folder);
        if (m_owner) {
            std::filesystem::remove(ReportPath());
            std::filesystem::remove(m_folder / "MemLeak.log");
        }
        CoreSetExeFolder(m_folder.c_str());
    }
    ~ScopedReportFolder()
    {
        CoreSetExeFolder(nullptr);
        std::error_code ignored;
        if (m_owner)
            std::filesystem::remove_all(m_folder, ignored);
    }

    std::filesystem::path Folder() const { return m_folder; }
    std::filesystem::path ReportPath() const { return m_folder / "Veyranth.log"; }
    std::string Report() const { return ReadFile(ReportPath()); }

    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path m_folder;
    bool m_owner = false;   // the test's own process (not a death test's child)
};

// Collects every log line (as UTF-8 with its severity) while it lives.
class LogCapture {
public:
    struct Line {
        int severity;
        std::string text;
    };

    LogCapture()
    {
        std::lock_guard<std::mutex> guard(Lock());
        Lines().clear();
        CoreLogSetSink(0, &Sink);
    }
    ~LogCapture() { CoreLogSetSink(0, nullptr); }

    std::vector<Line> Take()
    {
        std::lock_guard<std::mutex> guard(Lock());
        std::vector<Line> lines;
        lines.swap(Lines());
        return lines;
    }
    // Whether a line with this severity and text was logged.
    bool Has(int severity, const std::string& text)
    {
        std::lock_guard<std::mutex> guard(Lock());
        for (const Line& line : Lines()) {
            if (line.severity == severity && line.text == text)
                return true;
        }
        return false;
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<Line>& Lines()
    {
        static std::vector<Line> lines;
        return lines;
    }
    static void Sink(int severity, const char16_t* line)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Lines().push_back({severity, ToUtf8(line)});
    }
};

// Splits text at "\r\n"; the text after the last one (often empty) is the last item.
inline std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

inline bool AllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The line number of the first "File: <file>(<line>)" line of a report, or -1.
inline int ReportFileLine(const std::string& report, const std::string& file)
{
    for (const std::string& line : SplitCrLf(report)) {
        const std::string prefix = "File: " + file + "(";
        if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + 1 && line.back() == ')') {
            const std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - 1);
            if (AllDigits(digits))
                return std::stoi(digits);
        }
    }
    return -1;
}

// A sink for death tests: writes "<severity>:<line>" to standard error,
// where the death test's pattern can see it.
inline void StderrSink(int severity, const char16_t* line)
{
    std::fprintf(stderr, "%d:%s\n", severity, ToUtf8(line).c_str());
    std::fflush(stderr);
}

// Ends a death test's child: exit code 0 when every check held, else 2 with
// the failed check on standard error. For checks that must run in a fresh
// process (irreversible state such as a shut-down platform).
#define CORE_CHILD_CHECK(cond)                                                   \
    do {                                                                         \
        if (!(cond)) {                                                           \
            std::fprintf(stderr, "child check failed: %s (line %d)\n", #cond, __LINE__); \
            std::fflush(stderr);                                                 \
            std::_Exit(2);                                                       \
        }                                                                        \
    } while (false)

} // namespace coretest

// Expects the statements to end the process with the fatal report
// "Fatal error (0): <text>" (the report is read from a private folder).
#define CORE_EXPECT_ASSERTS(text, ...)                                                                   \
    do {                                                                                                 \
        coretest::ScopedReportFolder reports;                                                            \
        EXPECT_EXIT({ __VA_ARGS__; }, ::testing::ExitedWithCode(1), "");                                 \
        EXPECT_NE(reports.Report().find(std::string("Fatal error (0): ") + (text) + "\r\n"), std::string::npos) \
            << reports.Report();                                                                         \
    } while (false)
