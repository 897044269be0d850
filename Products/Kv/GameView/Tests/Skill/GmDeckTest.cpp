// The deck builder over the real frame framework, front-end controls and
// game-state modules, with recording fakes of the skill list and image
// controls and of the requests: the profession list, the offered skills
// (checked against the skill table's records and the sealed-deck draw), the
// summary's texts, the title, the agent broadcasts and the remembered
// selections.
#include "Products/Kv/GameView/GmDeck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmSkBar.h"
#include "Products/Kv/GameView/GmSkDialogs.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Skill/SkillFakes.h"
#include "Products/Kv/GameView/Tests/Skill/SkillKit.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstSealedDeck.h"
#include "TestSupport/KvTest.h"

namespace deck_test {

// Two different agents are needed because the window remembers its selection per agent: the own
// character is agent 40 and the hero is agent 41.
constexpr uint32_t kPlayer = 1;
constexpr uint32_t kAgent = 40;
constexpr uint32_t kHeroAgent = 41;
constexpr uint32_t kHero = 3;

bool IsElite(const ConstSkillRecord& r) { return (r.flags & CONST_SKILL_FLAG_ELITE) != 0; }

// Records the deck builder's agent broadcasts.
std::vector<uint32_t> g_shown;
// Keeps the agent ids in the order they are broadcast. The argument is a pointer to the id, so the
// null test drops only a missing record; a broadcast of agent 0, which closing the window raises,
// is still recorded. Other messages go on to the base procedure.
uint32_t Listener(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_DECK_MSG_AGENT_SHOWN && arg != 0) {
        g_shown.push_back(*reinterpret_cast<const uint32_t*>(arg));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// Each test opens the window through Open and reads it back through the helpers below, which ask
// the controls themselves instead of keeping copies. The listener hangs under the same parent as
// the window and hears the broadcasts independently of it.
class GmDeckTest : public HudKitTest {
protected:
    // The kit comes up first because the later steps use its parent frame and map helpers. The
    // fakes and the global record are reset here since they outlive a single test.
    void SetUp() override
    {
        HudKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        SkillFakesReset();
        g_shown.clear();
        // The function-local static creates the context once per process, however many tests run.
        // The assignment after it puts the content back to defaults for each test, so no state
        // leaks from one to the next.
        static const bool made = (GmContextCreate(), true);
        (void)made;
        *GmContextGet() = GmContext{};
        // The last argument is the instance type, 0 being outside an instance. The own character
        // gets primary profession 3, which is why 3 is missing from the profession lists expected
        // below.
        HudEnterMap(1, kPlayer, 0);
        HudSetOwnCharacter(kPlayer, kAgent, 0, 3);
        // Created and registered before a test opens the window, so the broadcast raised while
        // opening is caught too.
        listener = FrCreate(parent, 0, 70, Listener, 0, nullptr);
        FrRegisterMsg(listener, GM_DECK_MSG_AGENT_SHOWN);
    }
    void TearDown() override
    {
        // A test may have destroyed its window already, so the handle is checked before it is
        // used. The window has to go before the kit that owns its parent.
        if (window != 0 && FrIsValid(window) != 0) FrDestroy(window);
        HudKitTest::TearDown();
    }
    // Opens the window for an agent. With the default 0 the window falls back to the own
    // character, as the broadcast of kAgent in the title test shows. The window receives the
    // address of the parameter, which is valid only until this method returns.
    HFrame Open(uint32_t agent = 0)
    {
        window = FrCreate(parent, 0x20, 90, DeckBuilderWindowProc, reinterpret_cast<uintptr_t>(&agent), nullptr);
        const float at[2] = {10, 10}, size[2] = {500, 600};
        FrSetPos(window, at, size);
        Step();
        return window;
    }
    HFrame Skills() const { return FrGetChildById(window, GM_DECK_CHILD_SKILLS); }
    HFrame List() const { return FrGetChildById(Skills(), GM_DECK_SKILLS_LIST); }
    // The summary is the content of a view control, not a direct child of the skills frame, so the
    // view has to be asked for it. The result stays 0 if the view gives no answer.
    HFrame Summary() const
    {
        HFrame content = 0;
        FrSendMsg(FrGetChildById(Skills(), GM_DECK_SKILLS_VIEW), CTL_VIEW_MSG_GET_CONTENT, 0, &content);
        return content;
    }
    // Returns the skill ids in the order the fake list holds them, so comparisons with it check
    // the order as well as the set.
    std::vector<uint32_t> Listed() const
    {
        std::vector<uint32_t> skills;
        for (const auto& e : SkillList(List()).entries) skills.push_back(e.first);
        return skills;
    }
    // Reads the drop list item by item, in display order. The values are professions, with 0 for
    // no secondary, and a value's place in the result is the item index the list uses in its
    // notifications.
    std::vector<uint32_t> ProfessionValues() const
    {
        const HFrame list = FrGetChildById(window, GM_DECK_CHILD_PROFESSIONS);
        uint32_t count = 0;
        FrSendMsg(list, CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), nullptr);
        std::vector<uint32_t> values;
        for (uint32_t i = 0; i < count; ++i) {
            // One record serves as question and answer: it goes in with the item index and comes
            // back with the item's value filled in.
            CtlDropListValue v{int32_t(i), 0};
            FrSendMsg(list, CTL_DROP_LIST_MSG_GET_VALUE, reinterpret_cast<uintptr_t>(&v), &v);
            values.push_back(v.value);
        }
        return values;
    }
    // Narrows the title to plain characters for comparison. Anything from 0x80 up becomes '?', and
    // a missing title gives an empty string.
    std::string Title() const
    {
        // The kit decodes texts at once to "T<id>{params}".
        std::string out;
        for (const char16_t* t = FrGetTitle(window); t != nullptr && *t != 0; ++t) out += char(*t < 0x80 ? *t : '?');
        return out;
    }

    // The window opened last, or 0 before the first Open. It can hold a dead handle after a test
    // destroys the window itself.
    HFrame window = 0;
    HFrame listener = 0;
};

TEST_F(GmDeckTest, ProfessionValuesFollowPrimarySecondaryAndUnlockedBits)
{
    struct Case {
        const char* what;
        uint32_t p, s, unlocked;
        bool hero;
        std::vector<uint32_t> values;
    };
    // The unlocked mask has one bit per profession number. In the third case bits 2, 3 and 9 are
    // set: 3 is the primary and drops out, and the current secondary 7 joins although its bit is
    // clear, which gives {2, 7, 9}. Heroes get the full range with a mask of 0. The value 0 is
    // offered only while there is no secondary, and a secondary equal to the primary counts as
    // none.
    const std::vector<Case> cases = {
        {"hero without secondary: none and every profession but the primary", 3, 0, 0, true, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10}},
        {"hero with secondary 5", 3, 5, 0, true, {1, 2, 4, 5, 6, 7, 8, 9, 10}},
        {"player: unlocked ones plus the current secondary", 3, 7, (1u << 2) | (1u << 3) | (1u << 9), false, {2, 7, 9}},
        {"player without secondary", 3, 0, (1u << 1) | (1u << 3), false, {0, 1}},
        {"player with only the primary unlocked", 3, 0, 1u << 3, false, {0}},
        {"bad data: secondary equal to the primary is left out", 4, 4, (1u << 4) | (1u << 6), false, {0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GmDeckProfessionValues(c.p, c.s, c.unlocked, c.hero), c.values);
    }
    // The inconsistent pair 4 and 4 is also reported in the log, not only dropped from the list.
    EXPECT_TRUE(HudLogged("primary and secondary profession are both 4"));
}

TEST_F(GmDeckTest, PlayersProfessionListIsEnabledOnlyOutsideInstancesWithAChoice)
{
    // Bits 1, 3 and 6 are set. The primary 3 is taken out and 0 is put in front for the missing
    // secondary, leaving three items to choose from.
    SkillUnlockedProfessions() = (1u << 1) | (1u << 3) | (1u << 6);
    Open();
    EXPECT_EQ(ProfessionValues(), (std::vector<uint32_t>{0, 1, 6}));
    EXPECT_EQ(FrIsEnabled(FrGetChildById(window, GM_DECK_CHILD_PROFESSIONS)), 1u);
    // Starts at -1 so that an unanswered message cannot pass for item 0.
    int32_t chosen = -1;
    FrSendMsg(FrGetChildById(window, GM_DECK_CHILD_PROFESSIONS), CTL_DROP_LIST_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&chosen), nullptr);
    EXPECT_EQ(chosen, 0);   // the secondary (none) is chosen
    // Open overwrites the stored handle, and TearDown knows only the last one, so the old window
    // is destroyed before the next is opened.
    FrDestroy(window);
    Step();
    // In an instance (type 1) the list is disabled.
    HudEnterMap(1, kPlayer, 1);
    Open();
    EXPECT_EQ(FrIsEnabled(FrGetChildById(window, GM_DECK_CHILD_PROFESSIONS)), 0u);
    FrDestroy(window);
    Step();
    // A single item is disabled too.
    HudEnterMap(1, kPlayer, 0);
    // With only the primary's bit set, the entry for no secondary is all that remains, so there is
    // nothing to choose even outside an instance.
    SkillUnlockedProfessions() = 1u << 3;
    Open();
    EXPECT_EQ(ProfessionValues(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(FrIsEnabled(FrGetChildById(window, GM_DECK_CHILD_PROFESSIONS)), 0u);
}

TEST_F(GmDeckTest, ChoosingAProfessionSendsItForTheShownAgent)
{
    SkillUnlockedProfessions() = (1u << 1) | (1u << 3) | (1u << 6);
    Open();
    const HFrame list = FrGetChildById(window, GM_DECK_CHILD_PROFESSIONS);
    // The notification carries an item index, not a profession. The window has to turn index 2
    // into 6 through the list {0, 1, 6}.
    FrNotifyParent(list, CTL_DROP_LIST_CHANGED, 2, 0);   // the player picks item 2 (profession 6)
    Step();
    // The window was opened without an agent, so kAgent in the request shows that it filled in the
    // own character's agent by itself.
    EXPECT_EQ(SkillRequests(), (std::vector<std::vector<uint32_t>>{{58, kAgent, 6}}));
}

TEST_F(GmDeckTest, TitleAndAgentBroadcasts)
{
    Open();
    // The roster shows the own character: the title names it.
    EXPECT_EQ(FrGetChildById(window, GM_DECK_CHILD_ROSTER) != 0, true);
    const std::string title = Title();
    // String 51772 with parameter 10 the title 35886 and 11 the name "Own".
    const std::vector<uint16_t> inner = HudWords(TextEncodeId(35886));
    char head[64];
    std::snprintf(head, sizeof head, "T51772{010a %04x", inner.at(0));
    EXPECT_EQ(title.rfind(head, 0), 0u) << title;
    // These are the character codes of "Own" in hex, as the kit prints literal text inside a
    // parameter.
    EXPECT_NE(title.find("004f 0077 006e"), std::string::npos) << title;
    EXPECT_EQ(g_shown, (std::vector<uint32_t>{kAgent}));
    // The broadcast passes the address of this variable and the window writes the agent it shows.
    // Without an answer it would stay 0 and the check would fail.
    uint32_t answered = 0;
    FrUiBroadcast<GM_DECK_MSG_QUERY_AGENT>(&answered);
    EXPECT_EQ(answered, kAgent);
    // A title change carries the title's number itself, not a record: the
    // summary refreshes without reading through it (message 65's title).
    FrUiBroadcast<UI_MSG_TITLE>(35886);
    Step();
    EXPECT_EQ(Title().rfind(head, 0), 0u);
    FrDestroy(window);
    Step();
    // Closing announces agent 0, so others can tell that no agent is shown any more. The query and
    // the title change in between added no broadcast.
    EXPECT_EQ(g_shown, (std::vector<uint32_t>{kAgent, 0}));
}

TEST_F(GmDeckTest, SummaryViewShowsOnlyTheEightLinesInGrey)
{
    // The flag is set before Open because the window picks its starting view from it.
    HudFake().prefFlags[GM_DECK_PREF_LIST_VIEW] = 0;
    // A skill with a name is required, since the expected text below is built from the name's
    // string id.
    const auto skills = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 3 && r.name != 0; }, 1);
    HudSetSkillBar(kAgent, {skills[0], 0, 0, 0, 0, 0, 0, 0});
    Open();
    EXPECT_EQ(FrIsShown(FrGetChildById(Skills(), GM_DECK_SKILLS_VIEW)), 1u);
    for (const int32_t id : {GM_DECK_SKILLS_BAR, GM_DECK_SKILLS_LIST})
        EXPECT_EQ(FrIsShown(FrGetChildById(Skills(), id)), 0u) << id;
    const HFrame summary = Summary();
    ASSERT_NE(summary, HFrame(0));
    const std::string empty = SkillTextOf(FrGetChildById(summary, GM_DECK_SUMMARY_TEXT0 + 1), true);
    EXPECT_EQ(empty, "id(8, str7=\"<c=#B0B0B0>\") + id(58888) + id(8, str7=\"</c>\")");
    // Only the beginning of the line is compared: the grey colour, the line string 58889 and the
    // skill's name as its first parameter. What follows the name is left open.
    const std::string line = SkillTextOf(FrGetChildById(summary, GM_DECK_SUMMARY_TEXT0), true);
    const std::string name = "id(8, str7=\"<c=@Label>\") + id(" + std::to_string(ConstGetSkill(skills[0])->name) +
                             ") + id(8, str7=\"</c>\")";
    EXPECT_EQ(line.rfind("id(8, str7=\"<c=#B0B0B0>\") + id(58889, text10=" + name, 0), 0u) << line;
    // List view: the bar and the list show, the summary hides.
    HudFake().prefFlags[GM_DECK_PREF_LIST_VIEW] = 1;
    // The flag was written straight into the fake, so the change message is broadcast by hand to
    // make the open window switch. The record holds the flag and its new value.
    const uint32_t change[2] = {GM_DECK_PREF_LIST_VIEW, 1};
    FrBroadcastMsg(0x1000013D, change, nullptr);
    Step();
    EXPECT_EQ(FrIsShown(FrGetChildById(Skills(), GM_DECK_SKILLS_VIEW)), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(Skills(), GM_DECK_SKILLS_BAR)), 1u);
}

TEST_F(GmDeckTest, ClassFiveMapsReadTheirOwnEmptySlotText)
{
    // The table size stands for "not found". The search begins at 1 and stops at the first record
    // whose value0 is 5; the assertion after it keeps an index past the table from being entered
    // as a map.
    uint32_t map = CONST_MISSION_COUNT;
    for (uint32_t m = 1; m < CONST_MISSION_COUNT && map == CONST_MISSION_COUNT; ++m)
        if (ConstGetMission(m)->value0 == 5) map = m;
    ASSERT_LT(map, CONST_MISSION_COUNT);
    HudEnterMap(map, kPlayer, 0);
    HudFake().prefFlags[GM_DECK_PREF_LIST_VIEW] = 0;
    Open();
    EXPECT_EQ(SkillTextOf(FrGetChildById(Summary(), GM_DECK_SUMMARY_TEXT0 + 3), true),
              "id(8, str7=\"<c=#B0B0B0>\") + id(78940) + id(8, str7=\"</c>\")");
    EXPECT_EQ(Title(), "T78942{}");   // the roster is hidden on these maps
    EXPECT_EQ(FrIsShown(FrGetChildById(window, GM_DECK_CHILD_ROSTER)), 0u);
}

TEST_F(GmDeckTest, SealedDeckFilterKeepsNonEliteSecondarySkillsOnly)
{
    const uint32_t p = 3, s = 5;
    // The skills are looked up in the table by their properties, so the test depends on no fixed
    // skill ids. The primary sample is elite on purpose: the elite rule applies to the secondary
    // profession only.
    const auto secondaryPlain = SkillsWhere([&](const ConstSkillRecord& r) { return r.profession == s && !IsElite(r); }, 1);
    const auto secondaryElite = SkillsWhere([&](const ConstSkillRecord& r) { return r.profession == s && IsElite(r); }, 1);
    const auto other = SkillsWhere([&](const ConstSkillRecord& r) { return r.profession == 7; }, 1);
    const auto primary = SkillsWhere([&](const ConstSkillRecord& r) { return r.profession == p && IsElite(r); }, 1);
    const auto common = SkillsWhere([&](const ConstSkillRecord& r) { return r.profession == 0; }, 1);
    struct Case {
        uint32_t skill, showAll, size;
        bool kept;
    };
    // Without show-all, professions 0 and 3 pass, 5 passes unless elite, and 7 is dropped.
    // Show-all lifts this for decks of up to 1000 skills. At 1001 the flag has no effect, so the
    // elite secondary skill and the one of profession 7 are dropped again.
    for (const Case& c : {Case{secondaryPlain[0], 0, 20, true}, Case{secondaryElite[0], 0, 20, false},
                          Case{other[0], 0, 20, false}, Case{primary[0], 0, 20, true}, Case{common[0], 0, 20, true},
                          Case{other[0], 1, 20, true}, Case{secondaryElite[0], 1, 1000, true},
                          Case{secondaryElite[0], 1, 1001, false}, Case{other[0], 1, 1001, false}})
        EXPECT_EQ(GmDeckSealedKeeps(c.skill, p, s, c.showAll, c.size), c.kept)
            << "skill " << c.skill << " show-all " << c.showAll << " deck " << c.size;
}

TEST_F(GmDeckTest, ASealedSeedListsTheFilteredDeck)
{
    // The secondary has to be set to 5 before the list is filled, because the filter depends on
    // both professions.
    ChCliProfessionSet(kAgent, 3, 5, 0);
    Open();
    // Message 211 {agent, seed}, as the character client raises it: the seed's record.
    ChCliMsg211(kAgent, 12345);
    Step();
    // Builds the same deck from the same seed and size as the reference. The build is repeatable,
    // so the window's list can be compared entry by entry and in order.
    TArray<uint32_t> deck;
    ConstSealedDeckBuild(&deck, 12345, 20, CONST_SEALED_ALL, false);
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < deck.Count(); ++i) {
        const ConstSkillRecord* r = ConstGetSkill(deck[i]);
        if (deck[i] == 0) continue;
        // The same rule as the filter without show-all, written out here so that the expected list
        // does not come from the function under test.
        if (r->profession == 0 || r->profession == 3 || (r->profession == 5 && !IsElite(*r))) expected.push_back(deck[i]);
    }
    // Without this, two empty lists would compare equal and the test would prove nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Listed(), expected);
    // Every switch on with the show-all flag: the whole deck of 20.
    FrUiBroadcast<GM_DECK_MSG_SEALED_ALL>({12345, 20, 1, 1, 1, 1, 1, 1});
    Step();
    // With show-all on, only the empty entries are left out. Elite skills of the secondary and
    // skills of other professions now appear at their places in the deck.
    std::vector<uint32_t> whole;
    for (uint32_t i = 0; i < deck.Count(); ++i)
        if (deck[i] != 0) whole.push_back(deck[i]);
    EXPECT_EQ(Listed(), whole);
}

TEST_F(GmDeckTest, LinkedSkillsStandInOnSubstitutingMaps)
{
    // Records of the three kinds: a linked skill to show instead, one marked
    // to keep its own id, and one without a link.
    ConstSkillRecord linked = *ConstGetSkill(10);
    // The records are copies, so the skill table itself is not changed. The flag is cleared next
    // so that the result does not depend on what record 10 carries.
    linked.linked = 20;
    linked.flags &= ~uint32_t(CONST_SKILL_FLAG_USE_LINKED);
    ConstSkillRecord marked = linked;
    marked.flags |= CONST_SKILL_FLAG_USE_LINKED;
    ConstSkillRecord plain = linked;
    plain.linked = CONST_SKILL_NONE;
    // The link is followed only if three things hold together: the map substitutes, the record has
    // a link, and the flag is clear. Each check after this one breaks one condition and gets the
    // record's own id 10 back.
    EXPECT_EQ(GmDeckListedSkillOf(&linked, true), 20u);
    EXPECT_EQ(GmDeckListedSkillOf(&linked, false), 10u);
    EXPECT_EQ(GmDeckListedSkillOf(&marked, true), 10u);
    EXPECT_EQ(GmDeckListedSkillOf(&plain, true), 10u);
    // The map substitutes with mission flag 0x40000 or kind 4 only.
    EXPECT_FALSE(GmDeckMapSubstitutes());
}

TEST_F(GmDeckTest, AHerosListHoldsItsUnlockedSkillsAndSelectionsAreRememberedPerAgent)
{
    HudActivateHero(kHero, kHeroAgent);
    // The hero has primary 2 and no secondary, so its profession list starts with 0 and lacks 2.
    ChCliProfessionSet(kHeroAgent, 2, 0, 0);
    const auto mine = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 3; }, 2);
    // A hero skill is listed here only if it matches the hero's profession, has title 48 and lacks
    // flag 0x80000. The two sets after it are unlocked as well but each fails one condition, so
    // they must not show up.
    const auto heros = SkillsWhere([](const ConstSkillRecord& r) {
        return r.profession == 2 && r.title == 48 && (r.flags & 0x80000) == 0;
    }, 2);
    const auto titled = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 2 && r.title != 48; }, 1);
    const auto foreign = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 8; }, 1);
    ASSERT_EQ(heros.size(), 2u);
    // The two lists have different sources: the player's comes from the known skills and the
    // hero's from the unlocked ones. Filling each set with different skills shows any mix-up.
    SkillKnown().insert(mine.begin(), mine.end());
    SkillUnlocked().insert(heros.begin(), heros.end());
    SkillUnlocked().insert(foreign.begin(), foreign.end());
    SkillUnlocked().insert(titled.begin(), titled.end());
    Open();
    EXPECT_EQ(Listed(), mine);
    // Picks the second skill, not the first, so that restoring it later cannot be confused with a
    // default choice of the first entry.
    SkillListPick(List(), mine[1]);
    GmDeckSetAgent(window, kHeroAgent);
    Step();
    EXPECT_EQ(Listed(), heros);
    EXPECT_EQ(ProfessionValues(), (std::vector<uint32_t>{0, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
    SkillListPick(List(), heros[0]);
    GmDeckSetAgent(window, kAgent);
    Step();
    // The hero's pick came in between, yet the player's own pick is back. The selection is kept
    // for each agent and not for the window as a whole.
    EXPECT_EQ(SkillList(List()).selected, mine[1]);
    GmDeckSetAgent(window, kHeroAgent);
    Step();
    EXPECT_EQ(SkillList(List()).selected, heros[0]);
    // One broadcast for opening and one for each switch, in that order; picking a skill raises
    // none.
    EXPECT_EQ(g_shown, (std::vector<uint32_t>{kAgent, kHeroAgent, kAgent, kHeroAgent}));
}

// The view toggle draws one cell of its four-cell art: the cell's quarter of
// the 64 x 64 texture follows the pressed and hovered states, and the image
// is 64 x 16 with its top 5 units above the 64 x 12 frame's top.
TEST_F(GmDeckTest, TheViewToggleDrawsTheCellOfItsPressedAndHoveredState)
{
    // The toggle is created on its own, without the deck window around it. Its handle is not
    // stored in the fixture, so the test destroys it at the end.
    const HFrame toggle = FrCreate(parent, 0, 71, GmDeckToggleProc, 0, nullptr);
    const float pos[2] = {40, 40}, size[2] = {64, 12};
    FrSetPos(toggle, pos, size);
    char16_t art[FILE_ID_NAME_CHARS];
    FileIdName(GM_DECK_TOGGLE_ART, art);
    // {y0, y1, t0, t1} of the quad the toggle draws, its texture's name.
    const auto drawn = [&](std::u16string* texture) {
        Step();
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(toggle), GM_DECK_TOGGLE_LAYER, &models);
        EXPECT_EQ(models.Count(), 1u);
        // The lambda returns a value, so a fatal assertion cannot be used in it. It returns an
        // empty vector instead, and the size check in the loop stops the test.
        if (models.Count() != 1) return std::vector<float>{};
        const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(models[0]));
        const GrFakeMaterial& material = GrFakeMaterialRec(model.materials.at(0));
        *texture = material.textures.empty() ? u"" : GrFakeTextureRec(material.textures.at(0)).name;
        // Each vertex takes five floats, with x at 0, y at 1 and t at 4. Indices 0 and 15
        // therefore belong to the first and the fourth vertex, opposite corners of the quad.
        // Taking the minimum and maximum makes the order of the corners irrelevant.
        const std::vector<float>& v = GrFakeGeosetRec(model.geosets.at(0)).vertices;
        EXPECT_GE(v.size(), 20u);
        if (v.size() < 20) return std::vector<float>{};
        EXPECT_FLOAT_EQ(std::max(v[0], v[15]) - std::min(v[0], v[15]), 64.0f);
        return std::vector<float>{std::min(v[1], v[16]), std::max(v[1], v[16]), std::min(v[4], v[19]), std::max(v[4], v[19])};
    };
    struct Case {
        bool pressed, hovered;
        uint32_t cell;
    };
    // The cell number is twice the pressed state plus the hovered state, so pressed without hover
    // gives 2.
    const Case cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 2}, {true, true, 3}};
    for (const Case& c : cases) {
        // Both states are set in every round because they carry over from the round before.
        FrSendMsg(toggle, CTL_BTN_MSG_SET_CHECK, c.pressed ? 1 : 0, nullptr);
        if (c.hovered) SkillPointAt(toggle);
        else SkillPointAway();
        std::u16string texture;
        const std::vector<float> q = drawn(&texture);
        ASSERT_EQ(q.size(), 4u);
        EXPECT_EQ(GmDeckToggleCell(c.pressed, c.hovered), c.cell);
        EXPECT_EQ(texture, std::u16string(art));
        EXPECT_FLOAT_EQ(q[1] - q[0], 16.0f);
        // The y axis points up here: the image's top is at 12 + 5 = 17 and, being 16 high, its
        // bottom is at 1.
        EXPECT_FLOAT_EQ(q[1], 12.0f + 5.0f) << "the top 5 above the frame's";
        // The cell's rows of the 64-high sheet (in either direction of t), at
        // most half a texel inside them.
        const float a = float(c.cell) * 16.0f / 64.0f, b = float(c.cell + 1) * 16.0f / 64.0f;
        // Half a texel of the 64-high sheet is 0.0078125; the small extra amount absorbs float
        // rounding.
        const float halfTexel = 0.5f / 64.0f + 1e-5f;
        // For cell 1 the rows run from 0.25 to 0.5 when t grows downwards, or from 0.5 to 0.75
        // when it grows upwards. Either is accepted, but the drawn range must lie inside the cell,
        // never beyond its edges.
        const bool down = q[2] >= a && q[2] - a <= halfTexel && q[3] <= b && b - q[3] <= halfTexel;
        const bool up = q[2] >= 1.0f - b && q[2] - (1.0f - b) <= halfTexel && q[3] <= 1.0f - a &&
                        (1.0f - a) - q[3] <= halfTexel;
        EXPECT_TRUE(down || up) << "cell " << c.cell << ": t " << q[2] << ".." << q[3];
    }
    FrDestroy(toggle);
}

// The list's drag questions: outside instances the deck builder allows a
// drag (code 7), in an instance it leaves the answer at 0; the drag image
// takes the size of the skill bar's slot 0 (code 6).
TEST_F(GmDeckTest, AListDragIsAllowedOnlyOutsideInstancesAndTakesTheBarSlotsSize)
{
    struct Case {
        uint32_t instanceType;
        uint32_t allowed;
    };
    for (const Case c : {Case{0, 1}, Case{1, 0}}) {
        // Entering a map comes before setting the own character again, the same order as in SetUp.
        HudEnterMap(1, kPlayer, c.instanceType);
        HudSetOwnCharacter(kPlayer, kAgent, 0, 3);
        PrefSetFlag(GM_DECK_PREF_LIST_VIEW, 1);
        Open(kAgent);
        Step();
        uint32_t answer = 0;
        FrNotifyParent(List(), 7, 1, reinterpret_cast<uintptr_t>(&answer));
        EXPECT_EQ(answer, c.allowed) << "instance type " << c.instanceType;
        float slot[2] = {0, 0};
        const HFrame bar = FrGetChildById(Skills(), GM_DECK_SKILLS_BAR);
        ASSERT_NE(bar, HFrame(0));
        FrSendMsg(bar, GMSKBAR_MSG_SLOT_SIZE, 0, slot);
        // A slot size of 0 would let the comparison below pass without meaning anything.
        ASSERT_GT(slot[0], 0.0f);
        // The size goes in as 56 x 56 and the window overwrites it in place through the pointer.
        float size[2] = {56, 56};
        FrNotifyParent(List(), 6, 1, reinterpret_cast<uintptr_t>(size));
        EXPECT_EQ(size[0], slot[0]);
        EXPECT_EQ(size[1], slot[1]);
        FrDestroy(window);
        // The next round opens a new window, and TearDown must not be left with a destroyed
        // handle.
        window = 0;
        Step();
    }
}

} // namespace deck_test
