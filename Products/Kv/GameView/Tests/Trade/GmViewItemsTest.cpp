// The game view's item, trade and window broadcasts, on a game view made as
// the front end makes it: each broadcast raised as its module raises it,
// its effects read from the recording fakes (requests, icons, windows and
// their messages) and from the game view's children.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/GameView/GmSplit.h"
#include "Products/Kv/GameView/GmTrade.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/PtRedirect.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Trade/TradeFakes.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/PyCliInt.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "TestSupport/KvTest.h"

// The avatars the party name tags are made for: the collected agents (the
// mask of the last collection kept), their players and team words; each
// name tag keeps its create record {player, team word, colour}.
namespace {
// These globals outlive a test. The name tag test clears its agents, players and teams at the end,
// so views made by later tests collect no avatars.
std::vector<uint32_t> g_tagAgents;
uint32_t g_tagMask = 0;
std::map<uint32_t, uint32_t> g_tagPlayer, g_tagTeam;
std::map<int32_t, std::vector<uint32_t>> g_tagRecords;   // by child id
} // namespace
// Records the mask but does not filter by it, and appends to the array without clearing it first.
void AvCollect(uint32_t mask, TArray<uint32_t>* out)
{
    g_tagMask = mask;
    for (const uint32_t agent : g_tagAgents)
        out->Add(agent);
}
// Answers the player number of an agent, or 0 for an agent that is no player. Counting first keeps
// a mere question from adding an entry to the map.
uint32_t AvHasExtra(uint32_t agent) { return g_tagPlayer.count(agent) != 0 ? g_tagPlayer[agent] : 0; }
uint32_t AvGetCharTeamColor(uint32_t agent) { return g_tagTeam.count(agent) != 0 ? g_tagTeam[agent] : 0; }
// Stands in for the name tag's window procedure. On attach the argument points to a pointer to the
// create record, and the three words are copied because later checks come after creation. Records
// are kept by child id, so a tag made again overwrites its earlier record. Each message still goes
// on to the base procedure.
uint32_t AtPartyProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && arg != 0) {
        const auto* words = *reinterpret_cast<const uint32_t* const*>(arg);
        g_tagRecords[FrGetChildId(record->frame)] = {words[0], words[1], words[2]};
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

// The agent of player 1, the own character. Players 2 and 3 have agents 20 and 30.
constexpr uint32_t kOwn = 50;

// Turns a window's row number into its child id under the game view; the fixed children such as
// 70, 71 or 99 are used without it.
int32_t Row(uint32_t index) { return int32_t(index) + GMVIEW_WINDOW_FIRST_CHILD; }

std::string ItemsSound(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(id, 0, name);
    return "UiPlaySound " + UiKitArgText(name);
}

// Returns the first map whose record passes the test. The search starts at 1 so that 0 can mean
// none was found, and callers assert on that.
template <typename Test>
uint32_t FindMap(Test test)
{
    for (uint32_t map = 1; map < CONST_MISSION_COUNT; ++map)
        if (test(*ConstGetMission(map)))
            return map;
    return 0;
}

// Runs the whole game view in a small world: one ordinary map, the own character and two other
// players. Tests prepare the fakes, call CreateView, raise broadcasts and read the results from
// three places: the view's children, the messages recorded for each child through Frame, and the
// recorded calls. Creating the view is left to each test because some settings have to be in place
// before it.
class GmViewItemsTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        TradeReset();
        // The collector is created before the view and destroyed last in TearDown, after the view
        // and the base fixture are gone.
        GmPersonCreateCollector();
        // Picks an ordinary map by its record instead of a fixed number. The condition that value1
        // is not 1 matters later: the picked-item test uses this map as the contrast to a
        // world-one map.
        town = FindMap([](const ConstMissionRecord& m) {
            return m.name != 0 && m.mapType != 4 && m.mapType != 14 && m.value10 == 0 && (m.flags & 0xC0000) == 0 &&
                   m.value0 != 5 && m.value1 != 1;
        });
        ASSERT_NE(town, 0u);
        // The map is entered before the own character and the other players are added to it.
        HudEnterMap(town, 1, 0, 0);
        HudSetOwnCharacter(1, kOwn);
        AddPlayer(2, 20, u"Mia");
        AddPlayer(3, 30, u"Ole");
    }
    void TearDown() override
    {
        if (view != 0 && FrIsValid(view) != 0)
            FrDestroy(view);
        HudKitTest::TearDown();
        GmPersonDestroyCollector();
    }
    // Enters a player in each place the view may ask: the link from player to agent, the
    // character, the avatar and the name for trades. Agent 44 is left out on purpose in later
    // tests, as an agent with no avatar and no player.
    void AddPlayer(uint32_t player, uint32_t agent, const char16_t* name)
    {
        uint32_t words[8] = {};
        ChCliMsg77(player, agent, words, name);
        HudAddCharacter(agent, player);
        HudFake().avatars.insert(agent);
        Trade().names[player] = name;
    }
    void CreateView()
    {
        // Passes the address of a member, not of a local, so the value stays valid for as long as
        // the fixture lives.
        view = FrCreate(parent, FR_STYLE_FILL, GMVIEW_CHILD_ID, GmViewProc, reinterpret_cast<uintptr_t>(&connect), nullptr);
        ASSERT_NE(view, 0u);
        Step();
    }
    // For broadcasts whose data is a block of words: the handler gets a pointer to them, valid
    // only during the call.
    template <size_t N>
    static void Raise(uint32_t id, const uint32_t (&words)[N])
    {
        FrBroadcastMsg(id, words, nullptr);
    }
    // For broadcasts whose data is one value: the number itself travels in the pointer argument
    // and must not be dereferenced. Which of the two forms an id takes is fixed, so the helpers
    // cannot be swapped.
    static void RaiseValue(uint32_t id, uint32_t value)
    {
        FrBroadcastMsg(id, reinterpret_cast<const void*>(uintptr_t(value)), nullptr);
    }
    HFrame Child(int32_t id) const { return FrGetChildById(view, id); }
    // The live record of a child's creation and messages, kept by child id. It outlasts the
    // window, so tests that reuse an id clear the records first or expect the older entries too.
    std::vector<std::string>& Frame(int32_t id) { return Trade().frames["child " + std::to_string(id)]; }

    uint32_t town = 0;
    uint32_t connect = 0;
    // Set to 0 by a test that destroys the view itself, so that TearDown leaves it alone.
    HFrame view = 0;
};


// Party name tags: made with the game view for every other player's linked
// character (team 1 white, others cyan), none for the own character or an
// agent that is no player; 0x10000048 for a player builds the tags again, so
// a character no longer linked to its player loses its tag and a changed
// team word shows.
TEST_F(GmViewItemsTest, APlayersLinkChangeRebuildsThePartyNameTags)
{
    // Agent 40 is collected but has no player, and the own agent is collected with one, so both
    // reasons for having no tag are covered.
    g_tagAgents = {kOwn, 20, 30, 40};
    g_tagPlayer = {{kOwn, 1}, {20, 2}, {30, 3}};
    g_tagTeam = {{20, 1}, {30, 2}};
    g_tagRecords.clear();
    CreateView();
    const auto tag = [](uint32_t agent) { return int32_t(GMVIEW_CHILD_NAME_TAG + agent); };
    EXPECT_EQ(g_tagMask, 0x2000100u);
    EXPECT_NE(Child(tag(20)), 0u);
    EXPECT_NE(Child(tag(30)), 0u);
    EXPECT_EQ(Child(tag(kOwn)), 0u) << "the own character has no tag";
    EXPECT_EQ(Child(tag(40)), 0u) << "agent 40 is no player";
    EXPECT_EQ(g_tagRecords[tag(20)], (std::vector<uint32_t>{2, 1, 0xFFFFFFFF}));
    EXPECT_EQ(g_tagRecords[tag(30)], (std::vector<uint32_t>{3, 2, 0xFF00FFFF}));
    // Kept to show later that tag 20 is a new frame, not the old one updated.
    const HFrame before = Child(tag(20));

    // Player 3 now controls agent 31; player 2's team word changed.
    uint32_t words[8] = {};
    // The avatar table still answers player 3 for agent 30. The tag has to go because the player's
    // own link now says agent 31, and 31 gets none as it is not among the collected agents.
    ChCliMsg77(3, 31, words, u"Ole");
    g_tagTeam[20] = 4;
    // The broadcast names player 3, yet the tag of player 2 is made again as well and picks up
    // team word 4, which turns its colour from white to cyan.
    RaiseValue(0x10000048, 3);
    EXPECT_EQ(Child(tag(30)), 0u) << "agent 30 is no longer player 3's";
    ASSERT_NE(Child(tag(20)), 0u);
    EXPECT_NE(Child(tag(20)), before) << "made again";
    EXPECT_EQ(g_tagRecords[tag(20)], (std::vector<uint32_t>{2, 4, 0xFF00FFFF}));
    g_tagAgents.clear();
    g_tagPlayer.clear();
    g_tagTeam.clear();
}

// The redirect panel (0x1000012c, child 89): a party member reads text 1225
// and has no button; once the own character leads (0x1000011f) the text is
// 1224 and the button shows, and its click asks the party client to follow
// the redirect. A second broadcast replaces the panel.
TEST_F(GmViewItemsTest, TheRedirectPanelFollowsTheLeadershipAndItsButtonAsksToFollow)
{
    CreateView();
    PyCliContext* party = PyCliCtx();
    ASSERT_NE(party, nullptr);
    // The flag is set directly in the party client's live context. It has to be right before the
    // broadcast, which carries no data of its own.
    party->stateFlags &= ~PYCLI_FLAG_LEADER;
    FrBroadcastMsg(0x1000012c, nullptr, nullptr);
    const HFrame panel = Child(89);
    ASSERT_NE(panel, 0u);
    const HFrame button = FrGetChildById(panel, PT_REDIRECT_BUTTON);
    const HFrame text = FrGetChildById(panel, PT_REDIRECT_TEXT);
    ASSERT_NE(button, 0u);
    ASSERT_NE(text, 0u);
    const auto words = [](HFrame frame) {
        TArray<char16_t> got;
        FrSendMsg(frame, CTL_TEXT_MSG_GET_TEXT, 0, &got);
        std::vector<uint16_t> out(got.Data(), got.Data() + got.Count());
        got.Free();
        // Trailing zeros are dropped so that a terminator in the returned text does not upset the
        // comparison with the encoded id, whose length is taken from TextLength.
        while (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    };
    const auto encoded = [](uint32_t id) {
        const EncodedText t = TextEncodeId(id);
        return std::vector<uint16_t>(t, t + TextLength(t));
    };
    EXPECT_EQ(words(text), encoded(1225));
    EXPECT_EQ(FrIsShown(button), 0u) << "only the leader sees the button";
    EXPECT_NE(FrIsShown(panel), 0u);

    party->stateFlags |= PYCLI_FLAG_LEADER;
    // The open panel updates in place: the text and button handles taken before are still the ones
    // checked.
    FrBroadcastMsg(UI_MSG_PARTY_LEADER, nullptr, nullptr);
    EXPECT_EQ(words(text), encoded(1224));
    EXPECT_NE(FrIsShown(button), 0u);
    FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(TradeCount("PyCliFollowRedirect"), 1u);

    FrBroadcastMsg(0x1000012c, nullptr, nullptr);
    EXPECT_NE(Child(89), 0u);
    // Passes when the old handle is dead or when child 89 is another frame.
    EXPECT_FALSE(FrIsValid(panel) != 0 && Child(89) == panel) << "the old panel was replaced";
    party->stateFlags &= ~PYCLI_FLAG_LEADER;
}

// Items -------------------------------------------------------------------------------------

// An attached bag turns on the preference that shows its group: bags 0-4
// have 61, 62, 63, 64 and 79; the others (5, 7, 16) have none and change
// no preference.
TEST_F(GmViewItemsTest, AnAttachedBagTurnsOnItsGroupPreferenceUnlessItHasNone)
{
    CreateView();
    const struct {
        uint32_t bag;
        uint32_t pref;  // 0: none
    } cases[] = {{0, 61}, {1, 62}, {2, 63}, {3, 64}, {4, 79}, {5, 0}, {7, 0}, {16, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bag);
        // The preferences of all groups are cleared, and 83 with them, which no row expects to
        // change.
        for (const uint32_t pref : {61u, 62u, 63u, 64u, 79u, 83u})
            HudFake().prefFlags[pref] = 0;
        // The whole table is copied and compared, so a row also fails when a preference other than
        // its own changes. Bag 4 for instance must set 79 and nothing else, and bag 5 must leave
        // the table as it was.
        const auto before = HudFake().prefFlags;
        Raise(0x100000e0, {900u, c.bag, 77u});
        auto expected = before;
        if (c.pref != 0)
            expected[c.pref] = 1;
        EXPECT_EQ(HudFake().prefFlags, expected);
    }
}

TEST_F(GmViewItemsTest, ItemBroadcastsForgetTheIconAndTwoAlsoAnnounce)
{
    CreateView();
    // Here the item is the second word, so icon 5 is forgotten and not 900; the three broadcasts
    // below carry the item first.
    Raise(0x100000ee, {900u, 5u, 1u, 2u});
    Raise(0x100000f6, {6u});
    Raise(0x10000103, {7u});
    Raise(0x10000104, {8u});
    EXPECT_EQ(Trade().calls, (std::vector<std::string>{"UiIconForget 5", "UiIconForget 6", "UiIconForgetAndAnnounce 7",
                                                       "UiIconForgetAndAnnounce 8"}));
}

TEST_F(GmViewItemsTest, TheBookWindowIsMadeOnceAndGetsEachValue)
{
    CreateView();
    RaiseValue(0x100000f1, 11);
    RaiseValue(0x100000f1, 12);
    EXPECT_NE(Child(10), 0u);
    // One creation and two values: the second broadcast finds the window open and only passes its
    // value on.
    EXPECT_EQ(Frame(10), (std::vector<std::string>{"create ", "64 11", "64 12"}));
}

TEST_F(GmViewItemsTest, APickedItemOpensTheInventoryOnceUnlessItIsOfKindSixOrTwentyInAWorldOneMap)
{
    const uint32_t worldOne = FindMap([](const ConstMissionRecord& m) { return m.value1 == 1 && m.name != 0; });
    ASSERT_NE(worldOne, 0u);
    Trade().known = {5, 6};
    Trade().modelType[5] = 20;
    Trade().modelType[6] = 3;
    // {map, item, pref 48 before, inventory opened, pref 48 after}.
    struct Case {
        uint32_t map, item, pref, opened, after;
    };
    // Preference 48 works as a one-time permission: the second row opens the inventory and clears
    // it, so the state of the third row opens nothing. The first row keeps it, because an item of
    // kind 20 neither opens the window nor uses the permission up. The last shows that the map has
    // to be of world one.
    const Case cases[] = {
        {worldOne, 5, 1, 0, 1},
        {worldOne, 6, 1, 1, 0},
        {worldOne, 6, 0, 0, 0},
        {town, 6, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "map " << c.map << " item " << c.item << " pref " << c.pref);
        HudEnterMap(c.map, 1, 0, 0);
        HudFake().prefWindows.clear();   // no remembered window reopens
        CreateView();
        // Set after the view exists, so that only the broadcast below can change it.
        HudFake().prefFlags[48] = c.pref;
        Trade().frames.clear();
        Raise(0x100000f3, {c.item});
        EXPECT_EQ(Child(Row(17)) != 0 ? 1u : 0u, c.opened);
        if (c.opened != 0)
            EXPECT_EQ(Frame(Row(17)).back(), "66 0");
        EXPECT_EQ(HudFake().prefFlags[48], c.after);
        FrDestroy(view);
        view = 0;
    }
}

// Salvage and upgrades ------------------------------------------------------------------------

TEST_F(GmViewItemsTest, SalvageTable)
{
    const uint32_t item = 70, kit = 71;
    // {item value, model flags, kit modifier, what follows}.
    struct Case {
        uint32_t value, flags, modifier;
        const char* result;
    };
    // The checks can be read from the rows. An unusual item cancels unless guarded, by 0x10000 or
    // 0x4000000. Bit 23 asks question 98, for guarded items too: 0x4800000 is 0x4000000 plus
    // 0x800000. A kit of modifier 3 goes straight to request 115 unless 0x20000 marks the item,
    // which asks question 97.
    const Case cases[] = {
        {1512, 0, 0, "cancel"},          // unusual, unguarded
        {5, 0x100, 3, "cancel"},         // unusual by flag 0x100
        {1512, 0x10000, 0, "window"},    // unusual but guarded, bit 23 clear
        {5, 0, 3, "115"},                // kit of modifier 3
        {5, 0x20000, 3, "ask 97"},       // ... on a marked item
        {5, 0, 0, "115"},
        {5, 0x400000, 0, "window"},      // marked
        {5, 0x800000, 0, "ask 98"},      // bit 23
        {1512, 0x4800000, 0, "ask 98"},  // guarded, bit 23
    };
    CreateView();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " flags 0x" << std::hex << c.flags << " modifier "
                                        << std::dec << c.modifier);
        Trade().calls.clear();
        Trade().chat.clear();
        Trade().frames.clear();
        Trade().known = {item, kit};
        Trade().value[item] = c.value;
        Trade().modelFlags[item] = c.flags;
        Trade().modifier606[kit] = c.modifier;
        // Windows left by the previous row are removed, so a child found afterwards was made by
        // this row.
        for (int32_t id : {Row(40), 97, 98})
            if (Child(id) != 0)
                FrDestroy(Child(id));
        // Two broadcasts make one salvage: the first names the kit, the second the item and three
        // values. The window's create record "70 2 3 4 1 71" joins both, so the kit has to be
        // remembered in between.
        Raise(0x100000ff, {1u, kit});
        Raise(0x100000fa, {0u, item, 2u, 3u, 4u});
        const std::string r = c.result;
        if (r == "cancel") {
            // The cancel is a request of its own and comes with a chat line that tells the player.
            EXPECT_EQ(Trade().calls, std::vector<std::string>{"ItCliSendRequest113"});
            ASSERT_EQ(Trade().chat.size(), 1u);
            EXPECT_EQ(Trade().chat[0].first, 7u);
            EXPECT_EQ(HudTextDump({Trade().chat[0].second}).at(0), "id(2516)");
        } else if (r == "115") {
            EXPECT_EQ(Trade().calls, std::vector<std::string>{"ItCliSendRequest115"});
        } else if (r == "window") {
            EXPECT_TRUE(Trade().calls.empty());
            ASSERT_NE(Child(Row(40)), 0u);
            EXPECT_EQ(Frame(Row(40)).at(0), "create 70 2 3 4 1 " + std::to_string(kit));
        } else {
            const int32_t child = r == "ask 97" ? 97 : 98;
            EXPECT_TRUE(Trade().calls.empty());
            ASSERT_NE(Child(child), 0u);
            std::vector<uint16_t> words;
            const std::string& text = Frame(child).at(0);
            // Reads decimal words after a five-character prefix. Each word, the last included, has
            // to be followed by a space, or the position would wrap to 0.
            for (size_t at = 5, next; at < text.size(); at = next + 1) {
                next = text.find(' ', at);
                words.push_back(uint16_t(std::stoul(text.substr(at, next - at))));
            }
            EXPECT_EQ(HudTextDump({words}).at(0), std::string("id(") + (child == 97 ? "31618" : "44178") +
                                                      ", text10=id(8, str7=\"i70/0/0\"))");
        }
    }
    // The questions' answers.
    Trade().calls.clear();
    // Question 98 is still open from the last row of the table. Notification 11 is the consent,
    // and only then is request 114 sent.
    FrNotifyParent(Child(98), 11, 0, 0);
    EXPECT_EQ(Trade().calls, std::vector<std::string>{"ItCliSendRequest114"});
}

TEST_F(GmViewItemsTest, TheUpgradeChainSendsBothStepsWithTheRememberedValuesAndOpensTheWindow)
{
    // Part 72, used at the end, is deliberately not known.
    Trade().known = {70, 71};
    CreateView();
    Raise(0x1000019f, {0u, 4u, 70u, 71u});
    // The first broadcast gave 4, item 70 and part 71, and this one adds 9. The second request
    // takes 4 and 71 from the earlier one, and the window below is made from all four values as
    // "70 4 9 71", though its own broadcast has no data.
    Raise(0x10000105, {0u, 9u, 0u, 0u, 0u});
    EXPECT_EQ(Trade().calls, (std::vector<std::string>{"ItCliSendRequest121 900 70", "ItCliSendRequest120 4 71"}));
    FrBroadcastMsg(0x10000106, nullptr, nullptr);
    ASSERT_NE(Child(39), 0u);
    EXPECT_EQ(Frame(39).at(0), "create 70 4 9 71");
    FrBroadcastMsg(0x10000107, nullptr, nullptr);
    EXPECT_EQ(Child(39), 0u);
    // A part the item client does not know sends no second step.
    Trade().calls.clear();
    Raise(0x1000019f, {0u, 4u, 70u, 72u});
    Raise(0x10000105, {0u, 9u, 0u, 0u, 0u});
    // The first step does not depend on the part, so it still goes out.
    EXPECT_EQ(Trade().calls, std::vector<std::string>{"ItCliSendRequest121 900 70"});
}

// Equipping and moving ------------------------------------------------------------------------

TEST_F(GmViewItemsTest, EquipAsksThroughChildEightyForAFlaggedItem)
{
    CreateView();
    Raise(0x1000019b, {5u, 20u});
    EXPECT_EQ(Trade().calls, std::vector<std::string>{"GmItemEquip 5 20"});
    // Flag 0x100 turns the direct call into a question in child 80, which receives the agent in a
    // separate message so that the equipping can follow once it is answered.
    Trade().statusFlags[6] = 0x100;
    Raise(0x1000019b, {6u, 20u});
    EXPECT_EQ(Frame(80), (std::vector<std::string>{"create 6 3", "67 20"}));
    Raise(0x1000019b, {0u, 20u});
    Raise(0x1000019b, {7u, 0u});
    // The count is still the one from the first equip: neither the question nor the two incomplete
    // requests, one without item and one without agent, called GmItemEquip.
    EXPECT_EQ(Trade().calls.size(), 1u);
    EXPECT_TRUE(HudLogged("equip request without its item or agent"));
}

TEST_F(GmViewItemsTest, MoveTable)
{
    // {item flags, source bag, destination bag, slot, other item's flags, split, what follows}.
    struct Case {
        uint32_t flags, source, bag, slot, otherFlags, split;
        const char* result;
    };
    // Child 81 asks before a flagged item enters a storage bag, and child 82 before a flagged
    // stack is split. In the row from bag 9 to slot 1 the moved item is unflagged, but item 6
    // lying there is flagged and would go back to bag 9, so it asks as well.
    const Case cases[] = {
        {0, 1, 2, 255, 0, 0, "move"},
        {0x100, 1, 2, 255, 0, 0, "move"},      // flagged, ordinary bags
        {0x100, 1, 8, 255, 0, 0, "81"},        // into a storage bag
        {0x100, 1, 5, 255, 0, 0, "81"},
        {0x100, 1, 2, 255, 0, 1, "82"},        // a flagged split
        {0, 1, 2, 255, 0, 1, "prompt"},
        {0, 9, 2, 1, 0x100, 0, "81"},          // a flagged item comes out to a special bag's item
        {0, 1, 2, 1, 0x100, 0, "move"},        // ... not from a special bag
        {0, 1, 16, 255, 0, 0, "move"},
    };
    CreateView();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " " << c.source << " -> " << c.bag << ":" << c.slot
                                        << " other " << c.otherFlags << " split " << c.split);
        Trade().calls.clear();
        Trade().frames.clear();
        for (int32_t id : {81, 82, 106})
            if (Child(id) != 0)
                FrDestroy(Child(id));
        // Item 5 is the one moved and item 6 the one it may meet. Assigning the whole table also
        // removes what the previous row set.
        Trade().statusFlags = {{5, c.flags}, {6, c.otherFlags}};
        Trade().bagOf[5] = c.source;
        Trade().quantity[5] = 4;
        // Three slots with item 6 in the middle one, so slot 1 meets it. Slot 255 lies beyond the
        // bag yet is accepted, unlike the slot 3 tried at the end.
        Trade().bags[c.bag] = {0, 6, 0};
        Raise(0x1000019c, {5u, c.bag, c.slot, c.split});
        const std::string r = c.result;
        if (r == "move") {
            // The 4 is the item's whole quantity, since nothing is split here.
            EXPECT_EQ(Trade().calls, std::vector<std::string>{"GmItemMove 5 4 " + std::to_string(c.bag) + " " +
                                                              std::to_string(c.slot)});
        } else if (r == "prompt") {
            EXPECT_TRUE(Trade().calls.empty());
            ASSERT_NE(Child(106), 0u);
            uint32_t where[2] = {};
            // The prompt has to keep the destination until the player has chosen an amount, so bag
            // and slot are read back from it.
            FrSendMsg(Child(106), GM_ITEM_SPLIT_MSG_GET_WORDS, 0, where);
            EXPECT_EQ(where[0], c.bag);
            EXPECT_EQ(where[1], c.slot);
        } else {
            const int32_t child = r == "81" ? 81 : 82;
            EXPECT_TRUE(Trade().calls.empty());
            EXPECT_EQ(Frame(child), (std::vector<std::string>{
                                        "create 5 " + std::string(child == 81 ? "4" : "5"),
                                        "68 " + std::to_string(c.bag) + " " + std::to_string(c.slot)}));
        }
    }
    // A slot beyond the bag's slots is refused.
    Trade().calls.clear();
    // Slots count from 0, so in a bag of three slots 3 is the first one out of range.
    Raise(0x1000019c, {5u, 2u, 3u, 0u});
    EXPECT_TRUE(Trade().calls.empty());
    EXPECT_TRUE(HudLogged("which has 3 slots"));
}

// Trades ----------------------------------------------------------------------------------------

TEST_F(GmViewItemsTest, ATradeRequestToTheOpenTradesPartnerOnlyBringsItForward)
{
    CreateView();
    // A first word of 1 is a trade the other player asked for: it opens at the prompt and plays a
    // sound. The second word is an agent, which the view turns into player 2.
    Raise(0x1000015e, {1u, 20u});
    const HFrame trade = Child(70);
    ASSERT_NE(trade, 0u);
    EXPECT_EQ(DlgTradeGetState(trade), GM_TRADE_STATE_PROMPT);
    EXPECT_EQ(Trade().calls, (std::vector<std::string>{"FriendAddRecentName Mia Mia 4", ItemsSound(134899)}));
    Trade().calls.clear();
    Raise(0x1000019e, {20u});
    EXPECT_EQ(Child(70), trade);
    EXPECT_EQ(DlgTradeGetState(trade), GM_TRADE_STATE_COMPOSING) << "message 64 pressed its view button";
    EXPECT_TRUE(Trade().calls.empty());
    // Another partner: the open trade is ended first.
    Raise(0x1000019e, {30u});
    // The window closes at once here, without waiting for the cancel to be answered, and the new
    // request follows the cancel in the same step.
    EXPECT_EQ(Child(70), 0u);
    EXPECT_EQ(Trade().calls, (std::vector<std::string>{"TrdCliCancel", "CharCliSendRequest66 30"}));
    // An agent without avatar is refused.
    Trade().calls.clear();
    Raise(0x1000019e, {44u});
    EXPECT_TRUE(Trade().calls.empty());
    EXPECT_TRUE(HudLogged("which has no avatar"));
}

TEST_F(GmViewItemsTest, AnOutgoingTradeOpensWithTheInventoryAndHidesTheTradeButton)
{
    CreateView();
    // A first word of 0 is a trade the own player started: it composes at once, brings the
    // inventory along and plays no sound.
    Raise(0x1000015e, {0u, 30u});
    ASSERT_NE(Child(70), 0u);
    EXPECT_EQ(DlgTradeGetState(Child(70)), GM_TRADE_STATE_COMPOSING);
    EXPECT_NE(Child(Row(17)), 0u) << "the inventory";
    EXPECT_EQ(GmViewIsReasonClear(111, GMVIEW_HIDE_VIEW), 0u) << "the trade button hidden";
    EXPECT_EQ(Trade().calls, std::vector<std::string>{"FriendAddRecentName Ole Ole 4"});
    uint32_t partner = 0;
    FrSendMsg(Child(70), GM_TRADE_MSG_PARTNER, 0, &partner);
    EXPECT_EQ(partner, 3u);
    // A second start while the window exists is ignored.
    Raise(0x1000015e, {1u, 20u});
    // The partner is read again to show that the open trade with player 3 was not replaced by the
    // one with player 2.
    FrSendMsg(Child(70), GM_TRADE_MSG_PARTNER, 0, &partner);
    EXPECT_EQ(partner, 3u);
    EXPECT_TRUE(HudLogged("while the trade window is open"));
    // An agent that is no player opens nothing.
    FrDestroy(Child(70));
    Raise(0x1000015e, {0u, 44u});
    EXPECT_EQ(Child(70), 0u);
}

// Windows ---------------------------------------------------------------------------------------

TEST_F(GmViewItemsTest, VendorsOpenBigOrNormalByKindAndKindSixUsesTheSecondNpcWindow)
{
    // The saved position is stored before the view is made, and its anchor is worked out with the
    // same conversion for comparison.
    HudFake().prefWindows[91] = PrefWindowRecord{0x2 | 0x10, 30, 40, 130, 140};
    FrAnchorRecord saved{};
    PrefWindowToAnchor(&HudFake().prefWindows[91], &saved);
    CreateView();
    // {kind, child, user value, placed from slot 91}.
    struct Case {
        uint32_t kind;
        int32_t child;
        uint32_t big;
        bool slot;
    };
    // Kinds 8 and 9 make the big window, with user value 1, which does not take the position saved
    // in slot 91. The other kinds use it.
    const Case cases[] = {{8, 71, 1, false}, {9, 71, 1, false}, {1, 71, 0, true}, {5, 71, 0, true}, {7, 71, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        Trade().frames.clear();
        Raise(0x100000b2, {c.kind, 20u, 0u, 1u});
        const HFrame window = Child(c.child);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(FrGetUserValue(window), c.big);
        FrAnchorRecord anchor{};
        FrGetAnchorRecord(window, &anchor);
        const bool same = anchor.flags == saved.flags && anchor.x1 == saved.x1 && anchor.y1 == saved.y1;
        EXPECT_EQ(same, c.slot);
        // The creation shows up in each row although child 71 was open from the row before: with a
        // last word of 1 the window is made anew. The record further down has 0 there and goes to
        // the open window.
        EXPECT_EQ(Frame(c.child), (std::vector<std::string>{"create ", "64 " + std::to_string(c.kind)}));
        EXPECT_EQ(GmViewGetState().lastNpcAgent, 20u);
    }
    // A later record for the open window goes to it directly.
    Trade().frames.clear();
    Raise(0x100000b2, {7u, 20u, 0u, 0u});
    EXPECT_EQ(Frame(71), std::vector<std::string>{"64 7"});
    // An NPC's text opens "NPCInteract" (row 25); kind 6 opens the second NPC
    // window (row 55) after closing the NPC windows.
    const uint16_t text[] = {0x108, 0};
    const struct {
        uint32_t one, agent;
        const uint16_t* text;
    } npc{1, 21, text};
    FrBroadcastMsg(0x100000a3, &npc, nullptr);
    EXPECT_NE(Child(Row(25)), 0u);
    EXPECT_EQ(GmViewGetState().lastNpcAgent, 21u);
    // Message 118's request bit {agent, bit, set}: its agent (not the bit)
    // is the dialogue's agent.
    FrUiBroadcast<UI_MSG_REQUEST_BIT>({22, 5, 1});
    EXPECT_EQ(GmViewGetState().lastNpcAgent, 22u);
    // Puts agent 21 back, so the next broadcast starts from an open NPC dialogue.
    FrBroadcastMsg(0x100000a3, &npc, nullptr);
    EXPECT_EQ(GmViewGetState().lastNpcAgent, 21u);
    Raise(0x100000b2, {6u, 20u, 0u, 1u});
    EXPECT_NE(Child(Row(55)), 0u);
    EXPECT_EQ(Child(Row(25)), 0u) << "the NPC windows were closed";
    EXPECT_NE(Child(71), 0u) << "the vendor window is no NPC window";
    // A text without words closes "NPCInteract".
    FrBroadcastMsg(0x100000a3, &npc, nullptr);
    const uint16_t empty[] = {0};
    const struct {
        uint32_t one, agent;
        const uint16_t* text;
    } none{1, 21, empty};
    FrBroadcastMsg(0x100000a3, &none, nullptr);
    EXPECT_EQ(Child(Row(25)), 0u);
}

TEST_F(GmViewItemsTest, TheHeroCommanderOpensOnceAndTheToggleCloses)
{
    // Hero 500 sits in slot 2, and the slot picks the window, row 2. Hero 501 has no slot and
    // therefore no window to open or close.
    Trade().heroSlot[500] = 2;
    CreateView();
    RaiseValue(0x10000196, 500);
    RaiseValue(0x10000196, 500);
    EXPECT_EQ(Frame(Row(2)), (std::vector<std::string>{"create ", "64 500", "64 500"}));
    // The toggle closes the open window, and the same broadcast opens it again below. 0x10000195
    // can only close.
    Raise(0x10000197, {500u});
    EXPECT_EQ(Child(Row(2)), 0u);
    Raise(0x10000197, {500u});
    EXPECT_NE(Child(Row(2)), 0u);
    RaiseValue(0x10000195, 500);
    EXPECT_EQ(Child(Row(2)), 0u);
    Raise(0x10000197, {501u});
    RaiseValue(0x10000195, 501);
    EXPECT_TRUE(HudLogged("hero 501 has no commander window"));
}

TEST_F(GmViewItemsTest, ThePetToggleClosesTheWindowShowingThePetElseOpensItsOwners)
{
    Trade().heroSlot[500] = 2;
    // Pet 600 belongs to the own character and pet 601 to hero 500, so the two open in different
    // windows, rows 30 and 33.
    Trade().petOwner[600] = kOwn;
    Trade().petOwner[601] = 500;
    CreateView();
    Raise(0x100001ad, {600u});
    ASSERT_NE(Child(Row(30)), 0u);
    EXPECT_EQ(Frame(Row(30)).at(0), "create 600");
    Raise(0x100001ad, {601u});
    ASSERT_NE(Child(Row(33)), 0u) << "hero slot 2's pet window";
    // Toggling a pet closes only the window that shows it; the hero's pet window stays open.
    Raise(0x100001ad, {600u});
    EXPECT_EQ(Child(Row(30)), 0u);
    EXPECT_NE(Child(Row(33)), 0u);
    Raise(0x100001a8, {601u});
    EXPECT_EQ(Child(Row(33)), 0u);
}

TEST_F(GmViewItemsTest, TemplateWindowsFollowTheirKinds)
{
    CreateView();
    Raise(0x100001b7, {0u, 1u});
    EXPECT_NE(Child(Row(47)), 0u);
    uint32_t open = 0;
    // A question rather than an order: the answer is written through the third argument.
    FrBroadcastMsg(0x100001b3, reinterpret_cast<const void*>(uintptr_t(1)), &open);
    EXPECT_EQ(open, 1u);
    FrBroadcastMsg(0x100001b2, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(Child(Row(47)), 0u);
    // Closing a window that is not open is reported in the log and changes nothing.
    FrBroadcastMsg(0x100001b2, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    EXPECT_TRUE(HudLogged("template window 1 is not open"));
    // This broadcast takes no kind 2, so it opens nothing and is logged.
    Raise(0x100001b7, {0u, 2u});
    EXPECT_TRUE(HudLogged("of kind 2"));
    // Load: kind 0 -> 3, kind 1 -> 2; save: kind 0 -> 6, kind 1 -> 5; manage: 4.
    Raise(0x100001b4, {0u, kOwn});
    Raise(0x100001b4, {1u, kOwn});
    Raise(0x100001b6, {0u, kOwn});
    Raise(0x100001b6, {1u, kOwn});
    Raise(0x100001b5, {2u});
    // Template window n is row 46 + n, so windows 2 to 6 are rows 48 to 52, just as window 1 was
    // row 47 above.
    for (uint32_t n : {2u, 3u, 4u, 5u, 6u})
        EXPECT_NE(Child(Row(46 + n)), 0u) << "template " << n;
    Raise(0x100001b5, {2u});
    EXPECT_TRUE(HudLogged("the template manager is open already"));
}

TEST_F(GmViewItemsTest, ValueWindowsOpenToggleAndReplace)
{
    CreateView();
    FrBroadcastMsg(0x10000168, nullptr, nullptr);
    EXPECT_NE(Child(Row(9)), 0u);
    // The same broadcast without a value toggles the window, so the second one closes it.
    FrBroadcastMsg(0x10000168, nullptr, nullptr);
    EXPECT_EQ(Child(Row(9)), 0u);
    RaiseValue(0x10000185, 77);
    // The records were not cleared, so the first creation is the one from the toggle. The second
    // belongs to 0x10000185, which opens the closed window and hands it the value.
    EXPECT_EQ(Frame(Row(9)), (std::vector<std::string>{"create ", "create ", "64 77"}));
    FrBroadcastMsg(0x100001a6, nullptr, nullptr);
    EXPECT_NE(Child(Row(29)), 0u);
    // Closes the window at row 29 that the broadcast before opened.
    Raise(0x10000127, {1u});
    EXPECT_EQ(Child(Row(29)), 0u);
    FrBroadcastMsg(0x10000194, nullptr, nullptr);
    EXPECT_NE(Child(Row(16)), 0u);
}

TEST_F(GmViewItemsTest, TheScoreSummaryIsMadeWithTheFirstRecordAndFedTheNext)
{
    CreateView();
    Raise(0x10000156, {5u});
    Raise(0x10000156, {6u});
    ASSERT_NE(Child(99), 0u);
    // The first value arrives in the create record and not as a message; only the second record
    // comes as message 64, and no second window is made.
    EXPECT_EQ(Frame(99).at(0), "create 5");
    EXPECT_EQ(Frame(99).at(1), "64 6");
}

TEST_F(GmViewItemsTest, PartyWindows)
{
    CreateView();
    FrBroadcastMsg(0x100001a1, reinterpret_cast<const void*>(uintptr_t(4)), nullptr);
    EXPECT_EQ(Child(Row(27)), 0u) << "party flag 7 is clear";
    // A hero of the own player joins; one who leaves closes its window.
    const PyCliHero hero{500, 1, 0, 0, 0, 0};
    const PyCliUiEntry entry{0, &hero};
    FrBroadcastMsg(0x1000011b, &entry, nullptr);
    // The slot is given before the commander is opened, because without one hero 500 would have no
    // window.
    Trade().heroSlot[500] = 1;
    RaiseValue(0x10000196, 500);
    ASSERT_NE(Child(Row(1)), 0u);
    Raise(0x1000011c, {0u, 500u, 1u, 1u});
    EXPECT_EQ(Child(Row(1)), 0u);
    // One list covers both events: joining refreshes the skill list and adds the commander,
    // leaving removes it and closes the window checked above.
    EXPECT_EQ(Trade().calls, (std::vector<std::string>{"GmCtlSkListContextRefreshParty 500", "GmHeroCommanderAdd 500",
                                                       "GmHeroCommanderRemove 500"}));
    // A player joins: another player with an agent goes to the recent names.
    Trade().calls.clear();
    const PyCliPlayer mia{2, 0, 0};
    const PyCliUiEntry joined{0, &mia};
    FrBroadcastMsg(0x10000120, &joined, nullptr);
    const PyCliPlayer own{1, 0, 0};
    const PyCliUiEntry self{0, &own};
    FrBroadcastMsg(0x10000120, &self, nullptr);
    // Only player 2 is added, as the own player is skipped. The last number is 3 for joining a
    // party, where a trade passes 4.
    EXPECT_EQ(Trade().calls, std::vector<std::string>{"FriendAddRecentName Mia Mia 3"});
}

} // namespace
