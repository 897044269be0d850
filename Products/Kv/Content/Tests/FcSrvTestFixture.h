// The fixture of the file-server connection's tests: the fetch client's
// fake reset, host names resolved only through the host table, and the
// connection stopped (on the system clock, since the stop polls in sleeps)
// after every test.
#pragma once

#include "Host/HostClock.h"
#include "Host/HostLookup.h"
#include "Products/Kv/Content/FcSrv.h"
#include "Products/Kv/Content/Tests/ContentTestSupport.h"
#include "Products/Kv/Content/Tests/FcApiFake.h"
#include "Products/Kv/Content/Tests/FileServerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace content {

class FcSrvTest : public ::testing::Test {
public:
    // Stops the connection (on the system clock, as its stop polls in sleeps).
    void Stop()
    {
        if (m_manual) {
            HostClockUseSystem();
            m_manual = false;
        }
        FcSrvStop();
    }

protected:
    void SetUp() override
    {
        FcApiFakeReset();
        FcSrvSetClient(FcApiFakeClient());
        HostLookupClearHosts();
        HostLookupUseResolver(false);
    }
    void TearDown() override
    {
        Stop();
        HostLookupHold(false);
        HostLookupClearHosts();
        HostLookupUseResolver(true);
        FcSrvSetSettings(nullptr);
        FcSrvSetClient(nullptr);
        FcApiFakeReset();
    }

    // Runs the host clocks by hand from now on (until Stop).
    void UseManualClock()
    {
        HostClockUseManual(HostGetTickCount64());
        m_manual = true;
    }
    // Waits until a server is current and the fake was told.
    static bool WaitCurrent(size_t infos)
    {
        return WaitUntil([&] { return FcSrvGetStatus() == FC_SRV_STATUS_CURRENT && FcApiFakeInfoCount() >= infos; });
    }
    // Waits until the fake heard of infos servers and losses, and tells
    // whether the last of them was a loss (zeros).
    static bool WaitLost(size_t infos)
    {
        if (!WaitUntil([&] { return FcApiFakeInfoCount() >= infos; }))
            return false;
        const FakeInfo info = FcApiFakeInfos()[infos - 1];
        return info.root == 0 && info.depList == 0 && info.third == 0;
    }

    // Waits until the fake heard of the loss and the lost connection's close
    // has arrived too (it follows the loss): only then does the retry
    // spacing start to count for that server.
    static bool WaitLostAndClosed(size_t infos)
    {
        return WaitLost(infos) && WaitUntil([] {
                   for (const FcSrvTestServer& s : SrvServers())
                       if (s.connected != 0)
                           return false;
                   return true;
               });
    }

    // The configuration of a file server whose instances listen on
    // 127.0.0.1, 127.0.0.2 ... on the same two ports (the settings' default
    // and alternate ports): each instance's text holds its other keys; more
    // holds further keys of the whole configuration.
    static std::string Config(const std::vector<std::string>& instances, const std::string& store = "",
                              const std::string& more = "")
    {
        std::string config = R"({"same_ports": true, )" + (more.empty() ? "" : more + ", ");
        if (!store.empty())
            config += R"("store": ")" + store + R"(", )";
        config += R"("instances": [)";
        for (size_t i = 0; i < instances.size(); ++i) {
            config += (i != 0 ? ", " : "") + std::string(R"({"host": "127.0.0.)") + std::to_string(i + 1) +
                      R"(", "ports": [0, 0])" + (instances[i].empty() ? "" : ", ") + instances[i] + "}";
        }
        return config + "]}";
    }
    // Points the settings' ports at the server's two ports and host
    // File<hosts[i]> at instance i's address.
    static void UseServer(FileServer& server, const std::vector<uint32_t>& hosts = {1})
    {
        const std::vector<uint16_t> ports = server.Ports(0);
        ASSERT_EQ(ports.size(), 2u);
        const FcSrvSettings settings = {ports[0], ports[1]};
        FcSrvSetSettings(&settings);
        for (size_t i = 0; i < hosts.size(); ++i)
            MapHost(hosts[i], "127.0.0." + std::to_string(i + 1));
    }

    LogCapture m_log;
    bool m_manual = false;
};

} // namespace content
