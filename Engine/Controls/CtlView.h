// CtlView: the scrolling container. A view owns a content holder (child 0)
// whose single child is the content frame (any control: a frame list, a
// marked-up text...), an optional header frame (child 1) above it, and a
// horizontal (child 2) and a vertical (child 3) scroll bar that its layout
// creates only while the content does not fit (or always, under 0x20000).
// It measures the content, places bars, header and holder, scrolls the
// content by shifting the holder's children, and forwards every control
// message it does not know to the content, so that callers talk to the
// wrapped control through the view. Its own messages use the ids
// 0x7FFFFFF3-0x7FFFFFFF, far above any control's, so they never clash with
// the wrapped control's.
//
// Notifications: the content's own (codes 6 and above) reach the view's
// parent unchanged; after a layout that changed the content's size the view
// raises 0x7FFFFFFF with a CtlViewSizeChanged record.
//
// The view names no base procedure, so it can be the base of a derived view
// (which may answer 0x7FFFFFFD with a skin procedure for new bars). Its focus
// changes go nowhere: the content takes the focus itself.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits of a view.
enum : uint32_t {
    CTL_VIEW_CONTENT_LOW = 0x800,     // content lower than the view lies at the bottom (else at the top)
    CTL_VIEW_CONTENT_RIGHT = 0x1000,  // content narrower than the view lies at the right (else at x 0)
    CTL_VIEW_HBAR_BOTTOM = 0x2000,    // horizontal bar wanted, at the bottom
    CTL_VIEW_VBAR_LEFT = 0x4000,      // vertical bar wanted, at the left
    CTL_VIEW_VBAR_RIGHT = 0x8000,     // vertical bar wanted, at the right
    CTL_VIEW_HBAR_TOP = 0x10000,      // horizontal bar wanted, at the top
    CTL_VIEW_BARS_ALWAYS = 0x20000,   // wanted bars exist even when the content fits
};

// Child ids.
enum : int32_t {
    CTL_VIEW_HOLDER = 0,
    CTL_VIEW_HEADER = 1,
    CTL_VIEW_HBAR = 2,
    CTL_VIEW_VBAR = 3,
};

// The view's own messages.
enum : uint32_t {
    CTL_VIEW_MSG_SHOW_HEADER = 0x7FFFFFF3,  // arg: show (the header must exist)
    CTL_VIEW_MSG_SET_VSCROLL = 0x7FFFFFF4,  // arg: value (int32_t)
    CTL_VIEW_MSG_SET_CONTENT = 0x7FFFFFF5,  // arg: CtlViewFrameDesc
    CTL_VIEW_MSG_SET_LINE_STEP = 0x7FFFFFF6, // arg: step (int32_t)
    CTL_VIEW_MSG_SET_HSCROLL = 0x7FFFFFF7,  // arg: value (int32_t)
    CTL_VIEW_MSG_SET_HEADER = 0x7FFFFFF8,   // arg: CtlViewFrameDesc
    CTL_VIEW_MSG_SCROLL_INTO = 0x7FFFFFF9,  // arg: float {x0, y0, x1, y1} in content coordinates
    CTL_VIEW_MSG_SHOW_BARS = 0x7FFFFFFA,    // arg: shown
    CTL_VIEW_MSG_GET_VSCROLL = 0x7FFFFFFB,  // out: CtlViewMetrics
    CTL_VIEW_MSG_GET_CONTENT = 0x7FFFFFFC,  // out: HFrame
    CTL_VIEW_MSG_BAR_SKIN = 0x7FFFFFFD,     // out: FrProc; asked of itself, answered by a derived view
    CTL_VIEW_MSG_GET_HSCROLL = 0x7FFFFFFE,  // out: CtlViewMetrics
    CTL_VIEW_MSG_GET_HEADER = 0x7FFFFFFF,   // out: HFrame
};

// Notification code of a content size change (argument: CtlViewSizeChanged).
constexpr uint32_t CTL_VIEW_SIZE_CHANGED = 0x7FFFFFFF;

// A content or header frame to create (also the view's creation parameter,
// which may be 0).
struct CtlViewFrameDesc {
    uint32_t style;
    FrProc proc;
    uintptr_t param;
};

// The values of one scroll bar, all 0 when it does not exist.
struct CtlViewMetrics {
    uint32_t page;
    int32_t min;
    int32_t max;
    int32_t value;
};

struct CtlViewSizeChanged {
    float oldSize[2];
    CtlViewMetrics oldH;
    CtlViewMetrics oldV;
    float newSize[2];
    CtlViewMetrics newH;
    CtlViewMetrics newV;
};

uint32_t CtlViewProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The content holder: relays the content's notifications (6 and above) and
// answers nothing else.
uint32_t CtlViewHolderProc(const FrMsgRecord* record, uintptr_t arg, void* out);

void CtlViewShowHeader(HFrame view, uint32_t show);
void CtlViewSetVScroll(HFrame view, int32_t value);
void CtlViewSetHScroll(HFrame view, int32_t value);
void CtlViewSetContent(HFrame view, uint32_t style, FrProc proc, uintptr_t param);
void CtlViewSetHeader(HFrame view, uint32_t style, FrProc proc, uintptr_t param);
void CtlViewSetLineStep(HFrame view, int32_t step);
// rect: {x0, y0, x1, y1} in content coordinates, x0 <= x1 and y0 <= y1.
void CtlViewScrollIntoView(HFrame view, const float* rect);
// Shows (1) or hides (0) both bars where they exist.
void CtlViewShowScrollBars(HFrame view, uint32_t shown);
CtlViewMetrics CtlViewGetVScroll(HFrame view);
CtlViewMetrics CtlViewGetHScroll(HFrame view);
HFrame CtlViewGetContent(HFrame view);
HFrame CtlViewGetHeader(HFrame view);
