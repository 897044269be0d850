// The mission status panel: the rows the party notices, mission messages
// and the mission clock make (flags, clock kind, label, buttons), the
// countdown on the row's own timer with the pulse of its last 30 seconds,
// the buttons' broadcasts and the party request's cancel, the waiting row,
// the score area's visibility and the layout across and stacked. The party
// client, the player names, the mission clock and the score box area are
// scripted (ProgressFakes.cpp); the rows' texts, buttons and the framework
// are the real ones.
#include "Products/Kv/GameView/GmMissionStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Progress/ProgressFakes.h"
#include "Products/Kv/State/MsCliTourn.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

std::vector<uint16_t> Words(EncodedText t) { return t != nullptr ? std::vector<uint16_t>(t, t + TextLength(t)) : std::vector<uint16_t>{}; }

std::vector<uint16_t> TextOf(HFrame text)
{
    TArray<char16_t> words;
    FrSendMsg(text, CTL_TEXT_MSG_GET_TEXT, 0, &words);
    std::vector<uint16_t> w;
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(uint16_t(words[i]));
    return w;
}

// Broadcasts the rows send, with their words; the answer to the button-2 query.
struct StatusHeard {
    std::vector<std::pair<uint32_t, uint32_t>> heard;
    uint32_t queryAnswer = 0;
};
StatusHeard& Heard()
{
    static StatusHeard h;
    return h;
}

uint32_t ListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        FrRegisterMsg(record->frame, GMSTATUS_MSG_BUTTON_0);
        FrRegisterMsg(record->frame, GMSTATUS_MSG_BUTTON_2);
        FrRegisterMsg(record->frame, GMSTATUS_MSG_BUTTON_2_QUERY);
        break;
    case GMSTATUS_MSG_BUTTON_0:
    case GMSTATUS_MSG_BUTTON_2:
        Heard().heard.push_back({record->message, arg != 0 ? *reinterpret_cast<const uint32_t*>(arg) : 0xDEAD});
        return 0;
    case GMSTATUS_MSG_BUTTON_2_QUERY:
        if (out != nullptr) *static_cast<uint32_t*>(out) = Heard().queryAnswer;
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

class GmMissionStatusTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        ProgressFakeReset();
        Heard() = StatusHeard{};
        HudEnterMap(5, 1, 0);
        FrCreate(parent, FR_STYLE_HIDDEN, 900, ListenerProc, 0, nullptr);
        FrGetGeometry(parent, nullptr, parentSize, nullptr, nullptr);
    }
    void Create(float w, float h)
    {
        panel = FrCreate(parent, 0, 84, GmMissionStatusProc, 0, nullptr);
        const float pos[2] = {(parentSize[0] - w) / 2, parentSize[1] - h}, size[2] = {w, h};
        FrSetPos(panel, pos, size);
        Step();
    }
    HFrame Row(int32_t id) const { return FrGetChildById(panel, id); }
    HFrame Part(int32_t row, int32_t part) const { return FrGetChildById(Row(row), part); }
    static void Notice(const std::u16string& text, uint32_t flag, uint32_t seconds)
    {
        const PyCliUiNotice n{text.c_str(), flag, seconds};
        HudBroadcast(UI_MSG_PARTY_NOTICE, n);
    }
    static void Mission(const std::u16string& text, uint32_t flags, uint32_t extra, uint32_t seconds)
    {
        const MsCliTournReminder m{reinterpret_cast<const uint16_t*>(text.c_str()), flags, extra, seconds};
        HudBroadcast(UI_MSG_TOURNAMENT_REMINDER, m);
    }
    static std::u16string Text(uint32_t id)
    {
        const EncodedText t = TextEncodeId(id);
        return std::u16string(reinterpret_cast<const char16_t*>(t), TextLength(t));
    }
    void Run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 50) Step(50);
    }
    bool ScoreShown() const { return FrIsShown(Row(GMSTATUS_ROW_SCORE)) != 0; }
    HFrame panel = 0;
    float parentSize[2] = {};
};

TEST_F(GmMissionStatusTest, PartyNoticeRowCountsDownAndCancelsTheRequest)
{
    Create(600, 200);
    EXPECT_TRUE(ScoreShown());
    const std::u16string label = Text(5001);
    Notice(label, 1, 35);
    const HFrame row = Row(GMSTATUS_ROW_PARTY);
    ASSERT_NE(row, 0u);
    EXPECT_FALSE(ScoreShown());
    EXPECT_EQ(GmMissionStatusRowFlags(row), GMSTATUS_FLAG_BUTTON_1 | GMSTATUS_FLAG_TIP_LOOK);
    EXPECT_EQ(TextOf(Part(GMSTATUS_ROW_PARTY, GMSTATUS_ROW_LABEL)), Words(TextEncodeId(5001)));
    EXPECT_EQ(TextOf(Part(GMSTATUS_ROW_PARTY, GMSTATUS_ROW_CLOCK_TEXT)), Words(ConstFormatDuration(35)));
    EXPECT_NE(Part(GMSTATUS_ROW_PARTY, GMSTATUS_ROW_BUTTON_1), 0u);
    EXPECT_EQ(Part(GMSTATUS_ROW_PARTY, GMSTATUS_ROW_BUTTON_0), 0u);
    EXPECT_EQ(Part(GMSTATUS_ROW_PARTY, GMSTATUS_ROW_BUTTON_2), 0u);
    // The row's timer steps the countdown; the text follows the whole seconds.
    Run(2000);
    EXPECT_NEAR(GmMissionStatusRowSeconds(row), 33.0, 0.3);
    EXPECT_EQ(TextOf(Part(GMSTATUS_ROW_PARTY, GMSTATUS_ROW_CLOCK_TEXT)),
              Words(ConstFormatDuration(uint32_t(std::lround(GmMissionStatusRowSeconds(row))))));
    // Button 1 disables itself and cancels the pending request.
    const HFrame cancel = Part(GMSTATUS_ROW_PARTY, GMSTATUS_ROW_BUTTON_1);
    FrSendMsg(cancel, 64, 0, nullptr);
    Step();
    EXPECT_EQ(ProgressFake().cancels, 1u);
    EXPECT_EQ(FrIsEnabled(cancel), 0u);
    // An empty text removes the row; the score area returns.
    Notice(u"", 0, 0);
    EXPECT_EQ(Row(GMSTATUS_ROW_PARTY), 0u);
    EXPECT_TRUE(ScoreShown());
}

TEST_F(GmMissionStatusTest, MissionRowFlagsButtonsAndPulse)
{
    Create(600, 200);
    // Message flags 0x01, 0x02, 0x04 become row flags 0x01 | 0x02, 0x08, 0x40.
    struct Case {
        uint32_t message, row;
    } const cases[] = {
        {0x01, GMSTATUS_FLAG_WARNING | GMSTATUS_FLAG_BUTTON_0},
        {0x02, GMSTATUS_FLAG_BUTTON_1},
        {0x04, GMSTATUS_FLAG_BUTTON_2},
        {0x07, GMSTATUS_FLAG_WARNING | GMSTATUS_FLAG_BUTTON_0 | GMSTATUS_FLAG_BUTTON_1 | GMSTATUS_FLAG_BUTTON_2},
    };
    const std::u16string label = Text(5002);
    for (const Case& c : cases) {
        Mission(label, c.message, 77, 0);
        ASSERT_NE(Row(GMSTATUS_ROW_MISSION), 0u);
        EXPECT_EQ(GmMissionStatusRowFlags(Row(GMSTATUS_ROW_MISSION)), c.row | GMSTATUS_FLAG_TIP_LOOK) << c.message;
        EXPECT_EQ(Part(GMSTATUS_ROW_MISSION, GMSTATUS_ROW_CLOCK_TEXT), 0u);
    }
    EXPECT_FALSE(ScoreShown());
    // Button 0 and 2 broadcast the extra value.
    FrSendMsg(Part(GMSTATUS_ROW_MISSION, GMSTATUS_ROW_BUTTON_0), 64, 0, nullptr);
    FrSendMsg(Part(GMSTATUS_ROW_MISSION, GMSTATUS_ROW_BUTTON_2), 64, 0, nullptr);
    Step();
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{GMSTATUS_MSG_BUTTON_0, 77}, {GMSTATUS_MSG_BUTTON_2, 77}};
    EXPECT_EQ(Heard().heard, want);
    // Button 2 starts disabled while the query is answered non-zero; 0x10000186 {0} enables it.
    Heard().queryAnswer = 1;
    Mission(label, 0x04, 78, 0);
    const HFrame b2 = Part(GMSTATUS_ROW_MISSION, GMSTATUS_ROW_BUTTON_2);
    ASSERT_NE(b2, 0u);
    EXPECT_EQ(FrIsEnabled(b2), 0u);
    HudBroadcast(GMSTATUS_MSG_BUTTON_2_STATE, uint32_t(0));
    EXPECT_NE(FrIsEnabled(b2), 0u);
    HudBroadcast(GMSTATUS_MSG_BUTTON_2_STATE, uint32_t(3));
    EXPECT_EQ(FrIsEnabled(b2), 0u);

    // A 32-second countdown with button 0: the pulse starts at 30 s, and the
    // clock stops at 0.
    Mission(label, 0x01, 79, 32);
    const HFrame row = Row(GMSTATUS_ROW_MISSION);
    EXPECT_EQ(GmMissionStatusRowFlags(row) & GMSTATUS_FLAG_PULSE, 0u);
    Run(1500);   // 30.5 s shows 31
    EXPECT_EQ(GmMissionStatusRowFlags(row) & GMSTATUS_FLAG_PULSE, 0u);
    Run(500);    // 30 s
    EXPECT_NE(GmMissionStatusRowFlags(row) & GMSTATUS_FLAG_PULSE, 0u);
    ASSERT_NE(Part(GMSTATUS_ROW_MISSION, GMSTATUS_ROW_BUTTON_0), 0u);
    Run(31000);
    EXPECT_EQ(GmMissionStatusRowSeconds(row), 0.0);
    EXPECT_EQ(TextOf(Part(GMSTATUS_ROW_MISSION, GMSTATUS_ROW_CLOCK_TEXT)), Words(ConstFormatDuration(0)));
}

TEST_F(GmMissionStatusTest, WaitingRowNamesTheLeader)
{
    Create(600, 200);
    const EncodedText name = TextEncodeId(6100);
    ProgressFake().names[4] = std::vector<uint16_t>(name, name + TextLength(name) + 1);
    ProgressFake().firstPlayer = 4;
    ProgressFake().flag6 = true;
    const PyCliUiPending ended{0, 0, nullptr};
    HudBroadcast(UI_MSG_PARTY_PENDING, ended);
    ASSERT_NE(Row(GMSTATUS_ROW_PARTY), 0u);
    const TextParam leader = TextParam::Text(10, name);
    EXPECT_EQ(TextOf(Part(GMSTATUS_ROW_PARTY, GMSTATUS_ROW_LABEL)), Words(TextEncodeIdPairs(59834, &leader, 1)));
    EXPECT_EQ(Part(GMSTATUS_ROW_PARTY, GMSTATUS_ROW_CLOCK_TEXT), 0u);
    // An unknown leader is named by string 3.
    ProgressFake().firstPlayer = 5;
    FrSendMsg(panel, 64, 1, nullptr);
    const TextParam unknown = TextParam::Text(10, TextEncodeId(3));
    EXPECT_EQ(TextOf(Part(GMSTATUS_ROW_PARTY, GMSTATUS_ROW_LABEL)), Words(TextEncodeIdPairs(59834, &unknown, 1)));
    // Waiting 0 removes it; nothing while flag 7 holds; no first player: skipped.
    FrSendMsg(panel, 64, 0, nullptr);
    EXPECT_EQ(Row(GMSTATUS_ROW_PARTY), 0u);
    ProgressFake().flag7 = true;
    FrSendMsg(panel, 64, 1, nullptr);
    EXPECT_EQ(Row(GMSTATUS_ROW_PARTY), 0u);
    ProgressFake().flag7 = false;
    ProgressFake().firstPlayer = 0;
    FrSendMsg(panel, 64, 1, nullptr);
    EXPECT_EQ(Row(GMSTATUS_ROW_PARTY), 0u);
}

TEST_F(GmMissionStatusTest, ClockRowShowsTheMissionClockAndKeepsTheScoreArea)
{
    Create(600, 200);
    ProgressFake().hasClock = true;
    ProgressFake().clockMs = 12345;
    const StateMsgClock clock{1, 0, nullptr};
    HudBroadcast(UI_MSG_CLOCK, clock);
    const HFrame row = Row(GMSTATUS_ROW_CLOCK);
    ASSERT_NE(row, 0u);
    EXPECT_TRUE(ScoreShown());
    EXPECT_NEAR(GmMissionStatusRowSeconds(row), 12.345, 1e-9);
    EXPECT_EQ(TextOf(Part(GMSTATUS_ROW_CLOCK, GMSTATUS_ROW_CLOCK_TEXT)), Words(ConstFormatDuration(12)));
    ProgressFake().clockMs = 20000;
    Run(500);
    EXPECT_EQ(TextOf(Part(GMSTATUS_ROW_CLOCK, GMSTATUS_ROW_CLOCK_TEXT)), Words(ConstFormatDuration(20)));
    // Flag b: no clock. Button 1 with a pending request under flag 7 on an
    // outpost that is not of map kind 4.
    ProgressFake().pending = true;
    ProgressFake().flag7 = true;
    const StateMsgClock still{0, 1, nullptr};
    HudBroadcast(UI_MSG_CLOCK, still);
    EXPECT_EQ(Part(GMSTATUS_ROW_CLOCK, GMSTATUS_ROW_CLOCK_TEXT), 0u);
    EXPECT_EQ(GmMissionStatusRowFlags(Row(GMSTATUS_ROW_CLOCK)), GMSTATUS_FLAG_BUTTON_1 | GMSTATUS_FLAG_TIP_LOOK);
    ProgressFake().mapKind = 4;
    HudBroadcast(UI_MSG_CLOCK, still);
    EXPECT_EQ(GmMissionStatusRowFlags(Row(GMSTATUS_ROW_CLOCK)), GMSTATUS_FLAG_TIP_LOOK);
    StateMsgBroadcast(UI_MSG_CLOCK_GONE, nullptr);
    EXPECT_EQ(Row(GMSTATUS_ROW_CLOCK), 0u);
}

TEST_F(GmMissionStatusTest, RowsStandAroundTheCentreAcrossAndStackWhenUpright)
{
    const std::u16string label = Text(5003);
    ProgressFake().hasClock = true;
    const StateMsgClock clock{1, 0, nullptr};
    // Across (the score area wider than high): party left of the centre,
    // clock right of it, 10 apart.
    Create(600, 200);
    Notice(label, 0, 0);
    HudBroadcast(UI_MSG_CLOCK, clock);
    Steps(3);
    UiKitNode p = UiKitSnapshot(panel);
    const float centre = (p.rect[0] + p.rect[2]) / 2;
    const UiKitNode* party = UiKitQuery(p, {GMSTATUS_ROW_PARTY});
    const UiKitNode* clk = UiKitQuery(p, {GMSTATUS_ROW_CLOCK});
    ASSERT_NE(party, nullptr);
    ASSERT_NE(clk, nullptr);
    EXPECT_FLOAT_EQ(party->rect[2], centre - 5);
    EXPECT_FLOAT_EQ(clk->rect[0], centre + 5);
    EXPECT_FLOAT_EQ(party->rect[3], p.rect[3]);
    EXPECT_FLOAT_EQ(clk->rect[3], p.rect[3]);
    EXPECT_FALSE(UiKitQuery(p, {GMSTATUS_ROW_SCORE})->shown);
    // A third row (three independent messages) stands right of the clock row.
    Mission(label, 0, 0, 0);
    Steps(3);
    p = UiKitSnapshot(panel);
    const UiKitNode* mission = UiKitQuery(p, {GMSTATUS_ROW_MISSION});
    ASSERT_NE(mission, nullptr);
    EXPECT_FLOAT_EQ(mission->rect[0], UiKitQuery(p, {GMSTATUS_ROW_CLOCK})->rect[2] + 10);
    // One row alone is centred, with the score area centred under it.
    Notice(u"", 0, 0);
    Mission(u"", 0, 0, 0);
    Steps(3);
    p = UiKitSnapshot(panel);
    clk = UiKitQuery(p, {GMSTATUS_ROW_CLOCK});
    const UiKitNode* score = UiKitQuery(p, {GMSTATUS_ROW_SCORE});
    EXPECT_FLOAT_EQ((clk->rect[0] + clk->rect[2]) / 2, centre);
    EXPECT_TRUE(score->shown);
    EXPECT_FLOAT_EQ((score->rect[0] + score->rect[2]) / 2, centre);
    EXPECT_FLOAT_EQ(score->rect[3], clk->rect[1] - 10);
    FrDestroy(panel);
    Step();

    // Upright (the score area higher than wide): stacked party, clock, 10 apart.
    ProgressFake().scoreSize[0] = 50;
    ProgressFake().scoreSize[1] = 200;
    Create(600, 300);
    Notice(label, 0, 0);
    HudBroadcast(UI_MSG_CLOCK, clock);
    Steps(3);
    p = UiKitSnapshot(panel);
    party = UiKitQuery(p, {GMSTATUS_ROW_PARTY});
    clk = UiKitQuery(p, {GMSTATUS_ROW_CLOCK});
    ASSERT_NE(party, nullptr);
    ASSERT_NE(clk, nullptr);
    EXPECT_FLOAT_EQ(party->rect[3], p.rect[3]);
    EXPECT_FLOAT_EQ(clk->rect[3], party->rect[1] - 10);
    EXPECT_FLOAT_EQ((party->rect[0] + party->rect[2]) / 2, (p.rect[0] + p.rect[2]) / 2);
}

} // namespace
