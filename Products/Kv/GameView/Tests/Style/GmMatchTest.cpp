// The match line-up's rules: when it shows, the order of its cards (rank 0
// after every rank), the ring radius, the cards' start delays and the
// rating shown.
#include "Products/Kv/GameView/GmMatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(GmMatchRules, ShowsOnlyForMatchesOfTwoOrMoreEntries)
{
    struct Case {
        uint32_t type, kind, entries;
        bool shown;
    };
    const Case cases[] = {
        {1, 3, 2, true},   {1, 12, 3, true},  {1, 16, 2, true},  {0, 12, 3, false},
        {2, 12, 3, false}, {1, 4, 3, false},  {1, 12, 1, false}, {1, 12, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmMatchShows(c.type, c.kind, c.entries), c.shown)
            << "type " << c.type << " kind " << c.kind << " entries " << c.entries;
}

TEST(GmMatchRules, RanksSortAscendingWithUnrankedLast)
{
    std::vector<uint32_t> keys = {5, 6, 7, 8};
    GmMatchSort(&keys, {0, 2, 1, 0x80000000u});
    EXPECT_EQ(keys, (std::vector<uint32_t>{7, 6, 8, 5})) << "ranks compare unsigned; rank 0 goes last";
}

TEST(GmMatchRules, RadiusDelaysAndRating)
{
    const float radius[] = {100, 100, 100, 200, 200, 240, 240};
    for (uint32_t n = 0; n < 7; ++n) EXPECT_EQ(GmMatchRadius(n), radius[n]) << n << " cards";
    EXPECT_FLOAT_EQ(GmMatchDelay(0, 3), 2.0f);
    EXPECT_FLOAT_EQ(GmMatchDelay(1, 3), 2.2f);
    EXPECT_FLOAT_EQ(GmMatchDelay(2, 3), 2.4f);
    EXPECT_FLOAT_EQ(GmMatchDelay(0, 2), 2.0f);
    EXPECT_FLOAT_EQ(GmMatchDelay(1, 2), 2.0f);
    EXPECT_EQ(GmMatchRating(0), 1000u);
    EXPECT_EQ(GmMatchRating(1523), 1523u);
}

} // namespace
