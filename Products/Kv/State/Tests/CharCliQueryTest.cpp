// The character client's queries: names, relations, the skill-target test,
// quests, location tags, prices and the player array.
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliContext.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/State/Tests/CharCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks the character client's queries by writing the client context directly, or through a few
// messages, and comparing the answers. The fixture's Char makes a character object and registers
// it with the agent layer, Npc fills a definition, and a name id ties them together: 0x20000000 +
// n points to NPC definition n and 0x30000000 + n to player n. Words copies an encoded text with
// its closing 0 so that texts compare by content; a null text becomes an empty vector and stays
// distinct from an empty text, which is {0}.
std::vector<uint16_t> Words(EncodedText text)
{
    return text != nullptr ? std::vector<uint16_t>(text, text + TextLength(text) + 1) : std::vector<uint16_t>{};
}

// Holds the state under test and the character objects the tests create. Party membership comes
// from the global g_charCliParty, which outlives a test and is therefore replaced in SetUp.
class CharCliQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        g_charCliParty = CharCliKit{};
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the context is still alive
        // when the objects are handed back to it.
        for (CChCliChar* object : objects)
            ChCliCharDestroy(c, object);
    }
    // A character object for agent with name id, known to the agent layer.
    CChCliChar* Char(uint32_t agent, uint32_t nameId)
    {
        CChCliChar* const object = ChCliCharCreate(c, agent, nameId);
        // Creation order is kept, and the skill-target test relies on it to pair objects with
        // agent numbers.
        objects.push_back(object);
        g_stateKit.agentInfo[agent] = {CHCLI_AGENT_TYPE, object};
        return object;
    }
    ChCliNpcDef& Npc(uint32_t n, uint32_t flags)
    {
        // Grows the table when needed, leaving blank definitions in between. A later call may grow
        // it again and move the entries, so use the returned reference at once.
        if (c->npcDefs.size() <= n)
            c->npcDefs.resize(n + 1);
        c->npcDefs[n].values[4] = flags;
        return c->npcDefs[n];
    }
    CStateContext state;
    ChCliContext* c = ChCliGetContext();
    std::vector<CChCliChar*> objects;
};

// Takes one agent up the order of name sources by adding a stronger source at each step, then does
// the same for NPCs and heroes. The answer comes back either encoded or plain, depending on its
// source.
TEST_F(CharCliQueryTest, AgentNameOrder)
{
    c->ownPlayer = 4;
    ChCliPlayerGrow(c, 4)->agent = 21;
    c->players[4].name = u"Own";
    const std::vector<uint16_t> display = {1, 2, 3, 0};
    c->players[4].displayName = display;
    // Name id 0x30000004 means player 4, here the own player. The plain name "Own" in that
    // player's entry is not what the query gives; the display name is.
    Char(21, 0x30000004);
    // Before the own name is known: the entry's name, then the display name.
    EXPECT_EQ(Words(CharCliGetAgentName(21).encoded), display);
    ChCliAgentCharGrow(c, 21)->name = u"Entry";
    EXPECT_EQ(std::u16string(CharCliGetAgentName(21).plain), u"Entry");
    c->ownName = u"Myself";
    EXPECT_EQ(std::u16string(CharCliGetAgentName(21).plain), u"Myself");
    // An NPC by its definition's name; the alternate name id wins.
    Npc(2, 0).name = u"Wolf";
    Npc(3, 0).name = u"Old wolf";
    CChCliChar* wolf = Char(30, 0x20000002);
    EXPECT_EQ(std::u16string(CharCliGetAgentName(30).plain), u"Wolf");
    wolf->altNameId = 0x20000003;
    EXPECT_EQ(std::u16string(CharCliGetAgentName(30).plain), u"Old wolf");
    // An activated hero: its name string, unless its entry has a name.
    HeroDataAdd(5, 1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    HeroActivate(5, 50, 600, 0);
    // Name id 0x20000002 alone would give "Wolf", so the hero's string below proves that an
    // activated hero is looked up before the NPC definition.
    Char(50, 0x20000002);
    EXPECT_EQ(Words(CharCliGetAgentName(50).encoded), Words(TextEncodeId(ConstGetHero(5)->text[0])));
    ChCliAgentCharGrow(c, 50)->name = u"Named";
    EXPECT_EQ(std::u16string(CharCliGetAgentName(50).plain), u"Named");
    // Unknown to the agent layer, or a name id in neither range: string 3.
    const std::vector<uint16_t> unknown = Words(TextEncodeId(3));
    EXPECT_EQ(Words(CharCliGetAgentName(99).encoded), unknown);
    Char(31, 0x12345678);
    EXPECT_EQ(Words(CharCliGetAgentName(31).encoded), unknown);
}

TEST_F(CharCliQueryTest, PlayerNameGivesTheDisplayNameOrTheOwnName)
{
    EXPECT_EQ(ChCliPlayerNameOf(c, 7), nullptr);
    ChCliPlayerGrow(c, 7)->displayName = {5, 6, 0};
    EXPECT_EQ(Words(ChCliPlayerNameOf(c, 7)), (std::vector<uint16_t>{5, 6, 0}));
    c->ownPlayer = 7;
    c->ownName = u"Me";
    // The own name is wrapped in string 2729 as parameter 7, and it wins over the display name {5,
    // 6, 0} still in the entry.
    EXPECT_EQ(Words(ChCliPlayerNameOf(c, 7)), Words(TextEncodeIdArgs(2729, 7, u"Me", 0)));
    EXPECT_EQ(ChCliPlayerNameOf(c, 8), nullptr);
    // Entries the table grew over name nobody; nor does player 0, also with
    // a display name in its entry and the own number unknown.
    EXPECT_EQ(ChCliPlayerNameOf(c, 3), nullptr);
    c->players[0].displayName = {5, 6, 0};
    EXPECT_EQ(ChCliPlayerNameOf(c, 0), nullptr);
    // 0 stands for an unknown own number. Without a check for that, player 0 would equal ownPlayer
    // and be given the name "Me".
    c->ownPlayer = 0;
    EXPECT_EQ(ChCliPlayerNameOf(c, 0), nullptr);
}

// The agent's allegiance is looked at first, then the NPC definition's flags if it equals the own
// value 0x1234.
TEST_F(CharCliQueryTest, RelationCodes)
{
    c->value230 = 0x1234;
    Npc(1, 0x10);
    Npc(2, 0x200);
    Npc(3, 0x100);
    Npc(4, 0);
    struct Case {
        uint32_t allegiance;
        uint32_t nameId;
        uint32_t relation;
    };
    // The first three allegiance codes settle the answer without the flags, and 0x99, a foreign
    // value, gives 3. With the own value a player gives 1, and an NPC gives 1 for flag 0x10, 6 for
    // 0x200, 5 for 0x100 and 4 for no flag.
    const Case cases[] = {
        {0x616E696D, 0x20000004, 2}, {0x6E6F6E63, 0x20000004, 6}, {0x6E6F6E6E, 0x20000004, 6},
        {0x99, 0x30000001, 3},       {0x1234, 0x30000001, 1},     {0x1234, 0x20000001, 1},
        {0x1234, 0x20000002, 6},     {0x1234, 0x20000003, 5},     {0x1234, 0x20000004, 4},
    };
    uint32_t agent = 40;
    for (const Case& k : cases) {
        Char(agent, k.nameId);
        g_stateKit.allegiance[agent] = k.allegiance;
        EXPECT_EQ(ChCliRelationOf(c, agent), k.relation) << std::hex << k.allegiance << " " << k.nameId;
        // The query grows the agent table up to the agent asked about. A fresh agent number per
        // case makes that growth visible each time.
        EXPECT_GT(c->agentChars.size(), agent);
        ++agent;
    }
}

// Tries target types on four characters, both standing and unable to act, then covers the
// conditions the table cannot show: status flag 4, party membership by agent, pets and missing
// characters.
TEST_F(CharCliQueryTest, SkillTargetTypes)
{
    CChCliChar* own = Char(21, 0x30000004);
    c->ownChar = own;
    Npc(1, 0x200 | 8);
    Npc(2, 0x100 | 0x4000);
    CChCliChar* player = Char(22, 0x30000005);   // friendly player
    CChCliChar* ally = Char(23, 0x20000001);     // friendly NPC, flags 0x208
    CChCliChar* foe = Char(24, 0x20000002);      // hostile NPC, flags 0x4100
    CChCliChar* pet = Char(25, 0x20000001);
    g_stateKit.relation = {{21, 1}, {22, 1}, {23, 4}, {24, 3}, {25, 1}};
    g_stateKit.pets[25] = true;  // the kit's pet entries have owner 0
    // Player 5 is agent 22 through its name id 0x30000005, so that character counts as a party
    // member.
    g_charCliParty.players.insert(5);
    const uint32_t agents[] = {21, 22, 23, 24};
    // Expected answers for the own character, the player, the ally and the foe.
    struct Case {
        uint32_t type;
        uint32_t standing[4];
        uint32_t down[4];
    };
    // The columns are own character, player, ally, foe. Types 9 and 11 show how to read a row:
    // both accept the ally alone, type 9 while it stands and type 11 while it is down. Types 8 and
    // 10 accept none of these four.
    const Case cases[] = {
        {0, {1, 0, 0, 0}, {0, 0, 0, 0}},  {1, {1, 1, 1, 1}, {0, 0, 0, 0}},  {2, {0, 1, 1, 1}, {0, 0, 0, 0}},
        {3, {1, 1, 1, 0}, {0, 0, 0, 0}},  {4, {0, 1, 1, 0}, {0, 0, 0, 0}},  {5, {0, 0, 0, 1}, {0, 0, 0, 0}},
        {16, {0, 0, 0, 1}, {0, 0, 0, 0}}, {6, {0, 0, 0, 0}, {0, 1, 0, 0}},  {8, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {10, {0, 0, 0, 0}, {0, 0, 0, 0}}, {9, {0, 0, 1, 0}, {0, 0, 0, 0}},  {11, {0, 0, 0, 0}, {0, 0, 1, 0}},
        {12, {1, 1, 0, 0}, {0, 0, 0, 0}}, {13, {0, 1, 0, 0}, {0, 0, 0, 0}}, {14, {1, 1, 1, 0}, {0, 0, 0, 0}},
        {15, {0, 0, 0, 0}, {0, 1, 1, 0}}, {18, {1, 1, 1, 0}, {0, 0, 0, 0}}, {19, {1, 1, 1, 0}, {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        for (int i = 0; i < 4; ++i) {
            // Works because Char appended the four objects in the order of agents; the pet was
            // made fifth and is not reached.
            CChCliChar* const x = objects[i];
            x->statusFlags = 0;
            EXPECT_EQ(CharCliIsValidSkillTarget(k.type, agents[i]), k.standing[i]) << "type " << k.type << " agent " << agents[i];
            x->statusFlags = CHCLI_STATUS_CANNOT_ACT;
            EXPECT_EQ(CharCliIsValidSkillTarget(k.type, agents[i]), k.down[i]) << "down, type " << k.type << " agent " << agents[i];
            x->statusFlags = 0;
        }
    }
    // Type 11 also needs status flag 4 clear; a party member by agent id.
    ally->statusFlags = CHCLI_STATUS_CANNOT_ACT | 4;
    EXPECT_EQ(CharCliIsValidSkillTarget(11, 23), 0u);
    g_charCliParty.agents.insert(23);
    // The ally still has both status flags from above, so flag 4, which bars type 11, does not bar
    // type 6. Agent 23 is an NPC and has no player number, hence the membership by agent.
    EXPECT_EQ(CharCliIsValidSkillTarget(6, 23), 1u);
    // Type 7: a pet of the own character only.
    EXPECT_EQ(CharCliIsValidSkillTarget(7, 25), 0u);
    own->agent = 0;  // the kit's pets are owned by agent 0
    EXPECT_EQ(CharCliIsValidSkillTarget(7, 25), 1u);
    own->agent = 21;
    // No such character, or no own character: 0.
    EXPECT_EQ(CharCliIsValidSkillTarget(1, 99), 0u);
    c->ownChar = nullptr;
    EXPECT_EQ(CharCliIsValidSkillTarget(1, 22), 0u);
    (void)player;
    (void)foe;
    (void)pet;
}

TEST_F(CharCliQueryTest, ActiveQuestAndTagStates)
{
    c->activeQuest = 0xFFFFFFFFu;
    c->quests.push_back(ChCliQuest{});
    c->quests[0].id = 5;
    c->quests[0].map = 12;
    // Starts with values that are not defaults, so the checks below show that a failed query
    // overwrites its outputs instead of leaving them alone.
    uint32_t quest = 9, map = 0;
    ChCliPlace marker{1, 1, 1, 1};
    EXPECT_EQ(CharCliGetActiveQuest(&quest, &marker, &map), 0u);
    EXPECT_EQ(quest, 0u);
    EXPECT_TRUE(std::isinf(marker.x) && std::isinf(marker.y));
    EXPECT_EQ(marker.plane, 0u);
    EXPECT_EQ(marker.value, 0u);
    EXPECT_EQ(map, 877u);
    c->activeQuest = 5;
    // The marker may be null when the caller does not want it.
    EXPECT_EQ(CharCliGetActiveQuest(&quest, nullptr, &map), 1u);
    EXPECT_EQ(quest, 5u);
    EXPECT_EQ(map, 12u);

    c->locationTags[2] = {0b0100};  // set C
    // The state is 2 for a tag in set C plus 1 for a tag in set D. Tag 1 is in D alone and gives
    // 1, tag 2 is in both and gives 3, and once D is emptied tag 2 gives 2.
    c->locationTags[3] = {0b0110};  // set D
    EXPECT_EQ(CharCliGetMapTagState(0), 0u);
    EXPECT_EQ(CharCliGetMapTagState(1), 1u);
    EXPECT_EQ(CharCliGetMapTagState(2), 3u);
    c->locationTags[3] = {};
    EXPECT_EQ(CharCliGetMapTagState(2), 2u);
    // A tag past the stored words counts as not set.
    EXPECT_EQ(CharCliGetMapTagState(5000), 0u);
    // Tag 2 is still in set C here, so this second query does not take its answer from C.
    EXPECT_EQ(CharCliGetMapTagState2(2), 0u);
}

TEST_F(CharCliQueryTest, OpenMapBitsAreLocationTagSetF)
{
    // The world map's open-map set follows set F: 238 replaces it, 239 sets a bit.
    const uint32_t words[2] = {0x1, 0x80000000u};
    // The first argument is the size in bytes, 8 for two 32-bit words.
    ChCliMsg238(8, words);
    ChCliMsg239(33, 0, 0);
    ASSERT_NE(CharCliGetOpenMapBits(), nullptr);
    // Bit 33 is bit 1 of word 1, so 0x80000000 becomes 0x80000002 and word 0 stays as it was.
    EXPECT_EQ(*CharCliGetOpenMapBits(), (std::vector<uint32_t>{0x1, 0x80000002u}));
    EXPECT_TRUE(CharCliGetMapTagBits5()->empty()) << "set E stays apart";
    ChCliMsg238(0, nullptr);
    EXPECT_TRUE(CharCliGetOpenMapBits()->empty());
}

TEST_F(CharCliQueryTest, PricesPlayersAndTotals)
{
    EXPECT_EQ(CharCliGetSkillPrice(0), 50u);
    EXPECT_EQ(CharCliGetSkillPrice(19), 900u);
    EXPECT_EQ(CharCliGetSkillPrice(20), 1000u);
    EXPECT_EQ(CharCliGetSkillPrice(21), 1000u);
    // From 20 on the price stays at 1000. The argument is unsigned, so -1 arrives as a huge count
    // and meets the same ceiling.
    EXPECT_EQ(CharCliGetSkillPrice(static_cast<uint32_t>(-1)), 1000u);

    EXPECT_EQ(CharCliGetPlayerName2(3), nullptr);
    EXPECT_EQ(CharCliGetPlayerTitle(3), 0u);
    // Asking for a name or a title leaves the table alone, whereas asking for the agent of player
    // 10 grows it to 11 entries, whose agents are 0.
    EXPECT_TRUE(c->players.empty());
    EXPECT_EQ(CharCliGetPlayerAgent(10), 0u);
    ASSERT_EQ(c->players.size(), 11u);
    for (const ChCliPlayer& p : c->players)
        EXPECT_EQ(p.agent, 0u);

    // The link is a player number: player 3 gets the list kept in player 8's entry. A link of 40
    // lies past the 11 entries and gives null.
    c->players[3].link = 8;
    c->players[8].linked.players = {3};
    ASSERT_NE(CharCliGetPlayerLinkData(3), nullptr);
    EXPECT_EQ(CharCliGetPlayerLinkData(3)->players, std::vector<uint32_t>{3});
    c->players[3].link = 40;
    EXPECT_EQ(CharCliGetPlayerLinkData(3), nullptr);

    c->totals[1].shown = 7;
    c->totals[3].shown = 7;
    EXPECT_EQ(CharCliGetFactionState(), 4u);
    // Equal totals give 4, a larger totals[3] gives 1 and a larger totals[1] gives 0. Read as
    // signed, 0x80000000 would be negative and the answer would wrongly be 0.
    c->totals[3].shown = 0x80000000u;  // compared unsigned
    EXPECT_EQ(CharCliGetFactionState(), 1u);
    c->totals[3].shown = 6;
    EXPECT_EQ(CharCliGetFactionState(), 0u);
}

TEST_F(CharCliQueryTest, CompositesSkipMaskedIndexes)
{
    Npc(1, 0).composites = {100, 101, 102};
    CChCliChar* npc = Char(30, 0x20000001);
    // A set bit hides the composite at that index: bits 0 and 2 hide 100 and 102, so 101 is the
    // one result before the end.
    npc->value13 = 0b101;
    uint32_t cursor = 0, id = 0;
    EXPECT_EQ(CharCliCharacterEnumCompositeData(30, &cursor, &id), 1u);
    EXPECT_EQ(id, 101u);
    EXPECT_EQ(CharCliCharacterEnumCompositeData(30, &cursor, &id), 0u);
    npc->value13 = 0xFFFFFFFFu;
    cursor = 0;
    EXPECT_EQ(CharCliCharacterEnumCompositeData(30, &cursor, &id), 0u);
    // The cursor moves past hidden entries as well and ends at the list's size, so a further call
    // finds nothing again.
    EXPECT_EQ(cursor, 3u);
}

TEST_F(CharCliQueryTest, TitleNames)
{
    // Words of the encoded form: a number below 0x7F00 is 0x100 + n (33145
    // and 33146 take two words), 2 joins a segment, 0x100 + k marks
    // parameter k, a nested text ends with 1, the text with 0.
    using W = std::vector<uint16_t>;
    const std::u16string stored = u"\x014D";  // string 77
    const W name = {0x014D, 1};
    const W unknown = {0x0103, 1};             // string 3
    // 33145 is 1 x 0x7F00 + 633. The high part becomes 0x8000 + 0x100 + 1 = 0x8101 and the low
    // part 0x100 + 633 = 0x0379. Rank 23 is split into its digits, 2 as parameter 1 and 3 as
    // parameter 2.
    const W tens = {0x8101, 0x0379, 0x0101, 0x0102, 0x0102, 0x0103, 1};  // 33145 {1: 2, 2: 3}
    const W plain = {0x0104, 0x0101, 0x0107, 1};                         // 4 {1: 7}
    // Builds the expected ranked form: the style's string, then string 33146 joined on, with the
    // title nested as parameter 10 and the rank as parameter 11. The head is string 10 for style 1
    // and string 11 for style 0.
    const auto ranked = [](uint16_t head, const W& title, const W& rank) {
        W words = {head, 2, 0x8101, 0x037A, 0x010A};
        words.insert(words.end(), title.begin(), title.end());
        words.push_back(0x010B);
        words.insert(words.end(), rank.begin(), rank.end());
        words.push_back(0);
        return words;
    };
    struct Case {
        const char* what;
        std::u16string text;
        uint32_t mode, rank, withRank, style;
        W words;
    };
    // An unset name alone gives an empty text, but with a rank it is replaced by string 3, since
    // the ranked form needs something to nest. A damaged name becomes string 3 either way.
    const Case cases[] = {
        {"name alone", stored, 1, 23, 0, 1, {0x014D, 0}},
        {"styled, tens", stored, 1, 23, 1, 1, ranked(0x010A, name, tens)},
        {"plain rank", stored, 0, 7, 1, 0, ranked(0x010B, name, plain)},
        {"unset name", u"", 0, 7, 0, 0, {0}},
        {"unset name, ranked", u"", 0, 7, 1, 0, ranked(0x010B, unknown, plain)},
        {"damaged name", u"\x0005", 0, 7, 0, 0, {0x0103, 0}},
        {"damaged name, ranked", u"\x014D\x0101", 0, 7, 1, 1, ranked(0x010A, unknown, plain)},
    };
    for (const Case& k : cases) {
        c->titleTracks.assign(3, ChCliTitleTrack{0, 0, {}});
        c->titleTracks[2] = ChCliTitleTrack{k.mode, k.rank, k.text};
        EXPECT_EQ(Words(CharCliGetTitleName(2, k.withRank, k.style)), k.words) << k.what;
    }
}

TEST_F(CharCliQueryTest, CharInfoOnceMessage37Came)
{
    EXPECT_EQ(CharCliGetCharInfo(), nullptr);
    ChCliMsg37(u"Hero", 1, 2, 3, 4, 5, 6);
    ChCliMsg39(7, 8, 9, 10, 11, 12);
    const ChCliCharInfo* const info = CharCliGetCharInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name, u"Hero");
    // The numbers 1 to 6 sent with message 37 are not what shows here; message 39 supplies the six
    // values.
    EXPECT_EQ(std::vector<uint32_t>(info->values, info->values + 6), (std::vector<uint32_t>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(info->zero, 0u);
}

TEST_F(CharCliQueryTest, DetailsListsAndSingleValues)
{
    c->quests.resize(1);
    c->quests[0].id = 5;
    c->quests[0].detail1 = u"one";
    c->quests[0].value = 9;
    CharCliQuestDetails details{};
    EXPECT_EQ(CharCliGetQuestDetails(5, &details), 0u);
    // Until this flag is set the query answers 0, although the quest and its text are already
    // stored.
    c->quests[0].flags = 1;
    ASSERT_EQ(CharCliGetQuestDetails(5, &details), 1u);
    EXPECT_EQ(std::u16string(details.text1), u"one");
    // A missing second text comes back as an empty string and not as null, so a caller can build a
    // string from it directly.
    EXPECT_EQ(std::u16string(details.text2), u"");
    EXPECT_EQ(details.value, 9u);

    c->damageMonitor.push_back(ChCliTextEntry{7, u"hit"});
    uint32_t cursor = 0, value = 0;
    const char16_t* text = nullptr;
    EXPECT_EQ(CharCliNextDamageMonitorEntry(&cursor, &text, &value), 1u);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(CharCliNextDamageMonitorEntry(&cursor, &text, &value), 0u);
    // At the end of the list the outputs are cleared, so the previous entry's text and value do
    // not linger.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(value, 0u);

    // There is no own character in this test; the query still writes the output, replacing the 5
    // with 0.
    float direction[2] = {5, 5};
    CharCliGetOwnDirection(direction);
    EXPECT_EQ(direction[0], 0.0f);
    EXPECT_EQ(CharCliOwnHasRecentFollow(), 0u);
    // The camera's hidden flag is kept as a 0/1 value and cleared by a reset.
    EXPECT_EQ(CharCliIsPlayerHidden(), 0u);
    CharCliSetPlayerHidden(5);
    EXPECT_EQ(CharCliIsPlayerHidden(), 1u);
    ChCliContextReset();
    EXPECT_EQ(CharCliIsPlayerHidden(), 0u);
    CharCliSetPlayerHidden(1);
    CharCliSetPlayerHidden(0);
    EXPECT_EQ(CharCliIsPlayerHidden(), 0u);
    // Agent 77 was never created, and 11 is the answer for such an agent.
    EXPECT_EQ(CharCliGetPrimaryProfession(77), 11u);
    uint32_t start = 0, next = 0;
    CharCliGetLevelXpRange(0, &start, &next);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(next, 2000u);  // (300 + 1700) x 1
}

} // namespace
