// Event contexts, the scheduler, the step and dispatch.
//
// A context is the event module's slot (3) of a property context. The
// scheduler keeps the contexts in a heap ordered by due time (executive ms,
// signed difference) with ties broken by sequence number; each call takes a
// sequence number, and a context that ran carries it, so one call runs
// every due context once.
#include "Products/Kv/Shell/EvtApi.h"

#include "Base/platform/ExeIo.h"
#include "Base/platform/ExePool.h"
#include "Base/platform/ExeTime.h"
#include "Base/platform/OsGuard.h"
#include "Base/platform/OsLock.h"
#include "Base/platform/OsTime.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/PriQ.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Host/HostException.h"
#include "Host/HostSync.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/Shell/EvtQueue.h"
#include "Products/Kv/Shell/EvtRec.h"
#include "Products/Kv/Shell/EvtTimer.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef KV_BENCH_HOOKS
#include "Host/HostCpuTime.h"
#include "Products/Kv/Shell/EvtBench.h"
#endif

namespace {

// A node of a handler list: a handler, or the cursor of a running dispatch.
struct HandlerNode {
    HandlerNode* prev;
    HandlerNode* next;
    uint32_t cursor;      // 1 for a dispatch's cursor, 0 for a handler
    EvtHandler callback;
    // Higher values sit nearer the head and run first; equal values keep their order of
    // registration.
    int32_t priority;
};

// A handler list: a ring through a sentinel.
struct HandlerList {
    // The sentinel carries no callback. Walks recognise it by its address, so an empty list is
    // simply the head linked to itself.
    HandlerNode head;
};

} // namespace

// The state of one event context. ContextCtor allocates it zero-filled and runs no C++
// constructors, so a field added here must either be valid as all zero bytes or be initialised
// there, and be released in ContextDtor.
struct CEvtContext {
    uint32_t flags;
    PropContext* prop;
    HandlerList handlers[EVT_HANDLER_LISTS];
    // Events posted to the context while it runs. Its counterpart below holds recorded events
    // waiting to be replayed, and StreamReader decides how the two interleave.
    CEvtQueue live;
    CEvtQueue stream;
    EvtTimers timers;
    PriQLink node;          // key = due time, key2 = sequence number
    EvtFrameRecord frame;
    uint32_t created;
    // The context's own time in ms as of the last tick or time sync. Timers are measured against
    // it rather than against executive time, so a replay sees the same timer times as the
    // recording.
    uint32_t eventTime;
    uint32_t syncTime;
    uint64_t busyNow;       // performance-counter units of this 60-second window
    uint64_t busyPrevious;
    uint32_t turnTime;
    // Owned by the context: destroyed as soon as Feed answers 0, or otherwise in ContextDtor.
    IEvtPlayer* player;
    // Guards signals and awaited, which EvtSignal may touch from another thread. It may be taken
    // while the scheduler lock is held, never the other way round.
    OsLock signalLock;
    Array signals;          // bit set of arrived signals
    // Because 0 stands for no signal, signal numbers start at 1, and EvtSignal asserts this.
    uint32_t awaited;       // 0 = none
    // 0 until a worker first meets the pinned context at the head of the heap. After that
    // SchedulerRun lets only this worker step it.
    uint32_t owner;         // owning worker of a pinned context
    EvtRecording recording;
    // An empty name also means that no recording is kept: DispatchOne appends, and EndContext
    // saves, only while the first character is set.
    char16_t name[EVT_NAME_CHARS + 1];
};

namespace {

constexpr uint32_t kSlot = 3;
constexpr uint32_t kTurnMs = 60000;
// Layout: 8 bytes of file time, 4 bytes of ms, 4 bytes giving the size of the init data that
// follows.
constexpr uint32_t kTimeSyncHeader = 16;
constexpr uint32_t kNetworkHeader = 12;
// The longest a waiting worker sleeps before it looks again.
constexpr uint32_t kMaxTurnWaitMs = 50;

void RealAdd(EvtPoolCallback callback)
{
    ExeAddWorkerCallback(callback);
}

void RealRemove(EvtPoolCallback callback)
{
    ExeRemoveWorkerCallback(callback);
}

constexpr EvtExeHooks kRealHooks = {RealAdd, RealRemove, ExeIoQuit};

// The one scheduler all contexts share. The lock covers the heap, the counters, the interval and
// the hooks; sequence is atomic because numbers are also drawn without the lock.
struct Scheduler {
    OsLock lock;
    PriQ heap;
    // Counts contexts that exist, not only those in the heap: a context counts from ContextCtor to
    // the end of ContextDtor, also while it is being stepped or was never scheduled.
    uint32_t live = 0;
    uint32_t quit = 0;
    std::atomic<uint32_t> sequence {0};
    uint32_t frameInterval = 0;
    EvtExitHook exitHook = nullptr;
    EvtExeHooks hooks = kRealHooks;
    HHostObject wake = nullptr;   // auto reset: a waiting worker looks again
};

bool BeforeDue(const PriQLink* a, const PriQLink* b)
{
    // The signed difference keeps the order right when the ms counter wraps. With a key of
    // 0xFFFFFFF0 and b key of 0x00000010, the difference is -32, so a still comes first. This
    // holds while keys lie less than 2^31 ms apart.
    const int32_t difference = static_cast<int32_t>(a->key - b->key);
    return difference < 0 || (difference == 0 && static_cast<int32_t>(a->key2 - b->key2) < 0);
}

Scheduler& Sched()
{
    // Allocated once and never deleted, so worker threads can still reach it while static objects
    // are being destroyed at process exit.
    static Scheduler* const scheduler = [] {
        auto* s = new Scheduler;
        OsLockInit(&s->lock);
        PriQInit(&s->heap);
        PriQSetLinkOffset(&s->heap, offsetof(CEvtContext, node), BeforeDue);
        s->wake = HostEventCreate(false, false);
        return s;
    }();
    return *scheduler;
}

// What read(scheduler) answers under the scheduler's lock.
template <class Read>
auto SchedulerRead(Read read)
{
    Scheduler& s = Sched();
    OsLockEnter(&s.lock);
    // The answer is copied out under the lock and may be out of date as soon as the lock is left,
    // so callers treat it as a snapshot.
    const auto answer = read(s);
    OsLockLeave(&s.lock);
    return answer;
}

bool Quitting()
{
    return SchedulerRead([](const Scheduler& s) { return s.quit != 0; });
}

// Set while EvtCreateContext makes its property context: only then does the
// slot constructor make an event context.
thread_local bool tCreating = false;

void WakeWorker(Scheduler& s)
{
    // An auto-reset event stays set when nobody is waiting, so a wake that arrives just before a
    // worker goes to sleep in EvtSchedulerTurn is not lost.
    HostEventSet(s.wake);
}

// Moves a context's due time (scheduler lock held) and restores its place.
void SetDue(Scheduler& s, CEvtContext* context, uint32_t due)
{
    // A context that is being stepped is out of the heap. For it, this key is overwritten by
    // EvtNextDueTime when the step returns, so the new work itself must make that function answer
    // an early time.
    context->node.key = due;
    if (context->node.owner == &s.heap)
        PriQUpdate(&s.heap, context);
    WakeWorker(s);
}

void MakeAllDue(Scheduler& s, uint32_t t)
{
    // Every key becomes t: the heap is rebuilt, ordered by sequence numbers.
    std::vector<CEvtContext*> all;
    // Contexts being stepped at this moment are not in the heap and keep their keys; SchedulerRun
    // gives them a new one after their step.
    while (void* context = PriQPop(&s.heap))
        all.push_back(static_cast<CEvtContext*>(context));
    for (CEvtContext* context : all) {
        context->node.key = t;
        PriQInsert(&s.heap, context);
    }
    WakeWorker(s);
}

// Handler lists -------------------------------------------------------------------

void ListInitRing(HandlerList* list)
{
    list->head.prev = list->head.next = &list->head;
    list->head.cursor = 0;
    list->head.callback = nullptr;
    list->head.priority = 0;
}

void NodeInsertBefore(HandlerNode* node, HandlerNode* position)
{
    node->next = position;
    node->prev = position->prev;
    // The old neighbour must be linked to the node before position->prev is overwritten, since
    // that pointer is the only way to reach it here.
    position->prev->next = node;
    position->prev = node;
}

void NodeUnlink(HandlerNode* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // Linking the node to itself lets it be unlinked a second time without touching the ring it
    // left.
    node->prev = node->next = node;
}

void ListFreeAll(HandlerList* list)
{
    HandlerNode* node = list->head.next;
    while (node != &list->head) {
        HandlerNode* const next = node->next;
        // A cursor lives on the stack of a running DispatchList, so freeing a list during its own
        // dispatch would hand stack memory to MemFree.
        ED_ASSERT(node->cursor == 0);
        MemFree(node);
        node = next;
    }
    ListInitRing(list);
}

// Runs a handler list: a cursor walks it, so handlers may change the list
// meanwhile; a nested dispatch of the same type stops at the outer cursor.
void DispatchList(HandlerList* list, EvtEvent* event, const void* data)
{
    // With handlers H1, H2, H3 the cursor starts before H1 and is moved between H1 and H2 before
    // H1 is called. H1 may therefore unregister itself or H2, because the next handler is read
    // from the cursor's links only after the call. If H1 dispatches the same type again, the inner
    // walk runs H1, meets this cursor and stops, leaving H2 and H3 to the outer walk.
    HandlerNode cursor = {nullptr, nullptr, 1, nullptr, 0};
    NodeInsertBefore(&cursor, list->head.next);
    for (;;) {
        HandlerNode* const next = cursor.next;
        if (next == &list->head || next->cursor != 0)
            break;
        NodeUnlink(&cursor);
        NodeInsertBefore(&cursor, next->next);
        next->callback(event, data);
        // A handler that sets consumed keeps the event from the handlers of lower priority behind
        // it. The callback may have freed its node, so next must not be read after the call.
        if (*event->consumed != 0)
            break;
    }
    NodeUnlink(&cursor);
}

// The context's clock (slot 1 of its property context, current here).
TimeClock* ContextClock()
{
    return static_cast<TimeClock*>(PropGetSlot(1));
}

uint32_t ReadU32(const void* data, uint32_t offset)
{
    uint32_t value;
    // Copied bytewise because record data need not be aligned for a 32-bit read.
    std::memcpy(&value, static_cast<const uint8_t*>(data) + offset, sizeof(value));
    return value;
}

void DispatchOne(CEvtContext* context, uint32_t type, uint32_t size, const void* data, bool fromStream, bool live);

#ifdef KV_BENCH_HOOKS
// The benchmark build's dispatch timer and the depth of the dispatches
// running on this thread (only the outermost one reports).
std::atomic<EvtDispatchTimer> g_dispatchTimer {nullptr};
thread_local uint32_t t_benchDepth = 0;

struct BenchSpan {
    EvtDispatchTimer timer;
    uint32_t type, code;
    uint64_t started;
    bool outer;
    // A step passes nested as false and leaves the depth alone; dispatches pass true and raise it.
    // The destructor lowers the depth for every type except EVT_BENCH_STEP, so the type and the
    // nested argument have to agree or the depth drifts.
    BenchSpan(uint32_t type_, uint32_t code_, bool nested)
        : timer(g_dispatchTimer.load(std::memory_order_acquire)), type(type_), code(code_), started(0),
          outer(!nested || t_benchDepth++ == 0)
    {
        if (timer != nullptr && outer)
            started = HostThreadProcessorNs();
    }
    ~BenchSpan()
    {
        if (timer != nullptr && outer)
            timer(type, code, HostThreadProcessorNs() - started);
        if (type != EVT_BENCH_STEP)
            --t_benchDepth;
    }
    BenchSpan(const BenchSpan&) = delete;
    BenchSpan& operator=(const BenchSpan&) = delete;
};
#endif

// What the context itself does with an event before the handlers see it.
// Replayed data is checked here: a record too short for its type is not
// interpreted.
void Interpret(CEvtContext* context, uint32_t type, uint32_t size, const void* data)
{
    switch (type) {
    case EVT_TICK: {
        if (size < 4)
            return;
        TimeClock* const clock = ContextClock();
        // Ticks that come before the time sync has started the clock are ignored.
        if (clock == nullptr || clock->fileTime == 0)
            return;
        TimeAdvanceRecorded(ReadU32(data, 0));
        context->eventTime = clock->ms;
        return;
    }
    case EVT_FRAME:
        // Due timers fire here, ahead of the frame handlers, because DispatchOne calls Interpret
        // first. The frame record is reset afterwards, so what timer callbacks write to these
        // three fields does not reach the frame handlers.
        EvtTimersRun(&context->timers, context->eventTime);
        context->frame.idleDelay = EVT_IDLE_DELAY;
        context->frame.frameA = 0;
        context->frame.frameB = 0;
        return;
    case EVT_TIME_SYNC: {
        if (size < kTimeSyncHeader)
            return;
        uint64_t fileTime;
        std::memcpy(&fileTime, data, sizeof(fileTime));
        const uint32_t ms = ReadU32(data, 8);
        TimeClock* const clock = ContextClock();
        if (clock != nullptr) {
            // A clock that is not running yet never holds file time 0.
            clock->fileTime = fileTime != 0 ? fileTime : 1;
            clock->ms = ms;
        }
        // The time is set before the handlers of this event run, so timers started by the init
        // handler count from the synchronised time.
        context->eventTime = context->syncTime = ms;
        // From the next step on, EvtContextStep sends ticks and frames; without this flag it only
        // runs the live queue.
        context->flags |= EVT_CONTEXT_FRAME_MODE;
        return;
    }
    case EVT_QUIT:
        // Only marks the end. The context must outlive the dispatch in progress, so EvtContextStep
        // destroys it once everything has returned.
        context->flags |= EVT_CONTEXT_ENDING;
        // Nothing posted after the quit can be dispatched any more.
        EvtQueueClose(&context->live);
        return;
    case EVT_PLAYBACK_START:
        context->flags |= EVT_CONTEXT_STARTED;
        return;
    case EVT_FRAME_VALUES: {
        if (size < 8)
            return;
        const uint32_t a = ReadU32(data, 0);
        const uint32_t b = ReadU32(data, 4);
        // In a live context the values were just read from this same frame record and match. In a
        // replay they come from the recording, so a difference shows that the replayed frame
        // computed something else.
        if (a == context->frame.frameA && b == context->frame.frameB)
            return;
        // Recorded pair first, computed pair second: a record of 5, 7 against a computed 5, 8
        // gives {5, 7, 5, 8}. The list is run directly instead of through DispatchOne, so the
        // mismatch itself is not recorded.
        const uint32_t mismatch[4] = {a, b, context->frame.frameA, context->frame.frameB};
        int32_t consumed = 0;
        EvtEvent event = {EVT_ORIGIN_STREAM, EVT_FRAME_MISMATCH, sizeof(mismatch), &consumed, nullptr};
        DispatchList(&context->handlers[EVT_FRAME_MISMATCH], &event, mismatch);
        return;
    }
    default:
        return;
    }
}

void DispatchOne(CEvtContext* context, uint32_t type, uint32_t size, const void* data, bool fromStream, bool live)
{
    // The order matters: input state and the context's clock are brought up to date first, then
    // the event is recorded, and only then do handlers see it. Events that handlers dispatch in
    // turn are thus recorded after their cause.
    EvtInputUpdate(type, size, data);
    Interpret(context, type, size, data);
    if (context->name[0] != 0 && !EvtRecAppend(&context->recording, type, size, data, live))
        context->name[0] = 0;   // past the limit: the recording was dropped
    // Types above EVT_TIMER end here: they are interpreted and recorded but reach no handler list.
    if (type > EVT_TIMER)
        return;
    // Only the two origin bits are saved and put back. A nested dispatch therefore returns to its
    // outer event's origin, while other bits set meanwhile, such as EVT_CONTEXT_ENDING, survive.
    const uint32_t saved = context->flags & (EVT_CONTEXT_FROM_STREAM | EVT_CONTEXT_LIVE);
    context->flags |= (fromStream ? uint32_t(EVT_CONTEXT_FROM_STREAM) : 0u) | (live ? uint32_t(EVT_CONTEXT_LIVE) : 0u);
    int32_t consumed = 0;
    EvtEvent event = {(fromStream ? EVT_ORIGIN_STREAM : 0u) | (live ? EVT_ORIGIN_LIVE : 0u), type, size, &consumed,
                      type == EVT_FRAME ? &context->frame : nullptr};
#ifdef KV_BENCH_HOOKS
    {
        const BenchSpan span(type, type == EVT_NETWORK && size >= 4 ? ReadU32(data, 0) : 0u, true);
        DispatchList(&context->handlers[type], &event, data);
    }
#else
    DispatchList(&context->handlers[type], &event, data);
#endif
    context->flags = (context->flags & ~(EVT_CONTEXT_FROM_STREAM | EVT_CONTEXT_LIVE)) | saved;
}

uint32_t LiveReader(void* user, uint32_t type, uint32_t size, const void* data, bool live)
{
    DispatchOne(static_cast<CEvtContext*>(user), type, size, data, false, live);
    return 1;
}

void RunLiveQueue(CEvtContext* context)
{
    EvtQueueRun(&context->live, LiveReader, context);
}

bool SignalArrived(CEvtContext* context, uint32_t n)
{
    OsLockEnter(&context->signalLock);
    // An arrived bit is not cleared by reading it, so a later record waiting for the same number
    // goes straight on.
    const bool arrived = BitArrayGet(&context->signals, n);
    OsLockLeave(&context->signalLock);
    return arrived;
}

// One replayed record: 1 go on, 0 put it back and stop, 2 stop after it.
uint32_t StreamReader(void* user, uint32_t type, uint32_t size, const void* data, bool live)
{
    auto* const context = static_cast<CEvtContext*>(user);
    switch (type) {
    case EVT_QUIT:
    case EVT_CREATED:
    case EVT_PLAYBACK_START:
        // Skipped, because a playback context goes through its own creation, start and quit. A
        // recorded EVT_CREATED also holds only a pointer from the recording run, which must not be
        // followed.
        return 1;
    case EVT_FRAME:
        // Live events are handled just before the recorded frame. If one of them ends the context,
        // the frame is put back unplayed; otherwise answer 2 ends the run, which limits a step to
        // one recorded frame.
        RunLiveQueue(context);
        if (context->flags & EVT_CONTEXT_ENDING)
            return 0;
        DispatchOne(context, type, size, data, true, live);
        return 2;
    case EVT_SIGNAL: {
        if (size < 4)
            return 1;
        const uint32_t n = ReadU32(data, 0);
        OsLockEnter(&context->signalLock);
        // awaited is published before the arrival is checked. A signal set by another thread is
        // then either seen by the check or finds its number in awaited and makes the context due.
        // The other order could miss it between the two.
        context->awaited = n;
        OsLockLeave(&context->signalLock);
        // Put back with awaited still set, so EvtNextDueTime knows the context is waiting, and the
        // same record is read again in a later step.
        if (!SignalArrived(context, n))
            return 0;
        OsLockEnter(&context->signalLock);
        context->awaited = 0;
        OsLockLeave(&context->signalLock);
        DispatchOne(context, type, size, data, true, live);
        return 1;
    }
    default:
        DispatchOne(context, type, size, data, true, live);
        return 1;
    }
}

// The exception guard around a step: a stray breakpoint (an int3 that is
// not followed by a ret or another int3) met while this thread runs a step
// is stepped over; a real one (followed by ret or int3) is reported as a
// crash, which the process's filter would not do (it steps over every
// breakpoint); everything else goes on to the filter that was installed
// before (the crash report).
thread_local bool tInStep = false;
std::atomic<HostExceptionFilter> gOuterFilter {nullptr};

int32_t StepFilter(const HostExceptionRecord* record, HostContext* context)
{
    if (tInStep) {
        if (OsBreakpointFilter(record, context) == HOST_EXCEPTION_CONTINUE_EXECUTION)
            return HOST_EXCEPTION_CONTINUE_EXECUTION;
        if (record->code == HOST_EXCEPTION_BREAKPOINT)
            return EdReportException(record, context);
    }
    const HostExceptionFilter outer = gOuterFilter.load(std::memory_order_acquire);
    return outer != nullptr ? outer(record, context) : HOST_EXCEPTION_CONTINUE_SEARCH;
}

// Puts the step guard in front of the process's filter, once.
void InstallStepGuard()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const HostExceptionFilter previous = HostSetUnhandledExceptionFilter(StepFilter);
        // If this filter was already the installed one, it must not become its own outer filter,
        // or StepFilter would call itself without end.
        gOuterFilter.store(previous != StepFilter ? previous : nullptr, std::memory_order_release);
    });
}

uint32_t GuardedStep(CEvtContext* context, uint32_t now)
{
    InstallStepGuard();
    tInStep = true;
    // When the answer is 0 the context has already been freed, and neither this function nor its
    // caller may touch it again.
    const uint32_t keep = EvtContextStep(context, now);
    tInStep = false;
    return keep;
}

// The slot constructor: a zero-filled context, counted; the first one
// switches the clocks to context time and adds the scheduler to the pool.
void* ContextCtor()
{
    // Property contexts made anywhere else get an empty slot, which is why EvtGetContext can
    // return null.
    if (!tCreating)
        return nullptr;
    auto* const context = static_cast<CEvtContext*>(MEM_ALLOC(sizeof(CEvtContext), MEM_FLAG_ZERO));
    // Zero-filled memory is not an empty ring: each head has to point at itself before anything is
    // inserted.
    for (HandlerList& list : context->handlers)
        ListInitRing(&list);
    EvtQueueInit(&context->live, false);
    EvtQueueInit(&context->stream, false);
    EvtTimersInit(&context->timers);
    OsLockInit(&context->signalLock);
    ArrayInitHint(&context->signals, ARRAY_DEFAULT_HINT);
    // The context's clock (its slot is filled before this one, and the new
    // property context is current) reads the creation time until the
    // time-sync event sets it: code that reads the time before that (a log
    // line from the executive's start-up below, a creator or a player) gets
    // a sound value instead of an unstarted clock.
    TimeClock* const clock = ContextClock();
    if (clock != nullptr && clock->fileTime == 0) {
        clock->fileTime = ExeTimeGetFileTime();
        clock->ms = ExeTimeGetMs();
    }

    Scheduler& s = Sched();
    OsLockEnter(&s.lock);
    const bool first = s.live++ == 0;
    // The hooks are copied under the lock and called after it is left, so a worker that starts at
    // once and enters EvtSchedulerTurn does not have to wait for this thread.
    const EvtExeHooks hooks = s.hooks;
    if (first)
        TimeSetMode(TIME_MODE_EVENTS);
    OsLockLeave(&s.lock);
    if (first)
        hooks.addCallback(EvtSchedulerTurn);
    return context;
}

// The slot destructor: the end of a context.
void ContextDtor(void* state)
{
    auto* const context = static_cast<CEvtContext*>(state);
    Scheduler& s = Sched();
    if (context->flags & EVT_CONTEXT_PINNED) {
        OsLockEnter(&s.lock);
        // Taken and cleared in one locked step, so the hook runs at most once, and called without
        // the lock, so it may use the scheduler.
        const EvtExitHook hook = s.exitHook;
        s.exitHook = nullptr;
        OsLockLeave(&s.lock);
        if (hook != nullptr)
            hook();
        OsLockEnter(&s.lock);
        // The end of a pinned context ends the whole scheduler: quit is set, and the contexts left
        // in the heap become due so that their next step dispatches EVT_QUIT.
        if (s.quit == 0) {
            s.quit = 1;
            MakeAllDue(s, context->frame.lastStep);
        }
        OsLockLeave(&s.lock);
    }
    // The player goes first, while the context it was attached to is still whole.
    if (context->player != nullptr)
        context->player->Destroy();
    context->player = nullptr;
    EvtRecFree(&context->recording);
    ArrayFree(&context->signals);
    OsLockDelete(&context->signalLock);
    OsLockEnter(&s.lock);
    // A context ended by its own step was already popped by SchedulerRun; one that is destroyed
    // while queued has to leave the heap before its memory is freed.
    if (context->node.owner == &s.heap)
        PriQRemove(&s.heap, context);
    OsLockLeave(&s.lock);
    EvtTimersDestroy(&context->timers);
    EvtQueueDestroy(&context->live);
    EvtQueueDestroy(&context->stream);
    for (HandlerList& list : context->handlers)
        ListFreeAll(&list);
    MemFree(context);

    OsLockEnter(&s.lock);
    ED_ASSERT(s.live != 0);
    // The count falls only after the memory is freed, so a count of 0 means that no context
    // remains. The last one stops the clocks, takes the scheduler out of the worker pool and asks
    // the executive to quit.
    const bool last = --s.live == 0;
    const EvtExeHooks hooks = s.hooks;
    if (last)
        TimeSetMode(TIME_MODE_STOPPED);
    OsLockLeave(&s.lock);
    if (last) {
        hooks.removeCallback(EvtSchedulerTurn);
        hooks.quit();
    }
}

// Runs during static initialisation, so the slot functions are registered before main can create a
// context.
const bool gRegistered = (PropRegisterCtor(kSlot, ContextCtor), PropRegisterDtor(kSlot, ContextDtor), true);

void EndContext(CEvtContext* context)
{
    // Saved here because ContextDtor frees the recording. Only pinned contexts that still have a
    // name write a file.
    if ((context->flags & EVT_CONTEXT_PINNED) && context->name[0] != 0)
        EvtRecSave(&context->recording, context->name);
    // Kept in a local because PropDestroy frees the context through its slot destructor. The
    // current property context is cleared first so that nothing is left pointing at it.
    PropContext* const prop = context->prop;
    PropSetContext(nullptr);
    PropDestroy(prop);
}

CEvtContext* CurrentContext()
{
    CEvtContext* const context = EvtGetContext();
    ED_ASSERT(context != nullptr);
    return context;
}

// Due time of a context from the running worker's view (0 = due now).
uint32_t MsUntil(uint32_t due, uint32_t now)
{
    // With due 1050 and now 1000 the answer is 50; with due 990 it is 0, as the signed difference
    // is negative.
    const int32_t difference = static_cast<int32_t>(due - now);
    return difference > 0 ? static_cast<uint32_t>(difference) : 0;
}

// The scheduler: result as EvtSchedulerRun; *wait gets the ms this worker
// may sleep before its head is due (0 when it should not sleep).
uint32_t SchedulerRun(uint32_t now, uint32_t worker, uint32_t* wait)
{
    ED_ASSERT(worker != 0);
    Scheduler& s = Sched();
    // The number identifies this call: contexts stepped below are stamped with it.
    const uint32_t n = s.sequence.fetch_add(1);
    *wait = 0;
    OsLockEnter(&s.lock);
    uint32_t result;
    for (;;) {
        auto* const head = static_cast<CEvtContext*>(PriQTop(&s.heap));
        if (head == nullptr) {
            result = EVT_NO_WISH;
            break;
        }
        const bool pinned = (head->flags & EVT_CONTEXT_PINNED) != 0;
        if (pinned) {
            // A pinned context at the head that belongs to another worker ends this call, even if
            // contexts behind it are due.
            if (head->owner != 0 && head->owner != worker) {
                result = 1;
                break;
            }
            head->owner = worker;
        }
        // In call 7 a context that has just run carries 7, and 7 - 7 = 0 stops the loop, so a
        // context that is due again at once cannot hold the worker here. A context created during
        // the call drew 8 or more and also waits for a later call.
        const bool laterThanThisCall = static_cast<int32_t>(n - head->node.key2) <= 0;
        if (laterThanThisCall || static_cast<int32_t>(now - head->node.key) < 0) {
            const uint32_t until = MsUntil(head->node.key, now);
            result = pinned ? 0 : until;
            *wait = laterThanThisCall ? 0 : until;
            break;
        }
        // Popping before the lock is left keeps other workers from stepping the same context,
        // while posts and other contexts go on during the step.
        PriQPop(&s.heap);
        OsLockLeave(&s.lock);
        const uint32_t keep = GuardedStep(head, now);
        OsLockEnter(&s.lock);
        if (keep != 0) {
            // For unpinned contexts EvtNextDueTime enters the scheduler lock again through
            // Quitting, so this call relies on OsLock letting its holder re-enter.
            head->node.key = EvtNextDueTime(head);
            head->node.key2 = n;
            if (head->node.owner == &s.heap)
                PriQUpdate(&s.heap, head);
            else
                PriQInsert(&s.heap, head);
        }
    }
    OsLockLeave(&s.lock);
    // EvtContextStep leaves its property context current; the worker must not carry it into
    // whatever it runs next.
    PropSetContext(nullptr);
    return result;
}

} // namespace

// Contexts ---------------------------------------------------------------------------

CEvtContext* EvtCreateContext(uint32_t flags, EvtHandler creator, EvtHandler init, uint32_t initSize,
                              const void* initData, IEvtPlayer* player, const char16_t* name)
{
    ED_ASSERT(initData != nullptr || initSize == 0);
    // Put back at the end, so that a handler of one context can create another and go on in its
    // own.
    PropContext* const previous = PropGetContext();
    tCreating = true;
    PropContext* const prop = PropCreate((flags & EVT_CONTEXT_PINNED) ? uint32_t(PROP_FLAG_INTERACTIVE) : 0u);
    tCreating = false;
    auto* const context = static_cast<CEvtContext*>(prop->slots[kSlot]);
    ED_ASSERT(context != nullptr);
    PropSetContext(prop);

    context->frame.idleDelay = EVT_IDLE_DELAY;
    context->flags = flags;
    context->prop = prop;
    const uint32_t now = ExeTimeGetMs();
    context->frame.lastStep = context->created = context->turnTime = now;
    if (!(flags & EVT_CONTEXT_PLAYBACK))
        context->live.state |= EVT_QUEUE_LIVE;
    context->node.key = now;
    // The fresh number is later than that of any scheduler call already running, so the context
    // first runs in a call that starts after this point.
    context->node.key2 = Sched().sequence.fetch_add(1);
    if (name != nullptr && name[0] != 0) {
        uint32_t i = 0;
        // Longer names are cut to EVT_NAME_CHARS; the array has one more element for the
        // terminating zero.
        for (; i < EVT_NAME_CHARS && name[i] != 0; ++i)
            context->name[i] = name[i];
        context->name[i] = 0;
        EvtRecInit(&context->recording, EVT_REC_LIMIT);
    }
    if (player != nullptr) {
        context->player = player;
        player->Attach(context->name[0] != 0 ? context->name : nullptr, context);
    }
    if (creator != nullptr) {
        EvtRegisterHandler(EVT_CREATED, creator, 0);
        const EvtCreateParams params = {flags, creator, init, initSize, initData, player, name};
        // The event's data is the pointer itself, not the parameters. They live on this stack
        // frame, which is enough because the dispatch finishes before the function returns; a
        // creator must not keep the pointer.
        const EvtCreateParams* const pointer = &params;
        DispatchOne(context, EVT_CREATED, sizeof(pointer), &pointer, false, !(flags & EVT_CONTEXT_PLAYBACK));
    }
    if (init != nullptr)
        EvtRegisterHandler(EVT_TIME_SYNC, init, 0);
    // The time sync is queued, not dispatched, so init runs in the context's first step on a
    // worker, not on the calling thread. A playback context gets its time sync from the stream, or
    // from EvtContextStep once the stream is used up.
    if (!(flags & EVT_CONTEXT_PLAYBACK)) {
        uint8_t header[kTimeSyncHeader];
        const uint64_t fileTime = ExeTimeGetFileTime();
        std::memcpy(header, &fileTime, 8);
        std::memcpy(header + 8, &context->frame.lastStep, 4);
        std::memcpy(header + 12, &initSize, 4);
        EvtQueuePost(&context->live, EVT_TIME_SYNC, sizeof(header), header, initSize, initData);
    }
    PropSetContext(previous);
    return context;
}

CEvtContext* EvtCreateMainContext(EvtHandler init, uint32_t initSize, const void* initData, const char16_t* name)
{
    ED_ASSERT(PropGetContext() == nullptr);
    CEvtContext* const context = EvtCreateContext(EVT_CONTEXT_PINNED, nullptr, init, initSize, initData, nullptr, name);
    if (EvtScheduleContext(context))
        return context;
    // Refused after a quit: the context never runs and saves nothing.
    context->name[0] = 0;
    EndContext(context);
    return nullptr;
}

CEvtContext* EvtCreatePlaybackContext(EvtHandler init, const char16_t* path)
{
    ED_ASSERT(PropGetContext() == nullptr);
    ED_ASSERT(path != nullptr);
    IEvtPlayer* const player = EvtFilePlayerCreate(path);
    if (player == nullptr)
        return nullptr;
    CEvtContext* const context =
        EvtCreateContext(EVT_CONTEXT_PINNED | EVT_CONTEXT_PLAYBACK | EVT_CONTEXT_QUIT_AT_END, nullptr, init, 0, nullptr,
                         player, nullptr);
    if (EvtScheduleContext(context))
        return context;
    // The player needs no separate cleanup: the context owns it since EvtCreateContext, and
    // ContextDtor destroys it.
    EndContext(context);
    return nullptr;
}

uint32_t EvtScheduleContext(CEvtContext* context)
{
    ED_ASSERT(context != nullptr);
    Scheduler& s = Sched();
    OsLockEnter(&s.lock);
    // After a quit nothing is scheduled. The caller still owns the context and has to end it, as
    // both creating functions above do.
    if (s.quit != 0) {
        OsLockLeave(&s.lock);
        return 0;
    }
    ED_ASSERT(context->node.owner == nullptr);
    PriQInsert(&s.heap, context);
    WakeWorker(s);
    OsLockLeave(&s.lock);
    return 1;
}

uint32_t EvtSchedulerRun(uint32_t now, uint32_t worker)
{
    // The wait is dropped: this entry never sleeps and only reports when it wants to be called
    // again.
    uint32_t wait = 0;
    return SchedulerRun(now, worker, &wait);
}

uint32_t EvtSchedulerTurn(uint32_t now, uint32_t worker)
{
    uint32_t wait = 0;
    const uint32_t result = SchedulerRun(now, worker, &wait);
    if (wait == 0)
        return result;
    // Not due yet: sleep here until it is, or until new work wakes us, and
    // keep the election so the pinned context stays with this worker. The
    // design's turn returns at once; this bounded wait (at most
    // kMaxTurnWaitMs) is a kept difference, so an idle client does not spin
    // a core asking again (see docs/deviations.md).
    HostWaitForSingle(Sched().wake, wait < kMaxTurnWaitMs ? wait : kMaxTurnWaitMs);
    // After the sleep the earlier result is out of date, so 0 asks for another turn at once. A
    // wait of 200 ms is therefore spent in several turns of at most 50.
    return 0;
}

uint32_t EvtContextStep(CEvtContext* context, uint32_t now)
{
    ED_ASSERT(context != nullptr);
    if (static_cast<int32_t>(now - context->turnTime) > static_cast<int32_t>(kTurnMs)) {
        context->busyPrevious = context->busyNow;
        context->busyNow = 0;
        context->turnTime = now;
    }
#ifdef KV_BENCH_HOOKS
    const BenchSpan span(EVT_BENCH_STEP, 0, false);
#endif
    const uint64_t started = OsTimeGetPerfCounter();
    const int32_t sinceLast = static_cast<int32_t>(now - context->frame.lastStep);
    // A clock that stands still or steps back gives 0, and a long gap counts as at most
    // EVT_IDLE_DELAY, so after a stall the context's time does not jump ahead by the whole gap.
    const uint32_t elapsed =
        sinceLast <= 0 ? 0 : (static_cast<uint32_t>(sinceLast) > EVT_IDLE_DELAY ? EVT_IDLE_DELAY : uint32_t(sinceLast));
    context->frame.lastStep = now;
    PropSetContext(context->prop);

    // Window messages are delivered per thread, which is why only a pinned context, kept on one
    // worker, pumps them. They are taken in before the live queue runs, so this step can already
    // handle them.
    if (context->flags & EVT_CONTEXT_PINNED)
        EvtPumpWindowMessages(&context->live);
    const bool live = !(context->flags & EVT_CONTEXT_PLAYBACK);

    // A quit takes the place of the step's normal work, in a replay too.
    if (Quitting()) {
        DispatchOne(context, EVT_QUIT, 0, nullptr, false, live);
    } else if (context->player != nullptr || !EvtQueueIsEmpty(&context->stream)) {
        EvtQueueRun(&context->stream, StreamReader, context);
        // Records are played first and the player is asked for more afterwards. When it has none
        // left it is destroyed, and later steps drain what remains in the stream before the
        // branches below are reached.
        if (context->player != nullptr && context->player->Feed(EvtQueuePending(&context->stream)) == 0) {
            context->player->Destroy();
            context->player = nullptr;
        }
    } else if ((context->flags & EVT_CONTEXT_PLAYBACK) && (context->flags & EVT_CONTEXT_QUIT_AT_END)) {
        DispatchOne(context, EVT_QUIT, 0, nullptr, false, false);
    } else {
        if (context->flags & EVT_CONTEXT_PLAYBACK) {
            // The recording ended without a time sync, so the context makes its own here;
            // otherwise it would never enter frame mode. The array is zeroed, which leaves the
            // init data size at 0.
            if (!(context->flags & EVT_CONTEXT_FRAME_MODE)) {
                uint8_t header[kTimeSyncHeader] = {};
                const uint64_t fileTime = ExeTimeGetFileTime();
                std::memcpy(header, &fileTime, 8);
                std::memcpy(header + 8, &context->frame.lastStep, 4);
                DispatchOne(context, EVT_TIME_SYNC, sizeof(header), header, false, false);
            }
            if (!(context->flags & EVT_CONTEXT_STARTED))
                DispatchOne(context, EVT_PLAYBACK_START, 0, nullptr, false, false);
        }
        if (context->flags & EVT_CONTEXT_FRAME_MODE) {
            // The tick comes first so that live events and timers see this step's time. The queue
            // runs next and may end the context, in which case no frame follows.
            DispatchOne(context, EVT_TICK, sizeof(elapsed), &elapsed, false, live);
            RunLiveQueue(context);
            if (!(context->flags & EVT_CONTEXT_ENDING)) {
                DispatchOne(context, EVT_FRAME, sizeof(elapsed), &elapsed, false, live);
                // Read only after the frame's handlers have run, since they fill these fields.
                const uint32_t values[2] = {context->frame.frameA, context->frame.frameB};
                DispatchOne(context, EVT_FRAME_VALUES, sizeof(values), values, false, live);
            }
        } else {
            RunLiveQueue(context);
        }
    }

    if (context->flags & EVT_CONTEXT_ENDING) {
        // The context is gone after this call, so the step returns without adding to its busy
        // time.
        EndContext(context);
        return 0;
    }
    context->busyNow += OsTimeGetPerfCounter() - started;
    return 1;
}

uint32_t EvtNextDueTime(CEvtContext* context)
{
    ED_ASSERT(context != nullptr);
    Scheduler& s = Sched();
    const uint32_t last = context->frame.lastStep;
    if (context->flags & EVT_CONTEXT_PINNED)
        return last + s.frameInterval;
    if (Quitting())
        return last;
    // This test has to come before the stream test: the record that waits for the signal stays in
    // the stream and would otherwise make the context due again at once, over and over. EvtSignal
    // shortens the delay when the signal arrives.
    OsLockEnter(&context->signalLock);
    const uint32_t awaited = context->awaited;
    const bool waiting = awaited != 0 && !BitArrayGet(&context->signals, awaited);
    OsLockLeave(&context->signalLock);
    if (waiting)
        return last + EVT_IDLE_DELAY;
    if (!EvtQueueIsEmpty(&context->stream))
        return last;
    if (context->player != nullptr)
        return last + EVT_IDLE_DELAY;
    if (!EvtQueueIsEmpty(&context->live))
        return last;
    uint32_t due = 0;
    // Timer times are in context time and the heap uses executive time, so only the distance is
    // carried over: with eventTime 5000, a timer due at 5030, last 9000 and an idleDelay above 30,
    // the answer is 9030.
    if (EvtTimersEarliest(&context->timers, &due) && due - context->eventTime < context->frame.idleDelay)
        return last + (due - context->eventTime);
    return last + context->frame.idleDelay;
}

uint32_t EvtGetFlags(const CEvtContext* context)
{
    ED_ASSERT(context != nullptr);
    return context->flags;
}

EvtFrameRecord* EvtGetFrameRecord(CEvtContext* context)
{
    ED_ASSERT(context != nullptr);
    return &context->frame;
}

void EvtRequestQuit()
{
    const CEvtContext* const context = EvtGetContext();
    // A replay must not shut down the process, so a quit requested by replayed code is ignored.
    if (context != nullptr && (context->flags & EVT_CONTEXT_PLAYBACK))
        return;
    Scheduler& s = Sched();
    OsLockEnter(&s.lock);
    s.quit = 1;
    // Normally the last ContextDtor calls the quit hook. With no context alive that would never
    // happen, so it is called from here.
    const bool none = s.live == 0;
    const EvtExeHooks hooks = s.hooks;
    if (!none)
        MakeAllDue(s, ExeTimeGetMs());
    OsLockLeave(&s.lock);
    if (none)
        hooks.quit();
}

void EvtQuitContext()
{
    CEvtContext* const context = CurrentContext();
    // Queued like any other event, so the calling handler finishes normally and the context ends
    // in the step that reaches the event.
    EvtQueuePost(&context->live, EVT_QUIT, 0, nullptr);
    Scheduler& s = Sched();
    OsLockEnter(&s.lock);
    SetDue(s, context, context->frame.lastStep);
    OsLockLeave(&s.lock);
}

CEvtContext* EvtGetContext()
{
    return static_cast<CEvtContext*>(PropGetSlot(kSlot));
}

uint32_t EvtIsPlayback()
{
    const CEvtContext* const context = EvtGetContext();
    return context != nullptr && (context->flags & EVT_CONTEXT_PLAYBACK) ? 1 : 0;
}

void EvtSetFrameRate(uint32_t fps)
{
    Scheduler& s = Sched();
    OsLockEnter(&s.lock);
    // Rounds 1000 / fps up: 60 gives 1059 / 60 = 17 ms and 144 gives 1143 / 144 = 7 ms. A rate of
    // 0 means no pacing, so a pinned context is due again at once.
    s.frameInterval = fps != 0 ? (fps + 999) / fps : 0;
    WakeWorker(s);
    OsLockLeave(&s.lock);
}

uint32_t EvtGetFrameInterval()
{
    return SchedulerRead([](const Scheduler& s) { return s.frameInterval; });
}

void EvtSetExitHook(EvtExitHook hook)
{
    Scheduler& s = Sched();
    OsLockEnter(&s.lock);
    s.exitHook = hook;
    OsLockLeave(&s.lock);
}

void EvtSignal(CEvtContext* context, uint32_t n)
{
    ED_ASSERT(context != nullptr);
    ED_ASSERT(n > 0);
    if (!(context->flags & EVT_CONTEXT_PLAYBACK)) {
        // In a live context the signal becomes an event in the queue, so the recording holds the
        // point at which it was handled. In a playback context only the bit is set, and the
        // recorded event decides when handlers see it.
        EvtQueuePost(&context->live, EVT_SIGNAL, sizeof(n), &n);
        return;
    }
    OsLockEnter(&context->signalLock);
    BitArraySetField(&context->signals, n, 1, 1);
    const bool awaited = context->awaited == n;
    // Left before the context is made due, because that takes the scheduler lock, and SchedulerRun
    // takes these two locks in the opposite order.
    OsLockLeave(&context->signalLock);
    // The variant for every context is needed, since EvtCreatePlaybackContext makes its context
    // pinned and EvtMakeDueNow would do nothing.
    if (awaited)
        EvtMakeDueNowAlways(context);
}

uint32_t EvtLiveContextCount()
{
    return SchedulerRead([](const Scheduler& s) { return s.live; });
}

// Events, timers and handlers ---------------------------------------------------------

uint32_t EvtPost(CEvtContext* context, uint32_t key, uint32_t code, const void* data, uint32_t size)
{
    const void* const pointers[1] = {data};
    const uint32_t sizes[1] = {size};
    return EvtPostGather(context, key, code, 1, pointers, sizes);
}

uint32_t EvtPostGather(CEvtContext* context, uint32_t key, uint32_t code, uint32_t count,
                       const void* const* pointers, const uint32_t* sizes)
{
    ED_ASSERT(context != nullptr);
    // During playback, messages with key 0 are dropped but reported as posted, so the sender
    // carries on as it did in the recording.
    if ((context->flags & EVT_CONTEXT_PLAYBACK) && key == 0)
        return 1;
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i)
        total += sizes[i];
    const uint32_t header[3] = {code, key, total};
    if (EvtQueuePostGather(&context->live, EVT_NETWORK, kNetworkHeader, header, count, pointers, sizes) == 0)
        return 0;
    EvtMakeDueNow(context);
    return 1;
}

void EvtSetTimer(EvtHandler callback, uint32_t data, float delay)
{
    CEvtContext* const context = CurrentContext();
    ED_ASSERT(callback != nullptr);
    // Milliseconds truncated toward zero; out-of-range delays are clamped.
    const double ms = std::trunc(static_cast<double>(delay) * 1000.0);
    int32_t delayMs = 0;
    if (ms >= 2147483647.0)
        delayMs = 2147483647;
    else if (ms <= -2147483648.0)
        delayMs = INT32_MIN;
    else if (ms == ms)
        delayMs = static_cast<int32_t>(ms);
    const uint32_t start = context->eventTime;
    // Unsigned addition, so the due time wraps together with the ms counter, and a negative delay
    // gives a time before the start.
    const uint32_t due = start + static_cast<uint32_t>(delayMs);
    EvtTimersAdd(&context->timers, callback, data, start, due);
    // These contexts do not take their due time from timers: a pinned one follows the frame
    // interval, and a playback one the recording.
    if (context->flags & (EVT_CONTEXT_PINNED | EVT_CONTEXT_PLAYBACK))
        return;
    uint32_t earliest = 0;
    EvtTimersEarliest(&context->timers, &earliest);
    Scheduler& s = Sched();
    OsLockEnter(&s.lock);
    if (static_cast<int32_t>(earliest - context->node.key) < 0)
        SetDue(s, context, earliest);
    OsLockLeave(&s.lock);
}

void EvtKillTimer(EvtHandler callback, uint32_t data)
{
    CEvtContext* const context = CurrentContext();
    EvtTimersKill(&context->timers, callback, data);
}

void EvtRegisterHandler(uint32_t type, EvtHandler callback, int32_t priority)
{
    CEvtContext* const context = CurrentContext();
    ED_ASSERT(type < EVT_TIMER);
    ED_ASSERT(callback != nullptr);
    auto* const node = static_cast<HandlerNode*>(MEM_ALLOC(sizeof(HandlerNode), MEM_FLAG_ZERO));
    node->callback = callback;
    node->priority = priority;
    HandlerList* const list = &context->handlers[type];
    HandlerNode* position = list->head.next;
    // Inserted behind handlers of equal priority and behind cursors. While a handler of priority
    // 10 runs, a new one of 10 lands after the cursor and still sees the current event; one of 20
    // lands before it and starts with the next.
    while (position != &list->head && (position->cursor != 0 || position->priority >= priority))
        position = position->next;
    NodeInsertBefore(node, position);
}

void EvtUnregisterHandler(uint32_t type, EvtHandler callback)
{
    CEvtContext* const context = CurrentContext();
    ED_ASSERT(type < EVT_TIMER);
    HandlerList* const list = &context->handlers[type];
    for (HandlerNode* node = list->head.next; node != &list->head; node = node->next) {
        // Removes the first match only, so a callback registered twice has to be unregistered
        // twice. Cursors of running dispatches are passed over.
        if (node->cursor == 0 && node->callback == callback) {
            NodeUnlink(node);
            MemFree(node);
            return;
        }
    }
}

// Inside the shell ------------------------------------------------------------------

CEvtQueue* EvtContextLiveQueue(CEvtContext* context)
{
    ED_ASSERT(context != nullptr);
    return &context->live;
}

CEvtQueue* EvtContextStreamQueue(CEvtContext* context)
{
    ED_ASSERT(context != nullptr);
    return &context->stream;
}

PropContext* EvtContextProp(CEvtContext* context)
{
    ED_ASSERT(context != nullptr);
    return context->prop;
}

EvtRecording* EvtContextRecording(CEvtContext* context)
{
    ED_ASSERT(context != nullptr);
    return &context->recording;
}

const char16_t* EvtContextName(const CEvtContext* context)
{
    ED_ASSERT(context != nullptr);
    return context->name;
}

void EvtMakeDueNow(CEvtContext* context)
{
    ED_ASSERT(context != nullptr);
    // Pinned contexts keep their frame pacing: what was posted waits for the next regular step.
    if (context->flags & EVT_CONTEXT_PINNED)
        return;
    EvtMakeDueNowAlways(context);
}

void EvtMakeDueNowAlways(CEvtContext* context)
{
    ED_ASSERT(context != nullptr);
    Scheduler& s = Sched();
    OsLockEnter(&s.lock);
    const uint32_t now = ExeTimeGetMs();
    // Only moves the time forward to now: a context due at 1200 becomes due at 1000 if that is the
    // present, while one that has been overdue since 900 keeps its better place.
    if (static_cast<int32_t>(now - context->node.key) <= 0)
        SetDue(s, context, now);
    OsLockLeave(&s.lock);
}

void EvtSetExeHooks(const EvtExeHooks* hooks)
{
    Scheduler& s = Sched();
    OsLockEnter(&s.lock);
    // The first context adds the worker callback and the last one removes it, each through the
    // hooks current at that time, so they may change only while no context is alive.
    ED_ASSERT(s.live == 0);
    s.hooks = hooks != nullptr ? *hooks : kRealHooks;
    OsLockLeave(&s.lock);
}

void EvtSchedulerReset()
{
    Scheduler& s = Sched();
    OsLockEnter(&s.lock);
    ED_ASSERT(s.live == 0);
    // Clears what a quit left behind so that contexts can be scheduled again. The sequence number
    // runs on, and the hooks stay as they were set.
    s.quit = 0;
    s.frameInterval = 0;
    s.exitHook = nullptr;
    OsLockLeave(&s.lock);
}

#ifdef KV_BENCH_HOOKS
void EvtSetDispatchTimer(EvtDispatchTimer timer)
{
    // Pairs with the acquire load in BenchSpan. A span keeps the timer it read at its start, so
    // one already running still reports to the old timer.
    g_dispatchTimer.store(timer, std::memory_order_release);
}
#endif
