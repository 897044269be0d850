// The log: dispatch to sinks, its checks, the once-per-position call and the
// error ring's report at unload.
#include "Core/Platform/Common/Log.h"

#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using coretest::LogCapture;

TEST(Log, SinksReceiveSeverityAndTheFormattedLine)
{
    LogCapture capture;
    // %s takes text of the format's own width and %S text of the other: here %S reads UTF-16, in
    // the wide call below it reads narrow text. The captured lines are UTF-8 in both cases.
    CoreLogPrint(2, "Number %d of %s, %S", 3, reinterpret_cast<const char*>(u8"caf\u00e9"), u"\u20ac");
    CoreLogPrintW(1, u"wide %s %S %u", u"\u00e9", "narrow", 7u);
    const auto lines = capture.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].severity, 2);
    EXPECT_EQ(lines[0].text, reinterpret_cast<const char*>(u8"Number 3 of caf\u00e9, \u20ac"));
    EXPECT_EQ(lines[1].severity, 1);
    EXPECT_EQ(lines[1].text, reinterpret_cast<const char*>(u8"wide \u00e9 narrow 7"));
}

TEST(Log, EveryInstalledSinkGetsTheLineAndRemovedOnesDoNot)
{
    // Static, so the lambdas can count without a capture; a lambda with a capture would not
    // convert to a plain function pointer. The reset on the next line keeps the count right when
    // the test is repeated in one process.
    static int s_calls = 0;
    s_calls = 0;
    CoreLogSetSink(3, [](int, const char16_t*) { ++s_calls; });
    CoreLogSetSink(4, [](int, const char16_t*) { ++s_calls; });
    CoreLogPrint(0, "x");
    EXPECT_EQ(s_calls, 2);
    CoreLogSetSink(3, nullptr);
    CoreLogPrint(0, "x");
    // Two calls from the first line plus one from the sink still installed in slot 4.
    EXPECT_EQ(s_calls, 3);
    // Sinks outlive the test, so the slot is emptied or later tests would go on calling this
    // lambda.
    CoreLogSetSink(4, nullptr);
}

TEST(Log, LinesAreCutAt1023Characters)
{
    LogCapture capture;
    // Far beyond the limit, to show that an overlong line is shortened and still delivered,
    // through the narrow as well as the wide call.
    const std::string longText(3000, 'q');
    CoreLogPrint(1, "%s", longText.c_str());
    CoreLogPrintW(1, u"%S", longText.c_str());
    const auto lines = capture.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, std::string(1023, 'q'));
    EXPECT_EQ(lines[1].text, std::string(1023, 'q'));
}

class LogOnce : public ::testing::Test {
protected:
    // The suppression list is process-wide: each test starts a minute after
    // the previous one's lines, so those have expired.
    void SetUp() override
    {
        // Static, so it keeps growing from test to test: the first starts at 1060000 ms, the
        // second at 1120000 ms. A fresh value per test would bring back times at which earlier
        // lines are still suppressed.
        static uint64_t s_start = 1000000;
        s_start += 60000;
        HostClockUseManual(s_start);
    }
    // The manual clock is process-wide as well; without this, later tests would run on a clock
    // that stands still.
    void TearDown() override { HostClockUseSystem(); }
    static void Say(const char* file, int line, const char* text) { CoreLogPrintOnceF(2, file, line, "%s", text); }
    LogCapture m_capture;
};

TEST_F(LogOnce, RepeatWithinTenSecondsIsLoggedOnce)
{
    static const char kFile[] = "Caller.cpp";
    Say(kFile, 10, "same text");
    // 9999 ms after the first line is still inside the window, so the repeat is dropped.
    HostClockAdvance(9999);
    Say(kFile, 10, "same text");
    EXPECT_EQ(m_capture.Take().size(), 1u);
    // Ten seconds after the first it is logged again.
    HostClockAdvance(1);
    // At exactly 10000 ms the line passes, so the window excludes its end. The dropped repeat 1 ms
    // earlier did not restart the window, or this line would be dropped too.
    Say(kFile, 10, "same text");
    EXPECT_EQ(m_capture.Take().size(), 1u);
}

TEST_F(LogOnce, DifferentTextOrPositionIsLoggedEachTime)
{
    // Two named arrays have different addresses, whereas equal string literals may be merged into
    // one. The file is compared by pointer, so kOther counts as another position despite the equal
    // text.
    static const char kFile[] = "Caller.cpp";
    static const char kOther[] = "Caller.cpp";   // equal text, another pointer
    Say(kFile, 20, "first");
    Say(kFile, 20, "second");
    Say(kFile, 21, "first");
    Say(kOther, 20, "first");
    // The only repeat of the five, of the very first line. It is dropped although three other
    // lines came between, so more than the latest line is remembered.
    Say(kFile, 20, "first");
    const auto lines = m_capture.Take();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].text, "second");
}

TEST_F(LogOnce, MacroUsesTheCallersPosition)
{
    // The argument is the constant 0, so position and text are the same in each round and one line
    // remains. Passing i would make three different texts, each logged.
    for (int i = 0; i < 3; ++i)
        CORE_LOG_ONCE(1, "loop %d", 0);
    EXPECT_EQ(m_capture.Take().size(), 1u);
}

TEST(LogDeathTest, SeverityOutOfRangeAndNullFormatAssert)
{
    coretest::ScopedReportFolder reports;
    // Severities run from 0 to 4, so 5 is the first value above the range; the -1 further down
    // tests the lower end.
    EXPECT_EXIT(CoreLogPrint(5, "x"), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): severity >= 0 && severity < LOG_NUM_LOGTYPES\r\n"),
              std::string::npos)
        << reports.Report();
    EXPECT_EXIT(CoreLogPrintW(-1, u"x"), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CoreLogPrint(1, nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): format\r\n"), std::string::npos) << reports.Report();
    EXPECT_NE(reports.Report().find("File: Log.cpp("), std::string::npos);
}

TEST(LogDeathTest, UnloadReportsTheLastTenSevereLinesOldestFirst)
{
    coretest::ScopedReportFolder reports;
    // The child logs eleven severity-4 lines and exits normally; unloading
    // the library logs the last ten again at severity 2 and ends with the
    // "Reporting Errors" report.
    std::string expected = "4:error 10\n";
    for (int i = 1; i <= 10; ++i)
        expected += "2:error " + std::to_string(i) + "\n";
    // The child installs the stderr sink because its stderr is what the pattern is matched
    // against. It calls exit(0), yet code 1 is expected: the report made at unload ends the
    // process with its own code.
    EXPECT_EXIT(
        {
            CoreLogSetSink(1, coretest::StderrSink);
            for (int i = 0; i <= 10; ++i)
                CoreLogPrint(4, "error %d", i);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), expected);
    const std::string report = reports.Report();
    EXPECT_NE(report.find("Fatal error (0): Reporting Errors\r\n"), std::string::npos) << report;
    EXPECT_GT(coretest::ReportFileLine(report, "Log.cpp"), 0) << report;
}

// The counterpart: severities 0 to 3 are not kept for unload, so the child's exit code 0 stands
// and no report is written.
TEST(LogDeathTest, OtherSeveritiesLeaveNoReportAtUnload)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            for (int severity = 0; severity < 4; ++severity)
                CoreLogPrint(severity, "line");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(reports.Report(), "");
}

} // namespace
