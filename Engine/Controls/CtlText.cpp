// The text control (see CtlText.h).
//
// The instance's text array holds the encoded text and its terminator, then,
// from the display start, the display text and its terminator. Display start
// -1: no display text yet; 0: the text is a ready display text (nothing was
// encoded); above 0: a decoded display text follows the encoded one.
// Main event context's thread only.
#include "Engine/Controls/CtlText.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Gr/GrModel.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

constexpr uint32_t kTextLayerBit = 1u << FR_LAYER_TEXT;

class TextCtl {
public:
    explicit TextCtl(HFrame frame) : m_frame(frame) {}
    virtual ~TextCtl() = default;
    TextCtl(const TextCtl&) = delete;
    TextCtl& operator=(const TextCtl&) = delete;

    // Adds the display text to layer 6.
    virtual void Build(const FrBuildRecord* build);
    virtual void Tint(const uint32_t*) { ED_ASSERT_MSG(false, "CtlTextProc: message 67 needs style 0x40000"); }

    uint32_t Message(const FrMsgRecord* record, uintptr_t arg, void* out);
    void SetEncoded(const uint16_t* text, uint32_t key);

protected:
    uint32_t LayoutFlags() const;
    const char16_t* Display() const { return m_text.Data() + m_start; }
    bool HasDisplay() const { return !m_text.Empty() && m_start != -1; }

    HFrame m_frame;
    TArray<char16_t> m_text{128};
    int32_t m_start = -1;
    uint32_t m_colour = 0;
    uint32_t m_effects = 0;

private:
    void Copy(bool display, Array* out) const;
    void Measure(const FrMeasureMsg* msg);
    void TextReady(const FrTextReadyMsg* msg);
    void TextSetChanged(const uint32_t* words);
    void Changed(bool relayout);
};

// The colourable variant keeps its glyph models and tints them.
class ColourableTextCtl : public TextCtl {
public:
    using TextCtl::TextCtl;
    ~ColourableTextCtl() override { CloseModels(); }

    void Build(const FrBuildRecord* build) override;
    void Tint(const uint32_t* colour) override;

private:
    void CloseModels();
    void ApplyTint();

    TArray<HGrModel> m_models{64};
    uint32_t m_tint = 0xFFFFFFFFu;
};

uint32_t TextCtl::LayoutFlags() const
{
    const uint32_t style = FrTestStyle(m_frame, 0xFFFFFFFFu);
    uint32_t flags = 0;
    if ((style & CTL_TEXT_CENTRE) != 0) flags |= FR_TEXT_CENTRE;
    if ((style & CTL_TEXT_RIGHT) != 0) flags |= FR_TEXT_RIGHT;
    if ((style & CTL_TEXT_BOTTOM) != 0) flags |= FR_TEXT_BOTTOM;
    if ((style & CTL_TEXT_VCENTRE) != 0) flags |= FR_TEXT_VCENTRE;
    if ((style & CTL_TEXT_ONE_LINE) != 0) flags |= FR_TEXT_ONE_LINE;
    return flags;
}

void TextCtl::Build(const FrBuildRecord* build)
{
    if (!HasDisplay() || (build->layers & kTextLayerBit) == 0) return;
    FrAddText(m_frame, Display(), -1, build->client, LayoutFlags(), -1, m_effects, m_colour, nullptr, nullptr,
              FR_LAYER_TEXT);
}

void ColourableTextCtl::CloseModels()
{
    for (HGrModel model : m_models) HandleClose(model);
    m_models.Shrink(0);
}

void ColourableTextCtl::ApplyTint()
{
    for (HGrModel model : m_models) GrModelSetColor(model, m_tint);
}

void ColourableTextCtl::Build(const FrBuildRecord* build)
{
    if ((build->layers & kTextLayerBit) == 0) return;
    CloseModels();
    if (!HasDisplay()) return;
    FrAddText(m_frame, Display(), -1, build->client, LayoutFlags(), -1, m_effects, m_colour, nullptr, &m_models,
              FR_LAYER_TEXT);
    ApplyTint();
}

void ColourableTextCtl::Tint(const uint32_t* colour)
{
    ED_ASSERT_MSG(colour != nullptr, "CtlTextProc: no tint");
    m_tint = *colour;
    ApplyTint();
}

void TextCtl::Changed(bool relayout)
{
    FrInvalidateLayers(m_frame, kTextLayerBit);
    if (relayout) FrRequestLayout(m_frame);
}

void TextCtl::SetEncoded(const uint16_t* text, uint32_t key)
{
    m_text.Shrink(0);
    const uint32_t length = TextLength(text);
    for (uint32_t i = 0; i <= length; ++i) m_text.Add(static_cast<char16_t>(text[i]));
    m_start = -1;
    FrRequestText(m_frame, text, key);
}

void TextCtl::Copy(bool display, Array* out) const
{
    ED_ASSERT_MSG(out != nullptr, "CtlTextProc: no array for the text");
    const char16_t* text = u"";
    if (!m_text.Empty()) {
        if (display && m_start != -1) text = Display();
        if (!display && m_start != 0) text = m_text.Data();
    }
    ArrayShrinkCount(out, 0);
    ArrayAppend(out, sizeof(char16_t), text, StrLenW(text) + 1);
}

void TextCtl::Measure(const FrMeasureMsg* msg)
{
    float* const size = msg->size;
    if (!HasDisplay()) {
        size[0] = 0.0f;
        size[1] = FrTestStyle(m_frame, CTL_TEXT_ONE_LINE) != 0 ? FrGetFontHeight(m_frame) : 0.0f;
        return;
    }
    const float available[4] = {0.0f, 0.0f, msg->width, msg->height};
    FrMeasureText(m_frame, Display(), -1, available, LayoutFlags(), -1, m_effects, nullptr, size);
}

void TextCtl::TextReady(const FrTextReadyMsg* msg)
{
    // A ready display text set meanwhile is not replaced by a late decode.
    if (m_text.Empty() || m_start == 0) return;
    if (m_start > 0) m_text.Shrink(static_cast<uint32_t>(m_start));
    m_start = static_cast<int32_t>(m_text.Count());
    m_text.Append(msg->text, StrLenW(msg->text) + 1);
    Changed(true);
    FrNotifyParent(m_frame, FR_NOTIFY_CONTROL, msg->key, 0);
}

void TextCtl::TextSetChanged(const uint32_t* words)
{
    if (m_text.Empty() || m_start == 0) return;
    if (m_start > 0) {
        m_text.Shrink(static_cast<uint32_t>(m_start));
        m_start = -1;
    }
    TArray<uint16_t> encoded(128);
    for (char16_t c : m_text) encoded.Add(static_cast<uint16_t>(c));
    FrRequestText(m_frame, encoded.Data(), words != nullptr ? words[1] : 0);
}

uint32_t TextCtl::Message(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case CTL_TEXT_MSG_GET_TEXT:
    case CTL_TEXT_MSG_GET_DISPLAY:
        Copy(record->message == CTL_TEXT_MSG_GET_DISPLAY, static_cast<Array*>(out));
        return 0;
    case CTL_TEXT_MSG_GET_COLOUR:
        ED_ASSERT_MSG(out != nullptr, "CtlTextProc: no out word");
        *static_cast<uint32_t*>(out) = m_colour;
        return 0;
    case CTL_TEXT_MSG_TINT:
        Tint(reinterpret_cast<const uint32_t*>(arg));
        return 0;
    case CTL_TEXT_MSG_COLOUR: {
        ED_ASSERT_MSG(arg != 0, "CtlTextProc: no colour");
        const uint32_t colour = *reinterpret_cast<const uint32_t*>(arg);
        if (colour != m_colour) {
            m_colour = colour;
            Changed(false);
        }
        return 0;
    }
    case CTL_TEXT_MSG_EFFECTS:
        if (static_cast<uint32_t>(arg) != m_effects) {
            m_effects = static_cast<uint32_t>(arg);
            Changed(true);
        }
        return 0;
    case CTL_TEXT_MSG_SET_TEXT:
        ED_ASSERT_MSG(arg != 0, "CtlTextProc: no encoded text");
        SetEncoded(reinterpret_cast<const uint16_t*>(arg), 0);
        return 0;
    case CTL_TEXT_MSG_SET_DISPLAY: {
        ED_ASSERT_MSG(arg != 0, "CtlTextProc: no display text");
        const auto* const text = reinterpret_cast<const char16_t*>(arg);
        m_text.Shrink(0);
        m_text.Append(text, StrLenW(text) + 1);
        m_start = 0;
        Changed(true);
        return 0;
    }
    case FR_MSG_BUILD:
        Build(reinterpret_cast<const FrBuildRecord*>(arg));
        break;
    case FR_MSG_MEASURE:
        Measure(reinterpret_cast<const FrMeasureMsg*>(arg));
        break;
    case FR_MSG_FONT:
        FrInvalidate(m_frame);
        FrRequestLayout(m_frame);
        break;
    case FR_MSG_TEXT_READY:
        TextReady(reinterpret_cast<const FrTextReadyMsg*>(arg));
        break;
    case FR_MSG_TEXT_SET:
        TextSetChanged(reinterpret_cast<const uint32_t*>(arg));
        break;
    default:
        break;
    }
    if (FrIsValid(record->frame) == 0) return 0;
    return FrCallBaseProc(record, arg, out);
}

TextCtl* InstanceOf(const FrMsgRecord* record)
{
    return record->param != nullptr ? reinterpret_cast<TextCtl*>(*record->param) : nullptr;
}

} // namespace

uint32_t CtlTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlDefProc;
        return 0;
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case FR_MSG_ATTACH: {
        ED_ASSERT_MSG(record->param != nullptr && *record->param == 0, "CtlTextProc: attached twice");
        TextCtl* const text = (record->style & CTL_TEXT_COLOURABLE) != 0 ? new ColourableTextCtl(record->frame)
                                                                           : new TextCtl(record->frame);
        *record->param = reinterpret_cast<uintptr_t>(text);
        const HFrame frame = record->frame;
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        FrRegisterMsg(frame, FR_MSG_TEXT_SET);
        const uintptr_t param = arg != 0 ? *reinterpret_cast<const uintptr_t*>(arg) : 0;
        if (param != 0) text->SetEncoded(reinterpret_cast<const uint16_t*>(param), 0);
        if (FrIsValid(frame) == 0) return 0;
        return FrCallBaseProc(record, arg, out);
    }
    case FR_MSG_DETACH: {
        TextCtl* const text = InstanceOf(record);
        const HFrame frame = record->frame;
        if (text != nullptr) {
            *record->param = 0;
            delete text;
        }
        if (FrIsValid(frame) == 0) return 0;
        return FrCallBaseProc(record, arg, out);
    }
    default:
        break;
    }
    TextCtl* const text = InstanceOf(record);
    if (text == nullptr) return FrCallBaseProc(record, arg, out);
    return text->Message(record, arg, out);
}

void CtlTextGetText(HFrame frame, Array* out) { FrSendMsg(frame, CTL_TEXT_MSG_GET_TEXT, 0, out); }

void CtlTextGetDisplayText(HFrame frame, Array* out) { FrSendMsg(frame, CTL_TEXT_MSG_GET_DISPLAY, 0, out); }

void CtlTextSetText(HFrame frame, const uint16_t* text)
{
    FrSendMsg(frame, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
}

void CtlTextSetDisplayText(HFrame frame, const char16_t* text)
{
    FrSendMsg(frame, CTL_TEXT_MSG_SET_DISPLAY, reinterpret_cast<uintptr_t>(text), nullptr);
}
