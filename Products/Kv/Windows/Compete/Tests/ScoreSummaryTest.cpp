// The score summary on the UI kit: the two names in their sides' colours,
// the burst only at a name that a later record changes (at the left end of
// side A's name, the right end of side B's), one white line for a game
// without sides, a missing text that keeps the name shown, and the layout
// of the line over the two names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlText.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Compete/ScoreSummary.h"
#include "Products/Kv/Windows/Compete/Tests/ScoreKit.h"

namespace score_summary_test {

std::u16string Encode(uint32_t id)
{
    const uint16_t* const t = TextEncodeId(id);
    return std::u16string(t, t + TextLength(t));
}

// A record {colour A, text A, colour B, text B}; a text id 0 sends an empty text.
struct Record {
    std::u16string a, b;
    StateMsgText180 r = {};
    Record(uint32_t colourA, uint32_t textA, uint32_t colourB, uint32_t textB)
    {
        if (textA != 0) a = Encode(textA);
        if (textB != 0) b = Encode(textB);
        r = {colourA, a.c_str(), colourB, b.c_str(), 0};
    }
};

class ScoreSummaryTest : public ScoreTest {
protected:
    HFrame Create(const Record& record)
    {
        panel = Make(ScoreSummaryProc, 0, 0, 300, 60, reinterpret_cast<uintptr_t>(&record.r));
        Steps(2);
        return panel;
    }
    void Update(const Record& record)
    {
        FrSendMsg(panel, SCORE_SUMMARY_MSG_RECORD, reinterpret_cast<uintptr_t>(&record.r), nullptr);
    }
    HFrame Child(int32_t id) const { return FrGetChildById(panel, id); }
    static uint32_t Colour(HFrame text)
    {
        uint32_t colour = 0;
        FrSendMsg(text, CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
        return colour;
    }

    HFrame panel = 0;
};

TEST_F(ScoreSummaryTest, NamesInTheirColoursAndABurstOnlyWhereANameChanged)
{
    Create(Record(1, 2000, 2, 2001));
    ASSERT_NE(Child(SCORE_SUMMARY_NAME_A), 0u);
    ASSERT_NE(Child(SCORE_SUMMARY_NAME_B), 0u);
    EXPECT_EQ(Child(SCORE_SUMMARY_LINE), 0u);
    uint32_t colour = 0;
    ConstGetColorB(1, &colour);
    EXPECT_EQ(Colour(Child(SCORE_SUMMARY_NAME_A)), colour);
    ConstGetColorB(2, &colour);
    EXPECT_EQ(Colour(Child(SCORE_SUMMARY_NAME_B)), colour);
    EXPECT_TRUE(ScoreKit().bursts.empty()) << "the first record flashes nothing";

    Update(Record(1, 2000, 2, 2001));
    EXPECT_TRUE(ScoreKit().bursts.empty()) << "the same names again";

    const std::vector<float> b = ScoreGeometry(Child(SCORE_SUMMARY_NAME_B));
    Update(Record(1, 2000, 2, 2002));
    Step();
    ASSERT_EQ(ScoreKit().bursts.size(), 1u);
    EXPECT_EQ(ScoreKit().bursts[0].childId, SCORE_SUMMARY_BURST_B);
    EXPECT_FLOAT_EQ(ScoreKit().bursts[0].base, 2 * std::max(b[3], SCORE_SUMMARY_BURST_MIN));
    const HFrame burst = Child(SCORE_SUMMARY_BURST_B);
    ASSERT_NE(burst, 0u);
    EXPECT_EQ(ScoreGeometry(burst), (std::vector<float>{b[0] + b[2] - 12, b[1] + b[3] / 2, 1, 1}));
    EXPECT_EQ(ScoreTextOf(Child(SCORE_SUMMARY_NAME_B)), ScoreWords(TextEncodeId(2002)));

    // Side A's burst sits 12 in from the left end of its name.
    const std::vector<float> a = ScoreGeometry(Child(SCORE_SUMMARY_NAME_A));
    Update(Record(1, 2003, 2, 2002));
    Step();
    ASSERT_EQ(ScoreKit().bursts.size(), 2u);
    EXPECT_EQ(ScoreKit().bursts[1].childId, SCORE_SUMMARY_BURST_A);
    EXPECT_EQ(ScoreGeometry(Child(SCORE_SUMMARY_BURST_A)), (std::vector<float>{a[0] + 12, a[1] + a[3] / 2, 1, 1}));
}

TEST_F(ScoreSummaryTest, NoSidesShowOneWhiteLineAndAMissingTextKeepsTheName)
{
    Create(Record(3, 2000, 4, 2001));
    // Two sides whose text A is missing: child 0 keeps its text, no burst.
    Update(Record(3, 0, 4, 2001));
    EXPECT_EQ(ScoreTextOf(Child(SCORE_SUMMARY_NAME_A)), ScoreWords(TextEncodeId(2000)));
    EXPECT_TRUE(ScoreKit().bursts.empty());

    Update(Record(0, 2005, 0, 2001));
    EXPECT_EQ(Child(SCORE_SUMMARY_NAME_A), 0u);
    EXPECT_EQ(Child(SCORE_SUMMARY_NAME_B), 0u);
    const HFrame line = Child(SCORE_SUMMARY_LINE);
    ASSERT_NE(line, 0u);
    EXPECT_EQ(Colour(line), 0xFFFFFFFFu);
    EXPECT_EQ(ScoreTextOf(line), ScoreWords(TextEncodeId(2005)));
    EXPECT_TRUE(ScoreKit().bursts.empty()) << "a game without sides flashes nothing";

    // Sides again: the names come back under no line, side by side.
    Update(Record(5, 2006, 6, 2007));
    Steps(2);
    EXPECT_EQ(Child(SCORE_SUMMARY_LINE), 0u);
    const std::vector<float> a = ScoreGeometry(Child(SCORE_SUMMARY_NAME_A));
    const std::vector<float> b = ScoreGeometry(Child(SCORE_SUMMARY_NAME_B));
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(b[0], 150.0f);
    EXPECT_EQ(a[2], 150.0f);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_GT(a[3], 0.0f);
}

} // namespace score_summary_test
