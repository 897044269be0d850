// The ring buffer: order through wrap and growth, the growth rule, the set
// count and the assertions.

#include "Base/rtl/Fifo.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace {

TEST(FifoTest, GrowthRule) {
    struct Case {
        uint32_t requested, capacity, hint;
        uint32_t expected, hintAfter;
    } cases[] = {
        {5, 10, 0, 10, 0},        // fits: kept
        {5, 0, 0, 5, 0},          // empty: exactly the request
        {3, 2, 0, 4, 0},          // small, no hint: doubles
        {30, 10, 0, 30, 0},       // at least double: the request
        {70, 40, 0, 104, 64},     // 64 or more: the hint appears, one step
        {11, 10, 64, 74, 64},     // a hint exists: one step
        {100, 60, 64, 124, 64},
        {200, 150, 64, 214, 64},
        {230, 150, 64, 256, 64},  // one step is not enough: rounded up
    };
    for (const Case& c : cases) {
        uint32_t hint = c.hint;
        EXPECT_EQ(FifoCalcCapacity(c.requested, c.capacity, &hint), c.expected) << c.requested << " " << c.capacity;
        EXPECT_EQ(hint, c.hintAfter) << c.requested << " " << c.capacity;
    }
}

TEST(FifoTest, WrappedContentKeepsItsOrderWhenGrowing) {
    Fifo fifo;
    for (uintptr_t v = 0; v < 4; ++v)
        FifoPush(&fifo, v);
    EXPECT_EQ(fifo.capacity, 4u);
    FifoPop(&fifo);
    FifoPop(&fifo);
    FifoPush(&fifo, 4);
    FifoPush(&fifo, 5);   // full and wrapped: the buffer holds 4 5 2 3
    EXPECT_EQ(fifo.head, fifo.start + 2);
    EXPECT_EQ(fifo.tail, fifo.head);
    FifoPush(&fifo, 6);   // grows
    EXPECT_EQ(FifoCount(&fifo), 5u);
    for (uintptr_t v = 2; v <= 6; ++v)
        EXPECT_EQ(FifoPop(&fifo), v);
    EXPECT_EQ(FifoCount(&fifo), 0u);
}

TEST(FifoTest, WrappedContentGrowingByOneSlot) {
    // Growth by one slot: where the heap has slack after the block (the C
    // heap usually has for 16 bytes), the buffer grows in place and the
    // wrapped part moves to the new end; otherwise it moves to a new buffer.
    Fifo fifo;
    fifo.hint = 1;
    FifoPush(&fifo, 'a');
    FifoPush(&fifo, 'b');
    EXPECT_EQ(fifo.capacity, 2u);
    EXPECT_EQ(FifoPop(&fifo), 'a');
    FifoPush(&fifo, 'c');   // buffer: c b
    FifoPush(&fifo, 'd');   // three slots
    EXPECT_EQ(fifo.capacity, 3u);
    EXPECT_EQ(FifoPop(&fifo), 'b');
    EXPECT_EQ(FifoPop(&fifo), 'c');
    EXPECT_EQ(FifoPop(&fifo), 'd');
}

TEST(FifoTest, SetCountDropsOldestOrAddsAtTheTail) {
    Fifo fifo;
    for (uintptr_t v = 10; v < 16; ++v)
        FifoPush(&fifo, v);
    FifoSetCount(&fifo, 0, 4);   // drops 10 and 11
    EXPECT_EQ(FifoPeek(&fifo), 12u);
    FifoSetCount(&fifo, 20, 5);   // one more slot at the tail
    EXPECT_GE(fifo.capacity, 20u);
    *(fifo.tail == fifo.start ? fifo.end - 1 : fifo.tail - 1) = 99;
    FifoPush(&fifo, 100);
    const uintptr_t expected[] = {12, 13, 14, 15, 99, 100};
    for (uintptr_t v : expected)
        EXPECT_EQ(FifoPop(&fifo), v);
}

TEST(FifoTest, RandomWorkMatchesAModel) {
    std::mt19937 random(99);
    Fifo fifo;
    std::deque<uintptr_t> model;
    uintptr_t next = 0;
    for (int step = 0; step < 20000; ++step) {
        if (model.empty() || random() % 100 < 55) {
            FifoPush(&fifo, next);
            model.push_back(next++);
        } else {
            ASSERT_EQ(FifoPop(&fifo), model.front());
            model.pop_front();
        }
        ASSERT_EQ(FifoCount(&fifo), model.size());
        ASSERT_LE(fifo.count, fifo.capacity);
    }
    FifoDestroy(&fifo);
    EXPECT_EQ(fifo.start, nullptr);
    EXPECT_EQ(FifoCount(&fifo), 0u);
}

TEST(FifoTest, Assertions) {
    EXPECT_EXIT(
        {
            Fifo fifo;
            FifoPop(&fifo);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Fifo fifo;
            FifoPush(&fifo, 1);
            FifoPop(&fifo);
            FifoPeek(&fifo);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Fifo fifo;
            FifoSetCount(&fifo, 2, 3);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
