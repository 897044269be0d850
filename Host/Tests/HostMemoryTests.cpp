// Virtual memory: reservations, commits, protection and readability.
#include "Host/HostMemory.h"
#include "Host/Tests/HostTestSupport.h"
#include "TestSupport/KvChild.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

TEST(HostMemory, ReserveCommitDecommitRelease)
{
    const size_t page = HostPageSize();
    char* base = static_cast<char*>(HostVirtualAlloc(nullptr, 1 << 20, HOST_MEM_RESERVE, HOST_PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % (64 * 1024), 0u);   // Windows' granularity
    EXPECT_FALSE(HostMemIsReadable(base, 1));
    // Commit two pages in the middle, from an address inside the first one.
    char* inside = base + 8 * page + 100;
    char* committed = static_cast<char*>(HostVirtualAlloc(inside, page, HOST_MEM_COMMIT, HOST_PAGE_READWRITE));
    ASSERT_EQ(committed, base + 8 * page);
    EXPECT_TRUE(HostMemIsReadable(committed, 2 * page));   // 100 + page bytes span two pages
    EXPECT_FALSE(HostMemIsReadable(committed, 3 * page));
    EXPECT_FALSE(HostMemIsReadable(committed - 1, 2));
    for (size_t i = 0; i < 2 * page; ++i)
        ASSERT_EQ(committed[i], 0);
    std::memset(committed, 0x5A, 2 * page);
    // Committing again keeps the contents.
    ASSERT_EQ(HostVirtualAlloc(committed, page, HOST_MEM_COMMIT, HOST_PAGE_READWRITE), committed);
    EXPECT_EQ(committed[5], 0x5A);
    // Decommit returns the pages to zero-on-commit.
    ASSERT_TRUE(HostVirtualFree(committed, 2 * page, HOST_MEM_DECOMMIT));
    EXPECT_FALSE(HostMemIsReadable(committed, 1));
    ASSERT_EQ(HostVirtualAlloc(committed, 2 * page, HOST_MEM_COMMIT, HOST_PAGE_READWRITE), committed);
    EXPECT_EQ(committed[5], 0);
    // Release needs the base and size 0.
    EXPECT_FALSE(HostVirtualFree(base + page, 0, HOST_MEM_RELEASE));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(HostVirtualFree(base, 1 << 20, HOST_MEM_RELEASE));
    EXPECT_TRUE(HostVirtualFree(base, 0, HOST_MEM_RELEASE));
    EXPECT_FALSE(HostVirtualFree(base, 0, HOST_MEM_RELEASE));
    // Committing outside any reservation fails.
    EXPECT_EQ(HostVirtualAlloc(base, page, HOST_MEM_COMMIT, HOST_PAGE_READWRITE), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_ADDRESS);
}

TEST(HostMemory, ReserveAndCommitAtOnce)
{
    const size_t page = HostPageSize();
    char* p = static_cast<char*>(
        HostVirtualAlloc(nullptr, 3 * page + 1, HOST_MEM_RESERVE | HOST_MEM_COMMIT, HOST_PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(HostMemIsReadable(p, 4 * page));
    p[4 * page - 1] = 1;
    // A commit without a reservation at a null address reserves too.
    char* q = static_cast<char*>(HostVirtualAlloc(nullptr, page, HOST_MEM_COMMIT, HOST_PAGE_READONLY));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 0);
    EXPECT_TRUE(HostVirtualFree(p, 0, HOST_MEM_RELEASE));
    EXPECT_TRUE(HostVirtualFree(q, 0, HOST_MEM_RELEASE));
}

TEST(HostMemory, ReserveAtAChosenAddress)
{
    void* probe = HostVirtualAlloc(nullptr, 1 << 20, HOST_MEM_RESERVE, HOST_PAGE_NOACCESS);
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(HostVirtualFree(probe, 0, HOST_MEM_RELEASE));
    // The address just freed is free: reserve there, rounded down to 64 KiB.
    char* wanted = static_cast<char*>(probe) + 64 * 1024 + 123;
    void* p = HostVirtualAlloc(wanted, 4096, HOST_MEM_RESERVE, HOST_PAGE_NOACCESS);
    EXPECT_EQ(p, static_cast<char*>(probe) + 64 * 1024);
    // Taken now: a second reservation there fails.
    EXPECT_EQ(HostVirtualAlloc(wanted, 4096, HOST_MEM_RESERVE, HOST_PAGE_NOACCESS), nullptr);
    EXPECT_TRUE(HostVirtualFree(p, 0, HOST_MEM_RELEASE));
}

TEST(HostMemory, ProtectReturnsTheOldProtection)
{
    const size_t page = HostPageSize();
    char* p = static_cast<char*>(HostVirtualAlloc(nullptr, 4 * page, HOST_MEM_RESERVE, HOST_PAGE_NOACCESS));
    ASSERT_NE(p, nullptr);
    uint32_t old = 0;
    EXPECT_FALSE(HostVirtualProtect(p, page, HOST_PAGE_READONLY, &old));   // not committed
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_ADDRESS);
    ASSERT_NE(HostVirtualAlloc(p, 2 * page, HOST_MEM_COMMIT, HOST_PAGE_READWRITE), nullptr);
    EXPECT_FALSE(HostVirtualProtect(p, 3 * page, HOST_PAGE_READONLY, &old));   // third page not committed
    ASSERT_TRUE(HostVirtualProtect(p, page, HOST_PAGE_READONLY, &old));
    EXPECT_EQ(old, uint32_t(HOST_PAGE_READWRITE));
    ASSERT_TRUE(HostVirtualProtect(p, 2 * page, HOST_PAGE_NOACCESS, &old));
    EXPECT_EQ(old, uint32_t(HOST_PAGE_READONLY));
    EXPECT_FALSE(HostMemIsReadable(p + page, 1));
    ASSERT_TRUE(HostVirtualProtect(p + page, 1, HOST_PAGE_READWRITE, &old));
    EXPECT_EQ(old, uint32_t(HOST_PAGE_NOACCESS));
    EXPECT_TRUE(HostMemIsReadable(p + page, page));
    EXPECT_FALSE(HostVirtualProtect(p, page, 0x1234, &old));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(HostVirtualFree(p, 0, HOST_MEM_RELEASE));
}

TEST(HostMemory, DecommitAWholeReservationBySizeZero)
{
    const size_t page = HostPageSize();
    char* p = static_cast<char*>(HostVirtualAlloc(nullptr, 8 * page, HOST_MEM_RESERVE | HOST_MEM_COMMIT,
                                                  HOST_PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    p[0] = 1;
    EXPECT_TRUE(HostVirtualFree(p, 0, HOST_MEM_DECOMMIT));
    EXPECT_FALSE(HostMemIsReadable(p, 1));
    EXPECT_FALSE(HostMemIsReadable(p + 7 * page, 1));
    EXPECT_FALSE(HostVirtualFree(p, 0, HOST_MEM_DECOMMIT | HOST_MEM_RELEASE));
    EXPECT_TRUE(HostVirtualFree(p, 0, HOST_MEM_RELEASE));
}

TEST(HostMemory, ReadabilityOfOrdinaryMemory)
{
    int local = 3;
    static const char text[] = "constant";
    EXPECT_TRUE(HostMemIsReadable(&local, sizeof local));
    EXPECT_TRUE(HostMemIsReadable(text, sizeof text));
    EXPECT_FALSE(HostMemIsReadable(nullptr, 1));
    EXPECT_FALSE(HostMemIsReadable(reinterpret_cast<void*>(16), 4));
    EXPECT_FALSE(HostMemIsReadable(reinterpret_cast<void*>(~uintptr_t(0) - 8), 16));
    EXPECT_TRUE(HostMemIsReadable(nullptr, 0));
}

TEST(HostMemory, PipeProbeGivesTheSameAnswers)
{
    // The fallback used where process_vm_readv is barred (a seccomp profile).
    const size_t page = HostPageSize();
    char* p = static_cast<char*>(HostVirtualAlloc(nullptr, 4 * page, HOST_MEM_RESERVE, HOST_PAGE_NOACCESS));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(HostVirtualAlloc(p + page, 2 * page, HOST_MEM_COMMIT, HOST_PAGE_READONLY), nullptr);
    int local = 0;
    HostMemUsePipeProbe(true);
    EXPECT_TRUE(HostMemIsReadable(&local, sizeof local));
    EXPECT_TRUE(HostMemIsReadable(p + page, 2 * page));
    EXPECT_TRUE(HostMemIsReadable(p + page + 10, 2 * page - 10));
    EXPECT_FALSE(HostMemIsReadable(p + page, 2 * page + 1));
    EXPECT_FALSE(HostMemIsReadable(p + page - 1, 2));
    EXPECT_FALSE(HostMemIsReadable(p, 1));
    EXPECT_FALSE(HostMemIsReadable(nullptr, 1));
    HostMemUsePipeProbe(false);
    EXPECT_TRUE(HostMemIsReadable(p + page + 10, 2 * page - 10));
    EXPECT_FALSE(HostMemIsReadable(p + page, 2 * page + 1));
    EXPECT_TRUE(HostVirtualFree(p, 0, HOST_MEM_RELEASE));
}

TEST(HostMemory, ReservationsFromManyThreads)
{
    std::atomic<int> failures{0};
    auto body = [&]() -> uint32_t {
        for (int i = 0; i < 200; ++i) {
            char* p = static_cast<char*>(HostVirtualAlloc(nullptr, 256 * 1024, HOST_MEM_RESERVE, HOST_PAGE_NOACCESS));
            if (!p || !HostVirtualAlloc(p + 4096, 4096, HOST_MEM_COMMIT, HOST_PAGE_READWRITE)) {
                ++failures;
                continue;
            }
            p[4096] = char(i);
            if (!HostVirtualFree(p, 0, HOST_MEM_RELEASE))
                ++failures;
        }
        return 0;
    };
    HHostObject threads[4];
    for (HHostObject& t : threads)
        t = StartThread(&body);
    for (HHostObject t : threads)
        JoinThread(t);
    EXPECT_EQ(failures.load(), 0);
}

TEST(HostMemory, StatusIsPlausible)
{
    HostMemoryStatus s;
    HostGetMemoryStatus(&s);
    EXPECT_GT(s.totalPhys, 64ull << 20);
    EXPECT_LE(s.availPhys, s.totalPhys);
    EXPECT_GE(s.totalPageFile, s.totalPhys);
    EXPECT_GT(s.totalVirtual, 0u);
    EXPECT_LE(s.availVirtual, s.totalVirtual);
    EXPECT_LE(s.memoryLoad, 100u);
}

namespace host_memory_heap_tests {

// Resident bytes of this process.
uint64_t Resident()
{
    unsigned long long size = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    const int read = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * HostPageSize() : 0;
}

// A block written through and freed, kept from the optimiser.
void Touch(size_t bytes, int value)
{
    char* block = static_cast<char*>(std::malloc(bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, value, bytes);
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
}

// With the low-fragmentation setting a large block freed after a larger
// one still gives its pages back. Without it the C library raises its
// mapping and trim limits to the larger block when that is freed, and the
// next one stays resident in the heap. (The sanitizers' allocator maps
// large blocks on its own; its quarantine is off in the child.)
TEST(HostMemory, LowFragmentationHeapGivesFreedBlocksBack)
{
    const char* old = std::getenv("ASAN_OPTIONS");
    const std::string saved = old != nullptr ? old : "";
    setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
    KV_EXPECT_PASSES_IN_CHILD({
        HostHeapSetLowFragmentation();
        // Below the C library's 32 MiB ceiling, so freeing it moves the limits.
        constexpr size_t kLarger = 16u << 20;
        constexpr size_t kBlock = 12u << 20;
        Touch(kLarger, 1);
        const uint64_t before = Resident();
        char* block = static_cast<char*>(std::malloc(kBlock));
        ASSERT_NE(block, nullptr);
        std::memset(block, 2, kBlock);
        asm volatile("" : : "r"(block) : "memory");
        EXPECT_GE(Resident(), before + kBlock / 2);
        std::free(block);
        EXPECT_LT(Resident(), before + kBlock / 4);
    });
    if (old != nullptr)
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
}

// Freed blocks below one still in use stay resident in the heap of the
// thread that made them (nothing above them can be cut off); compacting
// from another thread gives their pages back and leaves the block in use
// intact. (The sanitizers' allocator keeps freed blocks likewise until it
// is purged; its quarantine is off in the child.)
TEST(HostMemory, CompactGivesBackFreePagesOfEveryThreadsHeap)
{
    const char* old = std::getenv("ASAN_OPTIONS");
    const std::string saved = old != nullptr ? old : "";
    setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
    KV_EXPECT_PASSES_IN_CHILD({
        HostHeapSetLowFragmentation();
        constexpr size_t kBlock = 8u << 10;   // well below the own-mapping size: heap blocks
        constexpr size_t kCount = 4096;       // 32 MiB
        const uint64_t before = Resident();
        char* kept = nullptr;
        std::thread worker([&] {
            std::vector<char*> blocks(kCount);
            for (char*& b : blocks) {
                b = static_cast<char*>(std::malloc(kBlock));
                std::memset(b, 3, kBlock);
            }
            kept = static_cast<char*>(std::malloc(64));
            std::memset(kept, 5, 64);
            for (char* b : blocks) {
                asm volatile("" : : "r"(b) : "memory");
                std::free(b);
            }
        });
        worker.join();
        ASSERT_NE(kept, nullptr);
        const uint64_t freed = Resident();
        EXPECT_GE(freed, before + kCount * kBlock * 3 / 4);
        EXPECT_TRUE(HostHeapCompact());
        EXPECT_LT(Resident(), before + kCount * kBlock / 4);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(kept[i], 5);
        std::free(kept);
    });
    if (old != nullptr)
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
}

}  // namespace host_memory_heap_tests

