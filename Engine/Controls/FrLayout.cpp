// FrLayout: layout lists. A frame's list places children (by child id) in
// its client area, each against the frame's edges or next to a child placed
// before it, and measures the size the children need.
//
// Applying and measuring place the items in list order into a placement
// context: nine regions, one per vertical (bottom, middle, top) and
// horizontal (centre, left, right) alignment, each starting with no size at
// its anchor point (x = W/2, 0 or W; y = 0, H/2 or H) and growing by union
// with the rectangles placed in it, so a region always keeps its anchor
// point. An item placed against the container uses its own flags as its
// region word; an item placed against another uses the word stored for that
// item, so a chain of items shares the region of the item at its head.
//
// Invariants:
// - Entry i of the context's three placed lists (region words, child ids,
//   rectangles) belongs to the i-th item placed.
// - Only a child that takes room (it exists, and is shown or its item lacks
//   FR_LAYOUT_SKIP_HIDDEN) grows its region: an empty rectangle leaves it.
// - Measuring children (message 46) may destroy them or the list's frame:
//   every item re-reads what it needs after a measure, and the walk ends
//   when the frame died.
//
// Main event context's thread only.

#include <algorithm>
#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/FrInt.h"

namespace {

struct Rect {
    float x0, y0, x1, y1;
};

enum : uint32_t { kRowBottom = 0, kRowMiddle = 1, kRowTop = 2 };
enum : uint32_t { kColCentre = 0, kColLeft = 1, kColRight = 2 };

constexpr uint32_t kBeside = FR_LAYOUT_RIGHT_OF | FR_LAYOUT_LEFT_OF;
constexpr uint32_t kAboveBelow = FR_LAYOUT_ABOVE | FR_LAYOUT_BELOW;
constexpr uint32_t kDirections = kBeside | kAboveBelow;
constexpr uint32_t kPairsUsed = FR_LAYOUT_MAX_SIZE | FR_LAYOUT_MIN_SIZE | FR_LAYOUT_OFFSET;

// The flags that place an item along one axis against its reference.
struct Axis {
    uint32_t beyond;      // beyond the reference's far edge (right of, above)
    uint32_t before;      // before its near edge (left of, below)
    uint32_t alignNear;   // with its near edge (x0, y0)
    uint32_t alignFar;    // with its far edge (x1, y1)
};
constexpr Axis kAxisX = {FR_LAYOUT_RIGHT_OF, FR_LAYOUT_LEFT_OF, FR_LAYOUT_ALIGN_LEFT, FR_LAYOUT_ALIGN_RIGHT};
constexpr Axis kAxisY = {FR_LAYOUT_ABOVE, FR_LAYOUT_BELOW, FR_LAYOUT_ALIGN_BOTTOM, FR_LAYOUT_ALIGN_TOP};

// Whether the flags place the item along the axis against its reference.
bool AgainstReference(const Axis& a, uint32_t f)
{
    return (f & (a.beyond | a.before | a.alignNear | FR_LAYOUT_CENTRE | a.alignFar)) != 0;
}

// The room along the axis next to the reference's edges lo..hi in a container of that extent.
float RoomAlong(const Axis& a, uint32_t f, float lo, float hi, float extent, float gap)
{
    if ((f & a.beyond) != 0) return extent - hi - gap;
    if ((f & a.before) != 0) return lo - gap;
    if ((f & a.alignNear) != 0) return extent - lo;
    if ((f & FR_LAYOUT_CENTRE) != 0) return 2.0f * std::min((lo + hi) / 2.0f, extent - (lo + hi) / 2.0f);
    if ((f & a.alignFar) != 0) return hi;
    return extent;
}

// The near edge of an item of that size placed against the reference's edges lo..hi.
float NextTo(const Axis& a, uint32_t f, float lo, float hi, float size, float gap)
{
    if ((f & a.beyond) != 0) return hi + gap;
    if ((f & a.before) != 0) return lo - size - gap;
    if ((f & a.alignNear) != 0) return lo;
    if ((f & FR_LAYOUT_CENTRE) != 0) return (lo + hi) / 2.0f - size / 2.0f;
    return hi - size;
}

// The near edge of an item of that size aligned by a region word in the container.
float AlignedIn(const Axis& a, uint32_t word, float extent, float size)
{
    if ((word & a.alignNear) != 0) return 0.0f;
    if ((word & a.alignFar) != 0) return extent - size;
    return (extent - size) / 2.0f;
}

uint32_t RowOf(uint32_t word)
{
    if ((word & FR_LAYOUT_ALIGN_BOTTOM) != 0) return kRowBottom;
    if ((word & FR_LAYOUT_ALIGN_TOP) != 0) return kRowTop;
    return kRowMiddle;
}

uint32_t ColOf(uint32_t word)
{
    if ((word & FR_LAYOUT_ALIGN_LEFT) != 0) return kColLeft;
    if ((word & FR_LAYOUT_ALIGN_RIGHT) != 0) return kColRight;
    return kColCentre;
}

// One apply or measurement.
struct Context {
    TArray<uint32_t> words{64};
    Rect regions[3][3];           // [row][column]
    float size[2];                // the container: W x H
    TArray<int32_t> ids{64};
    TArray<Rect> rects{16};

    Context(float width, float height)
    {
        size[0] = width;
        size[1] = height;
        const float xs[3] = {width / 2.0f, 0.0f, width};    // centre, left, right
        const float ys[3] = {0.0f, height / 2.0f, height};  // bottom, middle, top
        for (uint32_t row = 0; row < 3; ++row) {
            for (uint32_t col = 0; col < 3; ++col) regions[row][col] = {xs[col], ys[row], xs[col], ys[row]};
        }
    }

    Rect& RegionOf(uint32_t word) { return regions[RowOf(word)][ColOf(word)]; }
};

bool NonEmpty(const Rect& r) { return r.x1 - r.x0 > 0.0f && r.y1 - r.y0 > 0.0f; }

// A region's extent along x: a centre region twice its larger distance from
// the centre line, a side region its own width. Likewise along y.
float ExtentX(const Rect& r, uint32_t col, float width)
{
    if (col == kColCentre) return 2.0f * std::max(width / 2.0f - r.x0, r.x1 - width / 2.0f);
    return r.x1 - r.x0;
}

float ExtentY(const Rect& r, uint32_t row, float height)
{
    if (row == kRowMiddle) return 2.0f * std::max(height / 2.0f - r.y0, r.y1 - height / 2.0f);
    return r.y1 - r.y0;
}

// The reference rectangle's edges replaced by its region group's outer
// edges for the direction bits (FR_LAYOUT_GROUP_EDGE).
void UseGroupEdges(const Context& ctx, uint32_t refWord, uint32_t flags, Rect* ref)
{
    if ((flags & kBeside) != 0) {
        const uint32_t col = ColOf(refWord);
        float x0 = ctx.regions[0][col].x0;
        float x1 = ctx.regions[0][col].x1;
        for (uint32_t row = 1; row < 3; ++row) {
            x0 = std::min(x0, ctx.regions[row][col].x0);
            x1 = std::max(x1, ctx.regions[row][col].x1);
        }
        if (col == kColLeft) x0 = 0.0f;
        if (col == kColRight) x1 = ctx.size[0];
        if ((flags & FR_LAYOUT_RIGHT_OF) != 0) ref->x1 = x1;
        if ((flags & FR_LAYOUT_LEFT_OF) != 0) ref->x0 = x0;
    }
    if ((flags & kAboveBelow) != 0) {
        const uint32_t row = RowOf(refWord);
        float y0 = ctx.regions[row][0].y0;
        float y1 = ctx.regions[row][0].y1;
        for (uint32_t col = 1; col < 3; ++col) {
            y0 = std::min(y0, ctx.regions[row][col].y0);
            y1 = std::max(y1, ctx.regions[row][col].y1);
        }
        if (row == kRowBottom) y0 = 0.0f;
        if (row == kRowTop) y1 = ctx.size[1];
        if ((flags & FR_LAYOUT_ABOVE) != 0) ref->y1 = y1;
        if ((flags & FR_LAYOUT_BELOW) != 0) ref->y0 = y0;
    }
}

// The placed index of the item's reference before index end: the last item
// placed with that child id, or for -1 the item placed just before; -1 when none.
int32_t FindReference(const Context& ctx, int32_t reference, uint32_t end)
{
    if (reference == -1) return static_cast<int32_t>(end) - 1;
    for (uint32_t i = end; i-- > 0;) {
        if (ctx.ids[i] == reference) return static_cast<int32_t>(i);
    }
    return -1;
}

} // namespace

// One item of a layout list: the child it places, how, and against what.
// The operations, in this order: destroy, add its size constraints to a
// measurement, place its child, and tell whether it is for a child id.
class FrLayoutItem {
public:
    int32_t childId;
    uint32_t flags;
    int32_t reference;    // child id of the item to place against, -1: the item placed just before
    float pair1[2];       // requested size, minimum size or offset, by the flags
    float pair2[2];       // maximum size with FR_LAYOUT_MAX_SIZE | FR_LAYOUT_MIN_SIZE

    static FrLayoutItem* Create(int32_t childId, uint32_t flags, int32_t reference)
    {
        void* const memory = MEM_ALLOC(sizeof(FrLayoutItem), 0);
        return new (memory) FrLayoutItem {childId, flags, reference, {0.0f, 0.0f}, {0.0f, 0.0f}};
    }

    void Destroy()
    {
        this->~FrLayoutItem();
        MemFree(this);
    }

    // Raises the needed size of a measurement when the item is placed
    // against the container but beside, above or below another item.
    void AddConstraints(const Context& ctx, int32_t placed, float gap, float* needed) const
    {
        if ((flags & FR_LAYOUT_CONTAINER) == 0 || (flags & kDirections) == 0 || placed < 0) return;
        const int32_t ref = FindReference(ctx, reference, static_cast<uint32_t>(placed));
        if (ref < 0) return;
        const uint32_t own = ctx.words[static_cast<uint32_t>(placed)];
        const uint32_t other = ctx.words[static_cast<uint32_t>(ref)];
        const Rect& ownRegion = ctx.regions[RowOf(own)][ColOf(own)];
        const Rect& refRegion = ctx.regions[RowOf(other)][ColOf(other)];
        if ((flags & kBeside) != 0) {
            const float o = ExtentX(ownRegion, ColOf(own), ctx.size[0]);
            const float r = ExtentX(refRegion, ColOf(other), ctx.size[0]);
            needed[0] = std::max(needed[0], Need(o, r, gap, ColOf(own) == kColCentre, ColOf(other) == kColCentre));
        }
        if ((flags & kAboveBelow) != 0) {
            const float o = ExtentY(ownRegion, RowOf(own), ctx.size[1]);
            const float r = ExtentY(refRegion, RowOf(other), ctx.size[1]);
            needed[1] = std::max(needed[1], Need(o, r, gap, RowOf(own) == kRowMiddle, RowOf(other) == kRowMiddle));
        }
    }

    // Places the item's child into the context (and, when applying, moves
    // the child there). False when the list's frame died.
    bool Place(Context& ctx, CFrame* frame, bool applying) const
    {
        // The item may go with the frame while a child is measured: everything
        // it needs is copied first.
        const FrLayoutItem item = *this;
        return PlaceCopy(item, ctx, frame, applying);
    }

    bool IsFor(int32_t id) const { return childId == id; }

private:
    static float Need(float o, float r, float gap, bool ownCentred, bool refCentred)
    {
        if (ownCentred) return o + 2.0f * (r + gap);
        if (refCentred) return r + 2.0f * (o + gap);
        return o + r + gap;
    }

    static bool PlaceCopy(const FrLayoutItem& item, Context& ctx, CFrame* frame, bool applying);
};

namespace {

bool TakesRoom(const CFrame* child, uint32_t flags)
{
    if (child == nullptr) return false;
    return (flags & FR_LAYOUT_SKIP_HIDDEN) == 0 || (child->state & FR_STATE_HIDDEN) == 0;
}

} // namespace

bool FrLayoutItem::PlaceCopy(const FrLayoutItem& item, Context& ctx, CFrame* frame, bool applying)
{
    const HFrame handle = FrHandleOf(frame);
    const uint32_t f = item.flags;
    const float W = ctx.size[0];
    const float H = ctx.size[1];
    HFrame childHandle = FrGetChildById(handle, item.childId);
    CFrame* child = FrLookup(childHandle);
    const bool topLevel = child != nullptr && (child->style & FR_STYLE_TOP_LEVEL) != 0;
    if (!applying && topLevel) return true;

    const int32_t refIndex = FindReference(ctx, item.reference, ctx.ids.Count());
    const bool hasRef = refIndex >= 0;
    Rect ref = hasRef ? ctx.rects[static_cast<uint32_t>(refIndex)] : Rect {0.0f, 0.0f, 0.0f, 0.0f};
    const uint32_t refWord = hasRef ? ctx.words[static_cast<uint32_t>(refIndex)] : 0;
    const uint32_t word = (f & FR_LAYOUT_CONTAINER) != 0 ? f : refWord;
    const bool byRef = hasRef && (f & FR_LAYOUT_CONTAINER) == 0;
    if (hasRef && (f & FR_LAYOUT_GROUP_EDGE) != 0) UseGroupEdges(ctx, refWord, f, &ref);
    const float gap = (f & FR_LAYOUT_GAP) != 0 ? FrGetFontHeightOf(0) : 0.0f;
    const float refWidth = ref.x1 - ref.x0;
    const float refHeight = ref.y1 - ref.y0;
    const bool beside = hasRef && (f & kBeside) != 0;
    const bool aboveBelow = hasRef && (f & kAboveBelow) != 0;

    const bool room = TakesRoom(child, f);
    float w = 0.0f;
    float h = 0.0f;
    if (room) {
        float aw = byRef ? RoomAlong(kAxisX, f, ref.x0, ref.x1, W, gap) : W;
        float ah = byRef ? RoomAlong(kAxisY, f, ref.y0, ref.y1, H, gap) : H;
        if ((f & FR_LAYOUT_OFFSET) != 0) {
            aw -= item.pair1[0];
            ah -= item.pair1[1];
        }
        aw = std::min(aw, W);
        ah = std::min(ah, H);

        float req[2] = {0.0f, 0.0f};
        if ((f & kPairsUsed) == 0) {
            req[0] = item.pair1[0];
            req[1] = item.pair1[1];
        }
        if (applying && (f & FR_LAYOUT_FILL_WIDTH) != 0) req[0] = aw;
        if (applying && (f & FR_LAYOUT_FILL_HEIGHT) != 0) req[1] = ah;
        if ((f & FR_LAYOUT_MAX_SIZE) != 0) {
            const float* const limit = (f & FR_LAYOUT_MIN_SIZE) != 0 ? item.pair2 : item.pair1;
            if (limit[0] != 0.0f) aw = std::min(aw, limit[0]);
            if (limit[1] != 0.0f) ah = std::min(ah, limit[1]);
        }
        if ((f & FR_LAYOUT_AT_MOST) != 0) {
            if (beside) ah = std::min(ah, refHeight);
            else if (aboveBelow) aw = std::min(aw, refWidth);
        }
        if ((f & FR_LAYOUT_MIN_SIZE) != 0) {
            aw = std::max(aw, item.pair1[0]);
            ah = std::max(ah, item.pair1[1]);
        }
        if ((f & FR_LAYOUT_AT_LEAST) != 0) {
            if (beside) ah = std::max(ah, refHeight);
            else if (aboveBelow) aw = std::max(aw, refWidth);
        }
        if ((f & FR_LAYOUT_MATCH) != 0) {
            if (beside) req[1] = refHeight;
            else if (aboveBelow) req[0] = refWidth;
        }
        if (req[0] == 0.0f || req[1] == 0.0f) {
            const float available[2] = {topLevel ? 1.0f : aw, topLevel ? 1.0f : ah};
            float measured[2];
            FrMeasure(childHandle, available, measured);
            if (FrIsValid(handle) == 0) return false;
            child = FrLookup(childHandle);
            for (int i = 0; i < 2; ++i) {
                if (req[i] == 0.0f) req[i] = measured[i];
            }
        }
        w = req[0];
        h = req[1];
        if ((f & FR_LAYOUT_MIN_SIZE) != 0) {
            w = std::max(w, item.pair1[0]);
            h = std::max(h, item.pair1[1]);
        }
        if ((f & FR_LAYOUT_AT_LEAST) != 0) {
            if (beside) h = std::max(h, refHeight);
            else if (aboveBelow) w = std::max(w, refWidth);
        }
        if (!applying && (f & FR_LAYOUT_NO_HEIGHT) != 0) h = 0.0f;
        if (!applying && (f & FR_LAYOUT_NO_WIDTH) != 0) w = 0.0f;
        w = std::max(w, 0.0f);
        h = std::max(h, 0.0f);
    }

    float x = byRef && AgainstReference(kAxisX, f) ? NextTo(kAxisX, f, ref.x0, ref.x1, w, gap)
                                                  : AlignedIn(kAxisX, word, W, w);
    float y = byRef && AgainstReference(kAxisY, f) ? NextTo(kAxisY, f, ref.y0, ref.y1, h, gap)
                                                  : AlignedIn(kAxisY, word, H, h);
    if ((f & FR_LAYOUT_OFFSET) != 0) {
        x += item.pair1[0];
        y += item.pair1[1];
    }
    if (!topLevel) {
        x = std::max(0.0f, std::min(x, W - w));
        y = std::max(0.0f, std::min(y, H - h));
    }

    const Rect placed = {x, y, x + w, y + h};
    if (room && child != nullptr) {
        Rect& region = ctx.RegionOf(word);
        region.x0 = std::min(region.x0, placed.x0);
        region.y0 = std::min(region.y0, placed.y0);
        region.x1 = std::max(region.x1, placed.x1);
        region.y1 = std::max(region.y1, placed.y1);
    }
    ctx.ids.Add(item.childId);
    ctx.words.Add(word);
    ctx.rects.Add(placed);
    if (applying && room && child != nullptr) {
        const float pos[2] = {x, y};
        const float size[2] = {w, h};
        FrSetPos(childHandle, pos, size);
    }
    return true;
}

// Record hooks ---------------------------------------------------------------------------------

void FrLayoutInit(CFrame* frame)
{
    frame->layout.items.Shrink(0);
}

void FrLayoutFree(CFrame* frame)
{
    TArray<FrLayoutItem*>& items = frame->layout.items;
    for (FrLayoutItem* item : items) item->Destroy();
    items.Free();
}

// Applying and measuring ---------------------------------------------------------------------------

void FrLayoutApply(CFrame* frame, const float* size)
{
    const HFrame handle = FrHandleOf(frame);
    if (frame->layout.items.Empty()) return;
    Context ctx(size[0], size[1]);
    // Items added meanwhile (by a measured child) are placed too; the list
    // goes with the frame.
    for (uint32_t i = 0; FrIsValid(handle) != 0 && i < frame->layout.items.Count(); ++i) {
        if (!frame->layout.items[i]->Place(ctx, frame, true)) return;
    }
}

void FrLayoutMeasure(CFrame* frame, const float* available, float* out)
{
    const HFrame handle = FrHandleOf(frame);
    out[0] = 0.0f;
    out[1] = 0.0f;
    if (frame->layout.items.Empty()) return;
    Context ctx(available[0], available[1]);
    TArray<int32_t> placedAt{64};   // per item: its placed index, -1 when skipped
    for (uint32_t i = 0; i < frame->layout.items.Count(); ++i) {
        const uint32_t before = ctx.ids.Count();
        if (!frame->layout.items[i]->Place(ctx, frame, false)) return;
        placedAt.Add(ctx.ids.Count() > before ? static_cast<int32_t>(before) : -1);
    }
    const float gap = FrGetFontHeightOf(0);
    const float W = ctx.size[0];
    const float H = ctx.size[1];
    float needed[2] = {0.0f, 0.0f};
    for (uint32_t row = 0; row < 3; ++row) {
        const Rect& centre = ctx.regions[row][kColCentre];
        const float left = ExtentX(ctx.regions[row][kColLeft], kColLeft, W);
        const float right = ExtentX(ctx.regions[row][kColRight], kColRight, W);
        float width = NonEmpty(centre) ? ExtentX(centre, kColCentre, W) + 2.0f * std::max(left, right) : left + right;
        uint32_t regions = 0;
        for (uint32_t col = 0; col < 3; ++col) regions += NonEmpty(ctx.regions[row][col]) ? 1 : 0;
        if (regions > 1) width += gap * static_cast<float>(regions - 1);
        needed[0] = std::max(needed[0], width);
    }
    for (uint32_t col = 0; col < 3; ++col) {
        const Rect& middle = ctx.regions[kRowMiddle][col];
        const float bottom = ExtentY(ctx.regions[kRowBottom][col], kRowBottom, H);
        const float top = ExtentY(ctx.regions[kRowTop][col], kRowTop, H);
        float height =
            NonEmpty(middle) ? ExtentY(middle, kRowMiddle, H) + 2.0f * std::max(bottom, top) : bottom + top;
        uint32_t regions = 0;
        for (uint32_t row = 0; row < 3; ++row) regions += NonEmpty(ctx.regions[row][col]) ? 1 : 0;
        if (regions > 1) height += gap * static_cast<float>(regions - 1);
        needed[1] = std::max(needed[1], height);
    }
    if (FrIsValid(handle) == 0) return;
    for (uint32_t i = 0; i < frame->layout.items.Count() && i < placedAt.Count(); ++i) {
        const FrLayoutItem* const item = frame->layout.items[i];
        const float itemGap = (item->flags & FR_LAYOUT_GAP) != 0 ? gap : 0.0f;
        item->AddConstraints(ctx, placedAt[i], itemGap, needed);
    }
    out[0] = needed[0];
    out[1] = needed[1];
}

// Public operation --------------------------------------------------------------------------------------

void FrAddLayoutItem(HFrame frame, int32_t childId, uint32_t flags, int32_t reference)
{
    CFrame* const record = FrResolve(frame);
    if (record->layout.items.Empty()) flags |= FR_LAYOUT_CONTAINER;
    record->layout.items.Add(FrLayoutItem::Create(childId, flags, reference));
    FrRequestLayout(frame);
    if (CFrame* const alive = FrLookup(frame)) FrRectQueue(alive);
}
