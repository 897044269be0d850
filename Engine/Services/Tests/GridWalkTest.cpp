// GridWalk: the walk's cells against a brute-force traversal in Python
// (grid_oracle.py: every cell the segment meets, by entry parameter) over
// random segments and rays, and a table of the walk's own rules.
#include "Engine/Services/GridWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport/KvTest.h"

namespace {

using Cell = std::pair<uint32_t, uint32_t>;
using Cells = std::vector<Cell>;

// 7 x 5 cells of 16 units.
constexpr GridWalkRect kBounds{0, 0, 112, 80};

// Collects the cells in visiting order. started is the result of a start call, which has already
// put the first cell in walk, so each cell is recorded before GridWalkStep moves on. A start that
// returned 0 gives an empty list.
Cells Walk(GridWalk* walk, uint32_t started)
{
    Cells cells;
    for (uint32_t more = started; more; more = GridWalkStep(walk)) {
        cells.emplace_back(walk->column, walk->row);
        // A straight line crosses at most 7 + 5 - 1 = 11 cells of this grid, so only a step that
        // keeps returning non-zero gets here. The oversized list then fails the caller's
        // comparison instead of hanging the test.
        if (cells.size() > 100)
            break;   // a runaway walk
    }
    return cells;
}

Cells Segment(const Vec2& from, const Vec2& to)
{
    GridWalk walk;
    GridWalkInit(&walk, kBounds, 7, 5);
    return Walk(&walk, GridWalkStartSegment(&walk, from, to));
}

// Nine significant digits are enough to reproduce a float exactly, so the oracle works on the same
// coordinates as the walk.
std::string Format(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

TEST(GridWalkTest, AgreesWithBruteForceTraversal)
{
    // The fixed seed repeats the same runs each time. Coordinates reach 30 units past every side
    // of the bounds, so starts and ends fall both inside and outside.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> px(-30.0f, 142.0f), py(-30.0f, 110.0f), angle(-3.14159f, 3.14159f),
        length(0.0f, 200.0f);
    struct Run {
        Cells walked;
        bool ray;
    };
    // All walks are done first and their input gathered in one string, so that Python is started
    // once for the 2000 runs. The first input line gives the bounds and the grid size.
    std::vector<Run> runs;
    std::string input = "0 0 112 80 7 5\n";
    for (int i = 0; i < 2000; ++i) {
        const Vec2 a{px(rng), py(rng)};
        GridWalk walk;
        GridWalkInit(&walk, kBounds, 7, 5);
        if (i % 2 == 0) {
            const Vec2 b{px(rng), py(rng)};
            runs.push_back({Walk(&walk, GridWalkStartSegment(&walk, a, b)), false});
            input += Format(a.x) + " " + Format(a.y) + " " + Format(b.x) + " " + Format(b.y) + "\n";
        } else {
            const float t = angle(rng), len = length(rng);
            const Vec2 d{std::cos(t), std::sin(t)};
            runs.push_back({Walk(&walk, GridWalkStartRay(&walk, a, d, len)), true});
            // The oracle is given a ray as a segment to its end point. The end is computed in
            // double and printed with 17 digits, so that rounding it to float does not shift the
            // cells near the end.
            const double bx = static_cast<double>(a.x) + static_cast<double>(d.x) * static_cast<double>(len);
            const double by = static_cast<double>(a.y) + static_cast<double>(d.y) * static_cast<double>(len);
            char end[64];
            std::snprintf(end, sizeof end, "%.17g %.17g", bx, by);
            input += Format(a.x) + " " + Format(a.y) + " " + end + "\n";
        }
    }
    const std::string script = std::string("import sys\nsys.path.insert(0, '") + KV_SOURCE_DIR +
                               "/Engine/Services/Tests')\nimport grid_oracle\ngrid_oracle.main()\n";
    std::istringstream oracle(KvRunPython(script, input));
    std::string line;
    size_t checked = 0, nonEmpty = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_TRUE(std::getline(oracle, line)) << "python3 grid oracle";
        Cells required;
        std::set<Cell> optional;
        std::istringstream words(line);
        std::string word;
        // A word "c,r" is a required cell, "c,r?" a cell the walk may visit or miss, and "-" ends
        // the list. The scan stops after the second number, so the question mark does not disturb
        // it.
        while (words >> word) {
            if (word == "-")
                break;
            unsigned c = 0, r = 0;
            ASSERT_EQ(std::sscanf(word.c_str(), "%u,%u", &c, &r), 2);
            if (word.back() == '?')
                optional.insert({c, r});
            else
                required.emplace_back(c, r);
        }
        // Optional cells are dropped from the walk before the comparison, so visiting them or not
        // both pass, while the order of the required cells still has to match.
        Cells walked;
        for (const Cell& c : runs[i].walked)
            if (!optional.count(c))
                walked.push_back(c);
        EXPECT_EQ(walked, required) << "run " << i << (runs[i].ray ? " (ray): " : " (segment): ") << line;
        ++checked;
        nonEmpty += required.empty() ? 0 : 1;
    }
    EXPECT_EQ(checked, 2000u);
    // More than half the runs must have required cells, or the agreement would mostly be between
    // empty lists.
    EXPECT_GT(nonEmpty, 1000u);
}

TEST(GridWalkTest, RulesOfTheWalk)
{
    // Rows count down from the top edge at y = 80. A start at y = 70 lies 10 units below it, in
    // row 0, and one at y = 8 lies 72 below it, in row 72 / 16 = 4.
    struct Case {
        const char* what;
        Vec2 from, to;
        Cells cells;
    } cases[] = {
        {"zero length inside: its own cell", {20, 70}, {20, 70}, {{1, 0}}},
        {"zero length outside: nothing", {-1, 70}, {-1, 70}, {}},
        {"diagonal through corners: row first", {8, 8}, {40, 40}, {{0, 4}, {0, 3}, {1, 3}, {1, 2}, {2, 2}}},
        {"diagonal down-left through corners", {40, 40}, {8, 8}, {{2, 2}, {2, 3}, {1, 3}, {1, 4}, {0, 4}}},
        {"leaving at column -1 ends the walk", {8, 8}, {-50, 8}, {{0, 4}}},
        {"leaving at row -1 ends the walk", {100, 70}, {100, 200}, {{6, 0}}},
        {"entering from outside", {-10, 72}, {40, 72}, {{0, 0}, {1, 0}, {2, 0}}},
        {"missing the bounds", {-10, 90}, {200, 90}, {}},
        {"too short to reach the bounds", {-10, 72}, {-1, 72}, {}},
        {"top edge of the bounds is outside", {8, 80}, {8, 80}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Segment(c.from, c.to), c.cells) << c.what;
}

TEST(GridWalkTest, RayFromOutsideSpendsItsEntryDistance)
{
    GridWalk walk;
    GridWalkInit(&walk, kBounds, 7, 5);
    // Entering at x = 0 uses 10 of the 25 units, which leaves 15 and moves the point onto the left
    // edge.
    ASSERT_EQ(GridWalkStartRay(&walk, {-10, 8}, {1, 0}, 25), 1u);
    EXPECT_FLOAT_EQ(walk.remaining, 15);
    EXPECT_FLOAT_EQ(walk.point.x, 0);
    EXPECT_EQ(Walk(&walk, 1), (Cells{{0, 4}}));   // 15 units reach x = 15, short of the next edge
    const GridWalkRect r = GridWalkCellRect(&walk);
    EXPECT_FLOAT_EQ(r.x0, 0);
    EXPECT_FLOAT_EQ(r.y0, 0);
    EXPECT_FLOAT_EQ(r.x1, 16);
    EXPECT_FLOAT_EQ(r.y1, 16);
    // Half a unit too short to cover the 10 units to the bounds.
    EXPECT_EQ(GridWalkStartRay(&walk, {-10, 8}, {1, 0}, 9.5f), 0u);
    EXPECT_EQ(GridWalkStartRay(&walk, {-10, 8}, {0, 0}, 100), 0u);   // outside, no direction
}

TEST(GridWalkTest, LimitedWalkStaysInTheLimitRange)
{
    GridWalk walk;
    GridWalkInit(&walk, kBounds, 7, 5);
    // Columns 2-3 (x 32..64), all rows.
    const GridWalkRect limit{33, -100, 63, 100};
    // The limit's x range 33..63 touches column 2 (32..48) and column 3 (48..64). The ray has no
    // length of its own and ends where column 4 would begin.
    EXPECT_EQ(Walk(&walk, GridWalkStartLimited(&walk, {40, 8}, {1, 0}, limit)), (Cells{{2, 4}, {3, 4}}));
    // The limit is kept as a half-open cell range: first column, first row, then the column and
    // row one past the last. The y range -100..100 is cut to the five rows of the grid.
    EXPECT_EQ(walk.limit[0], 2u);
    EXPECT_EQ(walk.limit[2], 4u);
    EXPECT_EQ(walk.limit[1], 0u);
    EXPECT_EQ(walk.limit[3], 5u);
    // Starting inside the bounds but outside the limit range: nothing.
    EXPECT_EQ(GridWalkStartLimited(&walk, {8, 8}, {1, 0}, limit), 0u);
    // Up column 3 to the top of the bounds, and a limit wholly left of the bounds.
    EXPECT_EQ(Walk(&walk, GridWalkStartLimited(&walk, {50, 40}, {0, 1}, limit)), (Cells{{3, 2}, {3, 1}, {3, 0}}));
    EXPECT_EQ(GridWalkStartLimited(&walk, {8, 8}, {1, 0}, {-50, 0, -20, 80}), 0u);
    // A ray started after a limited one keeps the flag (the caller resets it).
    EXPECT_EQ(GridWalkStartRay(&walk, {8, 8}, {1, 0}, 100), 0u);
}

}  // namespace
