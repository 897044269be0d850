// The agent doll and the posse roster over the real frame framework, the
// real character dolls and the doll fakes' game state: showing agents,
// items and gold dragged onto a doll, the equipment-visibility rules, the
// slot broadcasts, the selection overlay, and the rosters' shared selection,
// placeholders, floors and cells.
#include "Products/Kv/GameView/GmPosseRoster.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/GameView/GmAgentDoll.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/GameView/Tests/Doll/DollFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "TestSupport/KvTest.h"

namespace {

// Three agent ids that differ, so a state built for one agent can't pass for another's. SetUp
// makes kPlayer the local player. kHero counts as a hero only in tests that list it in the fakes,
// and kOther has no inventory until a test gives it one.
constexpr uint32_t kPlayer = 7;
constexpr uint32_t kHero = 20;
constexpr uint32_t kOther = 30;

// Sends straight to one frame, with the record's address as the message argument. The reply
// pointer is null, so an answer has to come back through the record itself, as the drag's
// acceptance pointer does.
void DeliverTo(HFrame frame, uint32_t id, const void* arg)
{
    FrSendFrameMsg(FrResolve(frame), id, reinterpret_cast<uintptr_t>(arg), nullptr);
}

// A frame that records the broadcasts it is registered for.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> g_heard;
// Copies the two payload words of a drop while the message is being handled, so tests can compare
// them after the sender's record is gone. The shared-selection broadcast is stored without words,
// because tests just count it. Both still go on to the base procedure.
uint32_t ListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_POSSE_MSG_SHARED) g_heard.push_back({record->message, {}});
    if (record->message == GM_AGENT_DOLL_MSG_DROPPED) {
        const auto* const d = FrUiArg<GM_AGENT_DOLL_MSG_DROPPED>(arg);
        g_heard.push_back({record->message, {d->w[0], d->w[1]}});
    }
    return FrCallBaseProc(record, arg, out);
}

// Gives each test freshly reset fakes, an empty g_heard and a listener frame under the common
// parent. Dolls and rosters must be made through AgentDoll and Roster, which enter them in `made`;
// TearDown relies on that list to destroy them before it checks for leaked objects.
class GmPosseTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        DollReset();
        g_heard.clear();
        Doll().player = kPlayer;
        Doll().links = {{0.0f, 0.0f, -60.0f}};
        listener = FrCreate(parent, 0, 900, ListenerProc, 0, nullptr);
        // The listener has to be registered for each message id by itself. A test that wants to
        // hear another broadcast needs a registration here and a branch in ListenerProc.
        FrRegisterMsg(listener, GM_POSSE_MSG_SHARED);
        FrRegisterMsg(listener, GM_AGENT_DOLL_MSG_DROPPED);
    }
    void TearDown() override
    {
        // Some tests destroy a roster themselves, so a handle in the list may already be dead and
        // is checked before it is destroyed.
        for (HFrame f : made)
            if (FrIsValid(f) != 0) FrDestroy(f);
        HudKitTest::TearDown();
        // Checked after the base teardown, when the frames are gone: any object the fakes still
        // count as live at this point was leaked by a doll or a roster.
        EXPECT_EQ(Doll().liveObjects, 0u);
    }

    // The child id is 100 plus the number of frames made so far. The list doesn't shrink when a
    // test destroys a frame, so no id is used twice within a test. Agent 0 sends no agent message
    // and leaves the new doll as its creation made it.
    HFrame AgentDoll(uint32_t style, uint32_t agent)
    {
        const HFrame f = FrCreate(parent, style, int32_t(100 + made.size()), GmAgentDollProc, 0, nullptr);
        made.push_back(f);
        if (agent != 0) FrSendMsg(f, GM_AGENT_DOLL_MSG_AGENT, agent, nullptr);
        return f;
    }
    // Roster ids start at 200, apart from the agent dolls at 100 and the listener at 900, since
    // all of them are children of the same parent.
    HFrame Roster()
    {
        const HFrame f = FrCreate(parent, 0, int32_t(200 + made.size()), GmPosseRosterProc, 0, nullptr);
        made.push_back(f);
        return f;
    }
    // The agent doll is a wrapper, and the figure is drawn by a character doll that is its child.
    // State queries and clicks go to this child, while drags and drops go to the wrapper.
    static HFrame DollOf(HFrame agentDoll) { return FrGetChildById(agentDoll, GM_AGENT_DOLL_CHILD_DOLL); }
    // The state starts zeroed, so a failed query gives an expectation failure and zeros rather
    // than leftover memory.
    static GmDollState StateOf(HFrame agentDoll)
    {
        GmDollState s{};
        EXPECT_EQ(GmDollGetState(DollOf(agentDoll), &s), 1u);
        return s;
    }
    // Asks the roster itself through a message. GmPosseSharedSelection gives the selection held in
    // common, and the tests compare the two to see that they agree.
    static uint32_t Selected(HFrame roster)
    {
        uint32_t agent = 0;
        FrSendMsg(roster, GM_POSSE_MSG_AGENT, 0, &agent);
        return agent;
    }
    // A member's child id is its agent id plus a base, which keeps it apart from the placeholders'
    // small ids. The result is 0 when the agent has no figure, and tests use that to show absence.
    static HFrame Member(HFrame roster, uint32_t agent)
    {
        return FrGetChildById(roster, int32_t(agent + GM_POSSE_MEMBER_BASE));
    }
    // Placeholders use child ids from 0 up, and the roster has eight cells in the cases tested
    // here: the player alone leaves seven placeholders, the player and one hero leave six.
    static uint32_t Placeholders(HFrame roster)
    {
        uint32_t n = 0;
        for (int32_t id = 0; id < 8; ++id) n += FrGetChildById(roster, id) != 0 ? 1 : 0;
        return n;
    }
    // Returns what the doll writes through the acceptance pointer. It starts at 0, so a doll that
    // writes nothing reads as a refusal. Accepted items answer 6 and accepted gold answers 5.
    static uint32_t Drag(HFrame doll, uint32_t kind, uint32_t item)
    {
        uint32_t accept = 0;
        FrDragRecord r{};
        r.value = kind;
        r.data = &item;
        r.acceptance = reinterpret_cast<uintptr_t>(&accept);
        DeliverTo(doll, FR_MSG_DRAG_OVER, &r);
        return accept;
    }
    // The acceptance value is discarded here. A test sees the effect of a drop through the
    // broadcast that the listener stores in g_heard.
    static void Drop(HFrame doll, uint32_t kind, uint32_t item)
    {
        uint32_t accept = 0;
        FrDragRecord r{};
        r.value = kind;
        r.data = &item;
        r.acceptance = reinterpret_cast<uintptr_t>(&accept);
        DeliverTo(doll, FR_MSG_DROP, &r);
    }
    // Compares the floor's target colour, held as floats on the 0 to 255 scale, so a byte of 80 is
    // expected as 80.0. Alpha must be fully opaque.
    static void Floor(const GmDollState& s, uint8_t r, uint8_t g, uint8_t b)
    {
        EXPECT_EQ(s.floorTarget[0], float(r));
        EXPECT_EQ(s.floorTarget[1], float(g));
        EXPECT_EQ(s.floorTarget[2], float(b));
        EXPECT_EQ(s.floorTarget[3], 255.0f);
    }
    // A click on the roster member's figure, as the framework delivers it to the character doll.
    static void Click(HFrame roster, uint32_t agent)
    {
        // The zeroed record means button 0, which selects. The right-click case sets button to 1
        // instead.
        FrMouseRecord m{};
        DeliverTo(DollOf(Member(roster, agent)), FR_MSG_MOUSE_DOWN, &m);
    }

    HFrame listener = 0;
    std::vector<HFrame> made;
};

// Agent doll --------------------------------------------------------------------------------

TEST(GmAgentDollVisibility, FollowsTheInstanceTypeTable)
{
    struct Case {
        // v is the visibility word, t the instance type and f the map flags. Each of the four
        // result bits has two bits in v: type 0 reads the odd one and type 1 the even one, and a
        // set bit hides. So 0x02 in type 0 clears result bit 0 and gives 0xE, while 0x50 in type 1
        // clears bits 2 and 3 and gives 0x3. Type 2 shows none of the four unless a cape forces
        // some.
        uint32_t v, t, f;
        bool cape;
        uint32_t want;
    };
    // Two rows differ just in flag 0x40000000: with 0x40000 alone the map forces bits 2 and 3 and
    // the result is 0xF, but with both flags set the forcing is off and 0x3 remains. The cape is
    // applied last, so 0xF becomes 0xE and 0x0 becomes 0xC.
    const Case cases[] = {
        {0x00, 0, 0, false, 0xF},        // town: every even-numbered choice shown
        {0xAA, 0, 0, false, 0x0},        // town: bits 1, 3, 5, 7 hide all four
        {0x02, 0, 0, false, 0xE},
        {0x55, 0, 0, false, 0xF},        // the combat bits do not count in town
        {0x00, 1, 0, false, 0xF},
        {0x01, 1, 0, false, 0xE},
        {0x50, 1, 0, false, 0x3},        // bits 4 and 6 hide slots 7 and 8
        {0x50, 1, 0x40000, false, 0xF},  // the map forces bits 2 and 3
        {0x50, 1, 0x40040000, false, 0x3},
        {0x00, 2, 0x40000, false, 0x0},
        {0xAA, 0, 0, true, 0xC},         // a custom cape: bit 0 clear, bits 2 and 3 set
        {0x00, 0, 0, true, 0xE},
        {0x00, 2, 0, true, 0xC},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmAgentDollVisibility(c.v, c.t, c.f, c.cape), c.want)
            << "v=" << c.v << " t=" << c.t << " f=" << c.f << " cape=" << c.cape;
}

TEST_F(GmPosseTest, ShowingTheSameAgentAgainDoesNothingAndNoneHidesTheDoll)
{
    Doll().inventory[kPlayer] = 3;
    // The key is inventory id, then slot. The doll has to go from the agent to inventory 3 before
    // it can find item 44 in slot 4.
    Doll().equipped[{3, 4}] = 44;
    const HFrame a = AgentDoll(GM_AGENT_DOLL_STYLE_TIP, kPlayer);
    EXPECT_EQ(StateOf(a).items[4], 44u);
    EXPECT_EQ(FrIsShown(DollOf(a)), 1u);
    EXPECT_EQ(FrHasTip(DollOf(a)), 1u);
    // Both logs are measured before the repeated message. Equal sizes afterwards show that the
    // doll returned early, without rebuilding the composite or applying equipment again.
    const size_t calls = Doll().calls.size();
    const size_t applies = Doll().applies.size();
    FrSendMsg(a, GM_AGENT_DOLL_MSG_AGENT, kPlayer, nullptr);
    EXPECT_EQ(Doll().calls.size(), calls);
    EXPECT_EQ(Doll().applies.size(), applies);
    // Agent 0 means no agent. The character doll stays in place as a child but is hidden and loses
    // its tip, so the wrapper can show another agent later.
    FrSendMsg(a, GM_AGENT_DOLL_MSG_AGENT, 0, nullptr);
    EXPECT_EQ(FrIsShown(DollOf(a)), 0u);
    EXPECT_EQ(FrHasTip(DollOf(a)), 0u);
}

TEST_F(GmPosseTest, AnotherPlayersLookComesFromTheAppearanceWordAndItsComposites)
{
    Doll().appearance[kOther] = 0x5A5A;
    // One composite entry is split over two values. The first packs 9 in the high 16 bits and item
    // 120 in the low 16, and the second holds 0xC0, which is 192. The doll must unpack them into
    // the call "120 192 9".
    Doll().valueA[{kOther, 0}] = (9u << 16) | 120;
    Doll().valueB[{kOther, 0}] = 0xC0;
    Doll().valueA[{kOther, 2}] = (1u << 16) | 3803;   // beyond the table: refused
    Doll().inventory[kOther] = 8;
    Doll().equipped[{8, 0}] = 61;
    Doll().equipped[{8, 5}] = 65;
    const HFrame a = AgentDoll(0, kOther);
    // The appearance word may arrive when the composite is created or be set on it afterwards. The
    // sum accepts either way, but requires that it happens exactly once.
    EXPECT_EQ(DollCount("CompositeSetAppearance 0x5A5A") + DollCount("CompositePlayerCreate 6 0 0x5A5A"), 1u);
    EXPECT_EQ(DollCount("CompositeSetItem 120 192 9"), 1u);
    EXPECT_EQ(DollCount("CompositeSetItem 3803"), 0u);
    EXPECT_TRUE(HudLogged("composite item 3803"));
    const GmDollState s = StateOf(a);
    EXPECT_EQ(s.items[0], 61u);
    EXPECT_EQ(s.items[5], 0u);   // a player's look beyond the weapons comes with the word
}

TEST_F(GmPosseTest, HeroAndPetFiguresComeFromTheirCompositeData)
{
    constexpr uint32_t kPet = 40;
    Doll().heroAgents = {kHero};
    Doll().heroId = 3;
    Doll().heroData[3] = {900, 901};
    // The second value is 0, yet this data is usable, as the portrait case below shows. A zero
    // first value is what marks a record without composite data in the fallback test.
    Doll().heroData[16] = {950, 0};
    Doll().pets[kPet] = {700, 5};
    const HFrame hero = AgentDoll(0, kHero);
    EXPECT_EQ(DollCount("CompositeCreate 900 901"), 1u);
    GmDollState s = StateOf(hero);
    EXPECT_EQ(s.givenComposite, 1u);
    EXPECT_EQ(s.ownComposite, 0u);
    EXPECT_EQ(s.portrait, 0u);
    const HFrame pet = AgentDoll(0, kPet);
    EXPECT_EQ(DollCount("CompositeCreate 700 5"), 1u);
    s = StateOf(pet);
    EXPECT_EQ(s.givenComposite, 1u);
    EXPECT_EQ(s.portrait, 0u);

    // The pool entry's broadcast (its second word the agent) builds the figure again from the new data.
    Doll().heroData[3] = {900, 902};
    // The first word is the hero's pool id and the second the agent. The doll matches on the
    // agent, so the next broadcast, for kHero + 1 with the same pool id, must not rebuild it.
    const uint32_t entry[2] = {3, kHero};
    FrBroadcastMsg(0x1000003E, entry, nullptr);
    EXPECT_EQ(DollCount("CompositeCreate 900 902"), 1u);
    EXPECT_EQ(StateOf(hero).givenComposite, 1u);
    const uint32_t foreign[2] = {3, kHero + 1};
    FrBroadcastMsg(0x1000003E, foreign, nullptr);
    // Counting by the bare call name takes in all arguments: one creation for the hero, one for
    // the pet and one for the rebuild make three, so the foreign entry added none.
    EXPECT_EQ(DollCount("CompositeCreate"), 3u);

    // Hero 16 is framed as a portrait.
    Doll().heroId = 16;
    const HFrame portrait = AgentDoll(0, kHero);
    EXPECT_EQ(DollCount("CompositeCreate 950 0"), 1u);
    s = StateOf(portrait);
    EXPECT_EQ(s.givenComposite, 1u);
    EXPECT_EQ(s.portrait, 1u);
}

// Covers three ways to have no composite: a hero id missing from the pool, a data file that fails
// to load, and a pet record whose first value is 0. In each case the doll still exists and reports
// that no composite was given to it.
TEST_F(GmPosseTest, AFigureWithoutUsableCompositeDataFallsBackToTheAvatar)
{
    constexpr uint32_t kPet = 40;
    constexpr uint32_t kBarePet = 41;
    Doll().heroAgents = {kHero};
    Doll().heroId = 5;   // activated, but not in the pool
    Doll().pets[kPet] = {701, 2};
    Doll().pets[kBarePet] = {0, 9};
    Doll().badCompositeFiles = {701};
    const HFrame hero = AgentDoll(0, kHero);
    EXPECT_TRUE(HudLogged("hero 5 of agent 20 is not in the hero pool"));
    EXPECT_EQ(DollCount("CompositeCreate"), 0u);
    EXPECT_EQ(StateOf(hero).givenComposite, 0u);
    const HFrame pet = AgentDoll(0, kPet);
    // The failing file is attempted once and then logged. The count is still 1 after the bare pet,
    // which shows that a record with no data isn't attempted at all.
    EXPECT_EQ(DollCount("CompositeCreate 701 2"), 1u);
    EXPECT_TRUE(HudLogged("no composite from data 701, 2 for agent 40"));
    EXPECT_EQ(StateOf(pet).givenComposite, 0u);
    const HFrame bare = AgentDoll(0, kBarePet);   // a record without composite data
    EXPECT_EQ(DollCount("CompositeCreate"), 1u);
    EXPECT_EQ(StateOf(bare).givenComposite, 0u);
}

TEST_F(GmPosseTest, ItemsDraggedOverADollFollowTheHeroArmourRule)
{
    Doll().heroAgents = {kHero};
    Doll().inventory[kHero] = 5;
    Doll().inventory[kPlayer] = 3;
    Doll().equippable = {50, 51};
    // Slot masks have one bit for each slot, so 1 << 4 is slot 4 and 1 << 0 is slot 0. A hero's
    // doll refuses the first item and takes the second, while the player's own doll takes the
    // headgear too.
    Doll().slotMask[50] = 1u << 4;   // headgear
    Doll().slotMask[51] = 1u << 0;   // a weapon
    const HFrame hero = AgentDoll(0, kHero);
    EXPECT_EQ(Drag(hero, GM_AGENT_DOLL_DRAG_ITEM, 50), 0u);
    EXPECT_EQ(Drag(hero, GM_AGENT_DOLL_DRAG_ITEM, 51), 6u);
    EXPECT_EQ(Drag(hero, GM_AGENT_DOLL_DRAG_ITEM, 52), 0u);   // not equippable
    const HFrame own = AgentDoll(0, kPlayer);
    EXPECT_EQ(Drag(own, GM_AGENT_DOLL_DRAG_ITEM, 50), 6u);
    // Item 51 is equippable and the hero's doll takes it, so the missing inventory is what makes
    // this doll refuse.
    const HFrame other = AgentDoll(0, kOther);   // no inventory
    EXPECT_EQ(Drag(other, GM_AGENT_DOLL_DRAG_ITEM, 51), 0u);
    // A drop answered 6 is broadcast with the item and the agent; a refused one is not.
    Drop(hero, GM_AGENT_DOLL_DRAG_ITEM, 50);
    Drop(hero, GM_AGENT_DOLL_DRAG_ITEM, 51);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].first, uint32_t(GM_AGENT_DOLL_MSG_DROPPED));
    EXPECT_EQ(g_heard[0].second, (std::vector<uint32_t>{51, kHero}));
}

TEST_F(GmPosseTest, GoldIsTakenOnlyOverTheOwnDollWhileStorageCanGiveSome)
{
    const HFrame own = AgentDoll(0, kPlayer);
    const HFrame other = AgentDoll(0, kOther);
    struct Case {
        uint32_t carried, storage, want;
    };
    // The limit on carried gold lies between 99999 and 100000: the first is still accepted with 5,
    // the second refused. Storage must also hold something, so 5000 carried with 0 stored is
    // refused. Another player's doll refuses in all five cases.
    for (const Case c : {Case{0, 500, 5}, Case{99999, 500, 5}, Case{100000, 500, 0}, Case{5000, 0, 0},
                         Case{120000, 10, 0}}) {
        Doll().gold = c.carried;
        Doll().storage = c.storage;
        EXPECT_EQ(Drag(own, GM_AGENT_DOLL_DRAG_GOLD, 0), c.want) << c.carried << " " << c.storage;
        EXPECT_EQ(Drag(other, GM_AGENT_DOLL_DRAG_GOLD, 0), 0u);
    }
    // The last case is still in force, with 120000 carried, so this is a drop the doll refuses,
    // and no broadcast may follow.
    Drop(own, GM_AGENT_DOLL_DRAG_GOLD, 0);
    EXPECT_TRUE(g_heard.empty());
}

TEST_F(GmPosseTest, ACustomCapeForcesTheCapeSlotsAndDropsTheColourFlag)
{
    Doll().instanceType = 0;
    // In instance type 0 the odd bits count, and 0xAA sets all four of them. The display is
    // therefore 0 before the cape, and the 0xC seen afterwards comes from the cape alone.
    Doll().visibility = 0xAA;   // everything hidden
    const HFrame own = AgentDoll(0, kPlayer);
    EXPECT_EQ(StateOf(own).display, 0u);
    const uint32_t cape[7] = {1, 2, 3, 4, 5, 6, 7};
    FrSendMsg(own, GM_AGENT_DOLL_MSG_CAPE, reinterpret_cast<uintptr_t>(cape), nullptr);
    EXPECT_EQ(StateOf(own).display, 0xCu);
    EXPECT_EQ(DollCount("CompositeSetEmblemRecord 0 1"), 1u);
    // The visibility word changes: the own doll follows it.
    Doll().visibility = 0;
    // A null argument takes the custom cape away. This matters for the value below: visibility 0
    // gives 0xF without a cape but 0xE with one.
    FrSendMsg(own, GM_AGENT_DOLL_MSG_CAPE, 0, nullptr);
    FrBroadcastMsg(0x1000006B, nullptr, nullptr);
    EXPECT_EQ(StateOf(own).display, 0xFu);
}

TEST_F(GmPosseTest, SlotBroadcastsReachOnlyTheDollOfThatInventory)
{
    Doll().inventory[kPlayer] = 3;
    Doll().inventory[kHero] = 5;
    Doll().heroAgents = {kHero};
    const HFrame own = AgentDoll(0, kPlayer);
    const HFrame hero = AgentDoll(0, kHero);
    // The words are inventory, item, slot and a presence flag. Inventory 5 is the hero's, so item
    // 77 goes into slot 6 of that doll and the player's doll stays unchanged.
    const uint32_t put[4] = {5, 77, 6, 1};
    FrBroadcastMsg(0x100000EC, put, nullptr);
    EXPECT_EQ(StateOf(hero).items[6], 77u);
    EXPECT_EQ(StateOf(own).items[6], 0u);
    // With the last word 0 the item counts as absent: slot 6 is emptied, although the broadcast
    // names item 78.
    const uint32_t absent[4] = {5, 78, 6, 0};
    FrBroadcastMsg(0x100000EC, absent, nullptr);
    EXPECT_EQ(StateOf(hero).items[6], 0u);
    // Slot 2 is filled first, so that the clearing broadcast has something to remove. That
    // broadcast has three words, with the slot again in the third.
    const uint32_t again[4] = {5, 79, 2, 1};
    FrBroadcastMsg(0x100000EC, again, nullptr);
    const uint32_t cleared[3] = {5, 0, 2};
    FrBroadcastMsg(0x100000EF, cleared, nullptr);
    EXPECT_EQ(StateOf(hero).items[2], 0u);
    // Inventory 9 belongs to neither doll, so both must ignore it.
    const uint32_t foreign[4] = {9, 80, 1, 1};
    FrBroadcastMsg(0x100000EC, foreign, nullptr);
    EXPECT_EQ(StateOf(hero).items[1], 0u);
    EXPECT_EQ(StateOf(own).items[1], 0u);
}

TEST_F(GmPosseTest, ViewAndFramingPassToTheDoll)
{
    const HFrame a = AgentDoll(GM_AGENT_DOLL_STYLE_FLOOR, kPlayer);
    const GmDollFraming framing{1, 0, 2};
    FrSendMsg(a, GM_AGENT_DOLL_MSG_FRAMING, reinterpret_cast<uintptr_t>(&framing), nullptr);
    EXPECT_EQ(StateOf(a).mouseFlags, 0x37u);
    const GmDollView portrait{3, 1};
    FrSendMsg(a, GM_AGENT_DOLL_MSG_VIEW, reinterpret_cast<uintptr_t>(&portrait), nullptr);
    EXPECT_EQ(StateOf(a).partMask, 0xFFFFFF70u);
    EXPECT_EQ(StateOf(a).lastPreset, 3u);
    // Same preset as before, with just the second word changed from 1 to 0. The part mask going
    // from 0xFFFFFF70 to 0 shows that this word decides the mask, not the preset.
    const GmDollView glide{3, 0};
    FrSendMsg(a, GM_AGENT_DOLL_MSG_VIEW, reinterpret_cast<uintptr_t>(&glide), nullptr);
    EXPECT_EQ(StateOf(a).partMask, 0u);
    EXPECT_EQ(StateOf(a).hasFloor, 1u);
}

TEST_F(GmPosseTest, TheOverlayDrawsTheSelectedAndHighlightedArt)
{
    const HFrame a = AgentDoll(0, kPlayer);
    // The overlay child is made on demand: there is none until the doll is first selected or
    // highlighted.
    EXPECT_EQ(FrGetChildById(a, GM_AGENT_DOLL_CHILD_OVERLAY), 0);
    const float pos[2] = {10, 10};
    const float size[2] = {40, 60};
    FrSetPos(a, pos, size);
    // Art is identified by file name. The id is turned into its name and looked up among the
    // textures the graphics fake has loaded; entries with id 0 have no texture to look up and are
    // skipped.
    auto loaded = [](uint32_t id) {
        char16_t name[FILE_ID_NAME_CHARS] = {};
        FileIdName(id, name);
        for (const GrFakeCall& c : GrFakeCallsOf("GrTextureLoad"))
            if (c.ids[0] != 0 && GrFakeTextureRec(uint32_t(c.ids[0])).name == name) return true;
        return false;
    };
    FrSendMsg(a, GM_AGENT_DOLL_MSG_SELECTED, 1, nullptr);
    Steps(2);
    EXPECT_NE(FrGetChildById(a, GM_AGENT_DOLL_CHILD_OVERLAY), 0);
    EXPECT_TRUE(loaded(GM_AGENT_DOLL_OVERLAY_SELECTED_ART));
    EXPECT_FALSE(loaded(GM_AGENT_DOLL_OVERLAY_HIGHLIGHT_ART));
    FrSendMsg(a, GM_AGENT_DOLL_MSG_HIGHLIGHT, 1, nullptr);
    Steps(2);
    EXPECT_TRUE(loaded(GM_AGENT_DOLL_OVERLAY_HIGHLIGHT_ART));
}

TEST_F(GmPosseTest, TheCharacterDollsMessagesAreNotTheAgentDolls)
{
    const HFrame a = AgentDoll(0, kPlayer);
    // Each of these ids must end the process when sent to the wrapper. EXPECT_DEATH runs the send
    // in a child process, so doll `a` survives for the next round.
    for (const uint32_t id : {64u, 70u, 77u})
        EXPECT_DEATH(FrSendMsg(a, id, 0, nullptr), "") << id;
    const GmDollFloorColour c{{1, 2, 3, 255}, 1};
    // This doll was created with style 0, without the floor style, and sending it a floor colour
    // is fatal too.
    EXPECT_DEATH(FrSendMsg(a, GM_AGENT_DOLL_MSG_FLOOR, reinterpret_cast<uintptr_t>(&c), nullptr), "");
}

// Roster ------------------------------------------------------------------------------------

TEST_F(GmPosseTest, WithoutHeroesTheRosterShowsThePlayerAndSevenPlaceholders)
{
    // The shared selection outlives single rosters, so it is checked to be 0 before the first one
    // is made. Creating that roster selects the player.
    EXPECT_EQ(GmPosseSharedSelection(), 0u);
    const HFrame r = Roster();
    EXPECT_EQ(GmPosseRosterCount(), 1u);
    EXPECT_EQ(GmPosseSharedSelection(), kPlayer);
    EXPECT_EQ(Selected(r), kPlayer);
    ASSERT_NE(Member(r, kPlayer), 0);
    EXPECT_EQ(Placeholders(r), 7u);
    Floor(StateOf(Member(r, kPlayer)), 80, 208, 240);
    for (int32_t id = 0; id < 7; ++id) Floor(StateOf(FrGetChildById(r, id)), 0, 0, 0);
    // Both kinds of figure carry a border frame that takes no mouse input,
    // drawn by the panel look in its border form (its first parameter bit:
    // the alternative look's insets come from the base, none here).
    const HFrame border = FrGetChildById(Member(r, kPlayer), GM_AGENT_DOLL_CHILD_BORDER);
    ASSERT_NE(border, 0);
    // Passing zero for both masks makes no change of its own; the call is used for the flags it
    // returns.
    EXPECT_EQ(FrSetMouseFlags(border, 0, 0), 0u);
    EXPECT_NE(FrHasProc(border, UiCtlPanelProc), 0u);
    // Starts at 1 so that the expected zeros must have been written by FrGetInsets.
    float insets[4] = {1, 1, 1, 1};
    FrGetInsets(border, insets);
    EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_NE(FrGetChildById(FrGetChildById(r, 0), GM_AGENT_DOLL_CHILD_BORDER), 0);
    // The member's figure is posed with preset 3 and stands still.
    EXPECT_EQ(StateOf(Member(r, kPlayer)).lastPreset, 3u);
    EXPECT_EQ(StateOf(Member(r, kPlayer)).presetInUse, GM_DOLL_PRESET_NONE);
    // Destroying the last roster must also reset the shared selection, or the next roster would
    // start with a stale agent.
    FrDestroy(r);
    EXPECT_EQ(GmPosseRosterCount(), 0u);
    EXPECT_EQ(GmPosseSharedSelection(), 0u);
}

TEST_F(GmPosseTest, ASelectionInOneRosterSelectsInEveryRosterWithOneBroadcast)
{
    Doll().heroes = {{kHero, 1, 1, 0, 0, 0}, {40, 2, 1, 0, 0, 0}};   // the second is another player's
    const HFrame a = Roster();
    const HFrame b = Roster();
    EXPECT_NE(Member(a, kHero), 0);
    EXPECT_EQ(Member(a, 40), 0);
    EXPECT_EQ(Placeholders(a), 6u);
    // Creating the rosters may already have sent notifications and broadcasts. Both records are
    // cleared so that the counts below belong to the click alone.
    HudParentNotifies().clear();
    g_heard.clear();
    Click(a, kHero);
    EXPECT_EQ(Selected(a), kHero);
    EXPECT_EQ(Selected(b), kHero);
    EXPECT_EQ(GmPosseSharedSelection(), kHero);
    // Two rosters change, but the shared broadcast goes out once. Parent notifications differ:
    // each roster sends its own, hence two of them below.
    EXPECT_EQ(g_heard.size(), 1u);
    std::vector<int32_t> notified;
    for (const HudNotify& n : HudParentNotifies())
        if (n.code == GM_POSSE_NOTIFY_SELECTED) {
            notified.push_back(n.childId);
            EXPECT_EQ(n.arg, kHero);
        }
    EXPECT_EQ(notified.size(), 2u);
    Floor(StateOf(Member(b, kHero)), 80, 208, 240);
    Floor(StateOf(Member(b, kPlayer)), 96, 0, 16);
    // A right click selects nothing.
    FrMouseRecord right{};
    right.button = 1;
    // Aimed at the player while the hero is selected, so a right click that wrongly selected would
    // change the result.
    DeliverTo(DollOf(Member(a, kPlayer)), FR_MSG_MOUSE_DOWN, &right);
    EXPECT_EQ(Selected(a), kHero);
    FrDestroy(a);
    EXPECT_EQ(GmPosseSharedSelection(), kHero);   // the last roster still lives
}

TEST_F(GmPosseTest, RemovingTheSelectedHeroSelectsThePlayer)
{
    Doll().heroes = {{kHero, 1, 1, 0, 0, 0}};
    const HFrame r = Roster();
    FrSendMsg(r, GM_POSSE_MSG_SELECT, kHero, nullptr);
    ASSERT_EQ(Selected(r), kHero);
    // The second word is the agent and the third the owning player. Removing the selected hero
    // must move the selection to the player, who still has a figure, and turn the freed cell back
    // into a placeholder.
    const PyCliUiWords removed{{0, kHero, 1, 1}};
    FrBroadcastMsg(UI_MSG_PARTY_HERO_REMOVED, &removed, nullptr);
    EXPECT_EQ(Selected(r), kPlayer);
    EXPECT_EQ(Member(r, kHero), 0);
    EXPECT_EQ(Placeholders(r), 7u);
    // Added again through the party's broadcast; another player's hero is not.
    const PyCliHero hero{kHero, 1, 1, 0, 0, 0};
    const PyCliUiEntry added{0, &hero};
    FrBroadcastMsg(UI_MSG_PARTY_HERO_ADDED, &added, nullptr);
    EXPECT_NE(Member(r, kHero), 0);
    EXPECT_EQ(Placeholders(r), 6u);
    const PyCliHero foreign{41, 2, 1, 0, 0, 0};
    // The entry holds just a pointer to the hero, so the hero must stay alive for the whole
    // broadcast. Owner 2 isn't the local player, so the roster adds no figure.
    const PyCliUiEntry addedForeign{0, &foreign};
    FrBroadcastMsg(UI_MSG_PARTY_HERO_ADDED, &addedForeign, nullptr);
    EXPECT_EQ(Member(r, 41), 0);
}

TEST_F(GmPosseTest, BadHeroListsFromTheServerAreLoggedAndIgnored)
{
    Doll().heroes = {{kHero, 1, 1, 0, 0, 0}};
    Doll().missingHeroEntry = true;
    const HFrame r = Roster();
    EXPECT_TRUE(HudLogged("hero entry 1 of 2 is missing"));
    EXPECT_NE(Member(r, kHero), 0);
    // The two values just outside the valid range, 0 and 0xFFFFFF + 1 = 16777216. Each goes
    // through both adding and removing, and neither may create or destroy a figure.
    for (const uint32_t agent : {0u, 0x1000000u}) {
        const PyCliHero hero{agent, 1, 1, 0, 0, 0};
        const PyCliUiEntry added{0, &hero};
        FrBroadcastMsg(UI_MSG_PARTY_HERO_ADDED, &added, nullptr);
        const PyCliUiWords removed{{0, agent, 1, 1}};
        FrBroadcastMsg(UI_MSG_PARTY_HERO_REMOVED, &removed, nullptr);
    }
    EXPECT_TRUE(HudLogged("agent id 16777216 is outside 1-0xFFFFFF; not shown"));
    EXPECT_TRUE(HudLogged("agent id 0 is outside 1-0xFFFFFF; nothing removed"));
    const PyCliHero twice{kHero, 1, 1, 0, 0, 0};
    const PyCliUiEntry addedTwice{0, &twice};
    FrBroadcastMsg(UI_MSG_PARTY_HERO_ADDED, &addedTwice, nullptr);
    EXPECT_TRUE(HudLogged("agent 20 is shown already"));
    // Agent 55 is within the valid range but has no figure, so this reaches the lookup that the
    // range check stopped for the ids above.
    const PyCliUiWords missing{{0, 55, 1, 1}};
    FrBroadcastMsg(UI_MSG_PARTY_HERO_REMOVED, &missing, nullptr);
    EXPECT_TRUE(HudLogged("agent 55 has no figure to remove"));
    // Six placeholders mean the player and one hero, so the duplicate, the unknown and the
    // out-of-range agents left the cells as they were.
    EXPECT_EQ(Placeholders(r), 6u);
}

TEST_F(GmPosseTest, CellsAreAtMost45WideAndOneAndAHalfTimesAsHigh)
{
    const HFrame r = Roster();
    struct Case {
        float offered, width, height;
    };
    // Eight cells share the offered width, each capped at 45. Offered 100, a cell is 12.5 wide and
    // 18.75 high; offered 1000, the cap gives 8 * 45 = 360 and 67.5. The 360 case sits exactly on
    // the cap. The offered height of 500 doesn't limit any of them.
    for (const Case c : {Case{100, 100, 18.75f}, Case{1000, 360, 67.5f}, Case{360, 360, 67.5f}, Case{8, 8, 1.5f}}) {
        const float available[2] = {c.offered, 500};
        float size[2] = {};
        FrMeasure(r, available, size);
        EXPECT_FLOAT_EQ(size[0], c.width) << c.offered;
        EXPECT_FLOAT_EQ(size[1], c.height) << c.offered;
    }
}

} // namespace
