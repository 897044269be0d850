// The character client end to end: after the map information (395) and a
// hero's pool entry and activation (104, 102), a skill use of the hero's bar
// reaches the game server and its 214 ends the wait; in a town a hero added
// and the preference block reach it; a chat line names its player.
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Text/ConstSkill.h"

#include <cstdio>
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
    static constexpr uint32_t kOwn = 9;
    static constexpr uint32_t kHero = 12;
    const uint32_t skill = SkillOfType4();
    ASSERT_NE(skill, 0u);
    ASSERT_TRUE(Enter());
    // Player 4 on map 1, a combat instance; hero 5 with a custom look, active
    // as agent 12, gets a skill bar.
    Send(395, "4, 1, 1, 2, 3, 0");
    Send(104, R"(5, 20, 1, 2, 3, 4, 5, 0, 77, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "Merc")");
    Send(102, "5, 12, 600, 1");
    Send(206, "12, null, [11, " + std::to_string(skill) + "], null, [0, 0], 1");
    ASSERT_TRUE(Barrier());
    static CChCliChar* own = nullptr;
    Inside([] {
        ASSERT_EQ(MsCliGetInstanceType(), 1u);
        const ChCliActiveHero* const hero = CharCliFindHero(kHero);
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->hero, 5u);
        EXPECT_EQ(CharCliFindHeroData(5)->agentId, kHero);
        EXPECT_EQ(CharCliFindHeroData(5)->customLook, 77u);
        EXPECT_EQ(std::u16string(CharCliFindHeroData(5)->name), u"Merc");
        ChCliContext* const c = ChCliGetContext();
        c->ownPlayer = 4;
        own = ChCliCharCreate(c, kOwn, 0x30000004);
        ChCliCharOnCreated(c, own);
        ASSERT_EQ(c->ownChar, own);
        CharCliSendUseSkill(kHero, 1, 20, 0);
        ASSERT_EQ(c->skillBars.size(), 1u);
        EXPECT_EQ(c->skillBars[0].waiting.size(), 1u);
    });
    Pump();
    Expect(63, std::to_string(skill) + ", 0, 20, 0");
    ASSERT_TRUE(Barrier());
    Send(214, "12, " + std::to_string(skill) + ", 0");
    ASSERT_TRUE(Barrier());
    Inside([] { EXPECT_TRUE(ChCliGetContext()->skillBars[0].waiting.empty()); });

    // A town: the hero is added; the preference block goes out.
    Send(395, "4, 1, 0, 2, 3, 0");
    ASSERT_TRUE(Barrier());
    Inside([] {
        ASSERT_EQ(MsCliGetInstanceType(), 0u);
        CharCliSendAddHero(5);
        const uint8_t block[3] = {0xA1, 0xB2, 0xC3};
        CharCliSendPrefsBlock(3, block);
    });
    Pump();
    Expect(22, "5");
    Expect(62, "3, \"a1b2c3\"");
    ASSERT_TRUE(Barrier());

    // A chat line whose player parameter (kind 13) names player 4 shows the
    // player's display name in its place.
    Send(76, R"(4, "Ann")");
    std::vector<uint16_t> line;
    std::vector<uint16_t> display;
    Inside([&] {
        const EncodedText encoded = TextEncodeIdArgs(2000, 13, 4u, 0);
        line.assign(encoded, encoded + TextLength(encoded));
        const EncodedText name = TextEncodeIdArgs(2729, 7, u"Ann", 0);
        display.assign(name, name + TextLength(name));
    });
    std::string json;
    for (const uint16_t word : line) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", word);
        json += buffer;
    }
    Send(81, "\"" + json + "\"");
    Send(82, "4, 3");
    ASSERT_TRUE(Barrier());
    const std::vector<StateMsgCopy> lines = recorder.Of(UI_MSG_CHAT_LINE);
    ASSERT_EQ(lines.size(), 1u);
    const std::u16string shown = lines[0].text;
    EXPECT_NE(shown.find(std::u16string(display.begin(), display.end())), std::u16string::npos);
    Inside([] { ChCliCharDestroy(ChCliGetContext(), own); });

    const std::vector<std::string> lines2 = Finish();
    EXPECT_TRUE(LinesWith(lines2, "error").empty()) << Transcript();
    EXPECT_EQ(LinesWith(lines2, "checked"), (std::vector<std::string>{"checked 63", "checked 22", "checked 62"}))
        << Transcript();
}

} // namespace
