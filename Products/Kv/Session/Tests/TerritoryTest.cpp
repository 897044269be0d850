// Territory groups and the district languages of the regions.

#include "Products/Kv/Session/District.h"
#include "Products/Kv/Session/Territory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Two lookups are held to tables of literal cases: whether two territories share a group, and
// which languages a region offers and grants. Argument order counts in the group check: (0, -2)
// expects 1 while (-2, 0) expects 0.
TEST(TerritorySameGroup, Table) {
    struct Case {
        int32_t t, u;
        uint32_t expected;
    } const cases[] = {
        {3, 0, 1},  {0, 4, 1},   {4, 4, 1},  {5, 5, 1},  {6, 6, 1},  {5, 6, 0},   {6, 5, 0},  {4, 5, 0},
        {6, 0, 0},  {5, -2, 0},  {6, -2, 0}, {2, -2, 1}, {0, -2, 1}, {7, 0, 0},   {0, 9, 0},  {0, 7, 0},
        {-1, 0, 0}, {-2, -2, 0}, {0, -1, 0}, {3, -3, 0}, {-2, 0, 0}, {INT32_MIN, 0, 0},
    };
    // Both arguments are printed on a mismatch, since the loop itself doesn't show which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(TerritorySameGroup(c.t, c.u), c.expected) << c.t << ", " << c.u;
}

TEST(District, RegionLanguages) {
    uint32_t count = 0;
    const int32_t* list = DistrictRegionLanguages(2, &count);
    EXPECT_EQ(std::vector<int32_t>(list, list + count), (std::vector<int32_t>{0, 2, 3, 4, 5, 9, 10}));
    // Negative and out-of-range regions still get a one-entry list holding 0, not an empty one.
    for (int32_t region : {0, 1, 3, -2, 100}) {
        list = DistrictRegionLanguages(region, &count);
        EXPECT_EQ(std::vector<int32_t>(list, list + count), std::vector<int32_t>{0}) << region;
    }

    // A language missing from the region's list falls back to 0.
    struct Case {
        int32_t region, language, expected;
    } const cases[] = {
        {2, 1, 0}, {2, 9, 9}, {2, 10, 10}, {2, 0, 0}, {2, 2, 2}, {2, 6, 0}, {2, 11, 0}, {2, -1, 0},
        {0, 5, 0}, {-2, 0, 0}, {1, 2, 0},  {3, 9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DistrictLanguageForRegion(c.region, c.language), c.expected) << c.region << ", " << c.language;
}

}  // namespace
