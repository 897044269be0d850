// The friends window over the real frame framework, the real friend list
// (Products/Kv/State/FriendApi.h) and the UI kit's recording session: the
// sections a friend falls into, the rows' texts and order, the add limits,
// hiding and collapsing sections, adding a name, the rows' actions, the own
// status, and the switch to the re-authentication prompt with the login
// state.
#include "Products/Kv/GameView/GmFriendsList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/GameView/GmCharAction.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Social/SocialKit.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/State/FriendApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr int32_t kWindowChild = 30;

// A frame that records the whisper broadcast's names.
std::vector<std::u16string> g_whispers;
// Records the name carried by each whisper message and still passes every message on to the base
// procedure. A null name is written as "(null)", so that a test comparing names fails readably
// instead of crashing.
uint32_t WhisperListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_FRIENDS_MSG_WHISPER)
        g_whispers.push_back(arg != 0 ? reinterpret_cast<const char16_t*>(arg) : u"(null)");
    return FrCallBaseProc(record, arg, out);
}

// Writes straight into the friend table and sends no message, so a window that is already open
// does not learn of the friend until the test broadcasts it. The returned slot doubles as the id
// of the friend's row. Map 0 leaves the map unset.
uint32_t Add(uint32_t type, uint32_t status, const char16_t* name, const char16_t* character = u"", uint32_t map = 0)
{
    FriendRecord* r = FriendTableAdd(FriendGetTable(), type, status, name, character);
    if (map != 0) FriendTableSetMapId(FriendGetTable(), r->slot, map);
    return r->slot;
}

class GmFriendsListTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        FriendClearTable();
        ResetCalls();
        g_whispers.clear();
        // The listener is a separate child of the parent, and it has to register for the whisper
        // message to receive the broadcast.
        listener = FrCreate(parent, 0, 900, WhisperListenerProc, 0, nullptr);
        FrRegisterMsg(listener, GM_FRIENDS_MSG_WHISPER);
    }
    void TearDown() override
    {
        // The window is destroyed before the table is cleared, so it never shows a table emptied
        // beneath it.
        if (window != 0 && FrIsValid(window) != 0) FrDestroy(window);
        FriendClearTable();
        HudKitTest::TearDown();
        // The mask outlives the window, so a section left collapsed here would change what later
        // tests see. 0x1F is the five sections, all expanded.
        EXPECT_EQ(GmFriendsGetExpandMask(), 0x1Fu) << "a test left a section collapsed";
    }
    // The window reads the friend table as it opens, so tests normally add their friends first.
    // Only one window may exist at a time, so a test that opens again has to call Close in
    // between.
    void Open()
    {
        window = FrCreate(parent, 0, kWindowChild, FriendsWindowProc, 0, u"Friends");
        const float pos[2] = {10, 10};
        const float size[2] = {300, 220};
        FrSetPos(window, pos, size);
        Step();
    }
    // The handle is zeroed so that TearDown does not look at the old window, and the Step lets the
    // destruction settle before another Open.
    void Close()
    {
        FrDestroy(window);
        window = 0;
        Step();
    }
    HFrame Panel() const { return FrGetChildById(window, GM_FRIENDS_CHILD_PANEL); }
    // The sections are not direct children of the panel: they sit in the content frame of its
    // scroll view.
    HFrame List() const { return CtlViewGetContent(FrGetChildById(Panel(), GM_FRIENDS_CHILD_VIEW)); }
    HFrame Section(uint32_t i) const { return FrGetChildById(List(), GM_FRIENDS_CHILD_SECTION0 + int32_t(i)); }
    // Header, rows and edits all hang below the section's inner list frame, so each lookup goes
    // through two levels.
    HFrame SectionPart(uint32_t i, int32_t id) const
    {
        return FrGetChildById(FrGetChildById(Section(i), GM_FRIENDS_SECTION_LIST), id);
    }
    HFrame Edit(uint32_t section, int32_t id) const { return SectionPart(section, id); }
    // The entry is the table slot returned by Add, not the row's position in the list.
    HFrame Row(uint32_t section, uint32_t entry) const
    {
        return FrGetChildById(SectionPart(section, GM_FRIENDS_SECTION_ROWS), int32_t(entry));
    }
    // The entry ids of a section's rows in list order.
    std::vector<uint32_t> Rows(uint32_t section) const
    {
        const HFrame rows = SectionPart(section, GM_FRIENDS_SECTION_ROWS);
        std::vector<uint32_t> ids;
        // This walk gives display order, not the order of adding: the sorting test finds a friend
        // added last in second place.
        for (HFrame e = FrGetRelated(rows, FR_REL_FIRST_CREATED); e != 0; e = FrGetRelated(rows, FR_REL_NEXT_CREATED, e))
            ids.push_back(uint32_t(FrGetChildId(e)));
        return ids;
    }
    // The section each entry's row is in (5: none), for entries 1..n.
    uint32_t SectionOf(uint32_t entry) const
    {
        // The loop goes on after the first hit, so that a row left behind in its old section fails
        // the test rather than hiding behind the new one.
        uint32_t found = GM_FRIENDS_NO_SECTION;
        for (uint32_t i = 0; i < GM_FRIENDS_SECTIONS; ++i) {
            if (Row(i, entry) == 0) continue;
            EXPECT_EQ(found, GM_FRIENDS_NO_SECTION) << "entry " << entry << " in two sections";
            found = i;
        }
        return found;
    }
    std::string NameText(uint32_t section, uint32_t entry) const
    {
        return SocialTextOf(FrGetChildById(Row(section, entry), GM_FRIENDS_ROW_NAME), false);
    }
    uint32_t NameColour(uint32_t section, uint32_t entry) const
    {
        uint32_t colour = 0;
        FrSendMsg(FrGetChildById(Row(section, entry), GM_FRIENDS_ROW_NAME), CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
        return colour;
    }
    // Sets the text and then raises the edit's Enter notification to its parent directly, so no
    // keyboard focus or key event is involved.
    void Enter(HFrame edit, const char16_t* text)
    {
        FrSendMsg(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
        FrNotifyParent(edit, CTL_EDIT_ENTER, 0, 0);
        Step();
    }
    // The header's child 0 is the expand button. Clicking it flips the section, so two calls
    // restore the starting state.
    void ToggleSection(uint32_t section)
    {
        const HFrame expand = FrGetChildById(SectionPart(section, GM_FRIENDS_SECTION_HEADER), 0);
        FrSendMsg(expand, CTL_BTN_MSG_CLICK, 0, nullptr);
        Step();
    }
    // Forgets the session calls; the account stays logged in.
    static void ResetCalls()
    {
        // The account is set after the reset so that it stays in place; the last argument, 1,
        // means logged in.
        UiKitSessionReset();
        UiKitSetAccount(u"acct", 0, 1);
    }
    static std::vector<UiKitCall> FriendCalls()
    {
        std::vector<UiKitCall> out;
        // The rfind call with position 0 is a starts-with test, so GcSetFriendAlias is kept along
        // with GcSetFriend. Other session calls are dropped and cannot disturb the comparisons.
        for (const UiKitCall& c : UiKitSessionCalls())
            if (c.fn.rfind("GcSetFriend", 0) == 0 || c.fn == "GcSetOnlineStatus") out.push_back(c);
        return out;
    }

    HFrame window = 0;
    HFrame listener = 0;
};

TEST_F(GmFriendsListTest, FriendsFallIntoTheSectionsOfTheirListAndStatus)
{
    struct Case {
        uint32_t type, status, section;
    };
    // Only type 1 is split by status: 1, 2 and 3 go to section 0, while 0 and 4 go to section 1.
    // Types 2, 3 and 4 go to the section of their own number whatever the status, and types 0 and
    // 5 go to none, written as 5.
    const Case cases[] = {
        {1, 0, 1}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 1},
        {2, 0, 2}, {2, 3, 2}, {3, 1, 3}, {3, 0, 3}, {4, 2, 4}, {4, 4, 4},
        {0, 1, 5}, {5, 1, 5},
    };
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        // The names run from FriendA to FriendM, so no two entries share an account name.
        const std::u16string name = u"Friend" + std::u16string(1, char16_t(u'A' + i));
        entries.push_back(Add(cases[i].type, cases[i].status, name.c_str()));
    }
    Open();
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // The rule is checked twice, once in the function itself and once by where the window put
        // the row.
        EXPECT_EQ(FriendsGetSection(cases[i].type, cases[i].status), cases[i].section);
        EXPECT_EQ(SectionOf(entries[i]), cases[i].section);
    }
}

TEST_F(GmFriendsListTest, RowsShowNamesMapsStatusesAndTheSectionColours)
{
    const uint32_t map = 10;
    // The expected map text is built from the mission table, so it follows the name id stored
    // there.
    const std::string mapName = "id(" + std::to_string(ConstGetMission(map)->name) + ")";
    // Each friend isolates one rule. The first has a character name and a map, and both show. The
    // second has equal names, which show once. The offline and ignored friends have a character
    // and a map that must stay out of the text. The last has a character but no map.
    const uint32_t both = Add(1, 2, u"Acc One", u"Char One", map);
    const uint32_t same = Add(1, 3, u"Acc Two", u"Acc Two");
    const uint32_t offline = Add(1, 0, u"Acc Three", u"Char Three", map);
    const uint32_t ignored = Add(2, 1, u"Acc Four", u"Char Four", map);
    const uint32_t local = Add(3, 1, u"Acc Five", u"Char Five");
    Open();
    EXPECT_EQ(NameText(0, both), "id(489, str7=\"Acc One\", str8=\"Char One\") + id(2067, text11=" + mapName + ")");
    EXPECT_EQ(NameText(0, same), "id(8, str7=\"Acc Two\")");
    EXPECT_EQ(NameText(1, offline), "id(8, str7=\"Acc Three\")");
    EXPECT_EQ(NameText(2, ignored), "id(8, str7=\"Acc Four\")");
    EXPECT_EQ(NameText(3, local), "id(489, str7=\"Acc Five\", str8=\"Char Five\")");
    // Status 2 reads as text 496 and status 3 as 495. The rows checked in sections 1 and 3 have no
    // status frame at all.
    EXPECT_EQ(SocialTextOf(FrGetChildById(Row(0, both), GM_FRIENDS_ROW_STATUS), false), "id(496)");
    EXPECT_EQ(SocialTextOf(FrGetChildById(Row(0, same), GM_FRIENDS_ROW_STATUS), false), "id(495)");
    EXPECT_EQ(FrGetChildById(Row(1, offline), GM_FRIENDS_ROW_STATUS), HFrame(0));
    EXPECT_EQ(FrGetChildById(Row(3, local), GM_FRIENDS_ROW_STATUS), HFrame(0));
    // Section 0 and section 1 each have a colour of their own; sections 2 and 3 share one.
    EXPECT_EQ(NameColour(0, both), 0xFFFFEAB8u);
    EXPECT_EQ(NameColour(1, offline), 0xFFA0A0A0u);
    EXPECT_EQ(NameColour(2, ignored), 0xFFF0F0F0u);
    EXPECT_EQ(NameColour(3, local), 0xFFF0F0F0u);
    // Names of sections whose flags lack bit 0 take no clicks.
    EXPECT_NE(FrIsEnabled(FrGetChildById(Row(0, both), GM_FRIENDS_ROW_NAME)), 0u);
    EXPECT_EQ(FrIsEnabled(FrGetChildById(Row(1, offline), GM_FRIENDS_ROW_NAME)), 0u);
    EXPECT_EQ(FrIsEnabled(FrGetChildById(Row(2, ignored), GM_FRIENDS_ROW_NAME)), 0u);
    EXPECT_NE(FrIsEnabled(FrGetChildById(Row(3, local), GM_FRIENDS_ROW_NAME)), 0u);
}

TEST_F(GmFriendsListTest, RowsSortByAccountNameWithoutRegardToCase)
{
    // Added out of order and in mixed case. A comparison that minds case would put Bravo and
    // CHARLIE before alpha.
    const uint32_t delta = Add(1, 1, u"delta");
    const uint32_t bravo = Add(1, 1, u"Bravo");
    const uint32_t alpha = Add(1, 1, u"alpha");
    const uint32_t charlie = Add(1, 1, u"CHARLIE");
    Open();
    EXPECT_EQ(Rows(0), (std::vector<uint32_t>{alpha, bravo, charlie, delta}));
    // A friend added later takes its place in the order.
    FriendRecord* r = FriendTableAdd(FriendGetTable(), 1, 1, u"Beta", u"");
    // The table is changed first and the message sent second, since the message only points at the
    // record. Beta then lands between alpha and Bravo, as e comes before r.
    HudBroadcast(UI_MSG_FRIEND_ADDED, FriendMsgRecord{r});
    Step();
    EXPECT_EQ(Rows(0), (std::vector<uint32_t>{alpha, r->slot, bravo, charlie, delta}));
}

TEST_F(GmFriendsListTest, TheAddEditsFollowTheListLimits)
{
    std::vector<uint32_t> friends;
    for (uint32_t i = 0; i < 50; ++i) {
        // Two letters keep the fifty names distinct: i = 0 gives PalAa, i = 25 PalAz and i = 26
        // PalBa.
        const std::u16string name = u"Pal" + std::u16string(1, char16_t(u'A' + i / 26)) + char16_t(u'a' + i % 26);
        friends.push_back(Add(1, 1, name.c_str()));
    }
    std::vector<uint32_t> ignored;
    for (uint32_t i = 0; i < 10; ++i) ignored.push_back(Add(2, 0, (u"Foe" + std::u16string(1, char16_t(u'a' + i))).c_str()));
    Open();
    // Fifty friends and ten ignored names fill their lists, so both edits start out disabled. The
    // friends' edit is in section 0 and the ignore list's in section 2.
    EXPECT_EQ(FrIsEnabled(Edit(0, GM_FRIENDS_SECTION_EDIT1)), 0u);
    EXPECT_EQ(FrIsEnabled(Edit(2, GM_FRIENDS_SECTION_EDIT2)), 0u);
    FriendTableRemove(FriendGetTable(), friends[7]);
    // The removal message carries the slot, because the record has already left the table.
    HudBroadcast(UI_MSG_FRIEND_REMOVED, FriendMsgSlot{friends[7]});
    Step();
    EXPECT_NE(FrIsEnabled(Edit(0, GM_FRIENDS_SECTION_EDIT1)), 0u);
    // With 49 friends the first edit opens again, but the ignore list still holds ten, so the two
    // limits are counted apart.
    EXPECT_EQ(FrIsEnabled(Edit(2, GM_FRIENDS_SECTION_EDIT2)), 0u);
    EXPECT_EQ(Row(0, friends[7]), HFrame(0));
    FriendTableRemove(FriendGetTable(), ignored[3]);
    HudBroadcast(UI_MSG_FRIEND_REMOVED, FriendMsgSlot{ignored[3]});
    Step();
    EXPECT_NE(FrIsEnabled(Edit(2, GM_FRIENDS_SECTION_EDIT2)), 0u);
}

TEST_F(GmFriendsListTest, AnEmptySectionWithoutAnEnabledEditIsHidden)
{
    // The friend table is empty here, so only an enabled edit can keep a section on screen.
    Open();
    EXPECT_NE(FrIsShown(Section(0)), 0u);   // its edit
    EXPECT_EQ(FrIsShown(Section(1)), 0u);
    EXPECT_NE(FrIsShown(Section(2)), 0u);   // its edit
    EXPECT_EQ(FrIsShown(Section(3)), 0u);
    EXPECT_EQ(FrIsShown(Section(4)), 0u);
    // A client-only friend made by the friend list shows section 3.
    FriendAdd(u"Ola Brand", u"Ola Brand", 3);
    // FriendAdd needs no broadcast from the test, unlike the direct table calls elsewhere: the
    // section has to appear after a plain Step.
    Step();
    EXPECT_NE(FrIsShown(Section(3)), 0u);
    EXPECT_EQ(FrIsShown(Section(4)), 0u);
}

TEST_F(GmFriendsListTest, CollapsingHidesRowsAndEditButKeepsTheHeaderForTheRun)
{
    const uint32_t pal = Add(1, 1, u"Pal");
    Open();
    EXPECT_NE(FrIsShown(SectionPart(0, GM_FRIENDS_SECTION_ROWS)), 0u);
    ToggleSection(0);
    // Section 0 is bit 0 of the mask, so collapsing it turns 0x1F into 0x1E.
    EXPECT_EQ(GmFriendsGetExpandMask(), 0x1Eu);
    EXPECT_NE(FrIsShown(Section(0)), 0u);
    EXPECT_NE(FrIsShown(SectionPart(0, GM_FRIENDS_SECTION_HEADER)), 0u);
    EXPECT_EQ(FrIsShown(SectionPart(0, GM_FRIENDS_SECTION_ROWS)), 0u);
    EXPECT_EQ(FrIsShown(Edit(0, GM_FRIENDS_SECTION_EDIT1)), 0u);
    // Destroying and reopening the window shows that the collapsed state is kept outside it.
    Close();
    Open();
    EXPECT_EQ(FrIsShown(SectionPart(0, GM_FRIENDS_SECTION_ROWS)), 0u);
    // Starts at 1 so that a header which does not answer the message fails the check below.
    uint32_t open = 1;
    FrSendMsg(SectionPart(0, GM_FRIENDS_SECTION_HEADER), UI_CTL_GROUP_MSG_GET_OPEN, 0, &open);
    EXPECT_EQ(open, 0u);
    // Expands the section again, which also restores the full mask that TearDown insists on.
    ToggleSection(0);
    EXPECT_EQ(GmFriendsGetExpandMask(), 0x1Fu);
    EXPECT_NE(FrIsShown(SectionPart(0, GM_FRIENDS_SECTION_ROWS)), 0u);
    EXPECT_NE(FrIsShown(Edit(0, GM_FRIENDS_SECTION_EDIT1)), 0u);
    EXPECT_NE(Row(0, pal), HFrame(0));
}

TEST_F(GmFriendsListTest, EnterHandsUpTheNormalisedNameAndWaitsForTheAnswer)
{
    Open();
    const HFrame edit = Edit(0, GM_FRIENDS_SECTION_EDIT1);
    // The outer spaces, the inner run of three and the mixed case are each put right: the name
    // goes out as "Joe Smith", given twice, with list type 1.
    Enter(edit, u"  joe   SMITH ");
    EXPECT_EQ(FriendCalls(), (std::vector<UiKitCall>{{"GcSetFriendAlias", {"Joe Smith", "Joe Smith", "1"}}}));
    // The edit stays disabled until an answer arrives, so a second name cannot be entered
    // meanwhile.
    EXPECT_EQ(FrIsEnabled(edit), 0u);
    // A refused request re-enables it.
    HudBroadcast(UI_MSG_FRIEND_REQUEST_FAILED, 0);
    Step();
    EXPECT_NE(FrIsEnabled(edit), 0u);
    // So does a new friend.
    Enter(Edit(2, GM_FRIENDS_SECTION_EDIT2), u"ann lee");
    EXPECT_EQ(FrIsEnabled(Edit(2, GM_FRIENDS_SECTION_EDIT2)), 0u);
    // Stands in for the session's answer: the record is put into the table and then announced,
    // which releases the edit.
    FriendRecord* r = FriendTableAdd(FriendGetTable(), 2, 0, u"Ann Lee", u"Ann Lee");
    HudBroadcast(UI_MSG_FRIEND_ADDED, FriendMsgRecord{r});
    Step();
    EXPECT_NE(FrIsEnabled(Edit(2, GM_FRIENDS_SECTION_EDIT2)), 0u);
    EXPECT_EQ(SectionOf(r->slot), 2u);
    // An empty edit hands up nothing.
    ResetCalls();
    Enter(edit, u"");
    EXPECT_TRUE(FriendCalls().empty());
    EXPECT_NE(FrIsEnabled(edit), 0u);
}

TEST_F(GmFriendsListTest, ANameInTheIgnoreListTypedAsAFriendMovesIt)
{
    // The stored name is capitalised and the typed one is not, so the match has to work on the
    // normalised name.
    const uint32_t kel = Add(2, 0, u"Kel Dorn", u"Kel Dorn");
    Open();
    Enter(Edit(0, GM_FRIENDS_SECTION_EDIT1), u"kel dorn");
    EXPECT_EQ(FriendCalls(), (std::vector<UiKitCall>{{"GcSetFriend", {"Kel Dorn", "1"}}}));
    // Only a request has gone out. The table and the row stay as they were, with the name still
    // under type 2, because no answer has come.
    EXPECT_EQ(FriendGetTypeCount(2), 1u);
    EXPECT_EQ(FriendGetTypeCount(1), 0u);
    EXPECT_EQ(SectionOf(kel), 2u);
    // A name already in the list asks nothing and gives the edit back at once.
    ResetCalls();
    // Kel Dorn is still ignored at this point, since the move above was never answered, so typing
    // the name here asks for something already true.
    Enter(Edit(2, GM_FRIENDS_SECTION_EDIT2), u"kel dorn");
    EXPECT_TRUE(FriendCalls().empty());
    EXPECT_NE(FrIsEnabled(Edit(2, GM_FRIENDS_SECTION_EDIT2)), 0u);
}

TEST_F(GmFriendsListTest, AFriendGoingOfflineMovesToSectionOneAndLosesCharacterAndMap)
{
    const uint32_t pal = Add(1, 1, u"Pal Acc", u"Pal Char", 10);
    Open();
    EXPECT_EQ(SectionOf(pal), 0u);
    // The status is written before the broadcast, so that the window finds the new value when it
    // reads the record. Status 0 moves a type 1 friend from section 0 to section 1.
    FriendTableSetStatus(FriendGetTable(), pal, 0);
    HudBroadcast(UI_MSG_FRIEND_CHANGED, FriendMsgChange{FriendTableGet(FriendGetTable(), pal), 1, 1});
    Step();
    EXPECT_EQ(SectionOf(pal), 1u);
    EXPECT_EQ(NameText(1, pal), "id(8, str7=\"Pal Acc\")");
}

TEST_F(GmFriendsListTest, RowActionsGoToTheFriendList)
{
    struct Case {
        uint32_t type, action;
        std::vector<UiKitCall> calls;
    };
    // The last value of each call is the list type asked for: action 1 asks for type 1, actions 2
    // and 4 for 0, and action 3 for 2. A type 3 friend goes through the alias call instead, which
    // carries the character name as well as the account name.
    const std::vector<Case> cases = {
        {1, 1, {{"GcSetFriend", {"Acc", "1"}}}},
        {1, 2, {{"GcSetFriend", {"Acc", "0"}}}},
        {1, 3, {{"GcSetFriend", {"Acc", "2"}}}},
        {2, 4, {{"GcSetFriend", {"Acc", "0"}}}},
        {3, 1, {{"GcSetFriendAlias", {"Char", "Acc", "1"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        FriendClearTable();
        const uint32_t entry = Add(c.type, 1, u"Acc", u"Char");
        Open();
        // Reset after opening, so that only calls caused by the action are compared.
        ResetCalls();
        const uint32_t section = FriendsGetSection(c.type, 1);
        // Raises the notification the action button sends when an entry is chosen, so the pop-up
        // itself need not be opened.
        FrNotifyParent(FrGetChildById(Row(section, entry), GM_FRIENDS_ROW_ACTION), GM_CHAR_ACTION_CHOSEN, c.action, 0);
        Step();
        EXPECT_EQ(FriendCalls(), c.calls);
        // Needed inside the loop: the next case clears the table and opens a window of its own,
        // and two windows at once assert.
        Close();
    }
}

TEST_F(GmFriendsListTest, ADoubleClickInASectionWithFlagBitZeroWhispers)
{
    const uint32_t online = Add(1, 1, u"Acc On", u"Char On");
    const uint32_t offline = Add(1, 0, u"Acc Off", u"Char Off");
    Open();
    float at[2];
    SocialCentre(FrGetChildById(Row(0, online), GM_FRIENDS_ROW_NAME), at);
    SocialMouseMove(at[0], at[1], 0);
    Step();
    // Hovering lightens the name from FFEAB8 to FFF5DF.
    EXPECT_EQ(NameColour(0, online), 0xFFFFF5DFu);
    SocialMouseDown(at[0], at[1]);
    SocialMouseUp(at[0], at[1]);
    EXPECT_TRUE(g_whispers.empty()) << "a single click does not whisper";
    // The third argument marks the press as the second of a double click; the mouse helper does
    // not work that out from timing.
    SocialMouseDown(at[0], at[1], true);
    SocialMouseUp(at[0], at[1]);
    Step();
    // The whisper goes to the character name, not to the account name that heads the row.
    EXPECT_EQ(g_whispers, (std::vector<std::u16string>{u"Char On"}));
    SocialCentre(FrGetChildById(Row(1, offline), GM_FRIENDS_ROW_NAME), at);
    SocialMouseMove(at[0], at[1], 0);
    Step();
    // The pointer has moved to the other row, so the first one is back in its normal colour.
    EXPECT_EQ(NameColour(0, online), 0xFFFFEAB8u);
    // The offline friend is in section 1, where names take no clicks, so the count stays at the
    // one whisper from before.
    SocialMouseDown(at[0], at[1], true);
    SocialMouseUp(at[0], at[1]);
    Step();
    EXPECT_EQ(g_whispers.size(), 1u);
}

TEST_F(GmFriendsListTest, TheOwnStatusListMapsItemsAndStatuses)
{
    Open();
    const HFrame list = FrGetChildById(FrGetChildById(List(), GM_FRIENDS_CHILD_STATUS), GM_FRIENDS_STATUS_LIST);
    uint32_t count = 0;
    // For this control the place for the result is passed as the message argument, and the out
    // pointer stays null.
    FrSendMsg(list, CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), nullptr);
    ASSERT_EQ(count, 4u);
    const char16_t* expected[4] = {u"T494{}", u"T491{}", u"T492{}", u"T493{}"};
    for (int32_t i = 0; i < 4; ++i) {
        char16_t text[32] = {};
        // The request names the item, the size of the buffer in characters, and the buffer itself.
        CtlDropListText t{i, 32, text};
        FrSendMsg(list, CTL_DROP_LIST_MSG_GET_TEXT, reinterpret_cast<uintptr_t>(&t), nullptr);
        EXPECT_EQ(std::u16string(text), expected[i]) << i;
    }
    // Item order differs from status order: item 0 sets status 1, item 1 sets 3, item 2 sets 2 and
    // item 3 sets 0.
    const uint32_t statusOfItem[4] = {1, 3, 2, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        ResetCalls();
        FrNotifyParent(list, CTL_DROP_LIST_CHANGED, i, 0);
        EXPECT_EQ(FriendCalls(), (std::vector<UiKitCall>{{"GcSetOnlineStatus", {std::to_string(statusOfItem[i])}}}));
        EXPECT_EQ(FriendGetOwnStatus(), statusOfItem[i]);
    }
    Close();
    // The inverse of the table above: status 0 is shown as item 3, status 1 as item 0, and so on.
    // Change both together.
    const int32_t itemOfStatus[4] = {3, 0, 2, 1};
    for (uint32_t s = 0; s < 4; ++s) {
        // Written into the table directly, so no request is sent and any call recorded after the
        // reset must come from opening the window.
        FriendGetTable()->ownStatus = s;
        ResetCalls();
        Open();
        const HFrame shown = FrGetChildById(FrGetChildById(List(), GM_FRIENDS_CHILD_STATUS), GM_FRIENDS_STATUS_LIST);
        // Starts at -1, which is no item, so an unanswered message cannot pass as item 0.
        int32_t chosen = -1;
        FrSendMsg(shown, CTL_DROP_LIST_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&chosen), nullptr);
        EXPECT_EQ(chosen, itemOfStatus[s]) << s;
        EXPECT_TRUE(FriendCalls().empty()) << "showing the status sends nothing";
        Close();
    }
}

TEST_F(GmFriendsListTest, TheLoginStateSwitchesBetweenPanelAndPrompt)
{
    // Overrides the logged-in account from SetUp; it has to happen before Open, because the window
    // picks panel or prompt as it is created.
    UiKitSetAccount(u"acct", 0, 0);
    Add(1, 1, u"Pal");
    Open();
    EXPECT_EQ(Panel(), HFrame(0));
    EXPECT_NE(FrGetChildById(window, GM_FRIENDS_CHILD_PROMPT), HFrame(0));
    UiKitPostValue(GC_NOTIFY_LOGGED_IN, 1);
    // Posted events wait in a queue until they are delivered, and exactly one is expected here.
    EXPECT_EQ(UiKitDeliverSessionEvents(), 1u);
    Step();
    ASSERT_NE(Panel(), HFrame(0));
    EXPECT_EQ(FrGetChildById(window, GM_FRIENDS_CHILD_PROMPT), HFrame(0));
    // The friend was added while the prompt was showing, so the new panel must have read the table
    // when it was built.
    EXPECT_EQ(Rows(0).size(), 1u);
    UiKitPostValue(GC_NOTIFY_LOGGED_IN, 0);
    UiKitDeliverSessionEvents();
    Step();
    EXPECT_EQ(Panel(), HFrame(0));
    EXPECT_NE(FrGetChildById(window, GM_FRIENDS_CHILD_PROMPT), HFrame(0));
}

TEST_F(GmFriendsListTest, ASecondFriendsWindowIsAnAssertion)
{
    Open();
    // The first window has to be open for this to assert. The second gets a child id of its own,
    // so that a clash of ids cannot be the cause.
    KV_EXPECT_ASSERTS(".*GmFriendsList\\.cpp", ".*second friends window.*",
                      FrCreate(parent, 0, kWindowChild + 1, FriendsWindowProc, 0, u"Friends2"));
}

TEST_F(GmFriendsListTest, AWindowClosedLeavesRoomForANewOne)
{
    Open();
    Close();
    // Would assert if closing the first window did not give up its claim to be the only one.
    Open();
    EXPECT_NE(Panel(), HFrame(0));
}

TEST_F(GmFriendsListTest, AsTheRegistryOpensItTheWindowMeasuresItsContent)
{
    Add(1, 1, u"Pal");
    // Created here rather than through Open, with a different flag and the dialog procedure added
    // on top, and without a size set by the test.
    window = FrCreate(parent, 0x20, kWindowChild, FriendsWindowProc, 0, u"Friends");
    FrAddProc(window, UiCtlDlgProc, 0x59);
    Step();
    const float offered[2] = {1000, 1000};
    float size[2] = {};
    FrMeasure(window, offered, size);
    // Only a positive size is required, so changes of text or font do not break the test.
    EXPECT_GT(size[0], 0.0f);
    EXPECT_GT(size[1], 0.0f);
}

} // namespace
