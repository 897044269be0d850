// End to end on the real clock: three file servers in three groups answer
// after 20, 120 and 400 ms; the client settles on the fastest, fetches game
// files from it (a fake fetch client asks for them), and when that server
// stops, reports the loss and moves to the 120-ms one, which serves the
// rest. Every file is checked against the fixture: decompressed, its CRC
// continued over its FileId equals the checksum the server computed with
// python's zlib, and the content is the fixture's.
#include "Products/Kv/Content/FcSrv.h"

#include "Base/compress/CmpApi.h"
#include "Base/rtl/Crc.h"
#include "Products/Kv/Content/Tests/FcSrvTestFixture.h"
#include "TestSupport/KvWait.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace content;

constexpr uint32_t kFiles = 40;
constexpr uint32_t kFirstFileId = 0x50000;

uint32_t SizeOf(uint32_t i)
{
    return 1000 + (i * 16411u) % 64537u;   // 1000 to 65536 bytes
}

// A small fetch client: asks the current server for every file not received
// yet (up to `allowed` of them), in batches of up to 16 with at most 32 in
// flight, and forgets what was in flight when the server is lost.
class Fetcher {
public:
    void Allow(uint32_t allowed)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_allowed = allowed;
        }
        Send();
    }
    void OnInfo(const FakeInfo& info)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_current = info.root != 0;
            m_inFlight.clear();
        }
        Send();
    }
    void OnFile(const FakeFile& file)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_inFlight.erase(file.fileId);
            m_received.insert(file.fileId);
        }
        Send();
    }

private:
    void Send()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        while (m_current && m_inFlight.size() < 32) {
            std::vector<FcSrvRequest> batch;
            for (uint32_t i = 0; i < m_allowed && batch.size() < 16 && m_inFlight.size() < 32; ++i) {
                const uint32_t id = kFirstFileId + i;
                if (m_received.count(id) == 0 && m_inFlight.insert(id).second)
                    batch.push_back({id, 0});
            }
            if (batch.empty())
                break;
            FcSrvSetBusy(1);
            FcSrvSendRequests(static_cast<uint32_t>(batch.size()), batch.data());
        }
        FcSrvSetBusy(m_inFlight.empty() ? 0 : 1);
    }

    std::mutex m_lock;
    bool m_current = false;
    uint32_t m_allowed = 0;
    std::set<uint32_t> m_inFlight;
    std::set<uint32_t> m_received;
};

TEST_F(FcSrvTest, TheFastestOfThreeServersServesUntilItStopsThenTheNextServesTheRest)
{
    TempDir dir;
    std::string desc = R"({"seed": 3, "files": [)";
    for (uint32_t i = 0; i < kFiles; ++i) {
        desc += (i != 0 ? ", " : "") + std::string(R"({"file": )") + std::to_string(kFirstFileId + i) +
                R"(, "base": )" + std::to_string(0x3000 + i) + R"(, "size": )" + std::to_string(SizeOf(i)) +
                R"(, "kind": ")" + (i % 3 == 0 ? "random" : "text") + R"("})";
    }
    const std::string store = BuildStore(dir.Path(), desc + "]}");
    ASSERT_FALSE(store.empty());

    FileServer server(Config({R"("latency": 0.02, "info": {"root": 101})", R"("latency": 0.12, "info": {"root": 202})",
                              R"("latency": 0.4, "info": {"root": 303})"},
                             store));
    ASSERT_TRUE(server.Ok());
    UseServer(server, {1, 2, 3});
    Fetcher fetcher;
    // The connection stops (and the hooks go) before the fetcher does.
    struct StopFirst {
        FcSrvTest* test;
        ~StopFirst()
        {
            test->Stop();
            FcApiFakeReset();
        }
    } stopFirst {this};
    FcApiFake().onInfo = [&](const FakeInfo& info) { fetcher.OnInfo(info); };
    FcApiFake().onFile = [&](const FakeFile& file) { fetcher.OnFile(file); };
    fetcher.Allow(24);
    FcSrvStart(0);

    ASSERT_TRUE(WaitUntil([] { return SrvState().currentAddress == Loopback(1); }));
    ASSERT_TRUE(WaitUntil([] { return FcApiFakeFileCount() >= 20; }, kvtest::kWaitMs));
    server.Simple("stop", 0);
    fetcher.Allow(kFiles);
    // The loss, then the 120-ms server after the retry spacing.
    ASSERT_TRUE(WaitUntil([] { return SrvState().currentAddress == Loopback(2); }, kvtest::kWaitMs));
    ASSERT_TRUE(WaitUntil([] { return FcApiFakeFileCount() >= kFiles; }, kvtest::kWaitMs));

    const std::vector<FakeInfo> infos = FcApiFakeInfos();
    ASSERT_GE(infos.size(), 3u);
    EXPECT_EQ(infos[0].root, 101u);
    for (size_t i = 1; i + 1 < infos.size(); ++i)
        EXPECT_EQ(infos[i].root, 0u) << i;   // the loss (and nothing else in between)
    EXPECT_EQ(infos.back().root, 202u);
    EXPECT_EQ(server.Count("sent 2 "), 0u);
    EXPECT_EQ(server.Count("sent 0 ") + server.Count("sent 1 "), static_cast<size_t>(kFiles));
    EXPECT_GE(server.Count("sent 1 "), static_cast<size_t>(kFiles - 24));

    std::map<uint32_t, int> seen;
    size_t large = 0;
    FcSrvProgress progress;
    FcSrvGetProgress(&progress);
    uint64_t total = 0;
    for (const FakeFile& file : FcApiFake().files) {
        SCOPED_TRACE(file.fileId);
        ASSERT_GE(file.fileId, kFirstFileId);
        ASSERT_LT(file.fileId, kFirstFileId + kFiles);
        ++seen[file.fileId];
        total += file.transferSize;
        large += file.transferSize > 1460 ? 1 : 0;
        EXPECT_EQ(file.uncompressedSize, SizeOf(file.fileId - kFirstFileId));
        std::vector<uint8_t> content(file.uncompressedSize);
        ASSERT_TRUE(CmpDecompress(content.data(), file.uncompressedSize, file.data.data(), file.transferSize, nullptr, 0));
        const uint32_t id = file.fileId;
        EXPECT_EQ(CrcCompute(CrcCompute(0, content.data(), file.uncompressedSize), &id, 4), file.checksum);
        char name[32];
        std::snprintf(name, sizeof name, "content/%08x.bin", file.fileId);
        EXPECT_EQ(content, ReadBytes(dir.Path() / name));
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kFiles));
    for (const auto& [id, count] : seen)
        EXPECT_EQ(count, 1) << id;
    EXPECT_GE(large, static_cast<size_t>(kFiles / 2));
    EXPECT_GE(progress.total, total);
}

} // namespace
