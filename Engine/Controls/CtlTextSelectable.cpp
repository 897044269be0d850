// The selectable text row (see CtlTextSelectable.h).
//
// The text array holds either a ready display text (text start 0) or an
// encoded text followed, once message 48 delivered it, by its display text
// (text start at it; -1 while none arrived). An empty array: no text.
// Main event context's thread only.
#include "Engine/Controls/CtlTextSelectable.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

// Implements a row with one text and an optional number column in front of it, whose selection is
// decided by the parent. Mouse input only becomes notifications; m_selected changes when the
// select or deselect message arrives. An encoded text is stored and requested in decoded form, and
// shown once delivered, while a display text is shown at once. To paint, Build divides the client
// area and sends messages to the row's own frame, which OnMessage routes to Run and Background.
// The free functions query rows through the same messages and compare their texts for sorting.
constexpr uint32_t kTextLayerBit = 1u << FR_LAYER_TEXT;

class SelText : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    // Returns true for the control's own CTL_ messages and false for the FR_ messages of the frame
    // system, including those it acts on.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    bool HasDisplay() const { return !m_text.Empty() && m_start >= 0; }
    // Valid only while HasDisplay is true; with a start of -1 the pointer would lie before the
    // array.
    const char16_t* Display() const { return m_text.Data() + m_start; }
    // Needed whenever the text, the number or the font changes, since these affect the size of the
    // row as well as its picture.
    void Rebuild()
    {
        FrInvalidateLayers(frame, kTextLayerBit);
        FrRequestLayout(frame);
    }
    void SetEncoded(const uint16_t* text);
    void SetDisplay(const char16_t* text);
    void SetNumber(const CtlTextSelectableNumber* number);
    void SetSelectable(uint32_t selectable);
    void Build(const FrBuildRecord* build);
    void Run(const FrTextRecord* run);
    void Background(const FrBuildRecord* build);
    void Measure(const FrMeasureMsg* msg);
    void Press(const FrMouseRecord* mouse);

    uint32_t m_selected = 0;
    uint32_t m_selectable = 1;
    TArray<char16_t> m_text{128};
    int32_t m_start = -1;
    uint32_t m_flags = 0;
    // A negative number means that there is no number column.
    int32_t m_number = -1;
    float m_numberWidth = 0.0f;
};

void SelText::OnAttach(const uintptr_t* param)
{
    // Read once here; Build and Measure both pass these flags on, so that the text is measured the
    // way it is drawn.
    m_flags = FrTestStyle(frame, CTL_SELTEXT_ONE_LINE) != 0 ? uint32_t(FR_TEXT_ONE_LINE) : 0u;
    if (param != nullptr && *param != 0) SetEncoded(reinterpret_cast<const uint16_t*>(*param));
    FrRegisterMsg(frame, FR_MSG_TEXT_SET);
}

void SelText::SetEncoded(const uint16_t* text)
{
    if (text == nullptr) {
        m_text.Shrink(0);
        m_start = -1;
        Rebuild();
        return;
    }
    // Only an encoded text may be compared with the new one, and a start of 0 marks a display
    // text. The loop runs up to and including the terminator, so a stored text that merely begins
    // with the new one does not count as the same. An equal text needs neither a new request nor a
    // rebuild.
    if (m_start != 0 && !m_text.Empty()) {
        const uint32_t length = TextLength(text);
        bool same = true;
        for (uint32_t i = 0; i <= length && same; ++i)
            same = i < m_text.Count() && m_text[i] == static_cast<char16_t>(text[i]);
        if (same) return;
    }
    CtlStoreEncoded(&m_text, text);
    // Reset before the request, so that a start set by an answer would not be overwritten
    // afterwards. Until the answer comes the row has no display text.
    m_start = -1;
    FrRequestText(frame, text, 0);
    Rebuild();
}

void SelText::SetDisplay(const char16_t* text)
{
    // Compared only when the array holds a ready display text; one that was decoded from an
    // encoded text is replaced even if it reads the same.
    if (text != nullptr && m_start == 0 && StrCmpNW(Display(), text) == 0) return;
    m_text.Shrink(0);
    m_start = -1;
    if (text != nullptr) {
        // The terminator is stored too, because Display is handed on without a length.
        m_text.Append(text, StrLenW(text) + 1);
        m_start = 0;
    }
    Rebuild();
}

void SelText::SetNumber(const CtlTextSelectableNumber* number)
{
    ED_ASSERT_MSG(number != nullptr, "CtlTextSelectableProc: no number");
    if (number->number == m_number && number->width == m_numberWidth) return;
    m_number = number->number;
    m_numberWidth = number->width;
    Rebuild();
}

void SelText::SetSelectable(uint32_t selectable)
{
    // Brought to 0 or 1 first, so that two different non-zero arguments do not count as a change.
    selectable = selectable != 0 ? 1 : 0;
    if (selectable == m_selectable) return;
    m_selectable = selectable;
    FrInvalidate(frame);
    // The row does not deselect itself: m_selected stays 1 until the parent answers with the
    // deselect message.
    if (selectable == 0 && m_selected != 0) FrNotifyParent(frame, CTL_SELTEXT_LOST, 0, 0);
}

void SelText::Build(const FrBuildRecord* build)
{
    if ((build->layers & kTextLayerBit) != 0) {
        float rect[4] = {build->client[0], build->client[1], build->client[2], build->client[3]};
        if (m_number >= 0) {
            // The column is cut at the right edge, and the text gets what is left: in a client
            // area from 0 to 200 a width of 30 gives the number 0 to 30 and the text 30 to 200,
            // while a width of 250 leaves the text nothing.
            const float numberRect[4] = {rect[0], rect[1], std::min(rect[0] + m_numberWidth, rect[2]), rect[3]};
            char16_t digits[20] = {};
            StrPrintfW(digits, 20, u"%i", m_number);
            FrSendTextMsg(frame, CTL_SELTEXT_MSG_NUMBER_RUN, digits, -1, numberRect, m_flags, 0, 0, nullptr, nullptr);
            // Handling the message may have destroyed the frame, in which case nothing more may be
            // sent to it.
            if (FrIsValid(frame) == 0) return;
            rect[0] = numberRect[2];
        }
        if (HasDisplay())
            FrSendTextMsg(frame, CTL_SELTEXT_MSG_TEXT_RUN, Display(), -1, rect, m_flags, 0, 0, nullptr, nullptr);
        if (FrIsValid(frame) == 0) return;
    }
    // Sent whichever layers are being built; Background tests the layer itself.
    FrSendMsg(frame, CTL_SELTEXT_MSG_BACKGROUND, reinterpret_cast<uintptr_t>(build), nullptr);
}

void SelText::Run(const FrTextRecord* run)
{
    ED_ASSERT_MSG(run != nullptr, "CtlTextSelectableProc: no text run");
    // Grey for a disabled row. The colour is fixed when the run is added, so FR_MSG_ENABLE has to
    // invalidate the text layer.
    const uint32_t colour = FrIsEnabledTree(frame) != 0 ? 0u : 0xFF808080u;
    FrAddText(frame, run->text, run->count, run->rect, run->layoutFlags, -1, run->effectFlags, colour, run->info,
              run->models, FR_LAYER_TEXT);
}

void SelText::Background(const FrBuildRecord* build)
{
    // A row that is not selectable gets no background at all, even while m_selected is still 1.
    if (build == nullptr || (build->layers & 1u) == 0 || m_selectable == 0) return;
    const bool over = FrIsMouseOver(frame) != 0;
    uint32_t colour = 0;
    if (m_selected != 0)
        colour = over ? 0xFF969696u : 0xFF808080u;
    else if (over)
        colour = 0xFF404040u;
    if (colour != 0) CtlAddSolid(frame, build->frame, colour, FR_LAYER_BACKGROUND, nullptr);
}

void SelText::Measure(const FrMeasureMsg* msg)
{
    float* const size = msg->size;
    const float h = FrGetFontHeight(frame);
    if (HasDisplay()) {
        const float rect[4] = {0.0f, 0.0f, msg->width, msg->height};
        // Each of the three branches must fill both sizes, because the number column is added to
        // them below.
        FrMeasureText(frame, Display(), -1, rect, m_flags, -1, 0, nullptr, size);
    } else if (FrTestStyle(frame, CTL_SELTEXT_ONE_LINE) != 0) {
        size[0] = 0.0f;
        // A one-line row keeps the height of one line while its text is missing, so its height
        // does not start from zero when the text arrives.
        size[1] = std::min(msg->height, h);
    } else {
        size[0] = size[1] = 0.0f;
    }
    if (m_number >= 0) {
        // The number widens the row up to the width on offer: a text of 80 with a number column of
        // 30 in a width of 100 gives 100. The height becomes at least one line, so a number
        // without a text can be seen.
        size[0] = std::min(size[0] + m_numberWidth, msg->width);
        size[1] = std::min(std::max(size[1], h), msg->height);
    }
}

void SelText::Press(const FrMouseRecord* mouse)
{
    if (m_selectable == 0 || mouse->button != 0) return;
    // The parent may answer with the select message during this call or may refuse; the choice
    // below is reported either way.
    if (m_selected == 0) FrNotifyParent(frame, CTL_SELTEXT_WANTS, 0, 0);
    // The notification before may have destroyed the frame. With the release style FR_MSG_MOUSE_UP
    // reports the choice instead.
    if (FrIsValid(frame) != 0 && FrTestStyle(frame, CTL_SELTEXT_CHOOSE_ON_RELEASE) == 0)
        FrNotifyParent(frame, CTL_SELTEXT_CHOSEN, reinterpret_cast<uintptr_t>(mouse), 0);
}

bool SelText::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case CTL_SELTEXT_MSG_DESELECT:
        // Selecting twice or deselecting an unselected row is an error of the sender, who can ask
        // with CTL_SELTEXT_MSG_IS_SELECTED first.
        ED_ASSERT_MSG(m_selected != 0, "CtlTextSelectableProc: not selected");
        m_selected = 0;
        FrInvalidate(frame);
        return true;
    case CTL_SELTEXT_MSG_SELECT:
        ED_ASSERT_MSG(m_selected == 0, "CtlTextSelectableProc: already selected");
        ED_ASSERT_MSG(m_selectable != 0, "CtlTextSelectableProc: not selectable");
        m_selected = 1;
        FrInvalidate(frame);
        return true;
    case CTL_SELTEXT_MSG_GET_NUMBER: {
        ED_ASSERT_MSG(out != nullptr, "CtlTextSelectableProc: no out record");
        *static_cast<CtlTextSelectableNumber*>(out) = {m_number, m_numberWidth};
        return true;
    }
    case CTL_SELTEXT_MSG_IS_SELECTABLE:
    case CTL_SELTEXT_MSG_IS_SELECTED:
        ED_ASSERT_MSG(out != nullptr, "CtlTextSelectableProc: no out word");
        *static_cast<uint32_t*>(out) = record->message == CTL_SELTEXT_MSG_IS_SELECTED ? m_selected : m_selectable;
        return true;
    case CTL_SELTEXT_MSG_GET_TEXT: {
        auto* const text = static_cast<Array*>(out);
        ED_ASSERT_MSG(text != nullptr, "CtlTextSelectableProc: no array for the text");
        // While an encoded text still waits for its decoded form the answer is an empty text. The
        // terminator is always appended, so the array holds at least one character.
        const char16_t* const shown = HasDisplay() ? Display() : u"";
        ArrayShrinkCount(text, 0);
        ArrayAppend(text, sizeof(char16_t), shown, StrLenW(shown) + 1);
        return true;
    }
    case CTL_SELTEXT_MSG_SET_NUMBER: SetNumber(reinterpret_cast<const CtlTextSelectableNumber*>(arg)); return true;
    case CTL_SELTEXT_MSG_SET_SELECTABLE: SetSelectable(static_cast<uint32_t>(arg)); return true;
    case CTL_SELTEXT_MSG_SET_ENCODED: SetEncoded(reinterpret_cast<const uint16_t*>(arg)); return true;
    case CTL_SELTEXT_MSG_SET_DISPLAY: SetDisplay(reinterpret_cast<const char16_t*>(arg)); return true;
    case CTL_SELTEXT_MSG_TEXT_RUN:
    case CTL_SELTEXT_MSG_NUMBER_RUN: Run(reinterpret_cast<const FrTextRecord*>(arg)); return true;
    case CTL_SELTEXT_MSG_BACKGROUND: Background(reinterpret_cast<const FrBuildRecord*>(arg)); return true;
    case FR_MSG_BUILD: Build(reinterpret_cast<const FrBuildRecord*>(arg)); return false;
    case FR_MSG_ENABLE:
        FrInvalidateLayers(frame, kTextLayerBit);
        if (arg == 0 && m_selected != 0) FrNotifyParent(frame, CTL_SELTEXT_LOST, 0, 0);
        return false;
    case FR_MSG_INSETS: {
        auto* const insets = static_cast<float*>(out);
        if (insets != nullptr) insets[0] = 1.0f, insets[1] = 0.0f, insets[2] = 1.0f, insets[3] = 2.0f;
        return false;
    }
    case FR_MSG_MOUSE_DOWN: Press(reinterpret_cast<const FrMouseRecord*>(arg)); return false;
    case FR_MSG_MOUSE_OVER:
        // The background depends on the mouse being over the row, but only a selectable row has
        // one.
        if (m_selectable != 0) FrInvalidate(frame);
        return false;
    case FR_MSG_MOUSE_MOVE:
        // Asks again on each move until the row is selected, so a parent that refused once is
        // asked again.
        if (m_selectable != 0 && m_selected == 0 && FrTestStyle(frame, CTL_SELTEXT_HOVER_SELECTS) != 0)
            FrNotifyParent(frame, CTL_SELTEXT_WANTS, 0, 0);
        return false;
    case FR_MSG_MOUSE_UP: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // A button released outside the row chooses nothing.
        if (m_selectable != 0 && FrTestStyle(frame, CTL_SELTEXT_CHOOSE_ON_RELEASE) != 0 && mouse->button == 0 &&
            mouse->over != 0)
            FrNotifyParent(frame, CTL_SELTEXT_CHOSEN, arg, 0);
        return false;
    }
    case FR_MSG_MEASURE: Measure(reinterpret_cast<const FrMeasureMsg*>(arg)); return false;
    case FR_MSG_FONT: Rebuild(); return false;
    case FR_MSG_TEXT_READY: {
        const auto* const ready = reinterpret_cast<const FrTextReadyMsg*>(arg);
        // When nothing was stored, the row is not rebuilt and the parent is not told.
        if (!CtlStoreDisplay(&m_text, &m_start, ready->text)) return false;
        Rebuild();
        FrNotifyParent(frame, CTL_SELTEXT_ARRIVED, ready->key, 0);
        return false;
    }
    case FR_MSG_TEXT_SET:
        CtlRedecodeStored(frame, &m_text, &m_start, reinterpret_cast<const uint32_t*>(arg));
        return false;
    default: return false;
    }
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

} // namespace

uint32_t CtlTextSelectableProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<SelText>::Proc(record, arg, out);
}

// Compares texts so that runs of digits count as numbers: "Slot 2" comes before "Slot 10", and "7"
// equals "007". Other characters are compared by their code, so case matters.
int CtlTextSelectableCompare(const char16_t* a, const char16_t* b)
{
    ED_ASSERT_MSG(a != nullptr, "CtlTextSelectableCompare: no first text");
    ED_ASSERT_MSG(b != nullptr, "CtlTextSelectableCompare: no second text");
    uint32_t na = 0, nb = 0;
    for (;;) {
        if (IsDigit(*a) && IsDigit(*b)) {
            // A difference between two numbers is held in na and nb and decides at the next pair
            // of numbers or at the end of both texts; a differing character met before that
            // decides first. For "1.2" and "1.10" the first pair is equal, and 2 against 10 then
            // gives -1.
            if (na != nb) return na < nb ? -1 : 1;
            // The conversion moves a and b past their digits, so the next round starts behind both
            // numbers even when their lengths differ.
            na = StrToUIntW(a, &a, 10);
            nb = StrToUIntW(b, &b, 10);
            continue;
        }
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return na < nb ? -1 : (na > nb ? 1 : 0);
        ++a;
        ++b;
    }
}

uint32_t CtlTextSelectableSortAfter(HFrame a, HFrame b)
{
    TArray<char16_t> ta(128), tb(128);
    CtlTextSelectableGetText(a, &ta);
    CtlTextSelectableGetText(b, &tb);
    // A frame that did not answer leaves its array empty; the terminator makes it an empty text
    // that can be compared.
    if (ta.Empty()) ta.Add(0);
    if (tb.Empty()) tb.Add(0);
    // Equal texts give 0, so neither row is said to come after the other.
    return CtlTextSelectableCompare(ta.Data(), tb.Data()) > 0 ? 1 : 0;
}

uint32_t CtlTextSelectableIsSelectable(HFrame frame) { return CtlGet(frame, CTL_SELTEXT_MSG_IS_SELECTABLE); }

uint32_t CtlTextSelectableIsSelected(HFrame frame) { return CtlGet(frame, CTL_SELTEXT_MSG_IS_SELECTED); }

void CtlTextSelectableGetText(HFrame frame, Array* out) { FrSendMsg(frame, CTL_SELTEXT_MSG_GET_TEXT, 0, out); }

void CtlTextSelectableSetNumber(HFrame frame, int32_t number, float width)
{
    // The record may live on the stack, because SetNumber copies both values while the message is
    // handled.
    const CtlTextSelectableNumber record = {number, width};
    FrSendMsg(frame, CTL_SELTEXT_MSG_SET_NUMBER, reinterpret_cast<uintptr_t>(&record), nullptr);
}
