// The view control (see CtlView.h).
//
// Invariants: child 0 (the holder) exists from creation to destruction and
// never takes the mouse; the holder has at most one child, the content;
// a bar exists only between two layouts that wanted it; every bar value the
// view applies went through the bar first (message 72, clamped there), so
// the content's offset always equals the bars' values.
// Main event context's thread only.
#include "Engine/Controls/CtlView.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/Margins.h"

namespace {

// A bar is wanted when the content passes the room by more than this.
constexpr float kFitTolerance = 0.1f;
// The gap between a bar and the holder.
constexpr float kBarGap = 4.0f;

// Accepts 0 for a bar that does not exist and then returns the zeroed record, so callers can pass
// Bar(id) without a check. Nothing is sent to the bar except queries, which makes it usable in the
// middle of a layout.
CtlViewMetrics MetricsOf(HFrame bar)
{
    CtlViewMetrics m{};
    if (bar == 0) return m;
    m.page = CtlGet(bar, CTL_SCROLL_MSG_GET_PAGE);
    m.value = int32_t(CtlGet(bar, CTL_SCROLL_MSG_GET_VALUE));
    const CtlScrollRange range = CtlScrollGetRange(bar);
    m.min = range.min;
    m.max = range.max;
    return m;
}

// Children are looked up by id on each use and not cached, because layout creates and destroys
// bars and SetContent and SetHeader replace frames. The scroll position has no copy here either:
// it lives in the bars, and ApplyOffset derives the holder's offset from them.
class View : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param);
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    HFrame Holder() const { return FrGetChildById(frame, CTL_VIEW_HOLDER); }
    HFrame Header() const { return FrGetChildById(frame, CTL_VIEW_HEADER); }
    HFrame Bar(int32_t id) const { return FrGetChildById(frame, id); }
    // The content has id 0 below the holder, not below the view, hence the two lookups. The result
    // is 0 until a content has been set.
    HFrame Content() const
    {
        const HFrame holder = Holder();
        return holder != 0 ? FrGetChildById(holder, 0) : 0;
    }
    void SetContent(const CtlViewFrameDesc* desc);
    void SetHeader(const CtlViewFrameDesc* desc);
    void SetScroll(int32_t barId, int32_t value);
    void ScrollIntoView(const float* rect);
    void ApplyOffset();
    void Wheel(const FrMouseRecord* mouse);
    void BarNotify(const FrNotifyRecord* notify);
    void Layout(float width, float height);
    // Creates, places or destroys one bar (layout steps 5 and 6).
    void PlaceBar(bool vertical, bool needed, FrProc skin, float* rect);
    void Measure(const FrMeasureMsg* measure);

    // Distance of one line or wheel step; a page step is shortened by the same amount.
    int32_t m_lineStep = 32;
    // Visibility only. Whether a bar exists is decided in Layout; PlaceBar applies this value to
    // the bars that do.
    uint32_t m_barsShown = 1;
    HFrame m_placed = 0;            // the content last placed, and the size it was given
    float m_placedSize[2] = {};
};

void View::OnAttach(const uintptr_t* param)
{
    // Testing against all bits yields the whole style word. The two asserts matter because
    // PlaceBar tests just the left and the bottom bit, so a style naming both sides would quietly
    // end up left or bottom.
    const uint32_t style = FrTestStyle(frame, 0xFFFFFFFFu);
    ED_ASSERT_MSG((style & (CTL_VIEW_VBAR_LEFT | CTL_VIEW_VBAR_RIGHT)) != (CTL_VIEW_VBAR_LEFT | CTL_VIEW_VBAR_RIGHT),
                  "CtlViewProc: a vertical bar cannot be on both sides");
    ED_ASSERT_MSG((style & (CTL_VIEW_HBAR_BOTTOM | CTL_VIEW_HBAR_TOP)) != (CTL_VIEW_HBAR_BOTTOM | CTL_VIEW_HBAR_TOP),
                  "CtlViewProc: a horizontal bar cannot be on both sides");
    const HFrame holder = FrCreate(frame, FR_STYLE_MEASURE_PARENT | FR_STYLE_LAYOUT_PARENT, CTL_VIEW_HOLDER,
                                   CtlViewHolderProc, 0, nullptr);
    if (FrIsValid(holder) == 0) return;
    const float zero[2] = {0, 0};
    FrSetScrollOffset(holder, zero);
    // The arguments are flags to set, then flags to clear: the holder loses every mouse flag, so
    // it does not take input meant for the content or the view.
    FrSetMouseFlags(holder, 0, 0xFFFFFFFFu);
    // param points at the creation parameter, which is itself the address of a descriptor, hence
    // the dereference before the cast. Either may be null, and the view then starts without
    // content.
    const auto* desc = param != nullptr ? reinterpret_cast<const CtlViewFrameDesc*>(*param) : nullptr;
    if (desc != nullptr) SetContent(desc);
}

// Replaces the content: whatever the holder contains is destroyed first, which keeps it at one
// child. The descriptor is read during the call and not kept.
void View::SetContent(const CtlViewFrameDesc* desc)
{
    ED_ASSERT_MSG(desc != nullptr, "CtlViewProc: no content record");
    const HFrame holder = Holder();
    if (holder == 0) return;
    FrDestroyChildren(holder);
    // No content handle equals 0, so the next Layout cannot take the old content's size for the
    // new one's and reads the new frame's geometry instead.
    m_placed = 0;
    FrCreate(holder, desc->style | FR_STYLE_MEASURE_PARENT | FR_STYLE_LAYOUT_PARENT, 0, desc->proc, desc->param,
             nullptr);
}

void View::SetHeader(const CtlViewFrameDesc* desc)
{
    ED_ASSERT_MSG(desc != nullptr, "CtlViewProc: no header record");
    FrDestroy(Header());
    FrCreate(frame, desc->style | FR_STYLE_MEASURE_PARENT | FR_STYLE_LAYOUT_PARENT, CTL_VIEW_HEADER, desc->proc,
             desc->param, nullptr);
}

// Does nothing without a bar or when the value is already set. ApplyOffset reads the value back
// from the bar, so a request out of range moves the content only as far as the bar accepted.
void View::SetScroll(int32_t barId, int32_t value)
{
    const HFrame bar = Bar(barId);
    if (bar == 0 || int32_t(CtlGet(bar, CTL_SCROLL_MSG_GET_VALUE)) == value) return;
    CtlSendMsg72(bar, uint32_t(value));
    ApplyOffset();
}

// Gives each existing bar the span to make visible. The content is not moved here; it shifts when
// a bar's CTL_SCROLL_VALUE notification reaches BarNotify.
void View::ScrollIntoView(const float* rect)
{
    ED_ASSERT_MSG(rect != nullptr && rect[0] <= rect[2] && rect[1] <= rect[3],
                  "CtlViewProc: the rectangle to show is inverted");
    if (const HFrame h = Bar(CTL_VIEW_HBAR); h != 0) {
        // Floor and ceil round outwards, so a partly covered pixel at either edge counts as part
        // of the span.
        const int32_t span[2] = {int32_t(std::floor(rect[0])), int32_t(std::ceil(rect[2]))};
        FrSendMsg70(h, reinterpret_cast<uintptr_t>(span));
    }
    if (const HFrame v = Bar(CTL_VIEW_VBAR); v != 0) {
        const int32_t max = CtlScrollGetRange(v).max;
        // Content y grows upwards while the bar's value grows downwards from the top, so the span
        // is mirrored in the range. With max 500, a rectangle from y 100 to 150 becomes 350 to
        // 400, and the two edges swap places.
        const int32_t span[2] = {max - int32_t(std::ceil(rect[3])), max - int32_t(std::floor(rect[1]))};
        FrSendMsg70(v, reinterpret_cast<uintptr_t>(span));
    }
}

// Turns the bar values into the holder's offset; an axis without a bar gets 0. It must run after
// any change to a value or range, since it is what keeps content and bars in step.
void View::ApplyOffset()
{
    const HFrame holder = Holder();
    if (holder == 0) return;
    const HFrame h = Bar(CTL_VIEW_HBAR), v = Bar(CTL_VIEW_VBAR);
    // Scrolling right moves the content left, hence the minus; scrolling down moves it up, which
    // is positive y. With a room of 300 and a content of 500, Layout puts the content at y -200,
    // and a vertical value of 200 lifts it to 0, showing its bottom end.
    const float offset[2] = {h != 0 ? -float(int32_t(CtlGet(h, CTL_SCROLL_MSG_GET_VALUE))) : 0.0f,
                             v != 0 ? float(int32_t(CtlGet(v, CTL_SCROLL_MSG_GET_VALUE))) : 0.0f};
    FrSetScrollOffset(holder, offset);
}

// The vertical bar has precedence; the horizontal one gets the wheel only when there is no
// vertical bar.
void View::Wheel(const FrMouseRecord* mouse)
{
    HFrame bar = Bar(CTL_VIEW_VBAR);
    if (bar == 0) bar = Bar(CTL_VIEW_HBAR);
    if (bar == 0 || mouse == nullptr) return;
    // For a wheel message the button field carries the signed rotation. Only its sign is used, so
    // a large rotation in one message still moves one line step.
    const int32_t delta = int32_t(mouse->button);
    FrSendMsg69(bar, uint32_t(delta > 0 ? -m_lineStep : m_lineStep));
}

void View::BarNotify(const FrNotifyRecord* notify)
{
    const HFrame bar = notify->frame;
    const int32_t page = int32_t(CtlGet(bar, CTL_SCROLL_MSG_GET_PAGE));
    switch (notify->code) {
    case CTL_SCROLL_LINE_MAX: FrSendMsg69(bar, uint32_t(m_lineStep)); break;
    case CTL_SCROLL_LINE_ZERO: FrSendMsg69(bar, uint32_t(-m_lineStep)); break;
    // A page step leaves one line step of overlap so the reader keeps some context: page 300 with
    // step 32 moves by 268.
    case CTL_SCROLL_PAGE_MAX: FrSendMsg69(bar, uint32_t(page - m_lineStep)); break;
    case CTL_SCROLL_PAGE_ZERO: FrSendMsg69(bar, uint32_t(-(page - m_lineStep))); break;
    case CTL_SCROLL_VALUE:
        // The reported value is written to the bar before ApplyOffset, which reads the bar and not
        // notify->arg.
        CtlSendMsg72(bar, notify->arg);
        ApplyOffset();
        break;
    default: break;
    }
}

// rect is both input and output: the bar takes its strip from it and the gap is cut off too, so
// what remains is the room for the next bar, the header and the holder.
void View::PlaceBar(bool vertical, bool needed, FrProc skin, float* rect)
{
    const int32_t id = vertical ? CTL_VIEW_VBAR : CTL_VIEW_HBAR;
    HFrame bar = Bar(id);
    if (!needed) {
        FrDestroy(bar);
        return;
    }
    if (bar == 0) {
        const uint32_t style = vertical ? uint32_t(FR_STYLE_MEASURE_PARENT) : uint32_t(CTL_SCROLL_HORIZONTAL) | FR_STYLE_MEASURE_PARENT;
        bar = FrCreate(frame, style, id, CtlScrollProc, 0, nullptr);
        // On failure rect is left untouched, and the layout goes on as if the bar were not needed.
        if (FrIsValid(bar) == 0) return;
        // The skin is added only at creation, so a different answer to CTL_VIEW_MSG_BAR_SKIN
        // affects bars created later, not those already there.
        if (skin != nullptr) FrAddProc(bar, skin, 0);
    }
    FrShow(bar, m_barsShown);
    uint32_t place = 0, side = 0;
    if (vertical) {
        const bool left = FrTestStyle(frame, CTL_VIEW_VBAR_LEFT) != 0;
        place = MARGINS_FILL_HEIGHT | MARGINS_TAKE_WIDTH | (left ? MARGINS_LEFT : MARGINS_RIGHT);
        side = left ? MARGINS_LEFT : MARGINS_RIGHT;
    } else {
        const bool bottom = FrTestStyle(frame, CTL_VIEW_HBAR_BOTTOM) != 0;
        place = MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT | (bottom ? MARGINS_BOTTOM : MARGINS_TOP);
        side = bottom ? MARGINS_BOTTOM : MARGINS_TOP;
    }
    MarginsPlace(bar, place, rect, nullptr);
    // A bar 16 wide at the right of an 800 wide view leaves 780 for the content: 800 - 16 - 4.
    MarginsInset(side, rect, kBarGap);
}

// The order matters: measure the content, decide and place the bars, place the header, measure
// again if the room changed, set pages and ranges, position the content, then apply the offset.
// Without content it returns at once and leaves bars and header as they are.
void View::Layout(float width, float height)
{
    const HFrame content = Content();
    if (content == 0) return;
    float r[4] = {0, 0, width, height};
    const HFrame header = Header();
    // A hidden header keeps its frame but takes no room.
    const bool headerShown = header != 0 && FrIsShown(header) != 0;
    // The room for the content is the view less the header; the header
    // itself is placed after the bars, over the width they leave.
    float roomRect[4] = {r[0], r[1], r[2], r[3]};
    if (headerShown) {
        float total[2] = {};
        MarginsMeasure(header, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, roomRect, total, nullptr);
    }

    const bool wantH = FrTestStyle(frame, CTL_VIEW_HBAR_BOTTOM | CTL_VIEW_HBAR_TOP) != 0;
    const bool wantV = FrTestStyle(frame, CTL_VIEW_VBAR_LEFT | CTL_VIEW_VBAR_RIGHT) != 0;
    const bool always = FrTestStyle(frame, CTL_VIEW_BARS_ALWAYS) != 0;
    float room[2] = {roomRect[2] - roomRect[0], roomRect[3] - roomRect[1]};
    float desired[2] = {};
    {
        // Along an axis that may scroll, 0 is passed in place of the room, so that the room does
        // not cap the answer and an overflow can be detected below.
        const float available[2] = {wantH ? 0.0f : room[0], wantV ? 0.0f : room[1]};
        FrMeasure(content, available, desired);
    }

    // The size this view gave the content last: the stored geometry lags
    // behind it while the layout queue is still being drained.
    float oldSize[2] = {m_placedSize[0], m_placedSize[1]};
    if (m_placed != content) FrGetGeometry(content, nullptr, oldSize, nullptr, nullptr);
    // Read before PlaceBar, which may destroy these bars; the notification at the end needs their
    // earlier values.
    const CtlViewMetrics oldH = MetricsOf(Bar(CTL_VIEW_HBAR));
    const CtlViewMetrics oldV = MetricsOf(Bar(CTL_VIEW_VBAR));

    FrProc skin = nullptr;
    // Sent to the view's own frame so that a derived procedure can answer first. skin stays null
    // when none does.
    FrSendMsg(frame, CTL_VIEW_MSG_BAR_SKIN, 0, &skin);

    // Each bar's decision uses the room before the other bar took its share.
    PlaceBar(true, wantV && (always || desired[1] > room[1] + kFitTolerance), skin, r);
    // Creating, showing or destroying a bar can run other procedures, and one of them may destroy
    // this view; its members must not be touched after that.
    if (FrIsValid(frame) == 0) return;
    // With a room 800 wide, a content of 800.05 gets no bar and one of 800.2 does, so rounding
    // noise does not make a bar appear.
    PlaceBar(false, wantH && (always || desired[0] > room[0] + kFitTolerance), skin, r);
    if (FrIsValid(frame) == 0) return;
    if (headerShown && FrIsValid(header) != 0)
        MarginsPlace(header, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);

    const HFrame hbar = Bar(CTL_VIEW_HBAR), vbar = Bar(CTL_VIEW_VBAR);
    // The room differs from the first estimate when a bar took its share, or when the header came
    // out at another height over the narrower width.
    if (r[2] - r[0] != room[0] || r[3] - r[1] != room[1]) {
        room[0] = r[2] - r[0];
        room[1] = r[3] - r[1];
        // Now the bars that really exist decide: an axis without one is measured against its true
        // room, so a text that wraps, for instance, can adapt to the width lost to the vertical
        // bar.
        const float available[2] = {hbar != 0 ? 0.0f : room[0], vbar != 0 ? 0.0f : room[1]};
        FrMeasure(content, available, desired);
    }
    const float cw = desired[0], ch = desired[1];
    if (vbar != 0) {
        // The visible room becomes the page. It is held at 0 or more because a negative number
        // would turn into a huge one in the unsigned cast.
        CtlSendMsg71(vbar, uint32_t(std::lround(std::max(room[1], 0.0f))));
        // Rounded up so the last fraction of a pixel can still be reached: a height of 500.2 gives
        // a range of 0 to 501.
        const int32_t range[2] = {0, int32_t(std::ceil(ch))};
        CtlSendMsg73(vbar, reinterpret_cast<uintptr_t>(range));
    }
    if (hbar != 0) {
        CtlSendMsg71(hbar, uint32_t(std::lround(std::max(room[0], 0.0f))));
        const int32_t range[2] = {0, int32_t(std::ceil(cw))};
        CtlSendMsg73(hbar, reinterpret_cast<uintptr_t>(range));
    }

    MarginsPlace(Holder(), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    const bool right = FrTestStyle(frame, CTL_VIEW_CONTENT_RIGHT) != 0 && cw < room[0];
    const bool low = FrTestStyle(frame, CTL_VIEW_CONTENT_LOW) != 0 && ch < room[1];
    // y 0 is the bottom of the holder. In a room of 300, a content of 100 lies at y 200, against
    // the top, or at 0 when low is set. A content of 500 lies at -200, so its top edge meets the
    // holder's top while the scroll value is 0.
    const float pos[2] = {right ? room[0] - cw : 0.0f, low ? 0.0f : room[1] - ch};
    const float size[2] = {cw, ch};
    FrSetPos(content, pos, size);
    m_placed = content;
    m_placedSize[0] = cw;
    m_placedSize[1] = ch;
    // Comes after the new pages and ranges, because they may have changed the values the bars
    // hold.
    ApplyOffset();

    const bool barShown = (hbar != 0 && FrIsShown(hbar) != 0) || (vbar != 0 && FrIsShown(vbar) != 0);
    const uint32_t wheel = FR_MOUSE_WHEEL;
    // The view takes the wheel only while a bar is visible; otherwise the flag is cleared.
    FrSetMouseFlags(frame, barShown ? wheel : 0, barShown ? 0 : wheel);

    // Compares the content's size, not the room's: resizing the view alone raises nothing if the
    // content keeps its size.
    if (oldSize[0] != cw || oldSize[1] != ch) {
        // The record is on the stack, so the parent must copy what it wants to keep. The new
        // metrics are read here, after all changes to the bars.
        CtlViewSizeChanged changed{{oldSize[0], oldSize[1]}, oldH, oldV, {cw, ch}, MetricsOf(hbar), MetricsOf(vbar)};
        FrNotifyParent(frame, CTL_VIEW_SIZE_CHANGED, reinterpret_cast<uintptr_t>(&changed), 0);
    }
}

// Asks for the content's size, capped at what is offered: a content 500 high in 300 asks for 300,
// and Layout scrolls the rest. Without content the size record is left unwritten.
void View::Measure(const FrMeasureMsg* measure)
{
    const HFrame content = Content();
    if (content == 0) return;
    const float available[2] = {measure->width, measure->height};
    float desired[2] = {};
    FrMeasure(content, available, desired);
    measure->size[0] = std::min(desired[0], measure->width);
    measure->size[1] = std::min(desired[1], measure->height);
}

// Returns true only for messages handed on to the content, with its answer in result; for
// everything else result stays 0 and the return is false.
bool View::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    const uint32_t id = record->message;
    switch (id) {
    case FR_MSG_WHEEL: Wheel(reinterpret_cast<const FrMouseRecord*>(arg)); return false;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Only control codes from the holder go up. Bar notifications end in BarNotify, and those
        // of the header match neither branch and are dropped.
        if (notify->childId == CTL_VIEW_HOLDER && notify->code >= FR_NOTIFY_CONTROL)
            FrNotifyParent(frame, notify->code, notify->arg, notify->data);
        else if (notify->childId == CTL_VIEW_HBAR || notify->childId == CTL_VIEW_VBAR)
            BarNotify(notify);
        return false;
    }
    case FR_MSG_CLIENT_SIZE: {
        const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        Layout(size->width, size->height);
        return false;
    }
    case FR_MSG_MEASURE: Measure(reinterpret_cast<const FrMeasureMsg*>(arg)); return false;
    case CTL_VIEW_MSG_SHOW_HEADER: {
        const HFrame header = Header();
        ED_ASSERT_MSG(header != 0, "CtlViewProc: no header to show or hide");
        FrShow(header, arg != 0 ? 1 : 0);
        // FrShow may have led to the view's destruction, hence the check. The size is invalidated
        // because the header's height is added to or taken from the content's room.
        if (FrIsValid(frame) != 0) FrInvalidateSize(frame);
        return false;
    }
    case CTL_VIEW_MSG_SET_VSCROLL: SetScroll(CTL_VIEW_VBAR, int32_t(arg)); return false;
    case CTL_VIEW_MSG_SET_HSCROLL: SetScroll(CTL_VIEW_HBAR, int32_t(arg)); return false;
    case CTL_VIEW_MSG_SET_CONTENT: SetContent(reinterpret_cast<const CtlViewFrameDesc*>(arg)); return false;
    case CTL_VIEW_MSG_SET_HEADER: SetHeader(reinterpret_cast<const CtlViewFrameDesc*>(arg)); return false;
    case CTL_VIEW_MSG_SET_LINE_STEP: m_lineStep = int32_t(arg); return false;
    case CTL_VIEW_MSG_SCROLL_INTO: ScrollIntoView(reinterpret_cast<const float*>(arg)); return false;
    case CTL_VIEW_MSG_SHOW_BARS:
        m_barsShown = arg != 0 ? 1 : 0;
        // The bars change only in PlaceBar, so a new layout is needed for the flag to take effect.
        FrInvalidateSize(frame);
        return false;
    case CTL_VIEW_MSG_GET_VSCROLL:
    case CTL_VIEW_MSG_GET_HSCROLL:
        ED_ASSERT_MSG(out != nullptr, "CtlViewProc: no out record for the bar values");
        *static_cast<CtlViewMetrics*>(out) = MetricsOf(Bar(id == CTL_VIEW_MSG_GET_VSCROLL ? CTL_VIEW_VBAR : CTL_VIEW_HBAR));
        return false;
    case CTL_VIEW_MSG_GET_CONTENT:
    case CTL_VIEW_MSG_GET_HEADER:
        ED_ASSERT_MSG(out != nullptr, "CtlViewProc: no out word for the frame");
        *static_cast<HFrame*>(out) = id == CTL_VIEW_MSG_GET_CONTENT ? Content() : Header();
        return false;
    // Caught here although nothing is answered: otherwise it would fall through to the forwarding
    // below and reach the content.
    case CTL_VIEW_MSG_BAR_SKIN: return false;
    default: break;
    }
    // The view's own ids also lie in the control range, so this test has to come after the switch.
    // Without content the message still counts as handled, with result 0.
    if (id >= FR_MSG_CONTROL) {
        // Every other control message belongs to the wrapped control.
        const HFrame content = Content();
        if (content != 0) *result = FrSendMsg(content, id, arg, out);
        return true;
    }
    return false;
}

} // namespace

uint32_t CtlViewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<View>::Proc(record, arg, out);
}

// The middle hop for notifications: content to holder, holder to view, view to its parent. Because
// the holder raises it again from its own frame, the view sees CTL_VIEW_HOLDER as the child id,
// whatever the content is.
uint32_t CtlViewHolderProc(const FrMsgRecord* record, uintptr_t arg, void* /*out*/)
{
    if (record->message != FR_MSG_CHILD_NOTIFY) return 0;
    const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
    if (notify->code >= FR_NOTIFY_CONTROL) FrNotifyParent(record->frame, notify->code, notify->arg, notify->data);
    return 0;
}

void CtlViewShowHeader(HFrame view, uint32_t show) { CtlSend(view, CTL_VIEW_MSG_SHOW_HEADER, show); }
// A negative value survives the trip through uint32_t, since the handler casts it back to int32_t.
void CtlViewSetVScroll(HFrame view, int32_t value) { CtlSend(view, CTL_VIEW_MSG_SET_VSCROLL, uint32_t(value)); }
void CtlViewSetHScroll(HFrame view, int32_t value) { CtlSend(view, CTL_VIEW_MSG_SET_HSCROLL, uint32_t(value)); }
void CtlViewSetLineStep(HFrame view, int32_t step) { CtlSend(view, CTL_VIEW_MSG_SET_LINE_STEP, uint32_t(step)); }
void CtlViewShowScrollBars(HFrame view, uint32_t shown) { CtlSend(view, CTL_VIEW_MSG_SHOW_BARS, shown); }

void CtlViewSetContent(HFrame view, uint32_t style, FrProc proc, uintptr_t param)
{
    // The record may live on the stack because SetContent reads it before the send returns.
    const CtlViewFrameDesc desc{style, proc, param};
    CtlSend(view, CTL_VIEW_MSG_SET_CONTENT, reinterpret_cast<uintptr_t>(&desc));
}

void CtlViewSetHeader(HFrame view, uint32_t style, FrProc proc, uintptr_t param)
{
    const CtlViewFrameDesc desc{style, proc, param};
    CtlSend(view, CTL_VIEW_MSG_SET_HEADER, reinterpret_cast<uintptr_t>(&desc));
}

void CtlViewScrollIntoView(HFrame view, const float* rect)
{
    CtlSend(view, CTL_VIEW_MSG_SCROLL_INTO, reinterpret_cast<uintptr_t>(rect));
}

CtlViewMetrics CtlViewGetVScroll(HFrame view)
{
    // Zeroed first, so the caller gets an all-zero record if nothing fills it.
    CtlViewMetrics m{};
    CtlQuery(view, CTL_VIEW_MSG_GET_VSCROLL, &m);
    return m;
}

CtlViewMetrics CtlViewGetHScroll(HFrame view)
{
    CtlViewMetrics m{};
    CtlQuery(view, CTL_VIEW_MSG_GET_HSCROLL, &m);
    return m;
}

// Gives 0 while the view has no content.
HFrame CtlViewGetContent(HFrame view) { return CtlGet(view, CTL_VIEW_MSG_GET_CONTENT); }
HFrame CtlViewGetHeader(HFrame view) { return CtlGet(view, CTL_VIEW_MSG_GET_HEADER); }
