// Mouse routing: turns the window pump's mouse events into frame messages.
// It finds the frame under the pointer, keeps the hover frame and the
// pointer frame (whose non-client zone follows the pointer), gives each
// pressed button to one frame until its release (capture), delivers wheel
// turns, runs drag and drop, closes popups on clicks elsewhere and finds the
// hover frame again when the tree changes under a still pointer.
//
// Invariants:
// - Bit n of a frame's captured mask is set exactly while a capture record
//   {n, frame} is on the global list (in order of capture).
// - The hover, pointer, drag source, drop target and popup slots name live
//   frames: a frame's teardown lets go of every slot that names it (and of
//   its capture records) before its record is freed.
// - State bit 0x40 is set only on the hover frame, 0x80 only on the drop
//   target.
// - An owned drag data copy lives exactly as long as its drag.
// All of it runs on the main event context's thread; nothing locks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"

namespace {

constexpr float kNoPosition = std::numeric_limits<float>::infinity();

struct CaptureRecord {
    uint32_t button;
    CFrame* frame;
};

struct MouseGlobals {
    CFrame* hover = nullptr;
    CFrame* pointer = nullptr;
    CFrame* source = nullptr;
    CFrame* target = nullptr;
    uint32_t dragButton = 0;
    uint32_t dragFlags = 0;
    uintptr_t dragValue = 0;
    void* dragData = nullptr;
    uint32_t dragSize = 0;        // 0: the data is the caller's
    uint32_t acceptance = 0;
    CFrame* popup = nullptr;
    FrMouseEvent last = {5, 0, kNoPosition, kNoPosition, 0, 0};
    bool rehover = false;
    std::vector<CaptureRecord> captures;
};

MouseGlobals& G()
{
    static MouseGlobals globals;
    return globals;
}

bool Alive(const CFrame* frame) { return frame != nullptr && FrLookup(FrHandleOf(frame)) == frame; }

// Liveness of a frame after a message that may have destroyed it: the record
// may be freed by then, so the handle taken before the message is what is
// looked up, never the record itself.
bool StillAlive(HFrame handle, const CFrame* frame) { return frame != nullptr && FrLookup(handle) == frame; }

uint32_t ButtonFlag(uint32_t button)
{
    return button == 0 ? FR_MOUSE_LEFT : button == 1 ? FR_MOUSE_MIDDLE : FR_MOUSE_RIGHT;
}

// The position relative to the frame's client rectangle (normalised to -1..1
// for style 0x40).
void Relative(const CFrame* frame, float x, float y, float* out)
{
    float screen[2];
    FrGetScreenSize(screen);
    const float* const c = frame->rect.client;
    out[0] = x * screen[0] - c[0];
    out[1] = y * screen[1] - c[1];
    if ((frame->style & FR_STYLE_CLIP) != 0) {
        const float w = c[2] - c[0], h = c[3] - c[1];
        out[0] = w > 0.0f ? out[0] / w * 2.0f - 1.0f : 0.0f;
        out[1] = h > 0.0f ? out[1] / h * 2.0f - 1.0f : 0.0f;
    }
}

FrMouseRecord MouseRecord(const CFrame* frame, uint32_t msg, const FrMouseEvent& e, uint32_t over, uint32_t button)
{
    FrMouseRecord record = {};
    record.button = button;
    record.doubleClick = (e.flags & 1) != 0 ? 1 : 0;
    float at[2] = {e.x, e.y};
    if (msg != FR_MSG_MOUSE_RAW) Relative(frame, e.x, e.y, at);
    record.x = at[0];
    record.y = at[1];
    record.over = over;
    record.captured = frame->mouse.captured;
    record.modifiers = e.modifiers;
    return record;
}

void SendMouse(CFrame* frame, uint32_t msg, const FrMouseEvent& e, uint32_t over, uint32_t button)
{
    const FrMouseRecord record = MouseRecord(frame, msg, e, over, button);
    FrSendFrameMsg(frame, msg, reinterpret_cast<uintptr_t>(&record), nullptr);
}

// Sends msg once to each frame holding a captured button that the event
// holds, with over 1 for the frame found.
void SendToCaptures(uint32_t msg, const FrMouseEvent& e, const CFrame* found)
{
    MouseGlobals& g = G();
    std::vector<HFrame> sent;
    for (size_t i = 0; i < g.captures.size(); ++i) {
        const CaptureRecord r = g.captures[i];
        if (((e.buttons >> r.button) & 1) == 0) continue;
        const HFrame handle = FrHandleOf(r.frame);
        if (std::find(sent.begin(), sent.end(), handle) != sent.end()) continue;
        sent.push_back(handle);
        if (Alive(r.frame)) SendMouse(r.frame, msg, e, r.frame == found ? 1 : 0, e.button);
    }
}

void SendDrag(CFrame* frame, uint32_t msg, const FrMouseEvent& e, uintptr_t acceptance)
{
    const MouseGlobals& g = G();
    FrDragRecord record = {};
    float at[2];
    Relative(frame, e.x, e.y, at);
    record.x = at[0];
    record.y = at[1];
    record.value = g.dragValue;
    record.data = g.dragData;
    record.acceptance = acceptance;
    record.modifiers = e.modifiers;
    record.doubleClick = (e.flags & 1) != 0 ? 1 : 0;
    FrSendFrameMsg(frame, msg, reinterpret_cast<uintptr_t>(&record), nullptr);
}

// The frame under the position taking every bit of required, and its hit code.
CFrame* HitTest(float x, float y, uint32_t required, uint32_t* code)
{
    *code = 0;
    if (std::isinf(x) || std::isinf(y) || std::isnan(x) || std::isnan(y)) return nullptr;
    float screen[2];
    FrGetScreenSize(screen);
    const float point[2] = {x * screen[0], y * screen[1]};
    uint32_t count = 0;
    CFrame* const* order = FrFrameOrderGet(&count);
    std::vector<HFrame> frames;
    frames.reserve(count);
    for (uint32_t i = count; i-- > 0;) frames.push_back(FrHandleOf(order[i]));
    for (HFrame handle : frames) {
        CFrame* const frame = FrLookup(handle);
        if (frame == nullptr || frame == FrGetRoot()) continue;
        if ((frame->mouse.flags & required) == required && !FrIsHiddenInTree(frame)) {
            const uint32_t hit = FrHitTest(frame, point);
            if (hit != 0 && FrLookup(handle) == frame) {
                *code = hit;
                return frame;
            }
        }
        if (FrLookup(handle) == frame && (frame->style & FR_STYLE_MODAL) != 0) return nullptr;
    }
    return nullptr;
}

// Moves a single-frame slot (hover or drop target) to next: the old frame
// loses the state bit and gets the message with 0, then, unless that message
// destroyed next or filled the slot again, next gains the bit and gets 1.
void ChangeSlot(CFrame** slot, CFrame* next, uint32_t bit, uint32_t msg)
{
    CFrame* const old = *slot;
    const HFrame nextHandle = next != nullptr ? FrHandleOf(next) : 0;
    *slot = nullptr;
    if (Alive(old)) {
        FrSetState(old, 0, bit, 0);
        FrSendFrameMsg(old, msg, 0, nullptr);
    }
    if (next != nullptr && FrLookup(nextHandle) == next && *slot == nullptr) {
        *slot = next;
        FrSetState(next, bit, 0, 0);
        FrSendFrameMsg(next, msg, 1, nullptr);
    }
}

void SetHover(CFrame* next)
{
    MouseGlobals& g = G();
    CFrame* const old = g.hover;
    if (old == next) return;
    const HFrame oldHandle = old != nullptr ? FrHandleOf(old) : 0;
    ChangeSlot(&g.hover, next, FR_STATE_MOUSE_OVER, FR_MSG_MOUSE_OVER);
    const HFrame change[2] = {g.hover != nullptr ? FrHandleOf(g.hover) : 0,
                              FrLookup(oldHandle) != nullptr ? oldHandle : 0};
    FrBroadcast(FR_MSG_HOVER_FRAME, reinterpret_cast<uintptr_t>(change), nullptr);
    FrCursorChoose(g.hover);
}

void SetTarget(CFrame* next)
{
    MouseGlobals& g = G();
    if (g.target != next) ChangeSlot(&g.target, next, FR_STATE_DROP_TARGET, FR_MSG_DROP_TARGET);
}

void SetPointer(CFrame* next)
{
    MouseGlobals& g = G();
    CFrame* const old = g.pointer;
    if (old == next) return;
    g.pointer = next;
    FrNonClientPointerChanged(old, next);
}

void EndDrag(const FrMouseEvent& at)
{
    MouseGlobals& g = G();
    if (g.source == nullptr) return;
    CFrame* const source = g.source;
    void* const owned = g.dragSize != 0 ? g.dragData : nullptr;
    const uint32_t acceptance = g.acceptance;
    if (Alive(source)) SendDrag(source, FR_MSG_DRAG_END, at, acceptance);
    // A new drag begun from message 30 has replaced the state: leave it be.
    if (g.source == source) {
        g.source = nullptr;
        g.dragData = nullptr;
        g.dragSize = 0;
        if (owned != nullptr) MemFree(owned);
        FrDestroyDragImage();
        SetTarget(nullptr);
    } else if (owned != nullptr) {
        MemFree(owned);
    }
    g.rehover = true;
}

// The drop check of a press or release during a drag; true when it dropped.
bool DropCheck(const FrMouseEvent& e)
{
    MouseGlobals& g = G();
    const uint32_t held = (e.buttons >> g.dragButton) & 1;
    if ((g.dragFlags & 1) != held) return false;
    g.acceptance = 0;
    CFrame* const target = g.target;
    if (Alive(target)) {
        const HFrame targetHandle = FrHandleOf(target);
        SendDrag(target, FR_MSG_DRAG_OVER, e, reinterpret_cast<uintptr_t>(&g.acceptance));
        if (g.acceptance != 0 && StillAlive(targetHandle, target) && g.source != nullptr)
            SendDrag(target, FR_MSG_DROP, e, reinterpret_cast<uintptr_t>(&g.acceptance));
    }
    EndDrag(e);
    return true;
}

// Pointer move processing (event 26 and the re-hover pass).
void Move(const FrMouseEvent& e)
{
    MouseGlobals& g = G();
    g.rehover = false;
    uint32_t code = 0;
    if (g.source != nullptr) {
        CFrame* found = HitTest(e.x, e.y, FR_MOUSE_DROP, &code);
        FrTipSetCurrent(found != nullptr ? found->tip : nullptr);
        if (found != nullptr && (!Alive(found) || FrIsEnabledTree(FrHandleOf(found)) == 0)) found = nullptr;
        SetTarget(found);
        g.acceptance = 0;
        if (Alive(g.target)) SendDrag(g.target, FR_MSG_DRAG_OVER, e, reinterpret_cast<uintptr_t>(&g.acceptance));
        if (Alive(g.source)) SendDrag(g.source, FR_MSG_DRAG_MOVE, e, g.acceptance);
        return;
    }
    CFrame* found = HitTest(e.x, e.y, FR_MOUSE_HOVER, &code);
    FrTipSetCurrent(found != nullptr ? found->tip : nullptr);
    if (found != nullptr && (!Alive(found) || FrIsEnabledTree(FrHandleOf(found)) == 0)) found = nullptr;
    if (e.buttons == 0) {
        SetPointer(found);
        SetHover(code == 1 ? found : nullptr);
        if (Alive(g.hover)) SendMouse(g.hover, FR_MSG_MOUSE_MOVE, e, 1, e.button);
    } else {
        SendToCaptures(FR_MSG_MOUSE_MOVE, e, found);
    }
    if (Alive(g.pointer)) {
        float screen[2];
        FrGetScreenSize(screen);
        const float point[2] = {e.x * screen[0], e.y * screen[1]};
        FrNonClientPointerAt(g.pointer, point, found == g.pointer ? code : 0);
    }
}

void Press(const FrMouseEvent& e)
{
    MouseGlobals& g = G();
    if (e.button >= 3) {
        FrKeyPress(e.button + 107, 0, e.modifiers);
        return;
    }
    if (g.source != nullptr && DropCheck(e)) return;
    uint32_t code = 0;
    CFrame* found = HitTest(e.x, e.y, ButtonFlag(e.button), &code);
    if (found != nullptr) {
        const HFrame handle = FrHandleOf(found);
        FrActivate(handle);
        if (FrLookup(handle) != found) found = nullptr;
    }
    if (Alive(g.popup)) {
        CFrame* const popup = g.popup;
        const bool keep = found != nullptr && (found == popup || found == FrParentOf(popup) ||
                                               FrIsDescendant(FrHandleOf(popup), FrHandleOf(found)) != 0);
        if (!keep) {
            FrDestroy(FrHandleOf(popup));
            if (found != nullptr && !Alive(found)) found = nullptr;
        }
    }
    if (e.buttons == (1u << e.button)) {
        if (found != nullptr && FrIsEnabledTree(FrHandleOf(found)) == 0) found = nullptr;
        SetPointer(found);
        SetHover(code == 1 ? found : nullptr);
    }
    if (Alive(g.hover)) {
        CFrame* const hover = g.hover;
        const HFrame hoverHandle = FrHandleOf(hover);
        g.captures.push_back({e.button, hover});
        hover->mouse.captured |= 1u << e.button;
        SendMouse(hover, FR_MSG_MOUSE_DOWN, e, 1, e.button);
        if (StillAlive(hoverHandle, hover)) {
            const FrMouseRecord record = MouseRecord(hover, FR_MSG_MOUSE_DOWN, e, 1, e.button);
            FrNotify(hover, FR_NOTIFY_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&record), 0);
        }
    }
    if (Alive(g.pointer)) FrNonClientButton(g.pointer, e, 1, found == g.pointer ? code : 0);
}

void Release(const FrMouseEvent& e)
{
    MouseGlobals& g = G();
    g.acceptance = 0;
    if (e.button >= 3) {
        FrKeyRelease(e.button + 107, 0, e.modifiers);
        return;
    }
    if (g.source != nullptr) DropCheck(e);
    uint32_t code = 0;
    CFrame* const found = HitTest(e.x, e.y, ButtonFlag(e.button), &code);
    if (Alive(g.pointer)) FrNonClientButton(g.pointer, e, 0, found == g.pointer ? code : 0);
    for (;;) {
        size_t i = 0;
        while (i < g.captures.size() && g.captures[i].button != e.button) ++i;
        if (i == g.captures.size()) return;
        CFrame* const frame = g.captures[i].frame;
        g.captures.erase(g.captures.begin() + ptrdiff_t(i));
        ED_ASSERT((frame->mouse.captured & (1u << e.button)) != 0);
        frame->mouse.captured &= ~(1u << e.button);
        if (Alive(frame)) SendMouse(frame, FR_MSG_MOUSE_UP, e, frame == found ? 1 : 0, e.button);
    }
}

void Wheel(const FrMouseEvent& e)
{
    uint32_t code = 0;
    CFrame* const found = HitTest(e.x, e.y, FR_MOUSE_WHEEL, &code);
    if (found != nullptr && FrIsEnabledTree(FrHandleOf(found)) != 0)
        SendMouse(found, FR_MSG_WHEEL, e, 1, e.button);
}

void LockedMotion(const FrMouseEvent& e)
{
    if (e.buttons == 0) {
        LogMsg(LOG_LEVEL_WARNING, "Fr: locked-pointer motion without a held button ignored");
        return;
    }
    SendToCaptures(FR_MSG_MOUSE_RAW, e, nullptr);
}

// Lets go of every slot and capture of the frame (disabled or destroyed).
void LetGo(CFrame* frame)
{
    MouseGlobals& g = G();
    const HFrame handle = FrHandleOf(frame);
    for (;;) {
        size_t i = 0;
        while (i < g.captures.size() && g.captures[i].frame != frame) ++i;
        if (i == g.captures.size()) break;
        const uint32_t button = g.captures[i].button;
        g.captures.erase(g.captures.begin() + ptrdiff_t(i));
        frame->mouse.captured &= ~(1u << button);
        if (FrLookup(handle) != frame) return;
        FrMouseEvent at = g.last;
        at.button = button;
        SendMouse(frame, FR_MSG_MOUSE_UP, at, 0, button);
        if (FrLookup(handle) != frame) return;
    }
    if (g.source == frame) {
        g.acceptance = 0;
        EndDrag(g.last);
    }
    if (g.target == frame) SetTarget(nullptr);
    if (g.hover == frame) SetHover(nullptr);
    if (g.pointer == frame) SetPointer(nullptr);
}

bool ReadEvent(const EvtEvent* event, const void* data, FrMouseEvent* out)
{
    if (event->type == EVT_MOUSE_LEFT) return true;
    if (event->size < sizeof(FrMouseEvent)) {
        LogMsg(LOG_LEVEL_WARNING, "Fr: mouse event %u of %u bytes dropped", event->type, event->size);
        return false;
    }
    std::memcpy(out, data, sizeof(FrMouseEvent));
    return true;
}

} // namespace

// Events -------------------------------------------------------------------------------------------

void FrMouseOnEvent(const EvtEvent* event, const void* data)
{
    FrMouseEvent e = {};
    if (!ReadEvent(event, data, &e)) return;
    switch (event->type) {
    case EVT_MOUSE_MOVE: {
        const float position[2] = {e.x, e.y};
        FrCursorPointerMoved(position);
        Move(e);
        G().last = e;
        return;
    }
    case EVT_BUTTON_DOWN:
        if (e.button > 4) break;
        Press(e);
        return;
    case EVT_BUTTON_UP:
        if (e.button > 4) break;
        Release(e);
        return;
    case EVT_WHEEL: Wheel(e); return;
    case EVT_MOUSE_CAPTURED: LockedMotion(e); return;
    case EVT_MOUSE_LEFT: SetHover(nullptr); return;
    default: return;
    }
    LogMsg(LOG_LEVEL_WARNING, "Fr: mouse event %u for button %u dropped", event->type, e.button);
}

void FrMouseUpdate()
{
    MouseGlobals& g = G();
    if (g.rehover) Move(g.last);
}

bool FrMouseOnEscape()
{
    MouseGlobals& g = G();
    if (g.source != nullptr) {
        g.acceptance = 0;
        EndDrag(g.last);
        return true;
    }
    if (Alive(g.popup)) {
        FrDestroy(FrHandleOf(g.popup));
        return true;
    }
    return false;
}

void FrMouseOrderDropped() { G().rehover = true; }

// Record hooks -------------------------------------------------------------------------------------

void FrMouseInit(CFrame* frame)
{
    frame->mouse.flags = FR_MOUSE_DEFAULT;
    frame->mouse.captured = 0;
    G().rehover = true;
}

void FrMouseOnCreate(CFrame* frame)
{
    if ((frame->style & FR_STYLE_POPUP) == 0) return;
    MouseGlobals& g = G();
    if (Alive(g.popup) && FrIsDescendant(FrHandleOf(g.popup), FrHandleOf(frame)) == 0)
        FrDestroy(FrHandleOf(g.popup));
    g.popup = frame;
}

void FrMouseOnState(CFrame* frame, uint32_t state, uint32_t changed)
{
    const uint32_t before = state ^ changed;
    if (((before & FR_STATE_HIDDEN_MASK) != 0) != ((state & FR_STATE_HIDDEN_MASK) != 0)) G().rehover = true;
    if ((changed & state & FR_STATE_DISABLED) != 0) LetGo(frame);
}

void FrMouseTeardown(CFrame* frame)
{
    MouseGlobals& g = G();
    LetGo(frame);
    if (g.popup == frame) {
        CFrame* up = FrParentOf(frame);
        while (up != nullptr && (up->style & FR_STYLE_POPUP) == 0) up = FrParentOf(up);
        g.popup = up;
    }
    g.rehover = true;
    ED_ASSERT(frame->mouse.captured == 0 && g.hover != frame && g.pointer != frame && g.source != frame &&
              g.target != frame);
}

void FrMouseFree(CFrame*) {}

// Operations ---------------------------------------------------------------------------------------

uint32_t FrSetMouseFlags(HFrame frame, uint32_t set, uint32_t clear)
{
    CFrame* const record = FrResolve(frame);
    record->mouse.flags = set | (record->mouse.flags & ~clear);
    return record->mouse.flags;
}

HFrame FrGetMouseOver()
{
    const CFrame* const hover = G().hover;
    return hover != nullptr ? FrHandleOf(hover) : 0;
}

uint32_t FrIsMouseOver(HFrame frame) { return (FrResolve(frame)->state & FR_STATE_MOUSE_OVER) != 0 ? 1 : 0; }

void FrBeginDrag(HFrame source, uint32_t button, uint32_t flags, uintptr_t value, const void* data, uint32_t size)
{
    ED_ASSERT(source != 0);
    CFrame* const frame = FrResolve(source);
    MouseGlobals& g = G();
    if (g.source != nullptr) {
        g.acceptance = 0;
        EndDrag(g.last);
    }
    g.source = frame;
    g.dragButton = button;
    g.dragFlags = flags;
    g.dragValue = value;
    g.acceptance = 0xFFFFFFFFu;
    if (size != 0) {
        g.dragData = MemAlloc(size, 0, __FILE_NAME__, __LINE__);
        std::memcpy(g.dragData, data, size);
    } else {
        g.dragData = const_cast<void*>(data);
    }
    g.dragSize = size;
    if (g.hover != frame) SetHover(frame);
    if (g.source == frame) Move(g.last);
}

void FrEndDrag()
{
    MouseGlobals& g = G();
    g.acceptance = 0;
    EndDrag(g.last);
}

HFrame FrGetDragSource()
{
    const CFrame* const source = G().source;
    return source != nullptr ? FrHandleOf(source) : 0;
}

void FrLockPointer(uint32_t button)
{
    if (button <= 4 && EvtIsButtonDown(button) && EvtIsPlayback() == 0) EvtCaptureMouse(button);
}

uint32_t FrIsMouseButtonDown(uint32_t button)
{
    ED_ASSERT(button <= 4);
    return EvtIsButtonDown(button) ? 1 : 0;
}

void FrMouseReset()
{
    MouseGlobals& g = G();
    if (g.dragSize != 0) MemFree(g.dragData);
    g = MouseGlobals();
}
