// The scratch heap: carving from the current chunk, new chunks when it runs
// short, own blocks for large requests that leave the chunk in use, reuse
// after freeing, and (under the sanitizer) that pieces never overlap or
// overrun their blocks.
#include "Services/TempHeap/TempHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

uint8_t* Alloc(TempHeap* heap, size_t bytes)
{
    return static_cast<uint8_t*>(TempHeapAlloc(heap, bytes));
}

TEST(TempHeap, SmallRequestsShareAChunkUntilItRunsShort)
{
    TempHeap heap;
    EXPECT_EQ(heap.m_chunkSize, 4096u);
    EXPECT_EQ(heap.m_setting5, 5u);
    EXPECT_EQ(heap.m_setting13, 13u);
    uint8_t* a = Alloc(&heap, 200);
    uint8_t* b = Alloc(&heap, 96);
    EXPECT_EQ(b, a + 200);
    // 4000 bytes do not fit the 3800 left: a new chunk starts.
    uint8_t* c = Alloc(&heap, 4000);
    EXPECT_TRUE(c < a || c >= a + 4096);
    EXPECT_EQ(heap.m_free, 96u);
    uint8_t* d = Alloc(&heap, 96);
    EXPECT_EQ(d, c + 4000);
    EXPECT_EQ(heap.m_free, 0u);
    std::memset(a, 1, 200);
    std::memset(c, 2, 4000);
    std::memset(d, 3, 96);
}

TEST(TempHeap, LargeRequestsLeaveTheCurrentChunkInUse)
{
    TempHeap heap;
    uint8_t* a = Alloc(&heap, 100);
    uint8_t* big = Alloc(&heap, 4096);
    uint8_t* huge = Alloc(&heap, 20000);
    uint8_t* b = Alloc(&heap, 100);
    EXPECT_EQ(b, a + 104);   // rounded to the pointer size
    std::memset(big, 4, 4096);
    std::memset(huge, 5, 20000);
    std::memset(a, 6, 100);
    std::memset(b, 7, 100);
    EXPECT_EQ(big[4095], 4);
    EXPECT_EQ(a[99], 6);

    // A large request into an empty heap becomes the first block; the next
    // small one starts a chunk.
    TempHeapFreeAll(&heap);
    EXPECT_EQ(heap.m_first, nullptr);
    uint8_t* first = Alloc(&heap, 5000);
    uint8_t* small = Alloc(&heap, 8);
    std::memset(first, 8, 5000);
    std::memset(small, 9, 8);
    EXPECT_EQ(heap.m_free, 4096u - 8u);
}

TEST(TempHeap, PiecesNeverOverlapAndStayAligned)
{
    TempHeap heap;
    std::mt19937 random(23);
    for (int round = 0; round < 3; ++round) {
        struct Piece {
            uint8_t* data;
            size_t size;
            uint8_t fill;
        };
        std::vector<Piece> pieces;
        for (int i = 0; i < 500; ++i) {
            const size_t size = random() % 8 == 0 ? 4000 + random() % 6000 : random() % 300;
            Piece piece{Alloc(&heap, size), size, static_cast<uint8_t>(random())};
            EXPECT_EQ(reinterpret_cast<uintptr_t>(piece.data) % sizeof(void*), 0u);
            std::memset(piece.data, piece.fill, size);
            pieces.push_back(piece);
        }
        for (const Piece& piece : pieces) {
            for (size_t i = 0; i < piece.size; ++i)
                ASSERT_EQ(piece.data[i], piece.fill);
        }
        TempHeapFreeAll(&heap);
    }
}

} // namespace
