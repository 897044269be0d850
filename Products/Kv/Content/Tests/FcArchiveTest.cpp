// The storing side against the file server and a real archive: staging
// older versions as delta bases, the dependency list (loading, both purges,
// a damaged copy), damaged transfers and the servers that send them,
// parking in stream 255 across a restart.
#include "Products/Kv/Content/FcArchive.h"

#include "Base/rtl/Crc.h"
#include "Products/Kv/Content/FcDep.h"
#include "Products/Kv/Content/Tests/FcApiTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace content;

std::string File(uint32_t fileId, uint32_t baseId, const std::string& more)
{
    return R"({"file": )" + std::to_string(fileId) + R"(, "base": )" + std::to_string(baseId) +
           (more.empty() ? "" : ", " + more) + "}";
}

std::string StoreDesc(const std::vector<std::string>& files, const std::string& more = "")
{
    std::string desc = R"({"seed": 11, "files": [)";
    for (size_t i = 0; i < files.size(); ++i)
        desc += (i != 0 ? ", " : "") + files[i];
    return desc + "]" + (more.empty() ? "" : ", " + more) + "}";
}

std::string Info(uint32_t depList)
{
    return R"("info": {"root": 4102, "deplist": )" + std::to_string(depList) + "}";
}

// A dependency list of records {FileId, BaseId} without dependencies, as hex.
std::string ListHex(const std::vector<std::pair<uint32_t, uint32_t>>& records)
{
    std::vector<uint8_t> bytes(4, 0);
    auto word = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    for (const auto& [fileId, baseId] : records) {
        word(fileId);
        word(baseId);
        word(0);
    }
    return HexOf(bytes);
}

bool HasStagingId(const std::vector<uint32_t>& ids)
{
    return std::any_of(ids.begin(), ids.end(), [](uint32_t id) { return (id & FC_ARCHIVE_STAGING) != 0; });
}

// The archive holds version 0x5180 of BaseId 0x5100 (ids 0x5100 and 0x5180 in
// one group): a check of 0x5200 stages both ids and answers base 0x5180; the
// server sends the delta against it; the result is stream 0 of 0x5200 with
// 0x5100 linked and no staging id left. A file whose FileId is its BaseId is
// stored without a link.
TEST_F(FcApiTest, AnOlderVersionIsStagedAsTheDeltaBaseAndDroppedOnceTheNewOneIsStored)
{
    const std::string store = Store(StoreDesc({File(0x5200, 0x5100, R"("size": 6000, "old": [20864])"),
                                          File(0x5300, 0x5300, R"("size": 2500)")},
                                         R"("deplist": 131073)"));
    FileServer server(Config({R"("latency": null, )" + Info(0x20001)}, store));
    ASSERT_TRUE(server.Ok());
    OpenArchive();
    Put(0x5180, Content(0x5180));
    Link(0x5100, 0x5180);
    Start(server);

    FcDepSort* sort = nullptr;
    uint32_t base = 7, inWork = 7;
    EXPECT_EQ(FcArchiveCheck(&sort, 2, 0x5200, 0x5100, &base, &inWork), 0u);
    FcDepSortDestroy(sort);
    EXPECT_EQ(base, 0x5180u);
    EXPECT_EQ(inWork, 0u);
    EXPECT_FALSE(Exists(0x5100));
    EXPECT_FALSE(Exists(0x5180));
    EXPECT_EQ(Range(0x80005100), std::make_pair(0x80005100u, 0x80005180u));
    EXPECT_EQ(Stream(0x80005180), Content(0x5180));
    EXPECT_EQ(RecordOf(0x5200).baseFileId, 0x5180u);

    ASSERT_TRUE(server.WaitLines("connect"));
    server.Simple("info", 0);
    const uint32_t id = Request({0x5100, 0x5300});
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ(Requested(server, 0x5200, "0x5180"), 1u);
    EXPECT_EQ(server.Count("file 0 0 0x5200 0x5180 "), 1u);   // the delta went out
    EXPECT_EQ(Stream(0x5200), Content(0x5200));
    EXPECT_EQ(Range(0x5100), std::make_pair(0x5100u, 0x5200u));
    EXPECT_EQ(Stream(0x5300), Content(0x5300));
    EXPECT_EQ(Range(0x5300), std::make_pair(0x5300u, 0x5300u));
    EXPECT_FALSE(HasStagingId(AllIds()));
    EXPECT_TRUE(Records().empty());
}

// The new dependency list comes as a delta against the one the archive
// holds: the BaseId it dropped goes with its FileId and staging ids; then
// the purge stages every file whose version the list no longer names
// (never below 8192); the staged version then serves as the delta base of
// the new one.
TEST_F(FcApiTest, ANewListPurgesDroppedFilesAndStagesOutdatedOnesAbove8191)
{
    const std::string oldList = ListHex({{0x31000, 0x3100}, {0x32000, 0x3200}, {0x30001, 0x3000}});
    const std::string newList = ListHex({{0x31000, 0x3100}, {0x30002, 0x3000}, {0x15002, 0x1500}});
    const std::string store = Store(StoreDesc({File(0x20002, FCDEP_BASE_ID_LIST,
                                               R"("hex": ")" + newList + R"(", "old": [{"file": 131073, "hex": ")" +
                                                   oldList + R"("}])"),
                                          File(0x30002, 0x3000, R"("size": 5000, "old": [196609])"),
                                          File(0x15002, 0x1500, R"("size": 800, "old": [86017])"),
                                          File(0x31000, 0x3100, R"("size": 900)")}));
    FileServer server(Config({Info(0x20002)}, store));
    ASSERT_TRUE(server.Ok());
    OpenArchive();
    Put(0x20001, Content(0x20001));
    Link(FCDEP_BASE_ID_LIST, 0x20001);
    const std::vector<uint8_t> dropped(300, 'd');
    for (const auto& [fileId, baseId] :
         std::vector<std::pair<uint32_t, uint32_t>> {{0x31000, 0x3100}, {0x32000, 0x3200}, {0x30001, 0x3000},
                                                      {0x15001, 0x1500}}) {
        Put(fileId, fileId == 0x32000 ? dropped : Content(fileId));
        Link(baseId, fileId);
    }
    Put(0x80032000, dropped);   // the dropped file staged as a delta base
    Link(0x80003200, 0x80032000);
    Start(server);

    // Requesting 0x3100 (present) starts the dependency timer.
    const uint32_t id = Request({0x3100});
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ(Requested(server, 0x20002, "0x20001"), 1u);
    EXPECT_EQ(server.Count("file 0 0 0x20002 0x20001 "), 1u);
    EXPECT_EQ(Range(FCDEP_BASE_ID_LIST), std::make_pair(uint32_t {FCDEP_BASE_ID_LIST}, 0x20002u));
    EXPECT_EQ(ApiState().status & 0x50, 0x50u);
    // Dropped, with every id of it.
    for (const uint32_t gone : {0x3200u, 0x32000u, 0x80003200u, 0x80032000u})
        EXPECT_EQ(Range(gone), std::make_pair(0u, 0u)) << std::hex << gone;
    // Outdated: staged. Below 8192: kept. Current: kept.
    EXPECT_EQ(Range(0x80003000), std::make_pair(0x80003000u, 0x80030001u));
    EXPECT_FALSE(Exists(0x3000));
    EXPECT_EQ(Range(0x1500), std::make_pair(0x1500u, 0x15001u));
    EXPECT_EQ(Range(0x3100), std::make_pair(0x3100u, 0x31000u));

    // The staged version is the delta base of the new one.
    const uint32_t next = Request({0x3000});
    ASSERT_TRUE(WaitDone(next));
    EXPECT_EQ(Requested(server, 0x30002, "0x30001"), 1u);
    EXPECT_EQ(Stream(0x30002), Content(0x30002));
    EXPECT_EQ(Range(0x3000), std::make_pair(0x3000u, 0x30002u));
    EXPECT_FALSE(HasStagingId(AllIds()));
}

// A new list that arrives whole and checked but does not parse (version 1)
// cannot be compared with the old one: the purge is skipped with a log line
// and drops nothing; the list itself is then refused as corrupt.
TEST_F(FcApiTest, ANewListThatDoesNotParseIsNotComparedAndPurgesNothing)
{
    const std::string oldList = ListHex({{0x31000, 0x3100}, {0x32000, 0x3200}});
    const std::string badList = "01000000" + ListHex({{0x31000, 0x3100}}).substr(8);
    const std::string store = Store(StoreDesc({File(0x20002, FCDEP_BASE_ID_LIST,
                                               R"("hex": ")" + badList + R"(", "old": [{"file": 131073, "hex": ")" +
                                                   oldList + R"("}])"),
                                          File(0x31000, 0x3100, R"("size": 900)")}));
    FileServer server(Config({Info(0x20002)}, store));
    ASSERT_TRUE(server.Ok());
    OpenArchive();
    Put(0x20001, Content(0x20001));
    Link(FCDEP_BASE_ID_LIST, 0x20001);
    Put(0x31000, Content(0x31000));
    Link(0x3100, 0x31000);
    Put(0x32000, std::vector<uint8_t>(300, 'd'));
    Link(0x3200, 0x32000);
    Start(server);
    Request({0x3100});
    ASSERT_TRUE(WaitUntil([&] { return m_log.Count("File 0x20002:0x1001 corrupt (2)") >= 1; }));
    EXPECT_EQ(Requested(server, 0x20002, "0x20001"), 1u);
    EXPECT_EQ(m_log.Count("dependency lists not compared (errors 0, 2); nothing purged"), 1);
    // The file only the old list names is still there.
    EXPECT_EQ(Range(0x3200), std::make_pair(0x3200u, 0x32000u));
    EXPECT_EQ(Range(0x3100), std::make_pair(0x3100u, 0x31000u));
}

// A damaged list in the archive is logged, deleted and fetched again.
TEST_F(FcApiTest, ADamagedListInTheArchiveIsLoggedDeletedAndFetchedAgain)
{
    const std::string store =
        Store(StoreDesc({File(0x33000, 0x3300, R"("size": 1200)")}, R"("deplist": 131075)"));   // 0x20003
    FileServer server(Config({Info(0x20003)}, store));
    ASSERT_TRUE(server.Ok());
    OpenArchive();
    Put(0x20003, {'g', 'a', 'r', 'b', 'a', 'g', 'e', '!'});
    Link(FCDEP_BASE_ID_LIST, 0x20003);
    Start(server);
    const uint32_t id = Request({0x3300});
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ(m_log.Count("File 0x20003:0x1001 corrupt (2)"), 1);
    EXPECT_EQ(Requested(server, 0x20003, "0x0"), 1u);
    EXPECT_EQ(Stream(0x20003), Content(0x20003));
    EXPECT_EQ(Stream(0x33000), Content(0x33000));
}

// A list stored under BaseId 4096 has the list's format but is stored as it
// came, not loaded: the list the client runs on stays the one under 4097.
TEST_F(FcApiTest, AListUnderBaseId4096IsStoredButNotLoaded)
{
    const std::string other = ListHex({{0x99999, 0x9999}});
    const std::string store = Store(StoreDesc({File(0x34000, 0x3400, R"("size": 1500)"),
                                          File(0x34001, FCDEP_BASE_ID_LIST_OLD, R"("hex": ")" + other + R"(")")},
                                         R"("deplist": 131076)"));   // 0x20004
    FileServer server(Config({Info(0x20004)}, store));
    ASSERT_TRUE(server.Ok());
    OpenArchive();
    Start(server);
    const uint32_t first = Request({FCDEP_BASE_ID_LIST_OLD});
    ASSERT_TRUE(WaitDone(first));
    EXPECT_EQ(Stream(0x34001), Content(0x34001));
    EXPECT_EQ(Range(FCDEP_BASE_ID_LIST_OLD), std::make_pair(uint32_t {FCDEP_BASE_ID_LIST_OLD}, 0x34001u));
    // Still resolved through the list under 4097, which names 0x3400.
    const uint32_t second = Request({0x3400});
    ASSERT_TRUE(WaitDone(second));
    EXPECT_EQ(Stream(0x34000), Content(0x34000));
    EXPECT_EQ(Progress().notDownloaded, 0u);
    EXPECT_EQ(m_log.Count("corrupt"), 0);
}

// Parked transfers whose trailer does not fit them are damaged, found before
// anything is decompressed: each is logged, deleted and fetched again whole.
TEST_F(FcApiTest, ParkedTransfersWithImpossibleSizesAreDeletedAndFetchedAgain)
{
    struct Case {
        uint32_t fileId;
        uint32_t uncompressed;
        uint32_t transfer;
        const char* log;
    };
    const Case cases[] = {
        {0x61001, 0, 16, "the parked transfer of 0x61001 is damaged (28 bytes)"},          // no content
        {0x61002, 0x3F00001, 16, "the parked transfer of 0x61002 is damaged (28 bytes)"},  // above the largest file
        {0x61003, 100, 200, "the parked transfer of 0x61003 is damaged (28 bytes)"},       // longer than the stream
        {0x61004, 8, 16, "0x61004 arrived with 16 bytes for 8"},                           // transfer above content
    };
    std::vector<std::string> files;
    std::vector<uint32_t> baseIds;
    for (const Case& c : cases) {
        files.push_back(File(c.fileId, 0x6100 | (c.fileId & 0xFF), R"("size": 2000)"));
        baseIds.push_back(0x6100 | (c.fileId & 0xFF));
    }
    const std::string store = Store(StoreDesc(files, R"("deplist": 131073)"));
    FileServer server(Config({Info(0x20001)}, store));
    ASSERT_TRUE(server.Ok());
    OpenArchive();
    for (const Case& c : cases) {
        std::vector<uint8_t> parked(16, 0x5A);
        const uint32_t trailer[3] = {0x12345678, c.uncompressed, c.transfer};
        parked.insert(parked.end(), reinterpret_cast<const uint8_t*>(trailer),
                      reinterpret_cast<const uint8_t*>(trailer) + sizeof trailer);
        Put(c.fileId, parked, FC_ARCHIVE_PARK_STREAM, true);
    }
    Start(server);
    Request(baseIds);
    // Found parked, the files count as settled at once; the timer's runs
    // then find the damage and fetch them again.
    ASSERT_TRUE(WaitUntil([&] {
        Process();
        return std::all_of(std::begin(cases), std::end(cases), [&](const Case& c) { return Exists(c.fileId); });
    }, 30000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_EQ(m_log.Count(c.log), 1);
        EXPECT_EQ(Requested(server, c.fileId, "0x0"), 1u);
        EXPECT_EQ(Stream(c.fileId), Content(c.fileId));
        EXPECT_FALSE(Exists(c.fileId, FC_ARCHIVE_PARK_STREAM));
    }
    EXPECT_EQ(CheckArchive(), "ok\n");
}

// Damaged copies: a bad checksum is requested again in whole (base 0).
TEST_F(FcApiTest, ABadChecksumIsRequestedAgainWhole)
{
    const std::string store = Store(StoreDesc({File(0x50001, 0x5001, R"("size": 7000, "old": [327680])")},
                                         R"("deplist": 131073)"));
    FileServer server(Config({Info(0x20001) + R"(, "faults": {"0x50001": {"kind": "bad_crc", "times": 1}})"}, store));
    ASSERT_TRUE(server.Ok());
    OpenArchive();
    Put(0x50000, Content(0x50000));
    Link(0x5001, 0x50000);
    Start(server);
    const uint32_t id = Request({0x5001});
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ(Requested(server, 0x50001, "0x50000"), 1u);
    EXPECT_EQ(Requested(server, 0x50001, "0x0"), 1u);
    EXPECT_EQ(Stream(0x50001), Content(0x50001));
    EXPECT_EQ(Range(0x5001), std::make_pair(0x5001u, 0x50001u));
    EXPECT_FALSE(HasStagingId(AllIds()));
    EXPECT_EQ(m_log.Count("damaged"), 1);
}

// A server dropped for a second damaged copy, whose address then refuses
// every attempt: the start-up's cause stays the damaged data, not the
// refusals after it (which reach the connection budget first when the
// downloads have not yet given the file up).
TEST_F(FcApiTest, DamagedDataStaysTheFailureCauseWhenTheAttemptsAfterItAreRefused)
{
    const std::string store =
        Store(StoreDesc({File(0x52000, 0x5200, R"("size": 3000, "kind": "random")")}, R"("deplist": 131073)"));
    FileServer server(Config({Info(0x20001) + R"(, "faults": {"0x52000": {"kind": "bad_crc"}})"}, store));
    ASSERT_TRUE(server.Ok());
    UseManualClock();
    Start(server);
    Request({0x5200});
    ASSERT_TRUE(WaitUntil([&] { return m_log.Count("arrived damaged again") == 1; }));
    EXPECT_EQ(FcApiGetFailure(), uint32_t(FC_FAILURE_NONE));
    server.Simple("stop", 0);
    // The retries are spaced 10 s apart on the client's clock.
    ASSERT_TRUE(WaitUntil([&] {
        if (FcSrvGetFailure() == FC_SRV_FAILURE_REFUSED)
            return true;
        Advance(10001);
        return false;
    }));
    EXPECT_EQ(FcApiGetFailure(), uint32_t(FC_FAILURE_BAD_DATA));
}

// Servers that misbehave are dropped and the next serves: a second bad copy
// of a file, a connection closed in the middle of a file (the entries in
// flight return), a file nobody asked for and a copy of a file already
// received.
TEST_F(FcApiTest, ServersSendingBadCopiesClosingMidFileOrUnrequestedFilesAreDroppedAndTheNextServes)
{
    std::vector<std::string> files;
    for (uint32_t i = 0; i < 6; ++i)
        files.push_back(File(0x51000 + i, 0x5100 + i, R"("size": 4000, "kind": "random")"));
    const std::string store = Store(StoreDesc(files, R"("deplist": 131073)"));
    // Instance 1 answers later: instance 0 becomes current first.
    FileServer server(Config({Info(0x20001) + R"(, "faults": {"0x51002": {"kind": "bad_crc"}})",
                              Info(0x20001) + R"(, "latency": 0.1, "faults": {)"
                                              R"("0x51003": {"kind": "drop", "n": 1500, "times": 1},)"
                                              R"("0x51004": {"kind": "unrequested", "n": 333333, "times": 1}})"},
                             store));
    ASSERT_TRUE(server.Ok());
    UseTickingClock();
    Start(server, {1, 2});
    const uint32_t id = Request({0x5100, 0x5101, 0x5102});
    // 0x51002 twice damaged: instance 0 is dropped.
    ASSERT_TRUE(WaitUntil([&] { return m_log.Count("arrived damaged again") == 1; }));
    EXPECT_EQ(Requested(server, 0x51002, "0x0"), 2u);
    server.Simple("stop", 0);
    auto reconnect = [&](int currents) {
        Reconnect(currents);
        EXPECT_EQ(SrvState().currentAddress, Loopback(2));
    };
    reconnect(2);
    ASSERT_TRUE(WaitDone(id));
    size_t fromSecond = 0;
    for (const std::string& line : server.Lines("sent 1 "))
        fromSecond += line.find(" 0x51002") != std::string::npos ? 1 : 0;
    EXPECT_EQ(fromSecond, 1u);
    EXPECT_EQ(Stream(0x51002), Content(0x51002));

    // Instance 1 closes in the middle of 0x51003.
    const uint32_t second = Request({0x5103});
    ASSERT_TRUE(server.WaitLines("drop 1"));
    reconnect(3);
    ASSERT_TRUE(WaitDone(second));
    EXPECT_EQ(Stream(0x51003), Content(0x51003));

    // Instance 1 announces a file nobody asked for in place of 0x51004.
    const uint32_t third = Request({0x5104});
    ASSERT_TRUE(WaitUntil([&] { return m_log.Count("a file nobody asked for") == 1; }));
    reconnect(4);
    ASSERT_TRUE(WaitDone(third));
    EXPECT_EQ(Stream(0x51004), Content(0x51004));

    // A copy of a file already stored.
    server.Reply(R"({"cmd": "send", "inst": 1, "file": "0x51000"})");
    ASSERT_TRUE(WaitUntil([&] { return m_log.Count("a file nobody asked for") == 2; }));
    reconnect(5);
    const uint32_t fourth = Request({0x5105});
    ASSERT_TRUE(WaitDone(fourth));
    EXPECT_EQ(Stream(0x51005), Content(0x51005));
    EXPECT_EQ(Stream(0x51000), Content(0x51000));
}

// A transfer of priority 0 while the threshold is 1 is parked at once and
// stays parked; a client map waiting under the deferral flag on the owning
// context and everything else in work is parked at shutdown; a cancel
// lowers every record to priority 0; after a restart the parked transfers
// are finished from the archive with no request on the wire. A parked
// stream of 12 bytes is damaged: deleted and fetched again.
TEST_F(FcApiTest, ParkedTransfersWaitForTheThresholdSurviveARestartAndAreFinishedWithoutTheServer)
{
    std::string map = "6666797603";   // "ffyv", type 3
    for (int i = 0; i < 600; ++i)
        map += "6d6170";   // "map"
    const std::string store = Store(StoreDesc({File(0x60001, 0x6001, R"("size": 5000)"),
                                          File(0x60002, 0x6002, R"("hex": ")" + map + R"(")"),
                                          File(0x60003, 0x6003, R"("size": 3000)")},
                                         R"("deplist": 131073)"));
    FileServer server(Config({Info(0x20001)}, store));
    ASSERT_TRUE(server.Ok());
    OpenArchive();
    Put(0x60003, std::vector<uint8_t>(12, 0x55), FC_ARCHIVE_PARK_STREAM, true);
    Start(server);
    Inside([] { FcApiSetMode(FC_MODE_DEFER | 1); });
    const uint32_t background = Request({0x6001}, 0);
    const uint32_t maps = Request({0x6002}, 2);

    // Parked at once, and a run of the timer's list leaves it.
    ASSERT_TRUE(WaitUntil([] { return RecordOf(0x60001).parked == 1; }));
    EXPECT_EQ(RecordOf(0x60001).hasData, 0u);
    EXPECT_EQ(FcArchiveRun(FC_ARCHIVE_LIST_TIMER, 0), uint32_t {FC_ARCHIVE_IDLE});
    EXPECT_EQ(RecordOf(0x60001).parked, 1u);
    // The map is handed to the owning context, which defers it.
    ASSERT_TRUE(WaitUntil([] { return RecordOf(0x60002).list == FC_ARCHIVE_LIST_OWNER; }));
    EXPECT_EQ(RecordOf(0x60002).kindFlags, 3u);
    EXPECT_EQ(Process(), 0u);
    EXPECT_EQ(RecordOf(0x60002).hasData, 1u);
    EXPECT_EQ(UnpackFakeCount("map"), 0u);
    EXPECT_EQ(RecordOf(0x60002).priority, 2u);
    Inside([&] { FcApiCancel(maps); });
    EXPECT_EQ(RecordOf(0x60002).priority, 0u);
    EXPECT_NE(Status(background), FC_STATUS_DONE);
    const size_t requested = server.Count("request ");
    Shutdown();
    CloseArchive();

    // The parked transfer as the checker reads it: the transfer, zeros to a
    // multiple of 4, {checksum, uncompressed size, transfer size}.
    const std::vector<uint8_t> transfer = ReadBytes(m_dir.Path() / "store" / "xfer" / "00060001.cmp");
    std::vector<uint8_t> parked = transfer;
    parked.resize((transfer.size() + 3) & ~size_t {3}, 0);
    const uint32_t id = 0x60001;
    const std::vector<uint8_t> content = Content(0x60001);
    const uint32_t trailer[3] = {CrcCompute(CrcCompute(0, content.data(), 5000), &id, 4), 5000,
                                 static_cast<uint32_t>(transfer.size())};
    parked.insert(parked.end(), reinterpret_cast<const uint8_t*>(trailer), reinterpret_cast<const uint8_t*>(trailer) + 12);
    uint32_t uncompressed = 7;
    EXPECT_EQ(DumpStream(0x60001, FC_ARCHIVE_PARK_STREAM, &uncompressed), HexOf(parked));
    EXPECT_EQ(uncompressed, 0u);   // stored plain
    EXPECT_LT(transfer.size(), 5000u);
    // The map was decompressed before it was parked: its transfer size is 0.
    const std::string mapParked = DumpStream(0x60002, FC_ARCHIVE_PARK_STREAM);
    ASSERT_GE(mapParked.size(), 24u);
    EXPECT_EQ(mapParked.substr(0, map.size()), map);
    EXPECT_EQ(mapParked.substr(mapParked.size() - 8), "00000000");
    EXPECT_EQ(CheckArchive(), "ok\n");

    OpenArchive();
    Start(server);
    const uint32_t again = Request({0x6001, 0x6002, 0x6003});
    ASSERT_TRUE(WaitUntil([&] {
        Process();
        return Status(again) == FC_STATUS_DONE;
    }, 30000));
    EXPECT_EQ(Stream(0x60001), Content(0x60001));
    EXPECT_EQ(Stream(0x60002), Content(0x60002));
    EXPECT_EQ(Stream(0x60003), Content(0x60003));
    EXPECT_FALSE(Exists(0x60001, FC_ARCHIVE_PARK_STREAM));
    EXPECT_FALSE(Exists(0x60002, FC_ARCHIVE_PARK_STREAM));
    // Only the damaged one went to the server again.
    EXPECT_EQ(server.Count("request ") - requested, 1u);
    EXPECT_EQ(Requested(server, 0x60003, "0x0"), 1u);
    EXPECT_EQ(m_log.Count("the parked transfer of 0x60003 is damaged (12 bytes)"), 1);
    // The map was unpacked on the owning context (this thread).
    ASSERT_EQ(UnpackFakeCount("map"), 1u);
    EXPECT_EQ(UnpackFakeCalls()[0].fileId, 0x60002u);
    EXPECT_EQ(UnpackFakeCalls()[0].thread, UnpackFakeThisThread());
    const FcProgress progress = Progress();
    EXPECT_EQ(progress.created, 3u);
    EXPECT_EQ(progress.notDownloaded, 3u);   // each found parked
}

} // namespace
