// The automated tournament window on the UI kit with a scripted tournament
// store and the kit's manual clock: created in list mode with its title and
// its open broadcasts and query, the 5-second poll of the selected round in
// tournament mode only, the round chosen on opening (registered, first,
// remembered until the context's reset, the last round included), keys near
// the store's limit, the tournament broadcasts, the list page's buttons and
// the grouping preference's swapped codes in the preferences module.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Shell/PrInt.h"
#include "Products/Kv/Windows/Compete/AtnList.h"
#include "Products/Kv/Windows/Compete/AtnMain.h"
#include "Products/Kv/Windows/Compete/AtnPage.h"
#include "Products/Kv/Windows/Compete/AtnPartyList.h"
#include "Products/Kv/Windows/Compete/Tests/AtnKit.h"

namespace atn_main_test {

using Requests = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kKey = 10;

// The values of 0x10000186 heard, in order.
std::vector<uint32_t> g_announced;

uint32_t AtnMainListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) FrRegisterMsg(record->frame, GMSTATUS_MSG_BUTTON_2_STATE);
    if (record->message == GMSTATUS_MSG_BUTTON_2_STATE) {
        const auto* const words = FrUiArg<GMSTATUS_MSG_BUTTON_2_STATE>(arg);
        g_announced.push_back(words != nullptr ? words->w[0] : 0xDEAD);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

MsCliTournament& Tournament(uint32_t key, uint32_t rounds)
{
    MsCliTournament& t = AtnKitTournament(key, 100);
    t.f10 = 2;
    t.param1 = 5;
    t.param2 = 1;
    t.f14 = rounds;
    return t;
}

MsCliTournGame Party(char16_t name)
{
    MsCliTournGame g = {};
    g.name[0] = name;
    g.g4 = -1;
    g.g18 = 1;
    return g;
}

// The poll of a new window whose tournament went between its lookups: the
// store answers the window's first lookup and the page's, then no more, so
// no round is chosen.
void PollWithoutRound(HFrame parent)
{
    Tournament(kKey, 3);
    const HFrame window = FrCreate(parent, 0, 3, AutoTournWindowProc, 0, nullptr);
    AtnKit().lookupsLeft = 2;
    const uint32_t key = kKey;
    FrSendMsg(window, ATN_WINDOW_MSG_SHOW, reinterpret_cast<uintptr_t>(&key), nullptr);
}

class AtnMainTest : public AtnTest {
protected:
    void SetUp() override
    {
        AtnTest::SetUp();
        g_announced.clear();
        AtnContextCreate();
        listener = FrCreate(root, 0, 2, AtnMainListenerProc, 0, nullptr);
    }
    void TearDown() override
    {
        AtnContextDestroy();
        AtnTest::TearDown();
    }
    HFrame Open(uintptr_t param = 0)
    {
        window = Make(AutoTournWindowProc, 320, 240, param);
        return window;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    HFrame PageChild(int32_t id) const { return FrGetChildById(Child(ATN_WINDOW_PAGE), id); }
    bool Shown(int32_t id) const { return FrIsShown(Child(id)) != 0; }
    // The page's notification to the window, as the page raises it.
    void PageRaises(uint32_t code, uint32_t value) const { FrNotifyParent(Child(ATN_WINDOW_PAGE), code, value, 0); }
    void ListPageRaises(uint32_t code, uint32_t value) const { FrNotifyParent(Child(ATN_WINDOW_LIST_PAGE), code, value, 0); }
    void ShowTournament(uint32_t key) const { FrSendMsg(window, ATN_WINDOW_MSG_SHOW, reinterpret_cast<uintptr_t>(&key), nullptr); }
    int32_t ChosenRound() const { return int32_t(FrSendMsg(PageChild(ATN_PAGE_ROUNDS), CTL_DROP_LIST_MSG_CHOSEN, 0, nullptr)); }
    Requests& Asked() { return AtnKit().requests; }
    // The rows of the running tournament's first category.
    uint32_t PartyRows() const
    {
        const HFrame categories = CtlViewGetContent(FrGetChildById(PageChild(ATN_PAGE_PARTIES), ATN_PARTY_VIEW));
        const HFrame category = FrGetChildById(categories, 1);
        if (category == 0) return 0;
        const HFrame rows = FrGetChildById(category, ATN_CATEGORY_ROWS);
        uint32_t n = 0;
        for (HFrame r = FrGetRelated(rows, FR_REL_FIRST_CREATED, 0); r != 0; r = FrGetRelated(rows, FR_REL_NEXT_CREATED, r)) ++n;
        return n;
    }
    static uint32_t Query()
    {
        uint32_t answer = 7;
        FrUiBroadcast<GMSTATUS_MSG_BUTTON_2_QUERY>(&answer);
        return answer;
    }

    HFrame window = 0;
    HFrame listener = 0;
};

TEST_F(AtnMainTest, CreatedInListModeTitledAndAnnounced)
{
    AtnKit().names[5] = u"Ann";
    struct Case {
        uint32_t agent;   // the parameter's first word; 0: no parameter
        bool named;
    };
    const Case cases[] = {{0, false}, {5, true}, {6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        g_announced.clear();
        EXPECT_EQ(Query(), 7u) << "no window answers nothing";
        const uint32_t param[1] = {c.agent};
        Open(c.agent != 0 ? reinterpret_cast<uintptr_t>(param) : 0);
        EXPECT_TRUE(Shown(ATN_WINDOW_LIST_PAGE));
        EXPECT_FALSE(Shown(ATN_WINDOW_PAGE));
        const std::u16string title = FrGetTitle(window) != nullptr ? FrGetTitle(window) : u"";
        EXPECT_EQ(title, AtnDecoded(c.named ? TextEncodeIdArgs(8, 7, u"Ann", 0) : TextEncodeId(ATN_WINDOW_TEXT_TITLE)));
        EXPECT_EQ(Query(), 1u) << "the open window answers the query";
        FrDestroy(window);
        EXPECT_EQ(g_announced, (std::vector<uint32_t>{1, 0}));
    }
}

TEST_F(AtnMainTest, PollsTheSelectedRoundEveryFiveSecondsInTournamentModeOnly)
{
    Tournament(kKey, 3);
    Open();
    Steps(6, 1000);
    EXPECT_EQ(Asked(), Requests{}) << "the list asks for nothing";

    ShowTournament(kKey);
    EXPECT_FALSE(Shown(ATN_WINDOW_LIST_PAGE));
    EXPECT_TRUE(Shown(ATN_WINDOW_PAGE));
    EXPECT_EQ(FrIsShown(PageChild(ATN_PAGE_BACK_BUTTON)), 0u) << "opened on one tournament: no back button";
    EXPECT_EQ(Asked(), (Requests{{kKey, 1}})) << "asked at once";
    Steps(4, 1000);
    EXPECT_EQ(Asked().size(), 1u);
    Steps(2, 1000);
    EXPECT_EQ(Asked(), (Requests{{kKey, 1}, {kKey, 1}})) << "once after 5 s";
    Steps(5, 1000);
    EXPECT_EQ(Asked().size(), 3u) << "and every 5 s";

    PageRaises(ATN_PAGE_BACK, 0);
    EXPECT_TRUE(Shown(ATN_WINDOW_LIST_PAGE));
    Steps(11, 1000);
    EXPECT_EQ(Asked().size(), 3u) << "back on the list the timer asks for nothing";

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PollWithoutRound(parent), testing::ExitedWithCode(1), "") << "polling without a round";
}

TEST_F(AtnMainTest, OpeningChoosesRegisteredRememberedOrFirstRound)
{
    Tournament(kKey, 3);
    Tournament(11, 2);
    AtnKit().entries[kKey] = 2;
    Open();
    auto open = [&](uint32_t key) {
        Asked().clear();
        PageRaises(ATN_PAGE_BACK, 0);
        ListPageRaises(ATN_LIST_PAGE_OPEN, key);
        return Asked().empty() ? 0u : Asked().front().second;
    };
    EXPECT_EQ(open(kKey), 2u) << "the registered round";
    EXPECT_EQ(ChosenRound(), 1);
    EXPECT_EQ(open(11), 1u) << "without a registration the first";

    Asked().clear();
    PageRaises(ATN_PAGE_ROUND, 3);
    EXPECT_EQ(Asked(), (Requests{{11, 3}})) << "a chosen round is asked for at once";
    EXPECT_EQ(open(kKey), 2u);
    PageRaises(ATN_PAGE_ROUND, 3);
    EXPECT_EQ(open(kKey), 3u) << "the last round is remembered too";
    EXPECT_EQ(ChosenRound(), 2);
    EXPECT_EQ(open(11), 1u) << "round 3 is beyond tournament 11's two rounds";

    AtnContextReset();
    EXPECT_EQ(open(kKey), 2u) << "the reset forgets the rounds";

    // Keys run up to the store's limit.
    constexpr uint32_t far = MSCLI_TOURN_ID_MAX - 1;
    Tournament(far, 4);
    EXPECT_EQ(open(far), 1u);
    PageRaises(ATN_PAGE_ROUND, 4);
    EXPECT_EQ(open(kKey), 2u);
    EXPECT_EQ(open(far), 4u);
    EXPECT_EQ(AtnContextRound(far), 4u);

    // A key the server's list lacks shows the list.
    Asked().clear();
    ShowTournament(12345);
    EXPECT_TRUE(Shown(ATN_WINDOW_LIST_PAGE));
    EXPECT_EQ(Asked(), Requests{});
    ListPageRaises(ATN_LIST_PAGE_OPEN, kKey);
    EXPECT_NE(FrIsShown(PageChild(ATN_PAGE_BACK_BUTTON)), 0u) << "opened from the list it fell back to: the way back stays";
}

TEST_F(AtnMainTest, BroadcastsRefreshTheSelectedRoundAndTheList)
{
    Tournament(kKey, 3);
    Open();
    ShowTournament(kKey);
    EXPECT_EQ(PartyRows(), 0u);
    AtnKit().games[{kKey, 1}] = {Party(u'A'), Party(u'B')};
    for (const auto& [key, round] : {std::pair{kKey, 2u}, std::pair{11u, 1u}}) {
        FrUiBroadcast<UI_MSG_TOURNAMENT_STAGE>({key, round});
        EXPECT_EQ(PartyRows(), 0u) << "another tournament or round: " << key << " " << round;
    }
    FrUiBroadcast<UI_MSG_TOURNAMENT_STAGE>({kKey, 1});
    EXPECT_EQ(PartyRows(), 2u);

    // A replaced list: the round count is read again and the page refreshed.
    Tournament(kKey, 5);
    AtnKit().games[{kKey, 1}].push_back(Party(u'C'));
    FrUiBroadcast<UI_MSG_TOURNAMENT_LIST_READY>();
    EXPECT_EQ(FrSendMsg(PageChild(ATN_PAGE_ROUNDS), CTL_DROP_LIST_MSG_COUNT, 0, nullptr), 5u);
    EXPECT_EQ(PartyRows(), 3u);

    // Grouping chosen on the page: stored, and the page refreshed.
    AtnKit().games[{kKey, 1}].push_back(Party(u'D'));
    PageRaises(ATN_PAGE_GROUPING, ATN_GROUPING_PAIRED);
    EXPECT_EQ(AtnKit().values[ATN_PREF_GROUPING], ATN_GROUPING_PAIRED);
    EXPECT_EQ(PartyRows(), 4u);

    // The registration marks follow 0x10000113 on the list.
    PageRaises(ATN_PAGE_BACK, 0);
    const HFrame rows = CtlViewGetContent(FrGetChildById(FrGetChildById(Child(ATN_WINDOW_LIST_PAGE), ATN_LIST_PAGE_LIST), ATN_LIST_VIEW));
    const HFrame row = FrGetChildById(rows, int32_t(kKey));
    ASSERT_NE(row, 0u);
    EXPECT_EQ(FrGetChildById(row, ATN_ROW_MARK), 0u);
    AtnKit().entries[kKey] = 1;
    FrUiBroadcast<UI_MSG_TOURNAMENTS>();
    EXPECT_NE(FrGetChildById(row, ATN_ROW_MARK), 0u);

    // A vanished tournament on a window opened on it closes the window.
    ShowTournament(kKey);
    AtnKit().tournaments.clear();
    FrUiBroadcast<UI_MSG_TOURNAMENT_LIST_READY>();
    EXPECT_EQ(FrIsValid(window), 0u);
}

TEST_F(AtnMainTest, ListPageButtonsOpenAndClose)
{
    Tournament(kKey, 3);
    Tournament(11, 2);
    AtnKit().tournaments[11]->startBase = 50;   // listed first, so selected
    Open();
    const HFrame page = Child(ATN_WINDOW_LIST_PAGE);
    const HFrame open = FrGetChildById(page, ATN_LIST_PAGE_OPEN_BUTTON);
    EXPECT_NE(FrIsEnabled(open), 0u) << "the first row is selected";
    FrNotifyParent(FrGetChildById(page, ATN_LIST_PAGE_LIST), ATN_LIST_OPEN, 0, 0);   // a double click
    EXPECT_TRUE(Shown(ATN_WINDOW_PAGE));
    EXPECT_EQ(Asked(), (Requests{{11, 1}}));
    EXPECT_NE(FrIsShown(PageChild(ATN_PAGE_BACK_BUTTON)), 0u) << "opened from the list: the back button";

    PageRaises(ATN_PAGE_BACK, 0);
    FrNotifyParent(FrGetChildById(page, ATN_LIST_PAGE_LIST), ATN_LIST_SELECTED, 0, 0);
    EXPECT_EQ(FrIsEnabled(open), 0u) << "nothing selected";
    FrNotifyParent(FrGetChildById(page, ATN_LIST_PAGE_CLOSE_BUTTON), CTL_BTN_CLICKED, 0, 0);
    EXPECT_EQ(FrIsValid(window), 0u);
    EXPECT_EQ(g_announced, (std::vector<uint32_t>{1, 0}));
}

TEST_F(AtnMainTest, GroupingPreferenceStoresSwappedCodes)
{
    // value -> stored code, through the preferences module's code map.
    for (const auto& [value, code] : {std::pair{1u, 0u}, std::pair{0u, 1u}}) {
        PrefLoadValue(ATN_PREF_GROUPING, value);
        EXPECT_EQ(PrefGetValueCode(ATN_PREF_GROUPING), code) << value;
        PrefSetValueFromCode(ATN_PREF_GROUPING, code);
        EXPECT_EQ(PrefGetValueCode(ATN_PREF_GROUPING), code) << "the code reads back as the same value";
    }
    PrefSetValueFromCode(ATN_PREF_GROUPING, 9);
    EXPECT_EQ(PrefGetValueCode(ATN_PREF_GROUPING), 0u) << "an unknown code loads the first pair's value, 1";
}

TEST_F(AtnMainTest, ContextCallerErrorsAssert)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AtnContextCreate(), testing::ExitedWithCode(1), "") << "made twice";
    AtnContextDestroy();
    EXPECT_FALSE(AtnContextExists());
    EXPECT_EXIT(AtnContextRound(kKey), testing::ExitedWithCode(1), "") << "asked for before it was made";
    AtnContextReset();   // nothing to empty
    AtnContextCreate();
}

} // namespace atn_main_test
