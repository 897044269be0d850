// Sockets and listeners on loopback: connects with initial data, refused,
// timed-out and cancelled connects, accepted connections and their
// addresses, partial reads, the stalled reader, ordered notify sends, the
// send backlog rule on the Host's manual clock, and the shutdown checks.
#include "Core/Platform/Windows/Exe/ExeSocket.h"

#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Platform/Windows/Exe/ExePerf.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using coretest::Eventually;

NetAddress V4(uint16_t port)
{
    NetAddress a;
    AddressFromIPv4(0x7F000001, port, &a);
    return a;
}

NetAddress V6Loopback(uint16_t port)
{
    NetAddress a{};
    a.family = ADDRESS_FAMILY_IPV6;
    a.port = static_cast<uint16_t>(port >> 8 | port << 8);
    a.ipv6[15] = 1;
    return a;
}

// Records what a connection's notify sees. mode: how OnRead consumes (all,
// nothing, or only whole records of chunk bytes).
class CPeer final : public ISocketNotify {
public:
    enum Mode { CONSUME_ALL, CONSUME_NOTHING, CONSUME_RECORDS };
    explicit CPeer(Mode mode = CONSUME_ALL, uint32_t chunk = 0) : m_mode(mode), m_chunk(chunk) {}
    // The notify outlives its connection: OnDisconnect, the socket's last
    // call on it, comes first (a connection still open is ended here).
    ~CPeer() override
    {
        ISocket* const socket = Socket();
        if (socket == nullptr)
            return;
        if (!Saw("disconnect"))
            socket->Disconnect();
        EXPECT_TRUE(Eventually([&] { return Saw("disconnect"); })) << "the connection never ended";
        socket->Release();
    }

    bool OnConnect(ISocket* socket, const NetAddress* addresses) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        socket->AddRef();
        m_socket = socket;
        m_addresses[0] = addresses[0];
        m_addresses[1] = addresses[1];
        m_events.push_back("connect");
        return true;
    }
    void OnConnectFailed(const NetAddress* addresses) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_addresses[0] = addresses[0];
        m_events.push_back("failed");
    }
    void OnDisconnect(ISocket*) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back("disconnect");
    }
    bool OnRead(ISocket*, uint32_t bytes, uint8_t* data, uint32_t* processed) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_reads;
        m_offered.push_back(bytes);
        uint32_t take = bytes;
        if (m_mode == CONSUME_NOTHING)
            take = 0;
        else if (m_mode == CONSUME_RECORDS)
            take -= take % m_chunk;
        m_data.append(reinterpret_cast<char*>(data), take);
        *processed = take;
        return true;
    }

    // Called by the accept notify for accepted connections.
    void Accepted(ISocket* socket, const NetAddress* addresses)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        socket->AddRef();
        m_socket = socket;
        m_addresses[0] = addresses[0];
        m_addresses[1] = addresses[1];
        m_events.push_back("accept");
    }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    bool Saw(const std::string& event)
    {
        for (const std::string& e : Events()) {
            if (e == event)
                return true;
        }
        return false;
    }
    std::string Data()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_data;
    }
    std::vector<uint32_t> Offered()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_offered;
    }
    ISocket* Socket()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_socket;
    }
    NetAddress Address(int i)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_addresses[i];
    }

private:
    std::mutex m_lock;
    Mode m_mode;
    uint32_t m_chunk;
    ISocket* m_socket = nullptr;
    NetAddress m_addresses[2] = {};
    std::vector<std::string> m_events;
    std::string m_data;
    std::vector<uint32_t> m_offered;
    uint32_t m_reads = 0;
};

// Hands every accepted connection to a new CPeer of the given mode.
class CAcceptor final : public ISocketAcceptNotify {
public:
    explicit CAcceptor(CPeer::Mode mode = CPeer::CONSUME_ALL, uint32_t chunk = 0) : m_mode(mode), m_chunk(chunk) {}
    ~CAcceptor()
    {
        for (CPeer* peer : m_peers)
            delete peer;
    }
    ISocketNotify* OnAccept(ISocket* socket, const NetAddress* addresses) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_refuse)
            return nullptr;
        auto* peer = new CPeer(m_mode, m_chunk);
        peer->Accepted(socket, addresses);
        m_peers.push_back(peer);
        return peer;
    }
    void OnListenerClosed() override { ++m_closed; }

    CPeer* Peer(size_t i)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return i < m_peers.size() ? m_peers[i] : nullptr;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_peers.size();
    }
    std::atomic<int> m_closed{0};
    bool m_refuse = false;

private:
    std::mutex m_lock;
    CPeer::Mode m_mode;
    uint32_t m_chunk;
    std::vector<CPeer*> m_peers;
};

// Records the completions of notify sends in order.
class CSendRecorder final : public ISocketSendNotify {
public:
    bool OnSendDone(ISocket*, bool success, uint32_t bytes, const void* data) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_done.push_back({success, bytes, data});
        if (m_onFirst && m_done.size() == 1)
            m_onFirst();
        return true;
    }
    struct Done {
        bool success;
        uint32_t bytes;
        const void* data;
    };
    std::vector<Done> List()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_done;
    }
    std::function<void()> m_onFirst;

private:
    std::mutex m_lock;
    std::vector<Done> m_done;
};

// A loopback peer on the Host's sockets that accepts once and never reads
// unless asked, so that a sender's writes stay in flight.
class CRawPeer {
public:
    CRawPeer()
    {
        m_listen = HostTcpCreate(HOST_AF_INET);
        NetAddress any{};
        any.family = ADDRESS_FAMILY_IPV4;
        EXPECT_EQ(HostTcpBind(m_listen, &any, 16), 0);
        EXPECT_EQ(HostTcpListen(m_listen, 4), 0);
        NetAddress name{};
        int32_t bytes = sizeof(name);
        EXPECT_EQ(HostTcpGetSockName(m_listen, &name, &bytes), 0);
        m_port = AddressGetPort(name);
    }
    ~CRawPeer()
    {
        if (m_peer != nullptr)
            HostTcpClose(m_peer);
        HostTcpClose(m_listen);
    }
    uint16_t Port() const { return m_port; }
    void Accept()
    {
        m_peer = HostTcpAccept(m_listen, nullptr, nullptr);
        ASSERT_NE(m_peer, nullptr);
    }
    // Reads until count bytes came or the connection ended.
    std::string Read(size_t count)
    {
        std::string out;
        HHostObject event = HostEventCreate(false, false);
        std::vector<uint8_t> buffer(65536);
        while (out.size() < count) {
            HostOverlapped ov{};
            ov.event = event;
            HostTcpRead(m_peer, buffer.data(), static_cast<uint32_t>(buffer.size()), &ov);
            if (HostWaitForSingle(event, 5000) != HOST_WAIT_OBJECT_0)
                break;
            uint32_t bytes = 0;
            if (!HostGetOverlappedResult(&ov, &bytes) || bytes == 0)
                break;
            out.append(reinterpret_cast<char*>(buffer.data()), bytes);
        }
        HostHandleClose(event);
        return out;
    }

private:
    HHostTcp m_listen = nullptr;
    HHostTcp m_peer = nullptr;
    uint16_t m_port = 0;
};

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformInit();
        ThreadSetThreadsReady(true);
    }
    void TearDown() override
    {
        HostTcpSetConnectHold(false);
        if (HostClockIsManual())
            HostClockUseSystem();
    }

    // Opens a listener on a port the system chooses.
    IListener* Listen(CAcceptor* acceptor, const NetAddress* local = nullptr)
    {
        IListener* listener = nullptr;
        EXPECT_TRUE(ListenerCreate(0, acceptor, &listener, 0, 0, local, 0));
        EXPECT_NE(listener, nullptr);
        return listener;
    }
    static void CloseListener(IListener* listener)
    {
        listener->Close();
        listener->Release();
    }
    // Once the "SocketListen" thread waits on the frozen clock, advances the
    // clock by ms, or to the end of that wait when it is further, and waits
    // until the thread has made its pass.
    static void AdvanceAndWaitForListenPass(uint32_t ms)
    {
        const uint32_t thread = coretest::AwaitClockWait("SocketListen");
        ASSERT_NE(thread, 0u);
        const uint32_t passes = SocketListenPasses();
        const uint64_t now = HostGetTickCount64();
        const uint64_t end = HostClockNextDeadline(thread);
        HostClockAdvance(end > now + ms ? end - now : ms);
        EXPECT_TRUE(Eventually([&] { return SocketListenPasses() > passes; }));
    }

    uint32_t Connect(const NetAddress& target, CPeer* peer, const std::string& initial = "", uint32_t timeoutMs = 0,
                     uint32_t sendBuffer = 0)
    {
        uint32_t id = 0;
        SocketConnect(&id, target, peer, static_cast<uint32_t>(initial.size()), initial.data(), timeoutMs, nullptr,
                      0, sendBuffer, 0, 0);
        EXPECT_NE(id, 0u);
        return id;
    }
};

TEST_F(SocketTest, InitialDataComeFirstAndBothEndsSeeTheirAddresses)
{
    CAcceptor acceptor;
    IListener* listener = Listen(&acceptor);
    const uint16_t port = listener->GetPort();
    ASSERT_NE(port, 0);

    struct Case {
        NetAddress target;
        uint16_t family;
    };
    const Case cases[] = {{V4(port), ADDRESS_FAMILY_IPV4}, {V6Loopback(port), ADDRESS_FAMILY_IPV6}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CPeer client;
        Connect(cases[i].target, &client, "HELLO");
        ASSERT_TRUE(Eventually([&] { return client.Socket() != nullptr; }));
        EXPECT_TRUE(AddressEqual(client.Address(0), cases[i].target));
        EXPECT_EQ(AddressGetPort(client.Address(0)), port);
        EXPECT_EQ(client.Address(1).family, cases[i].family);
        EXPECT_NE(AddressGetPort(client.Address(1)), 0);
        EXPECT_TRUE(client.Socket()->Send(5, "WORLD"));

        ASSERT_TRUE(Eventually([&] { return acceptor.Count() == i + 1; }));
        CPeer* server = acceptor.Peer(i);
        ASSERT_TRUE(Eventually([&] { return server->Data().size() == 10; }));
        EXPECT_EQ(server->Data(), "HELLOWORLD");
        // The server sees the client's local end; an IPv4 client on the
        // dual-stack listener arrives unmapped.
        EXPECT_TRUE(AddressMatch(server->Address(0), client.Address(1)));
        EXPECT_EQ(server->Address(0).family, cases[i].family);
        EXPECT_EQ(AddressGetPort(server->Address(1)), port);

        // An abortive close ends both connections.
        client.Socket()->Disconnect();
        EXPECT_TRUE(Eventually([&] { return client.Saw("disconnect") && server->Saw("disconnect"); }));
        EXPECT_FALSE(client.Socket()->Send(1, "x"));
    }
    CloseListener(listener);
    EXPECT_EQ(acceptor.m_closed.load(), 1);
}

TEST_F(SocketTest, RefusedAndRefusedByTheAcceptorEndInFailureOrDisconnect)
{
    CAcceptor acceptor;
    IListener* listener = Listen(&acceptor);
    const uint16_t port = listener->GetPort();

    // The acceptor refuses: the client sees the connection end.
    acceptor.m_refuse = true;
    CPeer refused;
    Connect(V4(port), &refused);
    EXPECT_TRUE(Eventually([&] { return refused.Saw("disconnect"); }));
    EXPECT_EQ(refused.Events(), (std::vector<std::string>{"connect", "disconnect"}));
    CloseListener(listener);

    // Nothing listens any more: the connect fails.
    CPeer client;
    Connect(V4(port), &client, "lost");
    ASSERT_TRUE(Eventually([&] { return client.Saw("failed"); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(client.Events(), std::vector<std::string>{"failed"});   // never OnDisconnect
    EXPECT_TRUE(AddressEqual(client.Address(0), V4(port)));
}

TEST_F(SocketTest, BadFamiliesAndTakenPortsFailWithTheirLogLines)
{
    CAcceptor acceptor;
    IListener* listener = Listen(&acceptor);
    const uint16_t port = listener->GetPort();
    coretest::LogCapture log;

    // A target that is neither IPv4 nor IPv6.
    CPeer noFamily;
    Connect(NetAddress{}, &noFamily);
    EXPECT_TRUE(Eventually([&] { return noFamily.Saw("failed"); }));
    EXPECT_TRUE(log.Has(2, "BeginConnect: Invalid address family"));

    // A local port that the listener holds (WSAEADDRINUSE).
    CPeer taken;
    uint32_t id = 0;
    SocketConnect(&id, V4(port), &taken, 0, nullptr, 0, nullptr, port, 0, 0, 0);
    EXPECT_TRUE(Eventually([&] { return taken.Saw("failed"); }));
    const std::string bindLine = "bind(port " + std::to_string(port) + ") failed (10048)";
    EXPECT_TRUE(log.Has(2, bindLine)) << bindLine;

    // A second listener on the same port, on every address and on 127.0.0.1.
    IListener* second = reinterpret_cast<IListener*>(1);
    EXPECT_FALSE(ListenerCreate(port, &acceptor, &second, 0, 0, nullptr, 0));
    EXPECT_EQ(second, nullptr);
    const NetAddress local = V4(0);
    EXPECT_FALSE(ListenerCreate(port, &acceptor, &second, 0, 0, &local, 0));
    const std::string addressLine = "bind(127.0.0.1:0:" + std::to_string(port) + ") failed (10048)";
    EXPECT_TRUE(log.Has(2, addressLine)) << addressLine;
    CloseListener(listener);
}

TEST_F(SocketTest, PendingConnectTimesOutAfterTenSecondsOrEndsWhenCancelled)
{
    HostTcpSetConnectHold(true);   // connects stay pending
    HostClockUseManual(5000000);
    CPeer timed;
    Connect(V4(9), &timed, "", 0);
    AdvanceAndWaitForListenPass(SOCKET_CONNECT_TIMEOUT_MS - 1);
    std::this_thread::sleep_for(20ms);   // a wrong failure would show meanwhile
    EXPECT_TRUE(timed.Events().empty());
    AdvanceAndWaitForListenPass(1);   // the deadline has passed by the thread's next look
    EXPECT_TRUE(Eventually([&] { return timed.Saw("failed"); }));

    CPeer cancelled;
    const uint32_t id = Connect(V4(9), &cancelled, "", 60000);
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(cancelled.Events().empty());
    SocketCancelConnect(id);
    EXPECT_TRUE(Eventually([&] { return cancelled.Saw("failed"); }));
    SocketCancelConnect(id);   // no longer pending: nothing happens
    EXPECT_EQ(cancelled.Events(), std::vector<std::string>{"failed"});
}

TEST_F(SocketTest, ReaderGetsUnconsumedBytesAgainAndAStalledReaderIsAborted)
{
    // A reader that takes whole 100-byte records only gets the rest of a
    // record again with the bytes that complete it.
    {
        CAcceptor acceptor(CPeer::CONSUME_RECORDS, 100);
        IListener* listener = Listen(&acceptor);
        CPeer client;
        Connect(V4(listener->GetPort()), &client);
        ASSERT_TRUE(Eventually([&] { return client.Socket() != nullptr; }));
        std::string stream;
        for (int i = 0; i < 5000; ++i)
            stream += static_cast<char>('A' + i % 23);
        EXPECT_TRUE(client.Socket()->Send(static_cast<uint32_t>(stream.size()), stream.data()));
        ASSERT_TRUE(Eventually([&] { return acceptor.Count() == 1; }));
        EXPECT_TRUE(Eventually([&] { return acceptor.Peer(0)->Data().size() >= stream.size(); }));
        EXPECT_EQ(acceptor.Peer(0)->Data(), stream);
        for (uint32_t offered : acceptor.Peer(0)->Offered())
            EXPECT_LE(offered, SOCKET_BUFFER_BYTES);
        client.Socket()->Close();
        EXPECT_TRUE(Eventually([&] { return acceptor.Peer(0)->Saw("disconnect"); }));
        CloseListener(listener);
    }
    // A reader that takes nothing from a full buffer: the line, then the end.
    {
        coretest::LogCapture log;
        CAcceptor acceptor(CPeer::CONSUME_NOTHING);
        IListener* listener = Listen(&acceptor);
        CPeer client;
        Connect(V4(listener->GetPort()), &client);
        ASSERT_TRUE(Eventually([&] { return client.Socket() != nullptr; }));
        const std::string data(2000, 'z');
        EXPECT_TRUE(client.Socket()->Send(static_cast<uint32_t>(data.size()), data.data()));
        ASSERT_TRUE(Eventually([&] { return acceptor.Count() == 1; }));
        CPeer* server = acceptor.Peer(0);
        EXPECT_TRUE(Eventually([&] { return server->Saw("disconnect"); }));
        EXPECT_TRUE(Eventually([&] { return client.Saw("disconnect"); }));
        EXPECT_EQ(server->Offered().back(), SOCKET_BUFFER_BYTES);
        char line[64];
        StrPrintf(line, sizeof line, "SocketDispatchRead stalled for %p", static_cast<void*>(server));
        EXPECT_TRUE(log.Has(2, line)) << line;
        CloseListener(listener);
    }
}

TEST_F(SocketTest, SecondNotifySendStartsOnlyAfterTheFirstIsDone)
{
    CRawPeer peer;
    CPeer client;
    Connect(V4(peer.Port()), &client, "", 0, 4096);
    ASSERT_TRUE(Eventually([&] { return client.Socket() != nullptr; }));
    peer.Accept();

    std::string first(1 << 20, '1');
    const std::string second = "second";
    const uint32_t writing = PerfGet(PERF_SOCKET_BYTES_WRITING);
    const uint32_t queued = PerfGet(PERF_SOCKET_BYTES_QUEUED);
    CSendRecorder sends;
    std::atomic<uint32_t> writingAtFirstDone{0};
    sends.m_onFirst = [&] { writingAtFirstDone = PerfGet(PERF_SOCKET_BYTES_WRITING) - writing; };
    ISocket* socket = client.Socket();
    ASSERT_TRUE(socket->SendWithNotify(&sends, static_cast<uint32_t>(first.size()), first.data()));
    ASSERT_TRUE(socket->SendWithNotify(&sends, static_cast<uint32_t>(second.size()), second.data()));
    // The peer reads nothing: the first write is in flight, the second waits.
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(sends.List().empty());
    EXPECT_EQ(PerfGet(PERF_SOCKET_BYTES_WRITING) - writing, first.size());
    EXPECT_EQ(PerfGet(PERF_SOCKET_BYTES_QUEUED) - queued, second.size());

    EXPECT_EQ(peer.Read(first.size() + second.size()), first + second);
    ASSERT_TRUE(Eventually([&] { return sends.List().size() == 2; }));
    const auto done = sends.List();
    EXPECT_EQ(done[0].data, first.data());
    EXPECT_EQ(done[0].bytes, first.size());
    EXPECT_TRUE(done[0].success);
    EXPECT_EQ(done[1].data, second.data());
    EXPECT_TRUE(done[1].success);
    // When the first was reported, the second had not started writing.
    EXPECT_EQ(writingAtFirstDone.load(), 0u);
    EXPECT_EQ(PerfGet(PERF_SOCKET_BYTES_WRITING), writing);
    socket->Close();
    EXPECT_TRUE(Eventually([&] { return client.Saw("disconnect"); }));
}

TEST_F(SocketTest, SendsThatCannotGoOutAtOnceAreQueuedInOrder)
{
    CRawPeer peer;
    CPeer client;
    Connect(V4(peer.Port()), &client, "", 0, 4096);
    ASSERT_TRUE(Eventually([&] { return client.Socket() != nullptr; }));
    peer.Accept();
    ISocket* socket = client.Socket();

    // Three large buffers in one call: what does not fit goes into send
    // buffers behind the first write; then small sends fill the last one.
    std::string parts[3];
    for (int i = 0; i < 3; ++i)
        parts[i] = std::string(300000, static_cast<char>('a' + i));
    const SocketBuffer buffers[3] = {{300000, parts[0].data()}, {300000, parts[1].data()}, {300000, parts[2].data()}};
    const uint32_t queued = PerfGet(PERF_SOCKET_BYTES_QUEUED);
    ASSERT_TRUE(socket->Send(3, buffers));
    std::string expected = parts[0] + parts[1] + parts[2];
    for (int i = 0; i < 100; ++i) {
        const std::string small = "<" + std::to_string(i) + ">";
        ASSERT_TRUE(socket->Send(static_cast<uint32_t>(small.size()), small.data()));
        expected += small;
    }
    EXPECT_GT(PerfGet(PERF_SOCKET_BYTES_QUEUED) - queued, 0u);   // the peer has read nothing yet
    EXPECT_EQ(peer.Read(expected.size()), expected);
    EXPECT_TRUE(Eventually([&] { return PerfGet(PERF_SOCKET_BYTES_QUEUED) == queued; }));
    socket->Close();
    EXPECT_TRUE(Eventually([&] { return client.Saw("disconnect"); }));
}

TEST_F(SocketTest, OldUnstartedSendAbortsOnlyASocketOlderThanThreeMinutes)
{
    HostClockUseManual(9000000);
    CRawPeer peer;
    CPeer client;
    Connect(V4(peer.Port()), &client, "", 0, 4096);
    ASSERT_TRUE(Eventually([&] { return client.Socket() != nullptr; }));
    peer.Accept();
    ISocket* socket = client.Socket();

    // A write the peer never takes, then queued data behind it.
    const std::string stuck(4 << 20, 's');
    CSendRecorder sends;
    ASSERT_TRUE(socket->SendWithNotify(&sends, static_cast<uint32_t>(stuck.size()), stuck.data()));
    coretest::LogCapture log;
    ASSERT_TRUE(socket->Send(3, "one"));
    HostClockAdvance(120000);
    // Queued 120 s ago, but the socket is younger than 180 s: kept.
    EXPECT_TRUE(socket->Send(3, "two"));
    EXPECT_TRUE(log.Take().empty());
    HostClockAdvance(60000);
    const uint32_t aborted = PerfGet(PERF_SOCKETS_ABORTED_BACKLOG);
    EXPECT_FALSE(socket->Send(5, "three"));
    EXPECT_TRUE(log.Has(1, "Backlog, q:180000, i:180000"));
    EXPECT_EQ(PerfGet(PERF_SOCKETS_ABORTED_BACKLOG), aborted + 1);
    EXPECT_TRUE(Eventually([&] { return client.Saw("disconnect"); }));
    // The write cut short by the abort is reported as failed.
    ASSERT_EQ(sends.List().size(), 1u);
    EXPECT_FALSE(sends.List()[0].success);
}

TEST_F(SocketTest, DuplicateFailsHereButMarksTheSocket)
{
    CAcceptor acceptor;
    IListener* listener = Listen(&acceptor);
    CPeer client;
    uint32_t id = 0;
    SocketConnect(&id, V4(listener->GetPort()), &client, 0, nullptr, 0, nullptr, 0, 0, 0, FLAG_ENABLE_DUP);
    ASSERT_TRUE(Eventually([&] { return client.Socket() != nullptr; }));
    TFArray<uint8_t> info;
    info.SetCount(5);
    EXPECT_FALSE(client.Socket()->Duplicate(&info, 1234));
    EXPECT_EQ(info.Count(), 0u);
    // Still marked duplicated: the read already issued completes, but no
    // further read is issued.
    ASSERT_TRUE(Eventually([&] { return acceptor.Count() == 1 && acceptor.Peer(0)->Socket() != nullptr; }));
    ISocket* server = acceptor.Peer(0)->Socket();
    ASSERT_TRUE(server->Send(5, "first"));
    ASSERT_TRUE(Eventually([&] { return client.Data() == "first"; }));
    ASSERT_TRUE(server->Send(6, "second"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(client.Data(), "first");
    // Adopting a duplicated socket has no counterpart here either.
    std::vector<uint8_t> blob(SOCKET_PROTOCOL_INFO_BYTES);
    EXPECT_EQ(listener->AcceptDuplicated(SOCKET_PROTOCOL_INFO_BYTES, blob.data(), 0, nullptr), 0);
    client.Socket()->Disconnect();
    EXPECT_TRUE(Eventually([&] { return client.Saw("disconnect"); }));
    // The accepted side's notify must outlive its socket's last completion.
    EXPECT_TRUE(Eventually([&] { return acceptor.Peer(0)->Saw("disconnect"); }));
    CloseListener(listener);
}

TEST(SocketDeathTest, ShutdownChecksThatEverythingWasClosed)
{
    coretest::ScopedReportFolder reports;
    // Clean: everything closed, the shutdown stops the listen thread.
    EXPECT_EXIT(
        {
            CAcceptor acceptor;
            IListener* listener = nullptr;
            ListenerCreate(0, &acceptor, &listener, 0, 0, nullptr, 0);
            listener->Close();
            listener->Release();
            PlatformShutdown();
            std::exit(acceptor.m_closed.load() == 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    // A listener left open.
    EXPECT_EXIT(
        {
            CAcceptor acceptor;
            IListener* listener = nullptr;
            ListenerCreate(0, &acceptor, &listener, 0, 0, nullptr, 0);
            PlatformShutdown();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): !s_listenerList.Head()\r\n"), std::string::npos)
        << reports.Report();
    EXPECT_NE(reports.Report().find("File: ExeSocket.cpp("), std::string::npos);
    // Misuse of the interfaces.
    EXPECT_EXIT(
        {
            CAcceptor acceptor;
            IListener* listener = nullptr;
            ListenerCreate(0, &acceptor, &listener, 0, 0, nullptr, 0);
            listener->Close();
            listener->Close();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): !m_closed\r\n"), std::string::npos) << reports.Report();
}

} // namespace
