// The party search window and its description panel on the UI kit: the
// button masks of the three pages (one table), what posting the own entry
// sends, the panel's reloads and length limit, the pages a map allows and
// the remembered page, the commands and their requests, the title, and the
// window's open and close broadcasts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Party/PtSearch.h"
#include "Products/Kv/Windows/Party/PtSearchDescription.h"
#include "Products/Kv/Windows/Party/PtSearchList.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"
#include "Products/Kv/Windows/Party/Tests/Search/PtSearchKit.h"

namespace ptsearchwindowtest {

using Requests = std::vector<std::string>;

// Holds the log shared by ListenerProc and the tests. It is a function static that outlives a
// single test, so SetUp clears it before the listener exists.
std::vector<std::pair<uint32_t, std::u16string>>& Heard()
{
    static std::vector<std::pair<uint32_t, std::u16string>> heard;
    return heard;
}

// Hears the window's broadcasts and the contact's whisper.
uint32_t ListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Broadcasts without text are logged with an empty string, so a whole log can be compared as
    // message and text pairs in the order they came.
    switch (record->message) {
    case UI_MSG_PARTY_SEARCH_OPENED:
    case UI_MSG_PARTY_SEARCH_CLOSED:
        Heard().push_back({record->message, u""});
        return 0;
    case GM_FRIENDS_MSG_WHISPER: {
        // The name arrives as a pointer and is copied into the log. A null one is logged as an
        // empty string, because building a u16string from null is undefined.
        const char16_t* name = FrUiArg<GM_FRIENDS_MSG_WHISPER>(arg);
        Heard().push_back({record->message, name != nullptr ? name : u""});
        return 0;
    }
    default:
        // Messages that are not logged go on to the base procedure, so the listener otherwise
        // behaves as a plain frame.
        return FrCallBaseProc(record, arg, out);
    }
}

// Builds one hero of the pool. An agent of 0 marks a hero who is not in the party, a nonzero one a
// hero who is: hero 21 with agent 0 can be added, hero 22 with agent 501 can only be removed.
ChCliHeroPoolEntry PoolHero(uint32_t hero, uint32_t agent)
{
    ChCliHeroPoolEntry h{};
    h.heroId = hero;
    h.agentId = agent;
    h.value3 = 1;
    return h;
}

// The fixture sets up one small world that the tests then vary: map 7 with a party limit of 4, the
// own party 40 with the single player 3 "Ada" as its leader, heroes 21 (free) and 22 (in the
// party), and henchmen 901 (free) and 902 (in the party). A test changes the kits, calls Open,
// drives the window through clicks and child notifications, and then reads PtKit().requests,
// Heard() or the state of the children.
class PtSearchWindowTest : public UiKitTest {
protected:
    void SetUp() override
    {
        // The base must run first because root is the parent of the listener created below. The
        // kit resets come before the values that fill the kits, or they would wipe them.
        UiKitTest::SetUp();
        PtKitReset();
        PtSearchKitReset();
        Heard().clear();
        PrefInitialize();
        PrefSetFlag(PT_PREF_ALL_LANGUAGES, 0);
        // The context is created only when there is none yet, so it can carry over from an earlier
        // test. That is why the remembered page is set back to 0 on the next line.
        if (GmContextPeek() == nullptr) GmContextCreate();
        GmContextGet()->partySearchTab = 0;
        UiKitMap() = UiKitMapState();
        UiKitMap().mapId = 7;
        UiKitSession().currentTerritory = 0;
        PtKit().ownParty = 40;
        PtKit().parties[40].players = {{3, 0, 0}};
        PtKit().playerNames[3] = u"Ada";
        PtKit().leader = true;
        PtKit().missions[7].party[0] = 4;
        PtKit().pool = {PoolHero(21, 0), PoolHero(22, 501)};
        PtKit().henchmanIds = {901, 902};
        PtKit().parties[40].henchmen = {{902, {}, 0, 0}};
        // The listener hangs under root and not under the window. It therefore exists before Open
        // and survives FrDestroy(window), which lets it hear both the opened and the closed
        // broadcast.
        const HFrame listener = FrCreate(root, 0, 2, ListenerProc, 0, nullptr);
        for (const uint32_t id : {UI_MSG_PARTY_SEARCH_OPENED, UI_MSG_PARTY_SEARCH_CLOSED, GM_FRIENDS_MSG_WHISPER})
            FrRegisterMsg(listener, id);
    }
    void TearDown() override
    {
        UiKitSession().currentTerritory = -3;
        PrefSetFlag(PT_PREF_ALL_LANGUAGES, 0);
        UiKitTest::TearDown();
    }

    // Creates the window under root with the fixed id 30. What the window reads while opening
    // (remembered page, territory, map limits) has to be set before this call. Tests that open it
    // repeatedly destroy the previous one first.
    HFrame Open()
    {
        window = FrCreate(root, 0x20, 30, PartySearchWindowProc, 0, u"PartySearch");
        const float pos[2] = {0, 0}, size[2] = {640, 420};
        FrSetPos(window, pos, size);
        return window;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    // Asks the page control for the frame of page p: 0 is the party listing, 1 the heroes, 2 the
    // henchmen.
    HFrame Page(uint32_t p) const
    {
        HFrame f = 0;
        FrSendMsg(Child(PT_SEARCH_PAGES), CTL_PAGE_MSG_PAGE, p, &f);
        return f;
    }
    int32_t Current() const
    {
        // Starts at -1 so that a request nobody answers cannot pass for page 0.
        int32_t p = -1;
        FrSendMsg(Child(PT_SEARCH_PAGES), CTL_PAGE_MSG_CURRENT, 0, &p);
        return p;
    }
    // Reports a page switch to the window as the page control would. The control itself receives
    // no message from this helper.
    void ChoosePage(uint32_t p) const { FrNotifyParent(Child(PT_SEARCH_PAGES), CTL_PAGE_SWITCHED, p, 0); }
    // A page reports a new selection, as its list does.
    void Select(uint32_t p, uint32_t id) const { FrNotifyParent(Page(p), PT_LIST_NOTIFY_SELECTION, id, 0); }
    // Sends the click to the button itself, so the button's own handling is part of the path.
    // Tests that call FrNotifyParent with CTL_BTN_CLICKED skip the button and reach the window
    // directly.
    void Press(int32_t button) const { FrSendMsg(Child(button), CTL_BTN_MSG_CLICK, 0, nullptr); }
    HFrame Panel(int32_t id) const { return FrGetChildById(Child(PT_SEARCH_DESCRIPTION), id); }
    void Type(const std::u16string& text) const { FrSendMsg(Panel(PT_DESC_EDIT), CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text.c_str()), nullptr); }
    // Takes a position in the drop list, not a type. The list runs 1, 2, 0, 4, 3, so position 3
    // chooses type 4. The choice and the notification are separate steps here, and
    // PostingSendsOnlyWhatChanged uses the first alone to set a type without reporting it.
    void ChooseType(uint32_t position) const
    {
        FrSendMsg(Panel(PT_DESC_TYPES), CTL_DROP_LIST_MSG_CHOOSE, position, nullptr);
        FrNotifyParent(Panel(PT_DESC_TYPES), CTL_DROP_LIST_CHANGED, position, 0);
    }
    std::u16string EditText() const
    {
        char16_t buffer[64] = {};
        CtlEditGetText(Panel(PT_DESC_EDIT), 64, buffer);
        return buffer;
    }
    int32_t ChosenType() const
    {
        // The value -9 is no list position, so an unanswered request shows up as a failure. The
        // index comes back through the argument here, not through the out pointer.
        int32_t index = -9;
        FrSendMsg(Panel(PT_DESC_TYPES), CTL_DROP_LIST_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&index), nullptr);
        return index;
    }
    // Reads the title as raw text units. The count may include the terminator, so trailing zeros
    // are cut off before the comparison with Words, which takes its length from TextLength.
    std::u16string Title() const
    {
        TArray<char16_t> text;
        FrSendMsg(Child(PT_SEARCH_TITLE), CTL_TEXT_MSG_GET_TEXT, 0, &text);
        std::u16string s(text.Data() != nullptr ? text.Data() : u"", text.Count());
        while (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
    // Views an encoded text as plain 16-bit units, so that two encoded texts can be compared by
    // content and not by pointer.
    static std::u16string Words(EncodedText text) { return std::u16string(reinterpret_cast<const char16_t*>(text), TextLength(text)); }
    // The shown command buttons (0-8 but close) and the enabled ones among those.
    std::pair<std::vector<int32_t>, std::vector<int32_t>> Buttons() const
    {
        std::pair<std::vector<int32_t>, std::vector<int32_t>> b;
        // Walks the ids upwards, so the lists are in the order of the ids and not of the mask
        // bits. The close button is left out because no mask bit stands for it.
        for (int32_t id = 0; id <= 8; ++id) {
            if (id == PT_SEARCH_CLOSE || FrIsShown(Child(id)) == 0) continue;
            b.first.push_back(id);
            if (FrIsEnabled(Child(id)) != 0) b.second.push_back(id);
        }
        return b;
    }
    // Puts an entry led by "Bo" into the store and makes it the own one. No broadcast is sent, so
    // a window that is already open learns of it only when the test sends a notice afterwards.
    static void Own(uint32_t id, const std::u16string& description, uint32_t type)
    {
        PyCliSearchEntry e = PtSearchKitEntry(id, type, 0, 1, u"Bo");
        for (size_t i = 0; i < description.size(); ++i) e.message[i] = description[i];
        PtSearchKitPut(e);
        PtSearchKit().own = id;
    }

    HFrame window = 0;
};

TEST_F(PtSearchWindowTest, ButtonMasksOfThePages)
{
    // Limit 4, the own party 1 player; entry 11 of 3 fits exactly, entry 12 of 4 does not.
    PtSearchKitPut(PtSearchKitEntry(11, 1, 0, 3));
    PtSearchKitPut(PtSearchKitEntry(12, 1, 0, 4));
    // Entry 13 serves as the own entry in the rows below, where the only button shown is bit 7:
    // disabled for the leader, enabled for another member.
    PtSearchKitPut(PtSearchKitEntry(13, 1, 0, 1));
    struct Case {
        uint32_t entry;
        bool leader;
        uint32_t own;
        std::set<uint32_t> in, out;
        PtSearchMask mask;
    };
    // Each row gives the selected entry, whether the player leads, the own entry, the incoming and
    // outgoing requests, and the expected masks. The bits map to buttons through the order at the
    // end of the test: 0x8C is bits 2, 3 and 7, so buttons 0, 3 and 8. For entry 12 the enabled
    // mask is 0x88, without bit 2, because 1 + 4 players exceed the limit of 4.
    const Case cases[] = {
        {0, true, 0, {}, {}, {0, 0}},
        {13, true, 13, {}, {}, {0x80, 0}},
        {13, false, 13, {}, {}, {0x80, 0x80}},
        {11, false, 0, {}, {}, {0x80, 0x80}},
        {11, true, 0, {11}, {11}, {0x80, 0x80}},
        {11, true, 0, {}, {11}, {0xC0, 0xC0}},
        {11, true, 0, {11}, {}, {0x8C, 0x8C}},
        {12, true, 0, {12}, {}, {0x8C, 0x88}},
        {11, true, 0, {}, {}, {0x90, 0x90}},
        {12, true, 0, {}, {}, {0x90, 0x80}},
        {77, true, 0, {}, {}, {0, 0}},   // not in the store (logged)
    };
    for (const Case& c : cases) {
        // All four inputs are set again for each row, so no row depends on the one before it.
        PtKit().leader = c.leader;
        PtSearchKit().own = c.own;
        PtSearchKit().incoming = c.in;
        PtSearchKit().outgoing = c.out;
        const PtSearchMask mask = PtSearchPartyButtons(c.entry);
        EXPECT_EQ(mask.shown, c.mask.shown) << "entry " << c.entry << (c.leader ? " leading" : "");
        EXPECT_EQ(mask.enabled, c.mask.enabled) << "entry " << c.entry << (c.leader ? " leading" : "");
    }
    PtKit().leader = true;
    // A selection of 0 means nothing is selected and shows no button. In the masks below both
    // buttons stay shown and only the enabled one changes: 0x21 is add (bit 0) and remove (bit 5),
    // where the free hero 21 enables 0x01 and hero 22 enables 0x20.
    EXPECT_EQ(PtSearchHeroButtons(0), (PtSearchMask{0, 0}));
    EXPECT_EQ(PtSearchHeroButtons(21), (PtSearchMask{0x21, 0x01}));
    EXPECT_EQ(PtSearchHeroButtons(22), (PtSearchMask{0x21, 0x20})) << "in the party";
    EXPECT_EQ(PtSearchHenchmanButtons(901), (PtSearchMask{0x22, 0x02}));
    EXPECT_EQ(PtSearchHenchmanButtons(902), (PtSearchMask{0x22, 0x20})) << "a member of the own party";
    PtKit().leader = false;
    EXPECT_EQ(PtSearchHenchmanButtons(901), (PtSearchMask{0, 0}));
    // Index is the mask bit, value the button id. The order differs from the ids at the start: bit
    // 0 is button 1, bit 1 is button 2 and bit 2 is button 0.
    const int32_t order[8] = {1, 2, 0, 3, 5, 6, 7, 8};
    for (uint32_t bit = 0; bit < 8; ++bit) EXPECT_EQ(PtSearchMaskButton(bit), order[bit]);
}

TEST_F(PtSearchWindowTest, TheMaskDecidesTheButtonsOfTheWindow)
{
    PtSearchKitPut(PtSearchKitEntry(12, 1, 0, 4));
    // With an incoming request from entry 12 the window should show the 0x8C mask of the table
    // above, now as real buttons.
    PtSearchKit().incoming = {12};
    Open();
    Select(0, 0);
    EXPECT_TRUE(Buttons().first.empty()) << "nothing selected";
    Select(0, 12);
    EXPECT_EQ(Buttons().first, (std::vector<int32_t>{0, 3, 8}));
    EXPECT_EQ(Buttons().second, (std::vector<int32_t>{3, 8})) << "accept disabled: 1 + 4 above the limit of 4";
    // Moving to the heroes page swaps the rule as well: hero 21 gives 0x21 shown and 0x01 enabled,
    // which are buttons 1 and 6 with only 1 enabled.
    ChoosePage(1);
    Select(1, 21);
    EXPECT_EQ(Buttons().first, (std::vector<int32_t>{1, 6}));
    EXPECT_EQ(Buttons().second, (std::vector<int32_t>{1}));
}

TEST_F(PtSearchWindowTest, PostingSendsOnlyWhatChanged)
{
    struct Case {
        const char* what;
        bool own;
        std::u16string text;
        uint32_t typePosition;   // in the order 1, 2, 0, 4, 3
        int how;                 // 0 type chosen, 1 Enter, 2 box ticked, 3 box cleared
        Requests sent;
    };
    // A request reads as its number and then its values. "163 4 hi 0" is a post of type 4
    // (position 3 of the list) with the text "hi" and no target. A changed type alone goes out as
    // 167, a changed text posts the whole entry with 163, and clearing the box sends 164.
    const Case cases[] = {
        {"the type only", true, u"abc", 1, 0, {"167 2"}},
        {"the description", true, u"abcd", 0, 1, {"163 1 abcd 0"}},
        {"neither", true, u"abc", 0, 1, {}},
        {"a type with an empty text and no entry", false, u"", 1, 0, {}},
        {"a type with a text and no entry", false, u"hi", 3, 0, {"163 4 hi 0"}},
        {"the box ticked", false, u"hi", 0, 2, {"163 1 hi 0"}},
        {"the box cleared", true, u"abc", 0, 3, {"164"}},
    };
    for (const Case& c : cases) {
        // Drops the own entry of the previous row. The entry of this row is put in before Open, so
        // the window starts with it.
        PtSearchKitReset();
        PtKit().requests.clear();
        if (c.own) Own(31, u"abc", 1);
        Open();
        Type(c.text);
        if (c.how == 0) {
            ChooseType(c.typePosition);
        } else {
            // Sets the type silently, so that any request counted below comes from Enter or the
            // box and not from the type.
            FrSendMsg(Panel(PT_DESC_TYPES), CTL_DROP_LIST_MSG_CHOOSE, c.typePosition, nullptr);
            if (c.how == 1) FrNotifyParent(Panel(PT_DESC_EDIT), CTL_EDIT_ENTER, 0, 0);
            if (c.how == 2) FrNotifyParent(Child(PT_SEARCH_LIST_MINE), CTL_BTN_ON, 0, 0);
            if (c.how == 3) FrNotifyParent(Child(PT_SEARCH_LIST_MINE), CTL_BTN_OFF, 0, 0);
        }
        EXPECT_EQ(PtKit().requests, c.sent) << c.what;
        if (c.how == 1) {
            uint32_t ticked = 0;
            FrSendMsg(Child(PT_SEARCH_LIST_MINE), CTL_BTN_MSG_GET_CHECK, 0, &ticked);
            EXPECT_EQ(ticked, 1u) << "Enter ticks the box";
        }
        // The next row creates a window with the same id under the same parent, so this one has to
        // go first.
        FrDestroy(window);
    }
}

TEST_F(PtSearchWindowTest, RequestWithoutAnOwnEntryPostsItWithTheTarget)
{
    PtSearchKitPut(PtSearchKitEntry(11, 1, 0, 1));
    Open();
    Type(u"go");
    Select(0, 11);
    // There is no own entry yet, so the request becomes a post of it with entry 11 as the last
    // value. With an own entry the same button sends 165, as CommandsSendTheirRequests shows.
    Press(PT_SEARCH_REQUEST);
    EXPECT_EQ(PtKit().requests, (Requests{"163 1 go 11"}));
    // The entry is taken out of the store without a broadcast, so the window still has 11 selected
    // when the button reports its click.
    PtSearchKit().entries.erase(11);
    PtKit().requests.clear();
    FrNotifyParent(Child(PT_SEARCH_REQUEST), CTL_BTN_CLICKED, 0, 0);
    EXPECT_EQ(PtKit().requests, (Requests{"163 1 go 0"})) << "a target the store lost goes out as 0";
}

TEST_F(PtSearchWindowTest, DescriptionPanelReloads)
{
    window = FrCreate(root, 0, 5, nullptr, 0, nullptr);
    // The panel stands alone under a plain frame. It gets the same child id as in the real window,
    // and the frame is kept in window, so the Panel helpers find it.
    const HFrame fresh = FrCreate(window, 0, PT_SEARCH_DESCRIPTION, PtSearchDescriptionProc, 0, nullptr);
    char16_t buffer[8] = {};
    FrSendMsg(fresh, PT_DESC_MSG_TEXT, 8, buffer);
    EXPECT_EQ(std::u16string(buffer), u"");
    // The start value 99 proves that the panel answers. With no own entry the type is 1, the first
    // in the list.
    uint32_t type = 99;
    FrSendMsg(fresh, PT_DESC_MSG_TYPE, 0, &type);
    EXPECT_EQ(type, 1u);

    // Type 4 stands at position 3 of the order 1, 2, 0, 4, 3.
    Own(31, u"zz", 4);
    FrSendMsg(fresh, PT_DESC_MSG_RELOAD, 0, nullptr);
    EXPECT_EQ(EditText(), u"zz");
    EXPECT_EQ(ChosenType(), 3);
    // An argument of 1 empties the text but keeps the chosen type, while 0 loads both from the own
    // entry.
    FrSendMsg(fresh, PT_DESC_MSG_RELOAD, 1, nullptr);
    EXPECT_EQ(EditText(), u"");
    EXPECT_EQ(ChosenType(), 3);

    // Typing stops at the box's room: 31 characters and the terminator.
    for (int i = 0; i < 40; ++i) {
        const FrCharRecord c = {uint32_t(u'a' + i % 26), 1, 0};
        // Sends the characters to the edit box one by one as keyboard input, because the limit is
        // to be tested on typing. Of the 40 characters 31 remain.
        FrSendFrameMsg(FrResolve(FrGetChildById(fresh, PT_DESC_EDIT)), FR_MSG_CHAR, reinterpret_cast<uintptr_t>(&c), nullptr);
    }
    uint32_t length = 0;
    FrSendMsg(fresh, PT_DESC_MSG_LENGTH, 0, &length);
    EXPECT_EQ(length, PT_DESC_CAPACITY - 1);
}

TEST_F(PtSearchWindowTest, NoticesReloadThePanelAndSetTheBox)
{
    Open();
    // The own entry appears after the window has opened, so the edit box is still empty and only a
    // notice can fill it. Result 62 does so and ticks the box, result 61 does not.
    Own(31, u"new", 2);
    FrUiBroadcast<UI_MSG_PARTY_REQUEST_RESULT>(PyCliUiResult{61, nullptr});
    EXPECT_EQ(EditText(), u"") << "another notice changes nothing";
    FrUiBroadcast<UI_MSG_PARTY_REQUEST_RESULT>(PyCliUiResult{62, nullptr});
    EXPECT_EQ(EditText(), u"new");
    uint32_t ticked = 0;
    FrSendMsg(Child(PT_SEARCH_LIST_MINE), CTL_BTN_MSG_GET_CHECK, 0, &ticked);
    EXPECT_EQ(ticked, 1u);
}

TEST_F(PtSearchWindowTest, PagesByTheMapAndTheRememberedPage)
{
    struct Case {
        uint32_t kind, limit, word9, remembered;
        bool heroes, henchmen;
        int32_t opened;
    };
    // The columns are map kind, party limit, word 9, remembered page, whether there are heroes and
    // henchmen, and the page expected to open. In the last row page 1 is remembered but has no
    // heroes, so the search moves on to page 2.
    const Case cases[] = {
        {0, 4, 0, 2, true, true, 2},    // the remembered page
        {4, 4, 0, 0, true, true, 1},    // no listing: heroes
        {0, 1, 0, 0, false, true, 2},   // limit 1: no listing, no heroes: henchmen
        {0, 4, 1, 0, false, false, 0},  // word 9: nothing enabled, stays
        {0, 4, 0, 1, false, true, 2},   // heroes unusable: the next page
    };
    for (const Case& c : cases) {
        PtKit().missions[7].mapType = c.kind;
        PtKit().missions[7].party[0] = c.limit;
        PtKit().missions[7].party[3] = c.word9;
        PtKit().pool.clear();
        if (c.heroes) PtKit().pool = {PoolHero(21, 0)};
        PtKit().henchmanIds.clear();
        if (c.henchmen) PtKit().henchmanIds = {901};
        GmContextGet()->partySearchTab = c.remembered;
        Open();
        EXPECT_EQ(Current(), c.opened) << "kind " << c.kind << ", limit " << c.limit << ", word 9 " << c.word9;
        // The page actually opened is written back, even where it differs from the remembered one.
        EXPECT_EQ(GmContextGet()->partySearchTab, uint32_t(c.opened));
        FrDestroy(window);
    }
    // A page that becomes unusable while shown gives way to the next enabled one.
    PtKit().missions[7] = ConstMissionRecord{};
    // The fresh record clears the kind and word 9 left by the rows, so the limit of 4 has to be
    // set again to make the listing usable.
    PtKit().missions[7].party[0] = 4;
    PtKit().pool = {PoolHero(21, 0)};
    PtKit().henchmanIds = {901};
    GmContextGet()->partySearchTab = 2;
    Open();
    // Emptying the list changes nothing on screen until the broadcast arrives. The search for the
    // next page then starts after 2 and wraps round, so it finds page 0 before the heroes page,
    // which is usable too.
    PtKit().henchmanIds.clear();
    FrUiBroadcast<UI_MSG_HENCHMAN_REMOVED>(StateMsgAgent{901});
    EXPECT_EQ(Current(), 0);
}

TEST_F(PtSearchWindowTest, CommandsSendTheirRequests)
{
    PtSearchKitPut(PtSearchKitEntry(11, 1, 0, 1, u"Cy"));
    // The incoming request makes accept and decline available for entry 11. Contact sends no
    // request and is heard as a whisper to "Cy" instead.
    PtSearchKit().incoming = {11};
    Open();
    Select(0, 11);
    Press(PT_SEARCH_ACCEPT);
    Press(PT_SEARCH_DECLINE);
    Press(PT_SEARCH_CONTACT);
    // A double click presses accept: request is hidden.
    FrNotifyParent(Page(0), PT_LIST_NOTIFY_ACTIVATED, 0, 0);
    // With the incoming request gone and an own entry in place, a double click presses the request
    // button. Each change to the kit is followed by its broadcast, which is how the open window
    // learns of it.
    PtSearchKit().incoming.clear();
    FrUiBroadcast<UI_MSG_SEARCH_REQUEST_ENDED>({11, 0, 0, 0});
    Own(31, u"", 1);
    FrUiBroadcast<UI_MSG_SEARCH_OWN>({31, 0, 0, 0});
    FrNotifyParent(Page(0), PT_LIST_NOTIFY_ACTIVATED, 0, 0);   // request, with an own entry: 165
    EXPECT_EQ(PtKit().requests, (Requests{"165 11", "166 11", "165 11", "165 11"}));
    // Stops the test here if the count is wrong, because the next line reads index 1. Index 0 is
    // the opened broadcast.
    ASSERT_EQ(Heard().size(), 2u);
    EXPECT_EQ(Heard()[1], (std::pair<uint32_t, std::u16string>{GM_FRIENDS_MSG_WHISPER, u"Cy"}));

    PtKit().requests.clear();
    ChoosePage(1);
    Select(1, 21);
    Press(PT_SEARCH_ADD_HERO);
    Select(1, 22);
    Press(PT_SEARCH_REMOVE);
    ChoosePage(2);
    Select(2, 901);
    FrNotifyParent(Page(2), PT_LIST_NOTIFY_ACTIVATED, 0, 0);
    Select(2, 902);
    Press(PT_SEARCH_REMOVE);
    // In "22 21" the first number is the request and 21 the hero. A double click on henchman 901
    // adds it with 152, and the member 902 is removed with 161.
    EXPECT_EQ(PtKit().requests, (Requests{"22 21", "kick hero 22", "152 901", "161 902"}));
}

TEST_F(PtSearchWindowTest, CommandsOutsideTheirPageAreProgrammingErrors)
{
    Open();
    // The death test runs its statement in a child process, so the window here stays intact for
    // the second check. The notifications go straight to the window because a hidden button could
    // not be pressed. The empty pattern accepts any message.
    EXPECT_DEATH(FrNotifyParent(Child(PT_SEARCH_ACCEPT), CTL_BTN_CLICKED, 0, 0), "");
    EXPECT_DEATH(FrNotifyParent(Child(PT_SEARCH_REMOVE), CTL_BTN_CLICKED, 0, 0), "");
}

TEST_F(PtSearchWindowTest, TitleTellsTheSearchState)
{
    struct Case {
        uint32_t page;
        bool leader;
        int own;   // 0 none, 1 with a description, 2 without, 3 the id before its entry
        EncodedText title;
    };
    // The name of player 3, encoded once and nested in the titles that name the leader.
    const EncodedText ada = TextEncodeIdArgs(8, 7, u"Ada", 0);
    const Case cases[] = {
        {0, true, 1, TextEncodeId(52135)},
        {0, false, 0, TextEncodeIdArgs(57318, 10, ada, 0)},
        {0, false, 1, TextEncodeIdArgs(57317, 7, u"Bo", 8, u"desc", 0)},
        {0, false, 2, TextEncodeIdArgs(57764, 7, u"Bo", 8, u"", 0)},
        {0, false, 3, TextEncodeIdArgs(57318, 10, ada, 0)},
        {1, false, 0, TextEncodeId(57769)},
        {2, true, 0, TextEncodeId(57766)},
        {2, false, 0, TextEncodeIdArgs(57767, 10, ada, 0)},
    };
    for (const Case& c : cases) {
        PtSearchKitReset();
        PtKit().leader = c.leader;
        if (c.own == 1) Own(31, u"desc", 1);
        if (c.own == 2) Own(31, u"", 1);
        // Sets the own id without an entry in the store. The title is then the same as with no own
        // entry.
        if (c.own == 3) PtSearchKit().own = 31;
        // The page, the leader and the own entry are all in place before Open, so the title
        // checked is the one built while opening.
        GmContextGet()->partySearchTab = c.page;
        Open();
        EXPECT_EQ(Title(), Words(c.title)) << "page " << c.page << (c.leader ? " leading" : "") << ", own " << c.own;
        EXPECT_EQ(FrIsShown(Child(PT_SEARCH_LIST_MINE)) != 0, c.leader) << "the box is the leader's";
        FrDestroy(window);
    }
}

TEST_F(PtSearchWindowTest, LanguagesBoxOnlyInTheSecondTerritoryAndTheWindowsBroadcasts)
{
    Open();
    EXPECT_EQ(FrIsShown(Child(PT_SEARCH_ALL_LANGUAGES)), 0u);
    uint32_t open = 0;
    // An open window answers the query by writing 1 through the pointer, so the value would stay 0
    // if none were open.
    FrUiBroadcast<UI_MSG_PARTY_SEARCH_QUERY>(&open);
    EXPECT_EQ(open, 1u);
    FrDestroy(window);
    // Compared before the window opens a second time, which would add another opened broadcast to
    // the log.
    EXPECT_EQ(Heard(), (std::vector<std::pair<uint32_t, std::u16string>>{{UI_MSG_PARTY_SEARCH_OPENED, u""},
                                                                         {UI_MSG_PARTY_SEARCH_CLOSED, u""}}));
    // The territory is changed while no window is open, and the new window shows the box.
    UiKitSession().currentTerritory = 2;
    Open();
    EXPECT_NE(FrIsShown(Child(PT_SEARCH_ALL_LANGUAGES)), 0u);
    FrNotifyParent(Child(PT_SEARCH_ALL_LANGUAGES), CTL_BTN_ON, 0, 0);
    EXPECT_EQ(PrefGetFlag(PT_PREF_ALL_LANGUAGES), 1u);
    uint32_t ticked = 0;
    FrSendMsg(Child(PT_SEARCH_ALL_LANGUAGES), CTL_BTN_MSG_GET_CHECK, 0, &ticked);
    EXPECT_EQ(ticked, 1u) << "the preference's broadcast refreshes the box";
}

} // namespace ptsearchwindowtest
