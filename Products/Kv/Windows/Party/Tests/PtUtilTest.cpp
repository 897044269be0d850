// The party controls' shared functions, case by case: the sort ranks and
// category texts, the map rules, the party sizes, the invitation test for
// each kind of agent, the packed hero selection (agent ids above 16 bits
// included), the party messages, the titles of instance entries and the
// agent-bar style.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Party/PtUtil.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

namespace {

// Copies the text up to its zero terminator, so texts are compared by their words and not by
// address. A null text gives an empty vector, the same as an empty text.
std::vector<uint16_t> Words(EncodedText text)
{
    std::vector<uint16_t> out;
    for (const uint16_t* w = text; w != nullptr && *w != 0; ++w) out.push_back(*w);
    return out;
}

class PtUtilTest : public UiKitTest {
protected:
    // The base fixture comes first. The party kit and the map state are reached through shared
    // accessors, so what one case writes there would reach the next without these two resets.
    void SetUp() override
    {
        UiKitTest::SetUp();
        PtKitReset();
        UiKitMap() = UiKitMapState();
    }
};

TEST_F(PtUtilTest, SortRanksAndCategoryTexts)
{
    // The index is the input: 3 gives rank 4 and text 57786. From 5 on every entry repeats rank 5
    // and text 99835.
    const uint32_t ranks[] = {1, 2, 0, 4, 3, 5, 5, 5};
    const uint32_t texts[] = {57782, 57784, 57785, 57786, 57833, 99835, 99835, 99835};
    for (uint32_t n = 0; n < 8; ++n) {
        EXPECT_EQ(PtSortRank(n), ranks[n]) << n;
        EXPECT_EQ(PtCategoryTextId(n), texts[n]) << n;
    }
    EXPECT_EQ(PtSortRank(0xFFFFFFFFu), 5u);
}

TEST_F(PtUtilTest, PartyMapKindsFollowTheKindListAndTheNoPartyFlag)
{
    // The loop below runs to 20, so the gaps (2, 3, 10, 13, 14 and 16 to 20) are tested as
    // refusals too.
    const std::vector<uint32_t> partyKinds = {0, 1, 4, 5, 6, 7, 8, 9, 11, 12, 15};
    // 0x80000 must change nothing, while 0x1000000 turns every kind off: kind 4 is a party map
    // with the first flag and not with the second.
    for (const uint32_t flags : {0u, 0x80000u, 0x1000000u}) {
        UiKitMap().mapFlags = flags;
        for (uint32_t kind = 0; kind <= 20; ++kind) {
            UiKitMap().mapKind = kind;
            const bool listed = std::find(partyKinds.begin(), partyKinds.end(), kind) != partyKinds.end();
            EXPECT_EQ(PtIsPartyMapKind(), listed && (flags & 0x1000000u) == 0) << "kind " << kind << " flags " << flags;
        }
    }
}

TEST_F(PtUtilTest, BattleOutpostsAreKinds4And15OutsideInstances)
{
    struct Case {
        uint32_t kind, instance;
        bool battle;
    };
    // Kinds 5 and 14 are the direct neighbours of 4 and 15, which rules out a range check in place
    // of the two exact values.
    for (const Case c : {Case{4, 0, true}, Case{15, 0, true}, Case{4, 1, false}, Case{15, 1, false}, Case{5, 0, false},
                         Case{0, 0, false}, Case{14, 0, false}}) {
        UiKitMap().mapKind = c.kind;
        UiKitMap().instanceType = c.instance;
        EXPECT_EQ(PtIsBattleMapKind(), c.battle) << c.kind << " " << c.instance;
    }
}

TEST_F(PtUtilTest, MapModesTerritoryAndPartyLimit)
{
    // A different flag is set first, so the mode has to depend on 0x1000000 itself and not on the
    // flags being nonzero.
    UiKitMap().mapFlags = 0x80000;
    EXPECT_FALSE(PtIsOutpostMode());
    UiKitMap().mapFlags = 0x1000000;
    EXPECT_TRUE(PtIsOutpostMode());
    for (const int32_t t : {0, 1, 2, 3}) {
        UiKitSession().currentTerritory = t;
        EXPECT_EQ(PtIsSecondTerritory(), t == 2) << t;
    }
    // The territory stays at -3 for both limit checks. With no mission record for the map yet, the
    // limit is 0.
    UiKitSession().currentTerritory = -3;
    EXPECT_EQ(PtMissionPartyLimit(), 0u) << "no map";
    ConstMissionRecord m{};
    // The two slots differ so that the result shows which one was read: 6 is the first slot, 8
    // would be the second.
    m.party[0] = 6;
    m.party[1] = 8;
    PtKit().missions[120] = m;
    UiKitMap().mapId = 120;
    EXPECT_EQ(PtMissionPartyLimit(), 6u);
}

TEST_F(PtUtilTest, PartySizesCountEveryKindOfMember)
{
    PtKit().ownParty = 40;
    PtKitParty& own = PtKit().parties[40];
    own.players = {{3, 0, 0}, {4, 0, 0}};
    own.heroes = {{700, 3, 0, 0, 0, 0}};
    own.henchmen = {{900, {}, 0, 0}, {901, {}, 0, 0}, {902, {}, 0, 0}};
    own.extra = 1;
    // Party 0 stands for the own party, 40: 2 players + 1 hero + 3 henchmen + 1 extra = 7, and
    // without the 3 henchmen 4.
    EXPECT_EQ(PtPartySize(0), 7u);
    EXPECT_EQ(PtPartySizeNoHenchmen(0), 4u);
    EXPECT_EQ(PtPartySize(41), 0u) << "a party without a record";
    PtKit().playerNames[4] = u"Mira";
    // The argument is a position in the party's player list and not a player number: position 1
    // holds player 4, the only one given a name.
    EXPECT_EQ(Words(PtPartyPlayerName(1)), Words(TextEncodeIdArgs(8, 7, u"Mira", 0)));
}

TEST_F(PtUtilTest, InvitableAgents)
{
    PtKit().ownParty = 40;
    PtKit().parties[40].players = {{3, 0, 0}};
    PtKit().parties[40].henchmen = {{900, {}, 0, 0}};
    PtKit().parties[55].players = {{5, 0, 0}};
    PtKit().invited = {55};
    PtKit().agents[100] = {3, false};     // a player of the own party
    PtKit().agents[101] = {5, false};     // a player of a party the own party invited
    PtKit().agents[102] = {6, false};     // a free player
    PtKit().agents[103] = {0, true};      // a named NPC
    PtKit().agents[900] = {0, true};      // a henchman already in the party
    PtKit().agents[104] = {0, false};     // an NPC without the name flag
    struct Case {
        uint32_t agent;
        bool invitable;
        uint32_t player;
    };
    // The player number is expected even where the answer is no: agent 100 gives false and player
    // 3. Agent 900 has the same record as 103 and differs only by being in the party's henchman
    // list. Agent 105 has no record at all.
    for (const Case c : {Case{100, false, 3}, Case{101, false, 5}, Case{102, true, 6}, Case{103, true, 0},
                         Case{900, false, 0}, Case{104, false, 0}, Case{105, false, 0}}) {
        // Cleared in each round, so a number left over from the agent before can't satisfy the
        // check.
        uint32_t player = 0;
        EXPECT_EQ(PtIsInvitable(c.agent, &player), c.invitable) << c.agent;
        EXPECT_EQ(player, c.player) << c.agent;
        // The out pointer is optional, and leaving it out must not change the answer.
        EXPECT_EQ(PtIsInvitable(c.agent, nullptr), c.invitable) << c.agent;
    }
}

TEST_F(PtUtilTest, PackedPairsKeepBothHalvesInFull)
{
    struct Case {
        uint32_t high, low;
    };
    for (const Case c : {Case{7, 0x12345678}, Case{0xFFFF, 0xFFFF}, Case{0x9ABCDEF0, 1}, Case{0, 0}}) {
        const uint64_t packed = PtPackPair(c.high, c.low);
        uint32_t high = 0, low = 0;
        PtUnpackPair(packed, &high, &low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(low, c.low);
        // Either half may be skipped with a null pointer. The checks that follow make sure that
        // neither call disturbed the values already read.
        PtUnpackPair(packed, nullptr, &low);
        PtUnpackPair(packed, &high, nullptr);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(low, c.low);
    }
    // Both low halves end in 0x5678, so a packing that kept only 16 bits of them would give equal
    // results.
    EXPECT_NE(PtPackPair(1, 0x12345678), PtPackPair(1, 0x5678)) << "the hero's high bits are kept";
}

TEST_F(PtUtilTest, PartyMessagesAndTheirRegistration)
{
    // Kept in ascending order, because the sorted registrations are compared with it element by
    // element further down.
    const std::vector<uint32_t> party = {0x10000118, 0x10000119, 0x1000011A, 0x1000011B,
                                         0x1000011C, 0x10000120, 0x10000125, 0x1000012F};
    for (uint32_t id = 0x10000110; id <= 0x10000139; ++id)
        EXPECT_EQ(PtIsPartyMessage(id), std::find(party.begin(), party.end(), id) != party.end()) << std::hex << id;
    const HFrame frame = FrCreate(root, 0, 1, nullptr, 0, nullptr);
    PtRegisterPartyMessages(frame);
    std::vector<uint32_t> registered = UiKitSnapshot(frame).broadcasts;
    // The order of registration doesn't matter, but the full comparison still catches a message
    // that is missing, extra or registered twice.
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(registered, party);
}

TEST_F(PtUtilTest, InstanceEntryTitles)
{
    PtKit().ownParty = 40;
    PtKit().entries[40] = {u"Lamplighters", 3, 0};
    PtKit().entries[41] = {u"Wardens", 2, 0x21};
    const EncodedText name40 = TextEncodeIdArgs(8, 7, u"Lamplighters", 0);
    EXPECT_EQ(Words(PtInstanceEntryTitle(0)), Words(name40)) << "party 0 is the own party";
    EXPECT_EQ(Words(PtInstanceEntryTitle(40)), Words(name40));
    const EncodedText name41 = TextEncodeIdArgs(8, 7, u"Wardens", 0);
    // A nonzero third field wraps the name in text 2655, with the number as argument 1 and the
    // encoded name as argument 10. Entry 40 has 0 there and shows the bare name.
    EXPECT_EQ(Words(PtInstanceEntryTitle(41)), Words(TextEncodeIdArgs(2655, 1, 0x21u, 10, name41, 0)));
}

TEST_F(PtUtilTest, AgentRowStyleFollowsTheParent)
{
    struct Case {
        uint32_t parent, row;
    };
    // Three parent bits carry over to the base 0x11A000: 0x400 adds 0x400, 0x800 adds 0x40000 and
    // 0x1000 adds 0x80000. 0x1C00 has all three and gives 0x1DA400, while the bits of 0x2300 add
    // nothing.
    for (const Case c : {Case{0, 0x11A000}, Case{0x400, 0x11A400}, Case{0x800, 0x15A000}, Case{0x1000, 0x19A000},
                         Case{0x1C00, 0x1DA400}, Case{0x2300, 0x11A000}}) {
        const HFrame frame = FrCreate(root, c.parent, 1, nullptr, 0, nullptr);
        EXPECT_EQ(PtAgentRowStyle(frame), c.row) << std::hex << c.parent;
        // The next round creates its frame under the same root with the same id 1, so this one has
        // to go first.
        FrDestroy(frame);
    }
}

} // namespace
