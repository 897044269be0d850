// Fatal errors: the report block, its file, and the exit code.
#include "Core/Platform/Windows/Exe/Error/ExeError.h"

#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Yields only the last part of the executable's path, extension included, because that is what the
// report's App line is compared with.
std::string ProgramName()
{
    char path[1024];
    EXPECT_TRUE(HostGetExecutablePath(path, sizeof(path)));
    return std::filesystem::path(path).filename().string();
}

// The assertion stands three lines below this constant (signature, brace, CORE_ASSERT), and the
// File check relies on that distance. A line added or removed between the two needs the same
// change to the 3.
constexpr int kAssertLine = __LINE__ + 3;
void FailAnAssertion()
{
    CORE_ASSERT(1 + 1 == 3);
}

// EXPECT_EXIT runs its statement in a child process, so nothing the child changes in memory
// reaches the test. The exit code and the report file are the evidence, which is why the report
// folder is set up first. The empty pattern accepts any error output.
TEST(FatalDeathTest, AssertionAppendsTheFiveLineBlockAndExitsWith1)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(FailAnAssertion(), ::testing::ExitedWithCode(1), "");
    const std::string report = reports.Report();
    const auto lines = coretest::SplitCrLf(report);
    // Five lines, each closed by CR LF, split into six pieces, the last one empty. The check must
    // stop the test on failure, since the pieces are indexed below.
    ASSERT_EQ(lines.size(), 6u) << report;
    EXPECT_EQ(lines[0], "App: " + ProgramName());
    EXPECT_EQ(lines[1], "Fatal error (0): 1 + 1 == 3");
    // "When: month/day/year hh:mm:ss", today's local date.
    int month = 0, day = 0, year = 0, hour = -1, minute = -1, second = -1;
    ASSERT_EQ(std::sscanf(lines[2].c_str(), "When: %d/%d/%d %2d:%2d:%2d", &month, &day, &year, &hour, &minute,
                          &second),
              6)
        << lines[2];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_mon counts from 0 and tm_year from 1900, so March 2024 is held as 2 and 124.
    EXPECT_EQ(month, local.tm_mon + 1);
    EXPECT_EQ(day, local.tm_mday);
    EXPECT_EQ(year, local.tm_year + 1900);
    EXPECT_TRUE(hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 61);
    // The scan above would also take 9:5:1, so the length proves the zero padding. The search
    // starts at 6, past the space in "When: ", and finds the one before the time; that space and
    // eight characters make 9. "When: 3/7/2024 09:05:01" has it at 14 and is 23 long.
    EXPECT_EQ(lines[2].size(), lines[2].find(' ', 6) + 9) << "time is hh:mm:ss";
    EXPECT_EQ(lines[3], "File: ExeErrorTests.cpp(" + std::to_string(kAssertLine) + ")");
    EXPECT_EQ(lines[4], "");   // no extra text
    EXPECT_EQ(lines[5], "");   // the block ends with its line end
}

// Each report comes from its own child process, so the second must extend a file that it did not
// create.
TEST(FatalDeathTest, ReportsAreAppended)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(CoreAssertFailed("first", "A.cpp", 1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CoreAssertFailed("second", "B.cpp", 2), ::testing::ExitedWithCode(1), "");
    const std::string report = reports.Report();
    const size_t first = report.find("Fatal error (0): first\r\n");
    const size_t second = report.find("Fatal error (0): second\r\n");
    ASSERT_NE(first, std::string::npos) << report;
    ASSERT_NE(second, std::string::npos) << report;
    EXPECT_LT(first, second);
    EXPECT_NE(report.find("File: A.cpp(1)\r\n"), std::string::npos);
    EXPECT_NE(report.find("File: B.cpp(2)\r\n"), std::string::npos);
}

TEST(FatalDeathTest, KindsTextsAndExtraText)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(CoreFatal(FATAL_KIND_FORMAT, "plain", nullptr, 77, "extra words"), ::testing::ExitedWithCode(1), "");
    std::string report = reports.Report();
    EXPECT_NE(report.find("Fatal error (3): plain\r\n"), std::string::npos) << report;
    // A null file stands for the fatal-error module itself.
    EXPECT_NE(report.find("File: ExeError.cpp(77)\r\nextra words\r\n"), std::string::npos) << report;

    // This report joins the earlier one in the same file, so its text and file name differ from
    // those already searched for.
    EXPECT_EXIT(CoreFatalFormat("Fmt.cpp", 5, "CreateWindow %#x", 0x57u), ::testing::ExitedWithCode(1), "");
    report = reports.Report();
    EXPECT_NE(report.find("Fatal error (3): CreateWindow 0x57\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("File: Fmt.cpp(5)\r\n"), std::string::npos) << report;
}

// The line end directly after the 255th character proves the cut: a 256th would break the match.
TEST(FatalDeathTest, FormattedTextIsCutAt255Characters)
{
    coretest::ScopedReportFolder reports;
    const std::string longText(600, 'w');
    EXPECT_EXIT(CoreFatalFormat("F.cpp", 1, "%s", longText.c_str()), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (3): " + std::string(255, 'w') + "\r\n"), std::string::npos);
}

// The folder is replaced inside the child, so the test process keeps its own setting.
TEST(FatalDeathTest, UnwritableReportFolderStillEndsTheProcess)
{
    EXPECT_EXIT(
        {
            CoreSetExeFolder("/nonexistent-folder-for-report-test");
            CoreAssertFailed("x", "X.cpp", 1);
        },
        ::testing::ExitedWithCode(1), "");
}

// If only the worker ended, join would return and the child would exit with 0, failing the
// expected code 1.
TEST(FatalDeathTest, FatalErrorOnAnotherThreadEndsTheWholeProcess)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            std::thread worker([] { CoreAssertFailed("on a worker", "W.cpp", 3); });
            worker.join();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): on a worker\r\n"), std::string::npos);
}

// The thread report returns, so it runs in the test process itself, where the written flag can be
// read afterwards.
TEST(ThreadReport, WritesItsBlockAndTheProcessContinues)
{
    coretest::ScopedReportFolder reports;
    EXPECT_FALSE(reports.Report().size() > 0);
    ErrorReportThreads();
    EXPECT_TRUE(ErrorReportWritten());
    const std::string report = reports.Report();
    const auto lines = coretest::SplitCrLf(report);
    ASSERT_EQ(lines.size(), 6u) << report;
    EXPECT_EQ(lines[0], "App: " + ProgramName());
    EXPECT_EQ(lines[1], "Fatal error (6): Logging threads");
    EXPECT_EQ(lines[2].rfind("When: ", 0), 0u);
    EXPECT_GT(coretest::ReportFileLine(report, "ExeError.cpp"), 0);
    EXPECT_EQ(lines[4], "");
}

TEST(ExeFolder, IsTheFolderOfTheExecutable)
{
    char path[1024];
    ASSERT_TRUE(HostGetExecutablePath(path, sizeof(path)));
    EXPECT_EQ(std::string(CoreGetExeFolder()), std::filesystem::path(path).parent_path().string());
    CoreSetExeFolder("/tmp/elsewhere");
    EXPECT_STREQ(CoreGetExeFolder(), "/tmp/elsewhere");
    // Null drops the replacement, which would otherwise stay in force for later tests in this
    // process.
    CoreSetExeFolder(nullptr);
    EXPECT_EQ(std::string(CoreGetExeFolder()), std::filesystem::path(path).parent_path().string());
}

} // namespace
