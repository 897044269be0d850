// The help guide's recent lists, its mission type texts, the bar filter of
// recent skills, the guild names, the search address (against Python's
// urllib) and the window: the search button and Enter, and a collapsed
// group staying collapsed when the window reopens.
#include "Products/Kv/GameView/GmHelpGuide.h"

#include <gtest/gtest.h>

#include "Base/platform/OsUrl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "TestSupport/KvTest.h"

namespace help_guide_test {

std::vector<uint32_t> g_broadcasts;
std::vector<std::string> g_urls;
// Records which list changed, by message id alone, and copies each address into a string because
// its pointer is only used during the call. These messages end here; others go to the base
// procedure.
uint32_t Listener(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_HELP_MSG_MISSIONS || record->message == GM_HELP_MSG_SKILLS) {
        g_broadcasts.push_back(record->message);
        return 0;
    }
    if (record->message == UI_MSG_OPEN_URL) {
        g_urls.emplace_back(reinterpret_cast<const char*>(arg));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// The recent lists live outside the window, so tests can note missions and skills with or without
// it open. The listener records what the lists and the window broadcast.
class GmHelpGuideTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        // The lists must exist before anything is noted and before the window reads them. TearDown
        // destroys them only after the window is gone.
        GmHelpCreateLists();
        g_broadcasts.clear();
        g_urls.clear();
        listener = FrCreate(parent, 0, 70, Listener, 0, nullptr);
        for (const uint32_t m : {uint32_t(GM_HELP_MSG_MISSIONS), uint32_t(GM_HELP_MSG_SKILLS), UI_MSG_OPEN_URL})
            FrRegisterMsg(listener, m);
    }
    void TearDown() override
    {
        if (window != 0 && FrIsValid(window) != 0) FrDestroy(window);
        GmHelpDestroyLists();
        HudKitTest::TearDown();
    }
    void Open()
    {
        window = FrCreate(parent, 0x20, 90, HelpGuideWindowProc, 0, nullptr);
        const float at[2] = {10, 10}, size[2] = {400, 600};
        FrSetPos(window, at, size);
        Step();
    }
    // The groups sit in the content of a scrolling view, so the path leads through the view
    // control. The panel's child 0 holds the group of kind 5 and child 1 holds the other kinds.
    HFrame Panel() const
    {
        HFrame panel = 0;
        FrSendMsg(FrGetChildById(window, GM_HELP_CHILD_VIEW), CTL_VIEW_MSG_GET_CONTENT, 0, &panel);
        return panel;
    }
    HFrame Group(uint32_t kind) const
    {
        HFrame g = 0;
        FrSendMsg(FrGetChildById(Panel(), kind == 5 ? 0 : 1), CTL_FRAMELIST_MSG_FRAME, kind, &g);
        return g;
    }
    // Asks the frame list whether it shows the group. This differs from a collapsed group, which
    // stays shown with only its entry list hidden.
    uint32_t GroupShown(uint32_t kind) const
    {
        uint32_t shown = 0;
        FrSendMsg(FrGetChildById(Panel(), kind == 5 ? 0 : 1), CTL_FRAMELIST_MSG_IS_SHOWN, kind, &shown);
        return shown;
    }
    HFrame window = 0;
    HFrame listener = 0;
};

TEST_F(GmHelpGuideTest, SixMapsLeaveTheFiveNewestAndARevisitMovesToTheFront)
{
    // Each mission goes to the front, and the sixth pushes out the oldest, 10. Every one of the
    // six changes the list, so six broadcasts follow.
    for (const uint32_t m : {10u, 11u, 12u, 13u, 14u, 15u}) GmHelpNoteMission(m, 1);
    EXPECT_EQ(GmHelpRecentMissions(),
              (std::vector<GmHelpMission>{{15, 1}, {14, 1}, {13, 1}, {12, 1}, {11, 1}}));
    EXPECT_EQ(g_broadcasts.size(), 6u);
    GmHelpNoteMission(13, 1);   // the third
    EXPECT_EQ(GmHelpRecentMissions(),
              (std::vector<GmHelpMission>{{13, 1}, {15, 1}, {14, 1}, {12, 1}, {11, 1}}));
    EXPECT_EQ(g_broadcasts.size(), 7u);
    // Only a real change is broadcast. The entry is already in front, so the count stays at 7.
    GmHelpNoteMission(13, 1);   // already first: nothing happens
    EXPECT_EQ(g_broadcasts.size(), 7u);
    // An entry is identified by mission and variant together. {13, 0} is added beside {13, 1}, and
    // the last entry falls out to keep five.
    GmHelpNoteMission(13, 0);   // another variant is another entry
    EXPECT_EQ(GmHelpRecentMissions().front(), (GmHelpMission{13, 0}));
    EXPECT_EQ(GmHelpRecentMissions().size(), 5u);
    // Outside the tables: logged and skipped.
    GmHelpNoteMission(877, 0);
    // Mission 5 is a plain number but variant 2 is not accepted, so the front stays {13, 0}.
    GmHelpNoteMission(5, 2);
    EXPECT_EQ(GmHelpRecentMissions().front(), (GmHelpMission{13, 0}));
    EXPECT_TRUE(HudLogged("mission 877 variant 0 is outside the tables"));
    GmHelpClearLists();
    EXPECT_TRUE(GmHelpRecentMissions().empty());
}

TEST_F(GmHelpGuideTest, RecentSkillsKeepEighteenAndShowTenOffTheBar)
{
    // Twenty skills are noted and eighteen kept, newest first: 20 down to 3. The two oldest, 1 and
    // 2, fall out.
    for (uint32_t s = 1; s <= 20; ++s) GmHelpNoteSkill(s);
    std::vector<uint32_t> expected;
    for (uint32_t s = 20; s >= 3; --s) expected.push_back(s);
    EXPECT_EQ(GmHelpRecentSkills(), expected);
    EXPECT_EQ(g_broadcasts, std::vector<uint32_t>(20, GM_HELP_MSG_SKILLS));
    // Zeros are empty slots and filter nothing. The bar holds 20, 18 and 5, so the display starts
    // 19, 17, 16 and reaches its limit of ten at 9. Skill 5 would be left out as well, but the
    // limit comes first.
    const uint32_t bar[8] = {20, 0, 18, 0, 0, 0, 0, 5};
    EXPECT_EQ(GmHelpSkillsShown(GmHelpRecentSkills(), bar), (std::vector<uint32_t>{19, 17, 16, 15, 14, 13, 12, 11, 10, 9}));
    // A null bar means no filter, and only the limit of ten applies.
    EXPECT_EQ(GmHelpSkillsShown(GmHelpRecentSkills(), nullptr).size(), 10u);
    // This id is not accepted, so the newest entry is still 20.
    GmHelpNoteSkill(3405);
    EXPECT_EQ(GmHelpRecentSkills().front(), 20u);
}

TEST_F(GmHelpGuideTest, TwoGuildsOfOneNameGiveOneEntry)
{
    // The first occurrence keeps its place and later ones are dropped. The comparison is by exact
    // characters, so the lower-case spelling counts as another name.
    EXPECT_EQ(GmHelpUniqueNames({u"Iron Ward", u"Dusk Hall", u"Iron Ward", u"iron ward"}),
              (std::vector<std::u16string>{u"Iron Ward", u"Dusk Hall", u"iron ward"}));
}

TEST_F(GmHelpGuideTest, MissionTypeTextsAndTheMissingCombination)
{
    struct Case {
        uint32_t kind, variant, text;
    };
    for (const Case& c : {Case{0, 1, 70143}, Case{0, 0, 70144}, Case{12, 1, 70150}, Case{7, 0, 70149},
                          Case{16, 1, 70140}, Case{19, 0, 77604}, Case{20, 1, 3}, Case{15, 0, 70142}}) {
        // Cleared in every round, so the empty log afterwards speaks for this combination alone.
        HudLogs().clear();
        EXPECT_EQ(GmHelpMissionTypeText(c.kind, c.variant, 33), c.text) << c.kind << "/" << c.variant;
        EXPECT_TRUE(HudLogs().empty());
    }
    HudLogs().clear();
    // Text 3 is also the regular answer for kind 20 with variant 1. The log entry is what tells a
    // missing combination from that one.
    EXPECT_EQ(GmHelpMissionTypeText(4, 1, 321), 3u);
    ASSERT_EQ(HudLogs().size(), 1u);
    EXPECT_EQ(HudLogs()[0], "2 CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for "
                            "missionId 321 and missionMap (1)");
}

TEST_F(GmHelpGuideTest, SearchAddressesAgainstUrllib)
{
    char address[OS_URL_SIZE];
    char wiki[OS_URL_SIZE];
    OsUrlBuild(OS_URL_LINK_WIKI, OS_URL_SIZE, wiki);
    // An empty search leads to the wiki's plain link address and not to a search with an empty
    // query.
    GmHelpSearchAddress(u"", address);
    EXPECT_STREQ(address, wiki);
    GmHelpSearchAddress(u"skill bar \u00fc", address);
    // The reference quotes a space as '+' and the u with diaeresis as its two UTF-8 bytes, giving
    // skill+bar+%C3%BC. The doubled backslash leaves the escape for Python to decode, so the
    // script itself stays plain ASCII.
    const std::string quoted =
        KvRunPython("import urllib.parse\nprint(urllib.parse.quote_plus('skill bar \\u00fc'), end='')\n");
    // The wiki's own site, then the query.
    const std::string got(address);
    EXPECT_EQ(got.rfind(OsUrlGetSettings().wikiSite, 0), 0u) << got;
    const std::string tail = "?search=" + quoted;
    // Guards the subtraction below: the sizes are unsigned and would wrap round if the address
    // were shorter than the expected tail.
    ASSERT_GT(got.size(), tail.size());
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
}

TEST_F(GmHelpGuideTest, SearchButtonAndEnterOpenTheAddressOnce)
{
    Open();
    // The edit field is still empty, so the button opens the plain wiki address. Comparing the
    // whole vector also proves that it was opened only once.
    FrSendMsg(FrGetChildById(window, GM_HELP_CHILD_SEARCH), CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    char wiki[OS_URL_SIZE];
    OsUrlBuild(OS_URL_LINK_WIKI, OS_URL_SIZE, wiki);
    EXPECT_EQ(g_urls, (std::vector<std::string>{wiki}));
    g_urls.clear();
    const HFrame edit = FrGetChildById(window, GM_HELP_CHILD_EDIT);
    FrSendMsg(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(u"skill bar \u00fc"), nullptr);
    // The Enter notification is raised in the edit control's name, after its text was set, because
    // the window reads the text when Enter arrives.
    FrNotifyParent(edit, CTL_EDIT_ENTER, 0, 0);
    Step();
    char expected[OS_URL_SIZE];
    GmHelpSearchAddress(u"skill bar \u00fc", expected);
    EXPECT_EQ(g_urls, (std::vector<std::string>{expected}));
}

TEST_F(GmHelpGuideTest, GroupsWithoutEntriesHideAndACollapsedKindStaysCollapsed)
{
    Open();
    // No recent missions: kind 2 has no entry and is hidden; the fixed links show.
    EXPECT_EQ(GroupShown(2), 0u);
    EXPECT_EQ(GroupShown(5), 1u);
    uint32_t any = 0;
    // Message 64 asks a group whether any of its entries shows; the answer is written through the
    // pointer.
    FrSendMsg(Group(5), 64, 0, &any);
    EXPECT_EQ(any, 1u);
    // The window is already open, so this checks that a newly noted mission brings the hidden
    // group up without reopening.
    GmHelpNoteMission(12, 1);
    Step();
    EXPECT_EQ(GroupShown(2), 1u);
    // Collapse kind 3 through its header and reopen the window.
    GmHelpNoteSkill(7);
    Step();
    const HFrame header = FrGetChildById(Group(3), 0);
    ASSERT_NE(header, HFrame(0));
    // A group has its header as child 0 and its entry list as child 1. The header's notification 6
    // is what collapses the group.
    FrNotifyParent(header, 6, 0, 0);
    Step();
    EXPECT_FALSE(GmHelpKindOpen(3));
    EXPECT_EQ(FrIsShown(FrGetChildById(Group(3), 1)), 0u);
    FrDestroy(window);
    Step();
    Open();
    // The collapsed state is kept per kind outside the window, so the new window starts with kind
    // 3 closed. Kind 2 was never collapsed and opens normally.
    EXPECT_FALSE(GmHelpKindOpen(3));
    EXPECT_EQ(FrIsShown(FrGetChildById(Group(3), 1)), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(Group(2), 1)), 1u);
}

// A group with entries disappears once every entry reports itself hidden
// (a web link's notification 6 {0}), and comes back with the first entry
// that reports itself shown again.
TEST_F(GmHelpGuideTest, AGroupWhoseEntriesAllReportHiddenDisappearsAndReturns)
{
    Open();
    GmHelpNoteMission(12, 1);
    GmHelpNoteMission(13, 1);
    Step();
    ASSERT_EQ(GroupShown(2), 1u);
    const HFrame list = FrGetChildById(Group(2), 1);
    ASSERT_NE(list, HFrame(0));
    std::vector<HFrame> entries;
    // Walks the list's children in the order they were created; the walk ends when the framework
    // returns 0.
    for (HFrame e = FrGetRelated(list, FR_REL_FIRST_CREATED); e != 0; e = FrGetRelated(list, FR_REL_NEXT_CREATED, e))
        entries.push_back(e);
    ASSERT_EQ(entries.size(), 2u);
    uint32_t any = 0;
    FrNotifyParent(entries[0], 6, 0, 0);
    Step();
    EXPECT_EQ(GroupShown(2), 1u) << "one entry still shows";
    FrSendMsg(Group(2), 64, 0, &any);
    EXPECT_EQ(any, 1u);
    FrNotifyParent(entries[1], 6, 0, 0);
    Step();
    EXPECT_EQ(GroupShown(2), 0u) << "no entry shows: the group is hidden";
    FrSendMsg(Group(2), 64, 0, &any);
    EXPECT_EQ(any, 0u);
    EXPECT_EQ(GroupShown(5), 1u) << "the other groups stay";
    // Only the second entry reports itself shown again while the first stays hidden, so a single
    // visible entry is enough to bring the group back.
    FrNotifyParent(entries[1], 6, 1, 0);
    Step();
    EXPECT_EQ(GroupShown(2), 1u);
}

} // namespace help_guide_test
