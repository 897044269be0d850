// FrShow: showing, enabling and activating frames, and the per-frame user
// value.
//
// Showing and enabling change only the frame's own bit (0x200 hidden, 0x10
// disabled); what the other modules use combines the ancestors' bits
// (FrIsVisible, FrIsEnabledTree).
//
// Activation keeps the active list (the top-level frames, back first) in the
// order the user sees them: the tooltip window always in front, the drag
// image frame never moved by it, every other activated frame directly in
// front of the frontmost ordinary top-level frame.
#include "Base/rtl/Ed.h"
#include "Engine/Controls/FrInt.h"

namespace {

// Sets or clears one state bit and sends the message when the bit changes.
// The bit is the "off" bit: set means hidden or disabled.
uint32_t Toggle(HFrame handle, uint32_t on, uint32_t bit, uint32_t message)
{
    CFrame* const frame = FrResolve(handle);
    const bool isOn = (frame->state & bit) == 0;
    if (isOn == (on != 0)) return isOn ? 1 : 0;
    FrSetState(frame, 0, 0, bit);
    return FrSendFrameMsg(frame, message, on != 0 ? 1 : 0, nullptr);
}

CFrame* TooltipWindow()
{
    CFrame* const root = FrGetRoot();
    if (root == nullptr) return nullptr;
    return FrLookup(FrGetChildById(FrHandleOf(root), FR_TIP_CHILD_ID));
}

}  // namespace

uint32_t FrShow(HFrame frame, uint32_t show) { return Toggle(frame, show, FR_STATE_HIDDEN, FR_MSG_SHOW); }

uint32_t FrEnable(HFrame frame, uint32_t enable) { return Toggle(frame, enable, FR_STATE_DISABLED, FR_MSG_ENABLE); }

uint32_t FrIsShown(HFrame frame) { return (FrResolve(frame)->state & FR_STATE_HIDDEN) == 0 ? 1 : 0; }

uint32_t FrIsVisible(HFrame frame) { return FrIsHiddenInTree(FrResolve(frame)) ? 0 : 1; }

uint32_t FrIsEnabled(HFrame frame) { return (FrResolve(frame)->state & FR_STATE_DISABLED) == 0 ? 1 : 0; }

uint32_t FrIsEnabledTree(HFrame frame)
{
    for (const CFrame* f = FrResolve(frame); f != nullptr; f = FrParentOf(f)) {
        if ((f->state & FR_STATE_DISABLED) != 0) return 0;
        if ((f->style & FR_STYLE_TOP_LEVEL) != 0) break;
    }
    return 1;
}

void FrSetUserValue(HFrame frame, uint32_t value) { FrResolve(frame)->user = value; }

uint32_t FrGetUserValue(HFrame frame) { return FrResolve(frame)->user; }

void FrActivate(HFrame handle)
{
    CFrame* frame = FrResolve(handle);
    while (frame != nullptr && (frame->style & FR_STYLE_TOP_LEVEL) == 0)
        frame = FrParentOf(frame);
    if (frame != nullptr && frame->rel.topLevel == 0) frame = nullptr;   // the root
    const HFrame target = frame != nullptr ? FrHandleOf(frame) : 0;

    if (CFrame* const front = FrActiveFront(); front != nullptr) {
        FrSendFrameMsg(front, FR_MSG_ACTIVATE, 0, nullptr);
        // The old front frame's procedure may have destroyed the frame to activate.
        if (target != 0 && FrIsValid(target) == 0) return;
    }
    if (target == 0) return;
    frame = FrLookup(target);

    ED_ASSERT(FrActiveFront() != nullptr);
    CFrame* const tooltip = TooltipWindow();
    CFrame* const drag = FrLookup(FrCursorDragImage());
    bool changed = false;
    if (frame == tooltip) {
        if (FrActiveFront() != frame) {
            FrActiveMoveInFrontOf(frame, FrActiveFront());
            changed = true;
        }
    } else if (drag != nullptr && FrIsDescendant(FrHandleOf(drag), target) != 0) {
        // The drag image frame keeps its place: it is never activated by the
        // mouse, and moving it would only reorder what lies under the pointer.
    } else {
        CFrame* reference = FrActiveFront();
        while (reference != nullptr && (reference == frame || reference == tooltip || reference == drag))
            reference = FrActiveBehind(reference);
        if (reference != nullptr && FrActiveInFront(reference) != frame) {
            FrActiveMoveInFrontOf(frame, reference);
            changed = true;
        }
    }
    FrSendFrameMsg(frame, FR_MSG_ACTIVATE, 1, nullptr);
    if (changed) FrFrameOrderDrop();
}
