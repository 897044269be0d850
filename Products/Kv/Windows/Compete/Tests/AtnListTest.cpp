// The tournament list, its rows and the detail panel on the UI kit with a
// scripted tournament store: the status, the order by start time and key,
// the rebuild that keeps surviving rows and moves a lost selection, the
// detail's texts by state and type (dates against Python's local time in
// two zones, across a daylight-saving change), its layout and the mends for
// words out of range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/ConstTournament.h"
#include "Products/Kv/Windows/Compete/AtnList.h"
#include "Products/Kv/Windows/Compete/Tests/AtnKit.h"
#include "TestSupport/KvTest.h"

namespace {

using Words = std::vector<uint16_t>;

// Fixture for the list tests. The accessors look their frames up by child id on each call, so they
// still find the right frame after a rebuild has removed or added rows. MakeList must run first,
// because they start from the list member.
class AtnListTest : public AtnTest {
protected:
    HFrame MakeList(float height = 240)
    {
        list = Make(AtnTournamentListProc, 320, height);
        return list;
    }
    // The rows are children of the view's content frame, not of the view or the list, and a row's
    // child id is its tournament key.
    HFrame Rows() const { return CtlViewGetContent(FrGetChildById(list, ATN_LIST_VIEW)); }
    HFrame Detail() const { return FrGetChildById(list, ATN_LIST_DETAIL); }
    HFrame DetailChild(int32_t id) const { return FrGetChildById(Detail(), id); }
    void Rebuild() const { FrSendMsg(list, ATN_LIST_MSG_REBUILD, 0, nullptr); }
    // Walks the rows along the created chain and reads the keys from their child ids. The expected
    // orders are those of this chain, so a row added by a later rebuild has to stand at its sorted
    // place in it, not at the end.
    std::vector<uint32_t> Order() const
    {
        std::vector<uint32_t> keys;
        for (HFrame r = FrGetRelated(Rows(), FR_REL_FIRST_CREATED, 0); r != 0; r = FrGetRelated(Rows(), FR_REL_NEXT_CREATED, r))
            keys.push_back(uint32_t(FrGetChildId(r)));
        return keys;
    }
    // Returns 0 when no row is selected, so a test tournament must not use key 0.
    uint32_t Selected() const
    {
        int32_t id = 0;
        return CtlFrameListGetSelection(Rows(), &id) != 0 ? uint32_t(id) : 0;
    }
    HFrame Row(uint32_t key) const { return FrGetChildById(Rows(), int32_t(key)); }
    // The last selection the list raised (-1 none).
    static int64_t LastSelected()
    {
        // Searches from the newest note backwards: word 1 is the code and word 2 the value. The
        // result is 64 bits wide so that -1 cannot meet a 32-bit key, and it differs from 0, which
        // the list raises when a selection is let go.
        for (auto it = Notes().rbegin(); it != Notes().rend(); ++it)
            if ((*it)[1] == ATN_LIST_SELECTED) return (*it)[2];
        return -1;
    }
    // The list's own notifications (codes 6 and up).
    static std::vector<std::vector<uint32_t>> Own()
    {
        std::vector<std::vector<uint32_t>> own;
        // Drops the codes below FR_NOTIFY_CONTROL, so that exact comparisons see the list's own
        // codes and not the general frame notifications around a click.
        for (const auto& n : Notes())
            if (n[1] >= FR_NOTIFY_CONTROL) own.push_back(n);
        return own;
    }
    // The y axis runs upwards: element 1 is the lower edge and element 3 the upper, so a height is
    // [3] - [1].
    static std::vector<float> Rect(HFrame f)
    {
        const UiKitNode node = UiKitSnapshot(f);
        return {node.rect[0], node.rect[1], node.rect[2], node.rect[3]};
    }

    // 0 until MakeList has run. The zone test relies on this to know whether there is an earlier
    // list to destroy.
    HFrame list = 0;
};

TEST(AtnStatusTest, StatusByStateAndRounds)
{
    struct Case {
        uint32_t state, round, limit, status;
    } const cases[] = {
        {1, 3, 5, 0},   // state 1 first, whatever the rounds
        {1, 0, 0, 0},
        {0, 0, 5, 1},   // not started
        {2, 0, 0, 1},
        {2, 2, 5, 2},   // below the limit
        {2, 4, 5, 2},
        {2, 5, 5, 3},   // at or past it
        {4, 9, 5, 3},
        {3, 1, 0, 3},
        {0, 0xFFFFFFFFu, 0, 3},   // compared unsigned
    };
    for (const Case& c : cases) {
        // Every other word stays zero, so the status can come from these three alone: param2 is
        // the round and param1 the limit it is compared with.
        MsCliTournament t = {};
        t.f10 = c.state;
        t.param2 = c.round;
        t.param1 = c.limit;
        EXPECT_EQ(AtnTournamentStatus(t), c.status) << "state " << c.state << " round " << c.round << " limit " << c.limit;
    }
}

TEST_F(AtnListTest, RowsRunByStartThenKeyAndTheFirstIsSelected)
{
    // The second argument is the start base, and the order goes by base plus startOffset. Keys 7
    // and 9 tie at 5000 and fall back to the key. Key 3 starts at 1000 + 5000 = 6000 and so comes
    // after them; sorted by its base alone it would lead the list.
    AtnKitTournament(9, 5000);
    AtnKitTournament(4, 7000);
    AtnKitTournament(7, 5000);
    AtnKitTournament(2, 9000).startOffset = 0;
    AtnKitTournament(3, 1000).startOffset = 5000;   // starts at 6000
    MakeList();
    Rebuild();
    EXPECT_EQ(Order(), (std::vector<uint32_t>{7, 9, 3, 4, 2}));
    EXPECT_EQ(Selected(), 7u);
    EXPECT_EQ(LastSelected(), 7);
    // The row shows the name and the start date; the detail the selected one.
    const Words title = AtnWords(TextEncodeIdArgs(ATN_TEXT_TITLE, 10, TextEncodeId(5007), 11,
                                                  ConstFormatDate(0, TimeFromSeconds(5000)), 0));
    // Row and detail use the same title text with the same arguments. The kit's name text is 5000
    // plus the key, hence 5007 for key 7.
    EXPECT_EQ(AtnTextOf(FrGetChildById(Row(7), ATN_ROW_TEXT)), title);
    EXPECT_EQ(AtnTextOf(DetailChild(ATN_DETAIL_TITLE)), title);

    // A new tournament is sorted in; a second rebuild keeps the selection.
    Notes().clear();
    // 5500 falls between the tie at 5000 and key 3 at 6000, so the new row belongs in the middle
    // of the chain.
    AtnKitTournament(1, 5500);
    Rebuild();
    EXPECT_EQ(Order(), (std::vector<uint32_t>{7, 9, 1, 3, 4, 2}));
    EXPECT_EQ(Selected(), 7u);
    // -1 because the notes were cleared before the rebuild: a selection that survives is not
    // announced again.
    EXPECT_EQ(LastSelected(), -1);
}

TEST_F(AtnListTest, AVanishedSelectionMovesToTheNextRowElseThePrevious)
{
    AtnKitTournament(1, 100);
    AtnKitTournament(2, 200);
    AtnKitTournament(3, 300);
    MakeList();
    Rebuild();
    FrSendMsg(Rows(), CTL_FRAMELIST_MSG_SEL_SET, 2, nullptr);
    ASSERT_EQ(LastSelected(), 2);

    // Key 2 has a neighbour on both sides, so this tells "next" from "previous": the selection
    // must go to 3, not 1.
    AtnKit().tournaments.erase(2);
    Rebuild();
    EXPECT_EQ(Order(), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(Selected(), 3u);
    EXPECT_EQ(LastSelected(), 3);
    // The detail follows the moved selection without a message from the test.
    EXPECT_EQ(AtnTextOf(DetailChild(ATN_DETAIL_TITLE)),
              AtnWords(TextEncodeIdArgs(ATN_TEXT_TITLE, 10, TextEncodeId(5003), 11, ConstFormatDate(0, TimeFromSeconds(300)), 0)));

    // The last row gone: the previous one.
    AtnKit().tournaments.erase(3);
    Rebuild();
    EXPECT_EQ(Selected(), 1u);
    EXPECT_EQ(LastSelected(), 1);

    // None left: the list empties, nothing is selected, the detail keeps its text.
    const Words shown = AtnTextOf(DetailChild(ATN_DETAIL_TITLE));
    AtnKit().tournaments.clear();
    Rebuild();
    EXPECT_TRUE(Order().empty());
    EXPECT_EQ(Selected(), 0u);
    // 0 and not -1, and the last one raised before was 1: the list did announce that the selection
    // is gone.
    EXPECT_EQ(LastSelected(), 0);
    EXPECT_EQ(AtnTextOf(DetailChild(ATN_DETAIL_TITLE)), shown);
}

TEST_F(AtnListTest, MarksFollowTheEntriesWithoutARebuild)
{
    AtnKitTournament(1, 100);
    AtnKitTournament(2, 200);
    MakeList();
    Rebuild();
    // An entry in the store is what makes a tournament registered. The rows stay as they are,
    // since ATN_LIST_MSG_MARKS is sent instead of a rebuild.
    AtnKit().entries[2] = 4;
    FrSendMsg(list, ATN_LIST_MSG_MARKS, 0, nullptr);
    // An unmarked row has no mark child at all, so looking it up gives 0; the mark is not merely
    // hidden.
    EXPECT_EQ(FrGetChildById(Row(1), ATN_ROW_MARK), HFrame(0));
    const HFrame mark = FrGetChildById(Row(2), ATN_ROW_MARK);
    ASSERT_NE(mark, HFrame(0));
    EXPECT_EQ(AtnTextOf(mark), AtnWords(TextEncodeId(ATN_TEXT_REGISTERED)));
    AtnKit().entries.clear();
    FrSendMsg(list, ATN_LIST_MSG_MARKS, 0, nullptr);
    EXPECT_EQ(FrGetChildById(Row(2), ATN_ROW_MARK), HFrame(0));
}

TEST_F(AtnListTest, ClicksSelectAndADoubleClickOpens)
{
    AtnKitTournament(1, 100);
    AtnKitTournament(2, 200);
    MakeList();
    Rebuild();
    Step();
    // Drops the notes of the rebuild's own selection, so that the exact comparison below sees the
    // click alone.
    Notes().clear();
    Press(Row(2));
    EXPECT_EQ(Selected(), 2u);
    // The old selection let go first, then the new one.
    EXPECT_EQ(Own(), (std::vector<std::vector<uint32_t>>{{1, ATN_LIST_SELECTED, 0}, {1, ATN_LIST_SELECTED, 2}}));
    Notes().clear();
    Press(Row(2), true);
    // Row 2 was already selected, so no second ATN_LIST_SELECTED comes. The open note carries 0
    // and not the key, so its receiver has to know the selection from before.
    EXPECT_EQ(Own(), (std::vector<std::vector<uint32_t>>{{1, ATN_LIST_OPEN, 0}}));
}

TEST_F(AtnListTest, TheDetailHidesWhenTheListIsLessThanTwiceItsHeight)
{
    // A nonzero f17 keeps the value A text shown, so that line counts in the panel's height.
    AtnKitTournament(1, 100).f17 = 3;
    MakeList(480);
    Rebuild();
    Step();
    ASSERT_NE(FrIsShown(Detail()), 0u);
    const std::vector<float> detail = Rect(Detail());
    const float height = detail[3] - detail[1];
    ASSERT_GT(height, 0);
    EXPECT_FLOAT_EQ(detail[1], 0);   // at the lower edge
    // The view ends a font height above it.
    const std::vector<float> view = Rect(FrGetChildById(list, ATN_LIST_VIEW));
    EXPECT_FLOAT_EQ(view[1] - detail[3], FrGetFontHeight(list));

    // Takes both sides of the limit. With a panel 100 high, a list of 200 still shows it and one
    // of 199 hides it.
    for (const float h : {2 * height, 2 * height - 1}) {
        const float pos[2] = {0, 0}, size[2] = {320, h};
        FrSetPos(list, pos, size);
        Step();
        EXPECT_EQ(FrIsShown(Detail()) != 0, h >= 2 * height) << "list height " << h;
    }
}

TEST_F(AtnListTest, TheDetailStacksItsTextsWithAGapAfterTheDescription)
{
    MsCliTournament& t = AtnKitTournament(1, 100);
    MakeList();
    for (const bool described : {true, false}) {
        t.f4 = described ? 4321 : ATN_TEXT_NO_DESCRIPTION;
        // Nonzero so that value A is shown in both passes and takes its place in the stack.
        t.f17 = 1;
        Rebuild();
        Step();
        const float font = FrGetFontHeight(Detail());
        // From top to bottom. The description leaves the order when hidden, so the title and the
        // schedule become neighbours and must touch.
        std::vector<int32_t> order = {ATN_DETAIL_TITLE, ATN_DETAIL_DESCRIPTION, ATN_DETAIL_SCHEDULE, ATN_DETAIL_LIMITS,
                                      ATN_DETAIL_VALUE_A, ATN_DETAIL_VALUE_B};
        if (!described) order.erase(order.begin() + 1);
        EXPECT_EQ(FrIsShown(DetailChild(ATN_DETAIL_DESCRIPTION)) != 0, described);
        for (size_t i = 1; i < order.size(); ++i) {
            const float gap = described && order[i - 1] == ATN_DETAIL_DESCRIPTION ? font : 0;
            // Lower edge of the upper text minus upper edge of the one below it: a font height
            // after the description, 0 elsewhere.
            EXPECT_FLOAT_EQ(Rect(DetailChild(order[i - 1]))[1] - Rect(DetailChild(order[i]))[3], gap)
                << "between " << order[i - 1] << " and " << order[i] << (described ? " described" : "");
        }
        // The panel measures what its texts take.
        const std::vector<float> whole = Rect(Detail());
        // From the top of the title to the bottom of value B, so the panel adds no margin of its
        // own.
        EXPECT_FLOAT_EQ(whole[3] - whole[1], Rect(DetailChild(ATN_DETAIL_TITLE))[3] - Rect(DetailChild(ATN_DETAIL_VALUE_B))[1]);
    }
}

// Python's local time of server seconds under a zone: year month day hour minute.
struct Local {
    uint32_t year, month, day, hour, minute;
};

std::vector<Local> PythonLocal(const std::string& zone, const std::vector<uint32_t>& seconds)
{
    // The zone goes on the first line, then one number to a line. The final newline leaves an
    // empty piece after the split, which the script skips with "if s".
    std::string input = zone + "\n";
    for (const uint32_t s : seconds) input += std::to_string(s) + "\n";
    const std::string out = KvRunPython("import os, sys, time, calendar\n"
                                        "lines = sys.stdin.read().split('\\n')\n"
                                        "os.environ['TZ'] = lines[0]\n"
                                        "time.tzset()\n"
                                        "epoch = calendar.timegm((2001, 1, 1, 0, 0, 0))\n"
                                        "for s in lines[1:]:\n"
                                        "    if s:\n"
                                        "        t = time.localtime(epoch + int(s))\n"
                                        "        print(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min)\n",
                                        input);
    std::istringstream in(out);
    // Reading stops at the first group that is not complete, so a failed script gives too few
    // entries. The caller has to check the size before it indexes.
    std::vector<Local> parts;
    Local l = {};
    while (in >> l.year >> l.month >> l.day >> l.hour >> l.minute) parts.push_back(l);
    return parts;
}

EncodedText OracleDate(uint32_t flag, const Local& l)
{
    // Python's date parts go in already split, so the expected text does not depend on the
    // conversion from seconds to local time that is being tested.
    OsTimeParts split = {};
    split.year = l.year;
    split.month = l.month;
    split.day = l.day;
    return ConstFormatDateSplit(flag, &split);
}

// The time of day as ConstTime documents it: 1 the 12-hour hour, 7 the
// minute in two digits, 3 the hour, 11 before or after noon.
EncodedText OracleTime(const Local& l)
{
    // Puts a zero before a single digit: minute 5 becomes "05".
    const std::u16string minute = {char16_t(u'0' + l.minute / 10), char16_t(u'0' + l.minute % 10)};
    // Hours 0 and 12 both show as 12. 00:30 gives 12 with text 1632, and 13:30 gives 1 with text
    // 1633. The arguments are pairs of slot and value, ended by the 0.
    return TextEncodeIdArgs(1634, 1, l.hour % 12 == 0 ? 12u : l.hour % 12, 7, minute.c_str(), 3, l.hour, 11,
                            TextEncodeId(l.hour < 12 ? 1632 : 1633), 0);
}

// Sets the process's time zone for a scope and puts the old one back, so later tests do not
// inherit it.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        // The value is copied before setenv, which may invalidate the pointer getenv returned. The
        // flag tells a TZ that was unset from one that was set but empty.
        if (const char* old = std::getenv("TZ")) saved = old, had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (had) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        // The C library has to be told to read TZ again, here as in the constructor.
        tzset();
    }

private:
    std::string saved;
    bool had = false;
};

TEST_F(AtnListTest, DatesAreLocalAsPythonSeesThemInTwoZones)
{
    // Server seconds (since 2001-01-01 UTC) of Unix times: the US change of
    // 2024-03-10 (01:30 EST, then 04:15 EDT) and the Australian one of
    // 2024-04-07 (02:30 AEDT, then 02:30 AEST), and an ordinary summer day.
    const uint32_t epoch = 978307200;
    struct Times {
        uint32_t start, end, next;
    } const times[] = {
        {1710052200 - epoch, 1710062100 - epoch, 1710070000 - epoch},
        {1712417400 - epoch, 1712421000 - epoch, 1712430000 - epoch},
        {1783000000 - epoch, 1783003600 - epoch, 1783090000 - epoch},
    };
    // POSIX rules written out in full, so neither side needs a zone database. The sign is
    // reversed: EST5 is west of UTC and AEST-10 east. The second zone's summer time runs across
    // the new year.
    for (const char* zone : {"EST5EDT,M3.2.0,M11.1.0", "AEST-10AEDT,M10.1.0,M4.1.0/3"}) {
        const ZoneScope scope(zone);
        for (const Times& when : times) {
            const std::vector<Local> local = PythonLocal(zone, {when.start, when.end, when.next});
            // Must stop the test on failure, because local[0] to local[2] are read below.
            ASSERT_EQ(local.size(), 3u);
            AtnKit() = {};
            Notes().clear();
            for (const uint32_t state : {0u, 1u}) {
                // Base and offset add up to when.start. Formatting the base alone would be a
                // minute early, 01:29 instead of 01:30 in the first case.
                MsCliTournament& t = AtnKitTournament(1, when.start - 60);
                t.startOffset = 60;
                t.f6 = when.end;
                t.f7 = when.next;
                t.f10 = state;
                // The member still holds the previous pass's list, which has to go before MakeList
                // overwrites the handle; it is 0 in the first pass.
                if (list != 0) FrDestroy(list);
                MakeList();
                Rebuild();
                // State 0 shows the start's time and date and then the end's time. State 1 shows
                // the time and date of f7 instead.
                const EncodedText schedule =
                    state == 0 ? TextEncodeIdArgs(ATN_TEXT_STATE_0, 10, OracleTime(local[0]), 11, OracleDate(1, local[0]), 12,
                                                  OracleTime(local[1]), 0)
                               : TextEncodeIdArgs(ATN_TEXT_STATE_1, 10, OracleTime(local[2]), 11, OracleDate(1, local[2]), 0);
                EXPECT_EQ(AtnMlTextOf(DetailChild(ATN_DETAIL_SCHEDULE)), AtnWords(TextEncodeIdArgs(ATN_TEXT_SCHEDULE, 10, schedule, 0)))
                    << zone << " start " << when.start << " state " << state;
                // The row shows the start date in both states, with date flag 0 where the schedule
                // uses 1.
                EXPECT_EQ(AtnTextOf(FrGetChildById(Row(1), ATN_ROW_TEXT)),
                          AtnWords(TextEncodeIdArgs(ATN_TEXT_TITLE, 10, TextEncodeId(5001), 11, OracleDate(0, local[0]), 0)))
                    << zone << " start " << when.start;
            }
        }
    }
}

TEST_F(AtnListTest, DetailTextsByStateTypeAndValues)
{
    const ConstMatchText round = {2, 6, 4};
    struct Case {
        const char* what;
        uint32_t type, state, valueA, kind;
        EncodedText schedule;   // the text 62465 wraps
        EncodedText limits;
        EncodedText kindText;
    };
    // The 8 and 16 are the f15 and f16 set in the loop. The type picks the text: LIMITS_0 for type
    // 0, LIMITS_1 for type 1.
    auto limits0 = [] { return TextEncodeIdArgs(ATN_TEXT_LIMITS_0, 1, 8u, 2, 16u, 0); };
    auto limits1 = [] { return TextEncodeIdArgs(ATN_TEXT_LIMITS_1, 1, 8u, 2, 16u, 0); };
    // States 2 and 3 share the running text. Kind 31 still has a text of its own and 32 does not.
    // A word out of range makes just its own text neutral: with type 2 the schedule and the kind
    // keep theirs.
    const Case cases[] = {
        {"running", 0, 2, 0, 4, TextEncodeIdArgs(ATN_TEXT_STATE_RUNNING, 10, ConstHeroFormatText(&round), 0), limits0(),
         TextEncodeId(ConstGetTournamentText(4))},
        {"running past the limit", 1, 3, 12, 31, TextEncodeIdArgs(ATN_TEXT_STATE_RUNNING, 10, ConstHeroFormatText(&round), 0),
         limits1(), TextEncodeId(ConstGetTournamentText(31))},
        {"state 4", 1, 4, 0, 0, TextEncodeIdArgs(ATN_TEXT_STATE_4, 10, ConstHeroFormatText(&round), 0), limits1(),
         TextEncodeId(ConstGetTournamentText(0))},
        {"finished", 0, 5, 7, 1, TextEncodeId(ATN_TEXT_STATE_5), limits0(), TextEncodeId(ConstGetTournamentText(1))},
        // Outside words: neutral texts.
        {"state above 5", 0, 6, 0, 1, TextEncodeId(ATN_TEXT_NEUTRAL), limits0(), TextEncodeId(ConstGetTournamentText(1))},
        {"type 2", 2, 5, 0, 1, TextEncodeId(ATN_TEXT_STATE_5), TextEncodeId(ATN_TEXT_NEUTRAL), TextEncodeId(ConstGetTournamentText(1))},
        {"kind 32", 0, 5, 0, 32, TextEncodeId(ATN_TEXT_STATE_5), limits0(), TextEncodeId(ATN_TEXT_NEUTRAL)},
    };
    MakeList();
    for (const Case& c : cases) {
        MsCliTournament& t = AtnKitTournament(1, 100);
        t.type = c.type;
        t.f10 = c.state;
        t.f17 = c.valueA;
        t.f18 = 77;
        t.f9 = c.kind;
        t.f15 = 8;
        t.f16 = 16;
        t.format = round.kind;
        t.param1 = round.number1;
        t.param2 = round.number2;
        Rebuild();
        // Key 1 is used for every case, so the selection does not move between passes; the refresh
        // asks the detail to read the changed tournament.
        FrSendMsg(Detail(), ATN_DETAIL_MSG_REFRESH, 0, nullptr);
        EXPECT_EQ(AtnMlTextOf(DetailChild(ATN_DETAIL_SCHEDULE)), AtnWords(TextEncodeIdArgs(ATN_TEXT_SCHEDULE, 10, c.schedule, 0))) << c.what;
        EXPECT_EQ(AtnMlTextOf(DetailChild(ATN_DETAIL_LIMITS)), AtnWords(c.limits)) << c.what;
        EXPECT_EQ(AtnMlTextOf(DetailChild(ATN_DETAIL_VALUE_B)), AtnWords(TextEncodeIdArgs(ATN_TEXT_VALUE_B, 1, 77u, 10, c.kindText, 0)))
            << c.what;
        EXPECT_EQ(FrIsShown(DetailChild(ATN_DETAIL_VALUE_A)) != 0, c.valueA != 0) << c.what;
        // The text is compared just where it is shown, since a zero f17 hides it.
        if (c.valueA != 0)
            EXPECT_EQ(AtnMlTextOf(DetailChild(ATN_DETAIL_VALUE_A)), AtnWords(TextEncodeIdArgs(ATN_TEXT_VALUE_A, 1, c.valueA, 0))) << c.what;
    }
}

TEST_F(AtnListTest, DescriptionParametersByType)
{
    MakeList();
    const EncodedText type0 = TextEncodeIdArgs(4321, 10, TextEncodeId(76871), 11, TextEncodeId(76873), 12, TextEncodeId(76875), 0);
    // The middle argument of the type 1 description is itself a text with three arguments, so the
    // expected text is nested two deep.
    const EncodedText inner = TextEncodeIdArgs(88057, 10, TextEncodeId(41564), 11, TextEncodeId(10690), 12, TextEncodeId(10666), 0);
    const EncodedText type1 = TextEncodeIdArgs(4321, 10, TextEncodeId(41160), 11, inner, 12, TextEncodeId(22084), 0);
    for (const uint32_t type : {0u, 1u}) {
        MsCliTournament& t = AtnKitTournament(1, 100);
        t.type = type;
        t.f4 = 4321;
        Rebuild();
        FrSendMsg(Detail(), ATN_DETAIL_MSG_REFRESH, 0, nullptr);
        EXPECT_EQ(AtnMlTextOf(DetailChild(ATN_DETAIL_DESCRIPTION)), AtnWords(type == 0 ? type0 : type1)) << "type " << type;
    }
}

TEST_F(AtnListTest, AKeyWithoutATournamentShowsNeutralTexts)
{
    MakeList();
    // The key goes straight to the detail, since the list has no row that could select it: the
    // store is empty here.
    FrSendMsg(Detail(), ATN_DETAIL_MSG_KEY, 42, nullptr);
    FrSendMsg(Detail(), ATN_DETAIL_MSG_REFRESH, 0, nullptr);
    EXPECT_EQ(AtnTextOf(DetailChild(ATN_DETAIL_TITLE)), AtnWords(TextEncodeId(ATN_TEXT_NEUTRAL)));
    // The neutral text stands alone. For a tournament whose state is out of range it is still
    // wrapped in ATN_TEXT_SCHEDULE.
    EXPECT_EQ(AtnMlTextOf(DetailChild(ATN_DETAIL_SCHEDULE)), AtnWords(TextEncodeId(ATN_TEXT_NEUTRAL)));
    EXPECT_EQ(FrIsShown(DetailChild(ATN_DETAIL_DESCRIPTION)), 0u);
}

} // namespace
