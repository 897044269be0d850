// Windows as message queues owned by threads (the USER32 window manager's
// classes, windows, message queues and timers).
//
// How it works: one window-manager lock guards everything here: the class
// table, the table of live windows (keyed by handle value, so a stale or
// made-up handle is simply not found), the table of thread queues, and
// every queue's lists. No window procedure, timer callback or input poll
// runs with the lock held. Each thread that makes a window or asks for
// messages gets a queue: posted messages, input messages, sent messages
// waiting to run, its timers, the quit request, and two manual-reset
// events: `wake` (set by anything new, reset when the thread looks at its
// queue, so a wait ends only for something it has not seen) and
// `sentWake` (set while sent messages wait; a thread blocked in
// HostSendMessage waits on it to run messages sent to itself). A cross-
// thread send is a record owned by the sender with its own completion
// event; the receiver fills in the result and sets the event. Waits use the
// Host's kernel waits, so time-outs and timers follow the Host clock.
//
// The queue of a thread ends with the thread (a thread_local holder):
// its windows are dropped without messages and sends waiting on it end with
// result 0.
//
// Differences from Windows: see HostWindow.h.
#include "Host/HostWindow.h"

#include "Host/HostClock.h"
#include "Host/HostGdi.h"
#include "Host/HostDesktop.h"
#include "Host/HostSync.h"
#include "Host/HostText.h"
#include "Host/HostThread.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct HostWnd;   // never defined: a handle is a key of the window table

namespace {

// Held by pointer in the class table, so entries stay at the same address while the table grows
// and windows can keep a plain pointer to theirs.
struct WndClass {
    std::string name;
    HostWndProc proc;
    uint32_t style;
    uint32_t extra;
    // Number of live windows of this class. HostCreateWindow raises it and DropWindowLocked lowers
    // it; HostUnregisterClass refuses while it is not 0, because each window still points to the
    // class.
    uint32_t windows;
};

struct MsgQueue;

// Owned by the window table and freed in DropWindowLocked. Other threads may read the fields, so
// they are reached under the manager's lock, and a pointer must not be carried from one locked
// section to the next across a window procedure call, which may destroy the window.
struct Window {
    uintptr_t handle;
    WndClass* cls;
    MsgQueue* queue;
    // The name given at creation. SetText changes only text, so the pointer HostGetWindowName
    // returns stays valid while the window lives.
    std::string name;
    std::u16string text;   // the window text, UTF-16
    // Copied from the class at creation and replaceable per window through HostSetWindowLongPtr.
    // It is read again for each message, so a replacement takes effect from the next one.
    HostWndProc proc;
    intptr_t userData;
    // Kept without the visible bit; visible holds that state, and HostGetWindowLongPtr puts the
    // bit back when the style is read.
    uint32_t style;
    uint32_t exStyle;
    int32_t x, y, width, height;
    bool visible;
    bool iconic;
    // Set once DestroyOwn starts. The window is still found by its handle, so its procedure can
    // use it during the destroy messages, but it gets no more WM_PAINT and is left out of
    // HostListWindows.
    bool destroying;
    bool invalid;            // the update rectangle is not empty: WM_PAINT is due
    bool erase;
    HostRect update;
    std::vector<unsigned char> extra;
};

// A message sent from another thread; owned by the sender.
struct SentMsg {
    uintptr_t wnd;
    uint32_t message;
    HostWParam wParam;
    HostLParam lParam;
    HostLResult result;
    // Read and written under the lock. The sender trusts this flag rather than the result of its
    // wait.
    bool done;
    HHostObject doneEvent;
};

struct Timer {
    uintptr_t wnd;   // 0 for a thread timer
    uintptr_t id;
    uint32_t elapseMs;
    HostTimerProc proc;
    // Tick count at which the timer is next due. No WM_TIMER is stored in a queue:
    // TakeMessageLocked makes one from this value when a look finds the timer due.
    uint64_t dueMs;
};

// Other threads reach a queue through the window table or the queue table and touch its lists
// under the lock. The three poll fields are set and read by the owning thread alone, which is why
// they are used without it.
struct MsgQueue {
    uint32_t threadId = 0;
    std::deque<HostMsg> posted;
    // Kept apart from posted so that posted messages are delivered first. Both lists count towards
    // one common limit in EnqueueLocked.
    std::deque<HostMsg> input;
    std::deque<SentMsg*> sent;
    std::vector<Timer> timers;
    // A flag rather than a queued message, so WM_QUIT comes out only when no posted or input
    // message passes the filter.
    bool quitPending = false;
    int32_t quitCode = 0;
    HHostObject wake = nullptr;
    HHostObject sentWake = nullptr;
    void (*poll)(void*) = nullptr;
    void* pollContext = nullptr;
    uint32_t pollIntervalMs = 0;
};

struct WindowManager {
    std::mutex lock;
    std::vector<WndClass*> classes;
    std::unordered_map<uintptr_t, Window*> windows;
    std::unordered_map<uint32_t, MsgQueue*> queues;
    // Goes up by 2 for each window and is never turned back, so the handle of a destroyed window
    // does not come to mean a newer one. PaintDueLocked and HostListWindows also rely on this to
    // order windows by age.
    uintptr_t nextHandle = 0x10000;
    uintptr_t nextThreadTimerId = 1;
    HostWindowObserver observers[8] = {};
    uint32_t observerCount = 0;
};

WindowManager& Wm()
{
    // The manager is built in static storage with placement new, so its destructor does not run at
    // exit. Threads that end late can still take the lock and release their queues.
    alignas(WindowManager) static unsigned char storage[sizeof(WindowManager)];
    static WindowManager* const wm = new (storage) WindowManager();
    return *wm;
}

HHostWnd ToHandle(uintptr_t value)
{
    return reinterpret_cast<HHostWnd>(value);
}

uintptr_t FromHandle(HHostWnd wnd)
{
    return reinterpret_cast<uintptr_t>(wnd);
}

// Compares without regard to case for the letters A to Z only, whatever the locale: "Edit" equals
// "EDIT", while bytes outside that range must match exactly.
bool SameText(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char ca = a[i], cb = b[i];
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    return true;
}

// Under the lock.
WndClass* FindClassLocked(WindowManager& wm, const char* name)
{
    for (WndClass* c : wm.classes)
        if (SameText(c->name, name))
            return c;
    return nullptr;
}

// Under the lock.
Window* FindWindowLocked(WindowManager& wm, HHostWnd wnd)
{
    const auto it = wm.windows.find(FromHandle(wnd));
    return it == wm.windows.end() ? nullptr : it->second;
}

// The same, setting the invalid-window error when there is no such window.
Window* LiveWindowLocked(WindowManager& wm, HHostWnd wnd)
{
    Window* w = FindWindowLocked(wm, wnd);
    if (w == nullptr)
        HostSetLastError(HOST_ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Tells the observers of a change (outside every lock).
void Notify(HHostWnd wnd, uint32_t note)
{
    WindowManager& wm = Wm();
    // The list is copied under the lock and called after it is dropped, since the mutex is not
    // recursive and an observer may call window functions. The size must match
    // WindowManager::observers.
    HostWindowObserver observers[8];
    uint32_t n = 0;
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        n = wm.observerCount;
        std::copy_n(wm.observers, n, observers);
    }
    for (uint32_t i = 0; i < n; ++i)
        observers[i](wnd, note);
}

// Narrow text in a code page as UTF-16 (null is empty).
std::u16string WideText(const char* text, uint32_t codePage)
{
    if (text == nullptr)
        return std::u16string();
    const int32_t length = HostTextToWide(nullptr, 0, text, codePage);
    // The first call, without a buffer, measures the text; the extra unit is room for the
    // terminator of the second call, and the resize then cuts the string to the converted length.
    std::u16string out(size_t(length) + 1, u'\0');
    out.resize(size_t(HostTextToWide(out.data(), length + 1, text, codePage)));
    return out;
}

// Stores text as the window's text; false with the error set for an invalid window.
bool SetText(HHostWnd wnd, std::u16string text)
{
    WindowManager& wm = Wm();
    bool visible = false;
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        Window* w = LiveWindowLocked(wm, wnd);
        if (w == nullptr)
            return false;
        w->text = std::move(text);
        visible = w->visible;
    }
    if (visible)
        HostDesktopPublish();
    Notify(wnd, HOST_WINDOW_NOTE_TEXT);
    return true;
}

void ReleaseThreadQueue(MsgQueue* q);

// Ends the calling thread's queue when the thread ends.
struct QueueHolder {
    // Stays null in a thread that never needed a queue, and then its end costs nothing.
    MsgQueue* queue = nullptr;
    ~QueueHolder()
    {
        if (queue != nullptr)
            ReleaseThreadQueue(queue);
    }
};

thread_local QueueHolder t_queue;

// The calling thread's queue, made on first use. Not under the lock.
MsgQueue* CurrentQueue()
{
    if (t_queue.queue != nullptr)
        return t_queue.queue;
    auto* q = new MsgQueue();
    q->threadId = HostThreadGetCurrentId();
    // Both events are manual-reset and start unset: they stay set until the owner has looked, so
    // something arriving before the wait begins still ends it.
    q->wake = HostEventCreate(true, false);
    q->sentWake = HostEventCreate(true, false);
    WindowManager& wm = Wm();
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        wm.queues[q->threadId] = q;
    }
    t_queue.queue = q;
    return q;
}

// Under the lock: ends a sent message with result.
void CompleteSentLocked(SentMsg* s, HostLResult result)
{
    s->result = result;
    s->done = true;
    HostEventSet(s->doneEvent);
}

// Under the lock: drops everything queued for a window that is going away.
void PurgeWindowLocked(MsgQueue* q, uintptr_t handle)
{
    const auto forWnd = [handle](const HostMsg& m) { return FromHandle(m.wnd) == handle; };
    q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(), forWnd), q->posted.end());
    q->input.erase(std::remove_if(q->input.begin(), q->input.end(), forWnd), q->input.end());
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                   [handle](const Timer& t) { return t.wnd == handle; }),
                    q->timers.end());
    // Each dropped send is completed with 0, otherwise its sender would wait forever for a window
    // that no longer exists.
    for (auto it = q->sent.begin(); it != q->sent.end();) {
        if ((*it)->wnd == handle) {
            CompleteSentLocked(*it, 0);
            it = q->sent.erase(it);
        } else {
            ++it;
        }
    }
    // Keeps sentWake in step with the list, so the owner is not woken for sends that have just
    // been ended.
    if (q->sent.empty())
        HostEventReset(q->sentWake);
}

// Under the lock: removes a window from the tables and frees it.
void DropWindowLocked(WindowManager& wm, Window* w)
{
    // The purge comes first because it needs the window's queue and handle, and both go with the
    // delete below. It also leaves no timer or message behind that names the handle.
    PurgeWindowLocked(w->queue, w->handle);
    wm.windows.erase(w->handle);
    w->cls->windows--;
    delete w;
}

// Runs on the ending thread. The windows go without WM_DESTROY, since their procedures are not
// called here; observers are told instead, once the lock is free.
void ReleaseThreadQueue(MsgQueue* q)
{
    WindowManager& wm = Wm();
    std::vector<uintptr_t> dropped;
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        // The windows are gathered before any is dropped, because DropWindowLocked erases from the
        // table this loop walks.
        std::vector<Window*> owned;
        for (const auto& entry : wm.windows)
            if (entry.second->queue == q)
                owned.push_back(entry.second);
        for (Window* w : owned) {
            dropped.push_back(w->handle);
            DropWindowLocked(wm, w);
        }
        for (SentMsg* s : q->sent)
            CompleteSentLocked(s, 0);
        q->sent.clear();
        wm.queues.erase(q->threadId);
    }
    // No table leads to the queue any more, so other threads cannot reach it and its events can be
    // closed outside the lock.
    HostHandleClose(q->wake);
    HostHandleClose(q->sentWake);
    delete q;
    for (const uintptr_t handle : dropped)
        Notify(ToHandle(handle), HOST_WINDOW_NOTE_DESTROYED);
}

// Under the lock: appends a message to a queue's posted or input list.
bool EnqueueLocked(MsgQueue* q, bool input, HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    // Posted and input messages share the limit. A full queue refuses the new message with an
    // error and keeps the old ones.
    if (q->posted.size() + q->input.size() >= HOST_POSTED_MESSAGE_LIMIT) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    HostMsg m {};
    m.wnd = wnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = HostGetTickCount();
    (input ? q->input : q->posted).push_back(m);
    // Set under the same lock under which the owner resets it, so a message cannot slip in between
    // the owner's look and its reset and be missed.
    HostEventSet(q->wake);
    return true;
}

bool PostTo(HHostWnd wnd, bool input, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    // A post without a window goes to the calling thread's own queue. Input needs a window: a null
    // handle there falls through to the lookup, which fails with the invalid-window error.
    if (wnd == nullptr && !input) {
        MsgQueue* q = CurrentQueue();
        WindowManager& wm = Wm();
        std::lock_guard<std::mutex> guard(wm.lock);
        return EnqueueLocked(q, false, nullptr, message, wParam, lParam);
    }
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = LiveWindowLocked(wm, wnd);
    if (w == nullptr)
        return false;
    return EnqueueLocked(w->queue, input, wnd, message, wParam, lParam);
}

// The filter of a get or peek.
struct Filter {
    HHostWnd wnd;
    uint32_t minMsg;
    uint32_t maxMsg;

    bool PassesRange(uint32_t message) const
    {
        // Two zeros mean no range. Otherwise both ends are included, so a minimum of 0 with a
        // maximum of 5 passes messages 0 to 5.
        if (minMsg == 0 && maxMsg == 0)
            return true;
        return message >= minMsg && message <= maxMsg;
    }
    // A null filter takes messages for any window and for none, the thread-only value takes just
    // those without a window, and any other value must match the handle exactly.
    bool PassesWindow(HHostWnd target) const
    {
        if (wnd == nullptr)
            return true;
        if (wnd == HOST_HWND_THREAD_ONLY)
            return target == nullptr;
        return target == wnd;
    }
    bool Passes(const HostMsg& m) const { return PassesWindow(m.wnd) && PassesRange(m.message); }
};

// Under the lock: takes (or copies) the first message of a list that passes.
bool TakeFromLocked(std::deque<HostMsg>& list, const Filter& f, bool remove, HostMsg* out)
{
    // Messages that fail the filter are skipped and keep their place, so a later look with a wider
    // filter still gets them in order of arrival.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!f.Passes(*it))
            continue;
        *out = *it;
        if (remove)
            list.erase(it);
        return true;
    }
    return false;
}

// Under the lock: the due timer that passes the filter and is due first.
Timer* DueTimerLocked(MsgQueue* q, const Filter& f, uint64_t now)
{
    if (!f.PassesRange(HOST_WM_TIMER))
        return nullptr;
    Timer* best = nullptr;
    // Among several due timers the one waiting longest wins, so a short timer that is due again
    // and again cannot hold back the others. On a tie the one set first is taken.
    for (Timer& t : q->timers) {
        if (t.dueMs > now || !f.PassesWindow(ToHandle(t.wnd)))
            continue;
        if (best == nullptr || t.dueMs < best->dueMs)
            best = &t;
    }
    return best;
}

// Under the lock: the first invalidated window of the queue that passes the
// filter (lowest handle: the oldest window), or null.
Window* PaintDueLocked(WindowManager& wm, MsgQueue* q, const Filter& f)
{
    if (!f.PassesRange(HOST_WM_PAINT))
        return nullptr;
    Window* best = nullptr;
    // The table has no order of its own, so the lowest handle is searched for. Windows being
    // destroyed are passed over.
    for (const auto& entry : wm.windows) {
        Window* w = entry.second;
        if (w->queue != q || !w->invalid || w->destroying || !f.PassesWindow(ToHandle(w->handle)))
            continue;
        if (best == nullptr || w->handle < best->handle)
            best = w;
    }
    return best;
}

// Under the lock: the next message in Windows' order (posted, input, quit,
// paint, timer). WM_PAINT stays due until the window is validated.
bool TakeMessageLocked(MsgQueue* q, const Filter& f, bool remove, HostMsg* out)
{
    if (TakeFromLocked(q->posted, f, remove, out) || TakeFromLocked(q->input, f, remove, out))
        return true;
    // The message range is not applied to quit, so a get limited to some messages still ends when
    // the thread is asked to quit. A filter on one window does hold it back.
    const bool quitPasses = f.wnd == nullptr || f.wnd == HOST_HWND_THREAD_ONLY;
    if (q->quitPending && quitPasses) {
        *out = HostMsg {};
        out->message = HOST_WM_QUIT;
        // Goes through uint32_t so that a negative code is not sign-extended: -1 arrives as
        // 0xFFFFFFFF.
        out->wParam = static_cast<HostWParam>(static_cast<uint32_t>(q->quitCode));
        out->time = HostGetTickCount();
        if (remove)
            q->quitPending = false;
        return true;
    }
    // The remove flag plays no part here. The window stays invalid until HostValidateRect, so a
    // loop that neither handles nor validates it would get WM_PAINT again on each look and never
    // reach its timers.
    if (Window* w = PaintDueLocked(Wm(), q, f)) {
        *out = HostMsg {};
        out->wnd = ToHandle(w->handle);
        out->message = HOST_WM_PAINT;
        out->time = HostGetTickCount();
        return true;
    }
    const uint64_t now = HostGetTickCount64();
    Timer* t = DueTimerLocked(q, f, now);
    if (t == nullptr)
        return false;
    *out = HostMsg {};
    out->wnd = ToHandle(t->wnd);
    out->message = HOST_WM_TIMER;
    out->wParam = t->id;
    out->lParam = reinterpret_cast<HostLParam>(t->proc);
    out->time = static_cast<uint32_t>(now);
    if (remove)
        t->dueMs = now + t->elapseMs;
    return true;
}

// Under the lock: milliseconds until the first timer that passes falls due
// (0 when one is due), HOST_INFINITE when none.
uint32_t NextTimerWaitLocked(MsgQueue* q, const Filter& f)
{
    if (!f.PassesRange(HOST_WM_TIMER))
        return HOST_INFINITE;
    const uint64_t now = HostGetTickCount64();
    uint64_t best = UINT64_MAX;
    for (const Timer& t : q->timers)
        if (f.PassesWindow(ToHandle(t.wnd)))
            best = std::min(best, t.dueMs);
    if (best == UINT64_MAX)
        return HOST_INFINITE;
    if (best <= now)
        return 0;
    // Capped one below HOST_INFINITE so that a very long wait is not taken for an endless one.
    return static_cast<uint32_t>(std::min<uint64_t>(best - now, HOST_INFINITE - 1));
}

// Runs the messages other threads sent to the calling thread's windows.
void RunSentMessages(MsgQueue* q)
{
    WindowManager& wm = Wm();
    for (;;) {
        SentMsg* s = nullptr;
        HostWndProc proc = nullptr;
        {
            std::lock_guard<std::mutex> guard(wm.lock);
            if (q->sent.empty()) {
                // Reset under the lock with the list known to be empty; a send that arrives next
                // sets it again.
                HostEventReset(q->sentWake);
                return;
            }
            s = q->sent.front();
            q->sent.pop_front();
            Window* w = FindWindowLocked(wm, ToHandle(s->wnd));
            // The window may have gone since the message was queued. The sender then gets 0, as it
            // does when a window is purged.
            if (w == nullptr || w->queue != q) {
                CompleteSentLocked(s, 0);
                continue;
            }
            proc = w->proc;
        }
        // Called without the lock, so the procedure may use any window function. The record has
        // left the list already, so destroying the window in here does not complete it early; its
        // result is given below.
        const HostLResult result = proc(ToHandle(s->wnd), s->message, s->wParam, s->lParam);
        std::lock_guard<std::mutex> guard(wm.lock);
        CompleteSentLocked(s, result);
    }
}

// Called without the lock, so the poll can post the input it finds with HostPostInputMessage.
void CallPoll(MsgQueue* q)
{
    if (q->poll != nullptr)
        q->poll(q->pollContext);
}

uint32_t MinWait(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// Waits until something new arrives in the calling thread's queue or a
// message is sent to it (a send arriving just after the last look has reset
// wake still ends the wait through sentWake).
void WaitQueue(MsgQueue* q, uint32_t ms)
{
    // Waits for either event. Neither is reset here: LookForMessage resets wake and
    // RunSentMessages resets sentWake once the thread has looked.
    const HHostObject objects[2] = {q->wake, q->sentWake};
    HostWaitForMultiple(2, objects, false, ms);
}

// Milliseconds left until deadline (HOST_INFINITE stays infinite).
uint32_t Remaining(uint64_t deadline, uint32_t timeoutMs)
{
    if (timeoutMs == HOST_INFINITE)
        return HOST_INFINITE;
    const uint64_t now = HostGetTickCount64();
    return now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
}

// Looks for a message, running sent messages first. wake is reset before
// the look, so what arrives afterwards ends the next wait.
bool LookForMessage(MsgQueue* q, const Filter& f, bool remove, HostMsg* out, uint32_t* timerWait)
{
    CallPoll(q);
    RunSentMessages(q);
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    // Reset and look happen under one lock. A message queued before it is found below, and one
    // queued after it sets the event again.
    HostEventReset(q->wake);
    if (TakeMessageLocked(q, f, remove, out))
        return true;
    if (timerWait != nullptr)
        *timerWait = NextTimerWaitLocked(q, f);
    return false;
}

// Checks the window filter of a get or peek: null, thread-only, or a window of the thread.
bool FilterWindowValid(MsgQueue* q, HHostWnd wnd)
{
    if (wnd == nullptr || wnd == HOST_HWND_THREAD_ONLY)
        return true;
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = FindWindowLocked(wm, wnd);
    // A window of another thread is refused, since its messages are in that thread's queue and a
    // get would wait for them in vain.
    return w != nullptr && w->queue == q;
}

// Sends a message to the calling thread's own window.
HostLResult CallOwn(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    WindowManager& wm = Wm();
    HostWndProc proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        Window* w = FindWindowLocked(wm, wnd);
        if (w == nullptr)
            return 0;
        proc = w->proc;
    }
    return proc(wnd, message, wParam, lParam);
}

// Owning-thread check shared by the calls that act on the caller's own window.
Window* OwnWindowLocked(WindowManager& wm, HHostWnd wnd, MsgQueue* q)
{
    Window* w = LiveWindowLocked(wm, wnd);
    if (w == nullptr)
        return nullptr;
    // The window exists but belongs to another thread, so the error differs from that for an
    // unknown handle.
    if (w->queue != q) {
        HostSetLastError(HOST_ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return w;
}

bool DestroyOwn(HHostWnd wnd)
{
    MsgQueue* q = CurrentQueue();
    WindowManager& wm = Wm();
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        Window* w = OwnWindowLocked(wm, wnd, q);
        if (w == nullptr)
            return false;
        // Stops a nested destroy, for example from a WM_DESTROY handler that calls
        // HostDestroyWindow, from sending the messages twice or freeing the window under the outer
        // call.
        if (w->destroying)
            return false;
        w->destroying = true;
    }
    CallOwn(wnd, HOST_WM_DESTROY, 0, 0);
    CallOwn(wnd, HOST_WM_NCDESTROY, 0, 0);
    bool wasVisible = false;
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        // Looked up again, because the lock was free while the procedure ran. Whatever the
        // handlers posted to the window is dropped together with it.
        Window* w = FindWindowLocked(wm, wnd);
        if (w != nullptr) {
            wasVisible = w->visible;
            DropWindowLocked(wm, w);
        }
    }
    if (wasVisible)
        HostDesktopPublish();
    Notify(wnd, HOST_WINDOW_NOTE_DESTROYED);
    return true;
}

} // namespace

bool HostRegisterClass(const HostWndClass* cls)
{
    if (cls == nullptr || cls->className == nullptr || cls->className[0] == '\0' || cls->wndProc == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    // Names are compared without case, so registering "MAIN" after "Main" fails.
    if (FindClassLocked(wm, cls->className) != nullptr) {
        HostSetLastError(HOST_ERROR_CLASS_ALREADY_EXISTS);
        return false;
    }
    wm.classes.push_back(new WndClass {cls->className, cls->wndProc, cls->style, cls->windowExtra, 0});
    return true;
}

bool HostUnregisterClass(const char* className)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    WndClass* c = className == nullptr ? nullptr : FindClassLocked(wm, className);
    if (c == nullptr) {
        HostSetLastError(HOST_ERROR_CLASS_DOES_NOT_EXIST);
        return false;
    }
    // Freeing the class now would leave its live windows with a pointer to nothing; they must be
    // destroyed first.
    if (c->windows != 0) {
        HostSetLastError(HOST_ERROR_CLASS_HAS_WINDOWS);
        return false;
    }
    wm.classes.erase(std::find(wm.classes.begin(), wm.classes.end(), c));
    delete c;
    return true;
}

// The window enters the table before its first message, so the procedure can already use the
// handle in WM_NCCREATE. Any handler may destroy it, so the steps after creation check again that
// it exists.
HHostWnd HostCreateWindow(uint32_t exStyle, const char* className, const char* windowName, uint32_t style,
                          int32_t x, int32_t y, int32_t width, int32_t height, HHostWnd parent, void* createParams)
{
    MsgQueue* q = CurrentQueue();
    WindowManager& wm = Wm();
    HHostWnd wnd = nullptr;
    Window* w = nullptr;
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        WndClass* cls = className == nullptr ? nullptr : FindClassLocked(wm, className);
        if (cls == nullptr) {
            HostSetLastError(HOST_ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        w = new Window {};
        w->handle = wm.nextHandle;
        wm.nextHandle += 2;
        w->cls = cls;
        w->queue = q;
        w->name = windowName != nullptr ? windowName : "";
        w->text = WideText(windowName, HOST_CP_UTF8);
        w->proc = cls->proc;
        // The visible bit is held back: the window starts hidden and is shown through
        // HostShowWindow at the end, when its procedure has handled creation.
        w->style = style & ~static_cast<uint32_t>(HOST_WS_VISIBLE);
        w->exStyle = exStyle;
        w->x = x == HOST_CW_USEDEFAULT ? 0 : x;
        // The default in x decides both coordinates, and the default in width both sizes, so a y
        // or height given beside such a default is ignored.
        w->y = x == HOST_CW_USEDEFAULT ? 0 : y;
        w->width = width == HOST_CW_USEDEFAULT ? 640 : std::max(width, 0);
        w->height = width == HOST_CW_USEDEFAULT ? 480 : std::max(height, 0);
        // The class's extra bytes start as zero, and their number fixes the offsets
        // HostGetWindowLongPtr accepts for this window.
        w->extra.assign(cls->extra, 0);
        cls->windows++;
        wm.windows[w->handle] = w;
        wnd = ToHandle(w->handle);
    }
    HostCreateStruct cs {};
    cs.createParams = createParams;
    cs.parent = parent;
    // The record carries the size and position actually used, with defaults already replaced, but
    // the style as the caller gave it, visible bit included.
    cs.cx = w->width;
    cs.cy = w->height;
    cs.x = w->x;
    cs.y = w->y;
    cs.style = style;
    cs.windowName = windowName;
    cs.className = className;
    cs.exStyle = exStyle;
    const HostLParam csParam = reinterpret_cast<HostLParam>(&cs);
    // WM_NCCREATE refuses with 0 and WM_CREATE with -1; after the first refusal WM_CREATE is not
    // sent. DestroyOwn still sends the destroy messages, so the procedure must cope with them
    // after a creation it refused itself.
    if (CallOwn(wnd, HOST_WM_NCCREATE, 0, csParam) == 0 || CallOwn(wnd, HOST_WM_CREATE, 0, csParam) == -1) {
        DestroyOwn(wnd);
        return nullptr;
    }
    // Read back and not taken from the arguments, because the WM_CREATE handler may have moved or
    // resized the window. At (10, 20) with 300 by 200, WM_SIZE carries 300 and 200, and WM_MOVE 10
    // and 20.
    HostRect rect {};
    HostGetWindowRect(wnd, &rect);
    CallOwn(wnd, HOST_WM_SIZE, HOST_SIZE_RESTORED,
            HostMakeLParam(static_cast<uint32_t>(rect.right - rect.left), static_cast<uint32_t>(rect.bottom - rect.top)));
    CallOwn(wnd, HOST_WM_MOVE, 0, HostMakeLParam(static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top)));
    if ((style & HOST_WS_VISIBLE) != 0 && HostIsWindow(wnd))
        HostShowWindow(wnd, HOST_SW_SHOW);
    // A handler of the messages above may have destroyed the window, and the caller must not get a
    // dead handle.
    if (!HostIsWindow(wnd)) {
        HostSetLastError(HOST_ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return wnd;
}

bool HostDestroyWindow(HHostWnd wnd)
{
    return DestroyOwn(wnd);
}

// The answer holds only for the moment of the call when the window belongs to another thread,
// which may destroy it right after.
bool HostIsWindow(HHostWnd wnd)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    return FindWindowLocked(wm, wnd) != nullptr;
}

uint32_t HostGetWindowThreadId(HHostWnd wnd)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = FindWindowLocked(wm, wnd);
    return w == nullptr ? 0 : w->queue->threadId;
}

bool HostPostMessage(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    return PostTo(wnd, false, message, wParam, lParam);
}

bool HostPostThreadMessage(uint32_t threadId, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    // A thread has a queue only after it first called a function that needs one, such as a get, a
    // peek or a window creation. Before that, posting to it fails.
    const auto it = wm.queues.find(threadId);
    if (it == wm.queues.end()) {
        HostSetLastError(HOST_ERROR_INVALID_THREAD_ID);
        return false;
    }
    return EnqueueLocked(it->second, false, nullptr, message, wParam, lParam);
}

void HostPostQuitMessage(int32_t exitCode)
{
    MsgQueue* q = CurrentQueue();
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    // A second request before the first is taken just replaces the exit code; the thread still
    // sees one WM_QUIT.
    q->quitPending = true;
    q->quitCode = exitCode;
    HostEventSet(q->wake);
}

bool HostPostInputMessage(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    return PostTo(wnd, true, message, wParam, lParam);
}

// A window of the calling thread is called directly, ahead of anything queued. For another
// thread's window the call blocks without time-out until that thread runs the message or the
// window goes, and gives 0 in the latter case.
HostLResult HostSendMessage(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    MsgQueue* own = CurrentQueue();
    WindowManager& wm = Wm();
    SentMsg* s = nullptr;
    HostWndProc proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        Window* w = LiveWindowLocked(wm, wnd);
        if (w == nullptr)
            return 0;
        if (w->queue == own) {
            proc = w->proc;
        } else {
            s = new SentMsg {FromHandle(wnd), message, wParam, lParam, 0, false, HostEventCreate(true, false)};
            w->queue->sent.push_back(s);
            // Both events are needed: sentWake reaches an owner that is itself blocked in a send,
            // and wake reaches one in HostMsgWaitForMultiple, which does not wait on sentWake.
            HostEventSet(w->queue->sentWake);
            HostEventSet(w->queue->wake);
        }
    }
    if (proc != nullptr)
        return proc(wnd, message, wParam, lParam);
    for (;;) {
        const HHostObject handles[2] = {s->doneEvent, own->sentWake};
        const uint32_t r = HostWaitForMultiple(2, handles, false, HOST_INFINITE);
        // Running incoming messages while waiting is what keeps two threads that send to each
        // other from blocking for good. It also means the caller's own procedures can be entered
        // during a send.
        if (r == HOST_WAIT_OBJECT_0 + 1) {
            RunSentMessages(own);
            continue;
        }
        // Taking the lock also waits until the receiver has left CompleteSentLocked, so the record
        // and its event can be freed below.
        std::lock_guard<std::mutex> guard(wm.lock);
        if (s->done)
            break;
    }
    const HostLResult result = s->result;
    HostHandleClose(s->doneEvent);
    delete s;
    return result;
}

// Returns 1 for a message, 0 for WM_QUIT and -1 for bad arguments, so a loop that tests just for
// non-zero would go on after an error.
int32_t HostGetMessage(HostMsg* msg, HHostWnd wnd, uint32_t minMsg, uint32_t maxMsg)
{
    MsgQueue* q = CurrentQueue();
    if (msg == nullptr || !FilterWindowValid(q, wnd)) {
        HostSetLastError(msg == nullptr ? uint32_t(HOST_ERROR_INVALID_PARAMETER) : uint32_t(HOST_ERROR_INVALID_WINDOW_HANDLE));
        return -1;
    }
    const Filter f {wnd, minMsg, maxMsg};
    for (;;) {
        uint32_t wait = HOST_INFINITE;
        if (LookForMessage(q, f, true, msg, &wait))
            return msg->message == HOST_WM_QUIT ? 0 : 1;
        // With a poll installed no wait is longer than its interval, since input found by polling
        // sets no event until the poll has run.
        if (q->poll != nullptr)
            wait = MinWait(wait, q->pollIntervalMs);
        // A wait of 0 means a timer fell due between the look and the computation of the wait, so
        // the loop looks again at once.
        if (wait != 0)
            WaitQueue(q, wait);
    }
}

bool HostPeekMessage(HostMsg* msg, HHostWnd wnd, uint32_t minMsg, uint32_t maxMsg, uint32_t removeFlags)
{
    MsgQueue* q = CurrentQueue();
    if (msg == nullptr || !FilterWindowValid(q, wnd)) {
        HostSetLastError(msg == nullptr ? uint32_t(HOST_ERROR_INVALID_PARAMETER) : uint32_t(HOST_ERROR_INVALID_WINDOW_HANDLE));
        return false;
    }
    const Filter f {wnd, minMsg, maxMsg};
    // Never waits, but still runs the poll and the sent messages, so a peek can enter window
    // procedures even when it returns false.
    return LookForMessage(q, f, (removeFlags & HOST_PM_REMOVE) != 0, msg, nullptr);
}

bool HostWaitMessage()
{
    MsgQueue* q = CurrentQueue();
    const Filter all {nullptr, 0, 0};
    for (;;) {
        CallPoll(q);
        RunSentMessages(q);
        uint32_t wait = HOST_INFINITE;
        {
            WindowManager& wm = Wm();
            std::lock_guard<std::mutex> guard(wm.lock);
            // Tests wake without waiting. While it is unset, messages left in the queue have been
            // looked at already and do not end the wait; only something new or a due timer does.
            if (HostWaitForSingle(q->wake, 0) == HOST_WAIT_OBJECT_0) {
                if (!q->posted.empty() || !q->input.empty() || q->quitPending ||
                    PaintDueLocked(wm, q, all) != nullptr)
                    return true;
                // Only a sent message (run above) or a timer change came.
                HostEventReset(q->wake);
            }
            wait = NextTimerWaitLocked(q, all);
        }
        if (wait == 0)
            return true;
        if (q->poll != nullptr)
            wait = MinWait(wait, q->pollIntervalMs);
        WaitQueue(q, wait);
    }
}

uint32_t HostMsgWaitForMultiple(uint32_t count, const HHostObject* handles, bool waitAll, uint32_t timeoutMs,
                                uint32_t wakeMask, uint32_t flags)
{
    (void)wakeMask;
    // The limit is 63 because the queue's wake event takes the last of the 64 slots. Waiting for
    // all handles is refused.
    if (count > 63 || (count > 0 && handles == nullptr) || waitAll) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return HOST_WAIT_FAILED;
    }
    MsgQueue* q = CurrentQueue();
    const Filter all {nullptr, 0, 0};
    HHostObject objects[64];
    for (uint32_t i = 0; i < count; ++i)
        objects[i] = handles[i];
    objects[count] = q->wake;
    // For an infinite time-out this sum has no meaning; Remaining checks the time-out first and
    // does not use it.
    const uint64_t deadline = HostGetTickCount64() + timeoutMs;
    for (;;) {
        CallPoll(q);
        uint32_t wait = Remaining(deadline, timeoutMs);
        {
            WindowManager& wm = Wm();
            std::lock_guard<std::mutex> guard(wm.lock);
            const bool queued = !q->posted.empty() || !q->input.empty() || q->quitPending || !q->sent.empty() ||
                                PaintDueLocked(wm, q, all) != nullptr;
            // With this flag, messages already looked at count too. Without it the wait depends on
            // the wake event, which the last look has reset, so a message left in the queue by a
            // peek does not end it.
            if ((flags & HOST_MWMO_INPUTAVAILABLE) != 0 && queued)
                return HOST_WAIT_OBJECT_0 + count;
            // A due timer ends the wait like a message, even when one of the handles is signalled
            // as well.
            const uint32_t timerWait = NextTimerWaitLocked(q, all);
            if (timerWait == 0)
                return HOST_WAIT_OBJECT_0 + count;
            wait = MinWait(wait, timerWait);
        }
        // When the poll interval is the shortest wait, running out of it means only that it is
        // time to poll again. With 25 ms left and a 10 ms interval the waits are about 10, 10 and
        // 5 ms, and the last one can report the time-out.
        const bool polled = q->poll != nullptr && q->pollIntervalMs < wait;
        if (polled)
            wait = q->pollIntervalMs;
        const uint32_t r = HostWaitForMultiple(count + 1, objects, false, wait);
        // An index below count is the caller's handle and count itself the queue. The wake event
        // is left set, so the caller must get or peek before the next wait can block.
        if (r != HOST_WAIT_TIMEOUT)
            return r;
        if (!polled && Remaining(deadline, timeoutMs) == 0)
            return HOST_WAIT_TIMEOUT;
    }
}

// Just reports whether the message is one of the four key messages; nothing is posted here.
bool HostTranslateMessage(const HostMsg* msg)
{
    if (msg == nullptr)
        return false;
    switch (msg->message) {
    case HOST_WM_KEYDOWN:
    case HOST_WM_KEYUP:
    case HOST_WM_SYSKEYDOWN:
    case HOST_WM_SYSKEYUP:
        return true;
    default:
        return false;
    }
}

HostLResult HostDispatchMessage(const HostMsg* msg)
{
    if (msg == nullptr || msg->wnd == nullptr)
        return 0;
    MsgQueue* q = CurrentQueue();
    WindowManager& wm = Wm();
    HostWndProc proc = nullptr;
    HostTimerProc timerProc = nullptr;
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        Window* w = OwnWindowLocked(wm, msg->wnd, q);
        if (w == nullptr)
            return 0;
        // A WM_TIMER may be dispatched after its timer was killed or given another callback. Its
        // lParam is therefore matched against the live timers and not called as it stands; without
        // a match the message is dropped.
        if (msg->message == HOST_WM_TIMER && msg->lParam != 0) {
            // Only the callback of a live timer of this window is called.
            for (const Timer& t : q->timers)
                if (t.wnd == w->handle && t.id == msg->wParam &&
                    reinterpret_cast<HostLParam>(t.proc) == msg->lParam)
                    timerProc = t.proc;
            if (timerProc == nullptr)
                return 0;
        }
        proc = w->proc;
    }
    if (timerProc != nullptr) {
        // The fourth argument of a timer callback is the tick count, not the message's lParam.
        timerProc(msg->wnd, HOST_WM_TIMER, msg->wParam, HostGetTickCount());
        return 0;
    }
    return proc(msg->wnd, msg->message, msg->wParam, msg->lParam);
}

HostLResult HostCallWindowProc(HostWndProc proc, HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    return proc == nullptr ? 0 : proc(wnd, message, wParam, lParam);
}

HostLResult HostDefWindowProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    (void)wParam;
    (void)lParam;
    switch (message) {
    case HOST_WM_CLOSE:
        HostDestroyWindow(wnd);
        return 0;
    case HOST_WM_NCCREATE:
        // Needed for any window to come into being: HostCreateWindow takes 0 from WM_NCCREATE as a
        // refusal.
        return 1;
    case HOST_WM_PAINT:
        // Ends the paint request. Without this a window that leaves WM_PAINT to the default would
        // be sent it over and over.
        HostValidateRect(wnd, nullptr);
        return 0;
    default:
        return 0;
    }
}

uintptr_t HostSetTimer(HHostWnd wnd, uintptr_t id, uint32_t elapseMs, HostTimerProc proc)
{
    MsgQueue* q = CurrentQueue();
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    uintptr_t handle = 0;
    if (wnd != nullptr) {
        Window* w = OwnWindowLocked(wm, wnd, q);
        if (w == nullptr) {
            HostSetLastError(HOST_ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        handle = w->handle;
    }
    // Clamped before the due time is computed, so an elapse of 0 becomes the minimum and cannot
    // keep the queue due all the time.
    elapseMs = std::clamp<uint32_t>(elapseMs, HOST_USER_TIMER_MINIMUM, HOST_USER_TIMER_MAXIMUM);
    const uint64_t due = HostGetTickCount64() + elapseMs;
    for (Timer& t : q->timers) {
        // Setting a timer that exists restarts its period with the new values instead of adding a
        // second one. A thread timer with id 0 is left out of the match, so each such call makes a
        // new timer.
        if (t.wnd == handle && t.id == id && (handle != 0 || id != 0)) {
            t.elapseMs = elapseMs;
            t.proc = proc;
            t.dueMs = due;
            HostEventSet(q->wake);
            return handle != 0 ? id : t.id;
        }
    }
    // A new thread timer gets an id from the manager's counter and the given one is ignored: the
    // first two made in the process get 1 and 2. A window timer keeps the caller's id.
    if (handle == 0)
        id = wm.nextThreadTimerId++;
    q->timers.push_back(Timer {handle, id, elapseMs, proc, due});
    // Wakes a wait of the owner so it takes the new deadline into account.
    HostEventSet(q->wake);
    return id;
}

bool HostKillTimer(HHostWnd wnd, uintptr_t id)
{
    MsgQueue* q = CurrentQueue();
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    const uintptr_t handle = FromHandle(wnd);
    // Searches the calling thread's timers only. Since WM_TIMER is made on demand, no tick of a
    // killed timer is left in the queue.
    for (auto it = q->timers.begin(); it != q->timers.end(); ++it) {
        if (it->wnd == handle && it->id == id) {
            q->timers.erase(it);
            return true;
        }
    }
    HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
    return false;
}

intptr_t HostGetWindowLongPtr(HHostWnd wnd, int32_t index)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = LiveWindowLocked(wm, wnd);
    if (w == nullptr)
        return 0;
    switch (index) {
    case HOST_GWLP_USERDATA:
        return w->userData;
    case HOST_GWLP_WNDPROC:
        return reinterpret_cast<intptr_t>(w->proc);
    case HOST_GWL_STYLE:
        return static_cast<intptr_t>(w->style | (w->visible ? uint32_t(HOST_WS_VISIBLE) : 0u));
    default:
        break;
    }
    // The whole value must fit into the extra bytes. With 8-byte values and 8 extra bytes, index 0
    // is accepted and index 4 refused.
    if (index < 0 || static_cast<size_t>(index) + sizeof(intptr_t) > w->extra.size()) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return 0;
    }
    intptr_t value = 0;
    // Copied byte by byte because the index may be any offset, aligned or not.
    std::memcpy(&value, w->extra.data() + index, sizeof value);
    return value;
}

// Returns the old value, or 0 with the error set on failure. An old value of 0 looks the same, so
// the result alone does not tell the two apart.
intptr_t HostSetWindowLongPtr(HHostWnd wnd, int32_t index, intptr_t value)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = LiveWindowLocked(wm, wnd);
    if (w == nullptr)
        return 0;
    intptr_t old = 0;
    switch (index) {
    case HOST_GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    case HOST_GWLP_WNDPROC:
        if (value == 0) {
            HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
            return 0;
        }
        // The old procedure is returned so that the new one can pass messages on to it through
        // HostCallWindowProc.
        old = reinterpret_cast<intptr_t>(w->proc);
        w->proc = reinterpret_cast<HostWndProc>(value);
        return old;
    case HOST_GWL_STYLE:
        old = static_cast<intptr_t>(w->style | (w->visible ? uint32_t(HOST_WS_VISIBLE) : 0u));
        // The visible bit is dropped, so writing a style neither shows nor hides the window;
        // HostShowWindow does that.
        w->style = static_cast<uint32_t>(value) & ~static_cast<uint32_t>(HOST_WS_VISIBLE);
        return old;
    default:
        break;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(intptr_t) > w->extra.size()) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
}

// Returns whether the window was visible before, not whether the call succeeded. State is changed
// under the lock first and the messages follow, so handlers already see the new state.
bool HostShowWindow(HHostWnd wnd, int32_t command)
{
    MsgQueue* q = CurrentQueue();
    WindowManager& wm = Wm();
    bool was = false;
    bool now = false;
    bool wasIconic = false;
    bool iconic = false;
    int32_t width = 0;
    int32_t height = 0;
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        Window* w = OwnWindowLocked(wm, wnd, q);
        if (w == nullptr)
            return false;
        was = w->visible;
        now = command != HOST_SW_HIDE;
        w->visible = now;
        wasIconic = w->iconic;
        // Hiding keeps the minimised state; any other command sets or ends it.
        if (command != HOST_SW_HIDE)
            w->iconic = command == HOST_SW_MINIMIZE;
        iconic = w->iconic;
        width = w->width;
        height = w->height;
    }
    if (was != now) {
        CallOwn(wnd, HOST_WM_SHOWWINDOW, now ? 1 : 0, 0);
        HostDesktopPublish();   // other processes see the visible windows
        Notify(wnd, now ? HOST_WINDOW_NOTE_SHOWN : HOST_WINDOW_NOTE_HIDDEN);
    }
    // Separate from visibility: SW_SHOW on a visible, minimised window sends no WM_SHOWWINDOW but
    // does send WM_SIZE with the restored flag. Minimising leaves width and height alone, so the
    // old size is there to report.
    if (iconic != wasIconic) {
        if (iconic)
            CallOwn(wnd, HOST_WM_SIZE, HOST_SIZE_MINIMIZED, 0);
        else
            CallOwn(wnd, HOST_WM_SIZE, HOST_SIZE_RESTORED,
                    HostMakeLParam(static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
        Notify(wnd, iconic ? HOST_WINDOW_NOTE_MINIMIZED : HOST_WINDOW_NOTE_RESTORED);
    }
    return was;
}

bool HostIsIconic(HHostWnd wnd)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = FindWindowLocked(wm, wnd);
    return w != nullptr && w->iconic;
}

bool HostIsWindowVisible(HHostWnd wnd)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = FindWindowLocked(wm, wnd);
    return w != nullptr && w->visible;
}

bool HostMoveWindow(HHostWnd wnd, int32_t x, int32_t y, int32_t width, int32_t height)
{
    MsgQueue* q = CurrentQueue();
    WindowManager& wm = Wm();
    bool moved = false;
    bool sized = false;
    width = std::max(width, 0);
    height = std::max(height, 0);
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        Window* w = OwnWindowLocked(wm, wnd, q);
        if (w == nullptr)
            return false;
        // Compared before the new values are stored, so a call that changes nothing sends no
        // message and tells no observer.
        moved = w->x != x || w->y != y;
        sized = w->width != width || w->height != height;
        w->x = x;
        w->y = y;
        w->width = width;
        w->height = height;
    }
    if (moved)
        CallOwn(wnd, HOST_WM_MOVE, 0, HostMakeLParam(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
    if (sized)
        CallOwn(wnd, HOST_WM_SIZE, HOST_SIZE_RESTORED,
                HostMakeLParam(static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
    if (moved || sized)
        Notify(wnd, HOST_WINDOW_NOTE_MOVED);
    return true;
}

bool HostGetClientRect(HHostWnd wnd, HostRect* rect)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = FindWindowLocked(wm, wnd);
    if (w == nullptr || rect == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    *rect = HostRect {0, 0, w->width, w->height};
    return true;
}

bool HostGetWindowRect(HHostWnd wnd, HostRect* rect)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = FindWindowLocked(wm, wnd);
    if (w == nullptr || rect == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    *rect = HostRect {w->x, w->y, w->x + w->width, w->y + w->height};
    return true;
}

const char* HostGetWindowName(HHostWnd wnd)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = FindWindowLocked(wm, wnd);
    // The name lives as long as the window; only its owner may destroy it.
    return w == nullptr ? "" : w->name.c_str();
}

int32_t HostGetWindowTextW(HHostWnd wnd, char16_t* buffer, int32_t n)
{
    if (HostIsWin9x()) {
        HostSetLastError(HOST_ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    if (buffer == nullptr || n <= 0)
        return 0;
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = FindWindowLocked(wm, wnd);
    if (w == nullptr) {
        buffer[0] = 0;
        HostSetLastError(HOST_ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Cut to leave room for the terminator, which the result does not count: with n of 4, "Hello"
    // gives "Hel" and returns 3.
    const size_t length = std::min(w->text.size(), size_t(n) - 1);
    std::copy_n(w->text.data(), length, buffer);
    buffer[length] = 0;
    return int32_t(length);
}

int32_t HostGetWindowTextA(HHostWnd wnd, char* buffer, int32_t n)
{
    if (buffer == nullptr || n <= 0)
        return 0;
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = FindWindowLocked(wm, wnd);
    if (w == nullptr) {
        buffer[0] = 0;
        HostSetLastError(HOST_ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Converted under the lock, because another thread may replace the text at any time through
    // SetText.
    return HostTextToNarrow(buffer, n, w->text.c_str(), HOST_CP_ACP);
}

bool HostSetWindowTextW(HHostWnd wnd, const char16_t* text)
{
    if (HostIsWin9x()) {
        HostSetLastError(HOST_ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    return SetText(wnd, text != nullptr ? std::u16string(text) : std::u16string());
}

bool HostSetWindowTextA(HHostWnd wnd, const char* text)
{
    return SetText(wnd, WideText(text, HOST_CP_ACP));
}

void HostMsgSetInputPoll(void (*poll)(void* context), void* context, uint32_t intervalMs)
{
    MsgQueue* q = CurrentQueue();
    q->poll = poll;
    q->pollContext = context;
    // At least 1 ms: an interval of 0 would turn the waits into a busy loop.
    q->pollIntervalMs = intervalMs == 0 ? 1 : intervalMs;
}

uint32_t HostMsgQueuedCount()
{
    MsgQueue* q = CurrentQueue();
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    // Sent messages, a pending quit, due paints and timers are not counted, so 0 does not mean
    // that a get would block.
    return static_cast<uint32_t>(q->posted.size() + q->input.size());
}

uint32_t HostListWindows(HHostWnd* out, uint32_t max)
{
    WindowManager& wm = Wm();
    std::vector<uintptr_t> handles;
    {
        std::lock_guard<std::mutex> guard(wm.lock);
        for (const auto& entry : wm.windows) {
            if (!entry.second->destroying)
                handles.push_back(entry.first);
        }
    }
    std::sort(handles.begin(), handles.end());   // handles grow with creation
    for (uint32_t i = 0; i < handles.size() && i < max; i++)
        out[i] = ToHandle(handles[i]);
    // The total, which may exceed max. With five windows and a max of 3, the three oldest are
    // written and 5 is returned, so a caller can size its buffer and ask again.
    return static_cast<uint32_t>(handles.size());
}

bool HostGetWindowClassName(HHostWnd wnd, char* buffer, size_t n)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = LiveWindowLocked(wm, wnd);
    // Emptied before the checks, so a caller that ignores the result still finds a terminated
    // string when the window is unknown.
    if (n > 0 && buffer != nullptr)
        buffer[0] = 0;
    if (w == nullptr || buffer == nullptr || n == 0)
        return false;
    const size_t len = std::min(n - 1, w->cls->name.size());
    std::memcpy(buffer, w->cls->name.data(), len);
    buffer[len] = 0;
    return true;
}

void HostWindowAddObserver(HostWindowObserver observer)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    // A null or already registered observer is ignored, so registering twice does not lead to two
    // calls per change.
    if (observer == nullptr || std::find(wm.observers, wm.observers + wm.observerCount, observer) !=
                                   wm.observers + wm.observerCount)
        return;
    if (wm.observerCount < 8)
        wm.observers[wm.observerCount++] = observer;
}

// ---- Repainting (HostGdi.h): the update rectangle is window state ------------------

bool HostInvalidateRect(HHostWnd wnd, const HostRect* rect, bool erase)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = LiveWindowLocked(wm, wnd);
    if (w == nullptr)
        return false;
    HostRect r = rect != nullptr ? *rect : HostRect {0, 0, w->width, w->height};
    // Clipped to the client area, so a rectangle wholly outside it ends with left not below right,
    // or top not below bottom, and asks for no paint.
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, w->width);
    r.bottom = std::min(r.bottom, w->height);
    if (r.left >= r.right || r.top >= r.bottom)
        return true;   // nothing of the client area
    if (!w->invalid) {
        w->update = r;
    } else {
        // The update area is one rectangle around everything invalidated so far: 0, 0, 10, 10 and
        // then 50, 50, 60, 60 give 0, 0, 60, 60, including the part between them.
        w->update.left = std::min(w->update.left, r.left);
        w->update.top = std::min(w->update.top, r.top);
        w->update.right = std::max(w->update.right, r.right);
        w->update.bottom = std::max(w->update.bottom, r.bottom);
    }
    w->invalid = true;
    // Once asked for, erasing stays due until the window is validated, even if later calls do not
    // ask for it.
    w->erase = w->erase || erase;
    HostEventSet(w->queue->wake);
    return true;
}

bool HostValidateRect(HHostWnd wnd, const HostRect* rect)
{
    (void)rect;
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = LiveWindowLocked(wm, wnd);
    if (w == nullptr)
        return false;
    // The rectangle argument is not used: validating any part validates the whole window and ends
    // its WM_PAINT.
    w->invalid = false;
    w->erase = false;
    w->update = HostRect {};
    return true;
}

bool HostGetUpdateRect(HHostWnd wnd, HostRect* rect)
{
    WindowManager& wm = Wm();
    std::lock_guard<std::mutex> guard(wm.lock);
    Window* w = FindWindowLocked(wm, wnd);
    // A null rectangle is allowed for callers that just want to know whether a paint is due, as
    // HostUpdateWindow does.
    if (rect != nullptr)
        *rect = w != nullptr && w->invalid ? w->update : HostRect {};
    return w != nullptr && w->invalid;
}

bool HostUpdateWindow(HHostWnd wnd)
{
    if (!HostIsWindow(wnd))
        return false;
    if (HostGetUpdateRect(wnd, nullptr))
        HostSendMessage(wnd, HOST_WM_PAINT, 0, 0);
    return true;
}
