// The edit control (see CtlEdit.h).
//
// Invariants of the editor object: the text array always ends with its
// terminator (count >= 1); caret and anchor never exceed the text's length;
// the text never holds more than maximum - 1 characters (while a
// composition runs, the composed selection is not counted). The hint array
// holds an encoded text and, from the hint start on, its display text
// (hint start -1: none yet). The editor is made by the procedure at attach
// (multi-line for style 0x20000) and lives in the slot's parameter word.
// Main event context's thread only.
#include "Engine/Controls/CtlEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/platform/OsClipboard.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Token.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/Shell/ImeInput.h"

namespace {

// Child ids below the edit. The bar is made by the multi-line editor at creation; the others are
// made when first needed. Each use looks the child up by id again, so no handle is kept that could
// outlive its frame.
constexpr int32_t kBarChild = 0;
constexpr int32_t kCandChild = 1;
constexpr int32_t kReadingChild = 2;
constexpr int32_t kWarningChild = 3;
constexpr uint32_t kPopupStyle = FR_STYLE_TOP_LEVEL | FR_STYLE_MEASURE_PARENT;   // 288
constexpr float kUnbounded = 100000.0f;
constexpr float kFade = 0.15f;
// With none of these bits set, Filter may change a character but does not drop it. With one or
// more set, it goes on to the rules that can return 0.
constexpr uint32_t kFilterStyles = CTL_EDIT_LETTERS | CTL_EDIT_SINGLE_BLANKS | CTL_EDIT_NO_BREAKS |
                                   CTL_EDIT_NO_WHITE | CTL_EDIT_DIGITS;

// The edit that has the keyboard focus (routes the input-method state).
HFrame g_focused = 0;

// 9 to 13 covers the line break 10, so word moves, the no-white style and the single-blank style
// treat a line break like a blank. Wider Unicode spaces do not count as white here.
bool IsWhite(char16_t c) { return (c >= 9 && c <= 13) || c == 32; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Matches the 12-byte records that Composition copies raw out of the event, so the order and size
// of the three words must not change. The range is half open: end is the first character after the
// clause.
struct Clause {
    uint32_t start;
    uint32_t end;
    uint32_t attribute;
};

// The single-line editor; its virtual operations are the slots the
// multi-line editor overrides.
class Edit : public CtlInstanceOps {
public:
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    virtual void Attach() {}

protected:
    // Slots 1-8.
    virtual void PlaceCaret(float x, float y);
    virtual void SetText(const char16_t* text, uint32_t count);
    virtual void Build(const FrBuildRecord* build);
    virtual void CreateChildren() {}
    virtual void Key(const FrKeyRecord* key);
    virtual void Mouse(const FrMouseRecord* mouse);
    virtual void Wheel(const FrMouseRecord*) {}
    virtual void ChildNotify(const FrNotifyRecord*) {}
    // Filter asks this to decide whether character 10 may stay in the text; in the single-line
    // editor it becomes a blank.
    virtual bool MultiLine() const { return false; }
    void Measure(const FrMeasureMsg* msg);
    // The layout flags of the text: one line, or broken into lines.
    virtual uint32_t LayoutFlags() const { return FR_TEXT_ONE_LINE; }
    // Called after every caret move by a key.
    virtual void CaretMoved() {}

    // Read from the frame at each call and not cached, so a style changed later counts from the
    // next use on. The class of the editor is different: it is fixed at attach.
    uint32_t Style() const { return FrTestStyle(frame, 0xFFFFFFFFu); }
    // True when all the given bits are set. For "one of these" tests, as in Filter, mask Style()
    // directly.
    bool Has(uint32_t bits) const { return (Style() & bits) == bits; }
    // Relies on the terminator being counted in the array: without it the count of an empty text
    // would be 0 and this would wrap to the largest u32.
    uint32_t Length() const { return m_text.Count() - 1; }
    const char16_t* Text() const { return m_text.Data(); }
    // The caret may stand on either side of the anchor, since selecting leftwards puts it first.
    // Code that cuts or draws a range takes its ends from here and from SelEnd.
    uint32_t SelStart() const { return std::min(m_caret, m_anchor); }
    uint32_t SelEnd() const { return std::max(m_caret, m_anchor); }
    bool HintShown() const;
    const char16_t* HintText() const { return m_hint.Data() + m_hintStart; }
    // The text drawn: the hint, asterisks or the text; *length its length.
    const char16_t* Display(uint32_t* length);
    float Width(const char16_t* s, uint32_t n) const;
    uint32_t NearestBoundary(const char16_t* s, uint32_t n, float x) const;
    void Redraw() { FrInvalidate(frame); }
    void Notify(uint32_t code) { FrNotifyParent(frame, code, 0, 0); }

    char16_t Filter(char16_t c, char16_t previous, char16_t next) const;
    void Refilter(bool ordinaryEdit, bool fromIme);
    void Insert(uint32_t at, const char16_t* s, uint32_t n);
    void Erase(uint32_t at, uint32_t n);
    void DeleteSelection();
    void Type(char16_t c);
    void MoveCaret(uint32_t to, bool extend);
    uint32_t WordRight(uint32_t from) const;
    uint32_t WordLeft(uint32_t from) const;
    bool Copy();
    void Cut();
    void Paste();
    void Focus(bool gained);
    void CloseIme();
    void HandBack();
    void ShowWarning(bool show);
    void PlaceWarning(const FrClientSizeMsg* size);
    void ImeMessage(uint32_t id, uintptr_t arg);
    void Composition(const FrImeCompositionRecord* record);
    void MouseMove(const FrMouseRecord* mouse);
    void TextReady(const FrTextReadyMsg* msg);
    void SetHint(const uint16_t* text);
    void GetText(uint32_t capacity, char16_t* buffer) const;
    uint32_t ReadLength() const;
    void SetMarks(const CtlEditMarks* marks);
    void SetMax(uint32_t count);
    void DrawElement(const FrElementRecord* element);
    CtlEditProcs Procs();
    // Draws the composition marks, the clause marks and the indicator, and
    // places the input-method windows beside the caret at x.
    void DrawMarks(const FrBuildRecord* build, const float* xs, uint32_t n, float y0, float y1);
    void DrawIndicator(const FrBuildRecord* build, float caretX);
    // The highlighted range of a build and its layer; false when none.
    bool Highlight(uint32_t* lo, uint32_t* hi, uint32_t* layer);

    uint32_t m_caret = 0;
    uint32_t m_anchor = 0;
    TArray<Clause> m_clauses{21};
    // Word 3 of the last composition record; non-zero while the input method still owns part of
    // the text. It suspends the filter, hides the hint, and makes clicks, typing and paste send
    // command 6.
    uint32_t m_composing = 0;
    // Set when Focus opens the input method and cleared by CloseIme, so that losing the focus
    // sends no closing commands for an edit that did not open it.
    uint32_t m_imeActive = 0;
    // Word 4 of the composition record. Non-zero: Highlight shows the caret-to-anchor range on the
    // caret layer. Zero: it shows the clauses with attribute 1 or 3.
    uint32_t m_wholeRange = 0;
    // Word 1 of input-method event 19. While it is 0, composition records are ignored and the
    // builds reserve no room at the left edge.
    uint32_t m_indicator = 0;
    uint32_t m_imeMode = 0;
    float m_imePos[2] = {};
    // The x at which character 0 is drawn: zero or negative while a long text is scrolled, and up
    // to the indicator's reserve at the start of the text. Builds write it, and PlaceCaret
    // subtracts it from the mouse position.
    float m_scroll = 0.0f;
    // Counts the terminator, so the default 0xFFFF admits 65534 characters.
    uint32_t m_max = 0xFFFF;
    uint32_t m_readOnly = 0;
    TArray<char16_t> m_text{128};
    TArray<char16_t> m_hint{128};
    int32_t m_hintStart = -1;
    // One word per character from the start of the text, 0 for no mark. Insert and Erase do not
    // shift the marks, so they keep their index when the text before them changes.
    TArray<uint32_t> m_marks{64};
    // The last mouse position acted on. MouseMove compares against it to tell a real drag from a
    // move message without travel.
    float m_drag[2] = {};
    TArray<char16_t> m_stars{128};   // the asterisks of a password edit

public:
    // Stores the terminator at once, so that Length and Text are valid before the first message
    // arrives.
    Edit() { m_text.Add(0); }
};

// The multi-line editor.
class EditMultiLine : public Edit {
protected:
    void PlaceCaret(float x, float y) override;
    void Build(const FrBuildRecord* build) override;
    void CreateChildren() override;
    void Key(const FrKeyRecord* key) override;
    void Wheel(const FrMouseRecord* mouse) override;
    void ChildNotify(const FrNotifyRecord* notify) override;
    bool MultiLine() const override { return true; }
    uint32_t LayoutFlags() const override { return 0; }
    // Sets a flag and does not scroll, because rows are known only once the text is laid out. The
    // next build brings the caret's row into view and clears the flag.
    void CaretMoved() override { m_keepCaret = true; }

private:
    // One laid-out line as indices into the display text. Consumed also covers characters the
    // break swallowed, so consumed greater than drawn means the row ends in something that is not
    // drawn, such as a line break.
    struct Row {
        uint32_t start;
        uint32_t drawn;
        uint32_t consumed;
    };
    // Breaks the display text into rows for the width.
    void Rows(float width, TArray<Row>* rows);
    uint32_t RowOf(const TArray<Row>& rows, uint32_t index) const;
    uint32_t Visible() const;
    void ScrollBy(int32_t lines);
    void MoveLines(int32_t lines, bool extend);

    int32_t m_top = 0;           // the top line of the last build
    int32_t m_request = -1;      // a requested top line, -1 none
    bool m_keepCaret = false;
    float m_prefX = -1.0f;       // preferred caret x, -1 none
    // Kept so that mouse and key handling lay the rows out at the same width as the last build.
    // The y axis points up: element 3 is the top edge, where the first visible row starts.
    float m_rect[4] = {};        // the text rectangle of the last build
};

// ---------------------------------------------------------------------------------------------------

bool Edit::HintShown() const
{
    // A running composition hides the hint even while its text is still empty. The last two tests
    // keep it hidden until its display text has arrived and is not empty.
    return Length() == 0 && m_composing == 0 && m_hintStart >= 0 && HintText()[0] != 0;
}

// The index space is the same in the text and asterisk cases, so caret and selection apply to
// either. In the hint case they do not, and callers use 0 for the caret. In a password edit each
// call rebuilds the asterisks, so fetch the pointer once and finish with it before calling again.
const char16_t* Edit::Display(uint32_t* length)
{
    if (HintShown()) {
        *length = StrLenW(HintText());
        return HintText();
    }
    *length = Length();
    if (!Has(CTL_EDIT_PASSWORD)) return Text();
    m_stars.Shrink(0);
    for (uint32_t i = 0; i < Length(); ++i) m_stars.Add(u'*');
    m_stars.Add(0);
    return m_stars.Data();
}

// Measures the prefix as a whole on one line in a practically unbounded rectangle, so the result
// is the x of boundary n before scrolling. Callers compare prefix widths instead of adding up
// single characters.
float Edit::Width(const char16_t* s, uint32_t n) const
{
    if (n == 0) return 0.0f;
    const float rect[4] = {0.0f, 0.0f, kUnbounded, kUnbounded};
    float size[2] = {};
    FrMeasureText(frame, s, static_cast<int32_t>(n), rect, FR_TEXT_ONE_LINE, -1, 0, nullptr, size);
    return size[0];
}

// Tries each boundary, one measurement per character. A tie keeps the left one because the test is
// strict. With boundaries at 0, 10 and 20, x = 14 gives 1 (distances 14, 4, 6), and x = 15 also
// gives 1.
uint32_t Edit::NearestBoundary(const char16_t* s, uint32_t n, float x) const
{
    if (x <= 0.0f) return 0;
    uint32_t best = 0;
    float bestDistance = x;
    for (uint32_t i = 1; i <= n; ++i) {
        const float d = std::fabs(Width(s, i) - x);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Returns the character to store, or 0 to drop it. Previous is the character kept before it, 0 at
// the start of the text; next is the one after it, 0 at the end. The order matters: control
// characters become blanks first, so that the white-space rules below see them as blanks.
char16_t Edit::Filter(char16_t c, char16_t previous, char16_t next) const
{
    const uint32_t style = Style();
    if (c < 32 || c == 127) {
        if (!(c == 10 && MultiLine())) c = 32;
    }
    // The title style doubles as the mask of the case bits: lower and upper are recognised by
    // comparing what the mask leaves. Only the letters A to Z change case.
    const uint32_t caseStyle = style & CTL_EDIT_TITLE;
    const bool upper = c >= u'A' && c <= u'Z';
    const bool lower = c >= u'a' && c <= u'z';
    if (caseStyle == CTL_EDIT_LOWER && upper) c = static_cast<char16_t>(c + 32);
    if (caseStyle == CTL_EDIT_UPPER && lower) c = static_cast<char16_t>(c - 32);
    if (caseStyle == CTL_EDIT_TITLE && (upper || lower)) {
        // A word starts after white space or at the start of the text, so "hELLO wORLD" becomes
        // "Hello World" when Refilter passes it through.
        const bool start = previous == 0 || IsWhite(previous);
        if (start && lower) c = static_cast<char16_t>(c - 32);
        if (!start && upper) c = static_cast<char16_t>(c + 32);
    }
    if ((style & kFilterStyles) == 0) return c;
    if ((style & CTL_EDIT_NO_BREAKS) != 0 && c == 10) return 0;
    if ((style & CTL_EDIT_NO_WHITE) != 0 && IsWhite(c)) return 0;
    if ((style & CTL_EDIT_SINGLE_BLANKS) != 0 && IsWhite(c)) {
        // Of a run of blanks the last one survives, and a leading one is dropped. In " a  b" the
        // first blank has no previous character, the second is followed by white and the third is
        // kept, which gives "a b". A blank at the very end stays, so that the user can go on to
        // the next word; ReadLength leaves it out.
        if (previous == 0 || IsWhite(previous) || (next != 0 && IsWhite(next))) return 0;
        // Returns before the letters and digits test, which would refuse the blank.
        return 32;
    }
    // Letters and digits add up: with both styles a character passes when it is either.
    if ((style & (CTL_EDIT_LETTERS | CTL_EDIT_DIGITS)) != 0) {
        if ((style & CTL_EDIT_LETTERS) != 0 && StrIsLetterW(c) != 0) return c;
        if ((style & CTL_EDIT_DIGITS) != 0 && IsDigit(c)) return c;
        return 0;
    }
    return c;
}

// Brings the whole text back under the style rules and the maximum after an edit, then hands it to
// the input method. ordinaryEdit says that new characters have already been through Filter;
// fromIme says that the text came from the input method itself.
void Edit::Refilter(bool ordinaryEdit, bool fromIme)
{
    bool changed = false;
    // After typing or deleting, only the rules that look at neighbours can be broken: deleting a
    // letter may join two blanks or move a word start. Without those styles the pass over the text
    // is skipped.
    const bool plain = (Style() & (CTL_EDIT_TITLE | CTL_EDIT_SINGLE_BLANKS)) == 0;
    if (m_composing == 0 && !(plain && ordinaryEdit)) {
        // The text is compacted in place. kept never passes i, so no character is overwritten
        // before it is read, and next is still the unfiltered one.
        char16_t* const t = m_text.Data();
        const uint32_t n = Length();
        uint32_t kept = 0;
        uint32_t caretShift = 0, anchorShift = 0;
        char16_t previous = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const char16_t c = t[i];
            const char16_t next = i + 1 < n ? t[i + 1] : 0;
            const char16_t f = Filter(c, previous, next);
            if (f == 0) {
                // Each dropped character before the caret moves it one to the left. With single
                // blanks, "a  b" and the caret at 3 lose the character at index 1, and the caret
                // goes to 2, still in front of the b.
                if (i < m_caret) ++caretShift;
                if (i < m_anchor) ++anchorShift;
                changed = true;
                continue;
            }
            if (f != c) changed = true;
            t[kept++] = f;
            previous = f;
        }
        t[kept] = 0;
        m_text.Shrink(kept + 1);
        m_caret -= caretShift;
        m_anchor -= anchorShift;
    }
    // The maximum: while composing, the composed selection does not count.
    const uint32_t allowed = m_max - 1 + (m_composing != 0 ? SelEnd() - SelStart() : 0);
    // With a maximum of 11 and no composition, 10 characters are allowed: a text of 12 is cut to
    // 10 and a caret at 12 moves to 10. Shrinking to the allowed count removes the terminator as
    // well, so it is added again.
    if (Length() > allowed) {
        m_text.Shrink(allowed);
        m_text.Add(0);
        m_caret = std::min(m_caret, allowed);
        m_anchor = std::min(m_anchor, allowed);
        changed = true;
    }
    // The input method already has the text it sent. It gets an answer only when the filter or the
    // maximum altered that text.
    if (fromIme && !changed) return;
    HandBack();
}

// Keeps the input method's own copy of text and selection equal to the editor's. Does nothing
// unless this edit has the focus and the input-method style; a password's text is not handed over.
void Edit::HandBack()
{
    if (frame != g_focused || !Has(CTL_EDIT_IME) || Has(CTL_EDIT_PASSWORD)) return;
    ImeCompSetText(Text(), Length());
    ImeCompSetSelection(m_caret, SelStart(), SelEnd());
}

// The tail includes the terminator, so it moves along. Inserting "X" at 1 in "ab" moves 'b' and
// the terminator from 1 to 2 and gives "aXb". The index must not exceed the length, and s must not
// point into the text, which may move when the array grows. Caret, anchor and maximum are left to
// the caller.
void Edit::Insert(uint32_t at, const char16_t* s, uint32_t n)
{
    const uint32_t tail = m_text.Count() - at;
    m_text.Grow(m_text.Count() + n, m_text.Count() + n);
    m_text.MoveRange(at + n, at, tail);
    for (uint32_t i = 0; i < n; ++i) m_text[at + i] = s[i];
}

// The range must lie within the text. The moved tail then ends with the terminator, and the text
// stays terminated even when all of it is erased. The caller adjusts caret and anchor.
void Edit::Erase(uint32_t at, uint32_t n)
{
    if (n == 0) return;
    const uint32_t tail = m_text.Count() - at - n;
    m_text.MoveRange(at, at + n, tail);
    m_text.Shrink(m_text.Count() - n);
}

void Edit::DeleteSelection()
{
    const uint32_t lo = SelStart();
    Erase(lo, SelEnd() - lo);
    m_caret = m_anchor = lo;
}

// One typed character replaces the selection. Everything that can refuse it is tested before the
// selection is deleted, so a refused key leaves text and selection as they were.
void Edit::Type(char16_t c)
{
    if (m_readOnly != 0) return;
    ShowWarning(false);
    const uint32_t selection = SelEnd() - SelStart();
    // The selection will be replaced, so its characters count as room. With a maximum of 5 and
    // "abcd" (count 5), 0 + 5 is not above 5 and the key is refused; with one character selected,
    // 6 is above 5 and it goes in. Written as a sum, because a difference of unsigned values could
    // wrap.
    if (selection + m_max <= m_text.Count()) return;   // no room
    const uint32_t lo = SelStart(), hi = SelEnd();
    // The neighbours are those the character will have once the selection is gone. At the end of
    // the text, Text()[hi] is the terminator, which Filter takes as "no next character".
    const char16_t f = Filter(c, lo > 0 ? Text()[lo - 1] : 0, Text()[hi]);
    if (f == 0) return;
    if (m_composing != 0) CtlImeCommand(6, 0, 0);
    DeleteSelection();
    Insert(m_caret, &f, 1);
    m_anchor = ++m_caret;
    Refilter(true, false);
    CaretMoved();
    Redraw();
    Notify(CTL_EDIT_CHANGED);
}

// Extending keeps the anchor and so grows or shrinks the selection; otherwise the selection
// collapses at the new caret. Positions beyond the text are clamped to its end.
void Edit::MoveCaret(uint32_t to, bool extend)
{
    m_caret = std::min(to, Length());
    if (!extend) m_anchor = m_caret;
    CaretMoved();
    Redraw();
}

// Skips the rest of the word, then the white space after it, and so lands on the start of the next
// word or the end of the text. In "ab  cd", 0 goes to 4 and 4 to 6.
uint32_t Edit::WordRight(uint32_t from) const
{
    const char16_t* const t = Text();
    const uint32_t n = Length();
    while (from < n && !IsWhite(t[from])) ++from;
    while (from < n && IsWhite(t[from])) ++from;
    return from;
}

// The mirror image: white space first, then the word, landing on a word's start. In "ab  cd", 6
// goes to 4 and 4 to 0.
uint32_t Edit::WordLeft(uint32_t from) const
{
    const char16_t* const t = Text();
    while (from > 0 && IsWhite(t[from - 1])) --from;
    while (from > 0 && !IsWhite(t[from - 1])) --from;
    return from;
}

// True only when the clipboard took the text; Cut depends on this. A password is refused before
// anything else, and a shown hint is copied whole, since it is highlighted as one piece.
bool Edit::Copy()
{
    if (Has(CTL_EDIT_PASSWORD)) return false;
    if (HintShown()) return OsClipboardSetText(HintText());
    if (m_caret == m_anchor) return false;
    TArray<char16_t> selected(128);
    selected.Append(Text() + SelStart(), SelEnd() - SelStart());
    selected.Add(0);
    return OsClipboardSetText(selected.Data());
}

void Edit::Cut()
{
    if (m_readOnly != 0 || m_caret == m_anchor) return;
    // Deletes only what reached the clipboard: if the copy is refused or fails, the text stays.
    if (!Copy()) return;
    DeleteSelection();
    Refilter(true, false);
    Redraw();
    Notify(CTL_EDIT_CHANGED);
}

void Edit::Paste()
{
    if (m_readOnly != 0 || Has(CTL_EDIT_NO_PASTE)) return;
    if (m_composing != 0) CtlImeCommand(6, 0, 0);
    const uint32_t selection = SelEnd() - SelStart();
    if (selection + m_max <= m_text.Count()) return;
    // The characters that fit once the selection is replaced. With a maximum of 10, "abcd" (count
    // 5) and two selected, that is 2 + 10 - 5 = 7, and the 2 that stay plus 7 make 9, the most
    // allowed. One more is requested for the terminator, which the returned count includes.
    const uint32_t room = selection + m_max - m_text.Count();
    TArray<char16_t> pasted(128);
    const uint32_t placed = OsClipboardGetText(room + 1, &pasted);
    const uint32_t n = placed > 0 ? placed - 1 : 0;
    // With nothing to paste the selection is left alone, which is why it is deleted only after
    // this test.
    if (n == 0) return;
    DeleteSelection();
    Insert(m_caret, pasted.Data(), n);
    m_caret += n;
    m_anchor = m_caret;
    // Clipboard text has not been through Filter, so the whole text must be filtered whatever the
    // styles are.
    Refilter(false, false);
    CaretMoved();
    Redraw();
    Notify(CTL_EDIT_CHANGED);
}

// Fades the warning pop-up of a password edit in or out. The child is made at the first showing
// and stays afterwards, invisible, to be used again.
void Edit::ShowWarning(bool show)
{
    if (!Has(CTL_EDIT_PASSWORD)) return;
    HFrame warning = FrGetChildById(frame, kWarningChild);
    if (show && warning == 0) {
        CtlEditWarning params = {};
        // The edit asks itself, so that a procedure above it can fill in text and procedure.
        // CtlEdit's own answer leaves the zeroed record as it is, and a null text means that there
        // is no warning to show.
        FrSendMsg(frame, CTL_EDIT_MSG_WARNING, 0, &params);
        if (params.text == nullptr) return;
        warning = FrCreate(frame, kPopupStyle, kWarningChild, CtlTextProc, reinterpret_cast<uintptr_t>(params.text),
                           nullptr);
        if (FrIsValid(warning) == 0) return;
        if (params.proc != nullptr) FrAddProc(warning, params.proc, 0);
        FrSetAlpha(warning, 0.0f);
    }
    if (warning == 0) return;
    FrFadeAlpha(warning, 0, show ? 0.0f : 1.0f, show ? 1.0f : 0.0f, kFade);
}

// Measures the warning for a width of 200 and puts its right edge 16 units inside the edit's right
// edge, with its top at the edit's top. For an edit of 300 by 24 and a warning of 120 by 20 the
// position is (164, 4).
void Edit::PlaceWarning(const FrClientSizeMsg* size)
{
    const HFrame warning = FrGetChildById(frame, kWarningChild);
    if (warning == 0) return;
    const float available[2] = {200.0f, 0.0f};
    float measured[2] = {};
    FrMeasure(warning, available, measured);
    const float pos[2] = {size->width - measured[0] - 16.0f, size->height - measured[1]};
    FrSetPos(warning, pos, measured);
}

void Edit::Focus(bool gained)
{
    if (gained) {
        // Set before the input method is opened, because HandBack works only for the edit recorded
        // here.
        g_focused = frame;
        ShowWarning(FrIsKeyToggled(5) != 0);
        // Gaining the focus selects the whole text, with the caret at the end, so that typing
        // replaces it. A read-only edit, or one that keeps its selection, is left as it was.
        if (m_readOnly == 0 && !Has(CTL_EDIT_KEEP_SELECTION)) {
            m_anchor = 0;
            m_caret = Length();
        }
        Redraw();
        Notify(CTL_EDIT_FOCUS_GAINED);
        // The parent may destroy the edit while it handles the notification, so the frame is
        // checked before any member is used again. In the branch for losing the focus, the
        // notification comes last for the same reason.
        if (FrIsValid(frame) == 0 || !Has(CTL_EDIT_IME)) return;
        m_imeActive = 1;
        CtlImeCommand(1, 0, 0);
        EvtSetEditState(m_imeMode, 5);
        HandBack();
        return;
    }
    // Another edit may already have recorded itself when this one hears of its loss; its entry
    // must not be cleared.
    if (g_focused == frame) g_focused = 0;
    ShowWarning(false);
    CloseIme();
    if (!Has(CTL_EDIT_KEEP_SELECTION)) m_anchor = m_caret;
    Redraw();
    Notify(CTL_EDIT_FOCUS_LOST);
}

// Ends the input-method session that Focus opened. The active flag is cleared first, so a nested
// call returns at once. The mode word is kept, because the next gain of focus passes it on again.
void Edit::CloseIme()
{
    if (m_imeActive == 0) return;
    m_imeActive = 0;
    if (m_composing != 0) {
        CtlImeCommand(5, 0, 0);
        m_composing = 0;
        m_clauses.Shrink(0);
    }
    FrDestroy(FrGetChildById(frame, kCandChild));
    CtlImeCommand(2, 0, 0);
    FrDestroy(FrGetChildById(frame, kReadingChild));
    CtlImeCommand(0, 0, 0);
    m_indicator = 0;
    EvtSetEditState(m_imeMode, 0);
}

// Starts from the built-in procedures and lets a procedure above the edit replace some of them.
// Asked anew whenever one of these children is created.
CtlEditProcs Edit::Procs()
{
    CtlEditProcs procs = {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrSendMsg(frame, CTL_EDIT_MSG_PROCS, 0, &procs);
    return procs;
}

// Handles input-method events 16 to 23. Events 16 and 18 both update the candidate window, but
// only 18 creates it. The redraw after an update matters for placement too: a build, through
// DrawIndicator, measures the windows and sets their positions.
void Edit::ImeMessage(uint32_t id, uintptr_t arg)
{
    switch (id) {
    case 16:
    case 18: {
        HFrame cand = FrGetChildById(frame, kCandChild);
        if (cand == 0 && id == 18) cand = FrCreate(frame, kPopupStyle, kCandChild, Procs().candidates, 0, nullptr);
        if (cand != 0 && FrIsValid(cand) != 0) FrSendMsg(cand, CTL_IME_MSG_UPDATE, arg, nullptr);
        Redraw();
        return;
    }
    case 17: FrDestroy(FrGetChildById(frame, kCandChild)); return;
    case 19: {
        const auto* words = reinterpret_cast<const uint32_t*>(arg);
        if (words == nullptr) return;
        if (words[0] != m_imeMode || words[1] != m_indicator) {
            m_imeMode = words[0];
            m_indicator = words[1];
            Redraw();
        }
        return;
    }
    case 20: FrDestroy(FrGetChildById(frame, kReadingChild)); return;
    case 21: {
        HFrame reading = FrGetChildById(frame, kReadingChild);
        if (reading == 0) reading = FrCreate(frame, kPopupStyle, kReadingChild, Procs().reading, 0, nullptr);
        if (reading != 0 && FrIsValid(reading) != 0) FrSendMsg(reading, CTL_IME_MSG_UPDATE, arg, nullptr);
        Redraw();
        return;
    }
    case 22: {
        const auto* words = reinterpret_cast<const uint32_t*>(arg);
        if (words == nullptr) return;
        // Word 0 is the caret and words 1 and 2 are the ends of the selection; the anchor is the
        // end where the caret is not. {5, 2, 5} gives caret 5 and anchor 2, {2, 2, 5} gives caret
        // 2 and anchor 5. The selection comes from the input method, so it is not handed back.
        m_caret = std::min(words[0], Length());
        m_anchor = std::min(words[0] == words[2] ? words[1] : words[2], Length());
        Redraw();
        return;
    }
    case 23: Composition(reinterpret_cast<const FrImeCompositionRecord*>(arg)); return;
    default: return;
    }
}

// The record carries the complete new text of the edit, not just the composed part, so the old
// text is replaced whole. When word 3 is zero, the composition is over and Refilter applies the
// style rules that were suspended during it.
void Edit::Composition(const FrImeCompositionRecord* record)
{
    if (record == nullptr || m_readOnly != 0 || m_indicator == 0) return;
    // The text ends at textCount or at the first zero word, whichever comes first.
    uint32_t n = 0;
    while (n < record->textCount && record->text[n] != 0) ++n;
    m_text.Shrink(0);
    m_text.Append(record->text, n);
    m_text.Add(0);
    m_caret = std::min(record->words[0], n);
    m_anchor = std::min(record->words[1], n);
    m_composing = record->words[3];
    m_wholeRange = record->words[4];
    m_clauses.Shrink(0);
    // The clauses follow the text in the event's data, not necessarily aligned.
    const auto* clauses = static_cast<const uint8_t*>(record->second);
    for (uint32_t i = 0; clauses != nullptr && i < record->secondCount; ++i) {
        Clause c;
        std::memcpy(&c, clauses + i * sizeof(Clause), sizeof(Clause));
        // Clamped to the new text and put in order. With 5 characters, 4 to 9 becomes 4 to 5, and
        // 7 to 9 becomes the empty range 5 to 5, which is not drawn.
        c.start = std::min(c.start, n);
        c.end = std::min(std::max(c.end, c.start), n);
        m_clauses.Add(c);
    }
    Refilter(false, true);
    Redraw();
    Notify(CTL_EDIT_CHANGED);
}

// Moves the caret alone; the callers decide whether the anchor follows, which is how a shift-click
// or a drag selects. The y is ignored, as there is only one line.
void Edit::PlaceCaret(float x, float)
{
    if (HintShown()) {
        m_caret = 0;
        return;
    }
    uint32_t n = 0;
    const char16_t* const shown = Display(&n);
    const float local = x - m_scroll;
    if (local <= 0.0f)
        m_caret = 0;
    else if (local >= Width(shown, n))
        m_caret = n;
    else
        m_caret = NearestBoundary(shown, n, local);
}

// Replaces the text on request of the program: caret at the end, composition marks forgotten, then
// filter and maximum applied. The parent is not notified, in contrast to edits made by the user.
void Edit::SetText(const char16_t* text, uint32_t count)
{
    m_text.Shrink(0);
    m_text.Append(text, count);
    m_text.Add(0);
    m_caret = m_anchor = count;
    m_composing = 0;
    m_clauses.Shrink(0);
    Refilter(false, false);
    CaretMoved();
    Redraw();
}

// Modifier bit 1 makes the edit ignore the key, bit 2 is the control key and bit 4 the shift key.
// Printable characters do not pass through here; they arrive as character messages and go to Type.
void Edit::Key(const FrKeyRecord* key)
{
    const uint32_t mods = key->modifiers;
    if ((mods & 1) != 0) return;
    const bool ctrl = (mods & 2) != 0;
    const bool shift = (mods & 4) != 0;
    switch (key->code) {
    case 5: ShowWarning(FrIsKeyToggled(5) != 0); return;
    case 9: Notify(CTL_EDIT_ESCAPE); return;
    case 18:
    case 19:
        if (m_readOnly != 0) return;
        // A selection is erased alone, whichever of the two keys was pressed. Without one, key 18
        // takes the character before the caret and key 19 the one after it.
        if (m_caret != m_anchor)
            DeleteSelection();
        else if (key->code == 18 && m_caret > 0)
            Erase(--m_caret, 1), m_anchor = m_caret;
        else if (key->code == 19 && m_caret < Length())
            Erase(m_caret, 1);
        Refilter(true, false);
        CaretMoved();
        Redraw();
        Notify(CTL_EDIT_CHANGED);
        return;
    case 20:
    case 105: Notify(CTL_EDIT_ENTER); return;
    case 22: Notify(CTL_EDIT_TAB); return;
    case 23: MoveCaret(Length(), shift); return;
    case 24: MoveCaret(0, shift); return;
    // Control moves by words. Without it and without shift, an existing selection first collapses
    // to its edge in the key's direction: from 2 to 5, key 30 goes to 5 and key 29 to 2. Otherwise
    // the caret moves by one character, stopping at the ends.
    case 29:
    case 30: {
        const bool right = key->code == 30;
        uint32_t to;
        if (ctrl)
            to = right ? WordRight(m_caret) : WordLeft(m_caret);
        else if (m_caret != m_anchor && !shift)
            to = right ? SelEnd() : SelStart();
        else
            to = right ? std::min(m_caret + 1, Length()) : (m_caret > 0 ? m_caret - 1 : 0);
        MoveCaret(to, shift);
        return;
    }
    case 67:
        if (ctrl) Copy();
        return;
    case 86:
        if (ctrl) Paste();
        return;
    case 88:
        if (ctrl) Cut();
        return;
    default: return;
    }
}

void Edit::Mouse(const FrMouseRecord* mouse)
{
    // A click during a composition only sends command 6; the caret does not move.
    if (m_composing != 0) {
        CtlImeCommand(6, 0, 0);
        return;
    }
    if (mouse->button != 0) return;
    m_drag[0] = mouse->x;
    m_drag[1] = mouse->y;
    if (mouse->doubleClick != 0) {
        // A double click builds on the caret that the first click left. The anchor goes back to
        // the word's start, the caret to the start of the next word, so trailing white space is
        // selected too: in "ab cd" with the caret at 1, the range is 0 to 3.
        uint32_t start = m_caret;
        while (start > 0 && !IsWhite(Text()[start - 1])) --start;
        m_anchor = start;
        m_caret = WordRight(m_caret);
    } else {
        PlaceCaret(mouse->x, mouse->y);
        if ((mouse->modifiers & 4) == 0) m_anchor = m_caret;
    }
    Redraw();
}

void Edit::MouseMove(const FrMouseRecord* mouse)
{
    if ((mouse->captured & 1) == 0 || m_composing != 0) return;
    const float dx = mouse->x - m_drag[0], dy = mouse->y - m_drag[1];
    // A move without travel must not place the caret again, because that would undo the word
    // selection of a double click.
    if (dx * dx + dy * dy <= std::ldexp(1.0f, -23)) return;
    m_drag[0] = mouse->x;
    m_drag[1] = mouse->y;
    PlaceCaret(mouse->x, mouse->y);
    CaretMoved();
    Redraw();
}

// An empty display text has no extent of its own and gets a square of one font height. Otherwise
// LayoutFlags decides whether the width breaks the text into lines.
void Edit::Measure(const FrMeasureMsg* msg)
{
    uint32_t n = 0;
    const char16_t* const shown = Display(&n);
    const float h = FrGetFontHeight(frame);
    if (n == 0) {
        msg->size[0] = msg->size[1] = h;
        return;
    }
    const float rect[4] = {0.0f, 0.0f, msg->width, msg->height};
    FrMeasureText(frame, shown, static_cast<int32_t>(n), rect, LayoutFlags(), -1, 0, nullptr, msg->size);
}

// The cases go in order: a shown hint is highlighted whole while the edit has the focus, then the
// range of a composition, then the ordinary selection. On false the range may not have been
// written, so callers start it at 0. Both builds omit the caret when this returns true.
bool Edit::Highlight(uint32_t* lo, uint32_t* hi, uint32_t* layer)
{
    *layer = FR_LAYER_SELECTION;
    if (HintShown()) {
        if (FrHasFocus(frame) == 0) return false;
        *lo = 0;
        *hi = StrLenW(HintText());
        return *hi > 0;
    }
    if (m_composing != 0 && m_wholeRange != 0) {
        *layer = FR_LAYER_CARET;
        *lo = SelStart();
        *hi = SelEnd();
        return *hi > *lo;
    }
    if (m_composing != 0) {
        bool any = false;
        // The result is one range from the first to the last matching clause. Clauses 0-2 with
        // attribute 1, 2-4 with attribute 2 and 4-6 with attribute 3 give 0-6, the middle one
        // included.
        for (const Clause& c : m_clauses) {
            if (c.attribute != 1 && c.attribute != 3) continue;
            *lo = any ? std::min(*lo, c.start) : c.start;
            *hi = any ? std::max(*hi, c.end) : c.end;
            any = true;
        }
        return any && *hi > *lo;
    }
    *lo = SelStart();
    *hi = SelEnd();
    return *hi > *lo;
}

// xs must hold n + 1 boundaries in the edit's coordinates, xs[i] being the left side of character
// i. Ranges are cut to n before use, because the clauses and marks may be longer than the text now
// drawn.
void Edit::DrawMarks(const FrBuildRecord* build, const float* xs, uint32_t n, float y0, float y1)
{
    if ((build->layers & (1u << FR_LAYER_IMAGE)) == 0) return;
    auto run = [&](uint32_t kind, uint32_t from, uint32_t to) {
        if (to <= from || from > n) return;
        to = std::min(to, n);
        const float rect[4] = {xs[from], y0, xs[to], y1};
        FrDrawElement(frame, kind, 0, rect, FR_LAYER_IMAGE, nullptr);
    };
    const uint32_t marked = std::min(m_marks.Count(), n);
    // Equal neighbouring marks are drawn as one element. Marks 0, 1, 1, 2 give kind 3 over
    // characters 1 and 2, and kind 4 over character 3.
    for (uint32_t i = 0; i < marked;) {
        uint32_t j = i + 1;
        while (j < marked && m_marks[j] == m_marks[i]) ++j;
        if (m_marks[i] != 0) run(m_marks[i] + 2, i, j);
        i = j;
    }
    for (const Clause& c : m_clauses) run(c.attribute + 5, c.start, c.end);
}

void Edit::DrawIndicator(const FrBuildRecord* build, float caretX)
{
    if (m_indicator == 0) return;
    const float h = FrGetFontHeight(frame);
    if ((build->layers & (1u << 9)) != 0) {
        // At least 16 pixels a side, in the corner that the builds keep free by their reserve of
        // 1.2 font heights.
        const float side = std::max(h, 16.0f * FrGetPixelUnit());
        const float rect[4] = {0.0f, 0.0f, side, side};
        FrDrawElement(frame, 12, 0, rect, 9, nullptr);
    }
    // The reading and candidate windows adjoin the edit's y = 0 edge outside
    // it, from the caret on, each kept within the edit's width.
    float x = caretX;
    for (int32_t id : {kReadingChild, kCandChild}) {
        const HFrame child = FrGetChildById(frame, id);
        if (child == 0) continue;
        const float available[2] = {0.0f, 0.0f};
        float size[2] = {};
        FrMeasure(child, available, size);
        // In an edit 100 wide with the caret at 90, a window 30 wide is moved left to 70. One
        // wider than the edit starts at 0. The reading window comes first and the candidates
        // continue where it ends.
        const float px = std::max(0.0f, std::min(x, build->width - size[0]));
        const float pos[2] = {px, -size[1]};
        FrSetPos(child, pos, size);
        x = px + size[0];
    }
    m_imePos[0] = caretX;
    m_imePos[1] = 0.0f;
    // The composition rectangle in the window's pixels (origin top-left).
    const float unit = FrGetPixelUnit();
    float screen[2] = {};
    FrGetGeometry(0, nullptr, screen, nullptr, nullptr);
    const float corners[2][2] = {{caretX, 0.0f}, {caretX, h}};
    float root[2][2] = {};
    for (int i = 0; i < 2; ++i) FrMapPoint(frame, corners[i], 0, root[i]);
    if (unit > 0.0f && Has(CTL_EDIT_IME)) {
        // The edit's y points up and the window's pixel rows count down, so both heights are
        // subtracted from the root's height and the caret's upper corner gives the top. At one
        // unit per pixel, a root 600 high and a caret from 100 to 120 give rows 480 to 500. The
        // rectangle is one pixel wide.
        ImeSetCaretRect(static_cast<int32_t>(root[0][0] / unit), static_cast<int32_t>((screen[1] - root[1][1]) / unit),
                        static_cast<int32_t>(root[0][0] / unit) + 1,
                        static_cast<int32_t>((screen[1] - root[0][1]) / unit));
    }
}

// Runs in a fixed order: measure the boundaries, choose the highlight, adjust the scroll, shift
// the boundaries by it, then draw. Everything drawn after the shift uses edit coordinates, so the
// scroll must be final by then.
void Edit::Build(const FrBuildRecord* build)
{
    uint32_t n = 0;
    const char16_t* const shown = Display(&n);
    TArray<float> xs(64);
    for (uint32_t i = 0; i <= n; ++i) xs.Add(Width(shown, i));
    const float textWidth = xs[n];
    const float width = build->width, height = build->height;
    uint32_t lo = 0, hi = 0, layer = FR_LAYER_SELECTION;
    const bool highlighted = Highlight(&lo, &hi, &layer);
    lo = std::min(lo, n);
    hi = std::min(hi, n);
    const uint32_t caret = HintShown() ? 0 : std::min(m_caret, n);
    // The end of the highlight opposite the caret.
    const uint32_t far = caret == lo ? hi : lo;
    const float reserve = m_indicator != 0 ? 1.2f * FrGetFontHeight(frame) : 0.0f;

    // Horizontal scrolling in steps of 80 units: the far end, then the caret.
    if (textWidth > width - reserve) {
        // The far end is brought into view first and the caret second, so that the caret wins when
        // the selection is wider than the edit.
        const uint32_t ends[2] = {highlighted ? far : caret, caret};
        for (int e = 0; e < 2; ++e) {
            const float x = xs[ends[e]] + m_scroll;
            if (x > width) {
                // 0.0125 is 1/80, so this is the number of whole steps, rounded up. In a width of
                // 100, x = 130 needs 0.375 steps, takes one, and lands at 50.
                m_scroll -= std::ceil((x - width) * 0.0125f) * 80.0f;
            } else if (x < reserve) {
                const float steps = (reserve - x) * 0.0125f;
                // The caret rounds up and surely gets into view; the far end rounds down and may
                // stay partly outside. With no reserve and x = -100, that is 1.25 steps: the caret
                // moves by 160 to 60, the far end by 80 to -20.
                m_scroll += (e == 0 ? std::floor(steps) : std::ceil(steps)) * 80.0f;
            }
        }
        // Leaves no gap after the last character and none before the first beyond the reserve. For
        // a text of 250 in a width of 100, the scroll lies between -150 and the reserve.
        m_scroll = std::min(std::max(m_scroll, width - textWidth), reserve);
    } else {
        m_scroll = reserve;
    }
    for (float& x : xs) x += m_scroll;

    if ((build->layers & (1u << FR_LAYER_TEXT)) != 0 && n > 0) {
        const float rect[4] = {m_scroll, 0.0f, m_scroll + textWidth + FrGetFontHeight(frame), height};
        // Sent to the edit itself, so that a procedure above can restyle the run before OnMessage
        // adds it to the frame.
        FrSendTextMsg(frame, CTL_EDIT_MSG_TEXT_RUN, shown, static_cast<int32_t>(n), rect, 20, 0, 0, nullptr, nullptr);
    }
    if (highlighted && (build->layers & (1u << layer)) != 0) {
        const float rect[4] = {std::clamp(xs[lo], 0.0f, width), 0.0f, std::clamp(xs[hi], 0.0f, width), height};
        FrDrawElement(frame, 13, 0, rect, layer, nullptr);
    }
    if (!highlighted && m_readOnly == 0 && (build->layers & (1u << FR_LAYER_CARET)) != 0) {
        const float unit = FrGetPixelUnit();
        float rect[4] = {xs[caret] - unit, 0.0f, xs[caret] + unit, height};
        // Keeps the caret's full width of two pixels visible at either edge: at x = 0 it is moved
        // one pixel to the right.
        if (rect[0] < 0.0f) rect[0] += unit, rect[2] += unit;
        if (rect[2] > width) rect[0] -= unit, rect[2] -= unit;
        FrDrawElement(frame, 1, 0, rect, FR_LAYER_CARET, nullptr);
    }
    DrawMarks(build, xs.Data(), n, 0.0f, height);
    DrawIndicator(build, xs[caret]);
}

void Edit::TextReady(const FrTextReadyMsg* msg)
{
    // Request value 0 belongs to the hint. An empty hint array means that the hint was removed
    // while its text was still being decoded, so the late answer is dropped.
    if (msg->key != 0 || m_hint.Empty()) return;
    if (!CtlStoreDisplay(&m_hint, &m_hintStart, msg->text)) return;
    if (Length() == 0) Redraw();
}

// The encoded text is stored before its display text is requested, because TextReady ignores an
// answer while the array is empty. It is kept afterwards so that it can be decoded again when the
// text set changes.
void Edit::SetHint(const uint16_t* text)
{
    m_hintStart = -1;
    if (text == nullptr || text[0] == 0) {
        m_hint.Shrink(0);
        Redraw();
        return;
    }
    FrRegisterMsg(frame, FR_MSG_TEXT_SET);
    CtlStoreEncoded(&m_hint, text);
    FrRequestText(frame, text, 0);
}

// Filter lets one blank stand at the end while the user types; it is left out of what the program
// reads. The text itself is not changed.
uint32_t Edit::ReadLength() const
{
    uint32_t n = Length();
    if (Has(CTL_EDIT_SINGLE_BLANKS) && n > 0 && IsWhite(Text()[n - 1])) --n;
    return n;
}

// Cuts to the capacity, which includes the terminator: "abcdef" with a capacity of 4 gives "abc".
// The assertion matters, as a capacity of 0 would wrap in the subtraction.
void Edit::GetText(uint32_t capacity, char16_t* buffer) const
{
    ED_ASSERT_MSG(buffer != nullptr && capacity > 0, "CtlEditProc: no buffer for the text");
    const uint32_t n = std::min(ReadLength(), capacity - 1);
    for (uint32_t i = 0; i < n; ++i) buffer[i] = Text()[i];
    buffer[n] = 0;
}

void Edit::SetMarks(const CtlEditMarks* marks)
{
    ED_ASSERT_MSG(marks != nullptr && (marks->count == 0 || marks->marks != nullptr), "CtlEditProc: no marks");
    // The counts are compared first, so the element comparison does not read past the stored
    // marks. Setting the same marks again costs no redraw.
    const bool same = marks->count == m_marks.Count() &&
                      std::equal(marks->marks, marks->marks + marks->count, m_marks.Data());
    if (same) return;
    m_marks.Shrink(0);
    m_marks.Append(marks->marks, marks->count);
    Redraw();
}

// The count includes the terminator, so 1 leaves only an empty text. A text that is too long is
// cut at once, without notifying the parent.
void Edit::SetMax(uint32_t count)
{
    ED_ASSERT_MSG(count != 0, "CtlEditProc: a maximum of 0");
    m_max = count;
    if (Length() <= m_max - 1) return;
    m_text.Shrink(m_max - 1);
    m_text.Add(0);
    m_caret = std::min(m_caret, Length());
    m_anchor = std::min(m_anchor, Length());
    Redraw();
}

// Gives the elements their built-in look. Kinds above 2 come from the builds: a mark value plus 2,
// a clause attribute plus 5, and 13 for the highlight. The ranges overlap, so mark 3 and attribute
// 0 share kind 5.
void Edit::DrawElement(const FrElementRecord* element)
{
    uint32_t colour = 0;
    float rect[4] = {element->rect[0], element->rect[1], element->rect[2], element->rect[3]};
    switch (element->kind) {
    case 0:
        colour = FrHasFocus(frame) != 0 && m_readOnly == 0 ? 0xFF555555u : 0xFF464646u;
        rect[0] += 1.0f, rect[1] += 1.0f, rect[2] -= 1.0f, rect[3] -= 1.0f;
        break;
    case 1: colour = 0xFFF0F0F0u; break;
    case 2: ED_FAIL("CtlEditProc: element kind 2"); return;
    case 3: colour = 0x80FA3232u; break;
    case 5: colour = 0x80C8C832u; break;
    case 6: colour = 0xFF64C864u; break;
    case 7: colour = 0x8064C864u; break;
    case 8: colour = 0xFF32C8C8u; break;
    case 9: colour = 0x80FA3232u; break;
    case 10: colour = 0x4032C8C8u; break;
    case 11: colour = 0x40C8C832u; break;
    case 13: colour = 0x60A096DCu; break;
    default: return;
    }
    CtlAddSolid(frame, rect, colour, element->layer, element->model);
}

// True means that the message is answered and *result is final. False lets CtlEditProc pass it on
// to the base procedure. After a handler that notifies the parent, the edit may be gone, so
// nothing here touches a member once the switch is left.
bool Edit::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    const uint32_t id = record->message;
    switch (id) {
    case CTL_EDIT_MSG_READ_ONLY:
        ED_ASSERT_MSG(out != nullptr, "CtlEditProc: no out word");
        *static_cast<uint32_t*>(out) = m_readOnly;
        return true;
    case CTL_EDIT_MSG_GET_TEXT: GetText(static_cast<uint32_t>(arg), static_cast<char16_t*>(out)); return true;
    case CTL_EDIT_MSG_GET_LENGTH:
        ED_ASSERT_MSG(out != nullptr, "CtlEditProc: no out word");
        *static_cast<uint32_t*>(out) = ReadLength();
        return true;
    case CTL_EDIT_MSG_SET_MARKS: SetMarks(reinterpret_cast<const CtlEditMarks*>(arg)); return true;
    case CTL_EDIT_MSG_SET_MAX: SetMax(static_cast<uint32_t>(arg)); return true;
    case CTL_EDIT_MSG_SET_READ_ONLY:
        m_readOnly = arg != 0 ? 1 : 0;
        Redraw();
        return true;
    case CTL_EDIT_MSG_SET_HINT: SetHint(reinterpret_cast<const uint16_t*>(arg)); return true;
    case CTL_EDIT_MSG_SET_SELECTION: {
        const auto* selection = reinterpret_cast<const CtlEditSelection*>(arg);
        ED_ASSERT_MSG(selection != nullptr, "CtlEditProc: no selection");
        // The count includes the terminator, so the position right after the last character is
        // accepted.
        ED_ASSERT_MSG(selection->caret < m_text.Count() && selection->anchor < m_text.Count(),
                      "CtlEditProc: selection beyond the text");
        m_caret = selection->caret;
        m_anchor = selection->anchor;
        CaretMoved();
        Redraw();
        HandBack();
        return true;
    }
    case CTL_EDIT_MSG_SET_TEXT: {
        const auto* text = reinterpret_cast<const char16_t*>(arg);
        ED_ASSERT_MSG(text != nullptr, "CtlEditProc: no text");
        SetText(text, StrLenW(text));
        return true;
    }
    case CTL_EDIT_MSG_TEXT_RUN:
        FrAddTextRecord(frame, reinterpret_cast<const FrTextRecord*>(arg));
        return true;
    case CTL_EDIT_MSG_WARNING:
    case CTL_EDIT_MSG_PROCS: return true;   // the presets stand
    case FR_MSG_ELEMENT: DrawElement(reinterpret_cast<const FrElementRecord*>(arg)); return true;
    case FR_MSG_CHAR: Type(static_cast<char16_t>(reinterpret_cast<const FrCharRecord*>(arg)->character)); break;
    case FR_MSG_BUILD: Build(reinterpret_cast<const FrBuildRecord*>(arg)); break;
    case FR_MSG_CREATED: CreateChildren(); break;
    case FR_MSG_INSETS: {
        auto* insets = static_cast<float*>(out);
        if (insets != nullptr) insets[0] = insets[1] = insets[2] = insets[3] = 4.0f;
        break;
    }
    case FR_MSG_KEY_DOWN: Key(reinterpret_cast<const FrKeyRecord*>(arg)); break;
    case FR_MSG_FOCUS: Focus(arg != 0); break;
    case FR_MSG_MOUSE_DOWN: Mouse(reinterpret_cast<const FrMouseRecord*>(arg)); break;
    case FR_MSG_MOUSE_MOVE: MouseMove(reinterpret_cast<const FrMouseRecord*>(arg)); break;
    case FR_MSG_WHEEL: Wheel(reinterpret_cast<const FrMouseRecord*>(arg)); break;
    case FR_MSG_CHILD_NOTIFY: ChildNotify(reinterpret_cast<const FrNotifyRecord*>(arg)); break;
    case FR_MSG_CLIENT_SIZE: PlaceWarning(reinterpret_cast<const FrClientSizeMsg*>(arg)); break;
    case FR_MSG_MEASURE: Measure(reinterpret_cast<const FrMeasureMsg*>(arg)); break;
    case FR_MSG_FONT:
        Redraw();
        FrRequestLayout(frame);
        break;
    case FR_MSG_TEXT_READY: TextReady(reinterpret_cast<const FrTextReadyMsg*>(arg)); break;
    case FR_MSG_TEXT_SET:
        // The hint is decoded again; its answer comes with request value 0.
        if (!m_hint.Empty()) CtlRedecodeStored(frame, &m_hint, &m_hintStart, nullptr);
        break;
    default:
        if (id >= 16 && id <= 23) ImeMessage(id, arg);
        break;
    }
    return false;
}

// Multi-line ----------------------------------------------------------------------------------------

void EditMultiLine::CreateChildren()
{
    // The bar is created even when the style wants none, but hidden, so the other methods need no
    // second case: Build asks whether it is shown before giving up width for it.
    const uint32_t style = Has(CTL_EDIT_NO_BAR) ? uint32_t(FR_STYLE_HIDDEN) : 0u;
    FrCreate(frame, style, kBarChild, Procs().scrollBar, 0, nullptr);
    // Creating a child runs other procedures, which may have ended the edit itself.
    if (FrIsValid(frame) == 0) return;
    FrAddLayoutItem(frame, kBarChild, FR_LAYOUT_CONTAINER | FR_LAYOUT_ALIGN_RIGHT, -1);
    FrSetMouseFlags(frame, FR_MOUSE_WHEEL, 0);
    const float zero[2] = {};
    FrSetScrollOffset(frame, zero);
}

// The rows cover the whole display text in order, and there is at least one, which RowOf and the
// callers rely on. The height of 1e7 keeps the layout from stopping early.
void EditMultiLine::Rows(float width, TArray<Row>* rows)
{
    uint32_t n = 0;
    const char16_t* const shown = Display(&n);
    rows->Shrink(0);
    if (n > 0) {
        TArray<FrTextLine> lines(32);
        FrTextInfo info = {};
        info.flags = FR_TEXTINFO_LINES;
        info.lines = &lines;
        const float rect[4] = {0.0f, 0.0f, std::max(width, 0.0f), 1e7f};
        float size[2] = {};
        FrMeasureText(frame, shown, static_cast<int32_t>(n), rect, 0, -1, 0, &info, size);
        for (const FrTextLine& line : lines)
            rows->Add({static_cast<uint32_t>(line.start - shown), line.drawn, line.consumed});
    }
    // A row for the caret after a final line break, or in an empty text.
    uint32_t end = 0;
    if (!rows->Empty()) end = rows->Back().start + rows->Back().consumed;
    // In "a\n" the layout's one row consumes both characters, yet the caret may stand at 2, on a
    // new line. The extra empty row {2, 0, 0} gives it a place.
    if (rows->Empty() || (end >= n && shown[n - 1] == u'\n')) rows->Add({n, 0, 0});
    else if (end < n) rows->Add({end, n - end, n - end});   // what the layout left: one more row
}

// An index on a boundary belongs to the later row, and the last row takes all the rest. With rows
// starting at 0, 5 and 9, index 5 is in row 1 and 12 in row 2.
uint32_t EditMultiLine::RowOf(const TArray<Row>& rows, uint32_t index) const
{
    for (uint32_t r = 0; r + 1 < rows.Count(); ++r) {
        if (index < rows[r + 1].start) return r;
    }
    return rows.Count() - 1;
}

uint32_t EditMultiLine::Visible() const
{
    const float pitch = FrGetFontHeight(frame) + 2.0f;
    const float height = m_rect[3] - m_rect[1];
    // The gap of 2 lies between rows, not after the last, so it is added before dividing. With a
    // font height of 10, a height of 34 gives 36 / 12 = 3 rows. At least 1 is returned, so that
    // paging moves.
    return std::max(1u, static_cast<uint32_t>((height + 2.0f) / pitch));
}

// The text rectangle must be settled first: Rows takes its width and Visible its height. Then the
// top line is chosen and told to the bar, and only the rows from first to stop are drawn.
void EditMultiLine::Build(const FrBuildRecord* build)
{
    const float h = FrGetFontHeight(frame);
    const float pitch = h + 2.0f;
    m_rect[0] = 0.0f, m_rect[1] = 0.0f, m_rect[2] = build->width, m_rect[3] = build->height;
    const float reserve = m_indicator != 0 ? 1.2f * h : 0.0f;
    m_rect[0] = std::min(m_rect[0] + reserve, m_rect[2]);
    const HFrame bar = FrGetChildById(frame, kBarChild);
    if (bar != 0 && FrIsShown(bar) != 0) {
        const float available[2] = {0.0f, build->height};
        float size[2] = {};
        FrMeasure(bar, available, size);
        m_rect[2] = std::max(m_rect[0], m_rect[2] - size[0] - 0.25f * h);
    }
    uint32_t n = 0;
    const char16_t* const shown = Display(&n);
    TArray<Row> rows(32);
    Rows(m_rect[2] - m_rect[0], &rows);
    const uint32_t count = rows.Count();
    const uint32_t visible = Visible();
    const uint32_t caret = HintShown() ? 0 : std::min(m_caret, n);
    const uint32_t caretRow = RowOf(rows, caret);
    if (count <= visible) {
        m_top = 0;
        if (bar != 0) {
            CtlSendMsg71(bar, count);
            const int32_t range[2] = {0, static_cast<int32_t>(count) - 1};
            CtlSendMsg73(bar, reinterpret_cast<uintptr_t>(range));
        }
    } else {
        // The highest top line that still fills the view: 10 rows with 4 visible give 6.
        const int32_t last = static_cast<int32_t>(count - visible);
        int32_t top = m_top;
        if (m_request >= 0) {
            top = std::min(m_request, static_cast<int32_t>(count));
            m_request = -1;
        }
        if (m_keepCaret) {
            if (static_cast<int32_t>(caretRow) < top) top = static_cast<int32_t>(caretRow);
            if (static_cast<int32_t>(caretRow) >= top + static_cast<int32_t>(visible))
                top = static_cast<int32_t>(caretRow - visible + 1);
        }
        m_top = std::clamp(top, 0, last);
        if (bar != 0) {
            CtlSendMsg71(bar, 1);
            const int32_t range[2] = {0, last};
            CtlSendMsg73(bar, reinterpret_cast<uintptr_t>(range));
            CtlSendMsg72(bar, static_cast<uintptr_t>(m_top));
        }
    }
    // Both requests hold for a single build, even when everything fits and they were not needed.
    // Otherwise an old one would pull the view back later.
    m_keepCaret = false;
    m_request = -1;
    const uint32_t first = static_cast<uint32_t>(m_top);
    const uint32_t stop = std::min(count, first + visible);
    auto rowTop = [&](uint32_t r) { return m_rect[3] - static_cast<float>(r - first) * pitch; };

    if ((build->layers & (1u << FR_LAYER_TEXT)) != 0 && n > 0 && first < count) {
        const uint32_t from = rows[first].start;
        const uint32_t to = rows[stop - 1].start + rows[stop - 1].consumed;
        if (to > from) {
            // The visible rows go out as one run and are broken again by the text layout. The
            // rectangle therefore has exactly the width given to Rows; another width would move
            // the breaks away from the caret and the highlight.
            const float rect[4] = {m_rect[0], m_rect[3] - static_cast<float>(stop - first) * pitch, m_rect[2],
                                   m_rect[3]};
            FrSendTextMsg(frame, CTL_EDIT_MSG_TEXT_RUN, shown + from, static_cast<int32_t>(to - from), rect, 0, 0, 0,
                          nullptr, nullptr);
        }
    }
    uint32_t lo = 0, hi = 0, layer = FR_LAYER_SELECTION;
    const bool highlighted = Highlight(&lo, &hi, &layer);
    auto xOf = [&](const Row& row, uint32_t index) {
        // An index in the swallowed characters at a row's end is taken as the end of the drawn
        // part. The index must not lie before the row.
        return m_rect[0] + Width(shown + row.start, std::min(index, row.start + row.drawn) - row.start);
    };
    for (uint32_t r = first; r < stop; ++r) {
        const Row& row = rows[r];
        const float y1 = rowTop(r), y0 = y1 - h;
        const uint32_t rowEnd = row.start + std::max(row.consumed, row.drawn);
        if (highlighted && (build->layers & (1u << layer)) != 0 && hi > row.start && lo < rowEnd) {
            const float x0 = xOf(row, std::max(lo, row.start));
            // A selection that runs past a row whose end is not drawn extends to the right edge,
            // which shows that the line break is selected as well.
            const float x1 = hi >= rowEnd && row.consumed > row.drawn ? m_rect[2] : xOf(row, std::min(hi, rowEnd));
            const float rect[4] = {x0, y0, std::max(x0, x1), y1};
            FrDrawElement(frame, 13, 0, rect, layer, nullptr);
        }
        if (r == caretRow && !highlighted && m_readOnly == 0 && (build->layers & (1u << FR_LAYER_CARET)) != 0) {
            const float x = xOf(row, caret);
            const float rect[4] = {x - 1.0f, y0, x + 1.0f, y1};
            FrDrawElement(frame, 1, 0, rect, FR_LAYER_CARET, nullptr);
        }
    }
    if (caretRow >= first && caretRow < stop) DrawIndicator(build, xOf(rows[caretRow], caret));
}

void EditMultiLine::PlaceCaret(float x, float y)
{
    if (HintShown()) {
        m_caret = 0;
        return;
    }
    uint32_t n = 0;
    const char16_t* const shown = Display(&n);
    TArray<Row> rows(32);
    Rows(m_rect[2] - m_rect[0], &rows);
    const float pitch = FrGetFontHeight(frame) + 2.0f;
    const float below = std::max(0.0f, m_rect[3] - y);
    const uint32_t r = std::min(static_cast<uint32_t>(m_top) + static_cast<uint32_t>(below / pitch), rows.Count() - 1);
    const Row& row = rows[r];
    m_caret = row.start + NearestBoundary(shown + row.start, row.drawn, x - m_rect[0]);
    m_prefX = -1.0f;
}

void EditMultiLine::ScrollBy(int32_t lines)
{
    // Leaves m_top alone, since the number of rows is known only in the build, which also clamps
    // the upper end.
    m_request = std::max(0, m_top + lines);
    Redraw();
}

void EditMultiLine::MoveLines(int32_t lines, bool extend)
{
    uint32_t n = 0;
    const char16_t* const shown = Display(&n);
    TArray<Row> rows(32);
    Rows(m_rect[2] - m_rect[0], &rows);
    const uint32_t r = RowOf(rows, m_caret);
    if (m_prefX < 0.0f) m_prefX = Width(shown + rows[r].start, m_caret - rows[r].start);
    const int32_t target = std::clamp(static_cast<int32_t>(r) + lines, 0, static_cast<int32_t>(rows.Count()) - 1);
    const Row& row = rows[static_cast<uint32_t>(target)];
    m_caret = row.start + NearestBoundary(shown + row.start, row.drawn, m_prefX);
    if (!extend) m_anchor = m_caret;
    m_keepCaret = true;
    Redraw();
}

// Takes the keys whose effect depends on rows and leaves the rest to Edit::Key. With control held,
// keys 23 and 24 also go there and move to the ends of the whole text instead of the row.
void EditMultiLine::Key(const FrKeyRecord* key)
{
    const uint32_t mods = key->modifiers;
    if ((mods & 1) != 0) return;
    const bool ctrl = (mods & 2) != 0;
    const bool shift = (mods & 4) != 0;
    switch (key->code) {
    case 20:
    case 105:
        Type(u'\n');
        // Type has already reported the change, and the parent may have destroyed the edit in
        // response.
        if (FrIsValid(frame) != 0) Notify(CTL_EDIT_ENTER);
        return;
    case 23:
    case 24: {
        if (ctrl) break;
        uint32_t n = 0;
        const char16_t* const shown = Display(&n);
        TArray<Row> rows(32);
        Rows(m_rect[2] - m_rect[0], &rows);
        const Row& row = rows[RowOf(rows, m_caret)];
        const uint32_t to = key->code == 23 ? row.start + row.drawn : row.start;
        m_prefX = key->code == 23 ? Width(shown + row.start, row.drawn) : 0.0f;
        m_caret = to;
        if (!shift) m_anchor = m_caret;
        m_keepCaret = true;
        Redraw();
        return;
    }
    case 26:
    case 27: {
        const int32_t page = static_cast<int32_t>(Visible());
        if (key->code == 26 && m_caret >= Length()) return;
        if (key->code == 27 && m_caret == 0) return;
        const int32_t lines = key->code == 26 ? page : -page;
        // The view moves by the same number of lines as the caret, so the caret keeps its height
        // in the window where the text is long enough.
        m_request = std::max(0, m_top + lines);
        const int32_t top = m_request;
        MoveLines(lines, shift);
        m_keepCaret = true;
        m_request = top;
        return;
    }
    case 28:
    case 31: MoveLines(key->code == 28 ? 1 : -1, shift); return;
    default: break;
    }
    m_prefX = -1.0f;
    Edit::Key(key);
    m_keepCaret = true;
}

void EditMultiLine::Wheel(const FrMouseRecord* mouse)
{
    // For the wheel, the button word holds a signed amount. Only its sign is used: one line per
    // message.
    ScrollBy(static_cast<int32_t>(mouse->button) < 0 ? 1 : -1);
}

void EditMultiLine::ChildNotify(const FrNotifyRecord* notify)
{
    if (notify->childId != kBarChild) return;
    const int32_t page = static_cast<int32_t>(Visible());
    switch (notify->code) {
    case CTL_SCROLL_LINE_MAX: ScrollBy(1); return;
    case CTL_SCROLL_LINE_ZERO: ScrollBy(-1); return;
    case CTL_SCROLL_PAGE_MAX: ScrollBy(page); return;
    case CTL_SCROLL_PAGE_ZERO: ScrollBy(-page); return;
    case CTL_SCROLL_VALUE: {
        // The bar's value is the index of the top line. Build clamps it and reports the line
        // really used back to the bar.
        const auto value = static_cast<int32_t>(notify->arg);
        ED_ASSERT_MSG(value >= 0, "CtlEditProc: a negative top line");
        m_request = value;
        Redraw();
        return;
    }
    default: return;
    }
}

void ClassInfo(FrClassInfo* info)
{
    const uint32_t style = *info->style;
    ED_ASSERT_MSG((style & (CTL_EDIT_IME | CTL_EDIT_PASSWORD)) != (CTL_EDIT_IME | CTL_EDIT_PASSWORD),
                  "CtlEditProc: a password edit cannot use input methods");
    ED_ASSERT_MSG((style & CTL_EDIT_SINGLE_BLANKS) == 0 || (style & (CTL_EDIT_LETTERS | CTL_EDIT_DIGITS)) != 0,
                  "CtlEditProc: single blanks need letters or digits");
    // Filter drops white space for the no-white style before it reaches the single-blank rule, so
    // the two together would make the latter pointless.
    ED_ASSERT_MSG((style & (CTL_EDIT_SINGLE_BLANKS | CTL_EDIT_NO_WHITE)) != (CTL_EDIT_SINGLE_BLANKS | CTL_EDIT_NO_WHITE),
                  "CtlEditProc: single blanks refuse no white space");
    info->base = CtlDefProc;
    *info->style |= CTL_STYLE_TAB_STOP;
}

} // namespace

// Owns the editor from attach to detach. In between, a message goes to the editor first and then,
// unless it was answered there, to the base procedure.
uint32_t CtlEditProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: ClassInfo(reinterpret_cast<FrClassInfo*>(arg)); return 0;
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN: return 0;
    case FR_MSG_ATTACH: {
        ED_ASSERT_MSG(record->param != nullptr && *record->param == 0, "CtlEditProc: attached twice");
        Edit* const edit = (record->style & CTL_EDIT_MULTI_LINE) != 0 ? new EditMultiLine() : new Edit();
        // Set before Attach and before the base procedure runs, since the editor's methods reach
        // their frame through this member. The pointer is stored as CtlInstanceOps*, and reading
        // it back must go through the same type before the cast to Edit.
        edit->frame = record->frame;
        *record->param = reinterpret_cast<uintptr_t>(static_cast<CtlInstanceOps*>(edit));
        edit->Attach();
        return FrCallBaseProc(record, arg, out);
    }
    case FR_MSG_DETACH: {
        ED_ASSERT_MSG(record->param != nullptr && *record->param != 0, "CtlEditProc: detached without an editor");
        CtlInstanceOps* const instance = ctl_detail::DetachBegin(record);
        // A destroyed frame must not stay recorded as the focused edit, even if no loss of focus
        // was reported.
        if (g_focused == record->frame) g_focused = 0;
        ctl_detail::DetachEnd(record, instance);
        return FrCallBaseProc(record, arg, out);
    }
    default: break;
    }
    if (record->param != nullptr && *record->param != 0) {
        auto* const edit = static_cast<Edit*>(reinterpret_cast<CtlInstanceOps*>(*record->param));
        uint32_t result = 0;
        if (edit->OnMessage(record, arg, out, &result)) return result;
        // The handler may have destroyed the frame; the base procedure must not be called for it
        // then.
        if (FrIsValid(record->frame) == 0) return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void CtlImeCommand(uint32_t command, uint32_t a, uint32_t b)
{
    // Without a graphics device the command is dropped silently.
    if (HGrDevice device = FrGetDevice()) GrDeviceImeCommand(device, command, a, b);
}

void CtlEditGetText(HFrame frame, uint32_t capacity, char16_t* buffer)
{
    FrSendMsg(frame, CTL_EDIT_MSG_GET_TEXT, capacity, buffer);
}

uint32_t CtlEditGetLength(HFrame frame) { return CtlGet(frame, CTL_EDIT_MSG_GET_LENGTH); }

// The record lives on the stack, which suffices because SetMarks copies the words during the send.
// A null pointer is allowed when the count is 0.
void CtlEditSetMarks(HFrame frame, uint32_t count, const uint32_t* marks)
{
    const CtlEditMarks record = {count, marks};
    FrSendMsg(frame, CTL_EDIT_MSG_SET_MARKS, reinterpret_cast<uintptr_t>(&record), nullptr);
}

// Both positions must lie within the text, its end included; otherwise the edit asserts. The caret
// comes first, and it may lie on either side of the anchor.
void CtlEditSetSelection(HFrame frame, uint32_t caret, uint32_t anchor)
{
    const CtlEditSelection record = {caret, anchor};
    FrSendMsg(frame, CTL_EDIT_MSG_SET_SELECTION, reinterpret_cast<uintptr_t>(&record), nullptr);
}

void CtlEditSetText(HFrame frame, const char16_t* text)
{
    FrSendMsg(frame, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
}
