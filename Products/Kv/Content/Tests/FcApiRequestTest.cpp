// The fetch client's requests against the file server: batches and the
// in-flight limit, completion and its signal, request ids, waiting for the
// server and the dependency list, flush replies, cancels and the progress
// counters.
#include "Products/Kv/Content/FcApi.h"

#include "Products/Kv/Content/FcDep.h"
#include "Products/Kv/Content/Tests/FcApiTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace content;

constexpr uint32_t kDepList = 0x20000;

// A fixture desc of count files FileId first + i, BaseId base + i.
std::string Files(uint32_t count, uint32_t first, uint32_t base, uint32_t size, const std::string& more = "")
{
    std::string desc = R"({"seed": 7, "deplist": )" + std::to_string(kDepList) + R"(, "files": [)";
    for (uint32_t i = 0; i < count; ++i)
        desc += (i != 0 ? ", " : "") + std::string(R"({"file": )") + std::to_string(first + i) + R"(, "base": )" +
                std::to_string(base + i) + R"(, "size": )" + std::to_string(size) + "}";
    return desc + "]" + more + "}";
}

std::vector<uint32_t> Ids(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> ids(count);
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = first + i;
    return ids;
}

std::string Info(uint32_t root = 0x30000)
{
    return R"("info": {"root": )" + std::to_string(root) + R"(, "deplist": )" + std::to_string(kDepList) + "}";
}

// 40 missing files: two batches of 16 at once, the last 8 only once 16 of
// the 32 in flight have arrived; each stored under its FileId with its
// BaseId linked; one signal; a second request of the same files completes
// without a message to the server.
TEST_F(FcApiTest, FortyFilesGoOutAsTwoBatchesOf16ThenEightAndCompleteWithOneSignal)
{
    const std::string store = Store(Files(40, 0x40000, 0x4000, 3000));
    FileServer server(Config({Info()}, store));
    ASSERT_TRUE(server.Ok());
    Start(server);
    const uint32_t id = Request(Ids(0x4000, 40));
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(WaitDone(id));

    // "msg I C SEQ 3 SIZE HEX": a request batch of (SIZE - 4) / 8 entries.
    std::vector<size_t> batches;
    size_t sentBeforeLast = 0;
    for (const std::string& line : server.Transcript()) {
        unsigned inst, conn, seq, type, size;
        if (std::sscanf(line.c_str(), "msg %u %u %u %u %u", &inst, &conn, &seq, &type, &size) == 5 && type == 3)
            batches.push_back((size - 4) / 8);
        else if (line.compare(0, 5, "sent ") == 0 && batches.size() < 4 && line.find("0x20000") == std::string::npos)
            ++sentBeforeLast;
    }
    // The dependency list alone first ({its FileId, 4097}, whole), then 16, 16 and 8.
    ASSERT_EQ(batches, (std::vector<size_t> {1, 16, 16, 8}));
    EXPECT_EQ(Requested(server, kDepList, "0x0"), 1u);
    EXPECT_EQ(Range(FCDEP_BASE_ID_LIST), std::make_pair(uint32_t {FCDEP_BASE_ID_LIST}, kDepList));
    EXPECT_GE(sentBeforeLast, 16u);

    for (uint32_t i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Stream(0x40000 + i), Content(0x40000 + i));
        EXPECT_EQ(Range(0x4000 + i), std::make_pair(0x4000 + i, 0x40000 + i));
    }
    EXPECT_EQ(Signals(), std::vector<uint32_t> {id});
    uint32_t status = 0;
    FcProgress progress = Progress(&status);
    EXPECT_EQ(status, FC_STATUS_DONE);
    EXPECT_EQ(progress.created, 41u);   // the dependency list and the 40 files
    EXPECT_EQ(progress.settled, 41u);
    EXPECT_EQ(progress.finished, 41u);
    EXPECT_EQ(progress.notDownloaded, 0u);
    EXPECT_EQ(progress.waiting, 0u);
    EXPECT_GE(progress.totalBytes, 40u * 100u);

    const size_t requests = server.Count("request ");
    const uint32_t again = Request(Ids(0x4000, 40));
    EXPECT_EQ(again, 2u);
    EXPECT_EQ(Status(again), FC_STATUS_DONE);   // completed inside the call
    EXPECT_EQ(Signals(), (std::vector<uint32_t> {id, again}));
    EXPECT_EQ(server.Count("request "), requests);
    EXPECT_EQ(Progress().created, 41u);

    // Ids 0 (from server records) name no file: they are left out with one
    // log line, and a request of present files and zeros, or of zeros
    // alone, completes inside the call without traffic.
    const std::vector<std::vector<uint32_t>> withZeros = {{0, 0x4000, 0, 0x4027}, {0}};
    for (const std::vector<uint32_t>& ids : withZeros) {
        const uint32_t zeros = uint32_t(std::count(ids.begin(), ids.end(), 0u));
        const std::string line = "FcApi: " + std::to_string(zeros) + " of the " + std::to_string(ids.size()) +
                                 " file ids of a request are 0 and left out";
        const size_t before = m_log.Count(line);
        const uint32_t mixed = Request(ids);
        EXPECT_EQ(Status(mixed), FC_STATUS_DONE);
        EXPECT_EQ(m_log.Count(line), before + 1);
    }
    EXPECT_EQ(server.Count("request "), requests);
    EXPECT_EQ(Progress().created, 41u);
}

// Before the server information nothing expands; the waiting flag is up and
// the status is the connection's. Ids of a context run 1, 2, 3, skip the
// ones still open and follow 0xFFFFFFFF with 1. Once informed, the client
// loads the dependency list it finds in the archive (no request for it) and
// completes requests of present files with no traffic.
TEST_F(FcApiTest, RequestsWaitForTheServerAndTheListAndIdsRunPerContextSkippingOpenOnes)
{
    const std::string store = Store(Files(3, 0x41000, 0x4100, 500));
    FileServer server(Config({R"("latency": null, )" + Info()}, store));
    ASSERT_TRUE(server.Ok());
    OpenArchive();
    // The archive already holds the files and the announced list.
    for (uint32_t i = 0; i < 3; ++i) {
        Put(0x41000 + i, Content(0x41000 + i));
        Link(0x4100 + i, 0x41000 + i);
    }
    Put(kDepList, Content(kDepList));
    Link(FCDEP_BASE_ID_LIST, kDepList);
    Start(server);

    EXPECT_EQ(Request({0x4100}), 1u);
    EXPECT_EQ(Request({0x4101}), 2u);
    Inside([] { FcApiTestSetRequestCounter(0xFFFFFFFDu); });
    EXPECT_EQ(Request({0x4102}), 0xFFFFFFFEu);
    EXPECT_EQ(Request({0x4100, 0x4101}), 0xFFFFFFFFu);
    EXPECT_EQ(Request({0x4102}), 3u);   // 1 and 2 are open
    ASSERT_TRUE(server.WaitLines("connect"));
    uint32_t status = 0;
    FcProgress progress = Progress(&status);
    EXPECT_EQ(progress.waiting, 1u);
    EXPECT_NE(status, FC_STATUS_DONE);
    EXPECT_NE(Status(1), FC_STATUS_DONE);
    EXPECT_EQ(Status(4), FC_STATUS_DONE);   // never made
    uint32_t root = 0;
    EXPECT_NE(FcApiGetRoot(&root), FC_STATUS_DONE);
    // Another context sees none of them.
    EXPECT_EQ(FcApiGetRequestStatus(1), FC_STATUS_DONE);
    EXPECT_NE(FcApiGetRequestStatus(0), FC_STATUS_DONE);

    server.Simple("info", 0);
    for (const uint32_t id : {1u, 2u, 0xFFFFFFFEu, 0xFFFFFFFFu, 3u})
        ASSERT_TRUE(WaitDone(id)) << id;
    EXPECT_EQ(FcApiGetRoot(&root), FC_STATUS_DONE);
    EXPECT_EQ(root, 0x30000u);
    std::vector<uint32_t> signals = Signals();
    std::sort(signals.begin(), signals.end());
    EXPECT_EQ(signals, (std::vector<uint32_t> {1, 2, 3, 0xFFFFFFFEu, 0xFFFFFFFFu}));
    EXPECT_EQ(server.Count("request "), 0u);
    EXPECT_EQ(ApiState().status & 0x50, 0x50u);   // the list is loaded
    progress = Progress(&status);
    EXPECT_EQ(status, FC_STATUS_DONE);
    EXPECT_EQ(progress.created, 0u);
    EXPECT_EQ(progress.waiting, 0u);
    EXPECT_EQ(FcApiGetRequestStatus(0), FC_STATUS_DONE);
}

// Cancelling the last request sends a flush (type 15) and puts a marker in
// flight; a reply naming an entry returns the ones after it up to and
// including the marker. A reply with no flush in flight is refused, which
// drops the server. Entries given up count as settled, not downloaded.
TEST_F(FcApiTest, FlushRepliesReturnEntriesUpToTheMarkerAndCancellingTheLastRequestFlushes)
{
    const std::string store = Store(Files(6, 0x42000, 0x4200, 800));
    // The server goes silent once the first file is asked for.
    FileServer server(Config({Info() + R"(, "faults": {"0x42000": {"kind": "silence"}})"}, store));
    ASSERT_TRUE(server.Ok());
    Start(server);
    const uint32_t id = Request(Ids(0x4200, 6));
    ASSERT_TRUE(WaitUntil([] { return InFlight().size() == 6; }));
    ASSERT_TRUE(server.WaitLines("request 0 0 0x42005"));
    EXPECT_EQ(InFlight(), Ids(0x42000, 6));

    Inside([&] { FcApiCancel(id); });
    EXPECT_EQ(Status(id), FC_STATUS_DONE);
    std::vector<uint32_t> expected = Ids(0x42000, 6);
    expected.push_back(0);
    EXPECT_EQ(InFlight(), expected);
    bool flushSent = false;
    ASSERT_TRUE(WaitUntil([&] {
        for (const std::string& line : server.Lines("msg 0 0 "))
            flushSent = flushSent || line.find(" 15 4 ") != std::string::npos;
        return flushSent;
    }));

    server.SendMessage(0, R"("type": 15, "body": "01200400")");   // 0x42001: the marker goes with the ones after it
    ASSERT_TRUE(WaitUntil([] { return InFlight().size() == 2; }));
    EXPECT_EQ(InFlight(), (std::vector<uint32_t> {0x42000, 0x42001}));
    // The flush is answered: another reply is a protocol error, logged, and
    // the server is dropped (the loss returns what was in flight).
    EXPECT_EQ(m_log.Count("with no flush asked for"), 0);
    server.SendMessage(0, R"("type": 15, "body": "00000000")");
    ASSERT_TRUE(WaitUntil([] { return InFlight().empty() && FcSrvGetStatus() != FC_SRV_STATUS_CURRENT; }));
    EXPECT_TRUE(WaitUntil([&] { return m_log.Count("refused (no flush was asked for)") == 1; }));
    EXPECT_EQ(m_log.Count("FcApi: flush reply 0 with no flush asked for"), 1);
    EXPECT_EQ(Requested(server, 0x42005), 1u);
    uint32_t status = 0;
    const FcProgress progress = Progress(&status);
    EXPECT_EQ(status, FC_STATUS_DONE);
    EXPECT_EQ(progress.created, 7u);
    EXPECT_EQ(progress.finished, 7u);
    EXPECT_EQ(progress.settled, 7u);
    EXPECT_EQ(progress.notDownloaded, 6u);   // given up; the list arrived
    EXPECT_TRUE(Signals().empty());
}

// The root file: known once a server named it, then requested first of all.
TEST_F(FcApiTest, TheRootFileIsRequestedByItsFileIdUnderBaseId4102)
{
    const std::string store = Store(Files(1, 0x43000, 0x4300, 700, R"(, "deprecords": [])"));
    FileServer server(Config({Info(0x43000)}, store));
    ASSERT_TRUE(server.Ok());
    Start(server);
    uint32_t root = 0;
    ASSERT_TRUE(WaitUntil([&] { return FcApiGetRoot(&root) == FC_STATUS_DONE; }));
    EXPECT_EQ(root, 0x43000u);
    uint32_t id = 0;
    Inside([&] { id = FcApiRequestRoot(); });
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ(Stream(0x43000), Content(0x43000));
    EXPECT_EQ(Range(FC_BASE_ID_ROOT), std::make_pair(uint32_t {FC_BASE_ID_ROOT}, 0x43000u));
    EXPECT_EQ(Requested(server, 0x43000, "0x0"), 1u);
    EXPECT_EQ(Signals(), std::vector<uint32_t> {id});
}

// A request while the fetch client is not running (before it starts, after
// it stops) is refused with one log line and leaves nothing behind: its id
// reads done, and the first request of a started client is id 1 and
// completes.
TEST_F(FcApiTest, ARequestWhileTheFetchClientIsNotRunningIsRefusedWithOneLogLine)
{
    const std::string refused = "while the fetch client is not running";
    m_owner = std::make_unique<gcnet::ManualContext>();
    EXPECT_EQ(Request(Ids(0x4400, 2)), FC_REQUEST_REFUSED);
    EXPECT_EQ(m_log.Count(refused), 1);
    EXPECT_EQ(Status(FC_REQUEST_REFUSED), FC_STATUS_DONE);
    EXPECT_EQ(ApiState().requests, 0u);
    EXPECT_EQ(ApiState().entries, 0u);
    m_owner.reset();

    const std::string store = Store(Files(2, 0x44000, 0x4400, 500));
    FileServer server(Config({Info()}, store));
    ASSERT_TRUE(server.Ok());
    Start(server);
    const uint32_t id = Request(Ids(0x4400, 2));
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ(Stream(0x44001), Content(0x44001));
    EXPECT_EQ(Signals(), std::vector<uint32_t> {id});
    Shutdown();

    m_owner = std::make_unique<gcnet::ManualContext>();
    EXPECT_EQ(Request(Ids(0x4400, 1)), FC_REQUEST_REFUSED);
    EXPECT_EQ(m_log.Count(refused), 2);
    EXPECT_EQ(ApiState().requests, 0u);
    m_owner.reset();
}

} // namespace
