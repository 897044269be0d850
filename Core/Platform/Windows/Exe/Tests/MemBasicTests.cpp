// The library's memory: alignment and sizes, in-place resizing, the growth
// rule, the fatal paths and the leak log.
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

#include "Core/Platform/Windows/Exe/ExeMemBasicSchemeWin32Heap.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostHeap.h"
#include "Host/HostProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// Exercises the allocator from a plain request to heap exhaustion, then the array growth rule, the
// block walk and the leak log. Blocks come from MEM_BASIC_ALLOC and go back through MemBasicFree,
// with MemBasicSize used to see what a resize did. HostHeapSetFailure makes the heap fail until it
// is switched off again, so a test that uses it in this process must reset it. The death tests
// leave it on, since their child process ends anyway, and the parent learns the outcome from the
// exit code and from the report or stderr.
TEST(MemBasic, BlocksAreAlignedDistinctAndKnowTheirSize)
{
    std::set<void*> seen;
    std::vector<void*> blocks;
    // Zero appears twice because two empty requests must still give two different non-null blocks.
    // 15, 16 and 17 lie around the alignment unit. The blocks are kept until the loop ends: a
    // freed one could be handed out again and would fail the distinctness check.
    for (size_t bytes : {0, 0, 1, 15, 16, 17, 100, 4096, 65537}) {
        void* block = MEM_BASIC_ALLOC(bytes, false);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_TRUE(seen.insert(block).second) << "block of " << bytes << " bytes is not distinct";
        EXPECT_EQ(MemBasicSize(block), bytes);
        std::memset(block, 0xA5, bytes);   // the whole block is writable
        blocks.push_back(block);
    }
    for (void* block : blocks)
        MemBasicFree(block);
    // Freeing null must be accepted and do nothing.
    MemBasicFree(nullptr);
}

TEST(MemBasic, ZeroFillIsHonoured)
{
    // Dirty a block first so that a reused one would show its old bytes.
    void* dirty = MEM_BASIC_ALLOC(256, false);
    std::memset(dirty, 0xFF, 256);
    MemBasicFree(dirty);
    auto* block = static_cast<unsigned char*>(MEM_BASIC_ALLOC(256, true));
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(block[i], 0) << "at " << i;
    MemBasicFree(block);
}

// MemBasicRealloc gets the pointer by value and answers only yes or no, so a block never moves:
// after true the same pointer has the new size, after false the old size and contents still hold.
TEST(MemBasic, ResizeInPlaceOrLeaveTheBlockUntouched)
{
    auto* block = static_cast<char*>(MEM_BASIC_ALLOC(1, false));
    block[0] = 'k';
    // The heap rounds room up to 16 bytes: growing within it succeeds in place.
    ASSERT_TRUE(MemBasicRealloc(block, 16));
    EXPECT_EQ(MemBasicSize(block), 16u);
    // Fills only the 15 added bytes, so that byte 0 still shows the old content and byte 15 marks
    // the end of the block for the check after the failed resize.
    std::memset(block + 1, 'm', 15);
    EXPECT_EQ(block[0], 'k');
    // Beyond the room it fails and changes nothing.
    EXPECT_FALSE(MemBasicRealloc(block, 100000));
    EXPECT_EQ(MemBasicSize(block), 16u);
    EXPECT_EQ(block[0], 'k');
    EXPECT_EQ(block[15], 'm');
    // Shrinking always succeeds.
    ASSERT_TRUE(MemBasicRealloc(block, 3));
    EXPECT_EQ(MemBasicSize(block), 3u);
    MemBasicFree(block);
}

TEST(MemBasic, FailedResizeUnderHeapFailureKeepsTheBlock)
{
    auto* block = static_cast<char*>(MEM_BASIC_ALLOC(8, false));
    HostHeapSetFailure(true);
    // Growing from 8 to 12 bytes stays within the 16-byte room and would otherwise succeed, so the
    // refusal can only come from the heap failure.
    const bool resized = MemBasicRealloc(block, 12);
    HostHeapSetFailure(false);
    EXPECT_FALSE(resized);
    EXPECT_EQ(MemBasicSize(block), 8u);
    MemBasicFree(block);
}

// CoreArrayGrowSize returns the new capacity and may also change the step through its pointer.
// Wanted 100 at capacity 96 is less than one step beyond, so one step is added: 96 + 16 = 112.
// Wanted 256 equals 16 steps of 16, so the step becomes 32 first and the result is 250 + 32 = 282.
// Wanted 330 is 30 beyond 300, more than a step, so it is rounded up to 336 and the step stays at
// 16.
TEST(CoreArrayGrowSize, FollowsTheGrowthRule)
{
    struct Case {
        uint32_t wanted, capacity, step, result, stepAfter;
    };
    const Case cases[] = {
        {5, 0, 16, 5, 16},        // an empty array takes what is wanted
        {17, 16, 16, 32, 16},     // small arrays double
        {40, 16, 16, 40, 16},     // more than double: exactly what is wanted
        {10, 8, 64, 16, 64},      // below the step: double
        {330, 300, 16, 336, 16},  // a step or more beyond: rounded up to the step
        {301, 300, 16, 332, 32},  // 16 steps reached: the step doubles
        {600, 300, 16, 600, 16},  // at least double: what is wanted
        {256, 250, 16, 282, 32},  // exactly 16 steps: the step doubles
        {255, 250, 16, 266, 16},  // just below: it does not
        {100, 96, 16, 112, 16},
    };
    for (const Case& c : cases) {
        // A copy, because the call may write the doubled step back and the table is constant.
        uint32_t step = c.step;
        EXPECT_EQ(CoreArrayGrowSize(c.wanted, c.capacity, &step), c.result)
            << c.wanted << ", " << c.capacity << ", " << c.step;
        EXPECT_EQ(step, c.stepAfter) << c.wanted << ", " << c.capacity << ", " << c.step;
    }
}

TEST(MemBasic, WalkReportsNoBlocks)
{
    struct Counter final : IMemDumpNotify {
        int blocks = 0;
        void OnBlock(int, const char*, size_t, const void*) override { ++blocks; }
    } counter;
    // A block is live during the walk, so a count of zero means that the walk leaves it out, not
    // that there was nothing to find.
    void* live = MEM_BASIC_ALLOC(10, false);
    MemBasicWalk(&counter);
    EXPECT_EQ(counter.blocks, 0);
    MemBasicFree(live);
}

TEST(LeakCheckNotify, WritesOneLinePerBlockToANewFile)
{
    coretest::ScopedReportFolder folder;
    {
        // An old log is replaced, not appended to.
        std::FILE* old = std::fopen((folder.Folder() / "MemLeak.log").c_str(), "wb");
        std::fputs("old content\n", old);
        std::fclose(old);
    }
    {
        // The inner scope destroys the notifier before the log is read.
        Platform::CLeakCheckNotify notify;
        // The addresses are made up and serve only as text: 0x1000 is printed as 16 hex digits
        // with leading zeros.
        notify.OnBlock(12, "Some.cpp", 48, reinterpret_cast<const void*>(0x1000));
        notify.OnBlock(99, "Other.cpp", 7, reinterpret_cast<const void*>(0xABCDEF0));
    }
    const std::string log = coretest::ScopedReportFolder::ReadFile(folder.Folder() / "MemLeak.log");
    const auto lines = coretest::SplitCrLf(log);
    // Two lines, each ended by CR LF, split into three pieces, the last one empty.
    ASSERT_EQ(lines.size(), 3u) << log;
    const std::string first = " offset 0000000000001000 size 48 Some.cpp:12";
    const std::string second = " offset 000000000ABCDEF0 size 7 Other.cpp:99";
    // Each line starts with the process-wide running line number.
    const size_t n1 = lines[0].find(' '), n2 = lines[1].find(' ');
    ASSERT_NE(n1, std::string::npos);
    ASSERT_NE(n2, std::string::npos);
    EXPECT_EQ(lines[0].substr(n1), first);
    EXPECT_EQ(lines[1].substr(n2), second);
    // Only the difference is checked, because the running number does not start afresh for each
    // log.
    EXPECT_EQ(std::stoi(lines[1].substr(0, n2)), std::stoi(lines[0].substr(0, n1)) + 1);
    EXPECT_EQ(lines[2], "");
}

TEST(LeakCheckNotify, UncreatableFileIsLoggedOnce)
{
    coretest::LogCapture capture;
    CoreSetExeFolder("/nonexistent-folder-for-leak-test");
    {
        Platform::CLeakCheckNotify notify;
        notify.OnBlock(1, "A.cpp", 1, nullptr);
        // The second block meets the same failure but must not add a second log line.
        notify.OnBlock(2, "B.cpp", 2, nullptr);
    }
    // Restored before the checks, since a failing ASSERT would leave the test with the bad folder
    // still set.
    CoreSetExeFolder(nullptr);
    const auto lines = capture.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, 2);
    const std::string prefix = "Unable to create file '/nonexistent-folder-for-leak-test/MemLeak.log' (";
    ASSERT_EQ(lines[0].text.rfind(prefix, 0), 0u) << lines[0].text;
    // What lies between the prefix and the closing parenthesis is the error number; the extra 1
    // leaves the parenthesis out.
    EXPECT_TRUE(coretest::AllDigits(lines[0].text.substr(prefix.size(), lines[0].text.size() - prefix.size() - 1)));
    EXPECT_EQ(lines[0].text.back(), ')');
}

TEST(MemBasicDeathTest, RequestOfMaxAllocAsserts)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(MEM_BASIC_ALLOC(0x7FFFFFFF, false), ::testing::ExitedWithCode(1), "");
    const std::string report = reports.Report();
    EXPECT_NE(report.find("Fatal error (0): bytes < MAX_ALLOC\r\n"), std::string::npos) << report;
    EXPECT_GT(coretest::ReportFileLine(report, "ExeMemBasic.cpp"), 0) << report;
    EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n");
}

TEST(MemBasicDeathTest, ResizeChecksItsArguments)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(MemBasicRealloc(nullptr, 4), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): ptr\r\n"), std::string::npos) << reports.Report();
    void* block = MEM_BASIC_ALLOC(4, false);
    // The block belongs to the parent; the child dies on the size check, so the parent can still
    // free it afterwards.
    EXPECT_EXIT(MemBasicRealloc(block, 0x80000000u), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): bytes < MAX_ALLOC\r\n"), std::string::npos);
    MemBasicFree(block);
}

// Must equal the line of the MEM_BASIC_ALLOC call below, which the report names as the place of
// the failure. Adding or removing a line between here and that call breaks the test unless the
// offset is changed too.
constexpr int kExhaustedLine = __LINE__ + 4;
void AllocateFromAnExhaustedHeap()
{
    HostHeapSetFailure(true);
    MEM_BASIC_ALLOC(1234, false);
}

TEST(MemBasicDeathTest, HeapExhaustionReportsKind5AtTheCaller)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(AllocateFromAnExhaustedHeap(), ::testing::ExitedWithCode(1), "");
    const std::string report = reports.Report();
    EXPECT_NE(report.find("Fatal error (5): Heap, bytes=1234\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\r\nFile: MemBasicTests.cpp(" + std::to_string(kExhaustedLine) + ")\r\n"),
              std::string::npos)
        << report;
    // Only one block: the report is written once.
    EXPECT_EQ(report.find("App: "), report.rfind("App: "));
}

TEST(MemBasicDeathTest, HeapThatCannotBeCreatedIsFatal)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            MemBasicHeapDestroy();
            HostHeapSetFailure(true);
            MemBasicHeapCreate();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (3): Failed to initialize heap\r\n"), std::string::npos)
        << reports.Report();
    EXPECT_NE(reports.Report().find("File: ExeMemBasicSchemeWin32Heap.cpp("), std::string::npos);
}

// The heap is created once with HeapSetInformation failing and once with it absent. Neither may
// stop the creation: the child has to reach "done" and exit with 0. The log sink writes to stderr
// because that is where EXPECT_EXIT looks for the text.
TEST(MemBasicDeathTest, FailingLowFragmentationRequestIsLogged)
{
    // A new heap is made in the child: the old one's blocks are gone, so the
    // child ends without running the unload.
    EXPECT_EXIT(
        {
            CoreLogSetSink(1, coretest::StderrSink);
            MemBasicHeapDestroy();
            HostKernelSetFunctionState("HeapSetInformation", HOST_KERNEL_FUNCTION_FAILING);
            MemBasicHeapCreate();
            HostKernelSetFunctionState("HeapSetInformation", HOST_KERNEL_FUNCTION_ABSENT);
            MemBasicHeapDestroy();
            MemBasicHeapCreate();
            std::fprintf(stderr, "done\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "2:HeapSetInformation failed \\(87\\)\ndone");
}

} // namespace
