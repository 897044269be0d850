// FrRect: frame rectangles, anchoring and the layout queue; the screen and
// its pixel unit; measuring, hit testing, point mapping and the drawing
// set-up of a frame's content.
//
// Every frame is placed inside its parent's client rectangle by its anchor
// record; sizes the anchors leave open come from the frame's form entry,
// from measuring (message 46) and from its default size. Setters only queue
// the frame; FrDrainLayoutQueue, once per UI step, lays the queued frames out
// first in first out.
//
// Invariants:
// - A frame is in the queue at most once (queuing moves it to the end); a
//   destroyed frame has left it.
// - A frame is laid out only once its parent was (state 0x800); a frame
//   whose parent was never laid out is dropped from the queue, and the
//   parent's first layout queues it again (its client rectangle changes).
// - Stored rectangles never invert; a change smaller than 0.1 on every side
//   is no change (nothing stored, no message 42, no children queued).
// - Messages 13, 14, 15, 42, 45 and 46 may destroy the frame (or others):
//   every step after one tests the handle and ends quietly when it died.
//
// Main event context's thread only; the queue and the screen are
// unsynchronised globals.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Indices of the four sides in each float[4] rectangle here. Insets use the same order. y grows
// upward, so top is the larger value.
enum : uint32_t { L = 0, B = 1, R = 2, T = 3 };

// A change below this is no change.
constexpr float kTolerance = 0.1f;
// The available size of an unbounded dimension.
constexpr float kUnbounded = 100000.0f;

struct FrRectGlobals {
    // The links are embedded in the frames, so the list owns nothing and a frame must leave it
    // before its memory goes.
    List queue;                      // FrRectState (queueLink), first in first out
    float screen[2] = {0.0f, 0.0f};  // frame units
    float unit = 1.0f;               // one screen pixel in frame units
    // FrSetScreenSize compares against this to decide whether to broadcast, and the broadcast
    // hands out a pointer to this array.
    uint32_t pixels[2] = {0, 0};     // the last size given to FrSetScreenSize

    FrRectGlobals() { ListInitAt(&queue, offsetof(FrRectState, queueLink)); }
};

// Made on first use and never destroyed, as the frame table is.
FrRectGlobals& G()
{
    static FrRectGlobals* globals = new FrRectGlobals();
    return *globals;
}

float Width(const float* r) { return r[R] - r[L]; }
float Height(const float* r) { return r[T] - r[B]; }

void Copy4(float* dst, const float* src) { std::copy(src, src + 4, dst); }

// Whether any side moved by the tolerance or more.
bool Differs(const float* a, const float* b)
{
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(a[i] - b[i]) >= kTolerance) return true;
    }
    return false;
}

// Needed beside Differs: if the left side moves by -0.06 and the right by +0.06, Differs reports
// nothing, but the width grew by 0.12 and this returns true.
bool SizeDiffers(const float* a, const float* b)
{
    return std::fabs(Width(a) - Width(b)) >= kTolerance || std::fabs(Height(a) - Height(b)) >= kTolerance;
}

// Left at most right and bottom at most top.
void Order(float* r)
{
    // An inverted axis collapses onto its right or top side: left 10 and right 4 become 4 and 4, a
    // zero width.
    r[L] = std::min(r[L], r[R]);
    r[B] = std::min(r[B], r[T]);
}

// Disjoint rectangles give a zero extent, not an inverted one: 0..10 with 20..30 first gives
// 20..10, then Order makes it 10..10. out may be a or b, because each side is computed from the
// same side of the inputs; KeepOnScreen relies on this.
void Intersect(const float* a, const float* b, float* out)
{
    out[L] = std::max(a[L], b[L]);
    out[B] = std::max(a[B], b[B]);
    out[R] = std::min(a[R], b[R]);
    out[T] = std::min(a[T], b[T]);
    Order(out);
}

void Screen(float* out)
{
    const FrRectGlobals& g = G();
    out[L] = 0.0f;
    out[B] = 0.0f;
    out[R] = g.screen[0];
    out[T] = g.screen[1];
}

// Half-open: a point on the right or top edge lies outside.
bool Contains(const float* r, const float* p) { return p[0] >= r[L] && p[0] < r[R] && p[1] >= r[B] && p[1] < r[T]; }

// Whole units for the form calculations: to the nearest, kept far inside
// the integer range whatever the layout produced.
int32_t WholeUnits(float v)
{
    // Only NaN differs from itself. It has to be caught here because clamp would pass it on to
    // lrint, whose result for it is unspecified.
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::lrint(std::clamp(v, -1.0e9f, 1.0e9f)));
}

// The parent's client size, which the layout never inverts.
void ParentClientSize(const CFrame* parent, float* out)
{
    const float* const c = parent->rect.client;
    // AnchorAxis and the form calculations take this size as an extent. LayOut keeps the rule by
    // running Order on the client rectangle before storing it.
    ED_ASSERT_MSG(c[L] <= c[R] && c[B] <= c[T], "inverted parent client rectangle");
    out[0] = Width(c);
    out[1] = Height(c);
}

// One axis of the anchor rectangle: near and far edges relative to the
// parent's client near edge, for a parent extent.
void AnchorAxis(bool nearSet, bool farSet, float o1, float o2, float extent, float* lo, float* hi)
{
    float a = 0.0f;
    float b = 0.0f;
    // Both edges held: o1 is the inset from the near edge and o2 from the far edge. Extent 200
    // with 10 and 20 gives 10..180. When the parent is too small the far edge stops at the near
    // one, giving zero extent.
    if (nearSet && farSet) {
        a = o1;
        b = std::max(a, extent - o2);
    } else if (nearSet) {
        // Both offsets count from the near edge, so the size stays fixed as the parent grows.
        // Equal offsets give zero extent, which the callers read as a size left open.
        a = o1;
        b = o2;
    } else if (farSet) {
        // Both offsets count back from the far edge, so o1 is the larger: extent 200 with 60 and
        // 10 gives 140..190.
        a = extent - o1;
        b = extent - o2;
    } else {
        // Offsets count outward from the middle: extent 200 with 30 and 30 gives 70..130.
        a = extent / 2.0f - o1;
        b = extent / 2.0f + o2;
    }
    *lo = std::min(a, b);
    *hi = b;
}

// The anchor rectangle relative to the parent's client bottom-left; zero
// without a parent.
void AnchorRect(const CFrame* frame, float* out)
{
    std::fill(out, out + 4, 0.0f);
    const CFrame* const parent = FrParentOf(frame);
    if (parent == nullptr) return;
    float size[2];
    ParentClientSize(parent, size);
    const FrAnchorRecord& a = frame->rect.anchor;
    AnchorAxis((a.flags & FR_ANCHOR_LEFT) != 0, (a.flags & FR_ANCHOR_RIGHT) != 0, a.x1, a.x2, size[0], &out[L],
               &out[R]);
    AnchorAxis((a.flags & FR_ANCHOR_BOTTOM) != 0, (a.flags & FR_ANCHOR_TOP) != 0, a.y1, a.y2, size[1], &out[B],
               &out[T]);
}

// The offsets that put an axis at position p with size s (FrSetPosEx).
void StoreAxis(bool nearSet, bool farSet, float p, float s, float extent, float* o1, float* o2)
{
    // The inverse of AnchorAxis for the same flags and extent; change the two together. Far edge
    // only, extent 200, position 140, size 50 stores 60 and 10, which AnchorAxis turns back into
    // 140..190. A size of 0 stores an open dimension.
    if (nearSet && farSet) {
        *o1 = p;
        *o2 = extent - p - s;
    } else if (nearSet) {
        *o1 = p;
        *o2 = p + s;
    } else if (farSet) {
        *o1 = extent - p;
        *o2 = extent - p - s;
    } else {
        *o1 = extent / 2.0f - p;
        *o2 = p + s - extent / 2.0f;
    }
}

// One dimension set to v, keeping the axis' anchoring.
void SetDimension(bool nearSet, bool farSet, float v, float* o1, float* o2)
{
    // A negative size becomes 1, while 0 goes through and leaves the dimension to the form entry
    // or to measuring.
    if (v < 0.0f) v = 1.0f;
    // With both edges held the size follows the parent, so the call changes nothing on this axis.
    if (nearSet && farSet) return;
    if (farSet) {
        *o1 = v + *o2;
    } else if (nearSet) {
        *o2 = *o1 + v;
    } else {
        // c is how far the frame's middle lies from the parent's, and it is kept. Offsets 30 and
        // 50 span -30..+50 around the middle, so c is 10; a new size of 40 stores 10 and 30,
        // spanning -10..+30.
        const float c = (*o2 - *o1) / 2.0f;
        *o1 = v / 2.0f - c;
        *o2 = v / 2.0f + c;
    }
}

// Chosen for each dimension separately: the frame's own default wins unless it is 0, then the form
// entry's is used.
void DefSize(const CFrame* frame, int32_t* out)
{
    int32_t entry[2];
    FrFormGetEntryDefSize(frame, entry);
    for (int i = 0; i < 2; ++i) out[i] = frame->rect.defSize[i] != 0 ? frame->rect.defSize[i] : entry[i];
}

// Message 13: false when the frame died.
bool QueryInsets(CFrame* frame, float* insets)
{
    // Taken before the message because the frame record may be gone afterwards; only the handle
    // can then be tested.
    const HFrame handle = FrHandleOf(frame);
    // Cleared first so that a frame whose procedures ignore the message has no insets.
    std::fill(insets, insets + 4, 0.0f);
    FrSendFrameMsg(frame, FR_MSG_INSETS, 0, insets);
    return FrIsValid(handle) != 0;
}

// FrMeasure; false (and zeros) when the frame died.
bool Measure(CFrame* frame, const float* available, float* out)
{
    const HFrame handle = FrHandleOf(frame);
    // Cleared before the first message, so each early return below leaves zeros for the caller.
    out[0] = 0.0f;
    out[1] = 0.0f;
    int32_t def[2];
    DefSize(frame, def);
    float a[2];
    // An available size of 0 or less means unbounded. Otherwise it is raised to the default size:
    // 50 available with a default of 80 offers 80.
    for (int i = 0; i < 2; ++i)
        a[i] = available[i] > 0.0f ? std::max(available[i], static_cast<float>(def[i])) : kUnbounded;
    float insets[4];
    if (!QueryInsets(frame, insets)) return false;
    // The procedures measure client content, so the insets come off here and are added back at the
    // end. With 100 available and insets of 5 on both sides they are offered 90; an answer of 60
    // returns 70.
    a[0] = std::max(0.0f, a[0] - insets[L] - insets[R]);
    a[1] = std::max(0.0f, a[1] - insets[B] - insets[T]);
    float size[2] = {0.0f, 0.0f};
    // The procedure can reach the same size buffer through the message and through the out
    // pointer. A dimension it leaves at 0 counts as unanswered.
    FrMeasureMsg msg = {a[0], a[1], size};
    FrSendFrameMsg(frame, FR_MSG_MEASURE, reinterpret_cast<uintptr_t>(&msg), size);
    if (FrIsValid(handle) == 0) return false;
    // Next source: the form's design size, cut to the room available, for unanswered dimensions
    // only.
    if (size[0] == 0.0f || size[1] == 0.0f) {
        int32_t design[2];
        FrFormGetDesignSize(frame, design);
        for (int i = 0; i < 2; ++i) {
            if (size[i] == 0.0f) size[i] = std::min(static_cast<float>(design[i]), a[i]);
        }
    }
    // Last source: the frame's layout items. Measuring them may end the frame, hence the handle
    // test before size is used further.
    if ((size[0] == 0.0f || size[1] == 0.0f) && !frame->layout.items.Empty()) {
        float list[2];
        FrLayoutMeasure(frame, a, list);
        if (FrIsValid(handle) == 0) return false;
        for (int i = 0; i < 2; ++i) {
            if (size[i] == 0.0f) size[i] = list[i];
        }
    }
    out[0] = size[0] + insets[L] + insets[R];
    out[1] = size[1] + insets[B] + insets[T];
    return true;
}

// Whether a dimension of the frame is given neither by its anchor rectangle
// nor by its form entry (so it comes from measuring).
bool SizeIsMeasured(const CFrame* frame)
{
    // Follows the first steps of ComputeOuter (anchors, then form entry) without measuring. If the
    // order of sources changes there, it must change here too, or RequestLayout will skip frames
    // that need a new size.
    const CFrame* const parent = FrParentOf(frame);
    if (parent == nullptr || (frame->style & FR_STYLE_FILL) != 0) return false;
    float a[4];
    AnchorRect(frame, a);
    float w = Width(a);
    float h = Height(a);
    if (w != 0.0f && h != 0.0f) return false;
    float parentSize[2];
    ParentClientSize(parent, parentSize);
    const int32_t whole[2] = {WholeUnits(parentSize[0]), WholeUnits(parentSize[1])};
    int32_t entry[2];
    if (FrFormGetEntrySize(frame, whole, entry)) {
        if (w == 0.0f) w = static_cast<float>(entry[0]);
        if (h == 0.0f) h = static_cast<float>(entry[1]);
    }
    return w == 0.0f || h == 0.0f;
}

// Queues direct children only; deeper frames follow when LayOut finds that a child's client or
// clip rectangle changed. Queuing sends no messages, so the sibling walk needs no handle tests.
void QueueChildren(CFrame* frame)
{
    for (CFrame* child = FrFirstChild(frame, FR_ORDER_CREATED); child != nullptr;
         child = FrNextSibling(child, FR_ORDER_CREATED))
        FrRectQueue(child);
}

void InvalidateSize(CFrame* frame)
{
    // The state bit makes LayOut send the client size message even if the client rectangle comes
    // out unchanged; queuing alone would not.
    FrSetState(frame, FR_STATE_REMEASURE, 0, 0);
    FrRectQueue(frame);
}

void RequestLayout(CFrame* frame)
{
    const HFrame handle = FrHandleOf(frame);
    if (CFrame* const parent = FrParentOf(frame)) {
        if ((frame->style & FR_STYLE_LAYOUT_PARENT) != 0) {
            // Climbs for as long as the frames carry this style bit, so the topmost one is
            // notified first and the frame itself last.
            RequestLayout(parent);
            if (FrIsValid(handle) == 0) return;
        }
        // The parent is looked up again because the recursive call ran procedures in between.
        if ((frame->style & FR_STYLE_MEASURE_PARENT) != 0) InvalidateSize(FrParentOf(frame));
    }
    FrNotify(frame, FR_NOTIFY_LAYOUT, 0, 0);
    if (FrIsValid(handle) == 0) return;
    // A size fixed by anchors or by the form cannot change through a layout request, so only
    // frames with a measured dimension are queued.
    if (SizeIsMeasured(frame)) FrRectQueue(frame);
}

// Style bits 0x200 and 0x100 of a child applied to its parent.
void ApplyStyleToParent(CFrame* parent, uint32_t style)
{
    // Takes the style by value because FrRectAfterDestroy calls it when the child no longer
    // exists.
    const HFrame handle = FrHandleOf(parent);
    if ((style & FR_STYLE_LAYOUT_PARENT) != 0) {
        RequestLayout(parent);
        if (FrIsValid(handle) == 0) return;
    }
    if ((style & FR_STYLE_MEASURE_PARENT) != 0) InvalidateSize(parent);
}

// The outer rectangle of a queued frame; false when the frame died.
bool ComputeOuter(CFrame* frame, float* out)
{
    const FrRectGlobals& g = G();
    const CFrame* const parent = FrParentOf(frame);
    if (parent == nullptr) {
        Screen(out);
        return true;
    }
    // A filling frame takes the parent's client rectangle as it is: anchors, default size and the
    // parent's scroll offset play no part.
    if ((frame->style & FR_STYLE_FILL) != 0) {
        Copy4(out, parent->rect.client);
        return true;
    }
    const HFrame handle = FrHandleOf(frame);
    float parentSize[2];
    ParentClientSize(parent, parentSize);
    const int32_t wholeParent[2] = {WholeUnits(parentSize[0]), WholeUnits(parentSize[1])};
    float a[4];
    AnchorRect(frame, a);
    // Kept apart because size[1] is filled in below, and the placing step must still know whether
    // the anchors gave a height.
    const float anchorHeight = Height(a);
    float size[2] = {Width(a), anchorHeight};
    if (size[0] == 0.0f || size[1] == 0.0f) {
        // From here each source fills only the dimensions still at 0. With an anchored width of
        // 200 and a measured size of 150 x 40 the frame becomes 200 x 40.
        int32_t entry[2];
        if (FrFormGetEntrySize(frame, wholeParent, entry)) {
            for (int i = 0; i < 2; ++i) {
                if (size[i] == 0.0f) size[i] = static_cast<float>(entry[i]);
            }
        }
    }
    if (size[0] == 0.0f || size[1] == 0.0f) {
        // An open dimension is offered the screen's extent, not the parent's, so a measured frame
        // may come out larger than its parent.
        const float available[2] = {size[0] != 0.0f ? size[0] : g.screen[0], size[1] != 0.0f ? size[1] : g.screen[1]};
        float measured[2];
        if (!Measure(frame, available, measured)) return false;
        for (int i = 0; i < 2; ++i) {
            if (size[i] == 0.0f) size[i] = measured[i];
        }
    }
    if (FrIsValid(handle) == 0) return false;
    int32_t def[2];
    DefSize(frame, def);
    // The default size acts as a minimum whichever source gave the size, and the 0 keeps a
    // negative answer from inverting the rectangle.
    for (int i = 0; i < 2; ++i) size[i] = std::max({size[i], static_cast<float>(def[i]), 0.0f});

    const uint32_t flags = frame->rect.anchor.flags;
    float x = 0.0f;
    float y = 0.0f;
    if ((flags & FR_ANCHOR_FORM) == 0) {
        x = a[L];
        y = a[B];
        // With the height left open, a[B] is the line where the top edge belongs, so the frame
        // hangs down from it. Parent height 300, both offsets 20: a[B] is 280, and a height of 50
        // puts the bottom at 230.
        if ((flags & FR_ANCHOR_TOP) != 0 && anchorHeight == 0.0f) y -= size[1];
    } else {
        const float* const pc = parent->rect.client;
        // The form works downward from the top of the screen, so the parent's top is converted
        // before the call and the answer is converted back below.
        const int32_t parentPos[2] = {WholeUnits(pc[L]), WholeUnits(g.screen[1] - pc[T])};
        const int32_t frameSize[2] = {WholeUnits(size[0]), WholeUnits(size[1])};
        int32_t pos[2];
        // Without a form position x and y stay 0, which puts the frame at the parent's client
        // bottom-left.
        if (FrFormGetEntryPos(frame, wholeParent, parentPos, frameSize, pos)) {
            x = static_cast<float>(pos[0]);
            y = parentSize[1] - static_cast<float>(pos[1]) - size[1];
        }
    }
    constexpr uint32_t kModal = FR_STYLE_MODAL | FR_STYLE_TOP_LEVEL;
    // Both style bits are required. The position found above is then dropped and the frame is
    // centred on the screen, regardless of the parent's place and scroll offset.
    if ((frame->style & kModal) == kModal) {
        x = (g.screen[0] - size[0]) / 2.0f;
        y = (g.screen[1] - size[1]) / 2.0f;
    } else {
        // Up to here the position is relative to the parent's client corner; this makes it a root
        // position and applies the parent's scrolling to its child.
        x += parent->rect.client[L] + parent->rect.scroll[0];
        y += parent->rect.client[B] + parent->rect.scroll[1];
    }
    out[L] = x;
    out[B] = y;
    out[R] = x + size[0];
    out[T] = y + size[1];
    return true;
}

// A top-level frame is kept on the screen: shifted onto it, then clipped.
void KeepOnScreen(float* r)
{
    float s[4];
    Screen(s);
    // One shift per axis, with the left side tested first. On a screen 800 wide, 700..900 moves to
    // 600..800. A frame of -50..950 moves to 0..1000, and Intersect then cuts it to 0..800.
    const float dx = r[L] < s[L] ? s[L] - r[L] : (r[R] > s[R] ? s[R] - r[R] : 0.0f);
    const float dy = r[B] < s[B] ? s[B] - r[B] : (r[T] > s[T] ? s[T] - r[T] : 0.0f);
    r[L] += dx;
    r[R] += dx;
    r[B] += dy;
    r[T] += dy;
    Intersect(r, s, r);
}

// Lays a frame out with its new outer rectangle; false when it died.
bool LayOut(CFrame* frame, float* outer)
{
    const HFrame handle = FrHandleOf(frame);
    FrRectState& rs = frame->rect;
    if ((frame->style & FR_STYLE_TOP_LEVEL) != 0) KeepOnScreen(outer);

    // Both tests are taken before rs.outer is overwritten, because the notifications and the
    // placed message below depend on them.
    const bool outerChanged = Differs(outer, rs.outer);
    const bool outerResized = SizeDiffers(outer, rs.outer);
    if (outerChanged || outerResized) Copy4(rs.outer, outer);

    float area[4];
    FrGetClipArea(frame, area);
    float visible[4];
    Intersect(outer, area, visible);
    // Judged by the outer rectangle within the area the parent leaves visible, so a frame scrolled
    // out of its parent counts as outside even when it lies on the screen.
    const bool outside = Width(visible) <= 0.0f || Height(visible) <= 0.0f;
    const uint32_t outsideBit = FR_STATE_OUTSIDE;
    FrSetState(frame, outside ? outsideBit : 0u, outside ? 0u : outsideBit, 0);

    float insets[4];
    // rs refers into the frame, so nothing may be read through it once this reports that the frame
    // is gone.
    if (!QueryInsets(frame, insets)) return false;
    float client[4] = {outer[L] + insets[L], outer[B] + insets[B], outer[R] - insets[R], outer[T] - insets[T]};
    // Insets larger than the frame give an empty client rectangle, which upholds the assertion in
    // ParentClientSize for the children.
    Order(client);
    const bool clientChanged = Differs(client, rs.client);
    const bool clientResized = SizeDiffers(client, rs.client);
    if (clientChanged || clientResized) Copy4(rs.client, client);

    const CFrame* const parent = FrParentOf(frame);
    // Every branch below fills it; zeroed first because g++'s optimiser cannot
    // see that through Order and warns that it may be used uninitialised.
    float clip[4] = {};
    // The order of the cases matters. A frame that clips or has been scrolled is limited to its
    // own client area within the parent's clip, even if it is top-level; otherwise a top-level
    // frame escapes the parent's clip and other frames inherit it.
    if (parent == nullptr)
        Screen(clip);
    else if ((frame->style & FR_STYLE_CLIP) != 0 || (frame->state & FR_STATE_SCROLLED) != 0)
        Intersect(parent->rect.clip, rs.client, clip);
    else if ((frame->style & FR_STYLE_TOP_LEVEL) != 0)
        Screen(clip);
    else
        Copy4(clip, parent->rect.clip);
    Order(clip);
    const bool clipChanged = Differs(clip, rs.clip);
    if (clipChanged) Copy4(rs.clip, clip);

    // Code 0 or 1 goes out on each layout, even when nothing changed. At most one of codes 2 and 3
    // follows: 2 when the client size changed, 3 when only its place or the clip did.
    FrContentNotify(frame, outerResized ? 0 : 1, 0);
    if (clientResized)
        FrContentNotify(frame, 2, 0);
    else if (clientChanged || clipChanged)
        FrContentNotify(frame, 3, 0);
    // Children wait in the queue instead of being laid out here. On a first layout this frame is
    // not yet marked as laid out, but the drain marks it before its loop takes the next entry, so
    // the children are not dropped.
    if (clientChanged || clientResized || clipChanged) QueueChildren(frame);

    if (clientResized || (frame->state & FR_STATE_REMEASURE) != 0) {
        // Cleared before the message, so a procedure that invalidates the size again sets the bit
        // afresh and gets another pass.
        FrSetState(frame, 0, FR_STATE_REMEASURE, 0);
        // The second part is the outer rectangle relative to the client corner. Outer 0,0..100,50
        // with insets of 5 gives a client size of 90 x 40 and the rectangle -5,-5..95,45.
        FrClientSizeMsg msg = {Width(rs.client), Height(rs.client),
                               {rs.outer[L] - rs.client[L], rs.outer[B] - rs.client[B], rs.outer[R] - rs.client[L],
                                rs.outer[T] - rs.client[B]}};
        FrSendFrameMsg(frame, FR_MSG_CLIENT_SIZE, reinterpret_cast<uintptr_t>(&msg), nullptr);
        if (FrIsValid(handle) == 0) return false;
    }

    // The state bit makes a frame hear its place at least once, even if its first rectangle is
    // within tolerance of the zeros it started with.
    if ((outerChanged || (frame->state & FR_STATE_LAID_OUT) == 0) && FrParentOf(frame) != nullptr) {
        const float* const pc = FrParentOf(frame)->rect.client;
        FrPlacedMsg msg = {rs.outer[L] - pc[L], rs.outer[B] - pc[B], Width(rs.outer), Height(rs.outer),
                           Width(pc),          Height(pc)};
        FrSendFrameMsg(frame, FR_MSG_PLACED, reinterpret_cast<uintptr_t>(&msg), nullptr);
        if (FrIsValid(handle) == 0) return false;
    }
    return true;
}

void RelayoutTree(CFrame* frame)
{
    // Dropping the mark on the whole tree makes each child wait until its parent has been laid out
    // afresh.
    FrSetState(frame, 0, FR_STATE_LAID_OUT, 0);
    FrRectState& rs = frame->rect;
    // Zeroed so that LayOut compares against nothing and reports the real rectangles as changed,
    // even where they come out the same as before.
    std::fill(rs.outer, rs.outer + 4, 0.0f);
    std::fill(rs.client, rs.client + 4, 0.0f);
    std::fill(rs.clip, rs.clip + 4, 0.0f);
    FrRectQueue(frame);
    // Each frame is queued before its descendants, so the first in, first out drain meets parents
    // first.
    for (CFrame* child = FrFirstChild(frame, FR_ORDER_CREATED); child != nullptr;
         child = FrNextSibling(child, FR_ORDER_CREATED))
        RelayoutTree(child);
}

// The drawing set-up for a clip rectangle (snapped here).
void SetViews(const CFrame* frame, const float* clip)
{
    float s[4];
    FrSnapRect(clip, s);
    GrTransIdentity(GR_STACK_PROJECTION);
    const float w = Width(s);
    const float h = Height(s);
    // An empty clip leaves the identity projection and avoids dividing by zero.
    if (w > 0.0f && h > 0.0f) {
        const Vec3 scale = {2.0f / w, 2.0f / h, 1.0f};
        // Maps the clip rectangle to -1..1. For 100..300 the scale is 0.01 and the offset -2, so
        // 100 goes to -1 and 300 to 1.
        const Vec3 offset = {-(s[L] + s[R]) / w, -(s[B] + s[T]) / h, 0.0f};
        GrTransScaleTranslate(GR_STACK_PROJECTION, scale, offset);
    }
    float origin[2] = {frame->rect.client[L], frame->rect.client[B]};
    // Rounded to whole screen pixels so that the content's origin does not fall between two of
    // them.
    FrRoundToPixel(origin, origin);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransTranslate(GR_STACK_VIEW, Vec3 {origin[0], origin[1], 1.0f});
}

// The bottom-left of a frame's coordinates in root coordinates: its client
// bottom-left; the root (0) is root coordinates.
void Origin(HFrame frame, float* out)
{
    if (frame == 0) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        return;
    }
    const CFrame* const record = FrResolve(frame);
    out[0] = record->rect.client[L];
    out[1] = record->rect.client[B];
}

} // namespace

// Record hooks -----------------------------------------------------------------------------

void FrRectInit(CFrame* frame)
{
    FrRectState& rs = frame->rect;
    // This overwrites the queue link, so it has to come before the link is set up and must not run
    // on a frame that is still queued.
    rs = FrRectState {};
    rs.owner = frame;
    // Until an anchor is set the form places the frame; all the other offsets start out as the
    // record's defaults.
    rs.anchor.flags = FR_ANCHOR_FORM;
    ListLinkInitAt(&rs, offsetof(FrRectState, queueLink));
    FrRectQueue(frame);
}

void FrRectOnCreate(CFrame* frame)
{
    if (CFrame* const parent = FrParentOf(frame)) ApplyStyleToParent(parent, frame->style);
}

void FrRectTeardown(CFrame* frame)
{
    // The link lives inside the frame record; left in the queue, the drain would later read
    // released memory.
    ListUnlink(&G().queue, &frame->rect);
}

void FrRectAfterDestroy(HFrame parent, uint32_t style)
{
    // The child is gone, so its parent comes as a handle that may have died as well. A parent that
    // is itself being destroyed is left alone, because a layout request would send it
    // notifications.
    if ((style & (FR_STYLE_LAYOUT_PARENT | FR_STYLE_MEASURE_PARENT)) == 0) return;
    CFrame* const record = FrLookup(parent);
    if (record == nullptr || (record->state & FR_STATE_DESTROYING) != 0) return;
    ApplyStyleToParent(record, style);
}

// The queue ---------------------------------------------------------------------------------

void FrRectQueue(CFrame* frame)
{
    ListLink(&G().queue, &frame->rect, LIST_LINK_BEFORE, nullptr);
}

void FrDrainLayoutQueue()
{
    FrRectGlobals& g = G();
    // Runs until the queue is empty, so frames queued by procedures during this drain are laid out
    // in it too.
    while (auto* rs = static_cast<FrRectState*>(ListHead(&g.queue))) {
        // Unlinked before the layout, so that a frame queued again by its own messages stays
        // queued for another pass.
        ListUnlink(&g.queue, rs);
        CFrame* const frame = rs->owner;
        const HFrame handle = FrHandleOf(frame);
        const CFrame* const parent = FrParentOf(frame);
        if (parent != nullptr && (parent->state & FR_STATE_LAID_OUT) == 0) continue;
        float outer[4];
        if (!ComputeOuter(frame, outer)) continue;
        if (!LayOut(frame, outer)) continue;
        const float size[2] = {Width(frame->rect.client), Height(frame->rect.client)};
        FrLayoutApply(frame, size);
        if (FrIsValid(handle) == 0) continue;
        // Set last: LayOut needs the bit still clear to recognise a first layout, and
        // FrLayoutApply may have ended the frame.
        FrSetState(frame, FR_STATE_LAID_OUT, 0, 0);
    }
}

void FrRelayoutAll()
{
    if (CFrame* const root = FrGetRoot()) RelayoutTree(root);
}

// Screen, snapping, hit testing and drawing ------------------------------------------------------

void FrGetScreenSize(float* out)
{
    ED_ASSERT(out != nullptr);
    out[0] = G().screen[0];
    out[1] = G().screen[1];
}

void FrSnapRect(const float* rect, float* out)
{
    const float u = G().unit;
    // Grows the rectangle outward to whole pixels, but forgives a hundredth of a pixel of rounding
    // error. With a unit of 1, a left side of 9.995 becomes 10, not 9, and a right side of 20.005
    // becomes 20, not 21; 9.5..20.5 becomes 9..21.
    out[L] = std::floor(rect[L] / u + 0.01f) * u;
    out[B] = std::floor(rect[B] / u + 0.01f) * u;
    out[R] = std::ceil(rect[R] / u - 0.01f) * u;
    out[T] = std::ceil(rect[T] / u - 0.01f) * u;
}

void FrGetClipArea(const CFrame* frame, float* out)
{
    const CFrame* const parent = FrParentOf(frame);
    if (parent == nullptr || (frame->style & FR_STYLE_TOP_LEVEL) != 0)
        Screen(out);
    else
        FrSnapRect(parent->rect.clip, out);
}

uint32_t FrHitTest(CFrame* frame, const float* point)
{
    const HFrame handle = FrHandleOf(frame);
    float area[4];
    FrGetClipArea(frame, area);
    if (!Contains(area, point)) return 0;
    const FrRectState& rs = frame->rect;
    // Code 1 is the starting answer inside the outer rectangle. The outer message goes out even
    // when the point lies outside it, so a procedure can still claim the point by changing the
    // code.
    uint32_t code = Contains(rs.outer, point) ? 1 : 0;
    FrHitTestMsg outer = {point[0] - rs.outer[L], point[1] - rs.outer[B], Width(rs.outer), Height(rs.outer), &code};
    FrSendFrameMsg(frame, FR_MSG_HIT_OUTER, reinterpret_cast<uintptr_t>(&outer), &code);
    if (FrIsValid(handle) == 0) return 0;
    // Only an unchanged code of 1 is passed on to the client test; any other code from the outer
    // test is final.
    if (code == 1) {
        FrHitTestMsg client = {point[0] - rs.client[L], point[1] - rs.client[B], Width(rs.client),
                               Height(rs.client), &code};
        FrSendFrameMsg(frame, FR_MSG_HIT_CLIENT, reinterpret_cast<uintptr_t>(&client), &code);
        if (FrIsValid(handle) == 0) return 0;
    }
    return code;
}

void FrSetFrameView(const CFrame* frame)
{
    // Clips to the area the parent allows, so parts outside the client rectangle can be drawn.
    // FrSetClientView uses the frame's own clip; both place the origin at the client corner.
    float area[4];
    FrGetClipArea(frame, area);
    SetViews(frame, area);
}

void FrSetClientView(const CFrame* frame)
{
    SetViews(frame, frame->rect.clip);
}

// Public operations ---------------------------------------------------------------------------------

void FrSetPosEx(HFrame frame, const float* pos, const float* size, uint32_t flags)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT(pos != nullptr && size != nullptr);
    float parentSize[2] = {0.0f, 0.0f};
    if (const CFrame* const parent = FrParentOf(record)) ParentClientSize(parent, parentSize);
    FrAnchorRecord& a = record->rect.anchor;
    // Replaces all the flags, so a frame leaves form placement unless the caller passes that flag
    // again. The offsets below are worked out from the parent's client size at this moment; later
    // parent changes act through the anchoring.
    a.flags = flags;
    StoreAxis((flags & FR_ANCHOR_LEFT) != 0, (flags & FR_ANCHOR_RIGHT) != 0, pos[0], size[0], parentSize[0], &a.x1,
              &a.x2);
    StoreAxis((flags & FR_ANCHOR_BOTTOM) != 0, (flags & FR_ANCHOR_TOP) != 0, pos[1], size[1], parentSize[1], &a.y1,
              &a.y2);
    FrRectQueue(record);
}

void FrSetPos(HFrame frame, const float* pos, const float* size)
{
    FrSetPosEx(frame, pos, size, FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM);
}

void FrMove(HFrame frame, const float* pos)
{
    const CFrame* const record = FrResolve(frame);
    // Takes the size of the last layout, so a dimension that used to be measured is fixed from now
    // on.
    const float size[2] = {Width(record->rect.outer), Height(record->rect.outer)};
    FrSetPosEx(frame, pos, size, FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM);
}

void FrMoveFromTop(HFrame frame, const float* pos)
{
    const CFrame* const record = FrResolve(frame);
    ED_ASSERT(pos != nullptr);
    float parentSize[2] = {0.0f, 0.0f};
    if (const CFrame* const parent = FrParentOf(record)) ParentClientSize(parent, parentSize);
    const float size[2] = {Width(record->rect.outer), Height(record->rect.outer)};
    // Turns a distance from the parent's client top into a bottom position: parent height 300,
    // distance 20, frame height 50 gives 230. Anchoring to the top keeps that distance when the
    // parent's height changes.
    const float bottomUp[2] = {pos[0], parentSize[1] - pos[1] - size[1]};
    FrSetPosEx(frame, bottomUp, size, FR_ANCHOR_LEFT | FR_ANCHOR_TOP);
}

void FrGetPosFromTop(HFrame frame, float* out)
{
    const CFrame* const record = FrResolve(frame);
    ED_ASSERT(out != nullptr);
    const CFrame* const parent = FrParentOf(record);
    if (parent == nullptr) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        return;
    }
    // Reads the last layout, so a move that is still queued does not show yet.
    out[0] = record->rect.outer[L] - parent->rect.client[L];
    out[1] = parent->rect.client[T] - record->rect.outer[T];
}

void FrSetWidth(HFrame frame, float width)
{
    CFrame* const record = FrResolve(frame);
    FrAnchorRecord& a = record->rect.anchor;
    SetDimension((a.flags & FR_ANCHOR_LEFT) != 0, (a.flags & FR_ANCHOR_RIGHT) != 0, width, &a.x1, &a.x2);
    FrRectQueue(record);
}

void FrSetHeight(HFrame frame, float height)
{
    CFrame* const record = FrResolve(frame);
    FrAnchorRecord& a = record->rect.anchor;
    SetDimension((a.flags & FR_ANCHOR_BOTTOM) != 0, (a.flags & FR_ANCHOR_TOP) != 0, height, &a.y1, &a.y2);
    FrRectQueue(record);
}

void FrSetSize(HFrame frame, const float* size)
{
    ED_ASSERT(size != nullptr);
    // Each setter queues the frame, but it stays in the queue once. A dimension held at both edges
    // keeps its anchoring.
    FrSetWidth(frame, size[0]);
    FrSetHeight(frame, size[1]);
}

void FrSetAnchorRecord(HFrame frame, const FrAnchorRecord* anchor)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT(anchor != nullptr);
    record->rect.anchor = *anchor;
    FrRectQueue(record);
}

void FrGetAnchorRecord(HFrame frame, FrAnchorRecord* out)
{
    const CFrame* const record = FrResolve(frame);
    ED_ASSERT(out != nullptr);
    *out = record->rect.anchor;
}

namespace {

// Stores a 16-bit pair when it changed and queues the frame.
void SetPair(CFrame* frame, int16_t* pair, const int32_t* values)
{
    ED_ASSERT(values != nullptr);
    // Narrowed before the comparison so that it is made in the stored form; values must fit in 16
    // bits.
    const int16_t next[2] = {static_cast<int16_t>(values[0]), static_cast<int16_t>(values[1])};
    if (pair[0] == next[0] && pair[1] == next[1]) return;
    pair[0] = next[0];
    pair[1] = next[1];
    FrRectQueue(frame);
}

} // namespace

void FrSetDefSize(HFrame frame, const int32_t* size)
{
    CFrame* const record = FrResolve(frame);
    SetPair(record, record->rect.defSize, size);
}

void FrGetDefSize(HFrame frame, int32_t* out)
{
    const CFrame* const record = FrResolve(frame);
    ED_ASSERT(out != nullptr);
    DefSize(record, out);
}

void FrSetMaxSize(HFrame frame, const int32_t* size)
{
    CFrame* const record = FrResolve(frame);
    SetPair(record, record->rect.maxSize, size);
}

void FrGetMaxSize(HFrame frame, int32_t* out)
{
    const CFrame* const record = FrResolve(frame);
    ED_ASSERT(out != nullptr);
    // Unlike the default size, this has no fallback to the form entry; the border resizing code
    // takes 0 as no limit.
    out[0] = record->rect.maxSize[0];
    out[1] = record->rect.maxSize[1];
}

void FrSetScrollOffset(HFrame frame, const float* offset)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT(offset != nullptr);
    const int16_t next[2] = {static_cast<int16_t>(MathRoundToInt(offset[0])),
                             static_cast<int16_t>(MathRoundToInt(offset[1]))};
    int16_t* const scroll = record->rect.scroll;
    const bool scrolled = (record->state & FR_STATE_SCROLLED) != 0;
    // The first call goes on even with offset 0, because the scrolled state itself changes how
    // LayOut clips the frame.
    if (scrolled && scroll[0] == next[0] && scroll[1] == next[1]) return;
    scroll[0] = next[0];
    scroll[1] = next[1];
    if (!scrolled) {
        FrSetState(record, FR_STATE_SCROLLED, 0, 0);
        // Only the first call needs the frame itself laid out, to narrow its clip to its client
        // area. It is queued ahead of its children.
        FrRectQueue(record);
    }
    // Scrolling changes none of the frame's own rectangles, so LayOut alone would not queue the
    // children that have to move.
    QueueChildren(record);
}

void FrInvalidateSize(HFrame frame)
{
    InvalidateSize(FrResolve(frame));
}

void FrRequestLayout(HFrame frame)
{
    RequestLayout(FrResolve(frame));
}

void FrMeasure(HFrame frame, const float* available, float* out)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT(available != nullptr && out != nullptr);
    Measure(record, available, out);
}

void FrGetInsets(HFrame frame, float* out)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT(out != nullptr);
    // Cleared again because a procedure may have written some insets before the frame ended.
    if (!QueryInsets(record, out)) std::fill(out, out + 4, 0.0f);
}

void FrGetClipRect(HFrame frame, float* out)
{
    const CFrame* const record = FrResolve(frame);
    ED_ASSERT(out != nullptr);
    Copy4(out, record->rect.clip);
}

void FrGetScreenRect(HFrame frame, float* out)
{
    const CFrame* const record = FrResolve(frame);
    ED_ASSERT(out != nullptr);
    const FrRectGlobals& g = G();
    const float* const c = record->rect.client;
    const float left = std::max(c[L], 0.0f), right = std::min(c[R], g.screen[0]);
    const float bottom = std::max(c[B], 0.0f), top = std::min(c[T], g.screen[1]);
    // Nothing of the client area on the screen gives four zeros.
    if (left >= right || bottom >= top) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    out[0] = left / g.unit;
    // Converts to pixels counted down from the top. On a screen 600 units high with a unit of 0.5,
    // a client top of 200 gives (600 - 200) / 0.5 = 800.
    out[1] = (g.screen[1] - top) / g.unit;
    out[2] = right / g.unit;
    out[3] = (g.screen[1] - bottom) / g.unit;
}

void FrGetGeometry(HFrame frame, float* pos, float* size, float* parentSize, uint32_t* flags)
{
    const CFrame* const record = FrResolveOrRoot(frame);
    const FrRectState& rs = record->rect;
    const CFrame* const parent = FrParentOf(record);
    if (pos != nullptr) {
        // The position is relative to the parent's client corner, while the size is the outer one.
        // Each output may be null.
        pos[0] = parent != nullptr ? rs.outer[L] - parent->rect.client[L] : 0.0f;
        pos[1] = parent != nullptr ? rs.outer[B] - parent->rect.client[B] : 0.0f;
    }
    if (size != nullptr) {
        size[0] = Width(rs.outer);
        size[1] = Height(rs.outer);
    }
    if (parentSize != nullptr) {
        if (parent != nullptr)
            ParentClientSize(parent, parentSize);
        else
            FrGetScreenSize(parentSize);
    }
    if (flags != nullptr) *flags = rs.anchor.flags;
}

void FrMapPoint(HFrame from, const float* point, HFrame to, float* out)
{
    ED_ASSERT(point != nullptr && out != nullptr);
    ED_ASSERT_MSG(FrResolveOrRoot(from) != FrResolveOrRoot(to), "FrMapPoint: the same frame");
    float a[2];
    float b[2];
    Origin(from, a);
    Origin(to, b);
    // Goes through root coordinates: x of 10 in a frame at 50 is 60 there, and 40 in a frame at
    // 20.
    out[0] = point[0] + a[0] - b[0];
    out[1] = point[1] + a[1] - b[1];
}

void FrNormToFrame(HFrame frame, const float* point, float* out)
{
    const CFrame* const record = FrResolve(frame);
    ED_ASSERT(point != nullptr && out != nullptr);
    const float* const c = record->rect.client;
    // Maps -1..1 onto the client size: 0.5 across a width of 200 gives 150. Both results are
    // computed before storing, so out may be point.
    const float x = (point[0] + 1.0f) / 2.0f * Width(c);
    const float y = (point[1] + 1.0f) / 2.0f * Height(c);
    out[0] = x;
    out[1] = y;
}

float FrSnapToPixel(float value)
{
    const float u = G().unit;
    // Rounds up with the same allowance as the right side in FrSnapRect: with a unit of 0.5, 10.2
    // becomes 10.5 but 10.004 stays at 10.
    return std::ceil(value / u - 0.01f) * u;
}

void FrRoundToPixel(const float* point, float* out)
{
    ED_ASSERT(point != nullptr && out != nullptr);
    const float u = G().unit;
    const float x = std::nearbyint(point[0] / u) * u;
    const float y = std::nearbyint(point[1] / u) * u;
    out[0] = x;
    out[1] = y;
}

float FrGetPixelUnit() { return G().unit; }

void FrSetScreenSize(const uint32_t* pixels)
{
    ED_ASSERT(pixels != nullptr);
    FrRectGlobals& g = G();
    double scale = FrGetTextScale();
    ED_ASSERT_MSG(scale > 0.0, "text scale factor not positive");
    const double w = pixels[0];
    const double h = pixels[1];
    double size[2] = {w, h};
    // Small windows show the whole interface of at least 792 x 536 units;
    // every ratio in floating point, so a window just below that is scaled.
    if (pixels[0] < 792 || pixels[1] < 536) {
        // The smaller ratio decides, which keeps the window's proportions: 396 x 536 gives 0.5 and
        // so 792 x 1072 units before the text scale.
        const double m = std::min(w / 792.0, h / 536.0);
        // A window with a zero side would divide by zero, so its size is left as it is.
        if (m > 0.0) {
            size[0] = w / m;
            size[1] = h / m;
        }
    } else {
        const double d = w * w + h * h;
        if (d <= 913935.0) {
            const double k = std::sqrt(913936.0 / d);
            size[0] *= k;
            size[1] *= k;
        }
        // Smaller windows get more units per pixel. 800 x 600 has d = 1000000, so at text scale 1
        // the screen becomes about 889 x 667 units; 1024 x 768 gives exactly 1638400 and is not
        // scaled.
        if (d < 1638400.0) scale *= 0.9;
    }
    g.unit = static_cast<float>(1.0 / scale);
    g.screen[0] = static_cast<float>(size[0] / scale);
    g.screen[1] = static_cast<float>(size[1] / scale);
    // The units above are refreshed on every call because the text scale may have changed; the
    // broadcast goes out only for a new pixel size, after it has been stored.
    if (g.pixels[0] == pixels[0] && g.pixels[1] == pixels[1]) return;
    g.pixels[0] = pixels[0];
    g.pixels[1] = pixels[1];
    FrBroadcast(FR_MSG_SCREEN_SIZE, reinterpret_cast<uintptr_t>(g.pixels), nullptr);
}

void FrRecomputeScreenSize()
{
    const FrRectGlobals& g = G();
    // Both zero means that no screen size has been given yet, so there is nothing to recompute.
    if (g.pixels[0] == 0 && g.pixels[1] == 0) return;
    const uint32_t pixels[2] = {g.pixels[0], g.pixels[1]};
    FrSetScreenSize(pixels);
}
