// Socket managers over the platform's loopback sockets, on the Host's manual
// clock: the checks of the time settings, one socket per distinct address,
// sockets closed or kept when the list changes, single-connection rotation
// through the shuffled list, the pause between attempts, reconnecting to the
// same address after a long connection with data, keep-alive ticks,
// enumeration and the stop sequence.
#include "Services/StsLib/StsSocket.h"

#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Services/StsLib/StsMain.h"
#include "Services/StsLib/StsPort.h"
#include "Services/StsLib/Tests/StsSocketTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ststest;

class StsSocketManagerTest : public StsSocketFixture {};

TEST(StsSocketManagerDeathTest, TimesMustExceedTenSecondsAndARunningManagerIsNotStopped)
{
    coretest::ScopedReportFolder reports;
    struct Case {
        const char* text;
        void (*call)(CStsSocketManager*);
    };
    const Case cases[] = {
        {"timeoutMs > 10 * 1000", [](CStsSocketManager* m) { m->SetTimeout(10000); }},
        {"intervalMs > 10 * 1000", [](CStsSocketManager* m) { m->SetInterval(10000); }},
        {"!QueryRunning()", [](CStsSocketManager* m) { (void)m->QueryStopped(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EXIT(
            {
                CTestFactory factory;
                CStsSocketManager manager(u"Test", &factory, 0);
                c.call(&manager);
            },
            ::testing::ExitedWithCode(1), "");
        EXPECT_NE(reports.Report().find(std::string("Fatal error (0): ") + c.text + "\r\n"), std::string::npos)
            << reports.Report();
    }
    // One more millisecond is accepted.
    CTestFactory factory;
    auto* manager = new CStsSocketManager(u"Test", &factory, 0);
    manager->SetTimeout(10001);
    manager->SetInterval(10001);
    EXPECT_EQ(manager->GetTimeout(), 10001u);
    EXPECT_EQ(manager->GetInterval(), 10001u);
    manager->Stop();
    EXPECT_TRUE(manager->QueryStopped());
    manager->Delete();
}

TEST(StsAddressEntries, EqualityAndOrder)
{
    StsAddressEntry a = Entry(0x7F000001, 7000);
    StsAddressEntry b = a;
    EXPECT_TRUE(StsAddressEntryEqual(a, b));
    EXPECT_EQ(StsAddressEntryCompare(a, b), 0);
    b.epoch = 1;
    EXPECT_FALSE(StsAddressEntryEqual(a, b));
    EXPECT_LT(StsAddressEntryCompare(a, b), 0);
    // Words one to three compare by signed difference, word four unsigned.
    a.appIndex = 0x90000000u;
    b = a;
    b.appIndex = 0x10000000u;
    EXPECT_LT(StsAddressEntryCompare(a, b), 0);
    a.epoch = 0x90000000u;
    b = a;
    b.epoch = 0x10000000u;
    EXPECT_GT(StsAddressEntryCompare(a, b), 0);
    // The address comes first, then its port.
    EXPECT_LT(StsAddressEntryCompare(Entry(0x7F000001, 7000), Entry(0x7F000002, 6000)), 0);
    EXPECT_LT(StsAddressEntryCompare(Entry(0x7F000001, 6000), Entry(0x7F000001, 7000)), 0);
    EXPECT_FALSE(StsAddressEntryEqual(Entry(0x7F000001, 6000), Entry(0x7F000001, 7000)));
}

TEST_F(StsSocketManagerTest, OneSocketPerAddressAndSocketsFollowTheList)
{
    const uint16_t p1 = RefusingPort(), p2 = RefusingPort();
    auto* manager = new CStsSocketManager(u"Test", &m_factory, 0);
    const StsAddressEntry twice[] = {Entry(0x7F000001, p1), Entry(0x7F000001, p1), Entry(0x7F000001, p2)};
    manager->SetAddresses(3, twice, 0);
    EXPECT_EQ(manager->SocketCount(), 2u);
    EXPECT_EQ(manager->AddressList().size(), 2u);
    ASSERT_TRUE(Eventually([&] { return m_factory.Attempts().size() == 2; }));

    // A list without p1 closes its socket; p2's socket stays as it is.
    const StsAddressEntry onlyP2[] = {Entry(0x7F000001, p2)};
    manager->SetAddresses(1, onlyP2, 0);
    EXPECT_TRUE(Eventually([&] { return manager->SocketCount() == 1; }));
    // The closed socket is destroyed once its last reference goes, which may
    // be a moment after the manager let go of it.
    EXPECT_TRUE(Eventually([&] { return m_factory.Destroyed() == 1; }));

    // With flags bit 0 the list only adds: p2's socket stays beside p1's new one.
    const StsAddressEntry onlyP1[] = {Entry(0x7F000001, p1)};
    manager->SetAddresses(1, onlyP1, STS_ADDRESSES_ONLY_ADD);
    Sync();
    EXPECT_EQ(manager->SocketCount(), 2u);
    EXPECT_EQ(m_factory.Destroyed(), 1);

    // An empty list closes every socket.
    manager->SetAddresses(0, nullptr, 0);
    EXPECT_TRUE(Eventually([&] { return manager->SocketCount() == 0; }));
    manager->Stop();
    EXPECT_TRUE(manager->QueryStopped());
    manager->Delete();
}

TEST_F(StsSocketManagerTest, AFailedAttemptRetriesFiveSecondsAfterItStartedAndAFirstStartsAtOnce)
{
    const uint16_t port = RefusingPort();
    m_factory.failDelayMs = 200;   // the failure is reported 0.2 s after the attempt
    auto* manager = new CStsSocketManager(u"Test", &m_factory, 0);
    const StsAddressEntry entry = Entry(0x7F000001, port);
    manager->SetAddresses(1, &entry, 0);
    // Once the failure's handler let go of the socket, its next attempt is armed.
    ASSERT_TRUE(Eventually([&] { return m_factory.Failures() == 1 && m_factory.LastSocketRefs() == 1; }));
    EXPECT_EQ(m_factory.Attempts().size(), 1u);
    coretest::AdvanceTimerClock(4799);
    Sync();
    EXPECT_EQ(m_factory.Attempts().size(), 1u);
    coretest::AdvanceTimerClock(1);
    ASSERT_TRUE(Eventually([&] { return m_factory.Attempts().size() == 2; }));
    EXPECT_EQ(m_factory.Attempts()[1].tick - m_factory.Attempts()[0].tick, 5000u);
    StopAndDelete(manager);
}

TEST_F(StsSocketManagerTest, SingleConnectionModeMovesThroughTheShuffledListOneSocketAtATime)
{
    const uint16_t ports[3] = {RefusingPort(), RefusingPort(), RefusingPort()};
    auto* manager = new CStsSocketManager(u"Cli2Auth", &m_factory, 0x401);
    const StsAddressEntry entries[3] = {Entry(0x7F000001, ports[0]), Entry(0x7F000001, ports[1]),
                                        Entry(0x7F000001, ports[2])};
    manager->SetAddresses(3, entries, 0);
    const std::vector<StsAddressEntry> order = manager->AddressList();
    ASSERT_EQ(order.size(), 3u);
    // One socket for the whole list (a refused first attempt may already
    // have made its successor while it is being finished).
    EXPECT_TRUE(Eventually([&] { return manager->SocketCount() == 1; }));

    // Four attempts: the shuffled list in order, then its first entry again.
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Eventually([&] { return m_factory.Failures() == static_cast<int>(i) + 1; }))
            << m_factory.Attempts().size() << " attempts, " << m_factory.Connects() << " connects, "
            << m_factory.Destroyed() << " destroyed, " << manager->SocketCount() << " sockets";
        const auto attempts = m_factory.Attempts();
        ASSERT_EQ(attempts.size(), i + 1);
        EXPECT_EQ(AddressGetPort(attempts[i].entry.address), AddressGetPort(order[i % 3].address));
        // The failed socket is finished; its successor is the only socket.
        ASSERT_TRUE(Eventually([&] { return m_factory.Destroyed() == static_cast<int>(i) + 1; }));
        EXPECT_TRUE(Eventually([&] { return manager->SocketCount() == 1; }));
        // The next address waits for the pause after this attempt.
        coretest::AdvanceTimerClock(4999);
        Sync();
        EXPECT_EQ(m_factory.Attempts().size(), i + 1);
        coretest::AdvanceTimerClock(1);
    }
    StopAndDelete(manager);
}

TEST_F(StsSocketManagerTest, ALongConnectionWithDataReconnectsToTheSameAddressAtOnce)
{
    CTestServer server;
    // Every loopback address reaches the listener, which listens on all of them.
    auto* manager = new CStsSocketManager(u"Cli2Auth", &m_factory, 0x401);
    const StsAddressEntry entries[3] = {Entry(0x7F000001, server.Port()), Entry(0x7F000002, server.Port()),
                                        Entry(0x7F000003, server.Port())};
    manager->SetAddresses(3, entries, 0);
    ASSERT_TRUE(Eventually([&] { return m_factory.Connects() == 1 && server.Accepted() == 1; }));
    EXPECT_EQ(manager->ConnectedCount(), 1u);
    const StsAddressEntry first = m_factory.Attempts()[0].entry;

    // Data, more than 10 s, then the server ends it: the same address at once.
    server.SendToLast("hello");
    ASSERT_TRUE(Eventually([&] { return m_factory.Received() == "hello"; }));
    coretest::AdvanceTimerClock(10001);
    server.DisconnectLast();
    ASSERT_TRUE(Eventually([&] { return m_factory.Attempts().size() == 2 && m_factory.Connects() == 2; }));
    EXPECT_TRUE(StsAddressEntryEqual(m_factory.Attempts()[1].entry, first));
    EXPECT_EQ(m_factory.Attempts()[1].tick, m_factory.Attempts()[0].tick + 10001);

    // A short connection moves on to the next address, after the pause.
    ASSERT_TRUE(Eventually([&] { return server.Accepted() == 2; }));
    server.DisconnectLast();
    ASSERT_TRUE(Eventually([&] { return m_factory.Destroyed() == 1; }));
    Sync();
    EXPECT_EQ(m_factory.Attempts().size(), 2u);
    coretest::AdvanceTimerClock(5000);
    ASSERT_TRUE(Eventually([&] { return m_factory.Attempts().size() == 3; }));
    EXPECT_FALSE(StsAddressEntryEqual(m_factory.Attempts()[2].entry, first));
    StopAndDelete(manager);
}

TEST_F(StsSocketManagerTest, KeepAliveTicksEnumerationAndSends)
{
    CTestServer server;
    auto* manager = new CStsSocketManager(u"Test", &m_factory, 0);
    manager->SetInterval(20000);
    const StsAddressEntry entry = Entry(0x7F000001, server.Port());
    manager->SetAddresses(1, &entry, 0);
    ASSERT_TRUE(Eventually([&] { return m_factory.Connects() == 1 && server.Accepted() == 1; }));

    coretest::AdvanceTimerClock(19999);
    Sync();
    EXPECT_EQ(m_factory.KeepAlives(), 0);
    coretest::AdvanceTimerClock(1);
    EXPECT_TRUE(Eventually([&] { return m_factory.KeepAlives() == 1; }));

    // The connection type byte comes first, then what the manager sends.
    manager->SendAny(3, "abc");
    manager->SendAll(2, "de");
    EXPECT_TRUE(Eventually([&] { return server.Received() == std::string("\x07" "abcde"); })) << server.Received();

    CRecordingEnum all;
    EXPECT_EQ(StsSocketEnumAll(&all, true, 0), 1u);
    EXPECT_EQ(all.seen.size(), 1u);
    EXPECT_EQ(manager->EnumSockets(&all, false, 1), 1u);
    StsSocketInfo info{};
    manager->EnumSockets(&all, false, 0);
    all.lastSocket->GetInfo(&info);
    EXPECT_EQ(info.state, STS_SOCKET_STATE_CONNECTED);
    EXPECT_FALSE(info.listening);
    EXPECT_EQ(std::u16string(info.managerName), u"Test");
    all.lastSocket->Release();
    all.lastSocket = nullptr;

    manager->Stop();
    EXPECT_TRUE(Eventually([&] { return manager->QueryStopped(); }));
    EXPECT_EQ(m_factory.Destroyed(), 1);
    manager->Delete();
}

// Accepts everything and counts the accepted sockets that were released.
class CAcceptAll final : public IStsAcceptMethod {
public:
    bool Accept(const VeyrAcceptInfo*) override { return true; }
    void Released(const StsAddressEntry*) override { ++released; }
    std::atomic<int> released{0};
};

// Hands every accepted connection to the socket service's routing.
class CRoutingListener final : public ISocketAcceptNotify {
public:
    CRoutingListener() { EXPECT_TRUE(ListenerCreate(0, this, &listener, 0, 0, nullptr, 0)); }
    ISocketNotify* OnAccept(ISocket* socket, const NetAddress* addresses) override
    {
        return VeyrSocketAccept(socket, addresses);
    }
    void OnListenerClosed() override {}
    IListener* listener = nullptr;
};

// The child of the listening test: exits 0 when every check held.
void RunListeningChild()
{
    StsAppInitialize(1, u"Server", 1, 6, 0, nullptr);
    StsAppStartIdentity();
    PlatformInit();
    ThreadSetThreadsReady(true);
    StsTimerStart();
    CAcceptAll accept;
    CTestFactory serverFactory, clientFactory;
    clientFactory.connectionType = 9;
    // In this mode the managers subscribe to "StServer.ini" (missing here:
    // no values); the first load runs on the system clock.
    auto* server = new CStsSocketManager(u"Server", &serverFactory, 0);
    auto* client = new CStsSocketManager(u"Client", &clientFactory, 0);
    HostClockUseManual(1000000);
    server->Listen(&accept, 9, 0, 0, u"");
    CORE_CHILD_CHECK(server->QueryListening());
    CRoutingListener listener;
    const StsAddressEntry entry = Entry(0x7F000001, listener.listener->GetPort());
    client->SetAddresses(1, &entry, 0);
    CORE_CHILD_CHECK(Eventually([&] { return server->ConnectedCount() == 1; }));

    // Idle for the time-out (60 s): the server drops the connection.
    coretest::AdvanceTimerClock(59999);
    Sync();
    CORE_CHILD_CHECK(server->ConnectedCount() == 1 && clientFactory.Disconnects() == 0);
    coretest::AdvanceTimerClock(1);
    CORE_CHILD_CHECK(Eventually([&] { return clientFactory.Disconnects() == 1; }));
    CORE_CHILD_CHECK(Eventually([&] { return accept.released.load() == 1; }));

    // With idle disconnects off the next connection stays however long it is idle.
    server->SetFlags(STS_SOCKET_DISABLE_IDLE_DISCONNECT);
    coretest::AdvanceTimerClock(5000);
    CORE_CHILD_CHECK(Eventually([&] { return server->ConnectedCount() == 1; }));
    for (int i = 0; i < 10; ++i) {
        coretest::AdvanceTimerClock(60000);
        Sync();
    }
    CORE_CHILD_CHECK(server->ConnectedCount() == 1 && clientFactory.Disconnects() == 1);

    // A listening manager stops once its listener has ended and its sockets are gone.
    client->Stop();
    server->Stop();
    CORE_CHILD_CHECK(Eventually([&] { return client->QueryStopped() && server->QueryStopped(); }));
    // The accepted socket's release is reported as its last reference goes.
    CORE_CHILD_CHECK(Eventually([&] { return accept.released.load() == 2; }));
    client->Delete();
    server->Delete();
    std::_Exit(0);
}

// Listening needs a mode with listeners, which is set once per process: the
// test runs in a fresh child.
TEST(StsSocketListeningDeathTest, AcceptedConnectionsAreDroppedWhenIdleUnlessIdleDisconnectIsOff)
{
    EXPECT_EXIT(RunListeningChild(), ::testing::ExitedWithCode(0), "");
}

} // namespace
