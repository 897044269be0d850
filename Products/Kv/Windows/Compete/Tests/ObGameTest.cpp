// The observer game list, the selection window, its automatic mode and the
// ObserveAuto panel on the UI kit, with a scripted observed-match list (the
// map and mission client's queries answer the games the test sets; the
// requests are recorded). The automatic mode's choices are checked against
// an independent Python model of the bookkeeping (observer_pick_model.py)
// fed the same random numbers the client draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/MsCliObserve.h"
#include "Products/Kv/Text/ConstObserve.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/UiCtl/UiClock.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiTabard.h"
#include "Products/Kv/Windows/Compete/ObGameList.h"
#include "Products/Kv/Windows/Compete/ObGameSelect.h"
#include "Products/Kv/Windows/Compete/Tests/AtnKit.h"
#include "TestSupport/KvTest.h"

namespace ob_game_test {

// The sides in match point at the characters of names, so both have to live and stay put together.
struct Game {
    MsCliObservedMatch match {};
    std::u16string names[2];
};

// The tests fill games, which the query functions below answer from. The other members record what
// the windows asked for, except that the camera slots can also be set by a test in advance. Games
// are held by pointer because moving a Game while the vector grows could leave its name pointers
// aimed at the old place.
struct Store {
    std::vector<std::unique_ptr<Game>> games;
    std::vector<uint32_t> observed;       // MsCliRequestObserve
    uint32_t listRequests = 0;            // MsCliRequestMatchList
    std::vector<uint32_t> request24;      // CharCliSendRequest24
    uint32_t camera[10] = {};             // GmCamSetRequest
};

Store& S()
{
    // One store is shared by the global functions below and the tests; the fixture replaces its
    // content before and after each test.
    static Store s;
    return s;
}

// A game: type, event, minutes, teams (names; colour index i + 1 each, a cape
// on the first team).
Game& AddGame(uint32_t key, uint32_t type, uint32_t event, uint32_t minutes, std::vector<std::u16string> teams)
{
    auto g = std::make_unique<Game>();
    g->match.key = key;
    g->match.valueA = 12;
    g->match.valueB = minutes;
    g->match.valueC = type;
    g->match.valueD = event;
    g->match.sideCount = uint32_t(teams.size());
    // At most two sides are filled, while sideCount keeps the full number of teams. With one team
    // the second side stays cleared, which is the case the card shows as a missing team.
    for (size_t i = 0; i < teams.size() && i < 2; ++i) {
        g->names[i] = teams[i];
        g->match.sides[i].value = uint32_t(i + 1);
        g->match.sides[i].bit0 = i == 0 ? 1 : 0;
        // The five bytes become 10, 20, 30, 40 and 50; the tabard check in EntryTitlesAndCardTeams
        // expects these together with 600 and 9.
        for (uint32_t b = 0; b < 5; ++b) g->match.sides[i].bytes[b] = 10 * (b + 1);
        g->match.sides[i].value16 = 600;
        g->match.sides[i].last = 9;
    }
    // The pointers are taken once the names are in place, since assigning a string afterwards
    // could move its characters.
    for (size_t i = 0; i < teams.size() && i < 2; ++i) g->match.sides[i].name = g->names[i].c_str();
    // The reference is taken before the pointer moves into the store. The move hands over
    // ownership and leaves the game at the same address.
    Game& made = *g;
    S().games.push_back(std::move(g));
    return made;
}

void DropGame(uint32_t key)
{
    // This destroys the game, so a match pointer fetched earlier must not be used afterwards. No
    // window is told; a test calls Publish() when the change should be noticed.
    std::erase_if(S().games, [&](const std::unique_ptr<Game>& g) { return g->match.key == key; });
}

std::vector<uint32_t> Sorted(std::vector<uint32_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace ob_game_test

using ob_game_test::S;

// The map and mission client's observed matches, scripted.
const MsCliObservedMatch* MsCliGetObservedMatch(uint32_t index)
{
    // Index order is the order in which the games were added. An index past the end gives null.
    return index < S().games.size() ? &S().games[index]->match : nullptr;
}
const MsCliObservedMatch* MsCliFindObservedMatch(uint32_t key)
{
    // A key that is no longer in the store gives null, which is how the card and the automatic
    // mode learn that a game has gone.
    for (const auto& g : S().games)
        if (g->match.key == key) return &g->match;
    return nullptr;
}
uint32_t MsCliGetObservedMatchCount() { return uint32_t(S().games.size()); }
// The request is written down and nothing more happens: no reply follows, so a test broadcasts
// UI_MSG_OBSERVE_ENDED itself.
void MsCliRequestObserve(uint32_t key) { S().observed.push_back(key); }
void MsCliRequestMatchList() { ++S().listRequests; }
void CharCliSendRequest24(uint32_t value) { S().request24.push_back(value); }
void GmCamSetRequest(uint32_t slot, uint32_t value)
{
    // A slot outside the ten is ignored here and reads as 0 below, so a wrong slot number shows up
    // as a missing value.
    if (slot < 10) S().camera[slot] = value;
}
uint32_t GmCamGetRequest(uint32_t slot) { return slot < 10 ? S().camera[slot] : 0; }

namespace ob_game_test {

using Ids = std::vector<uint32_t>;

// The observer context exists for the whole body of each test, since SetUp() makes it and
// TearDown() destroys it. A test that destroys it has to make it again before it ends.
class ObGameTest : public AtnTest {
protected:
    void SetUp() override
    {
        AtnTest::SetUp();
        // The store is emptied before the context is made, so no game or request from an earlier
        // test is present when it starts.
        S() = Store();
        ObContextCreate();
    }
    void TearDown() override
    {
        // Teardown runs the other way round: the context goes first, then the kit, and the
        // scripted games last.
        ObContextDestroy();
        AtnTest::TearDown();
        S() = Store();
    }

    static Ids Query(HFrame list, uint32_t mode)
    {
        Ids ids;
        // The query carries a pointer to the local vector, and the list fills it during the send.
        // The result is sorted, so the tests compare which games are in a mode and not their
        // order; Order() is for that.
        const ObGameQuery q = {mode, &ids};
        FrSendMsg(list, OB_LIST_MSG_IDS, reinterpret_cast<uintptr_t>(&q), nullptr);
        return Sorted(ids);
    }
    static HFrame Categories(HFrame list) { return CtlViewGetContent(FrGetChildById(list, OB_LIST_VIEW)); }
    static HFrame Category(HFrame list, uint32_t number) { return FrGetChildById(Categories(list), int32_t(number)); }
    static HFrame Entry(HFrame list, uint32_t number, uint32_t game)
    {
        // An entry's child id is its game key, and a category's child id is its number, so a frame
        // can be found without walking the list.
        return FrGetChildById(FrGetChildById(Category(list, number), OB_CATEGORY_ENTRIES), int32_t(game));
    }
    // The list gets the match record itself and not the key, so the game has to be in the store
    // before it is added.
    static void Add(HFrame list, uint32_t key) { FrSendMsg(list, OB_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(MsCliFindObservedMatch(key)), nullptr); }
    // The header of a category says it was toggled, as a click on it does.
    static void Toggle(HFrame list, uint32_t number, bool expanded)
    {
        FrNotifyParent(FrGetChildById(Category(list, number), OB_CATEGORY_HEADER), UI_CTL_GROUP_TOGGLED, expanded ? 1 : 0, 0);
    }
    // The games of a category in list order.
    static Ids Order(HFrame list, uint32_t number)
    {
        Ids ids;
        const HFrame entries = FrGetChildById(Category(list, number), OB_CATEGORY_ENTRIES);
        // This walks sibling order, not creation order, because the list sorts its entries by
        // minutes after they are made.
        for (HFrame e = FrGetRelated(entries, FR_REL_FIRST_SIBLING_ORDER, 0); e != 0; e = FrGetRelated(entries, FR_REL_NEXT_SIBLING_ORDER, e))
            ids.push_back(uint32_t(FrGetChildId(e)));
        return ids;
    }
};

TEST(ObGameRules, CategoriesTitlesPreferencesAndIcons)
{
    struct Case {
        uint32_t type, event, category;
        bool hasPref;
    };
    // Type 0 depends on the event: 5 and 24 fall into category 0, event 0 into 10, and 25 and 100
    // into 12. The other types are listed with a category of their own, and categories 9, 10, 12
    // and 13 have no stored preference.
    const Case cases[] = {
        {0, 5, 0, true},   {0, 24, 0, true},  {0, 0, 10, false}, {0, 25, 12, false}, {0, 100, 12, false},
        {1, 0, 7, true},   {2, 3, 3, true},   {3, 0, 4, true},   {4, 0, 5, true},    {5, 0, 8, true},
        {6, 0, 9, false},  {7, 0, 6, true},   {8, 0, 2, true},   {9, 0, 1, true},    {12, 0, 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " event " << c.event);
        const uint32_t category = ObGameCategory(c.type, c.event);
        EXPECT_EQ(category, c.category);
        uint32_t pref = 0;
        EXPECT_EQ(ObGameCategoryPref(category, &pref), c.hasPref);
        // The preference number is 27 plus the category, so category 1 is stored under 28 and
        // category 7 under 34. Later tests write these numbers out.
        if (c.hasPref) EXPECT_EQ(pref, 27 + category);
    }
    // Titles: type texts, category 0 the type-0 text, events by name, an
    // unknown event as 2670 with its number.
    EXPECT_EQ(AtnDecoded(ObGameCategoryTitle(0, 0, 5)), AtnDecoded(TextEncodeId(2663)));
    EXPECT_EQ(AtnDecoded(ObGameCategoryTitle(1, 9, 0)), AtnDecoded(TextEncodeId(69104)));
    EXPECT_EQ(AtnDecoded(ObGameCategoryTitle(12, 0, 100)), AtnDecoded(TextEncodeId(2697)));
    EXPECT_EQ(AtnDecoded(ObGameCategoryTitle(12, 0, 77)), AtnDecoded(TextEncodeIdArgs(2670, 1, 77u, 0)));
    // Icon cells by event (the mission's record only for the rest).
    const std::pair<uint32_t, int32_t> icons[] = {{1, 22}, {3, 24}, {4, 4}, {12, 12}, {13, 29}, {14, 28}};
    for (const auto& [event, cell] : icons) EXPECT_EQ(ObGameIconCell(event, 0), cell) << "event " << event;
}

TEST_F(ObGameTest, ListGroupsGamesQueriesByExpansionAndDropsEmptyCategories)
{
    AddGame(101, 9, 0, 30, {u"Ash", u"Birch"});
    AddGame(102, 9, 0, 45, {u"Cedar", u"Dogwood"});
    AddGame(103, 1, 0, 5, {u"Elm"});
    AtnKit().prefs[27 + 7] = 1;   // category 7 (type 1) stored collapsed
    const HFrame list = Make(ObGameListProc, 300, 400);
    // The preference for category 7 is set before the list is made and the first game of that
    // category added, so the category starts collapsed.
    for (const uint32_t key : {101u, 102u, 103u}) Add(list, key);
    Steps(2);

    EXPECT_NE(Category(list, 1), 0u);
    EXPECT_NE(Category(list, 7), 0u);
    EXPECT_EQ(Query(list, OB_IDS_ALL), (Ids{101, 102, 103}));
    EXPECT_EQ(Query(list, OB_IDS_COLLAPSED), (Ids{103})) << "the stored preference collapses category 7";
    EXPECT_EQ(Query(list, OB_IDS_EXPANDED), (Ids{101, 102}));
    EXPECT_EQ(Order(list, 1), (Ids{101, 102})) << "by minutes played, the shorter game first";

    // Collapsing category 1 moves its games to mode 1 and stores the flag;
    // expanding 7 clears its flag.
    Notes().clear();
    // Category 1 goes to collapsed and stores 1 under 28; category 7 goes to expanded and stores 0
    // under 34. Each toggle also raises one note, hence the 2 below.
    Toggle(list, 1, false);
    Toggle(list, 7, true);
    EXPECT_EQ(Query(list, OB_IDS_COLLAPSED), (Ids{101, 102}));
    EXPECT_EQ(Query(list, OB_IDS_EXPANDED), (Ids{103}));
    EXPECT_EQ(AtnKit().prefs[28], 1u);
    EXPECT_EQ(AtnKit().prefs[34], 0u);
    EXPECT_EQ(std::count_if(Notes().begin(), Notes().end(), [](const auto& n) { return n[1] == OB_LIST_TOGGLED; }), 2);

    // A selected game that goes: the list selects none and says so; the last
    // game of a category takes the category with it.
    FrNotifyParent(Entry(list, 7, 103), FR_NOTIFY_CONTROL + 1, 0, 0);
    ASSERT_FALSE(Notes().empty());
    EXPECT_EQ(Notes().back(), (std::vector<uint32_t>{1, OB_LIST_SELECTED, 103}));
    // 103 is both the selected game and the last one in category 7, so one removal checks the
    // selection falling back to 0 and the category going away.
    FrSendMsg(list, OB_LIST_MSG_REMOVE, 103, nullptr);
    EXPECT_EQ(Category(list, 7), 0u);
    EXPECT_EQ(Notes().back(), (std::vector<uint32_t>{1, OB_LIST_SELECTED, 0}));
    FrSendMsg(list, OB_LIST_MSG_REMOVE, 101, nullptr);
    EXPECT_NE(Category(list, 1), 0u) << "one game left";
    EXPECT_EQ(Query(list, OB_IDS_ALL), (Ids{102}));
}

TEST_F(ObGameTest, EntryTitlesAndCardTeams)
{
    AddGame(201, 9, 0, 3, {u"Ash"});
    AddGame(202, 9, 0, 7, {u"Birch", u"Cedar"});
    const HFrame list = Make(ObGameListProc, 300, 400);
    Add(list, 201);
    Add(list, 202);
    Steps(2);
    // The title takes the first team as parameter 10 and the second as 11; with one team the
    // second becomes the text for no team.
    const EncodedText one = TextEncodeIdArgs(OB_TEXT_TITLE, 10, TextEncodeIdArgs(8, 7, u"Ash", 0), 11, TextEncodeId(OB_TEXT_NO_TEAM), 0);
    EXPECT_EQ(AtnTextOf(FrGetChildById(Entry(list, 1, 201), OB_ENTRY_TITLE)), AtnWords(one)) << "a one-team game shows 834";

    const HFrame card = FrGetChildById(list, OB_LIST_CARD);
    // No tabard may exist yet, because the checks below take the card's two to have the ids 1 and
    // 2.
    ASSERT_EQ(UiTabardCount(), 0u);
    FrSendMsg(card, OB_CARD_MSG_SHOW, 201, nullptr);
    EXPECT_EQ(AtnTextOf(FrGetChildById(card, OB_CARD_TEAM1)), AtnWords(TextEncodeIdArgs(8, 7, u"Ash", 0)));
    EXPECT_EQ(AtnTextOf(FrGetChildById(card, OB_CARD_TEAM2)), AtnWords(TextEncodeId(OB_TEXT_NO_TEAM)));
    EXPECT_EQ(AtnTextOf(FrGetChildById(card, OB_CARD_TIME)), AtnWords(TextEncodeIdArgs(OB_TEXT_TIME, 10, ConstFormatTime(180), 0)));
    // The tabards: the team's colour and cape; the missing team's the
    // default design in colour 7.
    ASSERT_EQ(UiTabardCount(), 2u);
    std::vector<std::vector<uint32_t>> designs;
    for (uint32_t id = 1; id <= 2; ++id) {
        const UiTabardDesign* const d = UiTabardGetDesign(id);
        // The nine words are the colour, a word of flags, the five bytes, the 16-bit value and the
        // last value. Sorting puts colour 1 before colour 7, so the check does not depend on which
        // tabard was made first.
        designs.emplace_back(d->words, d->words + 9);
    }
    std::sort(designs.begin(), designs.end());
    EXPECT_EQ(designs[0][0], 1u);
    EXPECT_EQ(std::vector<uint32_t>(designs[0].begin() + 2, designs[0].end()), (std::vector<uint32_t>{10, 20, 30, 40, 50, 600, 9}));
    EXPECT_EQ(designs[1][0], 7u);
    EXPECT_NE(designs[1][1] & UI_TABARD_DEFAULT, 0u);
    // The minutes grow by whole minutes every 30 s without a server update.
    Steps(30, 1000);
    Steps(2);
    EXPECT_EQ(AtnTextOf(FrGetChildById(card, OB_CARD_TIME)), AtnWords(TextEncodeIdArgs(OB_TEXT_TIME, 10, ConstFormatTime(180), 0)))
        << "half a minute: unchanged";
    Steps(70, 1000);
    EXPECT_EQ(AtnTextOf(FrGetChildById(card, OB_CARD_TIME)), AtnWords(TextEncodeIdArgs(OB_TEXT_TIME, 10, ConstFormatTime(240), 0)));

    // A game that left the module's list hides the card.
    DropGame(201);
    FrSendMsg(card, OB_CARD_MSG_SHOW, 201, nullptr);
    EXPECT_EQ(FrIsShown(FrGetChildById(card, OB_CARD_TEAM1)), 0u);
}

TEST_F(ObGameTest, CardHidesBelowTwiceItsHeight)
{
    AddGame(301, 9, 0, 3, {u"Ash", u"Birch"});
    // Ten units on either side of twice the card's height are tried: the card is shown just above
    // that height and hidden just below it.
    for (const auto& [height, shown] : {std::pair{2 * OB_CARD_HEIGHT + 10, 1u}, std::pair{2 * OB_CARD_HEIGHT - 10, 0u}}) {
        SCOPED_TRACE(height);
        const HFrame list = Make(ObGameListProc, 300, height);
        Add(list, 301);
        Steps(2);
        EXPECT_EQ(FrIsShown(FrGetChildById(list, OB_LIST_CARD)), shown);
        FrDestroy(list);
    }
}

// A test changes the store with AddGame() and DropGame(), and the window takes note at the next
// Publish(). Open() sets the window member that Child(), List() and ObserveEnabled() read.
class ObWindowTest : public ObGameTest {
protected:
    HFrame Open() { return window = Make(ObserveSelectWindowProc, 320, 240); }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    HFrame List() const { return Child(OB_WINDOW_LIST); }
    bool ObserveEnabled() const { return FrIsEnabled(Child(OB_WINDOW_OBSERVE)) != 0; }
    static void Publish() { FrUiBroadcast<UI_MSG_OBSERVED_MATCHES>(); }
    HFrame window = 0;
};

TEST_F(ObWindowTest, EmptyListAddsAndRemovesChangedGamesAndObservesOnce)
{
    Open();
    // The request is counted but brings no games by itself; the window fills when Publish()
    // reports the list.
    EXPECT_EQ(S().listRequests, 1u) << "the list is asked for on create";
    Publish();
    EXPECT_EQ(FrIsShown(List()), 0u);
    EXPECT_EQ(FrIsShown(Child(OB_WINDOW_EMPTY)), 1u);
    EXPECT_EQ(AtnTextOf(CtlViewGetContent(Child(OB_WINDOW_EMPTY))), AtnWords(TextEncodeId(OB_TEXT_EMPTY)));
    EXPECT_FALSE(ObserveEnabled());

    AddGame(401, 9, 0, 3, {u"Ash", u"Birch"});
    AddGame(402, 2, 0, 8, {u"Cedar", u"Dogwood"});
    Publish();
    EXPECT_EQ(FrIsShown(List()), 1u);
    EXPECT_EQ(FrIsShown(Child(OB_WINDOW_EMPTY)), 0u);
    EXPECT_EQ(Query(List(), OB_IDS_ALL), (Ids{401, 402}));
    EXPECT_TRUE(ObserveEnabled()) << "the first game is selected";
    // The entry's frame is kept for comparison: finding the same frame after the update shows that
    // the entry was not removed and built again.
    const HFrame kept = Entry(List(), 1, 401);

    // An update removes what went and adds what came; the rest stays.
    DropGame(402);
    AddGame(403, 2, 0, 1, {u"Elm", u"Fir"});
    Publish();
    EXPECT_EQ(Query(List(), OB_IDS_ALL), (Ids{401, 403}));
    EXPECT_EQ(Entry(List(), 1, 401), kept);

    // Observe: one request, the button disabled until the request ended.
    FrNotifyParent(Child(OB_WINDOW_OBSERVE), CTL_BTN_CLICKED, 0, 0);
    ASSERT_EQ(S().observed.size(), 1u);
    EXPECT_FALSE(ObserveEnabled());
    Publish();
    EXPECT_FALSE(ObserveEnabled()) << "a list update does not end the request";
    FrUiBroadcast<UI_MSG_OBSERVE_ENDED>();
    EXPECT_TRUE(ObserveEnabled());

    // The timer asks again every 15 s.
    Steps(16, 1000);
    EXPECT_EQ(S().listRequests, 2u);
}

TEST_F(ObWindowTest, AutomaticModeCountsDownPicksOutsideCollapsedCategoriesAndRestarts)
{
    // A fixed seed makes the picks the same in each run.
    RandomSeed(0x5EED);
    // The preference is stored before the window opens, because the window reads it while it is
    // made and starts the countdown from it.
    AtnKit().prefs[OB_PREF_AUTO] = 1;
    AddGame(501, 9, 0, 3, {u"Ash", u"Birch"});   // category 1
    AddGame(502, 1, 0, 4, {u"Cedar", u"Elm"});   // category 7, stored collapsed
    AtnKit().prefs[34] = 1;
    Open();
    Publish();
    const HFrame toggle = Child(OB_WINDOW_AUTO);
    const HFrame text = FrGetChildById(toggle, OB_AUTO_TEXT);
    ASSERT_NE(text, 0u) << "the stored preference starts the countdown";
    // The expected text is the countdown label, a blank and the clock text for the given number of
    // seconds, joined in that order.
    auto countdown = [](uint32_t seconds) {
        UiClock c = {float(seconds)};
        return AtnWords(TextConcat(TextConcat(TextEncodeIdArgs(OB_TEXT_COUNTDOWN, 0), TextEncodeIdArgs(8, 7, u" ", 0)), UiClockText(&c)));
    };
    EXPECT_EQ(AtnTextOf(text), countdown(15));
    Steps(5, 1000);
    EXPECT_EQ(AtnTextOf(text), countdown(10));
    // With the 5 s before, 17 s have passed, so the 15 s countdown has run out once and picked the
    // one game in an expanded category.
    Steps(12, 1000);
    EXPECT_EQ(S().observed, (Ids{501})) << "the collapsed category's game is never picked";

    // The only game again: it is the last pick, so no pick; the countdown restarts.
    FrUiBroadcast<UI_MSG_OBSERVE_ENDED>();
    // From this restart the countdown runs out at 15 s and again at 30 s. The first time 501 is
    // still the last pick and nothing is requested; the check after 16 s finds 14 left. The second
    // time, within 32 s, 501 may be picked again.
    FrSendMsg(toggle, OB_AUTO_MSG_RESTART, 0, nullptr);
    Steps(16, 1000);
    EXPECT_EQ(S().observed, (Ids{501}));
    EXPECT_EQ(AtnTextOf(FrGetChildById(toggle, OB_AUTO_TEXT)), countdown(14)) << "restarted a second ago";
    Steps(16, 1000);
    EXPECT_EQ(S().observed, (Ids{501, 501})) << "not the last pick any more";

    // A pick the module no longer lists restarts the countdown instead.
    FrUiBroadcast<UI_MSG_OBSERVE_ENDED>();
    FrSendMsg(toggle, OB_AUTO_MSG_RESTART, 0, nullptr);
    Steps(16, 1000);   // the last pick again: none
    // The game leaves the store without a Publish(), so the window has had no word of it and the
    // pick can still return 501. The search by key then fails.
    ob_game_test::DropGame(501);
    // These 15 s and the 16 before them make 31 since the restart, so the second countdown ended
    // one second ago and 14 shows.
    Steps(15, 1000);   // 501 is picked 15 s after that restart, but gone
    EXPECT_EQ(S().observed, (Ids{501, 501}));
    EXPECT_EQ(AtnTextOf(FrGetChildById(toggle, OB_AUTO_TEXT)), countdown(14)) << "restarted a second ago";

    // Switching the mode off stores the preference and drops the countdown.
    FrNotifyParent(FrGetChildById(toggle, OB_AUTO_BUTTON), CTL_BTN_OFF, 0, 0);
    // The countdown text is looked for one step after the button was switched off.
    Step();
    EXPECT_EQ(AtnKit().prefs[OB_PREF_AUTO], 0u);
    EXPECT_EQ(FrGetChildById(toggle, OB_AUTO_TEXT), 0u);
}

// The same operations run through the context and through the Python model, and the printed picks
// and final state have to match as text. Any change to the output format here has to be made in
// the model as well.
TEST_F(ObGameTest, BookkeepingFollowsAnIndependentModel)
{
    // Operations: the ids of expanded categories come and go, a category
    // collapses, and picks run through the fresh queue and the bag's walk.
    struct Op {
        const char* kind;
        Ids ids;
    };
    // The list mixes games that stay, go and come back with a refresh, two excluded games that are
    // released later, and more picks than there are games, so the queue of fresh games runs dry
    // several times.
    const std::vector<Op> ops = {
        {"refresh", {11, 12, 13, 14, 15}}, {"pick", {}}, {"pick", {}}, {"excluded", {12, 14}}, {"pick", {}},
        {"pick", {}},  {"pick", {}}, {"pick", {}}, {"refresh", {11, 13, 15, 16, 17, 18}}, {"excluded", {}},
        {"pick", {}},  {"pick", {}}, {"pick", {}}, {"pick", {}}, {"pick", {}}, {"pick", {}},
        {"refresh", {13}}, {"pick", {}}, {"pick", {}}, {"pick", {}}, {"refresh", {13, 20, 21}}, {"pick", {}},
        {"pick", {}},  {"pick", {}}, {"pick", {}}, {"pick", {}},
    };
    constexpr uint32_t kSeed = 20261218;
    // The random numbers the client will draw, from the same seed.
    RandomSeed(kSeed);
    std::vector<uint32_t> stream;
    // The numbers are drawn ahead and the generator is seeded again, so the context draws the very
    // sequence that the model is given. The 400 numbers have to be enough for all picks.
    for (int i = 0; i < 400; ++i) stream.push_back(RandomGet());
    RandomSeed(kSeed);
    std::ostringstream got;
    for (const Op& op : ops) {
        if (std::string(op.kind) == "refresh") ObContextRefresh(op.ids);
        else if (std::string(op.kind) == "excluded") ObContextSetExcluded(op.ids);
        else got << ObContextPick() << "\n";
    }
    const ObContextState state = ObContextGetState();
    auto line = [](const char* name, const Ids& ids) {
        std::string s = name;
        // A list becomes its name followed by the ids, such as "fresh 13 20", and an empty list is
        // the name alone.
        for (const uint32_t id : ids) s += " " + std::to_string(id);
        return s + "\n";
    };
    got << line("fresh", state.fresh) << line("offered", state.offered) << "cursor " << state.cursor << "\nlast " << state.lastPick << "\n";

    std::ostringstream input;
    input << "{\"stream\": [";
    for (size_t i = 0; i < stream.size(); ++i) input << (i != 0 ? ", " : "") << stream[i];
    input << "], \"ops\": [";
    for (size_t i = 0; i < ops.size(); ++i) {
        input << (i != 0 ? ", " : "") << "[\"" << ops[i].kind << "\"";
        // A pick is written with its name alone, as ["pick"], and the others with their ids, as
        // ["refresh", [13]].
        if (std::string(ops[i].kind) != "pick") {
            input << ", [";
            for (size_t j = 0; j < ops[i].ids.size(); ++j) input << (j != 0 ? ", " : "") << ops[i].ids[j];
            input << "]";
        }
        input << "]";
    }
    input << "]}";
    // The source directory is joined into the script as a string literal at compile time, so the
    // model is found whatever directory the test runs in. The operations go in as the second
    // argument.
    const std::string model = KvRunPython("import runpy, sys\nsys.argv = ['model']\nsys.path.insert(0, '" KV_SOURCE_DIR
                                          "/Products/Kv/Windows/Compete/Tests')\nimport observer_pick_model\nobserver_pick_model.main()\n",
                                          input.str());
    EXPECT_EQ(got.str(), model);
    // A line holding just 0 is a pick that found no game. Without one in the output, the
    // operations above would no longer reach that branch.
    EXPECT_NE(got.str().find("\n0\n"), std::string::npos) << "the walk ran out at least once";
}

TEST_F(ObGameTest, ContextIsMadeOnceAndUsedOnlyAfter)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // SetUp() has already made the context, so this call is the second one. It runs in a child
    // process and leaves the context here as it was.
    EXPECT_EXIT(ObContextCreate(), testing::ExitedWithCode(1), "") << "made twice";
    ObContextDestroy();
    EXPECT_EXIT(ObContextPick(), testing::ExitedWithCode(1), "") << "used before it was made";
    // The context is made again both for the reset check and because TearDown() will destroy it.
    ObContextCreate();
    ObContextRefresh({7});
    ObContextReset();
    EXPECT_TRUE(ObContextGetState().fresh.empty()) << "a reset empties it";
}

TEST_F(ObGameTest, PanelFollowsCameraAndPreferences)
{
    struct Case {
        uint32_t camera, pref, pushed;
    };
    // The camera button starts pushed when both the camera request and the stored preference are
    // 1; either one alone leaves it up.
    for (const Case& c : {Case{1, 1, 1}, Case{1, 0, 0}, Case{0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.camera << c.pref);
        S().camera[OB_CAMERA_REQUEST] = c.camera;
        AtnKit().prefs[OB_PREF_CAMERA] = c.pref;
        const HFrame panel = Make(ObAutoPanelProc, 200, 100);
        // The 9 is neither of the two answers, so a panel that did not reply would fail the check.
        uint32_t check = 9;
        FrSendMsg(FrGetChildById(panel, OB_PANEL_CAMERA), CTL_BTN_MSG_GET_CHECK, 0, &check);
        EXPECT_EQ(check, c.pushed);
        FrDestroy(panel);
    }
    // Camera and preferences are cleared first, so the values of 1 below can be put down to the
    // button being switched on. That one action sends the request, sets the camera slot and stores
    // the preference.
    S().camera[OB_CAMERA_REQUEST] = 0;
    AtnKit().prefs = {};
    const HFrame panel = Make(ObAutoPanelProc, 200, 100);
    FrNotifyParent(FrGetChildById(panel, OB_PANEL_CAMERA), CTL_BTN_ON, 0, 0);
    EXPECT_EQ(S().request24, (Ids{1}));
    EXPECT_EQ(S().camera[OB_CAMERA_REQUEST], 1u);
    EXPECT_EQ(AtnKit().prefs[OB_PREF_CAMERA], 1u);
    FrNotifyParent(FrGetChildById(panel, OB_PANEL_TOGGLE), FR_NOTIFY_CONTROL + 1, 0, 0);
    EXPECT_EQ(AtnKit().prefs[OB_PREF_PANEL_TOGGLE], 1u);
    // The width is 130 inside the border, whatever is offered.
    const std::vector<float> insets = AtnInsetsOf(panel);
    // 500 is wider than the panel and 90 narrower than its fixed width. Both give the same answer,
    // the fixed width plus the left and right insets.
    for (const float offered : {500.0f, 90.0f}) {
        float size[2] = {0, 0};
        const float available[2] = {offered, 500};
        FrMeasure(panel, available, size);
        EXPECT_EQ(size[0], OB_PANEL_WIDTH + insets[0] + insets[2]);
        EXPECT_GT(size[1], 0.0f);
    }
}

} // namespace ob_game_test
