// Pools: movement with the rate, the bounds, and the changes of value,
// maximum and rate.
#include "Products/Kv/Text/CharPool.h"

#include <gtest/gtest.h>

namespace {

CharPool Pool(float value, float max, float rate, uint32_t time = 0)
{
    return CharPool{value, max, rate, time};
}

TEST(CharPoolTest, NewPool)
{
    CharPool pool = Pool(7, 7, 7, 7);
    CharPoolInit(&pool);
    EXPECT_EQ(pool.value, 1.0f);
    EXPECT_EQ(pool.max, 1.0f);
    EXPECT_EQ(pool.rate, 0.0f);
    EXPECT_EQ(pool.time, 0u);
}

TEST(CharPoolTest, RateMovesTheValueWithinItsBounds)
{
    const struct {
        CharPool pool;
        uint32_t at;
        float expected;
    } cases[] = {
        {Pool(50, 100, 10), 2500, 75},  {Pool(50, 100, 10), 5000, 100}, {Pool(50, 100, 10), 9000, 100},
        {Pool(30, 100, -10), 1500, 15}, {Pool(30, 100, -10), 3000, 0},  {Pool(30, 100, -10), 8000, 0},
        {Pool(-5, 100, -10), 4000, -5}, {Pool(-5, 100, 10), 1000, 5},   {Pool(120, 100, 0), 0, 100},
        {Pool(10, 100, 10, 1000), 3000, 30},
    };
    for (const auto& c : cases) {
        CharPool pool = c.pool;
        EXPECT_FLOAT_EQ(CharPoolValueAt(&pool, c.at), c.expected) << c.at;
        // Asking stores nothing.
        EXPECT_EQ(pool.value, c.pool.value);
        EXPECT_EQ(pool.time, c.pool.time);
        CharPoolAdvance(&pool, c.at);
        EXPECT_FLOAT_EQ(pool.value, c.expected) << c.at;
        EXPECT_EQ(pool.time, c.at);
    }
}

TEST(CharPoolTest, SetValueAndFractionAreCapped)
{
    CharPool pool = Pool(10, 100, 5);
    CharPoolSetValue(&pool, 300, 250);
    EXPECT_EQ(pool.value, 100.0f);
    EXPECT_EQ(pool.time, 300u);
    CharPoolSetValue(&pool, 400, 40);
    EXPECT_EQ(pool.value, 40.0f);
    CharPoolSetFraction(&pool, 500, 0.25f);
    EXPECT_EQ(pool.value, 25.0f);
    EXPECT_EQ(pool.time, 500u);
    // A server's fraction above 1 is the whole maximum.
    CharPoolSetFraction(&pool, 600, 3.0f);
    EXPECT_EQ(pool.value, 100.0f);
}

TEST(CharPoolTest, SetMaxFollowsAndReportsAChange)
{
    CharPool pool = Pool(90, 100, 0);
    EXPECT_EQ(CharPoolSetMax(&pool, 10, 150, true), 1u);
    EXPECT_EQ(pool.value, 140.0f);
    EXPECT_EQ(pool.time, 10u);
    pool = Pool(90, 100, 0);
    EXPECT_EQ(CharPoolSetMax(&pool, 10, 80, true), 1u);
    EXPECT_EQ(pool.value, 70.0f);
    // A rise does not take the value past the new maximum.
    pool = Pool(60, 100, 0);
    pool.value = 120;
    EXPECT_EQ(CharPoolSetMax(&pool, 0, 110, true), 1u);
    EXPECT_EQ(pool.value, 110.0f);
    // Without follow the value stays; the same maximum is no change.
    pool = Pool(90, 100, 0);
    EXPECT_EQ(CharPoolSetMax(&pool, 0, 150, false), 1u);
    EXPECT_EQ(pool.value, 90.0f);
    EXPECT_EQ(CharPoolSetMax(&pool, 5, 150, true), 0u);
    EXPECT_EQ(pool.time, 0u);
    // A maximum of 0 (a server's value) is refused and changes nothing.
    EXPECT_EQ(CharPoolSetMax(&pool, 7, 0, true), 0u);
    EXPECT_EQ(pool.max, 150.0f);
    EXPECT_EQ(pool.value, 90.0f);
    EXPECT_EQ(pool.time, 0u);
    // The change is made at the time, after advancing with the rate.
    pool = Pool(50, 100, 10);
    EXPECT_EQ(CharPoolSetMax(&pool, 1000, 200, true), 1u);
    EXPECT_FLOAT_EQ(pool.value, 160.0f);
}

TEST(CharPoolTest, SetRateAdvancesWithTheOldRate)
{
    CharPool pool = Pool(50, 100, 10);
    EXPECT_EQ(CharPoolSetRate(&pool, 2000, 10), 0u);
    EXPECT_EQ(pool.value, 50.0f);
    EXPECT_EQ(CharPoolSetRate(&pool, 2000, -20), 1u);
    EXPECT_FLOAT_EQ(pool.value, 70.0f);
    EXPECT_EQ(pool.rate, -20.0f);
    CharPoolAdvance(&pool, 3000);
    EXPECT_FLOAT_EQ(pool.value, 50.0f);
}

} // namespace
