// The feat board on the UI kit with the character kit's fakes of the map
// client's boards: the requests on opening, on a page change and every 30
// seconds, the title and description, the rows' medals, ranks, fonts and
// tips, the members flowing in the tip, and random boards and lists from
// the server.
#include <gtest/gtest.h>

#include <random>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstFeat.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Windows/Character/FeatWindows.h"
#include "Products/Kv/Windows/Character/Tests/CharKit.h"

namespace {

// Drives a real board window on the root and looks at it only through child ids and messages. A
// test fills the kit's feats, calls OpenBoard, broadcasts UI_MSG_FEAT_BOARD as the map client's
// answer, steps the clock and then reads pages, rows and tips. The fixture holds one window at a
// time, and TearDown destroys the one it still holds.
class FeatBoardTest : public CharTest {
protected:
    // Overwrites the window member without destroying an earlier one, so a test that opens twice
    // must destroy the first window itself, as the test on the tip's side does.
    HFrame OpenBoard(uint32_t agent, uint32_t board, float x = 0, float w = 300)
    {
        // On the root itself, which spans the whole screen.
        window = FrCreate(root, 0, 29, FeatBoardWindowProc, 0, nullptr);
        const float pos[2] = {x, 0}, size[2] = {w, 230};
        FrSetPos(window, pos, size);
        FrUiSend<UI_MSG_NOTICE_119_2>(window, StateMsgPair{agent, board});
        Step();
        return window;
    }
    HFrame Pages() const { return FrGetChildById(window, FEAT_CHILD_PAGES); }
    // The page control answers with a view, and the rows' parent is that view's content. An
    // unanswered message leaves view at 0, so a category without a page gives 0.
    HFrame Page(uint32_t category) const
    {
        HFrame view = 0;
        FrSendMsg(Pages(), CTL_PAGE_MSG_PAGE, category, &view);
        return view != 0 ? CtlViewGetContent(view) : 0;
    }
    // The rank counts from 0 and is also the row's key in the list. A missing row gives 0, which
    // the tests use to prove that a row is absent.
    HFrame Row(uint32_t category, uint32_t rank) const
    {
        HFrame row = 0;
        FrSendMsg(FrGetChildById(Page(category), FEAT_PAGE_LIST), CTL_FRAMELIST_MSG_FRAME, rank, &row);
        return row;
    }
    // Each UTF-16 unit is narrowed to one char, which is enough to compare a title with an earlier
    // one or with the empty string, but not to read it. A null title becomes the empty string.
    static std::string Title(HFrame frame)
    {
        const char16_t* const t = FrGetTitle(frame);
        return t != nullptr ? std::string(t, t + std::char_traits<char16_t>::length(t)) : std::string();
    }

    void TearDown() override
    {
        // The window goes before the base fixture takes down the kit it runs on. The validity
        // check covers a window that was already destroyed while the member still holds its
        // handle.
        if (window != 0 && FrIsValid(window) != 0) FrDestroy(window);
        window = 0;
        CharTest::TearDown();
    }

    HFrame window = 0;
};

TEST_F(FeatBoardTest, AsksOnOpeningOnAPageChangeAndEveryThirtySeconds)
{
    OpenBoard(0, 3);
    EXPECT_EQ(CharKitCalls("MsCliRequestFeatBoard"), std::vector<std::string>{"MsCliRequestFeatBoard 3 0"});
    // The button for page n has the id ~n, so ~1, which is -2, turns to page 1. The second request
    // names that page.
    FrSendMsg(FrGetChildById(Pages(), ~1), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(CharKitCalls("MsCliRequestFeatBoard"),
              (std::vector<std::string>{"MsCliRequestFeatBoard 3 0", "MsCliRequestFeatBoard 3 1"}));
    // Nothing more before 30 seconds of the clock; then the shown page again.
    Steps(28, 1000);
    // The 28 steps of 1000 ms stay short of the 30 second mark, so the count is still the two
    // requests from opening and from the click.
    EXPECT_EQ(CharKitCalls("MsCliRequestFeatBoard").size(), 2u);
    // Half-second steps, at most 10 seconds of them, run until the third request appears. The test
    // thus accepts a small shift of the timer's start, yet ends before a second period could pass.
    for (int i = 0; i < 20 && CharKitCalls("MsCliRequestFeatBoard").size() < 3; ++i) Step(500);
    EXPECT_EQ(CharKitCalls("MsCliRequestFeatBoard").size(), 3u);
    EXPECT_EQ(CharKitCalls("MsCliRequestFeatBoard").back(), "MsCliRequestFeatBoard 3 1");
}

TEST_F(FeatBoardTest, TitleAndDescriptionFollowTheOfferAndBoardsPastTheTableAreIgnored)
{
    // Agent 77 is active and agent 78 only has a name. The title that stays below therefore
    // depends on the active flag and not on a missing name.
    CharKit().active[77] = true;
    CharKit().agentNames[77] = u"Keeper Ilse";
    CharKit().agentNames[78] = u"Gone Away";
    OpenBoard(77, 3);
    const std::string named = Title(window);
    EXPECT_NE(named, "");
    // An agent that is no longer active keeps the previous title; the board still switches.
    FrUiSend<UI_MSG_NOTICE_119_2>(window, StateMsgPair{78, 5});
    EXPECT_EQ(Title(window), named);
    TArray<char16_t> words;
    FrSendMsg(FrGetChildById(window, FEAT_CHILD_DESCRIPTION), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    EXPECT_EQ(Decoded(reinterpret_cast<const uint16_t*>(words.Data())), Decoded(TextEncodeId(ConstGetFeat(5)->name)));
    // A switch of board asks again from page 0.
    EXPECT_EQ(CharKitCalls("MsCliRequestFeatBoard").back(), "MsCliRequestFeatBoard 5 0");
    const size_t asked = CharKitCalls("MsCliRequestFeatBoard").size();
    // The last valid board is 12, so 13 is the first one past the table and 0xFFFFFFFF the largest
    // value the field holds. Neither may add a request.
    FrUiSend<UI_MSG_NOTICE_119_2>(window, StateMsgPair{0, 13});
    FrUiSend<UI_MSG_NOTICE_119_2>(window, StateMsgPair{0, 0xFFFFFFFFu});
    EXPECT_EQ(CharKitCalls("MsCliRequestFeatBoard").size(), asked) << "boards past 12 are ignored";
}

TEST_F(FeatBoardTest, RowsShowMedalsRanksAndFontsByRank)
{
    // The scores fall from 1000 to 995, so the row of rank i can be checked against 1000 - i. The
    // third argument alternates, so rows with and without details are both built.
    for (uint32_t i = 0; i < 6; ++i) CharKitFeat(3, 0, i % 2, 1000 - i, u"", {});
    OpenBoard(0, 3);
    // The entries of board 3 are already in the kit, so only the check of the answer's board
    // number can keep the page empty here.
    FrUiBroadcast<UI_MSG_FEAT_BOARD>(MsCliFeatArg{4, 0});
    EXPECT_EQ(Row(0, 0), 0u) << "another board's answer";
    FrUiBroadcast<UI_MSG_FEAT_BOARD>(MsCliFeatArg{3, 0});
    Step();
    struct Want {
        uint32_t rank;
        bool medal;
        float side;
        uint32_t font;
    };
    // Rank 0 has the large medal, ranks 1 and 2 the smaller one. Rank 3 is the first row with a
    // number instead, and rank 5 is the last row.
    for (const Want w : {Want{0, true, 32, 8}, Want{1, true, 24, 7}, Want{2, true, 24, 7}, Want{3, false, 0, 0},
                         Want{5, false, 0, 0}}) {
        const HFrame row = Row(0, w.rank);
        ASSERT_NE(row, 0u) << w.rank;
        const HFrame medal = FrGetChildById(row, FEAT_ROW_MEDAL), rank = FrGetChildById(row, FEAT_ROW_RANK);
        EXPECT_EQ(medal != 0, w.medal) << w.rank;
        EXPECT_EQ(rank != 0, !w.medal) << w.rank;
        if (w.medal) {
            // The outer rectangle holds left, bottom, right and top, so the differences are the
            // width and the height.
            const float* const r = FrResolve(medal)->rect.outer;
            EXPECT_FLOAT_EQ(r[2] - r[0], w.side) << w.rank;
            EXPECT_FLOAT_EQ(r[3] - r[1], w.side) << w.rank;
            EXPECT_EQ(CtlImageListGetCell(medal), int32_t(w.rank));
        } else {
            // Ranks count from 0 inside and from 1 on screen: the row of rank 3 shows 4.
            EXPECT_EQ(TextOf(rank), Decoded(TextEncodeIdArgs(27505, 1, w.rank + 1, 0)));
        }
        const HFrame score = FrGetChildById(row, FEAT_ROW_SCORE);
        EXPECT_EQ(TextOf(score), Decoded(TextEncodeIdArgs(4, 1, 1000 - w.rank, 0)));
        EXPECT_FLOAT_EQ(FrGetFontHeight(score), FrGetFontHeightOf(int32_t(w.font))) << w.rank;
    }
    // A new answer replaces the rows; an empty list leaves the page empty.
    CharKit().feats.clear();
    // One entry now stands where six stood. Row 0 must exist and row 1 must be gone, which shows
    // that old rows are removed and not only overwritten.
    CharKitFeat(3, 0, 0, 5, u"", {});
    FrUiBroadcast<UI_MSG_FEAT_BOARD>(MsCliFeatArg{3, 0});
    EXPECT_NE(Row(0, 0), 0u);
    EXPECT_EQ(Row(0, 1), 0u);
    CharKit().feats.clear();
    FrUiBroadcast<UI_MSG_FEAT_BOARD>(MsCliFeatArg{3, 0});
    EXPECT_EQ(Row(0, 0), 0u);
    FrUiBroadcast<UI_MSG_FEAT_BOARD>(MsCliFeatArg{3, 7});   // a category without a page: logged, ignored
}

TEST_F(FeatBoardTest, OnlyRowsWithDetailsHaveTipsAndTheirMembersFlowInLines)
{
    const std::vector<std::u16string> members = {u"Avalon", u"Brisk", u"Cormorant Longname", u"Dunmore", u"Ebb",
                                                 u"Fennimore Quill", u"Gale", u"Hart"};
    // This entry names a member but has 0 as its third argument. Its missing tip therefore comes
    // from that flag and not from an empty member list.
    CharKitFeat(3, 0, 0, 10, u"", {u"Solo"});
    CharKitFeat(3, 0, 1, 9, u"", members);
    UiKitMap().mapId = 5;
    OpenBoard(0, 3, 0, 150);
    FrUiBroadcast<UI_MSG_FEAT_BOARD>(MsCliFeatArg{3, 0});
    Step();
    EXPECT_EQ(TipOver(Row(0, 0)), 0u) << "a row without details has no tip";
    Leave();
    const HFrame tip = TipOver(Row(0, 1));
    ASSERT_NE(tip, 0u);
    // The texts may sit on the tip itself or one level down in its child 0. The nested frame is
    // taken only when the tip has no rank child of its own.
    const HFrame detail = FrGetChildById(tip, 0) != 0 && FrGetChildById(tip, FEAT_TIP_RANK) == 0
                              ? FrGetChildById(tip, 0)
                              : tip;
    EXPECT_EQ(TextOf(FrGetChildById(detail, FEAT_TIP_MAP)), Decoded(TextEncodeId(ConstGetMission(5)->name)));
    EXPECT_EQ(TextOf(FrGetChildById(detail, FEAT_TIP_RANK)),
              Decoded(TextEncodeIdArgs(34034, 10, TextEncodeId(31715), 11, TextEncodeIdArgs(27505, 1, 2, 0), 1, 9, 0)));
    // Every member is a line's start or follows a shown bullet on its line.
    uint32_t lineStarts = 0;
    for (uint32_t k = 0; k < members.size(); ++k) {
        const HFrame name = FrGetChildById(detail, FEAT_TIP_FIRST_MEMBER + int32_t(k));
        ASSERT_NE(name, 0u) << k;
        EXPECT_EQ(TextOf(name), Decoded(TextEncodeIdArgs(8, 7, members[k].c_str(), 0)));
        if (k == 0) continue;
        // Bullet k - 1 stands between names k - 1 and k, so the first bullet belongs to member 1
        // and member 0 has none before it.
        const HFrame bullet = FrGetChildById(detail, FEAT_TIP_FIRST_BULLET + int32_t(k) - 1);
        ASSERT_NE(bullet, 0u) << k;
        const float* const n = FrResolve(name)->rect.outer;
        const float* const prev = FrResolve(FrGetChildById(detail, FEAT_TIP_FIRST_MEMBER + int32_t(k) - 1))->rect.outer;
        // A bullet at a line break still exists but is hidden, so its visibility tells the two
        // layouts apart. Heights grow upwards, which is why a lower line has the smaller top.
        if (FrIsShown(bullet) == 0) {
            ++lineStarts;
            EXPECT_LT(n[3], prev[3]) << "member " << k << " starts a lower line";
        } else {
            const float* const b = FrResolve(bullet)->rect.outer;
            EXPECT_GE(b[0], prev[2]) << "the bullet follows the previous name";
            EXPECT_LE(b[2], n[0]) << "and comes before this one";
            EXPECT_FLOAT_EQ(n[3], prev[3]) << "on the same line";
        }
    }
    // Without at least one break the branch for a new line would never have been checked.
    EXPECT_GE(lineStarts, 1u) << "eight names do not fit one line of the tip";
    EXPECT_EQ(FrGetChildById(detail, FEAT_TIP_FIRST_BULLET + 7), 0u) << "seven bullets between eight names";
    Leave();
}

TEST_F(FeatBoardTest, ATipWhoseEntryIsGoneShowsNothingAndNoMapMeansNoMapLine)
{
    CharKitFeat(3, 0, 1, 9, u"", {u"Avalon", u"Brisk"});
    UiKitMap().mapId = MSCLI_NO_MAP;
    OpenBoard(0, 3);
    FrUiBroadcast<UI_MSG_FEAT_BOARD>(MsCliFeatArg{3, 0});
    Step();
    HFrame tip = TipOver(Row(0, 0));
    ASSERT_NE(tip, 0u);
    EXPECT_NE(FrGetChildById(tip, FEAT_TIP_RANK), 0u);
    EXPECT_EQ(FrGetChildById(tip, FEAT_TIP_MAP), 0u) << "no current map: no map line";
    EXPECT_NE(FrGetChildById(tip, FEAT_TIP_FIRST_BULLET), 0u);
    Leave();
    // The map client's list went away while the row stayed.
    CharKit().feats.clear();
    // The row still opens its tip, but the entry is looked up on hovering, so the tip comes up
    // without its children.
    tip = TipOver(Row(0, 0));
    ASSERT_NE(tip, 0u);
    for (const int32_t id : {FEAT_TIP_PICTURE, FEAT_TIP_RANK, FEAT_TIP_MAP, FEAT_TIP_FIRST_MEMBER})
        EXPECT_EQ(FrGetChildById(tip, id), 0u) << "child " << id;
    Leave();
}

TEST_F(FeatBoardTest, TipsOpenAwayFromTheNearerSideOfTheScreen)
{
    CharKitFeat(3, 0, 1, 9, u"", {u"Avalon"});
    float tipCentre[2] = {}, rowCentre[2] = {};
    // The root's width in frame units: a window at its left edge and one at its right.
    float pos[2] = {0, 0}, screen[2] = {0, 0};
    FrGetGeometry(0, pos, screen, nullptr, nullptr);
    // The second window is flush with the right edge: its left side is the screen's width less its
    // own 150.
    const float lefts[2] = {0, screen[0] - 150};
    for (int side = 0; side < 2; ++side) {
        OpenBoard(0, 3, lefts[side], 150);
        FrUiBroadcast<UI_MSG_FEAT_BOARD>(MsCliFeatArg{3, 0});
        Step();
        const HFrame row = Row(0, 0);
        const float* const r = FrResolve(row)->rect.outer;
        // Centres are compared instead of edges, so the check does not depend on how wide the tip
        // is.
        rowCentre[side] = (r[0] + r[2]) / 2;
        const HFrame tip = TipOver(row);
        ASSERT_NE(tip, 0u) << side;
        const float* const t = FrResolve(tip)->rect.outer;
        tipCentre[side] = (t[0] + t[2]) / 2;
        Leave();
        FrDestroy(window);
        window = 0;
    }
    EXPECT_GT(tipCentre[0], rowCentre[0]) << "a row on the left half: the tip opens to the right";
    EXPECT_LT(tipCentre[1], rowCentre[1]) << "a row on the right half: the tip opens to the left";
}

// Boards, categories, member counts and names as a server may send them:
// the shown board's page holds exactly the entries of each answer, and
// nothing asserts, crashes or leaks on the way.
TEST_F(FeatBoardTest, RandomBoardsAndListsEndCleanly)
{
    // The fixed seed repeats the same rounds on every run of one build, so a round named in a
    // failure can be played again.
    std::mt19937 random(20261217);
    // Gives 0 to n - 1. n must not be 0, which is why the pick among the rows below comes after a
    // check that there are any.
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    OpenBoard(0, 1);
    uint32_t shown = 1;
    // Walks the list from its first entry by id instead of probing ranks, so a surplus row is
    // counted too.
    auto rowCount = [&](uint32_t category) {
        uint32_t count = 0;
        HFrame row = 0;
        int32_t id = 0;
        const HFrame list = FrGetChildById(Page(category), FEAT_PAGE_LIST);
        CtlFrameListGetAdjacent(list, CTL_FRAMELIST_FIRST, 0, &row, &id);
        while (row != 0) {
            ++count;
            HFrame next = 0;
            int32_t nextId = 0;
            CtlFrameListGetAdjacent(list, CTL_FRAMELIST_NEXT, id, &next, &nextId);
            row = next;
            id = nextId;
        }
        return count;
    };
    for (int round = 0; round < 40; ++round) {
        CharKit().feats.clear();
        const uint32_t board = pick(16), category = pick(4);
        const uint32_t rows = pick(12);
        for (uint32_t i = 0; i < rows; ++i) {
            std::vector<std::u16string> names(pick(9));
            for (auto& n : names) n = std::u16string(pick(24), char16_t(u'a' + pick(26)));
            // Up to five copies of any 16-bit unit, zero and lone surrogates included, so titles
            // need not be valid text.
            std::u16string title(pick(6), char16_t(pick(0x10000)));
            CharKitFeat(board, category, pick(2), random(), title, names);
        }
        // Half of the rounds have no map, and the others may name one of ten ids past the mission
        // table.
        UiKitMap().mapId = pick(2) != 0 ? pick(CONST_MISSION_COUNT + 10) : MSCLI_NO_MAP;
        FrUiSend<UI_MSG_NOTICE_119_2>(window, StateMsgPair{pick(3), board});
        // A board past the table is ignored by the window, so the one shown before stays the
        // expected one.
        if (board < CONST_FEAT_COUNT) shown = board;
        FrUiBroadcast<UI_MSG_FEAT_BOARD>(MsCliFeatArg{board, category});
        Step();
        // The count is exact only when the answer is for the shown board and its category has a
        // page. In other rounds the page may rightly hold older rows.
        if (board == shown && category < FEAT_CATEGORIES) EXPECT_EQ(rowCount(category), rows) << "round " << round;
        if (category < FEAT_CATEGORIES && board < CONST_FEAT_COUNT && rows != 0) {
            FrSendMsg(Pages(), CTL_PAGE_MSG_SHOW, category, nullptr);
            Step();
            if (const HFrame row = Row(category, pick(rows))) {
                TipOver(row);
                Leave();
            }
        }
    }
}

} // namespace
