// The window placement handle and the font-3 text label.
#include "Products/Kv/UiCtl/UiCtlPlace.h"

#include <cmath>
#include <cstring>

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

namespace {

// The centre of a square part of the rectangle (0, 0, w, h).
void PartCentre(uint32_t part, float w, float h, float* c)
{
    // The two arrays are indexed by part - 4. With y growing upwards, parts 4 to 7 are the corners
    // top left, top right, bottom right and bottom left, and 8 to 11 the middles of the top,
    // right, bottom and left sides. UiCtlPlaceDragPos relies on this numbering, so a reorder must
    // change both. Any part outside 4 to 11 would read past the arrays.
    const float xs[8] = {0, w, w, 0, w / 2, w, w / 2, 0};
    const float ys[8] = {h, h, 0, 0, h, h / 2, 0, h / 2};
    c[0] = xs[part - UI_PLACE_PART_FIRST];
    c[1] = ys[part - UI_PLACE_PART_FIRST];
}

// Each square reaches 4 units to either side of its centre, so half of it lies outside the
// handle's own rectangle.
constexpr float kHalf = float(UI_PLACE_SQUARE) / 2.0f;

} // namespace

// The squares are tested before the body because they overlap it, and the lowest part number wins
// where squares of a small handle overlap. Ranges are half open. For a handle of 100 x 50, the
// point (-3, 48) lies within 4 of (0, 50) and gives part 4 although x is negative, while (50, 25)
// is in no square and gives 12.
uint32_t UiCtlPlaceHit(float x, float y, float w, float h)
{
    for (uint32_t part = UI_PLACE_PART_FIRST; part < UI_PLACE_PART_MOVE; ++part) {
        float c[2];
        PartCentre(part, w, h, c);
        if (c[0] - kHalf <= x && x < c[0] + kHalf && c[1] - kHalf <= y && y < c[1] + kHalf) return part;
    }
    if (x >= 0 && y >= 0 && x < w && y < h) return UI_PLACE_PART_MOVE;
    return 0;
}

// Keeps the edge opposite the dragged one in place when the window measures differently from the
// proposal. With part 4, position (10, 10), size (100, 50) and measured (120, 50), x becomes 10 +
// 100 - 120 = -10, so the right edge stays at 110. Parts that are not on the left keep the left
// edge, and parts that are not on the top keep the top edge, the body included.
void UiCtlPlaceDragPos(uint32_t part, const float* pos, const float* size, const float* measured, float* out)
{
    const bool left = part == 4 || part == 7 || part == 11;
    const bool top = part == 4 || part == 5 || part == 8;
    out[0] = left ? pos[0] + size[0] - measured[0] : pos[0];
    out[1] = top ? pos[1] : pos[1] + size[1] - measured[1];
}

uint32_t UiCtlPlaceColour(bool focused, bool hovered)
{
    if (focused) return UI_PLACE_COLOUR_FOCUS;
    return hovered ? UI_PLACE_COLOUR_HOVER : UI_PLACE_COLOUR_IDLE;
}

namespace {

class PlaceHandle : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = CtlDefProc;
        if (info->style != nullptr) *info->style |= 0x20;
    }

    void OnAttach(const uintptr_t* param)
    {
        // The creation parameter holds the address of a UiPlaceParam, whose two values are copied
        // here. Without one, target and slot stay 0 and the record of slot 0 is read.
        const auto* p = param != nullptr ? reinterpret_cast<const UiPlaceParam*>(*param) : nullptr;
        if (p != nullptr) {
            target = p->target;
            slot = p->slot;
        }
        PrefGetWindow(slot, &record);
    }

    bool OnMessage(const FrMsgRecord* msg, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (msg->message) {
        case FR_MSG_CREATED:
            *result = FrCallBaseProc(msg, arg, out);
            // The frame is tested again once the base has run, because everything below uses it.
            if (FrIsValid(frame) == 0) return true;
            Follow();
            FrRegisterMsg(frame, UI_PLACE_MSG_END);
            FrRegisterMsg(frame, UI_PLACE_MSG_SHOW);
            FrRegisterMsg(frame, PREF_MSG_WINDOW);
            return true;
        case FR_MSG_HIT_OUTER: {
            *result = FrCallBaseProc(msg, arg, out);
            // The base answers first and its code is replaced only where a part is found, so
            // points outside all nine parts keep the base's answer.
            const auto* hit = reinterpret_cast<const FrHitTestMsg*>(arg);
            if (hit == nullptr || hit->code == nullptr) return true;
            const uint32_t part = UiCtlPlaceHit(hit->x, hit->y, hit->width, hit->height);
            if (part != 0) *hit->code = part;
            return true;
        }
        case FR_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrKeyRecord*>(arg);
            if (key != nullptr && Nudge(key->code)) {
                *result = 1;
                return true;
            }
            return false;
        }
        // Focus changes the outline colour and decides whether the eight squares are drawn, so the
        // whole frame is drawn again.
        case FR_MSG_FOCUS: FrInvalidate(frame); return false;
        case FR_MSG_NC_STATE: {
            const auto* words = reinterpret_cast<const uint32_t*>(arg);
            if (words != nullptr) HitState(words);
            return false;
        }
        case FR_MSG_PLACED: {
            const auto* placed = reinterpret_cast<const FrPlacedMsg*>(arg);
            // While the handle waits, its rectangle does not yet stand for the window's, and
            // passing it on would move the window to a wrong place.
            if (placed != nullptr && !waiting) Drag(placed);
            return false;
        }
        case FR_MSG_MOVE_END:
        case FR_MSG_SIZE_END:
            *result = FrCallBaseProc(msg, arg, out);
            if (FrIsValid(frame) != 0) {
                // The window may have measured differently from the dragged rectangle, so the
                // handle first snaps to the window's real geometry and then the result is stored.
                Follow();
                Save();
            }
            return true;
        case FR_MSG_TIME:
            if (waiting) Follow();
            return false;
        // A change to this slot's record only starts a wait. The next time message runs Follow,
        // which reads the window's rectangle and ends the wait once the window has a size.
        case PREF_MSG_WINDOW: {
            const auto* m = FrUiArg<PREF_MSG_WINDOW>(arg);
            // The handle's own store placed it already: the window's laid-out
            // rectangle catches up only at the next layout.
            if (m != nullptr && m->index == slot && !waiting && !saving) Wait();
            return false;
        }
        case UI_PLACE_MSG_END:
            FrDestroy(frame);
            *result = 0;
            return true;
        case UI_PLACE_MSG_SHOW: {
            const auto* show = FrUiArg<UI_PLACE_MSG_SHOW>(arg);
            // A missing argument hides the handle, just as a first word of 0 does.
            FrShow(frame, show != nullptr && show->w[0] != 0 ? 1 : 0);
            return false;
        }
        default: return false;
        }
    }

    void OnBuildContent(uintptr_t arg)
    {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        const HFrame window = Target();
        if (build == nullptr || window == 0) return;
        const bool focused = FrHasFocus(frame) != 0;
        // The layers field is a bit mask: bit 0 asks for the outlines in layer 0 and, further
        // down, bit 3 (value 8) for the title in layer 3.
        if ((build->layers & 1) != 0) {
            // The build record carries the pressed part and the hovered part (the
            // non-client state word): white follows the hovered one.
            const uint32_t colour = UiCtlPlaceColour(focused, build->ncState != 0);
            float pos[2], size[2], parent[2];
            uint32_t flags = 0;
            FrGetGeometry(window, pos, size, parent, &flags);
            float origin[2];
            const float zero[2] = {0, 0};
            // The window's own origin is mapped into the handle's coordinates, so the solid
            // outline shows where the window really is even when the handle has been dragged
            // elsewhere.
            FrMapPoint(window, zero, frame, origin);
            const float rect[4] = {origin[0], origin[1], origin[0] + size[0], origin[1] + size[1]};
            FrAddOutline(frame, rect, colour, 0xFFFFFFFF, 0, nullptr);
            const float dx = origin[0] - build->frame[0], dy = origin[1] - build->frame[1];
            // A dashed outline of the handle itself appears only when the two origins are more
            // than 8 units apart: an offset of (6, 6) is about 8.5 and draws it, (8, 0) does not.
            if (std::sqrt(dx * dx + dy * dy) > 8.0f)
                FrAddOutline(frame, build->frame, colour, UI_PLACE_DASH, 0, nullptr);
            if (focused) {
                const float w = build->frame[2] - build->frame[0], h = build->frame[3] - build->frame[1];
                for (uint32_t part = UI_PLACE_PART_FIRST; part < UI_PLACE_PART_MOVE; ++part) {
                    float c[2];
                    // The squares come from the same centres and half width as the hit test, so
                    // what is drawn matches what can be grabbed. PartCentre counts from (0, 0),
                    // hence the frame's origin is added below.
                    PartCentre(part, w, h, c);
                    const float square[4] = {build->frame[0] + c[0] - kHalf, build->frame[1] + c[1] - kHalf,
                                             build->frame[0] + c[0] + kHalf, build->frame[1] + c[1] + kHalf};
                    FrAddOutline(frame, square, colour, 0xFFFFFFFF, 0, nullptr);
                }
            }
        }
        const char16_t* title = FrGetTitle(window);
        if ((build->layers & 8) != 0 && title != nullptr && title[0] != 0) {
            const float u = FrGetPixelUnit();
            const float rect[4] = {build->frame[0] + u, build->frame[1] + u, build->frame[2] + u, build->frame[3] + u};
            FrAddText(frame, title, -1, rect, 64, -1, 0, UI_PLACE_COLOUR_FOCUS, nullptr, nullptr, 3);
        }
    }

private:
    // True from Wait until a Follow that finds a sized window. FR_MSG_TIME is registered for this
    // period, and placed messages are ignored.
    bool waiting = false;
    // True only during the store in Save, so that a PREF_MSG_WINDOW arriving within that call does
    // not start a wait.
    bool saving = false;
    int32_t target = 0;
    // The part pressed last, set by HitState and read by Drag to decide which edges stay fixed.
    uint32_t active = 0;
    uint32_t slot = 0;
    // The slot's record as last loaded or saved; HitState stores it again unchanged.
    PrefWindowRecord record{};

    // The window is looked up by id on each use instead of being remembered, and every caller
    // treats 0 as no window.
    HFrame Target() const
    {
        const HFrame parent = FrGetParent(frame);
        return parent != 0 ? FrGetChildById(parent, target) : 0;
    }

    void Wait()
    {
        if (waiting) return;
        waiting = true;
        FrRegisterMsg(frame, FR_MSG_TIME);
    }

    void Follow()
    {
        const HFrame window = Target();
        float pos[2] = {0, 0}, size[2] = {0, 0}, parent[2] = {0, 0};
        uint32_t flags = 0;
        if (window != 0) FrGetGeometry(window, pos, size, parent, &flags);
        // Only a window that is absent or has both sides 0 makes the handle wait; one with a
        // single zero side is followed as it is.
        if (window == 0 || (size[0] == 0 && size[1] == 0)) {
            Wait();
            return;
        }
        // The handle is placed before waiting is cleared, so a placed message sent from within
        // this call is still ignored when a wait is ending.
        FrSetPosEx(frame, pos, size, UiPlacementFlagsFromRect(pos, size, parent));
        if (waiting) {
            waiting = false;
            FrUnregisterMsg(frame, FR_MSG_TIME);
        }
    }

    void Save()
    {
        const HFrame window = Target();
        if (window == 0) return;
        FrAnchorRecord anchor{};
        // The anchor is taken from the window, not from the handle, so the stored placement is the
        // one the window really got.
        FrGetAnchorRecord(window, &anchor);
        PrefMakeWindowRecord(slot, &anchor, &record);
        saving = true;
        PrefSetWindow(slot, &record);
        saving = false;
    }

    bool Nudge(uint32_t action)
    {
        if (action < 28 || action > 31) return false;
        const HFrame window = Target();
        // The key counts as used even when the window is absent, so it does not reach the base.
        if (window == 0) return true;
        const float u = FrGetPixelUnit();
        float pos[2], size[2], parent[2];
        uint32_t flags = 0;
        FrGetGeometry(window, pos, size, parent, &flags);
        if (action == 28) pos[1] -= u;
        if (action == 29) pos[0] -= u;
        if (action == 30) pos[0] += u;
        if (action == 31) pos[1] += u;
        // The flags are worked out from the rectangle after the step, and window and handle get
        // the same ones so that they stay aligned.
        const uint32_t anchor = UiPlacementFlagsFromRect(pos, size, parent);
        FrSetPosEx(window, pos, size, anchor);
        FrSetPosEx(frame, pos, size, anchor);
        Save();
        return true;
    }

    void HitState(const uint32_t* words)
    {
        const uint32_t pressed = words[2];
        if (pressed != 0) FrSetFocus(frame);
        if ((words[0] & 1) != 0 && pressed == UI_PLACE_PART_MOVE) {
            // The shown state is read before the store and put back after it, so that storing the
            // record leaves the window shown or hidden as it was. The saving flag is not set here,
            // so a PREF_MSG_WINDOW for this slot makes the handle follow the window again.
            const uint32_t shown = PrefIsWindowShown(slot);
            PrefSetWindow(slot, &record);
            PrefShowWindow(slot, shown != 0);
        }
        active = pressed;
        FrInvalidateLayers(frame, 1);
    }

    // Turns the handle's new rectangle into the window's: the window measures itself at the
    // proposed size, UiCtlPlaceDragPos corrects the position for the pressed part, and the flags
    // follow from the final rectangle. The handle keeps the proposed rectangle until the drag
    // ends, which is why its outlines are drawn again here.
    void Drag(const FrPlacedMsg* placed)
    {
        const HFrame window = Target();
        if (window == 0) return;
        const float pos[2] = {placed->x, placed->y}, size[2] = {placed->width, placed->height};
        float measured[2] = {0, 0};
        FrMeasure(window, size, measured);
        // A measure of 0 on an axis is taken as no answer, and the proposed size is used for that
        // axis.
        if (measured[0] == 0) measured[0] = size[0];
        if (measured[1] == 0) measured[1] = size[1];
        float at[2];
        UiCtlPlaceDragPos(active, pos, size, measured, at);
        const float parent[2] = {placed->parentWidth, placed->parentHeight};
        FrSetPosEx(window, at, measured, UiPlacementFlagsFromRect(at, measured, parent));
        FrInvalidateLayers(frame, 1);
    }
};

class PlaceText : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlTextProc; }
    void OnAttach(const uintptr_t*) { FrSetFont(frame, 3); }
};

} // namespace

uint32_t UiCtlPlaceProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<PlaceHandle>::Proc(record, arg, out);
}

uint32_t UiCtlPlaceTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<PlaceText>::Proc(record, arg, out);
}
