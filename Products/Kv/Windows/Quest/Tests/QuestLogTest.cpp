// The quest log on the UI kit with a scripted character client: the groups
// and their order, categories whose hashes collide, the expansion state kept
// by title across openings, the selection's requests, the abandon button and
// its confirmation box, and the window's answers to the character client's
// broadcasts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Quest/QuestDetails.h"
#include "Products/Kv/Windows/Quest/QuestLog.h"
#include "Products/Kv/Windows/Quest/Tests/QuestKit.h"

namespace quest_log_test {

using Words = std::vector<uint16_t>;
using Requests = std::vector<std::pair<std::string, uint32_t>>;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
std::u16string Literal(const char16_t* s) { return QuestEncoded(TextEncodeIdArgs(8, 7, s, 0)); }
// A view of the string's own words, valid only while s lives and is not changed.
EncodedText W(const std::u16string& s) { return reinterpret_cast<EncodedText>(s.c_str()); }

class QuestLogTest : public QuestTest {
protected:
    HFrame window = 0;

    void SetUp() override
    {
        QuestTest::SetUp();
        // The expansion states outlive a window, so one test's collapsed group would otherwise
        // open collapsed in the next. They are freed on both sides of each test.
        QuestEntryGroupStatesFree();
        // Must follow QuestTest::SetUp, which resets the map state. The id is a real map, so the
        // map's group has a name to show.
        UiKitMap().mapId = ConstGetChapterEntry(0);
    }
    void TearDown() override
    {
        QuestEntryGroupStatesFree();
        QuestTest::TearDown();
    }

    // Changes only the kit's table. A window that is already open learns of it through a
    // broadcast, so tests either add quests before Open or broadcast afterwards.
    static void AddQuest(uint32_t id, const char16_t* category, uint32_t flags = 0, const char16_t* name = u"Quest")
    {
        QuestKitQuest& q = QuestKit().quests[id];
        q.category = Literal(category);
        q.name = Literal(name);
        q.flags = flags;
    }
    HFrame Open()
    {
        window = Make(QuestWindowProc, 320, 240);
        Step();
        return window;
    }
    HFrame List() const { return CtlViewGetContent(FrGetChildById(window, QUEST_CHILD_LIST)); }
    // The groups sit in child 0 of the list's content, each under its key as child id: 0 and 1 for
    // the fixed groups, the hash of the category text for the others.
    HFrame Groups() const { return FrGetChildById(List(), 0); }
    HFrame Group(uint32_t key) const { return FrGetChildById(Groups(), int32_t(key)); }
    std::vector<HFrame> Rows(HFrame group) const { return QuestChildren(FrGetChildById(group, QUEST_GROUP_ROWS)); }
    HFrame Row(uint32_t key, uint32_t quest) const
    {
        // Quest rows have the quest id plus 0x80000000 as child id, so quest 1 is 0x80000001 and
        // cannot meet the mission row, which is child 0. An id of 0x80000000 would wrap to 0 and
        // take the mission's place.
        return FrGetChildById(FrGetChildById(Group(key), QUEST_GROUP_ROWS), int32_t(quest + 0x80000000u));
    }
    // The header's caption as shown (the kit decodes a text to "T<id>{...}").
    static std::u16string Title(HFrame group)
    {
        // Zeroed, so a header that gives no answer reads as an empty title.
        char16_t buffer[256] = {};
        CtlTextBtnBuffer out = {buffer, 256};
        FrSendMsg(FrGetChildById(group, QUEST_GROUP_HEADER), UI_CTL_GROUP_MSG_GET_CAPTION, Ptr(&out), nullptr);
        return buffer;
    }
    // A text as the kit's decoder shows it, through a text control of its own.
    std::u16string Decode(EncodedText text)
    {
        // A short-lived control with an id apart from the window's, so the expected titles pass
        // through the same decoder as the shown ones. The step is needed before the decoded text
        // can be read.
        const HFrame t = FrCreate(parent, 0, 99, CtlTextProc, 0, nullptr);
        CtlTextSetText(t, text);
        Step();
        TArray<char16_t> chars;
        CtlTextGetDisplayText(t, &chars);
        const std::u16string shown = chars.Count() != 0 ? chars.Data() : u"";
        FrDestroy(t);
        return shown;
    }
    std::u16string CategoryTitle(const char16_t* category, bool b)
    {
        const std::u16string c = Literal(category);
        return Decode(TextEncodeIdArgs(b ? QUEST_TEXT_CATEGORY_B : QUEST_TEXT_CATEGORY, 10, W(c), 0));
    }
    // The hash is taken over the encoded words, not over the plain name. It finds a group only
    // while no other category shares the hash.
    static uint32_t Key(const char16_t* category) { return StrHashW(Literal(category).c_str()); }
    QuestLogItem Shown() const
    {
        // Starts as nothing, so a details panel that does not answer counts as showing nothing.
        QuestLogItem item = QUEST_ITEM_NOTHING;
        FrSendMsg(CtlViewGetContent(FrGetChildById(window, QUEST_CHILD_DETAILS)), QUEST_PANEL_MSG_ITEM, 0, &item);
        return item;
    }
    HFrame Button() const { return FrGetChildById(window, QUEST_CHILD_ABANDON); }
};

TEST_F(QuestLogTest, WithNothingTheListIsEmptyAndNothingIsShown)
{
    Open();
    EXPECT_TRUE(QuestChildren(Groups()).empty());
    EXPECT_EQ(Shown(), QUEST_ITEM_NOTHING);
    EXPECT_FALSE(FrIsShown(Button()));
    EXPECT_TRUE(QuestKit().requests.empty());
}

TEST_F(QuestLogTest, GroupsSortByOrderThenTitleAndRowsFlaggedFirstLead)
{
    // The ids deliberately run against the expected order, so a list that merely followed the
    // table would fail.
    AddQuest(1, u"Cat B");
    AddQuest(2, u"ignored", QUEST_FLAG_MAP);
    AddQuest(3, u"ignored", QUEST_FLAG_SECOND);
    AddQuest(4, u"Cat A", QUEST_FLAG_CATEGORY_B);
    // By name "Zed" would come after "Quest" and by id 5 after 1, so only the flag can put this
    // row first.
    AddQuest(5, u"Cat B", QUEST_FLAG_FIRST, u"Zed");
    AddQuest(6, u"Cat C");
    AddQuest(7, u"Cat Z", QUEST_FLAG_CATEGORY_B);
    // One objective is enough to bring the mission row into the map's group.
    QuestKit().objectives[1] = {Literal(u"Objective"), 1};
    Open();

    // The child list's order is compared, which is the order the groups are sorted into.
    std::vector<int32_t> keys;
    for (const HFrame g : QuestChildren(Groups())) keys.push_back(FrGetChildId(g));
    // The map's group (the mission and flag 0x10) first, then the second
    // fixed group, the 0x40 categories by title, the others by title.
    const std::vector<int32_t> want = {0, 1, int32_t(Key(u"Cat A")), int32_t(Key(u"Cat Z")), int32_t(Key(u"Cat B")),
                                       int32_t(Key(u"Cat C"))};
    EXPECT_EQ(keys, want);
    const EncodedText map = TextEncodeId(ConstGetMission(ConstGetChapterEntry(0))->name);
    EXPECT_EQ(Title(Group(0)), Decode(TextEncodeIdArgs(QUEST_TEXT_MAP_GROUP, 10, map, 0)));
    EXPECT_EQ(Title(Group(1)), Decode(TextEncodeId(QUEST_TEXT_SECOND_GROUP)));
    EXPECT_EQ(Title(Group(Key(u"Cat A"))), CategoryTitle(u"Cat A", true));
    EXPECT_EQ(Title(Group(Key(u"Cat B"))), CategoryTitle(u"Cat B", false));
    // The map's group holds the mission row (child 0) and quest 2.
    const std::vector<HFrame> zero = Rows(Group(0));
    // Guards the count before the rows are looked up one by one: the mission and quest 2, with the
    // category text of quest 2 playing no part.
    ASSERT_EQ(zero.size(), 2u);
    EXPECT_NE(FrGetChildById(FrGetChildById(Group(0), QUEST_GROUP_ROWS), 0), 0u);
    EXPECT_NE(Row(0, 2), 0u);
    // One category, one group; flag 0x04 sorts first in it.
    const std::vector<HFrame> b = Rows(Group(Key(u"Cat B")));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0], Row(Key(u"Cat B"), 5));
    EXPECT_EQ(b[1], Row(Key(u"Cat B"), 1));
    // The mission is shown at first: there is no active quest.
    EXPECT_EQ(Shown(), QUEST_ITEM_THE_MISSION);
}

TEST_F(QuestLogTest, CategoriesWhoseHashesCollideGetGroupsOfTheirOwn)
{
    // Two category texts with one StrHashW, found among four-letter names.
    const std::u16string probe = Literal(u"A");
    // Finds where the literal sits in the encoded words, so the search can splice names in without
    // encoding each one.
    const size_t at = probe.find(u'A');
    std::unordered_map<uint32_t, std::u16string> seen;
    std::u16string first, second;
    // Reads n as four base-26 digits, lowest first: n = 27 gives "BBAA". The 456,976 names form
    // about 10^11 pairs, some 24 times the number of 32-bit values, so a hash that spreads well
    // should collide before the loop ends.
    for (uint32_t n = 0; n < 26u * 26 * 26 * 26 && first.empty(); ++n) {
        const std::u16string name = {char16_t(u'A' + n % 26), char16_t(u'A' + n / 26 % 26), char16_t(u'A' + n / 676 % 26),
                                     char16_t(u'A' + n / 17576)};
        const std::u16string words = probe.substr(0, at) + name + probe.substr(at + 1);
        // emplace keeps the entry already there, so on a collision it->second is the earlier name
        // and name the later one.
        const auto [it, added] = seen.emplace(StrHashW(words.c_str()), name);
        if (!added) {
            first = it->second;
            second = name;
        }
    }
    ASSERT_FALSE(first.empty());
    // Confirms that the spliced words hash like those Literal encodes, since AddQuest goes through
    // Literal.
    ASSERT_EQ(Key(first.c_str()), Key(second.c_str()));
    AddQuest(1, first.c_str());
    AddQuest(2, second.c_str());
    Open();
    const std::vector<HFrame> groups = QuestChildren(Groups());
    ASSERT_EQ(groups.size(), 2u);
    // The groups' keys are not looked up here, because the two categories share one hash. The
    // titles tell the groups apart and are sorted so that their order does not matter.
    std::vector<std::u16string> titles = {Title(groups[0]), Title(groups[1])};
    std::sort(titles.begin(), titles.end());
    std::vector<std::u16string> want = {CategoryTitle(first.c_str(), false), CategoryTitle(second.c_str(), false)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(titles, want);
    // One row each: neither quest was put into the other's group.
    for (const HFrame g : groups) EXPECT_EQ(Rows(g).size(), 1u);
}

TEST_F(QuestLogTest, ACollapsedGroupStaysCollapsedWhenTheWindowOpensAgain)
{
    AddQuest(1, u"Cat A");
    AddQuest(2, u"Cat B");
    Open();
    const HFrame header = FrGetChildById(Group(Key(u"Cat A")), QUEST_GROUP_HEADER);
    // Sends what the header reports when it is toggled, without a mouse press.
    FrNotifyParent(header, UI_CTL_GROUP_TOGGLED, 0, 0);
    EXPECT_FALSE(FrIsShown(FrGetChildById(Group(Key(u"Cat A")), QUEST_GROUP_ROWS)));
    // Destroys the whole window, so the collapsed state can only come back from what is kept
    // outside it.
    FrDestroy(window);
    Open();
    EXPECT_FALSE(FrIsShown(FrGetChildById(Group(Key(u"Cat A")), QUEST_GROUP_ROWS)));
    EXPECT_TRUE(FrIsShown(FrGetChildById(Group(Key(u"Cat B")), QUEST_GROUP_ROWS)));
    // Starts at 1, so the 0 expected below must have been written by the header.
    uint32_t open = 1;
    FrSendMsg(FrGetChildById(Group(Key(u"Cat A")), QUEST_GROUP_HEADER), UI_CTL_GROUP_MSG_GET_OPEN, 0, &open);
    EXPECT_EQ(open, 0u);
}

TEST_F(QuestLogTest, SelectingMakesTheActiveQuestAndShowsItsDetails)
{
    AddQuest(1, u"Cat A");
    AddQuest(2, u"Cat A");
    QuestKit().objectives[4] = {Literal(u"Objective"), 1};
    QuestKit().active = 2;
    // Set before Open, since the first selection is made while the window is built.
    QuestKit().marker.x = 5;   // a placed marker: the active quest is shown
    Open();
    EXPECT_EQ(Shown(), (QuestLogItem{QUEST_ITEM_QUEST, 2}));
    // Shown at opening: the quest is active already, and its details are asked.
    EXPECT_EQ(QuestKit().requests, (Requests{{"details", 2}}));
    QuestKit().requests.clear();

    // Quest 1 has no details yet and is not active, so selecting it asks for the details and then
    // makes it active, in that order.
    Press(Row(Key(u"Cat A"), 1));
    Step();
    EXPECT_EQ(Shown(), (QuestLogItem{QUEST_ITEM_QUEST, 1}));
    EXPECT_EQ(QuestKit().requests, (Requests{{"details", 1}, {"set", 1}}));
    // The kit only records the "set" request, so the test makes quest 1 active in the server's
    // place.
    QuestKit().active = 1;
    QuestKit().requests.clear();
    // The mission clears the active quest; the active quest again sends nothing.
    Press(FrGetChildById(FrGetChildById(Group(0), QUEST_GROUP_ROWS), 0));
    Step();
    EXPECT_EQ(Shown(), QUEST_ITEM_THE_MISSION);
    // The mission is no quest, so no details are asked for.
    EXPECT_EQ(QuestKit().requests, (Requests{{"clear", 0}}));
    QuestKit().requests.clear();
    Press(Row(Key(u"Cat A"), 1));
    Step();
    // The active quest is still 1, as "clear" was only recorded too. Hence no "set", while the
    // details are asked again because they never arrived.
    EXPECT_EQ(QuestKit().requests, (Requests{{"details", 1}}));
}

TEST_F(QuestLogTest, TheMissionIsShownWhenTheActiveQuestHasNoMarker)
{
    // Outside a map the map's group names no mission.
    UiKitMap().mapId = MSCLI_NO_MAP;
    AddQuest(1, u"Cat A");
    QuestKit().objectives[4] = {Literal(u"Objective"), 1};
    QuestKit().active = 1;
    Open();
    // The marker is left at its default, so the mission is preferred although quest 1 is active.
    EXPECT_EQ(Shown(), QUEST_ITEM_THE_MISSION);
    EXPECT_EQ(Title(Group(0)), Decode(TextEncodeIdArgs(QUEST_TEXT_MAP_GROUP, 10, TextEncodeId(QUEST_TEXT_NO_DESCRIPTION), 0)));
}

// A result of 0 means the quest may be abandoned; otherwise it is the id of the text for the tip.
// QUEST_FLAG_KEEP decides before the instance type: with type 2 the answer is still
// QUEST_TEXT_KEPT.
TEST(QuestAbandonRule, TheButtonsTipNamesWhyItIsDisabled)
{
    EXPECT_EQ(QuestAbandonRefusal(0, 0), 0u);
    EXPECT_EQ(QuestAbandonRefusal(0, 1), uint32_t(QUEST_TEXT_NOT_HERE));
    EXPECT_EQ(QuestAbandonRefusal(QUEST_FLAG_KEEP, 0), uint32_t(QUEST_TEXT_KEPT));
    EXPECT_EQ(QuestAbandonRefusal(QUEST_FLAG_KEEP, 2), uint32_t(QUEST_TEXT_KEPT));
}

TEST_F(QuestLogTest, TheAbandonButtonFollowsTheSelectedQuest)
{
    struct Case {
        uint32_t flags;
        uint32_t instanceType;
        bool shown, enabled;
    };
    // Instance type 1 or QUEST_FLAG_KEEP leaves the button visible but disabled, while a quest
    // with QUEST_FLAG_MAP has no button at all.
    const Case cases[] = {
        {0, 0, true, true}, {0, 1, true, false}, {QUEST_FLAG_KEEP, 0, true, false}, {QUEST_FLAG_MAP, 0, false, false},
    };
    for (const Case& c : cases) {
        // Drops the quest and the requests of the case before, so each window opens on this case
        // alone.
        QuestKit() = {};
        AddQuest(1, u"Cat A", c.flags);
        QuestKit().active = 1;
        UiKitMap().instanceType = c.instanceType;
        Open();
        EXPECT_EQ(FrIsShown(Button()) != 0, c.shown) << c.flags << " " << c.instanceType;
        EXPECT_EQ(FrIsEnabled(Button()) != 0, c.enabled) << c.flags << " " << c.instanceType;
        // A tip belongs only to a button that is shown and disabled; a hidden one has none.
        EXPECT_EQ(FrHasTip(Button()) != 0, c.shown && !c.enabled) << c.flags << " " << c.instanceType;
        FrDestroy(window);
    }
}

TEST_F(QuestLogTest, ConfirmingAbandonsAndRemovingTheQuestClosesTheBox)
{
    AddQuest(1, u"Cat A");
    AddQuest(2, u"Cat A");
    QuestKit().active = 1;
    Open();
    QuestKit().requests.clear();
    // Stands for a click on the abandon button, which opens the box and sends nothing yet.
    FrNotifyParent(Button(), FR_NOTIFY_CONTROL, 0, 0);
    HFrame box = FrGetChildById(window, QUEST_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    // This choice confirms. The kit records the request but keeps quest 1 in its table, so the
    // button can be used again below.
    FrNotifyParent(box, DLG_MSG_CHOSE_5, 0, 0);
    EXPECT_EQ(QuestKit().requests, (Requests{{"abandon", 1}}));

    // The server removes another quest: the box stays; then this one: it goes.
    FrNotifyParent(Button(), FR_NOTIFY_CONTROL, 0, 0);
    box = FrGetChildById(window, QUEST_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    // The table changes before the broadcast, as the window may ask the character client again
    // while handling it.
    QuestKit().quests.erase(2);
    FrUiBroadcast<UI_MSG_QUEST_REMOVED>(2u);
    // Comparing the handle shows that the same box survived and was not closed and opened anew.
    EXPECT_EQ(FrGetChildById(window, QUEST_CHILD_CONFIRM), box);
    EXPECT_EQ(Row(Key(u"Cat A"), 2), 0u);
    QuestKit().quests.erase(1);
    FrUiBroadcast<UI_MSG_QUEST_REMOVED>(1u);
    // No step has run since the broadcast, so the box must be closed while it is handled.
    EXPECT_EQ(FrGetChildById(window, QUEST_CHILD_CONFIRM), 0u);
    // The group went with its last row.
    EXPECT_TRUE(QuestChildren(Groups()).empty());
}

TEST_F(QuestLogTest, BroadcastsAddShowAndRefresh)
{
    Open();
    // A quest id beyond the rows' keys is left out.
    AddQuest(0x80000000u, u"Cat A");
    // As a row key this id would wrap to 0, the mission's child id, so the window must refuse it
    // and leave the selection alone.
    FrUiBroadcast<UI_MSG_QUEST_SET>(StateMsgQuest{0x80000000u, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(QuestChildren(Groups()).empty());
    EXPECT_EQ(Shown(), QUEST_ITEM_NOTHING);
    AddQuest(3, u"Cat A");
    FrUiBroadcast<UI_MSG_QUEST_SET>(StateMsgQuest{3, 0, 0, 0, 0, 0, 0});
    Step();
    ASSERT_NE(Row(Key(u"Cat A"), 3), 0u);
    // Nothing was shown before, so the quest that arrives is also selected.
    EXPECT_EQ(Shown(), (QuestLogItem{QUEST_ITEM_QUEST, 3}));
    // The marker becomes known: the row's name is text 1121 around the name.
    QuestKit().quests[3].flags |= QUEST_FLAG_MARKER;
    // The flag is set in the table first, because the message holds only the quest's id and zeros.
    FrUiBroadcast<UI_MSG_QUEST_MARKER_KNOWN>(StateMsgQuest{3, 0, 0, 0, 0, 0, 0});
    const std::u16string name = QuestKit().quests[3].name;
    EXPECT_EQ(QuestMlTextOf(FrGetChildById(Row(Key(u"Cat A"), 3), QUEST_ROW_NAME)),
              QuestWords(TextEncodeIdArgs(QUEST_TEXT_MARKED, 10, W(name), 0)));
    // A mission objective while a quest is selected only adds the mission.
    QuestKit().objectives[1] = {Literal(u"Objective"), 1};
    FrUiBroadcast<UI_MSG_OBJECTIVE_LOG_ADDED>(StateMsgObjective{1, QuestKit().objectives[1].text.c_str(), 1});
    // Had the window selected the mission here, it would have taken the player away from quest 3;
    // only the map's group appears.
    EXPECT_EQ(Shown(), (QuestLogItem{QUEST_ITEM_QUEST, 3}));
    EXPECT_NE(Group(0), 0u);
}

} // namespace quest_log_test
