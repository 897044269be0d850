// The service's start-up and shutdown on the manual clock: the console
// start and stop, the order and timing of the module steps, the shutdown
// time-out of a module that never finishes, the configuration switch of the
// time-out, and the checks of the sequence.
//
// The mode can be set only once per process, so every test that starts the
// service runs in a death test's child (a fresh copy of this program).
#include "Services/StsLib/StsApp.h"

#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Services/Config/Config.h"
#include "Services/StsLib/StsAddressMonitor.h"
#include "Services/StsLib/StsTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

#define EXPECT_CHILD_PASSES(...) \
    EXPECT_EXIT((([&] { __VA_ARGS__; })(), std::_Exit(0)), ::testing::ExitedWithCode(0), "")

#define EXPECT_FATAL(reports, kind, text, ...)                                                     \
    do {                                                                                           \
        EXPECT_EXIT(([&] { __VA_ARGS__; })(), ::testing::ExitedWithCode(1), "");                   \
        EXPECT_NE((reports).Report().find("Fatal error (" kind "): " text "\r\n"), std::string::npos) \
            << (reports).Report();                                                                 \
    } while (false)

// Records every call as "<step> <module>@<ms since the stop began>".
class Trace {
public:
    void Add(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(what + "@" + std::to_string(CoreTimeGetMs() - m_origin));
    }
    void Reset()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.clear();
        m_origin = CoreTimeGetMs();
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
    uint32_t m_origin = 0;
};

// A module that records its calls; its client side reports done once
// clientRefusals questions have been answered false.
class RecordingModule : public IStsAppModule {
public:
    RecordingModule(Trace* trace, const char* name, int clientRefusals)
        : m_trace(trace), m_name(name), m_clientRefusals(clientRefusals)
    {
    }
    void InitializeApp() override { m_trace->Add(std::string("init ") + m_name); }
    void ClientStartCleanup() override { m_trace->Add(std::string("client-cleanup ") + m_name); }
    bool ClientQueryDestroy() override
    {
        m_trace->Add(std::string("client-query ") + m_name);
        return m_clientRefusals.load() < 0 ? false : m_clientRefusals-- <= 0;
    }
    void ServerStartCleanup() override { m_trace->Add(std::string("server-cleanup ") + m_name); }
    bool ServerQueryDestroy() override
    {
        m_trace->Add(std::string("server-query ") + m_name);
        return true;
    }

private:
    Trace* m_trace;
    const char* m_name;

public:
    std::atomic<int> m_clientRefusals;   // negative: never done
};

// Runs StsAppDestroyConsole on its own thread.
class Stopper {
public:
    Stopper() : m_thread([this] { StsAppDestroyConsole(); m_done = true; }) {}
    ~Stopper() { m_thread.join(); }
    bool Done() const { return m_done.load(); }
    // Waits (real time) up to 5 s for the stop to return.
    bool WaitDone()
    {
        for (int i = 0; i < 5000 && !m_done; ++i)
            std::this_thread::sleep_for(1ms);
        return m_done;
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Whether the "StsTimer" thread waits on the clock for the next timer (the
// step's pause is armed): a move of the manual clock then counts against it.
// Before any move it holds at once; after a move that ended the wait, once
// the next one is armed.
bool TimerWaits()
{
    return coretest::AwaitClockWait("StsTimer") != 0;
}

class StsAppChecks : public ::testing::Test {
protected:
    coretest::ScopedReportFolder m_reports;
};

TEST_F(StsAppChecks, StopWithoutStartAndSecondStartAreFatal)
{
    EXPECT_FATAL(m_reports, "0", "s_appMode == APPMODE_CONSOLE_APPLICATION", StsAppDestroyConsole());
    EXPECT_GT(coretest::ReportFileLine(m_reports.Report(), "StsApp.cpp"), 0) << m_reports.Report();
    EXPECT_FATAL(m_reports, "0", "s_appMode == APPMODE_UNINITIALIZED",
                 HostClockUseManual(1000000);
                 StsAppInitializeConsole(u"KvTest");
                 StsAppInitializeConsole(u"KvTest"));
}

TEST(StsAppConsoleDeathTest, StartAndStopWithoutModules)
{
    EXPECT_CHILD_PASSES({
        HostClockUseManual(1000000);
        StsAppInitializeConsole(u"KvTest");
        CORE_CHILD_CHECK(StsAppGetMode() == APPMODE_CONSOLE_APPLICATION);
        CORE_CHILD_CHECK(StsTimerIsRunning());
        CORE_CHILD_CHECK(!StsAppIsStopping());
        CORE_CHILD_CHECK(StsAppGetProcessId() != 0);
        CORE_CHILD_CHECK(StsAppGetName() == std::u16string(u"KvTest"));

        {
            Stopper stop;
            CORE_CHILD_CHECK(TimerWaits());
            // Begin stop has run and waits 10 ms before the rest.
            CORE_CHILD_CHECK(StsAppIsStopping());
            CORE_CHILD_CHECK(StsAppGetStep() == STS_APP_STEP_CLIENT_CLEANUP);
            CORE_CHILD_CHECK(!stop.Done());
            HostClockAdvance(9);
            CORE_CHILD_CHECK(TimerWaits());
            CORE_CHILD_CHECK(!stop.Done());
            // The other steps follow at once.
            HostClockAdvance(1);
            CORE_CHILD_CHECK(stop.WaitDone());
        }
        CORE_CHILD_CHECK(StsAppGetStep() == STS_APP_STEP_COMPLETE);
        CORE_CHILD_CHECK(!StsTimerIsRunning());
    });
}

TEST(StsAppConsoleDeathTest, StartStopsAddressMonitors)
{
    EXPECT_CHILD_PASSES({
        HostClockUseManual(1000000);
        StsAppInitializeConsole(u"KvTest");
        class Owner : public IStsAddressNotify {
        public:
            void OnNoAddresses() override {}
            void OnAddressList(const StsAddressEntry*, uint32_t) override {}
            void OnMonitorReleased() override { m_released = true; }
            std::atomic<bool> m_released{false};
        } owner;
        StsAddressMonitorCreate(&owner, "127.0.0.1", 6600, nullptr);
        CORE_CHILD_CHECK(StsAddressMonitorCount() == 1);
        {
            Stopper stop;
            CORE_CHILD_CHECK(TimerWaits());
            HostClockAdvance(10);
            CORE_CHILD_CHECK(stop.WaitDone());
        }
        CORE_CHILD_CHECK(owner.m_released);
        CORE_CHILD_CHECK(StsAddressMonitorCount() == 0);
    });
}

// The modules' steps: initialise first to last; cleanups and questions last
// to first; a module that is not done is asked again after 10 ms, from
// itself on, and the modules already done are not asked again.
TEST(StsAppModulesDeathTest, StepsRunInOrderWithTheirPauses)
{
    EXPECT_CHILD_PASSES({
        HostClockUseManual(1000000);
        static Trace trace;
        static RecordingModule first(&trace, "A", 0), second(&trace, "B", 2), third(&trace, "C", 0);
        static IStsAppModule* const modules[] = {&first, &second, &third};
        StsAppInitialize(1, u"KvTest", 1, APPMODE_CONSOLE_APPLICATION, 3, modules);
        trace.Reset();
        StsAppStart();
        CORE_CHILD_CHECK(trace.Calls() == (std::vector<std::string>{"init A@0", "init B@0", "init C@0"}));

        trace.Reset();
        {
            Stopper stop;
            CORE_CHILD_CHECK(TimerWaits());
            HostClockAdvance(10);
            CORE_CHILD_CHECK(TimerWaits());
            HostClockAdvance(10);
            CORE_CHILD_CHECK(TimerWaits());
            HostClockAdvance(10);
            CORE_CHILD_CHECK(stop.WaitDone());
        }
        const std::vector<std::string> expected = {
            "client-cleanup C@10", "client-cleanup B@10", "client-cleanup A@10",
            "client-query C@10",   "client-query B@10",   "client-query B@20",
            "client-query B@30",   "client-query A@30",   "server-cleanup C@30",
            "server-cleanup B@30", "server-cleanup A@30", "server-query C@30",
            "server-query B@30",   "server-query A@30",
        };
        const std::vector<std::string> calls = trace.Calls();
        for (const std::string& call : calls)
            std::fprintf(stderr, "%s\n", call.c_str());
        CORE_CHILD_CHECK(calls == expected);
    });
}

class StsAppTimeout : public ::testing::Test {
protected:
    coretest::ScopedReportFolder m_reports;
};

TEST_F(StsAppTimeout, ModuleThatNeverStopsEndsTheProcessAfterTimeoutAndGrace)
{
    EXPECT_FATAL(m_reports, "3", "Shutdown timeout (ClientQueryDestroy), after 125.010s", {
        HostClockUseManual(1000000);
        static Trace trace;
        static RecordingModule stuck(&trace, "A", -1);
        static IStsAppModule* const modules[] = {&stuck};
        StsAppInitialize(1, u"KvTest", 1, APPMODE_CONSOLE_APPLICATION, 1, modules);
        StsAppStart();
        Stopper* stop = new Stopper;
        CORE_CHILD_CHECK(TimerWaits());
        HostClockAdvance(10);   // begin stop's pause
        CORE_CHILD_CHECK(TimerWaits());
        // Exactly time-out plus grace since the stop began: still allowed.
        HostClockAdvance(124990);
        CORE_CHILD_CHECK(TimerWaits());
        CORE_CHILD_CHECK(!stop->Done());
        HostClockAdvance(10);
        // The check ends the process with code 1; a process still here
        // after ten seconds ends with 0 and fails the test.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(0);
    });
}

TEST_F(StsAppTimeout, NoTimeoutWhenSwitchedOff)
{
    EXPECT_CHILD_PASSES({
        HostClockUseManual(1000000);
        static Trace trace;
        static RecordingModule stuck(&trace, "A", -1);
        static IStsAppModule* const modules[] = {&stuck};
        StsAppInitialize(1, u"KvTest", 1, APPMODE_CONSOLE_APPLICATION, 1, modules);
        StsAppSetShutdownTimeout(0);
        StsAppStart();
        {
            Stopper stop;
            CORE_CHILD_CHECK(TimerWaits());
            for (int minute = 0; minute < 10; ++minute) {
                HostClockAdvance(60000);
                CORE_CHILD_CHECK(TimerWaits());
            }
            CORE_CHILD_CHECK(!stop.Done());
            stuck.m_clientRefusals = 0;
            HostClockAdvance(10);
            CORE_CHILD_CHECK(stop.WaitDone());
        }
    });
}

TEST(StsAppConfigDeathTest, DisableShutdownTimeoutSwitchesTheCheck)
{
    EXPECT_CHILD_PASSES({
        StsAppInitialize(1, u"Auth", 1, APPMODE_CONSOLE_APPLICATION, 0, nullptr);
        struct Row {
            const char16_t* text;
            uint32_t timeout;
        };
        const Row rows[] = {
            {u"[Auth]\r\nDisableShutdownTimeout = 1\r\n", 0},
            {u"[Auth]\r\nDisableShutdownTimeout = 0\r\n", STS_APP_SHUTDOWN_TIMEOUT_MS},
            {u"[Auth]\r\nDisableShutdownTimeout = 7\r\n", 0},
            {u"[Other]\r\nDisableShutdownTimeout = 1\r\n", STS_APP_SHUTDOWN_TIMEOUT_MS},
            {u"", STS_APP_SHUTDOWN_TIMEOUT_MS},
        };
        for (const Row& row : rows) {
            Config* config = ConfigParse(u"StServer.ini", row.text);
            StsAppReadConfig(config);
            ConfigFree(config);
            CORE_CHILD_CHECK(StsAppGetShutdownTimeout() == row.timeout);
        }
    });
}

TEST_F(StsAppChecks, ReadingTheConfigurationNeedsTheApplicationName)
{
    EXPECT_FATAL(m_reports, "0", "s_appName[0]", {
        Config* config = ConfigParse(u"StServer.ini", u"");
        StsAppReadConfig(config);
    });
}

} // namespace
