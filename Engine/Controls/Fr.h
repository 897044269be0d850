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

// Activation ---------------------------------------------------------------------------

// Activates the frame's top-level ancestor (message 2 to the old and the new
// front of the active list) and brings it to the front.
void FrActivate(HFrame frame);

// Anchors --------------------------------------------------------------------------

// Anchor flags of a frame's anchor record.
enum : uint32_t {
    FR_ANCHOR_1 = 0x1,
    FR_ANCHOR_LEFT = 0x2,
    FR_ANCHOR_TOP = 0x4,
    FR_ANCHOR_RIGHT = 0x8,
    FR_ANCHOR_BOTTOM = 0x10,
};

// A frame's anchor record: anchor flags and four offsets.
struct FrameAnchor {
    uint32_t flags;
    float offsets[4];
};
static_assert(sizeof(FrameAnchor) == 20);

// Key map ----------------------------------------------------------------------------

// Number of key slots of the key map.
constexpr uint32_t FR_KEY_SLOTS = 117;

// Replaces the key map (count must be 117) and tells the frames. Main context.
void FrKeyMapSet(uint32_t count, const uint32_t* entries);
