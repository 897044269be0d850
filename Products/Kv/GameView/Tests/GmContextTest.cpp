// The in-game UI context with its helpers, the hero commander's slots and
// the person notice collector, over recording fakes of the party and
// character clients, the window records and the broadcasts (WalkFakes.h).
#include <gtest/gtest.h>

#include <string>

#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmHeroCommander.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/GameView/Tests/CamFakes.h"
#include "Products/Kv/GameView/Tests/WalkFakes.h"

namespace {

using walkfake::S;

// The party helper uses this number as the owner of the heroes under test; rows with another
// owner, such as {4, 90}, stand for someone else's heroes.
constexpr uint32_t kOwn = 3;
constexpr uint32_t kOwnAgent = 7;

// Gives each test reset fakes, an own player with an existing agent, a new context and a new
// person collector. The tests change the fake world, call the global functions and read results
// from the context record or from what the fakes recorded.
class GmContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The resets come first because the lines after them write into the same fake state; a
        // later reset would wipe the own player and agent.
        camfake::Reset();
        walkfake::Reset();
        S().ownPlayer = kOwn;
        S().playerAgent = kOwnAgent;
        camfake::W().agents[kOwnAgent] = camfake::Agent{};
        GmContextCreate();
        GmPersonCreateCollector();
    }
    // Needs a live context, so a test that destroys it must create another before it ends.
    void TearDown() override { GmContextDestroy(); }

    // Replaces the whole list and notifies nobody: the commander learns of a change only through
    // the Add, Remove or Sync call that follows. List order matters, since ordinals follow it.
    void Party(std::initializer_list<std::pair<uint32_t, uint32_t>> heroes)   // {owner, hero}
    {
        S().partyHeroes.clear();
        for (const auto& [owner, hero] : heroes)
            S().partyHeroes.push_back(PyCliHero{hero, owner, 0, 0, 0, 0});
    }
    // Copies the hero ids by slot; 0 marks a free slot.
    std::vector<uint32_t> Slots()
    {
        const uint32_t* slots = GmContextGet()->heroSlots;
        return std::vector<uint32_t>(slots, slots + GM_HERO_SLOTS);
    }
    // Keeps the sending order and the whole pair, so expected lists repeat the message id in front
    // of each value.
    std::vector<std::pair<uint32_t, uintptr_t>> Broadcasts(uint32_t id)
    {
        std::vector<std::pair<uint32_t, uintptr_t>> out;
        for (const auto& b : S().broadcasts)
            if (b.first == id)
                out.push_back(b);
        return out;
    }
};

TEST_F(GmContextTest, DisplayTimeAndItemTypeTexts)
{
    EXPECT_FLOAT_EQ(GmTextDisplayTime(std::u16string(40, u'x').c_str()), 4.0f);
    EXPECT_FLOAT_EQ(GmTextDisplayTime(u""), 1.0f);

    constexpr uint32_t A = 0x10000, B = 0x100000, ANY = 0x4000000;
    struct Case {
        uint32_t type, flags, text;
    };
    // The rows also pin precedence: type 27 gives 8640 for B and 8628 for A, and A | B gives 8628,
    // so A wins. Type 19 has a text of its own even without flags.
    const Case cases[] = {
        {27, 0, 99835},     {27, B, 8640},      {27, A, 8628},      {27, A | B, 8628},  {27, ANY, 39906},
        {99, ANY, 39906},   {12, A, 99835},     {12, B, 39659},     {22, B | A, 39660}, {24, 0, 99835},
        {0, A, 53717},      {19, 0, 8629},      {13, B, 8629},      {2, B, 8636},       {36, A, 39536},
        {32, B, 21697},     {35, 0, 99835},     {50, A | B, 99835}, {1, A, 99835},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmGetItemTypeTextId(c.type, c.flags), c.text) << c.type << " " << std::hex << c.flags;
}

TEST_F(GmContextTest, FriendlinessOfPlayersAndAgents)
{
    S().partyPlayers = {5};
    S().partyMembers = {40};
    S().partyHeroAgents = {41};
    // Agent 50 belongs to party player 5, 51 to player 6 outside the party and 52 to the own
    // player, which is why 52 is friendly even with flags 0.
    S().playerOfAgent = {{50, 5}, {51, 6}, {52, kOwn}};
    struct Case {
        bool observing;
        uint32_t ownFlags;
        uint32_t player;   // GmIsFriendlyPlayer when nonzero
        uint32_t agent;    // else GmIsFriendlyAgent
        uint32_t friendly;
    };
    const Case cases[] = {
        {false, 0, 0, 0, 0},       {true, 0, 0, 0, 0},          // id 0 never
        {true, 0, 9, 0, 1},        {true, 0, 0, 99, 1},          // observing: everyone
        {false, 0, kOwn, 0, 1},    {false, 0, 0, kOwnAgent, 1},  // the own player and agent always
        {false, 0, 5, 0, 0},       {false, 0x10, 5, 0, 1},       // a party player with the flag
        {false, 0x10, 6, 0, 0},                                  // not in the party
        {false, 0, 0, 40, 0},      {false, 0x10, 0, 40, 1},      // a party member
        {false, 0, 0, 41, 0},      {false, 0x10, 0, 41, 1},      // a party hero
        {false, 0x10, 0, 42, 0},                                 // a stranger
        {false, 0x10, 0, 50, 1},   {false, 0, 0, 50, 0},         // a player character: its player decides
        {false, 0x10, 0, 51, 0},   {false, 0, 0, 52, 1},
    };
    for (const Case& c : cases) {
        S().observing = c.observing;
        // The flag that makes party members friendly is set on the own character, not on the one
        // asked about.
        camfake::W().agents[kOwnAgent].charFlags = c.ownFlags;
        // A row with both ids 0 takes the agent branch, so the first two rows ask about agent 0.
        const uint32_t got = c.player != 0 ? GmIsFriendlyPlayer(c.player) : GmIsFriendlyAgent(c.agent);
        EXPECT_EQ(got, c.friendly) << c.observing << " " << c.ownFlags << " " << c.player << " " << c.agent;
    }
}

TEST_F(GmContextTest, ResetCallsTheNeighboursInOrderAndRestoresTheRecord)
{
    // This pointer is read again after the reset, so the reset has to restore the record in place.
    GmContext* const c = GmContextGet();
    // Every field set here differs from its default, so a field the reset forgot would show. Two
    // defaults are not zero: trashValue returns to 1 and battleGuideSelection to 11.
    c->words[0] = 5;
    c->words[7] = 9;
    c->heroSlots[2] = 17;
    c->heroes.push_back(GmHeroEntry{0, 2, 17});
    c->trashValue = 3.5f;
    c->battleGuideSelection = 2;
    c->text1 = u"abc";
    c->text2 = u"def";
    c->partySearchTab = 4;
    GmPersonSetFirstText(0, u"t", u"Someone");
    GmContextReset();
    EXPECT_EQ(S().neighbours, (std::vector<std::string>{"AtnContextReset", "GuildContextReset", "GmHelpClearLists",
                                                        "ObContextReset", "GmCtlSkListContextClear"}));
    EXPECT_EQ(GmPersonCount(), 0u);
    EXPECT_EQ(c->words[0], 0u);
    EXPECT_EQ(c->words[7], 0u);
    EXPECT_EQ(Slots(), std::vector<uint32_t>(7, 0));
    EXPECT_TRUE(c->heroes.empty());
    EXPECT_EQ(c->trashValue, 1.0f);
    EXPECT_EQ(c->battleGuideSelection, 11u);
    EXPECT_TRUE(c->text1.empty() && c->text2.empty());
    EXPECT_EQ(c->partySearchTab, 0u);

    // Emptied so that the next comparison, which also checks order, sees the destroy calls alone.
    S().neighbours.clear();
    GmContextDestroy();
    EXPECT_EQ(S().neighbours, (std::vector<std::string>{"AtnContextDestroy", "GuildContextDestroy",
                                                        "GmHelpDestroyLists", "ObContextDestroy"}));
    // Death checks run in a child process, so this one carries on, still without a context.
    EXPECT_DEATH(GmContextGet(), "");
    EXPECT_DEATH(GmContextReset(), "");
    // Serves the check that a second create dies, and leaves TearDown a context to destroy.
    GmContextCreate();
    EXPECT_DEATH(GmContextCreate(), "");
}

TEST_F(GmContextTest, RemovingAHeroKeepsSlotsAndRenumbersTheLaterOnes)
{
    Party({{kOwn, 11}, {4, 90}, {kOwn, 12}, {kOwn, 13}});
    S().heroAgents = {{11, 111}, {12, 112}, {13, 113}};
    for (uint32_t hero : {11u, 12u, 13u})
        ASSERT_NE(GmHeroCommanderAdd(hero), nullptr);
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{11, 12, 13, 0, 0, 0, 0}));
    // 13 is fourth in the party list but third among the own heroes; counted from 0 and without
    // player 4's hero, that is ordinal 2.
    EXPECT_EQ(GmHeroCommanderFind(13)->ordinal, 2);

    Party({{kOwn, 11}, {4, 90}, {kOwn, 13}});
    GmHeroCommanderRemove(12);
    // The slot of 12 stays empty and 13 keeps slot 2, while its ordinal drops from 2 to 1.
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{11, 0, 13, 0, 0, 0, 0}));
    EXPECT_EQ(GmHeroCommanderFind(11)->ordinal, 0);
    EXPECT_EQ(GmHeroCommanderFind(13)->ordinal, 1);
    EXPECT_EQ(GmHeroCommanderFind(13)->slot, 2u);
    // The message carries the agent, 113, not the hero id. Hero 11 kept ordinal 0, so none is sent
    // for it.
    EXPECT_EQ(Broadcasts(UI_MSG_HERO_TITLES), (std::vector<std::pair<uint32_t, uintptr_t>>{{UI_MSG_HERO_TITLES, 113}}));

    // Leaving and joining again takes the lowest free slot.
    Party({{kOwn, 13}});
    GmHeroCommanderRemove(11);
    // The list must hold 11 again before the add, which returns null for a hero outside the party.
    Party({{kOwn, 13}, {kOwn, 11}});
    GmHeroCommanderAdd(11);
    EXPECT_EQ(GmHeroCommanderFind(11)->slot, 0u);
    // Slot and ordinal are independent: 11 gets free slot 0 but is listed after 13, so its ordinal
    // is 1.
    EXPECT_EQ(GmHeroCommanderFind(11)->ordinal, 1);

    // The walk over the used slots, and the lookups by slot.
    uint32_t cursor = 0;
    std::vector<uint32_t> walked;
    // The call advances the cursor, skips free slot 1 and returns null at the end. The walk goes
    // by slot, so 11 precedes 13 despite the party order.
    while (const GmHeroEntry* e = GmHeroCommanderNext(&cursor))
        walked.push_back(e->hero);
    EXPECT_EQ(walked, (std::vector<uint32_t>{11, 13}));
    EXPECT_EQ(GmHeroCommanderBySlot(2)->hero, 13u);
    EXPECT_EQ(GmHeroCommanderBySlot(1), nullptr);
    EXPECT_EQ(GmHeroCommanderBySlot(7), nullptr);
}

TEST_F(GmContextTest, OutsideDataIsLoggedAndSkipped)
{
    // A hero the party does not hold, and renumbered heroes without hero data.
    Party({{kOwn, 21}, {kOwn, 22}, {kOwn, 23}});
    EXPECT_EQ(GmHeroCommanderAdd(99), nullptr);
    for (uint32_t hero : {21u, 22u, 23u})
        GmHeroCommanderAdd(hero);
    S().heroAgents = {{23, 0}};   // 22: no data, 23: no agent
    // Both remaining heroes move up by one; without a usable agent no title message goes out, yet
    // the ordinals are still updated.
    GmHeroCommanderRemove(21);
    EXPECT_TRUE(Broadcasts(UI_MSG_HERO_TITLES).empty());
    EXPECT_EQ(GmHeroCommanderFind(22)->ordinal, 0);
    EXPECT_EQ(GmHeroCommanderFind(23)->ordinal, 1);

    // An eighth hero of the player finds no slot and is ignored.
    Party({{kOwn, 22}, {kOwn, 23}, {kOwn, 31}, {kOwn, 32}, {kOwn, 33}, {kOwn, 34}, {kOwn, 35}, {kOwn, 36}});
    // 22 and 23 still hold slots 1 and 2, so 31 takes slot 0 and 32 to 35 take slots 3 to 6, which
    // fills all seven.
    for (uint32_t hero : {31u, 32u, 33u, 34u, 35u})
        ASSERT_NE(GmHeroCommanderAdd(hero), nullptr);
    EXPECT_EQ(GmHeroCommanderAdd(36), nullptr);
    EXPECT_EQ(GmHeroCommanderFind(36), nullptr);
    EXPECT_EQ(GmContextGet()->heroes.size(), 7u);
    // The party list still holds 36, so the sync meets it again and must leave it out as well.
    GmHeroCommanderSync();
    EXPECT_EQ(GmHeroCommanderFind(36), nullptr);
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{31, 22, 23, 32, 33, 34, 35}));
}

TEST_F(GmContextTest, SyncDropsUnlistedHeroesAndReopensRememberedWindows)
{
    Party({{kOwn, 11}, {kOwn, 12}, {kOwn, 13}, {kOwn, 14}, {kOwn, 15}});
    GmHeroCommanderSync();
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{11, 12, 13, 14, 15, 0, 0}));
    EXPECT_TRUE(S().broadcasts.empty());

    // 12 and 14 left; 16 joined. Windows remembered open: slot 1 (record 51),
    // slot 3 (record 93; 53 would be slot 3's only below slot 3) and slot 4
    // through its record 94.
    Party({{4, 77}, {kOwn, 16}, {kOwn, 11}, {kOwn, 13}, {kOwn, 15}});
    S().shownWindows = {51, 53, 94};
    GmHeroCommanderSync();
    // 16 takes slot 1, freed by 12, and slot 3 stays free after 14; the heroes that remain do not
    // move.
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{11, 16, 13, 0, 15, 0, 0}));
    EXPECT_EQ(GmHeroCommanderFind(16)->ordinal, 0);
    EXPECT_EQ(GmHeroCommanderFind(11)->ordinal, 1);
    EXPECT_EQ(GmHeroCommanderFind(15)->ordinal, 3);
    EXPECT_EQ(GmHeroCommanderFind(12), nullptr);
    // 15 gets a message although it was there before the sync, and none is sent for the empty slot
    // 3. The value here is the hero id, unlike the agent in UI_MSG_HERO_TITLES.
    EXPECT_EQ(Broadcasts(UI_MSG_HERO_WINDOW_OPEN),
              (std::vector<std::pair<uint32_t, uintptr_t>>{{UI_MSG_HERO_WINDOW_OPEN, 16}, {UI_MSG_HERO_WINDOW_OPEN, 15}}));
}

TEST_F(GmContextTest, PersonNoticesMergeByKindAndNameForTwoSeconds)
{
    GmPersonSetFirstText(1, u"Account", u"Aria Demo");
    GmPersonTick(1.5f);
    // Names match regardless of case, and the entry keeps the spelling of the first report.
    GmPersonSetSecondText(1, u"Guild", u"aRIA dEMO");   // the same person
    GmPersonSetFirstText(0, u"Other", u"Aria Demo");    // another kind
    ASSERT_EQ(GmPersonCount(), 2u);
    const GmPersonEntry* e = GmPersonAt(0);
    EXPECT_EQ(e->name, u"Aria Demo");
    EXPECT_EQ(e->firstText, u"Account");
    EXPECT_EQ(e->secondText, u"Guild");
    EXPECT_FLOAT_EQ(e->timeLeft, 0.5f);   // later reports do not extend it

    GmPersonSetFirstText(1, nullptr, u"");   // names nobody: dropped
    EXPECT_EQ(GmPersonCount(), 2u);
    GmPersonTick(0.5f);   // the first entry reaches 0 and goes
    ASSERT_EQ(GmPersonCount(), 1u);
    EXPECT_EQ(GmPersonAt(0)->kind, 0u);
    // The second entry was made after the 1.5 s tick, so it had 1.5 s left after the last one;
    // this leaves 0.01 s and the next tick ends it.
    GmPersonTick(1.49f);
    EXPECT_EQ(GmPersonCount(), 1u);
    GmPersonTick(0.02f);
    EXPECT_EQ(GmPersonCount(), 0u);

    // Without a collector, both setters and the tick die instead of ignoring the call.
    GmPersonDestroyCollector();
    EXPECT_DEATH(GmPersonSetFirstText(0, u"t", u"n"), "");
    EXPECT_DEATH(GmPersonSetSecondText(0, u"t", u"n"), "");
    EXPECT_DEATH(GmPersonTick(0.1f), "");
}

} // namespace
