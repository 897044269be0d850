// The gold editor and the gold and item prompts: the editor's maxima by
// style, typing into its fields, its spinners, its limits' notifications and
// focus; the gold prompt's OK and Max buttons and its answer; the item
// prompt's reading of typed numbers, its spinner's bounds, a shrinking or
// vanishing stack and its answer (the item client's totals and quantities
// are recording fakes, GoldFakes.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Products/Kv/GameView/GmGoldEdit.h"
#include "Products/Kv/GameView/GmSplit.h"
#include "Products/Kv/GameView/Tests/Gold/GoldFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

namespace {

// Drives the gold editor and the two prompts through frame messages, with a recording host frame
// as their parent. A test sets the fake gold or an item's quantity, creates the control under that
// host, then plays the player by setting field text and sending child notifications. Results are
// read back by asking the control, and from g_splitNotes, where SplitHostProc keeps what the host
// was told. The fakes and the notes are globals, so SetUp resets both before it creates the host.
constexpr uint32_t kSplitCarried = 0x100000E9;
constexpr uint32_t kSplitStored = 0x100000EA;

struct Note {
    uint32_t code;
    // A plain number from the gold editor and the gold prompt, but an address from the item
    // prompt.
    uintptr_t arg;
    // Copied while the notification is handled, so that no test reads through arg after the prompt
    // has closed.
    uint32_t words[2];   // an item prompt's answer
};
std::vector<Note> g_splitNotes;

// Child notifications end here with 0; other messages go to the base proc, so the host otherwise
// acts as an ordinary frame.
uint32_t SplitHostProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code < 6)   // the framework's own codes
            return 0;
        Note note{n->code, n->arg, {}};
        // Only child 9, the id MakeItemPrompt uses, sends an address here. The gold prompt is
        // child 7 and sends the same code with an amount, so without the id check 5000 would be
        // read as a pointer.
        if (n->childId == 9 && n->code == GM_SPLIT_NOTIFY_DONE && n->arg != 0) {
            note.words[0] = reinterpret_cast<const uint32_t*>(n->arg)[0];
            note.words[1] = reinterpret_cast<const uint32_t*>(n->arg)[1];
        }
        g_splitNotes.push_back(note);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

std::u16string SplitTextOf(HFrame edit)
{
    // One element longer than the 31 passed below and filled with zeros, so the returned string
    // has an end.
    char16_t text[32] = {};
    FrSendMsg(edit, CTL_EDIT_MSG_GET_TEXT, 31, text);
    return text;
}

// The player typed: the field's text, then its change notification.
void Type(HFrame edit, const char16_t* text)
{
    FrSendMsg(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
    // This goes to the field's own parent, the editor or prompt under test, and not straight to
    // the host.
    FrNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
}

void Click(HFrame button) { FrNotifyParent(button, CTL_BTN_CLICKED, 0, 0); }

// The codes in order of arrival, so one comparison checks the order and also that nothing else was
// sent.
std::vector<uint32_t> SplitCodes()
{
    std::vector<uint32_t> out;
    for (const Note& n : g_splitNotes)
        out.push_back(n.code);
    return out;
}

// The helpers work on whichever handles are stored: Amount, Maximum and Field use editor, P uses
// prompt. A test that creates a control without the Make helpers must store its handle first.
class GmSplitTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        GoldFakeReset();
        g_splitNotes.clear();
        host = FrCreate(parent, FR_STYLE_FILL, 3, SplitHostProc, 0, nullptr);
        Step();
    }
    // Replaces the stored handle without destroying the earlier editor; a test that makes several
    // destroys each one itself.
    HFrame MakeEdit(uint32_t style)
    {
        editor = FrCreate(host, style, 8, GmGoldEditProc, 0, u"GoldEdit");
        const float pos[2] = {10, 10}, size[2] = {184, 24};
        FrSetPos(editor, pos, size);
        Step();
        return editor;
    }
    uint32_t Amount() const
    {
        uint32_t v = 0;
        FrSendMsg(editor, GM_GOLD_EDIT_MSG_GET, 0, &v);
        return v;
    }
    uint32_t Maximum() const
    {
        uint32_t v = 0;
        FrSendMsg(editor, GM_GOLD_EDIT_MSG_GET_MAX, 0, &v);
        return v;
    }
    HFrame Field(int32_t id) const { return FrGetChildById(editor, id); }
    HFrame MakeItemPrompt(uint32_t item)
    {
        // A local that is gone when this returns, so the prompt must not keep its address. The
        // item's fake quantity has to be set before the call.
        const GmSplitParam param{item, 806, 807};
        prompt = FrCreate(host, 0, 9, GmItemSplitProc, reinterpret_cast<uintptr_t>(&param), nullptr);
        Step();
        return prompt;
    }
    HFrame P(int32_t id) const { return FrGetChildById(prompt, id); }
    bool Enabled(HFrame f) const { return FrIsEnabled(f) != 0; }
    HFrame host = 0;
    HFrame editor = 0;
    HFrame prompt = 0;
};

// The editor ------------------------------------------------------------------------------------

TEST_F(GmSplitTest, TheMaximumFollowsTheStyleAndThePlayersGold)
{
    // Withdrawing is limited by the stored gold and by the room left under 100000 carried: 100000
    // - 99990 = 10. Depositing is limited by the carried gold and by the room left under 1000000
    // stored: 1000000 - 999999 = 1. With no style the maximum is 0.
    struct Case {
        uint32_t style, carried, stored, maximum;
    } cases[] = {
        {GM_GOLD_EDIT_WITHDRAW, 99990, 50000, 10},
        {GM_GOLD_EDIT_WITHDRAW, 100000, 50000, 0},
        {GM_GOLD_EDIT_WITHDRAW, 0, 500, 500},
        {GM_GOLD_EDIT_DEPOSIT, 5000, 999999, 1},
        {GM_GOLD_EDIT_DEPOSIT, 5000, 1000000, 0},
        {GM_GOLD_EDIT_DEPOSIT, 5000, 0, 5000},
        {GM_GOLD_EDIT_CARRIED, 1234, 99, 1234},
        {GM_GOLD_EDIT_DEPOSIT | GM_GOLD_EDIT_CARRIED, 1234, 0, 1234},   // deposit first
        {0, 1234, 99, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " " + std::to_string(c.carried) + " " + std::to_string(c.stored));
        // Set before the editor is created, since no broadcast follows to make it read the gold
        // again.
        GoldFake().carried = c.carried;
        GoldFake().stored = c.stored;
        MakeEdit(c.style);
        EXPECT_EQ(Maximum(), c.maximum);
        // The next case creates its editor under the same child id 8, so this one has to go first.
        FrDestroy(editor);
        Step();
    }
}

TEST_F(GmSplitTest, TypingIntoAFieldReplacesItsUnitWithinTheLimits)
{
    MakeEdit(0);
    // Style 0 starts with a maximum of 0, so it is raised before an amount is set.
    FrSendMsg(editor, GM_GOLD_EDIT_MSG_SET_MAX, 10000, nullptr);
    FrSendMsg(editor, GM_GOLD_EDIT_MSG_SET, 2300, nullptr);
    EXPECT_EQ(SplitTextOf(Field(GM_GOLD_EDIT_PLAT)), u"2");
    EXPECT_EQ(SplitTextOf(Field(GM_GOLD_EDIT_GOLD)), u"300");
    EXPECT_TRUE(g_splitNotes.empty()) << "setting by message does not notify";
    // Only this field's share is replaced: 2 * 1000 + 1500 = 3500, which is then shown as 3 and
    // 500.
    Type(Field(GM_GOLD_EDIT_GOLD), u"1500");
    EXPECT_EQ(Amount(), 3500u);
    EXPECT_EQ(SplitTextOf(Field(GM_GOLD_EDIT_PLAT)), u"3");
    EXPECT_EQ(SplitTextOf(Field(GM_GOLD_EDIT_GOLD)), u"500");
    ASSERT_EQ(SplitCodes(), (std::vector<uint32_t>{GM_GOLD_EDIT_CHANGED}));
    EXPECT_EQ(g_splitNotes[0].arg, 3500u);
    // Over the maximum: the old amount is shown again.
    g_splitNotes.clear();
    FrSendMsg(editor, GM_GOLD_EDIT_MSG_SET, 2300, nullptr);
    FrSendMsg(editor, GM_GOLD_EDIT_MSG_SET_MAX, 3000, nullptr);
    // 2 * 1000 + 1500 = 3500 is above 3000. A typed amount that is too large is refused, not cut
    // down to the maximum.
    Type(Field(GM_GOLD_EDIT_GOLD), u"1500");
    EXPECT_EQ(Amount(), 2300u);
    EXPECT_EQ(SplitTextOf(Field(GM_GOLD_EDIT_GOLD)), u"300");
    // 4 * 1000 + 300 = 4300 is refused in the same way.
    Type(Field(GM_GOLD_EDIT_PLAT), u"4");
    EXPECT_EQ(Amount(), 2300u);
    EXPECT_EQ(SplitTextOf(Field(GM_GOLD_EDIT_PLAT)), u"2");
    Type(Field(GM_GOLD_EDIT_PLAT), u"1");
    EXPECT_EQ(Amount(), 1300u);
    // Three entries were typed since the notes were cleared, but only the accepted one, 1 * 1000 +
    // 300, was told.
    EXPECT_EQ(SplitCodes(), (std::vector<uint32_t>{GM_GOLD_EDIT_CHANGED}));
}

TEST_F(GmSplitTest, SpinnersStepByOneAndAThousand)
{
    MakeEdit(0);
    FrSendMsg(editor, GM_GOLD_EDIT_MSG_SET_MAX, 2800, nullptr);
    // LINE_ZERO steps up and LINE_MAX steps down. The two ends differ: 2300 + 1000 is cut to the
    // maximum of 2800, while 400 - 1000 leaves 400 as it was instead of going to 0.
    struct Case {
        uint32_t start;
        int32_t spin;
        uint32_t code, after;
    } cases[] = {
        {400, GM_GOLD_EDIT_SPIN_PLAT, CTL_SCROLL_LINE_MAX, 400},    // down below 0: unchanged
        {1400, GM_GOLD_EDIT_SPIN_PLAT, CTL_SCROLL_LINE_MAX, 400},
        {400, GM_GOLD_EDIT_SPIN_GOLD, CTL_SCROLL_LINE_MAX, 399},
        {0, GM_GOLD_EDIT_SPIN_GOLD, CTL_SCROLL_LINE_MAX, 0},
        {400, GM_GOLD_EDIT_SPIN_GOLD, CTL_SCROLL_LINE_ZERO, 401},
        {2300, GM_GOLD_EDIT_SPIN_PLAT, CTL_SCROLL_LINE_ZERO, 2800},  // past the maximum: the maximum
        {2800, GM_GOLD_EDIT_SPIN_GOLD, CTL_SCROLL_LINE_ZERO, 2800},
    };
    for (const Case& c : cases) {
        FrSendMsg(editor, GM_GOLD_EDIT_MSG_SET, c.start, nullptr);
        g_splitNotes.clear();
        FrNotifyParent(Field(c.spin), c.code, 0, 0);
        EXPECT_EQ(Amount(), c.after) << c.start << " " << c.spin << " " << c.code;
        // A step that leaves the amount as it was must not notify.
        EXPECT_EQ(g_splitNotes.size(), c.after != c.start ? 1u : 0u) << c.start;
    }
}

TEST_F(GmSplitTest, AChangedMaximumReclampsAndNotifies)
{
    GoldFake().carried = 1000;
    MakeEdit(GM_GOLD_EDIT_CARRIED);
    FrSendMsg(editor, GM_GOLD_EDIT_MSG_SET_MIN, 500, nullptr);
    FrSendMsg(editor, GM_GOLD_EDIT_MSG_SET, 800, nullptr);
    GoldFake().carried = 600;
    // The editor reads the carried gold again: the maximum falls from 1000 to 600 and takes the
    // amount of 800 down with it. The amount's notification comes before the maximum's.
    FrBroadcastMsg(kSplitCarried, nullptr, nullptr);
    EXPECT_EQ(Amount(), 600u);
    ASSERT_EQ(SplitCodes(), (std::vector<uint32_t>{GM_GOLD_EDIT_CHANGED, GM_GOLD_EDIT_MAX_CHANGED}));
    EXPECT_EQ(g_splitNotes[1].arg, 600u);
    g_splitNotes.clear();
    GoldFake().carried = 300;
    // The amount goes from 600 down to 300, then up to the minimum of 500. The minimum wins, so
    // the amount ends above the maximum, and BELOW_MIN is told last.
    FrBroadcastMsg(kSplitCarried, nullptr, nullptr);
    EXPECT_EQ(Amount(), 500u) << "limited to the maximum, then raised to the minimum";
    EXPECT_EQ(SplitCodes(),
              (std::vector<uint32_t>{GM_GOLD_EDIT_CHANGED, GM_GOLD_EDIT_MAX_CHANGED, GM_GOLD_EDIT_BELOW_MIN}));
    // An unchanged maximum, and the storage for a display of carried gold, say nothing.
    g_splitNotes.clear();
    FrBroadcastMsg(kSplitCarried, nullptr, nullptr);
    FrBroadcastMsg(kSplitStored, nullptr, nullptr);
    EXPECT_TRUE(g_splitNotes.empty());
    // Not following: the maximum stays.
    FrSendMsg(editor, GM_GOLD_EDIT_MSG_FOLLOW, 0, nullptr);
    GoldFake().carried = 9000;
    FrBroadcastMsg(kSplitCarried, nullptr, nullptr);
    EXPECT_EQ(Maximum(), 300u);
    FrSendMsg(editor, GM_GOLD_EDIT_MSG_FOLLOW, 1, nullptr);
    // The maximum of 9000 is checked after a new broadcast, not straight after following is turned
    // on again.
    FrBroadcastMsg(kSplitCarried, nullptr, nullptr);
    EXPECT_EQ(Maximum(), 9000u);
}

TEST_F(GmSplitTest, DisablingTheEditorDropsItsFieldsFocus)
{
    MakeEdit(0);
    for (int32_t id : {GM_GOLD_EDIT_GOLD, GM_GOLD_EDIT_PLAT}) {
        // The round before left the editor disabled.
        FrEnable(editor, 1);
        FrSetFocus(Field(id));
        // Without this the last check would also pass if the field had never had the focus.
        ASSERT_EQ(FrGetFocus(), Field(id));
        FrEnable(editor, 0);
        EXPECT_NE(FrGetFocus(), Field(id)) << id;
    }
}

// The gold prompt -------------------------------------------------------------------------------

TEST_F(GmSplitTest, TheGoldPromptAnswersTheAmountAndCloses)
{
    GoldFake().carried = 5000;
    // The item is 0 because gold needs none.
    const GmSplitParam param{0, 809, 808};
    prompt = FrCreate(host, 0, 7, GmGoldSplitProc, reinterpret_cast<uintptr_t>(&param), nullptr);
    Step();
    EXPECT_NE(FrTestStyle(prompt, FR_STYLE_MODAL | FR_STYLE_TOP_LEVEL), 0u);
    const HFrame edit = P(GM_GOLD_SPLIT_EDIT);
    EXPECT_NE(FrTestStyle(edit, GM_GOLD_EDIT_CARRIED), 0u);
    EXPECT_EQ(FrGetFocus(), edit);
    EXPECT_FALSE(Enabled(P(GM_GOLD_SPLIT_OK)));
    // The caption comes from the CtlButtonSetText fake, which stores it by button frame.
    const std::vector<std::string> max = HudTextDump({GoldFake().captions[P(GM_GOLD_SPLIT_MAX)]});
    // Only the first 18 characters are compared, which leaves the inner text's id open.
    EXPECT_EQ(max.at(0).substr(0, 18), "id(963, text10=id(") << max.at(0);
    // Typing 0 keeps OK off; an amount turns it on.
    editor = edit;
    Type(FrGetChildById(edit, GM_GOLD_EDIT_GOLD), u"0");
    EXPECT_FALSE(Enabled(P(GM_GOLD_SPLIT_OK)));
    Type(FrGetChildById(edit, GM_GOLD_EDIT_GOLD), u"250");
    EXPECT_TRUE(Enabled(P(GM_GOLD_SPLIT_OK)));
    Type(FrGetChildById(edit, GM_GOLD_EDIT_GOLD), u"0");
    EXPECT_FALSE(Enabled(P(GM_GOLD_SPLIT_OK)));
    // Max sets the editor to its limit, here the 5000 carried, and OK must follow as it does for
    // typing.
    Click(P(GM_GOLD_SPLIT_MAX));
    EXPECT_EQ(Amount(), 5000u);
    EXPECT_TRUE(Enabled(P(GM_GOLD_SPLIT_OK)));
    g_splitNotes.clear();
    Click(P(GM_GOLD_SPLIT_OK));
    ASSERT_EQ(SplitCodes(), (std::vector<uint32_t>{GM_SPLIT_NOTIFY_DONE}));
    EXPECT_EQ(g_splitNotes[0].arg, 5000u);
    // No Step runs after the click, so the prompt has to be gone by the time the click's
    // notification returns.
    EXPECT_EQ(FrIsValid(prompt), 0u);
}

TEST_F(GmSplitTest, TheGoldPromptsMaxWithNothingToMoveLeavesOkOff)
{
    GoldFake().carried = 0;
    const GmSplitParam param{0, 809, 808};
    prompt = FrCreate(host, 0, 7, GmGoldSplitProc, reinterpret_cast<uintptr_t>(&param), nullptr);
    // The amount stays 0, and OK follows the amount, not the press of Max.
    Click(P(GM_GOLD_SPLIT_MAX));
    EXPECT_FALSE(Enabled(P(GM_GOLD_SPLIT_OK)));
    Click(P(GM_GOLD_SPLIT_CANCEL));
    EXPECT_EQ(FrIsValid(prompt), 0u);
    // Cancelling tells the host nothing; it gets no code for a prompt closed this way.
    EXPECT_TRUE(g_splitNotes.empty());
}

TEST_F(GmSplitTest, TheGoldPromptsStyleChoosesTheEditorsLimit)
{
    // The prompt turns its own style bits into the editor's: 0x400 gives deposit, 0x800 withdraw,
    // and neither gives carried.
    for (const auto& [style, edit] : {std::pair<uint32_t, uint32_t>{0x400, GM_GOLD_EDIT_DEPOSIT},
                                      {0x800, GM_GOLD_EDIT_WITHDRAW}, {0, GM_GOLD_EDIT_CARRIED}}) {
        const GmSplitParam param{0, 798, 797};
        prompt = FrCreate(host, style, 7, GmGoldSplitProc, reinterpret_cast<uintptr_t>(&param), nullptr);
        EXPECT_NE(FrTestStyle(P(GM_GOLD_SPLIT_EDIT), edit), 0u) << style;
        FrDestroy(prompt);
        Step();
    }
}

// The item prompt -------------------------------------------------------------------------------

TEST_F(GmSplitTest, TheItemPromptReadsTypedNumbersAsDecimal)
{
    GoldFake().items[50].quantity = 20;
    MakeItemPrompt(50);
    const HFrame edit = P(GM_ITEM_SPLIT_EDIT);
    EXPECT_EQ(SplitTextOf(edit), u"1");
    EXPECT_EQ(FrGetFocus(), edit);
    // The cases share one field and depend on their order: "25" shows 9 because "09" came before
    // it, and "99999999999", too big for 32 bits, leaves the 20 before it. Zero and an empty field
    // both show nothing and turn OK off until a valid number is typed.
    struct Case {
        const char16_t* typed;
        const char16_t* shown;
        bool ok;
    } cases[] = {
        {u"12", u"12", true},
        {u"010", u"10", true},   // not octal
        {u"09", u"9", true},
        {u"25", u"9", true},     // above the stack: the value stays
        {u"0x10", u"10", true},  // the field takes digits only: "010"
        {u"0", u"", false},
        {u"20", u"20", true},
        {u"99999999999", u"20", true},
        {u"", u"", false},
    };
    for (const Case& c : cases) {
        Type(edit, c.typed);
        EXPECT_EQ(SplitTextOf(edit), c.shown) << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
        EXPECT_EQ(Enabled(P(GM_ITEM_SPLIT_OK)), c.ok);
    }
}

TEST_F(GmSplitTest, TheItemSpinnerStaysWithinOneAndTheStack)
{
    GoldFake().items[50].quantity = 3;
    MakeItemPrompt(50);
    const HFrame edit = P(GM_ITEM_SPLIT_EDIT);
    const HFrame spinner = P(GM_ITEM_SPLIT_SPINNER);
    FrNotifyParent(spinner, CTL_SCROLL_LINE_MAX, 0, 0);
    EXPECT_EQ(SplitTextOf(edit), u"1") << "never below 1";
    std::vector<std::u16string> seen;
    // Four steps up from 1 with a stack of 3: the last two change nothing.
    for (int i = 0; i < 4; ++i) {
        FrNotifyParent(spinner, CTL_SCROLL_LINE_ZERO, 0, 0);
        seen.push_back(SplitTextOf(edit));
    }
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"2", u"3", u"3", u"3"}));
    // One step down gives 2 at once, so the steps past the top were not counted.
    FrNotifyParent(spinner, CTL_SCROLL_LINE_MAX, 0, 0);
    EXPECT_EQ(SplitTextOf(edit), u"2");
}

TEST_F(GmSplitTest, AShrinkingStackLowersTheValueAndRecaptionsMax)
{
    GoldFake().items[50].quantity = 20;
    MakeItemPrompt(50);
    // A copy, because the fake keeps only the latest caption of each button.
    const std::vector<uint16_t> before = GoldFake().captions[P(GM_ITEM_SPLIT_MAX)];
    Click(P(GM_ITEM_SPLIT_MAX));
    EXPECT_EQ(SplitTextOf(P(GM_ITEM_SPLIT_EDIT)), u"20");
    GoldFake().items[50].quantity = 8;
    const uint32_t other[1] = {51};
    // The first word names the item. The stack of 50 is already 8 here, so the field still showing
    // 20 proves that the prompt compares ids before it reads the quantity.
    FrBroadcastMsg(0x10000103, other, nullptr);
    EXPECT_EQ(SplitTextOf(P(GM_ITEM_SPLIT_EDIT)), u"20") << "another item's change";
    const uint32_t mine[1] = {50};
    FrBroadcastMsg(0x10000103, mine, nullptr);
    EXPECT_EQ(SplitTextOf(P(GM_ITEM_SPLIT_EDIT)), u"8");
    EXPECT_EQ(HudTextDump({before, GoldFake().captions[P(GM_ITEM_SPLIT_MAX)]}),
              (std::vector<std::string>{"id(962, num1=20)", "id(962, num1=8)"}));
}

TEST_F(GmSplitTest, TheItemPromptAnswersItemAndCountAndKeepsTheOpenersWords)
{
    GoldFake().items[50].quantity = 5;
    MakeItemPrompt(50);
    const uint32_t where[2] = {3, 7};
    // These two words are only kept for the opener; the answer below carries the item and the
    // count instead.
    FrSendMsg(prompt, GM_ITEM_SPLIT_MSG_SET_WORDS, reinterpret_cast<uintptr_t>(where), nullptr);
    uint32_t back[2] = {};
    FrSendMsg(prompt, GM_ITEM_SPLIT_MSG_GET_WORDS, 0, back);
    EXPECT_EQ(back[0], 3u);
    EXPECT_EQ(back[1], 7u);
    Type(P(GM_ITEM_SPLIT_EDIT), u"3");
    Click(P(GM_ITEM_SPLIT_OK));
    // Typing the count told the host nothing; the answer is the only notification.
    ASSERT_EQ(g_splitNotes.size(), 1u);
    EXPECT_EQ(g_splitNotes[0].code, GM_SPLIT_NOTIFY_DONE);
    EXPECT_EQ(g_splitNotes[0].words[0], 50u);
    EXPECT_EQ(g_splitNotes[0].words[1], 3u);
    EXPECT_EQ(FrIsValid(prompt), 0u);
}

TEST_F(GmSplitTest, TheItemPromptClosesWhenItsItemGoes)
{
    GoldFake().items[50].quantity = 5;
    MakeItemPrompt(50);
    // This broadcast names the item in its second word, unlike 0x10000103, which has it in the
    // first.
    const uint32_t other[2] = {0, 51};
    FrBroadcastMsg(0x100000EE, other, nullptr);
    EXPECT_NE(FrIsValid(prompt), 0u);
    const uint32_t mine[2] = {0, 50};
    FrBroadcastMsg(0x100000EE, mine, nullptr);
    EXPECT_EQ(FrIsValid(prompt), 0u);
    // A prompt that closes because its item went gives no answer.
    EXPECT_TRUE(g_splitNotes.empty());
}

} // namespace
