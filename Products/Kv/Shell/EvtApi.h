// EvtApi: event contexts and the scheduler. All client work runs inside
// event contexts: each holds a live queue of posted events, a stream queue
// of replayed events, one-shot timers and prioritised handler lists per
// event type. The scheduler, a per-turn callback of the executive's worker
// pool, steps the context that is due first; the main context is pinned to
// the first worker that runs it, so all of its work runs on one thread.
//
// A step pumps the window messages (pinned contexts), dispatches the queued
// events and, once the context is in frame mode (after its time-sync event),
// raises the tick event, runs the due timers and raises the frame event.
// Every dispatched event of a named context is recorded; a playback context
// replays a recorded event file instead of taking live input.
//
// Lock order: the scheduler lock before a queue's lock or a context's signal
// lock, never the reverse. No lock is held while a step or a handler runs.
#pragma once

#include <cstdint>

struct CEvtContext;

// Event types. Types 0-33 may have handlers; 34 reaches only timer
// callbacks; 35 and 36 are interpreted by the context and reach no handler.
enum : uint32_t {
    EVT_ACTIVATE = 0,          // u32 1 activated, 0 deactivated
    EVT_TICK = 1,              // u32 elapsed ms (0-600000)
    EVT_FRAME = 2,             // u32 elapsed ms; extra = the frame record
    EVT_CHAR = 3,              // u16 char, 2 pad, u32 key flags, u32 modifiers
    EVT_TIME_SYNC = 4,         // u64 file time, u32 ms, u32 extra size, extra
    EVT_CAPTURE = 5,           // u32 0 captured, 1 released
    EVT_QUIT = 6,              // none
    EVT_FRAME_MISMATCH = 7,    // u32 A, B replayed; u32 A, B of this run
    EVT_CREATED = 19,          // pointer to the creation parameters
    EVT_IME_STATE = 14,        // u32 first word, u32 status word, u32 mode
    EVT_KEY_DOWN = 20,         // u32 key, u32 key flags, u32 modifiers
    EVT_KEY_UP = 21,           // u32 key, u32 key flags, u32 modifiers
    EVT_FOCUS_LOST = 22,
    EVT_MOUSE_CAPTURED = 23,   // 24 bytes: u32 5, u32 0, f32 dx, f32 dy, u32 buttons, u32 modifiers
    EVT_BUTTON_DOWN = 24,      // u32 button, u32 double click, f32 x, f32 y, u32 buttons, u32 modifiers
    EVT_MOUSE_LEFT = 25,
    EVT_MOUSE_MOVE = 26,       // u32 5, u32 0, f32 x, f32 y, u32 buttons, u32 modifiers
    EVT_BUTTON_UP = 27,        // as EVT_BUTTON_DOWN with u32 0 for the click word
    EVT_WHEEL = 28,            // u32 wheel, u32 0, f32 x, f32 y, u32 buttons, u32 modifiers
    EVT_WINDOW_MOVED = 29,     // u32 unused, u32 position value
    EVT_NETWORK = 30,          // u32 code, u32 key, u32 size, data
    EVT_FOCUS_GAINED = 31,
    EVT_CLIENT_SIZE = 32,      // u32 width, u32 height
    EVT_PLAYBACK_START = 33,   // none
    EVT_TIMER = 34,            // u32 timer data, f32 elapsed seconds
    EVT_SIGNAL = 35,           // u32 signal number
    EVT_FRAME_VALUES = 36,     // u32 A, u32 B
};
// Number of handler lists (types 0-34) and of event types (0-36).
constexpr uint32_t EVT_HANDLER_LISTS = 35;
constexpr uint32_t EVT_TYPES = 37;

// Context flags.
enum : uint32_t {
    EVT_CONTEXT_PINNED = 0x1,        // runs on its owning worker only, pumps window messages, frame-rate paced
    EVT_CONTEXT_PLAYBACK = 0x4,      // input comes from the stream queue
    EVT_CONTEXT_QUIT_AT_END = 0x10,  // quit when the stream is exhausted
    EVT_CONTEXT_FRAME_MODE = 0x40,   // steps raise tick, timers and frame
    EVT_CONTEXT_ENDING = 0x80,       // ends after the current step
    EVT_CONTEXT_FROM_STREAM = 0x100, // the event being dispatched came from the stream
    EVT_CONTEXT_LIVE = 0x200,        // the event being dispatched was produced live
    EVT_CONTEXT_STARTED = 0x800,     // event 33 has been dispatched
};

// Origin bits of an event record.
enum : uint32_t {
    EVT_ORIGIN_STREAM = 1,   // replayed from the stream queue
    EVT_ORIGIN_LIVE = 2,     // produced live
};

// The idle delay of a context and the largest tick (ms).
constexpr uint32_t EVT_IDLE_DELAY = 600000;
// The scheduler's "not before something new is scheduled".
constexpr uint32_t EVT_NO_WISH = 0xFFFFFFFFu;
// The most data bytes of one EvtPost (an event holds at most 65535 bytes).
constexpr uint32_t EVT_POST_MAX_DATA = 65535 - 12;
// Most UTF-16 characters of a context name.
constexpr uint32_t EVT_NAME_CHARS = 260;

// The record a handler receives as its first argument.
struct EvtEvent {
    uint32_t origin;      // EVT_ORIGIN_* bits
    uint32_t type;        // event type
    uint32_t size;        // data size in bytes
    int32_t* consumed;    // store non-zero to stop the dispatch
    void* extra;          // the frame record for EVT_FRAME, else null
};

// The frame record given to frame handlers (EvtEvent::extra of EVT_FRAME).
struct EvtFrameRecord {
    uint32_t frameA;       // frame value A (compared by replays)
    uint32_t frameB;       // frame value B
    uint32_t idleDelay;    // ms an idle context sleeps (600000 after each frame)
    uint32_t lastStep;     // executive time of the last step
};

// A handler or timer callback: (event record, event data).
typedef void (*EvtHandler)(const EvtEvent* event, const void* data);
// The exit hook, called once when the pinned context ends.
typedef void (*EvtExitHook)();

// What feeds a playback context from a recorded event file.
struct IEvtPlayer {
    // Releases the player and its file.
    virtual void Destroy() = 0;
    // Binds the player to its context (once); name is the context's name or null.
    virtual void Attach(const char16_t* name, CEvtContext* context) = 0;
    // Feeds more recorded bytes into the context's stream queue (pending:
    // bytes still queued there); 0 when nothing more was fed.
    virtual uint32_t Feed(uint32_t pending) = 0;

protected:
    ~IEvtPlayer() = default;
};

// What a creator callback receives: event 19's data is a pointer to this.
struct EvtCreateParams {
    uint32_t flags;
    EvtHandler creator;
    EvtHandler init;
    uint32_t initSize;
    const void* initData;
    IEvtPlayer* player;
    const char16_t* name;
};

// Contexts ---------------------------------------------------------------------

// Creates and schedules the pinned main context; only on a thread without a
// current property context. init (may be null) handles the first time-sync
// event, whose data is the 16-byte header followed by the init data; name
// (null or empty: none) is the file the session is recorded to. Returns the
// context (null when scheduling was refused after a quit: it never runs).
CEvtContext* EvtCreateMainContext(EvtHandler init, uint32_t initSize, const void* initData, const char16_t* name);
// Creates a pinned playback context replaying the recorded event file at
// path and schedules it; only on a thread without a current property
// context. Returns the context, or null when the file cannot be played
// (logged; no context is made) or the context was ended at once because the
// scheduler refused it.
CEvtContext* EvtCreatePlaybackContext(EvtHandler init, const char16_t* path);
// Creates a context (not scheduled) with flags (EVT_CONTEXT_PINNED,
// _PLAYBACK, _QUIT_AT_END); creator (may be null) receives event 19 at once;
// init (may be null) handles event 4; player (may be null) is attached;
// name (null or empty: none) enables recording. The caller's current
// property context is kept.
CEvtContext* EvtCreateContext(uint32_t flags, EvtHandler creator, EvtHandler init, uint32_t initSize,
                              const void* initData, IEvtPlayer* player, const char16_t* name);
// Queues a created context with the scheduler: 1, or 0 (not queued) once
// the quit flag is set. Any thread.
uint32_t EvtScheduleContext(CEvtContext* context);
// The worker pool's per-turn callback: runs every context that is due (none
// twice) and returns the ms until it wants to run again (0 for a pinned
// context of this worker that is not due, 1 when the head is pinned to the
// other worker, EVT_NO_WISH when nothing is scheduled). worker is 1 or 2.
uint32_t EvtSchedulerRun(uint32_t now, uint32_t worker);
// Runs one step of a context that is not queued; 1 to keep it, 0 when it
// ended (the context is then gone).
uint32_t EvtContextStep(CEvtContext* context, uint32_t now);
// The context's next due time (executive ms).
uint32_t EvtNextDueTime(CEvtContext* context);
// The context's flags (EVT_CONTEXT_*).
uint32_t EvtGetFlags(const CEvtContext* context);
// The context's frame record.
EvtFrameRecord* EvtGetFrameRecord(CEvtContext* context);

// Ends the whole client: every context's next step dispatches the quit
// event and ends it. Does nothing inside a playback context. Any thread.
void EvtRequestQuit();
// Posts the quit event to the current context and makes it due now.
void EvtQuitContext();
// The current thread's context, or null outside a context.
CEvtContext* EvtGetContext();
// 1 when the current context is a playback context.
uint32_t EvtIsPlayback();
// Paces the pinned context: interval = 1000 / fps rounded up; 0 = no pause.
void EvtSetFrameRate(uint32_t fps);
// The frame interval in ms.
uint32_t EvtGetFrameInterval();
// Stores the hook called once when the pinned context ends (null: none).
void EvtSetExitHook(EvtExitHook hook);
// Delivers signal n (> 0) to a context so that replays see it at the same
// place: posted as event 35 to a live context, remembered by a playback
// context (which wakes when it awaits n). Any thread.
void EvtSignal(CEvtContext* context, uint32_t n);
// Number of contexts that exist.
uint32_t EvtLiveContextCount();

// Events, timers and handlers ----------------------------------------------------

// Posts event 30 {u32 code, u32 key, u32 size, data} to the context's live
// queue; 1 when posted (or dropped by a playback context for key 0), 0 when
// the queue is closed. Any thread; makes an unpinned context due now. The
// data holds at most EVT_POST_MAX_DATA bytes.
uint32_t EvtPost(CEvtContext* context, uint32_t key, uint32_t code, const void* data, uint32_t size);
// EvtPost with the data gathered from count (below 16) buffers (pointers[i], sizes[i]).
uint32_t EvtPostGather(CEvtContext* context, uint32_t key, uint32_t code, uint32_t count,
                       const void* const* pointers, const uint32_t* sizes);
// Sets a one-shot timer on the current context, due after delay seconds
// (truncated to ms). The callback gets event 34 {data, f32 elapsed seconds}.
void EvtSetTimer(EvtHandler callback, uint32_t data, float delay);
// Removes the first timer of the current context with this callback and data.
void EvtKillTimer(EvtHandler callback, uint32_t data);
// Registers a handler of type 0-33 on the current context: it runs before
// handlers of lower priority and after earlier ones of equal priority.
void EvtRegisterHandler(uint32_t type, EvtHandler callback, int32_t priority);
// Removes the first handler of type with this callback (nothing when none).
void EvtUnregisterHandler(uint32_t type, EvtHandler callback);

// Inside the shell ----------------------------------------------------------------

struct CEvtQueue;

// The context's live queue (posted events) and stream queue (replayed events).
CEvtQueue* EvtContextLiveQueue(CEvtContext* context);
CEvtQueue* EvtContextStreamQueue(CEvtContext* context);
// The context's property context (current while the context runs).
struct PropContext;
PropContext* EvtContextProp(CEvtContext* context);
// The context's in-memory recording (empty unless the context has a name).
struct EvtRecording;
EvtRecording* EvtContextRecording(CEvtContext* context);
// The context's name ("" when it records nothing).
const char16_t* EvtContextName(const CEvtContext* context);
// Makes an unpinned context due now (under the scheduler lock); a pinned
// context keeps its frame-paced due time. Any thread, no queue lock held.
void EvtMakeDueNow(CEvtContext* context);
// Makes any context, pinned or not, due now (fed streams, awaited signals).
void EvtMakeDueNowAlways(CEvtContext* context);

// Provided by the recording module: makes the player of a recorded event
// file (null, logged, for a file that cannot be played). The window
// pump and the input-state update that a step calls are in EvtOs.h.
IEvtPlayer* EvtFilePlayerCreate(const char16_t* path);

// The executive's services that the event system calls: adding and removing
// the scheduler's per-turn callback and ending the executive. Tests replace
// them to step contexts by hand.
typedef uint32_t (*EvtPoolCallback)(uint32_t now, uint32_t worker);
struct EvtExeHooks {
    void (*addCallback)(EvtPoolCallback callback);
    void (*removeCallback)(EvtPoolCallback callback);
    void (*quit)();
};
// Replaces the executive's services (null: the real ones). No context may exist.
void EvtSetExeHooks(const EvtExeHooks* hooks);
// The per-turn callback registered with the worker pool: EvtSchedulerRun,
// except that a worker whose next context is not due yet waits for it (or
// for new work) inside the call and keeps its election, so an idle client
// sleeps instead of polling.
uint32_t EvtSchedulerTurn(uint32_t now, uint32_t worker);
// Tests: forgets the quit flag, the frame interval and the exit hook. No
// context may exist.
void EvtSchedulerReset();
