// Finding, choosing and keeping a file server, on the manual clock: the
// host names and their groups, lookups of unresolved hosts only, the limits
// and spacing of attempts with the port switch, the choice waiting for
// unsettled groups and replacing a current server only for a clearly better
// one, the stored port, keep-alives and silence drops, the status values
// (with "no server" once every known server failed on both ports) and a stop
// that leaves nothing behind.
#include "Products/Kv/Content/FcSrv.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeAddr.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Profile.h"
#include "Products/Kv/Content/Tests/FcSrvTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace content;

const FcSrvTestServer* FindServer(const std::vector<FcSrvTestServer>& servers, uint32_t n)
{
    for (const FcSrvTestServer& s : servers)
        if (s.address == Loopback(n))
            return &s;
    return nullptr;
}

// The record of 127.0.0.n (a copy; zeros when there is none).
FcSrvTestServer Server(uint32_t n)
{
    const std::vector<FcSrvTestServer> servers = SrvServers();
    const FcSrvTestServer* s = FindServer(servers, n);
    return s != nullptr ? *s : FcSrvTestServer {};
}

bool Settled()
{
    const FcSrvTestState s = SrvState();
    return s.attempts == 0 && s.lookupsPending == 0;
}

TEST_F(FcSrvTest, HostNamesFile1To12FallInTheirGroupsAndTheFlagAddsTheFinalDot)
{
    // Nothing listens on port 1 of these addresses: every attempt is refused.
    for (uint32_t n = 1; n <= 12; ++n)
        MapHost(n, "127.0.0." + std::to_string(n) + ":1", true);
    FcSrvStart(0);
    ASSERT_TRUE(WaitUntil([] { return SrvState().lookupsPending == 0; }));
    EXPECT_EQ(SrvState().servers, 0u);   // the names without the final dot are not known
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_NO_SERVER);
    Stop();

    FcSrvStart(1);
    ASSERT_TRUE(WaitUntil([] { return SrvState().servers == 12 && Settled(); }));
    const uint32_t groups[12] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
    const std::vector<FcSrvTestServer> servers = SrvServers();
    for (uint32_t n = 1; n <= 12; ++n) {
        const FcSrvTestServer* s = FindServer(servers, n);
        ASSERT_NE(s, nullptr) << n;
        EXPECT_EQ(s->group, groups[n - 1]) << n;
    }
    EXPECT_EQ(SrvState().resolved, 0xFFFu);
}

TEST_F(FcSrvTest, OnlyUnresolvedHostsAreLookedUpAgainEvery30Seconds)
{
    UseManualClock();
    for (uint32_t n = 1; n <= 3; ++n)
        MapHost(n, "127.0.0." + std::to_string(n) + ":1");
    const uint32_t before = ExeGetCounter(ADDR_COUNTER_LOOKUPS_STARTED);
    FcSrvStart(0);
    ASSERT_TRUE(WaitUntil([] { return SrvState().servers == 3 && Settled(); }));
    EXPECT_EQ(ExeGetCounter(ADDR_COUNTER_LOOKUPS_STARTED) - before, 12u);
    EXPECT_EQ(SrvState().resolved, 0x7u);
    Advance(29999);
    EXPECT_EQ(ExeGetCounter(ADDR_COUNTER_LOOKUPS_STARTED) - before, 12u);
    Advance(301);
    EXPECT_EQ(ExeGetCounter(ADDR_COUNTER_LOOKUPS_STARTED) - before, 21u);
    ASSERT_TRUE(WaitUntil(Settled));
    EXPECT_EQ(SrvState().servers, 3u);
}

TEST_F(FcSrvTest, AtMostFiveAttemptsAreInFlightAndTwoPerGroup)
{
    UseManualClock();
    // Twelve servers whose connections stay pending.
    FileServer server(Config(std::vector<std::string>(12, R"("mode": "pending")")));
    ASSERT_TRUE(server.Ok());
    UseServer(server, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    FcSrvStart(0);
    ASSERT_TRUE(WaitUntil([] { return SrvState().servers == 12 && SrvState().lookupsPending == 0; }));
    FcSrvTestState s = SrvState();
    EXPECT_EQ(s.attempts, 3u);   // one a group: the others of a group wait 5 s
    EXPECT_EQ(s.groupCounts[0] + 10 * s.groupCounts[1] + 100 * s.groupCounts[2], 111u);
    Advance(5000);
    s = SrvState();
    EXPECT_EQ(s.attempts, 5u);
    EXPECT_EQ(s.groupCounts[0] + 10 * s.groupCounts[1] + 100 * s.groupCounts[2], 122u);
    Advance(5000);
    Advance(5000);
    s = SrvState();
    EXPECT_EQ(s.attempts, 5u);
    EXPECT_EQ(s.attemptsStarted, 5u);
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_KNOWN);

    // The stop ends the pending attempts and returns with nothing left.
    Stop();
    s = SrvState();
    EXPECT_EQ(s.servers, 0u);
    EXPECT_EQ(s.attempts, 0u);
    EXPECT_EQ(s.lookupsPending, 0u);
}

TEST_F(FcSrvTest, FailedAttemptsAreSpacedAndSwitchPortsAndServersStayKnownUntilOneAnswers)
{
    UseManualClock();
    // Two refusing servers of group 0 on the settings' ports, and one of
    // group 2 named with another port.
    FileServer server(Config({R"("mode": "refuse", "info": {"root": 4102})", R"("mode": "refuse")",
                              R"("mode": "refuse")"}));
    ASSERT_TRUE(server.Ok());
    UseServer(server, {1, 4});
    const std::vector<uint16_t> ports = server.Ports(0);
    MapHost(7, "127.0.0.3:1");
    FcSrvStart(0);
    ASSERT_TRUE(WaitUntil([] { return SrvState().servers == 3 && Settled(); }));
    // One attempt in group 0 (the first server of its list) and one in group 2.
    EXPECT_EQ(SrvState().attemptsStarted, 2u);
    const uint32_t first = Server(1).failures == 1 ? 1 : 2;
    const uint32_t second = 3 - first;
    EXPECT_EQ(Server(first).failures, 1u);
    EXPECT_EQ(Server(second).failures, 0u);
    EXPECT_EQ(Server(3).port, 1u);

    // The tick runs every 300 ms of the clock: each rule shows within one tick.
    Advance(4999);
    EXPECT_EQ(SrvState().attemptsStarted, 2u);
    Advance(300);   // 5.3 s: the group's other server
    ASSERT_TRUE(WaitUntil(Settled));
    EXPECT_EQ(SrvState().attemptsStarted, 3u);
    EXPECT_EQ(Server(second).port, ports[0]);
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_KNOWN);
    // The failures count against the budget; within it no cause is named.
    EXPECT_EQ(SrvState().failedInRow, 3u);
    EXPECT_EQ(FcSrvGetFailure(), uint32_t(FC_SRV_FAILURE_NONE));

    Advance(4700);   // 9.999 s
    EXPECT_EQ(SrvState().attemptsStarted, 3u);
    Advance(300);   // 10.3 s: the first again, on the alternate port; another port becomes the alternate one
    ASSERT_TRUE(WaitUntil(Settled));
    EXPECT_EQ(SrvState().attemptsStarted, 5u);
    EXPECT_EQ(Server(first).port, ports[1]);
    EXPECT_EQ(Server(3).port, ports[1]);
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_KNOWN);   // the second has failed on one port only
    // Past the budget the refusals are named (once in the log); the attempts go on.
    EXPECT_EQ(SrvState().failedInRow, 5u);
    EXPECT_EQ(FcSrvGetFailure(), uint32_t(FC_SRV_FAILURE_REFUSED));
    EXPECT_EQ(m_log.Count("FcSrv: 4 connection attempts in a row failed"), 1);

    Advance(5000);   // 15.3 s
    ASSERT_TRUE(WaitUntil(Settled));
    EXPECT_EQ(SrvState().attemptsStarted, 6u);
    EXPECT_EQ(Server(second).port, ports[1]);
    EXPECT_EQ(Server(second).failures, 2u);
    // Every server failed on both ports: they stay known, and are tried again.
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_KNOWN);

    Advance(5000);   // 20.3 s: back to the default port
    ASSERT_TRUE(WaitUntil(Settled));
    EXPECT_EQ(SrvState().attemptsStarted, 8u);
    EXPECT_EQ(Server(first).port, ports[0]);
    EXPECT_EQ(Server(3).port, ports[0]);
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_KNOWN);

    // Servers that answer again are used.
    server.Simple("open", 0);
    server.Simple("open", 1);
    ASSERT_TRUE(server.WaitLines("open", 2));
    Advance(10000);
    ASSERT_TRUE(WaitCurrent(1));
    EXPECT_EQ(SrvState().currentAddress, Loopback(second));   // the first in the group's list
    // The server's information ends the run of failures.
    EXPECT_EQ(SrvState().failedInRow, 0u);
    EXPECT_EQ(FcSrvGetFailure(), uint32_t(FC_SRV_FAILURE_NONE));
}

// A server that closes each connection before its information counts as
// refusing: past the budget that is the cause named, and it is still tried.
TEST_F(FcSrvTest, ConnectionsClosedBeforeTheInformationCountAsRefusals)
{
    UseManualClock();
    FileServer server(Config({R"("mode": "close_before_info")"}));
    ASSERT_TRUE(server.Ok());
    UseServer(server);
    FcSrvStart(0);
    for (uint32_t attempt = 1; attempt <= FC_SRV_CONNECT_BUDGET + 1; ++attempt) {
        ASSERT_TRUE(WaitUntil([&] { return SrvState().failedInRow == attempt; })) << attempt;
        EXPECT_EQ(FcSrvGetFailure(),
                  attempt < FC_SRV_CONNECT_BUDGET ? uint32_t(FC_SRV_FAILURE_NONE) : uint32_t(FC_SRV_FAILURE_REFUSED))
            << attempt;
        Advance(10300);   // the retry spacing, counted from the close
    }
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_KNOWN);
}

// A server that connects and never sends its information is dropped 30 s
// after its attempt; past the budget the cause named is an unanswered
// server.
TEST_F(FcSrvTest, AServerSilentAfterItsConnectionIsDroppedAndCountsAsUnanswered)
{
    UseManualClock();
    FileServer server(Config({R"("mode": "silence")"}));
    ASSERT_TRUE(server.Ok());
    UseServer(server);
    FcSrvStart(0);
    for (uint32_t attempt = 1; attempt <= FC_SRV_CONNECT_BUDGET; ++attempt) {
        ASSERT_TRUE(server.WaitLines("connect 0 ", attempt)) << attempt;
        // The server accepts before the client hears its connection
        // complete; the 30 s check looks only at connected servers, and the
        // manual clock gives it no later tick.
        ASSERT_TRUE(WaitUntil([] {
            const std::vector<FcSrvTestServer> servers = SrvServers();
            return !servers.empty() && servers[0].connected == 1;
        })) << attempt;
        Advance(29700);
        EXPECT_EQ(SrvState().failedInRow, attempt - 1) << attempt;
        Advance(600);
        ASSERT_TRUE(WaitUntil([&] { return SrvState().failedInRow == attempt; })) << attempt;
        Advance(10300);   // the retry spacing, counted from the close
    }
    EXPECT_EQ(FcSrvGetFailure(), uint32_t(FC_SRV_FAILURE_UNREACHABLE));
    EXPECT_EQ(m_log.Count("sent no information in 30 s; dropped"), int(FC_SRV_CONNECT_BUDGET));
}

// Group 0 has a server informed after 250 ms, group 1 one that connected
// and says nothing, group 2 none: the choice waits until the silent one's
// attempt is more than 3 s old. A server answering within 200 ms is taken
// at once.
TEST_F(FcSrvTest, TheChoiceWaitsForUnsettledGroupsUnlessTheBestAnswersWithin200Ms)
{
    for (const uint32_t latency : {250u, 150u}) {
        SCOPED_TRACE(latency);
        FcApiFakeReset();
        UseManualClock();
        FileServer server(Config({R"("latency": null, "info": {"root": 4102, "deplist": 3})", R"("latency": null)"}));
        ASSERT_TRUE(server.Ok());
        UseServer(server, {1, 2});
        FcSrvStart(0);
        ASSERT_TRUE(WaitUntil([] { return SrvState().servers == 2 && Settled(); }));
        ASSERT_TRUE(server.WaitLines("preamble 0 0") && server.WaitLines("preamble 1 0"));
        Advance(latency);
        server.Simple("info", 0);
        ASSERT_TRUE(WaitUntil([] { return (Server(1).flags & 1) != 0; }));
        EXPECT_EQ(Server(1).latency, latency);
        if (latency == 150) {
            ASSERT_TRUE(WaitCurrent(1));
        } else {
            EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_KNOWN);
            Advance(2999 - latency);
            EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_KNOWN);
            EXPECT_EQ(FcApiFakeInfoCount(), 0u);
            Advance(301);
            ASSERT_TRUE(WaitCurrent(1));
        }
        EXPECT_EQ(SrvState().currentAddress, Loopback(1));
        EXPECT_EQ(FcApiFakeLastInfo().root, 4102u);
        EXPECT_EQ(FcApiFakeLastInfo().depList, 3u);
        // The other server's connection is shut down.
        EXPECT_TRUE(server.WaitLines("eof 1 0"));
        Stop();
    }
}

// Two servers of one group: the first is attempted at once, the second 5 s
// later. The first answers at 5100 ms and becomes current; the second, whose
// attempt was pending meanwhile, replaces it only when it answers at least
// 50 ms faster.
TEST_F(FcSrvTest, ACurrentServerIsReplacedOnlyByOneAtLeast50MsFaster)
{
    for (const uint32_t later : {5051u, 5050u}) {
        SCOPED_TRACE(later);
        FcApiFakeReset();
        UseManualClock();
        FileServer server(Config({R"("mode": "pending", "latency": null, "info": {"root": 11})",
                                  R"("mode": "pending", "latency": null, "info": {"root": 22})"}));
        ASSERT_TRUE(server.Ok());
        UseServer(server, {2, 10});
        FcSrvStart(0);
        ASSERT_TRUE(WaitUntil([] {
            const FcSrvTestState s = SrvState();
            return s.servers == 2 && s.attempts == 1 && s.lookupsPending == 0;
        }));
        Advance(5000);
        ASSERT_EQ(SrvState().attempts, 2u);
        // The one attempted first (.1 or .2, as the lookups came back).
        const uint32_t first = static_cast<int32_t>(Server(1).lastAttempt - Server(2).lastAttempt) < 0 ? 1 : 2;
        const uint32_t second = 3 - first;
        server.Simple("open", first - 1);
        ASSERT_TRUE(server.WaitLines("preamble " + std::to_string(first - 1) + " 0"));
        Advance(100);
        server.Simple("info", first - 1);
        ASSERT_TRUE(WaitCurrent(1));
        EXPECT_EQ(Server(first).latency, 5100u);

        server.Simple("open", second - 1);
        ASSERT_TRUE(server.WaitLines("preamble " + std::to_string(second - 1) + " 0"));
        Advance(later - 100);
        server.Simple("info", second - 1);
        ASSERT_TRUE(WaitUntil([&] { return (Server(second).flags & 1) != 0; }));
        EXPECT_EQ(Server(second).latency, later);
        if (later > 5050) {
            EXPECT_EQ(SrvState().currentAddress, Loopback(first));
            EXPECT_EQ(FcApiFakeInfoCount(), 1u);
        } else {
            // The first is lost (the fetch client hears zeros), then the second is current.
            ASSERT_TRUE(WaitCurrent(3));
            EXPECT_EQ(SrvState().currentAddress, Loopback(second));
            const std::vector<FakeInfo> infos = FcApiFakeInfos();
            EXPECT_EQ(infos[1].root, 0u);
            EXPECT_EQ(infos[2].root, second == 1 ? 11u : 22u);
        }
        Stop();
    }
}

// The stored port: a current server on another port is stored after 17
// ticks, in the settings profile (archive id 1), whose other values stay;
// the next start reads it.
TEST_F(FcSrvTest, ANewPortIsStoredAfter17TicksAndReadByTheNextStart)
{
    TempDir dir;
    uint32_t error = 0;
    const HArchive archive =
        ArchiveOpen((dir.Path() / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    ArchiveSetDefault(archive);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(1, name);
    auto storedPort = [&] {
        const HProfile profile = ProfileCreate();
        ProfileLoad(profile, name);
        const uint32_t port = ProfileGetUInt(profile, u"File", u"ClientPort", 0, 0);
        const uint32_t other = ProfileGetUInt(profile, u"Other", u"Kept", 0, 0);
        HandleClose(profile);
        EXPECT_EQ(other, 5u);
        return port;
    };
    {
        const HProfile profile = ProfileCreate();
        ProfileSetInt(profile, u"Other", u"Kept", 5, 0);
        ASSERT_EQ(ProfileSave(profile, name), 1u);
        HandleClose(profile);
    }

    FileServer server(Config({R"("info": {"root": 4102})"}));
    ASSERT_TRUE(server.Ok());
    UseServer(server, {});
    const std::vector<uint16_t> ports = server.Ports(0);
    MapHost(1, "127.0.0.1:" + std::to_string(ports[1]));
    EXPECT_EQ(FcSrvGetPort(), ports[0]);
    UseManualClock();
    FcSrvStart(0);
    ASSERT_TRUE(WaitCurrent(1));
    EXPECT_EQ(SrvState().port, ports[1]);
    EXPECT_EQ(SrvState().saveCountdown, 17u);
    for (int tick = 0; tick < 16; ++tick)
        Advance(300);
    EXPECT_EQ(SrvState().saveCountdown, 1u);
    EXPECT_EQ(storedPort(), 0u);
    Advance(300);
    EXPECT_EQ(SrvState().saveCountdown, 0u);
    EXPECT_EQ(storedPort(), ports[1]);
    Stop();

    EXPECT_EQ(FcSrvGetPort(), ports[1]);
    FcSrvStart(0);
    EXPECT_EQ(SrvState().port, ports[1]);
    Stop();
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
}

TEST_F(FcSrvTest, KeepAlivesAfterFiveIdleMinutesAndSilentServersAreDropped)
{
    UseManualClock();
    FileServer server(Config({R"("info": {"root": 4102}, "keepalive_reply": false)"}));
    ASSERT_TRUE(server.Ok());
    UseServer(server);
    FcSrvStart(0);
    ASSERT_TRUE(WaitCurrent(1));
    Advance(299700);
    EXPECT_EQ(server.Count("keepalive"), 0u);
    Advance(600);
    ASSERT_TRUE(server.WaitLines("keepalive"));
    EXPECT_NE(server.Lines("msg 0 0").back().find(" 8 4 "), std::string::npos);
    // Idle: dropped after six minutes without a message.
    Advance(59400);
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_CURRENT);
    Advance(600);
    ASSERT_TRUE(WaitLostAndClosed(2));
    EXPECT_EQ(server.Count("keepalive"), 1u);

    // Busy: 30 s of silence are enough.
    Advance(10000);
    ASSERT_TRUE(WaitCurrent(3));
    Advance(20000);
    FcSrvSetBusy(1);   // restarts the silence clock
    Advance(29700);
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_CURRENT);
    Advance(600);
    ASSERT_TRUE(WaitLost(4));
    EXPECT_GE(m_log.Count("fell silent"), 2);
}

TEST_F(FcSrvTest, StatusFollowsLookupsServersAndTheCurrentOne)
{
    UseManualClock();
    FileServer server(Config({R"("mode": "silence")", R"("info": {"root": 4102}, "latency": null)"}));
    ASSERT_TRUE(server.Ok());
    UseServer(server, {});
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_NO_SERVER);   // stopped: nothing known, nothing pending
    HostLookupHold(true);
    FcSrvStart(0);
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_LOOKING);
    HostLookupHold(false);
    ASSERT_TRUE(WaitUntil([] { return SrvState().lookupsPending == 0; }));
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_NO_SERVER);

    // A silent server is known but never current.
    MapHost(1, "127.0.0.1");
    Advance(30000);
    ASSERT_TRUE(server.WaitLines("preamble 0 0"));
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_KNOWN);
    MapHost(2, "127.0.0.2");
    Advance(30000);
    ASSERT_TRUE(server.WaitLines("preamble 1 0"));
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_KNOWN);
    server.Simple("info", 1);
    ASSERT_TRUE(WaitCurrent(1));

    // Dropping the current server: known again; a stop with lookups pending
    // and attempts in flight leaves nothing.
    FcSrvDropServer();
    ASSERT_TRUE(WaitLost(2));
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_KNOWN);
    HostLookupHold(true);
    Advance(30000);
    EXPECT_NE(SrvState().lookupsPending, 0u);
    Stop();
    const FcSrvTestState s = SrvState();
    EXPECT_EQ(s.servers, 0u);
    EXPECT_EQ(s.attempts, 0u);
    EXPECT_EQ(s.lookupsPending, 0u);
}

} // namespace
