// The connection layer against Python servers on 127.0.0.1: the preamble
// goes first on every authentication socket, the notifications reach the
// main context in order with the connected record, failing attempts retry
// (once for the authentication server, twice for a game server) with the
// log line before the failure notification, host lookups feed the address
// list, the fixed address never starts a lookup, the last good address is
// preferred and forgotten after a final failure, and stopping drains every
// attempt.
#include "Products/Kv/Session/GcConn.h"

#include "Base/platform/ExeApi.h"
#include "Base/rtl/Random.h"
#include "Host/HostLookup.h"
#include "Host/Tests/HostPyServer.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests that start the executive's threads re-run the program for death
// tests instead of forking.
class ThreadsafeDeathTests : public ::testing::Environment {
public:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
::testing::Environment* const kThreadsafeDeathTests = ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

using gcnet::CountLogged;
using gcnet::Loopback;

// One notification as the main context's handler saw it.
struct Seen {
    uint32_t code;
    uint32_t key;
    std::vector<uint8_t> data;
    int retryLines;   // "Retrying" lines logged by the time it was dispatched
};
std::vector<Seen> gSeen;

// Records every notification and releases the attempt reference that a
// connected record carries once its socket has closed, as the server
// records do.
std::vector<GcConnectedRecord> gConnected;
void Recorder(const EvtEvent* event, const void* data)
{
    uint32_t header[3];
    std::memcpy(header, data, sizeof header);
    const auto* const bytes = static_cast<const uint8_t*>(data) + sizeof header;
    gSeen.push_back({header[0], header[1], std::vector<uint8_t>(bytes, bytes + header[2]),
                     CountLogged("Retrying")});
    if (header[0] == GC_NOTIFY_CONNECTED && header[2] == sizeof(GcConnectedRecord)) {
        GcConnectedRecord record;
        std::memcpy(&record, bytes, sizeof record);
        gConnected.push_back(record);
    }
    if (header[0] == GC_NOTIFY_CLOSED) {
        for (auto it = gConnected.begin(); it != gConnected.end(); ++it) {
            if (it->attemptId == header[1]) {
                GcConnRelease(it->attempt);
                gConnected.erase(it);
                break;
            }
        }
    }
    *event->consumed = 1;
}

// A port on 127.0.0.1 where nothing listens.
uint16_t ClosedPort()
{
    const std::string out = KvRunPython(
        "import socket\ns = socket.socket()\ns.bind(('127.0.0.1', 0))\nprint(s.getsockname()[1])\ns.close()\n");
    return static_cast<uint16_t>(std::atoi(out.c_str()));
}

class GcConnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gcnet::ResetLogged();
        gSeen.clear();
        gConnected.clear();
        context = std::make_unique<gcnet::ManualContext>();
        context->Inside([] { EvtRegisterHandler(EVT_NETWORK, Recorder, 0); });
    }

    void TearDown() override
    {
        if (context != nullptr) {
            context->Inside([] {
                GcConnDrop(GC_KIND_AUTH);
                GcConnDrop(GC_KIND_GAME);
            });
            EXPECT_TRUE(context->StepUntil([] { return GcConnTestLiveCount() == 0; }));
            GcConnStop();
            GcConnWait();
            context.reset();
        }
        GcConnTestReset();
    }

    void Init(uint32_t port)
    {
        context->Inside([&] { GcConnInit(port); });
    }

    uint32_t Ensure(uint32_t mode, const NetAddr* lastGood)
    {
        uint32_t changed = 0;
        context->Inside([&] { changed = GcConnEnsure(mode, lastGood); });
        return changed;
    }

    bool WaitFor(uint32_t code, int limitMs = 10000)
    {
        return context->StepUntil(
            [&] {
                for (const Seen& s : gSeen)
                    if (s.code == code)
                        return true;
                return false;
            },
            limitMs);
    }

    const Seen* First(uint32_t code) const
    {
        for (const Seen& s : gSeen)
            if (s.code == code)
                return &s;
        return nullptr;
    }

    std::vector<uint32_t> Codes() const
    {
        std::vector<uint32_t> codes;
        for (const Seen& s : gSeen)
            codes.push_back(s.code);
        return codes;
    }

    std::unique_ptr<gcnet::ManualContext> context;
};

TEST_F(GcConnTest, AuthSocketSendsThePreambleFirstAndReportsConnectDataAndClose)
{
    // The server keeps the connection until the test ends it.
    HostPyServer server("import os\n"
                        "data = await reader.readexactly(16)\n"
                        "print(data.hex(), flush=True)\n"
                        "writer.write(b'server-bytes')\n"
                        "await writer.drain()\n"
                        "while not os.path.exists(sys.argv[1]):\n"
                        "    await asyncio.sleep(0.01)\n");
    ASSERT_NE(server.Port(), 0);
    const NetAddr address = Loopback(server.Port());
    Init(GC_DEFAULT_PORT);
    GcConnSetFixed(&address);
    EXPECT_EQ(Ensure(GC_CONN_MODE_DEFAULT, nullptr), 1u);
    EXPECT_EQ(GcConnStatus(), GC_CONN_STATUS_BUSY);   // the attempt, then its connection
    ASSERT_TRUE(context->StepUntil([&] {
        std::string received;
        for (const Seen& s : gSeen)
            if (s.code == GC_NOTIFY_DATA)
                received.append(s.data.begin(), s.data.end());
        return received == "server-bytes";
    }));
    EXPECT_EQ(GcConnStatus(), GC_CONN_STATUS_BUSY);
    EXPECT_EQ(server.Finish(), "00040c006a8d00000100000004000000\n");
    ASSERT_TRUE(WaitFor(GC_NOTIFY_CLOSED));

    const Seen* const connected = First(GC_NOTIFY_CONNECTED);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->key, 0u);
    ASSERT_EQ(connected->data.size(), sizeof(GcConnectedRecord));
    GcConnectedRecord record;
    std::memcpy(&record, connected->data.data(), sizeof record);
    EXPECT_EQ(record.kind, GC_KIND_AUTH);
    EXPECT_NE(record.attemptId, 0u);
    EXPECT_NE(record.socket, nullptr);
    EXPECT_NE(record.attempt, nullptr);
    EXPECT_EQ(std::memcmp(&record.address, &address, sizeof address), 0);
    const uint8_t zeros[GC_CONN_RANDOM_BYTES] = {};
    EXPECT_NE(std::memcmp(record.random, zeros, sizeof zeros), 0);

    // Data and close carry the attempt id; the data arrive whole and in order.
    std::string received;
    for (const Seen& s : gSeen) {
        if (s.code == GC_NOTIFY_DATA) {
            EXPECT_EQ(s.key, record.attemptId);
            received.append(s.data.begin(), s.data.end());
        }
    }
    EXPECT_EQ(received, "server-bytes");
    EXPECT_EQ(First(GC_NOTIFY_CLOSED)->key, record.attemptId);
    EXPECT_EQ(Codes().front(), GC_NOTIFY_CONNECTED);
    EXPECT_EQ(Codes().back(), GC_NOTIFY_CLOSED);
    // The closed socket is no longer current: addresses known, nothing running.
    EXPECT_EQ(GcConnStatus(), GC_CONN_STATUS_IDLE);
    EXPECT_TRUE(context->StepUntil([] { return GcConnTestLiveCount() == 0; }));
}

TEST_F(GcConnTest, LookupFeedsTheListAndAFailingAuthAttemptRetriesOnceThenForgetsTheLastGoodAddress)
{
    const uint16_t port = ClosedPort();
    ASSERT_NE(port, 0);
    Init(port);
    GcConnTestSetHostName(u"localhost");
    const NetAddr lastGood = Loopback(port);
    const uint32_t started = ExeGetCounter(ADDR_COUNTER_LOOKUPS_STARTED);
    // The lookup is held until the checks made while it runs are done.
    HostLookupHold(true);
    EXPECT_EQ(Ensure(GC_CONN_MODE_DEFAULT, &lastGood), 1u);
    EXPECT_EQ(GcConnStatus(), GC_CONN_STATUS_BUSY);
    // The same mode again while the lookup runs starts no second lookup.
    EXPECT_EQ(Ensure(GC_CONN_MODE_KEEP, &lastGood), 0u);
    HostLookupHold(false);
    ASSERT_TRUE(WaitFor(GC_NOTIFY_FAILED));
    EXPECT_EQ(ExeGetCounter(ADDR_COUNTER_LOOKUPS_STARTED) - started, 1u);

    NetAddr list[8];
    const uint32_t count = GcConnTestAddresses(list, 8);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(std::memcmp(&list[0], &lastGood, sizeof lastGood), 0);
    ASSERT_NE(First(GC_NOTIFY_LOOKUP), nullptr);

    const Seen* const failed = First(GC_NOTIFY_FAILED);
    ASSERT_EQ(failed->data.size(), 4u);
    uint32_t kind = 99;
    std::memcpy(&kind, failed->data.data(), 4);
    EXPECT_EQ(kind, GC_KIND_AUTH);
    // One retry, logged before the failure was posted.
    EXPECT_EQ(failed->retryLines, 1);
    EXPECT_EQ(CountLogged("Retrying auth server connection"), 1);
    EXPECT_EQ(First(GC_NOTIFY_CONNECTED), nullptr);
    NetAddr good;
    GcConnTestLastGood(&good);
    const NetAddr zero {};
    EXPECT_EQ(std::memcmp(&good, &zero, sizeof zero), 0);
    EXPECT_EQ(GcConnStatus(), GC_CONN_STATUS_IDLE);
}

TEST_F(GcConnTest, AFailedLookupLeavesNoAddressAndStillNotifies)
{
    Init(GC_DEFAULT_PORT);
    GcConnTestSetHostName(u"no-such-host.invalid");
    Ensure(GC_CONN_MODE_DEFAULT, nullptr);
    ASSERT_TRUE(WaitFor(GC_NOTIFY_LOOKUP, 20000));
    EXPECT_EQ(GcConnTestAddresses(nullptr, 0), 0u);
    EXPECT_EQ(GcConnStatus(), GC_CONN_STATUS_NO_ADDRESS);
    EXPECT_EQ(First(GC_NOTIFY_CONNECTED), nullptr);
    EXPECT_EQ(First(GC_NOTIFY_FAILED), nullptr);
}

TEST_F(GcConnTest, AFixedAddressIsNeverReplacedNorLookedUp)
{
    const uint16_t port = ClosedPort();
    const NetAddr fixed = Loopback(port);
    Init(port);
    GcConnTestSetHostName(u"localhost");
    GcConnSetFixed(&fixed);
    const uint32_t started = ExeGetCounter(ADDR_COUNTER_LOOKUPS_STARTED);
    const NetAddr other = Loopback(static_cast<uint16_t>(port + 1));
    EXPECT_EQ(Ensure(GC_CONN_MODE_DEFAULT, &other), 1u);
    ASSERT_TRUE(WaitFor(GC_NOTIFY_FAILED));
    // A later attempt goes to the same one address again.
    Ensure(GC_CONN_MODE_KEEP, &other);
    EXPECT_TRUE(context->StepUntil([] {
        int failures = 0;
        for (const Seen& s : gSeen)
            failures += s.code == GC_NOTIFY_FAILED ? 1 : 0;
        return failures == 2;
    }));
    EXPECT_EQ(ExeGetCounter(ADDR_COUNTER_LOOKUPS_STARTED), started);
    NetAddr list[4];
    ASSERT_EQ(GcConnTestAddresses(list, 4), 1u);
    EXPECT_EQ(std::memcmp(&list[0], &fixed, sizeof fixed), 0);
    NetAddr good;
    GcConnTestLastGood(&good);
    const NetAddr zero {};
    EXPECT_EQ(std::memcmp(&good, &zero, sizeof zero), 0);
    EXPECT_EQ(First(GC_NOTIFY_LOOKUP), nullptr);
    EXPECT_EQ(CountLogged("Retrying auth server connection"), 2);
}

TEST_F(GcConnTest, GameAttemptUsesTheLayerPortSendsItsPreambleAndRetriesTwice)
{
    HostPyServer server("data = await reader.readexactly(64)\nprint(data[:2].hex(), len(data), flush=True)\n");
    ASSERT_NE(server.Port(), 0);
    Init(server.Port());
    uint8_t preamble[64] = {0, 5};
    preamble[63] = 0x7E;
    const NetAddr elsewhere = Loopback(9);
    context->Inside([&] { GcConnOpenGame(&elsewhere, preamble, sizeof preamble); });
    ASSERT_TRUE(WaitFor(GC_NOTIFY_CONNECTED));
    EXPECT_EQ(server.Finish(), "0005 64\n");
    GcConnectedRecord record;
    std::memcpy(&record, First(GC_NOTIFY_CONNECTED)->data.data(), sizeof record);
    EXPECT_EQ(record.kind, GC_KIND_GAME);
    EXPECT_EQ(AddrGetPort(&record.address), server.Port());
    ASSERT_TRUE(WaitFor(GC_NOTIFY_CLOSED));

    // Against a closed port: two retries, then the failure of kind 0.
    gSeen.clear();
    const uint16_t closed = ClosedPort();
    context->Inside([&] { GcConnTestReset(); });
    Init(closed);
    context->Inside([&] { GcConnOpenGame(&elsewhere, preamble, sizeof preamble); });
    ASSERT_TRUE(WaitFor(GC_NOTIFY_FAILED));
    uint32_t kind = 99;
    std::memcpy(&kind, First(GC_NOTIFY_FAILED)->data.data(), 4);
    EXPECT_EQ(kind, GC_KIND_GAME);
    EXPECT_EQ(CountLogged("Retrying game server connection"), 2);
    EXPECT_EQ(First(GC_NOTIFY_FAILED)->retryLines, 2);
}

TEST_F(GcConnTest, NoGameSocketIsOpenedDuringPlayback)
{
    context.reset();
    context = std::make_unique<gcnet::ManualContext>(EVT_CONTEXT_PLAYBACK);
    Init(GC_DEFAULT_PORT);
    const NetAddr address = Loopback(9);
    const uint8_t preamble[4] = {0, 5, 0, 0};
    context->Inside([&] { GcConnOpenGame(&address, preamble, sizeof preamble); });
    EXPECT_EQ(GcConnTestLiveCount(), 0u);
}

// Nor is a host looked up or an authentication socket opened: by name or
// by a fixed address, the layer starts nothing; it is busy for the requests
// until the recorded connection arrives, and the mode still changes.
TEST_F(GcConnTest, NoAuthLookupNorSocketDuringPlayback)
{
    context.reset();
    context = std::make_unique<gcnet::ManualContext>(EVT_CONTEXT_PLAYBACK);
    Init(GC_DEFAULT_PORT);
    GcConnTestSetHostName(u"localhost");
    EXPECT_EQ(Ensure(GC_CONN_MODE_DEFAULT, nullptr), 1u);
    EXPECT_EQ(GcConnTestLiveCount(), 0u);
    const NetAddr address = Loopback(9);
    GcConnSetFixed(&address);
    EXPECT_EQ(Ensure(GC_CONN_MODE_KEEP, nullptr), 0u);
    EXPECT_EQ(GcConnTestLiveCount(), 0u);
    int32_t status = 0;
    context->Inside([&] { status = GcConnStatus(); });
    EXPECT_EQ(status, GC_CONN_STATUS_BUSY);
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(GcConnTest, DroppingAPendingAttemptEndsItWithoutARetry)
{
    HostPyServer server(HostPyFullBacklogServer());
    ASSERT_NE(server.Port(), 0);
    const NetAddr address = Loopback(server.Port());
    Init(server.Port());
    GcConnTestSetHostName(u"localhost");
    Ensure(GC_CONN_MODE_DEFAULT, &address);
    ASSERT_TRUE(WaitFor(GC_NOTIFY_LOOKUP));
    EXPECT_EQ(GcConnTestLiveCount(), 1u);
    EXPECT_EQ(GcConnStatus(), GC_CONN_STATUS_BUSY);
    context->Inside([] { GcConnDrop(GC_KIND_AUTH); });
    ASSERT_TRUE(WaitFor(GC_NOTIFY_FAILED));
    EXPECT_EQ(CountLogged("Retrying"), 0);
    EXPECT_TRUE(context->StepUntil([] { return GcConnTestLiveCount() == 0; }));
    // A drop is no verdict on the address: it stays the last good one.
    NetAddr good;
    GcConnTestLastGood(&good);
    EXPECT_EQ(std::memcmp(&good, &address, sizeof address), 0);
}

TEST_F(GcConnTest, StopAbortsPendingAttemptsQuietlyAndWaitDrains)
{
    // Both attempts stay pending: the game port is the full server's too
    // (a port nobody listens on would refuse the game attempt at once, and
    // it would retry before the stop).
    HostPyServer server(HostPyFullBacklogServer());
    ASSERT_NE(server.Port(), 0);
    const NetAddr address = Loopback(server.Port());
    Init(server.Port());
    GcConnSetFixed(&address);
    Ensure(GC_CONN_MODE_DEFAULT, nullptr);
    const uint8_t preamble[4] = {0, 5, 0, 0};
    context->Inside([&] { GcConnOpenGame(&address, preamble, sizeof preamble); });
    EXPECT_EQ(GcConnTestLiveCount(), 2u);
    GcConnStop();
    GcConnWait();
    EXPECT_EQ(GcConnTestLiveCount(), 0u);
    for (int i = 0; i < 5; ++i)
        context->Step();
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(CountLogged("Retrying"), 0);
}

TEST_F(GcConnTest, WaitBeforeStopIsAnAssertion)
{
    Init(GC_DEFAULT_PORT);
    KV_EXPECT_ASSERTS("GcConn\\.cpp", "s\\.main == nullptr", GcConnWait());
}

// The address choice: the last good address when the list holds it (all 24
// bytes equal), otherwise the layer's Park-Miller generator picks the index.
TEST(GcConnChoose, LastGoodFirstOtherwiseTheSeededGenerator)
{
    NetAddr list[3] = {Loopback(1000), Loopback(1001), Loopback(1002)};
    list[1].address = 0x0200007Fu;
    RandomGen gen;
    RandomSeed(&gen, 12345);
    const RandomGen untouched = gen;
    EXPECT_EQ(GcConnChooseAddress(list, 3, &list[2], &gen), 2u);
    EXPECT_EQ(GcConnChooseAddress(list, 3, &list[1], &gen), 1u);
    EXPECT_EQ(std::memcmp(&gen, &untouched, sizeof gen), 0);

    // Misses: another port, bytes after the address, zero, none.
    NetAddr otherPort = list[0];
    otherPort.port ^= 0x100;
    NetAddr tail = list[0];
    tail.zero[15] = 1;
    const NetAddr zero {};
    const NetAddr* const misses[] = {&otherPort, &tail, &zero, nullptr, nullptr, nullptr};
    std::string got;
    for (const NetAddr* miss : misses)
        got += std::to_string(GcConnChooseAddress(list, 3, miss, &gen)) + " ";
    const std::string expected = KvRunPython("s = 12345\n"
                                             "out = ''\n"
                                             "for i in range(6):\n"
                                             "    s = s * 48271 % 2147483647\n"
                                             "    out += str(s % 3) + ' '\n"
                                             "print(out, end='')\n");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
}

}  // namespace
