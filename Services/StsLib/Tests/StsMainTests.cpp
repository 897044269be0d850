// The service identity: the mode table, initialisation once per process,
// start-up's identity (process id, epoch, own address, product name, folder
// number), the accessors' checks, program and build numbers, tasks on the
// worker threads and the shutdown-time check on the Host's manual clock.
//
// The identity can be set only once per process, so every test that sets it
// runs in a death test's child (a fresh copy of this program).
#include "Services/StsLib/StsMain.h"

#include "Core/Collections/Array.h"
#include "Core/Platform/Windows/Common/WinIPv6.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Host/HostProcess.h"
#include "Host/HostThread.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Expects the statements to pass their CORE_CHILD_CHECKs in a fresh process.
#define EXPECT_CHILD_PASSES(...) \
    EXPECT_EXIT((([&] { __VA_ARGS__; })(), std::_Exit(0)), ::testing::ExitedWithCode(0), "")

// Expects the statements to end the process with a fatal report whose
// failure line is exactly "Fatal error (<kind>): <text>".
#define EXPECT_FATAL(reports, kind, text, ...)                                                     \
    do {                                                                                           \
        EXPECT_EXIT(([&] { __VA_ARGS__; })(), ::testing::ExitedWithCode(1), "");                   \
        EXPECT_NE((reports).Report().find("Fatal error (" kind "): " text "\r\n"), std::string::npos) \
            << (reports).Report();                                                                 \
    } while (false)

std::string Utf8(const char16_t* text)
{
    return coretest::ToUtf8(text);
}

TEST(StsAppModes, FlagsOfEveryMode)
{
    const uint32_t expected[] = {0, 0, 7, 15, 7, 0, 3, 0, 0};
    for (uint32_t mode = 0; mode < 9; ++mode)
        EXPECT_EQ(StsAppGetModeFlags(mode), expected[mode]) << mode;
    EXPECT_EQ(StsAppGetModeFlags(0xFFFFFFFFu), 0u);
}

TEST(StsAppModesDeathTest, ConsoleModeAllowsNothingAndServerModesAllowTheirParts)
{
    EXPECT_CHILD_PASSES({
        CORE_CHILD_CHECK(StsAppGetMode() == APPMODE_UNINITIALIZED);
        StsAppInitialize(1, u"Kv2Client", 1, APPMODE_CONSOLE_APPLICATION, 0, nullptr);
        StsAppStartIdentity();
        CORE_CHILD_CHECK(StsAppGetMode() == APPMODE_CONSOLE_APPLICATION);
        CORE_CHILD_CHECK(!StsAppWithConfigFiles() && !StsAppWithListeners() && !StsAppWithPorts());
        CORE_CHILD_CHECK(StsAppGetPortNumber() == 0);
        CORE_CHILD_CHECK(StsAppGetFolderNumber() == 0);
        CORE_CHILD_CHECK(StsAppGetReserved() == 0);
        CORE_CHILD_CHECK(StsAppGetAppIndex() == 1 && StsAppGetStackIndex() == 1);
        CORE_CHILD_CHECK(Utf8(StsAppGetName()) == "Kv2Client");
    });
    EXPECT_CHILD_PASSES({
        StsAppInitialize(7, u"Server", 2, 3, 0, nullptr);
        CORE_CHILD_CHECK(StsAppWithConfigFiles() && StsAppWithListeners() && StsAppWithPorts());
        CORE_CHILD_CHECK(StsAppGetAppIndex() == 2 && StsAppGetStackIndex() == 7);
    });
    EXPECT_CHILD_PASSES({
        StsAppInitialize(1, u"Listener", 1, 6, 0, nullptr);
        CORE_CHILD_CHECK(StsAppWithConfigFiles() && StsAppWithListeners() && !StsAppWithPorts());
    });
}

TEST(StsAppIdentityDeathTest, NamesAreKeptUpToTheirLimit)
{
    EXPECT_CHILD_PASSES({
        const std::u16string name(80, u'n');
        StsAppInitialize(1, name.c_str(), 1, APPMODE_CONSOLE_APPLICATION, 0, nullptr);
        CORE_CHILD_CHECK(Utf8(StsAppGetName()) == std::string(STS_APP_NAME_CHARS, 'n'));
    });
    EXPECT_CHILD_PASSES({
        StsAppInitialize(1, nullptr, 1, APPMODE_CONSOLE_APPLICATION, 0, nullptr);
        CORE_CHILD_CHECK(StsAppGetName()[0] == 0);
    });
}

// The accessors that need start-up (or a value it never sets) end the
// process with their check's text.
TEST(StsAppIdentityDeathTest, AccessorsBeforeStartUpAreFatal)
{
    coretest::ScopedReportFolder reports;
    EXPECT_FATAL(reports, "0", "s_processId", StsAppGetProcessId());
    EXPECT_GT(coretest::ReportFileLine(reports.Report(), "StsMain.cpp"), 0) << reports.Report();
    EXPECT_FATAL(reports, "0", "s_processId", StsAppGetEpoch());
    EXPECT_FATAL(reports, "0", "s_productName[0]", StsAppGetProductName());
    EXPECT_FATAL(reports, "0", "s_appIndex", StsAppGetAppIndex());
    EXPECT_FATAL(reports, "0", "s_stackIndex", StsAppGetStackIndex());
    EXPECT_FATAL(reports, "0", "s_addresses.Count()", NetAddress address; StsAppGetAddress(&address));
    EXPECT_FATAL(reports, "0", "s_portNumber || !StsAppWithPorts()",
                 StsAppInitialize(1, u"Server", 1, 2, 0, nullptr);
                 StsAppGetPortNumber());
    EXPECT_FATAL(reports, "0", "s_appMode == APPMODE_UNINITIALIZED",
                 StsAppInitialize(1, u"a", 1, APPMODE_CONSOLE_APPLICATION, 0, nullptr);
                 StsAppInitialize(1, u"b", 1, APPMODE_CONSOLE_APPLICATION, 0, nullptr));
}

TEST(StsAppIdentityDeathTest, StartUpStoresProcessEpochAddressAndProductName)
{
    // Seconds from 2001-01-01 00:00 UTC to now, by python's calendar.
    const std::string oracle = KvRunPython(
        "import calendar, time\nprint(int(time.time()) - calendar.timegm((2001, 1, 1, 0, 0, 0, 0, 0, 0)))\n");
    ASSERT_FALSE(oracle.empty()) << "python3 is needed for this test";
    const int64_t expectedEpoch = std::stoll(oracle);
    const std::string exeName = fs::path(::testing::internal::GetArgvs()[0]).stem().string();

    EXPECT_CHILD_PASSES({
        StsAppInitialize(1, u"Kv2Client", 1, APPMODE_CONSOLE_APPLICATION, 0, nullptr);
        StsAppStartIdentity();
        CORE_CHILD_CHECK(StsAppGetProcessId() == HostGetCurrentProcessId());
        const int64_t epoch = StsAppGetEpoch();
        CORE_CHILD_CHECK(epoch >= expectedEpoch - 5 && epoch <= expectedEpoch + 30);
        CORE_CHILD_CHECK(Utf8(StsAppGetProductName()) == exeName.substr(0, STS_APP_PRODUCT_NAME_CHARS));

        // The own address is one of the machine's, IPv4 whenever it has one.
        NetAddress own;
        StsAppGetAddress(&own);
        TFArray<NetAddress> local;
        AddressListLocal(&local);
        bool listed = false;
        bool anyV4 = false;
        for (uint32_t i = 0; i < local.Count(); ++i) {
            listed = listed || AddressEqual(local[i], own);
            anyV4 = anyV4 || AddressIsIPv4(local[i]);
        }
        CORE_CHILD_CHECK(listed || (local.Count() == 0 && AddressGetIPv4(own) == 0x7F000001));
        CORE_CHILD_CHECK(AddressIsIPv4(own) == anyV4 || local.Count() == 0);
    });
}

// The helper that a copy of this program runs under another name and folder:
// it prints what start-up made of its executable path. Disabled: it runs only
// as that child.
TEST(StsAppIdentityChild, DISABLED_ReportIdentity)
{
    const char* mode = std::getenv("STS_APP_CHILD_MODE");
    if (mode == nullptr)
        GTEST_SKIP() << "run only as the child of FolderNumberAndProductNameFromTheExecutablePath";
    StsAppInitialize(1, u"Kv2Client", 1, static_cast<uint32_t>(std::atoi(mode)), 0, nullptr);
    StsAppStartIdentity();
    std::printf("[identity] product=%s folder=%u\n", Utf8(StsAppGetProductName()).c_str(), StsAppGetFolderNumber());
    std::fflush(stdout);
}

// Runs a link to this program at folder/name with the child's mode and
// returns its identity line.
std::string RunLinkedCopy(const fs::path& folder, const std::string& name, uint32_t mode)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path self = fs::canonical(::testing::internal::GetArgvs()[0]);
    const fs::path link = folder / name;
    std::error_code error;
    fs::create_hard_link(self, link, error);
    if (error)
        fs::copy_file(self, link);
    const fs::path out = folder / "out.txt";
    const std::string command = "STS_APP_CHILD_MODE=" + std::to_string(mode) + " '" + link.string() +
                                "' --gtest_filter=StsAppIdentityChild.DISABLED_ReportIdentity"
                                " --gtest_also_run_disabled_tests > '" +
                                out.string() + "' 2>&1";
    EXPECT_EQ(KvRunCommand(command), 0) << command;
    const std::string output = coretest::ScopedReportFolder::ReadFile(out);
    fs::remove_all(folder);
    const size_t at = output.find("[identity] ");
    if (at == std::string::npos)
        return output;
    return output.substr(at + 11, output.find('\n', at) - at - 11);
}

TEST(StsAppIdentity, FolderNumberAndProductNameFromTheExecutablePath)
{
    const fs::path base = fs::canonical(::testing::internal::GetArgvs()[0]).parent_path() / "stsapp-identity";
    // Mode 3 reads the folder's name as a number; the extension is dropped.
    EXPECT_EQ(RunLinkedCopy(base / "4711", "Svc.Host.bin", 3), "product=Svc.Host folder=4711");
    // A folder that is not a number gives 0.
    EXPECT_EQ(RunLinkedCopy(base / "shard", "Svc", 3), "product=Svc folder=0");
    // Other modes take no folder number; long names keep 32 characters.
    EXPECT_EQ(RunLinkedCopy(base / "12", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn.exe", 5),
              "product=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef folder=0");
    fs::remove_all(base);
}

class CTestModule : public IStsAppModule {
public:
    void InitializeApp() override {}
    void ClientStartCleanup() override {}
    bool ClientQueryDestroy() override { return true; }
    void ServerStartCleanup() override {}
    bool ServerQueryDestroy() override { return true; }
};

TEST(StsAppModulesDeathTest, TheModuleListIsCopiedWithClearDoneFlags)
{
    EXPECT_CHILD_PASSES({
        CTestModule a;
        CTestModule b;
        IStsAppModule* modules[] = {&a, &b};
        StsAppInitialize(1, u"Server", 1, 2, 2, modules);
        modules[0] = nullptr;   // the service keeps its own copy
        CORE_CHILD_CHECK(StsAppGetModuleCount() == 2);
        CORE_CHILD_CHECK(StsAppGetModule(0) == &a && StsAppGetModule(1) == &b);
        CORE_CHILD_CHECK(!StsAppIsModuleDone(0) && !StsAppIsModuleDone(1));
        StsAppSetModuleDone(1);
        CORE_CHILD_CHECK(!StsAppIsModuleDone(0) && StsAppIsModuleDone(1));
        StsAppClearModulesDone();
        CORE_CHILD_CHECK(!StsAppIsModuleDone(1));
    });
}

TEST(StsAppNumbers, BuildAndProgram)
{
    EXPECT_EQ(StsGetBuild(), 15221u);
    EXPECT_EQ(StsGetDefaultProgram(), 301u);
    EXPECT_EQ(StsGetProgram(), 301u);
    StsSetProgram(302);
    EXPECT_EQ(StsGetProgram(), 302u);
    StsSetProgram(0);
    EXPECT_EQ(StsGetProgram(), 301u);
}

class CCountingTask : public IStsTaskNotify {
public:
    void OnTask() override
    {
        char16_t name[THREAD_NAME_CHARS + 1];
        ThreadGetName(HostThreadGetCurrentId(), name, THREAD_NAME_CHARS + 1);
        thread = Utf8(name);
        ++runs;
    }
    std::atomic<int> runs{0};
    std::string thread;
};

TEST(StsAppTasks, ATaskRunsOnceOnAComputePoolThread)
{
    CCountingTask task;
    StsAppRunTask(&task);
    for (int i = 0; i < 5000 && task.runs.load() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(task.runs.load(), 1);
    EXPECT_EQ(task.thread.rfind("ThreadPoolCompute", 0), 0u) << task.thread;
}

TEST(StsAppTasksDeathTest, ANullTaskIsFatal)
{
    coretest::ScopedReportFolder reports;
    EXPECT_FATAL(reports, "0", "task", StsAppRunTask(nullptr));
}

TEST(StsAppSteps, StepNames)
{
    const char* names[] = {"Unknown",          "MainInitializeApp",  "MainStartCleanup",  "ClientStartCleanup",
                           "ClientQueryDestroy", "ServerStartCleanup", "ServerQueryDestroy", "MainCompleteDestroy",
                           "Unknown"};
    for (uint32_t step = 0; step < 9; ++step)
        EXPECT_STREQ(StsAppGetStepName(step), names[step]) << step;
    EXPECT_STREQ(StsAppGetStepName(0xFFFFFFFFu), "Unknown");
}

class StsAppWatchdog : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostClockUseManual(5000000);
        StsAppSetShutdownTimeout(STS_APP_SHUTDOWN_TIMEOUT_MS);
        StsAppSetStep(STS_APP_STEP_CLIENT_WAIT);
        StsAppBeginSequence();
        StsAppResetShutdownCheck();
    }
    void TearDown() override
    {
        StsAppSetStep(STS_APP_STEP_NONE);
        StsAppSetShutdownTimeout(STS_APP_SHUTDOWN_TIMEOUT_MS);
        StsAppResetShutdownCheck();
        HostClockUseSystem();
    }
    coretest::ScopedReportFolder m_reports;
};

TEST_F(StsAppWatchdog, TheCheckPassesUpToTimeoutPlusGraceAndRunsOncePerTimerCall)
{
    HostClockAdvance(STS_APP_SHUTDOWN_TIMEOUT_MS + 5000);
    StsAppShutdownCheck(5000);   // exactly time-out plus grace: not exceeded
    HostClockAdvance(60000);
    StsAppShutdownCheck(5000);   // already ran for this timer call
    StsAppShutdownCheck(0);
    EXPECT_EQ(StsAppGetShutdownTimeout(), STS_APP_SHUTDOWN_TIMEOUT_MS);

    // A time-out of 0 switches the check off.
    StsAppSetShutdownTimeout(0);
    StsAppResetShutdownCheck();
    StsAppShutdownCheck(0);
}

TEST_F(StsAppWatchdog, AStepThatOutlastsTheTimeoutIsFatal)
{
    HostClockAdvance(STS_APP_SHUTDOWN_TIMEOUT_MS + 5001);
    EXPECT_FATAL(m_reports, "3", "Shutdown timeout (ClientQueryDestroy), after 125.001s", StsAppShutdownCheck(5000));
    EXPECT_GT(coretest::ReportFileLine(m_reports.Report(), "StsMain.cpp"), 0) << m_reports.Report();

    // The start sequence is covered too.
    StsAppSetStep(STS_APP_STEP_INITIALIZE);
    HostClockAdvance(8999);
    EXPECT_FATAL(m_reports, "3", "Shutdown timeout (MainInitializeApp), after 134.000s", StsAppShutdownCheck(0));
}

TEST_F(StsAppWatchdog, SocketManagersCheckOnlyWhileStoppingAndWithoutGrace)
{
    HostClockAdvance(STS_APP_SHUTDOWN_TIMEOUT_MS + 1);
    // Not stopping: nothing is checked and the check stays available.
    StsAppCheckShutdownTimeout();
    EXPECT_FATAL(m_reports, "3", "Shutdown timeout (ClientQueryDestroy), after 120.001s",
                 StsAppSetStopping();
                 CORE_CHILD_CHECK(StsAppIsStopping());
                 StsAppCheckShutdownTimeout());
    EXPECT_CHILD_PASSES({
        StsAppSetStopping();
        StsAppSetStep(STS_APP_STEP_SERVER_WAIT);
        StsAppBeginSequence();
        HostClockAdvance(STS_APP_SHUTDOWN_TIMEOUT_MS);
        StsAppCheckShutdownTimeout();   // exactly the time-out: not exceeded
    });
}

} // namespace
