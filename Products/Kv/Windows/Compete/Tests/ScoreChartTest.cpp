// The score chart window on the UI kit: the program-wide chart choice (the
// first opening charts value 2; a choice survives closing and reopening),
// the scroll bar's steps passed to the chart, and the bar's range in step
// with the chart's length: at the newest end new data keep the newest
// samples in view, scrolled back the view stays, and the value never leaves
// the range.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Windows/Compete/ScoreChart.h"
#include "Products/Kv/Windows/Compete/ScoreHistory.h"
#include "Products/Kv/Windows/Compete/Tests/ScoreKit.h"

namespace score_chart_test {

class ScoreChartTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        ScoreChartResetChoice();
    }
    void TearDown() override
    {
        ScoreChartResetChoice();
        ScoreTest::TearDown();
    }
    void Open()
    {
        window = Make(ScoreChartWindowProc, 0, 0, 528, 328);
        // The tests load no form file: the chart gets its design size here.
        const float pos[2] = {8, 36}, size[2] = {512, 256};
        FrSetPos(Chart(), pos, size);
        Steps(2);
    }
    HFrame Chart() const { return FrGetChildById(window, SCORE_CHART_HISTORY); }
    HFrame List() const { return FrGetChildById(window, SCORE_CHART_DROP_LIST); }
    HFrame Bar() const { return FrGetChildById(window, SCORE_CHART_SCROLL); }
    int32_t Chosen() const
    {
        int32_t chosen = -1;
        FrSendMsg(List(), CTL_DROP_LIST_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&chosen), nullptr);
        return chosen;
    }
    int32_t Value() const
    {
        int32_t value = -1;
        FrSendMsg(Bar(), CTL_SCROLL_MSG_GET_VALUE, 0, &value);
        return value;
    }
    std::vector<int32_t> Range() const
    {
        int32_t range[2] = {-1, -1};
        FrSendMsg(Bar(), CTL_SCROLL_MSG_GET_RANGE, 0, range);
        return {range[0], range[1]};
    }
    // The left edge of the chart's last drawn window.
    float Drawn()
    {
        Steps(2);
        return ScoreKit().orthos.empty() ? -1 : ScoreKit().orthos.back()[0];
    }
    // The bar raises a notification as the player's press would.
    void Bar(uint32_t code, int32_t arg = 0) { FrNotifyParent(Bar(), code, uintptr_t(arg), 0); }
    // n samples arrive for row 1.
    void Samples(uint32_t n)
    {
        ScoreKitRow(1, std::vector<uint32_t>(n, 100), std::vector<uint32_t>(n, 20), std::vector<uint32_t>(n, 200));
        FrUiBroadcast<UI_MSG_SCORE_TABLE_ROW>(StateMsgScoreRows{n});
    }

    HFrame window = 0;
};

TEST_F(ScoreChartTest, TheChoiceStartsAtTwoAndSurvivesReopening)
{
    // Row 1 charts 200 in value 2, 100 in value 0, 20 in value 1.
    ScoreKitRow(1, std::vector<uint32_t>(300, 100), std::vector<uint32_t>(300, 20), std::vector<uint32_t>(300, 200));
    Open();
    ASSERT_EQ(Chosen(), 0);
    EXPECT_EQ(CtlDropListGetItemValue(List(), 0), 2u);
    EXPECT_EQ(ScoreChartChoice(), 2u);
    // The y of the first drawn sample of the line drawn last.
    const auto firstY = [] {
        const std::vector<GrFakeCall>& calls = GrFakeCalls();
        for (size_t i = calls.size(); i-- > 0;) {
            if (calls[i].fn != "GrDeviceRender") continue;
            for (const uint64_t id : calls[i].ids) {
                ScoreKitLine line;
                if (ScoreKitLineOf(uint32_t(id), &line) && line.vertices.size() >= 10)
                    return (line.vertices[1] + line.vertices[6]) / 2;
            }
        }
        return -1.0f;
    };
    EXPECT_NEAR(firstY(), 12 + 200 * 244 / 255.0f, 1e-3f);

    // The player chooses the third item (value 1); the chart follows.
    FrSendMsg(List(), CTL_DROP_LIST_MSG_CHOOSE, 2, nullptr);
    FrNotifyParent(List(), CTL_DROP_LIST_CHANGED, 2, 0);
    EXPECT_EQ(ScoreChartChoice(), 1u);
    Steps(2);
    EXPECT_NEAR(firstY(), 12 + 20 * 244 / 255.0f, 1e-3f);

    FrDestroy(window);
    GrFakeCalls().clear();
    Open();
    EXPECT_EQ(Chosen(), 2);
    EXPECT_NEAR(firstY(), 12 + 20 * 244 / 255.0f, 1e-3f);
}

TEST_F(ScoreChartTest, BarStepsAndSetsTheChartsScroll)
{
    // 600 samples reach 768 beyond the chart: the range is 0 - 800, and the
    // first report finds the view at the newest end.
    ScoreKitRow(1, std::vector<uint32_t>(600, 50));
    Open();
    EXPECT_EQ(Range(), (std::vector<int32_t>{0, 800}));
    EXPECT_EQ(Value(), 800);
    EXPECT_EQ(Drawn(), 800.0f);
    const struct {
        uint32_t code;
        int32_t arg, value;
    } steps[] = {
        {CTL_SCROLL_LINE_ZERO, 0, 768}, {CTL_SCROLL_PAGE_ZERO, 0, 640}, {CTL_SCROLL_LINE_MAX, 0, 672},
        {CTL_SCROLL_PAGE_MAX, 0, 800},  {CTL_SCROLL_PAGE_MAX, 0, 800},  {CTL_SCROLL_VALUE, 101, 101},
        {CTL_SCROLL_PAGE_ZERO, 0, 0},   {CTL_SCROLL_VALUE, 5000, 800},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "code " << s.code << " arg " << s.arg);
        Bar(s.code, s.arg);
        EXPECT_EQ(Value(), s.value);
        EXPECT_EQ(Drawn(), float(s.value & ~1));
    }
}

TEST_F(ScoreChartTest, NewDataFollowTheNewestEndOnlyFromThere)
{
    ScoreKitRow(1, std::vector<uint32_t>(100, 50));
    Open();
    // 100 samples fit: the range is one line, and the view stands at its end.
    EXPECT_EQ(Range(), (std::vector<int32_t>{0, 32}));
    EXPECT_EQ(Value(), 32);
    // At the newest end: the view follows to the new maximum, never beyond it.
    Samples(700);
    EXPECT_EQ(Range(), (std::vector<int32_t>{0, 1014}));
    EXPECT_EQ(Value(), 1014);
    EXPECT_EQ(Drawn(), 1014.0f);
    // Scrolled back: new data widen the range, the view stays.
    Bar(CTL_SCROLL_VALUE, 300);
    Samples(800);
    EXPECT_EQ(Range(), (std::vector<int32_t>{0, 1227}));
    EXPECT_EQ(Value(), 300);
    EXPECT_EQ(Drawn(), 300.0f);
    // The same length again changes nothing.
    Samples(800);
    EXPECT_EQ(Value(), 300);
}

} // namespace score_chart_test
