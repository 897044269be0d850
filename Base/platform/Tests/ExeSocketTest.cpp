// The executive's sockets against Python asyncio servers on 127.0.0.1:
// bytes keep their order from the initial data on, whatever the moment of
// the send; the receive buffer keeps what a callback did not consume; big
// sends reach slow readers whole; notifications come in the documented
// order (sent notices before the close), aborts touch only pending
// connections, ids and select messages wrap as designed.
#include "Base/platform/ExeSocket.h"

#include "Base/platform/Tests/ExeTestSupport.h"
#include "Host/HostSync.h"
#include "Host/Tests/HostPyServer.h"
#include "TestSupport/KvTest.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBuffer = 65535;

// What one socket's procedure saw; the procedure's answers come from the hooks.
struct Recorder {
    std::mutex lock;
    std::vector<uint32_t> codes;
    std::string received;
    ExeSocket* socket = nullptr;
    SocketConnectRecord connectRecord {};
    std::vector<SocketDataRecord> sent;
    std::function<uint32_t(Recorder&, SocketDataRecord*)> onData;   // default: consume all, 1
    std::function<uint32_t(Recorder&)> onConnected;                  // default: 1

    std::vector<uint32_t> Codes()
    {
        std::lock_guard<std::mutex> guard(lock);
        return codes;
    }
    std::string Received()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }
    bool WaitFor(uint32_t code, int limitMs = 10000)
    {
        return WaitUntil(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                for (uint32_t c : codes)
                    if (c == code)
                        return true;
                return false;
            },
            limitMs);
    }
};

uint32_t RecorderProc(ExeSocket* socket, uint32_t code, void* record, uintptr_t* owner)
{
    Recorder* r = nullptr;
    if (code == SOCKET_FAILED || code == SOCKET_CONNECTED) {
        r = reinterpret_cast<Recorder*>(static_cast<SocketConnectRecord*>(record)->user);
        *owner = reinterpret_cast<uintptr_t>(r);
    } else {
        r = reinterpret_cast<Recorder*>(*owner);
    }
    {
        std::lock_guard<std::mutex> guard(r->lock);
        // The connected code is recorded once the test's own handling of it
        // has run, so a test that waits for it sees what that handling did.
        if (code != SOCKET_CONNECTED)
            r->codes.push_back(code);
        if (code == SOCKET_FAILED || code == SOCKET_CONNECTED) {
            r->connectRecord = *static_cast<SocketConnectRecord*>(record);
            r->socket = socket;
        }
        if (code == SOCKET_SENT)
            r->sent.push_back(*static_cast<SocketDataRecord*>(record));
    }
    if (code == SOCKET_CONNECTED) {
        const uint32_t result = r->onConnected ? r->onConnected(*r) : 1;
        std::lock_guard<std::mutex> guard(r->lock);
        r->codes.push_back(code);
        return result;
    }
    if (code == SOCKET_DATA) {
        auto* data = static_cast<SocketDataRecord*>(record);
        if (r->onData)
            return r->onData(*r, data);
        std::lock_guard<std::mutex> guard(r->lock);
        r->received.append(reinterpret_cast<const char*>(data->data), data->count);
        data->consumed = data->count;
    }
    return 1;
}

// A second procedure, so aborts by procedure can tell sockets apart.
uint32_t OtherProc(ExeSocket* socket, uint32_t code, void* record, uintptr_t* owner)
{
    return RecorderProc(socket, code, record, owner);
}

NetAddr Loopback(uint16_t port)
{
    NetAddr a {};
    a.family = ADDR_FAMILY_INET;
    a.port = static_cast<uint16_t>((port >> 8) | (port << 8));
    a.address = 0x0100007Fu;   // 127.0.0.1 in network order
    return a;
}

uint32_t Connect(Recorder& r, uint16_t port, const std::string& initial = "", ExeSocketProc proc = RecorderProc)
{
    uint32_t id = 0;
    const NetAddr addr = Loopback(port);
    SocketConnect(&id, &addr, proc, reinterpret_cast<uintptr_t>(&r), initial.data(),
                  static_cast<uint32_t>(initial.size()), kBuffer, kBuffer);
    return id;
}

// Shuts a connected socket down, waits for code 2 and destroys it.
void CloseAndDestroy(Recorder& r)
{
    SocketShutdown(r.socket, 1);
    ASSERT_TRUE(r.WaitFor(SOCKET_CLOSED));
    SocketDestroy(r.socket);
}

} // namespace

TEST(ExeSocket, BytesKeepTheirOrderFromTheInitialDataOn)
{
    HostPyServer server("data = await reader.readexactly(19)\nprint(data.decode(), flush=True)");
    ASSERT_NE(server.Port(), 0);
    Recorder r;
    // A send made inside the connected notification, before the socket
    // counts as connected, waits behind the initial data.
    r.onConnected = [](Recorder& rec) {
        SocketSend(rec.socket, "-early-", 7);
        return 1u;
    };
    Connect(r, server.Port(), "INIT");
    ASSERT_TRUE(r.WaitFor(SOCKET_CONNECTED));
    EXPECT_EQ(SocketSend(r.socket, "-late-", 6), 1u);
    EXPECT_EQ(SocketSend(r.socket, "!!", 2), 1u);
    EXPECT_EQ(server.Finish(), "INIT-early--late-!!\n");

    // The connected record: user value, zeros, the peer, the first byte.
    const SocketConnectRecord& rec = r.connectRecord;
    EXPECT_EQ(rec.user, reinterpret_cast<uintptr_t>(&r));
    EXPECT_EQ(rec.error, 0u);
    for (uint8_t b : rec.zeros)
        EXPECT_EQ(b, 0);
    const NetAddr expected = Loopback(server.Port());
    EXPECT_EQ(std::memcmp(&rec.peer, &expected, sizeof expected), 0);
    EXPECT_EQ(rec.firstByte, uint32_t('I'));
    ASSERT_TRUE(r.WaitFor(SOCKET_CLOSED));   // the server closed after reading
    EXPECT_EQ(r.Codes(), (std::vector<uint32_t> {SOCKET_CONNECTED, SOCKET_CLOSED}));
    SocketDestroy(r.socket);
}

TEST(ExeSocket, UnconsumedBytesStayAtTheFrontOfTheNextCall)
{
    // 30 bytes, then (after the client's go) 5 more.
    HostPyServer server(
        "writer.write(bytes(range(30)))\n"
        "await writer.drain()\n"
        "await reader.readexactly(1)\n"
        "writer.write(bytes(range(100, 105)))\n"
        "await writer.drain()\n"
        "await reader.read()");
    ASSERT_NE(server.Port(), 0);
    Recorder r;
    std::vector<std::string> calls;
    bool consumedTen = false;
    r.onData = [&](Recorder& rec, SocketDataRecord* data) {
        calls.emplace_back(reinterpret_cast<const char*>(data->data), data->count);
        if (!consumedTen && data->count >= 30) {
            consumedTen = true;
            data->consumed = 10;
            SocketSend(rec.socket, "g", 1);
        }
        return 1u;
    };
    Connect(r, server.Port());
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(r.lock);
        return !calls.empty() && calls.back().size() == 25;
    }));
    std::string expected;
    for (int i = 10; i < 30; ++i)
        expected += static_cast<char>(i);
    for (int i = 100; i < 105; ++i)
        expected += static_cast<char>(i);
    {
        std::lock_guard<std::mutex> guard(r.lock);
        EXPECT_EQ(calls.back(), expected);
    }
    CloseAndDestroy(r);
    server.Finish();
}

TEST(ExeSocket, AMegabyteReachesASlowReaderWhole)
{
    HostPyServer server(
        "total = bytearray()\n"
        "while len(total) < 1048576:\n"
        "    total += await reader.read(4096)\n"
        "    await asyncio.sleep(0.0005)\n"
        "ok = all(total[i] == (i * 7 + 3) % 251 for i in range(len(total)))\n"
        "print(len(total), ok, flush=True)");
    ASSERT_NE(server.Port(), 0);
    std::vector<uint8_t> data(1048576);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>((i * 7 + 3) % 251);
    Recorder r;
    Connect(r, server.Port());
    ASSERT_TRUE(r.WaitFor(SOCKET_CONNECTED));
    EXPECT_EQ(SocketSendNotify(r.socket, data.data(), static_cast<uint32_t>(data.size()), 77), 1u);
    EXPECT_EQ(server.Finish(), "1048576 True\n");
    ASSERT_TRUE(r.WaitFor(SOCKET_CLOSED));
    EXPECT_EQ(r.Codes(), (std::vector<uint32_t> {SOCKET_CONNECTED, SOCKET_SENT, SOCKET_CLOSED}));
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0].user, 77u);
    EXPECT_EQ(r.sent[0].data, data.data());
    EXPECT_EQ(r.sent[0].count, 1048576u);
    SocketDestroy(r.socket);
}

TEST(ExeSocket, PeerCloseDeliversQueuedSentNoticesBeforeClosed)
{
    HostPyServer server("writer.write(b'x')\nawait writer.drain()");
    ASSERT_NE(server.Port(), 0);
    Recorder r;
    HHostObject release = HostEventCreate(true, false);
    std::atomic<bool> inCallback {false};
    r.onData = [&](Recorder&, SocketDataRecord* data) {
        inCallback = true;
        HostWaitForSingle(release, HOST_INFINITE);
        data->consumed = data->count;
        return 1u;
    };
    Connect(r, server.Port());
    ASSERT_TRUE(WaitUntil([&] { return inCallback.load(); }));
    // The socket thread is inside the data notification; the peer has closed.
    server.Finish();
    static const char kNotes[3] = {'a', 'b', 'c'};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(SocketSendNotify(r.socket, &kNotes[i], 1, 10 + i), 1u);
    HostEventSet(release);
    ASSERT_TRUE(r.WaitFor(SOCKET_CLOSED));
    EXPECT_EQ(r.Codes(), (std::vector<uint32_t> {SOCKET_CONNECTED, SOCKET_DATA, SOCKET_SENT, SOCKET_SENT,
                                                  SOCKET_SENT, SOCKET_CLOSED}));
    ASSERT_EQ(r.sent.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(r.sent[i].user, 10u + i);
    // A closed socket takes no more bytes.
    EXPECT_EQ(SocketSend(r.socket, "z", 1), 0u);
    SocketDestroy(r.socket);
    HostHandleClose(release);
}

TEST(ExeSocket, AbortEndsOnlyPendingConnections)
{
    HostPyServer stuck(HostPyFullBacklogServer());
    ASSERT_NE(stuck.Port(), 0);
    Recorder a, b, c;
    const uint32_t idA = Connect(a, stuck.Port());
    Connect(b, stuck.Port());
    Connect(c, stuck.Port(), "", OtherProc);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(a.Codes().empty());
    SocketAbortConnect(RecorderProc, idA);
    ASSERT_TRUE(a.WaitFor(SOCKET_FAILED));
    EXPECT_EQ(a.connectRecord.user, reinterpret_cast<uintptr_t>(&a));
    EXPECT_NE(a.connectRecord.error, 0u);
    EXPECT_NE(a.connectRecord.error, SOCKET_ERROR_REFUSED);
    EXPECT_EQ(a.socket, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(b.Codes().empty());
    // By procedure: b's, not c's.
    SocketAbortConnect(RecorderProc, 0);
    ASSERT_TRUE(b.WaitFor(SOCKET_FAILED));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(c.Codes().empty());
    SocketAbortConnect(OtherProc, 0);
    ASSERT_TRUE(c.WaitFor(SOCKET_FAILED));
    // Each reported once; the sockets are gone (the leak check at exit would see them otherwise).
    SocketAbortConnect(RecorderProc, idA);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(a.Codes().size(), 1u);
    EXPECT_EQ(b.Codes().size(), 1u);
    stuck.Finish();

    // A connected socket is not affected.
    HostPyServer echo("data = await reader.readexactly(4)\nwriter.write(data)\nawait writer.drain()\nawait reader.read()");
    ASSERT_NE(echo.Port(), 0);
    Recorder d;
    const uint32_t idD = Connect(d, echo.Port());
    ASSERT_TRUE(d.WaitFor(SOCKET_CONNECTED));
    SocketAbortConnect(RecorderProc, idD);
    SocketAbortConnect(RecorderProc, 0);
    SocketSend(d.socket, "ping", 4);
    ASSERT_TRUE(WaitUntil([&] { return d.Received() == "ping"; }));
    EXPECT_EQ(d.Codes(), (std::vector<uint32_t> {SOCKET_CONNECTED, SOCKET_DATA}));
    CloseAndDestroy(d);
    echo.Finish();
}

TEST(ExeSocket, RefusedOrRejectedConnectionsReportTheirEnd)
{
    // Nothing listens once the server has ended.
    uint16_t port = 0;
    {
        HostPyServer gone("pass");
        port = gone.Port();
        Recorder first;
        Connect(first, port);
        ASSERT_TRUE(first.WaitFor(SOCKET_CLOSED));
        SocketDestroy(first.socket);
    }
    Recorder refused;
    Connect(refused, port);
    ASSERT_TRUE(refused.WaitFor(SOCKET_FAILED));
    EXPECT_EQ(refused.Codes(), (std::vector<uint32_t> {SOCKET_FAILED}));
    EXPECT_EQ(refused.connectRecord.error, SOCKET_ERROR_REFUSED);   // the refusal told apart

    // A procedure answering 0 to the connection shuts it down and reports it closed.
    HostPyServer server("data = await reader.read()\nprint('eof', len(data), flush=True)");
    Recorder rejecting;
    rejecting.onConnected = [](Recorder&) { return 0u; };
    Connect(rejecting, server.Port(), "hello");
    ASSERT_TRUE(rejecting.WaitFor(SOCKET_CLOSED));
    EXPECT_EQ(rejecting.Codes(), (std::vector<uint32_t> {SOCKET_CONNECTED, SOCKET_CLOSED}));
    EXPECT_EQ(server.Finish().substr(0, 3), "eof");
    SocketDestroy(rejecting.socket);
}

TEST(ExeSocket, IdsSkipZeroAndSelectMessagesStayInTheirRange)
{
    HostPyServer server("await reader.read()", 3);
    ASSERT_NE(server.Port(), 0);
    ExeSocketTestSetCounters(0xFFFFFFFEu, 0x7FFE);
    Recorder r[3];
    uint32_t ids[3];
    for (int i = 0; i < 3; ++i)
        ids[i] = Connect(r[i], server.Port());
    EXPECT_EQ(ids[0], 0xFFFFFFFFu);
    EXPECT_EQ(ids[1], 1u);
    EXPECT_EQ(ids[2], 2u);
    const uint32_t messages[3] = {0xBFFE, 0xBFFF, 0x8000};
    // Each socket's events reach it through its message after the wrap.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(r[i].WaitFor(SOCKET_CONNECTED));
        EXPECT_EQ(ExeSocketTestId(r[i].socket), ids[i]);
        EXPECT_EQ(ExeSocketTestSelectMessage(r[i].socket), messages[i]);
    }
    for (Recorder& each : r)
        CloseAndDestroy(each);
    server.Finish();
}

TEST(ExeSocket, QuitEndsTheThreadAndTheNextConnectStartsIt)
{
    SocketQuit();
    SocketQuit();   // nothing runs any more
    HostPyServer server("await reader.read()");
    Recorder r;
    Connect(r, server.Port());
    ASSERT_TRUE(r.WaitFor(SOCKET_CONNECTED));
    CloseAndDestroy(r);
    server.Finish();
}

TEST(ExeSocketDeathTest, DestroyingAConnectedSocketAndSettingANotifyProcAssert)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KV_EXPECT_ASSERTS("ExeSocket\\.cpp", "SocketDestroy: connected and not closed", {
        ExitAfter(20, 3);
        HostPyServer server("await reader.read()");
        Recorder r;
        Connect(r, server.Port());
        if (r.WaitFor(SOCKET_CONNECTED))
            SocketDestroy(r.socket);
    });
    KV_EXPECT_ASSERTS("ExeSocket\\.cpp", "SocketSetNotifyProc", SocketSetNotifyProc());
}
