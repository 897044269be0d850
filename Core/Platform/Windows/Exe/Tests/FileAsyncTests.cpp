// Asynchronous files: open errors, synchronous and asynchronous transfers at
// 64-bit offsets, barriers and their order, waiting by id, split transfers
// under resource shortage, and the fatal paths (closing with a notify due,
// transfer errors, files left open at shutdown).
#include "Core/Platform/Windows/Exe/ExeFile.h"

#include "Core/Platform/Windows/Exe/ExePerf.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Basics/Tests/PythonOracle.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostFileAsync.h"
#include "Host/HostThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using coretest::Eventually;

// One char becomes one char16_t with no decoding, so paths have to be ASCII.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Records every notify in order, with the thread's name for the first.
class CRecorder final : public IFileNotify {
public:
    // Each notify becomes one line of text that tests compare whole: id 3, offset 2 and 4 bytes
    // give "read 3 at 2 of 4". The offset halves are joined into 64 bits, with the high one
    // widened before the shift.
    void OnRead(IFileAsync*, uint32_t id, uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, void*) override
    {
        Add("read " + std::to_string(id) + " at " + std::to_string(uint64_t(offsetHigh) << 32 | offsetLow) + " of " +
            std::to_string(bytes));
    }
    void OnWrite(IFileAsync*, uint32_t id, uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes,
                 const void*) override
    {
        Add("write " + std::to_string(id) + " at " + std::to_string(uint64_t(offsetHigh) << 32 | offsetLow) +
            " of " + std::to_string(bytes));
    }
    // The halves stay apart here, so a test can tell a size of 10 ("10 0") from the barrier's pair
    // of all-ones values.
    void OnSetSize(IFileAsync*, uint32_t id, uint32_t sizeLow, uint32_t sizeHigh) override
    {
        Add("size " + std::to_string(id) + " " + std::to_string(sizeLow) + " " + std::to_string(sizeHigh));
    }
    void OnDone(IFileAsync*, uint32_t id) override { Add("done " + std::to_string(id)); }

    // Returns a copy made under the lock, so a test can index and sort it while pool threads may
    // still be adding.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events.size();
    }
    std::u16string FirstThread()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_firstThread;
    }

private:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Must come before the push_back, since the empty list is what marks the first event.
        // Later events leave the stored name alone.
        if (m_events.empty()) {
            char16_t name[THREAD_NAME_CHARS + 1];
            ThreadGetName(HostThreadGetCurrentId(), name, THREAD_NAME_CHARS + 1);
            m_firstThread = name;
        }
        m_events.push_back(event);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::u16string m_firstThread;
};

class FileAsyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing in TearDown undoes this, so it is repeated for each test that runs in the same
        // process.
        PlatformInit();
        ThreadSetThreadsReady(true);
        std::random_device random;
        m_dir = fs::temp_directory_path() / ("kv-fileasync-" + std::to_string(random()));
        fs::create_directories(m_dir);
    }
    // Injected errors and held completions belong to the host layer and not to one file, so a test
    // that stops early at an ASSERT would pass them on to the next one.
    void TearDown() override
    {
        HostFileAsyncInjectError(0, 0, 0);
        // Holding is switched off before the held completions are released, so that no new one is
        // caught in between.
        HostFileAsyncHoldCompletions(false);
        HostFileAsyncReleaseHeld(false);
        fs::remove_all(m_dir);
    }

    // The narrow form serves the standard library and Python, Path the functions under test.
    std::string Narrow(const std::string& name) const { return (m_dir / name).string(); }
    std::u16string Path(const std::string& name) const { return Wide(Narrow(name)); }
    void Put(const std::string& name, const std::string& bytes) const
    {
        // Binary mode keeps the bytes exact, and the temporary stream is closed, and so flushed,
        // when the statement ends.
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The error starts at 99, so a successful open must store 0 itself to pass.
    IFileAsync* Open(const std::string& name, uint32_t flags, uint32_t mode, uint64_t* size = nullptr)
    {
        uint32_t error = 99;
        IFileAsync* file = FileOpenAsync(Path(name).c_str(), flags, mode, &error, size);
        EXPECT_NE(file, nullptr) << "error " << error;
        EXPECT_EQ(error, 0u);
        return file;
    }

    fs::path m_dir;
};

TEST_F(FileAsyncTest, OpenErrors)
{
    Put("exists.bin", "x");
    // The two FILE_OPEN_ALWAYS rows could otherwise create a file, so their failure comes from the
    // path alone: one is too long, the other empty. A missing file in an existing folder and a
    // missing folder give different errors. The last row fails because Put has already made the
    // file.
    struct Case {
        std::u16string path;
        uint32_t flags, mode, error;
    } cases[] = {
        {Wide(m_dir.string()), FILE_ASYNC_READ, FILE_OPEN_EXISTING, FILE_ERROR_NOT_FOUND},   // a folder
        {u"/dev/null", FILE_ASYNC_READ, FILE_OPEN_EXISTING, FILE_ERROR_NOT_FOUND},         // a device
        {Path("missing.bin"), FILE_ASYNC_READ, FILE_OPEN_EXISTING, FILE_ERROR_NOT_FOUND},
        {Path("no/missing.bin"), FILE_ASYNC_READ, FILE_OPEN_EXISTING, FILE_ERROR_BAD_PATH},
        {Path(std::string(300, 'p')), FILE_ASYNC_READ, FILE_OPEN_ALWAYS, FILE_ERROR_BAD_PATH},   // too long
        {u"", FILE_ASYNC_READ, FILE_OPEN_ALWAYS, FILE_ERROR_BAD_PATH},
        {Path("exists.bin"), FILE_ASYNC_READ_WRITE, FILE_OPEN_CREATE_NEW, FILE_ERROR_ACCESS},
    };
    for (const Case& c : cases) {
        // Reset for each row, so a code left by the previous one cannot pass.
        uint32_t error = 99;
        SCOPED_TRACE(coretest::ToUtf8(c.path.c_str()));
        EXPECT_EQ(FileOpenAsync(c.path.c_str(), c.flags, c.mode, &error), nullptr);
        EXPECT_EQ(error, c.error);
    }
    // A read-only open shares reading but not writing: a read-write open
    // of the same file is a sharing violation, another read-only one is not.
    IFileAsync* reader = Open("exists.bin", FILE_ASYNC_READ, FILE_OPEN_EXISTING);
    // The first reader stays open across both of the following opens, as the sharing rule only
    // applies while it holds the file.
    uint32_t error = 99;
    EXPECT_EQ(FileOpenAsync(Path("exists.bin").c_str(), FILE_ASYNC_READ_WRITE, FILE_OPEN_EXISTING, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    IFileAsync* second = Open("exists.bin", FILE_ASYNC_READ, FILE_OPEN_EXISTING);
    second->Close();
    reader->Close();
    // The error out may be omitted.
    EXPECT_EQ(FileOpenAsync(Path("missing.bin").c_str(), FILE_ASYNC_READ, FILE_OPEN_EXISTING), nullptr);
}

TEST_F(FileAsyncTest, SynchronousTransfersAtSixtyFourBitOffsets)
{
    // Preset to a wrong value, so the open must store the 0 of a new file.
    uint64_t size = 99;
    IFileAsync* file = Open("sync.bin", FILE_ASYNC_READ_WRITE, FILE_OPEN_CREATE_NEW, &size);
    EXPECT_EQ(size, 0u);
    // The offset comes as low and high halves, then the byte count and the data.
    file->Write(0, 0, 5, "hello");
    file->Write(2, 1, 4, "far!");   // at 4 GiB + 2 (a sparse file)
    char buffer[5] = {};
    // Starts one byte in, so "hello" yields "ello". A read that ignored the offset would yield
    // "hell".
    file->Read(1, 0, 4, buffer);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    file->Read(2, 1, 4, buffer);
    EXPECT_EQ(std::string(buffer, 4), "far!");
    file->Close();
    // The far write begins at 4294967296 + 2 and is 4 bytes long, so the file ends at 4294967302.
    // Had the high half been dropped, the size would be 6.
    EXPECT_EQ(fs::file_size(m_dir / "sync.bin"), (uint64_t(1) << 32) + 6);
    IFileAsync* again = Open("sync.bin", FILE_ASYNC_READ, FILE_OPEN_EXISTING, &size);
    EXPECT_EQ(size, (uint64_t(1) << 32) + 6);
    again->Close(5, 0);   // a read-only file keeps its size
    EXPECT_EQ(fs::file_size(m_dir / "sync.bin"), (uint64_t(1) << 32) + 6);
    IFileAsync* writer = Open("sync.bin", FILE_ASYNC_READ_WRITE, FILE_OPEN_EXISTING);
    // The arguments are the low and high halves of the final size. Cutting to 5 also leaves a file
    // small enough for Get to read whole.
    writer->Close(5, 0);   // cut at close
    EXPECT_EQ(Get("sync.bin"), "hello");
}

TEST_F(FileAsyncTest, AsynchronousTransfersNotifyWithTheirIdsOnFileThreads)
{
    IFileAsync* file = Open("async.bin", FILE_ASYNC_READ_WRITE, FILE_OPEN_CREATE_ALWAYS);
    CRecorder recorder;
    uint32_t writeId = 0, secondId = 0, readId = 0;
    // Ids count up from 1 within the file, in order of issue: this write is 1, the next 2 and the
    // read below 3.
    file->WriteAsync(0, 0, 6, "abcdef", &recorder, &writeId);
    // Without a notify object the write still gets an id that can be waited on, but leaves no
    // event in the recorder.
    file->WriteAsync(6, 0, 2, "gh", nullptr, &secondId);
    // Transfers start as they are issued, so a read after writes waits for them.
    EXPECT_TRUE(file->WaitIo(secondId, THREAD_WAIT_INFINITE));
    EXPECT_TRUE(file->WaitIo(writeId, 0));   // retired in order: the first is done too
    char buffer[8] = {};
    // The buffer must outlive the transfer, which the wait on the next line ensures.
    file->ReadAsync(2, 0, 4, buffer, &recorder, &readId);
    EXPECT_TRUE(file->WaitIo(readId, THREAD_WAIT_INFINITE));
    ASSERT_TRUE(Eventually([&] { return recorder.Count() == 2; }));
    const std::vector<std::string> expected = {"write 1 at 0 of 6", "read 3 at 2 of 4"};
    EXPECT_EQ(recorder.Events(), expected);
    EXPECT_EQ(writeId, 1u);
    EXPECT_EQ(readId, 3u);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix
    // and accepts whatever follows it in the thread name.
    EXPECT_EQ(recorder.FirstThread().rfind(u"ThreadPoolFile0", 0), 0u)
        << coretest::ToUtf8(recorder.FirstThread().c_str());
    file->Close();
    EXPECT_EQ(Get("async.bin"), "abcdefgh");
}

TEST_F(FileAsyncTest, WaitIoOnAPendingReadReportsNotDoneUntilItsNotify)
{
    Put("wait.bin", "0123456789");
    IFileAsync* file = Open("wait.bin", FILE_ASYNC_READ, FILE_OPEN_EXISTING);
    CRecorder recorder;
    // Must be on before the read is issued, or the read could complete before the wait is tested.
    HostFileAsyncHoldCompletions(true);
    char buffer[10];
    uint32_t id = 0;
    file->ReadAsync(0, 0, 10, buffer, &recorder, &id);
    // Once one completion is held, the read has reached the host and only its completion is kept
    // back, so the state below is stable.
    ASSERT_TRUE(Eventually([] { return HostFileAsyncHeldCount() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    // A timeout of 0 asks without waiting. The one-second limit below leaves room for a slow
    // machine, yet would catch a call that blocks.
    EXPECT_FALSE(file->WaitIo(id, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(recorder.Count(), 0u);
    HostFileAsyncHoldCompletions(false);
    HostFileAsyncReleaseHeld(false);
    EXPECT_TRUE(file->WaitIo(id, THREAD_WAIT_INFINITE));
    // Checked without polling: WaitIo must not report the read as done before its notify has run.
    EXPECT_EQ(recorder.Count(), 1u);
    // An id that has already retired still counts as done.
    EXPECT_TRUE(file->WaitIo(id, 0));
    file->Close();
}

// The final size proves the order. Cutting to 10 and then writing 3 bytes at 50 gives 10 + 40 + 3
// = 53 bytes with a zero gap, while the other order would leave only 10.
TEST_F(FileAsyncTest, WritesIssuedWhileASizeChangeIsPendingStartAfterIt)
{
    Put("size.bin", std::string(100, 'x'));
    IFileAsync* file = Open("size.bin", FILE_ASYNC_READ_WRITE, FILE_OPEN_EXISTING);
    CRecorder recorder;
    // With the read's completion held, the size change behind it stays pending for as long as the
    // test needs.
    HostFileAsyncHoldCompletions(true);
    char buffer[4];
    file->ReadAsync(0, 0, 4, buffer, &recorder, nullptr);   // held: keeps the barrier from the head
    ASSERT_TRUE(Eventually([] { return HostFileAsyncHeldCount() == 1; }));
    uint32_t sizeId = 0, writeId = 0;
    file->SetSize(10, 0, &recorder, &sizeId);
    file->WriteAsync(50, 0, 3, "abc", &recorder, &writeId);
    // Taken once the read has reached the host, so a rise during the sleep would mean that the
    // write had started early.
    const uint64_t transfers = HostFileAsyncTransferCount();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(HostFileAsyncTransferCount(), transfers);   // the write waits
    // The one barrier is the size change, still queued behind the held read.
    EXPECT_EQ(FileGetPendingBarriers(), 1u);
    HostFileAsyncHoldCompletions(false);
    HostFileAsyncReleaseHeld(false);
    EXPECT_TRUE(file->WaitIo(writeId, THREAD_WAIT_INFINITE));
    ASSERT_TRUE(Eventually([&] { return recorder.Count() == 3; }));
    // The size change starts the write before its own notify runs, so those
    // two notifies may come in either order; the file shows the order of the
    // operations themselves.
    std::vector<std::string> events = recorder.Events();
    EXPECT_EQ(events[0], "read 1 at 0 of 4");
    // Sorting starts at the second event, because the read's place is fixed and only the last two
    // may swap. In text order "size" comes before "write".
    std::sort(events.begin() + 1, events.end());
    const std::vector<std::string> expected = {"read 1 at 0 of 4", "size 2 10 0", "write 3 at 50 of 3"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(FileGetPendingBarriers(), 0u);
    file->Close();
    // Cut to 10 first, then written at 50: the size shows the order.
    EXPECT_EQ(Get("size.bin"), std::string(10, 'x') + std::string(40, '\0') + "abc");
}

TEST_F(FileAsyncTest, BarrierWithoutSizeChangesNothingAndDoneRunsOnAPoolThread)
{
    Put("barrier.bin", "12345");
    IFileAsync* file = Open("barrier.bin", FILE_ASYNC_READ_WRITE, FILE_OPEN_EXISTING);
    CRecorder recorder;
    uint32_t id = 0;
    // The notify request takes an id like a transfer does, here 1, so the barrier becomes 2 and
    // the write 3.
    file->NotifyWhenDone(&recorder, &id);   // an idle file: at once
    ASSERT_TRUE(Eventually([&] { return recorder.Count() == 1; }));
    EXPECT_EQ(recorder.FirstThread().rfind(u"ThreadPoolFile0", 0), 0u);
    // Reported through OnSetSize with both halves at 4294967295, all 32 bits set, which stands for
    // no size change. The file keeps its five bytes and the write appends a sixth.
    file->WriteBarrier(&recorder, nullptr);
    file->WriteAsync(5, 0, 1, "6", &recorder, &id);
    EXPECT_TRUE(file->WaitIo(id, THREAD_WAIT_INFINITE));
    ASSERT_TRUE(Eventually([&] { return recorder.Count() == 3; }));
    std::vector<std::string> events = recorder.Events();
    std::sort(events.begin() + 1, events.end());   // the barrier starts the write before its notify
    const std::vector<std::string> expected = {"done 1", "size 2 4294967295 4294967295", "write 3 at 5 of 1"};
    EXPECT_EQ(events, expected);
    file->Close();
    EXPECT_EQ(Get("barrier.bin"), "123456");
}

// The last-write time of a file as a file time, as python3 reads it.
uint64_t PythonWriteTime(const std::string& path)
{
    // The path goes in through stdin, so it needs no quoting inside the script. Whole 100 ns ticks
    // since 1970 are shifted to the 1601 epoch: 250 ns after 1970 gives 2 + 116444736000000000.
    const std::string out = coretest::RunPython(
        "import os,sys\nprint(os.stat(sys.stdin.read()).st_mtime_ns // 100 + 116444736000000000)\n", path);
    // stoull stops at the newline that print adds, so the output needs no trimming.
    return std::stoull(out);
}

TEST_F(FileAsyncTest, LastWriteTimeIsReadAtOpenAndSet)
{
    Put("time.bin", "t");
    IFileAsync* file = Open("time.bin", FILE_ASYNC_READ_WRITE, FILE_OPEN_EXISTING);
    const uint64_t written = PythonWriteTime(Narrow("time.bin"));
    EXPECT_EQ(file->GetLastWriteTime(), written);
    // A file time has 10000000 ticks of 100 ns per second, so an hour is 36000000000 ticks.
    const uint64_t earlier = written - 10000000ull * 3600;   // an hour earlier
    file->SetLastWriteTime(earlier);
    // The open file must give the new time at once. The Python check after Close shows that it
    // also reached the disk and that closing did not overwrite it.
    EXPECT_EQ(file->GetLastWriteTime(), earlier);
    file->Close();
    EXPECT_EQ(PythonWriteTime(Narrow("time.bin")), earlier);
}

// A file of size bytes whose every 4-byte word holds its own offset mixed
// with a seed.
std::string Pattern(uint32_t size, uint32_t seed = 0)
{
    std::string bytes(size, '\0');
    // Stops before a partial word, so with a size that is not a multiple of 4 the last one to
    // three bytes stay zero.
    for (uint32_t at = 0; at + 4 <= size; at += 4) {
        // With seed 0 the word at offset 8 holds 8, so a piece that lands at the wrong offset
        // shows up. Another seed changes each word: with 0x5A5A5A5A the first word is 0x5A5A5A5A
        // instead of 0.
        const uint32_t word = at ^ seed;
        std::memcpy(&bytes[at], &word, 4);
    }
    return bytes;
}

// The injected limit starts at 4194305 bytes, so a piece of exactly 4 MiB passes. It has no end
// count, so it still holds for the synchronous read in the second half, until TearDown clears it.
TEST_F(FileAsyncTest, ResourceShortageSplitsATenMebibyteReadIntoFourMebibytePieces)
{
    constexpr uint32_t kSize = 10u << 20;
    const std::string pattern = Pattern(kSize);
    Put("big.bin", pattern);
    IFileAsync* file = Open("big.bin", FILE_ASYNC_READ, FILE_OPEN_EXISTING);
    // Kept as a baseline, since the counters need not be zero when the test starts.
    const uint32_t reading = PerfGet(PERF_FILE_BYTES_READING);
    const uint32_t reads = PerfGet(PERF_FILE_READS_PENDING);
    // The system refuses anything above 4 MiB.
    HostFileAsyncInjectError(HOST_ERROR_NO_SYSTEM_RESOURCES, (4u << 20) + 1, HOST_INFINITE);
    const uint64_t transfers = HostFileAsyncTransferCount();
    std::string buffer(kSize, '\0');
    CRecorder recorder;
    uint32_t id = 0;
    file->ReadAsync(0, 0, kSize, buffer.data(), &recorder, &id);
    EXPECT_TRUE(file->WaitIo(id, THREAD_WAIT_INFINITE));
    ASSERT_TRUE(Eventually([&] { return recorder.Count() == 1; }));
    // The caller sees one notify for the whole request, with 10 << 20 = 10485760 bytes, and none
    // for the pieces.
    EXPECT_EQ(recorder.Events()[0], "read 1 at 0 of 10485760");
    // The refused transfer is not counted, only the three pieces that went through.
    EXPECT_EQ(HostFileAsyncTransferCount(), transfers + 3);   // 4, 4 and 2 MiB
    // Compared inside EXPECT_TRUE, so a mismatch does not print two 10 MiB strings.
    EXPECT_TRUE(buffer == pattern);
    // The counters are back where they were (the whole request left them).
    EXPECT_EQ(PerfGet(PERF_FILE_BYTES_READING), reading);
    EXPECT_EQ(PerfGet(PERF_FILE_READS_PENDING), reads);

    // The same read, synchronous.
    std::string again(kSize, '\0');
    file->Read(0, 0, kSize, again.data());
    EXPECT_TRUE(again == pattern);
    // Measured from the same baseline: three pieces for the asynchronous read and three more for
    // this one.
    EXPECT_EQ(HostFileAsyncTransferCount(), transfers + 6);
    file->Close();
}

TEST_F(FileAsyncTest, RepeatedShortageIsRetriedUntilItPasses)
{
    // Not a multiple of 4 MiB, so a split into pieces of that size ends with a shorter one: 4, 4
    // and 1 MiB.
    constexpr uint32_t kSize = 9u << 20;
    const std::string pattern = Pattern(kSize);
    Put("retry.bin", pattern);
    IFileAsync* file = Open("retry.bin", FILE_ASYNC_READ_WRITE, FILE_OPEN_EXISTING);
    // The next four transfers of any size fail: the request and some pieces.
    HostFileAsyncInjectError(HOST_ERROR_COMMITMENT_LIMIT, 1, 4);
    // Starts zeroed, so a piece that was refused and not issued again would leave a gap that the
    // comparison finds.
    std::string buffer(kSize, '\0');
    CRecorder recorder;
    uint32_t id = 0;
    file->ReadAsync(0, 0, kSize, buffer.data(), &recorder, &id);
    EXPECT_TRUE(file->WaitIo(id, THREAD_WAIT_INFINITE));
    ASSERT_TRUE(Eventually([&] { return recorder.Count() == 1; }));
    EXPECT_TRUE(buffer == pattern);

    // The second half uses the other shortage code and a synchronous write, so both codes and both
    // directions are retried.
    HostFileAsyncInjectError(HOST_ERROR_NO_SYSTEM_RESOURCES, 1, 4);
    // The seed makes each word differ from what the file already holds, so old data left by a lost
    // piece cannot pass.
    const std::string other = Pattern(kSize, 0x5A5A5A5A);
    file->Write(0, 0, kSize, other.data());
    file->Close();
    EXPECT_TRUE(Get("retry.bin") == other);
}

TEST(FileAsyncDeathTest, ClosingWithAnUnnotifiedPendingReadAsserts)
{
    coretest::ScopedReportFolder reports;
    // The file lies in the report folder, so the child that opens it and the message check
    // afterwards use the same path.
    const std::string path = (reports.Folder() / "pending.bin").string();
    std::ofstream(path) << "data";
    // Holding completions keeps the read pending until Close. A null notify object does not exempt
    // it: an asynchronous read still has a notify due, and closing before that is fatal.
    EXPECT_EXIT(
        {
            IFileAsync* file = FileOpenAsync(Wide(path).c_str(), FILE_ASYNC_READ, FILE_OPEN_EXISTING);
            HostFileAsyncHoldCompletions(true);
            static char buffer[4];
            file->ReadAsync(0, 0, 4, buffer, nullptr, nullptr);
            file->Close();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): CFileAsync::Close, " + path + "\r\n"), std::string::npos)
        << reports.Report();
    // Matched only up to the bracket, so the check does not depend on what follows the file name.
    EXPECT_NE(reports.Report().find("File: ExeFile.cpp("), std::string::npos);
}

TEST(FileAsyncDeathTest, TransferErrorsOtherThanShortageAreFatal)
{
    coretest::ScopedReportFolder reports;
    const std::string path = (reports.Folder() / "error.bin").string();
    std::ofstream(path) << "data";
    // The error is injected for one transfer only. If it were retried like a shortage, the second
    // try would succeed, the block would run to its end, and the test would fail because the child
    // did not exit.
    EXPECT_EXIT(
        {
            IFileAsync* file = FileOpenAsync(Wide(path).c_str(), FILE_ASYNC_READ, FILE_OPEN_EXISTING);
            HostFileAsyncInjectError(31, 1, 1);
            char buffer[4];
            file->Read(0, 0, 4, buffer);
        },
        ::testing::ExitedWithCode(1), "");
    // The injected code must appear unchanged in the text, together with the path.
    EXPECT_NE(reports.Report().find("Fatal error (3): Disk read failed 31: file '" + path + "'\r\n"),
              std::string::npos)
        << reports.Report();
}

TEST(FileAsyncDeathTest, AShortTransferIsFatal)
{
    coretest::ScopedReportFolder reports;
    const std::string path = (reports.Folder() / "short.bin").string();
    std::ofstream(path) << "data";
    // The file holds 4 of the 8 bytes asked for. The sleep keeps the child alive long enough for
    // the fatal exit to happen, whichever thread raises it.
    EXPECT_EXIT(
        {
            IFileAsync* file = FileOpenAsync(Wide(path).c_str(), FILE_ASYNC_READ, FILE_OPEN_EXISTING);
            char buffer[8];
            file->Read(0, 0, 8, buffer);   // only 4 bytes are there
            std::this_thread::sleep_for(5s);
        },
        ::testing::ExitedWithCode(1), "");
    // A short read has its own text with no error code, which tells it from a failed one.
    EXPECT_NE(reports.Report().find("Fatal error (3): Disk read failed (incomplete): file '" + path + "'\r\n"),
              std::string::npos)
        << reports.Report();
}

TEST(FileAsyncDeathTest, AFileLeftOpenAtShutdownIsFatal)
{
    coretest::ScopedReportFolder reports;
    const std::string path = (reports.Folder() / "open.bin").string();
    std::ofstream(path) << "data";
    // The returned file is dropped at once, so nothing can close it before the shutdown looks for
    // open files.
    EXPECT_EXIT(
        {
            FileOpenAsync(Wide(path).c_str(), FILE_ASYNC_READ, FILE_OPEN_EXISTING);
            PlatformShutdown();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (3): Error: file '" + path + "' still open\r\n"), std::string::npos)
        << reports.Report();
}

// Closes a file while a synchronous read (which expects no notify) is still
// in flight on another thread, so the object outlives the close.
void CloseDuringASynchronousRead(IFileAsync* file)
{
    // Must be on before the thread starts, or the read could finish before the close.
    HostFileAsyncHoldCompletions(true);
    // Static, because the detached thread may still use the buffer after this function has
    // returned.
    static char buffer[4];
    // Detached because a join would not return: the read stays blocked while its completion is
    // held.
    std::thread([file] { file->Read(0, 0, 4, buffer); }).detach();
    // Waits until the read has reached the host, so the close surely comes second.
    while (HostFileAsyncHeldCount() == 0)
        std::this_thread::sleep_for(1ms);
    // Does not assert, since a synchronous read has no notify due. The pending read keeps the
    // object alive for the caller's next call.
    file->Close();
}

TEST(FileAsyncDeathTest, UsingAClosedFileAsserts)
{
    coretest::ScopedReportFolder reports;
    const std::string path = (reports.Folder() / "closed.bin").string();
    std::ofstream(path) << "data";
    // The later call must reach a live object whose open flag is off. Without the pending read,
    // the close could leave no object to check.
    EXPECT_EXIT(
        {
            IFileAsync* file = FileOpenAsync(Wide(path).c_str(), FILE_ASYNC_READ, FILE_OPEN_EXISTING);
            CloseDuringASynchronousRead(file);
            file->NotifyWhenDone(nullptr, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    // The report quotes the failed condition, which shows that the open check stopped the call and
    // not the pending-notify check in Close.
    EXPECT_NE(reports.Report().find("Fatal error (0): m_open\r\n"), std::string::npos) << reports.Report();
}

} // namespace
