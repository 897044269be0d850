// The character messages about players, NPC definitions, agents, minions
// and henchmen.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"
#include "Products/Kv/Text/TextApi.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

// Checks the tables that player, NPC, agent, minion and henchman messages fill: each test sends
// literal messages, then reads the context, the recorder or the kit's call log. Players, NPC
// definitions and agents are tables indexed by the message's number, which grow to reach it and
// refuse it past a cap; minions and henchmen are lists that ignore repeats. Removing an agent ties
// these together, as it clears the name and takes the agent off both lists. The fixture builds a
// new state and recorder for each test, and SetUp clears the call log, which is global.
class ChCliMsgTest : public ::testing::Test {
protected:
    void SetUp() override { g_stateKit.Reset(); }
    CStateContext state;
    CStateMsgRecorder recorder;
    ChCliContext* c = ChCliGetContext();
};

std::vector<uint16_t> Encoded(EncodedText text)
{
    return std::vector<uint16_t>(text, text + TextLength(text) + 1);
}

TEST_F(ChCliMsgTest, PlayerGrowsWithZeroEntriesAndDisplayName)
{
    ChCliMsg76(5, u"Rowan");
    ASSERT_EQ(c->players.size(), 6u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(c->players[i].agent, 0u);
        EXPECT_TRUE(c->players[i].name.empty());
        EXPECT_TRUE(c->players[i].displayName.empty());
    }
    EXPECT_EQ(c->players[5].name, u"Rowan");
    // The display name is text 2729 with the plain name as argument 7, closed by 0.
    EXPECT_EQ(c->players[5].displayName, Encoded(TextEncodeIdArgs(2729, 7, u"Rowan", 0)));
}

TEST_F(ChCliMsgTest, Player77SetsWordsAndTellsTheAvatarThen78ResetsKeepingNames)
{
    // Words 3 to 6 are the ones checked: appearance, flags, field3 and byteValue. The flags are
    // stored as 0x808, so 0x8 is added to the 0x800 sent.
    const std::array<uint32_t, 8> words{0, 0, 0, 0xabcd, 0x800, 3, 2, 0};
    ChCliMsg77(2, 9, words.data(), u"Iris");
    const ChCliPlayer& p = c->players[2];
    EXPECT_EQ(p.agent, 9u);
    EXPECT_EQ(p.appearance, 0xabcdu);
    EXPECT_EQ(p.flags, 0x808u);
    EXPECT_EQ(p.field3, 3u);
    EXPECT_EQ(p.byteValue, 2u);
    // Lists agent 9 as a henchman, so that its removal by 78 can be seen as a message.
    ChCliMsg101(9);
    ChCliMsg78(2);
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"AvCharCommand77(9,3,2)", "AvResetPlayerRecord(9)"}));
    EXPECT_EQ(c->players[2].agent, 0u);
    EXPECT_EQ(c->players[2].flags, 0u);
    EXPECT_EQ(c->players[2].name, u"Iris");
    EXPECT_EQ(c->players[2].displayName, Encoded(TextEncodeIdArgs(2729, 7, u"Iris", 0)));
    // 78 removed the agent as 50 does: it left the henchman list.
    EXPECT_EQ(recorder.Of(UI_MSG_HENCHMAN_REMOVED).size(), 1u);
    // A player without an agent: 78 only resets the entry.
    ChCliMsg76(4, u"Kit");
    g_stateKit.calls.clear();
    ChCliMsg78(4);
    EXPECT_TRUE(g_stateKit.calls.empty());
    EXPECT_EQ(c->players[4].name, u"Kit");
}

TEST_F(ChCliMsgTest, IndicesBeyondTheCapsAreRefusedAndChangeNothing)
{
    struct Case {
        const char* what;
        uint32_t code;
        std::function<void()> send;
    };
    const std::array<uint32_t, 8> values{};
    // Players and agents are refused from 65536 and NPC definitions from 2^20. 2^32 - 1 is tried
    // too, where number + 1, the size needed, would wrap to 0 in 32 bits.
    const Case cases[] = {
        {"player 0x10000000", 76, [] { ChCliMsg76(0x10000000, u"x"); }},
        {"player 70000", 76, [] { ChCliMsg76(70000, u"x"); }},
        {"player 70000 by 77", 77, [&] { ChCliMsg77(70000, 1, values.data(), u"x"); }},
        {"player 70000 by 78", 78, [] { ChCliMsg78(70000); }},
        {"player 0xffffffff by 232", 232, [] { ChCliMsg232(0xffffffff, 1); }},
        {"NPC 2^20", 74, [&] { ChCliMsg74(1048576, values.data(), u"x"); }},
        {"NPC 2^32-1 by 75", 75, [&] { ChCliMsg75(0xffffffff, values.data()); }},
        {"agent 65536 by 143", 143, [] { ChCliMsg143(65536, u"x"); }},
        {"agent 2^31 by 142", 142, [] { ChCliMsg142(0x80000000, 1); }},
        {"agent 65536 by 158", 158, [] { ChCliMsg158(65536, 1, 1); }},
        {"agent 65536 by 101", 101, [] { ChCliMsg101(65536); }},
        {"agent 65536 by 50", 50, [] { ChCliMsg50(65536); }},
    };
    for (const Case& k : cases) {
        const uint32_t before = StateProtocolErrorCount(k.code);
        k.send();
        EXPECT_EQ(StateProtocolErrorCount(k.code), before + 1) << k.what;
    }
    // A refused number must be caught before any table grows, message goes out or call is made.
    EXPECT_TRUE(c->players.empty());
    EXPECT_TRUE(c->npcDefs.empty());
    EXPECT_TRUE(c->agentChars.empty());
    EXPECT_TRUE(c->minions.empty() && c->henchmen.empty());
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_TRUE(g_stateKit.calls.empty());
    // The largest accepted numbers grow the tables to them.
    ChCliMsg76(65535, u"y");
    EXPECT_EQ(c->players.size(), 65536u);
}

TEST_F(ChCliMsgTest, NpcDefinitionAndComposites)
{
    // The 99 in place 6 is not kept: the definition stores 0 there.
    const std::array<uint32_t, 8> values{1, 2, 3, 4, 5, 6, 99, 8};
    const std::array<uint32_t, 8> ids{11, 12, 13, 0, 0, 0, 0, 0};
    ChCliMsg74(3, values.data(), u"Wolf");
    ChCliMsg75(3, ids.data());
    ASSERT_EQ(c->npcDefs.size(), 4u);
    EXPECT_EQ(c->npcDefs[0].name, u"");
    const ChCliNpcDef& d = c->npcDefs[3];
    EXPECT_EQ(std::vector<uint32_t>(d.values, d.values + 8), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 0, 8}));
    EXPECT_EQ(d.name, u"Wolf");
    EXPECT_EQ(d.composites, (std::vector<uint32_t>{11, 12, 13}));
    // A new 74 replaces the definition and empties its composites, so 75 has to come after 74.
    ChCliMsg74(3, values.data(), u"Bear");
    EXPECT_TRUE(c->npcDefs[3].composites.empty());
    EXPECT_EQ(c->npcDefs[3].name, u"Bear");
}

// File ids the NPC's model, skin and composites are named by: an id past
// the ids a file name can encode is dropped with a report, the rest kept.
TEST_F(ChCliMsgTest, NpcFileIdsNoFileCanHaveAreDropped)
{
    const uint32_t before74 = StateProtocolErrorCount(74), before75 = StateProtocolErrorCount(75);
    // The first two values are over the limit of 0xFE010000; each is stored as 0 and counted once,
    // hence two reports.
    const std::array<uint32_t, 8> values{0xFFFFFFFFu, 0xFE020001u, 3, 4, 5, 6, 0, 8};
    const std::array<uint32_t, 8> ids{11, 0xFFFFFFFFu, 13, 0, 0, 0, 0, 0};
    ChCliMsg74(2, values.data(), u"Wolf");
    ChCliMsg75(2, ids.data());
    ASSERT_EQ(c->npcDefs.size(), 3u);
    const ChCliNpcDef& d = c->npcDefs[2];
    EXPECT_EQ(std::vector<uint32_t>(d.values, d.values + 8), (std::vector<uint32_t>{0, 0, 3, 4, 5, 6, 0, 8}));
    // The dropped middle id leaves no gap, and the 0 entries are neither stored nor reported.
    EXPECT_EQ(d.composites, (std::vector<uint32_t>{11, 13}));
    EXPECT_EQ(StateProtocolErrorCount(74), before74 + 2);
    EXPECT_EQ(StateProtocolErrorCount(75), before75 + 1);
    // The largest nameable id is kept.
    const std::array<uint32_t, 8> largest{0xFE010000u, 0, 3, 4, 5, 6, 0, 8};
    ChCliMsg74(2, largest.data(), u"Wolf");
    EXPECT_EQ(c->npcDefs[2].values[0], 0xFE010000u);
    EXPECT_EQ(StateProtocolErrorCount(74), before74 + 2);
}

TEST_F(ChCliMsgTest, HenchmenAndMinionsIgnoreRepeatsAndRaiseOnlyForListedAgents)
{
    ChCliMsg101(30);
    ChCliMsg101(20);
    ChCliMsg101(30);
    // The list is sorted by agent, not by arrival, and the second 30 adds neither an entry nor a
    // message.
    EXPECT_EQ(c->henchmen, (std::vector<uint32_t>{20, 30}));
    EXPECT_EQ(recorder.Of(UI_MSG_HENCHMAN_ADDED).size(), 2u);
    ChCliMsg158(50, 7, 1);
    // A repeat for agent 50 does not change its owner, which stays 7.
    ChCliMsg158(50, 8, 2);
    ASSERT_EQ(c->minions.size(), 1u);
    EXPECT_EQ(c->minions[0].owner, 7u);
    // Name changes of a minion raise; an unchanged name does not.
    ChCliMsg143(50, u"Fang");
    ChCliMsg143(50, u"Fang");
    ChCliMsg143(51, u"Other");  // not a minion
    const auto names = recorder.Of(UI_MSG_MINION_NAME);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].words, std::vector<uint32_t>{50});
    EXPECT_EQ(names[0].text, u"Fang");
    // 50: only a listed henchman raises.
    ChCliMsg50(50);
    ChCliMsg50(20);
    const auto removed = recorder.Of(UI_MSG_HENCHMAN_REMOVED);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].words, std::vector<uint32_t>{20});
    EXPECT_TRUE(c->minions.empty());
    EXPECT_EQ(c->agentChars[50].name, u"");
    EXPECT_EQ(c->henchmen, std::vector<uint32_t>{30});
}

TEST_F(ChCliMsgTest, MinionsJoinAndLeaveTheOwnersTeamsInACombatInstance)
{
    g_stateKit.instanceType = 1;
    // Owner 7 matches keys 0 and 2, so the minion joins parties 100 and 300 and party 200 is
    // passed over. Removal visits the same parties in the same order, then resets the avatar's
    // record.
    g_stateKit.teamKeys = {7, 8, 7};
    g_stateKit.teamParties = {100, 200, 300};
    ChCliMsg158(50, 7, 0);
    ChCliMsg158(50, 7, 0);  // listed already: parties untouched
    ChCliMsg50(50);
    EXPECT_EQ(g_stateKit.calls,
              (std::vector<std::string>{"PyCliAddMinion(100,50)", "PyCliAddMinion(300,50)",
                                        "PyCliRemoveMinion(100,50)", "PyCliRemoveMinion(300,50)",
                                        "AvResetPlayerRecord(50)"}));
}

TEST_F(ChCliMsgTest, TitleRaisesWithItsRecord)
{
    // No 76 came before: the title message grows the table to entry 6 by itself.
    ChCliMsg232(6, 0x44);
    EXPECT_EQ(c->players[6].title, 0x44u);
    const auto titles = recorder.Of(UI_MSG_PLAYER_TITLE);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].words, (std::vector<uint32_t>{6, 0x44}));
}

} // namespace

namespace {

TEST_F(ChCliMsgTest, AvatarCommandsAndTheOwnAgentsBroadcast)
{
    c->ownPlayer = 2;
    CChCliChar* own = ChCliCharCreate(c, 30, 0x30000002);
    ChCliCharOnCreated(c, own);
    g_stateKit.calls.clear();  // the player avatar's creation
    ChCliMsg178(31);  // another player's agent: the command, no broadcast
    ChCliMsg178(30);
    // Agent 0 is dropped: neither a command nor a broadcast follows.
    ChCliMsg178(0);
    ChCliMsg80(31, 40, 5);  // not the own agent: nothing
    // For the own agent the command carries just the other two values, 40 and 5, without the
    // agent. 60 is passed on for another player's agent too, with its number.
    ChCliMsg80(30, 40, 5);
    ChCliMsg60(31, 7);
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"AvCharCommand178(31)", "AvCharCommand178(30)",
                                                          "AvCharCommand80(40,5)", "AvCharCommand60(31,7)"}));
    // The own agent's command reads as the avatar record {agent}: the id is
    // the avatars' creation broadcast's, whose consumers read a record.
    const auto own7 = recorder.Of(UI_MSG_OWN_AGENT_COMMAND);
    ASSERT_EQ(own7.size(), 1u);
    EXPECT_EQ(own7[0].words, (std::vector<uint32_t>{30}));
}

} // namespace
