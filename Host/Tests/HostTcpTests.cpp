// Overlapped TCP on loopback: ConnectEx with initial data, reads and
// writes completing to a port in issue order, would-block sends, aborted
// operations at close, resets, select and the Windows address layout.
#include "Host/HostClock.h"
#include "Host/HostTcp.h"
#include "Host/Tests/HostTestSupport.h"
#include "TestSupport/KvWait.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A Windows socket address of a family, port and loopback address.
std::vector<uint8_t> Loopback(int32_t family, uint16_t port)
{
    // The buffer starts out zeroed, so fields not set below, such as the IPv6 flow info and scope,
    // are 0.
    std::vector<uint8_t> a(family == HOST_AF_INET ? HOST_SOCKADDR_IN_BYTES : HOST_SOCKADDR_IN6_BYTES, 0);
    const uint16_t f = static_cast<uint16_t>(family);
    // The family is stored in the machine's own byte order, but the port is big-endian: port 443
    // is 0x01BB and becomes the bytes 0x01, 0xBB.
    std::memcpy(a.data(), &f, 2);
    a[2] = static_cast<uint8_t>(port >> 8);
    a[3] = static_cast<uint8_t>(port);
    if (family == HOST_AF_INET) {
        a[4] = 127;
        a[7] = 1;
    } else {
        // The IPv6 address fills bytes 8 to 23, after family, port and flow info, so its last byte
        // is 23.
        a[23] = 1;   // ::1
    }
    return a;
}

uint16_t PortOf(const std::vector<uint8_t>& a)
{
    // This is the inverse of the port bytes in Loopback: 0x01 and 0xBB give 443 again.
    return static_cast<uint16_t>(a[2] << 8 | a[3]);
}

// A listening socket on a loopback port the system chooses.
struct Listener {
    HHostTcp s = nullptr;
    uint16_t port = 0;
    explicit Listener(int32_t family = HOST_AF_INET6)
    {
        s = HostTcpCreate(family);
        // Port 0 asks the system for a free port, which getsockname reports further down. Fixed
        // ports could clash with other programs.
        std::vector<uint8_t> any = Loopback(family, 0);
        // Clearing the loopback bytes turns the address into the wildcard.
        if (family == HOST_AF_INET6)
            any[23] = 0;   // [::]: dual stack
        else
            any[4] = any[7] = 0;
        EXPECT_EQ(HostTcpBind(s, any.data(), static_cast<int32_t>(any.size())), 0);
        EXPECT_EQ(HostTcpListen(s, 200), 0);
        // 28 bytes hold an IPv6 address and so also the 16 of an IPv4 one.
        std::vector<uint8_t> name(28);
        int32_t bytes = 28;
        EXPECT_EQ(HostTcpGetSockName(s, name.data(), &bytes), 0);
        port = PortOf(name);
    }
    ~Listener() { HostTcpClose(s); }
};

// Owns a completion port and closes it at the end of its life. A Pair's destructor body closes the
// sockets first, since members are destroyed after that body has run.
struct Port {
    HHostObject port = HostIocpCreate(0);
    ~Port() { HostHandleClose(port); }
    // The next packet within 5 s of real time.
    bool Next(uint32_t* bytes, HostOverlapped** overlapped, uint32_t* status)
    {
        HostCompletionEntry e{};
        uint32_t removed = 0;
        // On a timeout the three outputs stay untouched, so a caller may use them only after true.
        if (!HostIocpGetEx(port, &e, 1, &removed, 5000))
            return false;
        *bytes = e.bytes;
        *overlapped = e.overlapped;
        *status = static_cast<uint32_t>(e.internal);
        return true;
    }
};

// Connects a fresh socket of family to the listener with data, waits for
// the completion and accepts the peer.
struct Pair {
    Port port;
    HHostTcp client = nullptr;
    HHostTcp server = nullptr;
    Pair(const Listener& l, int32_t family, const std::string& initial = "")
    {
        client = HostTcpCreate(family);
        // Only the client is tied to the port. The server socket is left free, so ReadAll can wait
        // for its reads through an event.
        EXPECT_TRUE(HostIocpAssociate(port.port, HostTcpGetIo(client), 1));
        std::vector<uint8_t> any = Loopback(family, 0);
        if (family == HOST_AF_INET6)
            any[23] = 0;
        else
            any[4] = any[7] = 0;
        // ConnectEx on Windows requires a socket that is already bound, so the client is bound to
        // the wildcard address and port 0.
        EXPECT_EQ(HostTcpBind(client, any.data(), static_cast<int32_t>(any.size())), 0);
        const std::vector<uint8_t> target = Loopback(family, l.port);
        // The structure lives on this constructor's stack, so its completion has to be collected
        // here, before it goes out of scope.
        HostOverlapped ov{};
        // False with an I/O pending error is the normal start of an overlapped connect, not a
        // failure. The outcome comes with the packet.
        EXPECT_FALSE(HostTcpConnectEx(client, target.data(), static_cast<int32_t>(target.size()), initial.data(),
                                      static_cast<uint32_t>(initial.size()), &ov));
        EXPECT_EQ(HostGetLastError(), HOST_ERROR_IO_PENDING);
        uint32_t bytes = 99, status = 99;
        HostOverlapped* got = nullptr;
        EXPECT_TRUE(port.Next(&bytes, &got, &status));
        EXPECT_EQ(got, &ov);
        EXPECT_EQ(status, 0u);
        // The packet's byte count is the amount of initial data sent, 0 if none was given.
        EXPECT_EQ(bytes, initial.size());
        // The connect has completed by now, so the connection already waits at the listener and
        // the accept finds it.
        server = HostTcpAccept(l.s, nullptr, nullptr);
        EXPECT_NE(server, nullptr);
    }
    ~Pair()
    {
        // A test that closes one side itself must set the pointer to null, or this would close the
        // socket a second time.
        if (client != nullptr)
            HostTcpClose(client);
        if (server != nullptr)
            HostTcpClose(server);
    }
};

// Reads from s (not associated with a port) through an event until count
// bytes came or a read ended with 0; returns them.
std::string ReadAll(HHostTcp s, size_t count)
{
    std::string out;
    // The event is auto-reset, so each successful wait clears it for the next read.
    HHostObject event = HostEventCreate(false, false);
    std::vector<uint8_t> buffer(65536);
    // One read may bring up to 65536 bytes, so the result can be longer than count if the peer
    // sent more. Comparing the whole string then shows the surplus.
    while (out.size() < count) {
        HostOverlapped ov{};
        ov.event = event;
        EXPECT_FALSE(HostTcpRead(s, buffer.data(), static_cast<uint32_t>(buffer.size()), &ov));
        EXPECT_EQ(HostWaitForSingle(event, 5000), HOST_WAIT_OBJECT_0);
        uint32_t bytes = 0;
        // A failed read ends the loop just like a read of 0 bytes. The caller sees a short string,
        // not an error.
        if (!HostGetOverlappedResult(&ov, &bytes) || bytes == 0)
            break;
        out.append(reinterpret_cast<char*>(buffer.data()), bytes);
    }
    HostHandleClose(event);
    return out;
}

int32_t GetInt(HHostTcp s, int32_t level, int32_t name)
{
    // The filler makes an option that was reported as read but never stored stand out in the
    // caller's comparison.
    int32_t value = 0x5A5A5A5A;
    int32_t bytes = 4;
    EXPECT_EQ(HostTcpGetOpt(s, level, name, &value, &bytes), 0);
    return value;
}

} // namespace

TEST(HostTcp, ConnectExSendsInitialDataAndReportsTheWindowsLayout)
{
    Listener l;   // dual stack: takes IPv4 and IPv6 connections
    for (const int32_t family : {HOST_AF_INET, HOST_AF_INET6}) {
        SCOPED_TRACE(family);
        Pair p(l, family, "first bytes");
        EXPECT_EQ(ReadAll(p.server, 11), "first bytes");
        // A connection just made has been up for 0 whole seconds. A socket that is not connected
        // gives -1, as the refused connect below shows.
        EXPECT_EQ(GetInt(p.client, HOST_SOL_SOCKET, HOST_SO_CONNECT_TIME), 0);
        EXPECT_EQ(GetInt(p.client, HOST_SOL_SOCKET, HOST_SO_ERROR), 0);

        // getpeername in the Windows layout: family, big-endian port, address.
        std::vector<uint8_t> peer(28, 0xEE);
        int32_t bytes = 28;
        ASSERT_EQ(HostTcpGetPeerName(p.client, peer.data(), &bytes), 0);
        peer.resize(static_cast<size_t>(bytes));
        EXPECT_EQ(peer, Loopback(family, l.port));
        // The server sees a v4 client as an IPv4-mapped address (dual stack).
        bytes = 28;
        ASSERT_EQ(HostTcpGetPeerName(p.server, peer.data(), &bytes), 0);
        EXPECT_EQ(bytes, HOST_SOCKADDR_IN6_BYTES);
        EXPECT_EQ(peer[0], 23);
        if (family == HOST_AF_INET) {
            EXPECT_EQ(std::vector<uint8_t>(peer.begin() + 18, peer.begin() + 24),
                      (std::vector<uint8_t>{0xFF, 0xFF, 127, 0, 0, 1}));
        }
        // A buffer too small for the address.
        bytes = 8;
        EXPECT_EQ(HostTcpGetPeerName(p.client, peer.data(), &bytes), HOST_SOCKET_ERROR);
        EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEFAULT);
    }
    // 0 means the listener is not limited to IPv6, which is what let it take the IPv4 client.
    EXPECT_EQ(GetInt(l.s, HOST_IPPROTO_IPV6, HOST_IPV6_V6ONLY), 0);
}

TEST(HostTcp, RefusedConnectCompletesWithTheErrorAndIsNotConnected)
{
    uint16_t closedPort = 0;
    {
        // The listener exists just long enough to learn a port number. It is closed at the end of
        // this block, so connecting to that port is refused.
        Listener l(HOST_AF_INET);
        closedPort = l.port;
    }
    Port port;
    HHostTcp s = HostTcpCreate(HOST_AF_INET);
    ASSERT_TRUE(HostIocpAssociate(port.port, HostTcpGetIo(s), 7));
    const std::vector<uint8_t> any = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(HostTcpBind(s, any.data(), 16), 0);
    const std::vector<uint8_t> target = Loopback(HOST_AF_INET, closedPort);
    HostOverlapped ov{};
    // One byte of initial data is offered; the packet must still report 0 bytes, because nothing
    // is sent without a connection.
    EXPECT_FALSE(HostTcpConnectEx(s, target.data(), 16, "x", 1, &ov));
    uint32_t bytes = 99, status = 0;
    HostOverlapped* got = nullptr;
    ASSERT_TRUE(port.Next(&bytes, &got, &status));
    EXPECT_EQ(got, &ov);
    EXPECT_EQ(bytes, 0u);
    // The call itself only says that it started. The refusal arrives as the packet's status, and
    // the socket also keeps it for SO_ERROR.
    EXPECT_EQ(status, static_cast<uint32_t>(HOST_WSAECONNREFUSED));
    EXPECT_EQ(GetInt(s, HOST_SOL_SOCKET, HOST_SO_CONNECT_TIME), -1);
    EXPECT_EQ(GetInt(s, HOST_SOL_SOCKET, HOST_SO_ERROR), HOST_WSAECONNREFUSED);
    EXPECT_EQ(HostTcpClose(s), 0);
}

TEST(HostTcp, WritesSendEverythingAndCompleteOnceInIssueOrder)
{
    Listener l;
    Pair p(l, HOST_AF_INET);
    const int32_t small = 4096;
    // A small send buffer keeps the system from swallowing the large write while the peer is not
    // reading.
    ASSERT_EQ(HostTcpSetOpt(p.client, HOST_SOL_SOCKET, HOST_SO_SNDBUF, &small, 4), 0);
    std::string big(1 << 20, '\0');
    // The 26-letter pattern does not line up with power-of-two blocks: 4096 leaves a remainder of
    // 14 when divided by 26. A lost or swapped block therefore shows up as wrong letters.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    const std::string tail = "THE END";
    // Both structures and both strings have to stay in place until their packets are taken below,
    // since the writes go on in the background.
    HostOverlapped first{}, second{};
    EXPECT_FALSE(HostTcpWrite(p.client, big.data(), static_cast<uint32_t>(big.size()), &first));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_IO_PENDING);
    // The second write is issued while the first is still pending. Its text must come out after
    // the whole first one, never between its parts.
    EXPECT_FALSE(HostTcpWrite(p.client, tail.data(), static_cast<uint32_t>(tail.size()), &second));

    // The peer has not read: the big write cannot have completed.
    HostCompletionEntry e{};
    uint32_t removed = 0;
    EXPECT_FALSE(HostIocpGetEx(p.port.port, &e, 1, &removed, 0));

    EXPECT_EQ(ReadAll(p.server, big.size() + tail.size()), big + tail);
    uint32_t bytes = 0, status = 0;
    HostOverlapped* got = nullptr;
    ASSERT_TRUE(p.port.Next(&bytes, &got, &status));
    // Each write yields one packet with its full size, here 1048576 bytes for the first, even if
    // the data left in several pieces.
    EXPECT_EQ(got, &first);
    EXPECT_EQ(bytes, big.size());
    ASSERT_TRUE(p.port.Next(&bytes, &got, &status));
    EXPECT_EQ(got, &second);
    EXPECT_EQ(bytes, tail.size());
    EXPECT_EQ(status, 0u);
}

TEST(HostTcp, DirectSendOfANonBlockingSocketReportsWouldBlock)
{
    Listener l;
    Pair p(l, HOST_AF_INET);
    ASSERT_EQ(HostTcpSetNonBlocking(p.client, true), 0);
    const std::vector<uint8_t> chunk(65536, 0x42);
    size_t total = 0;
    int32_t result = 0;
    // A send may accept less than the whole chunk, so the sum counts what was really taken. The
    // loop ends with the error once the peer, which reads nothing, has let the buffers fill up.
    while ((result = HostTcpSend(p.client, chunk.data(), static_cast<int32_t>(chunk.size()))) > 0) {
        total += static_cast<size_t>(result);
        // The 256 MiB limit ends the test if the socket never reports that it is full.
        ASSERT_LT(total, size_t{256} << 20) << "the peer never pushed back";
    }
    EXPECT_EQ(result, HOST_SOCKET_ERROR);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEWOULDBLOCK);
    // Bytes accepted before the would-block error must still arrive, no more and no fewer.
    EXPECT_EQ(ReadAll(p.server, total).size(), total);
}

TEST(HostTcp, ReadsEndWithZeroAtCloseAndWithAResetAfterAnAbortiveClose)
{
    Listener l;
    {
        // Graceful: the peer's read ends with 0 bytes and no error.
        Pair p(l, HOST_AF_INET);
        ASSERT_EQ(HostTcpClose(p.client), 0);
        p.client = nullptr;
        HHostObject event = HostEventCreate(false, false);
        uint8_t buffer[16];
        HostOverlapped ov{};
        ov.event = event;
        // The read starts as pending even though the peer has already closed. The end of the
        // stream is reported by the completion.
        EXPECT_FALSE(HostTcpRead(p.server, buffer, sizeof buffer, &ov));
        ASSERT_EQ(HostWaitForSingle(event, 5000), HOST_WAIT_OBJECT_0);
        uint32_t bytes = 99;
        EXPECT_TRUE(HostGetOverlappedResult(&ov, &bytes));
        EXPECT_EQ(bytes, 0u);
        HostHandleClose(event);
    }
    {
        // SO_LINGER {1, 0}: the peer sees a reset.
        Pair p(l, HOST_AF_INET);
        // The two 16-bit values are the on switch and the time in seconds. On with a time of 0
        // makes close drop the connection with a reset in place of the orderly end.
        const uint16_t linger[2] = {1, 0};
        ASSERT_EQ(HostTcpSetOpt(p.client, HOST_SOL_SOCKET, HOST_SO_LINGER, linger, 4), 0);
        uint16_t back[2] = {};
        int32_t bytes = 4;
        ASSERT_EQ(HostTcpGetOpt(p.client, HOST_SOL_SOCKET, HOST_SO_LINGER, back, &bytes), 0);
        EXPECT_EQ(back[0], 1);
        EXPECT_EQ(back[1], 0);
        ASSERT_EQ(HostTcpClose(p.client), 0);
        p.client = nullptr;
        HHostObject event = HostEventCreate(false, false);
        uint8_t buffer[16];
        HostOverlapped ov{};
        ov.event = event;
        EXPECT_FALSE(HostTcpRead(p.server, buffer, sizeof buffer, &ov));
        ASSERT_EQ(HostWaitForSingle(event, 5000), HOST_WAIT_OBJECT_0);
        uint32_t read = 99;
        // Unlike the graceful case above, the result call itself fails and leaves the reset as the
        // last error.
        EXPECT_FALSE(HostGetOverlappedResult(&ov, &read));
        EXPECT_EQ(HostGetLastError(), static_cast<uint32_t>(HOST_WSAECONNRESET));
        EXPECT_EQ(read, 0u);
        HostHandleClose(event);
    }
}

TEST(HostTcp, CloseAbortsPendingReadsAndHeldConnects)
{
    Listener l;
    Pair p(l, HOST_AF_INET);
    uint8_t buffer[16];
    HostOverlapped read{};
    // The peer sends nothing, so this read stays pending until the close further down.
    EXPECT_FALSE(HostTcpRead(p.client, buffer, sizeof buffer, &read));

    HostTcpSetConnectHold(true);
    HHostTcp held = HostTcpCreate(HOST_AF_INET6);
    ASSERT_TRUE(HostIocpAssociate(p.port.port, HostTcpGetIo(held), 2));
    const std::vector<uint8_t> target = Loopback(HOST_AF_INET6, l.port);
    HostOverlapped connect{};
    EXPECT_FALSE(HostTcpConnectEx(held, target.data(), 28, nullptr, 0, &connect));
    // Lifting the hold does not start the connect that was issued under it. The checks below rely
    // on this: no packet comes and the listener sees no connection.
    HostTcpSetConnectHold(false);
    // Nothing completes while the connect is held, nor the idle read.
    HostCompletionEntry e{};
    uint32_t removed = 0;
    EXPECT_FALSE(HostIocpGetEx(p.port.port, &e, 1, &removed, 0));
    // Starting from true shows that select writes false for a socket that is not ready.
    bool ready = true;
    EXPECT_EQ(HostTcpSelectRead(&l.s, 1, &ready, 0), 0);
    EXPECT_FALSE(ready);

    const uint32_t open = HostTcpOpenCount();
    ASSERT_EQ(HostTcpClose(held), 0);
    ASSERT_EQ(HostTcpClose(p.client), 0);
    p.client = nullptr;
    EXPECT_EQ(HostTcpOpenCount(), open - 2);
    // The packets come in the order of the closes, the held connect first and then the read. Both
    // structures stay in scope until then, because the port hands back their addresses.
    for (HostOverlapped* expected : {&connect, &read}) {
        uint32_t bytes = 99, status = 0;
        HostOverlapped* got = nullptr;
        ASSERT_TRUE(p.port.Next(&bytes, &got, &status));
        EXPECT_EQ(got, expected);
        EXPECT_EQ(bytes, 0u);
        EXPECT_EQ(status, HOST_ERROR_OPERATION_ABORTED);
    }
}

TEST(HostTcp, SelectSeesAWaitingConnectionAndFollowsTheHostClock)
{
    Listener l(HOST_AF_INET);
    HHostTcp sockets[1] = {l.s};
    bool readable[1] = {true};
    HostClockUseManual(1000);
    // -5 marks a select that has not returned yet; the finished one gives 0.
    std::atomic<int32_t> result{-5};
    auto body = [&]() -> uint32_t {
        result = HostTcpSelectRead(sockets, 1, readable, 60000);
        return 0;
    };
    HHostObject thread = StartThread(&body);
    // The select is one of the clock's pending waits until its minute has passed.
    ASSERT_TRUE(HostClockAwaitPendingWaits(HostThreadGetId(thread), 1, kvtest::kWaitMs));
    // 59999 ms is one short of the timeout, so the select must still wait. The next 1 ms completes
    // the 60000.
    HostClockAdvance(59999);
    EXPECT_EQ(HostClockPendingWaits(HostThreadGetId(thread)), 1u);
    EXPECT_EQ(result.load(), -5);
    HostClockAdvance(1);
    EXPECT_EQ(HostClockPendingWaits(HostThreadGetId(thread)), 0u);
    JoinThread(thread);
    // The system clock comes back before the selects below, whose timeouts have to run in real
    // time.
    HostClockUseSystem();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(readable[0]);

    // An interrupt ends a select at once with 0.
    HostTcpSelectInterrupt();
    EXPECT_EQ(HostTcpSelectRead(sockets, 1, readable, HOST_INFINITE), 0);

    // A waiting connection makes the listener readable; a non-blocking
    // accept then finds nothing more.
    Port port;
    HHostTcp client = HostTcpCreate(HOST_AF_INET);
    HostIocpAssociate(port.port, HostTcpGetIo(client), 1);
    const std::vector<uint8_t> any = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    HostTcpBind(client, any.data(), 16);
    const std::vector<uint8_t> target = Loopback(HOST_AF_INET, l.port);
    HostOverlapped ov{};
    HostTcpConnectEx(client, target.data(), 16, nullptr, 0, &ov);
    // The connect's own completion is not collected; select does the waiting for the connection to
    // reach the listener.
    EXPECT_EQ(HostTcpSelectRead(sockets, 1, readable, 5000), 1);
    EXPECT_TRUE(readable[0]);
    // Without this the second accept would block, since the one waiting connection has been taken
    // by then.
    ASSERT_EQ(HostTcpSetNonBlocking(l.s, true), 0);
    std::vector<uint8_t> peer(16);
    int32_t bytes = 16;
    HHostTcp accepted = HostTcpAccept(l.s, peer.data(), &bytes);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(peer[0], 2);
    EXPECT_EQ(HostTcpAccept(l.s, nullptr, nullptr), nullptr);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEWOULDBLOCK);
    HostTcpClose(accepted);
    HostTcpClose(client);
}

TEST(HostTcp, DuplicationHasNoCounterpartAndUnknownOptionsFail)
{
    HHostTcp s = HostTcpCreate(HOST_AF_INET);
    uint8_t info[HOST_WSAPROTOCOL_INFO_BYTES] = {};
    EXPECT_EQ(HostTcpDuplicate(s, 1234, info), HOST_SOCKET_ERROR);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEOPNOTSUPP);
    // The zeroed block describes no socket, so creating one from it is refused.
    EXPECT_EQ(HostTcpCreateFromInfo(info, sizeof info), nullptr);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEINVAL);
    // The same value serves the refused and the accepted option, so the first failure is due to
    // the option number and not to the value.
    const int32_t one = 1;
    EXPECT_EQ(HostTcpSetOpt(s, HOST_SOL_SOCKET, 0x4242, &one, 4), HOST_SOCKET_ERROR);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAENOPROTOOPT);
    EXPECT_EQ(HostTcpSetOpt(s, HOST_IPPROTO_TCP, HOST_TCP_NODELAY, &one, 4), 0);
    EXPECT_EQ(GetInt(s, HOST_IPPROTO_TCP, HOST_TCP_NODELAY), 1);
    EXPECT_EQ(HostTcpCreate(7), nullptr);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEAFNOSUPPORT);
    // The length is right for an IPv4 address and only the family, 9, is wrong, so the bind must
    // fail on the family.
    const std::vector<uint8_t> bad = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(HostTcpBind(s, bad.data(), 16), HOST_SOCKET_ERROR);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEAFNOSUPPORT);
    HostTcpClose(s);
}
