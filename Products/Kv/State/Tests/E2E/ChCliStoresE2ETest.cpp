// The character client's stores end to end: attribute, skill, buff and pool
// messages from the game server over a real game session, and the attribute
// and skill requests going back to it.
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/StateUiMsg.h"

#include <bit>

namespace {

using gcnet::LinesWith;

uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// Agent 9 gets attributes (5 points) and professions 5 and 4; attribute 1
// is at level 2 (raising it costs 3). The raise goes to the server at once
// and its answer (43) takes it back. Then a skill bar, a recharge, two buffs
// and a pool message arrive, and a skill use goes out.
TEST_F(StateE2E, AttributeSkillBuffAndPoolMessagesInRequestsOut)
{
    static constexpr uint32_t kAgent = 9;
    ASSERT_TRUE(Enter());
    Send(395, "4, 1, 1, 2, 3, 0");  // a combat instance
    Send(44, "9, 5, 0");
    Send(171, "9, 5, 4, 1");
    Send(48, "9, 1, 2, 2");
    ASSERT_TRUE(Barrier());
    Inside([] {
        const ChCliAttribRecord* record = ChCliAttribGet(kAgent, 1);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->level, 2);
        EXPECT_EQ(record->cost, 3);
        ChCliAttribIncrease(kAgent, 1);
        EXPECT_EQ(ChCliAttribGetPoints(kAgent), 2);
    });
    Pump();
    Expect(7, "9, 0, 1");
    ASSERT_TRUE(Barrier());
    Send(43, "9, 0");
    ASSERT_TRUE(Barrier());
    Inside([] {
        EXPECT_EQ(ChCliAttribGetPoints(kAgent), 5);
        EXPECT_EQ(ChCliAttribGet(kAgent, 1)->level, 2);
    });
    const std::vector<StateMsgCopy> points = recorder.Of(UI_MSG_ATTRIB_POINTS);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].words, (std::vector<uint32_t>{kAgent, 2}));
    EXPECT_EQ(points[1].words, (std::vector<uint32_t>{kAgent, 5}));

    Send(206, "9, null, [11, 12], null, [0, 0], 1");
    Send(217, "9, 12, 0, 3");
    Send(51, "20, 9, 300, 7, 5");
    Send(53, "9, 20, 301, 8, 6");
    Send(145, "9, " + std::to_string(Bits(0.5f)) + ", 0");
    ASSERT_TRUE(Barrier());
    ASSERT_EQ(recorder.Of(UI_MSG_SKILL_BAR).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_SKILL_BAR)[0].words, std::vector<uint32_t>{kAgent});
    ASSERT_EQ(recorder.Of(UI_MSG_SKILL_RECHARGE).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_SKILL_RECHARGE)[0].words,
              (std::vector<uint32_t>{kAgent, 12, 0, Bits(3.0f), Bits(3.0f)}));
    ASSERT_EQ(recorder.Of(UI_MSG_BUFF_SOURCE_ADDED).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_BUFF_SOURCE_ADDED)[0].words, (std::vector<uint32_t>{kAgent, 300, 7, 5, 20}));
    ASSERT_EQ(recorder.Of(UI_MSG_BUFF_TARGET_ADDED).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_BUFF_TARGET_ADDED)[0].words,
              (std::vector<uint32_t>{kAgent, 301, 8, 6, 20, 0, 0}));
    Inside([] {
        EXPECT_GT(ChCliSkillGetRechargeLeft(kAgent, 1), 2000u);
        ASSERT_GT(ChCliGetContext()->pools.size(), kAgent);
        EXPECT_EQ(ChCliGetContext()->pools[kAgent].pools[1].value, 0.5f);
        EXPECT_EQ(ChCliSkillUse(kAgent, 1, 20), 1u);
    });
    Pump();
    Expect(20, "9, 12, 0, 20");
    ASSERT_TRUE(Barrier());

    const std::vector<std::string> lines = Finish();
    EXPECT_TRUE(LinesWith(lines, "error").empty()) << Transcript();
    EXPECT_EQ(LinesWith(lines, "checked"), (std::vector<std::string>{"checked 7", "checked 20"})) << Transcript();
}

} // namespace
