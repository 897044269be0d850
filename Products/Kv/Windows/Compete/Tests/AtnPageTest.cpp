// The tournament page on the UI kit with a scripted tournament store: the
// round list's texts by status and registration, the header strip without
// rounds, the choices raised to the window (which alone changes the
// round), the grouping value's preference, tooltip and party order, the
// title by state, the vanished tournament, and the grouping menu's items,
// drawing cells and art.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Compete/AtnPage.h"
#include "Products/Kv/Windows/Compete/AtnPartyList.h"
#include "Products/Kv/Windows/Compete/Tests/AtnKit.h"

namespace atn_page_test {

using Words = std::vector<uint16_t>;

// The scripted store keeps the tournament and its party lists under this key, so Tournament(),
// AtnKit().games and the page's tournament message all have to use the same one.
constexpr uint32_t kKey = 12;
// A note starts with the id of the child that raised it; PageNotes() filters on this id, and the
// expected notes begin with it.
constexpr int32_t kPageId = 1;   // AtnTest::Make's child id

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The tournament's words for a status: 0 (state 1), 1 (round 0), 2 (below
// the limit of 3), 3 (at it); rounds: its round count.
MsCliTournament& Tournament(uint32_t status, uint32_t rounds)
{
    // The record comes back by reference, so a test can go on changing words after the status is
    // set, as TitleByState does with f10 and format.
    MsCliTournament& t = AtnKitTournament(kKey, 100);
    t.f10 = status == 0 ? 1 : 2;
    t.param1 = 3;
    // Statuses 0 and 1 share the value 0 here and differ in f10 alone. Status 2 gives f10 2,
    // param1 3 and param2 1; status 3 raises param2 to 3, equal to param1.
    t.param2 = status <= 1 ? 0 : status == 2 ? 1 : 3;
    t.f14 = rounds;
    return t;
}

// The opponent is an index into the same round's party list, counted from 0, with -1 for none.
MsCliTournGame Party(char16_t name, int32_t opponent)
{
    // Clearing the whole record also ends the one-letter name, since nothing else writes a
    // terminator after name[0].
    MsCliTournGame g = {};
    g.name[0] = name;
    g.g4 = opponent;
    // A party with 0 here would be left out of category 1, which is the category Parties(1) reads.
    g.g18 = 1;
    g.g20 = 1;
    return g;
}

// The class closes its image lists, then draws the button's background.
void DrawWithoutLists(HFrame button)
{
    // The records are built by hand and passed straight to the class procedure, so the shutdown
    // does not go through the frame system. The button itself still exists when the second call
    // asks for drawing. The caller runs this inside EXPECT_EXIT, so the closed lists stay in the
    // child process.
    uintptr_t cell = 0;
    FrMsgRecord record = {button, FR_MSG_CLASS_SHUTDOWN, &cell, 0, 0, 0};
    AtnSortItemProc(&record, 0, nullptr);
    FrElementRecord element = {1, 0, {0, 0, 24, 24}, 0, nullptr};
    record.message = FR_MSG_ELEMENT;
    AtnSortItemProc(&record, Ptr(&element), nullptr);
}

// A test scripts the kit's store first, builds the page with MakePage(), drives it with messages
// or with notifications sent from its children, and reads back child frames, notes and stored
// values. Child(), Rounds(), Chosen() and Parties() all start from the page member, so MakePage()
// has to run before them.
class AtnPageTest : public AtnTest {
protected:
    // The page with the tournament, round and grouping set as the window
    // sets them, then updated.
    HFrame MakePage(uint32_t round = 1, uint32_t grouping = ATN_GROUPING_SERVER_ORDER)
    {
        // Tournament, round and grouping are handed over before the update, so the update finds
        // all three in place. Tests that read the party rows or the title send
        // ATN_PAGE_MSG_REFRESH themselves afterwards.
        page = Make(AtnPageProc, 320, 240);
        FrSendMsg(page, ATN_PAGE_MSG_TOURNAMENT, kKey, nullptr);
        // Rounds count from 1 while list items count from 0, so round 1 is item 0. Round 0 is a
        // caller error that ends the process, as the last check of this file shows.
        FrSendMsg(page, ATN_PAGE_MSG_ROUND, round, nullptr);
        FrSendMsg(page, ATN_PAGE_MSG_GROUPING, grouping, nullptr);
        FrSendMsg(page, ATN_PAGE_MSG_UPDATE, 0, nullptr);
        return page;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(page, id); }
    std::vector<std::u16string> Rounds() const
    {
        std::vector<std::u16string> items;
        const uint32_t count = FrSendMsg(Child(ATN_PAGE_ROUNDS), CTL_DROP_LIST_MSG_COUNT, 0, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            // The buffer is cleared for each item, so a text that was not filled in reads as empty
            // and not as the previous item's.
            char16_t text[64] = {};
            CtlDropListGetItemText(Child(ATN_PAGE_ROUNDS), int32_t(i), text, 64);
            items.emplace_back(text);
        }
        return items;
    }
    int32_t Chosen() const
    {
        // The message answers with an unsigned word; the cast turns 0xFFFFFFFF back into -1, the
        // value for no selected item.
        return int32_t(FrSendMsg(Child(ATN_PAGE_ROUNDS), CTL_DROP_LIST_MSG_CHOSEN, 0, nullptr));
    }
    // The party rows of category c, by their names' first letters.
    std::u16string Parties(uint32_t c) const
    {
        // The way down is party list, scrolling view, the view's content, the category whose child
        // id is c, its row container, and then the rows. A category that was not built has no
        // frame under its id.
        const HFrame categories = CtlViewGetContent(FrGetChildById(Child(ATN_PAGE_PARTIES), ATN_PARTY_VIEW));
        const HFrame rows = FrGetChildById(FrGetChildById(categories, int32_t(c)), ATN_CATEGORY_ROWS);
        std::u16string names;
        // Rows are walked in the order they were created, so an expected string such as ACB states
        // the order in which the list built them.
        for (HFrame r = FrGetRelated(rows, FR_REL_FIRST_CREATED, 0); r != 0; r = FrGetRelated(rows, FR_REL_NEXT_CREATED, r)) {
            const Words shown = AtnTextOf(FrGetChildById(r, ATN_PARTY_ROW_NAME));
            // The plain name is string 8's parameter 7: its last words before the end.
            for (const uint16_t w : shown)
                if (w >= u'A' && w <= u'Z') names.push_back(char16_t(w));
        }
        return names;
    }
    // A child that does not exist counts as not shown, so a false result does not tell a hidden
    // frame from an absent one.
    static bool Shown(HFrame frame) { return frame != 0 && FrIsShown(frame) != 0; }
    std::vector<std::vector<uint32_t>> PageNotes() const
    {
        std::vector<std::vector<uint32_t>> notes;
        // ATN_PAGE_BACK serves as the lower bound of the page's own codes. The round, close and
        // grouping codes are expected in the results too, so none of them may be numbered below
        // it.
        for (const auto& n : Notes())
            if (n[0] == uint32_t(kPageId) && n[1] >= ATN_PAGE_BACK) notes.push_back(n);
        return notes;
    }

    HFrame page = 0;
};

TEST_F(AtnPageTest, RoundListByStatusAndRegistration)
{
    struct Case {
        uint32_t status, rounds, registered;
        std::vector<uint32_t> texts;   // string id of each item, with parameter 1 its round
        bool menu;
    };
    // The registered round picks the item with the registered text: 2 marks the second of three,
    // and 0 marks none. Status 0 uses the plain text for all items even though round 2 is
    // registered. The grouping menu is expected for statuses 2 and 3, and a tournament without
    // rounds hides the round list.
    const Case cases[] = {
        {0, 3, 2, {ATN_PAGE_TEXT_ROUND_PLAIN, ATN_PAGE_TEXT_ROUND_PLAIN, ATN_PAGE_TEXT_ROUND_PLAIN}, false},
        {2, 3, 2, {ATN_PAGE_TEXT_ROUND, ATN_PAGE_TEXT_ROUND_REGISTERED, ATN_PAGE_TEXT_ROUND}, true},
        {3, 2, 0, {ATN_PAGE_TEXT_ROUND, ATN_PAGE_TEXT_ROUND}, true},
        {1, 0, 1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status * 10 + c.rounds);
        Tournament(c.status, c.rounds);
        AtnKit().entries = {{kKey, c.registered}};
        MakePage();
        std::vector<std::u16string> want;
        // The arguments after the string id are pairs of parameter number and value, closed by a
        // 0. Item i gets parameter 1 = i + 1, so the second item is written as round 2.
        for (size_t i = 0; i < c.texts.size(); ++i) want.push_back(AtnDecoded(TextEncodeIdArgs(c.texts[i], 1, uint32_t(i + 1), 0)));
        EXPECT_EQ(Rounds(), want);
        EXPECT_EQ(Shown(Child(ATN_PAGE_ROUNDS)), c.rounds != 0);
        EXPECT_EQ(Shown(Child(ATN_PAGE_GROUPING_MENU)), c.menu);
        if (c.rounds != 0) EXPECT_EQ(Chosen(), 0) << "round 1 selected";
        // Each case builds its own page, so a selection or a shown child cannot carry over from
        // the case before.
        FrDestroy(page);
    }
}

TEST_F(AtnPageTest, ServerRoundCountIsCutToTheListsRoom)
{
    // The count is close to the top of the 32-bit range, 4294967280 rounds, so filling the list by
    // the bare count would not end in reasonable time. Round 300 would be item 299, which lies
    // past the cut list.
    Tournament(2, 0xFFFFFFF0u);
    MakePage(300);
    EXPECT_EQ(Rounds().size(), ATN_PAGE_ROUNDS_MAX);
    EXPECT_EQ(Chosen(), -1) << "a round beyond the listed ones selects no item";
}

TEST_F(AtnPageTest, HeaderStripKeepsTheTitlesHeightWithoutRounds)
{
    for (const uint32_t rounds : {0u, 3u}) {
        SCOPED_TRACE(rounds);
        Tournament(2, rounds);
        MakePage();
        // The rectangles below are read after two steps, once the page has been laid out at its
        // real size.
        Steps(2);
        const float font = FrGetFontHeight(page);
        // Rectangles run left, bottom, right, top, with y growing upwards, so a height is rect[3]
        // - rect[1] and "under" means a smaller y.
        const UiKitNode title = UiKitSnapshot(Child(ATN_PAGE_TITLE));
        const UiKitNode detail = UiKitSnapshot(Child(ATN_PAGE_DETAIL));
        const UiKitNode parties = UiKitSnapshot(Child(ATN_PAGE_PARTIES));
        const UiKitNode list = UiKitSnapshot(Child(ATN_PAGE_ROUNDS));
        // The strip starts a font height under the detail panel and ends half
        // a font height above the party list.
        const float stripTop = detail.rect[1] - font;
        // With a font height of 16, a detail panel ending at 200 and a party list starting at 160,
        // the strip would run from 184 down to 168 and be 16 tall.
        const float stripBottom = parties.rect[3] + font / 2;
        EXPECT_GT(title.rect[3] - title.rect[1], 0.f);
        if (rounds == 0) {
            EXPECT_FLOAT_EQ(stripTop - stripBottom, title.rect[3] - title.rect[1]) << "as tall as the title";
            EXPECT_FLOAT_EQ(title.rect[3], stripTop);
        } else {
            // The 0.01 absorbs float rounding where the strip is exactly as tall as the list or
            // the title.
            EXPECT_GE(stripTop - stripBottom + 0.01f, list.rect[3] - list.rect[1]) << "as tall as the round list at least";
            EXPECT_GE(stripTop - stripBottom + 0.01f, title.rect[3] - title.rect[1]);
            EXPECT_LE(list.rect[2], float(kWidth)) << "the round list at the right";
            EXPECT_LE(title.rect[0], list.rect[0]);
        }
        FrDestroy(page);
    }
}

TEST_F(AtnPageTest, ChoicesAreRaisedAndTheWindowAloneChangesTheRound)
{
    Tournament(2, 3);
    // The two rounds hold different parties, so the letters that Parties(1) returns tell which
    // round the page is showing.
    AtnKit().games[{kKey, 1}] = {Party(u'A', -1), Party(u'B', -1)};
    AtnKit().games[{kKey, 2}] = {Party(u'C', -1), Party(u'D', -1), Party(u'E', -1)};
    MakePage(1);
    FrSendMsg(page, ATN_PAGE_MSG_REFRESH, 0, nullptr);
    EXPECT_EQ(Parties(1), u"AB");

    // This stands for a user choosing item 1 in the list, which is round 2. The page raises that
    // choice as a note, and the refresh after it still shows the parties of round 1.
    FrNotifyParent(Child(ATN_PAGE_ROUNDS), CTL_DROP_LIST_CHANGED, 1, 0);
    FrSendMsg(page, ATN_PAGE_MSG_REFRESH, 0, nullptr);
    EXPECT_EQ(Parties(1), u"AB") << "the page waits for the window's round";
    FrSendMsg(page, ATN_PAGE_MSG_ROUND, 2, nullptr);
    FrSendMsg(page, ATN_PAGE_MSG_REFRESH, 0, nullptr);
    EXPECT_EQ(Parties(1), u"CDE");
    EXPECT_EQ(Chosen(), 1);

    FrNotifyParent(Child(ATN_PAGE_BACK_BUTTON), CTL_BTN_CLICKED, 0, 0);
    FrNotifyParent(Child(ATN_PAGE_CLOSE_BUTTON), CTL_BTN_CLICKED, 0, 0);
    FrNotifyParent(Child(ATN_PAGE_GROUPING_MENU), UI_CTL_DROP_CHOSEN, ATN_GROUPING_PAIRED, 0);
    // The notes are compared in order and in full, so the round choice made at the start comes
    // first and any additional note from the page would fail the test. Item 1 arrives as round 2.
    const std::vector<std::vector<uint32_t>> want = {{kPageId, ATN_PAGE_ROUND, 2},
                                                     {kPageId, ATN_PAGE_BACK, 0},
                                                     {kPageId, ATN_PAGE_CLOSE, 0},
                                                     {kPageId, ATN_PAGE_GROUPING, ATN_GROUPING_PAIRED}};
    EXPECT_EQ(PageNotes(), want);
}

TEST_F(AtnPageTest, GroupingValueSetsPreferenceTipAndPartyOrder)
{
    struct Case {
        uint32_t value;
        uint32_t tip;
        const char16_t* order;
    };
    // A and C are mutual opponents, B is alone: paired A C B, else server order.
    const Case cases[] = {{ATN_GROUPING_PAIRED, ATN_PAGE_TIP_PAIRED, u"ACB"},
                          {ATN_GROUPING_SERVER_ORDER, ATN_PAGE_TIP_SERVER_ORDER, u"ABC"},
                          {7, ATN_PAGE_TIP_NONE, u"ABC"}};
    Tournament(2, 3);
    // A at index 0 names index 2 and C at index 2 names index 0, which makes them mutual; B names
    // nobody and follows the pair.
    AtnKit().games[{kKey, 1}] = {Party(u'A', 2), Party(u'B', -1), Party(u'C', 0)};
    MakePage(1);
    HFrame button = 0;
    // The kit keeps tooltips by frame, so the menu has to be asked for its inner button before the
    // tip can be looked up.
    FrSendMsg(Child(ATN_PAGE_GROUPING_MENU), UI_CTL_DROP_MSG_BUTTON, 0, &button);
    ASSERT_NE(button, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FrSendMsg(page, ATN_PAGE_MSG_GROUPING, c.value, nullptr);
        FrSendMsg(page, ATN_PAGE_MSG_REFRESH, 0, nullptr);
        // The value is stored as it came, including 7, which is neither of the two groupings and
        // falls back to server order with the neutral tip.
        EXPECT_EQ(AtnKit().values[ATN_PREF_GROUPING], c.value);
        EXPECT_EQ(AtnKit().tips[button], AtnWords(TextEncodeId(c.tip)));
        EXPECT_EQ(Parties(1), c.order);
    }
}

TEST_F(AtnPageTest, TitleByState)
{
    struct Case {
        uint32_t state;
        uint32_t text;   // with the round text as parameter 10 for 73505
    };
    const Case cases[] = {{0, ATN_PAGE_TEXT_TITLE_WAITING}, {5, ATN_PAGE_TEXT_TITLE_WAITING}, {1, ATN_PAGE_TEXT_TITLE_OPEN},
                          {2, ATN_PAGE_TEXT_TITLE_ROUND},   {4, ATN_PAGE_TEXT_TITLE_ROUND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        MsCliTournament& t = Tournament(2, 3);
        // This replaces the state that Tournament(2, 3) has just set; param1 3 and param2 1 stay
        // and go into the expected round text.
        t.f10 = c.state;
        t.format = 2;
        MakePage();
        FrSendMsg(page, ATN_PAGE_MSG_REFRESH, 0, nullptr);
        // The first word repeats the format set above, so the expected text is built from {2, 3,
        // 1}.
        const ConstMatchText match = {2, t.param1, t.param2};
        const EncodedText want = c.text == ATN_PAGE_TEXT_TITLE_ROUND
                                     ? TextEncodeIdArgs(c.text, 10, ConstHeroFormatText(&match), 0)
                                     : TextEncodeId(c.text);
        EXPECT_EQ(AtnTextOf(Child(ATN_PAGE_TITLE)), AtnWords(want));
        FrDestroy(page);
    }
}

TEST_F(AtnPageTest, VanishedTournamentGoesBackOrCloses)
{
    struct Case {
        uint32_t backShown;
        uint32_t message;
        uint32_t raised;
    };
    const Case cases[] = {{1, ATN_PAGE_MSG_REFRESH, ATN_PAGE_BACK},
                          {0, ATN_PAGE_MSG_REFRESH, ATN_PAGE_CLOSE},
                          {1, ATN_PAGE_MSG_UPDATE, ATN_PAGE_BACK},
                          {0, ATN_PAGE_MSG_UPDATE, ATN_PAGE_CLOSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message * 10 + c.backShown);
        Tournament(2, 3);
        MakePage();
        FrSendMsg(page, ATN_PAGE_MSG_BACK_SHOWN, c.backShown, nullptr);
        EXPECT_EQ(Shown(Child(ATN_PAGE_BACK_BUTTON)), c.backShown != 0);
        // Building the page may already have raised notes; clearing them here leaves those caused
        // by the vanished tournament. The comparison then demands exactly one.
        Notes().clear();
        // The page keeps its key while the store no longer has a record for it, and finds that out
        // at the next refresh or update.
        AtnKit().tournaments.clear();
        FrSendMsg(page, c.message, 0, nullptr);
        EXPECT_EQ(PageNotes(), (std::vector<std::vector<uint32_t>>{{kPageId, c.raised, 0}}));
        FrDestroy(page);
    }
}

TEST_F(AtnPageTest, GroupingMenuItemsCellsAndArt)
{
    Tournament(2, 3);
    MakePage();
    Steps(2);
    HFrame button = 0;
    const HFrame menu = Child(ATN_PAGE_GROUPING_MENU);
    FrSendMsg(menu, UI_CTL_DROP_MSG_BUTTON, 0, &button);
    ASSERT_NE(button, 0u);
    EXPECT_NE(FrHasProc(button, UiCtlToggleProc), 0u) << "the item class names the toggle box as its base";
    FrNotifyParent(button, CTL_BTN_ON, 0, 0);   // the toggle turned on
    Step();
    const HFrame list = FrGetChildById(menu, UI_CTL_DROP_LIST_ID);
    ASSERT_NE(list, 0u) << "the click opened the menu";
    std::vector<std::vector<uint32_t>> items;
    // Each entry is summed up as three words. The tip becomes 1 for server order, 0 for paired and
    // 9 for anything else, so a wrong tip cannot match by accident. The server order entry was
    // created first.
    for (HFrame e = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); e != 0; e = FrGetRelated(list, FR_REL_NEXT_CREATED, e)) {
        const HFrame icon = FrGetChildById(e, 0);
        const Words tip = AtnKit().tips[e];
        items.push_back({FrGetUserValue(e), icon != 0 ? FrHasProc(icon, AtnSortItemProc) : 0u,
                         tip == AtnWords(TextEncodeId(ATN_PAGE_ITEM_TIP_SERVER_ORDER)) ? 1u
                         : tip == AtnWords(TextEncodeId(ATN_PAGE_ITEM_TIP_PAIRED))     ? 0u
                                                                                        : 9u});
    }
    const std::vector<std::vector<uint32_t>> want = {{1, 1, 1}, {0, 1, 0}};
    EXPECT_EQ(items, want) << "{value, drawn by the item class, tip of the value}";
    uint32_t measured[2] = {0, 0};
    {
        float size[2] = {0, 0};
        const float offer[2] = {100, 100};
        // The button is offered 100 by 100 and still answers 24 by 24, so its size does not follow
        // the room it is given.
        FrMeasure(button, offer, size);
        measured[0] = uint32_t(size[0]);
        measured[1] = uint32_t(size[1]);
    }
    EXPECT_EQ(measured[0], 24u);
    EXPECT_EQ(measured[1], 24u);

    // The cells by element kind and grouping value: {list (0 A, 1 B, 2 C), cell}.
    struct Cell {
        uint32_t kind, value;
        bool drawn;
        uint32_t list, cell;
    };
    // Kinds 4 and 5 depend on the grouping value: kind 4 takes cell 3 of list A for value 0 and
    // cell 1 for value 1, while value 2 draws nothing. Kinds 0 and 6 lie outside the drawn range.
    const Cell cells[] = {{1, 0, true, 1, 2}, {2, 1, true, 1, 1}, {3, 0, true, 2, 0}, {4, 0, true, 0, 3},
                          {5, 0, true, 0, 2}, {4, 1, true, 0, 1}, {5, 1, true, 0, 0}, {4, 2, false, 0, 0},
                          {6, 0, false, 0, 0}, {0, 0, false, 0, 0}};
    for (const Cell& c : cells) {
        uint32_t list2 = 0, cell = 0;
        EXPECT_EQ(AtnSortItemCell(c.kind, c.value, &list2, &cell), c.drawn) << c.kind << " " << c.value;
        if (c.drawn) EXPECT_EQ((std::vector<uint32_t>{list2, cell}), (std::vector<uint32_t>{c.list, c.cell})) << c.kind << " " << c.value;
    }

    // Drawing after the class closed its lists is a caller error.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DrawWithoutLists(button), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrSendMsg(page, ATN_PAGE_MSG_ROUND, 0, nullptr), testing::ExitedWithCode(1), "") << "round 0";
}

} // namespace atn_page_test
