// End to end: the download manager over the real fetch client, storing side
// and connection, against the scripted file server (some files sent at a
// limited rate), into the data archive opened as the client opens it. From
// the owning context, 300 files are asked for in mode 1 and progress is
// polled until the done callback ran: the percent never falls and ends at
// 100, the bytes reach what the server sent, the files left count down to 0,
// the phase goes from downloading to finished; every file is in the archive
// and the closed archive passes the independent checker.
#include "Products/Kv/Content/DnApi.h"

#include "Products/Kv/Content/DnArchive.h"
#include "Products/Kv/Content/DnSplash.h"
#include "Products/Kv/Content/DnTrack.h"
#include "Products/Kv/Content/FcSrv.h"
#include "Products/Kv/Content/Tests/DnTestSupport.h"
#include "Products/Kv/Text/ConstManifest.h"
#include "Base/platform/OsPatch.h"
#include "Host/HostFile.h"
#include "Host/HostFs.h"
#include "Host/Tests/HostChildProcess.h"
#include "Host/HostDisplay.h"
#include "TestSupport/KvSign.h"
#include "Products/Kv/Content/Tests/FcApiTestFixture.h"
#include "TestSupport/KvWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace content;

constexpr uint32_t kFiles = 300;
constexpr uint32_t kFirstFile = 0x300000;
constexpr uint32_t kFirstBase = 0x30000;   // clear of the dependency list's FileId (0x20001)

uint32_t g_done = 0;
uint32_t g_settled = 0;
void OnDone() { ++g_done; }
void OnSettled() { ++g_settled; }

struct Sample {
    uint32_t result, key, percent, phase, bytes, rate;
    int32_t remaining;
};

class DnApiEndToEndTest : public FcApiTest {
protected:
    void SetUp() override
    {
        FcApiTest::SetUp();
        DnApiTestReset();
        DnArchiveTestSetPath((m_dir.Path() / "Kv.dat").u16string().c_str());
        g_done = g_settled = 0;
    }
    void TearDown() override
    {
        Shutdown();
        if (m_open) {
            DnTrackStop();
            CloseDnArchive();
        }
        DnApiTestReset();
        DnArchiveTestSetPath(nullptr);
        FcApiTest::TearDown();
    }
    // The archive as the client opens it, and the fetch client started on
    // it from a fresh owning context.
    void StartOnDnArchive(FileServer& server)
    {
        UseServer(server, {1});
        StartOnDnArchiveWithServerSet();
    }
    void StartOnDnArchiveWithServerSet()
    {
        ASSERT_EQ(DnArchiveOpen(1), 1u);
        m_open = true;
        UnpackFake().archive = DnArchiveGetFile();
        m_owner = std::make_unique<gcnet::ManualContext>();
        Inside([] { FcApiInitialize(DnArchiveGetFile(), 0); });
        m_started = true;
    }
    void CloseDnArchive()
    {
        UnpackFake().archive = nullptr;
        DnArchiveClose();
        m_open = false;
        EXPECT_TRUE(WaitUntil([] {
            ExeFileGuard guard;
            return ExeFileTableEmpty();
        }));
    }

    // The files of an archive as the independent checker reads it on disk.
    // The files on disk with a FileId in [first, first + count) and their
    // data stream (the dependency list and the root are not counted).
    static size_t FilesOnDisk(const std::string& path, uint32_t first, uint32_t count)
    {
        const std::string out = KvRunPython(
            "import json, subprocess, sys\n"
            "d = subprocess.run([sys.executable, '" KV_SOURCE_DIR "/Base/platform/Tests/ExeArchiveCheck.py', '--dump', '" +
            path +
            "'], capture_output=True, text=True).stdout\n"
            "files = json.loads(d)['files'] if d.startswith('{') else []\n"
            "print(sum(1 for f in files if '0' in f['streams'] and any(" +
            std::to_string(first) + " <= i < " + std::to_string(first + count) + " for i in f['ids'])))\n");
        return out.empty() ? 0 : std::stoul(out);
    }

    void StartForTheDriver(FileServer& server);

    bool m_open = false;
};

TEST_F(DnApiEndToEndTest, ThreeHundredFilesInModeOneArePolledToTheEnd)
{
    std::string desc = R"({"seed": 11, "deplist": 131073, "files": [)";
    std::string faults;
    for (uint32_t i = 0; i < kFiles; ++i) {
        const uint32_t size = 300 + (i * 7919) % 5000;
        desc += (i != 0 ? ", " : "") + std::string(R"({"file": )") + std::to_string(kFirstFile + i) +
                R"(, "base": )" + std::to_string(kFirstBase + i) + R"(, "size": )" + std::to_string(size) +
                R"(, "kind": ")" + (i % 4 == 0 ? "random" : "text") + "\"" + (i % 3 == 1 ? R"(, "raw": true)" : "") +
                "}";
        if (i % 20 == 5) {
            char id[16];
            std::snprintf(id, sizeof id, "%#x", kFirstFile + i);
            faults += (faults.empty() ? "" : ", ") + std::string("\"") + id + R"(": {"kind": "rate", "n": 20000})";
        }
    }
    const std::string store = Store(desc + "]}");
    FileServer server(Config({R"("info": {"root": 4102, "deplist": 131073}, "faults": {)" + faults + "}"}, store,
                             R"("print": false)"));
    ASSERT_TRUE(server.Ok());
    UseTickingClock();
    StartOnDnArchive(server);
    ASSERT_TRUE(WaitUntil([] { return FcSrvGetStatus() == FC_SRV_STATUS_CURRENT; }));

    std::vector<uint32_t> baseIds;
    for (uint32_t i = 0; i < kFiles; ++i)
        baseIds.push_back(kFirstBase + i);
    // In mode 1 the storing side keeps only requests of the first kind.
    Inside([&] {
        DnSetMode(1);
        DnStartTracking(0, 0);
        DnRequestFiles(kFiles / 2, baseIds.data(), DN_REQUEST_HIGH | DN_REQUEST_FOREGROUND);
        DnRequestFiles(kFiles - kFiles / 2, baseIds.data() + kFiles / 2, DN_REQUEST_HIGH | DN_REQUEST_FOREGROUND);
        EXPECT_EQ(DnIsBusy(), 0u);   // batched
        DnAddCallback(OnDone, 1);    // flushes: now outstanding
        DnAddCallback(OnSettled, 0);
        EXPECT_EQ(DnIsBusy(), 1u);
    });
    EXPECT_EQ(g_done, 0u);

    std::vector<Sample> samples;
    auto poll = [&] {
        Sample s {};
        Inside([&] { s.result = DnGetProgressEx(&s.key, &s.percent, &s.phase, &s.bytes, &s.rate, &s.remaining); });
        samples.push_back(s);
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            poll();
            return g_done != 0;
        },
        120000))
        << [&] {
               uint32_t st = 0;
               const FcProgress p = Progress(&st);
               const Sample l = samples.empty() ? Sample {} : samples.back();
               return "status " + std::to_string(st) + " created " + std::to_string(p.created) + " settled " +
                      std::to_string(p.settled) + " finished " + std::to_string(p.finished) + " waiting " +
                      std::to_string(p.waiting) + " | percent " + std::to_string(l.percent) + " phase " +
                      std::to_string(l.phase) + " remaining " + std::to_string(l.remaining) + " polls " +
                      std::to_string(samples.size()) + " requests " + std::to_string(ApiState().requests) +
                      " inflight " + std::to_string(ApiState().inFlight);
           }();
    for (int i = 0; i < 3; ++i)
        poll();
    EXPECT_EQ(g_done, 1u);
    EXPECT_GE(g_settled, 1u);
    EXPECT_EQ(DnIsBusy(), 0u);
    DnApiTestKept kept[2];
    EXPECT_EQ(DnApiTestGetKept(0, kept, 2), 0u);   // freed once done

    // What the polls showed.
    uint32_t sent = 0;
    for (const std::string& line : server.Lines("file ")) {
        // "file INST CONN FILEID BASE TRANSFER SIZE CRC" (ids and checksum in hex)
        unsigned inst, conn, fileId, base, transfer;
        if (std::sscanf(line.c_str(), "file %u %u %x %x %u", &inst, &conn, &fileId, &base, &transfer) == 5)
            sent += transfer;
    }
    ASSERT_GT(sent, 0u);
    bool sawDownloading = false;
    bool finished = false;
    int32_t lastRemaining = -1;
    std::vector<int32_t> counts;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        if (i > 0) {
            ASSERT_GE(s.percent, samples[i - 1].percent) << i;
            ASSERT_GE(s.bytes, samples[i - 1].bytes) << i;
        }
        ASSERT_NE(s.phase, uint32_t(DN_PHASE_FAILED)) << i;
        sawDownloading |= s.phase == DN_PHASE_DOWNLOADING;
        if (finished) {
            ASSERT_EQ(s.phase, uint32_t(DN_PHASE_LOADING)) << i;   // finished stays finished
        }
        finished |= s.phase == DN_PHASE_LOADING;
        if (s.remaining >= 0) {
            if (lastRemaining >= 0) {
                ASSERT_LE(s.remaining, lastRemaining) << i;
            }
            if (counts.empty() || counts.back() != s.remaining)
                counts.push_back(s.remaining);
            lastRemaining = s.remaining;
        }
    }
    EXPECT_TRUE(sawDownloading);
    const Sample& last = samples.back();
    EXPECT_EQ(last.percent, 100u);
    EXPECT_EQ(last.phase, uint32_t(DN_PHASE_LOADING));
    EXPECT_EQ(last.bytes, sent);
    EXPECT_EQ(last.remaining, 0);
    EXPECT_EQ(last.result, 0u);
    ASSERT_FALSE(counts.empty());
    EXPECT_LE(counts.front(), int32_t(kFiles + 1));
    EXPECT_GT(counts.size(), 5u);   // counted down, not jumped to 0
    // Once finished, a phase-4 key is the full percent plus the bytes.
    EXPECT_EQ(last.key, ((4096u * 819200u) & 0xFE000000u) + 4 * 0x400000u + last.bytes + last.rate);

    // The files, as the fetch client and the archive see them.
    uint32_t status = 0;
    const FcProgress progress = Progress(&status);
    EXPECT_EQ(status, FC_STATUS_DONE);
    EXPECT_EQ(progress.created, kFiles + 1);   // with the dependency list
    for (uint32_t i = 0; i < kFiles; ++i) {
        uint32_t lo = 0, hi = 0;
        ExeFileGetIdRange(DnArchiveGetFile(), kFirstBase + i, &lo, &hi);
        ASSERT_EQ(hi, kFirstFile + i) << i;
    }
    Inside([] { DnStopTracking(); });
    Shutdown();
    CloseDnArchive();
    EXPECT_EQ(CheckArchive(), "ok\n");
}

// The start-up update driver over the real fetch client: the server
// announces another build, whose root file {new FileId, 4102} is the signed
// program; the driver fetches it in the progress window and hands exactly
// those bytes to the self-patch (recorded), and the run ends with 0.
std::vector<uint8_t> g_handedOver;
uint32_t g_patchRuns = 0;

// What would leave the process or ask the system: the self-patch recorded,
// everything else refused.
const DnSplashCalls kOutside = {
    [](const void* data, uint32_t size, const char16_t*, bool) {
        ++g_patchRuns;
        g_handedOver.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return true;
    },
    [](const void*, uint32_t, const char16_t*, bool) { return 0u; },
    [](uint32_t, char16_t* out) { out[0] = 0; },
    [](uint32_t, char16_t* out) { out[0] = u'/', out[1] = 0; },
    [](uint32_t, char16_t*) { return 0u; },
    [](HHostWnd, uint32_t, char16_t*) { return 0u; },
    [] { return 0u; },
    [] { return true; },
};

// The driver's set-up: headless windows, the ticking clock, the fetch
// client started on the client's archive, and the outside calls recorded.
void DnApiEndToEndTest::StartForTheDriver(FileServer& server)
{
    HostDisplaySetMode(HOST_DISPLAY_HEADLESS);
    UseTickingClock();
    StartOnDnArchive(server);
    DnSplashTestSetCalls(&kOutside);
    g_patchRuns = 0;
}

TEST_F(DnApiEndToEndTest, TheDriverFetchesAnAnnouncedNewBuildAndHandsItOver)
{
    constexpr uint32_t kNewBuild = 0x5A001;
    const std::string body = "#!new client from the file server";
    const std::string program = body + KvSignTrailer(body, OS_SIGNED_PROGRAM, 0x7FFFFFFF);
    std::string hex;
    for (const unsigned char c : program) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    const std::string store = Store(R"({"seed": 3, "files": [{"file": )" + std::to_string(kNewBuild) +
                                    R"(, "base": 4102, "hex": ")" + hex + R"("}]})");
    FileServer server(Config({R"("info": {"root": )" + std::to_string(kNewBuild) + "}"}, store, R"("print": false)"));
    ASSERT_TRUE(server.Ok());
    StartForTheDriver(server);
    uint32_t result = 7;
    Inside([&] { result = DnUpdateRun(0, 0, 0, nullptr); });
    DnSplashTestSetCalls(nullptr);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(g_patchRuns, 1u);
    EXPECT_EQ(std::string(g_handedOver.begin(), g_handedOver.end()), program);
    DnSplashTestView view {};
    DnSplashTestGetView(&view);
    EXPECT_EQ(view.kind, 0u);
}

// Interrupted, nothing lost: the driver fetches the start-up manifest (the
// server announces the same build) in the progress window, one large file
// coming slowly; the user closes the window while that file arrives. The
// run ends with 0, and once the client has stopped, every file that arrived
// before it is in the archive, stored or parked in stream 255. Meanwhile the
// progress showed bytes, rate and files remaining as they came, its percent
// and bytes never falling. The next run asks for none of the arrived files
// again and completes.
struct Poll {
    uint32_t percent, phase, bytes, rate;
    int32_t remaining;
};

TEST_F(DnApiEndToEndTest, ClosingTheProgressWindowMidDownloadKeepsWhatArrivedForTheNextRun)
{
    uint32_t count = 0;
    const uint32_t* const manifest = ConstGetManifest(0, &count);
    const uint32_t files = std::min(count, 24u);
    ASSERT_GE(files, 8u);
    constexpr uint32_t kFirst = 0x600000;
    constexpr uint32_t kSlowSize = 61111;   // raw: the transfer is as long, and no other file is
    constexpr uint32_t kSlowRate = 4000;    // bytes a second
    const uint32_t slowAt = files / 2;
    std::string desc = R"({"seed": 21, "deplist": 131073, "files": [)";
    for (uint32_t i = 0; i < files; ++i) {
        ASSERT_NE(manifest[i], kFirst + i);
        desc += (i != 0 ? ", " : "") + std::string(R"({"file": )") + std::to_string(kFirst + i) + R"(, "base": )" +
                std::to_string(manifest[i]) + R"(, "size": )" +
                std::to_string(i == slowAt ? kSlowSize : 500 + 301 * i) + R"(, "kind": "random", "raw": true})";
    }
    const std::string store = Store(desc + "]}");
    char slowId[16];
    std::snprintf(slowId, sizeof slowId, "%#x", kFirst + slowAt);
    FileServer server(Config({std::string(R"("info": {"root": )") + std::to_string(ConstGetManifestFileId()) +
                              R"(, "deplist": 131073}, "faults": {")" + slowId +
                              R"(": {"kind": "rate", "n": )" + std::to_string(kSlowRate) + "}}"},
                             store, R"("print": false)"));
    ASSERT_TRUE(server.Ok());
    StartForTheDriver(server);

    // The user watches the progress and closes the window once two seconds'
    // worth of the slow file have arrived (the connection layer holds part
    // of it, and the window has shown the download for a while).
    std::vector<Poll> polls;
    std::vector<std::string> texts;
    DnSplashTestSetObserver(nullptr);
    ScriptedUser user({
        [&](HHostWnd) {
            Poll p {};
            uint32_t key = 0;
            DnGetProgressEx(&key, &p.percent, &p.phase, &p.bytes, &p.rate, &p.remaining);
            polls.push_back(p);
            DnSplashTestView view {};
            DnSplashTestGetView(&view);
            if (view.status != nullptr && (texts.empty() || texts.back() != view.status))
                texts.push_back(std::string(view.status) + "|" + view.left);
            FcSrvProgress transfer {};
            FcSrvGetProgress(&transfer);
            return transfer.transferSize == kSlowSize && transfer.received >= 2 * kSlowRate;
        },
        [](HHostWnd wnd) { return HostPostMessage(wnd, HOST_WM_CLOSE, 0, 0), true; },
    });
    uint32_t result = 7;
    Inside([&] { result = DnUpdateRun(0, 0, 0, nullptr); });
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(user.overran);
    ASSERT_EQ(user.done, 2u);

    // Files arrive in the order the server announces them on the current
    // connection: every one announced before the slow file arrived whole.
    std::vector<uint32_t> arrived;
    for (const std::string& line : server.Lines("file ")) {
        unsigned inst, conn, fileId;
        if (std::sscanf(line.c_str(), "file %u %u %x", &inst, &conn, &fileId) != 3)
            continue;
        if (fileId == kFirst + slowAt)
            break;
        arrived.push_back(fileId);
    }
    EXPECT_GE(arrived.size(), 3u);
    uint64_t sentBytes = 0;
    for (const std::string& line : server.Lines("file ")) {
        unsigned inst, conn, fileId, base, transfer;
        if (std::sscanf(line.c_str(), "file %u %u %x %x %u", &inst, &conn, &fileId, &base, &transfer) == 5)
            sentBytes += transfer;
    }

    // The progress as it came.
    ASSERT_FALSE(polls.empty());
    bool counted = false;
    for (size_t i = 0; i < polls.size(); ++i) {
        if (i > 0) {
            ASSERT_GE(polls[i].percent, polls[i - 1].percent) << i;
            ASSERT_GE(polls[i].bytes, polls[i - 1].bytes) << i;
        }
        ASSERT_LE(polls[i].bytes, sentBytes) << i;
        counted |= polls[i].phase == DN_PHASE_DOWNLOADING && polls[i].remaining > 0 && polls[i].bytes > 0;
    }
    EXPECT_TRUE(counted);
    bool shown = false;
    for (const std::string& t : texts)
        shown |= t.rfind("Downloading ", 0) == 0 && t.find("/sec)") != std::string::npos &&
                 t.find("remaining") != std::string::npos;
    EXPECT_TRUE(shown) << (texts.empty() ? std::string("no texts") : texts.back());

    // The client stops; each arrived file is stored or parked.
    Shutdown();
    for (const uint32_t id : arrived)
        EXPECT_TRUE(ExeFileStreamExists(DnArchiveGetFile(), id, 0) ||
                    ExeFileStreamExists(DnArchiveGetFile(), id, 255))
            << std::hex << id;
    DnTrackStop();
    CloseDnArchive();
    EXPECT_EQ(CheckArchive(), "ok\n");

    // The next run, the slow file's fault gone: the manifest completes, and
    // nothing that arrived is asked for again.
    server.Command(R"({"cmd": "version", "store": ")" + store + R"(", "info": {"root": )" +
                   std::to_string(ConstGetManifestFileId()) + R"(, "deplist": 131073}, "faults": {}})");
    const size_t requestsBefore = server.Lines("request ").size();
    StartOnDnArchive(server);
    Inside([&] { result = DnUpdateRun(0, 0, 0, nullptr); });
    EXPECT_EQ(result, 1u);
    std::set<uint32_t> again;
    const std::vector<std::string> requests = server.Lines("request ");
    for (size_t i = requestsBefore; i < requests.size(); ++i) {
        unsigned inst, conn, fileId;
        if (std::sscanf(requests[i].c_str(), "request %u %u %x", &inst, &conn, &fileId) == 3)
            again.insert(fileId);
    }
    EXPECT_EQ(again.count(kFirst + slowAt), 1u);
    for (const uint32_t id : arrived)
        EXPECT_EQ(again.count(id), 0u) << std::hex << id;
    DnSplashClose();
    DnSplashTestSetCalls(nullptr);
    EXPECT_EQ(g_patchRuns, 0u);
    for (uint32_t i = 0; i < files; ++i)
        EXPECT_TRUE(ExeFileStreamExists(DnArchiveGetFile(), kFirst + i, 0)) << i;
}

// A full disk in the middle of a download: the client stops with the
// "Disk full!" box and code 1 (a child process of the test, which does the
// download from the start and has its writes fail once some files are
// stored and committed). The archive it leaves passes the independent
// checker, and the next run fetches what is missing and completes.
constexpr uint32_t kFullCount = 120;
constexpr uint32_t kFullFirst = 0x700000;
constexpr uint32_t kFullBase = 0x70000;
// Held back (its first copy takes 10 s): the later files arrive once the
// disk is full, however late a loaded machine lets the test fill it.
constexpr uint32_t kFullSlow = kFullCount / 2;

std::vector<uint32_t> FullDiskBaseIds()
{
    std::vector<uint32_t> baseIds;
    for (uint32_t i = 0; i < kFullCount; ++i)
        baseIds.push_back(kFullBase + i);
    return baseIds;
}

// The child's part. Its mode: the archive's path, the server's two ports and
// the file its standard error goes to.
TEST_F(DnApiEndToEndTest, DISABLED_FullDiskChild)
{
    const std::string mode = HostChildMode();
    if (mode.empty())
        GTEST_SKIP() << "runs only as a child process";
    std::istringstream words(mode);
    std::string archive, errors;
    unsigned defaultPort = 0, alternatePort = 0;
    words >> archive >> defaultPort >> alternatePort >> errors;
    const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errorFile < 0 || dup2(errorFile, 2) < 0)
        std::_Exit(3);
    DnArchiveTestSetPath(std::filesystem::path(archive).u16string().c_str());
    const FcSrvSettings settings = {defaultPort, alternatePort};
    FcSrvSetSettings(&settings);
    MapHost(1, "127.0.0.1");
    UseTickingClock();
    StartOnDnArchiveWithServerSet();
    const uint32_t id = Request(FullDiskBaseIds());
    // Some files stored and committed, then the disk is full.
    if (!WaitUntil(
            [&] {
                ExeFileSetAutoCommit(DnArchiveGetFile(), true);
                return FilesOnDisk(archive, kFullFirst, kFullCount) >= 10;
            },
            60000))
        std::_Exit(4);
    HostFileSetWriteFailure(HOST_ERROR_DISK_FULL);
    WaitDone(id, 120000);
    std::_Exit(0);
}

TEST_F(DnApiEndToEndTest, AFullDiskMidDownloadStopsTheClientAndTheNextRunCompletes)
{
    std::string desc = R"({"seed": 31, "deplist": 131073, "files": [)";
    for (uint32_t i = 0; i < kFullCount; ++i)
        desc += (i != 0 ? ", " : "") + std::string(R"({"file": )") + std::to_string(kFullFirst + i) +
                R"(, "base": )" + std::to_string(kFullBase + i) + R"(, "size": )" +
                std::to_string(i == kFullSlow ? 40000 : 400 + 97 * i) + R"(, "kind": ")" +
                (i % 3 == 0 ? "random" : "text") + "\"" + (i % 2 == 0 ? R"(, "raw": true)" : "") + "}";
    const std::string store = Store(desc + "]}");
    char slowId[16];
    std::snprintf(slowId, sizeof slowId, "%#x", kFullFirst + kFullSlow);
    FileServer server(Config({std::string(R"("info": {"root": 4102, "deplist": 131073}, "faults": {")") + slowId +
                              R"(": {"kind": "rate", "n": 4000, "times": 1}})"},
                             store, R"("print": false)"));
    ASSERT_TRUE(server.Ok());
    const std::vector<uint16_t> ports = server.Ports(0);
    ASSERT_EQ(ports.size(), 2u);
    const std::string errors = (m_dir.Path() / "child.err").string();
    {
        HostChildProcess child("DnApiEndToEndTest.DISABLED_FullDiskChild",
                               ArchivePath() + " " + std::to_string(ports[0]) + " " + std::to_string(ports[1]) + " " +
                                   errors);
        const int status = child.Release();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
    const std::vector<uint8_t> said = ReadBytes(errors);
    EXPECT_NE(std::string(said.begin(), said.end()).find("Error: Disk full!"), std::string::npos);
    EXPECT_EQ(CheckArchive(), "ok\n");

    // The next run: the files stored before the disk filled stay, the rest
    // is fetched.
    UseTickingClock();
    StartOnDnArchive(server);
    std::set<uint32_t> stored;
    for (uint32_t i = 0; i < kFullCount; ++i) {
        uint32_t lo = 0, hi = 0;
        ExeFileGetIdRange(DnArchiveGetFile(), kFullBase + i, &lo, &hi);
        if (hi == kFullFirst + i && ExeFileStreamExists(DnArchiveGetFile(), hi, 0))
            stored.insert(hi);
    }
    EXPECT_GE(stored.size(), 10u);
    EXPECT_LT(stored.size(), kFullCount);
    const size_t requestsBefore = server.Lines("request ").size();
    const uint32_t id = Request(FullDiskBaseIds());
    ASSERT_TRUE(WaitDone(id, kvtest::kWaitMs));
    const std::vector<std::string> requests = server.Lines("request ");
    for (size_t i = requestsBefore; i < requests.size(); ++i) {
        unsigned inst, conn, fileId;
        if (std::sscanf(requests[i].c_str(), "request %u %u %x", &inst, &conn, &fileId) == 3) {
            EXPECT_EQ(stored.count(fileId), 0u) << std::hex << fileId;
        }
    }
    for (uint32_t i = 0; i < kFullCount; ++i) {
        uint32_t lo = 0, hi = 0;
        ExeFileGetIdRange(DnArchiveGetFile(), kFullBase + i, &lo, &hi);
        ASSERT_EQ(hi, kFullFirst + i) << i;
    }
    Shutdown();
    CloseDnArchive();
    EXPECT_EQ(CheckArchive(), "ok\n");
    for (const uint32_t i : {0u, 1u, kFullSlow, kFullCount - 1})
        EXPECT_EQ(Extract(kFullFirst + i), Content(kFullFirst + i)) << i;
}

} // namespace
