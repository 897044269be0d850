// The executive's disk files: opening with its sharing rules and read-only
// fallback, immediate and queued transfers, the order of one file's queued
// requests across both workers, flushes, closing with requests queued,
// error reports, the full-disk stop and the argument checks.
#include "Base/platform/ExeIoFile.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/Tests/ExeTestSupport.h"
#include "Host/HostFile.h"
#include "Host/HostFs.h"
#include "Host/HostTypes.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the completion procedure saw of one request.
struct Seen {
    uint32_t kind;
    uintptr_t user;
    uint32_t key;
    uint32_t done;
    uint32_t error;
    uint64_t offset;
    std::string data;   // a read's buffer
    uintptr_t fileUser;
};

std::mutex gSeenLock;
std::vector<Seen> gSeen;
// While set, a completion of user value kBlockingUser waits for it to clear.
std::atomic<bool> gBlock {false};
std::atomic<int> gBlocked {0};
constexpr uintptr_t kBlockingUser = 0xB10C;

// The completion procedure of every test file. A fence's record holds the
// first 12 KiB of the file as they are when it completes.
void Record(ExeIoFile* file, uint32_t kind, const ExeIoRequest* r, uintptr_t* fileUser)
{
    Seen seen {kind, r->user, r->key, r->done, r->error, r->offset, {}, *fileUser};
    if (kind == EXE_IO_READ)
        seen.data.assign(static_cast<const char*>(r->buffer), r->size);
    if (kind == EXE_IO_FENCE) {
        seen.data.resize(3 * 4096);
        ExeIoFileRead(file, seen.data.data(), 0, 3 * 4096, EXE_IO_NOW, 0);
    }
    {
        std::lock_guard<std::mutex> lock(gSeenLock);
        gSeen.push_back(seen);
    }
    if (r->user == kBlockingUser) {
        gBlocked++;
        WaitUntil([] { return !gBlock.load(); }, 20000);
        gBlocked--;
    }
}

std::vector<Seen> TakeSeen()
{
    std::lock_guard<std::mutex> lock(gSeenLock);
    std::vector<Seen> seen;
    seen.swap(gSeen);
    return seen;
}

class ExeIoFileTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        std::random_device random;
        dir = fs::temp_directory_path() / ("kv-exeio-" + std::to_string(random()));
        // A death test's child makes its own folder when it needs one (it
        // never gets to TearDown).
        if (GTEST_FLAG_GET(internal_run_death_test).empty())
            fs::create_directories(dir);
        TakeSeen();
    }
    void TearDown() override
    {
        HostFileSetWriteFailure(0);
        HostFileSetReadFailure(0);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::u16string Path(const char* name) const { return (dir / name).u16string(); }
    std::string Narrow(const char* name) const { return (dir / name).string(); }

    ExeIoFile* Open(const char* name, uint32_t flags, uint32_t* error, uint64_t* size = nullptr,
                    uint64_t* time = nullptr)
    {
        return ExeIoFileOpen(Path(name).c_str(), Record, error, flags, 0x5EED, size, time);
    }
};

// Runs python3 holding the file with an flock of the given kind
// ("LOCK_SH" or "LOCK_EX") until the returned guard is released.
class OtherProcessLock {
public:
    OtherProcessLock(const std::string& path, const char* kind, const std::string& flag)
        : flag_(flag)
    {
        std::ofstream(flag_) << "";
        const std::string command = "python3 -c \"import fcntl,os,time\nf=open('" + path +
                                    "','rb')\nfcntl.flock(f,fcntl." + kind +
                                    ")\nprint('locked',flush=True)\nwhile os.path.exists('" + flag_ +
                                    "'): time.sleep(0.01)\"";
        child_ = popen(command.c_str(), "r");
        char line[16] = {};
        locked_ = child_ != nullptr && fgets(line, sizeof line, child_) != nullptr && std::string(line) == "locked\n";
    }
    ~OtherProcessLock()
    {
        std::error_code ignored;
        fs::remove(flag_, ignored);
        if (child_ != nullptr)
            pclose(child_);
    }
    bool Locked() const { return locked_; }

private:
    std::string flag_;
    FILE* child_ = nullptr;
    bool locked_ = false;
};

TEST_F(ExeIoFileTest, OpenErrorsAndOutputs)
{
    uint32_t error = 99;
    EXPECT_EQ(Open("missing", 0, &error), nullptr);
    EXPECT_EQ(error, EXE_ERROR_NOT_FOUND);
    EXPECT_EQ(Open("missing", EXE_IO_OPEN_CREATE | EXE_IO_OPEN_EXISTING, &error), nullptr);
    EXPECT_EQ(error, EXE_ERROR_NOT_FOUND);
    EXPECT_FALSE(fs::exists(Narrow("missing")));
    EXPECT_EQ(Open("no-folder/file", EXE_IO_OPEN_CREATE, &error), nullptr);
    EXPECT_EQ(error, EXE_ERROR_BAD_PATH);

    // A folder and a device are not disk files.
    fs::create_directory(dir / "folder");
    EXPECT_EQ(Open("folder", 0, &error), nullptr);
    EXPECT_EQ(error, EXE_ERROR_NOT_FOUND);
    EXPECT_EQ(ExeIoFileOpen(u"/dev/null", Record, &error, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(error, EXE_ERROR_NOT_FOUND);

    // Created: error 0, size 0; reopened: the size and the time the file system reports.
    error = 99;
    ExeIoFile* file = Open("made", EXE_IO_OPEN_CREATE, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, EXE_ERROR_OK);
    ExeIoFileWrite(file, "0123456789", 0, 10, EXE_IO_NOW, 0);
    ExeIoFileClose(file, EXE_IO_NO_TRUNCATE);
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(50);
    fs::last_write_time(Narrow("made"), when);
    uint64_t size = 0;
    uint64_t time = 0;
    file = Open("made", EXE_IO_OPEN_EXISTING, &error, &size, &time);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, EXE_ERROR_OK);
    EXPECT_EQ(size, 10u);
    const auto sinceUnix = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(when).time_since_epoch());
    EXPECT_EQ(time, 11644473600ull * 10000000 + uint64_t(sinceUnix.count()) / 100);

    // Setting the time is seen by the file system.
    const uint64_t stamp = 11644473600ull * 10000000 + 1000000000ull * 10000000;   // 2001-09-09 01:46:40 UTC
    ExeIoFileSetTime(file, stamp);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(fs::last_write_time(Narrow("made"))).time_since_epoch());
    EXPECT_EQ(seconds.count(), 1000000000);
    ExeIoFileClose(file, EXE_IO_NO_TRUNCATE);
}

TEST_F(ExeIoFileTest, SharingAndTheReadOnlyFallback)
{
    std::ofstream(Narrow("shared")) << "data";
    uint32_t error = 99;
    ExeIoFile* owner = Open("shared", 0, &error);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(error, EXE_ERROR_OK);
    // Held without sharing: every other open is refused with 5.
    for (uint32_t flags : {0u, uint32_t(EXE_IO_OPEN_READ_ONLY), uint32_t(EXE_IO_OPEN_CREATE)}) {
        error = 99;
        EXPECT_EQ(Open("shared", flags, &error), nullptr) << flags;
        EXPECT_EQ(error, EXE_ERROR_SHARING) << flags;
    }
    ExeIoFileClose(owner, EXE_IO_NO_TRUNCATE);

    // Read-only opens share with each other; the code tells why the file is read-only.
    ExeIoFile* reader = Open("shared", EXE_IO_OPEN_READ_ONLY, &error);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(error, EXE_ERROR_SHARING);
    ExeIoFile* second = Open("shared", 0, &error);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(error, EXE_ERROR_SHARING);   // the read-write attempt was refused
    char buffer[4] = {};
    ExeIoFileRead(second, buffer, 0, 4, EXE_IO_NOW, 0);
    EXPECT_EQ(std::string(buffer, 4), "data");
    EXPECT_EQ(Open("shared", EXE_IO_OPEN_CREATE, &error), nullptr);
    EXPECT_EQ(error, EXE_ERROR_SHARING);
    ExeIoFileClose(reader, EXE_IO_NO_TRUNCATE);
    ExeIoFileClose(second, EXE_IO_NO_TRUNCATE);
}

TEST_F(ExeIoFileTest, SharingAcrossProcesses)
{
    const std::string path = Narrow("across");
    std::ofstream(path) << "x";
    uint32_t error = 99;
    {
        // Another program reads the file: we get it read-only, with code 5.
        OtherProcessLock other(path, "LOCK_SH", Narrow("flag1"));
        ASSERT_TRUE(other.Locked()) << "python3 is needed for this test";
        ExeIoFile* file = Open("across", 0, &error);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(error, EXE_ERROR_SHARING);
        ExeIoFileClose(file, EXE_IO_NO_TRUNCATE);
    }
    {
        // Another program holds it without sharing: no open at all.
        OtherProcessLock other(path, "LOCK_EX", Narrow("flag2"));
        ASSERT_TRUE(other.Locked());
        EXPECT_EQ(Open("across", 0, &error), nullptr);
        EXPECT_EQ(error, EXE_ERROR_SHARING);
    }
    // We hold it: the other program's open is refused.
    ExeIoFile* file = Open("across", 0, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, EXE_ERROR_OK);
    const std::string answer = KvRunPython("import fcntl\nf=open('" + path +
                                           "','rb')\ntry:\n  fcntl.flock(f,fcntl.LOCK_SH|fcntl.LOCK_NB)\n"
                                           "  print('got')\nexcept BlockingIOError:\n  print('refused')\n");
    EXPECT_EQ(answer, "refused\n");
    ExeIoFileClose(file, EXE_IO_NO_TRUNCATE);
}

TEST_F(ExeIoFileTest, ImmediateTransfers)
{
    uint32_t error = 99;
    ExeIoFile* file = Open("now", EXE_IO_OPEN_CREATE, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ExeIoFileWrite(file, "hello", 0x100000000ull, 5, EXE_IO_NOW | EXE_IO_NOTIFY, 1), 0u);
    EXPECT_EQ(HostGetLastError(), 0u);
    EXPECT_EQ(fs::file_size(Narrow("now")), 0x100000005ull);   // a 64-bit offset
    char buffer[8];
    std::memset(buffer, 0xCC, sizeof buffer);
    EXPECT_EQ(ExeIoFileRead(file, buffer, 0x100000002ull, 8, EXE_IO_NOW, 2), 0u);
    EXPECT_EQ(std::string(buffer, 8), std::string("llo\0\0\0\0\0", 8));   // past the end: zeros
    EXPECT_EQ(HostGetLastError(), 0u);

    // A read error is left for the caller as the thread's last error.
    HostFileSetReadFailure(HOST_ERROR_GEN_FAILURE);
    std::memset(buffer, 0xCC, sizeof buffer);
    ExeIoFileRead(file, buffer, 0, 8, EXE_IO_NOW, 0);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_GEN_FAILURE);
    EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0'));   // never stale bytes
    HostFileSetReadFailure(0);
    ExeIoFileClose(file, 5);   // cut at once
    EXPECT_EQ(fs::file_size(Narrow("now")), 5u);
    EXPECT_TRUE(TakeSeen().empty());   // immediate transfers have no completion
}

// Writes and reads of one byte alternate on one file; each read must see
// the write queued just before it, whichever worker ran either.
TEST_F(ExeIoFileTest, QueuedRequestsRunInQueueOrder)
{
    uint32_t error = 99;
    ExeIoFile* file = Open("ordered", EXE_IO_OPEN_CREATE, &error);
    ASSERT_NE(file, nullptr);
    constexpr uint32_t kPairs = 200;
    std::vector<char> values(kPairs);
    std::vector<char> reads(kPairs);
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < kPairs; ++i) {
        values[i] = char('A' + i % 26);
        keys.push_back(ExeIoFileWrite(file, &values[i], 0, 1, EXE_IO_NOTIFY, i));
        keys.push_back(ExeIoFileRead(file, &reads[i], 0, 1, EXE_IO_NOTIFY, i));
    }
    const uint32_t fence = ExeIoFileFence(file, 1, 9999);
    keys.push_back(fence);
    for (uint32_t key : keys) {
        EXPECT_NE(key, 0u);
        EXPECT_EQ(ExeIoFileWait(file, key, 20000), 1u);
    }
    const std::vector<Seen> seen = TakeSeen();
    ASSERT_EQ(seen.size(), 2 * kPairs + 1);
    for (uint32_t i = 0; i < kPairs; ++i)
        EXPECT_EQ(reads[i], values[i]) << "read " << i;
    for (const Seen& s : seen) {
        EXPECT_EQ(s.error, 0u);
        EXPECT_EQ(s.fileUser, 0x5EEDu);
        if (s.kind == EXE_IO_FENCE) {
            EXPECT_EQ(s.user, 9999u);
            EXPECT_EQ(s.key, fence);
        } else {
            EXPECT_EQ(s.done, 1u);
        }
    }
    // Keys rise in queue order: the completion saw its own key.
    std::vector<uint32_t> seenKeys;
    for (const Seen& s : seen)
        seenKeys.push_back(s.key);
    std::sort(seenKeys.begin(), seenKeys.end());
    std::vector<uint32_t> sortedKeys = keys;
    std::sort(sortedKeys.begin(), sortedKeys.end());
    EXPECT_EQ(seenKeys, sortedKeys);
    ExeIoFileClose(file, EXE_IO_NO_TRUNCATE);
}

TEST_F(ExeIoFileTest, FenceCompletesAfterThreeWrites)
{
    uint32_t error = 99;
    ExeIoFile* file = Open("fenced", EXE_IO_OPEN_CREATE, &error);
    ASSERT_NE(file, nullptr);
    const std::string blocks[3] = {std::string(4096, 'a'), std::string(4096, 'b'), std::string(4096, 'c')};
    uint32_t keys[3];
    for (uint32_t i = 0; i < 3; ++i)
        keys[i] = ExeIoFileWrite(file, blocks[i].data(), 4096 * i, 4096, 0, i);   // no completion call
    // The fence's completion reads the file: all three writes are in it.
    const uint32_t fence = ExeIoFileFence(file, 1, 7);
    ASSERT_EQ(ExeIoFileWait(file, fence, 20000), 1u);
    for (uint32_t key : keys)
        EXPECT_EQ(ExeIoFileWait(file, key, 20000), 1u);
    const std::vector<Seen> seen = TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, EXE_IO_FENCE);
    EXPECT_EQ(seen[0].user, 7u);
    EXPECT_EQ(seen[0].data, blocks[0] + blocks[1] + blocks[2]);
    ExeIoFileClose(file, EXE_IO_NO_TRUNCATE);
}

TEST_F(ExeIoFileTest, ShortReadsFlushesAndReportedErrors)
{
    uint32_t error = 99;
    ExeIoFile* file = Open("flushed", EXE_IO_OPEN_CREATE, &error);
    ASSERT_NE(file, nullptr);
    ExeIoFileWrite(file, "abcdef", 0, 6, EXE_IO_NOW, 0);
    char buffer[10];
    std::memset(buffer, 0xCC, sizeof buffer);
    const uint32_t read = ExeIoFileRead(file, buffer, 4, 10, EXE_IO_NOTIFY, 1);
    const uint32_t cut = ExeIoFileFlush(file, 1, 3, 2);
    const uint32_t flush = ExeIoFileFlush(file, 1, EXE_IO_NO_TRUNCATE, 3);
    for (uint32_t key : {read, cut, flush})
        ASSERT_EQ(ExeIoFileWait(file, key, 20000), 1u);
    std::vector<Seen> seen = TakeSeen();
    ASSERT_EQ(seen.size(), 3u);
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.user < b.user; });
    EXPECT_EQ(seen[0].kind, EXE_IO_READ);
    EXPECT_EQ(seen[0].done, 2u);   // the short count
    EXPECT_EQ(seen[0].error, 0u);
    EXPECT_EQ(seen[0].data, std::string("ef\0\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(seen[1].kind, EXE_IO_FLUSH);
    EXPECT_EQ(seen[1].error, 0u);
    EXPECT_EQ(seen[1].offset, 0u);   // the point 3 with the result 0 in its low word
    EXPECT_EQ(seen[2].offset, EXE_IO_NO_TRUNCATE & ~uint64_t(0xFFFFFFFFu));
    EXPECT_EQ(fs::file_size(Narrow("flushed")), 3u);

    // Failures reach the completion (and the log) instead of passing for success.
    std::vector<std::u16string> lines = LinesLoggedBy([&] {
        HostFileSetWriteFailure(HOST_ERROR_ACCESS_DENIED);
        const uint32_t write = ExeIoFileWrite(file, "zz", 0, 2, EXE_IO_NOTIFY, 4);
        ASSERT_EQ(ExeIoFileWait(file, write, 20000), 1u);
        HostFileSetWriteFailure(0);
        HostFileSetReadFailure(HOST_ERROR_GEN_FAILURE);
        std::memset(buffer, 0xCC, sizeof buffer);
        const uint32_t bad = ExeIoFileRead(file, buffer, 0, 3, EXE_IO_NOTIFY, 5);
        ASSERT_EQ(ExeIoFileWait(file, bad, 20000), 1u);
        HostFileSetReadFailure(0);
    });
    seen = TakeSeen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, EXE_IO_WRITE);
    EXPECT_EQ(seen[0].error, EXE_ERROR_DENIED);
    EXPECT_EQ(seen[0].done, 0u);
    EXPECT_EQ(seen[1].kind, EXE_IO_READ);
    EXPECT_EQ(seen[1].error, EXE_ERROR_BAD_PATH);   // an unexpected system error maps to 3
    EXPECT_EQ(seen[1].done, 0u);
    EXPECT_EQ(seen[1].data, std::string("\0\0\0", 3));
    EXPECT_EQ(ReadFile(Narrow("flushed")), "abc");   // the failed write changed nothing
    EXPECT_GE(lines.size(), 2u);
    ExeIoFileClose(file, EXE_IO_NO_TRUNCATE);
}

// Both workers are held in completions of another file, so the requests of
// the closed file are still queued when it is closed.
TEST_F(ExeIoFileTest, CloseWaitsForQueuedRequests)
{
    uint32_t error = 99;
    ExeIoFile* blocker = Open("blocker", EXE_IO_OPEN_CREATE, &error);
    ASSERT_NE(blocker, nullptr);
    gBlock = true;
    ExeIoFileWrite(blocker, "1", 0, 1, EXE_IO_NOTIFY, kBlockingUser);
    ExeIoFileWrite(blocker, "2", 1, 1, EXE_IO_NOTIFY, kBlockingUser);
    ASSERT_TRUE(WaitUntil([] { return gBlocked.load() == 2; }));

    ExeIoFile* file = Open("closing", EXE_IO_OPEN_CREATE, &error);
    ASSERT_NE(file, nullptr);
    uint32_t last = 0;
    for (uint32_t i = 0; i < 3; ++i)
        last = ExeIoFileWrite(file, &"xyz"[i], i, 1, 0, 0);
    ExeIoFileClose(file, EXE_IO_NO_TRUNCATE);
    EXPECT_EQ(ExeIoFileWait(file, last, 0), 0u);   // still queued
    EXPECT_EQ(Open("closing", 0, &error), nullptr);   // and the file still open
    EXPECT_EQ(error, EXE_ERROR_SHARING);
    EXPECT_EQ(fs::file_size(Narrow("closing")), 0u);

    gBlock = false;
    EXPECT_EQ(ExeWaitRequest(last, 20000), 1u);
    ExeIoFile* again = nullptr;
    EXPECT_TRUE(WaitUntil([&] {
        again = Open("closing", 0, &error);
        return again != nullptr;
    }));
    EXPECT_EQ(error, EXE_ERROR_OK);
    EXPECT_EQ(ReadFile(Narrow("closing")), "xyz");
    ExeIoFileClose(again, EXE_IO_NO_TRUNCATE);
    ExeIoFileClose(blocker, EXE_IO_NO_TRUNCATE);
    TakeSeen();
}

TEST_F(ExeIoFileTest, OpenExTakesWindowsParameters)
{
    uint32_t error = 99;
    uint64_t size = 99;
    ExeIoFileOpenParams params {&error, EXE_IO_GENERIC_READ | EXE_IO_GENERIC_WRITE, 0, EXE_IO_CREATE_NEW, 0, 7,
                                &size, nullptr};
    const std::u16string path = Path("ex");
    ExeIoFile* file = ExeIoFileOpenEx(path.c_str(), Record, &params);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, EXE_ERROR_OK);
    EXPECT_EQ(size, 0u);
    ExeIoFileWrite(file, "12345", 0, 5, EXE_IO_NOW, 0);
    EXPECT_EQ(ExeIoFileOpenEx(path.c_str(), Record, &params), nullptr);   // create new: it exists
    EXPECT_EQ(error, EXE_ERROR_DENIED);
    params.disposition = EXE_IO_OPEN_ALWAYS;
    EXPECT_EQ(ExeIoFileOpenEx(path.c_str(), Record, &params), nullptr);   // share mode 0 keeps it ours
    EXPECT_EQ(error, EXE_ERROR_SHARING);
    ExeIoFileClose(file, EXE_IO_NO_TRUNCATE);

    params.access = EXE_IO_GENERIC_READ;
    params.shareMode = EXE_IO_SHARE_READ;
    params.disposition = EXE_IO_OPEN_EXISTING_FILE;
    ExeIoFile* a = ExeIoFileOpenEx(path.c_str(), Record, &params);
    ExeIoFile* b = ExeIoFileOpenEx(path.c_str(), Record, &params);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);   // shared opens
    EXPECT_EQ(size, 5u);
    ExeIoFileClose(a, EXE_IO_NO_TRUNCATE);
    ExeIoFileClose(b, EXE_IO_NO_TRUNCATE);

    params.access = EXE_IO_GENERIC_WRITE;
    params.disposition = EXE_IO_TRUNCATE_EXISTING;
    file = ExeIoFileOpenEx(path.c_str(), Record, &params);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(size, 0u);
    ExeIoFileClose(file, EXE_IO_NO_TRUNCATE);
    EXPECT_TRUE(ExeIoFileDelete(path.c_str()));
    EXPECT_FALSE(ExeIoFileDelete(path.c_str()));
    EXPECT_FALSE(fs::exists(Narrow("ex")));

    void* buffer = ExeAllocBuffer(64);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 1, 64);
    ExeFreeBuffer(buffer);
    ExeFreeBuffer(nullptr);
}

// Opens a new file for a death test's child; its folder is gone at once
// (the open file stays usable), since the child never cleans up.
ExeIoFile* OpenInChild(const fs::path& dir)
{
    fs::create_directories(dir);
    uint32_t error = 0;
    ExeIoFile* file =
        ExeIoFileOpen((dir / "full").u16string().c_str(), Record, &error, EXE_IO_OPEN_CREATE, 0, nullptr, nullptr);
    fs::remove_all(dir);
    return file;
}

TEST_F(ExeIoFileTest, FullDiskStopsTheClient)
{
    // A queued write on a worker.
    EXPECT_EXIT(
        {
            ExitAfter(20, 3);
            ExeIoFile* file = OpenInChild(dir);
            HostFileSetWriteFailure(HOST_ERROR_DISK_FULL);
            const uint32_t key = ExeIoFileWrite(file, "x", 0, 1, EXE_IO_NOTIFY, 0);
            ExeIoFileWait(file, key, 0xFFFFFFFFu);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Error: Disk full!");
    // An immediate write on the caller's thread.
    EXPECT_EXIT(
        {
            ExeIoFile* file = OpenInChild(dir);
            HostFileSetWriteFailure(HOST_ERROR_DISK_FULL);
            ExeIoFileWrite(file, "x", 0, 1, EXE_IO_NOW, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Error: Disk full!");
}

TEST_F(ExeIoFileTest, ArgumentChecks)
{
    const std::u16string path = Path("checked");
    uint32_t error = 0;
    KV_EXPECT_ASSERTS("ExeIoFile.cpp", "StrCmpNIW\\(full, path\\) == 0",
                      ExeIoFileOpen(u"relative/file", Record, &error, 0, 0, nullptr, nullptr));
    const std::u16string dotted = dir.u16string() + u"/sub/../checked";
    KV_EXPECT_ASSERTS("ExeIoFile.cpp", "StrCmpNIW\\(full, path\\) == 0",
                      ExeIoFileOpen(dotted.c_str(), Record, &error, 0, 0, nullptr, nullptr));
    KV_EXPECT_ASSERTS("ExeIoFile.cpp", "proc != nullptr",
                      ExeIoFileOpen(path.c_str(), nullptr, &error, 0, 0, nullptr, nullptr));
    KV_EXPECT_ASSERTS("ExeIoFile.cpp", "error != nullptr",
                      ExeIoFileOpen(path.c_str(), Record, nullptr, 0, 0, nullptr, nullptr));
    KV_EXPECT_ASSERTS("ExeIoFile.cpp", ".*EXE_IO_OPEN_CREATE.*EXE_IO_OPEN_READ_ONLY.*",
                      ExeIoFileOpen(path.c_str(), Record, &error, EXE_IO_OPEN_CREATE | EXE_IO_OPEN_READ_ONLY, 0,
                                    nullptr, nullptr));
    char byte = 0;
    // The checks come before the file is used: any non-null pointer reaches them.
    auto* const some = reinterpret_cast<ExeIoFile*>(&byte);
    KV_EXPECT_ASSERTS("ExeIoFile.cpp", "file != nullptr", ExeIoFileRead(nullptr, &byte, 0, 1, 0, 0));
    KV_EXPECT_ASSERTS("ExeIoFile.cpp", "file != nullptr", ExeIoFileClose(nullptr, EXE_IO_NO_TRUNCATE));
    KV_EXPECT_ASSERTS("ExeIoFile.cpp", "data != nullptr", ExeIoFileWrite(some, nullptr, 0, 1, 0, 0));
    KV_EXPECT_ASSERTS("ExeIoFile.cpp", "size != 0", ExeIoFileRead(some, &byte, 0, 0, 0, 0));
}

} // namespace
