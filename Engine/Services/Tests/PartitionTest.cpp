/*
 * Checks a grid that files objects under the cells they overlap and answers queries by rectangle
 * or by bit mask. Placing an object links one tag per covered cell into both the cell's list and
 * the object's entry; a query first gathers cells into the partition's result, and a second call
 * then collects or marks the objects tagged there. Bounds have to be set before objects are placed
 * or cells gathered, and setting them again drops the placements. Stamps kept in the entries and
 * compared with the partition's own stamp tell which pass last reached an object. The masked tests
 * compare each query with a separate model worked out from world units.
 */
#include "Engine/Services/Partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace {

// The entry lives inside the object, behind another field, so the partition can find it only
// through a correct, non-zero entryOffset.
struct Obj {
    uint32_t id;
    PartitionEntry entry;
};

class PartitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PartitionInit(&p);
        // PartitionSetBounds takes no entry offset, so it is set by hand here, before any test
        // places an object. The masked variant takes it as an argument.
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
        // Cells are stored row by row, with row 0 at the top of the bounds.
        List* const tags = &p.cells[row * p.columns + column].tags;
        for (auto* t = ListHeadT<PartitionTag>(tags); t; t = ListNextT(tags, t))
            ids.push_back(static_cast<Obj*>(t->object)->id);
        return ids;
    }
    // Runs the two steps of a rectangle query: gather the cells, then collect their objects. It
    // also leaves the collected objects stamped with the current stamp, which the test of moving
    // objects makes use of.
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
    // A cell is 96 * factor units wide. At factor 2 that is 192: 1000 / 192 = 5.2 gives 5 columns
    // and 1100 / 192 = 5.7 gives 6. At factor 32 it is 3072, and 30000 / 3072 = 9.8 gives 10.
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
    // Column 1 begins at 100 + 192 = 292. Row 1 is counted down from the top at 184, so it spans
    // 184 - 384 = -200 to 184 - 192 = -8.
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
    // A stamp of -1 marks an entry that no pass has reached since it was reset.
    EXPECT_EQ(objs[0].entry.stampA, -1);
    // Inside the bounds but beyond the last whole column (960..1000): nothing left.
    PartitionPlaceRect(&p, &objs[1], {970, 10, 990, 20});
    EXPECT_EQ(ListCount(&objs[1].entry.tags), 0u);
    EXPECT_EQ(objs[1].entry.range[2], 0);
}

TEST_F(PartitionTest, MovingRelinksOnlyChangedCells)
{
    PartitionSetBounds(&p, {0, 0, 960, 960}, 2);
    // This object goes in first, so the order 1, 0 in cell (1, 3) shows later whether the other
    // object's tag was kept or linked anew.
    PartitionPlaceRect(&p, &objs[1], {200, 200, 210, 210});   // first in cell (1, 3)
    PartitionPlaceRect(&p, &objs[0], {10, 200, 300, 300});    // columns 0-1, row 3
    EXPECT_EQ(CellIds(1, 3), (std::vector<uint32_t>{1, 0}));
    // Run for its side effect: it stamps the objects, so the moves below can show whether they
    // keep or reset the stamp.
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
    // The third number is a radius, so the point covers the square from (200, 500) to (500, 800):
    // columns 1-2 and rows 0-2.
    PartitionPlacePoint(&p, &objs[1], 350, 650, 150);           // 2 x 3 cells (200..500, 500..800)
    EXPECT_EQ(ListCount(&objs[1].entry.tags), 6u);
    // Cells are gathered row by row. Cell (1, 0) gives object 1, cell (2, 0) adds object 2, and
    // object 0 first appears in row 1.
    EXPECT_EQ(Query({0, 0, 960, 960}), (std::vector<uint32_t>{1, 2, 0}));
    // The same query again must report everything again, so stamps left by the first pass may not
    // count as already seen.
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
    // The factors that tests here use successfully are powers of two from 2 to 32. 64 and 1 lie
    // just outside that range, and 3 is not a power of two.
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
    // Gathering before any bounds are set must assert. The block runs in a child process, so the
    // exit does not end the test program.
    EXPECT_EXIT(
        {
            Partition p;
            PartitionInit(&p);
            PartitionGatherCells(&p, {0, 0, 1, 1});
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace

namespace {

// A masked map of 40 x 30 cells with an object in every cell but a few, and
// a model of the masked query's steps computed from world units.
class PartitionMaskedTest : public ::testing::TestWithParam<uint32_t> {
protected:
    static constexpr uint32_t kColumns = 40, kRows = 30;

    void SetUp() override
    {
        factor = GetParam();
        cellSize = 96.0f * static_cast<float>(factor);
        PartitionInit(&p);
        // The reach of 5000 units is 7 cells of 768 at factor 8, and 21504 is exactly 14 cells of
        // 1536 at factor 16. ModelOf repeats these two values, so they must change together.
        PartitionSetBoundsMasked(&p, {0, 0, kColumns * cellSize, kRows * cellSize}, factor, 2,
                                 factor == 8 ? 5000.0f : 21504.0f, static_cast<int32_t>(offsetof(Obj, entry)));
        objs.reset(new Obj[kColumns * kRows]);
        for (uint32_t row = 0; row < kRows; ++row) {
            for (uint32_t column = 0; column < kColumns; ++column) {
                Obj& o = objs[row * kColumns + column];
                o.id = row * kColumns + column;
                PartitionEntryInit(&o.entry);
                // Empty() repeats this pattern for the expected results, so the two have to stay
                // the same.
                if ((row * 7 + column * 3) % 11 == 0)
                    continue;   // an empty cell
                // The centre of the cell, with rows counted down from the top. A radius of 10 is
                // far less than half a cell, so each object gets a single tag and its id equals
                // the index of its cell.
                const float x = (static_cast<float>(column) + 0.5f) * cellSize;
                const float y = (static_cast<float>(kRows - row) - 0.5f) * cellSize;
                PartitionPlacePoint(&p, &o, x, y, 10.0f);
            }
        }
        // The mask size depends on the level, which is known only after the bounds are set.
        mask.assign(WindowCells() * PartitionMaskRowWords(p.level), 0);
        zero = mask;
    }
    void TearDown() override { PartitionDestroy(&p); }

    // The window is 68 cells wide at level 2 and 34 at level 3. Both come to 52224 units, or 17
    // blocks of 3072.
    uint32_t WindowCells() const { return 272u >> p.level; }
    void SetBit(std::vector<uint32_t>* m, uint32_t wx, uint32_t wy)
    {
        (*m)[wy * PartitionMaskRowWords(p.level) + wx / 32] |= 1u << (wx % 32);
    }
    bool Empty(uint32_t column, uint32_t row) { return (row * 7 + column * 3) % 11 == 0; }

    // The model: the point's cell and block from world units; the range of
    // reach cells before it and reach - 1 after it; the window starting
    // 8 blocks (of 3072 units) before the point's block.
    struct Model {
        // The ranges are half-open: c1 and r1 are one past the last column and row.
        uint32_t c0, r0, c1, r1;
        // Signed, because a window starting 8 blocks before the point can begin left of or above
        // the grid.
        int64_t originColumn, originRow;   // cell at window position 0
    };
    Model ModelOf(float x, float y) const
    {
        const float width = kColumns * cellSize, height = kRows * cellSize;
        x = std::min(std::max(x, 0.0f), width - 1), y = std::min(std::max(y, 0.0f), height - 1);
        const int64_t cx = static_cast<int64_t>(std::floor(x / cellSize));
        const int64_t cy = static_cast<int64_t>(std::floor((height - y) / cellSize));
        // A block is 4 cells wide at factor 8 and 2 at factor 16.
        const int64_t perBlock = 3072 / static_cast<int64_t>(cellSize);
        const int64_t bx = static_cast<int64_t>(std::floor(x / 3072)), by = static_cast<int64_t>(std::floor((height - y) / 3072));
        // Rounded up, so a partly reached cell counts: 5000 / 768 = 6.5 gives 7.
        const int64_t reach = static_cast<int64_t>(std::ceil((factor == 8 ? 5000.0 : 21504.0) / cellSize));
        return {static_cast<uint32_t>(std::max<int64_t>(0, cx - reach)), static_cast<uint32_t>(std::max<int64_t>(0, cy - reach)),
                static_cast<uint32_t>(std::min<int64_t>(kColumns, cx + reach)), static_cast<uint32_t>(std::min<int64_t>(kRows, cy + reach)),
                (bx - 8) * perBlock, (by - 8) * perBlock};
    }
    std::vector<uint32_t> ResultIds(std::vector<uint32_t>* flags = nullptr)
    {
        std::vector<uint32_t> ids;
        for (PartitionCell* cell : p.result) {
            // The distance from the first cell is row * columns + column, the same number SetUp
            // gave the object placed there.
            const uint32_t index = static_cast<uint32_t>(cell - p.cells);
            ids.push_back(index);
            if (flags)
                flags->push_back(cell->flags);
        }
        return ids;
    }

    uint32_t factor = 0;
    float cellSize = 0;
    Partition p;
    std::unique_ptr<Obj[]> objs;
    std::vector<uint32_t> mask, zero;
};

TEST_P(PartitionMaskedTest, EverySingleBitSelectsTheCellTheWindowMapPredicts)
{
    // Scaled with the factor so that the point falls in the same cell, column 16 and row 17, at
    // both cell sizes.
    const float x = 12345.0f * static_cast<float>(factor) / 8.0f, y = 9876.0f * static_cast<float>(factor) / 8.0f;
    const Model m = ModelOf(x, y);
    uint32_t hits = 0;
    for (uint32_t wy = 0; wy < WindowCells(); ++wy) {
        for (uint32_t wx = 0; wx < WindowCells(); ++wx) {
            const int64_t column = m.originColumn + wx, row = m.originRow + wy;
            // The range tests come first, so column and row are known not to be negative when they
            // are cast for Empty().
            const bool expected = column >= m.c0 && column < m.c1 && row >= m.r0 && row < m.r1 &&
                                  !Empty(static_cast<uint32_t>(column), static_cast<uint32_t>(row));
            std::vector<uint32_t> bit = zero;
            SetBit(&bit, wx, wy);
            // The same bit is tried in the first mask and then in the second, with the other mask
            // clear. The cell found must carry flag 1 or 2 to match.
            for (uint32_t which = 0; which < 2; ++which) {
                PartitionQueryMasked(&p, x, y, which == 0 ? bit.data() : zero.data(), which == 0 ? zero.data() : bit.data());
                std::vector<uint32_t> flags;
                const std::vector<uint32_t> ids = ResultIds(&flags);
                if (expected) {
                    ASSERT_EQ(ids, std::vector<uint32_t>{static_cast<uint32_t>(row * kColumns + column)}) << wx << "," << wy;
                    ASSERT_EQ(flags[0], which == 0 ? 1u : 2u);
                    // A block is 32 units of 96, so dividing x by 96 and then by 32 gives the
                    // point's block column. The mapping must lead back to the bit that was set.
                    ASSERT_EQ(PartitionMapToWindow(p.level, static_cast<uint32_t>(column), static_cast<uint32_t>(x / 96) / 32), wx);
                    ++hits;
                } else {
                    ASSERT_TRUE(ids.empty()) << wx << "," << wy;
                }
            }
        }
    }
    // Every non-empty cell of the range was hit once per mask.
    uint32_t nonEmpty = 0;
    for (uint32_t row = m.r0; row < m.r1; ++row)
        for (uint32_t column = m.c0; column < m.c1; ++column)
            nonEmpty += Empty(column, row) ? 0 : 1;
    // Together with the checks above, this shows that no cell within reach falls outside the
    // window or is reached through two different bits.
    EXPECT_EQ(hits, 2 * nonEmpty);
    EXPECT_GT(nonEmpty, 50u);
}

TEST_P(PartitionMaskedTest, FullMasksGatherTheReachAroundTheClampedPoint)
{
    std::vector<uint32_t> all(mask.size(), 0xFFFFFFFFu);
    const float width = kColumns * cellSize, height = kRows * cellSize;
    // The rectangles serve as points here, and only x0 and y0 are read. The points lie inside,
    // beyond the top right and beyond the bottom left of the bounds.
    for (const PartitionRect point : {PartitionRect{7000, 5000, 0, 0}, PartitionRect{width * 3, height * 3, 0, 0}, PartitionRect{-5, -5, 0, 0}}) {
        PartitionQueryMasked(&p, point.x0, point.y0, all.data(), zero.data());
        const Model m = ModelOf(point.x0, point.y0);
        std::vector<uint32_t> expected;
        for (uint32_t row = m.r0; row < m.r1; ++row)
            for (uint32_t column = m.c0; column < m.c1; ++column)
                if (!Empty(column, row))
                    expected.push_back(row * kColumns + column);
        EXPECT_EQ(ResultIds(), expected) << point.x0;
    }
    // The point beyond the top right corner is clamped to (x1 - 1, y1 - 1).
    const Model corner = ModelOf(width * 3, height * 3);
    EXPECT_EQ(corner.c1, kColumns);
    EXPECT_EQ(corner.r0, 0u);
}

// SetUp and ModelOf choose the reach by testing for factor 8 and treat any other value as 16, so a
// further factor needs its own reach in both.
INSTANTIATE_TEST_SUITE_P(Factors, PartitionMaskedTest, ::testing::Values(8u, 16u));

TEST_F(PartitionTest, MaskedBoundsGiveReachAndLevel)
{
    // cells is the reach divided by the cell size, rounded up: 3073 / 3072 gives 2. level counts
    // the doublings from the base factor 2 to the factor: 8 / 2 = 4 gives 2, and 32 / 2 = 16 gives
    // 4.
    struct Row {
        uint32_t factor;
        float reach;
        uint32_t cells, level;
    } rows[] = {{8, 5000, 7, 2}, {16, 21504, 14, 3}, {2, 192, 1, 0}, {32, 3073, 2, 4}};
    for (const Row& r : rows) {
        // Any value but 0 will do, so that the check below shows the stamp being reset.
        p.stamp = 5;
        PartitionSetBoundsMasked(&p, {0, 0, 30000, 30000}, r.factor, 2, r.reach, 12);
        EXPECT_EQ(p.reach, r.cells) << r.factor;
        EXPECT_EQ(p.level, r.level) << r.factor;
        EXPECT_EQ(p.entryOffset, 12);
        EXPECT_EQ(p.stamp, 0);
    }
    PartitionSetBoundsMasked(&p, {0, 0, 1000, 1000}, 2, 2, 500, 0);
    EXPECT_EQ(p.columns, 5u);
}

TEST_F(PartitionTest, MarkStampsObjectsOncePerMask)
{
    // 2 x 2 cells of 768 units at level 2: one window block holds 4 x 4 cells.
    PartitionSetBoundsMasked(&p, {0, 0, 6144, 6144}, 8, 2, 5000, static_cast<int32_t>(offsetof(Obj, entry)));
    PartitionPlaceRect(&p, &objs[0], {100, 5000, 1000, 6000});   // cells (0, 0) to (1, 1)
    PartitionPlacePoint(&p, &objs[1], 2000, 5500, 10);           // cell (2, 0)
    PartitionPlacePoint(&p, &objs[2], 4000, 5500, 10);           // cell (5, 0)
    PartitionPlacePoint(&p, &objs[3], 4000, 1152, 10);           // cell (5, 6): row 7 lies beyond the reach
    const uint32_t words = PartitionMaskRowWords(p.level);
    // 68 is the window height at level 2, 272 >> 2, with one run of mask words per row.
    std::vector<uint32_t> first(68 * words), second(68 * words);
    // The point's block is (0, 0), so cell (c, r) sits at window (32 + c, 32 + r).
    const auto set = [&](std::vector<uint32_t>& m, uint32_t c, uint32_t r) {
        m[(32 + r) * words + (32 + c) / 32] |= 1u << ((32 + c) % 32);
    };
    set(first, 0, 0), set(first, 1, 0), set(first, 0, 1), set(first, 1, 1), set(first, 5, 6);
    set(second, 1, 1), set(second, 2, 0), set(second, 4, 4);   // (4, 4) is empty
    PartitionQueryMasked(&p, 500, 5800, first.data(), second.data());
    // The first mask selects five cells. The second shares (1, 1) with it, adds (2, 0) and loses
    // (4, 4), which has no objects, so six remain.
    EXPECT_EQ(p.result.Count(), 6u);
    const int32_t before = p.stamp;
    PartitionMarkObjects(&p);
    EXPECT_EQ(p.stamp, before + 1);
    // Object 0 lies in four selected cells, but only (1, 1) is in the second mask. One such cell
    // is enough to set the second stamp.
    EXPECT_EQ(objs[0].entry.stampA, p.stamp);
    EXPECT_EQ(objs[0].entry.stampB, p.stamp);
    EXPECT_EQ(objs[1].entry.stampA, -1);
    EXPECT_EQ(objs[1].entry.stampB, p.stamp);
    EXPECT_EQ(objs[2].entry.stampA, -1);   // its cell is not in either mask
    EXPECT_EQ(objs[2].entry.stampB, -1);
    EXPECT_EQ(objs[3].entry.stampA, p.stamp);
    EXPECT_EQ(objs[3].entry.stampB, -1);
    // A second pass with the first mask only leaves stamp B behind.
    PartitionQueryMasked(&p, 500, 5800, first.data(), std::vector<uint32_t>(68 * words).data());
    PartitionMarkObjects(&p);
    EXPECT_EQ(objs[0].entry.stampA, p.stamp);
    // An old stamp is not cleared, so it means something only when compared with the partition's
    // current stamp.
    EXPECT_EQ(objs[0].entry.stampB, p.stamp - 1);
}

TEST(PartitionDeathTest, MaskedBoundsCheckTheirFactors)
{
    // The masked variant has to refuse the same factors as PartitionSetBounds does.
    for (uint32_t factor : {64u, 3u, 1u}) {
        EXPECT_EXIT(
            {
                Partition p;
                PartitionInit(&p);
                PartitionSetBoundsMasked(&p, {0, 0, 1000, 1000}, factor, 1, 500, 0);
            },
            ::testing::ExitedWithCode(1), "")
            << factor;
    }
    // A base factor above the factor gives no level.
    EXPECT_EXIT(
        {
            Partition p;
            PartitionInit(&p);
            PartitionSetBoundsMasked(&p, {0, 0, 1000, 1000}, 2, 4, 500, 0);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
