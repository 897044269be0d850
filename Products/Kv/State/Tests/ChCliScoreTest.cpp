// The score table: full sets, added rows, the series cursor and columns, and
// the refusal of messages whose values or rows do not fit.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliContext.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

class ChCliScoreTest : public ::testing::Test {
protected:
    void SetUp() override { g_stateKit.Reset(); }
    CStateContext state;
    ChCliContext* c = ChCliGetContext();

    static std::vector<uint32_t> Column(uint32_t series, uint32_t column)
    {
        std::vector<uint32_t> out;
        ChCliScoreGetColumn(series, column, &out);
        return out;
    }
};

TEST_F(ChCliScoreTest, AFullSetFillsTheSeriesOfTheMaskLowestFirst)
{
    // 2 rows x series 1 and 3: 12 values.
    std::vector<uint32_t> v(12);
    std::iota(v.begin(), v.end(), 1u);
    ASSERT_EQ(ChCliScoreSetAll(181, 2, 0b1010, 12, v.data()), 1u);
    EXPECT_EQ(c->score.rows, 2u);
    EXPECT_EQ(Column(1, 0), (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(Column(1, 2), (std::vector<uint32_t>{3, 6}));
    EXPECT_EQ(Column(3, 1), (std::vector<uint32_t>{8, 11}));
    EXPECT_TRUE(Column(2, 0).empty());
    EXPECT_TRUE(Column(3, 3).empty());  // no column 3

    uint32_t cursor = 0;
    EXPECT_EQ(ChCliScoreNextSeries(&cursor), 1u);
    EXPECT_EQ(cursor, 2u);
    EXPECT_EQ(ChCliScoreNextSeries(&cursor), 3u);
    EXPECT_EQ(ChCliScoreNextSeries(&cursor), 0u);

    // A new set empties the old series; the game reset keeps the table.
    const uint32_t three[3] = {7, 8, 9};
    ASSERT_EQ(ChCliScoreSetAll(181, 1, 0b100, 3, three), 1u);
    EXPECT_TRUE(Column(1, 0).empty());
    ChCliContextReset();
    EXPECT_EQ(ChCliGetContext()->score.rows, 1u);
    EXPECT_EQ(Column(2, 2), std::vector<uint32_t>{9});
}

TEST_F(ChCliScoreTest, RowsAreAddedInOrderOnly)
{
    const uint32_t none[1] = {0};
    ASSERT_EQ(ChCliScoreSetAll(181, 0, 0, 0, none), 1u);
    const uint32_t row0[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(ChCliScoreAddRow(182, 0, 0b11, 6, row0), 1u);
    const uint32_t row1[3] = {7, 8, 9};
    ASSERT_EQ(ChCliScoreAddRow(182, 1, 0b10, 3, row1), 1u);
    EXPECT_EQ(c->score.rows, 2u);
    EXPECT_EQ(Column(1, 0), (std::vector<uint32_t>{4, 7}));
    EXPECT_EQ(Column(0, 0), std::vector<uint32_t>{1});  // series 0 was not in the second mask

    // Refused: a row other than the next, values that do not match.
    struct Case {
        const char* name;
        uint32_t code, rowsOrRow, mask, count;
    };
    const uint32_t values[9] = {};
    const Case cases[] = {
        {"row again", 182, 1, 1, 3},          {"row skipped", 182, 3, 1, 3},
        {"one value short", 182, 2, 0b11, 5}, {"one value over", 182, 2, 1, 4},
        {"set one short", 181, 3, 1, 8},      {"set rows beyond the cap", 181, STATE_CAP_TABLE, 0, 0},
    };
    for (const Case& k : cases) {
        const ChCliScore before = c->score;
        const uint32_t errors = StateProtocolErrorCount(k.code);
        const uint32_t result = k.code == 181 ? ChCliScoreSetAll(k.code, k.rowsOrRow, k.mask, k.count, values)
                                              : ChCliScoreAddRow(k.code, k.rowsOrRow, k.mask, k.count, values);
        EXPECT_EQ(result, 0u) << k.name;
        EXPECT_EQ(StateProtocolErrorCount(k.code), errors + 1) << k.name;
        EXPECT_EQ(c->score.rows, before.rows) << k.name;
        EXPECT_EQ(c->score.series, before.series) << k.name;
    }
}

// The score messages: 179 collects values (over several messages), 181 and
// 182 use them up, refused or not.
TEST_F(ChCliScoreTest, MessagesCollectTheValuesAndHandThemToTheTable)
{
    CStateMsgRecorder recorder;
    std::vector<uint32_t> values(12);
    std::iota(values.begin(), values.end(), 1);
    ChCliMsg179(5, values.data());
    ChCliMsg179(7, values.data() + 5);
    ChCliMsg181(2, 0x5);  // 2 rows x series 0 and 2
    EXPECT_EQ(Column(0, 0), (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(Column(2, 2), (std::vector<uint32_t>{9, 12}));
    EXPECT_TRUE(c->valueListC.empty());
    ASSERT_EQ(recorder.Ids(), std::vector<uint32_t>{UI_MSG_SCORE_TABLE_SET});

    // One value short: refused, the table kept, the values gone.
    const uint32_t refused181 = StateProtocolErrorCount(181);
    ChCliMsg179(11, values.data());
    ChCliMsg181(2, 0x5);
    EXPECT_EQ(StateProtocolErrorCount(181), refused181 + 1);
    EXPECT_EQ(Column(0, 0), (std::vector<uint32_t>{1, 4}));
    EXPECT_TRUE(c->valueListC.empty());

    // A row: the next one only.
    ChCliMsg179(6, values.data());
    ChCliMsg182(2, 0x5);
    EXPECT_EQ(Column(2, 0), (std::vector<uint32_t>{7, 10, 4}));
    const uint32_t refused182 = StateProtocolErrorCount(182);
    ChCliMsg179(6, values.data());
    ChCliMsg182(5, 0x5);
    EXPECT_EQ(StateProtocolErrorCount(182), refused182 + 1);
    EXPECT_EQ(c->score.rows, 3u);
    EXPECT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_SCORE_TABLE_SET, UI_MSG_SCORE_TABLE_ROW}));
    EXPECT_EQ(recorder.messages[1].words, std::vector<uint32_t>{3});
}

} // namespace
