// The scroll bar (see CtlScroll.h).
//
// Geometry along the bar's axis (L its length, T its thickness, A the arrow
// length, never more than L / 2): F is the inner edge of the arrow at the
// maximum end, O that of the arrow at the value-0 end; the track lies
// between them (length Lt). The thumb is S long (P / N of the track, at
// least min(Lt / 2, 32), the whole track when the page holds the range),
// and k units of length stand for one value unit. The thumb's start s is
// its edge toward the value-0 end, its end e the other. The vertical class
// CScrollBar has value 0 at the top; CScrollBarHorz overrides the
// orientation operations and has value 0 at the left.
//
// Invariants:
// - Every value the bar reports (notification 10) and every value stored by
//   messages 71-73 is clamped to [min, max - page + 1] (min when the page
//   holds the range); the page is at least 1 once set.
// - While an animated scroll runs the frame is registered for broadcast 55;
//   the first broadcast after it ends unregisters it.
// Main event context's thread only.
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlDef.h"

namespace {

// Turns mouse, key, timer and animation input into notifications to the parent, and draws arrows,
// track and thumb from the stored range, page and value. Input never changes the stored value: the
// bar only reports a step or a new value, and the parent has to send it back with a set message.
// Compute derives the whole layout afresh for drawing, hit testing and dragging, using the size
// saved by the last build. Calls that can reach other procedures may destroy the frame and this
// object, so several paths test the frame before going on.
constexpr uint32_t kTrackLayerBit = 1u << FR_LAYER_IMAGE;
// The thumb has a layer of its own, so moving it does not rebuild the track and the arrows.
constexpr uint32_t kThumbLayer = 5;
constexpr uint32_t kThumbLayerBit = 1u << kThumbLayer;
constexpr float kFirstRepeat = 0.5f;
constexpr float kRepeat = 0.1f;
constexpr float kAnimation = 0.25f;
constexpr float kMinThumb = 32.0f;
constexpr float kDefaultThickness = 12.0f;
constexpr float kDefaultLength = 24.0f;

// The order matters: 1 to 4 are the parts that step and repeat, tested as a range in Press and
// Repeat and used as an index in StepCode.
enum Part : uint32_t {
    PART_NONE = 0,
    PART_MAX_ARROW = 1,
    PART_ZERO_ARROW = 2,
    PART_TRACK_MAX = 3,     // between the thumb and the maximum end
    PART_TRACK_ZERO = 4,    // between the value-0 end and the thumb
    PART_THUMB = 5,
};

// One animated scroll: the signed distance in value units and the seconds already run, at most
// kAnimation.
struct Animation {
    int32_t amount;
    float elapsed;
};

// Computed for each use and not kept, since it depends on the metrics, the size, the value and on
// whether the thumb is held.
struct Geometry {
    float F, O, S, k, s, e;
};

class CScrollBar {
public:
    explicit CScrollBar(HFrame frame, uint32_t axis) : m_frame(frame), m_axis(axis) {}
    // Virtual because the frame's slot holds a CScrollBar pointer even when the object is a
    // CScrollBarHorz.
    virtual ~CScrollBar() { delete m_animation; }
    CScrollBar(const CScrollBar&) = delete;
    CScrollBar& operator=(const CScrollBar&) = delete;

    uint32_t Message(const FrMsgRecord* record, uintptr_t arg, void* out);

protected:
    // The orientation operations (vertical here).
    virtual void MaxArrowRect(float F, float* r) const { Set(r, 0, 0, m_width, F); }
    virtual void ZeroArrowRect(float O, float* r) const { Set(r, 0, O, m_width, m_height); }
    virtual void TrackRect(float F, float O, float* r) const { Set(r, 0, F, m_width, O); }
    virtual void ThumbRect(float s, float e, float* r) const { Set(r, 0, e, m_width, s); }
    // True when p lies nearer the value-0 end than q. It is strict, so a point exactly on a border
    // belongs to neither side by this test and falls through to the next one in HitTest.
    virtual bool TowardZero(float p, float q) const { return p > q; }
    virtual float MaxEdge(float A) const { return A; }
    virtual float ZeroEdge(float A, float) const { return m_height - A; }
    virtual float ThumbEnd(float s, float S) const { return s - S; }
    // While the thumb is held it follows the pointer, kept inside the track, and m_value is
    // ignored. On release it returns to the place of m_value, so it jumps back if the parent did
    // not store the reported value.
    virtual float ThumbStart(const Geometry& g, float u) const
    {
        return m_pressed == PART_THUMB ? std::min(g.O, std::max(g.F + g.S, m_pointer + m_grab)) : g.O - g.k * u;
    }
    virtual float FromZero(float O, float x) const { return O - x; }

    static void Set(float* r, float x0, float y0, float x1, float y1)
    {
        r[0] = x0;
        r[1] = y0;
        r[2] = x1;
        r[3] = y1;
    }

    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_pointer = 0.0f;
    // Distance from the thumb's start to the pointer at the time of the hit. It keeps the thumb
    // from jumping when a drag begins.
    float m_grab = 0.0f;
    uint32_t m_pressed = PART_NONE;

private:
    bool Reversed() const { return FrTestStyle(m_frame, CTL_SCROLL_REVERSED) != 0; }
    // In 64 bits, because the full int32_t range has 2^32 values.
    int64_t Count() const { return int64_t{m_max} - m_min + 1; }
    int32_t Clamp(int64_t v) const;
    Geometry Compute() const;
    uint32_t HitTest(float x);
    int32_t ValueAt(const Geometry& g, float x) const;
    uint32_t StepCode(uint32_t part) const;
    void Notify(uint32_t code, uintptr_t arg) { FrNotifyParent(m_frame, code, arg, 0); }
    void Build(const FrBuildRecord* build);
    void Element(uint32_t kind, const float* rect, uint32_t layer);
    void Measure(const FrMeasureMsg* msg);
    void Press(const FrMouseRecord* mouse);
    void Drag(const FrMouseRecord* mouse);
    void Repeat();
    void AnimationStep(float dt);
    void ShowSpan(const int32_t* span);
    void Key(const FrKeyRecord* key);
    void ThumbChanged() { FrInvalidateLayers(m_frame, kThumbLayerBit); }

    HFrame m_frame;
    uint32_t m_page = 0;
    int32_t m_value = 0;
    int32_t m_min = 0;
    int32_t m_max = 0;
    // 1 is vertical and 0 horizontal.
    uint32_t m_axis;
    Animation* m_animation = nullptr;
};

class CScrollBarHorz : public CScrollBar {
public:
    explicit CScrollBarHorz(HFrame frame) : CScrollBar(frame, 0) {}

protected:
    void MaxArrowRect(float F, float* r) const override { Set(r, F, 0, m_width, m_height); }
    void ZeroArrowRect(float O, float* r) const override { Set(r, 0, 0, O, m_height); }
    void TrackRect(float F, float O, float* r) const override { Set(r, O, 0, F, m_height); }
    void ThumbRect(float s, float e, float* r) const override { Set(r, s, 0, e, m_height); }
    bool TowardZero(float p, float q) const override { return p < q; }
    float MaxEdge(float A) const override { return m_width - A; }
    float ZeroEdge(float A, float) const override { return A; }
    float ThumbEnd(float s, float S) const override { return s + S; }
    float ThumbStart(const Geometry& g, float u) const override
    {
        return m_pressed == PART_THUMB ? std::max(g.O, std::min(g.F - g.S, m_pointer - m_grab)) : g.O + g.k * u;
    }
    float FromZero(float O, float x) const override { return x - O; }
};

// With range 0 to 99 and page 25 the highest value is 75, which shows 75 to 99. The page test
// comes first because std::clamp needs its lower bound not to exceed its upper one.
int32_t CScrollBar::Clamp(int64_t v) const
{
    const int64_t N = Count();
    if (int64_t{m_page} >= N) return m_min;
    return static_cast<int32_t>(std::clamp<int64_t>(v, m_min, int64_t{m_max} - m_page + 1));
}

// Example for a vertical bar 200 long and 12 thick without metrics, range 0 to 99, page 10: the
// arrows are 12 long, F is 12, O is 188 and the track 176. A tenth of that is 17.6, so the thumb
// gets the minimum of 32 and k is (176 - 32) / 90 = 1.6. Value 90 puts s at 188 - 144 = 44 and e
// at 12, against the arrow.
Geometry CScrollBar::Compute() const
{
    float metrics[2] = {0.0f, 0.0f};
    FrSendMsg(m_frame, CTL_SCROLL_MSG_METRICS, 0, metrics);
    const float L = m_axis == 1 ? m_height : m_width;
    const float T = m_axis == 1 ? m_width : m_height;
    // A metric of 0 makes the arrows as long as the bar is thick. The cap keeps the two from
    // overlapping on a short bar.
    const float A = std::min(metrics[1] != 0.0f ? metrics[1] : T, L / 2.0f);
    Geometry g = {};
    g.F = MaxEdge(A);
    g.O = ZeroEdge(A, g.F);
    const float Lt = std::fabs(g.O - g.F);
    const int64_t N = Count();
    const int64_t P = m_page;
    if (P < N) {
        g.S = static_cast<float>(P) / static_cast<float>(N) * Lt;
        if (g.S < kMinThumb) g.S = std::min(Lt / 2.0f, kMinThumb);
        // Divided by N - P, the number of steps between the first and the last position, so the
        // last value brings the thumb exactly to the end of the track.
        g.k = (Lt - g.S) / static_cast<float>(N - P);
    } else {
        g.S = Lt;
        g.k = 0.0f;
    }
    // Reversal mirrors the position: with range 0 to 99 and page 10, value 0 is drawn where 90
    // would be and 90 where 0 would be.
    const int64_t u = Reversed() ? int64_t{m_max} + m_min - m_value - P + 1 : m_value;
    g.s = ThumbStart(g, static_cast<float>(u));
    g.e = ThumbEnd(g.s, g.S);
    return g;
}

// Tests from the outside in, arrows before track and track before thumb, so the thumb is what
// remains. A thumb hit also records m_grab, which ValueAt and ThumbStart need for the drag.
uint32_t CScrollBar::HitTest(float x)
{
    const float L = m_axis == 1 ? m_height : m_width;
    if (x < 0.0f || x > L) return PART_NONE;
    const Geometry g = Compute();
    if (TowardZero(x, g.O)) return PART_ZERO_ARROW;
    if (TowardZero(g.F, x)) return PART_MAX_ARROW;
    if (TowardZero(x, g.s)) return PART_TRACK_ZERO;
    if (TowardZero(g.e, x)) return PART_TRACK_MAX;
    m_grab = std::fabs(g.s - x);
    return PART_THUMB;
}

// The inverse of the placement in Compute. With O 188, k 1.6 and a grab of 10, a vertical pointer
// at 98 gives (90 - 10) / 1.6 = 50. Reversed, with range 0 to 99 and page 10, that becomes 40. A k
// of 0 means the page holds the range, and Clamp then yields the minimum.
int32_t CScrollBar::ValueAt(const Geometry& g, float x) const
{
    int64_t d = 0;
    if (g.k != 0.0f) d = std::llround((FromZero(g.O, x) - m_grab) / g.k);
    if (Reversed()) d = int64_t{m_max} + m_min - m_page - d + 1;
    return Clamp(d);
}

// Parts are named by their place on the bar and codes by the direction of the value, so a reversed
// bar swaps the two directions. The part must be below PART_THUMB, as the table has five entries;
// the callers pass arrow and track parts only.
uint32_t CScrollBar::StepCode(uint32_t part) const
{
    static constexpr uint32_t kCodes[5] = {0, CTL_SCROLL_LINE_MAX, CTL_SCROLL_LINE_ZERO, CTL_SCROLL_PAGE_MAX,
                                           CTL_SCROLL_PAGE_ZERO};
    const uint32_t code = kCodes[part];
    // Reversed: 6 with 7, 8 with 9.
    return Reversed() ? (code % 2 == 0 ? code + 1 : code - 1) : code;
}

void CScrollBar::Element(uint32_t kind, const float* rect, uint32_t layer)
{
    // Skips a part without area, such as the track when the arrows fill the bar.
    if (!(rect[2] > rect[0]) || !(rect[3] > rect[1])) return;
    FrDrawElement(m_frame, kind, 0, rect, layer, nullptr);
}

void CScrollBar::Build(const FrBuildRecord* build)
{
    // Saved before Compute, which reads them, and kept for the mouse handling between builds.
    m_width = build->width;
    m_height = build->height;
    const Geometry g = Compute();
    if (FrIsValid(m_frame) == 0) return;
    const bool arrowsOnly = FrTestStyle(m_frame, CTL_SCROLL_ARROWS_ONLY) != 0;
    float r[4];
    if ((build->layers & kThumbLayerBit) != 0 && !arrowsOnly) {
        ThumbRect(g.s, g.e, r);
        Element(4, r, kThumbLayer);
        // Drawing an element can run other procedures. If one destroyed the frame, the members
        // used below are gone, so the test follows each element that has more work after it.
        if (FrIsValid(m_frame) == 0) return;
    }
    if ((build->layers & kTrackLayerBit) != 0) {
        if (!arrowsOnly) {
            TrackRect(g.F, g.O, r);
            Element(3, r, FR_LAYER_IMAGE);
            if (FrIsValid(m_frame) == 0) return;
        }
        ZeroArrowRect(g.O, r);
        Element(2, r, FR_LAYER_IMAGE);
        if (FrIsValid(m_frame) == 0) return;
        MaxArrowRect(g.F, r);
        Element(1, r, FR_LAYER_IMAGE);
    }
}

void CScrollBar::Measure(const FrMeasureMsg* msg)
{
    float metrics[2] = {0.0f, 0.0f};
    FrSendMsg(m_frame, CTL_SCROLL_MSG_METRICS, 0, metrics);
    const float thickness = metrics[0] != 0.0f ? metrics[0] : kDefaultThickness;
    // Room for two arrows; the default of 24 is two arrows as long as the default thickness of 12.
    // An arrows-only bar stays at this length, any other takes the available length if that is
    // greater.
    float length = metrics[1] != 0.0f ? 2.0f * metrics[1] : kDefaultLength;
    const float available = m_axis == 1 ? msg->height : msg->width;
    if (FrTestStyle(m_frame, CTL_SCROLL_ARROWS_ONLY) == 0) length = std::max(length, available);
    msg->size[m_axis == 1 ? 0 : 1] = thickness;
    msg->size[m_axis == 1 ? 1 : 0] = length;
}

void CScrollBar::Press(const FrMouseRecord* mouse)
{
    if (mouse->captured != 1) return;
    // A press ends a running animation. Its broadcast registration is dropped by the next
    // AnimationStep, which finds no animation.
    delete m_animation;
    m_animation = nullptr;
    m_pointer = m_axis == 1 ? mouse->y : mouse->x;
    // Cleared before the hit test: with PART_THUMB still set, ThumbStart would place the thumb at
    // the new pointer instead of at the value.
    m_pressed = PART_NONE;
    m_pressed = HitTest(m_pointer);
    FrInvalidate(m_frame);
    if (m_pressed >= PART_MAX_ARROW && m_pressed <= PART_TRACK_ZERO) {
        Notify(StepCode(m_pressed), 0);
        if (FrIsValid(m_frame) != 0) FrSetTimer(m_frame, 0, kFirstRepeat);
    }
}

void CScrollBar::Drag(const FrMouseRecord* mouse)
{
    if ((mouse->captured & 1) == 0) return;
    const float pointer = m_axis == 1 ? mouse->y : mouse->x;
    if (m_pressed != PART_THUMB) {
        // Kept current for Repeat, which tests whether the pointer is still over the pressed part.
        m_pointer = pointer;
        return;
    }
    // The old and the new pointer are compared with each other and not with m_value, so a report
    // goes out only when the pointer crosses into another value, whatever the parent has stored.
    const int32_t before = ValueAt(Compute(), m_pointer);
    m_pointer = pointer;
    const int32_t after = ValueAt(Compute(), m_pointer);
    if (after != before) {
        Notify(CTL_SCROLL_VALUE, static_cast<uint32_t>(after));
        if (FrIsValid(m_frame) == 0) return;
    }
    // Redrawn even without a new value, because the held thumb follows the pointer between values.
    ThumbChanged();
}

void CScrollBar::Repeat()
{
    const uint32_t pressed = m_pressed;
    const uint32_t part = HitTest(m_pointer);
    m_pressed = pressed;
    if (part == pressed && pressed >= PART_MAX_ARROW && pressed <= PART_TRACK_ZERO) {
        Notify(StepCode(pressed), 0);
        if (FrIsValid(m_frame) == 0) return;
    }
    // Set again even when nothing was sent. Holding the track pages until the thumb lies under the
    // pointer, then pauses, and resumes if the pointer moves back over the pressed part.
    FrSetTimer(m_frame, 0, kRepeat);
}

// f(x) = 1 - (1 - 4x)^2 over 0.25 s. Each step is the change of the rounded
// running total, so the steps add up to exactly the amount.
void CScrollBar::AnimationStep(float dt)
{
    if (m_animation == nullptr) {
        FrUnregisterMsg(m_frame, FR_MSG_TIME);
        return;
    }
    auto f = [](float x) {
        const float a = 1.0f - 4.0f * x;
        return 1.0f - a * a;
    };
    const float t = m_animation->elapsed;
    const float next = std::min(t + std::max(dt, 0.0f), kAnimation);
    m_animation->elapsed = next;
    const double amount = m_animation->amount;
    // With amount 10 and two steps of 0.125 s, f is 0.75 and then 1. The totals round to 8 and 10,
    // so the steps are 8 and 2.
    const int64_t step = std::llround(f(next) * amount) - std::llround(f(t) * amount);
    const bool done = next >= kAnimation;
    if (done) {
        // Deleted before the notification, because the parent may start a new animation from it or
        // destroy the frame.
        delete m_animation;
        m_animation = nullptr;
    }
    // The step is added to the current m_value, so the animation only advances if the parent
    // stores each reported value.
    Notify(CTL_SCROLL_VALUE, static_cast<uint32_t>(Clamp(int64_t{m_value} + step)));
}

// The span's end is exclusive. Nothing is sent when the span is already visible or sticks out on
// both sides.
void CScrollBar::ShowSpan(const int32_t* span)
{
    ED_ASSERT_MSG(span != nullptr && span[0] <= span[1], "CtlScrollProc: a span must not end before it starts");
    const int64_t first = span[0], end = span[1], v = m_value, P = m_page;
    const bool before = first < v;
    const bool after = end > v + P;
    if (before == after) return;
    const bool fits = end - first <= P;
    // Takes the smaller move of the two. With value 20 and page 10, span 35 to 38 gives 28 and
    // span 5 to 8 gives 5. Span 25 to 45 is longer than the page and gives 25, filling the page
    // from its start.
    const int64_t target = before == fits ? first : end - P;
    Notify(CTL_SCROLL_VALUE, static_cast<uint32_t>(Clamp(target)));
}

void CScrollBar::Key(const FrKeyRecord* key)
{
    uint32_t part = PART_NONE;
    switch (key->code) {
    case 26: part = PART_TRACK_MAX; break;
    case 27: part = PART_TRACK_ZERO; break;
    case 28:
    case 30: part = PART_MAX_ARROW; break;
    case 29:
    case 31: part = PART_ZERO_ARROW; break;
    default: return;
    }
    // Keys use the same codes as clicks on the parts, including the swap on a reversed bar, and
    // act the same on either axis.
    Notify(StepCode(part), 0);
}

uint32_t CScrollBar::Message(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case CTL_SCROLL_MSG_GET_PRESSED:
    case CTL_SCROLL_MSG_GET_PAGE:
    case CTL_SCROLL_MSG_GET_VALUE:
        ED_ASSERT_MSG(out != nullptr, "CtlScrollProc: no out word");
        *static_cast<uint32_t*>(out) = record->message == CTL_SCROLL_MSG_GET_PRESSED ? m_pressed
                                       : record->message == CTL_SCROLL_MSG_GET_PAGE  ? m_page
                                                                                     : static_cast<uint32_t>(m_value);
        return 0;
    case CTL_SCROLL_MSG_GET_RANGE: {
        ED_ASSERT_MSG(out != nullptr, "CtlScrollProc: no out range");
        auto* const range = static_cast<int32_t*>(out);
        range[0] = m_min;
        range[1] = m_max;
        return 0;
    }
    case CTL_SCROLL_MSG_ANIMATE:
        // A running animation is reused: it restarts with the new amount and the rest of the old
        // one is dropped.
        if (m_animation == nullptr) m_animation = new Animation();
        m_animation->amount = static_cast<int32_t>(arg);
        m_animation->elapsed = 0.0f;
        FrRegisterMsg(m_frame, FR_MSG_TIME);
        return 0;
    case CTL_SCROLL_MSG_SHOW_SPAN:
        ShowSpan(reinterpret_cast<const int32_t*>(arg));
        return 0;
    case CTL_SCROLL_MSG_SET_PAGE:
        // A page of 0 becomes 1. The page is stored before the value is clamped again, since Clamp
        // reads it.
        m_page = std::max<uint32_t>(static_cast<uint32_t>(arg), 1);
        m_value = Clamp(m_value);
        ThumbChanged();
        return 0;
    case CTL_SCROLL_MSG_SET_VALUE:
        m_value = Clamp(static_cast<int32_t>(arg));
        ThumbChanged();
        return 0;
    case CTL_SCROLL_MSG_SET_RANGE: {
        const auto* const range = reinterpret_cast<const int32_t*>(arg);
        ED_ASSERT_MSG(range != nullptr && range[0] <= range[1], "CtlScrollProc: a range must not end before it starts");
        m_min = range[0];
        m_max = range[1];
        m_value = Clamp(m_value);
        ThumbChanged();
        return 0;
    }
    case FR_MSG_ELEMENT: {
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        static constexpr uint32_t kColours[5] = {0, 0xFF606060u, 0xFF606060u, 0xFFC8C8C8u, 0xFF808080u};
        if (element->kind >= 1 && element->kind <= 4) {
            CtlAddSolid(m_frame, element->rect, kColours[element->kind], element->layer, element->model);
            // Answers 1 without asking the base procedure; other kinds go on to it.
            return 1;
        }
        break;
    }
    case FR_MSG_BUILD:
        Build(reinterpret_cast<const FrBuildRecord*>(arg));
        break;
    case FR_MSG_KEY_DOWN:
        Key(reinterpret_cast<const FrKeyRecord*>(arg));
        break;
    case FR_MSG_MOUSE_DOWN:
        Press(reinterpret_cast<const FrMouseRecord*>(arg));
        break;
    case FR_MSG_MOUSE_MOVE:
        Drag(reinterpret_cast<const FrMouseRecord*>(arg));
        break;
    case FR_MSG_MOUSE_UP:
        if (reinterpret_cast<const FrMouseRecord*>(arg)->button == 0) {
            m_pressed = PART_NONE;
            FrInvalidate(m_frame);
            FrKillTimer(m_frame, 0);
        }
        break;
    case FR_MSG_MEASURE:
        Measure(reinterpret_cast<const FrMeasureMsg*>(arg));
        break;
    case FR_MSG_TIMER:
        if (reinterpret_cast<const FrTimerMsg*>(arg)->id == 0) Repeat();
        break;
    case FR_MSG_TIME:
        AnimationStep(arg != 0 ? reinterpret_cast<const float*>(arg)[0] : 0.0f);
        break;
    default:
        break;
    }
    // Tests record->frame and not m_frame, since this object may have been deleted by the handler
    // above.
    if (FrIsValid(record->frame) == 0) return 0;
    return FrCallBaseProc(record, arg, out);
}

CScrollBar* InstanceOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CScrollBar>(record);
}

} // namespace

uint32_t CtlScrollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: return CtlClassInfo(arg, CtlDefProc);
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case FR_MSG_ATTACH:
        // The horizontal style is read only here and fixes the class for the object's life. The
        // reversed and arrows-only styles are read at each use and can change later.
        ED_ASSERT_MSG(record->param != nullptr && *record->param == 0, "CtlScrollProc: attached twice");
        *record->param = reinterpret_cast<uintptr_t>((record->style & CTL_SCROLL_HORIZONTAL) != 0
                                                         ? new CScrollBarHorz(record->frame)
                                                         : new CScrollBar(record->frame, 1));
        return FrCallBaseProc(record, arg, out);
    case FR_MSG_DETACH:
        CtlInstanceDelete<CScrollBar>(record);
        return FrCallBaseProc(record, arg, out);
    default:
        break;
    }
    CScrollBar* const bar = InstanceOf(record);
    // Without an instance, before attach has stored one, messages go straight to the base
    // procedure.
    if (bar == nullptr) return FrCallBaseProc(record, arg, out);
    return bar->Message(record, arg, out);
}

CtlScrollRange CtlScrollGetRange(HFrame frame)
{
    // Starts at 0, 0, which is the result if nothing answers. The message fills the record as two
    // int32_t, minimum first.
    CtlScrollRange range = {0, 0};
    FrSendMsg(frame, CTL_SCROLL_MSG_GET_RANGE, 0, &range);
    return range;
}

bool CtlScrollCanScroll(HFrame frame)
{
    const CtlScrollRange range = CtlScrollGetRange(frame);
    uint32_t page = 0;
    FrSendMsg(frame, CTL_SCROLL_MSG_GET_PAGE, 0, &page);
    // The same comparison as in Clamp: with range 0 to 99, page 25 can scroll and page 100 cannot.
    return int64_t{page} < int64_t{range.max} - range.min + 1;
}
