// Asynchronous select against Python asyncio servers on 127.0.0.1: the
// FD_* messages come in Windows Sockets' order with its re-enabling rules
// (FD_READ once per recv, FD_WRITE after connect and after a send that
// would block, FD_CLOSE after the FIN with unread data still readable,
// SO_ERROR at connect completion), resets and refusals carry their errors.
#include "Host/HostSocket.h"
#include "Host/HostWindow.h"
#include "Host/Tests/HostPyServer.h"
#include "Host/Tests/HostTestSupport.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSelectMsg = 0x8123;
constexpr uint32_t kAllEvents = HOST_FD_READ | HOST_FD_WRITE | HOST_FD_CONNECT | HOST_FD_CLOSE;

// A 16-byte IPv4 socket address for 127.0.0.1:port, laid out as Windows has it.
struct Loopback {
    uint8_t bytes[16] = {};
    explicit Loopback(uint16_t port)
    {
        bytes[0] = 2;
        bytes[2] = static_cast<uint8_t>(port >> 8);
        bytes[3] = static_cast<uint8_t>(port);
        bytes[4] = 127;
        bytes[7] = 1;
    }
};

// A window of the test thread that receives the select messages.
struct SelectWindow {
    HHostWnd wnd = nullptr;
    SelectWindow()
    {
        static const bool registered = [] {
            HostWndClass cls {"HostSocketTestWnd", HostDefWindowProc, 0, 0};
            return HostRegisterClass(&cls);
        }();
        EXPECT_TRUE(registered);
        wnd = HostCreateWindow(0, "HostSocketTestWnd", "", 0, 0, 0, 0, 0, HOST_HWND_MESSAGE, nullptr);
    }
    ~SelectWindow() { HostDestroyWindow(wnd); }

    // The next select message within limitMs of real time; event 0 when none came.
    HostMsg Next(uint32_t limitMs = 5000)
    {
        const uint64_t end = RealMs() + limitMs;
        HostMsg msg {};
        for (;;) {
            if (HostPeekMessage(&msg, wnd, kSelectMsg, kSelectMsg, HOST_PM_REMOVE))
                return msg;
            const uint64_t now = RealMs();
            if (now >= end)
                return HostMsg {};
            HostMsgWaitForMultiple(0, nullptr, false, static_cast<uint32_t>(end - now), HOST_QS_ALLINPUT, 0);
        }
    }
    uint32_t NextEvent(uint32_t limitMs = 5000) { return HostWsaGetSelectEvent(Next(limitMs).lParam); }
};

HostSocket ConnectSelected(SelectWindow& w, uint16_t port)
{
    const HostSocket s = HostSocketCreateTcp();
    EXPECT_NE(s, HOST_INVALID_SOCKET);
    EXPECT_EQ(HostWsaAsyncSelect(s, w.wnd, kSelectMsg, kAllEvents), 0);
    const Loopback addr(port);
    const int32_t r = HostSocketConnect(s, addr.bytes, sizeof addr.bytes);
    if (r != 0) {
        EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEWOULDBLOCK);
    }
    return s;
}

// A port on which nothing listens (bound, then closed).
uint16_t ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    socklen_t len = sizeof sin;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
    close(fd);
    return ntohs(sin.sin_port);
}

} // namespace

TEST(HostSocket, RefusedConnectCompletesWithTheErrorAndSoError)
{
    SelectWindow w;
    const HostSocket s = ConnectSelected(w, ClosedPort());
    const HostMsg msg = w.Next();
    EXPECT_EQ(msg.wParam, s);
    EXPECT_EQ(HostWsaGetSelectEvent(msg.lParam), HOST_FD_CONNECT);
    EXPECT_EQ(HostWsaGetSelectError(msg.lParam), static_cast<uint32_t>(HOST_WSAECONNREFUSED));
    int32_t error = 0;
    EXPECT_EQ(HostSocketGetOptInt(s, HOST_SOL_SOCKET, HOST_SO_ERROR, &error), 0);
    EXPECT_EQ(error, HOST_WSAECONNREFUSED);
    uint8_t peer[16];
    int32_t len = sizeof peer;
    EXPECT_NE(HostSocketGetPeerName(s, peer, &len), 0);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAENOTCONN);
    // A failed connect posts nothing else.
    EXPECT_EQ(w.NextEvent(100), 0u);
    EXPECT_EQ(HostSocketClose(s), 0);
}

TEST(HostSocket, ReadIsPostedOncePerRecvAndCloseLeavesDataReadable)
{
    HostPyServer server("writer.write(b'hello world')\nawait writer.drain()");
    ASSERT_NE(server.Port(), 0);
    SelectWindow w;
    const HostSocket s = ConnectSelected(w, server.Port());
    EXPECT_EQ(w.NextEvent(), HOST_FD_CONNECT);
    EXPECT_EQ(w.NextEvent(), HOST_FD_WRITE);
    EXPECT_EQ(w.NextEvent(), HOST_FD_READ);
    const HostMsg close = w.Next();
    EXPECT_EQ(HostWsaGetSelectEvent(close.lParam), HOST_FD_CLOSE);
    EXPECT_EQ(HostWsaGetSelectError(close.lParam), 0u);
    EXPECT_EQ(w.NextEvent(100), 0u);   // no second FD_READ before a recv

    // The unread bytes are still there; a recv that leaves some posts FD_READ again.
    char buffer[32] = {};
    ASSERT_EQ(HostSocketRecv(s, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(w.NextEvent(), HOST_FD_READ);
    ASSERT_EQ(HostSocketRecv(s, buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), " world");
    EXPECT_EQ(HostSocketRecv(s, buffer, sizeof buffer), 0);
    EXPECT_EQ(w.NextEvent(100), 0u);
    EXPECT_EQ(HostSocketClose(s), 0);
    server.Finish();
}

TEST(HostSocket, WriteIsPostedAgainOnlyAfterASendWouldBlock)
{
    // Connection 0 reads nothing until connection 1 arrives, then counts
    // everything until the end of the stream.
    HostPyServer server(
        "if index == 1:\n"
        "    event(state, 'go').set()\n"
        "    return\n"
        "await event(state, 'go').wait()\n"
        "total = 0\n"
        "while True:\n"
        "    data = await reader.read(65536)\n"
        "    if not data:\n"
        "        break\n"
        "    total += len(data)\n"
        "print('received', total, flush=True)",
        2);
    ASSERT_NE(server.Port(), 0);
    SelectWindow w;
    const HostSocket s = HostSocketCreateTcp();
    ASSERT_EQ(HostSocketSetOptInt(s, HOST_SOL_SOCKET, HOST_SO_SNDBUF, 4096), 0);
    ASSERT_EQ(HostWsaAsyncSelect(s, w.wnd, kSelectMsg, kAllEvents), 0);
    const Loopback addr(server.Port());
    HostSocketConnect(s, addr.bytes, sizeof addr.bytes);
    EXPECT_EQ(w.NextEvent(), HOST_FD_CONNECT);
    EXPECT_EQ(w.NextEvent(), HOST_FD_WRITE);

    std::vector<char> chunk(65536, 'x');
    uint64_t sent = 0;
    for (;;) {
        const int32_t n = HostSocketSend(s, chunk.data(), static_cast<int32_t>(chunk.size()));
        if (n < 0) {
            ASSERT_EQ(HostWsaGetLastError(), HOST_WSAEWOULDBLOCK);
            break;
        }
        sent += static_cast<uint64_t>(n);
        // Sends that are taken do not post FD_WRITE.
        ASSERT_EQ(w.NextEvent(0), 0u);
    }
    // The reader starts; room comes and FD_WRITE is posted once.
    const HostSocket go = HostSocketCreateTcp();
    ASSERT_EQ(HostSocketConnect(go, addr.bytes, sizeof addr.bytes), 0);   // a blocking socket
    EXPECT_EQ(w.NextEvent(), HOST_FD_WRITE);
    const int32_t n = HostSocketSend(s, chunk.data(), 1000);
    ASSERT_EQ(n, 1000);
    sent += 1000;
    EXPECT_EQ(HostSocketShutdown(s, HOST_SD_SEND), 0);
    EXPECT_EQ(server.Finish(), "received " + std::to_string(sent) + "\n");
    HostSocketClose(go);
    HostSocketClose(s);
}

TEST(HostSocket, ResetByThePeerCloseWithConnReset)
{
    HostPyServer server(
        "await reader.readexactly(1)\n"
        "sock = writer.get_extra_info('socket')\n"
        "sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))\n"
        "writer.transport.abort()");
    ASSERT_NE(server.Port(), 0);
    SelectWindow w;
    const HostSocket s = ConnectSelected(w, server.Port());
    EXPECT_EQ(w.NextEvent(), HOST_FD_CONNECT);
    EXPECT_EQ(w.NextEvent(), HOST_FD_WRITE);
    ASSERT_EQ(HostSocketSend(s, "!", 1), 1);
    const HostMsg close = w.Next();
    EXPECT_EQ(HostWsaGetSelectEvent(close.lParam), HOST_FD_CLOSE);
    EXPECT_EQ(HostWsaGetSelectError(close.lParam), static_cast<uint32_t>(HOST_WSAECONNRESET));
    server.Finish();
    HostSocketClose(s);
}

TEST(HostSocket, ClosingASocketCancelsItsMessages)
{
    // The server writes and closes only once the socket is closed (a
    // message posted before the close would rightly stay queued).
    HostPyServer server("await reader.readexactly(1)\nawait reader.read()\nwriter.write(b'late')\n"
                        "await writer.drain()");
    ASSERT_NE(server.Port(), 0);
    SelectWindow w;
    const HostSocket s = ConnectSelected(w, server.Port());
    EXPECT_EQ(w.NextEvent(), HOST_FD_CONNECT);
    EXPECT_EQ(w.NextEvent(), HOST_FD_WRITE);
    ASSERT_EQ(HostSocketSend(s, "!", 1), 1);
    EXPECT_EQ(HostSocketClose(s), 0);
    server.Finish();   // the server has written and closed
    EXPECT_EQ(w.NextEvent(100), 0u);
}
