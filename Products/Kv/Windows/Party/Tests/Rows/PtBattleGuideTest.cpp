// The battle guide on the UI kit: the list's order by battle type with an
// unknown type logged once, the join button by type (a text for type 3, a
// closed tournament), joining and leaving with the window closing without
// leaving twice, the tournament question that goes with its battle, the
// row texts by map kind, and the chosen type and text coming back when the
// window opens again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/Party/PtBattleGuide.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"
#include "Products/Kv/Windows/Party/Tests/Rows/PtFormKit.h"

namespace ptbattleguidetest {

// Globals, because ParentProc and Sink are plain functions that can't reach the fixture. SetUp
// clears both.
uint32_t g_closes = 0;
std::vector<std::u16string> g_logged;

// Plays the owner of the window: a close notification is counted and the frame destroyed, which is
// why the cases can expect the window to be invalid after a join or a leave. Other child
// notifications are swallowed, and the rest goes to the base procedure.
uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code == FR_NOTIFY_CLOSE) {
            ++g_closes;
            FrDestroy(n->frame);
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// Copies the line, so the cases can search it after the log call has returned.
void Sink(int32_t, const char16_t* text) { g_logged.emplace_back(text); }

// The decoder hands its result to a callback, which gets the address of the local string as its
// context. The string is returned right after the request, so this depends on the callback having
// run by then.
std::u16string Decoded(EncodedText text)
{
    std::u16string out;
    TextDecodeRequest(
        text, [](uintptr_t context, const char16_t* s) { *reinterpret_cast<std::u16string*>(context) = s; },
        reinterpret_cast<uintptr_t>(&out));
    return out;
}

class PtBattleGuideTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PtKitReset();
        WinKitReset();
        PtFormKit() = PtFormKitState();
        // The context may already exist, so it is created only when absent and then overwritten
        // with a fresh one. A chosen type or text from an earlier case would otherwise be restored
        // when the window opens.
        if (GmContextPeek() == nullptr) GmContextCreate();
        *GmContextGet() = GmContext();
        g_closes = 0;
        g_logged.clear();
        UiKitMap() = UiKitMapState();
        // One of the two battle map kinds. Cases that need the other one, 4, set it themselves
        // before opening the window.
        UiKitMap().mapKind = 15;
        parent = FrCreate(root, 0, 5, ParentProc, 0, nullptr);
        const float origin[2] = {0, 0}, size[2] = {320, 240};
        FrSetPos(parent, origin, size);
    }

    void TearDown() override
    {
        // The window reads and writes this context, so each case drops it and the next SetUp makes
        // a new one.
        GmContextDestroy();
        UiKitTest::TearDown();
    }

    // Replaces the whole list, keyed by each battle's index, so a repeated index keeps the later
    // entry. An open window isn't told: a case that changes the battles under it has to broadcast
    // UI_MSG_PARTY_BATTLE_ENTRIES.
    void Battles(const std::vector<PyCliBattleEntry>& list)
    {
        PtFormKit().battles.clear();
        for (const PyCliBattleEntry& b : list) PtFormKit().battles[b.index] = b;
    }
    // Creates the window under the parent that counts closes, with the parent's size, and runs one
    // step before the case looks at it. The child id is fixed, so a case that opens twice has to
    // be rid of the first window by then.
    HFrame Open()
    {
        window = FrCreate(parent, 0x20, 27, PartyBattleWindowProc, 0, nullptr);
        const float origin[2] = {0, 0}, size[2] = {320, 240};
        FrSetPos(window, origin, size);
        Step();
        return window;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    HFrame List() const { return CtlViewGetContent(Child(PT_BATTLE_LIST)); }
    // Walks the rows in list order: the first row, then the neighbour after the current id, until
    // no frame comes back. The ids are the battle keys, so the result shows the sort order
    // directly.
    std::vector<int32_t> Listed() const
    {
        std::vector<int32_t> ids;
        HFrame row = 0;
        int32_t id = 0;
        CtlFrameListGetAdjacent(List(), CTL_FRAMELIST_FIRST, 0, &row, &id);
        while (row != 0) {
            ids.push_back(id);
            HFrame next = 0;
            CtlFrameListGetAdjacent(List(), CTL_FRAMELIST_NEXT, id, &next, &id);
            row = next;
        }
        return ids;
    }
    void Select(uint32_t key) const { FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_SET, key, nullptr); }
    // Gives -1 when nothing is selected, which can't be mistaken for a battle key.
    int32_t Selected() const
    {
        int32_t id = 0;
        return CtlFrameListGetSelection(List(), &id) != 0 ? id : -1;
    }
    // The captions are read from the party kit's record for the button's frame, as encoded words,
    // and are compared with Words of the expected text id.
    std::vector<uint16_t> JoinCaption() const { return PtKit().captions[Child(PT_BATTLE_JOIN)]; }
    static std::vector<uint16_t> Words(uint32_t id)
    {
        const EncodedText text = TextEncodeId(id);
        return std::vector<uint16_t>(text, text + TextLength(text));
    }
    // Sends one character message per UTF-16 unit, so the text passes through the edit's own input
    // handling, capitalisation included, and the window sees it change as it would from a
    // keyboard.
    static void Type(HFrame edit, const char16_t* text)
    {
        for (; *text != 0; ++text) {
            FrCharRecord c = {};
            c.character = *text;
            FrSendFrameMsg(FrLookup(edit), FR_MSG_CHAR, reinterpret_cast<uintptr_t>(&c), nullptr);
        }
    }
    // Delivers a mouse press straight to the row: 0 is a single press, which selects, and 1 a
    // double one, which joins.
    static void Press(HFrame row, uint32_t doubleClick)
    {
        FrMouseRecord m = {};
        m.doubleClick = doubleClick;
        FrSendFrameMsg(FrLookup(row), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&m), nullptr);
    }

    HFrame parent = 0;
    HFrame window = 0;
};

TEST_F(PtBattleGuideTest, ListedInTheSortTablesOrderWithoutTypesEightAndNine)
{
    // Keys 1-10 carry types 4, 5, 2, 3, 1, 0, 7, 6, 8, 9.
    const uint32_t types[10] = {4, 5, 2, 3, 1, 0, 7, 6, 8, 9};
    std::vector<PyCliBattleEntry> list;
    for (uint32_t k = 0; k < 10; ++k) list.push_back(PtFormKitBattle(k + 1, types[k]));
    Battles(list);
    Open();
    // Key k carries types[k - 1], so key 8, with type 6, comes first. Keys 9 and 10, with types 8
    // and 9, are missing from the result.
    EXPECT_EQ(Listed(), (std::vector<int32_t>{8, 7, 6, 5, 4, 3, 2, 1}));  // types 6 7 0 1 3 2 5 4
}

TEST_F(PtBattleGuideTest, AnUnknownTypeSortsFirstAndIsLoggedOnce)
{
    // Types from 10 on (10, a festival battle, is listed) have no sort code.
    // The line is written once per type in a process: each run of this
    // case takes a type no other case uses.
    static uint32_t fresh = 40;
    const uint32_t type = fresh++;
    LogAddSink(Sink);
    // Two battles share the unknown type and the list is filled twice, on opening and by the
    // broadcast, so there are several occasions to log and still one line is expected.
    Battles({PtFormKitBattle(1, 0), PtFormKitBattle(2, type), PtFormKitBattle(3, 4), PtFormKitBattle(4, type)});
    Open();
    FrUiBroadcast<UI_MSG_PARTY_BATTLE_ENTRIES>();
    // Removed before the assertions, because a failing ASSERT leaves the function at once and
    // would keep the sink registered for later cases.
    LogRemoveSink(Sink);
    const std::vector<int32_t> order = Listed();
    ASSERT_EQ(order.size(), 4u);
    // Only the last two places are compared. Keys 2 and 4 have the same type and share the first
    // two, in an order this case leaves open.
    EXPECT_EQ((std::vector<int32_t>{order[2], order[3]}), (std::vector<int32_t>{1, 3}));
    const std::string digits = std::to_string(type);
    const std::u16string wanted = u"Battle type " + std::u16string(digits.begin(), digits.end()) + u" is not being handled";
    uint32_t lines = 0;
    for (const std::u16string& line : g_logged)
        if (line.find(wanted) != std::u16string::npos) ++lines;
    EXPECT_EQ(lines, 1u);
}

TEST_F(PtBattleGuideTest, TheJoinButtonFollowsTheChosenType)
{
    // The two tournaments have the same name and differ in f9 alone, so f9 is what separates the
    // enabled button of key 5 from the disabled one of key 6.
    PtFormKit().tournaments[20].name = 5100;
    PtFormKit().tournaments[21].name = 5100;
    PtFormKit().tournaments[21].f9 = 1;   // takes no more entries
    Battles({PtFormKitBattle(1, 0), PtFormKitBattle(2, 3), PtFormKitBattle(3, 5), PtFormKitBattle(4, 6, u"", 20),
             PtFormKitBattle(5, 7, u"", 20), PtFormKitBattle(6, 7, u"", 21), PtFormKitBattle(7, 10),
             PtFormKitBattle(8, 13)});
    Open();
    // With no row selected the button is disabled and has the same caption as for a type that
    // can't be joined.
    EXPECT_EQ(FrIsEnabled(Child(PT_BATTLE_JOIN)), 0u);
    EXPECT_EQ(JoinCaption(), Words(PT_BATTLE_JOIN_NONE));
    struct Case {
        uint32_t key;
        bool enabled;
        uint32_t caption;
        bool tournament, edit;
    };
    // One window serves all eight rounds, so each selection also has to undo the one before: key 2
    // shows the edit and key 3 must hide it again. Key 2 starts disabled because its text is still
    // empty.
    for (const Case c : {Case{1, true, PT_BATTLE_JOIN_PLAIN, false, false}, Case{2, false, PT_BATTLE_JOIN_TEXT, false, true},
                         Case{3, true, PT_BATTLE_JOIN_TEXT, false, false}, Case{4, true, PT_BATTLE_JOIN_RANKED, true, false},
                         Case{5, true, PT_BATTLE_JOIN_TOURNAMENT, true, false},
                         Case{6, false, PT_BATTLE_JOIN_TOURNAMENT, true, false},
                         Case{7, false, PT_BATTLE_JOIN_RANKED, true, false}, Case{8, false, PT_BATTLE_JOIN_NONE, false, false}}) {
        SCOPED_TRACE(c.key);
        Select(c.key);
        EXPECT_EQ(FrIsEnabled(Child(PT_BATTLE_JOIN)), c.enabled ? 1u : 0u);
        EXPECT_EQ(JoinCaption(), Words(c.caption));
        EXPECT_EQ(FrIsShown(Child(PT_BATTLE_TOURNAMENT)), c.tournament ? 1u : 0u);
        EXPECT_EQ(FrIsShown(Child(PT_BATTLE_EDIT)), c.edit ? 1u : 0u);
        EXPECT_EQ(FrIsShown(Child(PT_BATTLE_EDIT_TEXT)), c.edit ? 1u : 0u);
    }
}

TEST_F(PtBattleGuideTest, ATextBattleNeedsItsTextAndEnterJoins)
{
    Battles({PtFormKitBattle(1, 3), PtFormKitBattle(2, 0)});
    Open();
    Select(1);
    EXPECT_EQ(FrIsEnabled(Child(PT_BATTLE_JOIN)), 0u);
    // Any text will do to enable the button. The edit capitalises it, so the request below carries
    // Ab.
    Type(Child(PT_BATTLE_EDIT), u"ab");
    EXPECT_EQ(FrIsEnabled(Child(PT_BATTLE_JOIN)), 1u);
    // Raised in the edit's name, as if Enter had been pressed in it. It must have the same effect
    // as the join button: one request, then one close.
    FrNotifyParent(Child(PT_BATTLE_EDIT), CTL_EDIT_ENTER, 0, 0);
    EXPECT_EQ(PtKit().requests, std::vector<std::string>{"157 1 Ab"});
    EXPECT_EQ(g_closes, 1u);
    EXPECT_EQ(FrIsValid(window), 0u);
}

TEST_F(PtBattleGuideTest, JoinLeaveAndCloseEachSendOnce)
{
    Battles({PtFormKitBattle(1, 3), PtFormKitBattle(4, 2, u"Keep")});
    // A double click on a row joins it, with no text for a type other than 3.
    Open();
    // Typed so that there is a text which could wrongly go along: the request for battle 4 below
    // must end with an empty text after its key.
    Type(Child(PT_BATTLE_EDIT), u"xy");
    const HFrame row = FrGetChildById(List(), 4);
    Press(row, 0);
    EXPECT_EQ(Selected(), 4);
    EXPECT_TRUE(PtKit().requests.empty());
    Press(row, 1);
    EXPECT_EQ(PtKit().requests, std::vector<std::string>{"157 4 "});
    EXPECT_EQ(g_closes, 1u);

    // The leave button sends 146 and closes without the close question.
    PtKit().requests.clear();
    Open();
    FrSendMsg(Child(PT_BATTLE_LEAVE), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(PtKit().requests, std::vector<std::string>{"146"});
    EXPECT_EQ(FrIsValid(window), 0u);

    // The player's close asks the window, which leaves the queue.
    PtKit().requests.clear();
    Open();
    // The result 1 means that the window agreed to close. The request list is compared whole, so a
    // second 146 sent during the closing would fail the case.
    EXPECT_EQ(FrClose(window), 1u);
    EXPECT_EQ(PtKit().requests, std::vector<std::string>{"146"});
}

TEST_F(PtBattleGuideTest, TheTournamentQuestionGoesWithItsBattle)
{
    PtFormKit().tournaments[20].name = 5100;
    Battles({PtFormKitBattle(1, 7, u"", 20), PtFormKitBattle(2, 0)});
    Open();
    Select(1);
    FrSendMsg(Child(PT_BATTLE_JOIN), CTL_BTN_MSG_CLICK, 0, nullptr);
    // For a tournament battle the join button opens a question as a child of the window and sends
    // nothing until it is answered.
    const HFrame dialog = Child(PT_BATTLE_CONFIRM);
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(PtKit().requests.empty());
    // The dialog's answer is raised by hand, and only now does the join request for key 1 go out.
    FrNotifyParent(dialog, DLG_MSG_CHOSE_6, 0, 0);
    EXPECT_EQ(PtKit().requests, std::vector<std::string>{"157 1 "});

    // The battle leaves the list while the question is open: it goes.
    PtKit().requests.clear();
    Open();
    Select(1);
    FrSendMsg(Child(PT_BATTLE_JOIN), CTL_BTN_MSG_CLICK, 0, nullptr);
    ASSERT_NE(Child(PT_BATTLE_CONFIRM), 0u);
    // A refresh alone must not close the question, so the broadcast is sent once with the battle
    // still there and once after it has been erased.
    FrUiBroadcast<UI_MSG_PARTY_BATTLE_ENTRIES>();
    EXPECT_NE(Child(PT_BATTLE_CONFIRM), 0u) << "still listed";
    PtFormKit().battles.erase(1);
    FrUiBroadcast<UI_MSG_PARTY_BATTLE_ENTRIES>();
    EXPECT_EQ(Child(PT_BATTLE_CONFIRM), 0u);
    EXPECT_EQ(Listed(), std::vector<int32_t>{2});
}

TEST_F(PtBattleGuideTest, RowTextsByTypeAndMapKind)
{
    struct Case {
        uint32_t type, kind;
        PtBattleRowDesc desc;
    };
    // Each row gives title, description and cell. Three zeros mean that the type has no texts on
    // that map kind: type 1 has them on 15 but not on 4, and type 0 has none on kind 9, which
    // isn't a battle map.
    for (const Case c : {Case{0, 4, {59785, 59786, 1}}, Case{0, 15, {59787, 59788, 1}}, Case{1, 4, {0, 0, 0}},
                         Case{1, 15, {59892, 59893, 0}}, Case{4, 15, {59874, 59875, 0}}, Case{6, 4, {59795, 59796, 2}},
                         Case{7, 15, {59803, 59804, 3}}, Case{10, 4, {63135, 63136, 2}}, Case{10, 15, {63137, 63138, 2}},
                         Case{9, 4, {0, 0, 0}}, Case{0, 9, {0, 0, 0}}}) {
        const PtBattleRowDesc d = PtBattleRowTexts(c.type, c.kind);
        // The fields are put into vectors so that a failure prints all three numbers side by side.
        EXPECT_EQ((std::vector<uint32_t>{d.title, d.desc, d.cell}),
                  (std::vector<uint32_t>{c.desc.title, c.desc.desc, c.desc.cell}))
            << "type " << c.type << " kind " << c.kind;
    }

    // The drawn texts carry the battle's name and count, and a tournament's
    // name, kind text and numbers; a tournament that is gone shows none.
    MsCliTournament& t = PtFormKit().tournaments[20];
    t.name = 5100;
    t.f9 = 3;
    t.f15 = 11;
    t.f16 = 12;
    PyCliBattleEntry counted = PtFormKitBattle(1, 4, u"Arena");
    counted.value1 = 6;
    // The drawn lines of a row's description, joined again where they wrapped.
    const auto shown = [&](uint32_t key) {
        std::u16string all;
        for (const std::u16string& line : UiKitDrawnTexts(FrGetChildById(FrGetChildById(List(), int32_t(key)), PT_BATTLE_ROW_DESC)))
            all += (all.empty() ? u"" : u" ") + line;
        return all;
    };
    Battles({counted});
    Open();
    Step();
    // SetUp left the map kind at 15, where type 4 has description 59875. The battle's name goes in
    // as argument 7 and value1, here 6, as argument 1.
    EXPECT_EQ(shown(1), Decoded(TextEncodeIdArgs(59875, 7, u"Arena", 1, 6, 0)));
    FrDestroy(window);
    Battles({PtFormKitBattle(2, 6, u"", 20), PtFormKitBattle(3, 6, u"", 99)});
    Open();
    Step();
    // The two numbers go in crossed: f16 (12) is argument 1 and f15 (11) is argument 2. Different
    // values are used so that a swap would show.
    EXPECT_EQ(shown(2), Decoded(TextEncodeIdArgs(59802, 1, 12, 10, TextEncodeId(90003), 2, 11, 0)));
    // Battle 3 points to tournament 99, which isn't in the kit, so its description stays empty.
    EXPECT_EQ(shown(3), u"");
}

TEST_F(PtBattleGuideTest, TheChosenTypeAndTextComeBack)
{
    Battles({PtFormKitBattle(1, 0), PtFormKitBattle(2, 3), PtFormKitBattle(3, 5)});
    Open();
    EXPECT_EQ(Selected(), -1);
    Select(2);
    Type(Child(PT_BATTLE_EDIT), u"team");   // the edit's style capitalises words
    // The type is remembered and not the key: row 2 was selected, and its battle has type 3. The
    // text goes to text2 on map kind 15, and text1 stays untouched.
    EXPECT_EQ(GmContextGet()->battleGuideSelection, 3u);
    EXPECT_EQ(GmContextGet()->text2, u"Team");
    EXPECT_EQ(GmContextGet()->text1, u"");
    FrDestroy(window);

    // Other keys now, the same type: the first row of that type.
    Battles({PtFormKitBattle(7, 0), PtFormKitBattle(8, 3), PtFormKitBattle(9, 3)});
    Open();
    ASSERT_EQ(Listed().size(), 3u);
    EXPECT_EQ(Listed()[0], 7);
    // Keys 8 and 9 both have type 3 and their order isn't fixed here, so the selection is compared
    // with the second place of the list. Type 0 takes the first.
    EXPECT_EQ(Selected(), Listed()[1]);
    char16_t text[40] = {};
    CtlEditGetText(Child(PT_BATTLE_EDIT), 40, text);
    EXPECT_EQ(std::u16string(text), u"Team");
    FrDestroy(window);

    // The other battle map kind keeps its own text.
    UiKitMap().mapKind = 4;
    Open();
    CtlEditGetText(Child(PT_BATTLE_EDIT), 40, text);
    EXPECT_EQ(std::u16string(text), u"");
}

} // namespace ptbattleguidetest
