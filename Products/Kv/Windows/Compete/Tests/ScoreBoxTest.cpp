// The score boxes and their area on the UI kit: where the area lays out
// each key in its four placements (a key without a place is logged and
// left alone), the area's measure, what a box shows for its flags and icon
// kind, the clock's refresh from the mission client, the burst only when a
// later record changes the label, the tooltip look pushed and removed, and
// the icon tinted with the colour record of its index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/Windows/Compete/ScoreBox.h"
#include "Products/Kv/Windows/Compete/Tests/ScoreKit.h"

namespace score_box_test {

std::vector<std::u16string> g_logged;
void Sink(int32_t, const char16_t* text) { g_logged.emplace_back(text); }

// A box record with its own texts.
struct Box {
    std::u16string second, label;
    MsnScoreEntry entry = {};

    Box(uint32_t flags, uint32_t labelId, uint32_t secondId, uint32_t kind, uint32_t colour)
    {
        if (labelId != 0) label = Encode(labelId);
        if (secondId != 0) second = Encode(secondId);
        entry.flags = flags;
        entry.text1 = second.empty() ? nullptr : second.data();
        entry.value = 0xFF102030;
        entry.text2 = label.empty() ? nullptr : label.data();
        entry.values[0] = 0xFF405060;
        entry.values[1] = kind;
        entry.values[2] = colour;
    }
    static std::u16string Encode(uint32_t id)
    {
        const uint16_t* const t = TextEncodeId(id);
        return std::u16string(t, t + TextLength(t));
    }
};

class ScoreBoxTest : public ScoreTest {
protected:
    void Send(uint32_t key, const Box& box) { FrUiBroadcast<UI_MSG_SCORE_ADDED>(StateMsgScore{key, &box.entry}); }
    HFrame BoxOf(uint32_t key) const { return FrGetChildById(area, int32_t(key)); }
    HFrame Part(uint32_t key, int32_t id) const { return FrGetChildById(BoxOf(key), id); }
    uint32_t BurstsOn(HFrame box) const
    {
        uint32_t n = 0;
        for (const auto& b : ScoreKit().bursts) n += b.parent == box ? 1 : 0;
        return n;
    }

    HFrame area = 0;
};

TEST_F(ScoreBoxTest, AreaPlacesEachKeyAroundItsCentreByPlacement)
{
    // Icon-only boxes measure 52 high: a box stands at the bottom of its
    // 100-unit slot (y = row + 100 - 52). Wide areas are 300 x 200, tall
    // ones 200 x 300, on the root's 792 x 594 units (middle 396, 297).
    struct Case {
        const char* what;
        float x, y, w, h;
        std::vector<std::vector<float>> at;   // keys 0-5: {x, y}
    };
    const Case cases[] = {
        {"wide, lower half: the row at the upper edge, box 3 below", 10, 0, 300, 200,
         {{75, 148}, {-83, 148}, {233, 148}, {75, 40}, {-4, 148}, {154, 148}}},
        {"wide, upper half: the row at the lower edge, box 3 above", 10, 300, 300, 200,
         {{75, 48}, {-83, 48}, {233, 48}, {75, 156}, {-4, 48}, {154, 48}}},
        {"tall, left half: the column at the left edge, box 3 right of it", 0, 0, 200, 300,
         {{48, 100}, {48, -8}, {48, 208}, {206, 100}, {48, 46}, {48, 154}}},
        {"tall, right half: the column at the right edge, box 3 left of it", 400, 0, 200, 300,
         {{98, 100}, {98, -8}, {98, 208}, {-60, 100}, {98, 46}, {98, 154}}},
    };
    const float whole[2] = {792, 594}, origin[2] = {0, 0};
    FrSetPos(parent, origin, whole);
    LogAddSink(Sink);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_logged.clear();
        area = Make(ScoreBoxAreaProc, c.x, c.y, c.w, c.h);
        const Box icon(0, 0, 0, 3, 1);
        for (const uint32_t key : {0u, 1u, 2u, 3u, 4u, 5u, 7u}) Send(key, icon);
        Steps(3);
        for (uint32_t key = 0; key < 6; ++key) {
            SCOPED_TRACE(key);
            const std::vector<float> g = ScoreGeometry(BoxOf(key));
            EXPECT_EQ(g, (std::vector<float>{c.at[key][0], c.at[key][1], 150, 52}));
        }
        // Key 7 comes from the server but has no place: logged, its box left alone.
        ASSERT_NE(BoxOf(7), 0u);
        EXPECT_NE(ScoreGeometry(BoxOf(7))[2], 150.0f);
        uint32_t told = 0;
        for (const std::u16string& line : g_logged) told += line.find(u"score key 7") != std::u16string::npos ? 1 : 0;
        EXPECT_EQ(told, 1u);
        FrDestroy(area);
    }
    LogRemoveSink(Sink);
}

TEST_F(ScoreBoxTest, AreaMeasuresByShapeAndDropsRemovedBoxes)
{
    float size[2];
    ScoreBoxAreaMeasure(200, 300, size);
    EXPECT_EQ(std::vector<float>(size, size + 2), (std::vector<float>{308, 316}));
    ScoreBoxAreaMeasure(300, 300, size);
    EXPECT_EQ(std::vector<float>(size, size + 2), (std::vector<float>{466, 208}));
    area = Make(ScoreBoxAreaProc, 0, 0, 300, 200);
    const float offer[2] = {100, 400};
    float measured[2] = {0, 0};
    FrMeasure(area, offer, measured);
    EXPECT_EQ(std::vector<float>(measured, measured + 2), (std::vector<float>{308, 316}));
    const Box icon(0, 0, 0, 3, 1);
    Send(2, icon);
    ASSERT_NE(BoxOf(2), 0u);
    FrUiBroadcast<UI_MSG_SCORE_REMOVED>({2});
    EXPECT_EQ(BoxOf(2), 0u);
}

TEST_F(ScoreBoxTest, ShowsWhatTheFlagsAndIconKindAsk)
{
    area = Make(ScoreBoxAreaProc, 0, 0, 300, 200);
    struct Case {
        const char* what;
        Box box;
        bool icon, clock, label, second, tip;
    };
    const Case cases[] = {
        {"icon only", Box(0, 0, 0, 3, 2), true, false, false, false, false},
        {"icon kind 12 selects no cell", Box(0, 0, 0, 12, 2), false, false, false, false, false},
        {"label and clock without icon", Box(SCORE_BOX_CLOCK, 1000, 0, 13, 2), false, true, true, false, false},
        {"everything with the tooltip look", Box(SCORE_BOX_CLOCK | SCORE_BOX_TOOLTIP, 1000, 1001, 17, 5), true, true,
         true, true, true},
        {"the same box again without them", Box(0, 0, 0, 12, 2), false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Send(0, c.box);
        EXPECT_EQ(Part(0, SCORE_BOX_ICON) != 0, c.icon);
        EXPECT_EQ(Part(0, SCORE_BOX_CLOCK_TEXT) != 0, c.clock);
        EXPECT_EQ(Part(0, SCORE_BOX_LABEL) != 0, c.label);
        EXPECT_EQ(Part(0, SCORE_BOX_SECOND) != 0, c.second);
        EXPECT_EQ(FrHasProc(BoxOf(0), UiCtlTipProc) != 0, c.tip);
        if (c.label) EXPECT_EQ(ScoreTextOf(Part(0, SCORE_BOX_LABEL)), ScoreWords(TextEncodeId(1000)));
        if (c.second) EXPECT_EQ(ScoreTextOf(Part(0, SCORE_BOX_SECOND)), ScoreWords(TextEncodeId(1001)));
        Steps(2);
    }
}

TEST_F(ScoreBoxTest, ClockShowsTheMissionClockRefreshedTwiceASecond)
{
    area = Make(ScoreBoxAreaProc, 0, 0, 300, 200);
    // Key 4 is unknown to the mission client: 0 seconds.
    Send(4, Box(SCORE_BOX_CLOCK, 0, 0, 3, 1));
    const HFrame clock = Part(4, SCORE_BOX_CLOCK_TEXT);
    ASSERT_NE(clock, 0u);
    EXPECT_EQ(ScoreTextOf(clock), ScoreWords(ConstFormatDuration(0)));
    ScoreKit().clocks[4] = 65999;
    Step(100);
    EXPECT_EQ(ScoreTextOf(clock), ScoreWords(ConstFormatDuration(0))) << "refreshed before half a second";
    Steps(6, 100);
    EXPECT_EQ(ScoreTextOf(clock), ScoreWords(ConstFormatDuration(65)));
    ScoreKit().clocks[4] = 3600000;
    Steps(6, 100);
    EXPECT_EQ(ScoreTextOf(clock), ScoreWords(ConstFormatDuration(3600)));
}

TEST_F(ScoreBoxTest, BurstOnlyWhenALaterRecordChangesTheLabel)
{
    area = Make(ScoreBoxAreaProc, 0, 0, 300, 200);
    Send(1, Box(0, 1000, 0, 3, 1));
    const HFrame box = BoxOf(1);
    EXPECT_EQ(BurstsOn(box), 0u) << "the first record";
    Send(1, Box(0, 1000, 0, 3, 1));
    EXPECT_EQ(BurstsOn(box), 0u) << "the same label again";
    Send(1, Box(SCORE_BOX_LABEL_LARGE, 1002, 0, 3, 1));
    ASSERT_EQ(BurstsOn(box), 1u);
    EXPECT_EQ(ScoreKit().bursts.back().childId, SCORE_BOX_BURST);
    EXPECT_FLOAT_EQ(ScoreKit().bursts.back().base, 2 * FrGetFontHeight(Part(1, SCORE_BOX_LABEL)));
    EXPECT_EQ(FrGetFontIndex(Part(1, SCORE_BOX_LABEL)), 10u);
    // A record without a label, then one with it: a label made anew counts as changed.
    Send(1, Box(0, 0, 0, 3, 1));
    Send(1, Box(0, 1002, 0, 3, 1));
    EXPECT_EQ(BurstsOn(box), 2u);
}

TEST_F(ScoreBoxTest, IconIsTintedWithTheColourRecordOfItsIndex)
{
    area = Make(ScoreBoxAreaProc, 0, 0, 300, 200);
    for (const uint32_t colour : {4u, 9u, 0u}) {
        SCOPED_TRACE(colour);
        GrFakeCalls().clear();
        Send(0, Box(0, 0, 0, 16, colour));
        ASSERT_NE(Part(0, SCORE_BOX_ICON), 0u);
        const std::vector<GrFakeCall> adjusted = GrFakeCallsOf("GrTextureAdjust");
        if (colour == 0) {
            // Index 0 names no colour: the icon keeps its own.
            EXPECT_TRUE(adjusted.empty());
            continue;
        }
        ASSERT_EQ(adjusted.size(), 1u);
        const float* const dye = ConstGetColorRecord(colour > 7 ? 7 : colour)->dye;
        EXPECT_EQ(adjusted[0].values, std::vector<float>(dye, dye + 5));
    }
}

} // namespace score_box_test
