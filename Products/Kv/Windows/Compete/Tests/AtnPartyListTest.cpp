// The party list on the UI kit with a scripted tournament store: the
// categories filled by status, the pairing of mutual opponents and the
// parties left alone (a one-sided or dangling opponent, both results 5),
// the empty round's text, the rows' texts and columns, the pair's insets,
// background and bracket, and the collapsed categories kept in their
// preferences across rebuilds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Compete/AtnList.h"
#include "Products/Kv/Windows/Compete/AtnPartyList.h"
#include "Products/Kv/Windows/Compete/Tests/AtnKit.h"

namespace {

using Words = std::vector<uint16_t>;

// Games() stores the parties under this pair and MakeParties() points the list at it; if the two
// differed, the list would find no parties.
constexpr uint32_t kKey = 5, kRound = 2;

// By default a party has no opponent, is active and has result 1. The opponent is an index into
// the round's list, counted over all parties, inactive ones included.
MsCliTournGame Party(const std::u16string& name, int32_t opponent = -1, uint32_t active = 1, uint32_t result = 1)
{
    MsCliTournGame g = {};
    // The copy writes no terminator; the cleared record provides it, so the name has to be shorter
    // than the field.
    std::copy(name.begin(), name.end(), g.name);
    g.g4 = opponent;
    g.g18 = active;
    g.g20 = result;
    return g;
}

// The tournament's words for a status: 0 (state 1), 1 (round 0), 2 (below
// the limit), 3 (at it).
void Status(MsCliTournament& t, uint32_t status)
{
    // Status 0 is f10 1. The others have f10 2 and differ in param2 against param1 3: 0 for status
    // 1, 1 for status 2 and 3 for status 3.
    t.f10 = status == 0 ? 1 : 2;
    t.param1 = 3;
    t.param2 = status == 0 || status == 1 ? 0 : status == 2 ? 1 : 3;
}

// Tests set the tournament and its games first and then call MakeParties(), since the rows are
// built from what the store holds at the rebuild. The list member outlives a loop turn, so tests
// with several cases destroy the old list before they make the next.
class AtnPartyListTest : public AtnTest {
protected:
    MsCliTournament& Tournament(uint32_t status)
    {
        MsCliTournament& t = AtnKitTournament(kKey, 100);
        Status(t, status);
        return t;
    }
    // Handing out the stored list itself lets a test assign a whole new set of parties to the
    // round.
    std::vector<MsCliTournGame>& Games() { return AtnKit().games[{kKey, kRound}]; }
    // Grouping 0 pairs mutual opponents, and the tests that look at pairs pass it. The default 2
    // is for tests where pairing plays no part.
    HFrame MakeParties(uint32_t grouping = 2)
    {
        list = Make(AtnPartyListProc, 320, 400);
        const AtnPartyTarget target = {kKey, kRound};
        FrSendMsg(list, ATN_PARTY_MSG_TARGET, reinterpret_cast<uintptr_t>(&target), nullptr);
        FrSendMsg(list, ATN_PARTY_MSG_GROUPING, grouping, nullptr);
        // Target and grouping are sent first, so the rebuild works from both.
        FrSendMsg(list, ATN_PARTY_MSG_REBUILD, 0, nullptr);
        return list;
    }
    HFrame View() const { return FrGetChildById(list, ATN_PARTY_VIEW); }
    HFrame Categories() const { return CtlViewGetContent(View()); }
    HFrame Category(uint32_t kind) const { return FrGetChildById(Categories(), int32_t(kind)); }
    std::vector<int32_t> Kinds() const
    {
        std::vector<int32_t> kinds;
        // The ids come in creation order, so comparing them checks both which categories exist and
        // which one stands first.
        for (HFrame c = FrGetRelated(Categories(), FR_REL_FIRST_CREATED, 0); c != 0; c = FrGetRelated(Categories(), FR_REL_NEXT_CREATED, c))
            kinds.push_back(FrGetChildId(c));
        return kinds;
    }
    std::vector<HFrame> Rows(uint32_t kind) const
    {
        std::vector<HFrame> rows;
        // This local name hides the fixture's list member: inside this method it is the row
        // container of one category.
        const HFrame list = FrGetChildById(Category(kind), ATN_CATEGORY_ROWS);
        for (HFrame r = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); r != 0; r = FrGetRelated(list, FR_REL_NEXT_CREATED, r)) rows.push_back(r);
        return rows;
    }
    static HFrame Column(HFrame row, int32_t id) { return FrGetChildById(row, id); }
    // The party's name as the row shows it at a status.
    static Words NameText(const std::u16string& name, uint32_t status)
    {
        const EncodedText plain = TextEncodeIdArgs(ATN_PARTY_TEXT_PLAIN, 7, name.c_str(), 0);
        // At status 0 the bare name is the whole text; at the other statuses it is wrapped as
        // parameter 10 of the unnumbered text. A party with a number takes another text, which
        // RowTextsByStatusAndCategory builds itself.
        return AtnWords(status != 0 ? TextEncodeIdArgs(ATN_PARTY_TEXT_UNNUMBERED, 10, plain, 0) : plain);
    }
    // The rows of a category as "name/place" (place: f first of a pair, s
    // second, a alone, read from the insets) with the party names of Games().
    std::string Listing(uint32_t kind, uint32_t status)
    {
        std::string out;
        for (const HFrame row : Rows(kind)) {
            // The question mark stays when a row's text matches no party in Games(), so an
            // unexpected text shows up in the listing. Parties need different names, because the
            // last match wins.
            std::string name = "?";
            for (const MsCliTournGame& g : Games()) {
                const std::u16string n(g.name);
                if (AtnTextOf(Column(row, ATN_PARTY_ROW_NAME)) == NameText(n, status)) name.assign(n.begin(), n.end());
            }
            const std::vector<float> in = AtnInsetsOf(row);
            // The first of a pair has insets {11, 0, 0, 4}, with 4 on top, and the second {11, 4,
            // 0, 0}, with 4 at the bottom. A party alone has neither and becomes "a".
            const char* place = in[3] == 4 ? "f" : in[1] == 4 ? "s" : "a";
            out += (out.empty() ? "" : " ") + name + "/" + place;
        }
        return out;
    }
    static uint32_t Colour(HFrame text)
    {
        uint32_t colour = 0;
        FrSendMsg(text, CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
        return colour;
    }

    HFrame list = 0;
};

TEST_F(AtnPartyListTest, CategoriesByStatus)
{
    struct Case {
        uint32_t status;
        std::vector<int32_t> kinds;
        std::vector<size_t> counts;   // rows of each, in order
        // Whether the view's column header is shown; of the four statuses only 0 goes without it.
        bool header;
    } const cases[] = {
        {0, {0}, {3}, false},
        {1, {1}, {2}, true},          // the inactive party left out
        {2, {1, 2}, {2, 3}, true},
        {3, {2}, {3}, true},
    };
    for (const Case& c : cases) {
        // The kit is emptied first, so the tournament, games and preferences of the previous case
        // are gone before the new list is built.
        AtnKit() = {};
        Tournament(c.status);
        // B is inactive. Category 1 drops it and has 2 rows, while categories 0 and 2 keep all 3,
        // which is where the counts in the table come from.
        Games() = {Party(u"A"), Party(u"B", -1, 0), Party(u"C")};
        if (list != 0) FrDestroy(list);
        MakeParties();
        Step();
        EXPECT_EQ(Kinds(), c.kinds) << "status " << c.status;
        // The second bound keeps the loop inside the counts table; a wrong set of categories has
        // already been reported by the check above.
        for (size_t i = 0; i < c.kinds.size() && i < c.counts.size(); ++i)
            EXPECT_EQ(Rows(uint32_t(c.kinds[i])).size(), c.counts[i]) << "status " << c.status << " category " << c.kinds[i];
        EXPECT_EQ(FrIsShown(CtlViewGetHeader(View())) != 0, c.header) << "status " << c.status;
        // Category 0 has no header; 1 and 2 have one, expanded.
        for (const int32_t kind : c.kinds)
            EXPECT_EQ(FrIsShown(FrGetChildById(Category(uint32_t(kind)), ATN_CATEGORY_HEADER)) != 0, kind != 0) << "status " << c.status;
        // With status 2 the second category is greyed, the first not.
        for (const int32_t kind : c.kinds) {
            // Category 2 is grey while it stands below category 1 at status 2; at status 3, where
            // it is the only category, it has the normal colour.
            const uint32_t want = c.status == 2 && kind == 2 ? ATN_PARTY_COLOUR_GREY : ATN_PARTY_COLOUR;
            for (const HFrame row : Rows(uint32_t(kind))) EXPECT_EQ(Colour(Column(row, ATN_PARTY_ROW_NAME)), want) << "status " << c.status;
        }
    }
}

TEST_F(AtnPartyListTest, MutualOpponentsArePairedAndTheRestListedAlone)
{
    struct Case {
        const char* what;
        std::vector<MsCliTournGame> games;
        std::string listing;
    };
    // In the second case P0 and P1 name each other but both have result 5, so they are split; P2
    // also has 5, yet P3 has 1 and the two stay paired. In the third, P0 names P2, which names P3,
    // P1 names index 9 in a list of five, and P4 names itself: all three follow the pair in list
    // order. In the last, P1's opponent is inactive, so P1 stands alone.
    const Case cases[] = {
        {"two pairs, the lower index first",
         {Party(u"P0", 2), Party(u"P1", 3), Party(u"P2", 0), Party(u"P3", 1)}, "P0/f P2/s P1/f P3/s"},
        {"both results 5 listed alone", {Party(u"P0", 1, 1, 5), Party(u"P1", 0, 1, 5), Party(u"P2", 3, 1, 5), Party(u"P3", 2)},
         "P2/f P3/s P0/a P1/a"},
        {"one-sided and dangling opponents after the pairs",
         {Party(u"P0", 2), Party(u"P1", 9), Party(u"P2", 3), Party(u"P3", 2), Party(u"P4", 4)}, "P2/f P3/s P0/a P1/a P4/a"},
        {"an inactive party left out of category 1", {Party(u"P0", 1, 0), Party(u"P1", 0), Party(u"P2")}, "P1/a P2/a"},
    };
    for (const Case& c : cases) {
        AtnKit() = {};
        // Status 1 builds category 1 and no other, so a single listing covers the whole list.
        Tournament(1);
        Games() = c.games;
        if (list != 0) FrDestroy(list);
        MakeParties(0);
        EXPECT_EQ(Listing(1, 1), c.listing) << c.what;
    }
}

TEST_F(AtnPartyListTest, PairsAlternateTheirBackgroundAndDrawTheBracket)
{
    Tournament(3);
    Games() = {Party(u"P0", 1), Party(u"P1", 0), Party(u"P2", 3), Party(u"P3", 2), Party(u"P4")};
    // The recorded drawing calls are cleared before the list is made, so the calls examined below
    // start with this list.
    GrFakeReset();
    MakeParties(0);
    Step();
    std::vector<uint32_t> alphas;
    for (const GrFakeCall& call : GrFakeCallsOf("GrBuildSolidTextureEx"))
        if ((call.ids[1] & 0xFFFFFFu) == 0xFFFFFF && (call.ids[1] >> 24) != 0xFF) alphas.push_back(uint32_t(call.ids[1] >> 24));
    std::sort(alphas.begin(), alphas.end());
    EXPECT_EQ(alphas, (std::vector<uint32_t>{32, 64}));
    // The bracket's picture is loaded by its archive name.
    const std::u16string bracket = UiCtlArtName(ATN_PARTY_BRACKET_ART).text;
    // Calls with texture id 0 are skipped before their record is looked up by name.
    size_t loads = 0;
    for (const GrFakeCall& call : GrFakeCallsOf("GrTextureLoad"))
        if (call.ids[0] != 0 && GrFakeTextureRec(uint32_t(call.ids[0])).name == bracket) ++loads;
    EXPECT_GE(loads, 1u);
    // The pair is padded on its outer edges; a party alone is not.
    const std::vector<HFrame> rows = Rows(2);
    // The checks below index up to row 4, so a wrong row count has to stop the test here.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(AtnInsetsOf(rows[0]), (std::vector<float>{11, 0, 0, 4}));
    EXPECT_EQ(AtnInsetsOf(rows[1]), (std::vector<float>{11, 4, 0, 0}));
    EXPECT_EQ(AtnInsetsOf(rows[4]), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(AtnPartyListTest, ARoundWithoutPartiesShowsWhyItIsEmpty)
{
    // No games are set after the kit is emptied, so the round has no parties at either status.
    // Status 0 and status 2 differ in the text they give as the reason.
    for (const uint32_t status : {0u, 2u}) {
        AtnKit() = {};
        Tournament(status);
        if (list != 0) FrDestroy(list);
        MakeParties();
        EXPECT_EQ(FrIsShown(View()), 0u) << "status " << status;
        const HFrame empty = FrGetChildById(list, ATN_PARTY_EMPTY);
        EXPECT_NE(FrIsShown(empty), 0u);
        EXPECT_EQ(FrIsShown(CtlViewGetHeader(View())), 0u);
        EXPECT_EQ(AtnTextOf(CtlViewGetContent(empty)),
                  AtnWords(TextEncodeId(status == 0 ? ATN_PARTY_TEXT_EMPTY_OPEN : ATN_PARTY_TEXT_EMPTY)));
    }
}

TEST_F(AtnPartyListTest, RowTextsByStatusAndCategory)
{
    MsCliTournGame tagged = Party(u"Wolves");
    std::copy_n(u"WLF", 3, tagged.tag);
    tagged.g17 = 12;   // number
    tagged.g19 = 2;    // rank
    // The fields of both sets hold different numbers, so a text built from the wrong set cannot
    // match. Category 1 reads set B and category 2 set A.
    tagged.g5 = 3, tagged.g6 = 4, tagged.g7 = 5, tagged.g8 = 6, tagged.g10 = 7, tagged.g9 = 8;       // set A
    tagged.g11 = 10, tagged.g12 = 11, tagged.g13 = 12, tagged.g14 = 13, tagged.g16 = 1234, tagged.g15 = 9;   // set B
    tagged.g20 = 5;
    MsCliTournGame plain = Party(u"Bears");
    // This party has no tag, number or rank, and its result code 11 has no text of its own, so its
    // row shows the fallback in each of those columns.
    plain.g20 = 11;
    struct Case {
        uint32_t status, category;
    } const cases[] = {{0, 0}, {1, 1}, {3, 2}};
    for (const Case& c : cases) {
        AtnKit() = {};
        Tournament(c.status);
        Games() = {tagged, plain};
        if (list != 0) FrDestroy(list);
        MakeParties();
        const std::vector<HFrame> rows = Rows(c.category);
        ASSERT_EQ(rows.size(), 2u) << "status " << c.status;
        const EncodedText name = TextEncodeIdArgs(ATN_PARTY_TEXT_TAGGED, 7, u"Wolves", 8, u"WLF", 0);
        // A party with a number shows it at every status tried, 0 included: the tagged name is
        // parameter 10 and the number parameter 1.
        EXPECT_EQ(AtnTextOf(Column(rows[0], ATN_PARTY_ROW_NAME)), AtnWords(TextEncodeIdArgs(ATN_PARTY_TEXT_NUMBERED, 10, name, 1, 12u, 0)));
        EXPECT_EQ(AtnTextOf(Column(rows[1], ATN_PARTY_ROW_NAME)), NameText(u"Bears", c.status)) << "status " << c.status;
        // The loop relies on the column ids from rank to result being consecutive.
        for (int32_t id = ATN_PARTY_ROW_RANK; id <= ATN_PARTY_ROW_RESULT; ++id)
            EXPECT_EQ(FrIsShown(Column(rows[0], id)) != 0, c.status != 0) << "status " << c.status << " column " << id;
        // At status 0 these columns are hidden, so their texts are not compared.
        if (c.status == 0) continue;
        EXPECT_EQ(AtnTextOf(Column(rows[0], ATN_PARTY_ROW_RANK)), AtnWords(TextEncodeIdArgs(ATN_PARTY_TEXT_RANK, 1, 2u, 0)));
        EXPECT_EQ(AtnTextOf(Column(rows[1], ATN_PARTY_ROW_RANK)), AtnWords(TextEncodeId(ATN_PARTY_TEXT_UNRANKED)));
        // For set B, parameters 2 and 3 are g12 and g13, here 11 and 12; for set A they are g6 and
        // g7, here 4 and 5.
        const bool setB = c.category == 1;
        EXPECT_EQ(AtnTextOf(Column(rows[0], ATN_PARTY_ROW_RECORD)),
                  AtnWords(setB ? TextEncodeIdArgs(ATN_PARTY_TEXT_RECORD, 1, 23u, 2, 11u, 3, 12u, 0)
                                : TextEncodeIdArgs(ATN_PARTY_TEXT_RECORD, 1, 9u, 2, 4u, 3, 5u, 0)))
            << "status " << c.status;
        // The score's second part is passed as text with at least three digits: 7 becomes "007",
        // while 1234 stays whole.
        EXPECT_EQ(AtnTextOf(Column(rows[0], ATN_PARTY_ROW_SCORE)),
                  AtnWords(setB ? TextEncodeIdArgs(ATN_PARTY_TEXT_SCORE, 1, 9u, 7, u"1234", 0)
                                : TextEncodeIdArgs(ATN_PARTY_TEXT_SCORE, 1, 8u, 7, u"007", 0)))
            << "status " << c.status;
        EXPECT_EQ(AtnTextOf(Column(rows[0], ATN_PARTY_ROW_RESULT)), AtnWords(TextEncodeId(63121)));
        EXPECT_EQ(AtnTextOf(Column(rows[1], ATN_PARTY_ROW_RESULT)), AtnWords(TextEncodeId(ATN_PARTY_TEXT_NO_RESULT)));
    }
}

TEST(AtnPartyResultTest, ResultTextsByCode)
{
    // The codes 0, 11, 14 and 0xFFFFFFFF share text 99835, so both a gap inside the range and a
    // value beyond it end at the same fallback.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 99835}, {1, 61760}, {2, 61761}, {3, 61762}, {4, 61763}, {5, 63121}, {6, 63126}, {7, 61764},
        {8, 61765}, {9, 63123}, {10, 63122}, {11, 99835}, {12, 63125}, {13, 63247}, {14, 99835}, {0xFFFFFFFFu, 99835},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(AtnPartyResultText(code), text) << "code " << code;
}

TEST_F(AtnPartyListTest, ACollapsedCategoryStaysCollapsedAcrossRebuilds)
{
    // Status 2 builds both categories, so category 1 can show that collapsing category 2 leaves
    // its neighbour alone.
    Tournament(2);
    Games() = {Party(u"A"), Party(u"B")};
    MakeParties();
    const HFrame header = FrGetChildById(Category(2), ATN_CATEGORY_HEADER);
    // The notification carries the new open state, 0 for collapsed, while the preference stores
    // the opposite: 1 means collapsed.
    FrNotifyParent(header, UI_CTL_GROUP_TOGGLED, 0, 0);
    EXPECT_EQ(AtnKit().prefs[ATN_PARTY_PREF_CATEGORY_2], 1u);
    // count() is used because indexing would create the entry and hide whether the list had
    // written it.
    EXPECT_EQ(AtnKit().prefs.count(ATN_PARTY_PREF_CATEGORY_1), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(Category(2), ATN_CATEGORY_ROWS)), 0u);

    FrSendMsg(list, ATN_PARTY_MSG_REBUILD, 0, nullptr);
    // The value starts as 1, so the 0 expected below has to come from the header's answer. The
    // header is looked up again by id after the rebuild and the frame from before is not reused.
    uint32_t open = 1;
    FrSendMsg(FrGetChildById(Category(2), ATN_CATEGORY_HEADER), UI_CTL_GROUP_MSG_GET_OPEN, 0, &open);
    EXPECT_EQ(open, 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(Category(2), ATN_CATEGORY_ROWS)), 0u);
    EXPECT_NE(FrIsShown(FrGetChildById(Category(1), ATN_CATEGORY_ROWS)), 0u);

    // Expanding writes the preference back.
    FrNotifyParent(FrGetChildById(Category(2), ATN_CATEGORY_HEADER), UI_CTL_GROUP_TOGGLED, 1, 0);
    EXPECT_EQ(AtnKit().prefs[ATN_PARTY_PREF_CATEGORY_2], 0u);
    EXPECT_NE(FrIsShown(FrGetChildById(Category(2), ATN_CATEGORY_ROWS)), 0u);
}

TEST_F(AtnPartyListTest, TheHeaderNamesTheColumnByType)
{
    for (const uint32_t type : {0u, 1u}) {
        // The type is set on the stored record before the list is made: type 1 gives text 59849
        // and type 0 gives 59850.
        Tournament(1).type = type;
        Games() = {Party(u"A")};
        if (list != 0) FrDestroy(list);
        MakeParties();
        EXPECT_EQ(AtnTextOf(FrGetChildById(CtlViewGetHeader(View()), ATN_PARTY_HEADER_NAME)),
                  AtnWords(TextEncodeId(type == 1 ? 59849 : 59850)));
    }
}

} // namespace
