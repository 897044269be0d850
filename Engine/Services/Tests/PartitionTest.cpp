#include "Engine/Services/Partition.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

struct Obj {
    uint32_t id;
    PartitionEntry entry;
};

class PartitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PartitionInit(&p);
        p.entryOffset = static_cast<int32_t>(offsetof(Obj, entry));
        for (uint32_t i = 0; i < 4; ++i) {
            objs[i].id = i;
            PartitionEntryInit(&objs[i].entry);
        }
    }
    void TearDown() override { PartitionDestroy(&p); }

    // The tags of a cell, as object ids in list order.
    std::vector<uint32_t> CellIds(uint32_t column, uint32_t row)
    {
        std::vector<uint32_t> ids;
        List* const tags = &p.cells[row * p.columns + column].tags;
        for (auto* t = ListHeadT<PartitionTag>(tags); t; t = ListNextT(tags, t))
            ids.push_back(static_cast<Obj*>(t->object)->id);
        return ids;
    }
    std::vector<uint32_t> Query(const PartitionRect& r)
    {
        PartitionGatherCells(&p, PartitionClipRect(&p, r));
        TArray<void*> out;
        PartitionCollectObjects(&p, &out);
        std::vector<uint32_t> ids;
        for (void* o : out)
            ids.push_back(static_cast<Obj*>(o)->id);
        return ids;
    }

    Partition p;
    Obj objs[4];
};

TEST_F(PartitionTest, ColumnsRoundToNearestAndCellsFillFromTheTop)
{
    struct Row {
        float width;
        uint32_t factor;
        uint32_t columns;
    } rows[] = {{1000, 2, 5}, {1100, 2, 6}, {30000, 32, 10}};
    for (const Row& r : rows) {
        PartitionSetBounds(&p, {0, 0, r.width, 384}, r.factor);
        EXPECT_EQ(p.columns, r.columns) << r.width;
    }
    PartitionSetBounds(&p, {100, -200, 1100, 184}, 2);
    EXPECT_EQ(p.rows, 2u);
    const PartitionCell& c = p.cells[1 * p.columns + 1];   // row 1 (lower), column 1
    EXPECT_FLOAT_EQ(c.rect[0], 292);
    EXPECT_FLOAT_EQ(c.rect[1], -200);
    EXPECT_FLOAT_EQ(c.rect[2], 484);
    EXPECT_FLOAT_EQ(c.rect[3], -8);
}

TEST_F(PartitionTest, PlacementClipsToBoundsAndGrid)
{
    PartitionSetBounds(&p, {0, 0, 1000, 960}, 2);   // 5 x 5 cells of 192
    PartitionPlaceRect(&p, &objs[0], {10, 10, 20, 20});
    EXPECT_EQ(objs[0].entry.range[0], 0);
    EXPECT_EQ(objs[0].entry.range[1], 4);   // bottom row
    EXPECT_EQ(ListCount(&objs[0].entry.tags), 1u);
    // Touching the bounds only at an edge places nothing and removes the object.
    PartitionPlaceRect(&p, &objs[0], {-50, 10, 0, 20});
    EXPECT_EQ(ListCount(&objs[0].entry.tags), 0u);
    EXPECT_EQ(objs[0].entry.stampA, -1);
    // Inside the bounds but beyond the last whole column (960..1000): nothing left.
    PartitionPlaceRect(&p, &objs[1], {970, 10, 990, 20});
    EXPECT_EQ(ListCount(&objs[1].entry.tags), 0u);
    EXPECT_EQ(objs[1].entry.range[2], 0);
}

TEST_F(PartitionTest, MovingRelinksOnlyChangedCells)
{
    PartitionSetBounds(&p, {0, 0, 960, 960}, 2);
    PartitionPlaceRect(&p, &objs[1], {200, 200, 210, 210});   // first in cell (1, 3)
    PartitionPlaceRect(&p, &objs[0], {10, 200, 300, 300});    // columns 0-1, row 3
    EXPECT_EQ(CellIds(1, 3), (std::vector<uint32_t>{1, 0}));
    Query({0, 0, 960, 960});
    EXPECT_EQ(objs[0].entry.stampA, p.stamp);
    // Within the same range: nothing changes.
    PartitionPlaceRect(&p, &objs[0], {20, 210, 290, 290});
    EXPECT_EQ(ListCount(&objs[0].entry.tags), 2u);
    // One column over: cell (1, 3) keeps its tag in place; stamps untouched.
    PartitionPlaceRect(&p, &objs[0], {200, 200, 500, 300});
    EXPECT_EQ(CellIds(1, 3), (std::vector<uint32_t>{1, 0}));
    EXPECT_TRUE(CellIds(0, 3).empty());
    EXPECT_EQ(CellIds(2, 3), (std::vector<uint32_t>{0}));
    EXPECT_EQ(objs[0].entry.stampA, p.stamp);
    // To disjoint cells: stamps reset.
    PartitionPlaceRect(&p, &objs[0], {800, 800, 810, 810});
    EXPECT_EQ(objs[0].entry.stampA, -1);
    EXPECT_EQ(ListCount(&objs[0].entry.tags), 1u);
    EXPECT_EQ(CellIds(1, 3), (std::vector<uint32_t>{1}));
}

TEST_F(PartitionTest, CollectReportsEachObjectOnceInGatherOrder)
{
    PartitionSetBounds(&p, {0, 0, 960, 960}, 2);
    PartitionPlaceRect(&p, &objs[2], {500, 900, 510, 910});     // cell (2, 0)
    PartitionPlaceRect(&p, &objs[0], {200, 400, 500, 700});     // 2 x 2 cells
    PartitionPlacePoint(&p, &objs[1], 350, 650, 150);           // 2 x 3 cells (200..500, 500..800)
    EXPECT_EQ(ListCount(&objs[1].entry.tags), 6u);
    EXPECT_EQ(Query({0, 0, 960, 960}), (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(Query({0, 0, 960, 960}), (std::vector<uint32_t>{1, 2, 0}));
    // A range wholly outside the grid gathers nothing.
    PartitionGatherCells(&p, {7, 7, 9, 9});
    EXPECT_EQ(p.result.Count(), 0u);
    EXPECT_TRUE(Query({2000, 2000, 3000, 3000}).empty());
    // Bounding again unplaces everything.
    PartitionSetBounds(&p, {0, 0, 960, 960}, 4);
    EXPECT_EQ(ListCount(&objs[1].entry.tags), 0u);
    EXPECT_EQ(objs[1].entry.stampA, -1);
    EXPECT_TRUE(Query({0, 0, 960, 960}).empty());
}

TEST(PartitionDeathTest, BadFactorsAndUnsetGridAssert)
{
    for (uint32_t factor : {64u, 3u, 1u}) {
        EXPECT_EXIT(
            {
                Partition p;
                PartitionInit(&p);
                PartitionSetBounds(&p, {0, 0, 1000, 1000}, factor);
            },
            ::testing::ExitedWithCode(1), "")
            << factor;
    }
    EXPECT_EXIT(
        {
            Partition p;
            PartitionInit(&p);
            PartitionGatherCells(&p, {0, 0, 1, 1});
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
