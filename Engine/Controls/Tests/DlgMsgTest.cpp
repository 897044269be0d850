/*
 * Creates message dialogs under the control fixture's parent frame and checks their button rows,
 * notifications, check box, links, sizes and skins. Dialog scripts the message text, creates the
 * frame, gives it a size and runs an update, so the children are placed when a test looks at them.
 * Click then sends a button its message directly, and the test reads what the dialog reported from
 * the fixture's notes and asks FrIsValid whether it closed. A text has to be scripted before the
 * control that shows it is created or told its caption.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint16_t kText[] = {0x300, 0};
constexpr uint16_t kCaption[] = {0x301, 0};

// Both skins pass everything to the procedure below them, so a skinned control behaves as before
// and differs only in what FrHasProc finds on it. Two separate functions let a test tell which
// skin went to which child.
uint32_t ButtonSkin(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }
uint32_t TextSkin(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }

// A front-end dialog built on the message dialog, giving skins through message 64.
uint32_t SkinnedDialog(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Naming DlgMsgProc as the base makes the final FrCallBaseProc reach it, so every message but
    // the two handled here gets the message dialog's own behaviour.
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = DlgMsgProc;
        return 0;
    }
    // The answer goes back through out, the button skin first and the text skin second; swapping
    // the two would give the text the button procedure.
    if (record->message == DLG_MSG_MSG_SKINS) {
        *static_cast<DlgMsgSkins*>(out) = DlgMsgSkins{ButtonSkin, TextSkin};
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

using Box = std::array<float, 4>;

class DlgMsg : public CtlTest {
protected:
    HFrame Dialog(uint32_t style, const std::u16string& markup = u"Hello", FrProc proc = DlgMsgProc)
    {
        TextFakeScript(0, 0x300, markup);
        // This record lives only until Dialog returns, while the kText it points to is a constant
        // that outlasts the dialog.
        const DlgMsgCreate create{kText};
        const HFrame dialog = FrCreate(parent, style, 7, proc, reinterpret_cast<uintptr_t>(&create), nullptr);
        SetPos(dialog, 0, 0, 400, 200);
        Update();
        return dialog;
    }
    // The button child ids from left to right.
    static std::vector<int32_t> Row(HFrame dialog)
    {
        // Pairs sort by x first, so the result is the order on screen and not the order of
        // creation. Ids without a child are skipped, and 3 is not tried, so a check box never
        // shows up in the row.
        std::vector<std::pair<float, int32_t>> found;
        for (int32_t id : {2, 4, 5, 6}) {
            if (const HFrame b = FrGetChildById(dialog, id); b != 0) found.push_back({PlacementOf(b)[0], id});
        }
        std::sort(found.begin(), found.end());
        std::vector<int32_t> ids;
        for (const auto& f : found) ids.push_back(f.second);
        return ids;
    }
    // The button must exist. Except with DLG_MSG_STAYS_OPEN, choosing one of the row's buttons
    // destroys the dialog, after which its handle is good only for comparing and for FrIsValid.
    static void Click(HFrame dialog, int32_t id) { CtlSendMsg64NoArg(FrGetChildById(dialog, id)); }
    static std::array<float, 2> Measured(HFrame dialog)
    {
        // No room is offered in either direction, yet the result is never below 330 by 130, so the
        // dialog finds its size from its text and its own limits.
        const float open[2] = {0, 0};
        std::array<float, 2> size{};
        FrMeasure(dialog, open, size.data());
        return size;
    }
};

TEST_F(DlgMsg, ButtonSetsByStyle)
{
    // A lone button carries both bits, 0x1000 + 0x800 = 0x1800. In a longer row the leftmost takes
    // Enter and the rightmost Escape, so 6, 4, 2 gives 0x1000, 0, 0x800. D alone yields the same
    // single button 2 as style 0.
    struct Case {
        uint32_t style;
        std::vector<int32_t> row;
        std::vector<uint32_t> keys;   // Enter (0x1000) and Escape (0x800) bits of each, in row order
    } cases[] = {
        {0, {2}, {0x1800}},
        {DLG_MSG_BUTTONS_C, {5}, {0x1800}},
        {DLG_MSG_BUTTONS_C | DLG_MSG_BUTTONS_A, {5, 2}, {0x1000, 0x800}},
        {DLG_MSG_BUTTONS_D | DLG_MSG_BUTTONS_B | DLG_MSG_BUTTONS_A, {6, 4, 2}, {0x1000, 0, 0x800}},
        {DLG_MSG_BUTTONS_D | DLG_MSG_BUTTONS_B, {6, 4}, {0x1000, 0x800}},
        {DLG_MSG_BUTTONS_D, {2}, {0x1800}},
    };
    for (const Case& k : cases) {
        const HFrame dialog = Dialog(k.style);
        const std::vector<int32_t> row = Row(dialog);
        EXPECT_EQ(row, k.row) << k.style;
        // Both bounds are needed: a row of the wrong length has already failed above and must not
        // lead to reading past either list.
        for (size_t i = 0; i < row.size() && i < k.keys.size(); ++i)
            EXPECT_EQ(FrTestStyle(FrGetChildById(dialog, row[i]), 0x1800), k.keys[i]) << k.style << " " << row[i];
        // The first case passes style 0, so the dialog itself must add the modal and top-level
        // bits.
        EXPECT_EQ(FrTestStyle(dialog, FR_STYLE_MODAL | FR_STYLE_TOP_LEVEL), uint32_t(FR_STYLE_MODAL | FR_STYLE_TOP_LEVEL));
        EXPECT_EQ(FrGetChildById(dialog, DLG_MSG_CHECK), 0u);
        EXPECT_EQ(FrGetChildById(dialog, DLG_MSG_ICON), 0u);
        FrDestroy(dialog);
    }
}

TEST_F(DlgMsg, ChoicesReportAndClose)
{
    struct Case {
        uint32_t style;
        int32_t button;
        uint32_t code;
    } cases[] = {
        {0, 2, DLG_MSG_CHOSE_2},
        {DLG_MSG_BUTTONS_C | DLG_MSG_BUTTONS_A, 5, DLG_MSG_CHOSE_5},
        {DLG_MSG_BUTTONS_C | DLG_MSG_BUTTONS_A, 2, DLG_MSG_CHOSE_2},
        {DLG_MSG_BUTTONS_D | DLG_MSG_BUTTONS_B | DLG_MSG_BUTTONS_A, 4, DLG_MSG_CHOSE_4},
        {DLG_MSG_BUTTONS_D | DLG_MSG_BUTTONS_B | DLG_MSG_BUTTONS_A, 6, DLG_MSG_CHOSE_6},
    };
    for (const Case& k : cases) {
        notes.clear();
        const HFrame dialog = Dialog(k.style);
        Click(dialog, k.button);
        EXPECT_EQ(CodesOf(dialog), (std::vector<uint32_t>{k.code})) << k.style << " " << k.button;
        EXPECT_EQ(FrIsValid(dialog), 0u) << "closed";
    }
    // With 0x40000 it reports and stays open.
    notes.clear();
    // The second click shows that the dialog still takes choices after the first, not merely that
    // its frame survived.
    const HFrame stays = Dialog(DLG_MSG_STAYS_OPEN);
    Click(stays, 2);
    Click(stays, 2);
    EXPECT_EQ(CodesOf(stays), (std::vector<uint32_t>{DLG_MSG_CHOSE_2, DLG_MSG_CHOSE_2}));
    EXPECT_EQ(FrIsValid(stays), 1u);
}

TEST_F(DlgMsg, TheCheckBoxReportsAndKeepsTheDialogOpen)
{
    const HFrame dialog = Dialog(DLG_MSG_CHECK_BOX);
    const HFrame check = FrGetChildById(dialog, DLG_MSG_CHECK);
    ASSERT_NE(check, 0u);
    EXPECT_EQ(FrTestStyle(check, CTL_BTN_TOGGLE), uint32_t(CTL_BTN_TOGGLE));
    Click(dialog, DLG_MSG_CHECK);
    EXPECT_EQ(CtlGetMsg65(dialog), 1u);
    Click(dialog, DLG_MSG_CHECK);
    EXPECT_EQ(CtlGetMsg65(dialog), 0u);
    std::vector<uint32_t> args;
    for (const Note& n : notes) {
        // Code and argument are packed into one number, 8 * 10 + 1 = 81, which stays readable as
        // long as the argument is below 10. Codes under FR_NOTIFY_CONTROL are left out.
        if (n.frame == dialog && n.code >= FR_NOTIFY_CONTROL) args.push_back(n.code * 10 + n.arg);
    }
    EXPECT_EQ(args, (std::vector<uint32_t>{81, 80})) << "code 8 with 1, then with 0";
    EXPECT_EQ(FrIsValid(dialog), 1u);
    // 68 sets the state without a notification.
    CtlSendMsg68(dialog, 1);
    EXPECT_EQ(CtlGetMsg65(dialog), 1u);
    EXPECT_EQ(args.size(), 2u);
    // The check box sits above the buttons, the text 16 above it.
    const Box b = PlacementOf(FrGetChildById(dialog, 2));
    // Boxes are x, y, width, height with y growing upward: in a dialog 200 high the text's upper
    // edge at 190 is 10 below the top, and a larger y means higher up.
    const Box c = PlacementOf(check);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], b[3] + 10);
    const Box text = PlacementOf(FrGetChildById(dialog, DLG_MSG_TEXT));
    EXPECT_EQ(text[1] + text[3], 200 - 10);
    EXPECT_GE(text[1], c[1] + c[3] + 16);

    // Without the style there is no state to read or set, so both 65 and 68 assert instead of
    // answering with 0 or being ignored.
    const HFrame plain = Dialog(0);
    KV_EXPECT_ASSERTS("DlgMsg\\.cpp", "DlgMsgProc: the dialog has no check box", CtlGetMsg65(plain));
    KV_EXPECT_ASSERTS("DlgMsg\\.cpp", "DlgMsgProc: the dialog has no check box", CtlSendMsg68(plain, 1));
}

TEST_F(DlgMsg, AChosenLinkReportsItsArgumentAndCloses)
{
    const HFrame dialog = Dialog(0, u"Read <a=42>the rules</a> first");
    // The text child is a view, so the link has to be looked up in the view's content, where it is
    // child 2.
    const HFrame text = CtlViewGetContent(FrGetChildById(dialog, DLG_MSG_TEXT));
    ASSERT_NE(text, 0u);
    const HFrame link = FrGetChildById(text, 2);
    ASSERT_NE(link, 0u);
    // One record serves the press and the release, so both happen at the same point inside the
    // link; the choice is checked after the pair.
    FrMouseRecord mouse = {0, 0, 1, 1, 1, 1, 0};
    FrSendFrameMsg(FrResolve(link), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    FrSendFrameMsg(FrResolve(link), FR_MSG_MOUSE_UP, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const Note& n : notes) {
        if (n.frame == dialog && n.code >= FR_NOTIFY_CONTROL) got.push_back({n.code, n.arg});
    }
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{DLG_MSG_LINK, 42}}));
    EXPECT_EQ(FrIsValid(dialog), 0u);
}

TEST_F(DlgMsg, MeasureAndLayout)
{
    // A short message: the smallest dialog.
    const HFrame shortOne = Dialog(0);
    EXPECT_EQ(Measured(shortOne), (std::array<float, 2>{330, 130}));
    // A long one wraps at the base width: 360, or 560 with 0x100000 (5 units a character).
    std::u16string words;
    // 200 words of 5 characters make 1000 characters, 5000 units at 5 each: at least 14 lines at
    // 360 but 9 at 560, enough for both widths to wrap and for the heights to differ.
    for (int i = 0; i < 200; ++i) words += u"word ";
    const std::array<float, 2> normal = Measured(Dialog(0, words));
    const std::array<float, 2> wide = Measured(Dialog(DLG_MSG_WIDE, words));
    EXPECT_GT(normal[0], 330);
    EXPECT_LE(normal[0], 360);
    EXPECT_GT(wide[0], 360);
    EXPECT_LE(wide[0], 560);
    EXPECT_GT(normal[1], wide[1]) << "more lines when narrower";

    // Buttons narrower than 120 are widened to 120, wider ones keep their width.
    const HFrame dialog = Dialog(DLG_MSG_BUTTONS_C | DLG_MSG_BUTTONS_A);
    const Box two = PlacementOf(FrGetChildById(dialog, 2));
    const Box five = PlacementOf(FrGetChildById(dialog, 5));
    EXPECT_EQ(two[2], 120);
    EXPECT_EQ(two[0], 400 - 120) << "the row starts at the right";
    EXPECT_EQ(five[0] + five[2], two[0]) << "no gap";
    // The new caption's text is scripted before the message that names it, so the button finds it
    // when it asks.
    TextFakeScript(0, 0x301, u"A caption much wider than the least width");
    FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_5, reinterpret_cast<uintptr_t>(kCaption), nullptr);
    Update();
    Update();
    EXPECT_GT(PlacementOf(FrGetChildById(dialog, 5))[2], 120);
    // The text lies over the buttons, 14 above them and 10 below the top.
    const Box text = PlacementOf(FrGetChildById(dialog, DLG_MSG_TEXT));
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(text[1] + text[3], 200 - 10);
    EXPECT_GE(text[1], two[3] + 14);
}

TEST_F(DlgMsg, ADerivedDialogPushesItsSkins)
{
    const HFrame dialog = Dialog(DLG_MSG_CHECK_BOX | DLG_MSG_BUTTONS_D | DLG_MSG_BUTTONS_B | DLG_MSG_BUTTONS_A, u"Hi",
                                 SkinnedDialog);
    // These are the row's buttons 6, 4 and 2 and the check box 3; the check box takes the button
    // skin too, while the text view takes only the other one.
    for (int32_t id : {2, 3, 4, 6}) EXPECT_EQ(FrHasProc(FrGetChildById(dialog, id), ButtonSkin), 1u) << id;
    EXPECT_EQ(FrHasProc(FrGetChildById(dialog, DLG_MSG_TEXT), TextSkin), 1u);
    EXPECT_EQ(FrHasProc(FrGetChildById(dialog, DLG_MSG_TEXT), ButtonSkin), 0u);
    Click(dialog, 6);
    EXPECT_EQ(CodesOf(dialog), (std::vector<uint32_t>{DLG_MSG_CHOSE_6}));
    EXPECT_EQ(FrIsValid(dialog), 0u);
}

} // namespace
