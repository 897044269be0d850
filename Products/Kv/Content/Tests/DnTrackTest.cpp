// The download progress tracker on scripted counter records under the
// manual clock: the start, files served at once from the archive, the hold,
// the disabled manager, a stalled transfer, the change key and random
// counter sequences (progress never falls); and the periodic commit of the
// archive, seen in its I/O and read back by other programs.
#include "Products/Kv/Content/DnTrack.h"

#include "Base/platform/ExeFile.h"
#include "Base/platform/ExeFileInternal.h"
#include "Base/platform/ExeIoFile.h"
#include "Base/platform/Tests/ExeTestSupport.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Content/DnArchive.h"
#include "Host/HostClock.h"
#include "TestSupport/KvTest.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Status {
    uint32_t key, percent, value, phase, bytes, rate;
    int32_t remaining;
};

Status Get(uint32_t status, const FcProgress& p)
{
    Status s {};
    DnTrackGetStatus(status, &p, &s.key, &s.percent, &s.value, &s.phase, &s.bytes, &s.rate, &s.remaining);
    return s;
}

uint32_t Key(uint32_t p, uint32_t phase, uint32_t bytes, uint32_t rate, int32_t remaining)
{
    return ((p * 819200u) & 0xFE000000u) + phase * 0x400000u + bytes + rate + uint32_t(remaining);
}

class DnTrackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("kv-dntrack-" + std::to_string(std::random_device {}()));
        fs::create_directories(dir);
        DnArchiveTestSetPath((dir / "Kv.dat").u16string().c_str());
        ASSERT_EQ(DnArchiveOpen(1), 1u);
        HostClockUseManual(5000000);
    }
    void TearDown() override
    {
        DnTrackStop();
        DnEnable(1);
        HostClockUseSystem();
        DnArchiveClose();
        DnArchiveTestSetPath(nullptr);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

constexpr uint32_t kConnected = 2;

TEST_F(DnTrackTest, StartsAtZeroWithEverythingLeft)
{
    FcProgress base {};
    base.created = 4;
    base.settled = base.finished = 4;
    base.totalBytes = 1000;
    DnTrackTestStart(0, 1, base);
    EXPECT_EQ(DnTrackIsRestricted(), 1u);
    FcProgress p = base;
    p.created = 14;
    const Status s = Get(kConnected, p);
    EXPECT_EQ(s.value, 0u);
    EXPECT_EQ(s.percent, 0u);
    EXPECT_EQ(s.phase, uint32_t(DN_PHASE_DOWNLOADING));
    EXPECT_EQ(s.remaining, 10);
    EXPECT_EQ(s.rate, 0u);
    EXPECT_EQ(s.bytes, 0u);
    EXPECT_EQ(s.key, Key(0, 2, 0, 0, 10));
    // Before connecting, and with no servers at all.
    EXPECT_EQ(Get(0, p).phase, uint32_t(DN_PHASE_CONNECTING));
    EXPECT_EQ(Get(0, p).remaining, -1);
    EXPECT_EQ(Get(4, p).phase, uint32_t(DN_PHASE_FAILED));
}

TEST_F(DnTrackTest, FilesFinishedAtOnceStayUnderTheCreditUntilAllAreDone)
{
    FcProgress p {};
    DnTrackTestStart(0, 0, p);
    p.created = 10;
    // Nine served from the archive within the same millisecond.
    p.settled = p.finished = p.notDownloaded = 9;
    HostClockAdvance(1);
    Status s = Get(kConnected, p);
    EXPECT_LT(s.value, 1024u);   // counted as none finished: the cap is one share of ten
    EXPECT_EQ(s.phase, uint32_t(DN_PHASE_DOWNLOADING));
    p.settled = p.finished = p.notDownloaded = 10;
    s = Get(kConnected, p);
    EXPECT_EQ(s.value, DN_TRACK_FULL);
    EXPECT_EQ(s.percent, 100u);
    EXPECT_EQ(s.phase, uint32_t(DN_PHASE_LOADING));
    EXPECT_EQ(s.remaining, 0);
    EXPECT_EQ(s.key, Key(4096, 4, 0, 0, 0));
}

TEST_F(DnTrackTest, HoldKeepsZeroUntilReleased)
{
    FcProgress p {};
    DnTrackTestStart(1, 0, p);
    p.created = 2;
    p.settled = p.finished = 1;
    p.totalBytes = 50000;
    HostClockAdvance(1000);
    Status s = Get(kConnected, p);
    EXPECT_EQ(s.value, 0u);
    EXPECT_EQ(s.remaining, -1);
    DnTrackReleaseHold();
    HostClockAdvance(1000);
    s = Get(kConnected, p);
    EXPECT_GT(s.value, 0u);
    EXPECT_EQ(s.remaining, 1);
    // Waiting for the fetch client: progress holds, nothing remains known.
    p.waiting = 1;
    const Status w = Get(kConnected, p);
    EXPECT_EQ(w.value, s.value);
    EXPECT_EQ(w.remaining, -1);
}

TEST_F(DnTrackTest, DisabledManagerReportsFinished)
{
    FcProgress p {};
    p.created = 5;
    for (uint32_t hold : {0u, 1u}) {
        DnTrackTestStart(hold, 0, FcProgress {});
        DnEnable(0);
        const Status s = Get(kConnected, p);
        EXPECT_EQ(s.percent, hold ? 0u : 100u);
        EXPECT_EQ(s.value, hold ? 0u : DN_TRACK_FULL);
        EXPECT_EQ(s.phase, uint32_t(DN_PHASE_LOADING));
        EXPECT_EQ(s.key, s.percent);
        EXPECT_EQ(s.remaining, -1);
        DnEnable(1);
    }
}

TEST_F(DnTrackTest, AStallLowersTheRateAndKeepsTheProgress)
{
    FcProgress p {};
    DnTrackTestStart(0, 0, p);
    p.created = 100;
    p.size = 100000;
    // 10 000 bytes every 100 ms: 100 000 bytes a second.
    Status s {};
    for (int i = 1; i <= 8; ++i) {
        HostClockAdvance(100);
        p.totalBytes += 10000;
        p.received = uint32_t(p.totalBytes % 100000);
        s = Get(kConnected, p);
    }
    EXPECT_EQ(s.rate, 100000u);
    const uint32_t before = s.value;
    HostClockAdvance(1000);   // nothing more arrives
    const Status stalled = Get(kConnected, p);
    // Seven gaps of 100 ms hold 70 000 bytes; the stall adds 1000 - 2 x 100 ms.
    EXPECT_EQ(stalled.rate, (1500u / 2 + 70000u * 1000) / 1500);
    EXPECT_EQ(stalled.value, before);
}

// The rate ring as a separate Python model reads it: eight samples of
// {bytes, time}, a new one only when the bytes grew, pairs whose first sample
// is empty skipped, and a stall longer than twice the average gap added.
constexpr const char* kRateModel = R"(import sys
samples = [(0, 0)] * 8
newest, nxt = 7, 0
now = received = 0
for line in sys.stdin:
    dt, db = map(int, line.split())
    now += dt
    received += db
    if received > samples[newest][0]:
        newest, nxt = nxt, (nxt + 1) % 8
        samples[newest] = (received, now)
    rate = 0
    if nxt != newest:
        count = total_bytes = total_time = 0
        i = nxt
        while i != newest:
            first, second = samples[i], samples[(i + 1) % 8]
            if first[0] != 0:
                count += 1
                total_bytes += second[0] - first[0]
                total_time += second[1] - first[1]
            i = (i + 1) % 8
        if count:
            gap = 2 * total_time // count
            if now - samples[newest][1] > gap:
                total_time += now - gap - samples[newest][1]
            rate = 0 if total_time == 0 else (total_time // 2 + total_bytes * 1000) // total_time
    print(rate)
)";

TEST_F(DnTrackTest, TheRateFollowsAModelOfTheEightSampleRing)
{
    std::mt19937 rng(11);
    FcProgress p {};
    DnTrackTestStart(0, 0, p);
    p.created = 100000;
    std::string steps;
    std::vector<uint32_t> rates;
    for (int i = 0; i < 600; ++i) {
        const bool stall = i % 60 >= 50;   // runs of calls with nothing arriving
        const uint32_t dt = stall ? rng() % 900 : rng() % 150;
        const uint32_t db = stall || rng() % 4 == 0 ? 0 : rng() % 40000;
        HostClockAdvance(dt);
        p.totalBytes += db;
        rates.push_back(Get(kConnected, p).rate);
        steps += std::to_string(dt) + " " + std::to_string(db) + "\n";
    }
    std::istringstream out(KvRunPython(kRateModel, steps));
    std::vector<uint32_t> model;
    for (uint32_t r; out >> r;) model.push_back(r);
    ASSERT_EQ(model.size(), rates.size());
    for (size_t i = 0; i < rates.size(); ++i) ASSERT_EQ(rates[i], model[i]) << i;
    EXPECT_GT(*std::max_element(rates.begin(), rates.end()), 0u);
}

TEST_F(DnTrackTest, ProgressNeverFallsOnRandomCounters)
{
    std::mt19937 rng(7);
    for (int run = 0; run < 20; ++run) {
        FcProgress p {};
        DnTrackTestStart(0, 0, p);
        p.created = 1 + rng() % 50;
        uint32_t last = 0;
        while (p.finished < p.created) {
            HostClockAdvance(rng() % 40);
            const uint32_t step = rng() % 4;
            if (step == 0 && p.settled < p.created) {
                ++p.settled;
                if (rng() % 3 == 0) ++p.notDownloaded;
            } else if (step == 1 && p.finished < p.settled) {
                ++p.finished;
            } else if (step == 2) {
                p.totalBytes += rng() % 30000;
            } else if (step == 3 && p.created < 60 && rng() % 8 == 0) {
                ++p.created;
            }
            p.size = p.settled < p.created ? 20000 : 0;
            p.received = p.size ? uint32_t(rng() % 20000) : 0;
            const Status s = Get(kConnected, p);
            ASSERT_GE(s.value, last) << run;
            ASSERT_LE(s.value, DN_TRACK_FULL);
            last = s.value;
        }
        EXPECT_EQ(Get(kConnected, p).value, DN_TRACK_FULL);
    }
}

// ---- The periodic commit ---------------------------------------------------------------------------

// The archive's I/O, counted: a commit starts with a flush (synchronously,
// inside the call that commits) and ends when its fence completes.
std::atomic<uint32_t> g_flushes {0};
std::atomic<uint32_t> g_fences {0};
std::atomic<uint32_t> g_fencesDone {0};
ExeIoFileProc g_proc = nullptr;
ExeFileHooks g_hooks;

void CountingProc(ExeIoFile* file, uint32_t kind, const ExeIoRequest* request, uintptr_t* user)
{
    g_proc(file, kind, request, user);
    if (kind == EXE_IO_FENCE) ++g_fencesDone;
}

const ExeFileHooks& CountingHooks()
{
    g_hooks = ExeFileDefaultHooks();
    g_hooks.open = [](const char16_t* path, ExeIoFileProc proc, uint32_t* error, uint32_t flags, uintptr_t user,
                      uint64_t* size, uint64_t* time) {
        g_proc = proc;
        return ExeFileDefaultHooks().open(path, CountingProc, error, flags, user, size, time);
    };
    g_hooks.flush = [](ExeIoFile* file, uint32_t notify, uint64_t truncateAt, uintptr_t user) {
        ++g_flushes;
        return ExeFileDefaultHooks().flush(file, notify, truncateAt, user);
    };
    g_hooks.fence = [](ExeIoFile* file, uint32_t notify, uintptr_t user) {
        ++g_fences;
        return ExeFileDefaultHooks().fence(file, notify, user);
    };
    return g_hooks;
}

// No commit under way: each one started (two flushes) has ended (its fence done).
bool CommitsSettled()
{
    return g_flushes == 2 * g_fences && g_fencesDone == g_fences;
}

// The ids of the archive's files as another program reads them: kvarc once
// the archive is closed; the independent checker (which takes no lock) while
// the client holds it open.
std::set<uint32_t> Ids(const std::string& command)
{
    std::set<uint32_t> ids;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return ids;
    char line[256];
    while (fgets(line, sizeof line, pipe)) ids.insert(uint32_t(std::stoul(line, nullptr, 0)));
    pclose(pipe);
    return ids;
}
std::set<uint32_t> Listed(const fs::path& archive)
{
    return Ids("'" KV_KVARC "' list '" + archive.string() + "' 2>/dev/null");
}
std::set<uint32_t> Committed(const fs::path& archive)
{
    return Ids("python3 -c \"import json, subprocess, sys; d = json.loads(subprocess.run([sys.executable, '" KV_SOURCE_DIR
               "/Base/platform/Tests/ExeArchiveCheck.py', '--dump', sys.argv[1]], capture_output=True, text=True)"
               ".stdout); [print(i) for f in d['files'] for i in f['ids']]\" '" +
               archive.string() + "'");
}

TEST(DnTrackCommitTest, TheArchiveCommitsOnlyAfterMoreThan4999Ms)
{
    const fs::path dir = fs::temp_directory_path() / ("kv-dncommit-" + std::to_string(std::random_device {}()));
    fs::create_directories(dir);
    const fs::path archive = dir / "Kv.dat";
    ASSERT_TRUE(WaitUntil([] {
        ExeFileGuard guard;
        return ExeFileTableEmpty();
    }));
    ExeFileSetHooks(&CountingHooks());
    DnArchiveTestSetPath(archive.u16string().c_str());
    ASSERT_EQ(DnArchiveOpen(1), 1u);
    HostClockUseManual(3000000);
    DnTrackTestStart(0, 0, FcProgress {});   // automatic commits off
    ASSERT_TRUE(WaitUntil(CommitsSettled));

    auto status = [] {
        FcProgress p {};
        p.created = 1;
        return Get(kConnected, p);
    };
    auto put = [](uint32_t id) {
        const std::vector<uint8_t> data(3000, uint8_t(id));
        uint32_t token = 0;
        ExeFileWriteStream(DnArchiveGetFile(), id, 0, data.data(), uint32_t(data.size()), 0, &token);
        ExeFileCloseStream(DnArchiveGetFile(), id, 0, &token);
    };
    for (const uint32_t id : {0x601u, 0x602u}) {
        put(id);
        const uint32_t before = g_flushes;
        HostClockAdvance(4999);
        status();
        EXPECT_EQ(g_flushes, before) << std::hex << id;   // not yet
        HostClockAdvance(1);
        status();
        EXPECT_EQ(g_flushes, before + 1) << std::hex << id;   // the commit began in that call
        ASSERT_TRUE(WaitUntil(CommitsSettled)) << std::hex << id;
        // On disk: another program sees the stream.
        EXPECT_TRUE(Committed(archive).count(id)) << std::hex << id;
    }
    // Nothing changed since: a due call has nothing to commit.
    const uint32_t before = g_flushes;
    HostClockAdvance(6000);
    status();
    EXPECT_EQ(g_flushes, before);

    DnTrackStop();
    HostClockUseSystem();
    DnArchiveClose();
    DnArchiveTestSetPath(nullptr);
    ASSERT_TRUE(WaitUntil([] {
        ExeFileGuard guard;
        return ExeFileTableEmpty();
    }));
    ExeFileSetHooks(nullptr);
    EXPECT_EQ(Listed(archive), std::set<uint32_t>({0x601, 0x602}));
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// The status is checked before anything else: no archive or clock needed.
TEST(DnTrackDeathTest, AStatusAboveFourIsRefused)
{
    FcProgress p {};
    KV_EXPECT_ASSERTS("DnTrack\\.cpp", "status <= FC_SRV_STATUS_NO_SERVER", Get(7, p));
}

} // namespace
