// Allocation, the out-of-memory stop, the leak-report callback, the block
// pool and the byte routines.

#include "Base/rtl/Mem.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <new>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Host/HostDialog.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

namespace {

// Exercises the allocator through its macros and direct functions, judging blocks by address, size
// and content. Cases that must end the process run in a gtest death-test child, so the parent only
// sees the exit code and stderr. The leak-report cases hand invented blocks to the callback and
// then compare the file, the scripted message boxes or the log with the expected text. The pool
// cases take a MemPool through growing, handing out, freeing and destroying, and the last cases
// check results and bounds of the byte routines.
void* volatile g_sink;

TEST(MemTest, AllocZeroAndZeroFill) {
    // A request for zero bytes still has to yield a real pointer that can be freed.
    void* empty = MEM_ALLOC(0, 0);
    ASSERT_NE(empty, nullptr);
    MemFree(empty);

    auto* zeroed = static_cast<unsigned char*>(MEM_ALLOC(100, MEM_FLAG_ZERO));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(zeroed[i], 0) << i;
    MemFree(zeroed);

    // With a null block the reallocation acts as a fresh allocation, so the zero flag has to clear
    // all 100 bytes.
    auto* fromNull = static_cast<unsigned char*>(MEM_REALLOC(nullptr, 100, MEM_FLAG_ZERO));
    ASSERT_GE(MemSize(fromNull), 100u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(fromNull[i], 0) << i;
    MemFree(fromNull);

    // Coming back from this call is the whole check: freeing null must be accepted.
    MemFree(nullptr);
}

// The empty pattern matches whatever the child prints, so only exit code 1 counts. In the last
// case the volatile size and the store into g_sink keep the compiler from evaluating the size
// early or dropping an allocation nobody uses.
TEST(MemTest, TooLargeRequestsAssert) {
    EXPECT_EXIT(MemAlloc(0x7FFFFFFF, 0, "Caller", 7), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            void* block = MEM_ALLOC(16, 0);
            MemRealloc(block, 0x7FFFFFFF, 0, "Caller", 8);
        },
        ::testing::ExitedWithCode(1), "");
    // Objects come from MemAlloc too: an oversized new[] is the same assertion.
    EXPECT_EXIT(
        {
            volatile size_t size = 0x80000000u;
            g_sink = ::operator new[](size);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(MemTest, ReallocInPlaceFailsWithoutTouchingTheBlock) {
    auto* block = static_cast<unsigned char*>(MEM_ALLOC(24, 0));
    for (int i = 0; i < 24; ++i)
        block[i] = static_cast<unsigned char>(i + 1);
    // The block may be larger than the 24 bytes asked for, so the in-place limits below are taken
    // from this size and not from 24.
    const size_t usable = MemSize(block);
    ASSERT_GE(usable, 24u);

    // Within the block's own size it stays where it is.
    EXPECT_EQ(MEM_REALLOC(block, usable, MEM_FLAG_INPLACE), block);
    // Beyond it the answer is null and the block is still ours, unchanged.
    EXPECT_EQ(MEM_REALLOC(block, usable + 1, MEM_FLAG_INPLACE), nullptr);
    EXPECT_EQ(MEM_REALLOC(block, 1 << 20, MEM_FLAG_INPLACE | MEM_FLAG_ZERO), nullptr);
    // The bytes hold 1 to 24 and never 0, so a refused request that had still cleared memory
    // because of the zero flag would show here.
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(block[i], i + 1);

    // A moving reallocation keeps the content.
    auto* moved = static_cast<unsigned char*>(MEM_REALLOC(block, 1 << 20, 0));
    // Only the 24 bytes written earlier are compared, since the rest was never filled. The old
    // pointer must not be used after the move.
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(moved[i], i + 1);
    MemFreeVar(moved);
}

TEST(MemTest, DupCopies) {
    const char text[] = "duplicate me";
    // sizeof counts the terminator, so 13 bytes are copied for 12 letters and the copy can be
    // compared as a string.
    char* copy = static_cast<char*>(MEM_DUP(text, sizeof(text), 0));
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    MemFree(copy);
}

// Every form of new meets MemFree through delete (the sanitizer reports an
// allocation/deallocation mismatch otherwise).
TEST(MemTest, NothrowNewMeetsDelete) {
    int* one = new (std::nothrow) int(5);
    ASSERT_NE(one, nullptr);
    // MemSize is asked about a pointer that came from new, which works only if nothrow new takes
    // its memory from the same allocator.
    EXPECT_GE(MemSize(one), sizeof(int));
    delete one;
    int* many = new (std::nothrow) int[7];
    ASSERT_NE(many, nullptr);
    EXPECT_GE(MemSize(many), 7 * sizeof(int));
    delete[] many;
}

// The hook is set inside the child and leaves the parent's crash dialog alone. The pattern expects
// the message, a CR LF pair and then the caller's name with its line in parentheses.
TEST(MemTest, OutOfMemoryStopsWithAnAssertion) {
    EXPECT_EXIT(
        {
            EdSetCrashDialogHook(KvReportOnStderr);
            MemOutOfMemory("GcApi", 321);
        },
        ::testing::ExitedWithCode(1), "Assertion: Out of memory\r\nGcApi\\(321\\)");
}

// Thread entry without a return statement: it relies on MemOutOfMemory not coming back.
uint32_t RunOutOfMemory(void*) {
    MemOutOfMemory("Second", 2);
}

// While the first thread writes its report (here: inside the crash dialog),
// a second thread runs out as well: it ends itself with exit code 1 and
// writes no report.
void SecondThreadDuringReport(const char*, const char*, const char* file, int line, uint32_t, char*) {
    // The hook runs on the first thread and waits here, so the first report stays open for as long
    // as the second thread lives.
    HHostObject second = HostThreadCreate(RunOutOfMemory, nullptr, 0, 0, nullptr);
    uint32_t exitCode = 0;
    // If the wait times out, exitCode keeps its 0 and the line printed below no longer matches the
    // test's pattern.
    if (HostWaitForSingle(second, 10000) == HOST_WAIT_OBJECT_0)
        HostThreadGetExitCode(second, &exitCode);
    HostHandleClose(second);
    fprintf(stderr, "report for %s(%d); second thread ended with %u\n", file, line, exitCode);
}

uint32_t RunFirstOutOfMemory(void*) {
    MemOutOfMemory("First", 1);
}

void OutOfMemoryOnTwoThreads() {
    EdSetCrashDialogHook(SecondThreadDuringReport);
    HHostObject first = HostThreadCreate(RunFirstOutOfMemory, nullptr, 0, 0, nullptr);
    // Should the first thread fail to end the process within 10 seconds, control falls through to
    // exit code 3, which the test rejects.
    HostWaitForSingle(first, 10000);
    exit(3);   // not reached: the first thread's report ends the process
}

TEST(MemTest, OnlyTheFirstThreadOutOfMemoryReports) {
    EXPECT_EXIT(OutOfMemoryOnTwoThreads(), ::testing::ExitedWithCode(1),
                "report for First\\(1\\); second thread ended with 1\n");
}

TEST(MemTest, StatusIsPlausible) {
    MemStatus status = {};
    // The figures depend on the machine, so only their relations are checked: nothing available
    // beyond its total, and a load of at most 100.
    MemStatusGet(&status);
    EXPECT_GT(status.totalPhys, 0u);
    EXPECT_LE(status.availPhys, status.totalPhys);
    EXPECT_LE(status.availVirtual, status.totalVirtual);
    EXPECT_LE(status.memoryLoad, 100u);
}

// The leak-report callback, driven by a fake heap walk.
std::string ReadFile(const std::string& path) {
    // Binary mode keeps the CR LF line ends as they were written, which the exact comparison
    // needs.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ExpectedLine(const void* block, unsigned size, const char* file, int line) {
    char text[256];
    snprintf(text, sizeof(text), "offset %016" PRIXPTR " size %u %s:%d\r\n", reinterpret_cast<uintptr_t>(block), size,
             file, line);
    return text;
}

TEST(MemTest, LeakReportWritesEveryBlockToItsFile) {
    const std::string path = ::testing::TempDir() + "MemLeakTest.log";
    // A file left by an earlier run could otherwise add lines to the comparison.
    remove(path.c_str());
    MemLeakReport report = {nullptr, false, path.c_str()};
    // The array only supplies two distinct addresses; the sizes passed with them are invented.
    int blocks[2];
    // The box counter runs on across tests, so it is compared with this starting value and not
    // with zero.
    const uint32_t boxes = HostMessageBoxCount();
    EXPECT_FALSE(MemLeakReportBlock(&report, &blocks[0], 16, "GcApi", 12));
    EXPECT_FALSE(MemLeakReportBlock(&report, &blocks[1], 4096, "Str", 190));
    MemLeakReportClose(&report);
    EXPECT_EQ(report.file, nullptr);
    EXPECT_EQ(HostMessageBoxCount(), boxes);
    EXPECT_EQ(ReadFile(path), ExpectedLine(&blocks[0], 16, "GcApi", 12) + ExpectedLine(&blocks[1], 4096, "Str", 190));
    remove(path.c_str());
}

TEST(MemTest, LeakReportCancelTurnsTheBoxesOff) {
    const std::string path = ::testing::TempDir() + "MemLeakBoxes.log";
    MemLeakReport report = {nullptr, true, path.c_str()};
    int block;
    const uint32_t boxes = HostMessageBoxCount();
    // The answers are used in order: OK for block A, Cancel for block B. The callback returns true
    // after OK and false after Cancel.
    HostMessageBoxScript(HOST_IDOK);
    HostMessageBoxScript(HOST_IDCANCEL);
    EXPECT_TRUE(MemLeakReportBlock(&report, &block, 1, "A", 1));
    EXPECT_FALSE(MemLeakReportBlock(&report, &block, 2, "B", 2));
    EXPECT_FALSE(MemLeakReportBlock(&report, &block, 3, "C", 3));   // no box any more
    MemLeakReportClose(&report);
    EXPECT_EQ(HostMessageBoxCount(), boxes + 2);
    // The last text still belongs to block B, which confirms that block C opened no box.
    EXPECT_EQ(std::string(HostMessageBoxLastText()), ExpectedLine(&block, 2, "B", 2));
    remove(path.c_str());
}

TEST(MemTest, LeakReportWithoutFileLogsAndGoesOn) {
    const std::string path = ::testing::TempDir() + "no-such-folder/MemLeak.log";
    // The reader is opened ahead of the failing call, so the next line it delivers is the
    // complaint about the file.
    LogReader* reader = LogReaderOpen(0);
    MemLeakReport report = {nullptr, false, path.c_str()};
    int block;
    MemLeakReportBlock(&report, &block, 8, "A", 1);
    EXPECT_EQ(report.file, nullptr);
    MemLeakReportClose(&report);
    int32_t level = -1;
    const char16_t* line = LogReaderNext(reader, &level);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(level, 2);
    const std::string expected = "Unable to create file '" + path + "' (2)";
    // Each byte is widened to one char16_t, which is correct only while the temporary path is
    // plain ASCII.
    EXPECT_EQ(std::u16string(line), std::u16string(expected.begin(), expected.end()));
    LogReaderClose(reader);
}

// Block pool ------------------------------------------------------------------

std::vector<uint32_t> ChunkSizes(size_t blockSize, int chunks) {
    // Grows an empty pool the given number of times and returns the blocks per chunk after each
    // step; on the way it checks that destroying the pool resets its fields.
    MemPool pool;
    std::vector<uint32_t> sizes;
    for (int i = 0; i < chunks; ++i) {
        MemPoolGrow(&pool, blockSize, "PoolTest");
        sizes.push_back(pool.blocksPerChunk);
    }
    MemPoolDestroy(&pool);
    EXPECT_EQ(pool.chunks, nullptr);
    EXPECT_EQ(pool.freeList, nullptr);
    EXPECT_EQ(pool.blocksPerChunk, 0u);
    return sizes;
}

TEST(MemTest, PoolChunksGrowGeometrically) {
    // The first chunk holds 256 / 16 = 16 blocks and each later one doubles. Growth ends at 2048
    // blocks of 16 bytes (32768 bytes) but at 512 blocks of 100 bytes (51200 bytes), so the limit
    // is not a fixed number of blocks.
    EXPECT_EQ(ChunkSizes(16, 9), (std::vector<uint32_t>{16, 32, 64, 128, 256, 512, 1024, 2048, 2048}));
    EXPECT_EQ(ChunkSizes(100, 11), (std::vector<uint32_t>{2, 4, 8, 16, 32, 64, 128, 256, 512, 512, 512}));
    // Blocks above 256 bytes start at one per chunk.
    EXPECT_EQ(ChunkSizes(1000, 3), (std::vector<uint32_t>{1, 2, 4}));
}

TEST(MemTest, PoolHandsOutBlocksFromTheTopDown) {
    MemPool pool;
    constexpr size_t kSize = 24;
    std::vector<unsigned char*> first;
    for (int i = 0; i < 10; ++i)   // the first chunk holds 256 / 24 = 10 blocks
        first.push_back(static_cast<unsigned char*>(MemPoolAlloc(&pool, kSize, "PoolTest")));
    EXPECT_EQ(pool.blocksPerChunk, 10u);
    // Each block lies exactly 24 bytes below the one handed out before it.
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(first[i - 1] - first[i], static_cast<ptrdiff_t>(kSize)) << i;
    // The chunk's header precedes the lowest block.
    EXPECT_EQ(first[9], static_cast<unsigned char*>(pool.chunks) + 8);

    // The eleventh block opens a chunk of 20.
    void* next = MemPoolAlloc(&pool, kSize, "PoolTest");
    EXPECT_EQ(pool.blocksPerChunk, 20u);
    std::set<void*> distinct(first.begin(), first.end());
    EXPECT_EQ(distinct.count(next), 0u);

    // A freed block is the next one handed out.
    MemPoolFree(&pool, first[3]);
    // The freed block goes out ahead of the unused blocks left in the second chunk.
    EXPECT_EQ(MemPoolAlloc(&pool, kSize, "PoolTest"), first[3]);
    MemPoolDestroy(&pool);
}

TEST(MemTest, PoolWithOddBlockSize) {
    // Blocks of 100 bytes are not pointer-aligned in their chunk; the free
    // list still works (and the sanitizers see no misaligned access).
    MemPool pool;
    std::vector<void*> blocks;
    // Chunks of 2, 4, 8, 16 and 32 blocks are needed for 50 blocks, so the free list runs across
    // five chunks.
    for (int i = 0; i < 50; ++i) {
        void* block = MemPoolAlloc(&pool, 100, "PoolTest");
        // Overwrites the whole block, including anything the pool kept inside it while it was
        // free.
        memset(block, i, 100);
        blocks.push_back(block);
    }
    for (void* block : blocks)
        MemPoolFree(&pool, block);
    std::set<void*> again;
    for (int i = 0; i < 50; ++i)
        again.insert(MemPoolAlloc(&pool, 100, "PoolTest"));
    // The second round must return the same 50 addresses; comparing sets leaves their order open.
    EXPECT_EQ(again, std::set<void*>(blocks.begin(), blocks.end()));
    MemPoolDestroy(&pool);
}

// Byte routines -----------------------------------------------------------------

TEST(MemTest, CompareIsUnsignedAndBounded) {
    EXPECT_EQ(MemCmp("ab", "ac", 2), -1);
    EXPECT_EQ(MemCmp("ac", "ab", 2), 1);
    EXPECT_EQ(MemCmp("ab", "ac", 1), 0);
    EXPECT_EQ(MemCmp("ab", "ac", 0), 0);
    const unsigned char high = 0x80, low = 0x01;
    // As signed bytes 0x80 would be -128 and sort below 1; as unsigned it is 128 and sorts above.
    EXPECT_EQ(MemCmp(&high, &low, 1), 1);
    EXPECT_EQ(MemCmp(&low, &high, 1), -1);
}

TEST(MemTest, MoveFillZero) {
    char text[] = "0123456789";
    // Source (0 to 4) and target (2 to 6) overlap. A plain forward copy would read bytes it had
    // already replaced and give "0101010789". The result is the number of bytes moved.
    EXPECT_EQ(MemMove(text + 2, text, 5), 5u);
    EXPECT_STREQ(text, "0101234789");
    EXPECT_EQ(MemMove(text, text + 1, 0), 0u);

    unsigned char bytes[11];
    MemFill(bytes, 0xA5, sizeof(bytes));
    for (unsigned char b : bytes)
        EXPECT_EQ(b, 0xA5);
    // Clears bytes 1 to 9 from an odd start with an odd length; bytes 0 and 10 keep 0xA5 and
    // reveal a write past either end.
    EXPECT_EQ(MemZero(bytes + 1, 9), 0u);
    EXPECT_EQ(bytes[0], 0xA5);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(bytes[10], 0xA5);

    char copy[11];
    MemCopy(copy, "abcdefghij", 11);
    EXPECT_STREQ(copy, "abcdefghij");
}

}  // namespace
