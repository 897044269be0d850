// The non-client area: acts on the part codes a frame's hit test gives for
// its caption, close button, borders and corners. It tracks the part pressed
// and the part under the pointer for the pointer frame (telling the frame
// with message 35 so it can highlight them), chooses resize pointers, moves
// the frame by its caption, resizes it by a border or corner and closes it
// by its close button.
//
// Invariants:
// - Only the pointer frame of the mouse module has non-zero codes; the mouse
//   module lets go of a frame (making the pointer frame none) before its
//   teardown.
// - A move or resize starts (state 0x8000 or 0x10000, message 50 or 52) only
//   once the pointer has moved more than 4 units from the press, and ends
//   (message 51 or 53) only when it started.
// All of it runs on the main event context's thread; nothing locks.
#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/FrInt.h"

namespace {

constexpr uint32_t kClose = 2;
constexpr uint32_t kCaption = 12;
constexpr float kStartDistance = 4.0f;
constexpr float kSmallestSide = 10.0f;

struct NonClientGlobals {
    CFrame* frame = nullptr;      // the pointer frame
    uint32_t pressed = 0;
    uint32_t hovered = 0;
    float pressAt[2] = {0.0f, 0.0f};   // normalised pointer position at the press
    float pos[2] = {0.0f, 0.0f};       // left, and top below the parent's client top
    float size[2] = {0.0f, 0.0f};      // outer size (0: left to measuring)
    bool started = false;
    uint32_t cursorSlot = 0;
};

NonClientGlobals& G()
{
    static NonClientGlobals globals;
    return globals;
}

bool IsResize(uint32_t code) { return code >= 4 && code <= 11; }
bool LeftEdge(uint32_t code) { return code == 4 || code == 7 || code == 11; }
bool RightEdge(uint32_t code) { return code == 5 || code == 6 || code == 9; }
bool TopEdge(uint32_t code) { return code == 4 || code == 5 || code == 8; }
bool BottomEdge(uint32_t code) { return code == 6 || code == 7 || code == 10; }

uint32_t SlotOf(uint32_t code)
{
    switch (code) {
    case 4:
    case 6: return 5;
    case 5:
    case 7: return 4;
    case 9:
    case 11: return 2;
    case 8:
    case 10: return 3;
    default: return 0;
    }
}

void ChooseCursor(uint32_t code)
{
    NonClientGlobals& g = G();
    const uint32_t slot = SlotOf(code);
    if (slot == g.cursorSlot) return;
    g.cursorSlot = slot;
    FrCursorSetDefaultSlot(slot);
}

void SetCodes(uint32_t pressed, uint32_t hovered, uint32_t flags)
{
    NonClientGlobals& g = G();
    if (pressed == g.pressed && hovered == g.hovered) return;
    uint32_t mask = 0;
    if (pressed != g.pressed) mask |= (1u << (g.pressed & 31)) | (1u << (pressed & 31));
    if (hovered != g.hovered) mask |= (1u << (g.hovered & 31)) | (1u << (hovered & 31));
    g.pressed = pressed;
    g.hovered = hovered;
    if (g.frame == nullptr) return;
    const uint32_t record[4] = {flags, mask, pressed, hovered};
    FrSendFrameMsg(g.frame, FR_MSG_NC_STATE, reinterpret_cast<uintptr_t>(record), nullptr);
}

// The motion since the press in frame units (y upward); false until it first
// exceeds the start distance, when the drag starts (state bit, message).
bool Motion(const float* point, uint32_t state, uint32_t msg, float* d)
{
    NonClientGlobals& g = G();
    float screen[2];
    FrGetScreenSize(screen);
    const float x = std::clamp(point[0] / std::max(screen[0], 1e-6f), 0.0f, 1.0f);
    const float y = std::clamp(point[1] / std::max(screen[1], 1e-6f), 0.0f, 1.0f);
    d[0] = (x - g.pressAt[0]) * screen[0];
    d[1] = (y - g.pressAt[1]) * screen[1];
    if (!g.started) {
        if (std::hypot(d[0], d[1]) <= kStartDistance) return false;
        g.started = true;
        const HFrame handle = FrHandleOf(g.frame);
        FrSetState(g.frame, state, 0, 0);
        FrSendFrameMsg(g.frame, msg, 0, nullptr);
        if (FrLookup(handle) == nullptr || g.frame == nullptr) return false;
    }
    return true;
}

void MoveStep(const float* point)
{
    NonClientGlobals& g = G();
    float d[2];
    if (!Motion(point, FR_STATE_MOVING, FR_MSG_MOVE_START, d)) return;
    const float pos[2] = {g.pos[0] + d[0], g.pos[1] - d[1]};
    FrMoveFromTop(FrHandleOf(g.frame), pos);
}

void ResizeStep(const float* point)
{
    NonClientGlobals& g = G();
    float d[2];
    if (!Motion(point, FR_STATE_SIZING, FR_MSG_SIZE_START, d)) return;
    const uint32_t code = g.pressed;
    const HFrame handle = FrHandleOf(g.frame);
    float w = g.size[0], h = g.size[1];
    if (LeftEdge(code)) w = std::max(g.size[0] - d[0], kSmallestSide);
    if (RightEdge(code)) w = std::max(g.size[0] + d[0], kSmallestSide);
    if (TopEdge(code)) h = std::max(g.size[1] + d[1], kSmallestSide);
    if (BottomEdge(code)) h = std::max(g.size[1] - d[1], kSmallestSide);
    int32_t def[2], largest[2];
    FrGetDefSize(handle, def);
    FrGetMaxSize(handle, largest);
    float* const dims[2] = {&w, &h};
    const float stored[2] = {g.size[0], g.size[1]};
    for (int i = 0; i < 2; ++i) {
        if (stored[i] == 0.0f && *dims[i] == 0.0f) continue;   // left to measuring
        if (def[i] != 0) *dims[i] = std::max(*dims[i], float(def[i]));
        if (largest[i] != 0) *dims[i] = std::min(*dims[i], float(largest[i]));
    }
    float pos[2] = {g.pos[0], g.pos[1]};
    if (LeftEdge(code)) pos[0] = g.pos[0] - (w - g.size[0]);
    if (TopEdge(code)) pos[1] = g.pos[1] + g.size[1] - h;
    FrMoveFromTop(handle, pos);
    const float size[2] = {w, h};
    FrSetSize(handle, size);
}

} // namespace

void FrNonClientInit(CFrame*) {}

void FrNonClientTeardown(CFrame* frame)
{
    ED_ASSERT(G().frame != frame);
    FrTitleTeardown(frame);
}

void FrNonClientPointerChanged(CFrame* old, CFrame* next)
{
    NonClientGlobals& g = G();
    if (old != nullptr && g.frame == old) {
        if (FrLookup(FrHandleOf(old)) == old) SetCodes(0, 0, 0);
        if ((old->state & (FR_STATE_MOVING | FR_STATE_SIZING)) != 0)
            FrSetState(old, 0, FR_STATE_MOVING | FR_STATE_SIZING, 0);
    }
    g.frame = next;
    g.pressed = 0;
    g.hovered = 0;
    g.started = false;
}

void FrNonClientPointerAt(CFrame* frame, const float* point, uint32_t code)
{
    NonClientGlobals& g = G();
    if (frame != g.frame) return;
    if (IsResize(g.pressed)) {
        ResizeStep(point);
        SetCodes(g.pressed, g.pressed, 0);
    } else if (g.pressed == kClose) {
        SetCodes(kClose, code, 0);
    } else if (g.pressed == kCaption) {
        MoveStep(point);
        SetCodes(kCaption, kCaption, 0);
    } else {
        ChooseCursor(code);
        SetCodes(g.pressed, code, 0);
    }
}

void FrNonClientButton(CFrame* frame, const FrMouseEvent& event, uint32_t down, uint32_t code)
{
    NonClientGlobals& g = G();
    if (frame != g.frame) return;
    const HFrame handle = FrHandleOf(frame);
    if (down != 0) {
        if (event.button != 0 || event.buttons != 1) return;
        g.pressAt[0] = std::clamp(event.x, 0.0f, 1.0f);
        g.pressAt[1] = std::clamp(event.y, 0.0f, 1.0f);
        g.started = false;
        if (IsResize(code) || code == kCaption) {
            FrGetPosFromTop(handle, g.pos);
            const float* const outer = frame->rect.outer;
            g.size[0] = outer[2] - outer[0];
            g.size[1] = outer[3] - outer[1];
            FrAnchorRecord anchor;
            FrGetAnchorRecord(handle, &anchor);
            const bool autoWidth = (anchor.flags & FR_ANCHOR_FORM) == 0 && anchor.x1 == anchor.x2 &&
                                   (anchor.flags & (FR_ANCHOR_LEFT | FR_ANCHOR_RIGHT)) != (FR_ANCHOR_LEFT | FR_ANCHOR_RIGHT);
            const bool autoHeight = (anchor.flags & FR_ANCHOR_FORM) == 0 && anchor.y1 == anchor.y2 &&
                                    (anchor.flags & (FR_ANCHOR_BOTTOM | FR_ANCHOR_TOP)) != (FR_ANCHOR_BOTTOM | FR_ANCHOR_TOP);
            if ((code == 8 || code == 10) && autoWidth) g.size[0] = 0.0f;
            if ((code == 9 || code == 11) && autoHeight) g.size[1] = 0.0f;
        }
        if (code == kClose || IsResize(code) || code == kCaption) {
            ChooseCursor(code);
            SetCodes(code, code, event.flags);
        }
        return;
    }
    const uint32_t pressed = g.pressed;
    if (IsResize(pressed) && g.started) {
        g.started = false;
        FrSetState(frame, 0, FR_STATE_SIZING, 0);
        FrSendFrameMsg(frame, FR_MSG_SIZE_END, 0, nullptr);
    } else if (pressed == kCaption && g.started) {
        g.started = false;
        FrSetState(frame, 0, FR_STATE_MOVING, 0);
        FrSendFrameMsg(frame, FR_MSG_MOVE_END, 0, nullptr);
    } else if (pressed == kClose && code == kClose) {
        FrClose(handle);
        if (FrLookup(handle) != frame) return;
    }
    if (FrLookup(handle) != frame || g.frame != frame) return;
    ChooseCursor(code);
    SetCodes(0, code, event.flags);
}

void FrNonClientGetHot(const CFrame* frame, uint32_t* part, uint32_t* state)
{
    const NonClientGlobals& g = G();
    *part = g.frame == frame ? g.pressed : 0;
    *state = g.frame == frame ? g.hovered : 0;
}

void FrGetNonclientState(HFrame frame, uint32_t* pressed, uint32_t* hovered)
{
    ED_ASSERT(pressed != nullptr && hovered != nullptr);
    FrNonClientGetHot(FrResolve(frame), pressed, hovered);
}

void FrNonClientReset() { G() = NonClientGlobals(); }
