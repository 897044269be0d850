// Helpers of the authentication client's tests: the fake account service run
// with a login scenario, a recorder of notify reports (with copies of the
// texts records point at) and a fixture that owns the library's manager.
#pragma once

#include "Services/PortalCli/PortalCliInt.h"

#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Host/Tests/HostPyServer.h"
#include "Services/StsInetSocket/StsError.h"
#include "Services/StsLib/StsMain.h"
#include "Services/StsLib/StsTimer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace portaltest {

using coretest::Eventually;

// One notify report with copies of what its record points at.
struct Report {
    int code = -1;
    int size = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::u16string> aliases;   // code 4
    std::vector<std::string> texts;        // code 6: status; code 11: country, region, city ("<null>" for null)

    template <class T>
    T As() const
    {
        T record{};
        EXPECT_EQ(bytes.size(), sizeof(T));
        std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(T)));
        return record;
    }
    PortalCliResult Result() const
    {
        PortalCliResult result{};
        std::memcpy(&result, bytes.data(), std::min<size_t>(bytes.size(), sizeof result));
        return result;
    }
};

// Every report of the process, in order.
class Recorder {
public:
    static Recorder& Get()
    {
        static Recorder recorder;
        return recorder;
    }
    static void Callback(int code, int size, const void* data, int user)
    {
        EXPECT_EQ(user, 77);
        Report report;
        report.code = code;
        report.size = size;
        report.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        const auto text = [](const char* p) { return p != nullptr ? std::string(p) : std::string("<null>"); };
        if (code == PORTAL_CLI_NOTIFY_GAME_ACCOUNTS) {
            const auto* list = static_cast<const PortalCliAccountList*>(data);
            for (uint32_t i = 0; i < list->count; ++i)
                report.aliases.emplace_back(list->aliases[i]);
        } else if (code == PORTAL_CLI_NOTIFY_USER_INFO) {
            report.texts.push_back(text(static_cast<const PortalCliUserInfo*>(data)->status));
        } else if (code == PORTAL_CLI_NOTIFY_AUTHZ_REQUEST) {
            const auto* request = static_cast<const PortalCliAuthzRequest*>(data);
            report.texts = {text(request->country), text(request->region), text(request->city)};
        }
        std::lock_guard<std::mutex> guard(Get().m_mutex);
        Get().m_reports.push_back(std::move(report));
    }
    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_reports;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_reports.clear();
    }
    // The reports of one code.
    std::vector<Report> Of(int code)
    {
        std::vector<Report> out;
        for (const Report& report : Reports())
            if (report.code == code)
                out.push_back(report);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<Report> m_reports;
};

// The fake account service with its login side, run by Debian's python3
// (it needs python3-cryptography). Our parser reads a body as XML only when
// it ends with a line feed, as our own writer ends every element line; the
// wrapper gives the service's XML bodies that line feed where it lacks it.
inline HostPyServer::Raw PortalService(const std::string& scenarioJson)
{
    const std::string folder =
        (std::filesystem::path(KV_SOURCE_DIR) / "Services" / "StsInetSocket" / "Tests").string();
    return {"import os, sys\n"
            "if sys.executable != '/usr/bin/python3':\n"
            "    os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)\n"
            "sys.path.insert(0, r'''" + folder + "''')\n"
            "import fake_account_service\n"
            "_build = fake_account_service.build_message\n"
            "def _with_line_feed(line, headers=(), body=b''):\n"
            "    if isinstance(body, str):\n"
            "        body = body.encode('utf-8')\n"
            "    if body.startswith(b'<') and not body.endswith(b'\\n'):\n"
            "        body += b'\\n'\n"
            "    return _build(line, headers, body)\n"
            "fake_account_service.build_message = _with_line_feed\n"
            "fake_account_service.main(['', r'''" + scenarioJson + "''', sys.argv[1]])\n"};
}

// The platform and the timer system; the library's manager connected to a
// service; the recorder as the notify callback.
class PortalCliFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformInit();
        ThreadSetThreadsReady(true);
        static bool identity = false;
        if (!identity) {
            identity = true;
            StsAppInitialize(1, u"PortalCliTests", 1, APPMODE_CONSOLE_APPLICATION, 0, nullptr);
            StsAppStartIdentity();
        }
        StsErrorResetForTests();
        StsTimerStart();
        Recorder::Get().Clear();
        PortalCliSetNotify(&Recorder::Callback, 77);
    }
    void TearDown() override
    {
        if (HostClockIsManual())
            HostClockUseSystem();
        if (PortalCliManager() != nullptr) {
            PortalCliStopManager();
            EXPECT_TRUE(Eventually([] { return PortalCliManagerStopped(); }));
            PortalCliDeleteManager();
        }
        StsTimerShutdown();
        PortalCliSetNotify(nullptr, 0);
    }
    // The library's manager aimed at the service on loopback.
    void Connect(const HostPyServer& service)
    {
        ASSERT_NE(service.Port(), 0);
        PortalCliCreateManager(1002, 1);
        NetAddress server{};
        AddressFromIPv4(0x7F000001, service.Port(), &server);
        PortalCliSetAddress(&server, 0);
    }
    // Runs the timer system on the manual clock (or back on the system clock).
    static void UseManualClock()
    {
        StsTimerShutdown();
        HostClockUseManual(1000000);
        StsTimerStart();
    }
    static void UseSystemClock()
    {
        StsTimerShutdown();
        HostClockUseSystem();
        StsTimerStart();
    }
    // Waits for the reports of code to reach count.
    static bool WaitFor(int code, size_t count = 1)
    {
        return Eventually([&] { return Recorder::Get().Of(code).size() >= count; });
    }
    // Lets the library run a while, so that a late report would show.
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

    coretest::LogCapture m_log;
};

} // namespace portaltest
