// The text button (see CtlTextBtn.h).
//
// The caption array holds either a ready display text (label start 0) or an
// encoded text and its terminator followed, once it arrived, by the display
// text (label start > 0); label start -1: nothing to draw yet. The caption's
// text flags are the effect flags of its layout (256: underlined, as links
// are drawn).
// Main event context's thread only.
#include "Engine/Controls/CtlTextBtn.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrModel.h"

namespace {

// Turns frame messages into a clickable caption. CtlTextBtnProc hands each message to a TextButton
// instance, whose OnMessage sorts them. An encoded caption is stored and requested, and its
// display text comes back later through TextReady; a ready label skips that trip. Build, Measure
// and the text getters read the same array from the same start index, so the button stays empty
// until that index leaves -1. Mouse and keyboard share one pressed flag, which decides when the
// parent hears of a click. The free functions at the end wrap the control messages for callers.
constexpr uint32_t kTextLayerBit = 1u << FR_LAYER_TEXT;

// Enter, the keypad's Enter and the space bar.
bool IsClickKey(uint32_t code) { return code == 20 || code == 21 || code == 105; }

class TextButton : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override { CloseModels(); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    // The -1 test must come first: cast to unsigned, -1 would index far past the array. An empty
    // label counts as no label.
    bool HasLabel() const { return m_start != -1 && !m_caption.Empty() && m_caption[uint32_t(m_start)] != 0; }
    // Points into m_caption, so it is valid only while m_start is not -1 and until the array is
    // changed.
    const char16_t* Label() const { return m_caption.Data() + m_start; }
    bool ClickOnPress() const { return FrTestStyle(frame, CTL_TEXTBTN_CLICK_ON_PRESS) != 0; }
    // Runs the parent's handler, so callers set m_pressed before the call and touch no member
    // after it.
    void Click() { FrNotifyParent(frame, FR_NOTIFY_CONTROL, 0, 0); }
    void Redraw() { FrInvalidateLayers(frame, kTextLayerBit); }
    void Build(const FrBuildRecord* build);
    void CloseModels();
    void SetEncoded(const uint16_t* text, uint32_t key);
    void Measure(const FrMeasureMsg* msg);
    void TextReady(const FrTextReadyMsg* msg);
    bool Key(uint32_t message, const FrKeyRecord* key);

    // 1 from the press to the release. A captured mouse drag also sets and clears it as the cursor
    // crosses the edge.
    uint32_t m_pressed = 0;
    TArray<char16_t> m_caption{128};
    int32_t m_start = -1;
    // ARGB: 0xFF64BEEB is alpha 255, red 100, green 190, blue 235.
    uint32_t m_colour = 0xFF64BEEBu;
    uint32_t m_hover = 0xFF78D2FFu;
    uint32_t m_textFlags = 256;
    // Owned glyph model handles, filled by Build under CTL_TEXTBTN_KEEP_MODELS and otherwise
    // empty.
    TArray<HGrModel> m_models{64};
    // 0 means no override when the caption is built.
    uint32_t m_modelColour = 0;
};

void TextButton::OnAttach(const uintptr_t* param)
{
    FrRegisterMsg(frame, FR_MSG_TEXT_SET);
    FrSetCursor(frame, 1);
    // The parameter points to the creation value, so both the pointer and the value are tested.
    // Without a caption m_start stays -1 and the button measures as 0 by 0.
    if (param != nullptr && *param != 0) SetEncoded(reinterpret_cast<const uint16_t*>(*param), 0);
}

// The handles are closed before the array is emptied, as emptying it first would lose them.
void TextButton::CloseModels()
{
    for (HGrModel model : m_models) HandleClose(model);
    m_models.Shrink(0);
}

// Keeps the encoded text for later decoding and asks for its display text, which TextReady
// receives. m_start is reset before the request, so an answer given during the call would not be
// wiped.
void TextButton::SetEncoded(const uint16_t* text, uint32_t key)
{
    CtlStoreEncoded(&m_caption, text);
    m_start = -1;
    FrRequestText(frame, text, key);
}

void TextButton::Build(const FrBuildRecord* build)
{
    // A build of other layers leaves the drawn caption alone, so its models must survive it.
    if ((build->layers & kTextLayerBit) == 0) return;
    // Closed before the label test, so that a caption that has become empty leaves no old models
    // behind.
    CloseModels();
    if (!HasLabel()) return;
    const bool keep = FrTestStyle(frame, CTL_TEXTBTN_KEEP_MODELS) != 0;
    // The colour is picked at build time, which is why a hover or colour change needs no more than
    // a redraw of the text layer.
    const uint32_t colour = FrIsMouseOver(frame) != 0 ? m_hover : m_colour;
    FrAddText(frame, Label(), -1, build->client, FR_TEXT_VCENTRE, -1, m_textFlags, colour, nullptr,
              keep ? &m_models : nullptr, FR_LAYER_TEXT);
    // New models start in the caption's colour, so the override has to be applied again after each
    // build.
    if (m_modelColour != 0) {
        for (HGrModel model : m_models) GrModelSetColor(model, m_modelColour);
    }
}

void TextButton::Measure(const FrMeasureMsg* msg)
{
    if (!HasLabel()) {
        msg->size[0] = msg->size[1] = 0.0f;
        return;
    }
    const float available[4] = {0.0f, 0.0f, msg->width, msg->height};
    FrMeasureText(frame, Label(), -1, available, 0, -1, m_textFlags, nullptr, msg->size);
}

void TextButton::TextReady(const FrTextReadyMsg* msg)
{
    // A ready caption given meanwhile is not replaced by a late decode.
    if (!CtlStoreDisplay(&m_caption, &m_start, msg->text)) return;
    Redraw();
    // Measure answered 0 by 0 while the display text was missing, so the frame needs a new layout
    // now.
    FrRequestLayout(frame);
    // Sent last, because the parent may destroy the frame in its handler.
    FrNotifyParent(frame, FR_NOTIFY_CONTROL + 2, msg->key, 0);
}

// Takes the click keys and leaves other keys unhandled. By default Enter down sets m_pressed and
// Enter up clears it and clicks; with CTL_TEXTBTN_CLICK_ON_PRESS the click goes out on the way
// down and the release just clears the flag. A release without a press is swallowed.
bool TextButton::Key(uint32_t message, const FrKeyRecord* key)
{
    if (key == nullptr || !IsClickKey(key->code)) return false;
    if (message == FR_MSG_KEY_DOWN) {
        m_pressed = 1;
        if (ClickOnPress()) Click();
    } else if (m_pressed != 0) {
        m_pressed = 0;
        if (!ClickOnPress()) Click();
    }
    return true;
}

// True ends the message here; false leaves it to the base procedure as well.
bool TextButton::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case CTL_TEXTBTN_MSG_CLICK:
        // Ignored during a press, whose own click would otherwise come on top of this one.
        if (m_pressed == 0) Click();
        return true;
    case CTL_TEXTBTN_MSG_GET_COLOUR:
    case CTL_TEXTBTN_MSG_GET_HOVER:
        ED_ASSERT_MSG(out != nullptr, "CtlTextBtnProc: no out word");
        *static_cast<uint32_t*>(out) = record->message == CTL_TEXTBTN_MSG_GET_COLOUR ? m_colour : m_hover;
        return true;
    case CTL_TEXTBTN_MSG_GET_TEXT: {
        const auto* const buffer = reinterpret_cast<const CtlTextBtnBuffer*>(arg);
        ED_ASSERT_MSG(buffer != nullptr && buffer->buffer != nullptr && buffer->capacity > 0,
                      "CtlTextBtnProc: no buffer");
        const char16_t* text = m_start != -1 && !m_caption.Empty() ? Label() : u"";
        // One place is kept for the terminator: a 12-character caption and a capacity of 8 give 7
        // characters and a zero in buffer[7]. A capacity of 0 would wrap the subtraction, hence
        // the assertion.
        const uint32_t n = std::min(StrLenW(text), buffer->capacity - 1);
        std::copy(text, text + n, buffer->buffer);
        buffer->buffer[n] = 0;
        return true;
    }
    case CTL_TEXTBTN_MSG_GET_LENGTH:
        ED_ASSERT_MSG(out != nullptr, "CtlTextBtnProc: no out word");
        *static_cast<uint32_t*>(out) = m_start != -1 && !m_caption.Empty() ? StrLenW(Label()) : 0;
        return true;
    case CTL_TEXTBTN_MSG_COLOUR:
    case CTL_TEXTBTN_MSG_HOVER:
        ED_ASSERT_MSG(arg != 0, "CtlTextBtnProc: no colour");
        (record->message == CTL_TEXTBTN_MSG_COLOUR ? m_colour : m_hover) = *reinterpret_cast<const uint32_t*>(arg);
        Redraw();
        return true;
    case CTL_TEXTBTN_MSG_TEXT_FLAGS:
        ED_ASSERT_MSG(arg != 0, "CtlTextBtnProc: no text flags");
        m_textFlags = *reinterpret_cast<const uint32_t*>(arg);
        Redraw();
        // Unlike a colour, the flags also go into Measure, so the size may change.
        FrRequestLayout(frame);
        return true;
    case CTL_TEXTBTN_MSG_MODEL_COLOUR:
        ED_ASSERT_MSG(arg != 0, "CtlTextBtnProc: no model colour");
        m_modelColour = *reinterpret_cast<const uint32_t*>(arg);
        // Recolours the kept models in place, without a rebuild.
        for (HGrModel model : m_models) GrModelSetColor(model, m_modelColour);
        return true;
    case CTL_TEXTBTN_MSG_SET_TEXT:
        ED_ASSERT_MSG(arg != 0, "CtlTextBtnProc: no encoded text");
        SetEncoded(reinterpret_cast<const uint16_t*>(arg), 0);
        return true;
    case CTL_TEXTBTN_MSG_SET_LABEL: {
        const auto* const label = reinterpret_cast<const CtlTextBtnLabel*>(arg);
        ED_ASSERT_MSG(label != nullptr && label->text != nullptr, "CtlTextBtnProc: no label");
        // The count is tested before the character, so text[count] is not read and the text needs
        // no terminator if count covers it.
        uint32_t n = 0;
        while (n < label->count && label->text[n] != 0) ++n;
        // Drops a stored encoded text too; from here on the array holds the label alone, at start
        // 0.
        m_caption.Shrink(0);
        m_caption.Append(label->text, n);
        // Added even for n = 0, so an empty label is a lone terminator: HasLabel is false and the
        // length is 0.
        m_caption.Add(u'\0');
        m_start = 0;
        return true;
    }
    case FR_MSG_BUILD:
        Build(reinterpret_cast<const FrBuildRecord*>(arg));
        return false;
    case FR_MSG_KEY_DOWN:
    case FR_MSG_KEY_UP:
        return Key(record->message, reinterpret_cast<const FrKeyRecord*>(arg));
    case FR_MSG_FOCUS:
        Redraw();
        return false;
    case FR_MSG_MOUSE_DOWN: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse != nullptr && mouse->button == 0) {
            m_pressed = 1;
            if (ClickOnPress()) Click();
        }
        return false;
    }
    case FR_MSG_MOUSE_OVER:
        Redraw();
        FrNotifyParent(frame, FR_NOTIFY_CONTROL + 1, arg != 0 ? 1 : 0, 0);
        return false;
    case FR_MSG_MOUSE_MOVE: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // Dragging off the button disarms the press and dragging back arms it again, so a release
        // outside does not click.
        if (mouse != nullptr && (mouse->captured & 1u) != 0) m_pressed = mouse->over != 0 ? 1 : 0;
        return false;
    }
    case FR_MSG_MOUSE_UP: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse != nullptr && mouse->button == 0 && m_pressed != 0) {
            m_pressed = 0;
            // The position is tested again, as the release itself may lie outside without a move
            // reported before it.
            if (mouse->over != 0 && !ClickOnPress()) Click();
        }
        return false;
    }
    case FR_MSG_MEASURE:
        Measure(reinterpret_cast<const FrMeasureMsg*>(arg));
        return false;
    case FR_MSG_FONT:
        Redraw();
        FrRequestLayout(frame);
        return false;
    case FR_MSG_TEXT_READY:
        TextReady(reinterpret_cast<const FrTextReadyMsg*>(arg));
        return false;
    case FR_MSG_TEXT_SET:
        CtlRedecodeStored(frame, &m_caption, &m_start, reinterpret_cast<const uint32_t*>(arg));
        return false;
    default:
        return false;
    }
}

}  // namespace

uint32_t CtlTextBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<TextButton>::Proc(record, arg, out);
}

// The message carries one pointer, so buffer and capacity travel in a struct on the stack; the
// handler fills the buffer before the call returns.
void CtlTextBtnGetText(HFrame frame, char16_t* buffer, uint32_t capacity)
{
    CtlTextBtnBuffer b{buffer, capacity};
    FrSendMsg(frame, CTL_TEXTBTN_MSG_GET_TEXT, reinterpret_cast<uintptr_t>(&b), nullptr);
}

uint32_t CtlTextBtnGetLength(HFrame frame)
{
    // Stays 0 if the frame does not answer the message.
    uint32_t length = 0;
    FrSendMsg(frame, CTL_TEXTBTN_MSG_GET_LENGTH, 0, &length);
    return length;
}

void CtlTextBtnSetTextFlags(HFrame frame, uint32_t flags)
{
    FrSendMsg(frame, CTL_TEXTBTN_MSG_TEXT_FLAGS, reinterpret_cast<uintptr_t>(&flags), nullptr);
}

void CtlTextBtnSetText(HFrame frame, const uint16_t* text)
{
    FrSendMsg(frame, CTL_TEXTBTN_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
}

void CtlTextBtnSetLabel(HFrame frame, const char16_t* text, uint32_t count)
{
    CtlTextBtnLabel label{text, count};
    FrSendMsg(frame, CTL_TEXTBTN_MSG_SET_LABEL, reinterpret_cast<uintptr_t>(&label), nullptr);
}
