// The decode thread on the recording device and the manual Host clock, with
// a fresh config folder (so a fresh registry) per test. The clock moves only
// once the thread waits, and then exactly to its next deadline.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Tests/SndRecorder.h"
#include "Host/HostClock.h"
#include "Host/HostSync.h"
#include "TestSupport/KvWait.h"

namespace sndtest {

// Log lines at level 1, kept while a test runs.
inline std::mutex g_logLock;
inline std::vector<std::string> g_log;
inline void LogSinkProc(int32_t level, const char16_t* text)
{
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow += char(*p < 128 ? *p : '?');
    std::lock_guard<std::mutex> hold(g_logLock);
    if (level <= 1)
        g_log.push_back(narrow);
}
inline bool Logged(const std::string& part)
{
    std::lock_guard<std::mutex> hold(g_logLock);
    for (const std::string& line : g_log)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// A temporary private folder, removed afterwards.
struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-snd-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

class SndThreadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> hold(g_logLock);
            g_log.clear();
        }
        LogAddSink(LogSinkProc);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        oldConfig_ = old ? old : "";
        hadConfig_ = old != nullptr;
        setenv("XDG_CONFIG_HOME", (temp_.path / "config").c_str(), 1);
        std::filesystem::create_directories(temp_.path / "config");
        HostClockUseManual(5000000);
        device.Init();
        g_sndDevice = &device;
    }
    void TearDown() override
    {
        if (started_)
            SndThreadStop();
        g_sndDevice = &g_nullSndDevice;
        device.Shutdown();
        g_sndChunksPerStep = 8;
        HostClockUseSystem();
        if (hadConfig_)
            setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        LogRemoveSink(LogSinkProc);
    }
    void Start()
    {
        ASSERT_TRUE(SndThreadStart());
        started_ = true;
        Settle();
    }
    void Stop()
    {
        SndThreadStop();
        started_ = false;
    }
public:
    // Waits until the thread is in its wait (it has run what it could).
    void Settle() { ASSERT_TRUE(HostThreadAwaitWaiting(SndThreadGetId(), kvtest::kWaitMs)); }
    // Moves the clock to the thread's next deadline (false when it waits
    // without one) and lets it run its pass.
    bool Tick()
    {
        Settle();
        const uint64_t deadline = HostClockNextDeadline(SndThreadGetId());
        if (deadline == 0)
            return false;
        const uint64_t now = HostGetTickCount64();
        HostClockAdvance(deadline > now ? deadline - now : 0);
        Settle();
        return true;
    }
protected:
    // Moves the clock by ms without waking anything early.
    void Advance(uint64_t ms) { HostClockAdvance(ms); }
    // Collects finished tasks, a collection interval after the last time.
    void Collect()
    {
        Advance(SND_COLLECT_INTERVAL_MS);
        SndThreadCollect();
    }

    TempFolder temp_;
    RecordingDevice device;

private:
    std::string oldConfig_;
    bool hadConfig_ = false;
    bool started_ = false;
};

} // namespace sndtest
