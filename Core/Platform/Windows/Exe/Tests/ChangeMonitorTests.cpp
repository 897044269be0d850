// Change monitors: requested scans, changes seen by the watcher, and the
// removal handshake (Remove, final Release, removal from inside a
// callback); the assertions of misuse and of monitors left at shutdown.
#include "Core/Platform/Windows/Exe/ExeChange.h"

#include "Core/Basics/Tests/PythonOracle.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using coretest::Eventually;

// Copies each char into one char16_t without decoding UTF-8, so the text must be ASCII to come out
// right.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Takes the write time from Python rather than from the code under test. Nanoseconds since 1970
// become 100 ns ticks, and the added constant moves the start to 1601, the Windows file-time
// epoch. One second after 1970 gives 10000000 + 116444736000000000 = 116444736010000000.
uint64_t PythonWriteTime(const std::string& path)
{
    return std::stoull(coretest::RunPython(
        "import os,sys\nprint(os.stat(sys.stdin.read()).st_mtime_ns // 100 + 116444736000000000)\n", path));
}

// The callbacks run on the watcher thread while the test thread polls the results, so the two
// lists are kept under m_mutex.
class CChangeRecorder : public IChangeNotify {
public:
    void OnChange(const char16_t* path, uint32_t timeLow, uint32_t timeHigh) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_paths.push_back(coretest::ToUtf8(path));
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. High 1 and low 2 give 4294967298.
        m_times.push_back(uint64_t(timeHigh) << 32 | timeLow);
        // Latches: one callback on another thread turns this false for good.
        m_onWatcher = m_onWatcher && ThreadNameIs(u"ChangeMonitor");
    }
    // Counted outside the mutex, which is why removed is atomic.
    void OnRemoved() override { ++removed; }

    size_t Changes()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_times.size();
    }
    // Gives 0 before the first report, the same value a missing file reports, so a test that
    // expects 0 must check Changes() as well.
    uint64_t LastTime()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_times.empty() ? 0 : m_times.back();
    }
    std::string LastPath()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_paths.empty() ? "" : m_paths.back();
    }
    bool AllOnWatcher() const { return m_onWatcher; }

    std::atomic<int> removed{0};

protected:
    static bool ThreadNameIs(const char16_t* expected)
    {
        // One unit more than the longest name, for the terminator that the string conversion
        // relies on.
        char16_t name[THREAD_NAME_CHARS + 1];
        ThreadGetName(HostThreadGetCurrentId(), name, THREAD_NAME_CHARS + 1);
        return std::u16string(name) == expected;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
    std::vector<uint64_t> m_times;
    bool m_onWatcher = true;
};

class ChangeMonitorTest : public ::testing::Test {
protected:
    // TearDown has no matching shutdown, so PlatformInit is called again for each test that runs
    // in the same process.
    void SetUp() override
    {
        PlatformInit();
        ThreadSetThreadsReady(true);
        std::random_device random;
        // The random suffix keeps runs that share the temp folder out of each other's files.
        m_dir = fs::temp_directory_path() / ("kv-change-" + std::to_string(random()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Narrow(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

TEST_F(ChangeMonitorTest, ScanReportsTheTimeAndWritesAreSeenByTheWatcher)
{
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // monitor is created.
    std::ofstream(Narrow("watched.ini")) << "a=1";
    CChangeRecorder recorder;
    IChangeMonitor* monitor = nullptr;
    ChangeMonitorCreate(Wide(Narrow("watched.ini")).c_str(), &recorder, &monitor);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->GetRefCount(), 1u);

    // A requested scan reports the current time, changed or not.
    monitor->RequestScan(true);
    // Checked without polling: RequestScan(true) has to return only after the callback has run.
    ASSERT_EQ(recorder.Changes(), 1u);
    EXPECT_EQ(recorder.LastTime(), PythonWriteTime(Narrow("watched.ini")));
    EXPECT_EQ(recorder.LastPath(), Narrow("watched.ini"));

    // Another file of the folder changing is no change of this one.
    std::ofstream(Narrow("other.ini")) << "b=2";
    // The absence of a report cannot be polled for, so the watcher gets a fixed time in which a
    // wrong one would show.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.Changes(), 1u);

    // A write to the file is reported with its new time.
    std::ofstream(Narrow("watched.ini"), std::ios::app) << "\nc=3";
    // An hour's step makes the new time differ from the first even if the append lands on the same
    // clock tick. The append may be reported on its own first, so the test waits for the final
    // time and not for a count.
    fs::last_write_time(Narrow("watched.ini"), fs::last_write_time(Narrow("watched.ini")) + 1h);
    const uint64_t changed = PythonWriteTime(Narrow("watched.ini"));
    ASSERT_TRUE(Eventually([&] { return recorder.LastTime() == changed; }));
    EXPECT_TRUE(recorder.AllOnWatcher());

    monitor->Remove();   // returns once OnRemoved has run
    EXPECT_EQ(recorder.removed.load(), 1);
    // Taken after Remove, because the earlier write may have caused more than one report.
    const size_t changes = recorder.Changes();
    std::ofstream(Narrow("watched.ini"), std::ios::app) << "\nd=4";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.Changes(), changes);   // removed: no more reports
    // Remove leaves the caller's reference in place. Dropping it afterwards must not cause a
    // second OnRemoved.
    monitor->Release();
    EXPECT_EQ(recorder.removed.load(), 1);
}

TEST_F(ChangeMonitorTest, MissingFileReportsTimeZeroThenItsCreation)
{
    CChangeRecorder recorder;
    IChangeMonitor* monitor = nullptr;
    ChangeMonitorCreate(Wide(Narrow("later.ini")).c_str(), &recorder, &monitor);
    monitor->RequestScan(true);
    ASSERT_EQ(recorder.Changes(), 1u);
    // The count check before this line shows that the 0 was really reported and is not LastTime's
    // empty value.
    EXPECT_EQ(recorder.LastTime(), 0u);
    std::ofstream(Narrow("later.ini")) << "x";
    const uint64_t created = PythonWriteTime(Narrow("later.ini"));
    ASSERT_TRUE(Eventually([&] { return recorder.LastTime() == created; }));
    // The final release queues the removal; the watcher processes it.
    monitor->Release();
    // Unlike Remove, Release does not wait. Polling here also keeps the local recorder alive until
    // its last callback.
    EXPECT_TRUE(Eventually([&] { return recorder.removed.load() == 1; }));
}

// Removes its own monitor from inside OnChange, on the watcher thread.
class CSelfRemover final : public CChangeRecorder {
public:
    void OnChange(const char16_t* path, uint32_t timeLow, uint32_t timeHigh) override
    {
        CChangeRecorder::OnChange(path, timeLow, timeHigh);
        // Null before the test hands the monitor over and again after the removal, so the removal
        // happens once.
        if (monitor != nullptr) {
            monitor->Remove();
            monitor->Release();
            monitor = nullptr;
            // Stored last, because the test thread waits for it to leave -1. The value 1 means
            // OnRemoved ran nested inside Remove.
            removedInside = removed.load();
        }
    }
    IChangeMonitor* monitor = nullptr;
    std::atomic<int> removedInside{-1};
};

TEST_F(ChangeMonitorTest, RemovingFromInsideTheCallbackDoesNotWaitForItself)
{
    std::ofstream(Narrow("self.ini")) << "x";
    CSelfRemover remover;
    IChangeMonitor* monitor = nullptr;
    ChangeMonitorCreate(Wide(Narrow("self.ini")).c_str(), &remover, &monitor);
    // Must precede the scan, or the callback would find null and skip the removal. From the scan
    // on, the test leaves the monitor alone, since the callback releases the only reference.
    remover.monitor = monitor;
    monitor->RequestScan(false);
    ASSERT_TRUE(Eventually([&] { return remover.removedInside.load() != -1; }));
    EXPECT_EQ(remover.removedInside.load(), 1);   // processed before Remove returned
    EXPECT_EQ(remover.removed.load(), 1);
}

TEST(ChangeMonitorDeathTest, RemovingTwiceAsserts)
{
    coretest::ScopedReportFolder reports;
    // The block runs in a child process, so its failure is read back from the report folder set up
    // before it. The empty pattern accepts whatever stderr holds.
    EXPECT_EXIT(
        {
            static CChangeRecorder recorder;
            IChangeMonitor* monitor = nullptr;
            ChangeMonitorCreate(u"/tmp/kv-remove-twice.ini", &recorder, &monitor);
            monitor->Remove();
            monitor->Remove();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): !m_deleteId\r\n"), std::string::npos) << reports.Report();
    EXPECT_NE(reports.Report().find("File: ExeChange.cpp("), std::string::npos);
}

TEST(ChangeMonitorDeathTest, AMonitorLeftAtShutdownAsserts)
{
    coretest::ScopedReportFolder reports;
    // The monitor is neither removed nor released, so shutdown still finds it in the list.
    EXPECT_EXIT(
        {
            static CChangeRecorder recorder;
            IChangeMonitor* monitor = nullptr;
            ChangeMonitorCreate(u"/tmp/kv-left.ini", &recorder, &monitor);
            PlatformShutdown();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): !s_monitors.Head()\r\n"), std::string::npos) << reports.Report();
}

TEST(ChangeMonitorDeathTest, ShutdownProcessesQueuedRemovalsAndStopsTheWatcher)
{
    // Release only queues the removal, so shutdown itself must process it before returning. Checks
    // inside the child must end it with a failing exit code to be noticed, and only the final
    // _Exit(0) gives the expected one.
    EXPECT_EXIT(
        {
            static CChangeRecorder recorder;
            IChangeMonitor* monitor = nullptr;
            ChangeMonitorCreate(u"/tmp/kv-shutdown.ini", &recorder, &monitor);
            monitor->Release();
            coretest::LogCapture capture;
            PlatformShutdown();
            CORE_CHILD_CHECK(recorder.removed.load() == 1);
            CORE_CHILD_CHECK(!capture.Has(2, "Deadlock on shutdown"));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
