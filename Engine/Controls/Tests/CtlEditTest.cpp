// The edit control: filters and case styles, typing and deleting, the
// clipboard and password edits, caret moves and selection, the mouse,
// horizontal scrolling, the multi-line views and the input-method messages.

#include <gtest/gtest.h>

#include "Base/platform/OsClipboard.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "Host/HostKeyboard.h"
#include "TestSupport/KvTest.h"

namespace {

// Zero-terminated code units that serve both as the hint set with message 70 and as the Caps Lock
// warning text. Static storage keeps the pointer valid for as long as an edit may hold it.
constexpr uint16_t kHint[] = {0x100, 0};   // decoded "0:256"

// Modifier bits for Key. Bit 1 stands for Alt and is passed as a bare number where it is needed.
enum : uint32_t { kCtrl = 2, kShift = 4 };

class CtlEdit : public CtlTest {
protected:
    // Every edit gets child id 7 under the same parent, so tests with several edits must tell them
    // apart by handle. The client area is 8 units smaller each way: the default 200 gives 192,
    // which the scrolling numbers below rely on.
    HFrame Edit(uint32_t style, float w = 200, float h = 20)
    {
        const HFrame edit = FrCreate(parent, style, 7, CtlEditProc, 0, nullptr);
        SetPos(edit, 10, 10, w, h);
        return edit;
    }
    static void Type(HFrame edit, const std::u16string& text) { TypeChars(edit, text); }
    static void Key(HFrame edit, uint32_t code, uint32_t modifiers = 0) { PressKey(edit, code, modifiers); }
    // Sends the record straight to the frame without hit testing, so x may lie outside the edit,
    // such as -4 or 1000, to test clamping.
    static void Mouse(HFrame edit, uint32_t message, float x, float y, uint32_t doubleClick = 0,
                      uint32_t modifiers = 0)
    {
        const FrMouseRecord record = {0, doubleClick, x, y, 1, 1, modifiers};
        FrSendFrameMsg(FrResolve(edit), message, reinterpret_cast<uintptr_t>(&record), nullptr);
    }
    // Returns the stored text, not what is drawn, so a password reads back in clear. The zeroed
    // buffer limits the result to 255 characters.
    static std::u16string Read(HFrame edit)
    {
        char16_t buffer[256] = {};
        CtlEditGetText(edit, 256, buffer);
        return buffer;
    }
    static void SetClipboard(const char16_t* text) { ASSERT_TRUE(OsClipboardSetText(text)); }
    static std::u16string Clipboard()
    {
        TArray<char16_t> text;
        OsClipboardGetText(1000, &text);
        return std::u16string(text.Data());
    }
    // The x of the caret element drawn in layer 7, NaN when none.
    static float CaretX(HFrame edit)
    {
        const std::vector<uint32_t> models = LayerModels(edit, FR_LAYER_CARET);
        // NaN compares unequal to everything, so a caret that was not drawn fails an EXPECT_EQ
        // instead of passing as position 0.
        if (models.empty()) return NAN;
        const GrFakeGeoset& quad = GrFakeGeosetRec(GrFakeModelRec(models.back()).geosets[0]);
        float lo = 1e9f, hi = -1e9f;
        // A vertex is five floats with x first, hence the step of 5. The caret's x is the middle
        // between the quad's left and right edges.
        for (size_t v = 0; v < quad.vertices.size(); v += 5) {
            lo = std::min(lo, quad.vertices[v]);
            hi = std::max(hi, quad.vertices[v]);
        }
        return (lo + hi) / 2;
    }
};

TEST_F(CtlEdit, FiltersAndCaseStyles)
{
    struct Case {
        uint32_t style;
        uint32_t max;
        std::u16string typed;
        std::u16string stored;   // read back
        uint32_t length;
    };
    // In the first row the leading blank and the second of two blanks are dropped, leaving 4
    // characters; in the second a trailing blank is not read back or counted. The maximum includes
    // the terminator, so 10 stores 9 characters. Without 0x20000 a control character and a line
    // break each become a blank, while adding 0x80000 to it drops the break altogether.
    const Case cases[] = {
        {0x40000 | 0x800, 0xFFFF, u" ab  c", u"ab c", 4},
        {0x40000 | 0x800, 0xFFFF, u"ab ", u"ab", 2},
        {0x200000, 0xFFFF, u"a1b2 3", u"123", 3},
        {0x20000 | 0x80000, 0xFFFF, u"a\nb", u"ab", 2},
        {0x20000, 0xFFFF, u"a\nb", u"a\nb", 3},
        {0x100000, 0xFFFF, u"a b\tc", u"abc", 3},
        {0x1000, 0xFFFF, u"HeLLo", u"hello", 5},
        {0x2000, 0xFFFF, u"HeLLo", u"HELLO", 5},
        {0x3000, 0xFFFF, u"hELLO wORLD", u"Hello World", 11},
        {0, 10, u"abcdefghijkl", u"abcdefghi", 9},
        {0, 0xFFFF, u"a\x01\nb", u"a  b", 4},
    };
    for (const Case& c : cases) {
        const HFrame edit = Edit(c.style);
        // 0xFFFF in the table means that the edit keeps its own limit. The message goes out before
        // typing so that the limit is met character by character; cutting a finished text is
        // tested at the end.
        if (c.max != 0xFFFF) CtlSendMsg68(edit, c.max);
        Type(edit, c.typed);
        EXPECT_EQ(Read(edit), c.stored) << std::hex << c.style;
        EXPECT_EQ(CtlEditGetLength(edit), c.length) << std::hex << c.style;
        FrDestroy(edit);
    }
    // A text set with message 72 is filtered as a whole; 68 cuts a longer text at once.
    const HFrame title = Edit(0x3000);
    CtlEditSetText(title, u"hELLO wORLD");
    EXPECT_EQ(Read(title), u"Hello World");
    // Again the terminator counts: a maximum of 6 leaves the five characters of "Hello".
    CtlSendMsg68(title, 6);
    EXPECT_EQ(Read(title), u"Hello");
}

TEST_F(CtlEdit, PasteFillsTheRoomAndTurnsLineBreaksIntoBlanks)
{
    const HFrame edit = Edit(0);
    FrSetFocus(edit);
    SetClipboard(u"one\ntwo");
    // 86 is the code of V. The line break becomes a blank because this edit is single-line.
    Key(edit, 86, kCtrl);
    EXPECT_EQ(Read(edit), u"one two");
    // The paste raises a single 6 for all seven characters, not one for each. The 7 before it
    // belongs to gaining the focus.
    EXPECT_EQ(CodesOf(edit), (std::vector<uint32_t> {7, 6}));

    // This edit never gets the focus; the helpers deliver keys and characters to the frame they
    // are given.
    const HFrame limited = Edit(0);
    CtlSendMsg68(limited, 10);
    Type(limited, u"abc");
    SetClipboard(u"0123456789");
    Key(limited, 86, kCtrl);
    // Of the 9 usable places 3 are taken, so only the first 6 of the 10 pasted characters fit; the
    // rest are dropped and the paste is not refused.
    EXPECT_EQ(Read(limited), u"abc012345");
    Key(limited, 86, kCtrl);
    EXPECT_EQ(Read(limited), u"abc012345") << "no room";

    // The clipboard still holds the digits, so the empty result comes from style 0x4000 and not
    // from having nothing to paste.
    const HFrame noPaste = Edit(0x4000);
    Key(noPaste, 86, kCtrl);
    EXPECT_EQ(Read(noPaste), u"");

    // Cut in a read-only edit is refused; elsewhere it copies and deletes.
    CtlEditSetText(edit, u"cut me");
    // The selection spans boundaries 0 and 3, which is "cut". It has to outlive the refused cut
    // and the refused typing, because the last cut relies on it.
    CtlEditSetSelection(edit, 3, 0);
    FrSendMsg69(edit, 1);
    Key(edit, 88, kCtrl);
    EXPECT_EQ(Read(edit), u"cut me");
    // The old clipboard content shows that a read-only edit refuses the whole cut, its copy half
    // included.
    EXPECT_EQ(Clipboard(), u"0123456789");
    Type(edit, u"x");
    EXPECT_EQ(Read(edit), u"cut me") << "read-only";
    EXPECT_EQ(CtlGetMsg64(edit), 1u);
    FrSendMsg69(edit, 0);
    Key(edit, 88, kCtrl);
    EXPECT_EQ(Read(edit), u" me");
    EXPECT_EQ(Clipboard(), u"cut");
}

TEST_F(CtlEdit, ContradictoryStylesAssert)
{
    // The styles are checked while the edit is created, so the assertion comes out of Edit itself.
    KV_EXPECT_ASSERTS("CtlEdit\\.cpp", "CtlEditProc: a password edit cannot use input methods", Edit(0x8000 | 0x400000));
    KV_EXPECT_ASSERTS("CtlEdit\\.cpp", "CtlEditProc: single blanks need letters or digits", Edit(0x40000));
    // Letters or digits are present this time, but 0x100000 refuses the very blanks that 0x40000
    // would thin out.
    KV_EXPECT_ASSERTS("CtlEdit\\.cpp", "CtlEditProc: single blanks refuse no white space", Edit(0x40000 | 0x800 | 0x100000));
    const HFrame edit = Edit(0);
    KV_EXPECT_ASSERTS("CtlEdit\\.cpp", "CtlEditProc: a maximum of 0", CtlSendMsg68(edit, 0));
    // The edit is empty, so 0 is its only valid boundary and 1 already lies beyond the text.
    KV_EXPECT_ASSERTS("CtlEdit\\.cpp", "CtlEditProc: selection beyond the text", CtlEditSetSelection(edit, 1, 0));
}

TEST_F(CtlEdit, PasswordsHintsAndTheClipboard)
{
    const HFrame password = Edit(0x400000);
    Type(password, u"secret");
    // Gaining the focus selects the whole text, so the copy and the cut below have something to
    // act on and are refused only because of the password style.
    FrSetFocus(password);
    Update();
    // One asterisk is drawn for each character, six for "secret".
    EXPECT_EQ(Texts(password), (std::vector<std::u16string> {u"******"}));
    SetClipboard(u"before");
    Key(password, 67, kCtrl);
    Key(password, 88, kCtrl);
    EXPECT_EQ(Clipboard(), u"before") << "a password is never copied";
    EXPECT_EQ(Read(password), u"secret");

    // An empty edit showing its hint copies the hint.
    const HFrame hinted = Edit(0);
    FrSendMsg70(hinted, reinterpret_cast<uintptr_t>(kHint));
    FrSetFocus(hinted);
    Update();
    EXPECT_EQ(Texts(hinted), (std::vector<std::u16string> {u"0:256"}));
    Key(hinted, 67, kCtrl);
    EXPECT_EQ(Clipboard(), u"0:256");
    Type(hinted, u"a");
    Update();
    EXPECT_EQ(Texts(hinted), (std::vector<std::u16string> {u"a"}));
    // The hint goes while "a" still covers it. Only after Backspace (18) empties the edit can the
    // drawing show that no hint is left.
    FrSendMsg70(hinted, 0);
    Key(hinted, 18);
    Update();
    EXPECT_TRUE(Texts(hinted).empty()) << "the hint was removed";

    // Backspace at 0 still notifies 6.
    notes.clear();
    Key(hinted, 18);
    EXPECT_EQ(CodesOf(hinted), (std::vector<uint32_t> {6}));
}

TEST_F(CtlEdit, CaretMovesWordsAndSelections)
{
    const HFrame edit = Edit(0);
    CtlEditSetText(edit, u"one  two three");
    // Ctrl+Left from the end stops at word starts, then Ctrl+Right back.
    std::vector<uint32_t> stops;
    for (int i = 0; i < 3; ++i) {
        // The caret's position is read by typing a marker at it and searching for the marker;
        // Backspace then restores text and caret for the next move.
        Key(edit, 29, kCtrl);
        Type(edit, u"|");
        const std::u16string text = Read(edit);
        stops.push_back(uint32_t(text.find(u'|')));
        Key(edit, 18);
    }
    // In "one  two three" the words start at 0, 5 and 9. Setting the text left the caret at the
    // end, 14, so the first jump reaches 9.
    EXPECT_EQ(stops, (std::vector<uint32_t> {9, 5, 0}));
    stops.clear();
    for (int i = 0; i < 3; ++i) {
        Key(edit, 30, kCtrl);
        Type(edit, u"|");
        stops.push_back(uint32_t(Read(edit).find(u'|')));
        Key(edit, 18);
    }
    // Going right also stops at word starts, and past the last word at the text's end, 14.
    EXPECT_EQ(stops, (std::vector<uint32_t> {5, 9, 14}));

    // Home, Shift+End selects everything; typing replaces it.
    Key(edit, 24);
    // Two steps right with Shift select "on", so the typed N replaces two characters and leaves
    // "Ne".
    Key(edit, 30, kShift);
    Key(edit, 30, kShift);
    Type(edit, u"N");
    EXPECT_EQ(Read(edit), u"Ne  two three");
    // The caret stands at 1 after the N. Shift+End selects from there to the end, and Left drops
    // the selection at boundary 1 without moving one further, so "<" lands right behind the N.
    Key(edit, 23, kShift);
    Key(edit, 29);   // Left with a selection: to its start
    Type(edit, u"<");
    EXPECT_EQ(Read(edit), u"N<e  two three");
    Key(edit, 24);
    Key(edit, 23, kShift);
    Key(edit, 19);
    EXPECT_EQ(Read(edit), u"");

    // Focus selects everything unless 0x800000 or read-only.
    struct Case {
        uint32_t style;
        uint32_t readOnly;
        std::u16string after;
    };
    // With everything selected, X replaces "abc". With 0x800000 the caret stays at the end and X
    // is appended. A read-only edit refuses X either way.
    for (const Case& c : {Case {0, 0, u"X"}, Case {0x800000, 0, u"abcX"}, Case {0, 1, u"abc"}}) {
        const HFrame other = Edit(c.style);
        CtlEditSetText(other, u"abc");
        FrSendMsg69(other, c.readOnly);
        FrSetFocus(other);
        Type(other, u"X");
        EXPECT_EQ(Read(other), c.after) << std::hex << c.style;
        // Drops the focus so that the next case starts with no focused edit.
        FrSetFocus(0);
    }
}

TEST_F(CtlEdit, MousePlacementDoubleClickAndDragSelection)
{
    const HFrame edit = Edit(0x800000);
    CtlEditSetText(edit, u"one two three");
    Update();
    // Characters are 5 units wide: x 22 is nearest to boundary 4 (20).
    Mouse(edit, FR_MSG_MOUSE_DOWN, 22, 5);
    Type(edit, u"|");
    EXPECT_EQ(Read(edit), u"one |two three");
    Key(edit, 18);
    Mouse(edit, FR_MSG_MOUSE_DOWN, 27, 5);   // boundary 5, in "two"
    // A double click arrives as a plain press followed by one with the flag set. It selects
    // boundaries 4 to 8, "two " with its blank, which X replaces.
    Mouse(edit, FR_MSG_MOUSE_DOWN, 27, 5, 1);
    Type(edit, u"X");
    EXPECT_EQ(Read(edit), u"one Xthree") << "a double click takes the word and its blank";
    // Drag from boundary 0 to boundary 3.
    Mouse(edit, FR_MSG_MOUSE_DOWN, -4, 5);
    // x -4 was clamped to boundary 0, and 16 is nearest to boundary 3 (15), so the drag covers
    // "one".
    Mouse(edit, FR_MSG_MOUSE_MOVE, 16, 5);
    Type(edit, u"Y");
    EXPECT_EQ(Read(edit), u"Y Xthree");
    // A press far to the right of the text puts the caret at its end.
    Mouse(edit, FR_MSG_MOUSE_DOWN, 1000, 5);
    Type(edit, u"!");
    EXPECT_EQ(Read(edit), u"Y Xthree!");
}

TEST_F(CtlEdit, ALongTextScrollsInStepsOf80Units)
{
    // Client 192 wide; 60 characters are 300 units.
    const HFrame edit = Edit(0);
    CtlEditSetText(edit, std::u16string(60, u'a').c_str());
    FrSetFocus(edit);
    CtlEditSetSelection(edit, 45, 45);
    Update();
    // Looks the model up on every call, since drawing may replace it; call Update first after a
    // change.
    auto textX = [&] { return GrFakeModelRec(LayerModels(edit, FR_LAYER_TEXT).at(0)).origin[0]; };
    // The caret at 45 * 5 = 225 lies 33 units beyond the client width of 192. One step of 80
    // brings it to 145, which is in view.
    EXPECT_EQ(textX(), -80) << "caret at 225: one step";
    EXPECT_EQ(CaretX(edit), 225 - 80);
    Key(edit, 23);
    Update();
    // For the caret at 300, two full steps would give -160 and leave empty space on the right. The
    // offset stops at -108, where the text's end meets the client's right edge.
    EXPECT_EQ(textX(), 192 - 300) << "never past the text's end";
    Key(edit, 24);
    Update();
    EXPECT_EQ(textX(), 0);
    EXPECT_EQ(CaretX(edit), 1) << "moved one unit inward";
    // A short text does not scroll.
    CtlEditSetText(edit, u"ab");
    Update();
    EXPECT_EQ(textX(), 0);
}

TEST_F(CtlEdit, MultiLineViewsKeysWheelAndBar)
{
    // Client 192 x 52: lines of pitch 12 give 4 visible lines.
    const HFrame edit = Edit(0x20000 | 0x800000, 200, 60);
    std::u16string text;
    // Ten lines of eight characters and the final "end" make 11 lines.
    for (int i = 0; i < 10; ++i) text += std::u16string(1, char16_t(u'0' + i)) + u"abcdefg\n";
    text += u"end";
    CtlEditSetText(edit, text.c_str());
    FrSetFocus(edit);
    Update();
    const HFrame bar = FrGetChildById(edit, 0);
    ASSERT_NE(bar, 0u);
    // The range is the number of possible top lines: 11 lines less the 4 visible ones give 7.
    EXPECT_EQ(CtlScrollGetRange(bar).max, 11 - 4);
    EXPECT_EQ(Texts(edit).front(), u"7abcdefg") << "the caret at the end is kept in view";
    int32_t value = 0;
    FrSendMsg(bar, CTL_SCROLL_MSG_GET_VALUE, 0, &value);
    EXPECT_EQ(value, 7);

    // Up keeps the preferred x: from "end|" (x 15) to boundary 3 of "9abcdefg".
    Key(edit, 31);
    Key(edit, 31);
    Type(edit, u"|");
    EXPECT_NE(Read(edit).find(u"8ab|cdefg"), std::u16string::npos);
    Key(edit, 18);
    Key(edit, 27);   // a page up: 4 lines
    Type(edit, u"|");
    EXPECT_NE(Read(edit).find(u"4ab|cdefg"), std::u16string::npos);
    Key(edit, 18);
    Update();
    EXPECT_EQ(Texts(edit).front(), u"3abcdefg") << "caret and view moved together";

    // The wheel moves one line; bar notifications scroll.
    const FrMouseRecord down = {uint32_t(-120), 0, 0, 0, 1, 0, 0};
    FrSendFrameMsg(FrResolve(edit), FR_MSG_WHEEL, reinterpret_cast<uintptr_t>(&down), nullptr);
    Update();
    EXPECT_EQ(Texts(edit).front(), u"4abcdefg");
    // A page towards zero is the 4 visible lines, which takes the top line from 4 to 0.
    FrNotifyParent(bar, CTL_SCROLL_PAGE_ZERO, 0, 0);
    Update();
    EXPECT_EQ(Texts(edit).front(), u"0abcdefg");
    FrNotifyParent(bar, CTL_SCROLL_VALUE, 6, 0);
    Update();
    EXPECT_EQ(Texts(edit).front(), u"6abcdefg");
    FrNotifyParent(bar, CTL_SCROLL_LINE_MAX, 0, 0);
    Update();
    EXPECT_EQ(Texts(edit).front(), u"7abcdefg");
    // The top line already is the maximum of 7, so another line down changes nothing.
    FrNotifyParent(bar, CTL_SCROLL_LINE_MAX, 0, 0);
    Update();
    EXPECT_EQ(Texts(edit).front(), u"7abcdefg") << "the last top line";
    KV_EXPECT_ASSERTS("CtlEdit\\.cpp", "CtlEditProc: a negative top line", FrNotifyParent(bar, CTL_SCROLL_VALUE, uintptr_t(-1), 0));

    // Enter inserts a line break and notifies 9; Home and End stay on the line.
    notes.clear();
    Key(edit, 24, kCtrl);
    Key(edit, 23);
    Key(edit, 20);
    EXPECT_EQ(Read(edit).substr(0, 10), u"0abcdefg\n\n");
    EXPECT_EQ(CodesOf(edit), (std::vector<uint32_t> {6, 9}));
}

TEST_F(CtlEdit, StandardElementsAndMeasure)
{
    const HFrame edit = Edit(0);
    Update();
    auto background = [&] {
        const std::vector<uint32_t> models = LayerModels(edit, 0);
        EXPECT_EQ(models.size(), 1u);
        const GrFakeModel& model = GrFakeModelRec(models.at(0));
        return GrFakeTextureRec(GrFakeMaterialRec(model.materials.at(0)).textures.at(0)).colour;
    };
    EXPECT_EQ(background(), 0xFF464646u);
    FrSetFocus(edit);
    Update();
    EXPECT_EQ(background(), 0xFF555555u);
    static constexpr float kRect[4] = {0, 0, 5, 5};
    KV_EXPECT_ASSERTS("CtlEdit\\.cpp", "CtlEditProc: element kind 2", FrDrawElement(edit, 2, 0, kRect, 0, nullptr));
    const float available[2] = {300, 0};
    float size[2] = {};
    FrMeasure(edit, available, size);
    // An empty edit is as wide as the font is high, 10, plus the 8 units around the client area.
    EXPECT_EQ(size[0], 10 + 8);
    EXPECT_EQ(size[1], 10 + 8) << "an empty edit: a square of the font height";
    CtlEditSetText(edit, u"abcd");
    FrMeasure(edit, available, size);
    // Four characters of 5 units make 20; the available width of 300 is not filled.
    EXPECT_EQ(size[0], 20 + 8);
}

} // namespace

namespace {

// Answers the password edit's question for its Caps Lock warning.
uint32_t WarningProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == CTL_EDIT_MSG_WARNING) {
        static_cast<CtlEditWarning*>(out)->text = kHint;
        return 0;
    }
    // Everything else must go on to CtlEditProc beneath, or the edit would stop working once this
    // procedure is added.
    return FrCallBaseProc(record, arg, out);
}

// The state flips once for a press and release together. The test calls this twice, so Caps Lock
// ends as it began.
void ToggleCapsLock()
{
    HostKeySetState(HOST_VK_CAPITAL, true);
    HostKeySetState(HOST_VK_CAPITAL, false);
}

TEST_F(CtlEdit, MarksKeysNotificationsAndTheCapsLockWarning)
{
    const HFrame edit = Edit(0);
    CtlEditSetText(edit, u"abcd");
    // One mark for each character: none on a, 1 on b and c, 3 on d.
    const uint32_t marks[4] = {0, 1, 1, 3};
    CtlEditSetMarks(edit, 4, marks);
    Update();
    std::vector<std::pair<uint32_t, float>> runs;
    for (uint32_t model : LayerModels(edit, FR_LAYER_IMAGE)) {
        const GrFakeModel& m = GrFakeModelRec(model);
        const GrFakeGeoset& quad = GrFakeGeosetRec(m.geosets[0]);
        float lo = 1e9f;
        for (size_t v = 0; v < quad.vertices.size(); v += 5) lo = std::min(lo, quad.vertices[v]);
        runs.push_back({GrFakeTextureRec(GrFakeMaterialRec(m.materials.at(0)).textures.at(0)).colour, lo});
    }
    // Neighbours with equal marks share one quad, so b and c give a single run from x 5, and d
    // gives another from 15.
    EXPECT_EQ(runs, (std::vector<std::pair<uint32_t, float>> {{0x80FA3232u, 5}, {0x80C8C832u, 15}}))
        << "mark 1 as kind 3 over b-c, mark 3 as kind 5 over d";

    notes.clear();
    Key(edit, 9);
    Key(edit, 20);
    Key(edit, 105);
    Key(edit, 22);
    Key(edit, 30, 1);   // with Alt: ignored
    // In key order: 9 raises 10, 20 and 105 both raise 9, and 22 raises 11. Enter (20) changes no
    // text in a single-line edit, so no 6 appears.
    EXPECT_EQ(CodesOf(edit), (std::vector<uint32_t> {10, 9, 9, 11}));

    // A password edit shows its warning (child 3) when it gains the focus with Caps Lock on.
    const HFrame password = Edit(0x400000, 300, 60);
    // Added before the focus is set, because the edit asks for its warning text when it gains the
    // focus.
    FrAddProc(password, WarningProc, 0);
    const HFrame plain = Edit(0x400000);
    ToggleCapsLock();
    ASSERT_EQ(FrIsKeyToggled(5), 1u);
    FrSetFocus(plain);
    EXPECT_EQ(FrGetChildById(plain, 3), 0u) << "no warning text given";
    FrSetFocus(password);
    const HFrame warning = FrGetChildById(password, 3);
    ASSERT_NE(warning, 0u);
    EXPECT_EQ(FrGetAlpha(warning), 0.0f) << "it fades in from nothing";
    FrInvalidateSize(password);
    Update();
    Update();
    const std::array<float, 4> at = PlacementOf(warning);
    // The client area is 300 - 8 = 292 wide, and the warning's right edge stays 16 units inside
    // it.
    EXPECT_EQ(at[0] + at[2], 292 - 16) << "16 units from the right edge";
    EXPECT_EQ(at[1] + at[3], 52) << "at the top";
    // One key press arrives with Caps Lock on and one after it went off; the child keeps its
    // handle through both.
    Key(password, 5);
    ToggleCapsLock();
    Key(password, 5);
    EXPECT_EQ(FrGetChildById(password, 3), warning) << "made once; Caps Lock off only fades it";
}

} // namespace
