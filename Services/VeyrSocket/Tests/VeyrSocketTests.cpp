// The socket service's sockets over a recording platform socket: connection
// types and headers, routing of accepted sockets by their first bytes, the
// platform's events, filters, the no-data timer's rule on the Host's manual
// clock, and the assertions of misuse.
#include "Services/VeyrSocket/VeyrSocket.h"

#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Services/StsLib/StsTimer.h"
#include "Services/VeyrSocket/Standalone/VsStandalone.h"
#include "Services/VeyrSocket/Tests/VeyrSocketFakes.h"
#include "TestSupport/KvTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using VeyrSocket::CVeyrSocket;
using namespace veyrtest;

// The list holds ints so that numbers and character literals can be mixed without narrowing
// errors; each value is cut to a byte. Vec({71, 'x', 'y'}) gives 0x47, 0x78, 0x79.
std::vector<uint8_t> Vec(std::initializer_list<int> bytes)
{
    std::vector<uint8_t> out;
    for (int b : bytes)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Turns two digits at a time into a byte, so "0005" gives 0 and 5. A lone last character, such as
// a carriage return left at the end of a line, is ignored.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

const NetAddress kRemote = V4(0x0A000001, 4000);
const NetAddress kLocal = V4(0x0A000002, 6600);
const NetAddress kPair[2] = {kRemote, kLocal};

// An accepted socket over a fake platform socket, waiting for its first
// bytes. Finish() plays the platform's disconnect, which frees it.
struct Accepted {
    // The platform socket must be declared before the service's socket, whose initializer already
    // hands its address to VeyrSocketAccept. From then on it has two references: the test's own
    // and the socket's.
    CFakePlatformSocket platform;
    CVeyrSocket* socket = static_cast<CVeyrSocket*>(VeyrSocketAccept(&platform, kPair));

    // The bytes are taken by value, so OnRead gets a buffer of its own that it may write to. The
    // count is cleared first, so that a rejected read shows 0 and not a number left from an
    // earlier one.
    bool Read(std::vector<uint8_t> bytes, uint32_t* processed)
    {
        *processed = 0;
        return socket->OnRead(&platform, static_cast<uint32_t>(bytes.size()), bytes.data(), processed);
    }
    // Has to be called before the struct goes out of scope, since no destructor does it and the
    // socket refers to the platform member. The count falls back to 1 only when the socket is
    // really freed, which is why listeners that accept such a socket set holdSockets to false.
    void Finish()
    {
        socket->OnDisconnect(&platform);
        EXPECT_EQ(platform.refs.load(), 1);   // the socket let go of the platform socket
    }
};

// A first byte other than 0 is the type itself, whatever follows. A first byte of 0 announces the
// long form, whose type is the second byte, but only when at least 12 bytes are there; otherwise
// the type is 0, as it is for no data.
TEST(VeyrSocketHeader, ConnectionTypeComesFromTheInitialData)
{
    struct Case {
        std::vector<uint8_t> data;
        uint32_t type;
    };
    const Case cases[] = {
        {{}, 0},
        {Vec({71}), 71},
        {Vec({71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 71},
        {Vec({0, 5, 12, 0, 1, 2, 3, 4, 5, 6, 7, 8}), 5},          // 12 bytes: the long form
        {Vec({0, 5, 12, 0, 1, 2, 3, 4}), 0},                       // 8 bytes starting with 0
        {Vec({0, 5, 12, 0, 1, 2, 3, 4, 5, 6, 7}), 0},              // 11 bytes are too few
        {Vec({0}), 0},
        {Vec({0xFF, 5}), 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        EXPECT_EQ(VeyrSocketConnectionType(static_cast<uint32_t>(c.data.size()), c.data.data()), c.type);
    }
}

TEST(VeyrSocketHeader, ParsesBothFormsAndRejectsBadLengths)
{
    // Long headers packed by Python's struct module (little-endian).
    const std::string script = R"(
import struct, sys
for line in sys.stdin:
    t, n, q1, q2, total = (int(x) for x in line.split())
    h = struct.pack('<BBHII', 0, t, n, q1, q2)
    print((h + bytes(range(0x30, 0x30 + total - len(h)))).hex())
)";
    // total is the number of bytes given to the parser. The script fills up behind the 12 packed
    // bytes with values counting from 0x30, so for length 16 and total 20 there are 8 filler
    // bytes, of which 4 belong to the header and 4 are data.
    struct Case {
        uint32_t type, length, q1, q2, total;
        bool valid;
    };
    const Case cases[] = {
        {5, 12, 0x11223344, 0x55667788, 12, true},
        {5, 12, 1, 2, 20, true},             // bytes after the header stay
        {9, 16, 0xFFFFFFFF, 0, 20, true},    // longer headers skip their tail
        {200, 20, 7, 8, 20, true},
        {5, 11, 1, 2, 20, false},            // a length below 12
        {5, 0, 1, 2, 20, false},
        {5, 21, 1, 2, 20, false},            // longer than the bytes present
        {5, 0xFFFF, 1, 2, 12, false},
    };
    // One line per case goes in and one line of hex comes out in the same order, so a single run
    // of Python serves the whole table and the loop below reads the answers in step with the
    // cases.
    std::string input;
    for (const Case& c : cases)
        input += std::to_string(c.type) + " " + std::to_string(c.length) + " " + std::to_string(c.q1) + " " +
                 std::to_string(c.q2) + " " + std::to_string(c.total) + "\n";
    std::istringstream packed(KvRunPython(script, input));
    for (const Case& c : cases) {
        std::string hex;
        ASSERT_TRUE(std::getline(packed, hex)) << "python3 gave no answer";
        const std::vector<uint8_t> data = FromHex(hex);
        // The size must be right before parsing, because c.total and not data.size() is passed as
        // the number of readable bytes.
        ASSERT_EQ(data.size(), c.total);
        const VeyrConnectionHeader h = VeyrSocketParseHeader(c.total, data.data());
        SCOPED_TRACE(hex);
        if (c.valid) {
            EXPECT_EQ(h.form, VEYR_FORM_LONG_HEADER);
            EXPECT_EQ(h.type, c.type);
            EXPECT_EQ(h.length, c.length);
            EXPECT_EQ(h.qualifier1, c.q1);
            EXPECT_EQ(h.qualifier2, c.q2);
        } else {
            EXPECT_EQ(h.form, VEYR_FORM_NONE);
            EXPECT_EQ(h.length, 0u);
        }
    }

    // The short header is one byte long, so the 0 and 5 behind the type are data and must not be
    // taken for the start of a long header.
    const uint8_t shortForm[] = {71, 0, 5};
    VeyrConnectionHeader h = VeyrSocketParseHeader(3, shortForm);
    EXPECT_EQ(h.form, VEYR_FORM_SHORT_HEADER);
    EXPECT_EQ(h.type, 71u);
    EXPECT_EQ(h.length, 1u);
    EXPECT_EQ(h.qualifier1 | h.qualifier2, 0u);
    // The length field says 12 but only 11 bytes are present. The script cannot produce this case,
    // as it packs at least 12 bytes.
    const uint8_t tooShort[] = {0, 5, 12, 0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(VeyrSocketParseHeader(11, tooShort).form, VEYR_FORM_NONE);
    // The buffer starts with a valid type 71, but a count of 0 means that not even this byte may
    // be used.
    EXPECT_EQ(VeyrSocketParseHeader(0, shortForm).form, VEYR_FORM_NONE);
}

class VeyrSocketFake : public ::testing::Test {
protected:
    // Both counts are shared by the whole process, so a socket or registration left behind would
    // spoil the tests that follow. This runs after the test's local objects are gone.
    void TearDown() override
    {
        EXPECT_EQ(VeyrSocketNoDataCount(), 0u);
        EXPECT_EQ(VsStandaloneLiveCount(), 0u);
    }
};

TEST_F(VeyrSocketFake, RoutingHandsTheBytesAfterTheHeaderToTheListener)
{
    CRecorder listener;
    listener.holdSockets = false;
    listener.acceptConsume = 2;
    // The second qualifier is registered as 0 and so accepts the 0x99 that the header carries,
    // while the first must match exactly.
    VeyrSocketListen(VEYR_FORM_LONG_HEADER, 5, &listener, 0x11223344, 0, u"routing");

    Accepted a;
    // An accepted socket sits in the no-data list until its first bytes arrive; the read below
    // takes it out again.
    EXPECT_EQ(VeyrSocketNoDataCount(), 1u);
    EXPECT_EQ(a.platform.refs.load(), 2);
    std::vector<uint8_t> bytes = LongHeader(5, 16, 0x11223344, 0x99);
    for (char c : std::string("abcdef"))
        bytes.push_back(static_cast<uint8_t>(c));
    uint32_t processed = 0;
    EXPECT_TRUE(a.Read(bytes, &processed));
    // The 16 header bytes count as consumed together with the 6 behind them: OnAccept takes "ab"
    // and OnData the remaining four.
    EXPECT_EQ(processed, 16u + 6u);
    EXPECT_EQ(VeyrSocketNoDataCount(), 0u);

    const std::vector<AcceptRecord> accepts = listener.Accepts();
    ASSERT_EQ(accepts.size(), 1u);
    const VeyrAcceptInfo& info = accepts[0].info;
    EXPECT_EQ(info.type, 5u);
    EXPECT_EQ(info.qualifier1, 0x11223344u);
    EXPECT_EQ(info.qualifier2, 0x99u);
    EXPECT_EQ(info.port, 0);
    EXPECT_TRUE(AddressEqual(info.addresses[0], kRemote));
    EXPECT_TRUE(AddressEqual(info.addresses[1], kLocal));
    EXPECT_EQ(accepts[0].data, "abcdef");
    EXPECT_EQ(accepts[0].socket, static_cast<IVeyrSocket*>(a.socket));
    EXPECT_EQ(listener.Data(), "cdef");   // what OnAccept left goes to OnData
    EXPECT_EQ(a.socket->GetNotify(), &listener);

    // Later bytes go straight to the notify; what it leaves is not counted.
    listener.dataConsume = 3;
    EXPECT_TRUE(a.Read(Vec({'g', 'h', 'i', 'j'}), &processed));
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(listener.Data(), "cdefghi");

    a.Finish();
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"accept", "disconnect"}));
    // Removal wants the key as it was registered, so the second qualifier is 0 here and not the
    // 0x99 of the connection.
    VeyrSocketStopListen(&listener, VEYR_FORM_LONG_HEADER, 5, 0x11223344, 0, u"routing");
    EXPECT_EQ(listener.stopped.load(), 1);
}

TEST_F(VeyrSocketFake, ShortHeadersFallBackToTypeZeroAndMissesDropTheConnection)
{
    CRecorder anyType, refusing;
    anyType.holdSockets = false;
    refusing.acceptResult = false;
    VeyrSocketListen(VEYR_FORM_SHORT_HEADER, 0, &anyType, 0, 0, nullptr);
    VeyrSocketListen(VEYR_FORM_LONG_HEADER, 9, &refusing, 0, 0, nullptr);

    {
        Accepted a;
        uint32_t processed = 0;
        // Nothing is registered for type 71, so the registration of type 0 gets the connection.
        // The info still reports 71, the type that was sent, and the 3 bytes processed are the
        // header byte and "xy".
        EXPECT_TRUE(a.Read(Vec({71, 'x', 'y'}), &processed));
        EXPECT_EQ(processed, 3u);
        ASSERT_EQ(anyType.Accepts().size(), 1u);
        EXPECT_EQ(anyType.Accepts()[0].info.type, 71u);
        EXPECT_EQ(anyType.Accepts()[0].info.bytes, 2u);
        EXPECT_EQ(anyType.Accepts()[0].info.qualifier1 | anyType.Accepts()[0].info.qualifier2, 0u);
        EXPECT_EQ(anyType.Data(), "xy");
        a.Finish();
    }

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool nothingConsumed;
    };
    // The first three fail while the header is parsed, so nothing may be consumed. The last two
    // have a good header and fail at the lookup or at the listener, and their count is left open.
    // Type 8 finds nothing because the type 0 registration belongs to the short form, and the
    // fall-back stays within a form.
    const Case misses[] = {
        {"length field 11", LongHeader(9, 11, 0, 0), true},
        {"length beyond the bytes", [] { auto h = LongHeader(9, 20, 0, 0); h.resize(16); return h; }(), true},
        {"fewer than 12 bytes", Vec({0, 9, 12, 0, 0, 0, 0, 0}), true},
        {"no listener for the long form's type", LongHeader(8, 12, 0, 0), false},
        {"the listener refuses", LongHeader(9, 12, 0, 0), false},
    };
    for (const Case& c : misses) {
        SCOPED_TRACE(c.what);
        Accepted a;
        uint32_t processed = 0;
        EXPECT_FALSE(a.Read(c.bytes, &processed));
        if (c.nothingConsumed) {
            EXPECT_EQ(processed, 0u);
        }
        a.Finish();
    }
    EXPECT_EQ(anyType.Accepts().size(), 1u);
    ASSERT_EQ(refusing.Accepts().size(), 1u);
    // A refused connection still ends at the listener that was chosen.
    EXPECT_EQ(refusing.Events(), (std::vector<std::string>{"accept", "disconnect"}));

    VeyrSocketStopListen(&anyType, VEYR_FORM_SHORT_HEADER, 0, 0, 0, nullptr);
    VeyrSocketStopListen(&refusing, VEYR_FORM_LONG_HEADER, 9, 0, 0, nullptr);
}

TEST_F(VeyrSocketFake, RouteAcceptedReportsTheListenerAndKeepsItUntilDone)
{
    CRecorder listener;
    listener.holdSockets = false;
    VeyrSocketListen(VEYR_FORM_CONNECT_REQUEST, 7, &listener, 0, 0, u"req");
    // The listener stops listening while it handles the connection: its
    // registration ends only when the routing lets go of it.
    int stoppedDuringAccept = -1;
    // This runs inside OnAccept with the recorder's lock held, so it may read only the atomic
    // stopped count; Events() or Accepts() would take the same lock again. The initial -1 tells a
    // callback that never ran from one that saw 0.
    listener.onAccept = [&] {
        VeyrSocketStopListen(&listener, VEYR_FORM_CONNECT_REQUEST, 7, 0, 0, u"req");
        stoppedDuringAccept = listener.stopped.load();
    };
    Accepted a;
    uint8_t rest[] = {'q'};
    uint32_t used = 0;
    VeyrAcceptInfo info{};
    info.addresses[0] = kRemote;
    info.addresses[1] = kLocal;
    info.qualifier1 = 3;
    info.port = 6112;
    info.type = 7;
    info.bytes = 1;
    info.data = rest;
    // The counter must be 0 whenever the info is routed, because the recorder checks that on
    // entry. It stays 0 for the later routings, as these recorders consume nothing.
    info.consumed = &used;
    bool result = false;
    // Two answers come back: the return value tells whether a listener was found, and result holds
    // what its OnAccept returned.
    EXPECT_TRUE(VeyrSocketRouteAccepted(&result, a.socket, VEYR_FORM_CONNECT_REQUEST, &info));
    EXPECT_TRUE(result);
    EXPECT_EQ(stoppedDuringAccept, 0);
    EXPECT_EQ(listener.stopped.load(), 1);
    ASSERT_EQ(listener.Accepts().size(), 1u);
    EXPECT_EQ(listener.Accepts()[0].info.port, 6112);

    // Nothing listens any more.
    result = true;
    // result was set to true beforehand, so the false seen afterwards must have been written by
    // the call.
    EXPECT_FALSE(VeyrSocketRouteAccepted(&result, a.socket, VEYR_FORM_CONNECT_REQUEST, &info));
    EXPECT_FALSE(result);

    // The listener's answer is the result.
    CRecorder refusing;
    refusing.acceptResult = false;
    VeyrSocketListen(VEYR_FORM_CONNECT_REQUEST, 0, &refusing, 0, 0, nullptr);
    result = true;
    // A listener was found, hence true, but it refused, hence a false result. The registration of
    // type 0 stands in for type 7, which is no longer registered.
    EXPECT_TRUE(VeyrSocketRouteAccepted(&result, a.socket, VEYR_FORM_CONNECT_REQUEST, &info));
    EXPECT_FALSE(result);
    VeyrSocketStopListen(&refusing, VEYR_FORM_CONNECT_REQUEST, 0, 0, 0, nullptr);

    // The socket was not routed through its own bytes: it still waits.
    EXPECT_EQ(VeyrSocketNoDataCount(), 1u);
    a.Finish();
}

TEST_F(VeyrSocketFake, OutgoingSocketsReportTheirTypeAndForwardToThePlatform)
{
    CRecorder user;
    user.holdSockets = false;
    CFakePlatformSocket platform;
    CVeyrSocket* socket = CVeyrSocket::Create(&user, 71);
    EXPECT_EQ(socket->GetType(), 71u);
    // Connecting gives the socket its platform socket and adds a reference to it, so the count
    // goes from the test's 1 to 2.
    EXPECT_TRUE(socket->OnConnect(&platform, kPair));
    EXPECT_EQ(platform.refs.load(), 2);
    const VeyrConnectInfo info = user.ConnectInfo();
    EXPECT_TRUE(AddressEqual(info.remote, kRemote));
    EXPECT_TRUE(AddressEqual(info.local, kLocal));
    EXPECT_EQ(info.type, 71u);

    // Without a filter every call reaches the platform socket as it is.
    EXPECT_TRUE(socket->Send(3, "abc"));
    const SocketBuffer buffers[2] = {{2, "de"}, {1, "f"}};
    EXPECT_TRUE(socket->Send(2, buffers));
    EXPECT_TRUE(socket->SendWithNotify(nullptr, 2, "gh"));
    socket->SetNoDelay(false);
    // The fake merely counts Close and Disconnect and reports nothing back, so the socket stays
    // usable until the test plays OnDisconnect itself.
    socket->Close();
    socket->Disconnect();
    EXPECT_EQ(platform.sent, "abcdefgh");
    EXPECT_EQ(platform.notifySends, 1);
    EXPECT_EQ(platform.noDelay, std::vector<bool>{false});
    EXPECT_EQ(platform.closes, 1);
    EXPECT_EQ(platform.disconnects.load(), 1);

    // The user's references keep the socket after the platform let go.
    socket->AddRef();
    // This drops the reference the socket lives on while connected; without the extra one taken
    // just before, it would be freed here and the Release below would touch freed memory.
    socket->OnDisconnect(&platform);
    EXPECT_EQ(user.Events(), (std::vector<std::string>{"connect", "disconnect"}));
    // The platform socket is kept until the service's socket is destroyed, not merely until the
    // disconnect, so the count falls to 1 only after the last Release.
    EXPECT_EQ(platform.refs.load(), 2);
    EXPECT_EQ(socket->Release(), 0u);
    EXPECT_EQ(platform.refs.load(), 1);

    // A failed connect reports the target and frees the socket (no platform socket ever).
    CRecorder failing;
    CVeyrSocket* lost = CVeyrSocket::Create(&failing, VeyrSocketConnectionType(12, LongHeader(5, 12, 0, 0).data()));
    // The socket frees itself in this call, so lost must not be used after it; the checks below
    // read only the recorder.
    lost->OnConnectFailed(kPair);
    EXPECT_EQ(failing.Events(), std::vector<std::string>{"failed"});
    EXPECT_EQ(failing.ConnectInfo().type, 5u);
    EXPECT_TRUE(AddressEqual(failing.ConnectInfo().remote, kRemote));
}

TEST_F(VeyrSocketFake, FiltersSitBetweenTheUserAndTheWire)
{
    // The keys differ so that the bytes on the wire show which of the two filters handled them.
    CCountingFilter first(0x5A), second(0x0F);
    CRecorder user;
    user.holdSockets = false;
    CFakePlatformSocket platform;
    CVeyrSocket* socket = CVeyrSocket::Create(&user, 1);
    ASSERT_TRUE(socket->OnConnect(&platform, kPair));

    socket->SetFilter(&first);
    EXPECT_EQ(first.attaches.load(), 1);
    EXPECT_EQ(first.socket, static_cast<IVeyrSocket*>(socket));
    EXPECT_EQ(first.notify, &user);
    EXPECT_EQ(first.platform, &platform);
    EXPECT_TRUE(socket->Send(2, "AB"));
    EXPECT_EQ(platform.sent, std::string("\x1b\x18", 2));   // 'A' ^ 0x5A, 'B' ^ 0x5A
    // Incoming data takes the opposite way: the wire bytes 0x3B and 0x38 pass through the filter,
    // which hands "ab" to the notify and returns the count it consumed.
    uint8_t wire[] = {'a' ^ 0x5A, 'b' ^ 0x5A};
    uint32_t processed = 0;
    EXPECT_TRUE(socket->OnRead(&platform, 2, wire, &processed));
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(user.Data(), "ab");
    EXPECT_EQ(first.datas.load(), 1);

    // Replacing: the old filter is released once, the new one attached with
    // the notify of the moment.
    CRecorder later;
    // This recorder never gets OnConnect or OnAccept, so it holds no socket reference although
    // holdSockets is left on.
    socket->SetNotify(&later);
    socket->SetFilter(&second);
    EXPECT_EQ(first.releases.load(), 1);
    EXPECT_EQ(second.releases.load(), 0);
    EXPECT_EQ(second.attaches.load(), 1);
    EXPECT_EQ(second.notify, &later);
    EXPECT_EQ(second.platform, &platform);
    platform.sent.clear();
    const SocketBuffer buffers[2] = {{1, "x"}, {1, "y"}};
    // Both buffers must reach the filter in one call, which is why its send count is 1 for the two
    // of them.
    EXPECT_TRUE(socket->Send(2, buffers));
    EXPECT_EQ(second.sends.load(), 1);
    EXPECT_EQ(platform.sent, std::string("\x77\x76", 2));   // 'x' ^ 0x0F, 'y' ^ 0x0F

    // Disconnect: the filter tells the notify and drops its own reference;
    // the socket never releases it.
    socket->AddRef();
    // The reference taken just before keeps the socket alive past this call, so that its filter
    // pointer can still be checked.
    socket->OnDisconnect(&platform);
    EXPECT_EQ(second.disconnects.load(), 1);
    EXPECT_EQ(second.disconnectNotify, &later);
    EXPECT_EQ(second.disconnectSocket, static_cast<IVeyrSocket*>(socket));
    // The value is noted on entry to the filter's OnDisconnect: 0 shows that the socket had not
    // released the filter by then, and -1 would mean that the call never came. The single release
    // counted next is the filter's own.
    EXPECT_EQ(second.releasesBeforeDisconnect.load(), 0);
    EXPECT_EQ(second.releases.load(), 1);
    EXPECT_EQ(later.Events(), std::vector<std::string>{"disconnect"});
    EXPECT_EQ(user.Events(), std::vector<std::string>{"connect"});
    // Nothing reaches the released filter afterwards.
    EXPECT_EQ(socket->GetFilter(), nullptr);
    EXPECT_EQ(socket->Release(), 0u);
    EXPECT_EQ(second.releases.load(), 1);
    EXPECT_EQ(first.releases.load(), 1);
}

TEST_F(VeyrSocketFake, NoDataTimerDisconnectsAfterTenSecondsAndNeverAsksForLessThanTwo)
{
    // The ten seconds straddle the wrap of the 32-bit millisecond clock.
    HostClockUseManual(0xFFFFFFFFull - 3000);
    // The test calls OnTimer itself in place of the timer thread, which lets it check the return
    // value: the delay in milliseconds until the next call.
    IStsTimerNotify* timer = VeyrSocketNoDataTimer();
    {
        Accepted first;
        const uint32_t created = CoreTimeGetMs();
        EXPECT_EQ(first.socket->GetCreateTime(), created);
        ASSERT_NE(timer->m_stsTimer, nullptr);
        ASSERT_TRUE(timer->m_stsTimer->IsLinked());
        // The clock starts at 4294964295, so the due time ten seconds later wraps round to 6999, a
        // smaller number than the creation time. Only the wrapped difference gives 10000;
        // comparing the two values directly would fail.
        EXPECT_EQ(CoreTimeDiff(timer->m_stsTimer->GetTime(), created), 10000);

        HostClockAdvance(600);
        Accepted second;
        EXPECT_EQ(VeyrSocketNoDataCount(), 2u);

        // The older socket decides: 10000 - 600 = 9400 ms are left for the first, while the second
        // still has its full ten seconds.
        EXPECT_EQ(timer->OnTimer(), 9400);
        HostClockAdvance(8400);   // 9000 ms after the first
        // Only 1000 ms are left for the first, but the answer is raised to the minimum of 2000.
        EXPECT_EQ(timer->OnTimer(), 2000);
        EXPECT_EQ(first.platform.disconnects.load(), 0);
        HostClockAdvance(999);
        EXPECT_EQ(timer->OnTimer(), 2000);
        HostClockAdvance(1);      // 10000 ms after the first
        EXPECT_EQ(timer->OnTimer(), 2000);   // the second has 600 ms left
        EXPECT_EQ(first.platform.disconnects.load(), 1);
        EXPECT_EQ(second.platform.disconnects.load(), 0);
        EXPECT_EQ(VeyrSocketNoDataCount(), 1u);
        // The second is now 11400 ms old, 1400 past its limit, because the timer had to wait its
        // minimum of 2000.
        HostClockAdvance(2000);
        EXPECT_EQ(timer->OnTimer(), STS_TIMER_CANCEL);   // the list is empty: no further call
        EXPECT_EQ(second.platform.disconnects.load(), 1);
        EXPECT_EQ(VeyrSocketNoDataCount(), 0u);
        EXPECT_EQ(timer->OnTimer(), STS_TIMER_CANCEL);
        // The fake platform only counted the disconnect and did not report it, so the sockets
        // still exist and must be finished by hand.
        first.Finish();
        second.Finish();
    }
    // The return values of the direct OnTimer calls were not applied by a timer thread, so the
    // timer is still set from the first accept. It is cancelled before the system clock comes
    // back, as later tests share it.
    StsTimerSet(timer, STS_TIMER_CANCEL, false);
    HostClockUseSystem();
}

TEST(VeyrSocketDeathTest, MisuseAsserts)
{
    struct Case {
        const char* text;
        std::function<void()> misuse;
    };
    // Being static, these can be used by lambdas that capture nothing. Each misuse runs in a child
    // process, so the objects in this one stay unchanged from case to case.
    static CRecorder user;
    static CFakePlatformSocket platform;
    static CCountingFilter filter(1);
    // The texts are regular expressions, hence the escaped parentheses. The check below ties them
    // to the message's prefix and line end, so "m_socket" does not match a report of "!m_socket".
    const Case cases[] = {
        {"m_socket", [] { CVeyrSocket::Create(&user, 0)->Send(1, "x"); }},
        {"m_socket", [] { CVeyrSocket::Create(&user, 0)->Close(); }},
        {"!m_socket",
         [] {
             CVeyrSocket* s = CVeyrSocket::Create(&user, 0);
             // The first connect is valid and gives the socket its platform socket; the second one
             // is the misuse.
             s->OnConnect(&platform, kPair);
             s->OnConnect(&platform, kPair);
         }},
        {"m_notify", [] { CVeyrSocket::Create(nullptr, 0)->OnConnect(&platform, kPair); }},
        {"notify", [] { CVeyrSocket::Create(&user, 0)->SetNotify(nullptr); }},
        {"filter", [] { CVeyrSocket::Create(&user, 0)->SetFilter(nullptr); }},
        {"!m_filter",
         [] {
             CVeyrSocket* s = CVeyrSocket::Create(&user, 0);
             s->OnConnect(&platform, kPair);
             s->SetFilter(&filter);
             // With a filter set, a send with a notify is refused, whereas without one it goes
             // straight to the platform socket.
             s->SendWithNotify(nullptr, 1, "x");
         }},
        {"!m_noDataLink.IsLinked\\(\\)", [] { static_cast<CVeyrSocket*>(VeyrSocketAccept(&platform, kPair))->Disconnect(); }},
    };
    // The misuses run one after another from one line, each read back
    // before the next: each child is forked at its own turn.
    GTEST_FLAG_SET(death_test_style, "fast");
    coretest::ScopedReportFolder reports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The matcher for the error output is empty because the assertion's text is looked up in
        // the report file that the child leaves behind.
        EXPECT_EXIT(c.misuse(), ::testing::ExitedWithCode(1), "");
        const std::string report = reports.Report();
        EXPECT_THAT(report, ::testing::ContainsRegex(std::string("Fatal error \\(0\\): ") + c.text + "\r\n"));
        EXPECT_GT(coretest::ReportFileLine(report, "VeyrSocket.cpp"), 0) << report;
        // The report is removed so that the next case cannot pass on the strength of this one's
        // text.
        std::filesystem::remove(reports.ReportPath());
    }
}

} // namespace
