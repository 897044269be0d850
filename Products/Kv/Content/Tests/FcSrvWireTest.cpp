// The file-server connection on the wire, against the Python file server:
// the preamble and hello, the server information (root FileId at offset 28,
// else 12, never 0), every message that breaks the protocol dropping the
// server, the accepted types, the reassembly of a large message over several
// notifications, the flow-control window following the round-trip time (on
// the manual clock), acknowledgements and request batches.
#include "Products/Kv/Content/FcSrv.h"

#include "Base/rtl/Crc.h"
#include "Products/Kv/Content/Tests/FcSrvTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace content;

TEST_F(FcSrvTest, SendsThePreambleAndHelloAndTakesTheRootFileIdFromTheServerInformation)
{
    struct Case {
        const char* info;
        FakeInfo expected;   // root 0: the information is refused
    };
    const std::vector<Case> cases = {
        {R"({"root": 4102, "deplist": 12345, "third": 7})", {4102, 12345, 7}},
        {R"({"root": 0, "root12": 4660, "deplist": 9})", {4660, 9, 0}},
        {R"({"root": 77, "root12": 4660})", {77, 0, 0}},
        {R"({"root": 0, "root12": 0, "deplist": 9})", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        FcApiFakeReset();
        m_log.Clear();
        FileServer server(Config({std::string(R"("info": )") + c.info}));
        ASSERT_TRUE(server.Ok());
        UseServer(server);
        FcSrvStart(0);
        if (c.expected.root != 0) {
            ASSERT_TRUE(WaitCurrent(1));
            const FakeInfo info = FcApiFakeLastInfo();
            EXPECT_EQ(info.root, c.expected.root);
            EXPECT_EQ(info.depList, c.expected.depList);
            EXPECT_EQ(info.third, c.expected.third);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return m_log.Count("no root FileId") == 1; }));
            EXPECT_EQ(FcApiFakeInfoCount(), 0u);
        }
        // The first write: the preamble, then the hello.
        const std::vector<std::string> connection = server.Lines("preamble 0 0 ");
        EXPECT_EQ(connection, (std::vector<std::string> {"preamble 0 0 0100000000"}));
        const std::vector<std::string> messages = server.Lines("msg 0 0 ");
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], "msg 0 0 241 0 16 f1001000010000000000000000000000");
        // With the bulk selector the starting window is the one sent already.
        EXPECT_EQ(server.Count("window"), 0u);
        Stop();
    }
}

// Each message breaks the protocol: the server is dropped (the fetch client
// is told zeros), and after the retry spacing the client connects again.
TEST_F(FcSrvTest, MessagesThatBreakTheProtocolDropTheServer)
{
    struct Case {
        const char* what;
        std::vector<std::string> messages;   // fields of the "message" command, sent in order
    };
    const std::vector<Case> cases = {
        {"sequence byte + 2", {R"("type": 1, "body": "00000000", "seq": 2)"}},
        {"size 3", {R"("type": 1, "body": "00000000", "size": 3)"}},
        {"size 32773", {R"("type": 1, "body": "00000000", "size": 32773)"}},
        {"type 0", {R"("type": 0, "body": "00000000")"}},
        {"type 3", {R"("type": 3, "body": "0100000000000000")"}},
        {"type 4", {R"("type": 4, "body": "00000000")"}},
        {"type 7", {R"("type": 7, "body": "00000000")"}},
        {"type 12", {R"("type": 12, "body": "00000000")"}},
        {"type 16", {R"("type": 16, "body": "0400000000400000")"}},
        {"type 1 below its minimum", {R"("type": 1, "body": "000000")"}},
        {"short server information", {R"("type": 2, "body": ")" + std::string(54, '0') + "\""}},
        {"type 5 during a transfer",
         {R"("type": 5, "body": "990000000a0000000a00000000000000")",
          R"("type": 5, "body": "980000000a0000000a00000000000000")"}},
        {"type 6 past the transfer size",
         {R"("type": 5, "body": "99000000040000000400000000000000")",
          R"("type": 6, "body": "0102030405")"}},
        {"type 6 without a transfer", {R"("type": 6, "body": "0102")"}},
        {"a file header naming FileId 0", {R"("type": 5, "body": "000000000a0000000a00000000000000")"}},
        {"a transfer size of 0", {R"("type": 5, "body": "990000000a0000000000000000000000")"}},
        {"an uncompressed size above 0x3F00000", {R"("type": 5, "body": "990000000100f0030a00000000000000")"}},
        {"a short flush reply", {R"("type": 15, "body": "000000")"}},
    };
    UseManualClock();
    FileServer server(Config({R"("info": {"root": 4102})"}));
    ASSERT_TRUE(server.Ok());
    UseServer(server);
    FcSrvStart(0);
    size_t infos = 1;
    size_t connections = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WaitCurrent(infos));
        ASSERT_TRUE(server.WaitLines("info 0", connections));
        for (const std::string& fields : c.messages)
            server.SendMessage(0, fields);
        ASSERT_TRUE(WaitLostAndClosed(infos + 1));
        EXPECT_TRUE(server.WaitLines("eof 0", connections));
        // The client has seen its connection close too: the close notes the
        // loss's time, from which the retry spacing counts.
        ASSERT_TRUE(WaitUntil([] {
            const std::vector<FcSrvTestServer> servers = SrvServers();
            return std::all_of(servers.begin(), servers.end(),
                               [](const FcSrvTestServer& s) { return s.connected == 0 && s.attempt == 0; });
        }));
        EXPECT_EQ(FcApiFakeFileCount(), 0u);
        infos += 2;
        ++connections;
        // The lost server is tried again once its last attempt is 10 s old.
        Advance(9000);
        EXPECT_NE(FcSrvGetStatus(), FC_SRV_STATUS_CURRENT);
        Advance(1001);
    }
    ASSERT_TRUE(WaitCurrent(infos));
    EXPECT_EQ(server.Count("connect 0"), cases.size() + 1);
}

TEST_F(FcSrvTest, AcceptsTypes1And9AndReassemblesALargeMessageAcrossNotifications)
{
    FileServer server(Config({R"("info": {"root": 4102})"}));
    ASSERT_TRUE(server.Ok());
    UseServer(server);
    FcSrvStart(0);
    ASSERT_TRUE(WaitCurrent(1));
    server.SendMessage(0, R"("type": 1, "body": "00000000")");
    server.SendMessage(0, R"("type": 9, "body": "")");
    server.SendMessage(0, R"("type": 1, "body": "0000000000000000")");   // above the minimum size

    // A flush reply of 1461 bytes in three parts: each part reaches the
    // client in a notification of its own before the next is sent.
    const std::string body = "44332211" + std::string(2 * (1461 - 8), '0');
    const std::string message = server.BuildMessage(0, R"("type": 15, "body": ")" + body + "\"");
    ASSERT_EQ(message.size(), 2u * 1461);
    server.SendRaw(0, message.substr(0, 2 * 500));
    ASSERT_TRUE(WaitUntil([] { return SrvState().reassembled == 500; }));
    server.SendRaw(0, message.substr(2 * 500, 2 * 500));
    ASSERT_TRUE(WaitUntil([] { return SrvState().reassembled == 1000; }));
    EXPECT_EQ(FcApiFakeFlushCount(), 0u);
    server.SendRaw(0, message.substr(2 * 1000));
    ASSERT_TRUE(WaitUntil([] { return FcApiFakeFlushCount() == 1; }));
    EXPECT_EQ(FcApiFake().flushes[0], 0x11223344u);
    EXPECT_EQ(SrvState().reassembled, 0u);

    // A small flush reply after them: everything was taken in order, and the
    // server is still the current one.
    server.SendMessage(0, R"("type": 15, "body": "05000000")");
    ASSERT_TRUE(WaitUntil([] { return FcApiFakeFlushCount() == 2; }));
    EXPECT_EQ(FcApiFake().flushes[1], 5u);
    EXPECT_EQ(FcApiFakeInfoCount(), 1u);
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_CURRENT);
    EXPECT_EQ(m_log.Count("refused"), 0);
}

// The flow-control fixture: one server that keeps every sequence echo until
// released, on the manual clock, so each round trip takes exactly the time
// the test lets pass.
class FcSrvFlowTest : public FcSrvTest {
protected:
    void Begin(uint32_t selector)
    {
        UseManualClock();
        m_server = std::make_unique<FileServer>(Config({R"("info": {"root": 4102}, "hold_echo": true)"}));
        ASSERT_TRUE(m_server->Ok());
        UseServer(*m_server);
        FcSrvSetWindowSelector(selector);
        FcSrvStart(0);
        ASSERT_TRUE(WaitCurrent(1));
    }
    void TearDown() override
    {
        FcSrvSetWindowSelector(0);
        FcSrvTest::TearDown();
    }
    // One round trip of rtt ms: a request batch advances the sequence, the
    // server holds the echo while the clock moves, then lets it go.
    void RoundTrip(uint32_t rtt)
    {
        const size_t held = m_server->Count("held");
        const FcSrvRequest request = {0x7777, 0};
        FcSrvSendRequests(1, &request);
        ASSERT_TRUE(m_server->WaitLines("held", held + 1));
        Advance(rtt);
        m_server->Simple("release", 0);
        ASSERT_TRUE(WaitUntil([] {
            const FcSrvTestState s = SrvState();
            return s.sendSeq == s.recvSeq;
        }));
    }
    std::vector<std::string> Windows() { return m_server->Lines("window"); }

    std::unique_ptr<FileServer> m_server;
};

TEST_F(FcSrvFlowTest, FastRoundTripsDoubleTheWindowOnceAndSlowOnesHalveIt)
{
    Begin(0);
    for (int i = 0; i < 3; ++i)
        RoundTrip(10000);
    EXPECT_EQ(SrvState().windows[0], 16384u);
    EXPECT_TRUE(Windows().empty());
    RoundTrip(9000);
    EXPECT_EQ(SrvState().windows[0], 32768u);
    ASSERT_TRUE(m_server->WaitLines("window", 1));
    EXPECT_EQ(Windows(), (std::vector<std::string> {"window 0 0 32768"}));
    // A fifth series leaves it at the largest window, with no message.
    for (int i = 0; i < 4; ++i)
        RoundTrip(100);
    EXPECT_EQ(SrvState().windows[0], 32768u);

    // A round trip between the threshold and twice it resets the counts.
    for (int i = 0; i < 3; ++i)
        RoundTrip(20000);
    RoundTrip(15000);
    for (int i = 0; i < 3; ++i)
        RoundTrip(25000);
    EXPECT_EQ(SrvState().windows[0], 32768u);
    // So does a fast one in a slow series.
    RoundTrip(10);
    EXPECT_EQ(SrvState().fastCount, 0u);
    EXPECT_EQ(SrvState().slowCount, 0u);
    for (int i = 0; i < 4; ++i)
        RoundTrip(20000);
    EXPECT_EQ(SrvState().windows[0], 16384u);
    ASSERT_TRUE(m_server->WaitLines("window", 2));
    EXPECT_EQ(Windows().back(), "window 0 0 16384");
    EXPECT_EQ(SrvState().windows[1], 512u);   // the other selector's window is untouched
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_CURRENT);
}

TEST_F(FcSrvFlowTest, TheInteractiveSelectorStartsAt512UsesA500MsThresholdAndNeverGoesBelow512)
{
    Begin(1);
    ASSERT_TRUE(m_server->WaitLines("window", 1));
    EXPECT_EQ(Windows(), (std::vector<std::string> {"window 0 0 512"}));
    for (int i = 0; i < 4; ++i)
        RoundTrip(1000);
    EXPECT_EQ(SrvState().windows[1], 512u);
    EXPECT_EQ(Windows().size(), 1u);
    // The first fast round trip after the slow series only resets the counts.
    RoundTrip(500);
    EXPECT_EQ(SrvState().slowCount, 0u);
    for (int i = 0; i < 4; ++i)
        RoundTrip(500);
    EXPECT_EQ(SrvState().windows[1], 1024u);
    ASSERT_TRUE(m_server->WaitLines("window", 2));
    EXPECT_EQ(Windows().back(), "window 0 0 1024");
    // Back to the bulk selector: its window goes out.
    FcSrvSetWindowSelector(0);
    ASSERT_TRUE(m_server->WaitLines("window", 3));
    EXPECT_EQ(Windows().back(), "window 0 0 16384");
}

// The server's files against the client's acknowledgements.
class FcSrvAckTest : public FcSrvTest {
protected:
    void Begin(const std::string& instance)
    {
        m_store = BuildStore(m_dir.Path(), R"({"files": [)"
                                           R"({"file": 4096001, "base": 8193, "size": 1000, "kind": "random"},)"
                                           R"({"file": 4096002, "base": 8194, "size": 40000, "kind": "random"}]})");
        ASSERT_FALSE(m_store.empty());
        m_server = std::make_unique<FileServer>(Config({instance}, m_store));
        ASSERT_TRUE(m_server->Ok());
        UseServer(*m_server);
        FcSrvStart(0);
        ASSERT_TRUE(WaitCurrent(1));
    }
    void Request(uint32_t fileId)
    {
        const FcSrvRequest request = {fileId, 0};
        FcSrvSendRequests(1, &request);
    }
    // The client's messages (type, size, then the body's first word) in transcript order.
    std::vector<std::string> ClientMessages()
    {
        std::vector<std::string> out;
        for (const std::string& line : m_server->Lines("msg 0 0 ")) {
            std::istringstream words(line.substr(8));
            std::string seq, type, size, hex;
            words >> seq >> type >> size >> hex;
            out.push_back(type + " " + size + " " + hex.substr(8, 8));
        }
        return out;
    }

    TempDir m_dir;
    std::string m_store;
    std::unique_ptr<FileServer> m_server;
};

TEST_F(FcSrvAckTest, AFileCompletedWhileIdleIsAcknowledgedAtOnce)
{
    Begin(R"("info": {"root": 4102})");
    Request(4096001);
    ASSERT_TRUE(m_server->WaitLines("ack 0 0 1000"));
    ASSERT_EQ(FcApiFakeFileCount(), 1u);
    EXPECT_EQ(FcApiFake().files[0].transferSize, 1000u);
    EXPECT_EQ(SrvState().unacked, 0u);
    FcSrvProgress progress;
    FcSrvGetProgress(&progress);
    EXPECT_EQ(progress.total, 1000u);
    EXPECT_EQ(progress.transferSize, 0u);
}

TEST_F(FcSrvAckTest, WhileBusyAcknowledgementsWaitForTheWindowOrTheNextBatch)
{
    // 8192-byte data messages: the client acknowledges each 16384 bytes.
    Begin(R"("info": {"root": 4102}, "chunk": 8192)");
    FcSrvSetBusy(1);
    Request(4096002);
    ASSERT_TRUE(WaitUntil([] { return FcApiFakeFileCount() == 1; }));
    ASSERT_TRUE(m_server->WaitLines("ack 0 0", 2));
    EXPECT_EQ(m_server->Lines("ack 0 0"), (std::vector<std::string> {"ack 0 0 16384", "ack 0 0 16384"}));
    EXPECT_EQ(SrvState().unacked, 40000u - 32768u);

    // The next batch carries the acknowledgement first, in one write, both
    // with the advanced sequence number.
    Request(4096001);
    ASSERT_TRUE(m_server->WaitLines("ack 0 0", 3));
    EXPECT_EQ(m_server->Lines("ack 0 0").back(), "ack 0 0 7232");
    ASSERT_TRUE(WaitUntil([] { return FcApiFakeFileCount() == 2; }));
    EXPECT_EQ(SrvState().unacked, 1000u);
    const FcSrvRequest batch[3] = {{0x4444, 0}, {0x5555, 0x4444}, {0x6666, 0}};
    FcSrvSendRequests(3, batch);
    ASSERT_TRUE(m_server->WaitLines("request 0 0", 5));
    const std::vector<std::string> messages = ClientMessages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "7 8 e8030000");   // 1000 bytes
    EXPECT_EQ(messages.back().substr(0, 5), "3 28 ");
    EXPECT_EQ(SrvState().unacked, 0u);
    const std::vector<std::string> lines = m_server->Transcript();
    std::vector<std::string> client;
    for (const std::string& line : lines)
        if (line.compare(0, 8, "msg 0 0 ") == 0)
            client.push_back(line.substr(8, 3));
    EXPECT_EQ(client[client.size() - 1], client[client.size() - 2]);   // one sequence number
    EXPECT_EQ(m_server->Lines("request 0 0").back(), "request 0 0 0x6666 0x0");

    // A flush is answered with the last file the server sent.
    FcSrvSendFlush();
    ASSERT_TRUE(WaitUntil([] { return FcApiFakeFlushCount() == 1; }));
    EXPECT_EQ(FcApiFake().flushes[0], 4096001u);
}

} // namespace

namespace {

// The file server's fault script against the connection: the faults that
// break the protocol drop the server; the others deliver a damaged file,
// which only the storing side can tell.
TEST_F(FcSrvTest, TheFileServersFaultsEitherDropTheServerOrDeliverADamagedFile)
{
    TempDir dir;
    std::string desc = R"({"files": [)";
    for (uint32_t i = 0; i < 10; ++i)
        desc += (i != 0 ? ", " : "") + std::string(R"({"file": )") + std::to_string(0x70000 + i) + R"(, "base": )" +
                std::to_string(0x7000 + i) + R"(, "size": 5000, "kind": "random"})";
    const std::string store = BuildStore(dir.Path(), desc + "]}");
    ASSERT_FALSE(store.empty());
    FileServer server(Config({R"("info": {"root": 4102}, "chunk": 1000, "faults": {)"
                              R"("0x70000": {"kind": "drop", "n": 2000},)"
                              R"("0x70001": {"kind": "second_header", "n": 2000},)"
                              R"("0x70002": {"kind": "bad_seq"},)"
                              R"("0x70003": {"kind": "size_32773"},)"
                              R"("0x70004": {"kind": "unrequested", "n": 458761},)"
                              R"("0x70005": {"kind": "silence"},)"
                              R"("0x70006": {"kind": "truncate", "n": 1000},)"
                              R"("0x70007": {"kind": "corrupt", "n": 10},)"
                              R"("0x70008": {"kind": "bad_crc"})"
                              "}"},
                             store));
    ASSERT_TRUE(server.Ok());
    UseServer(server);
    UseManualClock();
    FcSrvStart(0);
    size_t infos = 1;
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitCurrent(infos));
        FcApiFake().accept = i == 4 ? 0 : 1;   // 0x70009 in place of 0x70004: nobody asked for it
        FcSrvSetBusy(1);
        const FcSrvRequest request = {0x70000 + i, 0};
        FcSrvSendRequests(1, &request);
        if (i == 5) {
            ASSERT_TRUE(server.WaitLines("request 0 " + std::to_string(i) + " 0x70005"));
            Advance(30300);
        }
        ASSERT_TRUE(WaitLostAndClosed(infos + 1));
        infos += 2;
        FcSrvSetBusy(0);
        Advance(10001);
    }
    ASSERT_TRUE(WaitCurrent(infos));
    EXPECT_EQ(FcApiFakeFileCount(), 1u);   // the unrequested one, refused
    EXPECT_EQ(FcApiFake().files[0].fileId, 0x70009u);
    FcApiFake().accept = 1;

    auto original = [&](uint32_t id) {
        char name[32];
        std::snprintf(name, sizeof name, "content/%08x.bin", id);
        return ReadBytes(dir.Path() / name);
    };
    const FcSrvRequest damaged[3] = {{0x70006, 0}, {0x70007, 0}, {0x70008, 0}};
    FcSrvSendRequests(3, damaged);
    ASSERT_TRUE(WaitUntil([] { return FcApiFakeFileCount() == 4; }));
    const std::vector<FakeFile> files(FcApiFake().files.begin() + 1, FcApiFake().files.end());
    EXPECT_EQ(files[0].transferSize, 1000u);
    EXPECT_EQ(files[0].uncompressedSize, 5000u);
    std::vector<uint8_t> expected = original(0x70007);
    expected[10] ^= 0xFF;
    EXPECT_EQ(files[1].data, expected);
    const std::vector<uint8_t> good = original(0x70008);
    const uint32_t id = 0x70008;
    EXPECT_EQ(files[2].data, good);
    EXPECT_EQ(files[2].checksum, CrcCompute(CrcCompute(0, good.data(), 5000), &id, 4) ^ 1u);
    EXPECT_EQ(FcSrvGetStatus(), FC_SRV_STATUS_CURRENT);
}

} // namespace
