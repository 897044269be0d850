// The server records and the network event handler: a session sees its
// connection as codes 1, 4..., 2, 3 with its slot kept between them, a
// refused connection still gets its close and destroy, notifications for a
// key without a record are ignored, playback makes records without sockets,
// and malformed notifications are logged and dropped. The end-to-end cases
// run the real connection layer against Python servers on 127.0.0.1.
#include "Products/Kv/Session/GcSrv.h"

#include "Base/platform/ExeTime.h"
#include "Host/Tests/HostPyServer.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <string>
#include <vector>

namespace {

using gcnet::CountLogged;
using gcnet::Loopback;

// What the fake session of a kind saw.
struct Call {
    uint32_t kind;
    uint32_t code;
    // Used for comparison only; the socket may be gone by the time a test looks at it.
    ExeSocket* socket;
    std::vector<uint8_t> data;
    void* slot;    // the slot's value on entry
};
std::vector<Call> gCalls;
// What the fake session returns for a connect and for data: 1 accepts, 0 refuses. SetUp puts both
// back to 1.
uint32_t gAcceptConnection = 1;
uint32_t gAcceptData = 1;
int gSessionObject = 0;   // its address is what the fake session stores in its slot

// Logs the call before acting on it, so the entry holds the slot as the handler passed it in. An
// accepted connect stores the address of gSessionObject, a refused one leaves the slot alone, and
// destroy clears it. A slot seen in a later call thus proves that the handler kept it for that
// record.
uint32_t FakeSession(uint32_t kind, uint32_t code, ExeSocket* socket, uint32_t size, const void* data,
                     void** slot)
{
    const auto* const bytes = static_cast<const uint8_t*>(data);
    // Null data counts as empty whatever the size says.
    gCalls.push_back({kind, code, socket, std::vector<uint8_t>(bytes, bytes + (data != nullptr ? size : 0)),
                      *slot});
    switch (code) {
    case GC_SOCKET_CONNECTED:
        if (gAcceptConnection == 0)
            return 0;
        *slot = &gSessionObject;
        return 1;
    case GC_SOCKET_DATA:
        return gAcceptData;
    case GC_SOCKET_DESTROY:
        *slot = nullptr;
        return 0;
    default:
        return 0;
    }
}
// The handler takes one function for each kind and the kind is not among the arguments, so these
// two wrappers add it to the log.
uint32_t FakeGame(uint32_t code, ExeSocket* socket, uint32_t size, const void* data, void** slot)
{
    return FakeSession(GC_KIND_GAME, code, socket, size, data, slot);
}
uint32_t FakeAuth(uint32_t code, ExeSocket* socket, uint32_t size, const void* data, void** slot)
{
    return FakeSession(GC_KIND_AUTH, code, socket, size, data, slot);
}

// Events that the network handler left to later handlers.
std::vector<uint32_t> gPassedOn;
// Registered for the same event after GcSrvRegister, so it sees just what the handler did not mark
// as handled. The code is the first four bytes of the event.
void AfterSrv(const EvtEvent*, const void* data)
{
    uint32_t code = 0;
    std::memcpy(&code, data, 4);
    gPassedOn.push_back(code);
}

// Each test runs in a context that it steps by hand. Connections come from the real layer through
// ConnectAuth, while Dispatch feeds the handler single events directly. Both routes end in the
// fake sessions and so in gCalls.
class GcSrvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gcnet::ResetLogged();
        gCalls.clear();
        gPassedOn.clear();
        gAcceptConnection = 1;
        gAcceptData = 1;
        GcSrvTestSetProcs(FakeGame, FakeAuth);
        MakeContext(0);
    }

    void TearDown() override
    {
        // Closing is not immediate: the shutdown starts it, and the close and destroy
        // notifications arrive as events. The context therefore has to keep stepping until no
        // attempt and no record is left, before the layer is stopped and the context goes.
        context->Inside([] {
            GcSrvShutdownAll();
            GcConnDrop(GC_KIND_AUTH);
            GcConnDrop(GC_KIND_GAME);
        });
        EXPECT_TRUE(context->StepUntil([] { return GcConnTestLiveCount() == 0 && GcSrvTestCount() == 0; }));
        // Reached even when the wait above failed, because that check does not return; leftover
        // records then do not leak into the next test.
        context->Inside([] { GcSrvDestroyAll(); });
        GcConnStop();
        GcConnWait();
        context.reset();
        GcConnTestReset();
        GcSrvTestSetProcs(nullptr, nullptr);
    }

    // SetUp makes a live context; the playback tests call this again with their flag to replace
    // it. The old context is destroyed before the new one is made.
    void MakeContext(uint32_t flags)
    {
        context.reset();
        context = std::make_unique<gcnet::ManualContext>(flags);
        context->Inside([] {
            GcSrvRegister();
            // Must come after GcSrvRegister, or AfterSrv would be offered events before the
            // handler had claimed them.
            EvtRegisterHandler(EVT_NETWORK, AfterSrv, 0);
            GcConnInit(GC_DEFAULT_PORT);
        });
    }

    // Connects to the authentication server at port through the real layer.
    void ConnectAuth(uint16_t port)
    {
        const NetAddr address = Loopback(port);
        GcConnSetFixed(&address);
        context->Inside([] { GcConnEnsure(GC_CONN_MODE_DEFAULT, nullptr); });
    }

    // Searches the whole log from its start, so a code that has been seen before counts at once.
    bool WaitForCode(uint32_t code)
    {
        return context->StepUntil([&] {
            for (const Call& c : gCalls)
                if (c.code == code)
                    return true;
            return false;
        });
    }

    static std::vector<uint32_t> Codes()
    {
        std::vector<uint32_t> codes;
        for (const Call& c : gCalls)
            codes.push_back(c.code);
        return codes;
    }

    // Runs the handler on a hand-made event 30 inside the context; true when
    // the handler marked it handled.
    bool Dispatch(uint32_t code, uint32_t key, const void* data, uint32_t size)
    {
        // The event is a 12-byte header of code, key and payload size, followed by the payload:
        // three bytes of data make an event of 15.
        std::vector<uint8_t> event(12 + size);
        const uint32_t header[3] = {code, key, size};
        std::memcpy(event.data(), header, 12);
        if (size != 0)
            std::memcpy(event.data() + 12, data, size);
        // The record carries the address of this flag, and the handler sets it to claim the event.
        int32_t consumed = 0;
        const EvtEvent record {EVT_ORIGIN_LIVE, EVT_NETWORK, static_cast<uint32_t>(event.size()), &consumed,
                               nullptr};
        context->Inside([&] { GcSrvOnEvent(&record, event.data()); });
        return consumed != 0;
    }

    std::unique_ptr<gcnet::ManualContext> context;
};

// Follows one connection from connect to destroy. The server sends its three bytes after it has
// read 16 from the client, and prints eof when the client's side ends, which proves that the
// shutdown reached the wire.
TEST_F(GcSrvTest, AnAcceptedConnectionSeesConnectDataCloseAndDestroyWithItsSlot)
{
    HostPyServer server("await reader.readexactly(16)\n"
                        "writer.write(b'abc')\n"
                        "await writer.drain()\n"
                        "await reader.read()\n"
                        "print('eof', flush=True)\n");
    ASSERT_NE(server.Port(), 0);
    ConnectAuth(server.Port());
    ASSERT_TRUE(WaitForCode(GC_SOCKET_DATA));
    EXPECT_EQ(GcSrvTestCount(), 1u);
    ASSERT_FALSE(gCalls.empty());
    // A reference into gCalls. It must not be used once the context steps again, since a new entry
    // can move the vector's storage; the later checks go through gCalls afresh.
    const Call& connected = gCalls.front();
    EXPECT_EQ(connected.kind, GC_KIND_AUTH);
    EXPECT_EQ(connected.code, GC_SOCKET_CONNECTED);
    EXPECT_NE(connected.socket, nullptr);
    EXPECT_EQ(connected.slot, nullptr);
    ASSERT_EQ(connected.data.size(), sizeof(GcConnectedRecord));
    std::string received;
    // The data calls are joined because a TCP stream keeps no borders between writes.
    for (const Call& c : gCalls) {
        if (c.code == GC_SOCKET_DATA) {
            EXPECT_EQ(c.slot, &gSessionObject);
            EXPECT_EQ(c.socket, connected.socket);
            received.append(c.data.begin(), c.data.end());
        }
    }
    EXPECT_EQ(received, "abc");

    // The session ends its connection: close, then destroy, then nothing.
    context->Inside([] { GcSrvShutdownAll(); });
    ASSERT_TRUE(WaitForCode(GC_SOCKET_DESTROY));
    EXPECT_EQ(server.Finish(), "eof\n");
    const std::vector<uint32_t> codes = Codes();
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(codes[codes.size() - 2], GC_SOCKET_CLOSED);
    EXPECT_EQ(codes.back(), GC_SOCKET_DESTROY);
    // The slot is still set on entry to destroy; the fake session clears it during that call.
    EXPECT_EQ(gCalls.back().slot, &gSessionObject);
    EXPECT_EQ(GcSrvTestCount(), 0u);
    // The record is gone at this point, but the attempt behind it may need further steps to end.
    EXPECT_TRUE(context->StepUntil([] { return GcConnTestLiveCount() == 0; }));
    // The handler took every network event itself.
    EXPECT_TRUE(gPassedOn.empty());
}

// The fake session returns 0 for the connect. Since the server sends nothing, no data call can
// slip in and the whole list of codes can be compared exactly.
TEST_F(GcSrvTest, ARefusedConnectionStillGetsCloseAndDestroy)
{
    HostPyServer server("await reader.read()\nprint('eof', flush=True)\n");
    ASSERT_NE(server.Port(), 0);
    gAcceptConnection = 0;
    ConnectAuth(server.Port());
    ASSERT_TRUE(WaitForCode(GC_SOCKET_DESTROY));
    EXPECT_EQ(Codes(), (std::vector<uint32_t> {GC_SOCKET_CONNECTED, GC_SOCKET_CLOSED, GC_SOCKET_DESTROY}));
    EXPECT_EQ(server.Finish(), "eof\n");
    EXPECT_EQ(GcSrvTestCount(), 0u);
    // The attempt went with the record.
    EXPECT_TRUE(context->StepUntil([] { return GcConnTestLiveCount() == 0; }));
}

// The test makes no shutdown call of its own: the 0 returned for the data is what closes the
// socket. Just the first and last codes are compared, so the number of data calls in between does
// not matter.
TEST_F(GcSrvTest, DataThatTheSessionRejectsShutsTheSocketDown)
{
    HostPyServer server("await reader.readexactly(16)\n"
                        "writer.write(b'bad')\n"
                        "await writer.drain()\n"
                        "await reader.read()\n"
                        "print('eof', flush=True)\n");
    ASSERT_NE(server.Port(), 0);
    gAcceptData = 0;
    ConnectAuth(server.Port());
    ASSERT_TRUE(WaitForCode(GC_SOCKET_DESTROY));
    EXPECT_EQ(server.Finish(), "eof\n");
    EXPECT_EQ(Codes().front(), GC_SOCKET_CONNECTED);
    EXPECT_EQ(Codes().back(), GC_SOCKET_DESTROY);
}

TEST_F(GcSrvTest, NotificationsForAKeyWithoutARecordAreIgnored)
{
    HostPyServer server("await reader.read()\n");
    ASSERT_NE(server.Port(), 0);
    ConnectAuth(server.Port());
    ASSERT_TRUE(WaitForCode(GC_SOCKET_CONNECTED));
    GcConnectedRecord record;
    // The connect call carries the whole record, and its attemptId is the key under which the
    // later notifications for this connection arrive.
    std::memcpy(&record, gCalls.front().data.data(), sizeof record);
    context->Inside([] { GcSrvShutdownAll(); });
    ASSERT_TRUE(WaitForCode(GC_SOCKET_DESTROY));
    const size_t calls = gCalls.size();

    // Late data, close and destroy for the destroyed key, and a key never used.
    const uint8_t late[3] = {1, 2, 3};
    // Ignored still means handled: the handler claims the event, so it does not travel on to later
    // handlers.
    EXPECT_TRUE(Dispatch(GC_NOTIFY_DATA, record.attemptId, late, sizeof late));
    EXPECT_TRUE(Dispatch(GC_NOTIFY_CLOSED, record.attemptId, nullptr, 0));
    EXPECT_TRUE(Dispatch(GC_NOTIFY_DESTROY, record.attemptId, nullptr, 0));
    EXPECT_TRUE(Dispatch(GC_NOTIFY_DATA, record.attemptId + 1000, late, sizeof late));
    // Gives anything that the four events might have posted time to arrive before the calls are
    // counted again.
    for (int i = 0; i < 3; ++i)
        context->Step();
    EXPECT_EQ(gCalls.size(), calls);
}

TEST_F(GcSrvTest, PlaybackMakesRecordsWithoutSockets)
{
    MakeContext(EVT_CONTEXT_PLAYBACK);
    // A connected record as a recording holds it: its socket and attempt
    // words are stale pointers of the recording process.
    GcConnectedRecord record {};
    // Addresses that must not be followed. Every call to the session has to show a null socket
    // instead.
    record.socket = reinterpret_cast<ExeSocket*>(uintptr_t {0x1000});
    record.attempt = reinterpret_cast<CGcConnAttempt*>(uintptr_t {0x2000});
    record.address = Loopback(6112);
    record.kind = GC_KIND_GAME;
    // The connected event itself comes with key 0; the record's own id, 77, is what the data,
    // close and destroy events below use to find it.
    record.attemptId = 77;
    // A rising pattern from 1, so that lost or shifted bytes show up in the comparison at the end.
    for (uint32_t i = 0; i < GC_CONN_RANDOM_BYTES; ++i)
        record.random[i] = static_cast<uint8_t>(i + 1);
    EXPECT_TRUE(Dispatch(GC_NOTIFY_CONNECTED, 0, &record, sizeof record));
    const uint8_t bytes[2] = {9, 8};
    EXPECT_TRUE(Dispatch(GC_NOTIFY_DATA, 77, bytes, sizeof bytes));
    EXPECT_TRUE(Dispatch(GC_NOTIFY_CLOSED, 77, nullptr, 0));
    EXPECT_TRUE(Dispatch(GC_NOTIFY_DESTROY, 77, nullptr, 0));

    ASSERT_EQ(Codes(), (std::vector<uint32_t> {GC_SOCKET_CONNECTED, GC_SOCKET_DATA, GC_SOCKET_CLOSED,
                                                GC_SOCKET_DESTROY}));
    for (const Call& c : gCalls) {
        EXPECT_EQ(c.kind, GC_KIND_GAME);
        EXPECT_EQ(c.socket, nullptr);
    }
    // The record reaches the session as recorded, key-agreement bytes included.
    ASSERT_EQ(gCalls[0].data.size(), sizeof record);
    // The bytes are compared whole, the two old pointer values included: the handler replaces the
    // socket argument, not the recorded data.
    EXPECT_EQ(std::memcmp(gCalls[0].data.data(), &record, sizeof record), 0);
    EXPECT_EQ(gCalls[1].data, std::vector<uint8_t>(bytes, bytes + 2));
    EXPECT_EQ(gCalls[1].slot, &gSessionObject);
    EXPECT_EQ(GcSrvTestCount(), 0u);
}

// The payload is the kind as a 32-bit number, 3 for authentication, lowest byte first. No record
// is made for it, so the socket is null. A lookup notification is claimed too but adds no call.
TEST_F(GcSrvTest, AFinalFailureGoesToTheKindsSessionWithoutARecord)
{
    const uint32_t kind = GC_KIND_AUTH;
    EXPECT_TRUE(Dispatch(GC_NOTIFY_FAILED, 0, &kind, sizeof kind));
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].kind, GC_KIND_AUTH);
    EXPECT_EQ(gCalls[0].code, GC_SOCKET_FAILED);
    EXPECT_EQ(gCalls[0].socket, nullptr);
    EXPECT_EQ(gCalls[0].data, std::vector<uint8_t>({3, 0, 0, 0}));
    EXPECT_TRUE(Dispatch(GC_NOTIFY_LOOKUP, 0, nullptr, 0));
    EXPECT_EQ(gCalls.size(), 1u);
}

TEST_F(GcSrvTest, MalformedNotificationsAreLoggedAndDropped)
{
    // An unknown kind, a short failure record, a connected record of the
    // wrong size and one of an unknown kind: logged, nothing reaches a session.
    const uint32_t badKind = 7;
    EXPECT_TRUE(Dispatch(GC_NOTIFY_FAILED, 0, &badKind, sizeof badKind));
    // Two bytes are too few for the 32-bit kind.
    EXPECT_TRUE(Dispatch(GC_NOTIFY_FAILED, 0, &badKind, 2));
    GcConnectedRecord record {};
    record.kind = GC_KIND_AUTH;
    // One byte short of a full record, with a valid kind, so the size alone is the reason for
    // dropping it.
    EXPECT_TRUE(Dispatch(GC_NOTIFY_CONNECTED, 0, &record, sizeof record - 1));
    record.kind = 5;
    EXPECT_TRUE(Dispatch(GC_NOTIFY_CONNECTED, 0, &record, sizeof record));
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(GcSrvTestCount(), 0u);
    // One line for each of the four events above.
    EXPECT_GE(CountLogged("GcSrv:"), 4);

    // Codes outside 4-9 are left to the other handlers.
    EXPECT_FALSE(Dispatch(10, 0, nullptr, 0));
    EXPECT_FALSE(Dispatch(3, 0, nullptr, 0));
    // Goes through the event system, unlike Dispatch, which calls the handler directly. That is
    // why AfterSrv sees 43 but not the 10 and 3 from the two checks before it.
    context->Inside([] { EvtPost(EvtGetContext(), 0, 43, nullptr, 0); });
    context->Step();
    EXPECT_EQ(gPassedOn, std::vector<uint32_t> {43});
}

// Recorded files are outside data: random and mangled network events in a
// playback context end without a crash, and every record made is destroyed
// exactly once after its session saw it connect.
TEST_F(GcSrvTest, RandomNetworkEventsInPlaybackAreHandledSafely)
{
    MakeContext(EVT_CONTEXT_PLAYBACK);
    // A fixed seed, so a failing run can be repeated exactly.
    std::mt19937 random(20261213);
    for (int i = 0; i < 3000; ++i) {
        // Gives 3 to 10, the handled range of 4 to 9 with one code on either side.
        const uint32_t code = 3 + random() % 8;
        // Just four keys, so that events often meet a live record, a destroyed one or a second
        // connect under the same key.
        const uint32_t key = random() % 4;
        gAcceptConnection = random() % 2;
        gAcceptData = random() % 2;
        // About a third of the events get the exact size of a connected record; the others have 0
        // to 89 bytes.
        std::vector<uint8_t> data(random() % 3 == 0 ? sizeof(GcConnectedRecord) : random() % 90);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(random());
        // A random 32-bit kind would hardly ever be valid, so about half of these records are
        // given a good one. The id is set to the key to let later events with keys 0 to 3 find the
        // record.
        if (code == GC_NOTIFY_CONNECTED && data.size() == sizeof(GcConnectedRecord)) {
            GcConnectedRecord record;
            std::memcpy(&record, data.data(), sizeof record);
            record.kind = random() % 2 == 0 ? GC_KIND_AUTH : record.kind;
            record.attemptId = key;
            std::memcpy(data.data(), &record, sizeof record);
        }
        Dispatch(code, key, data.data(), static_cast<uint32_t>(data.size()));
    }
    // Ends the records that are still open, so that each connect in the log has its destroy.
    context->Inside([] { GcSrvDestroyAll(); });
    EXPECT_EQ(GcSrvTestCount(), 0u);
    // Each record's life: code 1 first, code 3 last, nothing for it after.
    uint32_t open = 0;
    // A running balance over all records: connect, connect, destroy, destroy gives 1, 2, 1, 0.
    // Refused connections count as well, as they also get a destroy. The check before the
    // decrement catches a destroy with no record open and keeps the unsigned count from wrapping.
    for (const Call& c : gCalls) {
        if (c.code == GC_SOCKET_CONNECTED)
            ++open;
        if (c.code == GC_SOCKET_DESTROY) {
            ASSERT_GT(open, 0u);
            --open;
        }
        EXPECT_EQ(c.socket, nullptr);
    }
    EXPECT_EQ(open, 0u);
}

}  // namespace

namespace {

// A recorded session with a real server replays to the same session calls,
// key-agreement bytes included, without any socket.
uint16_t gReplayPort = 0;

// Runs at the start of both the live and the playback context. The handler is registered in both,
// but a connection is opened in the live one alone; in playback the network events come from the
// file. The port is a global because this function has no argument to carry it.
void ReplayInit(const EvtEvent*, const void*)
{
    GcSrvRegister();
    if (EvtIsPlayback() == 0) {
        GcConnInit(GC_DEFAULT_PORT);
        const NetAddr address = Loopback(gReplayPort);
        GcConnSetFixed(&address);
        GcConnEnsure(GC_CONN_MODE_DEFAULT, nullptr);
    }
}

void Turn()
{
    EvtSchedulerRun(ExeTimeGetMs(), 1);
}

// Gives up after ten seconds. The short sleep between turns leaves the connection layer time to
// work.
bool TurnUntil(uint32_t code)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        Turn();
        for (const Call& c : gCalls)
            if (c.code == code)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Limited to 1000 turns, so a context that does not end shows up in the caller's check of the live
// count and does not hang the test.
void RunToEnd()
{
    for (int i = 0; i < 1000 && EvtLiveContextCount() != 0; ++i)
        Turn();
}

}  // namespace

// Works without the fixture, since the scheduler has to create and end both contexts itself; setup
// and cleanup are therefore written out here.
TEST(GcSrvReplay, ARecordedConnectionReplaysWithoutASocket)
{
    namespace fs = std::filesystem;
    // The script ends after its 40 bytes, so the connection is closed from the server's side and
    // the destroy comes without a shutdown call from the test.
    HostPyServer server("await reader.readexactly(16)\n"
                        "writer.write(bytes(range(40)))\n"
                        "await writer.drain()\n");
    ASSERT_NE(server.Port(), 0);
    gReplayPort = server.Port();
    // The process id keeps test runs at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("kv-gcsrv-replay-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "session.rtve";
    gCalls.clear();
    gAcceptConnection = 1;
    gAcceptData = 1;
    GcSrvTestSetProcs(FakeGame, FakeAuth);
    EvtSetExeHooks(&gcnet::kFakeHooks);
    EvtSchedulerReset();
    EvtSetFrameRate(0);

    // The path makes this context write a recording, which the playback context below reads back.
    CEvtContext* const context = EvtCreateMainContext(ReplayInit, 0, nullptr, path.u16string().c_str());
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(TurnUntil(GC_SOCKET_DESTROY));
    // Copied, because gCalls is cleared before the replay fills it again.
    const std::vector<Call> live = gCalls;
    GcConnStop();
    GcConnWait();
    EvtRequestQuit();
    RunToEnd();
    // The context has to be finished before its file is looked at and replayed.
    ASSERT_EQ(EvtLiveContextCount(), 0u);
    ASSERT_TRUE(fs::exists(path));

    EvtSchedulerReset();
    gCalls.clear();
    ASSERT_NE(EvtCreatePlaybackContext(ReplayInit, path.u16string().c_str()), nullptr);
    RunToEnd();
    ASSERT_EQ(EvtLiveContextCount(), 0u);

    ASSERT_GE(live.size(), 3u);
    EXPECT_EQ(live.front().code, GC_SOCKET_CONNECTED);
    EXPECT_NE(live.front().socket, nullptr);
    // Stops the test on a difference in length, so the loop below cannot index past the end.
    ASSERT_EQ(gCalls.size(), live.size());
    for (size_t i = 0; i < live.size(); ++i) {
        EXPECT_EQ(gCalls[i].code, live[i].code) << i;
        // Includes the connected record with the live socket's pointer value in it, which must
        // come back as plain bytes while the socket argument is null.
        EXPECT_EQ(gCalls[i].data, live[i].data) << i;
        EXPECT_EQ(gCalls[i].socket, nullptr) << i;
    }
    EXPECT_EQ(GcSrvTestCount(), 0u);

    // Puts the shared hooks and session functions back, as other tests in the same process use
    // them.
    EvtSchedulerReset();
    EvtSetExeHooks(nullptr);
    GcConnTestReset();
    GcSrvTestSetProcs(nullptr, nullptr);
    fs::remove_all(dir);
}
