// The character client's score table: series of three-value rows that the
// interface draws as score charts. The game reset leaves it; the next full
// set replaces it.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include <bit>

namespace {

using Row = std::array<uint32_t, 3>;

// Null until the client context exists, so each caller checks it and does nothing without one.
ChCliScore* Score()
{
    ChCliContext* const context = ChCliGetContext();
    return context != nullptr ? &context->score : nullptr;
}

// The series of bit b, created empty when missing.
std::vector<Row>& Series(ChCliScore* score, uint32_t b)
{
    // Growing the list can move the inner vectors, so a reference returned earlier must not be
    // held across a call with a higher bit.
    if (score->series.size() <= b)
        score->series.resize(b + 1);
    return score->series[b];
}

} // namespace

uint32_t ChCliScoreSetAll(uint32_t code, uint32_t rows, uint32_t mask, uint32_t count, const uint32_t* values)
{
    ChCliScore* const score = Score();
    if (score == nullptr)
        return 0;
    // Three values for each row of each set bit: 2 rows with mask 0b101 need 3 * 2 * 2 = 12. The
    // 64-bit product cannot wrap and match a small count by accident.
    const uint64_t needed = uint64_t{3} * rows * static_cast<uint32_t>(std::popcount(mask));
    // Both tests come before the clearing below, so a refused set leaves the old table whole.
    if (rows >= STATE_CAP_TABLE || needed != count) {
        StateProtocolError("ChCli", code, "score values do not match the series and rows");
        return 0;
    }
    // Empties the series but keeps their places; one that the mask leaves out stays empty, and
    // ChCliScoreNextSeries skips it.
    for (std::vector<Row>& series : score->series)
        series.clear();
    for (uint32_t b = 0; b < 32; ++b) {
        if ((mask & (1u << b)) == 0)
            continue;
        std::vector<Row>& series = Series(score, b);
        // The values run series by series from the lowest set bit, with all rows of one series
        // before the next; values advances across both loops.
        for (uint32_t r = 0; r < rows; ++r, values += 3)
            series.push_back(Row{values[0], values[1], values[2]});
    }
    score->rows = rows;
    return 1;
}

uint32_t ChCliScoreAddRow(uint32_t code, uint32_t row, uint32_t mask, uint32_t count, const uint32_t* values)
{
    ChCliScore* const score = Score();
    if (score == nullptr)
        return 0;
    if (uint64_t{3} * static_cast<uint32_t>(std::popcount(mask)) != count) {
        StateProtocolError("ChCli", code, "score values do not match the series");
        return 0;
    }
    // Rows arrive strictly in order: with 4 rows stored, row 4 is taken, while 3 or 5 is refused
    // and nothing changes.
    if (row != score->rows || row + 1 >= STATE_CAP_TABLE) {
        StateProtocolError("ChCli", code, "score row is not the next one");
        return 0;
    }
    for (uint32_t b = 0; b < 32; ++b) {
        if ((mask & (1u << b)) == 0)
            continue;
        std::vector<Row>& series = Series(score, b);
        // A series that missed earlier rows is filled with zeros so that its index still equals
        // the row number: one first seen at row 4 gets zeros for rows 0 to 3.
        if (series.size() < row + 1u)
            series.resize(row + 1u, Row{0, 0, 0});
        series[row] = Row{values[0], values[1], values[2]};
        values += 3;
    }
    score->rows = row + 1;
    return 1;
}

uint32_t ChCliScoreNextSeries(uint32_t* cursor)
{
    ChCliScore* const score = Score();
    if (score == nullptr)
        return 0;
    // Resumes at the cursor and leaves it one past the series found, or at the end of the list
    // when none is left.
    for (uint32_t s = *cursor; s < score->series.size(); ++s)
        if (!score->series[s].empty()) {
            *cursor = s + 1;
            return s;
        }
    *cursor = static_cast<uint32_t>(score->series.size());
    return 0;
}

void ChCliScoreGetColumn(uint32_t series, uint32_t column, std::vector<uint32_t>* out)
{
    ChCliScore* const score = Score();
    if (score == nullptr || column > 2 || series >= score->series.size())
        return;
    // Appends without clearing out. A series absent from the latest rows is shorter than the table
    // and gives fewer values.
    for (const Row& row : score->series[series])
        out->push_back(row[column]);
}

// The score messages: 179 collects the values, 181 and 182 hand them to the
// table. The values are used up by either, whether the table took them or
// refused them.
void ChCliMsg179(uint32_t count, const uint32_t* values)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    std::vector<uint32_t>& list = context->valueListC;
    // The block is taken whole or refused whole, and the values collected before it stay. The sum
    // is 64-bit so that a huge count cannot wrap below the cap.
    if (uint64_t{list.size()} + count > STATE_CAP_TABLE) {
        StateProtocolError("ChCli", 179, "score values beyond the table cap");
        return;
    }
    list.insert(list.end(), values, values + count);
}

namespace {

// Takes message 179's values out of the context.
std::vector<uint32_t> TakeValues(ChCliContext* context)
{
    std::vector<uint32_t> values = std::move(context->valueListC);
    context->valueListC.clear();
    return values;
}

} // namespace

// Message 181 (character): Int(4) x2.
void ChCliMsg181(uint32_t rows, uint32_t mask)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    // Taken before the check, so values of a refused set cannot mix with those collected for the
    // next message.
    const std::vector<uint32_t> values = TakeValues(context);
    if (ChCliScoreSetAll(181, rows, mask, static_cast<uint32_t>(values.size()), values.data()) != 0)
        StateMsgSend<UI_MSG_SCORE_TABLE_SET>();
}

// Message 182 (character): Int(4) x2.
void ChCliMsg182(uint32_t row, uint32_t mask)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    const std::vector<uint32_t> values = TakeValues(context);
    if (ChCliScoreAddRow(182, row, mask, static_cast<uint32_t>(values.size()), values.data()) != 0) {
        // Read after the row was added, so it carries the new number of rows and not the index of
        // the added one.
        const StateMsgScoreRows record{context->score.rows};
        StateMsgSend<UI_MSG_SCORE_TABLE_ROW>(record);
    }
}
