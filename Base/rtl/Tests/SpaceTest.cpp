// The scratch-buffer pool: which free buffer a request gets, growth, the
// 64 KB pooling limit, clearing, threads and the misuse checks.
#include "Base/rtl/Space.h"

#include "Base/rtl/Mem.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

class SpaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        SpacePurge();
    }
    void TearDown() override { SpacePurge(); }
};

TEST_F(SpaceTest, TheLargestFreeBufferServesAndGrows)
{
    void* small = SpaceAlloc(1024, false);
    void* large = SpaceAlloc(8192, false);
    SpaceFree(small);
    SpaceFree(large);
    EXPECT_EQ(SpacePooledCount(), 2u);

    void* first = SpaceAlloc(100, false);
    EXPECT_EQ(first, large);                // the largest free buffer, not the closest fit
    EXPECT_GE(MemSize(first), 8192u);
    void* second = SpaceAlloc(16384, false);   // only the 1 KB buffer is left: grown
    EXPECT_GE(MemSize(second), 16384u);
    std::memset(second, 0x5A, 16384);          // all of it is usable
    EXPECT_EQ(SpacePooledCount(), 0u);
    SpaceFree(first);
    SpaceFree(second);
    EXPECT_EQ(SpacePooledCount(), 2u);   // the grown buffer keeps its new address and size
    void* again = SpaceAlloc(10000, false);
    EXPECT_EQ(again, second);
    SpaceFree(again);
}

TEST_F(SpaceTest, OnlyBuffersUpTo64KiBArePooled)
{
    void* limit = SpaceAlloc(SPACE_POOL_LIMIT, false);
    void* above = SpaceAlloc(SPACE_POOL_LIMIT + 1, false);
    SpaceFree(above);
    EXPECT_EQ(SpacePooledCount(), 0u);   // freed on return
    SpaceFree(limit);
    EXPECT_EQ(SpacePooledCount(), 1u);
    // A request above the limit never takes a pooled buffer.
    void* big = SpaceAlloc(SPACE_POOL_LIMIT + 1, false);
    EXPECT_NE(big, limit);
    EXPECT_EQ(SpacePooledCount(), 1u);
    SpaceFree(big);
    EXPECT_EQ(SpaceAlloc(SPACE_POOL_LIMIT, false), limit);
    SpaceFree(limit);
}

TEST_F(SpaceTest, ZeroClearsTheRequestedBytesOnly)
{
    auto* buffer = static_cast<uint8_t*>(SpaceAlloc(4096, false));
    std::memset(buffer, 0xEE, 4096);
    SpaceFree(buffer);
    auto* reused = static_cast<uint8_t*>(SpaceAlloc(100, true));
    ASSERT_EQ(reused, buffer);
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(reused[i], 0) << i;
    EXPECT_EQ(reused[100], 0xEE);
    EXPECT_EQ(reused[4095], 0xEE);
    SpaceFree(reused);
}

TEST_F(SpaceTest, ThreadsShareThePool)
{
    std::atomic<int> clashes {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &clashes] {
            for (int i = 0; i < 2000; ++i) {
                const uint32_t size = 1 + uint32_t((i * 7919 + t * 104729) % 70000);
                auto* buffer = static_cast<uint8_t*>(SpaceAlloc(size, false));
                std::memset(buffer, t, size);   // nobody else writes into it meanwhile
                for (uint32_t at : {0u, size / 2, size - 1})
                    if (buffer[at] != uint8_t(t))
                        clashes++;
                SpaceFree(buffer);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_LE(SpacePooledCount(), 4u);   // at most one buffer per thread ever was out at once
}

TEST_F(SpaceTest, Misuse)
{
    KV_EXPECT_ASSERTS("Space.cpp", "size != 0", SpaceAlloc(0, false));
    int local = 0;
    KV_EXPECT_ASSERTS("Space.cpp", "rec != nullptr && rec->free.owner == nullptr", SpaceFree(&local));
    KV_EXPECT_ASSERTS("Space.cpp", "rec != nullptr && rec->free.owner == nullptr", {
        void* buffer = SpaceAlloc(10, false);
        SpaceFree(buffer);
        SpaceFree(buffer);
    });
    KV_EXPECT_ASSERTS("Space.cpp", "rec->free.owner == &m_free", {
        SpaceAlloc(10, false);
        std::exit(0);
    });
}

} // namespace
