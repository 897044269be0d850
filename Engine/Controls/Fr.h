// Fr: the frame framework's public calls. The user interface is a retained
// tree of frames addressed by handles; each frame is a stack of message
// procedures (its control classes, the most basic at the bottom). The
// framework talks to a frame only by sending it messages: numbered requests
// and events with one argument and one optional out pointer.
//
// Contracts shared by every call here:
// - Main event context's thread only; nothing locks.
// - A frame argument must be non-zero and name a live frame (EdAssert),
//   except where a call says that 0 means the root frame or that it accepts
//   any handle (FrIsValid, FrDestroy).
// - A procedure may destroy its own frame (or others) while it handles any
//   message, also during creation and destruction: every framework step that
//   follows a message checks the handle first and stops quietly when it died.
// - Arguments are pointer-sized (uintptr_t): many carry a record's address.
//   Results are 32-bit.
//
// Messages: 1-63 are frame messages, sent only by the framework (FR_MSG_*);
// 64 and above are control messages, defined per control class and sent with
// FrSendMsg; UI messages from 0x10000000 are only broadcast.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"

struct Array;

// Frame handle: an index into the frame handle table. 0 never names a live
// frame; where a call takes a parent or a frame to search under, 0 is the
// root frame.
typedef uint32_t HFrame;

// Frame messages ---------------------------------------------------------------

enum : uint32_t {
    FR_MSG_ELEMENT = 1,          // draw a standard element: FrElementRecord
    FR_MSG_ACTIVATE = 2,         // activation changed: 1 activated, 0 deactivated
    FR_MSG_CHAR = 3,             // character typed (focus frame)
    FR_MSG_CLASS_INFO = 4,       // class message: FrClassInfo
    FR_MSG_CLASS_STARTUP = 5,    // class message: first use of a procedure
    FR_MSG_CLASS_SHUTDOWN = 6,   // class message: end of the procedure's registration
    FR_MSG_CLOSE_QUERY = 7,      // out: refuse word (uint32_t), 0 at the start
    FR_MSG_BUILD = 8,            // build content layers
    FR_MSG_ATTACH = 9,           // to each procedure: pointer to its creation parameter
    FR_MSG_CREATED = 10,         // creation complete
    FR_MSG_DETACH = 11,          // to each procedure at destruction or replacement
    FR_MSG_ENABLE = 12,          // 1 enabled, 0 disabled
    FR_MSG_INSETS = 13,          // out: 4 floats {left, bottom, right, top}
    FR_MSG_HIT_CLIENT = 14,      // hit test, client area
    FR_MSG_HIT_OUTER = 15,       // hit test, outer area
    FR_MSG_IME_FIRST = 16,       // 16-23: input-method events
    FR_MSG_IME_LAST = 23,
    FR_MSG_KEY_DOWN = 24,
    FR_MSG_FOCUS = 25,           // 1 gained, 0 lost
    FR_MSG_KEY_UP = 26,
    FR_MSG_OPACITY = 27,         // pointer to the effective opacity (float)
    FR_MSG_MOUSE_DOWN = 28,
    FR_MSG_MOUSE_OVER = 29,      // 1 entered, 0 left
    FR_MSG_DRAG_END = 30,
    FR_MSG_DRAG_MOVE = 31,
    FR_MSG_DROP = 32,
    FR_MSG_DROP_TARGET = 33,     // 1 entered, 0 left
    FR_MSG_DRAG_OVER = 34,
    FR_MSG_NC_STATE = 35,        // non-client part state changed
    FR_MSG_MOUSE_MOVE = 36,
    FR_MSG_MOUSE_RAW = 37,
    FR_MSG_MOUSE_UP = 38,
    FR_MSG_WHEEL = 39,
    FR_MSG_CHILD_NOTIFY = 40,    // to the parent: FrNotifyRecord
    FR_MSG_OWN_NOTIFY = 41,      // to the raising frame: FrNotifyRecord, out: handled word
    FR_MSG_PLACED = 42,
    FR_MSG_CUSTOM_DRAW = 43,
    FR_MSG_SHOW = 44,            // 1 shown, 0 hidden
    FR_MSG_CLIENT_SIZE = 45,
    FR_MSG_MEASURE = 46,
    FR_MSG_FONT = 47,
    FR_MSG_TEXT_READY = 48,
    FR_MSG_TIMER = 49,           // FrTimerMsg
    FR_MSG_MOVE_START = 50,
    FR_MSG_MOVE_END = 51,
    FR_MSG_SIZE_START = 52,
    FR_MSG_SIZE_END = 53,
    // Framework broadcasts (only to frames registered with FrRegisterMsg).
    FR_MSG_STEP = 54,
    FR_MSG_TIME = 55,
    FR_MSG_INPUT_STATE = 56,
    FR_MSG_KEY_MAP = 57,
    FR_MSG_TEXT_SET = 58,
    FR_MSG_HOVER_FRAME = 59,
    FR_MSG_OS_EVENT = 60,
    FR_MSG_FRAME_TIME = 61,
    FR_MSG_DRAWN = 62,
    FR_MSG_SCREEN_SIZE = 63,
    FR_MSG_CONTROL = 64,         // first control message id
    FR_MSG_UI = 0x10000000,      // first UI message id (broadcast only)
};

// Notification codes (FrNotifyRecord::code): 1-5 the framework's, 6 and
// above the controls' and windows'.
enum : uint32_t {
    FR_NOTIFY_CLOSE = 1,         // data: address of the refuse word
    FR_NOTIFY_CREATED = 2,
    FR_NOTIFY_DESTROYED = 3,
    FR_NOTIFY_LAYOUT = 4,
    FR_NOTIFY_MOUSE_DOWN = 5,
    FR_NOTIFY_CONTROL = 6,       // first code of FrNotifyParent
};

// Style word (given to FrCreate) ------------------------------------------------

enum : uint32_t {
    FR_STYLE_HIDDEN = 0x1,          // created hidden (state FR_STATE_HIDDEN)
    FR_STYLE_DISABLED = 0x2,        // created disabled (state FR_STATE_DISABLED)
    FR_STYLE_POPUP = 0x8,
    FR_STYLE_MODAL = 0x10,
    FR_STYLE_TOP_LEVEL = 0x20,      // in the top-level registry and the active list
    FR_STYLE_CLIP = 0x40,           // clips descendants; draws itself with message 43
    FR_STYLE_FILL = 0x80,           // fills the parent's client rectangle
    FR_STYLE_MEASURE_PARENT = 0x100,  // creation and destruction re-measure the parent
    FR_STYLE_LAYOUT_PARENT = 0x200,   // creation and destruction re-lay out the parent
    FR_STYLE_CLASS = 0x800,         // first bit of the control classes' own options
};

// State word --------------------------------------------------------------------

enum : uint32_t {
    FR_STATE_SCROLLED = 0x1,
    FR_STATE_OUTSIDE = 0x2,         // wholly outside the parent's clip (counts as hidden)
    FR_STATE_ALIVE = 0x4,           // creation complete
    FR_STATE_DESTROYING = 0x8,
    FR_STATE_DISABLED = 0x10,
    FR_STATE_FOCUS = 0x20,
    FR_STATE_MOUSE_OVER = 0x40,
    FR_STATE_DROP_TARGET = 0x80,
    FR_STATE_CONSTRUCTED = 0x100,   // set at construction; nothing reads it
    FR_STATE_HIDDEN = 0x200,        // hidden by FrShow
    FR_STATE_OPACITY_MSG = 0x400,
    FR_STATE_LAID_OUT = 0x800,
    FR_STATE_NO_CUSTOM_DRAW = 0x1000,
    FR_STATE_REMEASURE = 0x2000,
    FR_STATE_INTERFACE = 0x4000,    // set at construction
    FR_STATE_MOVING = 0x8000,
    FR_STATE_SIZING = 0x10000,
    FR_STATE_TRANSPARENT = 0x20000, // counts as hidden
    FR_STATE_INITIAL = FR_STATE_CONSTRUCTED | FR_STATE_INTERFACE,
    FR_STATE_HIDDEN_MASK = FR_STATE_OUTSIDE | FR_STATE_HIDDEN | FR_STATE_TRANSPARENT,
};

// Records -------------------------------------------------------------------------

// Built by the framework for every call of a procedure; valid only during the
// call. param is this slot's pointer-sized parameter word (the procedure may
// read and replace it; a control class keeps its instance there); it is null
// for the class messages 4, 5 and 6, whose frame is 0.
struct FrMsgRecord {
    HFrame frame;
    uint32_t message;
    uintptr_t* param;
    uint32_t style;       // the frame's style word
    uint32_t flags;       // this slot's flags (bit 31: attached)
    uint32_t slot;        // this slot's index (0 in message 9 and in the detach of a destruction)
};

// A message procedure.
typedef uint32_t (*FrProc)(const FrMsgRecord* record, uintptr_t arg, void* out);

// Slot flag: the procedure is attached (between its messages 9 and 11).
constexpr uint32_t FR_SLOT_ATTACHED = 0x80000000u;

// Argument of message 4 while a frame's procedure stack is built.
struct FrClassInfo {
    HFrame parent;        // the frame's parent, 0 for the root
    uint32_t* style;      // the frame's style word; the class may change bits
    uintptr_t param;      // the creation parameter this procedure is built with
    FrProc base;          // out: the base procedure, null at the bottom
    uint32_t flags;       // out: flags of the base procedure's slot (bit 31 clear); 0
    uintptr_t baseParam;  // out: creation parameter of the base; starts as param
};

// Argument of messages 40 and 41.
struct FrNotifyRecord {
    HFrame frame;         // the frame raising the notification
    int32_t childId;      // its child id
    uint32_t code;
    uintptr_t arg;
    uintptr_t data;       // code 1: address of the refuse word
    uint32_t handled;     // set by the raising frame's message 41 to keep it from the parent
};

// Argument of message 1.
struct FrElementRecord {
    uint32_t kind;        // defined by the drawing classes
    uint32_t state;
    float rect[4];        // left, bottom, right, top (frame coordinates)
    uint32_t layer;       // content layer, below 10
    HGrModel* model;      // out model, or null
};

// Layout out record of the text layout (defined with the text layout).
struct FrTextInfo;

// Argument of control messages sent with FrSendTextMsg.
struct FrTextRecord {
    const char16_t* text;
    int32_t count;        // -1: up to the terminator
    float rect[4];
    uint32_t layoutFlags;
    uint32_t effectFlags;
    uint32_t value;       // for the receiving control
    FrTextInfo* info;     // or null
    Array* models;        // growable array of HGrModel, or null
};

// Argument of message 49.
struct FrTimerMsg {
    int32_t id;
    float elapsed;        // seconds counted when it fired
};

// Frames and the frame tree ----------------------------------------------------

// Creates a frame under parent (0: the root) with the given style, child id
// (need not be unique), procedure (may be null) with its creation parameter,
// and name (or null; only the first sibling of a name is found by name).
// Builds the procedure stack (message 4 down the class chain, 5 to each new
// procedure), attaches the procedures (message 9, bottom first), marks the
// frame alive, notifies the parent (code 2) and sends message 10. Returns the
// handle; if a procedure destroyed the frame meanwhile the handle is already
// invalid.
HFrame FrCreate(HFrame parent, uint32_t style, int32_t childId, FrProc proc, uintptr_t param, const char16_t* name);
// Asks the frame (message 7) and then its parent (notification 1, data = the
// refuse word) whether it may close; destroys it unless one of them set the
// word. 1 when it was destroyed or is already gone, 0 when refused.
uint32_t FrClose(HFrame frame);
// Destroys the frame and its children if the handle is still valid; any
// handle is accepted. Order: state 0x8, notification 3, children (last created
// first), message 11 to each procedure (top first), teardown; the handle is
// invalid at once and given out again only after the next FrReleaseHandles.
void FrDestroy(HFrame frame);
// Destroys every child of the frame, last created first.
void FrDestroyChildren(HFrame frame);
// Non-zero while the frame's destruction runs.
uint32_t FrIsDestroying(HFrame frame);
// 1 when the handle names a live frame. Never asserts.
uint32_t FrIsValid(HFrame frame);
// The parent's handle, 0 for the root.
HFrame FrGetParent(HFrame frame);
// The child id given at creation.
int32_t FrGetChildId(HFrame frame);
// A child of parent (0: the root) with that id, the earliest created of
// several; 0 when none.
HFrame FrGetChildById(HFrame parent, int32_t childId);

// Kinds of FrGetRelated.
enum : uint32_t {
    FR_REL_FIRST_SIBLING_ORDER = 0,   // first child in sibling order
    FR_REL_FIRST_CREATED = 1,         // first child in creation order
    FR_REL_NEXT_SIBLING_ORDER = 2,    // sibling after the reference in sibling order
    FR_REL_LAST_CREATED = 3,          // last child in creation order
    FR_REL_PREV_SIBLING_ORDER = 4,    // sibling before the reference in sibling order
    FR_REL_NEXT_CREATED = 5,          // sibling after the reference in creation order
    FR_REL_PREV_CREATED = 6,          // sibling before the reference in creation order
    FR_REL_LAST_SIBLING_ORDER = 7,    // last child in sibling order
};
// A child of frame (0: the root) by kind 0-7; kinds 2, 4, 5 and 6 are taken
// relative to the reference child. 0 when there is none; other kinds assert.
// Walk the children with kind 1 then 5 (creation order) or 0 then 2 (sibling
// order, the drawing order).
HFrame FrGetRelated(HFrame frame, uint32_t kind, HFrame reference = 0);
// 1 when frame is ancestor itself or lies below it; 0 when either is 0.
uint32_t FrIsDescendant(HFrame ancestor, HFrame frame);

// Modes of FrReorderChild.
enum : uint32_t {
    FR_REORDER_AFTER = 0,    // directly after the reference, or first without one
    FR_REORDER_BEFORE = 1,   // directly before the reference, or last without one
};
// Moves the frame in its parent's creation-order list; the frame must have a
// parent and the reference (0: none) the same parent. Other modes do nothing.
void FrReorderChild(HFrame frame, uint32_t mode, HFrame reference);
// Sets the frame's ordering value (0 at creation): it moves behind every
// sibling of a lower or equal value and before the first of a greater one
// (sibling order = drawing order). Equal to the current value: nothing.
void FrSetOrder(HFrame frame, int32_t order);
// The frame's style word AND mask.
uint32_t FrTestStyle(HFrame frame, uint32_t mask);

// Procedures, messages and broadcasts -----------------------------------------

// Appends a slot on top of the stack and sets it with FrSetProc; returns its index.
uint32_t FrAddProc(HFrame frame, FrProc proc, uint32_t flags);
// Replaces the procedure of a slot whose parameter word is 0: the old one gets
// message 11, the new one (null empties the slot) message 5 if new to the
// registry and message 9 with a pointer to a zero parameter.
void FrSetProc(HFrame frame, uint32_t slot, FrProc proc, uint32_t flags);
// Removes the top slot (slot must be the top one); its procedure gets no message.
void FrRemoveProc(HFrame frame, uint32_t slot);
// 1 when some slot of the frame holds proc.
uint32_t FrHasProc(HFrame frame, FrProc proc);
// Every slot holding proc gets flags = set OR (flags AND NOT clear); both
// masks must be non-negative (bit 31 is the framework's).
void FrSetProcFlags(HFrame frame, FrProc proc, int32_t set, int32_t clear);
// Sends control message id (>= 64) to the top attached procedure; its result,
// 0 when the frame has none.
uint32_t FrSendMsg(HFrame frame, uint32_t id, uintptr_t arg, void* out);
// Passes a message on to the next lower slot holding a procedure (attached or
// not), with the record received; its result, 0 when there is none, when the
// frame died or for messages 9 and 11.
uint32_t FrCallBaseProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Raises notification code (> 5): message 41 to the frame, then, unless the
// frame died or set the handled word, message 40 to its parent. Nothing for
// the root.
void FrNotifyParent(HFrame frame, uint32_t code, uintptr_t arg, uintptr_t data);
// Registers the frame for broadcasts of id; registering a pair twice does nothing.
void FrRegisterMsg(HFrame frame, uint32_t id);
// Removes the frame's registration for id, if any.
void FrUnregisterMsg(HFrame frame, uint32_t id);
// Delivers UI message id (>= 64) with arg to every frame registered for it,
// in registration order, as FrSendMsg does; out may be null. A frame
// registered during the broadcast gets only later ones; one unregistered or
// destroyed before its turn gets nothing.
void FrBroadcastMsg(uint32_t id, const void* arg, void* out);
// Sends message 1 with an FrElementRecord of these fields; the send's result.
uint32_t FrDrawElement(HFrame frame, uint32_t kind, uint32_t state, const float* rect, uint32_t layer,
                       HGrModel* model);
// Sends control message id (>= 64) with an FrTextRecord of these fields (text
// required); the send's result.
uint32_t FrSendTextMsg(HFrame frame, uint32_t id, const char16_t* text, int32_t count, const float* rect,
                       uint32_t layoutFlags, uint32_t effectFlags, uint32_t value, FrTextInfo* info,
                       Array* models);

// Frame timers ---------------------------------------------------------------------

// Asks for message 49 {id, elapsed} once interval seconds (>= 0, finite) of
// interface time have passed; a timer set while the step's timers run is
// first counted at the next step. Timers of one id do not replace each other.
void FrSetTimer(HFrame frame, int32_t id, float interval);
// Removes every timer of the frame with that id (none: nothing).
void FrKillTimer(HFrame frame, int32_t id);

// Framework set-up -----------------------------------------------------------------------
//
// The framework runs on the main event context: FrInitialize registers its
// handlers there (tick, frame, cursor, window-state, system, client-size
// events, and the key and mouse modules' events) and creates the root frame;
// every frame event then runs one UI step: broadcast 54, frame timers, and
// while the window has a usable size the layout queue, the mouse, broadcast
// 61, the content, the cursor, drawing, the capture, broadcast 62 and the
// end of the device frame.

// Argument of broadcast 54 (a UI step starts).
struct FrStepMsg {
    float smoothed;       // seconds, smoothed
    float raw;            // seconds, as the step's tick reported them
    uint32_t flags;       // the frame event's word
};
// Argument of broadcast 60 (a system event of type 30 arrived).
struct FrOsEventMsg {
    uint32_t words[3];    // code, key, data size
    const void* data;     // the data behind them
};
// Argument of broadcast 55 is float[2] {smoothed, raw}; of 61 float* (the
// step's seconds, at most 60); of 56 uint32_t[2] {old, new input state}.

// Size of the frames captured while a recorded session plays back with a
// "Capture" folder in the current directory.
constexpr uint32_t FR_CAPTURE_WIDTH = 640;
constexpr uint32_t FR_CAPTURE_HEIGHT = 480;

// Starts the framework on the current (main) event context with the device
// it draws through (required; once: a second call asserts). In playback the
// cursor is hidden and, with a "Capture" folder, every drawn step is saved as
// Capture/00000000.bmp, 00000001.bmp, ...
void FrInitialize(HGrDevice device);
// Destroys every frame, stops capturing, kills the timers and removes the
// handlers; nothing when the framework is not running.
void FrShutdown();

// Visibility, enabling, activation ------------------------------------------------------

// When the frame's own visibility already matches show: 1 when shown, 0 when
// hidden; otherwise toggles state 0x200 and returns message 44's result.
uint32_t FrShow(HFrame frame, uint32_t show);
// The same with state 0x10 (disabled) and message 12.
uint32_t FrEnable(HFrame frame, uint32_t enable);
// 1 when the frame's own state 0x200 is clear.
uint32_t FrIsShown(HFrame frame);
// 1 when neither the frame nor an ancestor is hidden (0x2, 0x200, 0x20000).
uint32_t FrIsVisible(HFrame frame);
// 1 when the frame's own state 0x10 is clear.
uint32_t FrIsEnabled(HFrame frame);
// 0 when the frame or an ancestor up to its first top-level ancestor is disabled.
uint32_t FrIsEnabledTree(HFrame frame);
// The application's value of the frame (0 until set).
void FrSetUserValue(HFrame frame, uint32_t value);
uint32_t FrGetUserValue(HFrame frame);

// Activates the frame's top-level ancestor: message 2 with 0 to the front of
// the active list, the ancestor brought in front of the other ordinary
// top-level frames (the tooltip window stays in front, the drag image keeps
// its place), message 2 with 1 to it. A frame without a top-level ancestor
// only deactivates the front.
void FrActivate(HFrame frame);

// Mouse flags ---------------------------------------------------------------------------

enum : uint32_t {
    FR_MOUSE_LEFT = 0x1,        // takes the left button
    FR_MOUSE_MIDDLE = 0x2,
    FR_MOUSE_RIGHT = 0x4,
    FR_MOUSE_DROP = 0x8,        // can be a drop target
    FR_MOUSE_HOVER = 0x10,      // takes hover and move messages
    FR_MOUSE_WHEEL = 0x20,
    FR_MOUSE_DEFAULT = FR_MOUSE_LEFT | FR_MOUSE_HOVER,   // at creation
};
// flags = set OR (flags AND NOT clear); returns the new word.
uint32_t FrSetMouseFlags(HFrame frame, uint32_t set, uint32_t clear);

// Argument of messages 28 (press), 36 (move), 37 (locked motion), 38
// (release) and 39 (wheel).
struct FrMouseRecord {
    uint32_t button;        // button index; the wheel rotation (120 a notch) in 39
    uint32_t doubleClick;   // 1 for a double click
    float x, y;             // from the client rectangle's bottom-left (-1..1 for style 0x40); raw motion in 37
    uint32_t over;          // 1 when the pointer is over the receiving frame
    uint32_t captured;      // the frame's captured-button mask after the event
    uint32_t modifiers;     // bit 0 Alt, bit 1 Ctrl, bit 2 Shift
};
// Argument of messages 30 (drag ended), 31 (drag moved), 32 (drop) and 34 (drag over).
struct FrDragRecord {
    float x, y;             // as in FrMouseRecord
    uintptr_t value;        // the drag value given to FrBeginDrag
    void* data;             // the drag data
    uintptr_t acceptance;   // 30, 31: the acceptance value; 32, 34: address of the uint32_t acceptance word
    uint32_t modifiers;
    uint32_t doubleClick;
};
// The hover frame, 0 when none.
HFrame FrGetMouseOver();
// 1 while the frame is the hover frame.
uint32_t FrIsMouseOver(HFrame frame);
// Starts a drag from source (ending a running one first). Drag flags bit 0
// set: the drop happens on the next press of button, clear: on its release.
// With a size the data is copied and the copy freed when the drag ends; with
// size 0 the caller's pointer is passed on as it is.
void FrBeginDrag(HFrame source, uint32_t button, uint32_t flags, uintptr_t value, const void* data, uint32_t size);
// Cancels the drag (the source gets message 30 with acceptance 0).
void FrEndDrag();
// The drag source, 0 when no drag runs.
HFrame FrGetDragSource();
// Locks the pointer until the button (held now) is released; nothing while replaying.
void FrLockPointer(uint32_t button);
// 1 while the mouse button (0-4) is held.
uint32_t FrIsMouseButtonDown(uint32_t button);

// Non-client area: the part pressed and the part hovered (hit-test codes:
// 2 close, 4-7 corners, 8-11 edges, 12 caption) while the frame is the
// pointer frame, else 0 and 0. Neither out may be null.
void FrGetNonclientState(HFrame frame, uint32_t* pressed, uint32_t* hovered);
// Caption texts: the frame's title and title hint as encoded texts (both
// required; an invalid text is logged and dropped), decoded in the
// background; the getters give an empty text until the display text arrived.
void FrSetTitle(HFrame frame, const uint16_t* text);
void FrSetTitleHint(HFrame frame, const uint16_t* text);
const char16_t* FrGetTitle(HFrame frame);
const char16_t* FrGetTitleHint(HFrame frame);
// The text language or font set changed: every title (not the hints) is decoded again.
void FrNonClientRefreshTitles();

// Tooltips -------------------------------------------------------------------------------
//
// A frame's tooltip names the procedure and parameter of a small top-level
// window (child id -1 of the root) that the mouse module shows next to the
// frame while the pointer rests on it.

constexpr int32_t FR_TIP_CHILD_ID = -1;
constexpr int32_t FR_DRAG_CHILD_ID = -2;

// Reference point on the owner's outer rectangle (neither bit of an axis: its centre).
enum : uint32_t {
    FR_TIP_REF_BOTTOM = 0x1,
    FR_TIP_REF_LEFT = 0x2,
    FR_TIP_REF_RIGHT = 0x4,
    FR_TIP_REF_TOP = 0x8,
};
// Which point of the tooltip window lies on the reference point.
enum : uint32_t {
    FR_TIP_ALIGN_BOTTOM = 0x1,
    FR_TIP_ALIGN_LEFT = 0x2,
    FR_TIP_ALIGN_RIGHT = 0x4,
    FR_TIP_ALIGN_TOP = 0x8,
};

// The tooltip's window style (0x20 is added), procedure (required) and
// parameter: with size 0 the data pointer itself, else a copy of size bytes
// (data required) kept by the frame. A current tooltip is shown again at once.
void FrSetTip(HFrame frame, uint32_t style, FrProc proc, const void* data, uint32_t size);
// The placement: reference and alignment flags and an offset (2 floats);
// defaults 12, 3, (0, 0).
void FrSetTipParams(HFrame frame, uint32_t reference, uint32_t alignment, const float* offset);
// Removes the tooltip (the placement stays); a shown window closes.
void FrClearTip(HFrame frame);
// 1 when the frame has a tooltip.
uint32_t FrHasTip(HFrame frame);

// Cursors and the drag image --------------------------------------------------------------
//
// Six standard cursor slots (0 the normal pointer, 2-5 the resize pointers)
// and a cursor of each frame's own; the hovered frame's cursor is shown. All
// of it needs the framework running (FrInitialize).

constexpr uint32_t FR_CURSOR_SLOTS = 6;

// The frame's own cursor copied from slot (0-5).
void FrSetCursor(HFrame frame, uint32_t slot);
// The frame's own cursor from the named image with a hot spot; shown at once.
void FrSetCursorImage(HFrame frame, const char16_t* name, uint32_t hotX, uint32_t hotY);
// The frame's own cursor shows the named image (required); the hot spot
// stays (slot 0's for a frame without a cursor).
void FrSetCursorByName(HFrame frame, const char16_t* name);
// The same with a texture (required).
void FrSetCursorTexture(HFrame frame, HGrTexture texture);
// Frees the frame's own cursor (it shows slot 0 again).
void FrClearCursor(HFrame frame);
// Slot (0-5) shows the named image (required) with a hot spot.
void FrSetStdCursorImage(uint32_t slot, const char16_t* name, uint32_t hotX, uint32_t hotY);
// Counts shows (1) and hides (0): the cursor is visible while the shows are
// at least the hides.
void FrShowCursor(uint32_t show);
// Creates the drag image: a top-level frame (child id -2) of the style,
// procedure (required) and parameter, of size {w, h}, following the pointer
// with its bottom-left corner at the pointer minus offset {x, y}; it never
// takes the mouse. Only one may exist.
HFrame FrCreateDragImage(uint32_t style, FrProc proc, uintptr_t param, const float* size, const float* offset);
// Closes the drag image, if any.
void FrDestroyDragImage();

// Rectangles, anchoring and coordinates -------------------------------------------
//
// Coordinates are floats in frame units. Root coordinates have their origin
// at the bottom-left of the screen, x to the right and y upwards; a frame's
// own coordinates have their origin at the bottom-left of its client
// rectangle. Rectangles are 4 floats {left, bottom, right, top}, sizes and
// points 2 floats. Each frame keeps three rectangles in root coordinates:
// outer, client (outer minus the non-client insets of message 13) and clip.
//
// Setters only queue the frame; the layout queue is drained once per UI step
// (FrDrainLayoutQueue in FrInt.h), which computes the rectangles and sends
// messages 42 (placed) and 45 (client size), and 46 (measure) where a size is
// left open. All rectangles are zero until a frame is first laid out.

// Anchor flags of a frame's anchor record.
enum : uint32_t {
    FR_ANCHOR_FORM = 0x1,     // placed by the form entry the frame is bound to
    FR_ANCHOR_LEFT = 0x2,
    FR_ANCHOR_BOTTOM = 0x4,
    FR_ANCHOR_RIGHT = 0x8,
    FR_ANCHOR_TOP = 0x10,
};

// A frame's anchor record: per axis, the near edge (left, bottom), the far
// edge (right, top), both, or neither (centred). With parent client width W:
//   left and right:  left = x1,          right = max(left, W - x2)
//   left only:       left = x1,          right = x2
//   right only:      left = W - x1,      right = W - x2
//   neither:         left = W/2 - x1,    right = W/2 + x2
// and likewise vertically with y1, y2 and the parent client height. The
// resulting rectangle never inverts. A new frame has FR_ANCHOR_FORM and zero
// offsets.
struct FrAnchorRecord {
    uint32_t flags;
    float x1;
    float y1;
    float x2;
    float y2;
};
static_assert(sizeof(FrAnchorRecord) == 20);

// Argument of message 42 (the outer rectangle was placed or moved).
struct FrPlacedMsg {
    float x, y;               // outer bottom-left relative to the parent's client bottom-left
    float width, height;      // outer size
    float parentWidth, parentHeight;  // the parent's client size
};

// Argument of message 45 (the client size changed, or a re-measure was asked).
struct FrClientSizeMsg {
    float width, height;      // client size
    float outer[4];           // outer rectangle relative to the client bottom-left
};

// Argument of message 46 (measure); its out pointer is size as well.
struct FrMeasureMsg {
    float width, height;      // available size, the insets taken off (100000: unbounded)
    float* size;              // the desired size, (0, 0) when sent: 0 leaves a component open
};

// Argument of messages 14 (client area) and 15 (outer area); their out pointer is code as well.
struct FrHitTestMsg {
    float x, y;               // the point relative to the area's bottom-left
    float width, height;      // the area's size
    uint32_t* code;           // 0 missed, 1 client area, other values non-client parts
};

// Sets the anchors and offsets by the table above from a position (the outer
// bottom-left relative to the parent's client bottom-left) and a size, with
// the parent's current client size; queues the frame.
void FrSetPosEx(HFrame frame, const float* pos, const float* size, uint32_t flags);
// FrSetPosEx anchored at the left and bottom edges.
void FrSetPos(HFrame frame, const float* pos, const float* size);
// FrSetPos at pos with the current outer size.
void FrMove(HFrame frame, const float* pos);
// Anchored at the left and top edges with the current outer size: pos is
// (outer left - parent client left, distance of the outer top below the
// parent's client top).
void FrMoveFromTop(HFrame frame, const float* pos);
// (outer left - parent client left, parent client top - outer top); (0, 0) for the root.
void FrGetPosFromTop(HFrame frame, float* out);
// FrSetWidth, then FrSetHeight.
void FrSetSize(HFrame frame, const float* size);
// Sets one dimension keeping the axis' anchoring (a negative value becomes
// 1): both edges anchored, nothing changes; far edge only, x1 = v + x2; near
// edge only, x2 = x1 + v; centred, the centre stays. Queues the frame.
void FrSetWidth(HFrame frame, float width);
void FrSetHeight(HFrame frame, float height);
// Copies the anchor record in (queues the frame) or out.
void FrSetAnchorRecord(HFrame frame, const FrAnchorRecord* anchor);
void FrGetAnchorRecord(HFrame frame, FrAnchorRecord* out);
// The smallest size {width, height}, kept as 16-bit values (0: the form
// entry's default size for that component); queues the frame when it changed.
void FrSetDefSize(HFrame frame, const int32_t* size);
// Per component the frame's own default size when non-zero, else its form
// entry's default size.
void FrGetDefSize(HFrame frame, int32_t* out);
// The largest size for interactive resizing {width, height} (0: no limit),
// kept as 16-bit values; queues the frame when it changed.
void FrSetMaxSize(HFrame frame, const int32_t* size);
void FrGetMaxSize(HFrame frame, int32_t* out);
// Shifts every child by the offset, rounded to whole units (the frame's clip
// rectangle then follows its client rectangle); queues the frame and its children.
void FrSetScrollOffset(HFrame frame, const float* offset);
// Asks for a re-measure: message 45 is sent at the next layout even when the
// client size stays.
void FrInvalidateSize(HFrame frame);
// Tells the parent (notification 4; with style 0x200 the parent re-lays out
// first, with style 0x100 it re-measures) and queues the frame when one of
// its dimensions comes from measuring.
void FrRequestLayout(HFrame frame);
// The desired outer size for an available size (a component of 0 or less:
// unbounded): message 46, then the applied form's design size, then the
// layout list; at least the default size where the available size is positive.
void FrMeasure(HFrame frame, const float* available, float* out);
// The non-client insets {left, bottom, right, top} answered by message 13 (zeros when unanswered).
void FrGetInsets(HFrame frame, float* out);
// The clip rectangle (root coordinates).
void FrGetClipRect(HFrame frame, float* out);
// The part of the frame's client rectangle on the screen, in screen pixels
// {left, top, right, bottom} measured from the screen's top-left corner
// (y downward); all zero for a frame wholly off the screen.
void FrGetScreenRect(HFrame frame, float* out);
// Any of the outs may be null: the outer bottom-left relative to the parent's
// client bottom-left ((0, 0) for the root), the outer size, the parent's
// client size (the screen size for the root), the anchor flags. Frame 0 is
// the root (whose size is the screen's).
void FrGetGeometry(HFrame frame, float* pos, float* size, float* parentSize, uint32_t* flags);
// A point in from's coordinates in to's coordinates (0: the root); the two
// frames must differ.
void FrMapPoint(HFrame from, const float* point, HFrame to, float* out);
// A point of -1..1 on each axis onto the client size.
void FrNormToFrame(HFrame frame, const float* point, float* out);
// ceil(value / unit - 0.01) * unit: up to the next whole pixel unit, except
// within 0.01 of a unit above one.
float FrSnapToPixel(float value);
// Each component to the nearest whole pixel unit (out may be point).
void FrRoundToPixel(const float* point, float* out);
// The size of one screen pixel in frame units.
float FrGetPixelUnit();
// From the window's client size in pixels {width, height}: the pixel unit and
// the screen size in frame units (small windows are scaled up to at least
// 792 x 536 units; the text scale factor scales everything). Broadcasts
// message 63 when the pixel size differs from the last one given.
void FrSetScreenSize(const uint32_t* pixels);

// Forms ---------------------------------------------------------------------------------
//
// A form is a named layout: a design size and, per control, its design
// rectangle, anchors and default size. Applying a form to a frame binds the
// frame's children to the form's entries by name or by child id; the layout
// then places and sizes each bound child from its entry, stretching or moving
// it as the parent's client size differs from the design size. Forms are
// registered once and never removed.

// Anchors of a form entry (field 4 of a form file's control line: B, L, R, T, S).
enum : uint32_t {
    FR_FORM_BOTTOM = 0x1,
    FR_FORM_LEFT = 0x2,
    FR_FORM_RIGHT = 0x4,
    FR_FORM_TOP = 0x8,
    FR_FORM_SCREEN = 0x10,       // placed relative to the screen, not the parent
    FR_FORM_BY_ID = 0x80000000,  // defined by code: the entry's key is a child id
};

// One control of FrDefineForm.
struct FrFormControlDef {
    int32_t childId;
    int32_t x, y;                // design position: left edge, and top edge downward from the form's top
    int32_t width, height;       // 0 leaves the dimension to measuring
    uint32_t anchors;            // FR_FORM_* bits
    int32_t defWidth, defHeight; // default size
};
static_assert(sizeof(FrFormControlDef) == 32);

// Loads every section of a form file (a path or an encoded archive name) as
// one form. The file is outside data: a missing file, a file that is not
// UTF-16 with the byte-order mark, names hashing alike and anchors without
// a design size are logged, and what is valid is loaded.
void FrLoadFormFile(const char16_t* path);
// Registers a form of count (> 0) controls unless one of that name exists
// (the first definition stays), then applies it to the frame (0: the root)
// as FrApplyForm does and returns its result.
uint32_t FrDefineForm(HFrame frame, const char16_t* name, const uint32_t* designSize, uint32_t count,
                      const FrFormControlDef* controls);
// Binds the frame (0: the root) to the form and its children to the form's
// entries (children named in no entry keep their binding) and queues the
// bound children. Returns the index one past the form's last entry, 0 when no
// form has that name (nothing changes then).
uint32_t FrApplyForm(HFrame frame, const char16_t* name);

// Layout lists ------------------------------------------------------------------------------
//
// A frame's layout list places children (by child id) in its client area,
// each against the frame's edges or next to a child placed before, and gives
// the frame a desired size when neither its procedure nor its form does.

// Flags of a layout item.
enum : uint32_t {
    FR_LAYOUT_ABOVE = 0x1,           // beyond the reference's top edge
    FR_LAYOUT_RIGHT_OF = 0x2,        // beyond the reference's right edge
    FR_LAYOUT_LEFT_OF = 0x4,         // before the reference's left edge
    FR_LAYOUT_BELOW = 0x8,           // before the reference's bottom edge
    FR_LAYOUT_GROUP_EDGE = 0x10,     // the direction uses the outer edge of the reference's region group
    FR_LAYOUT_GAP = 0x20,            // a gap of one font-0 line height from the reference
    FR_LAYOUT_ALIGN_BOTTOM = 0x40,   // with the y0 edge (of the reference, or the container)
    FR_LAYOUT_CENTRE = 0x80,         // centred on the reference
    FR_LAYOUT_ALIGN_LEFT = 0x100,    // with the x0 edge
    FR_LAYOUT_ALIGN_RIGHT = 0x200,   // with the x1 edge
    FR_LAYOUT_ALIGN_TOP = 0x400,     // with the y1 edge
    FR_LAYOUT_CONTAINER = 0x800,     // against the container, not a reference
    FR_LAYOUT_FILL_WIDTH = 0x10000,
    FR_LAYOUT_FILL_HEIGHT = 0x20000,
    FR_LAYOUT_NO_HEIGHT = 0x40000,   // measuring counts no height
    FR_LAYOUT_NO_WIDTH = 0x80000,    // measuring counts no width
    FR_LAYOUT_MATCH = 0x100000,      // beside: as high as the reference; above or below: as wide
    FR_LAYOUT_AT_MOST = 0x200000,    // beside: no higher; above or below: no wider
    FR_LAYOUT_AT_LEAST = 0x400000,   // beside: at least as high; above or below: at least as wide
    FR_LAYOUT_MAX_SIZE = 0x800000,   // the available size is at most pair 1 (pair 2 with 0x1000000)
    FR_LAYOUT_MIN_SIZE = 0x1000000,  // the size is at least pair 1
    FR_LAYOUT_OFFSET = 0x2000000,    // pair 1 is an offset added to the position
    FR_LAYOUT_SKIP_HIDDEN = 0x4000000,  // a hidden child takes no room and is not moved
};
// Appends an item placing child childId by flags against the child reference
// (-1: the item placed just before); the first item of a list is always
// placed against the container. Re-lays out the frame.
void FrAddLayoutItem(HFrame frame, int32_t childId, uint32_t flags, int32_t reference);

// Fonts and text styles ---------------------------------------------------------------------
//
// Frames never name a font: a frame has a text style index (copied from its
// parent at creation, 0 for the root); a text style names a font index, the
// effect flags and the default colour; a font index is resolved through the
// font table of the current font set (the player's language) and text size
// step to an engine font, built on first use and kept in the font cache
// until the set or the step changes. The tables are filled once at start-up
// by the front end and live until the process ends.

// A character range of a font definition: first <= c < end.
struct FrFontRange {
    uint32_t first;
    uint32_t end;
};

// Enters the definition of font index of (set, step): the flag value ORed
// into the effects of every text in this font, the two sizes given to the
// engine ({cell width, line height}; the height must be non-zero), and count
// ranges with their glyph file names (null or empty: none). The entry must
// not be defined yet.
void FrDefineFont(uint32_t set, uint32_t step, uint32_t index, uint32_t flagValue, const uint32_t* sizes,
                  uint32_t count, const char16_t* const* names, const FrFontRange* ranges);
// The font of index for the current set and step. Outs may be null: a new
// handle to the engine font (the caller closes it; null when the engine
// made none), the line height in frame units, the flag value. An index
// above the defined ones uses the highest defined one with flag value 0; no
// definitions at all give the built-in font 14 pixels high.
void FrGetFont(uint32_t index, HGrFont* font, float* height, uint32_t* flagValue);
// Flags of FrSetFontSet.
enum : uint32_t {
    FR_FONTSET_KEEP = 0x1,      // keep the current set and layout: only refresh the texts
    FR_FONTSET_FLAG = 0x2,      // passed on as the second word of broadcast 58
};
// Bit 0 clear: selects the set, empties the font cache, recomputes the
// screen size and lays out every frame again. In every case the titles are
// decoded again and broadcast 58 goes out with {set, bit 1 of flags}.
void FrSetFontSet(uint32_t set, uint32_t flags);
// The player's text size step (at least -9): empties the font cache,
// recomputes the screen size and lays out every frame again.
void FrSetTextSizeStep(int32_t step);
int32_t FrGetTextSizeStep();
// 0: no automatic text size step exists.
uint32_t FrIsTextSizeAuto();
// The text scale factor: 1 + 0.1 step for a negative step, else the line
// height of font 0 of the current set and step over that of set 0, step 0.
// The screen size divides by it, so the step scales the whole interface.
float FrGetTextScale();

// A text style.
struct FrTextStyle {
    uint32_t font;            // font index
    uint32_t effects;         // ORed into a layout's effect flags
    uint32_t colour;          // ARGB, alpha non-zero
    const char16_t* name;     // for marked-up text; null: none
};
// Stores style index (the table grows to it; new entries are font 0, no
// flags, opaque white, no name). The colour's alpha must be non-zero; the
// name (or null) is copied.
void FrDefineTextStyle(uint32_t index, uint32_t font, uint32_t effects, uint32_t colour, const char16_t* name);
// The style of index, clamped to the last defined one; a built-in white
// style of font 0 while none is defined.
FrTextStyle FrGetTextStyle(uint32_t index);
// The first style whose name equals name (required) ignoring case, -1 when none.
int32_t FrFindTextStyle(const char16_t* name);
// Sets the frame's style index and sends it message 47 (argument 0).
void FrSetFont(HFrame frame, uint32_t style);
// The frame's style index.
uint32_t FrGetFontIndex(HFrame frame);
// The line height (frame units) of the font of the frame's style.
float FrGetFontHeight(HFrame frame);
// The same of style index style (not -1).
float FrGetFontHeightOf(int32_t style);

// Text layout -----------------------------------------------------------------------------------
//
// Texts are broken into lines inside a rectangle, aligned, snapped to the
// pixel unit and turned into one engine text model per line, in a text
// style (-1: the frame's). Line pitch: the line height h plus 2 units.

// Layout flags.
enum : uint32_t {
    FR_TEXT_CENTRE = 0x01,        // each line centred horizontally
    FR_TEXT_RIGHT = 0x02,         // each line right-aligned (wins over 0x01)
    FR_TEXT_VCENTRE = 0x04,       // the block centred vertically
    FR_TEXT_BOTTOM = 0x08,        // the block at the bottom (wins over 0x04); else at the top
    FR_TEXT_ONE_LINE = 0x10,      // no line breaking, no newline handling
};
// What FrTextInfo asks for.
enum : uint32_t {
    FR_TEXTINFO_RECT = 0x1,
    FR_TEXTINFO_CONSUMED = 0x2,
    FR_TEXTINFO_LINES = 0x4,
    FR_TEXTINFO_FLOW = 0x8,
};
// One laid-out line.
struct FrTextLine {
    const char16_t* start;
    uint32_t drawn;           // characters drawn
    uint32_t consumed;        // characters consumed, the break included
    float rect[4];            // {x0, y0, x1, y1}
};
// The optional out record of a layout; each pointer is required when its flag is set.
struct FrTextInfo {
    uint32_t flags;           // FR_TEXTINFO_*
    float* rect;              // bounding rectangle of all lines (inverted when none)
    uint32_t* consumed;       // characters consumed by all lines
    Array* lines;             // growable array of FrTextLine: one appended per line
    float* flow;              // in: {x from the left, y (<= 0) from the top} of the current
                              // line; out: the same after the text
};
// Lays the text out and adds its models to a layer being built; with a
// model array the caller also gets a new handle to each model (appended).
void FrAddText(HFrame frame, const char16_t* text, int32_t count, const float* rect, uint32_t layoutFlags,
               int32_t style, uint32_t effects, uint32_t colour, FrTextInfo* info, Array* models, uint32_t layer);
// FrAddText of the record's fields with the frame's style, the style's
// colour and layer 6.
void FrAddTextRecord(HFrame frame, const FrTextRecord* record);
// Lays the text out; the models (colour 0: the style's) go only to the caller's array.
void FrBuildText(HFrame frame, const char16_t* text, int32_t count, const float* rect, uint32_t layoutFlags,
                 int32_t style, uint32_t effects, uint32_t colour, FrTextInfo* info, Array* models);
// The size {width, height} of the laid-out text's bounding rectangle, {0, 0}
// when no line was laid out; builds no models.
void FrMeasureText(HFrame frame, const char16_t* text, int32_t count, const float* rect, uint32_t layoutFlags,
                   int32_t style, uint32_t effects, FrTextInfo* info, float* size);

// Argument of message 48 (text ready): valid during the call only.
struct FrTextReadyMsg {
    uint32_t key;
    const char16_t* text;
};
// Asks for the display text of an encoded game text (required), delivered
// to the frame as message 48 with the key; a pending request of the same
// frame and key is cancelled first. An invalid text is logged and nothing
// arrives. A destroyed frame's requests are cancelled.
void FrRequestText(HFrame frame, const uint16_t* text, uint32_t key);

// Key map ----------------------------------------------------------------------------

// Number of key slots of the key map.
constexpr uint32_t FR_KEY_SLOTS = 117;

// Replaces the key map (count must be 117) and tells the frames. Main context.
void FrKeyMapSet(uint32_t count, const uint32_t* entries);

// Copies the key map out (count must be 117).
void FrKeyMapGet(uint32_t count, uint32_t* entries);
// Finds the next entry from *start bound to key: stores its index, moves
// *start past it and returns 1; 0 when none is left. Neither may be null.
uint32_t FrKeyMapFind(uint32_t key, uint32_t* start, uint32_t* index);
// 1 while the key (0-116) is held, as the dispatched events left it.
uint32_t FrIsKeyDown(uint32_t key);
// 1 while Caps Lock (key 5, the only one allowed) is toggled on.
uint32_t FrIsKeyToggled(uint32_t key);

// Keyboard focus and key registrations ----------------------------------------------------------
//
// Key presses go to the focus frame unless a registration wins them (see the
// flags); releases go to the frames that got the press; characters go to a
// character hook, else to the focus frame while it holds a delivered press.
// A modal frame (style 0x10) confines the keys to itself while it is open.

// Registration flags.
enum FrKeyFlags : uint32_t {
    FR_KEY_PRIORITY = 0x1,        // wins over a competitor without it, and over the focus frame
    FR_KEY_ALT = 0x2,             // Alt must be held
    FR_KEY_ANY_MODIFIERS = 0x4,   // any modifiers match; absorbs the frame's other registrations of the key
    FR_KEY_CTRL = 0x8,            // Ctrl must be held
    FR_KEY_REPEATS = 0x10,        // also automatic repeats (and repeated characters)
    FR_KEY_SHIFT = 0x20,          // Shift must be held
    FR_KEY_REGISTERED = 0x40,     // set on every FrRegisterKey registration
};

// Argument of messages 24 (key pressed) and 26 (key released).
struct FrKeyRecord {
    uint32_t code;        // key code as delivered (the key map may change it)
    uint32_t repeat;      // 0x4000 for an automatic repeat
    uint32_t modifiers;   // bit 0 Alt, bit 1 Ctrl, bit 2 Shift
};
// Argument of message 3 (character): the character in the low 16 bits of the first word.
struct FrCharRecord {
    uint32_t character;
    uint32_t repeat;
    uint32_t modifiers;
};
// Argument of input-method messages 16, 18 (eight words) and 21 (four words):
// the event's words, then the data after them (dataSize bytes).
struct FrImeWordsRecord {
    uint32_t words[8];
    const void* data;
    uint32_t dataSize;
};
// Argument of input-method message 23 (composition): words 0-4 of the event,
// the text, and the second text (null when the event has none).
struct FrImeCompositionRecord {
    uint32_t words[5];
    const char16_t* text;
    uint32_t textCount;       // characters
    const void* second;
    uint32_t secondCount;     // the event's word 5
};

// Gives the frame (0: none) the keyboard focus; refused for a hidden frame.
void FrSetFocus(HFrame frame);
// The focus frame, 0 when none.
HFrame FrGetFocus();
// 1 while the frame has the focus.
uint32_t FrHasFocus(HFrame frame);
// Registers the frame for the key with FR_KEY_* flags.
void FrRegisterKey(HFrame frame, uint32_t key, uint32_t flags);
// Removes the frame's registrations of the key whose flags (without 0x40) equal flags.
void FrUnregisterKey(HFrame frame, uint32_t key, uint32_t flags);
// Removes every registration of the frame, its character hook included.
void FrUnregisterAllKeys(HFrame frame);
// Makes the frame a character hook with the flags (replacing its previous hook).
void FrRegisterCharHook(HFrame frame, uint32_t flags);
void FrUnregisterCharHook(HFrame frame);
// Pushes the frame on the key-capture stack: while it is on top and can take
// keys, every key press, release and character goes to it (flag 0x10: also
// repeats). A frame is on the stack once; its destruction removes it.
void FrKeyCapture(HFrame frame, uint32_t flags);
void FrKeyCaptureRelease(HFrame frame);

// Content layers and opacity ------------------------------------------------------------------
//
// A frame shows what its procedures put into its ten content layers (0-9),
// lists of engine models. The framework asks a frame to build its invalid
// layers with message 8 (FrBuildRecord) once per UI step, before drawing;
// models can be added only then, and only to the layers being built. Layers
// 0-3 and 9 are drawn in the frame view (the whole frame, non-client area
// included), 4-8 in the client view. Layer 0 holds the background element
// (message 1 before message 8) and, under it, the shade of a modal frame;
// layer 7 blinks with the keyboard focus. By convention controls put images
// in layer 4, text in 6, the caret in 7 and selection highlights in 8.
//
// The add operations that take a model out pointer give the caller a new
// handle to the model, which the caller closes; the layer keeps its own.
// Rectangles given to them are snapped to pixel units: every coordinate c
// becomes ceil(c / unit - 0.01) * unit.

constexpr uint32_t FR_LAYER_COUNT = 10;

enum : uint32_t {
    FR_LAYER_BACKGROUND = 0,
    FR_LAYER_IMAGE = 4,
    FR_LAYER_TEXT = 6,
    FR_LAYER_CARET = 7,          // blinks with the keyboard focus
    FR_LAYER_SELECTION = 8,
    FR_LAYERS_ALL = 0xFFFFFFFFu, // an invalidation mask of every layer
};

// Argument of message 8 (build content).
struct FrBuildRecord {
    uint32_t layers;          // the layers to build (bit n: layer n)
    float width, height;      // client size
    float client[4];          // {0, 0, width, height}
    float frame[4];           // the whole frame, non-client area included, in client coordinates
    uint32_t ncPart;          // the non-client part under the mouse when this is the non-client hot frame, else 0
    uint32_t ncState;         // its state word on the same condition, else 0
};

// Argument of message 43 (custom draw).
struct FrViewportRecord {
    float elapsed;            // seconds of this UI step
    float viewport[4];        // the current viewport, normalised {x0, y0, x1, y1} within 0..1
};

// Flags of FrFadeAlpha.
enum : uint32_t {
    FR_FADE_DESTROY = 0x1,    // destroy the frame at the next step once the fade ended
    FR_FADE_FOCUS = 0x2,      // give the frame the keyboard focus when the fade ends
    FR_FADE_FROM_START = 0x4, // jump to the start opacity first
};

// Adds new handles of count models (none when count is 0) to a layer being
// built; the caller keeps its handles.
void FrAddModels(HFrame frame, uint32_t count, const HGrModel* models, uint32_t layer);
// A quad of the material over the rectangle with texture coordinates from
// uvOrigin to uvOrigin + uvExtent (2 floats each).
void FrAddImage(HFrame frame, const float* rect, HGrMaterial material, const float* uvExtent, const float* uvOrigin,
                uint32_t layer, HGrModel* model);
// A quad showing a cell of an image list.
typedef HHandle HFrameImageList;
void FrAddImageListItem(HFrame frame, const float* rect, HFrameImageList list, uint32_t cell, uint32_t layer,
                        HGrModel* model);
// A quad showing the texel rectangle srcPos (x, y) of size srcSize (w, h) of
// the named texture of size texSize {w, h} (powers of two, w >= h); an empty
// rectangle adds nothing (*model = 0). So does a texture that cannot be
// loaded (logged).
void FrAddTexture(HFrame frame, const float* rect, const char16_t* name, const uint32_t* texSize, const float* srcPos,
                  const float* srcSize, uint32_t op, uint32_t texFlags, uint32_t layer, HGrModel* model);
// A nine-part image of the named texture with border insets {left, bottom,
// right, top} in frame units: corners unstretched, edges stretched along,
// the centre both ways.
void FrAddTextureBorderEx(HFrame frame, const float* rect, const float* insets, const char16_t* name,
                          const uint32_t* texSize, uint32_t op, uint32_t texFlags, uint32_t layer, HGrModel* model);
// FrAddTextureBorderEx with insets of a third of the texture's sides.
void FrAddTextureBorder(HFrame frame, const float* rect, const char16_t* name, const uint32_t* texSize, uint32_t op,
                        uint32_t texFlags, uint32_t layer, HGrModel* model);
// The rectangle's outline in an ARGB colour with a dash pattern: bit i of
// the pattern is unit i of every 32 units along each edge.
void FrAddOutline(HFrame frame, const float* rect, uint32_t colour, uint32_t pattern, uint32_t layer,
                  HGrModel* model);
// Invalidates every layer, or the layers of a non-zero mask: the frame is
// rebuilt at the next UI step.
void FrInvalidate(HFrame frame);
void FrInvalidateLayers(HFrame frame, uint32_t mask);
// Fades the frame's own opacity from start to end (0..1) over duration
// seconds (>= 0), continuing from where the current opacity lies on the
// ramp unless FR_FADE_FROM_START is given.
void FrFadeAlpha(HFrame frame, uint32_t flags, float start, float end, float duration);
// The frame's own opacity (not multiplied by its ancestors').
float FrGetAlpha(HFrame frame);
// Sets the frame's own opacity (0..1) at once. The models of the frame and
// its descendants (not those of top-level descendants) take the effective
// opacity; at 0 the frame counts as hidden and releases its models.
void FrSetAlpha(HFrame frame, float opacity);
// While on, the framework leaves the alpha of the frame's models alone and
// sends message 27 with the effective opacity instead.
void FrSetOwnAlpha(HFrame frame, uint32_t on);
// The fallback element procedure, the base of the control classes: message
// 1 adds a quad of the element's rectangle in the colour of its layer.
uint32_t FrDefaultElementProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Content models --------------------------------------------------------------------------------
//
// One-part engine models over frame rectangles {x0, y0, x1, y1}; the caller
// owns the returned model. Null when the engine made none (logged), or when
// a named texture cannot be loaded (logged).

// A quad from uv (uA, vA) at the top-left to (uB, vB) at the bottom-right
// with the caller's material (not closed).
HGrModel FrModelQuad(const float* rect, const float* uvA, const float* uvB, HGrMaterial material);
// A quad showing the texel rectangle srcPos, srcSize of the named texture of
// size texSize, half a texel inside.
HGrModel FrModelTextureQuad(const float* rect, const char16_t* name, const uint32_t* texSize, const float* srcPos,
                            const float* srcSize, uint32_t op, uint32_t flags);
// A new material over the named texture (loaded once per flush of the cache).
HGrMaterial FrTextureMaterial(const char16_t* name, uint32_t op, uint32_t flags);
// A nine-part image with border insets {left, bottom, right, top}; x0 > x1
// mirrors it. Borders that do not fit meet where the extent divides in the
// ratio of the two insets.
HGrModel FrModelNineGrid(const float* rect, const float* insets, const char16_t* name, const uint32_t* texSize,
                         uint32_t op, uint32_t flags);
// The rectangle's outline with a 32-unit dash pattern in the colour.
HGrModel FrModelOutline(const float* rect, uint32_t colour, uint32_t pattern);
// Closes every texture of the named-texture cache (also at shutdown).
void FrFlushTextureCache();
// A perspective projection (transform stack 0) for what the caller draws
// next: field of view fov (radians, > 0) across the diagonal of the frame's
// rectangle, seen at distance (> 0). The identity when the rectangle is empty.
void FrSetPerspective(HFrame frame, float fov, float distance);

// Frame order and draw list ----------------------------------------------------------------------

// Switches the interface on and off, counting: it is shown while the ons
// given are at least the offs. Frames marked as interface frames (every
// frame at creation) are not drawn while it is off; their unmarked
// descendants are.
void FrShowInterface(uint32_t on);
uint32_t FrIsInterfaceShown();
// Marks (on) or unmarks the frame as an interface frame.
void FrSetInterfaceFrame(HFrame frame, uint32_t on);
// Whether a frame of style 0x40 gets message 43 (FrViewportRecord) when it
// is drawn (on at creation).
void FrEnableCustomDraw(HFrame frame, uint32_t on);
// Draws the frame tree (elapsed seconds of the UI step): the cached draw
// list, rebuilt when anything changed; the viewport is the whole screen
// again afterwards.
void FrDraw(float elapsed);

// Image lists ------------------------------------------------------------------------------------
//
// An image list ("HFrameImageList", closed with HandleClose) holds images of
// one size in cells of a grid over sheets (textures); one or two layers of
// sheets of their own pixel formats share the cell positions. Cell n lies on
// sheet n / cells per sheet. Every call taking a cell asserts that the cell
// was handed out and is not free. The option word of the copies: bit 1
// selects the destination layer, bit 0 blends (the engine's blit flags).

// A list without cells whose sheets are the cell's sides raised to powers of
// two (at most 512): one cell per sheet.
HFrameImageList FrImageListCreateEx(ImgFormat format, uint32_t op, uint32_t flags, const uint32_t* cellSize);
// A list whose sheet 0 of layer 0 is the named texture, holding cellCount
// cells already painted (the first new cell is cellCount).
HFrameImageList FrImageListCreate(ImgFormat format, uint32_t op, uint32_t flags, const uint32_t* cellSize,
                                  const uint32_t* sheetSize, const char16_t* name, uint32_t cellCount);
// Adds layer 1.
void FrImageListAddLayer(HFrameImageList list, ImgFormat format, uint32_t op, uint32_t flags);
// The material flags and parameter (sort order) of the sheet materials.
void FrImageListSetMaterialParams(HFrameImageList list, uint32_t materialFlags, uint32_t materialParam);
// The cell's width and height.
void FrImageListGetCellSize(HFrameImageList list, float* out);
// The most recently freed cell, else a new one.
uint32_t FrImageListAllocCell(HFrameImageList list);
void FrImageListFreeCell(HFrameImageList list, uint32_t cell);
// Copies a cell-sized rectangle of level sourceLevel of the source texture
// from origin {x, y} into the cell.
void FrImageListBlit(HFrameImageList list, uint32_t cell, HGrTexture source, const uint32_t* origin,
                     uint32_t sourceLevel, uint32_t option);
// Copies the source rectangle into the cell at offset {x, y}.
void FrImageListBlitRect(HFrameImageList list, uint32_t cell, const uint32_t* offset, HGrTexture source,
                         const GrTexelRect* sourceRect, uint32_t sourceLevel, uint32_t option);
// Copies the source list's cell (layer 0) into the destination's cell; both
// lists have the same cell size.
void FrImageListCopyCell(HFrameImageList list, uint32_t cell, HFrameImageList source, uint32_t sourceCell,
                         uint32_t option);
// A new handle to the material of the cell's sheet and the cell's texture
// coordinates, half a texel inside: uvSize and uvOrigin (2 floats each).
// Null when no layer has the cell's sheet yet.
HGrMaterial FrImageListGetCell(HFrameImageList list, uint32_t cell, float* uvSize, float* uvOrigin);
// A new texture (the caller's) holding the cell's image with the layers
// combined, and the cell's texture coordinates in it.
HGrTexture FrImageListExtractCell(HFrameImageList list, uint32_t cell, float* uvSize, float* uvOrigin);
