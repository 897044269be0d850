// Message connections against the fake account service: the Connect
// request, the peer's pings, unknown internal messages and framing errors,
// the unsent queue with its limit and flush, whole sending of bodies up to
// 64 KiB, the large-head report and the keep-alive ping.
#include "Services/StsInetSocket/StsInetSocket.h"

#include "Core/Platform/Common/Address.h"
#include "Host/HostLookup.h"
#include "Services/StsLib/StsAddressMonitor.h"
#include "Services/InetMsg/InetMsgOut.h"
#include "Services/StsInetSocket/StsInetListen.h"
#include "Services/StsInetSocket/Tests/StsInetTestSupport.h"
#include "Services/VeyrSocket/Tests/VeyrSocketFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace inettest;

// Drives real message-connection managers against a scripted fake service on loopback and checks
// both ends: the counters and messages kept in m_record, the log text, and the event lines the
// service hands back from Finish. A typical test starts the service, creates a manager, gives it
// an address, waits with Eventually for a connection count to change, stops the manager and then
// reads the service's events. Timers run on the fixture's manual clock, so pings, reconnects and
// retries come when a test advances it. Three tests need no service: two work on unconnected
// managers and one hands over an accepted connection directly.
class StsInetSocketTest : public StsInetFixture {
protected:
    // The lines logged so far, joined.
    std::string LogText()
    {
        // Take hands out the lines captured since the previous call, so they are appended to the
        // member. Without that, a second call, such as the one that prints a failed expectation,
        // would have lost the earlier lines.
        for (const auto& line : m_log.Take())
            m_logText += line.text + "\n";
        return m_logText;
    }
    static NetAddress Loopback(uint16_t port)
    {
        NetAddress address{};
        // The number holds the address with its first byte on top: 0x7F000001 is 127.0.0.1.
        AddressFromIPv4(0x7F000001, port, &address);
        return address;
    }

    std::string m_logText;
};

// A request of the path with the body.
void Build(CInetMsgOut* out, const char* protocol, const char* command, const std::string& body = "")
{
    out->BeginRequest(command, protocol);
    if (!body.empty())
        out->PutText(body.data(), static_cast<int32_t>(body.size()));
    // The body goes in before the head is closed. Its size travels as the "l" header: the
    // 65536-byte body of the Whole message arrives with l = 65536.
    out->EndHead();
}

TEST_F(StsInetSocketTest, ConnectRequestPingsUnknownInternalMessagesAndFramingErrors)
{
    StsSetProgram(302);   // a test program: every new message error is dumped at once
    // Each step takes a different path through the receiver: a ping that is counted, an "Sts"
    // command with the wrong case that is logged, an ordinary message for the user, and bytes that
    // are no start line, which end the connection.
    HostPyServer service(FakeService(R"({"answer_ping": false, "steps": [
        {"send": {"line": "P /Sts/Ping STS/1.0"}},
        {"send": {"line": "P /Sts/ping STS/1.0"}},
        {"send": {"line": "P /Test/Hello STS/1.0", "body": "hi"}},
        {"send_raw": "NOT-A-START-LINE\r\n\r\n"}]})"));
    ASSERT_NE(service.Port(), 0);
    // The counter belongs to the process and not to a manager, so other tests may have raised it
    // already. The check below compares against this starting value.
    const uint32_t framingBefore = StsInetSocketPerfValue(STS_INET_PERF_FRAMING_ERRORS);

    // The numbers come back in the expected request: 400 as ConnType, 4242 as Build, 5 as Program.
    // The last argument, 0, gives no index of its own, and AppIndex goes out as 1.
    IStsInetSocketManager* manager =
        StsInetSocketManagerCreate(u"Cli2Auth", &m_factory, 400, 0, 0, 0x401, 100000, 4242, 5, 0);
    const NetAddress server = Loopback(service.Port());
    manager->SetNetAddresses(1, &server, 0);

    // The framing error is the last step, so the disconnect shows that the three messages before
    // it on the same connection have been handled. The checks that follow need no waiting of their
    // own.
    ASSERT_TRUE(Eventually([&] { return m_record.disconnects.load() == 1; }));
    EXPECT_EQ(m_record.pings.load(), 1);   // "Sts/Ping" only: the command is compared exactly
    // Neither of the two "Sts" messages may appear here: internal messages stay inside the
    // connection even when their command is unknown.
    EXPECT_EQ(m_record.Messages(), std::vector<std::string>{"Test/Hello"});
    EXPECT_EQ(StsInetSocketPerfValue(STS_INET_PERF_FRAMING_ERRORS), framingBefore + 1);
    EXPECT_NE(LogText().find("StsInetSocket: unknown internal message, 'Sts/ping'"), std::string::npos)
        << LogText();
    StopAndDelete(manager);

    NetAddress local{};
    StsAppGetAddress(&local);
    char localText[ADDRESS_STRING_CHARS];
    AddressToStringA(local, ADDRESS_STRING_CHARS, localText, ADDRESS_FORMAT_ADDRESS);
    // Address, epoch and process number differ from run to run, so the expected list is put
    // together from the live identity. Values that are zero or not given leave no entry:
    // ConnProductType, ConnDeployment, NotifyFlags and VersionFlags are absent here and appear in
    // the next test.
    const std::string children = "[[\"ConnType\", \"400\"], [\"Address\", \"" + std::string(localText) +
                                 "\"], [\"ProductType\", \"0\"], [\"ProductName\", \"services_stsinetsocket_tests\"], "
                                 "[\"AppIndex\", \"1\"], [\"Epoch\", \"" + std::to_string(StsAppGetEpoch()) +
                                 "\"], [\"Program\", \"5\"], [\"Build\", \"4242\"], [\"Process\", \"" +
                                 std::to_string(StsAppGetProcessId()) + "\"]]";
    const std::string events = service.Finish();
    // The list is matched from its opening bracket to its closing one, so an extra, missing or
    // reordered child fails the test.
    EXPECT_NE(events.find("{\"event\": \"connect\", \"conn\": 0, \"line\": \"P /Sts/Connect STS/1.0\", "
                          "\"children\": " + children + ", \"problems\": []}"),
              std::string::npos)
        << events;
    EXPECT_NE(events.find("{\"event\": \"closed\", \"conn\": 0}"), std::string::npos) << events;
}

TEST_F(StsInetSocketTest, ConnectCarriesThePeerSelectorsAndFlagsWhenSet)
{
    HostPyServer service(FakeService(R"({"steps": [{"close": true}]})"));
    ASSERT_NE(service.Port(), 0);
    // The 3 and 4 return as NotifyFlags and VersionFlags, and the final 7 as AppIndex. Program and
    // build are 0 here but do not go out as 0: the request carries 301 and 15221.
    IStsInetSocketManager* manager =
        StsInetSocketManagerCreate(u"Cli2Auth", &m_factory, 400, 3, 4, 0x401, 4096, 0, 0, 7);
    // The route names this side: address, product type, index, deployment, epoch.
    NetAddress local{};
    StsAppGetAddress(&local);
    char localText[ADDRESS_STRING_CHARS];
    AddressToStringA(local, ADDRESS_STRING_CHARS, localText, ADDRESS_FORMAT_ADDRESS);
    EXPECT_EQ(std::string(StsInetSocketManagerFrom(manager)->RouteText()),
              "*" + std::string(localText) + " 0 7 0 " + std::to_string(StsAppGetEpoch()));
    // A full entry is needed for this, because SetNetAddresses takes bare addresses without
    // product type or deployment.
    StsAddressEntry entry{};
    entry.address = Loopback(service.Port());
    entry.productType = 11;
    entry.deployment = 13;
    manager->SetAddresses(1, &entry, 0);
    ASSERT_TRUE(Eventually([&] { return m_record.disconnects.load() == 1; }));
    StopAndDelete(manager);
    const std::string events = service.Finish();
    // The selectors describe the peer from the address entry (11 and 13) and stand between
    // ConnType and this side's own Address.
    EXPECT_NE(events.find("[[\"ConnType\", \"400\"], [\"ConnProductType\", \"11\"], "
                          "[\"ConnDeployment\", \"13\"], [\"Address\", "),
              std::string::npos)
        << events;
    EXPECT_NE(events.find("[\"AppIndex\", \"7\"]"), std::string::npos) << events;
    EXPECT_NE(events.find("[\"Program\", \"301\"], [\"Build\", \"15221\"], [\"Process\", \"" +
                          std::to_string(StsAppGetProcessId()) +
                          "\"], [\"NotifyFlags\", \"3\"], [\"VersionFlags\", \"4\"]], \"problems\": []}"),
              std::string::npos)
        << events;
}

// A connection without a type is an HTTP client: no Connect request, HTTP
// requests numbered by the connection go to the user even for "Sts", and
// only HTTP messages are sent.
TEST_F(StsInetSocketTest, HttpModeConnections)
{
    // The same "Sts/Ping" comes twice, first as an HTTP request and then in the STS form. Just the
    // second one may count as a ping.
    HostPyServer service(FakeService(R"({"expect_connect": false, "steps": [
        {"send_raw": "GET /Sts/Ping HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
        {"send_raw": "GET /Page/One HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
        {"send": {"line": "P /Sts/Ping STS/1.0"}},
        {"wait": {"command": "Test/Echo"}}, {"close": true}]})"));
    ASSERT_NE(service.Port(), 0);
    IStsInetSocketManager* manager = StsInetSocketManagerCreate(u"Web", &m_factory, 0, 0, 0, 0x1, 4096, 0, 0, 0);
    const NetAddress server = Loopback(service.Port());
    manager->SetNetAddresses(1, &server, 0);
    // The STS ping was sent after both GET requests, so once it is counted both are in the record.
    ASSERT_TRUE(Eventually([&] { return m_record.pings.load() == 1; }));
    // The suffix is the sequence number that the recording user adds when it is not 0. The two
    // requests carried none, so 1 and 2 were given on this side.
    EXPECT_EQ(m_record.Messages(), (std::vector<std::string>{"Sts/Ping#1", "Page/One#2"}));

    CInetMsgOut compact;
    Build(&compact, "Test", "Compact");
    // The refusal is logged before SendMsg returns, which is why the log is checked without
    // waiting.
    manager->SendMsg(&compact);
    EXPECT_NE(LogText().find("StsInetSocket: non-http response to http client"), std::string::npos) << LogText();
    CInetMsgOut http(CInetMsgOut::INET_OUT_HTTP);
    Build(&http, "Test", "Echo");
    manager->SendMsg(&http);
    // The service closes after it has received Test/Echo, so this disconnect also shows that the
    // HTTP message got through.
    ASSERT_TRUE(Eventually([&] { return m_record.disconnects.load() == 1; }));
    StopAndDelete(manager);
    const std::string events = service.Finish();
    EXPECT_EQ(events.find("connect"), std::string::npos) << events;
    EXPECT_EQ(events.find("Compact"), std::string::npos) << events;
    EXPECT_NE(events.find("\"line\": \"POST /Test/Echo HTTP/1.1\""), std::string::npos) << events;
}

TEST_F(StsInetSocketTest, QueuedMessageLeavesOnFlushThenWholeBodiesLargeHeadsAndKeepAlive)
{
    // The service holds the connection open until a keep-alive ping arrives, which leaves time for
    // the sends in between.
    HostPyServer service(FakeService(R"({"steps": [
        {"wait": {"command": "Sts/Ping"}}, {"close": true}]})"));
    ASSERT_NE(service.Port(), 0);
    // Makes the recording user call FlushUnsent in OnConnected before it counts the connection.
    // When connects reaches 1 the queue has therefore been flushed, and the counts can be checked
    // at once.
    m_record.flushOnConnect = true;
    IStsInetSocketManager* manager =
        StsInetSocketManagerCreate(u"Cli2Auth", &m_factory, 400, 0, 0, 0x401, 100000, 0, 0, 0);
    CStsInetSocketManager* inet = StsInetSocketManagerFrom(manager);

    // Sent before any connection: it waits, and the address layer hears
    // that requests are waiting.
    CInetMsgOut early;
    Build(&early, "Test", "Early", "<Early/>\n");
    manager->SendMsg(&early);
    EXPECT_EQ(inet->UnsentCount(), 1u);
    EXPECT_TRUE(inet->QueryRequestsWaiting());

    const NetAddress server = Loopback(service.Port());
    manager->SetNetAddresses(1, &server, 0);
    ASSERT_TRUE(Eventually([&] { return m_record.connects.load() == 1; }));
    EXPECT_EQ(inet->UnsentCount(), 0u);
    EXPECT_FALSE(inet->QueryRequestsWaiting());
    EXPECT_FALSE(inet->QueueMode());

    CInetMsgOut whole;
    // A body of 65536 bytes, the largest that SendMsg takes: one byte more is dropped in a later
    // test.
    Build(&whole, "Test", "Whole", std::string(STS_INET_WHOLE_BODY_BYTES, 'w'));
    manager->SendMsg(&whole);

    // A head of exactly 29491 bytes goes out with the report.
    CInetMsgOut probe;
    probe.BeginRequest("BigHead", "Test");
    probe.BeginHeader("X-Pad");
    probe.AddValue("p");
    probe.EndHeader();
    probe.EndHead();
    // The probe's head already holds one pad byte, hence the 1. If its head were 40 bytes, pad
    // would be 1 + 29491 - 40 = 29452, and replacing the single byte by 29452 gives 39 + 29452 =
    // 29491. The assertion below confirms the result.
    const uint32_t pad = 1 + STS_INET_HEAD_WARN_BYTES - probe.HeaderBytes();
    CInetMsgOut bigHead;
    bigHead.BeginRequest("BigHead", "Test");
    bigHead.BeginHeader("X-Pad");
    bigHead.AddValue(std::string(pad, 'p').c_str());
    bigHead.EndHeader();
    bigHead.EndHead();
    ASSERT_EQ(bigHead.HeaderBytes(), STS_INET_HEAD_WARN_BYTES);
    manager->SendMsg(&bigHead);
    // The report is searched in two pieces because the number between them is not fixed by the
    // test.
    EXPECT_NE(LogText().find("48 (0:9001:"), std::string::npos) << LogText();
    EXPECT_NE(LogText().find("): StsInetSocket: Cli2Auth, large message warning (29491 head + 0 body), "
                             "P /Test/BigHead STS/1.0\n"),
              std::string::npos)
        << LogText();

    // The keep-alive tick pings the service, which pings back.
    coretest::AdvanceTimerClock(STS_SOCKET_DEFAULT_INTERVAL_MS);
    EXPECT_TRUE(Eventually([&] { return m_record.pings.load() == 1; }));
    // After a connection this long the socket reconnects at once, so the
    // service may see (and close) a second one before it ends.
    ASSERT_TRUE(Eventually([&] { return m_record.disconnects.load() >= 1; }));
    StopAndDelete(manager);

    const std::string events = service.Finish();
    // Positions in the one event text stand for the order of events, so the comparison below shows
    // that the queued message left after the Connect request and not ahead of it.
    const size_t connect = events.find("\"event\": \"connect\"");
    const size_t earlyAt = events.find("\"line\": \"P /Test/Early STS/1.0\"");
    ASSERT_NE(connect, std::string::npos) << events;
    ASSERT_NE(earlyAt, std::string::npos) << events;
    EXPECT_LT(connect, earlyAt);
    EXPECT_NE(events.find("\"line\": \"P /Test/Whole STS/1.0\", \"headers\": [[\"l\", \"65536\"]], "
                          "\"body_length\": 65536"),
              std::string::npos)
        << events.substr(0, 2000);
    EXPECT_NE(events.find("\"line\": \"P /Test/BigHead STS/1.0\""), std::string::npos);
    EXPECT_NE(events.find("\"line\": \"P /Sts/Ping STS/1.0\""), std::string::npos);
}

// Collects the sockets of an enumeration with a reference each.
class CSocketCollector final : public IStsInetSocketEnum {
public:
    ~CSocketCollector()
    {
        // Gives back the references taken in OnSocket, so a collector must go out of scope before
        // the test waits for the manager to stop.
        for (IStsInetSocket* socket : sockets)
            socket->Release();
    }
    void OnSocket(const StsAddressEntry*, IStsInetSocketNotify* notify, IStsInetSocket* socket) override
    {
        EXPECT_NE(notify, nullptr);
        // The reference keeps the socket usable after the enumeration has returned, when the test
        // calls Suspend on it.
        socket->AddRef();
        sockets.push_back(socket);
    }
    std::vector<IStsInetSocket*> sockets;
};

// Messages queue again once the last connection is gone, whether it was
// lost or suspended; the next connection takes what waits.
TEST_F(StsInetSocketTest, LosingOrSuspendingTheLastConnectionQueuesAgain)
{
    // The service takes two connections. The first is dropped after Test/First, and the second
    // receives what was queued in between.
    HostPyServer service(FakeService(R"({"connections": 2, "steps": [
        {"wait": {"command": "Test/First"}}, {"drop": true}]})"));
    ASSERT_NE(service.Port(), 0);
    m_record.flushOnConnect = true;
    IStsInetSocketManager* manager =
        StsInetSocketManagerCreate(u"Cli2Auth", &m_factory, 400, 0, 0, 0x401, 4096, 0, 0, 0);
    CStsInetSocketManager* inet = StsInetSocketManagerFrom(manager);
    const NetAddress server = Loopback(service.Port());
    manager->SetNetAddresses(1, &server, 0);
    ASSERT_TRUE(Eventually([&] { return m_record.connects.load() == 1; }));
    EXPECT_FALSE(inet->QueueMode());

    CInetMsgOut first, second, third;
    Build(&first, "Test", "First");
    Build(&second, "Test", "Second");
    Build(&third, "Test", "Third");
    manager->SendMsg(&first);   // the service resets the connection once it has it
    ASSERT_TRUE(Eventually([&] { return m_record.disconnects.load() == 1; }));
    // Checked right after the user was told of the loss, without waiting: the manager has to be
    // queueing again before it calls OnDisconnected, or a message sent from there on could be
    // lost.
    EXPECT_TRUE(inet->QueueMode());
    manager->SendMsg(&second);
    EXPECT_EQ(inet->UnsentCount(), 1u);

    // The manual clock stands still until it is advanced, so the pause before the reconnect would
    // otherwise not end.
    coretest::AdvanceTimerClock(STS_SOCKET_RECONNECT_PAUSE_MS);
    ASSERT_TRUE(Eventually([&] { return m_record.connects.load() == 2; }));
    EXPECT_EQ(inet->UnsentCount(), 0u);
    {
        CSocketCollector connected;
        EXPECT_EQ(manager->EnumSockets(&connected, true, 0), 1u);
        ASSERT_EQ(connected.sockets.size(), 1u);
        connected.sockets[0]->Suspend(0);
    }
    // Suspending has to switch queueing on before the call returns. No disconnect is awaited here.
    EXPECT_TRUE(inet->QueueMode());
    manager->SendMsg(&third);
    EXPECT_EQ(inet->UnsentCount(), 1u);
    StopAndDelete(manager);

    const std::string events = service.Finish();
    EXPECT_NE(events.find("\"conn\": 0, \"line\": \"P /Test/First STS/1.0\""), std::string::npos) << events;
    EXPECT_NE(events.find("\"conn\": 1, \"line\": \"P /Test/Second STS/1.0\""), std::string::npos) << events;
    // The third message was sent after the suspension, so it stayed in the queue until Stop
    // emptied it and must not show up at the service.
    EXPECT_EQ(events.find("Third"), std::string::npos) << events;
}

TEST_F(StsInetSocketTest, FullQueueDropsTheOldestMessage)
{
    HostPyServer service(FakeService(R"({"steps": [{"wait": {"command": "Test/Last"}}, {"close": true}]})"));
    ASSERT_NE(service.Port(), 0);
    m_record.flushOnConnect = true;
    IStsInetSocketManager* manager =
        StsInetSocketManagerCreate(u"Cli2Auth", &m_factory, 400, 0, 0, 0x401, 100000, 0, 0, 0);
    CStsInetSocketManager* inet = StsInetSocketManagerFrom(manager);

    const std::string body(STS_INET_WHOLE_BODY_BYTES, 'q');
    // The message object is destroyed when the lambda returns, yet Q1 reaches the service later,
    // so the queue must not depend on the caller's object. The returned size counts head and body.
    auto send = [&](const std::string& command) {
        CInetMsgOut msg;
        Build(&msg, "Test", command.c_str(), body);
        manager->SendMsg(&msg);
        return msg.Bytes();
    };
    uint32_t queued = 0;
    uint32_t size = send("Q0");
    ASSERT_GT(size, STS_INET_WHOLE_BODY_BYTES);
    ++queued;
    // Fill the queue up to the limit: nothing is dropped yet.
    while (inet->UnsentBytes() + size <= STS_INET_DEFAULT_UNSENT_BYTES) {
        // 160 bodies of 65536 bytes make exactly 10 MiB, so with their heads 159 messages fit. The
        // rest left over is tens of thousands of bytes, so it does not matter that names such as
        // Q100 make a message a byte or two longer than the measured Q0.
        send("Q" + std::to_string(queued));
        ++queued;
    }
    ASSERT_EQ(inet->UnsentCount(), queued);
    // One more goes beyond 10 MiB: the oldest leaves.
    send("Last");
    // One message came in and one went out, so the count stays the same. Dropping Q0 frees almost
    // as much as Last needs, and the slack covers the difference.
    EXPECT_EQ(inet->UnsentCount(), queued);
    EXPECT_LE(inet->UnsentBytes(), STS_INET_DEFAULT_UNSENT_BYTES);

    const NetAddress server = Loopback(service.Port());
    manager->SetNetAddresses(1, &server, 0);
    ASSERT_TRUE(Eventually([&] { return m_record.disconnects.load() == 1; }));
    StopAndDelete(manager);
    const std::string events = service.Finish();
    EXPECT_EQ(events.find("\"P /Test/Q0 STS/1.0\""), std::string::npos);
    // The space after the name belongs to the search text: without it Q1 would also match Q10 or
    // Q100.
    const size_t second = events.find("\"P /Test/Q1 STS/1.0\"");
    const size_t last = events.find("\"P /Test/Last STS/1.0\"");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(second, last);
}

TEST_F(StsInetSocketTest, WithoutQueueingAMessageWithoutConnectionIsDroppedAndStopEmptiesTheQueue)
{
    // The flags are 0x1 here and 0x401 for the queueing manager below. That difference decides
    // whether a message without a connection is dropped or kept.
    IStsInetSocketManager* plain =
        StsInetSocketManagerCreate(u"Plain", &m_factory, 400, 0, 0, 0x1, 4096, 0, 0, 0);
    CInetMsgOut msg;
    Build(&msg, "Test", "Lost");
    plain->SendMsg(&msg);
    EXPECT_EQ(StsInetSocketManagerFrom(plain)->UnsentCount(), 0u);
    EXPECT_FALSE(StsInetSocketManagerFrom(plain)->QueryRequestsWaiting());
    StopAndDelete(plain);

    IStsInetSocketManager* queueing =
        StsInetSocketManagerCreate(u"Queueing", &m_factory, 400, 0, 0, 0x401, 4096, 0, 0, 0);
    // 1 is the smallest limit allowed, as 0 asserts. Any message exceeds it.
    queueing->SetMaxUnsentBytes(1);
    queueing->SendMsg(&msg);   // larger than the whole limit: drops itself
    EXPECT_EQ(StsInetSocketManagerFrom(queueing)->UnsentCount(), 0u);
    queueing->SetMaxUnsentBytes(STS_INET_DEFAULT_UNSENT_BYTES);
    // The same message object is sent a third time, so neither a drop nor a refusal by the queue
    // may use it up.
    queueing->SendMsg(&msg);
    EXPECT_EQ(StsInetSocketManagerFrom(queueing)->UnsentCount(), 1u);
    // A body the receiving parser could not read back is reported, not queued.
    CInetMsgOut large;
    Build(&large, "Test", "Large", std::string(INET_MAX_BODY_BYTES + 1, 'x'));
    queueing->SendMsg(&large);
    // The one queued message is still there: refusing the large one must not push out older
    // messages as a full queue would.
    EXPECT_EQ(StsInetSocketManagerFrom(queueing)->UnsentCount(), 1u);
    EXPECT_NE(LogText().find("dropped overly large message (34 head + 65537 body), P /Test/Large STS/1.0"),
              std::string::npos)
        << LogText();
    StopAndDelete(queueing);   // the destructor requires the queue empty
}

TEST_F(StsInetSocketTest, BroadcastDropsWhatThePeerCannotParseAndReportsWhatComesNear)
{
    // The manager gets no address and has no connection, so the size check must come before any
    // look at the sockets.
    IStsInetSocketManager* manager =
        StsInetSocketManagerCreate(u"Cli2Auth", &m_factory, 400, 0, 0, 0x401, 4096, 0, 0, 0);
    struct Case {
        uint32_t bodyBytes;
        const char* report;   // null: nothing reported
    };
    // The cases sit on both sides of each limit: 58981 is the last silent size, 58982 the first
    // with a warning, 65535 the last that is not dropped. Broadcast refuses 65536, a size that
    // SendMsg still sends in the test above.
    const Case cases[] = {
        {58981, nullptr},
        {58982, "large message warning (33 head + 58982 body), P /Test/Cast STS/1.0"},
        {65535, "large message warning (33 head + 65535 body), P /Test/Cast STS/1.0"},
        {65536, "dropped overly large message (33 head + 65536 body), P /Test/Cast STS/1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bodyBytes);
        coretest::AdvanceTimerClock(60'000);   // one error line a minute
        CInetMsgOut msg;
        Build(&msg, "Test", "Cast", std::string(c.bodyBytes, 'b'));
        manager->Broadcast(&msg);
        std::vector<std::string> lines;
        // The lines are taken directly and not through LogText, which would add those of the
        // earlier cases and spoil the count.
        for (const auto& line : m_log.Take())
            lines.push_back(line.text);
        if (c.report == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_THAT(lines[0], ::testing::ContainsRegex("^48 \\(0:9001:[0-9]+\\): StsInetSocket: Cli2Auth, "));
            EXPECT_NE(lines[0].find(c.report), std::string::npos) << lines[0];
        }
    }
    // Broadcast never queues.
    EXPECT_EQ(StsInetSocketManagerFrom(manager)->UnsentCount(), 0u);
    StopAndDelete(manager);
}

// An accepted connection handed over by the listener: its identity is
// checked against the manager's numbers, the user decides, and the request
// that opened it (unless it was an "Sts/Connect") and the bytes after it
// reach the user.
TEST_F(StsInetSocketTest, AcceptedConnectionsCheckTheIdentityAndDeliverTheOpeningRequest)
{
    const std::string connect =
        "<Connect>\n<ConnType>400</ConnType>\n<Address>10.0.0.1</Address>\n<Program>8</Program>\n"
        "<Build>9</Build>\n<Process>1</Process>\n</Connect>\n";
    // The length is computed from the body because it marks where this message ends and the one
    // appended after it begins.
    const std::string xml = "P /Sts/Connect STS/1.0\r\nl:" + std::to_string(connect.size()) + "\r\n\r\n" + connect;
    const std::string next = "P /Test/Next STS/1.0\r\n\r\n";
    struct Case {
        const char* what;
        uint32_t connType, build, program;   // the manager's
        std::string request;
        bool accepted;
        std::vector<std::string> messages;
    };
    // The peer says type 400, build 9 and program 8. A 0 for build or program accepts any value,
    // while the type has to match. In the last case the path "/page" has a protocol but no
    // command, so the recorded text is "page/".
    const Case cases[] = {
        {"xml connect", 400, 9, 8, xml + next, true, {"Test/Next"}},
        {"any build and program", 400, 0, 0, xml + next, true, {"Test/Next"}},
        {"another type", 401, 0, 0, xml + next, false, {}},
        {"another build", 400, 10, 0, xml + next, false, {}},
        {"another program", 400, 0, 7, xml + next, false, {}},
        {"this program (8)", 400, 0, static_cast<uint32_t>(-2), xml + next, true, {"Test/Next"}},
        {"header form", 300, 0, 0, "GET /page HTTP/1.1\r\n\r\n" + next, true, {"page/", "Test/Next"}},
    };
    // The case with -2 depends on this: it compares the peer's program with the one the process
    // runs as, and 8 equals 8.
    StsSetProgram(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record and factory for each case, so that messages and the destroyed count start
        // from nothing.
        Record record;
        CRecordingFactory factory(&record);
        auto* manager = StsInetSocketManagerFrom(
            StsInetSocketManagerCreate(u"Acc", &factory, c.connType, 0, 0, 0, 4096, c.build, c.program, 0));
        veyrtest::CFakePlatformSocket platform;
        NetAddress addresses[2];
        AddressFromIPv4(0x0A000001, 50000, &addresses[0]);
        AddressFromIPv4(0x7F000001, 7000, &addresses[1]);
        VeyrSocket::CVeyrSocket* connection = VeyrSocket::CVeyrSocket::CreateAccepted(&platform, addresses);

        // What the listener hands over.
        std::string bytes = c.request;
        StsInetDispatchData data{};
        data.msg = CInetMsg::Create(4000, 16384);
        uint32_t consumed = 0;
        bool complete = false;
        // Parse stops at the end of the first message, so consumed then points at the start of
        // Test/Next within the bytes.
        ASSERT_TRUE(data.msg->Parse(&complete, &consumed, bytes.data(), static_cast<uint32_t>(bytes.size())));
        ASSERT_TRUE(complete);
        // Set before decoding, because a request that is no Connect leaves the type as it is. That
        // is why the GET case passes with a manager of type 300.
        data.identity.connType = 300;
        ASSERT_TRUE(StsInetDecodeConnect(data.msg, &data.identity));
        data.bytes = static_cast<uint32_t>(bytes.size());
        data.data = reinterpret_cast<uint8_t*>(bytes.data());
        // Passed as a pointer so that OnAccepted can move it on over the bytes it reads itself.
        data.consumed = &consumed;

        // CreateSocket is called with the manager's lock held, and OnAccepted after it has been
        // released.
        manager->Lock();
        CStsSocket* socket = manager->CreateSocket(StsAddressEntry{}, connection);
        manager->Unlock();
        StsSocketAcceptInfo info{sizeof(data), reinterpret_cast<uint8_t*>(&data), nullptr, addresses[0],
                                 addresses[1], 0, 0, 0};
        // The recording user accepts everyone, so a refusal here comes from the comparison of the
        // identity alone.
        EXPECT_EQ(socket->GetNotify()->OnAccepted(&info), c.accepted);
        EXPECT_EQ(record.Messages(), c.messages);
        if (c.accepted) {
            // The bytes behind the opening request must be used up too, or the Test/Next message
            // would be lost in the hand-over.
            EXPECT_EQ(consumed, bytes.size());
        }
        delete data.msg;   // null when the connection took it over

        socket->GetNotify()->Destroy();
        // Holds for refused connections as well: the user exists from the creation of the socket
        // and has to be destroyed exactly once.
        EXPECT_EQ(record.destroyed.load(), 1);
        connection->Release();
        manager->Stop();
        // No waiting is needed, because the only socket is already destroyed when Stop is called.
        EXPECT_TRUE(manager->QueryStopped());
        manager->Delete();
    }
}

// The address monitor keeps looking the name up while a message waits; once
// the name resolves the manager connects and the message leaves.
TEST_F(StsInetSocketTest, WatchedHostIsLookedUpWhileMessagesWait)
{
    // With the resolver off, names come from the table the test fills, so the first lookup fails
    // without depending on the network.
    HostLookupUseResolver(false);
    HostLookupClearHosts();
    HostPyServer service(FakeService(R"({"steps": [{"wait": {"command": "Test/Waiting"}}, {"close": true}]})"));
    ASSERT_NE(service.Port(), 0);
    m_record.flushOnConnect = true;
    IStsInetSocketManager* manager =
        StsInetSocketManagerCreate(u"Cli2Auth", &m_factory, 400, 0, 0, 0x401, 4096, 0, 0, 0);
    CInetMsgOut msg;
    Build(&msg, "Test", "Waiting");
    manager->SendMsg(&msg);
    IStsAddressMonitor* monitor =
        StsInetSocketManagerWatchHost(manager, u"account.test", service.Port(), nullptr, 0);
    bool logged = false;   // the first lookup failed and its retry is armed
    ASSERT_TRUE(Eventually([&] { return logged = logged || LogText().find("account.test") != std::string::npos; }))
        << LogText();
    ASSERT_TRUE(HostLookupSetHost("account.test", "127.0.0.1"));
    // The clock may move only after the retry is armed. A timer set after the step would wait for
    // a further one that does not come.
    coretest::AdvanceTimerClock(STS_ADDRESS_RETRY_FIRST_MS);
    ASSERT_TRUE(Eventually([&] { return m_record.disconnects.load() == 1; }));
    // The monitor passes addresses to the manager, so it is stopped before the manager is deleted.
    monitor->StopMonitor();
    StopAndDelete(manager);
    // The host table and the resolver switch are shared by the process and are put back for the
    // tests that follow.
    HostLookupClearHosts();
    HostLookupUseResolver(true);
    EXPECT_NE(service.Finish().find("\"line\": \"P /Test/Waiting STS/1.0\""), std::string::npos);
}

TEST(StsInetSocketDeathTest, UnsentLimitMustBePositive)
{
    // This is a plain TEST without the fixture, so the block sets up the platform and the identity
    // itself.
    CORE_EXPECT_ASSERTS("maxBytes > 0", {
        PlatformInit();
        StartIdentity();
        Record record;
        CRecordingFactory factory(&record);
        StsInetSocketManagerCreate(u"Cli2Auth", &factory, 400, 0, 0, 0x401, 4096, 0, 0, 0)->SetMaxUnsentBytes(0);
    });
}

} // namespace
