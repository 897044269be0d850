// Growable arrays: contents survive growth (in place and by moving), the
// capacities follow the growth rule, and misuse asserts.
#include "Core/Collections/Array.h"

#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(TFArray, GrowsByDoublingWhileSmallThenBySteps)
{
    TFArray<uint32_t> array(16);
    std::vector<uint32_t> capacities;
    for (uint32_t i = 0; i < 300; ++i) {
        array.Add(i * 7);
        if (capacities.empty() || capacities.back() != array.Capacity())
            capacities.push_back(array.Capacity());
    }
    // Doubling up to the step's reach, then step-sized growth; at 16 steps
    // (256 elements) the step doubles to 32.
    const std::vector<uint32_t> expected = {1, 2, 4, 8, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160,
                                            176, 192, 208, 224, 240, 256, 288, 320};
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(array.Step(), 32u);
    ASSERT_EQ(array.Count(), 300u);
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ(array[i], i * 7);
}

TEST(TFArray, KeepsContentsWhenTheBlockMovesOrGrowsInPlace)
{
    // Bytes grow in place within the heap block's room, so both paths occur.
    TFArray<char> array(4);
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        array.Add(c);
        expected.push_back(c);
    }
    EXPECT_EQ(std::string(array.Ptr(), array.Count()), expected);
    EXPECT_GE(MemBasicSize(array.Ptr()), array.Capacity());
}

TEST(TFArray, AddRangeSetCountSwapAndClear)
{
    TFArray<int> a(8);
    const int values[] = {1, 2, 3, 4, 5};
    a.Add(values, 5);
    a.SetCount(3);
    EXPECT_EQ(a.Count(), 3u);
    EXPECT_EQ(a[2], 3);

    TFArray<int> b(64);
    b.Swap(a);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Step(), 64u);
    EXPECT_EQ(b.Count(), 3u);
    EXPECT_EQ(b.Step(), 8u);
    b.Clear();
    EXPECT_EQ(b.Count(), 0u);
    EXPECT_EQ(b.Capacity(), 0u);
    EXPECT_EQ(b.Ptr(), nullptr);
}

TEST(TFArrayDeathTest, IndexOutOfRangeAsserts)
{
    coretest::ScopedReportFolder reports;
    TFArray<int> array;
    array.Add(1);
    EXPECT_EXIT((void)array[1], ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): index < m_count\r\nWhen: "), std::string::npos);
    EXPECT_NE(reports.Report().find("File: Array.h("), std::string::npos);
}

} // namespace
