// The character messages that the client hands to its sub-stores, to the
// party client and to the avatars: what each passes on and when it refuses;
// linked players; the removal of an agent from the sub-stores.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

namespace {

class ChCliPassTest : public ::testing::Test {
protected:
    void SetUp() override { g_stateKit.Reset(); }
    CStateContext state;
    CStateMsgRecorder recorder;
    ChCliContext* c = ChCliGetContext();
};

uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

TEST_F(ChCliPassTest, MessagesPassTheirFieldsOn)
{
    struct Case {
        const char* name;
        std::function<void()> send;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"41", [] { ChCliMsg41(3, 90); }, {"PyCliSetPlayerMark(3,90)"}},
        {"86", [] { ChCliMsg86(90, 2); }, {"HeroSetAiMode(90,2)", "PetSetAiMode(90,2)"}},
        {"87", [] { ChCliMsg87(90, 91); }, {"HeroSetTarget(90,91)", "PetSetTarget(90,91)"}},
        {"160 unselected", [] { ChCliMsg160(90, 0); }, {"AvSetViewAgent(90)"}},
        {"160 selected", [] { ChCliMsg160(90, 1); }, {"AvSetViewAgent(90)", "AvSelectObserved(90)"}},
        {"161", [] { ChCliMsg161(4, 1); }, {"AvViewMarker(4)", "AvSelectObserved(0)"}},
        {"171", [] { ChCliMsg171(90, 3, 5, 7); }, {}},
        {"171 no flag", [] { ChCliMsg171(90, 3, 11, 0); }, {}},
        {"171 beyond the agent table", [] { ChCliMsg171(65536, 3, 5, 1); }, {}},
        {"169", [] { const uint8_t b[3] = {5, 0, 1}; ChCliMsg169(3, b); }, {"PrefLoadCharacterRecord(3,5)"}},
        {"169 empty", [] { const uint8_t b[1] = {5}; ChCliMsg169(0, b); }, {"PrefLoadCharacterRecord(0,0)"}},
        {"169 too long", [] { static const uint8_t b[257] = {}; ChCliMsg169(257, b); }, {}},
        {"199", [] { const uint32_t v[2] = {1, 2}; ChCliMsg199(2, v); }, {}},
        {"202", [] { ChCliMsg202(310, 300, 1); }, {}},
        {"216", [] { ChCliMsg216(90, 310, 2); }, {}},
    };
    for (const Case& k : cases) {
        g_stateKit.calls.clear();
        k.send();
        EXPECT_EQ(g_stateKit.calls, k.calls) << k.name;
    }
    // 171 raises the professions; 202 for skills the player does not own
    // is refused.
    ASSERT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_PROFESSION, UI_MSG_PROFESSION}));
    EXPECT_EQ(recorder.messages[0].words, (std::vector<uint32_t>{90, 3, 5}));
    EXPECT_EQ(recorder.messages[1].words, (std::vector<uint32_t>{90, 3, 11}));
    EXPECT_EQ(ChCliProfessionGetFlag(90), 0u);

    // 202 replaces a known skill and then raises the new skill id as the argument.
    recorder.messages.clear();
    ChCliKnownSkillsAddCopy(300, 2);
    ChCliMsg202(310, 300, 1);
    EXPECT_EQ(ChCliKnownSkillsCount(300), 1u);
    EXPECT_EQ(ChCliKnownSkillsCount(310), 1u);
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.back().id, UI_MSG_SKILL_REPLACED);
    EXPECT_EQ(recorder.messages.back().value, 310u);
}

TEST_F(ChCliPassTest, OwnAgentsWaitingSkillIsLeftToTheRequest)
{
    c->ownPlayer = 2;
    CChCliChar* own = ChCliCharCreate(c, 30, 0x30000002);
    ChCliCharOnCreated(c, own);
    const uint32_t skills[1] = {310};
    const uint32_t copies[1] = {0};
    ChCliSkillBarSet(30, 1, skills, copies, 1);
    ChCliSkillBarSet(31, 1, skills, copies, 1);
    ChCliMsg216(30, 310, 0);
    EXPECT_EQ(ChCliSkillIsWaiting(30, 0), 0u);
    ChCliMsg216(31, 310, 0);
    EXPECT_EQ(ChCliSkillIsWaiting(31, 0), 1u);
}

TEST_F(ChCliPassTest, AvatarCommand42NeedsTheAvatar)
{
    const uint32_t before = StateProtocolErrorCount(42);
    ChCliMsg42(50, 1, 2);
    EXPECT_EQ(StateProtocolErrorCount(42), before + 1);
    EXPECT_TRUE(g_stateKit.calls.empty());
    g_stateKit.avatars[50] = true;
    ChCliMsg42(50, 1, 2);
    EXPECT_EQ(g_stateKit.calls, std::vector<std::string>{"AvCharCommand42(50,1,2)"});
    EXPECT_EQ(StateProtocolErrorCount(42), before + 1);
}

TEST_F(ChCliPassTest, PoolMessagesGrowTheRecordsAndReachAvatarAndObject)
{
    ChCliMsg145(7, Bits(0.5f), Bits(-0.25f));
    ASSERT_EQ(c->pools.size(), 8u);
    for (uint32_t agent = 0; agent < 8; ++agent)
        for (uint32_t i = 0; i < 3; ++i) {
            const CharPool& pool = c->pools[agent].pools[i];
            EXPECT_EQ(pool.value, agent == 7 && i == 1 ? 0.5f : 1.0f);
            EXPECT_EQ(pool.rate, agent == 7 && i == 1 ? -0.25f : 0.0f);
            EXPECT_EQ(pool.max, 1.0f);
        }
    EXPECT_EQ(g_stateKit.calls,
              (std::vector<std::string>{"AvSetPoolBar(7,0," + std::to_string(Bits(0.5f)) + "," +
                                        std::to_string(Bits(-0.25f)) + ")"}));

    // 228 and 229 keep the flags in the pool record, tell the avatar and, for
    // a character agent, its object (bit 4 stops the move).
    CChCliChar* object = ChCliCharCreate(c, 9, 0x30000003);
    g_stateKit.calls.clear();
    ChCliMsg228(9, CHCLI_STATUS_CANNOT_ACT);
    EXPECT_EQ(c->pools[9].status, CHCLI_STATUS_CANNOT_ACT);
    EXPECT_EQ(object->statusFlags, CHCLI_STATUS_CANNOT_ACT);
    ChCliMsg229(8, 4);  // no object
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"AvCharCommand228(9,16)", "AgStopMove(9,0)",
                                                          "AvCharCommand229(8,4)"}));
    EXPECT_EQ(c->pools[8].status, 4u);
    EXPECT_EQ(c->pools[9].pools[0].value, 0.0f);  // bit 4 empties the pools

    // A new object takes the agent's status from its pool record.
    EXPECT_EQ(ChCliCharCreate(c, 8, 0x30000004)->statusFlags, 4u);

    // Agent 0 (which the avatar layer refuses) and agents beyond the table.
    g_stateKit.calls.clear();
    const uint32_t before = StateProtocolErrorCount(145) + StateProtocolErrorCount(228);
    ChCliMsg145(0, 0, 0);
    ChCliMsg228(0, 16);
    ChCliMsg145(STATE_CAP_AGENT_ID, 0, 0);
    EXPECT_EQ(StateProtocolErrorCount(145) + StateProtocolErrorCount(228), before + 3);
    EXPECT_TRUE(g_stateKit.calls.empty());
    EXPECT_EQ(c->pools.size(), 10u);
}

TEST_F(ChCliPassTest, NpcNameNeedsACharacterAgentWithAvatar)
{
    CChCliChar* object = ChCliCharCreate(c, 60, 0x20000001);
    const uint32_t before = StateProtocolErrorCount(162);
    ChCliMsg162(60, 5);  // the agent layer does not know it
    g_stateKit.agentInfo[60] = {2, nullptr};
    ChCliMsg162(60, 5);  // a gadget
    g_stateKit.agentInfo[60] = {1, object};
    ChCliMsg162(60, 5);  // no avatar
    g_stateKit.avatars[60] = true;
    ChCliMsg162(60, STATE_CAP_TABLE);
    EXPECT_EQ(StateProtocolErrorCount(162), before + 4);
    EXPECT_TRUE(g_stateKit.calls.empty());
    EXPECT_EQ(object->altNameId, 0u);

    ChCliMsg162(60, 5);
    EXPECT_EQ(object->altNameId, 0x20000005u);
    ChCliMsg162(60, 0);
    EXPECT_EQ(object->altNameId, 0u);
    EXPECT_EQ(g_stateKit.calls,
              (std::vector<std::string>{"AvSetCharNpcName(60,536870917)", "AvClearCharNpcName(60)"}));
}

TEST_F(ChCliPassTest, LinkedPlayers)
{
    // 3 links to 5, then 4 links to 5: each raises its own number once.
    ChCliMsg165(3, 5);
    ChCliMsg165(4, 5);
    ASSERT_EQ(c->players.size(), 6u);
    EXPECT_EQ(c->players[5].linked.players, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(c->players[3].link, 5u);
    // The held link again raises nothing and changes nothing.
    recorder.messages.clear();
    ChCliMsg165(3, 5);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(c->players[5].linked.players, (std::vector<uint32_t>{3, 4}));

    // 164: the value, then one message per linked player.
    ChCliMsg164(5, 9);
    EXPECT_EQ(c->players[5].linked.player, 5u);
    EXPECT_EQ(c->players[5].linked.value, 9u);
    ASSERT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_PLAYER_LINK, UI_MSG_PLAYER_LINK}));
    EXPECT_EQ(recorder.messages[0].value, 3u);
    EXPECT_EQ(recorder.messages[1].value, 4u);

    // 3 moves to 2, then leaves any link; 0 keeps no list.
    recorder.messages.clear();
    ChCliMsg165(3, 2);
    EXPECT_EQ(c->players[5].linked.players, std::vector<uint32_t>{4});
    EXPECT_EQ(c->players[2].linked.players, std::vector<uint32_t>{3});
    ChCliMsg165(3, 0);
    EXPECT_TRUE(c->players[2].linked.players.empty());
    EXPECT_TRUE(c->players[0].linked.players.empty());
    EXPECT_EQ(c->players[3].link, 0u);
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[1].value, 3u);
    // Message 78 resets a player: it leaves the list of the player it was
    // linked to, and the players linked to it stay listed.
    ChCliMsg165(5, 4);
    ChCliMsg78(5);
    EXPECT_EQ(c->players[5].link, 0u);
    EXPECT_TRUE(c->players[4].linked.players.empty());
    EXPECT_EQ(c->players[5].linked.players, std::vector<uint32_t>{4});
}

TEST_F(ChCliPassTest, RemovalForgetsTheAgentInTheSubStoresInOrder)
{
    c->keyValues = {{70, 0, 1}, {71, 0, 2}, {70, 0, 3}, {72, 0, 4}};
    g_stateKit.pets[71] = true;
    ChCliProfessionSet(70, 1, 2, 0);
    ChCliAttribCreate(70, 5, 0);
    ChCliAttribCreate(72, 5, 0);
    const uint32_t skills[1] = {310};
    const uint32_t copies[1] = {0};
    ChCliSkillBarSet(70, 1, skills, copies, 1);
    ChCliSkillBarSet(72, 1, skills, copies, 1);
    BuffTargetAdd(70, 3, 100, 1, 9);
    BuffTargetAdd(72, 3, 100, 1, 9);
    ChCliMsg236(70);
    EXPECT_EQ(ChCliProfessionGetPrimary(70), 11u);
    EXPECT_TRUE(c->professions.empty());
    EXPECT_EQ(ChCliAttribGet(70, 0), nullptr);
    ASSERT_EQ(c->skillBars.size(), 1u);
    EXPECT_EQ(c->skillBars[0].agent, 72u);
    uint32_t cursor = 0;
    EXPECT_EQ(ChCliBuffNextTarget(70, &cursor), nullptr);
    ChCliMsg236(71);
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"HeroRemoveAgent(70)", "HeroRemoveAgent(71)",
                                                          "PetRemove(71)"}));
    // Other agents keep theirs.
    EXPECT_NE(ChCliAttribGet(72, 0), nullptr);
    EXPECT_NE(ChCliBuffNextTarget(72, &cursor), nullptr);
    // 70's first entry got the last entry (72), then 71's entry got 70's second.
    ASSERT_EQ(c->keyValues.size(), 2u);
    EXPECT_EQ(c->keyValues[0].agent, 72u);
    EXPECT_EQ(c->keyValues[1].agent, 70u);
    EXPECT_EQ(c->keyValues[1].value, 3u);
}

} // namespace
