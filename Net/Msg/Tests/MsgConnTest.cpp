// Message connections: the key agreement against an independent Python
// server that reads the shared protocol parameters, handshake messages
// (lengths, refusals, replies split over deliveries), the send buffer's
// flushes, flush lists and the rate limit on the manual clock.
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"

#include "Base/platform/ExeSocket.h"
#include "Base/platform/ExeTime.h"
#include "Host/HostClock.h"
#include "Base/platform/Tests/ExeSocketQueue.h"
#include "Host/Tests/HostPyServer.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The socket tests start the executive's threads. A death test forked after
// that would wait at exit for threads its process does not have, so death
// tests of this program re-run it instead of forking.
class ThreadsafeDeathTests : public ::testing::Environment {
public:
    // SetUp of a global environment runs before the first test, so the style is set before any
    // death test starts.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
::testing::Environment* const kThreadsafeDeathTests =
    ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

constexpr uint32_t kProto = 0x62;

// The first entry is the message code, the others are its fields. In a received record the code
// takes 4 bytes, so the value lies at offset 4 and the text at offset 8.
const uint32_t kFromServer[] = {1, MsgInt(4), MsgString(32)};
const uint32_t kToServer[] = {2, MsgInt(4), MsgString(32)};
// On the wire a filler takes 502 bytes: a 2-byte code and the 500 bytes of the blob. Its record
// takes 504, because the code there has 4 bytes.
const uint32_t kFiller[] = {4, MsgBlob(500)};

// What the connection handed over and reported.
struct Events {
    std::vector<std::pair<uint32_t, std::u16string>> messages;
    std::vector<uint32_t> connectCodes;
    // Returned by OnConnect; a test sets it to 0 to turn the keys down.
    uint32_t connectResult = 1;
};

// Handler of kFromServer. The user pointer is the Events that the test gave to MsgOnReceive, so
// each delivery decides where its messages are noted.
uint32_t OnMessage(const void* record, void* user)
{
    Events* events = static_cast<Events*>(user);
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    uint32_t value = 0;
    std::memcpy(&value, bytes + 4, 4);
    // This constructor reads up to the first zero unit, so it relies on the record's string being
    // terminated.
    std::u16string text(reinterpret_cast<const char16_t*>(bytes + 8));
    events->messages.emplace_back(value, text);
    return 1;
}

// Gets code 0 when the key reply was accepted and the server's own code when it refused; the
// returned value decides whether the delivery goes on.
uint32_t OnConnect(void* user, uint32_t code)
{
    Events* events = static_cast<Events*>(user);
    events->connectCodes.push_back(code);
    return events->connectResult;
}

class ScopedTestProtocol : public ScopedProtocol {
public:
    // The lengths count the code as well: kToServer has 3 entries, kFiller 2. The base copies the
    // tables but not the code arrays they point to, which are static.
    ScopedTestProtocol()
        : ScopedProtocol(kProto, {{kToServer, 3}, {kFiller, 2}}, {{kFromServer, 3, OnMessage}})
    {
    }
};

// Record {code 2, value, String(32)}.
std::vector<uint8_t> ToServer(uint32_t value, const std::u16string& text)
{
    // The zero fill supplies the upper bytes of the code and the string's terminator, so text may
    // have at most 31 units.
    std::vector<uint8_t> record(4 + 4 + 64, 0);
    record[0] = 2;
    std::memcpy(record.data() + 4, &value, 4);
    std::memcpy(record.data() + 8, text.data(), text.size() * 2);
    return record;
}

// A keying connection without a socket and the 22-byte key reply that keys
// it; the test then enciphers with server, as the server would.
struct Handshake {
    CMsgConn* conn = nullptr;
    std::vector<uint8_t> reply;
    MsgRc4State server {};

    Handshake(MsgConnectCallback callback = OnConnect)
    {
        uint32_t size = 0;
        const void* params = MsgGetDhParams(&size);
        conn = MsgConnOpen(nullptr, kProto, callback, size, params, 0, nullptr);
        uint8_t material[MSG_SECRET_BYTES];
        // Any fixed pattern will do, as long as the server's cipher below is keyed with the same
        // bytes.
        for (uint32_t k = 0; k < MSG_SECRET_BYTES; ++k)
            material[k] = uint8_t(k * 13 + 1);
        reply = {1, 22};
        // The key material travels XORed with the agreed secret. The connection holds the same
        // secret, so a second XOR gives it the material back.
        for (uint32_t k = 0; k < MSG_SECRET_BYTES; ++k)
            reply.push_back(material[k] ^ conn->secret[k]);
        MsgRc4Init(&server, material, sizeof material);
    }
    ~Handshake() { MsgConnClose(conn, 0, 0); }

    // Moves the server's cipher state on, so buffers must be delivered in the order in which they
    // were enciphered, without gaps.
    std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain)
    {
        std::vector<uint8_t> out(plain.size());
        MsgRc4Crypt(&server, out.data(), plain.data(), uint32_t(plain.size()));
        return out;
    }
};

// Wire form of kFromServer, which is packed, unlike the record: 2 bytes of code, 4 of value, 2 of
// text length, then the units. For "first" that makes 2 + 4 + 2 + 10 = 18 bytes.
std::vector<uint8_t> Message1(uint32_t value, const std::u16string& text)
{
    std::vector<uint8_t> out;
    PutLe(out, 1, 2);
    PutLe(out, value, 4);
    PutText(out, text);
    return out;
}

TEST(MsgConnHandshake, KeyReplyOfTwentyTwoBytesKeysAndTheRestIsParsedAtOnce)
{
    // Declared before the handshake so that the protocol is registered when the connection opens
    // and is unregistered only after it has closed.
    ScopedTestProtocol protocol;
    Events events;
    Handshake h;
    ASSERT_NE(h.conn, nullptr);
    EXPECT_EQ(h.conn->state, MSG_CONN_KEYING);
    std::vector<uint8_t> delivery = h.reply;
    const std::vector<uint8_t> cipher = h.Encipher(Message1(7, u"first"));
    // One delivery of 22 + 18 = 40 bytes. The connection must switch to deciphering exactly after
    // byte 22, or the message turns to noise.
    delivery.insert(delivery.end(), cipher.begin(), cipher.end());
    EXPECT_EQ(MsgOnReceive(h.conn, delivery.data(), uint32_t(delivery.size()), &events), 1u);
    EXPECT_EQ(h.conn->state, MSG_CONN_KEYED);
    EXPECT_EQ(events.connectCodes, std::vector<uint32_t> {0});
    ASSERT_EQ(events.messages.size(), 1u);
    EXPECT_EQ(events.messages[0].first, 7u);
    EXPECT_EQ(events.messages[0].second, u"first");
}

TEST(MsgConnHandshake, MalformedRepliesFailTheConnection)
{
    ScopedTestProtocol protocol;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;   // replaces the reply's first two bytes
        bool callback;                // the refusal code reaches the callback
    };
    // The first byte is the reply's type, 1 for a key and 2 for a refusal; the second is its whole
    // length, which must be 22 or 6 respectively.
    const Case cases[] = {
        {"length 21", {1, 21}, false},
        {"length 23", {1, 23}, false},
        {"type 0", {0, 22}, false},
        {"type 3", {3, 22}, false},
        {"refusal of 5 bytes", {2, 5}, false},
        {"refusal of 6 bytes", {2, 6}, true},
    };
    for (const Case& c : cases) {
        Events events;
        Handshake h;
        std::vector<uint8_t> reply = h.reply;
        reply[0] = c.bytes[0];
        reply[1] = c.bytes[1];
        // Bytes 2 to 5 hold a refusal's code, low byte first: 04 03 02 01 reads as 0x01020304. In
        // the key cases they merely overwrite key bytes, as the header alone is the reason to
        // fail.
        reply[2] = 0x04;
        reply[3] = 0x03;
        reply[4] = 0x02;
        reply[5] = 0x01;
        EXPECT_EQ(MsgOnReceive(h.conn, reply.data(), uint32_t(reply.size()), &events), 0u) << c.name;
        EXPECT_EQ(h.conn->state, MSG_CONN_KEYING) << c.name;
        EXPECT_EQ(h.conn->receiveEnabled, 0u) << c.name;
        EXPECT_EQ(events.connectCodes, c.callback ? std::vector<uint32_t> {0x01020304} : std::vector<uint32_t> {})
            << c.name;
        // Nothing is taken any more.
        EXPECT_EQ(MsgOnReceive(h.conn, h.reply.data(), uint32_t(h.reply.size()), &events), 0u) << c.name;
    }

    // A callback that turns the keys down fails the delivery.
    Events refusing;
    // The reply itself is well formed here, so the callback still sees code 0; only its return
    // value of 0 makes the delivery fail.
    refusing.connectResult = 0;
    Handshake h;
    EXPECT_EQ(MsgOnReceive(h.conn, h.reply.data(), uint32_t(h.reply.size()), &refusing), 0u);
    EXPECT_EQ(refusing.connectCodes, std::vector<uint32_t> {0});
}

// A reply cut into TCP segments anywhere is gathered, not a failure.
TEST(MsgConnHandshake, ReplySplitOverDeliveriesIsReassembled)
{
    ScopedTestProtocol protocol;
    // Both ends matter: cut 0 starts with an empty delivery, which must succeed without effect,
    // and cut 22 ends exactly with the reply.
    for (size_t cut = 0; cut <= 22; ++cut) {
        Events events;
        Handshake h;
        std::vector<uint8_t> stream = h.reply;
        // The cut doubles as the message's value, which ties the record received to its round. The
        // message has 10 bytes, so the stream has 32.
        const std::vector<uint8_t> cipher = h.Encipher(Message1(cut, u"x"));
        stream.insert(stream.end(), cipher.begin(), cipher.end());
        EXPECT_EQ(MsgOnReceive(h.conn, stream.data(), uint32_t(cut), &events), 1u);
        EXPECT_EQ(h.conn->state, cut < 22 ? MSG_CONN_KEYING : MSG_CONN_KEYED);
        // Both directions start from the same key schedule.
        if (cut == 22) {
            // At this cut no message byte has been deciphered yet, so the receive state has not
            // moved and the two can be compared whole.
            EXPECT_EQ(std::memcmp(&h.conn->sendCipher, &h.conn->receiveCipher, sizeof(MsgRc4State)), 0);
        }
        // The rest byte by byte.
        for (size_t k = cut; k < stream.size(); ++k)
            ASSERT_EQ(MsgOnReceive(h.conn, stream.data() + k, 1, &events), 1u) << cut << " " << k;
        ASSERT_EQ(events.messages.size(), 1u) << cut;
        EXPECT_EQ(events.messages[0].first, uint32_t(cut));
        EXPECT_EQ(events.connectCodes.size(), 1u);
    }
}

TEST(MsgConnHandshake, AnInvalidParameterBlockLeavesTheKeysUnagreed)
{
    ScopedTestProtocol protocol;
    MsgDhParams params;
    std::memcpy(&params, MsgGetDhParams(nullptr), sizeof params);
    // Everything but the format stays valid, so the format alone makes the block unusable.
    params.format = 2;
    const uint8_t seed[4] = {1, 2, 3, 4};
    CMsgConn* conn = MsgConnOpen(nullptr, kProto, nullptr, sizeof params, &params, sizeof seed, seed);
    // Opening succeeds all the same; a caller can't tell from the returned pointer that no secret
    // was agreed.
    ASSERT_NE(conn, nullptr);
    // The secret holds nothing of a shared value.
    const uint8_t zeros[MSG_SECRET_BYTES] = {};
    EXPECT_EQ(std::memcmp(conn->secret, zeros, sizeof zeros), 0);
    MsgConnClose(conn, 0, 0);
}

// --- Against the Python server ---------------------------------------------------

// One client connection to msg_conn_server.py in a mode.
class ServerSession {
public:
    // The small program forwards the argument it is started with, then adds the path of the header
    // with the protocol parameters and the mode. The server reads the parameters from that header,
    // so both ends use one source.
    explicit ServerSession(const std::string& mode)
        : server_(HostPyServer::Raw {
              "import runpy, sys\n"
              "script = '" KV_SOURCE_DIR "/Net/Msg/Tests/msg_conn_server.py'\n"
              "sys.argv = [script, sys.argv[1], '" KV_SOURCE_DIR "/Base/rtl/ProtoParams.h', '" +
              mode + "']\n"
              "runpy.run_path(script, run_name='__main__')\n"})
    {
    }

    // Connects and opens the message connection; false when that failed.
    bool Open()
    {
        if (server_.Port() == 0)
            return false;
        NetAddr address {};
        address.family = ADDR_FAMILY_INET;
        // The address wants the port in network byte order, so its two bytes are swapped: 0x1F90
        // becomes 0x901F.
        address.port = uint16_t((server_.Port() >> 8) | (server_.Port() << 8));
        address.address = 0x0100007Fu;
        uint32_t id = 0;
        // The outcome is reported through QueueProc into queue_, not by this call, so the socket
        // may be used only after the wait below has seen the connection.
        SocketConnect(&id, &address, QueueProc, reinterpret_cast<uintptr_t>(&queue_), nullptr, 0, 0, 0);
        if (!queue_.Wait([&] { return queue_.connected || queue_.failed; }) || !queue_.connected)
            return false;
        uint32_t size = 0;
        const void* params = MsgGetDhParams(&size);
        conn = MsgConnOpen(queue_.socket, kProto, OnConnect, size, params, 0, nullptr);
        return conn != nullptr;
    }

    // Hands received bytes to the connection until done() holds, the
    // connection fails or the socket closes; the last MsgOnReceive result.
    template <typename F>
    uint32_t Pump(F done)
    {
        // Starts at 1, so a return of 1 does not prove that done() held: a wait that gives up or a
        // closed socket ends the loop with the last result too. Callers therefore check their
        // events as well.
        uint32_t result = 1;
        while (result && !done()) {
            std::vector<uint8_t> bytes;
            if (!queue_.Wait([&] { return !queue_.data.empty() || queue_.closed; }))
                break;
            {
                std::lock_guard<std::mutex> guard(queue_.lock);
                // The queue is empty here only when the socket has closed; bytes that arrived
                // before the close are still handed over first.
                if (queue_.data.empty())
                    break;
                // The lock covers only taking the piece. MsgOnReceive and the callbacks it makes
                // run after it is released.
                bytes = std::move(queue_.data.front());
                queue_.data.pop_front();
            }
            ++deliveries;
            result = MsgOnReceive(conn, bytes.data(), uint32_t(bytes.size()), &events);
        }
        return result;
    }

    // Closes the socket and the connection; what the server printed.
    std::string Finish()
    {
        // Finish is called by tests and again by the destructor; the cleared pointer keeps the
        // second call from closing the connection twice.
        if (conn != nullptr) {
            SocketShutdown(queue_.socket, 1);
            // The connection is closed only after the queue has reported the socket's close, or
            // after the wait has given up.
            queue_.Wait([&] { return queue_.closed; });
            MsgConnClose(conn, 1, 0);
            conn = nullptr;
        }
        return server_.Finish();
    }
    ~ServerSession() { Finish(); }

    CMsgConn* conn = nullptr;
    Events events;
    int deliveries = 0;

private:
    HostPyServer server_;
    SocketQueue queue_;
};

TEST(MsgConnServer, BothSidesKeyAndDecipherEachOther)
{
    ScopedTestProtocol protocol;
    for (const char* mode : {"good", "split"}) {
        ServerSession session(mode);
        ASSERT_TRUE(session.Open()) << mode;
        // The server speaks first once the keys are agreed, so this waits for its greeting before
        // anything is sent.
        EXPECT_EQ(session.Pump([&] { return session.events.messages.size() == 1; }), 1u) << mode;
        EXPECT_EQ(session.conn->state, MSG_CONN_KEYED) << mode;
        EXPECT_EQ(session.events.connectCodes, std::vector<uint32_t> {0}) << mode;
        ASSERT_EQ(session.events.messages.size(), 1u) << mode;
        EXPECT_EQ(session.events.messages[0].first, 0x11223344u);
        EXPECT_EQ(session.events.messages[0].second, u"hello");

        // Two messages in one flush, then enough messages to cross the end
        // of the send buffer, cut wherever it falls.
        std::vector<uint8_t> a = ToServer(41, u"abc"), b = ToServer(0xFFFFFFFF, u"");
        MsgSend(session.conn, uint32_t(a.size()), a.data());
        MsgSend(session.conn, uint32_t(b.size()), b.data());
        MsgFlushPending(session.conn);
        std::string expected = "first 0 66 True True\ngot 2 0x29 abc\ngot 2 0xffffffff \n";
        // Each of these takes 2 + 4 + 2 + 62 = 70 bytes on the wire, 1750 in all. With a buffer of
        // 1460, the 21st message starts at 1400 and is cut after 60 bytes.
        for (uint32_t k = 0; k < 25; ++k) {
            // 31 units are the longest text that leaves room for the terminator in a String(32).
            const std::u16string text(31, char16_t(u'a' + k));
            std::vector<uint8_t> c = ToServer(k, text);
            MsgSend(session.conn, uint32_t(c.size()), c.data());
            char line[64];
            std::snprintf(line, sizeof line, "got 2 0x%x ", k);
            expected += line + std::string(31, char('a' + k)) + "\n";
        }
        // At least one full buffer must have gone out by itself: of 1750 bytes at most 1750 - 1460
        // = 290 may still be waiting.
        EXPECT_LT(session.conn->sendPosition, 25u * 70 - MSG_SEND_BUFFER_BYTES + 1);
        MsgFlushPending(session.conn);
        // The count includes what came before: the greeting, the two answers and then 25 more make
        // 28.
        EXPECT_EQ(session.Pump([&] { return session.events.messages.size() == 28; }), 1u) << mode;
        ASSERT_EQ(session.events.messages.size(), 28u) << mode;
        EXPECT_EQ(session.events.messages[1], std::make_pair(42u, std::u16string(u"cba")));
        EXPECT_EQ(session.events.messages[2], std::make_pair(0u, std::u16string(u"")));
        for (uint32_t k = 0; k < 25; ++k)
            EXPECT_EQ(session.events.messages[3 + k], std::make_pair(k + 1, std::u16string(31, char16_t(u'a' + k))));
        EXPECT_EQ(session.Finish(), expected + "closed\n") << mode;
        if (std::string(mode) == "split") {
            EXPECT_GE(session.deliveries, 3) << "the reply did not arrive in pieces";
        }
    }
}

TEST(MsgConnServer, BadKeyRepliesAndRefusalsFailTheConnection)
{
    ScopedTestProtocol protocol;
    struct Case {
        const char* mode;
        std::vector<uint32_t> codes;
    };
    for (const Case& c : {Case {"len21", {}}, Case {"len23", {}}, Case {"refuse", {0x01020304}}}) {
        ServerSession session(c.mode);
        ASSERT_TRUE(session.Open()) << c.mode;
        // The condition can't be met, so the loop ends with 0 only if a delivery fails; a server
        // that merely closed the socket would leave the result at 1.
        EXPECT_EQ(session.Pump([] { return false; }), 0u) << c.mode;
        EXPECT_EQ(session.conn->state, MSG_CONN_KEYING) << c.mode;
        EXPECT_EQ(session.events.connectCodes, c.codes) << c.mode;
        EXPECT_EQ(session.Finish(), "first 0 66 True True\nclosed True\n") << c.mode;
    }
}

// --- Flushing -------------------------------------------------------------------

// A keyed connection without a socket; flushes are counted by its rate
// limiter (a window that keeps every flush).
class MsgConnFlush : public ::testing::Test {
protected:
    // The fixture's members are built before SetUp runs, so the handshake is already over when the
    // clock turns manual.
    void SetUp() override
    {
        HostClockUseManual(5000000);
        ASSERT_TRUE(keyed.keyed);
        // The tests move the clock by a few seconds at most, far less than this window of 1000000
        // ms, so no recorded flush expires and the limiter's count equals the number of flushes.
        MsgConnSetRateLimit(conn, 1000000, 1000);
    }
    // The clock is shared by the whole program; later tests need the system's time back.
    void TearDown() override { HostClockUseSystem(); }

    uint32_t Flushes() const { return conn->limiter.count; }

    // The order of these members matters: the protocol must be registered before the connection
    // opens, and conn copies a pointer that keyed has already set. Destruction runs the other way
    // round.
    ScopedTestProtocol protocol;
    KeyedConn keyed {kProto};
    CMsgConn* conn = keyed.conn;
};

TEST_F(MsgConnFlush, AFullBufferIsFlushedAtOnce)
{
    std::vector<uint8_t> bytes(1461);
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = uint8_t(k * 7);
    // Exactly one buffer: it goes out as soon as it is full, without waiting for the next byte.
    MsgWrite(conn, bytes.data(), 1460);
    EXPECT_EQ(Flushes(), 1u);
    EXPECT_EQ(conn->sendPosition, 0u);
    // One byte more than the buffer holds: the first 1460 are flushed and the last stays behind,
    // still in plain form.
    MsgWrite(conn, bytes.data(), 1461);
    EXPECT_EQ(Flushes(), 2u);
    EXPECT_EQ(conn->sendPosition, 1u);
    EXPECT_EQ(conn->sendBuffer[0], bytes[1460]);
    MsgFlushPending(conn);
    EXPECT_EQ(Flushes(), 3u);
    MsgFlushPending(conn);   // empty: nothing to flush
    EXPECT_EQ(Flushes(), 3u);

    // The send state moved on by exactly the bytes flushed.
    MsgRc4State expected = keyed.serverReceive;   // the send state started here too
    // The three flushes carried 1460 + 1460 + 1 = 2921 bytes. Running a copy of the starting state
    // over as many bytes must reach the same state; the output doesn't matter.
    std::vector<uint8_t> skip(1460 + 1461);
    MsgRc4Crypt(&expected, skip.data(), skip.data(), uint32_t(skip.size()));
    EXPECT_EQ(std::memcmp(&expected, &conn->sendCipher, sizeof expected), 0);
}

TEST_F(MsgConnFlush, TrafficIsCountedWithItsOverhead)
{
    // Moves the clock to a multiple of 512 ms. A reading of 5000000 has the remainder 320, so it
    // advances by 192; the outer remainder makes the step 0 when the clock is already there.
    HostClockAdvance((512 - ExeTimeGetMs() % 512) % 512);
    MsgPerfReset();
    std::vector<uint8_t> bytes(1460, 0x5A);
    Events events;
    MsgWrite(conn, bytes.data(), 100);
    MsgFlushPending(conn);
    EXPECT_EQ(keyed.Deliver(Message1(1, u"ab"), &events), 1u);
    HostClockAdvance(1024);
    // Fills the buffer, so it is flushed without a further call. The rates below cover only this
    // flush and the next delivery: the 100 bytes sent 1024 ms earlier are no longer in them.
    MsgWrite(conn, bytes.data(), 1460);
    EXPECT_EQ(keyed.Deliver(Message1(2, u"abcdef"), &events), 1u);
    EXPECT_EQ(events.messages.size(), 2u);
    // Each flush and each delivery counts 52 bytes more than it carries.
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SENT), (1460u + 52) * 1000 / 1024);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_RECEIVED), (8u + 12 + 52) * 1000 / 1024);
    MsgPerfReset();
}

TEST_F(MsgConnFlush, FlushingBeforeTheKeysAssertsAndTheRateWindowMustBeSet)
{
    uint32_t size = 0;
    const void* params = MsgGetDhParams(&size);
    CMsgConn* keying = MsgConnOpen(nullptr, kProto, nullptr, size, params, 0, nullptr);
    ASSERT_NE(keying, nullptr);
    // An empty buffer gives a flush nothing to do, so a pending byte is pretended to make it reach
    // the check of the state.
    keying->sendPosition = 1;
    KV_EXPECT_ASSERTS("MsgConn\\.cpp", "c->state == MSG_CONN_KEYED", MsgFlushPending(keying));
    KV_EXPECT_ASSERTS("MsgConn\\.cpp", "windowMs", MsgConnSetRateLimit(keying, 0, 12));
    // Takes the pretended byte back before closing, as nothing was written to the buffer.
    keying->sendPosition = 0;
    MsgConnClose(keying, 0, 0);
}

TEST_F(MsgConnFlush, ListsAreDueAtOnceAndReportTheirDelay)
{
    MsgFlushList* list = MsgFlushListCreate(0);
    // With no connection in it, the list has no due time, which it reports as an infinite delay.
    EXPECT_TRUE(std::isinf(MsgFlushListDelay(list)));
    MsgConnSetFlushList(conn, list);
    const uint32_t record[] = {4};
    std::vector<uint8_t> filler(4 + 500, 1);
    std::memcpy(filler.data(), record, 4);
    // With a flush list set, the send leaves its bytes in the buffer and links the connection into
    // the list; the flush comes from MsgFlushListRun.
    MsgSend(conn, uint32_t(filler.size()), filler.data());
    EXPECT_LE(MsgFlushListDelay(list), 0.0f);   // created due
    EXPECT_FALSE(ListIsEmpty(&list->connections));
    MsgFlushListRun(list);
    EXPECT_EQ(Flushes(), 1u);
    EXPECT_TRUE(ListIsEmpty(&list->connections));
    // Destroying the list detaches the connection, linked or not.
    MsgFlushListDestroy(list);
    EXPECT_EQ(conn->flushList, nullptr);

    // The interval is given in milliseconds, the delay is reported in seconds.
    MsgFlushList* slow = MsgFlushListCreate(250);
    MsgConnSetFlushList(conn, slow);
    MsgSend(conn, uint32_t(filler.size()), filler.data());
    // A new list is due at once, so this run flushes the first filler and starts the interval of
    // 250 ms; the second filler has to wait for it.
    MsgFlushListRun(slow);
    MsgSend(conn, uint32_t(filler.size()), filler.data());
    EXPECT_FLOAT_EQ(MsgFlushListDelay(slow), 0.25f);
    HostClockAdvance(100);
    EXPECT_FLOAT_EQ(MsgFlushListDelay(slow), 0.15f);
    HostClockAdvance(200);
    // 300 ms have passed of an interval of 250: an overdue list reports a negative delay.
    EXPECT_FLOAT_EQ(MsgFlushListDelay(slow), -0.05f);
    // A connection whose buffer emptied meanwhile just leaves the list.
    MsgFlushPending(conn);
    // The direct flush emptied the buffer but left the connection linked, so the run below meets a
    // connection with nothing to send.
    const uint32_t before = Flushes();
    MsgFlushListRun(slow);
    EXPECT_EQ(Flushes(), before);
    EXPECT_TRUE(ListIsEmpty(&slow->connections));
    // Destroying a list detaches its connections.
    MsgSend(conn, uint32_t(filler.size()), filler.data());
    MsgFlushListDestroy(slow);
    EXPECT_EQ(conn->flushList, nullptr);
    // The bytes outlive the list; without one they are flushed directly.
    MsgFlushPending(conn);
}

TEST_F(MsgConnFlush, AtMostTwelveFlushesFromTheListInThreeSeconds)
{
    MsgConnSetRateLimit(conn, 3000, 12);
    MsgFlushList* list = MsgFlushListCreate(0);
    MsgConnSetFlushList(conn, list);
    std::vector<uint8_t> filler(4 + 500, 1);
    filler[0] = 4;
    // The record's code is 4 bytes wide, so the fill value 1 must be cleared from its upper three.
    filler[1] = filler[2] = filler[3] = 0;
    uint32_t sent = 0;
    for (int run = 0; run < 13; ++run) {
        MsgSend(conn, uint32_t(filler.size()), filler.data());
        const uint32_t before = conn->sendPosition;
        MsgFlushListRun(list);
        // Counts a run only if it emptied a buffer that held something; a limited run leaves the
        // position as it was.
        if (conn->sendPosition == 0 && before)
            ++sent;
        HostClockAdvance(100);
    }
    // The 13th run within 3000 ms left the connection with its bytes in the list.
    EXPECT_EQ(sent, 12u);
    // One filler is waiting, 2 + 500 bytes on the wire. The twelve earlier runs came 0 to 1100 ms
    // after the first flush, so at 1200 ms all twelve still count.
    EXPECT_EQ(conn->sendPosition, 502u);
    EXPECT_FALSE(ListIsEmpty(&list->connections));
    // Once the first flush lies 3000 ms back, the list flushes again.
    HostClockAdvance(3000 - 1300);
    // The loop has moved the clock by 13 * 100 = 1300 ms, so 1700 more put the first flush exactly
    // 3000 ms back, and a time as old as the window no longer counts.
    MsgFlushListRun(list);
    EXPECT_EQ(conn->sendPosition, 0u);
    EXPECT_TRUE(ListIsEmpty(&list->connections));
    MsgFlushListDestroy(list);
}

TEST(MsgRateLimiter, TimesOlderThanTheWindowDropOut)
{
    // The limiter keeps its times in the caller's array, which needs room for as many as its
    // maximum, here 3.
    uint32_t times[3];
    MsgRateLimiter limiter {1000, 3, times, 0};
    // The clock wraps 256 ms after t, so t + 400 is stored as 144. Ages must come from unsigned
    // differences, not from comparing the times.
    const uint32_t t = 0xFFFFFF00u;   // across the clock's wrap
    EXPECT_FALSE(MsgRateLimiterIsLimited(&limiter, t));
    MsgRateLimiterRecord(&limiter, t);
    MsgRateLimiterRecord(&limiter, t + 400);
    MsgRateLimiterRecord(&limiter, t + 800);
    // The first time is 999 ms old and still counts, which makes three. One millisecond later it
    // is as old as the window and two remain.
    EXPECT_TRUE(MsgRateLimiterIsLimited(&limiter, t + 999));
    EXPECT_FALSE(MsgRateLimiterIsLimited(&limiter, t + 1000));
    MsgRateLimiterRecord(&limiter, t + 1000);
    MsgRateLimiterRecord(&limiter, t + 1001);   // keeps the newest three
    // Times t + 800, t + 1000 and t + 1001 are held. The one at t + 400 was pushed out while still
    // inside the window; at t + 1800 the oldest of the three expires.
    EXPECT_TRUE(MsgRateLimiterIsLimited(&limiter, t + 1399));
    EXPECT_FALSE(MsgRateLimiterIsLimited(&limiter, t + 1800));
    // A maximum of 0 switches the limiter off: recording must not touch the null array, and
    // nothing is limited.
    MsgRateLimiter none {0, 0, nullptr, 0};
    MsgRateLimiterRecord(&none, t);
    EXPECT_FALSE(MsgRateLimiterIsLimited(&none, t));
}

} // namespace
