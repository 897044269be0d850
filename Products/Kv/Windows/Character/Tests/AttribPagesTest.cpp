// The faction, title and counter pages of the attributes window on the UI
// kit with the character kit's fakes: which faction rows show and in what
// order, their bars, tips and dividers; the titles' bars, texts, boxes and
// sorted places; the counter page before and after the server's record.
#include <gtest/gtest.h>

#include <array>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstTitle.h"
#include "Products/Kv/Windows/Character/AttribWindows.h"
#include "Products/Kv/Windows/Character/Tests/CharKit.h"

namespace {

// The rows of a page's list in list order: {child id, shown, position word}.
struct PageRowSeen {
    int32_t id;
    bool shown;
    bool operator==(const PageRowSeen&) const = default;
};

HFrame ListOf(HFrame page)
{
    const HFrame view = FrGetChildById(page, 0);
    return view != 0 ? CtlViewGetContent(view) : 0;
}

std::vector<PageRowSeen> RowsOf(HFrame page)
{
    std::vector<PageRowSeen> rows;
    const HFrame list = ListOf(page);
    HFrame row = 0;
    int32_t id = 0;
    CtlFrameListGetAdjacent(list, CTL_FRAMELIST_FIRST, 0, &row, &id);
    while (row != 0) {
        rows.push_back({id, FrIsShown(row) != 0});
        HFrame next = 0;
        int32_t nextId = 0;
        CtlFrameListGetAdjacent(list, CTL_FRAMELIST_NEXT, id, &next, &nextId);
        row = next;
        id = nextId;
    }
    return rows;
}

uint32_t Word(HFrame frame, uint32_t message)
{
    uint32_t v = 0;
    FrSendMsg(frame, message, 0, &v);
    return v;
}

// The first mission whose record counts every faction (its second word is
// 2), and the first that does not, from the mission table.
uint32_t MissionWithKind(bool factions)
{
    for (uint32_t id = 0; id < CONST_MISSION_COUNT; ++id)
        if ((ConstGetMission(id)->value1 == 2) == factions) return id;
    return CONST_MISSION_NONE;
}

class AttribPagesTest : public CharTest {
protected:
    HFrame Row(HFrame page, int32_t id) const
    {
        HFrame row = 0;
        FrSendMsg(ListOf(page), CTL_FRAMELIST_MSG_FRAME, uint32_t(id), &row);
        return row;
    }
};

TEST_F(AttribPagesTest, FactionRowsShowByPointsAndMapWithTheAlwaysShownRowFirst)
{
    const uint32_t plainMap = MissionWithKind(false), factionMap = MissionWithKind(true);
    ASSERT_NE(plainMap, CONST_MISSION_NONE);
    ASSERT_NE(factionMap, CONST_MISSION_NONE);
    UiKitMap().mapId = plainMap;
    const HFrame page = Make(AttribFactionsPageProc, 0, 0);
    Step();
    const std::vector<PageRowSeen> alone = {{2, true}, {0, false}, {1, false}, {3, false}};
    EXPECT_EQ(RowsOf(page), alone);
    // Only the last shown row goes without a divider; a hidden row has none.
    EXPECT_EQ(FrGetChildById(Row(page, 2), ATTRIB_FACTION_DIVIDER), 0u);

    // A total the test does not read changes nothing; total 6 shows the others at once.
    CharKit().totals[5] = 9;
    FrUiBroadcast<UI_MSG_TOTAL>(5u);
    EXPECT_EQ(RowsOf(page), alone);
    CharKit().totals[6] = 1;
    FrUiBroadcast<UI_MSG_TOTAL>(6u);
    const std::vector<PageRowSeen> all = {{2, true}, {0, true}, {1, true}, {3, true}};
    EXPECT_EQ(RowsOf(page), all);
    Step();
    for (const int32_t id : {2, 0, 1})
        EXPECT_NE(FrGetChildById(Row(page, id), ATTRIB_FACTION_DIVIDER), 0u) << "row " << id << " has a divider";
    EXPECT_EQ(FrGetChildById(Row(page, 3), ATTRIB_FACTION_DIVIDER), 0u) << "the last row has none";
    FrDestroy(page);

    // Totals 2 and 4, or a map that counts the factions, show them from the start.
    struct Case {
        uint32_t map, total;
    };
    for (const Case c : {Case{plainMap, 2}, Case{plainMap, 4}, Case{factionMap, 0}}) {
        CharKit().totals = {{c.total, c.total != 0 ? 7u : 0u}};
        UiKitMap().mapId = c.map;
        const HFrame again = Make(AttribFactionsPageProc, 0, 0);
        EXPECT_EQ(RowsOf(again), all) << "map " << c.map << ", total " << c.total;
        FrDestroy(again);
    }
}

TEST_F(AttribPagesTest, FactionBarsShowTheirTotalsAgainstTheirMaximaAndFollowBoth)
{
    UiKitMap().mapId = MissionWithKind(true);
    // Type: {progress total, maximum slot, tip string, tip total}.
    struct Type {
        int32_t type;
        uint32_t total, maxSlot, tip, tipTotal;
        uint32_t maxMsg;
    };
    const Type types[] = {{0, 1, 0, 695, 2, UI_MSG_FACTION_1},
                          {1, 3, 1, 696, 4, UI_MSG_FACTION_2},
                          {2, 11, 2, 27708, 12, UI_MSG_FACTION_3},
                          {3, 5, 3, 95124, 6, UI_MSG_FACTION_4}};
    for (const Type& t : types) {
        CharKit().totals[t.total] = 100 + t.total;
        CharKit().totals[t.tipTotal] = 1000 + t.tipTotal;
        CharKit().factionMax[t.maxSlot] = 5000 + t.maxSlot;
    }
    const HFrame page = Make(AttribFactionsPageProc, 0, 0);
    Step();
    for (const Type& t : types) {
        const HFrame row = Row(page, t.type);
        const HFrame bar = FrGetChildById(row, ATTRIB_FACTION_BAR);
        EXPECT_EQ(Word(bar, CTL_PROGRESS_MSG_GET_VALUE), 100 + t.total) << t.type;
        EXPECT_EQ(Word(bar, CTL_PROGRESS_MSG_GET_MAX), 5000 + t.maxSlot) << t.type;
        EXPECT_EQ(UiKitDrawnTexts(bar),
                  std::vector<std::u16string>{Decoded(TextEncodeIdArgs(31262, 1, 100 + t.total, 2, 5000 + t.maxSlot, 0))});
        EXPECT_EQ(TextOf(FrGetChildById(row, ATTRIB_FACTION_NAME)), Decoded(TextEncodeId(ConstGetCharTableValue(t.type))));
        const HFrame tip = TipOver(row);
        ASSERT_NE(tip, 0u) << t.type;
        EXPECT_EQ(TipText(tip), Decoded(TextEncodeIdArgs(t.tip, 1, 1000 + t.tipTotal, 0))) << t.type;
        Leave();
    }
    // Each row follows its own total and its own maximum's broadcast only.
    const HFrame bar0 = FrGetChildById(Row(page, 0), ATTRIB_FACTION_BAR);
    const HFrame bar3 = FrGetChildById(Row(page, 3), ATTRIB_FACTION_BAR);
    CharKit().totals[1] = 321;
    CharKit().factionMax[3] = 777;
    FrUiBroadcast<UI_MSG_TOTAL>(3u);
    FrUiBroadcast<UI_MSG_FACTION_2>();
    EXPECT_EQ(Word(bar0, CTL_PROGRESS_MSG_GET_VALUE), 101u) << "another row's total and maximum";
    EXPECT_EQ(Word(bar3, CTL_PROGRESS_MSG_GET_MAX), 5003u);
    FrUiBroadcast<UI_MSG_TOTAL>(1u);
    EXPECT_EQ(Word(bar0, CTL_PROGRESS_MSG_GET_VALUE), 321u);
    EXPECT_EQ(Word(bar3, CTL_PROGRESS_MSG_GET_MAX), 5003u);
    FrUiBroadcast<UI_MSG_FACTION_4>();
    EXPECT_EQ(Word(bar3, CTL_PROGRESS_MSG_GET_MAX), 777u);
}

// Titles ---------------------------------------------------------------------------------------

class AttribTitlesTest : public AttribPagesTest {
protected:
    void SetUp() override
    {
        AttribPagesTest::SetUp();
        // Tracks: 0 unnamed, 1-9 named ranks 1-9 (string 20000 + track).
        CharKit().tracks.push_back(CharKitTrack(0, 0, 0));
        for (uint32_t t = 1; t < 10; ++t) CharKit().tracks.push_back(CharKitTrack(0, t, 20000 + t));
    }
    static std::u16string NumberText(uint32_t flags, uint32_t v) { return Decoded(AttribFormatTitleValue(flags, v)); }
};

TEST_F(AttribTitlesTest, BarsAndTextsFollowTheEntrysFlags)
{
    // {flags, points, track, rank start, next track, next points, -, lowest}
    CharKit().titles[3] = CharKitTitle({1, 1500, 2, 0, 3, 2000, 0, 0});
    CharKit().titles[4] = CharKitTitle({0, 700, 2, 500, 3, 1500, 0, 0});
    CharKit().titles[5] = CharKitTitle({2, 900, 4, 800, 5, 0xFFFFFFFFu, 0, 0});
    CharKit().titles[6] = CharKitTitle({2, 300, 1, 100, 2, 600, 0, 0});
    const HFrame page = Make(AttribTitlesPageProc, 0, 0);
    Step();
    struct Want {
        int32_t title;
        uint32_t maximum, value;
        std::u16string number;
    };
    const Want wants[] = {
        {3, 1000, 1000, NumberText(1, 1500)},
        {4, 1000, 200, NumberText(0, 700)},
        {5, 1, 1, Decoded(TextEncodeIdArgs(32924, 1, 900, 2, 800, 0))},
        {6, 500, 200, Decoded(TextEncodeIdArgs(32924, 1, 300, 2, 600, 0))},
    };
    for (const Want& w : wants) {
        const HFrame bar = FrGetChildById(Row(page, w.title), ATTRIB_TITLE_BAR);
        EXPECT_EQ(Word(bar, CTL_PROGRESS_MSG_GET_MAX), w.maximum) << w.title;
        EXPECT_EQ(Word(bar, CTL_PROGRESS_MSG_GET_VALUE), w.value) << w.title;
        const std::vector<std::u16string> drawn = UiKitDrawnTexts(bar);
        ASSERT_EQ(drawn.size(), 1u) << w.title;
        // The caption is the entry's progress text (string 9000) with the number as parameter 10.
        EXPECT_EQ(drawn[0].substr(0, 6), u"T9000{") << w.title;
        EXPECT_NE(drawn[0], Decoded(TextEncodeId(9000))) << "the number is a parameter";
    }
    EXPECT_EQ(NumberText(1, 1500), Decoded(TextEncodeIdArgs(33145, 1, 150, 2, 0, 0)));
    EXPECT_EQ(NumberText(1, 1234), Decoded(TextEncodeIdArgs(33145, 1, 123, 2, 4, 0)));
    EXPECT_EQ(NumberText(0, 1234), Decoded(TextEncodeIdArgs(4, 1, 1234, 0)));
    // A ranked title shows the track's name with the rank; an unranked one string 30909 with its own name.
    CharKit().titles[7] = CharKitTitle({0, 10, 0, 0, 1, 50, 0, 0});
    FrUiBroadcast<UI_MSG_TITLE>(7u);
    Step();
    EXPECT_EQ(TextOf(FrGetChildById(Row(page, 7), ATTRIB_TITLE_NAME)),
              Decoded(TextEncodeIdArgs(30909, 10, TextEncodeId(ConstGetTitle(7)->name), 0)));
    EXPECT_EQ(TextOf(FrGetChildById(Row(page, 3), ATTRIB_TITLE_NAME)), Decoded(CharCliGetTitleName(2, 1, 0)));
}

TEST_F(AttribTitlesTest, TheBoxSendsTheChoiceAndFollowsTheServer)
{
    CharKit().titles[3] = CharKitTitle({0, 700, 2, 500, 3, 1500, 0, 0});
    CharKit().titles[8] = CharKitTitle({0, 700, 5, 500, 6, 1500, 0, 7});
    const HFrame page = Make(AttribTitlesPageProc, 0, 0);
    Step();
    const HFrame row = Row(page, 3);
    const HFrame box = FrGetChildById(row, ATTRIB_TITLE_CHECK);
    EXPECT_EQ(Word(box, CTL_BTN_MSG_GET_CHECK), 0u);
    Press(row);
    EXPECT_EQ(CharKitCalls("CharCliSendTitle"), std::vector<std::string>{"CharCliSendTitleSelect 3"});
    Press(row);
    EXPECT_EQ(CharKitCalls("CharCliSendTitle"),
              (std::vector<std::string>{"CharCliSendTitleSelect 3", "CharCliSendTitleClear"}));

    // The server's answer for the own player sets the box; another player's does not.
    CharKit().shownTitle = 2;
    FrUiBroadcast<UI_MSG_PLAYER_TITLE>(StateMsgPlayerTitle{9, 2});
    EXPECT_EQ(Word(box, CTL_BTN_MSG_GET_CHECK), 0u);
    FrUiBroadcast<UI_MSG_PLAYER_TITLE>(StateMsgPlayerTitle{CharKit().ownPlayer, 2});
    EXPECT_EQ(Word(box, CTL_BTN_MSG_GET_CHECK), 1u);
    CharKit().shownTitle = 0;
    FrUiBroadcast<UI_MSG_PLAYER_TITLE>(StateMsgPlayerTitle{CharKit().ownPlayer, 0});
    EXPECT_EQ(Word(box, CTL_BTN_MSG_GET_CHECK), 0u);
    // A track below the lowest one that may be shown has no box.
    EXPECT_EQ(FrIsShown(FrGetChildById(Row(page, 8), ATTRIB_TITLE_CHECK)), 0u);
}

TEST_F(AttribTitlesTest, RowsKeepTheirSortedPlaceAsRanksRise)
{
    // {flags, points, track, rank start, next track, next points, -, lowest}
    CharKit().titles[10] = CharKitTitle({0, 600, 1, 500, 2, 1500, 0, 0});   // rank 1, 10%
    CharKit().titles[11] = CharKitTitle({0, 900, 3, 500, 4, 1300, 0, 0});   // rank 3, 50%
    CharKit().titles[12] = CharKitTitle({0, 100, 0, 0, 1, 500, 0, 0});      // unranked
    CharKit().titles[13] = CharKitTitle({0, 9000, 2, 8000, 3, 0xFFFFFFFFu, 0, 0});  // top rank 2
    CharKit().titles[14] = CharKitTitle({1, 300, 5, 0, 6, 400, 0, 0});      // tenths, rank 5
    CharKit().titles[15] = CharKitTitle({0, 1200, 3, 500, 4, 1500, 0, 0});  // rank 3, 70%
    CharKit().titles[16] = CharKitTitle({0, 0, 3, 0, 4, 1500, 0, 0});       // no points: not listed
    const HFrame page = Make(AttribTitlesPageProc, 0, 0);
    Step();
    auto order = [&] {
        std::vector<int32_t> ids;
        for (const PageRowSeen& r : RowsOf(page)) ids.push_back(r.id);
        return ids;
    };
    EXPECT_EQ(order(), (std::vector<int32_t>{13, 15, 11, 10, 14, 12}));
    // Title 10 rises to rank 4: it moves before the rank-3 titles.
    CharKit().titles[10] = CharKitTitle({0, 1400, 4, 1300, 5, 2000, 0, 0});
    FrUiBroadcast<UI_MSG_TITLE>(10u);
    EXPECT_EQ(order(), (std::vector<int32_t>{13, 10, 15, 11, 14, 12}));
    // A title that gains points is added in its place (53% of rank 3).
    CharKit().titles[16].values[1] = 800;
    FrUiBroadcast<UI_MSG_TITLE>(16u);
    EXPECT_EQ(order(), (std::vector<int32_t>{13, 10, 15, 16, 11, 14, 12}));
}

// The entry's tip text with the next rank's name and points.
std::u16string TitleTip(uint32_t flags, uint32_t nextPoints, EncodedText name)
{
    const TextParam params[2] = {TextParam::Text(10, name), TextParam::Text(11, AttribFormatTitleValue(flags, nextPoints))};
    return CharTest::Decoded(TextEncodeWordsPairs(TextEncodeId(9001), params, 2));
}

TEST_F(AttribTitlesTest, TipNamesTheNextRankAndItsPoints)
{
    // {flags, points, track, rank start, next track, next points, -, lowest}
    CharKit().titles[3] = CharKitTitle({0, 700, 2, 500, 3, 1500, 0, 0});
    CharKit().titles[4] = CharKitTitle({0, 9000, 2, 8000, 3, 0xFFFFFFFFu, 0, 0});
    CharKit().titles[5] = CharKitTitle({1, 700, 1, 500, 0, 1500, 0, 0});   // next track unnamed
    CharKit().titles[6] = CharKitTitle({0, 700, 2, 500, 3, 1500, 0, 4});   // below the lowest shown track
    const HFrame page = Make(AttribTitlesPageProc, 0, 0, 1, 300, 200);
    Step();
    struct Case {
        int32_t title;
        std::u16string want;
    };
    const std::u16string belowLowest = Decoded(TextAppendIdPairs(
        TextAppendId(TextEncodeWordsPairs(TextEncodeId(9001),
                                          std::array<TextParam, 2>{TextParam::Text(10, CharCliGetTitleName(3, 0, 0)),
                                                                   TextParam::Text(11, AttribFormatTitleValue(0, 1500))}
                                              .data(),
                                          2),
                     7),
        32619, std::array<TextParam, 1>{TextParam::Text(10, CharCliGetTitleName(4, 0, 0))}.data(), 1));
    const Case cases[] = {
        {3, TitleTip(0, 1500, CharCliGetTitleName(3, 0, 0))},
        {4, Decoded(TextEncodeIdArgs(27531, 10, CharCliGetTitleName(2, 0, 0), 11, TextEncodeId(ConstGetTitle(4)->name), 0))},
        {5, TitleTip(1, 1500, TextEncodeIdArgs(8, 7, u"", 0))},
        {6, belowLowest},
    };
    for (const Case& c : cases) {
        const HFrame tip = TipOver(Row(page, c.title));
        ASSERT_NE(tip, 0u) << c.title;
        EXPECT_EQ(TipText(tip), c.want) << "title " << c.title;
        Leave();
    }
}

// A shown tip is written again for the title broadcast naming its own title
// only: neither another title nor another broadcast naming the same number.
TEST_F(AttribTitlesTest, ShownTipFollowsItsOwnTitleOnly)
{
    CharKit().titles[3] = CharKitTitle({0, 700, 2, 500, 3, 1500, 0, 0});
    CharKit().titles[6] = CharKitTitle({0, 700, 2, 500, 3, 1500, 0, 0});
    const HFrame page = Make(AttribTitlesPageProc, 0, 0, 1, 300, 200);
    Step();
    const HFrame tip = TipOver(Row(page, 3));
    ASSERT_NE(tip, 0u);
    const std::u16string before = TitleTip(0, 1500, CharCliGetTitleName(3, 0, 0));
    ASSERT_EQ(TipText(tip), before);
    CharKit().titles[3].values[5] = 2500;   // the next rank's points
    struct Step {
        const char* what;
        void (*send)();
        bool rewritten;
    };
    const Step steps[] = {
        {"another title", [] { FrUiBroadcast<UI_MSG_TITLE>(6u); }, false},
        {"a total of the same number", [] { FrUiBroadcast<UI_MSG_TOTAL>(3u); }, false},
        {"its own title", [] { FrUiBroadcast<UI_MSG_TITLE>(3u); }, true},
    };
    for (const Step& step : steps) {
        step.send();
        EXPECT_EQ(TipText(tip), step.rewritten ? TitleTip(0, 2500, CharCliGetTitleName(3, 0, 0)) : before) << step.what;
    }
    Leave();
}

// The counter page -------------------------------------------------------------------------------

TEST_F(AttribPagesTest, CounterPageShowsTheIntroAndTheRecordOnceItCame)
{
    const HFrame page = Make(AttribCounterPageProc, 0, 0);
    Step();
    const HFrame intro = FrGetChildById(page, ATTRIB_COUNTER_INTRO), name = FrGetChildById(page, ATTRIB_COUNTER_NAME);
    TArray<char16_t> words;
    FrSendMsg(intro, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    EXPECT_EQ(Decoded(reinterpret_cast<const uint16_t*>(words.Data())), Decoded(TextEncodeId(59946)));
    EXPECT_EQ(FrIsShown(name), 0u) << "no name line before the record";
    const HFrame section = FrGetChildById(page, ATTRIB_COUNTER_SECTION);
    HFrame row = 0;
    FrSendMsg(FrGetChildById(section, 1), CTL_FRAMELIST_MSG_FRAME, 0, &row);
    ASSERT_NE(row, 0u);
    const HFrame stat = FrGetChildById(row, 0);
    EXPECT_EQ(TextOf(FrGetChildById(stat, 0)), Decoded(TextEncodeId(68598)));
    EXPECT_TRUE(UiKitDrawnTexts(FrGetChildById(stat, 1)).empty()) << "no value before the record";

    ChCliCharInfo info;
    info.name = u"Hollow <b>Oak";
    for (uint32_t i = 0; i < 6; ++i) info.values[i] = 10 + i;
    CharKit().info = info;
    FrUiBroadcast<UI_MSG_CHAR_INFO_NEW>(StateMsgCharInfo{info.name.c_str(), {10, 11, 12, 13, 14, 15}, 0});
    Step();
    EXPECT_NE(FrIsShown(name), 0u);
    TArray<char16_t> line;
    FrSendMsg(name, CTL_TEXTML_MSG_GET_TEXT, 0, &line);
    EXPECT_EQ(Decoded(reinterpret_cast<const uint16_t*>(line.Data())),
              Decoded(TextEncodeIdArgs(59947, 7, u"<quote=13>Hollow <b>Oak", 0)))
        << "the name is quoted so its markup shows as it stands";
    EXPECT_EQ(UiKitDrawnTexts(FrGetChildById(stat, 1)), std::vector<std::u16string>{Decoded(TextEncodeIdArgs(4, 1, 15, 0))});
    // The counter follows the record's values.
    CharKit().info->values[5] = 99;
    FrUiBroadcast<UI_MSG_CHAR_INFO_VALUES>(StateMsgCharInfo{info.name.c_str(), {10, 11, 12, 13, 14, 99}, 0});
    Step();
    EXPECT_EQ(UiKitDrawnTexts(FrGetChildById(stat, 1)), std::vector<std::u16string>{Decoded(TextEncodeIdArgs(4, 1, 99, 0))});
}

} // namespace
