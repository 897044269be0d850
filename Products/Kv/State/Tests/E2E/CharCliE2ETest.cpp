// The character client's requests end to end: a skill use, a hero added in
// a town and the preference block reach the game server as their messages.
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/Text/ConstSkill.h"

#include <string>

namespace {

using gcnet::LinesWith;

// The first skill of type 4 that stops the own character (sent as 63).
uint32_t SkillOfType4()
{
    for (uint32_t id = 1; id < CONST_SKILL_COUNT; ++id)
        if (ConstGetSkill(id)->type == 4)
            return id;
    return 0;
}

TEST_F(StateE2E, CharacterRequestsReachTheServer)
{
    static constexpr uint32_t kAgent = 9;
    const uint32_t skill = SkillOfType4();
    ASSERT_NE(skill, 0u);
    g_stateKit.instanceType = 1;  // a combat instance
    ASSERT_TRUE(Enter());
    Send(206, "9, null, [11, " + std::to_string(skill) + "], null, [0, 0], 1");
    ASSERT_TRUE(Barrier());
    static CChCliChar* own = nullptr;
    Inside([] {
        ChCliContext* const c = ChCliGetContext();
        c->ownPlayer = 4;
        own = ChCliCharCreate(c, kAgent, 0x30000004);
        ChCliCharOnCreated(c, own);
        ASSERT_EQ(c->ownChar, own);
        CharCliSendUseSkill(kAgent, 1, 20, 0);
        ASSERT_EQ(c->skillBars.size(), 1u);
        EXPECT_EQ(c->skillBars[0].waiting.size(), 1u);
    });
    Pump();
    Expect(63, std::to_string(skill) + ", 0, 20, 0");
    ASSERT_TRUE(Barrier());
    Send(214, "9, " + std::to_string(skill) + ", 0");
    ASSERT_TRUE(Barrier());
    Inside([] { EXPECT_TRUE(ChCliGetContext()->skillBars[0].waiting.empty()); });

    g_stateKit.instanceType = 0;  // a town
    Inside([] {
        CharCliSendAddHero(5);
        const uint8_t block[3] = {0xA1, 0xB2, 0xC3};
        CharCliSendPrefsBlock(3, block);
    });
    Pump();
    Expect(22, "5");
    Expect(62, "3, \"a1b2c3\"");
    ASSERT_TRUE(Barrier());
    Inside([] { ChCliCharDestroy(ChCliGetContext(), own); });

    const std::vector<std::string> lines = Finish();
    EXPECT_TRUE(LinesWith(lines, "error").empty()) << Transcript();
    EXPECT_EQ(LinesWith(lines, "checked"), (std::vector<std::string>{"checked 63", "checked 22", "checked 62"}))
        << Transcript();
}

} // namespace
