// The text control (see CtlText.h).
//
// The instance's text array holds the encoded text and its terminator, then,
// from the display start, the display text and its terminator. Display start
// -1: no display text yet; 0: the text is a ready display text (nothing was
// encoded); above 0: a decoded display text follows the encoded one. The
// instance lives in the frame's procedure slot (CtlInstance).
// Main event context's thread only.
#include "Engine/Controls/CtlText.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrModel.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

// Keeps a label's encoded text and its decoded display text in one array and draws and measures
// the display part. SetEncoded stores the text and requests the decode; the answer comes back as a
// message to TextReady, which stores it, asks for a redraw and layout, and tells the parent.
// m_start says which texts the array holds, so every change to the array must keep it in step. The
// free functions at the end do the array work and take the array and index as arguments, so other
// controls can share them.
constexpr uint32_t kTextLayerBit = 1u << FR_LAYER_TEXT;

// The plain label; with style 0x40000 (chosen when attached) it keeps its
// glyph models and tints them.
class TextCtl : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override { CloseModels(); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    uint32_t LayoutFlags() const;
    // Valid only when HasDisplay() is true: with m_start at -1 it would point before the array.
    const char16_t* Display() const { return m_text.Data() + m_start; }
    bool HasDisplay() const { return !m_text.Empty() && m_start != -1; }
    void SetEncoded(const uint16_t* text);
    void Build(const FrBuildRecord* build);
    void Tint(const uint32_t* colour);
    void CloseModels();
    void ApplyTint();
    void Copy(bool display, Array* out) const;
    void Measure(const FrMeasureMsg* msg);
    void TextReady(const FrTextReadyMsg* msg);
    void TextSetChanged(const uint32_t* words);
    void Changed(bool relayout);

    TArray<char16_t> m_text{128};
    int32_t m_start = -1;
    uint32_t m_colour = 0;
    uint32_t m_effects = 0;
    bool m_colourable = false;
    TArray<HGrModel> m_models{64};   // colourable only: the models of the last build
    uint32_t m_tint = 0xFFFFFFFFu;
};

void TextCtl::OnAttach(const uintptr_t* param)
{
    // Read once here, so a later change of the style bit has no effect on whether models are kept.
    m_colourable = FrTestStyle(frame, CTL_TEXT_COLOURABLE) != 0;
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    FrRegisterMsg(frame, FR_MSG_TEXT_SET);
    if (param != nullptr && *param != 0) SetEncoded(reinterpret_cast<const uint16_t*>(*param));
}

// Build and Measure both take their flags from here, so the measured size matches what is drawn.
uint32_t TextCtl::LayoutFlags() const
{
    const uint32_t style = FrTestStyle(frame, 0xFFFFFFFFu);
    uint32_t flags = 0;
    if ((style & CTL_TEXT_CENTRE) != 0) flags |= FR_TEXT_CENTRE;
    if ((style & CTL_TEXT_RIGHT) != 0) flags |= FR_TEXT_RIGHT;
    if ((style & CTL_TEXT_BOTTOM) != 0) flags |= FR_TEXT_BOTTOM;
    if ((style & CTL_TEXT_VCENTRE) != 0) flags |= FR_TEXT_VCENTRE;
    if ((style & CTL_TEXT_ONE_LINE) != 0) flags |= FR_TEXT_ONE_LINE;
    return flags;
}

void TextCtl::SetEncoded(const uint16_t* text)
{
    CtlStoreEncoded(&m_text, text);
    // Must come before the request. A 0 left from a ready display text would make CtlStoreDisplay
    // refuse the answer, and an old positive index no longer fits the new text.
    m_start = -1;
    FrRequestText(frame, text, 0);
}

void TextCtl::Build(const FrBuildRecord* build)
{
    if ((build->layers & kTextLayerBit) == 0) return;
    // Closed before the check for a display text, so models of an earlier text do not outlive it
    // when there is nothing to draw.
    CloseModels();
    if (!HasDisplay()) return;
    FrAddText(frame, Display(), -1, build->client, LayoutFlags(), -1, m_effects, m_colour, nullptr,
              m_colourable ? &m_models : nullptr, FR_LAYER_TEXT);
    // The models are new after each build, so the kept tint has to be set on them again. A label
    // that is not colourable has no models and the loop does nothing.
    ApplyTint();
}

void TextCtl::CloseModels()
{
    for (HGrModel model : m_models) HandleClose(model);
    m_models.Shrink(0);
}

void TextCtl::ApplyTint()
{
    for (HGrModel model : m_models) GrModelSetColor(model, m_tint);
}

void TextCtl::Tint(const uint32_t* colour)
{
    ED_ASSERT_MSG(m_colourable, "CtlTextProc: message 67 needs style 0x40000");
    ED_ASSERT_MSG(colour != nullptr, "CtlTextProc: no tint");
    // Kept as well as applied, so that it outlasts the present models and also works when set
    // before the first build.
    m_tint = *colour;
    ApplyTint();
}

// Pass true when the size may change, as with new text or effects; a new colour needs only the
// redraw.
void TextCtl::Changed(bool relayout)
{
    FrInvalidateLayers(frame, kTextLayerBit);
    if (relayout) FrRequestLayout(frame);
}

void TextCtl::Copy(bool display, Array* out) const
{
    ED_ASSERT_MSG(out != nullptr, "CtlTextProc: no array for the text");
    const char16_t* text = u"";
    if (!m_text.Empty()) {
        if (display && m_start != -1) text = Display();
        // With m_start at 0 the array holds a display text and no encoded one, so a request for
        // the encoded text gets an empty string.
        if (!display && m_start != 0) text = m_text.Data();
    }
    ArrayShrinkCount(out, 0);
    // The copy ends at the first terminator, so an encoded text comes out without the display text
    // behind it. An empty result still holds one element, the terminator.
    ArrayAppend(out, sizeof(char16_t), text, StrLenW(text) + 1);
}

void TextCtl::Measure(const FrMeasureMsg* msg)
{
    float* const size = msg->size;
    if (!HasDisplay()) {
        size[0] = 0.0f;
        // A one-line label takes its height before the text arrives, so the layout around it need
        // not shift in height for that line.
        size[1] = FrTestStyle(frame, CTL_TEXT_ONE_LINE) != 0 ? FrGetFontHeight(frame) : 0.0f;
        return;
    }
    const float available[4] = {0.0f, 0.0f, msg->width, msg->height};
    FrMeasureText(frame, Display(), -1, available, LayoutFlags(), -1, m_effects, nullptr, size);
}

void TextCtl::TextReady(const FrTextReadyMsg* msg)
{
    // A refused answer ends here, with no redraw and no notification. Otherwise the parent is told
    // last, when it can already read the new text.
    if (!CtlStoreDisplay(&m_text, &m_start, msg->text)) return;
    Changed(true);
    FrNotifyParent(frame, FR_NOTIFY_CONTROL, msg->key, 0);
}

void TextCtl::TextSetChanged(const uint32_t* words)
{
    // Nothing is invalidated here: the redraw and layout come from TextReady when the new decode
    // arrives.
    CtlRedecodeStored(frame, &m_text, &m_start, words);
}

bool TextCtl::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case CTL_TEXT_MSG_GET_TEXT:
    case CTL_TEXT_MSG_GET_DISPLAY:
        Copy(record->message == CTL_TEXT_MSG_GET_DISPLAY, static_cast<Array*>(out));
        return true;
    case CTL_TEXT_MSG_GET_COLOUR:
        ED_ASSERT_MSG(out != nullptr, "CtlTextProc: no out word");
        *static_cast<uint32_t*>(out) = m_colour;
        return true;
    case CTL_TEXT_MSG_TINT:
        Tint(reinterpret_cast<const uint32_t*>(arg));
        return true;
    case CTL_TEXT_MSG_COLOUR: {
        ED_ASSERT_MSG(arg != 0, "CtlTextProc: no colour");
        const uint32_t colour = *reinterpret_cast<const uint32_t*>(arg);
        // Setting the same colour again costs no rebuild.
        if (colour != m_colour) {
            m_colour = colour;
            Changed(false);
        }
        return true;
    }
    case CTL_TEXT_MSG_EFFECTS:
        if (static_cast<uint32_t>(arg) != m_effects) {
            m_effects = static_cast<uint32_t>(arg);
            Changed(true);
        }
        return true;
    case CTL_TEXT_MSG_SET_TEXT:
        ED_ASSERT_MSG(arg != 0, "CtlTextProc: no encoded text");
        SetEncoded(reinterpret_cast<const uint16_t*>(arg));
        return true;
    case CTL_TEXT_MSG_SET_DISPLAY: {
        ED_ASSERT_MSG(arg != 0, "CtlTextProc: no display text");
        const auto* const text = reinterpret_cast<const char16_t*>(arg);
        m_text.Shrink(0);
        m_text.Append(text, StrLenW(text) + 1);
        // Marks the text as ready, so an answer still due for an earlier encoded text is refused
        // and cannot replace it.
        m_start = 0;
        Changed(true);
        return true;
    }
    case FR_MSG_BUILD:
        Build(reinterpret_cast<const FrBuildRecord*>(arg));
        return false;
    case FR_MSG_MEASURE:
        Measure(reinterpret_cast<const FrMeasureMsg*>(arg));
        return false;
    case FR_MSG_FONT:
        // Only the look changes with the font, so the stored display text is kept and not
        // requested again.
        FrInvalidate(frame);
        FrRequestLayout(frame);
        return false;
    case FR_MSG_TEXT_READY:
        TextReady(reinterpret_cast<const FrTextReadyMsg*>(arg));
        return false;
    case FR_MSG_TEXT_SET:
        TextSetChanged(reinterpret_cast<const uint32_t*>(arg));
        return false;
    default:
        return false;
    }
}

} // namespace

uint32_t CtlTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<TextCtl>::Proc(record, arg, out);
}

void CtlStoreEncoded(Array* chars, const uint16_t* text)
{
    ED_ASSERT_MSG(chars != nullptr && text != nullptr, "CtlStoreEncoded: no array or text");
    ArrayShrinkCount(chars, 0);
    const uint32_t length = TextLength(text);
    // Runs up to and including length to take the terminator too: a text of 3 units stores 4
    // elements.
    for (uint32_t i = 0; i <= length; ++i) {
        const auto c = static_cast<char16_t>(text[i]);
        ArrayAdd(chars, sizeof(char16_t), &c);
    }
}

// Copies the units out because char16_t and uint16_t are distinct types, and stops after the first
// terminator so that a display text behind it is not sent. The array must begin with an encoded
// text; CtlRedecodeStored checks this before it calls.
void CtlRequestStored(HFrame frame, const Array* chars, uint32_t key)
{
    const auto* const stored = static_cast<const char16_t*>(chars->data);
    TArray<uint16_t> encoded(128);
    for (uint32_t i = 0; i < chars->count; ++i) {
        encoded.Add(static_cast<uint16_t>(stored[i]));
        if (stored[i] == 0) break;
    }
    FrRequestText(frame, encoded.Data(), key);
}

bool CtlStoreDisplay(Array* chars, int32_t* start, const char16_t* text)
{
    ED_ASSERT_MSG(chars != nullptr && start != nullptr && text != nullptr, "CtlStoreDisplay: no array or text");
    if (chars->count == 0 || *start == 0) return false;
    // Cuts back to the encoded text, so that the count is again the index where the display text
    // goes. With 3 units and a terminator, start is 4; "ab" then makes the count 7, and the next
    // answer cuts it back to 4.
    if (*start > 0) ArrayShrinkCount(chars, static_cast<uint32_t>(*start));
    *start = static_cast<int32_t>(chars->count);
    ArrayAppend(chars, sizeof(char16_t), text, StrLenW(text) + 1);
    return true;
}

void CtlRedecodeStored(HFrame frame, Array* chars, int32_t* start, const uint32_t* words)
{
    ED_ASSERT_MSG(chars != nullptr && start != nullptr, "CtlRedecodeStored: no array");
    if (chars->count == 0 || *start == 0) return;
    // At -1 there is no display text to drop, but the text is still requested again, since an
    // answer not yet received may be out of date.
    if (*start > 0) {
        ArrayShrinkCount(chars, static_cast<uint32_t>(*start));
        *start = -1;
    }
    CtlRequestStored(frame, chars, words != nullptr ? words[1] : 0);
}

void CtlTextGetText(HFrame frame, Array* out) { FrSendMsg(frame, CTL_TEXT_MSG_GET_TEXT, 0, out); }

void CtlTextGetDisplayText(HFrame frame, Array* out) { FrSendMsg(frame, CTL_TEXT_MSG_GET_DISPLAY, 0, out); }

// The text must not be null, as the message handler asserts it. The display text follows later, so
// reading it straight after this call may give an empty string.
void CtlTextSetText(HFrame frame, const uint16_t* text)
{
    FrSendMsg(frame, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
}

void CtlTextSetDisplayText(HFrame frame, const char16_t* text)
{
    FrSendMsg(frame, CTL_TEXT_MSG_SET_DISPLAY, reinterpret_cast<uintptr_t>(text), nullptr);
}
