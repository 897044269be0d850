// Helpers of the file-server connection's tests: the scripted Python file
// server (FileServerProcess.h), the content-store fixture
// (content_fixture.py), the host table that points the file servers' names
// at loopback addresses, the manual clock stepped through the timer thread,
// and waits on conditions.
#pragma once

#include "Base/platform/ExeTimer.h"
#include "Base/platform/Tests/ExeTestSupport.h"
#include "Host/HostClock.h"
#include "Host/HostLookup.h"
#include "Host/HostThread.h"
#include "Products/Kv/Content/FcSrv.h"
#include "Products/Kv/Content/Tests/FileServerProcess.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace content {

inline FcSrvTestState SrvState()
{
    FcSrvTestState state;
    FcSrvTestGetState(&state);
    return state;
}

inline std::vector<FcSrvTestServer> SrvServers()
{
    std::vector<FcSrvTestServer> servers(FcSrvTestGetServers(nullptr, 0));
    servers.resize(FcSrvTestGetServers(servers.data(), static_cast<uint32_t>(servers.size())));
    return servers;
}

// Points File<n> of the default network domain at entry ("a.b.c.d[:port]").
inline void MapHost(uint32_t n, const std::string& entry, bool fqdn = false)
{
    const std::string name = "File" + std::to_string(n) + ".veyranth.net" + (fqdn ? "." : "");
    ASSERT_TRUE(HostLookupSetHost(name.c_str(), entry.c_str())) << name;
}

// The thread that runs the timers (found by a timer that notes it).
inline uint32_t TimerThreadId()
{
    std::atomic<uint32_t> id {0};
    ExeTimer* probe = nullptr;
    const ExeTimerParams params = {0, reinterpret_cast<uintptr_t>(&id), nullptr};
    ExeTimerCreate(
        &probe,
        [](uintptr_t data) -> uint32_t {
            reinterpret_cast<std::atomic<uint32_t>*>(data)->store(HostThreadGetCurrentId());
            return EXE_TIMER_NEVER;
        },
        &params);
    EXPECT_TRUE(WaitUntil([&] { return id.load() != 0; }));
    ExeTimerDestroy(probe, EXE_TIMER_WAIT);
    return id.load();
}

// Moves the manual clock by ms and waits until a probe timer due exactly
// then has run: the connection's tick, due earlier, has run by then too.
// The clock moves only once the timer thread waits for the probe (or for an
// earlier timer): a move while it is between reading the clock and starting
// its wait would lengthen that wait by the move.
inline void Advance(uint32_t ms)
{
    const uint32_t timerThread = TimerThreadId();
    std::atomic<bool> ran {false};
    ExeTimer* probe = nullptr;
    const uint64_t due = HostGetTickCount64() + ms;
    const ExeTimerParams params = {ms, reinterpret_cast<uintptr_t>(&ran), nullptr};
    ExeTimerCreate(
        &probe,
        [](uintptr_t data) -> uint32_t {
            reinterpret_cast<std::atomic<bool>*>(data)->store(true);
            return EXE_TIMER_NEVER;
        },
        &params);
    EXPECT_TRUE(WaitUntil([&] {
        const uint64_t deadline = HostClockNextDeadline(timerThread);
        return ran.load() || (deadline != 0 && deadline <= due);
    })) << "the timer thread did not come to its wait";
    HostClockAdvance(ms);
    EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
    ExeTimerDestroy(probe, EXE_TIMER_WAIT);
}

// Runs content_fixture.py: builds a content store in dir from a JSON description
// and returns the path of its store.json (empty on failure).
inline std::string BuildStore(const std::filesystem::path& dir, const std::string& desc)
{
    const std::string command = "python3 '" KV_SOURCE_DIR "/Products/Kv/Content/Tests/content_fixture.py' '" KV_KVCMP
                                "' '" + dir.string() + "' '" + desc + "' > '" + (dir / "fixture.out").string() + "'";
    std::filesystem::create_directories(dir);
    if (KvRunCommand(command) != 0)
        return {};
    std::ifstream in(dir / "fixture.out");
    std::string path;
    std::getline(in, path);
    return path;
}

} // namespace content
