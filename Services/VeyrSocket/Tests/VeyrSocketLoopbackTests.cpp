// The socket service over the platform's loopback sockets: connections
// routed by their short or long header to registered listeners, data both
// ways, a header that is not accepted, filters on both ends, and silent
// connections dropped by the no-data timer on the Host's manual clock.
#include "Services/VeyrSocket/VeyrSocket.h"

#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Host/HostClock.h"
#include "Services/StsLib/StsTimer.h"
#include "Services/VeyrSocket/Standalone/VsStandalone.h"
#include "Services/VeyrSocket/Tests/VeyrSocketFakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace veyrtest;

// A listening side that hands every accepted connection to the socket service's routing.
class CRoutingAcceptor final : public ISocketAcceptNotify {
public:
    ISocketNotify* OnAccept(ISocket* socket, const NetAddress* addresses) override
    {
        // The count rises when the platform hands over a connection, before any of its bytes are
        // routed, so a connection that stays silent is counted too.
        ++accepted;
        return VeyrSocketAccept(socket, addresses);
    }
    void OnListenerClosed() override {}

    std::atomic<int> accepted{0};
};

class VeyrSocketLoopback : public ::testing::Test {
protected:
    // The port is read back from the listener once it exists. Connect and the address checks rely
    // on that value, so nothing may connect before this has run.
    void SetUp() override
    {
        PlatformInit();
        ThreadSetThreadsReady(true);
        ASSERT_TRUE(ListenerCreate(0, &m_acceptor, &m_listener, 0, 0, nullptr, 0));
        m_port = m_listener->GetPort();
    }
    // The order matters: the timer stops first, while a test's manual clock may still be in force,
    // and the listener closes only once the clock runs by itself again. The no-data count is
    // polled because sockets leave that list on other threads. The live count is read at once, so
    // each test has to stop its own listeners.
    void TearDown() override
    {
        StsTimerShutdown();
        // Closing a listener waits on the clock: back to the system's first.
        if (HostClockIsManual())
            HostClockUseSystem();
        m_listener->Close();
        m_listener->Release();
        EXPECT_TRUE(Eventually([] { return VeyrSocketNoDataCount() == 0; }));
        EXPECT_EQ(VsStandaloneLiveCount(), 0u);
    }

    void Connect(CRecorder* client, const std::vector<uint8_t>& header)
    {
        uint32_t id = 0;
        VeyrSocketConnect(&id, V4(0x7F000001, m_port), client, static_cast<uint32_t>(header.size()), header.data(),
                          nullptr, 0, 0, 0, 0);
        EXPECT_NE(id, 0u);
    }

    CRoutingAcceptor m_acceptor;
    IListener* m_listener = nullptr;
    uint16_t m_port = 0;
};

TEST_F(VeyrSocketLoopback, ConnectionsReachTheListenerOfTheirHeader)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> header;
        uint32_t form, type, q1, q2;
    };
    // The long header has a length field of 16: 12 bytes of fields and 4 of 0xEE padding. The
    // padding must be skipped as well, or it would show up in front of "ping" in the echoed data.
    const Case cases[] = {
        {"short form", {71}, VEYR_FORM_SHORT_HEADER, 71, 0, 0},
        {"long form", LongHeader(5, 16, 0x11223344, 0x55667788), VEYR_FORM_LONG_HEADER, 5, 0x11223344, 0x55667788},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRecorder server, client;
        server.echo = true;
        VeyrSocketListen(c.form, c.type, &server, c.q1, c.q2, u"server");
        Connect(&client, c.header);
        // The recorder stores the socket and pushes the event under one lock, so once "connect" is
        // seen, Socket() is not null.
        ASSERT_TRUE(Eventually([&] { return client.Saw("connect"); }));
        EXPECT_EQ(client.ConnectInfo().type, c.type);
        EXPECT_EQ(AddressGetPort(client.ConnectInfo().remote), m_port);

        ASSERT_TRUE(Eventually([&] { return server.Saw("accept"); }));
        const AcceptRecord accept = server.Accepts()[0];
        EXPECT_EQ(accept.info.type, c.type);
        EXPECT_EQ(accept.info.qualifier1, c.q1);
        EXPECT_EQ(accept.info.qualifier2, c.q2);
        // On the accepting side addresses[0] is the peer and addresses[1] the own end, so the
        // first must match what the client calls local and the second carries the listener's port.
        EXPECT_TRUE(AddressMatch(accept.info.addresses[0], client.ConnectInfo().local));
        EXPECT_EQ(AddressGetPort(accept.info.addresses[1]), m_port);

        // The server echoes what it gets; nothing of the header reaches it.
        EXPECT_TRUE(client.Socket()->Send(4, "ping"));
        EXPECT_TRUE(Eventually([&] { return client.Data() == "ping"; }));
        // This needs no polling: the server appends to its data before it echoes, so the echo's
        // arrival proves that the data is there.
        EXPECT_EQ(server.Data(), "ping");

        client.Socket()->Disconnect();
        EXPECT_TRUE(Eventually([&] { return client.Saw("disconnect") && server.Saw("disconnect"); }));
        EXPECT_EQ(client.Events(), (std::vector<std::string>{"connect", "disconnect"}));
        EXPECT_EQ(server.Events(), (std::vector<std::string>{"accept", "disconnect"}));
        // The key and name must be those of the registration. With no routing in progress, removal
        // drops the last reference and OnListenStopped has run by the time the call returns, so
        // the next line can read the count directly.
        VeyrSocketStopListen(&server, c.form, c.type, c.q1, c.q2, u"server");
        EXPECT_EQ(server.stopped.load(), 1);
    }
}

TEST_F(VeyrSocketLoopback, AHeaderThatIsNotAcceptedDropsTheConnection)
{
    // Listening for type 5 and also for type 0 ensures that a dropped connection is due to its
    // header and not to the lack of a listener.
    CRecorder server;
    VeyrSocketListen(VEYR_FORM_LONG_HEADER, 5, &server, 0, 0, nullptr);
    VeyrSocketListen(VEYR_FORM_LONG_HEADER, 0, &server, 0, 0, nullptr);
    // The second header is built with 40 bytes and then cut to 20, so its length field still says
    // 40. The good header has to stay last, because the loop's wait also ends once the server has
    // one accept, and that count never goes down.
    const std::vector<uint8_t> headers[] = {
        LongHeader(5, 11, 0, 0),                                          // length field 11
        [] { auto h = LongHeader(5, 40, 0, 0); h.resize(20); return h; }(),   // longer than what came
        LongHeader(5, 12, 0, 0),                                          // (accepted, for contrast)
    };
    std::vector<std::string> outcomes;
    for (const std::vector<uint8_t>& header : headers) {
        CRecorder client;
        client.connectResult = true;
        Connect(&client, header);
        // Even a client with a bad header sees "connect", since the connection stands before the
        // server judges the bytes. Only a later "disconnect" tells that the header was turned
        // down.
        ASSERT_TRUE(Eventually([&] { return client.Saw("connect"); }));
        // A time-out also ends in the "accepted" branch. For the bad headers that shows up as a
        // wrong outcome, and for the good one the check of the accept count after the loop catches
        // it.
        if (Eventually([&] { return client.Saw("disconnect") || server.Accepts().size() == 1; }) &&
            client.Saw("disconnect")) {
            outcomes.push_back("dropped");
        } else {
            outcomes.push_back("accepted");
            client.Socket()->Disconnect();
            EXPECT_TRUE(Eventually([&] { return client.Saw("disconnect") && server.Saw("disconnect"); }));
        }
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"dropped", "dropped", "accepted"}));
    EXPECT_EQ(server.Accepts().size(), 1u);
    VeyrSocketStopListen(&server, VEYR_FORM_LONG_HEADER, 5, 0, 0, nullptr);
    VeyrSocketStopListen(&server, VEYR_FORM_LONG_HEADER, 0, 0, 0, nullptr);
}

TEST_F(VeyrSocketLoopback, FiltersOnBothEndsCarryTheData)
{
    // One key serves both ends because XOR undoes itself: 'h' is 0x68, travels as 0x32 and comes
    // back as 0x68. The filters are declared before the recorders so that they outlive the sockets
    // the recorders hold until they are destroyed.
    CCountingFilter clientFirst(0x5A), clientSecond(0x5A), serverFilter(0x5A);
    CRecorder server, client;
    server.acceptFilter = &serverFilter;
    client.connectFilter = &clientFirst;
    VeyrSocketListen(VEYR_FORM_SHORT_HEADER, 71, &server, 0, 0, nullptr);
    Connect(&client, {71});
    // The recorders push these events before they call SetFilter, but under the lock that Saw
    // takes, so once both are seen the filters are attached. The header byte 71 itself is read in
    // plain form, as the server's filter comes only with OnAccept.
    ASSERT_TRUE(Eventually([&] { return client.Saw("connect") && server.Saw("accept"); }));
    IVeyrSocket* socket = client.Socket();
    EXPECT_EQ(clientFirst.attaches.load(), 1);
    EXPECT_EQ(clientFirst.notify, &client);
    EXPECT_NE(clientFirst.platform, nullptr);
    EXPECT_EQ(serverFilter.attaches.load(), 1);
    EXPECT_EQ(serverFilter.notify, &server);

    EXPECT_TRUE(socket->Send(5, "hello"));
    ASSERT_TRUE(Eventually([&] { return server.Data() == "hello"; }));
    EXPECT_EQ(clientFirst.sends.load(), 1);
    // The number of reads is left open, because a stream may deliver the five bytes in several
    // pieces.
    EXPECT_GE(serverFilter.datas.load(), 1);

    // Replacing a filter on a live connection releases the old one within the call, so the counts
    // can be read straight after it. The server keeps its filter, which still fits because the new
    // key is the same.
    socket->SetFilter(&clientSecond);
    EXPECT_EQ(clientFirst.releases.load(), 1);
    EXPECT_EQ(clientSecond.attaches.load(), 1);
    EXPECT_EQ(clientSecond.notify, &client);
    EXPECT_EQ(clientSecond.platform, clientFirst.platform);
    const SocketBuffer buffers[2] = {{2, "ab"}, {2, "cd"}};
    EXPECT_TRUE(socket->Send(2, buffers));
    ASSERT_TRUE(Eventually([&] { return server.Data() == "helloabcd"; }));
    EXPECT_EQ(clientSecond.sends.load(), 1);

    socket->Disconnect();
    EXPECT_TRUE(Eventually([&] { return client.Saw("disconnect") && server.Saw("disconnect"); }));
    EXPECT_EQ(clientSecond.disconnects.load(), 1);
    EXPECT_EQ(clientSecond.releasesBeforeDisconnect.load(), 0);
    EXPECT_EQ(clientSecond.releases.load(), 1);
    EXPECT_EQ(clientFirst.releases.load(), 1);
    EXPECT_EQ(clientFirst.disconnects.load(), 0);
    EXPECT_EQ(serverFilter.disconnects.load(), 1);
    EXPECT_EQ(serverFilter.releases.load(), 1);
    VeyrSocketStopListen(&server, VEYR_FORM_SHORT_HEADER, 71, 0, 0, nullptr);
}

TEST_F(VeyrSocketLoopback, SilentConnectionsAreDroppedTenToTwelveSecondsAfterCreation)
{
    // The manual clock is set before the timer thread starts, so that the thread's waits are
    // counted on it.
    HostClockUseManual(50000000);
    StsTimerStart();
    IStsTimerNotify* timer = VeyrSocketNoDataTimer();
    auto dueIn = [&] { return CoreTimeDiff(timer->m_stsTimer->GetTime(), CoreTimeGetMs()); };
    // The "StsTimer" thread reads the clock before it starts waiting: the
    // clock moves only once its wait for the timer's due time is pending.
    const uint32_t timerThread = coretest::ThreadIdByName("StsTimer");
    ASSERT_NE(timerThread, 0u);
    // The pending deadline is cut to 32 bits because the timer keeps its due time as a 32-bit
    // millisecond value.
    auto advance = [&](uint64_t ms) {
        EXPECT_TRUE(Eventually([&] {
            return static_cast<uint32_t>(HostClockNextDeadline(timerThread)) == timer->m_stsTimer->GetTime();
        }));
        HostClockAdvance(ms);
    };
    // Short of the due time, the timer's wait goes on: nothing has run.
    auto stillWaiting = [&] { return HostClockPendingWaits(timerThread) == 1; };
    // While the RUNNING flag is set, OnTimer may still be at work and its answer not yet turned
    // into a new due time, so the link and the due time are read only when it is clear.
    auto timerIdle = [&] {
        return timer->m_stsTimer != nullptr && (timer->m_stsTimer->m_flags & STS_TIMER_FLAG_RUNNING) == 0;
    };

    CRecorder first, second;
    // The empty header gives the client type 0 and the server no byte at all, so the accepted
    // socket stays in the no-data list.
    Connect(&first, {});
    ASSERT_TRUE(Eventually([] { return VeyrSocketNoDataCount() == 1; }));
    ASSERT_TRUE(first.Saw("connect") || Eventually([&] { return first.Saw("connect"); }));
    EXPECT_EQ(first.ConnectInfo().type, 0u);
    ASSERT_TRUE(timer->m_stsTimer->IsLinked());
    EXPECT_EQ(dueIn(), 10000);

    advance(500);
    Connect(&second, {});
    ASSERT_TRUE(Eventually([] { return VeyrSocketNoDataCount() == 2; }));
    EXPECT_EQ(dueIn(), 9500);   // the older socket's time-out stays

    // 500 + 9499 = 9999 ms since the first connection, one short of the limit.
    advance(9499);
    EXPECT_TRUE(stillWaiting());
    EXPECT_FALSE(first.Saw("disconnect"));
    EXPECT_EQ(VeyrSocketNoDataCount(), 2u);

    advance(1);   // 10 s after the first connection was created
    EXPECT_TRUE(Eventually([&] { return first.Saw("disconnect"); }));
    EXPECT_EQ(VeyrSocketNoDataCount(), 1u);
    // The second has 500 ms left, but the timer waits at least 2 s.
    ASSERT_TRUE(Eventually([&] { return timerIdle() && timer->m_stsTimer->IsLinked(); }));
    EXPECT_EQ(dueIn(), 2000);

    // The second connection is now 11499 ms old, past its ten seconds, but still up because the
    // timer has not been called again. This two-second minimum wait is where the upper bound of
    // twelve seconds comes from.
    advance(1999);
    EXPECT_TRUE(stillWaiting());
    EXPECT_FALSE(second.Saw("disconnect"));
    advance(1);   // 11.5 s after the second was created
    EXPECT_TRUE(Eventually([&] { return second.Saw("disconnect"); }));
    EXPECT_EQ(VeyrSocketNoDataCount(), 0u);
    // With the list empty the timer asks for no further call.
    EXPECT_TRUE(Eventually([&] { return timerIdle() && !timer->m_stsTimer->IsLinked(); }));
    EXPECT_EQ(m_acceptor.accepted.load(), 2);
}

} // namespace
