// Helpers of the message-connection tests: the service identity set up once,
// a recording connection user, and the fake account service run with a
// scenario.
#pragma once

#include "Services/StsInetSocket/StsInetSocket.h"

#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Host/Tests/HostPyServer.h"
#include "Services/InetMsg/InetMsg.h"
#include "Services/StsInetSocket/StsError.h"
#include "Services/StsLib/StsMain.h"
#include "Services/StsLib/StsTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace inettest {

using coretest::Eventually;

// The service identity of a console program, set once per process.
inline void StartIdentity()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    StsAppInitialize(1, u"StsInetSocketTests", 1, APPMODE_CONSOLE_APPLICATION, 0, nullptr);
    StsAppStartIdentity();
}

// What the users of a manager's connections saw.
struct Record {
    std::mutex mutex;
    std::vector<std::string> messages;   // "Proto/Cmd" ("#sequence" when not 0) of each OnMessage
    std::atomic<int> pings{0}, connects{0}, disconnects{0}, failures{0}, destroyed{0};
    bool flushOnConnect = false;

    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return messages;
    }
};

// A connection user that records into a Record.
class CRecordingUser final : public IStsInetSocketNotify {
public:
    CRecordingUser(IStsInetSocket* socket, Record* record) : m_socket(socket), m_record(record) {}
    void OnMessage(CInetMsg* msg) override
    {
        std::lock_guard<std::mutex> guard(m_record->mutex);
        std::string text = std::string(msg->GetProtocol()) + "/" + msg->GetCommand();
        if (msg->GetSequence() != 0)
            text += "#" + std::to_string(msg->GetSequence());
        m_record->messages.push_back(text);
    }
    void OnDisconnected() override { ++m_record->disconnects; }
    void Destroy() override
    {
        ++m_record->destroyed;
        delete this;
    }
    void OnPing() override { ++m_record->pings; }
    bool OnAccepted(const StsInetIdentity*) override { return true; }
    void OnConnected() override
    {
        if (m_record->flushOnConnect)
            m_socket->FlushUnsent();
        ++m_record->connects;
    }
    void OnConnectFailed() override { ++m_record->failures; }

private:
    IStsInetSocket* m_socket;
    Record* m_record;
};

class CRecordingFactory final : public IStsInetSocketFactory {
public:
    explicit CRecordingFactory(Record* record) : m_record(record) {}
    IStsInetSocketNotify* Create(IStsInetSocket* socket) override { return new CRecordingUser(socket, m_record); }

private:
    Record* m_record;
};

// Returns once the timer system has run every timer due by now: a probe
// timer due now has run (they run one at a time, earliest first). A check
// of absence after a clock step then holds or fails at once. The probe
// lives for the whole run: a timer stopped while the system runs leaves
// its record queued until the next dispatch.
inline void SyncTimers()
{
    class CProbe final : public IStsTimerNotify {
    public:
        int32_t OnTimer() override
        {
            ++runs;
            return STS_TIMER_CANCEL;
        }
        std::atomic<int> runs {0};
    };
    static CProbe probe;
    const int before = probe.runs.load();
    StsTimerSet(&probe, 0, false);
    ASSERT_TRUE(Eventually([&] { return probe.runs.load() > before; }));
}

// This folder, where the fake services' Python modules are.
inline std::string TestFolder()
{
    return (std::filesystem::path(KV_SOURCE_DIR) / "Services" / "StsInetSocket" / "Tests").string();
}

// The fake account service (fake_account_service.py beside this file) with a
// scenario in JSON.
inline HostPyServer::Raw FakeService(const std::string& scenarioJson)
{
    const std::string folder = TestFolder();
    return {"import sys\n"
            "sys.path.insert(0, r'''" + folder + "''')\n"
            "import fake_account_service\n"
            "fake_account_service.main(['', r'''" + scenarioJson + "''', sys.argv[1]])\n"};
}

// The platform, the service identity and the timer system on the manual
// clock; error lines and dumps start afresh and dumps go to the test's folder.
class StsInetFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformInit();
        ThreadSetThreadsReady(true);
        StartIdentity();
        HostClockUseManual(1000000);
        StsErrorResetForTests();
        StsTimerStart();
        // The default program, whatever an earlier case of the process set.
        StsSetProgram(0);
    }
    void TearDown() override
    {
        StsTimerShutdown();
        if (HostClockIsManual())
            HostClockUseSystem();
        StsSetProgram(0);
    }
    static void StopAndDelete(IStsInetSocketManager* manager)
    {
        manager->Stop();
        EXPECT_TRUE(Eventually([&] { return manager->QueryStopped(); }));
        manager->Delete();
    }

    coretest::ScopedReportFolder m_folder;
    coretest::LogCapture m_log;
    Record m_record;
    CRecordingFactory m_factory{&m_record};
};

} // namespace inettest
