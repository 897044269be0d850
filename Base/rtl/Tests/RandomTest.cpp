// Random numbers: the generator's published vectors and its non-standard
// sign step, seeding, the range and float forms, and the per-context
// generators in slot 0.
#include "Base/rtl/Random.h"

#include "Base/rtl/Prop.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RandomTest, SeedZeroThenTheFirstState)
{
    RandomGen gen;
    RandomSeed(&gen, 0);
    EXPECT_EQ(gen.seed, 123459876u);
    EXPECT_EQ(gen.state, 123459876u);
    // 123459876 x 48271 mod (2^31 - 1)
    EXPECT_EQ(RandomNextState(&gen), 264553971u);
}

TEST(RandomTest, TheSignStepAddsOneMoreThanTheModulus)
{
    RandomGen gen = {1, 1704471424u};
    // A plain minimal-standard generator gives 1704471424 x 48271 mod
    // (2^31 - 1) = 2146624040; the servers' step gives one more.
    EXPECT_EQ(RandomNextState(&gen), 2146624041u);
    EXPECT_NE(uint64_t(1704471424u) * 48271u % 0x7FFFFFFFu, uint64_t(gen.state));
}

TEST(RandomTest, StatesStayInRangeAndDifferFromMinstdOnlyByTheSignStep)
{
    RandomGen gen;
    RandomSeed(&gen, 42);
    int signSteps = 0;
    for (int i = 0; i < 200000; ++i) {
        const uint32_t before = gen.state;
        const uint32_t next = RandomNextState(&gen);
        ASSERT_GE(next, 1u);
        ASSERT_LE(next, 0x7FFFFFFFu);
        const uint64_t minstd = uint64_t(before) * 48271u % 0x7FFFFFFFu;
        ASSERT_TRUE(next == minstd || next == minstd + 1) << before;
        signSteps += next == minstd + 1 ? 1 : 0;
    }
    EXPECT_GT(signSteps, 0);
}

TEST(RandomTest, RangesAndFloats)
{
    RandomGen gen;
    RandomSeed(&gen, 7);
    for (int i = 0; i < 10000; ++i) {
        const int32_t v = RandomRangeInclusive(&gen, -3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
    }
    RandomSeed(99);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(RandomRange(5, 6), 5);
        const int32_t v = RandomRange(-10, 10);
        ASSERT_GE(v, -10);
        ASSERT_LT(v, 10);
        const float f = RandomGetFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        const float g = RandomRangeFloat(2.0f, 4.0f);
        ASSERT_GE(g, 2.0f);
        ASSERT_LE(g, 4.0f);
    }
    // The largest state, 2^31 - 1 (reached from 247665088 through the sign
    // step), still maps below 1.0; the explicit generator's 2^-31 scale
    // reaches 1.0 there.
    auto* current = static_cast<RandomGen*>(PropGetSlot(0));
    current->state = 247665088u;
    EXPECT_LT(RandomGetFloat(), 1.0f);
    EXPECT_EQ(current->state, 0x7FFFFFFFu);
    RandomGen top = {1, 247665088u};
    EXPECT_EQ(RandomNextFloat(&top), 1.0f);
}

TEST(RandomTest, EachContextHasItsOwnGeneratorSeededWithZero)
{
    RandomSeed(5);
    const uint32_t fromDefault = RandomGet();
    PropContext* context = PropCreate(0);
    PropSetContext(context);
    EXPECT_EQ(RandomGet(), 264553971u);   // a fresh generator, seeded with 0
    RandomSeed(5);
    EXPECT_EQ(RandomGet(), fromDefault);   // the same seed gives the same sequence
    PropSetContext(nullptr);
    PropDestroy(context);
    RandomSeed(5);
    EXPECT_EQ(RandomGet(), fromDefault);
}

TEST(RandomDeathTest, AContextWithoutAGeneratorIsAnAssertion)
{
    EXPECT_EXIT(
        {
            PropContext* bare = PropCreate(PROP_FLAG_BARE);
            PropSetContext(bare);
            RandomGet();
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
