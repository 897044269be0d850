// The party client's context and party records: neutral answers, building
// and committing records, the display order with its sorted indexes, marks,
// minions, battle entries, the reset and the refused messages.
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/Tests/MsCliTournKit.h"
#include "Products/Kv/State/Tests/PyCliKit.h"
#include "Products/Kv/State/Tests/PyCliTestFixture.h"

#include <random>

namespace {

// The same list of neutral answers is used for a context that has no records yet and for one that
// was filled and then reset, so anything the reset leaves behind shows up as a difference.
TEST_F(PyCliTest, NeutralAnswersWithoutRecordsAndAfterTheReset)
{
    const auto neutral = [](uint32_t party) {
        EXPECT_EQ(PyCliGetPartyPlayerCount(party), 0u);
        EXPECT_EQ(PyCliGetPartyPlayer(party, 0), nullptr);
        EXPECT_EQ(PyCliGetPartyHeroCount(party), 0u);
        EXPECT_EQ(PyCliGetPartyHero(party, 0), nullptr);
        EXPECT_EQ(PyCliGetPartyMemberCount(party), 0u);
        EXPECT_EQ(PyCliGetPartyHenchman(party, 0), nullptr);
        EXPECT_EQ(PyCliGetPartyMinionCount(party), 0u);
        EXPECT_EQ(PyCliGetPartyMinion(party, 0), nullptr);
        EXPECT_EQ(PyCliGetPartyExtraCount(party), 0u);
        // Starting at 9 makes the write visible: a failed player lookup must set the position to
        // 0, not leave the caller's value alone.
        uint32_t position = 9, owner = 9;
        EXPECT_FALSE(PyCliFindPartyPlayer(party, 1, &position));
        EXPECT_EQ(position, 0u);
        EXPECT_FALSE(PyCliFindPartyMember(party, 1, &position));
        EXPECT_FALSE(PyCliFindPartyHeroOwner(party, 1, &owner));
        // The query answers 1 when there is no record to look in, the same value it gives for a
        // listed player with flag bit 1 set. Callers cannot tell these two cases apart.
        EXPECT_EQ(PyCliPartyQuery(party, 1), 1u);
        EXPECT_EQ(PyCliGetOrderEntry(party, 0), nullptr);
        EXPECT_EQ(PyCliFindOrderByAgent(party, 1), nullptr);
        EXPECT_EQ(PyCliFindOrderByPlayer(party, 1), nullptr);
    };
    // Party 0 stands for the own party, and there is none yet. 70000 lies far beyond the parties
    // array and must be answered without reading it.
    neutral(0);
    neutral(70000);
    EXPECT_EQ(PyCliGetOwnPartyIdOf(Ctx()), 0u);
    EXPECT_EQ(PyCliGetMarkedPlayer(0), nullptr);
    EXPECT_FALSE(PyCliIsBusy());

    // Fills every kind of state the reset has to clear: two records with players, a henchman and a
    // hero, the own party, an invitation, an activity, a battle entry, a minion and a mark.
    Build(4, {1, 2}, {70}, {{80, 1}});
    Build(6, {3}, {}, {});
    PyKitSend(419, {4, 1});
    PyKitSend(437, {6});
    PyKitSend(426);
    // 0x55 is kept to the end of the test, because the server flags word is the one value expected
    // to survive the reset.
    PyKitSend(430, {0x55});
    BattleEntry(420, 3, 1, 0);
    PyCliAddMinionOf(Ctx(), 0, 90);
    PyCliSetPlayerMarkOf(Ctx(), 1, 33);
    EXPECT_EQ(PyCliGetOwnPartyIdOf(Ctx()), 4u);
    // Party 0 now resolves to the own party 4 with its players 1 and 2.
    EXPECT_EQ(PyCliGetPartyPlayerCount(0), 2u);
    // A record that lists the player answers its flag bit 1.
    EXPECT_EQ(PyCliPartyQuery(0, 1), 0u);
    m_rec.Take();

    // The reset is silent: it clears the records without raising a single UI message.
    PyCliResetOf(Ctx());
    EXPECT_EQ(m_rec.Take(), (std::vector<PyUiMsg>{}));
    neutral(0);
    neutral(4);
    neutral(6);
    EXPECT_EQ(PyCliGetOwnPartyIdOf(Ctx()), 0u);
    EXPECT_FALSE(PyCliIsBusy());
    EXPECT_FALSE(PyCliIsFlag6());
    EXPECT_FALSE(PyCliIsFlag7());
    EXPECT_EQ(PyCliGetBattleEntry(3), nullptr);
    EXPECT_EQ(PyCliGetMarkedPlayer(0), nullptr);
    std::vector<uint32_t> sent;
    PyCliGetInvitationsSent(&sent);
    EXPECT_TRUE(sent.empty());
    // The server flags word is kept.
    EXPECT_EQ(Ctx()->serverFlags, 0x55u);
    // Follows from the kept word: bit 0 is set in 0x55, and that alone is enough for a pending
    // entry.
    EXPECT_TRUE(PyCliIsEntryPending());
}

// A record is built out of sight between 451 and 452. The commit then puts it into the parties
// array, with one full character refresh in place of a message for each member.
TEST_F(PyCliTest, BuildingRaisesNothingAndACommitKeepsTheMinions)
{
    PyKitSend(451, {5});
    // The fields are party, player and flags. The second 444 for the same player adds another row
    // instead of changing the first, so row 0 keeps its flags of 3.
    PyKitSend(444, {5, 1, 3});
    PyKitSend(444, {5, 1, 0});  // a player is appended again
    PyKitDeliver(Henchman(5, 70, u"Aldo"));
    PyKitDeliver(Henchman(5, 70, u"Aldo"));  // a henchman is not
    // The fields are party, owner, agent, value1 and value2. They are checked after the commit in
    // the record's own order, where agent comes before owner and two zero fields lie between the
    // values.
    PyKitSend(435, {5, 1, 80, 2, 3});
    EXPECT_EQ(m_rec.Take(), (std::vector<PyUiMsg>{}));
    EXPECT_TRUE(g_pyKit.avatars.empty());
    // Not in the parties array until committed.
    EXPECT_EQ(PyCliGetPartyPlayerCount(5), 0u);
    // Before the commit queries answered as if party 5 did not exist. Afterwards the same calls
    // see two player rows, one henchman and one hero.
    PyKitSend(452, {5});
    EXPECT_EQ(m_rec.Take(), (std::vector<PyUiMsg>{}));
    EXPECT_EQ(g_pyKit.avatars, (std::vector<std::string>{"AvRefreshAllCharacters()"}));
    ASSERT_EQ(PyCliGetPartyPlayerCount(5), 2u);
    EXPECT_EQ(PyCliGetPartyPlayer(5, 0)->flags, 3u);
    EXPECT_EQ(PyCliGetPartyMemberCount(5), 1u);
    EXPECT_EQ(std::u16string(PyCliGetPartyHenchman(5, 0)->name), u"Aldo");
    const PyCliHero hero = *PyCliGetPartyHero(5, 0);
    EXPECT_EQ(std::vector<uint32_t>({hero.agent, hero.owner, hero.value1, hero.zero1, hero.zero2, hero.value2}),
              std::vector<uint32_t>({80, 1, 2, 0, 0, 3}));

    // A second minion add changes nothing.
    PyCliAddMinionOf(Ctx(), 5, 90);
    PyCliAddMinionOf(Ctx(), 5, 90);
    PyKitSend(459, {5, 2});
    m_rec.Take();
    g_pyKit.avatars.clear();
    // Rebuilding an existing id replaces what the build messages supply, so player 1, the henchman
    // and the hero disappear and player 7 takes their place. Minion 90 and the extra count of 2
    // come from the old record.
    Build(5, {7}, {}, {});
    EXPECT_EQ(m_rec.Take(), (std::vector<PyUiMsg>{}));
    EXPECT_EQ(g_pyKit.avatars, (std::vector<std::string>{"AvRefreshAllCharacters()"}));
    ASSERT_EQ(PyCliGetPartyPlayerCount(5), 1u);
    EXPECT_EQ(PyCliGetPartyPlayer(5, 0)->player, 7u);
    EXPECT_EQ(PyCliGetPartyMemberCount(5), 0u);
    EXPECT_EQ(PyCliGetPartyHeroCount(5), 0u);
    EXPECT_EQ(PyCliGetPartyMinionCount(5), 1u);
    EXPECT_EQ(*PyCliGetPartyMinion(5, 0), 90u);
    EXPECT_EQ(PyCliGetPartyExtraCount(5), 2u);
    // The committed record went back to the pool.
    EXPECT_EQ(Ctx()->pool.size(), 1u);
}

// After the commit each change raises its own message. The own party is always reported as 0 here,
// whether the server addressed it as 4 or as 0, while party 6 keeps its number.
TEST_F(PyCliTest, ChangesOfACommittedRecordAreAnnouncedWithPartyZeroForTheOwn)
{
    Build(4, {1}, {}, {});
    Build(6, {2}, {}, {});
    PyKitSend(419, {4, 0});
    m_rec.Take();
    g_pyKit.avatars.clear();
    // Player 3 starts with flags 2, meaning bit 1 only. The flag messages below are traced from
    // this value.
    PyKitSend(444, {4, 3, 2});
    PyKitDeliver(Henchman(6, 71, u"Ben"));
    PyKitSend(435, {0, 3, 81, 5, 0});
    // The middle field need not be the hero's owner: the owner is 3 and the message gives 9. The
    // hero is found by its agent 81, and the 9 is passed on in the removal message together with
    // value1.
    PyKitSend(436, {0, 9, 81});  // value1 5: announced
    PyKitSend(435, {6, 2, 82, 0, 0});
    // Value1 decides only whether the removal is announced. The hero is still removed and its
    // agent refreshed, as the second refresh of 82 in the list below shows.
    PyKitSend(436, {6, 9, 82});  // value1 0: not announced
    PyKitSend(433, {6, 71});
    PyKitSend(433, {6, 71});  // not listed: nothing
    PyKitSend(434, {0});
    // The own party has no henchmen at this point, yet clearing them is still announced and
    // refreshes all characters.
    PyKitSend(447, {4, 3});
    // The flags of player 3 run 2, 3, 3, 7, 3, 2: 447 sets bit 0, 450 sets bit 1 again, 446 sets
    // bit 2, 445 clears it and 448 clears bit 0. Setting bit 1 changes nothing but is announced
    // all the same.
    PyKitSend(450, {0, 3, 1});
    PyKitSend(446, {0, 3});
    PyKitSend(445, {0, 3});
    PyKitSend(448, {0, 3});
    PyKitSend(449, {4, 1});
    EXPECT_EQ(m_rec.Take(), (std::vector<PyUiMsg>{
                                {UI_MSG_PARTY_PLAYER_ADDED, {0, 3, 2}, ""},
                                {UI_MSG_PARTY_HENCHMAN_ADDED, {6, 71}, ""},
                                {UI_MSG_PARTY_HERO_ADDED, {0, 81}, ""},
                                {UI_MSG_PARTY_HERO_REMOVED, {0, 81, 9, 5}, ""},
                                {UI_MSG_PARTY_HERO_ADDED, {6, 82}, ""},
                                {UI_MSG_PARTY_HENCHMAN_REMOVED, {6, 71}, ""},
                                {UI_MSG_PARTY_HENCHMEN_CLEARED, {0}, ""},
                                {UI_MSG_PARTY_PLAYER_FLAG0_SET, {0, 3, 3}, ""},
                                {UI_MSG_PARTY_PLAYER_FLAG1, {0, 3, 3}, ""},
                                {UI_MSG_PARTY_PLAYER_FLAG2_SET, {0, 3, 7}, ""},
                                {UI_MSG_PARTY_PLAYER_FLAG2_CLEARED, {0, 3, 3}, ""},
                                {UI_MSG_PARTY_PLAYER_FLAG0_CLEARED, {0, 3, 2}, ""},
                                {UI_MSG_PARTY_PLAYER_REMOVED, {0, 1}, ""},
                            }));
    // An added player refreshes nothing; a removed one refreshes its agent
    // (player 1 has none here: 0).
    EXPECT_EQ(g_pyKit.avatars, (std::vector<std::string>{"AvRefreshCharacter(71)", "AvRefreshCharacter(81)",
                                                         "AvRefreshCharacter(81)", "AvRefreshCharacter(82)",
                                                         "AvRefreshCharacter(82)", "AvRefreshCharacter(71)",
                                                         "AvRefreshAllCharacters()", "AvRefreshCharacter(0)"}));
    // Player 3 ended with flags 2, so bit 1 is still set and the query answers 1.
    EXPECT_EQ(PyCliPartyQuery(0, 3), 1u);
    // Adds for a party without a record are dropped silently.
    const uint32_t errors = StateProtocolErrorCount(432) + StateProtocolErrorCount(435);
    PyKitDeliver(Henchman(9, 70, u"X"));
    PyKitSend(435, {9, 1, 80, 1, 1});
    PyKitSend(436, {9, 1, 80});
    PyKitSend(434, {9});
    EXPECT_EQ(StateProtocolErrorCount(432) + StateProtocolErrorCount(435), errors);
    EXPECT_EQ(m_rec.Take(), (std::vector<PyUiMsg>{}));
}

// The order is a derived list: each player followed by the heroes that player owns, then the
// henchmen, then the minions. Agents and players are told apart by the kind, 0 for a player and 1
// for an agent.
TEST_F(PyCliTest, DisplayOrderPutsHeroesAfterTheirOwnersAndSkipsUnownedOnes)
{
    // Hero 82 belongs to 99, who is not in the party. It counts as a hero, but the order leaves it
    // out: 2 players, 2 owned heroes, 2 henchmen and 1 minion make 7.
    Build(3, {10, 20}, {70, 71}, {{80, 20}, {81, 10}, {82, 99}});
    PyCliAddMinionOf(Ctx(), 3, 90);
    EXPECT_EQ(PyCliGetPartyHeroCount(3), 3u);
    ASSERT_EQ(PyCliGetOrderCount(3), 7u);
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (uint32_t k = 0; k < 7; ++k) {
        const PyCliOrderEntry* e = PyCliGetOrderEntry(3, k);
        EXPECT_EQ(e->position, k);
        order.emplace_back(e->kind, e->id);
    }
    EXPECT_EQ(order, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 10}, {1, 81}, {0, 20}, {1, 80}, {1, 70},
                                                                 {1, 71}, {1, 90}}));
    EXPECT_EQ(PyCliFindOrderByAgent(3, 82), nullptr);
    // Position 3 follows from the order 10, 81, 20, 80. Heroes are placed by their owner's place,
    // so 81 comes first although 80 was added before it.
    EXPECT_EQ(PyCliFindOrderByAgent(3, 80)->position, 3u);
    EXPECT_EQ(PyCliFindOrderByPlayer(3, 20)->position, 2u);
    EXPECT_EQ(PyCliGetOrderEntry(3, 7), nullptr);

    // A burst of membership changes only marks the order stale; the first
    // order query rebuilds it, the next ones find it current.
    for (uint32_t a = 100; a < 140; ++a)
        PyCliAddMinionOf(Ctx(), 3, a);
    PyKitSend(444, {3, 30, 0});
    PyKitSend(449, {3, 10});
    // Reads the record directly, because any order query would rebuild the list and hide the stale
    // state being checked.
    PyCliParty* record = Ctx()->parties[3].get();
    EXPECT_TRUE(record->orderStale);
    // Still the old 7 entries, although 40 minions and a player were added and another player was
    // removed.
    EXPECT_EQ(record->order.size(), 7u);
    EXPECT_EQ(PyCliFindOrderByPlayer(3, 30)->position, 2u);  // 20, 80, 30
    EXPECT_FALSE(record->orderStale);
    EXPECT_EQ(PyCliFindOrderByPlayer(3, 10), nullptr);
    EXPECT_EQ(PyCliFindOrderByAgent(3, 81), nullptr);  // its owner left
    // 46 entries: players 20 and 30, hero 80, henchmen 70 and 71, and minion 90 with the 40
    // minions 100 to 139.
    EXPECT_EQ(PyCliGetOrderCount(3), 2u + 1 + 2 + 41);  // players, the owned hero, henchmen, minions
}

// Compares both lookups with a plain scan over many small random parties, including empty ones and
// ones with repeated ids.
TEST_F(PyCliTest, SortedIndexLookupsMatchALinearSearch)
{
    // A fixed seed lets a failing round come back on the next run.
    std::mt19937 random(1214);
    for (int round = 0; round < 40; ++round) {
        // A commit keeps the minions of the record it replaces, so without a reset each round
        // would inherit those of the rounds before.
        PyCliResetOf(Ctx());
        std::vector<uint32_t> players, henchmen;
        std::vector<std::pair<uint32_t, uint32_t>> heroes;
        const uint32_t n = random() % 12;
        // Twelve or fewer ids drawn from 0 to 39 will often repeat, which puts equal keys next to
        // each other in the sorted index.
        for (uint32_t i = 0; i < n; ++i)
            players.push_back(random() % 40);
        for (uint32_t i = random() % 8; i > 0; --i)
            henchmen.push_back(200 + random() % 30);
        for (uint32_t i = random() % 8; i > 0; --i)
            heroes.emplace_back(300 + random() % 30, random() % 45);
        Build(2, players, henchmen, heroes);
        for (uint32_t i = random() % 6; i > 0; --i)
            PyCliAddMinionOf(Ctx(), 2, 400 + random() % 10);
        const uint32_t count = PyCliGetOrderCount(2);
        std::vector<PyCliOrderEntry> order;
        // Copies the entries, so the scan works on its own data while the lookups run.
        for (uint32_t k = 0; k < count; ++k)
            order.push_back(*PyCliGetOrderEntry(2, k));
        // Covers every id range used above, 0 to 39, 200 to 229, 300 to 329 and 400 to 409, and
        // also the gaps between them, where both lookups must answer null.
        for (uint32_t key = 0; key < 420; ++key) {
            const PyCliOrderEntry* byAgent = PyCliFindOrderByAgent(2, key);
            const PyCliOrderEntry* byPlayer = PyCliFindOrderByPlayer(2, key);
            bool agentListed = false, playerListed = false;
            for (const PyCliOrderEntry& e : order) {
                agentListed |= e.kind == PYCLI_ORDER_AGENT && e.id == key;
                playerListed |= e.kind == PYCLI_ORDER_PLAYER && e.id == key;
            }
            ASSERT_EQ(byAgent != nullptr, agentListed) << key;
            ASSERT_EQ(byPlayer != nullptr, playerListed) << key;
            if (byAgent != nullptr) {
                // Only kind and id are compared. With repeated ids several entries match, and the
                // lookup may return any one of them.
                EXPECT_TRUE(byAgent->kind == PYCLI_ORDER_AGENT && byAgent->id == key);
            }
            if (byPlayer != nullptr) {
                EXPECT_TRUE(byPlayer->kind == PYCLI_ORDER_PLAYER && byPlayer->id == key);
            }
        }
    }
}

// Marks are kept in the order they were set, and PyCliGetMarkedPlayer counts back from the newest:
// 0 is the last one marked.
TEST_F(PyCliTest, MarksKeepTheMostRecentLast)
{
    Build(4, {1, 2, 3, 4}, {}, {});
    PyKitSend(419, {4, 0});
    m_rec.Take();
    PyCliSetPlayerMarkOf(Ctx(), 1, 11);
    PyCliSetPlayerMarkOf(Ctx(), 2, 12);
    PyCliSetPlayerMarkOf(Ctx(), 3, 13);
    // After marking 1, 2 and 3, index 0 gives player 3, index 2 gives player 1, and index 3 is
    // past the last mark.
    EXPECT_EQ(PyCliGetMarkedPlayer(0)->player, 3u);
    EXPECT_EQ(PyCliGetMarkedPlayer(2)->player, 1u);
    EXPECT_EQ(PyCliGetMarkedPlayer(3), nullptr);
    // A mark of 0 removes the player's mark. Removing the newest reports the mark that is now
    // newest, {2, 12, 3}. Removing the older mark of player 1 leaves the newest as it was and
    // reports {0, 0, 1}. The third word is the player who lost the mark.
    PyCliSetPlayerMarkOf(Ctx(), 3, 0);
    PyCliSetPlayerMarkOf(Ctx(), 1, 0);
    // Not listed, or no own party: nothing.
    PyCliSetPlayerMarkOf(Ctx(), 9, 19);
    EXPECT_EQ(m_rec.Take(), (std::vector<PyUiMsg>{
                                {UI_MSG_PARTY_MARK, {1, 11, 0}, ""},
                                {UI_MSG_PARTY_MARK, {2, 12, 0}, ""},
                                {UI_MSG_PARTY_MARK, {3, 13, 0}, ""},
                                {UI_MSG_PARTY_MARK, {2, 12, 3}, ""},
                                {UI_MSG_PARTY_MARK, {0, 0, 1}, ""},
                            }));
    EXPECT_EQ(PyCliGetMarkedPlayer(0)->mark, 12u);
    // A marked position the player list no longer reaches answers null.
    PyKitSend(449, {0, 1});
    PyKitSend(449, {0, 3});
    PyKitSend(449, {0, 4});
    EXPECT_EQ(PyCliGetMarkedPlayer(0), nullptr);
}

// Minions do not pass through the build messages. Adding one creates the party's record when there
// is none, whereas removing one does not.
TEST_F(PyCliTest, MinionsMakeTheirRecordAndAreAnnounced)
{
    Build(4, {1}, {}, {});
    PyKitSend(419, {4, 0});
    m_rec.Take();
    g_pyKit.avatars.clear();
    PyCliAddMinionOf(Ctx(), 8, 90);  // party 8 had no record
    // The repeated add is dropped entirely. The refresh list holds a single entry for it and the
    // first add together.
    PyCliAddMinionOf(Ctx(), 8, 90);
    PyCliAddMinionOf(Ctx(), 4, 91);  // the own party: announced as 0
    PyCliRemoveMinionOf(Ctx(), 8, 77);  // not listed: only the refresh
    PyCliRemoveMinionOf(Ctx(), 8, 90);
    PyCliRemoveMinionOf(Ctx(), 12, 90);  // no record: nothing
    PyCliAddMinionOf(Ctx(), PYCLI_CAP_PARTY, 90);  // beyond the table: refused
    EXPECT_EQ(m_rec.Take(), (std::vector<PyUiMsg>{
                                {UI_MSG_PARTY_MINION_ADDED, {8, 90}, ""},
                                {UI_MSG_PARTY_MINION_ADDED, {0, 91}, ""},
                                {UI_MSG_PARTY_MINION_REMOVED, {8, 90}, ""},
                            }));
    EXPECT_EQ(g_pyKit.avatars, (std::vector<std::string>{"AvRefreshCharacter(90)", "AvRefreshCharacter(91)",
                                                         "AvRefreshCharacter(77)", "AvRefreshCharacter(90)"}));
    // The table grew just far enough for index 8. Neither the removal for party 12 nor the refused
    // add at the cap made it larger.
    EXPECT_EQ(Ctx()->parties.size(), 9u);
    EXPECT_EQ(PyCliGetPartyMinionCount(8), 0u);
}

// Storing an entry and offering it are separate steps: entries for a tournament are stored
// regardless, and PyCliNextBattleEntry passes over those that do not fit the tournament data held.
TEST_F(PyCliTest, BattleEntriesAndTheTournamentTest)
{
    // The map client holds tournaments 30 (entry value 0) and 31 (entry
    // value 2), not 32.
    MsKitSendTourn(359, {.id = 30});
    MsKitSendTourn(359, {.id = 31});
    MsKitTournEntry(363, 30, 0, 4, u"Ann");
    MsKitTournEntry(363, 31, 2, 4, u"Ann");
    m_rec.Take();  // the tournament store's own list message
    // Shorthand for the fixture's helper; the arguments are message code, index, kind and
    // tournament id.
    const auto entry = &PyCliTest::BattleEntry;
    entry(420, 1, 6, 0);  // kind 6: no UI message
    entry(422, 2, 1, 0);  // 422: none either
    PyKitSend(423);
    entry(420, 4, 6, 30);  // tournament 30, entry value 0
    entry(420, 5, 7, 30);
    entry(420, 6, 8, 31);  // tournament 31, entry value 2
    entry(420, 7, 1, 32);  // not held
    entry(420, 9, 2, 0);
    // Five messages: one from 423 and one from each of the entries 5, 6, 7 and 9. Entries 1 and 4
    // are of kind 6 and entry 2 came by 422, so these three are silent.
    EXPECT_EQ(m_rec.Take(), (std::vector<PyUiMsg>(5, {UI_MSG_PARTY_BATTLE_ENTRIES, {}, ""})));
    std::vector<uint32_t> yielded;
    uint32_t cursor = 0;
    while (const PyCliBattleEntry* e = PyCliNextBattleEntry(&cursor))
        yielded.push_back(e->index);
    // Indexes 3 and 8 were not filled. Entry 5 is skipped because its kind 7 does not go with
    // entry value 0, and entry 7 because tournament 32 is not held. Entry 4, kind 6 with value 0,
    // and entry 6, kind 8 with value 2, pass. Entries 1, 2 and 9 name no tournament.
    EXPECT_EQ(yielded, (std::vector<uint32_t>{1, 2, 4, 6, 9}));
    EXPECT_EQ(std::u16string(PyCliGetBattleEntry(2)->name), u"Arena");
    entry(422, 2, 3, 0);  // replaces
    EXPECT_EQ(PyCliGetBattleEntry(2)->kind, 3u);

    PyKitSend(424, {2});
    EXPECT_EQ(PyCliGetBattleEntry(2), nullptr);
    const uint32_t errors = StateProtocolErrorCount(424);
    // The highest stored index is 9, so 10 is the first one past the table and is counted as an
    // error. Index 2 above lay inside it.
    PyKitSend(424, {10});
    EXPECT_EQ(StateProtocolErrorCount(424), errors + 1);
    PyKitSend(421);
    EXPECT_EQ(PyCliGetBattleEntry(1), nullptr);
    // One message for removing entry 2 and one for clearing the table with 421. The replacement by
    // 422 and the refused removal raise none.
    EXPECT_EQ(m_rec.Take(), (std::vector<PyUiMsg>(2, {UI_MSG_PARTY_BATTLE_ENTRIES, {}, ""})));
}

// A party record is on at most one of the two lists at a time, so each message that ends an
// invitation has to match the list the record is on.
TEST_F(PyCliTest, InvitationLists)
{
    Build(4, {1}, {}, {});
    Build(6, {2, 3}, {}, {});
    Build(7, {5}, {}, {});
    PyKitSend(419, {4, 1});
    m_rec.Take();
    PyKitSend(437, {6});
    PyKitSend(438, {7});
    std::vector<uint32_t> sent, received;
    PyCliGetInvitationsSent(&sent);
    PyCliGetInvitationsReceived(&received);
    EXPECT_EQ(sent, std::vector<uint32_t>{6});
    EXPECT_EQ(received, std::vector<uint32_t>{7});
    // Player 3 belongs to party 6, which was invited. Player 5 belongs to party 7, which sent an
    // invitation to us, and that does not count.
    EXPECT_TRUE(PyCliIsInvitedPlayer(3));
    EXPECT_FALSE(PyCliIsInvitedPlayer(5));
    // Each record is taken off its list before it is put on the other, since linking a linked
    // record is refused. 439 and 442 end sent invitations, 440 and 441 received ones. The second
    // word of the message tells the four apart: 1 for 439, 0 for 440, 2 for 441 and 3 for 442.
    PyKitSend(441, {7});
    PyKitSend(442, {6});
    PyKitSend(438, {6});
    PyKitSend(440, {6});
    PyKitSend(437, {7});
    PyKitSend(439, {7});
    EXPECT_EQ(m_rec.Take(), (std::vector<PyUiMsg>{
                                {UI_MSG_PARTY_INVITED, {6}, ""},
                                {UI_MSG_PARTY_INVITED_BY, {7}, ""},
                                {UI_MSG_PARTY_INVITATION_ENDED, {7, 2}, ""},
                                {UI_MSG_PARTY_INVITATION_ENDED, {6, 3}, ""},
                                {UI_MSG_PARTY_INVITED_BY, {6}, ""},
                                {UI_MSG_PARTY_INVITATION_ENDED, {6, 0}, ""},
                                {UI_MSG_PARTY_INVITED, {7}, ""},
                                {UI_MSG_PARTY_INVITATION_ENDED, {7, 1}, ""},
                            }));
}

// Each broken precondition is counted as a protocol error and changes
// nothing (no UI message, the same queries' answers).
TEST_F(PyCliTest, BrokenPreconditionsAreRefusedAndChangeNothing)
{
    // Sets up the three states the cases need: party 4 committed and on no list, party 6 on the
    // sent list, and party 9 begun but not committed.
    Build(4, {1}, {}, {});
    Build(6, {2}, {}, {});
    PyKitSend(437, {6});
    PyKitSend(451, {9});  // under construction from here on
    m_rec.Take();
    g_pyKit.avatars.clear();
    struct Case {
        const char* name;
        uint32_t code;
        std::vector<uint32_t> fields;
    };
    // The cases run one after another on the same context, so each also depends on the earlier
    // ones having changed nothing. Party 9 is used for 419 because it exists only as a record
    // under construction, and 900 because it lies beyond the array.
    const Case cases[] = {
        {"a second begin", 451, {8}},
        {"a commit with another id", 452, {8}},
        {"a player for a party without a record", 444, {12, 1, 0}},
        {"linking a linked record", 438, {6}},
        {"unlinking an unlinked record", 440, {4}},
        {"unlinking from the other list", 440, {6}},
        {"a list message without a record", 437, {12}},
        {"a flag without a record", 447, {12, 1}},
        {"a flag for an unlisted player", 445, {4, 7}},
        {"a flag 450 for an unlisted player", 450, {4, 7, 1}},
        {"removing an unlisted player", 449, {4, 7}},
        {"leaving an activity at busy 0", 427, {}},
        {"an own party that is not committed", 419, {9, 1}},
        {"an own party beyond the array", 419, {900, 1}},
    };
    for (const Case& c : cases) {
        const uint32_t before = StateProtocolErrorCount(c.code);
        CPyRecord r(c.code);
        for (uint32_t f : c.fields)
            r.U(f);
        // The zeros pad the record, so a message with few listed fields does not run out of data.
        // The refusal then comes from the broken precondition, not from a short record.
        for (int i = 0; i < 4; ++i)
            r.U(0);
        PyKitDeliver(r);
        // Exactly one more error per message: the refusal has to be counted, and counted once.
        EXPECT_EQ(StateProtocolErrorCount(c.code), before + 1) << c.name;
        EXPECT_EQ(m_rec.Take(), (std::vector<PyUiMsg>{})) << c.name;
    }
    EXPECT_TRUE(g_pyKit.avatars.empty());
    // The record under construction is still party 9, so neither the second begin nor the commit
    // for party 8 disturbed it.
    EXPECT_EQ(Ctx()->building->id, 9u);
    EXPECT_EQ(PyCliGetOwnPartyIdOf(Ctx()), 0u);
    EXPECT_EQ(PyCliGetPartyPlayerCount(4), 1u);
    EXPECT_EQ(Ctx()->invitationsSent.size(), 1u);
    EXPECT_EQ(Ctx()->invitationsReceived.size(), 0u);
    EXPECT_EQ(Ctx()->busy, 0);
    // The refused 419 messages asked for the lead, yet the leader bit is not set: the party is
    // checked before any flag changes.
    EXPECT_EQ(Ctx()->stateFlags, 0u);
}

} // namespace
