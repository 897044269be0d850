// Port settings: the defaults while no table is loaded, the built-in rows,
// "Tcpip" lines with their range checks and log lines, and what a live
// loopback connection really gets (read back from the kernel with
// getsockopt), including a reload that switches the Nagle delay at once.
#include "Services/StsLib/StsPort.h"

#include "Core/Tests/CoreTestSupport.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeSocket.h"
#include "Services/Config/Config.h"
#include "Services/StsLib/Tests/StsSocketTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>

namespace {

using namespace ststest;

struct Row {
    uint32_t as, ar, an, os, orv, on;
    bool operator==(const Row&) const = default;
};

Row RowOf(uint32_t port)
{
    const StsPortSettings s = StsPortGetSettings(port);
    EXPECT_EQ(s.port, port);
    return {s.acceptedSend, s.acceptedRecv, s.acceptedNagle, s.outgoingSend, s.outgoingRecv, s.outgoingNagle};
}

std::ostream& operator<<(std::ostream& out, const Row& r)
{
    return out << r.as << "," << r.ar << "," << r.an << "," << r.os << "," << r.orv << "," << r.on;
}

void Load(const char16_t* text)
{
    Config* config = ConfigParse(u"StServer.ini", text);
    StsPortConfigNotify()->OnConfig(config);
    ConfigFree(config);
}

class StsPortTable : public ::testing::Test {
protected:
    void TearDown() override { StsPortTableClear(); }
};

TEST_F(StsPortTable, DefaultsWithoutATableAndTheBuiltInRows)
{
    const Row defaults{65535, 65535, 0, 65535, 65535, 0};
    EXPECT_EQ(RowOf(6600), defaults);
    EXPECT_EQ(RowOf(80), defaults);   // no built-in row before a load

    Load(u"");
    EXPECT_EQ(RowOf(80), (Row{65535, 0, 0, 65535, 0, 0}));
    EXPECT_EQ(RowOf(6112), (Row{65535, 0, 0, 65535, 0, 0}));
    EXPECT_EQ(RowOf(6124), (Row{262140, 262140, 1, 262140, 262140, 1}));
    EXPECT_EQ(RowOf(6600), defaults);

    StsPortTableClear();
    EXPECT_EQ(RowOf(6124), defaults);
}

TEST_F(StsPortTable, TcpipLinesSetOverrideAndAreRangeChecked)
{
    coretest::LogCapture log;
    Load(u"[Tcpip]\n"
         u"Port = 6600, 0, 0, 0, 32768, 32768, 1\n"       // line 2
         u"Port = 6600, , , , 8192\n"                     // line 3: item 4 out of range
         u"Port = 0, 32768\n"                             // line 4
         u"Port = 70000\n"                                // line 5
         u"Port = 6124, 0x8000, 0100000, 2, 1048577\n"    // line 6: hex, octal, bad nagling, bad buffer
         u"Port = 7000, 16384\n"                          // line 7: missing items keep the defaults
         u"Port = 80, 1048576, 16383\n");                 // line 8
    EXPECT_EQ(RowOf(6600), (Row{0, 0, 0, 32768, 32768, 1}));
    EXPECT_EQ(RowOf(6124), (Row{32768, 32768, 1, 262140, 262140, 1}));
    EXPECT_EQ(RowOf(7000), (Row{16384, 65535, 0, 65535, 65535, 0}));
    EXPECT_EQ(RowOf(80), (Row{1048576, 0, 0, 65535, 0, 0}));
    EXPECT_EQ(RowOf(0), (Row{65535, 65535, 0, 65535, 65535, 0}));

    const char* expected[] = {
        "StsPort: Tcpip buffer on line 3 arg 5 not in range [16384..1048576]",
        "StsPort: invalid port value in section 'Tcpip' line 4",
        "StsPort: invalid port value in section 'Tcpip' line 5",
        "StsPort: Tcpip nagling on line 6 arg 4 not in range [0..1]",
        "StsPort: Tcpip buffer on line 6 arg 5 not in range [16384..1048576]",
        "StsPort: Tcpip buffer on line 8 arg 3 not in range [16384..1048576]",
    };
    const auto lines = log.Take();
    std::vector<std::string> texts;
    for (const auto& line : lines)
        texts.push_back(line.text);
    EXPECT_EQ(texts, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

// The client end of the connection to port on this process, or -1.
int ClientFd(uint16_t port)
{
    for (const auto& link : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(link.path().filename().string());
        sockaddr_in peer{};
        socklen_t bytes = sizeof(peer);
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &bytes) != 0 || peer.sin_family != AF_INET)
            continue;
        sockaddr_in local{};
        bytes = sizeof(local);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &bytes) != 0)
            continue;
        if (ntohs(peer.sin_port) == port && ntohs(local.sin_port) != port)
            return fd;
    }
    return -1;
}

int IntOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t bytes = sizeof(value);
    EXPECT_EQ(getsockopt(fd, level, name, &value, &bytes), 0);
    return value;
}

class StsPortConnection : public StsSocketFixture {
protected:
    void TearDown() override
    {
        StsPortTableClear();
        StsSocketFixture::TearDown();
    }
};

TEST_F(StsPortConnection, ALiveConnectionGetsItsPortSettingsAndAReloadSwitchesNaglingAtOnce)
{
    CTestServer server;
    auto* manager = new CStsSocketManager(u"Test", &m_factory, 0);
    const StsAddressEntry entry = Entry(0x7F000001, server.Port());
    manager->SetAddresses(1, &entry, 0);
    ASSERT_TRUE(Eventually([&] { return m_factory.Connects() == 1; }));
    int fd = ClientFd(server.Port());
    ASSERT_GE(fd, 0);
    // No table: buffers of 65535 (the kernel reports twice what was set) and no Nagle delay.
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_SNDBUF), 2 * 65535);
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_RCVBUF), 2 * 65535);

    // A reload for this port switches the Nagle delay on the live connection.
    const std::string line = "[Tcpip]\nPort = " + std::to_string(server.Port()) + ", 0, 0, 0, 32768, 32768, 1\n";
    const std::u16string text(line.begin(), line.end());
    Load(text.c_str());
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_SNDBUF), 2 * 65535);   // buffer sizes wait for the next connection

    // The next connection takes the new buffer sizes.
    server.DisconnectLast();
    // Once the loss is handled the next attempt waits out the pause.
    ASSERT_TRUE(Eventually([&] { return m_factory.Disconnects() == 1 && m_factory.LastSocketRefs() == 1; }));
    coretest::AdvanceTimerClock(5000);
    ASSERT_TRUE(Eventually([&] { return m_factory.Connects() == 2; }));
    ASSERT_TRUE(Eventually([&] { return (fd = ClientFd(server.Port())) >= 0; }));
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_SNDBUF), 2 * 32768);
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_RCVBUF), 2 * 32768);
    StopAndDelete(manager);
}

// A port free for listening: one the system chose for a listener that was closed again.
uint16_t FreePort()
{
    class CNone final : public ISocketAcceptNotify {
    public:
        ISocketNotify* OnAccept(ISocket*, const NetAddress*) override { return nullptr; }
        void OnListenerClosed() override {}
    };
    static CNone none;
    IListener* listener = nullptr;
    EXPECT_TRUE(ListenerCreate(0, &none, &listener, 0, 0, nullptr, 0));
    const uint16_t port = listener->GetPort();
    listener->Close();
    listener->Release();
    return port;
}

// The listening socket on port in this process, or -1.
int ListeningFd(uint16_t port)
{
    for (const auto& link : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(link.path().filename().string());
        int listening = 0;
        socklen_t bytes = sizeof(listening);
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &bytes) != 0 || listening == 0)
            continue;
        sockaddr_in6 local{};
        bytes = sizeof(local);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &bytes) == 0 && ntohs(local.sin6_port) == port)
            return fd;
    }
    return -1;
}

TEST(StsPortListening, PortsOpenTakeTheirRowAndCloseUntilTheListIsEmpty)
{
    PlatformInit();
    ThreadSetThreadsReady(true);
    const uint16_t port = FreePort();
    StsPortRegister(port, nullptr, 0);
    EXPECT_EQ(StsPortsCount(), 1u);
    StsPortsOpen();
    EXPECT_EQ(StsPortsListenerPort(0), port);
    const int fd = ListeningFd(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_SNDBUF), 2 * 65535);

    // A reload hands the listener its new accepted buffer sizes.
    const std::string line = "[Tcpip]\nPort = " + std::to_string(port) + ", 32768, 16384\n";
    const std::u16string text(line.begin(), line.end());
    Load(text.c_str());
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_SNDBUF), 2 * 32768);
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_RCVBUF), 2 * 16384);

    StsPortsClose();
    EXPECT_EQ(StsPortsCount(), 0u);
    EXPECT_EQ(ListeningFd(port), -1);
    StsPortTableClear();
}

TEST(StsPortListeningDeathTest, NoPortOrAPortInUseIsFatal)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(StsPortsOpen(), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Sts: no ports listed in StServer.ini\r\n"), std::string::npos) << reports.Report();

    // A port held by a socket of this process cannot be opened again.
    const uint16_t held = RefusingPort();
    EXPECT_EXIT(
        {
            PlatformInit();
            StsPortRegister(held, nullptr, 0);
            StsPortsOpen();
        },
        ::testing::ExitedWithCode(1), "");
    // (The child runs this test again, so it holds a port of its own.)
    EXPECT_NE(reports.Report().find("Fatal error (0): StsPort: can't open port "), std::string::npos)
        << reports.Report();
}

} // namespace
