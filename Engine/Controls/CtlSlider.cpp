// The slider (see CtlSlider.h).
//
// Invariants:
// - position is in [0, 1]; the thumb model (when built) is translated to the
//   value's place, so the thumb snaps to whole values while the position
//   stays fractional.
// - Nothing divides by the range or the travel when they are not positive:
//   an empty range (from game data) keeps the value at the minimum and
//   ignores keys, track presses, drags and the repeat timer.
// The instance lives in the frame's procedure slot (CtlInstance).
// Main event context's thread only.
#include "Engine/Controls/CtlSlider.h"

#include <algorithm>
#include <cmath>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Turns mouse, key and timer messages into one fraction, m_position, and derives both the value
// and the thumb's place from it. OnMessage hands the input to the handlers, and their moves, like
// the set-value message, go through SetPosition, which clamps, moves the thumb and tells the
// parent if asked. Build fills m_thumb and m_travel, which the mouse handlers need to turn a
// pointer place into a fraction. Press chooses between a drag and stepping towards m_target; Move,
// the timer and Release carry on with that choice.
constexpr uint32_t kTrackLayerBit = 1u << FR_LAYER_IMAGE;
constexpr uint32_t kThumbLayer = 5;
constexpr uint32_t kThumbLayerBit = 1u << kThumbLayer;
constexpr float kFirstRepeat = 0.25f;

class Slider : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    bool Vertical() const { return FrTestStyle(frame, CTL_SLIDER_VERTICAL) != 0; }
    // Widened to 64 bits before the subtraction, since the full int32_t span, 4294967295, does not
    // fit in 32.
    int64_t Range() const { return int64_t{m_maximum} - m_minimum; }
    bool Empty() const { return Range() <= 0; }
    int32_t ValueOf(float f) const;
    int32_t Value() const { return ValueOf(m_position); }
    float Travel() const { return Vertical() ? m_travel[1] : m_travel[0]; }
    float ThumbLength() const { return Vertical() ? m_thumb[1] : m_thumb[0]; }
    float Along(const FrMouseRecord* mouse) const { return Vertical() ? mouse->y : mouse->x; }
    float FractionAt(float c) const;
    void Metrics(float* metrics);
    void Measure(const FrMeasureMsg* msg);
    void Build(const FrBuildRecord* build);
    void PlaceThumb();
    void SetPosition(float f, bool notify);
    bool StepTowardsTarget();
    void Press(const FrMouseRecord* mouse);
    void Move(const FrMouseRecord* mouse);
    void Release(const FrMouseRecord* mouse);
    void Key(const FrKeyRecord* key);

    bool m_dragging = false;
    float m_dragOffset = 0.0f;
    int32_t m_minimum = 0;
    int32_t m_maximum = 0;
    // The only record of the choice: Value() rounds it to a whole step on each call.
    float m_position = 0.0f;
    float m_target = 0.0f;
    float m_thumb[2] = {0.0f, 0.0f};    // width, height
    float m_travel[2] = {0.0f, 0.0f};   // client size minus the thumb
    HGrModel m_model = nullptr;
};

void Slider::OnAttach(const uintptr_t* param)
{
    // The parameter is a word that holds the address of the two bounds. Without it the range stays
    // {0, 0}, which counts as empty.
    if (param != nullptr && *param != 0) {
        const auto* const range = reinterpret_cast<const int32_t*>(*param);
        m_minimum = range[0];
        m_maximum = range[1];
    }
}

void Slider::OnDetach()
{
    if (m_model != nullptr) HandleClose(m_model);
    m_model = nullptr;
}

// Rounds to the nearest whole step above the minimum: with the range {0, 4}, 0.6 gives 2.4 and so
// 2.
int32_t Slider::ValueOf(float f) const
{
    if (Empty()) return m_minimum;
    return static_cast<int32_t>(std::llround(static_cast<double>(Range()) * f) + m_minimum);
}

// Takes c as the wanted centre of the thumb, hence the half length taken off: with a travel of 92
// and a thumb of 8, c = 50 gives 46 / 92 = 0.5. Places beyond either end give 0 or 1.
float Slider::FractionAt(float c) const
{
    const float travel = Travel();
    if (!(travel > 0.0f)) return 0.0f;
    const float f = (c - ThumbLength() / 2.0f) / travel;
    return f > 0.0f ? std::min(f, 1.0f) : 0.0f;
}

// Asks its own frame by message, so a procedure above may answer with other sizes; the zeros stand
// if nothing writes them.
void Slider::Metrics(float* metrics)
{
    metrics[0] = metrics[1] = metrics[2] = 0.0f;
    FrSendMsg(frame, CTL_SLIDER_MSG_METRICS, 0, metrics);
}

void Slider::Measure(const FrMeasureMsg* msg)
{
    float metrics[3];
    Metrics(metrics);
    const float t = std::max(metrics[0], Vertical() ? metrics[2] : metrics[1]);
    // Half the cross size for each step: a horizontal bar with the default metrics and the range
    // {0, 10} asks for 16 * 10 * 0.5 = 80. An empty range asks for no length.
    const float length = t * static_cast<float>(std::max<int64_t>(Range(), 0)) * 0.5f;
    msg->size[0] = Vertical() ? t : length;
    msg->size[1] = Vertical() ? length : t;
}

// Moves the built model without a rebuild. With no model yet it only invalidates the thumb layer,
// and the next build places the thumb.
void Slider::PlaceThumb()
{
    if (m_model == nullptr) {
        FrInvalidateLayers(frame, kThumbLayerBit);
        return;
    }
    const float offset =
        Empty() ? 0.0f : static_cast<float>(Value() - m_minimum) * Travel() / static_cast<float>(Range());
    GrTransIdentity(GR_STACK_MODEL);
    const Vec3 move = Vertical() ? Vec3{0.0f, offset, 0.0f} : Vec3{offset, 0.0f, 0.0f};
    GrTransTranslate(GR_STACK_MODEL, move);
    GrModelSetTransform(m_model, 0);
}

void Slider::Build(const FrBuildRecord* build)
{
    float metrics[3];
    Metrics(metrics);
    // The metrics message may run other procedures, so the frame is checked again before anything
    // is drawn in it.
    if (FrIsValid(frame) == 0) return;
    const float W = build->width;
    const float H = build->height;
    // Updated on every build, whichever layers are asked for, because hit tests and drags read
    // these sizes too.
    m_thumb[0] = metrics[2];
    m_thumb[1] = metrics[1];
    m_travel[0] = W - m_thumb[0];
    m_travel[1] = H - m_thumb[1];
    if ((build->layers & kThumbLayerBit) != 0) {
        if (m_model != nullptr) HandleClose(m_model);
        m_model = nullptr;
        float thumb[4];
        if (Vertical()) {
            thumb[0] = W / 2.0f - m_thumb[0] / 2.0f;
            thumb[1] = 0.0f;
            thumb[2] = W / 2.0f + m_thumb[0] / 2.0f;
            thumb[3] = m_thumb[1];
        } else {
            thumb[0] = 0.0f;
            thumb[1] = H / 2.0f - m_thumb[1] / 2.0f;
            thumb[2] = m_thumb[0];
            thumb[3] = H / 2.0f + m_thumb[1] / 2.0f;
        }
        FrDrawElement(frame, 2, 0, thumb, kThumbLayer, &m_model);
        if (FrIsValid(frame) == 0) return;
        // The element is drawn at the start of the travel and then translated. Without the check,
        // PlaceThumb would invalidate the very layer being built.
        if (m_model != nullptr) PlaceThumb();
    }
    if ((build->layers & kTrackLayerBit) != 0) {
        const float t = metrics[0];
        const float track[4] = {Vertical() ? W / 2.0f - t / 2.0f : 0.0f, Vertical() ? 0.0f : H / 2.0f - t / 2.0f,
                                Vertical() ? W / 2.0f + t / 2.0f : W, Vertical() ? H : H / 2.0f + t / 2.0f};
        FrDrawElement(frame, 1, 0, track, FR_LAYER_IMAGE, nullptr);
    }
}

// Notifies only when the rounded value changes: in {0, 4}, going from 0.30 to 0.35 moves the
// fraction but stays at 1. The old value must be read before m_position is overwritten, and the
// parent is told last, when the new state is complete.
void Slider::SetPosition(float f, bool notify)
{
    f = std::clamp(f, 0.0f, 1.0f);
    if (f == m_position) return;
    const int32_t old = Value();
    m_position = f;
    PlaceThumb();
    const int32_t now = Value();
    if (notify && now != old) FrNotifyParent(frame, CTL_SLIDER_CHANGED, static_cast<uint32_t>(now), 0);
}

// Moves one whole step, but only if that ends nearer the target, so it cannot swing to and fro
// around it. In {0, 4} with target 0.6, 0.25 goes to 0.5, then 0.75 would be farther and it
// returns false. The range must not be empty, as it divides by it.
bool Slider::StepTowardsTarget()
{
    const float step = 1.0f / static_cast<float>(Range());
    const float candidate = m_target > m_position ? m_position + step : m_position - step;
    if (std::fabs(candidate - m_target) >= std::fabs(m_position - m_target)) return false;
    SetPosition(candidate, true);
    return true;
}

void Slider::Press(const FrMouseRecord* mouse)
{
    if (mouse->button != 0) return;
    // Sent before the range is checked, so the parent hears of a press on an empty slider too.
    FrNotifyParent(frame, CTL_SLIDER_PRESSED, 0, 0);
    if (FrIsValid(frame) == 0 || Empty()) return;
    const float c = Along(mouse);
    const float start =
        static_cast<float>(Value() - m_minimum) * Travel() / static_cast<float>(Range());
    if (c >= start && c <= start + ThumbLength()) {
        // Keeps the grabbed point under the pointer: a thumb from 46 to 54 pressed at 52 gives an
        // offset of 2, and every later place has it taken off, so the thumb does not jump.
        m_dragOffset = c - (start + ThumbLength() / 2.0f);
        m_dragging = true;
        SetPosition(FractionAt(c - m_dragOffset), true);
        return;
    }
    m_target = FractionAt(c);
    // The first step is taken at once; the timer is set only if it moved and the parent's handler
    // left the frame valid.
    if (StepTowardsTarget() && FrIsValid(frame) != 0) FrSetTimer(frame, 0, kFirstRepeat);
}

void Slider::Move(const FrMouseRecord* mouse)
{
    if (Empty()) return;
    if (m_dragging)
        SetPosition(FractionAt(Along(mouse) - m_dragOffset), true);
    else if ((mouse->captured & 1) != 0)
        m_target = FractionAt(Along(mouse));
}

// A drag ends exactly on a whole step, 0.6 in {0, 4} becoming 0.5. That move is not notified as a
// change, because the release notification carries the final value.
void Slider::Release(const FrMouseRecord* mouse)
{
    if (mouse->button != 0) return;
    if (m_dragging) {
        m_dragging = false;
        if (!Empty()) {
            const int32_t value = ValueOf(FractionAt(Along(mouse) - m_dragOffset));
            SetPosition(static_cast<float>(value - m_minimum) / static_cast<float>(Range()), false);
        }
    } else {
        FrKillTimer(frame, 0);
    }
    FrNotifyParent(frame, CTL_SLIDER_RELEASED, static_cast<uint32_t>(Value()), 0);
}

void Slider::Key(const FrKeyRecord* key)
{
    if (Empty()) return;
    // One whole step, so each key press changes the value by one until SetPosition clamps it at an
    // end.
    const float step = 1.0f / static_cast<float>(Range());
    if (key->code == 28 || key->code == OS_KEY_RIGHT)
        SetPosition(m_position + step, true);
    else if (key->code == OS_KEY_LEFT || key->code == OS_KEY_UP)
        SetPosition(m_position - step, true);
}

bool Slider::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case CTL_SLIDER_MSG_SET_RANGE: {
        ED_ASSERT_MSG(arg != 0, "CtlSliderProc: no range");
        const auto* const range = reinterpret_cast<const int32_t*>(arg);
        m_minimum = range[0];
        m_maximum = range[1];
        // Otherwise the fraction is kept, so the value follows the new range unannounced: 0.5 is 5
        // in {0, 10} and 10 in {0, 20}.
        if (Empty()) m_position = 0.0f;
        FrInvalidateLayers(frame, kThumbLayerBit);
        FrRequestLayout(frame);
        return true;
    }
    case CTL_SLIDER_MSG_SET_VALUE: {
        const auto value = static_cast<int32_t>(arg);
        ED_ASSERT_MSG(value >= m_minimum && value <= m_maximum, "CtlSliderProc: value outside the range");
        SetPosition(Empty() ? 0.0f : static_cast<float>(value - m_minimum) / static_cast<float>(Range()), false);
        return true;
    }
    case CTL_SLIDER_MSG_GET_VALUE:
        ED_ASSERT_MSG(out != nullptr, "CtlSliderProc: no out word");
        *static_cast<int32_t*>(out) = Value();
        return true;
    case CTL_SLIDER_MSG_METRICS: {
        auto* const metrics = static_cast<float*>(out);
        ED_ASSERT_MSG(metrics != nullptr, "CtlSliderProc: no metrics out");
        metrics[0] = 4.0f;
        metrics[1] = 16.0f;
        metrics[2] = 8.0f;
        return true;
    }
    case FR_MSG_ELEMENT: {
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        if (element->kind != 1 && element->kind != 2) return false;
        // A disabled thumb gets the same colour as the track.
        const uint32_t colour = element->kind == 2 && FrIsEnabledTree(frame) != 0 ? 0xFF808080u : 0xFFC8C8C8u;
        CtlAddSolid(frame, element->rect, colour, element->layer, element->model);
        return true;
    }
    case FR_MSG_BUILD:
        Build(reinterpret_cast<const FrBuildRecord*>(arg));
        return false;
    case FR_MSG_KEY_DOWN:
        Key(reinterpret_cast<const FrKeyRecord*>(arg));
        return false;
    case FR_MSG_MOUSE_DOWN:
        Press(reinterpret_cast<const FrMouseRecord*>(arg));
        return false;
    case FR_MSG_MOUSE_MOVE:
        Move(reinterpret_cast<const FrMouseRecord*>(arg));
        return false;
    case FR_MSG_MOUSE_UP:
        Release(reinterpret_cast<const FrMouseRecord*>(arg));
        return false;
    case FR_MSG_MEASURE:
        Measure(reinterpret_cast<const FrMeasureMsg*>(arg));
        return false;
    case FR_MSG_FONT:
        FrRequestLayout(frame);
        return false;
    case FR_MSG_TIMER:
        if (reinterpret_cast<const FrTimerMsg*>(arg)->id == 0 && !Empty() && StepTowardsTarget() &&
            FrIsValid(frame) != 0)
            FrSetTimer(frame, 0, 1.0f / static_cast<float>(Range()));
        return false;
    default:
        return false;
    }
}

} // namespace

uint32_t CtlSliderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Slider>::Proc(record, arg, out);
}
