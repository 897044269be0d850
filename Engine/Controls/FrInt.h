// FrInt: the frame record and the framework's internal calls, shared by the
// framework's own modules (not by controls or windows, which use Fr.h).
//
// The frame record CFrame is owned by the framework and made with MemAlloc
// when a frame is created. Its members are constructed in declaration order
// and each belongs to one module. The modules that own the cache, content,
// cursor, form, key, layout, mouse, non-client, rectangle, text and tooltip
// records are reached through the hooks declared below, which the frame
// object calls at fixed points of a frame's life, in the order given here;
// each module implements its hooks in its own source file.
//
// Invariants (checked by assertions where cheap):
// - A handle is live (FrIsValid) from the construction of its record until
//   step 8 of its destruction; then its table entry is being-freed until the
//   next FrReleaseHandles, which frees it. So a handle never names a new frame
//   before the next UI step after its frame died, and code holding a handle
//   across a message can always test whether its frame is still there.
// - A record is freed only at the very end of its destruction (step 9), after
//   its handle stopped being valid: after any send, test FrIsValid(handle)
//   before touching the record again.
// - Every child list holds the frame's children, plus walk markers (relation
//   records without an owner). Every walk skips markers.
// - The (parent, child id) index holds every frame but the root; the
//   (parent, name hash) index holds only the first frame that registered a
//   name under a parent. The top-level registry is the active list itself:
//   one node per frame of style 0x20 (but the root), back first.
// - rel.parent stays set until the record is freed, so teardown hooks can
//   still reach the parent after the frame left its lists.
// - Slot records of the procedure stack are allocated one by one, so the
//   parameter cell a procedure was given stays where it is while further
//   procedures are added; they are freed with the stack (destruction step 6).
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/Controls/Fr.h"

struct CFrame;
struct EvtEvent;

// Records of the other modules -----------------------------------------------------------------

struct FrShade;

// The per-frame drawing cache (FrCache.cpp).
struct FrCacheState {
    uint32_t level;               // draw level, written while the flat order is built
};

// The content layers and opacity (FrContent.cpp). Layers are an Array of
// Arrays of HGrModel (index = layer number), grown on first use; each layer
// holds one reference to each of its handles.
struct FrContentState {
    float fadeDuration;           // seconds
    float fadeElapsed;            // seconds into the fade
    uint32_t fadeFlags;           // FR_FADE_*
    float fadeStart;              // opacity at the start, 0..1
    float fadeEnd;                // opacity at the end, 0..1
    uint32_t invalid;             // layers to rebuild (bit n: layer n)
    FrShade* shade;               // style 0x10 only
    Array layers;                 // of Array (HGrModel), chunk hint 16
    float opacity;                // the frame's own, 1 at creation
    ListNode fadeLink;            // fade list, or the deferred-destroy queue once a fade ends with FR_FADE_DESTROY
    uint32_t fadeList;            // which of the two (0 none, 1 fading, 2 waiting to be destroyed)
    ListNode rebuildLink;         // rebuild queue
    CFrame* owner;
    uint32_t drainSerial;         // the rebuild-queue drain that last rebuilt the frame
    uint32_t drainRebuilds;       // how often that drain rebuilt it
};
struct FrCursorRecord;
struct FrCursorState {            // the frame's own cursor (FrCursor.cpp)
    FrCursorRecord* own;          // null until a cursor call gives it one
};
struct FrKeyState {};         // key registrations (held by the key module's own tables)
struct FrMouseState {             // mouse-handling flag word and mouse state (FrMouse.cpp)
    uint32_t flags;               // FR_MOUSE_*, FR_MOUSE_DEFAULT at creation
    uint32_t captured;            // bit n while the frame holds the capture of button n
};
// A mouse event of the window pump (six words): button (5 in a move; the
// wheel rotation in a wheel event), flags (bit 0 double click), position
// normalised to the window (y upward; +infinity: none; the motion in a
// locked-pointer event), held buttons, modifiers.
struct FrMouseEvent {
    uint32_t button;
    uint32_t flags;
    float x, y;
    uint32_t buttons;
    uint32_t modifiers;
};
static_assert(sizeof(FrMouseEvent) == 24, "six words");
struct FrNonClientState {};   // title, frame border and resize state (held by the non-client module's tables)
struct FrTextState {               // the frame's text settings (FrFont.cpp, FrTextRequest.cpp)
    uint32_t style;               // text style index, the parent's at creation (0 for the root)
    uint32_t requests;            // pending FrRequestText requests of the frame
};
struct FrTipState;            // tooltip record, allocated by the tooltip module

// The rectangle record (FrRect.cpp) ------------------------------------------------

// Rectangles are {left, bottom, right, top} in root coordinates, never
// inverted, all zero until the frame is first laid out.
struct FrRectState {
    ListNode queueLink;           // layout queue (a self-ring when not queued)
    CFrame* owner;
    FrAnchorRecord anchor;
    float client[4];              // outer minus the non-client insets
    float clip[4];                // what the frame and its descendants are clipped to
    float outer[4];
    int16_t maxSize[2];           // largest size for interactive resizing, 0: no limit
    int16_t defSize[2];           // smallest size, 0: the form entry's
    int16_t scroll[2];            // shift of every child's position
};

// The form binding (FrForm.cpp) -----------------------------------------------------

constexpr uint32_t FR_FORM_NONE = 0xFFFFFFFFu;

struct FrFormBinding {
    int32_t entry = -1;              // the frame's entry in the form applied to its parent, -1: none
    uint32_t applied = FR_FORM_NONE; // name hash of the form applied to the frame itself
};

// The layout list (FrLayout.cpp) -----------------------------------------------------

class FrLayoutItem;

struct FrLayoutList {
    TArray<FrLayoutItem*> items{64};   // in the order they were added
};

// The message record ---------------------------------------------------------------

// One slot of a procedure stack. A slot is empty (no procedure), detached
// (bit 31 of flags clear) or attached.
struct FrSlot {
    FrProc proc;
    uintptr_t param;      // the procedure's own parameter word (the record's cell)
    uintptr_t attachParam;  // what message 9 points to: the creation parameter, or 0
    uint32_t flags;       // bit 31 attached; bits 0-30 the slot's own flags
    uint32_t detaching;   // message 11 of the destruction is running for this slot
};

struct FrMsgState {
    TArray<FrSlot*> slots{21};   // index 0: the most basic procedure
    int32_t childId = 0;         // the child id passed at creation
    HFrame handle = 0;           // the frame's own handle
    List registrations;          // FrBroadcastReg of the frame (frameLink)
};

// The relation record -----------------------------------------------------------

struct FrRelation {
    CFrame* owner;                // null for a walk marker
    FrRelation* parent;           // null for the root and for markers
    int32_t childId;
    uint32_t nameHash;            // StrHashIW of the name, 0 without one
    int32_t order;                // ordering value
    List created;                 // children in creation order (createdLink)
    List siblings;                // children in sibling order (siblingLink)
    ListNode createdLink;
    ListNode siblingLink;
    HashEntry idEntry;            // (parent, child id) index
    HashEntry nameEntry;          // (parent, name hash) index, when named first
    ListNode activeLink;          // active list (back first), when style 0x20
    uint32_t named;               // in the name index
    uint32_t topLevel;            // in the active list (the top-level registry)
};

// The timer list -------------------------------------------------------------------

struct FrTimerList {
    CFrame* owner;
    List nodes;                   // timer nodes in the order they were set
    ListNode globalLink;          // link in the list of frames with timers
    uint32_t walking;             // 1 while the pass holds it in its local list
};

// The frame record -----------------------------------------------------------------

struct CFrame {
    FrCacheState cache;
    FrContentState content;
    FrCursorState cursor;
    FrFormBinding form;
    FrKeyState key;
    FrLayoutList layout;
    FrMouseState mouse;
    FrMsgState msg;
    FrNonClientState nonClient;
    FrRectState rect;
    FrRelation rel;
    uint32_t state = FR_STATE_INITIAL;
    uint32_t style = 0;
    FrTextState text;
    FrTimerList timers;
    FrTipState* tip = nullptr;    // null when it has no tooltip
    uint32_t user = 0;            // the application's value
};

// Handles and the root -------------------------------------------------------------

// The frame of a handle: asserts that it is non-zero and live.
CFrame* FrResolve(HFrame frame);
// As FrResolve, but 0 is the root frame (which must exist).
CFrame* FrResolveOrRoot(HFrame frame);
// The frame of a live handle, null for any other value. Never asserts.
CFrame* FrLookup(HFrame frame);
// The frame's own handle.
inline HFrame FrHandleOf(const CFrame* frame) { return frame->msg.handle; }
// The parent's record, null for the root.
CFrame* FrParentOf(const CFrame* frame);
// The root frame, null before FrCreateRoot and after FrDestroyRoot.
CFrame* FrGetRoot();
// Creates the root frame (no parent, no procedure) and marks it alive;
// asserts that there is none yet. Called by the framework's set-up.
HFrame FrCreateRoot();
// Destroys the root frame and so every frame (the framework's shutdown).
void FrDestroyRoot();
// Frees the handles of the frames destroyed since the last call, in the order
// they died (so the last to die is handed out first). Start of a UI step.
void FrReleaseHandles();
// Number of live frame records (the root included).
uint32_t FrGetFrameCount();

// State ------------------------------------------------------------------------------

// The one state setter: state = (set OR (state AND NOT clear)) XOR toggle;
// then, when bits changed, the cache, content, key, mouse and text records are
// told the new word and the changed bits, in that order.
void FrSetState(CFrame* frame, uint32_t set, uint32_t clear, uint32_t toggle);
// Whether a state change altered the frame's own hidden bits (0x2, 0x200, 0x20000).
inline bool FrHiddenBitsChanged(uint32_t changed) { return (changed & FR_STATE_HIDDEN_MASK) != 0; }

// Relations --------------------------------------------------------------------------

// Child orders of the walks.
enum FrChildOrder : uint32_t {
    FR_ORDER_CREATED = 0,
    FR_ORDER_SIBLING = 1,
};
// First and last child, next and previous sibling in the given order (markers
// skipped); null at the ends.
CFrame* FrFirstChild(const CFrame* parent, FrChildOrder order);
CFrame* FrLastChild(const CFrame* parent, FrChildOrder order);
CFrame* FrNextSibling(const CFrame* frame, FrChildOrder order);
CFrame* FrPrevSibling(const CFrame* frame, FrChildOrder order);
// The next sibling in sibling order; *levelChanged tells whether its ordering
// value differs from the frame's. Null at the end. (The drawing cache's walk.)
CFrame* FrNextSiblingLevel(const CFrame* frame, bool* levelChanged);
// The child of parent registered first under the name hash (StrHashIW of the
// name), null when none (a later sibling of the same name is never found).
CFrame* FrFindChildByName(const CFrame* parent, uint32_t nameHash);

// A walk over a parent's children that survives children being created or
// destroyed meanwhile, and the parent's own destruction: a marker linked into
// the child list is moved behind each child handed out. A child created
// during the walk is handed out when it lands after the marker.
struct FrChildWalk {
    FrRelation marker;
    FrChildOrder order;
};
// Links the walk's marker before the parent's first child.
void FrChildWalkBegin(FrChildWalk* walk, CFrame* parent, FrChildOrder order);
// The next child (the marker moves behind it), null at the end or once the
// parent died.
CFrame* FrChildWalkNext(FrChildWalk* walk);
// Unlinks the marker (needed when a walk stops early; harmless otherwise).
void FrChildWalkEnd(FrChildWalk* walk);

// The active list of top-level frames, back first; the last is the front
// (the active frame). Moving frames in it belongs to activation.
CFrame* FrActiveBack();
CFrame* FrActiveFront();
// The frame in front of (toward the front) or behind (toward the back) a top-level frame.
CFrame* FrActiveInFront(const CFrame* frame);
CFrame* FrActiveBehind(const CFrame* frame);
// Moves a top-level frame directly in front of reference (null: to the back).
void FrActiveMoveInFrontOf(CFrame* frame, CFrame* reference);

// Messages (FrMsg.cpp) -----------------------------------------------------------------

// Construction of the message record's registration list.
void FrMsgInit(CFrame* frame);

// Sends any message except 9 and 11 (which assert) to the frame's top
// attached procedure; 0 when there is none. The framework's own send.
uint32_t FrSendFrameMsg(CFrame* frame, uint32_t id, uintptr_t arg, void* out);
// Raises notification code (1-5 the framework's own, any code accepted):
// message 41 to the frame, then message 40 to its parent unless the frame
// died or handled it. Nothing for the root.
void FrNotify(CFrame* frame, uint32_t code, uintptr_t arg, uintptr_t data);
// Broadcasts any id (the framework's own 54-63 included) to its registered frames.
void FrBroadcast(uint32_t id, uintptr_t arg, void* out);
// Builds a new frame's procedure stack from the procedure given to FrCreate
// (messages 5 and 4 down the class chain), remembering each slot's creation
// parameter for the attach.
void FrMsgBuildStack(CFrame* frame, FrProc proc, uintptr_t param);
// Sends message 9 to every slot built by FrMsgBuildStack, bottom first.
// Returns false when a procedure destroyed the frame.
bool FrMsgAttach(CFrame* frame);
// Sends message 11 to every attached slot from the top down and frees the
// stack. Returns false when a procedure destroyed the frame (the nested
// destruction then finished the job).
bool FrMsgDetach(CFrame* frame);
// Removes and frees every broadcast registration of the frame.
void FrMsgUnregisterAll(CFrame* frame);
// The ids the frame is registered for, in registration order (tests and diagnostics).
TArray<uint32_t> FrMsgRegisteredIds(const CFrame* frame);
// Class shutdown: message 6 to every registered procedure, last in sorted
// order first, and the registry emptied (when the last frame died).
void FrMsgShutdownClasses();

// Timers (FrTimer.cpp) ---------------------------------------------------------------

// Construction of the frame's timer list.
void FrTimersInit(CFrame* frame);

// Advances every frame's timers by dt seconds (the step's raw time; >= 0 and
// finite) and sends message 49 for each timer that is due. Once per UI step.
void FrTimersAdvance(float dt);
// Removes the frame's timers without a message (destruction teardown).
void FrTimersTeardown(CFrame* frame);
// Removes every timer of every frame (the framework's shutdown).
void FrKillAllTimers();
// Number of timers the frame has (tests and diagnostics).
uint32_t FrTimerCount(HFrame frame);

// Hooks of the other modules' records --------------------------------------------
//
// Construction (FrCreate step 2), in this order, between which the message
// record takes the handle and the relation record links the frame:
//   FrCacheInit, FrContentInit, FrCursorInit, FrFormInit, FrKeyInit,
//   FrLayoutInit, FrMouseInit, [message record], FrNonClientInit, FrRectInit
//   (enters the layout queue), [relation], [state 0x4100, style], FrTextInit
//   (inherits from the parent, null for the root), [timers, tooltip, user].
// Creation hooks (before message 9), in this order:
//   FrContentOnCreate, FrKeyOnCreate, FrMouseOnCreate, FrRectOnCreate (style
//   0x100 and 0x200 to the parent), [relation: top-level registry and
//   FrActivate], [state: 0x200 for style 0x1, 0x10 for style 0x2].
// State changes (FrSetState): FrCacheOnState, FrContentOnState,
//   FrKeyOnState, FrMouseOnState, FrTextOnState (frame, new word, changed bits).
// Sibling order changed (FrSetOrder): FrCacheOrderChanged (the frame moved).
// Destruction step 7, in this order: FrKeyTeardown, FrMouseTeardown,
//   FrTextTeardown, FrTipFree (only when frame->tip is set; hides the tooltip
//   when it is the one shown), [timers], [relation unlinked], FrRectTeardown
//   (leaves the layout queue), FrNonClientTeardown.
// Destruction step 9, in this order: FrMouseFree, FrLayoutFree, FrKeyFree,
//   FrCursorFree, FrContentFree, FrCacheFree; then the record is freed and
//   FrRectAfterDestroy applies the frame's style 0x200 and 0x100 to its parent.
// A hook must not destroy the frame it is given. FrRectOnCreate and
// FrRectAfterDestroy tell the parent (notification 4), whose procedures may
// destroy frames: the frame object tests the handle after the first, and
// calls the second when nothing of the frame is left.

void FrCacheInit(CFrame* frame);
void FrCacheOnState(CFrame* frame, uint32_t state, uint32_t changed);
void FrCacheOrderChanged(CFrame* frame);
void FrCacheFree(CFrame* frame);

void FrContentInit(CFrame* frame);
void FrContentOnCreate(CFrame* frame);
void FrContentOnState(CFrame* frame, uint32_t state, uint32_t changed);
void FrContentFree(CFrame* frame);
// Geometry changed (from the layout): kinds 0 and 2 the outer and the client
// size changed (rebuild), 1 and 3 they only moved or the clip changed
// (re-attach the layers to their views); 4 invalidates the layers of mask.
void FrContentNotify(CFrame* frame, uint32_t kind, uint32_t mask);

void FrCursorInit(CFrame* frame);
void FrCursorFree(CFrame* frame);

void FrKeyInit(CFrame* frame);
void FrKeyOnCreate(CFrame* frame);
void FrKeyOnState(CFrame* frame, uint32_t state, uint32_t changed);
void FrKeyTeardown(CFrame* frame);
void FrKeyFree(CFrame* frame);

void FrMouseInit(CFrame* frame);
void FrMouseOnCreate(CFrame* frame);
void FrMouseOnState(CFrame* frame, uint32_t state, uint32_t changed);
void FrMouseTeardown(CFrame* frame);
void FrMouseFree(CFrame* frame);

void FrNonClientInit(CFrame* frame);
void FrNonClientTeardown(CFrame* frame);

void FrTextInit(CFrame* frame, const CFrame* parent);
void FrTextOnState(CFrame* frame, uint32_t state, uint32_t changed);
void FrTextTeardown(CFrame* frame);

void FrTipFree(CFrame* frame);

// Rectangles and the layout queue (FrRect.cpp) ---------------------------------------------

// Record hooks: construction (zero rectangles, FR_ANCHOR_FORM, queued),
// creation (style 0x200 and 0x100 to the parent; may send messages, so the
// caller tests the handle after it), teardown (leaves the queue), and after
// the record was freed, the dead frame's style 0x200 and 0x100 to its parent
// (0: none; nothing when the parent died or is being destroyed).
void FrRectInit(CFrame* frame);
void FrRectOnCreate(CFrame* frame);
void FrRectTeardown(CFrame* frame);
void FrRectAfterDestroy(HFrame parent, uint32_t style);

// Puts the frame at the end of the layout queue (moving it when queued).
void FrRectQueue(CFrame* frame);
// Lays out the queued frames, first in first out, until the queue is empty:
// a frame whose parent was never laid out is dropped (its parent's first
// layout queues it again). Once per UI step; procedures may create, destroy
// and queue frames from the messages it sends.
void FrDrainLayoutQueue();
// Clears every frame's laid-out state and rectangles and queues it, parents
// first (after a change of the screen size).
void FrRelayoutAll();
// The screen size in frame units {width, height}.
void FrGetScreenSize(float* out);
// The rectangle expanded to whole pixel units (0.01 of a unit tolerance).
void FrSnapRect(const float* rect, float* out);
// The area the frame is clipped to by its parent, snapped: the parent's clip
// rectangle, the screen for a top-level frame and the root.
void FrGetClipArea(const CFrame* frame, float* out);
// Hit code of a point in root coordinates: 0 outside the clip area, else 1
// inside the outer rectangle, refined by messages 15 and then 14 (0 when the
// frame died meanwhile).
uint32_t FrHitTest(CFrame* frame, const float* point);
// Drawing set-up of a frame's content: the projection (stack 0) maps the
// snapped clip area (FrSetFrameView: the non-client layers) or the frame's
// own snapped clip rectangle (FrSetClientView: the client layers) onto the
// device, the view (stack 1) moves the frame's coordinates to its client
// bottom-left rounded to the pixel unit, at depth 1.
void FrSetFrameView(const CFrame* frame);
void FrSetClientView(const CFrame* frame);

// Forms (FrForm.cpp) -------------------------------------------------------------------------

// Record hook of construction: no entry, no applied form.
void FrFormInit(CFrame* frame);
// Every section of a profile as one form (the steps of FrLoadFormFile after
// reading the file).
void FrLoadFormProfile(HHandle profile);
// Forgets every form (the framework's shutdown and tests; no frame may hold a binding).
void FrFormsClear();
// The design size of the form applied to the frame, {0, 0} when none.
void FrFormGetDesignSize(const CFrame* frame, int32_t* out);
// The default size of the frame's entry, {0, 0} when it has none.
void FrFormGetEntryDefSize(const CFrame* frame, int32_t* out);
// The size of the frame from its entry for the parent's client size (whole
// units); false when it has no entry. A component of 0 is left to measuring.
bool FrFormGetEntrySize(const CFrame* frame, const int32_t* parentSize, int32_t* out);
// The position of the frame from its entry: x from the parent's client left,
// y from the parent's client top downward, for the parent's client size, the
// parent's client left and top measured from the screen's left and top
// edges, and the frame's size (all whole units); false when it has no entry.
bool FrFormGetEntryPos(const CFrame* frame, const int32_t* parentSize, const int32_t* parentPos,
                       const int32_t* frameSize, int32_t* out);

// Layout lists (FrLayout.cpp) ------------------------------------------------------------------

// Record hooks: an empty list; the items destroyed.
void FrLayoutInit(CFrame* frame);
void FrLayoutFree(CFrame* frame);
// Places the children of the list in a client area of size (after the
// frame's own rectangles are set). Stops when the frame dies.
void FrLayoutApply(CFrame* frame, const float* size);
// The size the list needs in an available size, {0, 0} for an empty list.
void FrLayoutMeasure(CFrame* frame, const float* available, float* out);

// Content layers and opacity (FrContent.cpp) ------------------------------------------------

// Once per UI step, before drawing (elapsed seconds): rebuilds the invalid
// content (message 8), destroys the frames whose fade ended with
// FR_FADE_DESTROY, blinks layer 7 of the focus frame, steps the fades and
// the modal shades.
void FrContentUpdate(float dt);
// Appends the models the draw list takes from one layer of the frame: the
// shade first (layer 0), then the layer's models in the order they were
// added. False when the frame has no such layer (its layer array is shorter)
// and, for layer 0, no shade model.
bool FrContentAppendLayer(const CFrame* frame, uint32_t layer, Array* out);
// Invalidates layers of the frame (mask non-zero) and moves it to the tail
// of the rebuild queue.
void FrContentInvalidate(CFrame* frame, uint32_t mask);
// Whether the frame or an ancestor has a hidden state bit (0x2, 0x200, 0x20000).
bool FrIsHiddenInTree(const CFrame* frame);
// Number of entries of the named-texture cache (tests and diagnostics).
uint32_t FrTextureCacheCount();

// Frame order and draw list (FrCache.cpp) ----------------------------------------------------

// Drops the flat frame order (and with it the mouse's hover state); the next
// FrDraw or FrFrameOrderGet builds it again. Done when a frame is created or
// destroyed, when a frame's own hidden bits change between none and some,
// when the interface switch flips and when the drawing order changes.
void FrFrameOrderDrop();
// The flat frame order (frames sorted by draw level, ascending), built
// first when needed; *count receives its length. Valid until the next drop.
CFrame* const* FrFrameOrderGet(uint32_t* count);
// Empties the draw list and lowers the cache count of the models it held.
// Done whenever a content layer gains or loses models and whenever the flat
// order is rebuilt.
void FrDrawListClear();
// A command of the draw list.
struct FrDrawCommand {
    uint32_t kind;        // 0 render models, 1 custom draw (message 43), 2 client viewport, 3 frame viewport
    uint32_t index;       // kind 0: first model; others: frame
    uint32_t count;       // kind 0: number of models
};
// The commands, the models of the kind-0 commands and the frames of the
// others, as built (tests and diagnostics).
const TArray<FrDrawCommand>& FrDrawListCommands();
const TArray<HGrModel>& FrDrawListModels();
const TArray<CFrame*>& FrDrawListFrames();

// Hooks of modules not built yet, called by the content and the cache ----------------------

// The non-client part under the mouse and its state word when the frame is
// the non-client hot frame, else 0 and 0 (message 8's last two fields).
void FrNonClientGetHot(const CFrame* frame, uint32_t* part, uint32_t* state);
// The flat order was dropped: the mouse forgets its hover state.
void FrMouseOrderDropped();

// The UI step (FrUi.cpp) -------------------------------------------------------------------------

// The device given to FrInitialize, null while the framework is not running.
HGrDevice FrGetDevice();
uint32_t FrIsInitialized();
// The smoothing of step times: the step's smoothed seconds from its raw ones.
float FrSmoothTime(float raw);
// The last smoothed and raw step times and the pending time (outs may be null).
void FrUiGetTimes(float* smoothed, float* raw, float* pending);
// 1 while the client size lets the framework draw.
uint32_t FrIsDrawing();
// The handlers FrInitialize registers (event types 1, 2, 32, 14, 30 and 5).
void FrOnTick(const EvtEvent* event, const void* data);
void FrOnFrame(const EvtEvent* event, const void* data);
void FrOnClientSize(const EvtEvent* event, const void* data);
void FrOnWindowState(const EvtEvent* event, const void* data);
void FrOnOsEvent(const EvtEvent* event, const void* data);
void FrOnCursorEvent(const EvtEvent* event, const void* data);
// Frame capture: start (asserts when running), one frame, stop (nothing when stopped).
void FrCaptureStart();
void FrCaptureFrame();
void FrCaptureStop();
uint32_t FrIsCapturing();
// Test hook (a driver's replay that compares a few frames): a playback's
// capture writes only the BMPs of these numbers (the numbering is the same:
// one per drawn step); count 0 writes every step's, the designed capture.
// Set before the framework starts, on the thread that starts it.
void FrCaptureSelect(const uint32_t* numbers, uint32_t count);
// The steps drawn since FrInitialize, the one being handed to the device
// counted (a playback's capture of it is numbered one less). Readable from
// any thread; a step whose present the device skips (a reset) counts too.
uint32_t FrDrawnSteps();

// Hooks of the key and mouse modules called by the UI step -------------------------------------------

// Key module: the handler of event types 3, 10-13, 15-18, 20 and 21.
void FrKeyOnEvent(const EvtEvent* event, const void* data);
// Key module: the window state changed (message 19 to the focus frame).
void FrKeyOnWindowState(uint32_t word, uint32_t state);
// Key module: a frame's visibility changed (a hidden focus frame loses the focus).
void FrKeyOnVisibilityChanged();
// Key module: the shutdown forgets the focus, registrations, presses and key map.
void FrKeyReset();
// Key module: number of registrations of the frame, its character hook included (tests).
uint32_t FrKeyRegistrationCount(HFrame frame);
// Mouse module: Escape was pressed; true when it ended a drag or closed the
// open popup (the key then goes nowhere else).
bool FrMouseOnEscape();
// Key module: a key press or release from another source (the extra mouse
// buttons), as events 20 and 21 of the key.
void FrKeyPress(uint32_t key, uint32_t repeat, uint32_t modifiers);
void FrKeyRelease(uint32_t key, uint32_t repeat, uint32_t modifiers);
// Mouse module: the shutdown forgets the hover, capture, drag and popup state.
void FrMouseReset();
// Non-client module, told by the mouse module: the pointer frame changed
// (either may be null); the pointer is at point (root units) with the hit
// code (0 when the frame hit is another); a button went down (1) or up (0)
// with the hit code.
void FrNonClientPointerChanged(CFrame* old, CFrame* next);
void FrNonClientPointerAt(CFrame* frame, const float* point, uint32_t code);
void FrNonClientButton(CFrame* frame, const FrMouseEvent& event, uint32_t down, uint32_t code);
// Caption texts: the frame's teardown removes its texts and cancels their decoding.
void FrTitleTeardown(CFrame* frame);
// Non-client module: the shutdown forgets the pointer frame and the codes.
void FrNonClientReset();
// Mouse module: the handler of event types 23-28.
void FrMouseOnEvent(const EvtEvent* event, const void* data);
// Mouse module: once per drawn step, hover, hit testing, tooltips and drag.
void FrMouseUpdate();

// Fonts and text (FrFont.cpp, FrText.cpp) -----------------------------------------------------

// Closes every font of the cache (the framework's shutdown; a set or step change).
void FrFontCacheEmpty();
// Forgets every font definition and text style and empties the cache; set
// and step back to 0 (tests).
void FrFontsReset();
// Recomputes the pixel unit and screen size for the last window size given
// (the text scale factor changed); nothing before the first size.
void FrRecomputeScreenSize();

// The layout behind FrAddText, FrBuildText and FrMeasureText: the text
// (required), count (-1: to the terminator), rectangle {x0, y0, x1, y1},
// layout flags, style (-1: the frame's), effects, colour (alpha 0: the
// style's), and at least one of the info record and the model array (the
// models are appended to it).
void FrTextLayout(CFrame* frame, const char16_t* text, int32_t count, const float* rect, uint32_t layoutFlags,
                  int32_t style, uint32_t effects, uint32_t colour, FrTextInfo* info, Array* models);
// The effect flags with at most one of 0x01, 0x08, 0x40 and 0x10 kept, by that priority.
uint32_t FrTextReduceEffects(uint32_t effects);
// Whether a line may break before position (within the text starting at start).
bool FrTextCanBreakBefore(const char16_t* start, const char16_t* position);
// The characters that may not start or end a line (sorted; tests).
const char16_t* FrTextNoStartChars(uint32_t* count);
const char16_t* FrTextNoEndChars(uint32_t* count);
// Number of pending text requests (tests and diagnostics).
uint32_t FrTextRequestCount();

// Tooltips (FrTip.cpp) ----------------------------------------------------------------------------

// Makes the record (a frame's, or null) the current tooltip: the window
// closes and, for a record with a procedure, opens for it. Nothing when it is
// current already or its frame lies inside the tooltip window.
void FrTipSetCurrent(FrTipState* tip);
FrTipState* FrTipGetCurrent();
// The frame's record, null when it has none.
FrTipState* FrTipOf(HFrame frame);

// Cursors (FrCursor.cpp) --------------------------------------------------------------------------

// Chooses the displayed cursor for the hovered frame (null: none, the default slot).
void FrCursorChoose(CFrame* frame);
// The slot (0-5) shown while no frame is hovered.
void FrCursorSetDefaultSlot(uint32_t slot);
// The pointer moved to a normalised position {x, y} (0..1, y upward).
void FrCursorPointerMoved(const float* position);
// Once per drawn step: the hardware cursor is sent when it changed.
void FrCursorUpdate();
// Once per drawn step after the frame tree: the software cursor is drawn.
void FrCursorDraw(float elapsed);
// The screen size changed: the software cursor is built again.
void FrCursorOnScreenSize();
// The drag image frame, 0 when none.
HFrame FrCursorDragImage();
// Tests and diagnostics: the show counter, the displayed record, the
// software model and a record's fields.
int32_t FrCursorShowCount();
const FrCursorRecord* FrCursorCurrent();
const FrCursorRecord* FrCursorSlot(uint32_t slot);
HGrModel FrCursorModel();
void FrCursorRecordInfo(const FrCursorRecord* record, uint32_t* hotX, uint32_t* hotY, HGrTexture* texture);
