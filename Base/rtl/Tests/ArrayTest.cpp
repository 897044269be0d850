// The growable array: the growth rule, storage changes, the assertions, the
// array of arrays and the bit array.

#include "Base/rtl/Array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/Mem.h"

namespace {

TEST(ArrayTest, GrowthRule) {
    struct Case {
        uint32_t requested, capacity, hint;
        uint32_t expected, hintAfter;
    } cases[] = {
        {5, 0, 64, 5, 64},            // an empty array gets exactly what is asked
        {11, 10, 64, 20, 64},         // doubling while below the hint
        {40, 10, 64, 40, 64},         // below the hint, more than double
        {101, 100, 64, 164, 64},      // one hint step
        {180, 100, 64, 192, 64},      // rounded up to a multiple of the hint
        {250, 100, 64, 250, 64},      // at least double: exactly the request
        {1101, 1100, 64, 1228, 128},  // at 16 hints the step doubles
        {1023, 1000, 64, 1064, 64},   // just below 16 hints
        {2, 1, 2, 2, 2},
        {3, 2, 2, 4, 2},
        {33, 32, 2, 36, 4},           // small hint: the step doubles at 16 hints (32)
        {11, 10, 0, 20, 64},          // a zero-filled array takes the default hint
    };
    for (const Case& c : cases) {
        uint32_t hint = c.hint;
        EXPECT_EQ(ArrayCalcCapacity(c.requested, c.capacity, &hint), c.expected)
            << c.requested << " " << c.capacity << " " << c.hint;
        EXPECT_EQ(hint, c.hintAfter) << c.requested << " " << c.capacity;
    }
    // Near the top of the range the rule never wraps around.
    uint32_t hint = 0x40000000;
    EXPECT_EQ(ArrayCalcCapacity(0xF0000001u, 0xF0000000u, &hint), 0xF0000001u);
}

TEST(ArrayTest, GrowAndSetCapacity) {
    TArray<uint32_t> a;
    EXPECT_EQ(a.Grow(5, 0), 0u);
    EXPECT_EQ(a.capacity, 5u);
    EXPECT_EQ(a.Grow(3, 2), 2u);   // large enough already: kept
    EXPECT_EQ(a.capacity, 5u);
    EXPECT_EQ(a.Grow(6, 6), 6u);
    EXPECT_EQ(a.capacity, 10u);
    for (uint32_t i = 0; i < 6; ++i)
        a[i] = i * 3;
    EXPECT_EQ(a.SetCapacity(4, 3), 3u);   // exact, count cut
    EXPECT_EQ(a.capacity, 4u);
    EXPECT_EQ(a[2], 6u);
    EXPECT_EQ(a.SetCapacity(0, 0), 0u);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0u);
}

TEST(ArrayTest, AddAppendPopKeepValues) {
    TArray<uint16_t> a;
    for (uint16_t i = 0; i < 1000; ++i)
        EXPECT_EQ(a.Add(i), i + 1u);
    const uint16_t more[3] = {7, 8, 9};
    EXPECT_EQ(a.Append(more, 3), 1000u);
    EXPECT_EQ(a.Count(), 1003u);
    for (uint16_t i = 0; i < 1000; ++i)
        ASSERT_EQ(a[i], i);
    EXPECT_EQ(a.Back(), 9);
    EXPECT_EQ(a.PopBack(), 9);
    EXPECT_EQ(a.PopBack(), 8);
    EXPECT_EQ(a.Count(), 1001u);
}

TEST(ArrayTest, AddAnElementOfTheSameArray) {
    // Adding an element taken from the array itself survives the block's
    // move (the sanitizers would see a read of the freed block).
    TArray<uint64_t> a;
    a.Add(0x1111);
    for (int i = 0; i < 200; ++i)
        a.Add(a[0]);
    for (uint32_t i = 0; i < a.Count(); ++i)
        ASSERT_EQ(a[i], 0x1111u);
    a.Append(a.Data(), a.Count());
    EXPECT_EQ(a.Count(), 402u);
    EXPECT_EQ(a[401], 0x1111u);
}

TEST(ArrayTest, GrowZeroFillsOnlyNewElements) {
    TArray<uint32_t> a;
    a.Add(5);
    EXPECT_EQ(ArrayGrowZero(&a, 4, 1, true), 0u);
    EXPECT_EQ(ArrayGrowZero(&a, 4, 100, true), 100u);
    EXPECT_EQ(a[0], 5u);
    for (uint32_t i = 1; i < 100; ++i)
        ASSERT_EQ(a[i], 0u);
}

TEST(ArrayTest, MoveRangeOverlaps) {
    TArray<uint32_t> a;
    for (uint32_t i = 0; i < 8; ++i)
        a.Add(i);
    a.MoveRange(2, 0, 5);
    EXPECT_EQ(std::vector<uint32_t>(a.begin(), a.end()), (std::vector<uint32_t>{0, 1, 0, 1, 2, 3, 4, 7}));
    a.MoveRange(0, 3, 5);
    EXPECT_EQ(std::vector<uint32_t>(a.begin(), a.end()), (std::vector<uint32_t>{1, 2, 3, 4, 7, 3, 4, 7}));
}

TEST(ArrayTest, CopyAndAssign) {
    TArray<uint32_t> a(16);
    for (uint32_t i = 0; i < 10; ++i)
        a.Add(i);
    TArray<uint32_t> b(a);   // exact capacity, hint copied
    EXPECT_EQ(b.capacity, 10u);
    EXPECT_EQ(b.hint, 16u);
    EXPECT_EQ(std::vector<uint32_t>(b.begin(), b.end()), std::vector<uint32_t>(a.begin(), a.end()));
    EXPECT_NE(b.Data(), a.Data());

    TArray<uint32_t> c;
    c.Grow(40, 0);
    c = a;   // keeps its larger capacity
    EXPECT_EQ(c.capacity, 40u);
    EXPECT_EQ(c.Count(), 10u);
    EXPECT_EQ(c.hint, 16u);
    TArray<uint32_t>& alias = c;
    c = alias;   // self-assignment does nothing
    EXPECT_EQ(c.Count(), 10u);
    EXPECT_EQ(c[9], 9u);

    TArray<uint32_t> empty;
    TArray<uint32_t> d(empty);
    EXPECT_EQ(d.data, nullptr);
}

TEST(ArrayTest, ReallocData) {
    void* block = nullptr;
    ArrayReallocData(&block, 10);
    ASSERT_NE(block, nullptr);
    memcpy(block, "123456789", 10);
    ArrayReallocData(&block, 1000);
    EXPECT_STREQ(static_cast<char*>(block), "123456789");
    ArrayReallocData(&block, 0);
    EXPECT_EQ(block, nullptr);
}

TEST(ArrayTest, DeleteFreesTheArrayToo) {
    Array* a = static_cast<Array*>(MEM_ALLOC(sizeof(Array), 0));
    ArrayInitHint(a, 21);
    EXPECT_EQ(a->hint, 21u);
    uint32_t v = 1;
    ArrayAdd(a, 4, &v);
    ArrayDelete(a, 1);   // the sanitizer's leak check sees both blocks freed
    Array b;
    ArrayAdd(&b, 4, &v);
    ArrayDelete(&b, 0);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.hint, 64u);
}

TEST(ArrayTest, AssertionsOnBadIndexes) {
    EXPECT_EXIT(
        {
            TArray<uint32_t> a;
            a.Add(1);
            ArrayAt(&a, 4, 1);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            TArray<uint32_t> a;
            a.PopBack();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            TArray<uint16_t> a;
            a.Back();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            TArray<uint32_t> a;
            a.Add(1);
            a.Shrink(2);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            TArray<uint32_t> a;
            a.GrowZero(4);
            a.MoveRange(1, 0, 4);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            char bytes[8] = {};
            ArrayCopy(bytes + 1, bytes, 4, 1);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(ArrayTest, ArrayOfArrays) {
    Array outer;
    ArrayResizeArrays(&outer, 4, 2, 2);
    Array* inner = static_cast<Array*>(outer.data);
    EXPECT_EQ(inner[1].hint, 64u);
    for (uint32_t i = 0; i < 50; ++i) {
        ArrayAdd(&inner[0], 4, &i);
        const uint32_t j = 1000 + i;
        ArrayAdd(&inner[1], 4, &j);
    }
    inner[1].hint = 32;
    // Growing to a moved block deep-copies every element: exact capacity.
    ArrayResizeArrays(&outer, 4, 1000, 3);
    inner = static_cast<Array*>(outer.data);
    EXPECT_EQ(outer.count, 3u);
    EXPECT_EQ(inner[1].count, 50u);
    EXPECT_EQ(inner[1].hint, 32u);
    EXPECT_EQ(*static_cast<uint32_t*>(ArrayAt(&inner[1], 4, 49)), 1049u);
    EXPECT_EQ(*static_cast<uint32_t*>(ArrayAt(&inner[0], 4, 7)), 7u);
    EXPECT_EQ(inner[2].count, 0u);
    EXPECT_EQ(inner[2].data, nullptr);
    // Shrinking frees the dropped elements' blocks (the leak check sees it).
    ArrayResizeArrays(&outer, 4, 1000, 1);
    ArrayResizeArrays(&outer, 4, 0, 0);
    EXPECT_EQ(outer.data, nullptr);
}

// Bit array -------------------------------------------------------------------

std::vector<uint32_t> Words(const Array& bits) {
    const uint32_t* w = static_cast<const uint32_t*>(bits.data);
    return std::vector<uint32_t>(w, w + bits.count);
}

TEST(ArrayTest, BitFieldsTrimAndSpill) {
    TArray<uint32_t> bits;
    BitArraySetField(&bits, 40, 1, 1);
    EXPECT_EQ(bits.Count(), 2u);
    EXPECT_TRUE(BitArrayGet(&bits, 40));
    EXPECT_FALSE(BitArrayGet(&bits, 39));
    EXPECT_FALSE(BitArrayGet(&bits, 4000));
    BitArraySetField(&bits, 40, 1, 0);
    EXPECT_EQ(bits.Count(), 0u);

    BitArraySetField(&bits, 30, 4, 0xF);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0xC0000000u, 0x3u}));
    BitArraySetField(&bits, 28, 8, 0x5A);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0xA0000000u, 0x5u}));
    BitArraySetField(&bits, 32, 32, 0xFFFFFFFFu);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0xA0000000u, 0xFFFFFFFFu}));
    BitArraySetField(&bits, 32, 32, 0);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0xA0000000u}));
    EXPECT_EXIT(BitArraySetField(&bits, 0, 4, 0x10), ::testing::ExitedWithCode(1), "");
}

TEST(ArrayTest, BitBytesOrAndFind) {
    TArray<uint32_t> bits;
    const unsigned char bytes[6] = {0x01, 0x00, 0x00, 0x80, 0x00, 0x00};
    BitArraySetField(&bits, 100, 1, 1);   // replaced by the bytes below
    BitArraySetBytes(&bits, bytes, 6);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0x80000001u}));
    // The bytes replace the words: high bytes of a partly written word are clear.
    BitArraySetField(&bits, 32, 32, 0xFFFFFFFFu);
    const unsigned char five[5] = {1, 2, 3, 4, 5};
    BitArraySetBytes(&bits, five, 5);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0x04030201u, 0x5u}));

    TArray<uint32_t> other;
    BitArraySetField(&other, 64, 2, 3);
    BitArrayOr(&bits, &other);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0x04030201u, 0x5u, 0x3u}));

    EXPECT_EQ(BitArrayFindSet(&bits, 0, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(BitArrayFindSet(&bits, 0, ~1u), 9u);     // from bit 1 on
    EXPECT_EQ(BitArrayFindSet(&bits, 0, 0xF0000000u), 32u);
    EXPECT_EQ(BitArrayFindSet(&bits, 2, ~3u), 0xFFFFFFFFu);
    EXPECT_EQ(BitArrayFindClear(&bits, 0, 0xFFFFFFFFu), 1u);
    EXPECT_EQ(BitArrayFindClear(&bits, 1, ~1u), 33u);
    TArray<uint32_t> full;
    BitArraySetField(&full, 0, 32, 0xFFFFFFFFu);
    EXPECT_EQ(BitArrayFindClear(&full, 0, 0xFFFFFFFFu), 0xFFFFFFFFu);
}

}  // namespace
