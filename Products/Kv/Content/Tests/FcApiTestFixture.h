// The fixture of the fetch client's tests: the real fetch client, storing
// side and connection against the scripted file server, a fresh archive in
// a temporary folder, an owning event context stepped by hand on the test
// thread (its live queue is read for the completion signals), and recording
// fakes of the other areas' unpackers. The archive is read back through the
// archive entry points while the client runs, and through the independent
// checker (ExeArchiveCheck.py) and kvarc once it is closed.
#pragma once

#include "Base/platform/ExeFile.h"
#include "Base/platform/ExeFileInternal.h"
#include "Products/Kv/Content/FcApi.h"
#include "Products/Kv/Content/FcArchive.h"
#include "Products/Kv/Content/Tests/FcSrvTestFixture.h"
#include "Products/Kv/Content/Tests/UnpackFake.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/EvtQueue.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace content {

inline std::string HexOf(const std::vector<uint8_t>& bytes)
{
    return gcnet::Hex(bytes.data(), bytes.size());
}

inline std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

class FcApiTest : public FcSrvTest {
protected:
    void SetUp() override
    {
        FcSrvTest::SetUp();
        FcSrvSetClient(nullptr);
        UnpackFakeReset();
        // A failed check shows its report in the test's output.
        EdSetCrashDialogHook(KvReportOnStderr);
    }
    void TearDown() override
    {
        Shutdown();
        CloseArchive();
        UnpackFakeReset();
        FcSrvTest::TearDown();
        EdSetCrashDialogHook(nullptr);
    }

    // ---- The archive --------------------------------------------------------------------------------

    std::string ArchivePath() const { return (m_dir.Path() / "Kv.dat").string(); }

    void OpenArchive()
    {
        uint32_t error = 0;
        m_archive = ExeFileOpenArchive((m_dir.Path() / "Kv.dat").u16string().c_str(), EXE_FILE_OPEN_WRITE, &error,
                                       nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        UnpackFake().archive = m_archive;
    }
    // Closes the archive and waits until its last commit is on disk.
    void CloseArchive()
    {
        UnpackFake().archive = nullptr;
        if (m_archive == nullptr)
            return;
        ExeFileCloseArchive(m_archive);
        m_archive = nullptr;
        EXPECT_TRUE(WaitUntil([] {
            ExeFileGuard guard;
            return ExeFileTableEmpty();
        }));
    }

    void Put(uint32_t id, const std::vector<uint8_t>& bytes, uint8_t stream = 0, bool raw = false)
    {
        uint32_t token = 0;
        ExeFileWriteStream(m_archive, id, stream, bytes.data(), static_cast<uint32_t>(bytes.size()),
                           raw ? uint32_t {EXE_FILE_STORE_RAW} : 0u, &token);
        ExeFileCloseStream(m_archive, id, stream, &token);
    }
    void Link(uint32_t newId, uint32_t id) { ASSERT_TRUE(ExeFileLinkId(m_archive, newId, id)); }
    bool Exists(uint32_t id, uint8_t stream = 0) { return ExeFileStreamExists(m_archive, id, stream); }
    // The decoded stream, empty when absent.
    std::vector<uint8_t> Stream(uint32_t id, uint8_t stream = 0)
    {
        uint32_t token = 0;
        if (ExeFileOpenStream(m_archive, id, stream, EXE_FILE_STREAM_LOAD, &token) == 0)
            return {};
        uint32_t size = 0;
        const auto* data = static_cast<const uint8_t*>(ExeFileGetStreamData(m_archive, id, stream, &size));
        std::vector<uint8_t> bytes(data, data + size);
        ExeFileUnpin(data);
        ExeFileCloseStream(m_archive, id, stream, &token);
        return bytes;
    }
    // {smallest, largest} id of the file named id; {0, 0} when absent.
    std::pair<uint32_t, uint32_t> Range(uint32_t id)
    {
        uint32_t lo = 0, hi = 0;
        ExeFileGetIdRange(m_archive, id, &lo, &hi);
        return {lo, hi};
    }
    // Every id of the archive's files (smallest and largest of each).
    std::vector<uint32_t> AllIds()
    {
        TArray<ExeArchiveListRecord> list;
        ExeFileListArchive(m_archive, &list);
        std::vector<uint32_t> ids;
        for (const ExeArchiveListRecord& r : list) {
            ids.push_back(r.smallestId);
            ids.push_back(r.largestId);
        }
        return ids;
    }

    // The closed archive's check by the independent checker: "ok" or its faults.
    std::string CheckArchive()
    {
        const std::string out = (m_dir.Path() / "check.out").string();
        const std::string command = "python3 " + Quote(KV_SOURCE_DIR "/Base/platform/Tests/ExeArchiveCheck.py") + " " +
                                    Quote(ArchivePath()) + " > " + Quote(out) + " 2>&1";
        KvRunCommand(command);
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The payload (hex) of a stream of the closed archive as the checker's
    // dump shows it ("" when absent), and its uncompressed size (0 for a
    // stream stored plain).
    std::string DumpStream(uint32_t id, uint8_t stream, uint32_t* uncompressed = nullptr)
    {
        const std::string out = (m_dir.Path() / "dump.out").string();
        const std::string script =
            "import json, subprocess, sys\n"
            "d = json.loads(subprocess.run([sys.executable, sys.argv[1], '--dump', sys.argv[2]], capture_output=True,"
            " text=True).stdout)\n"
            "for f in d['files']:\n"
            "    if int(sys.argv[3]) in f['ids'] and sys.argv[4] in f['streams']:\n"
            "        s = f['streams'][sys.argv[4]]\n"
            "        print(s['payload'], s['uncompressed'])\n";
        std::ofstream(m_dir.Path() / "dump.py") << script;
        const std::string command = "python3 " + Quote((m_dir.Path() / "dump.py").string()) + " " +
                                    Quote(KV_SOURCE_DIR "/Base/platform/Tests/ExeArchiveCheck.py") + " " +
                                    Quote(ArchivePath()) + " " + std::to_string(id) + " " + std::to_string(stream) +
                                    " > " + Quote(out);
        KvRunCommand(command);
        std::ifstream in(out);
        std::string payload;
        uint32_t size = 0;
        in >> payload >> size;
        if (uncompressed != nullptr)
            *uncompressed = size;
        return payload;
    }
    // Stream 0 of id in the closed archive, extracted by kvarc.
    std::vector<uint8_t> Extract(uint32_t id)
    {
        const std::filesystem::path out = m_dir.Path() / "extract.bin";
        std::filesystem::remove(out);
        const std::string command = Quote(KV_KVARC) + " extract " + Quote(ArchivePath()) + " " + std::to_string(id) +
                                    " " + Quote(out.string()) + " > /dev/null 2>&1";
        if (KvRunCommand(command) != 0)
            return {};
        return ReadBytes(out);
    }

    // ---- The client ---------------------------------------------------------------------------------

    // Opens the archive (unless open), starts the owning context and the
    // fetch client on the server's instances.
    void Start(FileServer& server, const std::vector<uint32_t>& hosts = {1})
    {
        UseServer(server, hosts);
        if (m_archive == nullptr)
            OpenArchive();
        m_owner = std::make_unique<gcnet::ManualContext>();
        m_owner->Inside([&] { FcApiInitialize(m_archive, 0); });
        m_started = true;
    }
    // The owning context quits (its quit event parks what it holds), then
    // the fetch client stops, on the system clock (the stop waits in sleeps).
    void Shutdown()
    {
        StopTicking();
        if (!m_started)
            return;
        if (m_manual) {
            HostClockUseSystem();
            m_manual = false;
        }
        DrainSignals();
        m_owner.reset();
        FcApiShutdown();
        m_started = false;
    }

    // A manual clock that also moves 1 ms every real millisecond: the
    // archive's I/O completions back off in 1 ms sleeps, which a frozen
    // clock would never end, while Advance still jumps over long time-outs.
    void UseTickingClock()
    {
        UseManualClock();
        m_ticking = true;
        m_ticker = std::thread([this] {
            while (m_ticking.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                HostClockAdvance(1);
            }
        });
    }
    void StopTicking()
    {
        m_ticking = false;
        if (m_ticker.joinable())
            m_ticker.join();
    }

    // After the loss of the current server (the currents-th "is current"
    // line not logged yet): either another open connection takes over at
    // once, or every connection closes and, with the clock moved past the
    // 10 s retry spacing, a server becomes current again.
    void Reconnect(int currents)
    {
        auto allClosed = [] {
            for (const FcSrvTestServer& s : SrvServers())
                if (s.connected != 0)
                    return false;
            return FcSrvGetStatus() != FC_SRV_STATUS_CURRENT;
        };
        ASSERT_TRUE(WaitUntil([&] { return m_log.Count("is current") >= currents || allClosed(); }));
        if (m_log.Count("is current") >= currents)
            return;
        EXPECT_EQ(ApiState().inFlight, 0u);   // returned with the loss
        Advance(10001);
        ASSERT_TRUE(WaitUntil([&] { return m_log.Count("is current") >= currents; }));
    }

    template <typename F>
    void Inside(F f)
    {
        m_owner->Inside(f);
    }
    uint32_t Request(const std::vector<uint32_t>& baseIds, uint32_t flags = 2)
    {
        uint32_t id = 0;
        Inside([&] { id = FcApiRequestFiles(baseIds.data(), static_cast<uint32_t>(baseIds.size()), flags); });
        return id;
    }
    uint32_t Status(uint32_t id)
    {
        uint32_t status = 0;
        Inside([&] { status = FcApiGetRequestStatus(id); });
        return status;
    }
    bool WaitDone(uint32_t id, int limitMs = 30000)
    {
        return WaitUntil([&] { return Status(id) == FC_STATUS_DONE; }, limitMs);
    }
    uint32_t Process()
    {
        uint32_t result = 0;
        Inside([&] { result = FcApiProcess(); });
        return result;
    }
    // The request ids signalled to the owning context so far.
    const std::vector<uint32_t>& Signals()
    {
        DrainSignals();
        return m_signals;
    }

    static FcApiTestState ApiState()
    {
        FcApiTestState state;
        FcApiTestGetState(&state);
        return state;
    }
    static std::vector<uint32_t> InFlight()
    {
        std::vector<uint32_t> ids(FcApiTestGetInFlight(nullptr, 0));
        ids.resize(FcApiTestGetInFlight(ids.data(), static_cast<uint32_t>(ids.size())));
        return ids;
    }
    static std::vector<FcArchiveTestRecord> Records()
    {
        std::vector<FcArchiveTestRecord> records(FcArchiveTestGetRecords(nullptr, 0));
        records.resize(FcArchiveTestGetRecords(records.data(), static_cast<uint32_t>(records.size())));
        return records;
    }
    static FcArchiveTestRecord RecordOf(uint32_t fileId)
    {
        for (const FcArchiveTestRecord& r : Records())
            if (r.fileId == fileId)
                return r;
        return FcArchiveTestRecord {};
    }
    static FcProgress Progress(uint32_t* status = nullptr)
    {
        FcProgress progress {};
        const uint32_t s = FcApiGetProgress(&progress);
        if (status != nullptr)
            *status = s;
        return progress;
    }

    // The content the fixture made for a FileId.
    std::vector<uint8_t> Content(uint32_t fileId)
    {
        char name[32];
        std::snprintf(name, sizeof name, "content/%08x.bin", fileId);
        return ReadBytes(m_dir.Path() / "store" / name);
    }
    // Builds the content store in the test's folder.
    std::string Store(const std::string& desc)
    {
        const std::string store = BuildStore(m_dir.Path() / "store", desc);
        EXPECT_FALSE(store.empty());
        return store;
    }
    // The transcript lines of the requests for a FileId ("request I C FILEID BASE").
    size_t Requested(FileServer& server, uint32_t fileId, const std::string& base = "")
    {
        char id[16];
        std::snprintf(id, sizeof id, "%#x", fileId);
        size_t n = 0;
        for (const std::string& line : server.Lines("request "))
            n += line.find(std::string(" ") + id + " " + base) != std::string::npos ? 1 : 0;
        return n;
    }

    TempDir m_dir;
    ExeFileArchive* m_archive = nullptr;
    std::unique_ptr<gcnet::ManualContext> m_owner;
    bool m_started = false;
    std::vector<uint32_t> m_signals;
    std::atomic<bool> m_ticking {false};
    std::thread m_ticker;

private:
    void DrainSignals()
    {
        if (m_owner == nullptr || m_owner->Get() == nullptr)
            return;
        EvtQueueRun(
            EvtContextLiveQueue(m_owner->Get()),
            [](void* user, uint32_t type, uint32_t size, const void* data, bool) -> uint32_t {
                if (type == EVT_SIGNAL && size >= 4) {
                    uint32_t id = 0;
                    std::memcpy(&id, data, 4);
                    static_cast<std::vector<uint32_t>*>(user)->push_back(id);
                }
                return 1;
            },
            &m_signals);
    }
};

} // namespace content
