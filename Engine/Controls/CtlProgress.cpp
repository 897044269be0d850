// The progress bar (see CtlProgress.h).
//
// Invariants:
// - The label array holds the formatted number label (styles 0x800 and
//   0x1000, formatted at each build) or the caption's display text; a label
//   of fewer than 2 entries (an empty string) is not drawn.
// - While a run goes (speed non-zero) the frame is registered for broadcast
//   55; the registration is dropped when the run ends.
// - No value is divided by a maximum of 0: the fill is then empty and the
//   percentage 0, and percentages are computed in 64 bits.
// The instance lives in the frame's procedure slot (CtlInstance).
// Main event context's thread only.
#include "Engine/Controls/CtlProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

// Keeps an integer value, a maximum and an optional label, and turns messages into redraws and
// timed runs. A change of value or maximum sends a redraw message to the control's own frame,
// which marks layers for rebuilding. The next build packs the state into a CtlProgressDraw and
// sends it to the same frame, where Draw emits the fill and the label. While a speed is set, time
// broadcasts drive Step, which moves the value until it reaches an end. A caption is stored
// encoded; its display text is requested and arrives by a message of its own.
constexpr uint32_t kBarParts = 0x3;
constexpr uint32_t kLabelPart = 0x4;
constexpr uint32_t kLabelLayout = FR_TEXT_CENTRE | FR_TEXT_VCENTRE | FR_TEXT_ONE_LINE;
constexpr uint32_t kLabelEffects = 0x10;

class Progress : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    bool Numbers() const { return FrTestStyle(frame, CTL_PROGRESS_PERCENT | CTL_PROGRESS_COUNT) != 0; }
    void Redraw(uint32_t parts) { FrSendMsg(frame, CTL_PROGRESS_MSG_REDRAW, parts, nullptr); }
    // A number label is made from the value, so the text layer must be rebuilt together with the
    // bar. A caption does not depend on the value and its layer is left alone.
    void ValueChanged() { Redraw(Numbers() ? kBarParts | kLabelPart : kBarParts); }
    void SetValue(uint32_t value);
    void SetCaption(const uint16_t* text);
    void FormatLabel();
    void Build(const FrBuildRecord* build);
    void Draw(const CtlProgressDraw* draw);
    void Step(float elapsed);
    void StopRun();

    // Stored as given, so it can exceed m_maximum. Draw then shows a full bar, a percentage label
    // passes 100 (150 of 100 reads "150%"), and a run ends at its next step.
    uint32_t m_value = 0;
    uint32_t m_maximum = 100;
    float m_speed = 0.0f;
    // Seconds of the current run that have not yet been turned into whole units.
    float m_carry = 0.0f;
    // The encoded caption with its terminator, kept so that its text can be requested again. Empty
    // means no caption.
    TArray<char16_t> m_caption{128};
    TArray<char16_t> m_label{128};
};

void Progress::OnAttach(const uintptr_t*)
{
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    FrRegisterMsg(frame, FR_MSG_TEXT_SET);
}

void Progress::SetValue(uint32_t value)
{
    if (value == m_value) return;
    m_value = value;
    ValueChanged();
}

void Progress::SetCaption(const uint16_t* text)
{
    ED_ASSERT_MSG(!Numbers(), "CtlProgressProc: a caption with a number label");
    if (text == nullptr) {
        if (m_caption.Empty()) return;
        // Emptying m_caption also makes FR_MSG_TEXT_READY drop a text that arrives later, which
        // would otherwise bring the cleared label back.
        m_caption.Shrink(0);
        m_label.Shrink(0);
        Redraw(kLabelPart);
        return;
    }
    const uint32_t length = TextLength(text);
    // The stored count includes the terminator, hence length + 1. An equal caption returns without
    // a new text request.
    if (m_caption.Count() == length + 1) {
        bool same = true;
        for (uint32_t i = 0; i < length && same; ++i) same = m_caption[i] == static_cast<char16_t>(text[i]);
        if (same) return;
    }
    // Stored before the request, because FR_MSG_TEXT_READY ignores a text while m_caption is
    // empty. The old label stays until the new text arrives.
    CtlStoreEncoded(&m_caption, text);
    FrRequestText(frame, text, 0);
}

void Progress::FormatLabel()
{
    char buffer[64];
    if (FrTestStyle(frame, CTL_PROGRESS_PERCENT) != 0) {
        // The product needs 64 bits: 50000000 * 100 is 5000000000, more than a uint32_t holds. The
        // division rounds down, so 2 of 3 gives 66. With both number styles set, the percentage
        // wins.
        const uint64_t percent = m_maximum != 0 ? uint64_t{m_value} * 100u / m_maximum : 0;
        std::snprintf(buffer, sizeof(buffer), "%llu%%", static_cast<unsigned long long>(percent));
    } else {
        std::snprintf(buffer, sizeof(buffer), "%u / %u", m_value, m_maximum);
    }
    m_label.Shrink(0);
    for (const char* c = buffer; *c != 0; ++c) m_label.Add(static_cast<char16_t>(*c));
    m_label.Add(0);
}

void Progress::Build(const FrBuildRecord* build)
{
    if (Numbers()) FormatLabel();
    // The record is a local and its label points into m_label, which the next build may reformat,
    // so a procedure that handles the message must not keep either.
    CtlProgressDraw draw = {build->layers,
                            {build->client[0], build->client[1], build->client[2], build->client[3]},
                            build->width,
                            build->height,
                            m_value,
                            m_maximum,
                            m_label.Count() >= 2 ? m_label.Data() : nullptr};
    FrSendMsg(frame, CTL_PROGRESS_MSG_DRAW, reinterpret_cast<uintptr_t>(&draw), nullptr);
}

void Progress::Draw(const CtlProgressDraw* draw)
{
    ED_ASSERT_MSG(draw != nullptr, "CtlProgressProc: no draw record");
    const float* const r = draw->rect;
    // A square bar counts as horizontal.
    const bool vertical = r[3] - r[1] > r[2] - r[0];
    if ((draw->layers & (1u << FR_LAYER_IMAGE)) != 0) {
        const float fraction =
            draw->maximum != 0 ? std::min(1.0f, static_cast<float>(draw->value) / static_cast<float>(draw->maximum))
                               : 0.0f;
        // A vertical bar fills upwards: its rectangle is turned a quarter
        // clockwise, filled along x and the model turned back.
        float fill[4] = {r[0], r[1], r[2], r[3]};
        // Example: {0, 0, 10, 100} becomes {0, -10, 100, 0}. At half full the right edge is cut to
        // 50, and turning {0, -10, 50, 0} back gives {0, 0, 10, 50}, the lower half.
        if (vertical) {
            fill[0] = r[1];
            fill[1] = -r[2];
            fill[2] = r[3];
            fill[3] = -r[0];
        }
        fill[2] = fill[0] + (fill[2] - fill[0]) * fraction;
        HGrModel model = nullptr;
        FrDrawElement(frame, 1, 0, fill, FR_LAYER_IMAGE, &model);
        if (model != nullptr) {
            if (vertical) {
                // The inverse of the turn above, taking (x, y) to (-y, x) and leaving z unchanged.
                GrMatrix turn = {};
                turn.m[0][1] = -1.0f;
                turn.m[1][0] = 1.0f;
                turn.m[2][2] = 1.0f;
                GrTransLoad(GR_STACK_MODEL, &turn);
                GrModelSetTransform(model, 0);
            }
            HandleClose(model);
        }
    }
    // A vertical bar gets no label, nor does one lower than 0.85 of the font height: a font height
    // of 20 needs a bar at least 17 high. The laid-out runs come back to this frame as
    // CTL_PROGRESS_MSG_LABEL_RUN.
    if ((draw->layers & (1u << FR_LAYER_TEXT)) != 0 && !vertical && draw->label != nullptr &&
        0.85f * FrGetFontHeight(frame) <= r[3] - r[1]) {
        FrSendTextMsg(frame, CTL_PROGRESS_MSG_LABEL_RUN, draw->label, -1, r, kLabelLayout, kLabelEffects, 0, nullptr,
                      nullptr);
    }
}

// The speed is cleared and the broadcast dropped before the parent hears of the end, so the parent
// can set a new speed from the notification without having it cancelled here. Nothing may follow
// the notification that touches this object, since the parent may destroy the frame.
void Progress::StopRun()
{
    m_speed = 0.0f;
    FrUnregisterMsg(frame, FR_MSG_TIME);
    FrNotifyParent(frame, FR_NOTIFY_CONTROL, 0, 0);
}

void Progress::Step(float elapsed)
{
    if (m_speed == 0.0f) return;
    if (m_value > m_maximum) {
        StopRun();
        return;
    }
    const float rate = std::fabs(m_speed);
    m_carry += elapsed;
    const float whole = std::floor(m_carry * rate);
    // Written as a negation so that a NaN returns here too, before it reaches the conversion to an
    // integer.
    if (!(whole >= 1.0f)) return;
    // Only the time used up is taken off. At 50 units per second, 0.05 s gives 2.5, so the value
    // moves by 2, 0.04 s is spent and 0.01 s is carried over.
    m_carry -= whole / rate;
    const uint32_t room = m_speed > 0.0f ? m_maximum - m_value : m_value;
    // Compared as floats first, so the conversion only happens for a number below the room left
    // and the value cannot pass either end.
    const uint32_t n = whole >= static_cast<float>(room) ? room : static_cast<uint32_t>(whole);
    m_value = m_speed > 0.0f ? m_value + n : m_value - n;
    ValueChanged();
    // The redraw message can run other procedures; if the frame is gone, so is this object.
    if (FrIsValid(frame) == 0) return;
    if (m_value == 0 || m_value == m_maximum) StopRun();
}

bool Progress::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case CTL_PROGRESS_MSG_GET_VALUE:
    case CTL_PROGRESS_MSG_GET_MAX:
        ED_ASSERT_MSG(out != nullptr, "CtlProgressProc: no out word");
        *static_cast<uint32_t*>(out) = record->message == CTL_PROGRESS_MSG_GET_VALUE ? m_value : m_maximum;
        return true;
    case CTL_PROGRESS_MSG_SET_VALUE:
        SetValue(static_cast<uint32_t>(arg));
        return true;
    case CTL_PROGRESS_MSG_SET_SPEED: {
        ED_ASSERT_MSG(arg != 0, "CtlProgressProc: no speed");
        const float speed = *reinterpret_cast<const float*>(arg);
        // Sending the same speed again keeps the carried time. Setting 0 ends a run without
        // notifying the parent, unlike StopRun.
        if (speed != m_speed) {
            m_speed = speed;
            m_carry = 0.0f;
            if (speed != 0.0f)
                FrRegisterMsg(frame, FR_MSG_TIME);
            else
                FrUnregisterMsg(frame, FR_MSG_TIME);
        }
        return true;
    }
    case CTL_PROGRESS_MSG_SET_MAX:
        if (static_cast<uint32_t>(arg) != m_maximum) {
            m_maximum = static_cast<uint32_t>(arg);
            ValueChanged();
        }
        return true;
    case CTL_PROGRESS_MSG_SET_PERCENT:
        // Rounds down in 64 bits: 33 percent of 10 sets 3. The result is a plain value and does
        // not follow later changes of the maximum.
        SetValue(static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(arg)} * m_maximum / 100u));
        return true;
    case CTL_PROGRESS_MSG_SET_CAPTION:
        SetCaption(reinterpret_cast<const uint16_t*>(arg));
        return true;
    case CTL_PROGRESS_MSG_LABEL_RUN:
        ED_ASSERT_MSG(arg != 0, "CtlProgressProc: no label run");
        FrAddTextRecord(frame, reinterpret_cast<const FrTextRecord*>(arg));
        return true;
    case CTL_PROGRESS_MSG_DRAW:
        Draw(reinterpret_cast<const CtlProgressDraw*>(arg));
        return true;
    case CTL_PROGRESS_MSG_REDRAW: {
        uint32_t layers = 0;
        if ((arg & kBarParts) != 0) layers |= 1u << FR_LAYER_IMAGE;
        if ((arg & kLabelPart) != 0) layers |= 1u << FR_LAYER_TEXT;
        if (layers != 0) FrInvalidateLayers(frame, layers);
        return true;
    }
    case FR_MSG_BUILD:
        Build(reinterpret_cast<const FrBuildRecord*>(arg));
        return true;
    case FR_MSG_MEASURE: {
        const auto* const msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        msg->size[0] = msg->width;
        msg->size[1] = 1.5f * FrGetFontHeight(frame);
        return true;
    }
    case FR_MSG_FONT:
        Redraw(Numbers() ? kBarParts | kLabelPart : kBarParts);
        Redraw(kLabelPart);
        // The measured height is 1.5 times the font height, so a new font needs a new layout as
        // well as a redraw.
        FrRequestLayout(frame);
        return true;
    case FR_MSG_TEXT_READY: {
        const auto* const ready = reinterpret_cast<const FrTextReadyMsg*>(arg);
        if (m_caption.Empty()) return true;
        m_label.Shrink(0);
        m_label.Append(ready->text, StrLenW(ready->text) + 1);
        Redraw(kLabelPart);
        return true;
    }
    case FR_MSG_TIME:
        Step(arg != 0 ? reinterpret_cast<const float*>(arg)[0] : 0.0f);
        return true;
    case FR_MSG_TEXT_SET:
        // The display text is asked for again from the stored encoded caption; the answer replaces
        // m_label.
        if (!m_caption.Empty()) CtlRequestStored(frame, &m_caption, 0);
        return true;
    default:
        return false;
    }
}

} // namespace

uint32_t CtlProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Progress>::Proc(record, arg, out);
}
