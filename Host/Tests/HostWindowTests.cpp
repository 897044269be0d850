// Windows as message queues: posted messages come out per queue in order,
// in Windows' priority order with filters; sends cross threads without
// deadlock and end when the receiver goes; creation and destruction send
// Windows' messages; timers follow the Host clock and coalesce; window text
// is wide, with narrow forms in the ANSI code page.
#include "Host/HostClock.h"
#include "Host/HostText.h"
#include "Host/HostWindow.h"
#include "Host/Tests/HostTestSupport.h"
#include "TestSupport/KvWait.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Seen {
    HHostWnd wnd;
    uint32_t message;
    HostWParam wParam;
    HostLParam lParam;
    uint32_t thread;
};

std::mutex g_seenLock;
std::vector<Seen> g_seen;
HostLResult g_createResult = 0;
HostLResult g_ncCreateResult = 1;

std::vector<Seen> TakeSeen()
{
    std::lock_guard<std::mutex> guard(g_seenLock);
    std::vector<Seen> out;
    out.swap(g_seen);
    return out;
}

std::vector<uint32_t> SeenMessages()
{
    std::vector<uint32_t> out;
    for (const Seen& s : TakeSeen())
        out.push_back(s.message);
    return out;
}

// Records every message; WM_USER + 7 answers wParam * 2; WM_CREATE and
// WM_NCCREATE answer what the test set.
HostLResult RecordingProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    {
        std::lock_guard<std::mutex> guard(g_seenLock);
        g_seen.push_back(Seen {wnd, message, wParam, lParam, HostThreadGetCurrentId()});
    }
    if (message == HOST_WM_USER + 7)
        return static_cast<HostLResult>(wParam * 2);
    if (message == HOST_WM_CREATE)
        return g_createResult;
    if (message == HOST_WM_NCCREATE)
        return g_ncCreateResult;
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

// Registers the recording class once per process.
const char* RecordingClass()
{
    static const bool registered = [] {
        HostWndClass cls {"HostTestRecorder", RecordingProc, 0, 16};
        return HostRegisterClass(&cls);
    }();
    EXPECT_TRUE(registered);
    return "HostTestRecorder";
}

HHostWnd MakeWindow(const char* name = "test")
{
    HHostWnd wnd = HostCreateWindow(0, RecordingClass(), name, 0, 0, 0, 0, 0, HOST_HWND_MESSAGE, nullptr);
    EXPECT_NE(wnd, nullptr);
    TakeSeen();
    return wnd;
}

// Takes everything queued now (without waiting) and returns the messages.
std::vector<HostMsg> Drain(HHostWnd filter = nullptr)
{
    std::vector<HostMsg> out;
    HostMsg msg {};
    while (HostPeekMessage(&msg, filter, 0, 0, HOST_PM_REMOVE))
        out.push_back(msg);
    return out;
}

struct ManualClock {
    ManualClock() { HostClockUseManual(1000000); }
    ~ManualClock() { HostClockUseSystem(); }
};

} // namespace

TEST(HostWindow, PostsFromManyThreadsKeepEachThreadsOrder)
{
    HHostWnd wnd = MakeWindow();
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kEach = 500;
    std::vector<HHostObject> threads;
    std::vector<std::function<uint32_t()>> bodies;
    bodies.reserve(kThreads);
    for (uint32_t t = 0; t < kThreads; ++t) {
        bodies.push_back([wnd, t] {
            for (uint32_t i = 0; i < kEach; ++i)
                if (!HostPostMessage(wnd, HOST_WM_APP + t, i, static_cast<HostLParam>(t)))
                    return 1u;
            return 0u;
        });
        threads.push_back(StartThread(&bodies.back()));
    }
    uint32_t next[kThreads] = {};
    uint32_t got = 0;
    while (got < kThreads * kEach) {
        HostMsg msg {};
        ASSERT_EQ(HostGetMessage(&msg, nullptr, 0, 0), 1);
        ASSERT_EQ(msg.wnd, wnd);
        const uint32_t t = msg.message - HOST_WM_APP;
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(msg.wParam, next[t]) << "thread " << t;
        next[t] = static_cast<uint32_t>(msg.wParam) + 1;
        ++got;
    }
    for (HHostObject th : threads)
        EXPECT_EQ(JoinThread(th), 0u);
    EXPECT_TRUE(HostDestroyWindow(wnd));
}

TEST(HostWindow, MessagesComeInWindowsPriorityOrderAndFiltersApply)
{
    ManualClock clock;
    HHostWnd a = MakeWindow("a");
    HHostWnd b = MakeWindow("b");
    ASSERT_EQ(HostSetTimer(a, 5, 10, nullptr), 5u);
    HostClockAdvance(10);
    HostPostQuitMessage(3);
    ASSERT_TRUE(HostPostInputMessage(a, HOST_WM_KEYDOWN, 0x41, 1));
    ASSERT_TRUE(HostPostMessage(b, HOST_WM_USER + 1, 1, 0));
    ASSERT_TRUE(HostPostMessage(nullptr, HOST_WM_USER + 2, 2, 0));   // a thread message
    ASSERT_TRUE(HostPostMessage(a, HOST_WM_USER + 3, 3, 0));

    HostMsg msg {};
    // Window filter: only a's posted message, then its input, then its timer.
    ASSERT_TRUE(HostPeekMessage(&msg, a, 0, 0, HOST_PM_REMOVE));
    EXPECT_EQ(msg.message, HOST_WM_USER + 3);
    ASSERT_TRUE(HostPeekMessage(&msg, a, 0, 0, HOST_PM_REMOVE));
    EXPECT_EQ(msg.message, HOST_WM_KEYDOWN);
    ASSERT_TRUE(HostPeekMessage(&msg, a, 0, 0, HOST_PM_NOREMOVE));
    EXPECT_EQ(msg.message, HOST_WM_TIMER);   // the quit has no window: not for this filter
    EXPECT_EQ(msg.wParam, 5u);
    // Thread-only filter; a range that excludes WM_QUIT still takes it.
    ASSERT_TRUE(HostPeekMessage(&msg, HOST_HWND_THREAD_ONLY, 0, 0, HOST_PM_REMOVE));
    EXPECT_EQ(msg.message, HOST_WM_USER + 2);
    EXPECT_EQ(msg.wnd, nullptr);
    ASSERT_TRUE(HostPeekMessage(&msg, nullptr, HOST_WM_USER + 1, HOST_WM_USER + 1, HOST_PM_REMOVE));
    EXPECT_EQ(msg.wnd, b);
    ASSERT_TRUE(HostPeekMessage(&msg, nullptr, HOST_WM_USER + 50, HOST_WM_USER + 60, HOST_PM_NOREMOVE));
    EXPECT_EQ(msg.message, HOST_WM_QUIT);
    EXPECT_EQ(HostGetMessage(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, HOST_WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // Quit came before the timer, which is still due and comes last.
    ASSERT_TRUE(HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE));
    EXPECT_EQ(msg.message, HOST_WM_TIMER);
    EXPECT_FALSE(HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE));
    // A window of another thread is no valid filter.
    EXPECT_EQ(HostGetMessage(&msg, reinterpret_cast<HHostWnd>(uintptr_t(0x12345)), 0, 0), -1);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_WINDOW_HANDLE);
    HostDestroyWindow(a);
    HostDestroyWindow(b);
}

TEST(HostWindow, CreationAndDestructionSendWindowsMessages)
{
    TakeSeen();
    HHostWnd wnd = HostCreateWindow(0, RecordingClass(), "shown", HOST_WS_VISIBLE, 10, 20, 300, 200, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    std::vector<Seen> seen = TakeSeen();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].message, HOST_WM_NCCREATE);
    EXPECT_EQ(seen[1].message, HOST_WM_CREATE);
    EXPECT_EQ(seen[2].message, HOST_WM_SIZE);
    EXPECT_EQ(HostLoWord(static_cast<uintptr_t>(seen[2].lParam)), 300);
    EXPECT_EQ(HostHiWord(static_cast<uintptr_t>(seen[2].lParam)), 200);
    EXPECT_EQ(seen[3].message, HOST_WM_MOVE);
    EXPECT_EQ(HostGetXLParam(seen[3].lParam), 10);
    EXPECT_EQ(HostGetYLParam(seen[3].lParam), 20);
    EXPECT_EQ(seen[4].message, HOST_WM_SHOWWINDOW);
    EXPECT_TRUE(HostIsWindowVisible(wnd));
    EXPECT_STREQ(HostGetWindowName(wnd), "shown");
    EXPECT_EQ(HostGetWindowThreadId(wnd), HostThreadGetCurrentId());

    // Moving sends WM_MOVE with signed halves and WM_SIZE; an equal size sends nothing.
    ASSERT_TRUE(HostMoveWindow(wnd, -5, 7, 300, 200));
    seen = TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(HostGetXLParam(seen[0].lParam), -5);
    HostRect rect {};
    ASSERT_TRUE(HostGetClientRect(wnd, &rect));
    EXPECT_EQ(rect.right, 300);
    EXPECT_EQ(rect.bottom, 200);

    // Destroying drops the queued messages and sends WM_DESTROY, WM_NCDESTROY.
    ASSERT_TRUE(HostPostMessage(wnd, HOST_WM_USER, 0, 0));
    ASSERT_TRUE(HostDestroyWindow(wnd));
    EXPECT_EQ(SeenMessages(), (std::vector<uint32_t> {HOST_WM_DESTROY, HOST_WM_NCDESTROY}));
    EXPECT_TRUE(Drain().empty());
    EXPECT_FALSE(HostIsWindow(wnd));
    EXPECT_FALSE(HostPostMessage(wnd, HOST_WM_USER, 0, 0));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(HostDestroyWindow(wnd));
}

TEST(HostWindow, RefusedCreationReturnsNullAndDestroys)
{
    g_createResult = -1;
    EXPECT_EQ(HostCreateWindow(0, RecordingClass(), "no", 0, 0, 0, 1, 1, nullptr, nullptr), nullptr);
    g_createResult = 0;
    EXPECT_EQ(SeenMessages(),
              (std::vector<uint32_t> {HOST_WM_NCCREATE, HOST_WM_CREATE, HOST_WM_DESTROY, HOST_WM_NCDESTROY}));
    g_ncCreateResult = 0;
    EXPECT_EQ(HostCreateWindow(0, RecordingClass(), "no", 0, 0, 0, 1, 1, nullptr, nullptr), nullptr);
    g_ncCreateResult = 1;
    TakeSeen();
    EXPECT_EQ(HostCreateWindow(0, "NoSuchClass", "no", 0, 0, 0, 1, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_CLASS_DOES_NOT_EXIST);
}

TEST(HostWindow, ClassesAreUniqueWithoutCaseAndKeptWhileUsed)
{
    HostWndClass cls {"HostTestClassX", HostDefWindowProc, 0, 0};
    ASSERT_TRUE(HostRegisterClass(&cls));
    HostWndClass again {"hosttestclassx", HostDefWindowProc, 0, 0};
    EXPECT_FALSE(HostRegisterClass(&again));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_CLASS_ALREADY_EXISTS);
    HHostWnd wnd = HostCreateWindow(0, "HOSTTESTCLASSX", "", 0, 0, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    EXPECT_FALSE(HostUnregisterClass("HostTestClassX"));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_CLASS_HAS_WINDOWS);
    // WM_CLOSE through the default procedure destroys the window.
    EXPECT_EQ(HostSendMessage(wnd, HOST_WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(HostIsWindow(wnd));
    EXPECT_TRUE(HostUnregisterClass("HostTestClassX"));
    EXPECT_FALSE(HostUnregisterClass("HostTestClassX"));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_CLASS_DOES_NOT_EXIST);
}

TEST(HostWindow, SendsCrossThreadsRunOnTheOwnerAndDoNotDeadlock)
{
    HHostWnd mine = MakeWindow("main");
    std::atomic<HHostWnd> theirs {nullptr};
    std::atomic<bool> stop {false};
    std::atomic<HostLResult> replyFromMain {0};
    std::function<uint32_t()> body = [&] {
        HHostWnd w = MakeWindow("worker");
        theirs = w;
        // While the main thread's send to us waits, we send to the main
        // thread: each side runs the other's message inside its wait.
        HostMsg msg {};
        while (!stop.load()) {
            if (HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE) && msg.message == HOST_WM_APP)
                replyFromMain = HostSendMessage(mine, HOST_WM_USER + 7, 21, 0);
            HostSleep(1);
        }
        return 0u;
    };
    HHostObject th = StartThread(&body);
    ASSERT_TRUE(WaitUntil([&] { return theirs.load() != nullptr; }));
    EXPECT_EQ(HostSendMessage(theirs.load(), HOST_WM_USER + 7, 5, 0), 10);
    std::vector<Seen> seen = TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].thread, HostThreadGetCurrentId());

    ASSERT_TRUE(HostPostMessage(theirs.load(), HOST_WM_APP, 0, 0));
    // Our own wait runs the worker's send to us.
    ASSERT_TRUE(WaitUntil([&] {
        HostMsg msg {};
        HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_NOREMOVE);
        return replyFromMain.load() == 42;
    }));
    stop = true;
    EXPECT_EQ(JoinThread(th), 0u);
    // The worker's window goes with its thread (just after its handle is signalled).
    EXPECT_TRUE(WaitUntil([&] { return !HostIsWindow(theirs.load()); }));
    EXPECT_EQ(HostSendMessage(theirs.load(), HOST_WM_USER + 7, 1, 0), 0);
    HostDestroyWindow(mine);
    TakeSeen();
}

TEST(HostWindow, SendToAThreadThatEndsReturnsZero)
{
    std::atomic<HHostWnd> theirs {nullptr};
    HHostObject release = HostEventCreate(true, false);
    std::function<uint32_t()> body = [&] {
        theirs = MakeWindow("leaving");
        // Never looks at its queue; ends when told.
        HostWaitForSingle(release, HOST_INFINITE);
        return 0u;
    };
    HHostObject th = StartThread(&body);
    ASSERT_TRUE(WaitUntil([&] { return theirs.load() != nullptr; }));
    std::atomic<HostLResult> result {-5};
    std::function<uint32_t()> sender = [&] {
        result = HostSendMessage(theirs.load(), HOST_WM_USER + 7, 50, 0);
        return 0u;
    };
    HHostObject st = StartThread(&sender);
    // The sender waits for a reply that the receiver never gives.
    ASSERT_TRUE(HostThreadAwaitWaiting(HostThreadGetId(st), kvtest::kWaitMs));
    EXPECT_EQ(result.load(), -5);
    HostEventSet(release);
    EXPECT_EQ(JoinThread(th), 0u);
    EXPECT_EQ(JoinThread(st), 0u);
    EXPECT_EQ(result.load(), 0);
    HostHandleClose(release);
    TakeSeen();
}

TEST(HostWindow, TimersFollowTheHostClockAndCoalesce)
{
    ManualClock clock;
    HHostWnd wnd = MakeWindow();
    EXPECT_EQ(HostSetTimer(wnd, 9, 100, nullptr), 9u);
    HostMsg msg {};
    EXPECT_FALSE(HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE));
    HostClockAdvance(99);
    EXPECT_FALSE(HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE));
    // Ten periods pass: one WM_TIMER, after the posted message.
    HostClockAdvance(1000);
    ASSERT_TRUE(HostPostMessage(wnd, HOST_WM_USER, 0, 0));
    std::vector<HostMsg> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, HOST_WM_USER);
    EXPECT_EQ(got[1].message, HOST_WM_TIMER);
    EXPECT_EQ(got[1].wParam, 9u);

    // A blocked GetMessage waits on the clock until the next period, and
    // wakes when the clock gets there.
    const uint32_t self = HostThreadGetCurrentId();
    const uint64_t start = HostGetTickCount64();
    std::atomic<uint64_t> waitEnd {0};
    std::function<uint32_t()> advancer = [&] {
        if (!HostClockAwaitPendingWaits(self, 1, 10000))
            return 1u;
        waitEnd = HostClockNextDeadline(self);
        HostClockAdvance(waitEnd - HostGetTickCount64());
        return 0u;
    };
    HHostObject th = StartThread(&advancer);
    ASSERT_EQ(HostGetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, HOST_WM_TIMER);
    EXPECT_EQ(JoinThread(th), 0u);
    EXPECT_EQ(waitEnd.load() - start, 100u);

    EXPECT_TRUE(HostKillTimer(wnd, 9));
    HostClockAdvance(1000);
    EXPECT_FALSE(HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE));
    EXPECT_FALSE(HostKillTimer(wnd, 9));
    // Periods below the minimum are raised to 10 ms.
    HostSetTimer(wnd, 1, 0, nullptr);
    HostClockAdvance(9);
    EXPECT_FALSE(HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_NOREMOVE));
    HostClockAdvance(1);
    EXPECT_TRUE(HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_NOREMOVE));
    HostDestroyWindow(wnd);
    EXPECT_FALSE(HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_NOREMOVE));
}

namespace {
std::atomic<uint32_t> g_timerCalls {0};
void CountingTimer(HHostWnd, uint32_t message, uintptr_t id, uint32_t)
{
    if (message == HOST_WM_TIMER && id == 4)
        ++g_timerCalls;
}
} // namespace

TEST(HostWindow, DispatchCallsOnlyTheCallbackOfALiveTimer)
{
    ManualClock clock;
    g_timerCalls = 0;
    HHostWnd wnd = MakeWindow();
    HostSetTimer(wnd, 4, 50, CountingTimer);
    HostClockAdvance(50);
    HostMsg msg {};
    ASSERT_TRUE(HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE));
    ASSERT_EQ(msg.message, HOST_WM_TIMER);
    EXPECT_EQ(msg.lParam, reinterpret_cast<HostLParam>(CountingTimer));
    HostDispatchMessage(&msg);
    EXPECT_EQ(g_timerCalls.load(), 1u);
    EXPECT_TRUE(SeenMessages().empty());   // the callback ran instead of the procedure
    // A posted WM_TIMER naming a callback that is no live timer calls nothing.
    HostKillTimer(wnd, 4);
    HostDispatchMessage(&msg);
    EXPECT_EQ(g_timerCalls.load(), 1u);
    EXPECT_TRUE(SeenMessages().empty());
    HostDestroyWindow(wnd);
    TakeSeen();
}

TEST(HostWindow, MsgWaitEndsForObjectsNewMessagesAndTimeOuts)
{
    HHostWnd wnd = MakeWindow();
    HHostObject ev = HostEventCreate(true, false);
    HostEventSet(ev);
    EXPECT_EQ(HostMsgWaitForMultiple(1, &ev, false, 0, HOST_QS_ALLINPUT, 0), HOST_WAIT_OBJECT_0);
    HostEventReset(ev);
    ASSERT_TRUE(HostPostMessage(wnd, HOST_WM_USER, 0, 0));
    EXPECT_EQ(HostMsgWaitForMultiple(1, &ev, false, 0, HOST_QS_ALLINPUT, 0), HOST_WAIT_OBJECT_0 + 1);
    // Once looked at (a peek that takes nothing), the message is no longer
    // new: only input-available still ends the wait.
    HostMsg msg {};
    EXPECT_FALSE(HostPeekMessage(&msg, nullptr, HOST_WM_APP, HOST_WM_APP, HOST_PM_NOREMOVE));
    EXPECT_EQ(HostMsgWaitForMultiple(1, &ev, false, 0, HOST_QS_ALLINPUT, 0), HOST_WAIT_TIMEOUT);
    EXPECT_EQ(HostMsgWaitForMultiple(1, &ev, false, 0, HOST_QS_ALLINPUT, HOST_MWMO_INPUTAVAILABLE),
              HOST_WAIT_OBJECT_0 + 1);
    // A post from another thread ends an infinite wait (it posts once this
    // thread waits).
    const uint32_t self = HostThreadGetCurrentId();
    std::function<uint32_t()> poster = [&] {
        if (!HostThreadAwaitWaiting(self, 10000))
            return 2u;
        return HostPostMessage(wnd, HOST_WM_USER + 1, 0, 0) ? 0u : 1u;
    };
    HHostObject th = StartThread(&poster);
    EXPECT_EQ(HostMsgWaitForMultiple(1, &ev, false, HOST_INFINITE, HOST_QS_ALLINPUT, 0), HOST_WAIT_OBJECT_0 + 1);
    EXPECT_EQ(JoinThread(th), 0u);
    EXPECT_EQ(Drain().size(), 2u);
    HostHandleClose(ev);
    HostDestroyWindow(wnd);
    TakeSeen();
}

TEST(HostWindow, QueueRefusesPostsBeyondTheLimit)
{
    HHostWnd wnd = MakeWindow();
    for (uint32_t i = 0; i < HOST_POSTED_MESSAGE_LIMIT; ++i)
        ASSERT_TRUE(HostPostMessage(wnd, HOST_WM_USER, i, 0));
    EXPECT_FALSE(HostPostMessage(wnd, HOST_WM_USER, 0, 0));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_EQ(HostMsgQueuedCount(), HOST_POSTED_MESSAGE_LIMIT);
    HostDestroyWindow(wnd);
    EXPECT_EQ(HostMsgQueuedCount(), 0u);
    TakeSeen();
}

TEST(HostWindow, WindowLongsHoldUserDataExtraBytesAndProcedure)
{
    HHostWnd wnd = MakeWindow();
    EXPECT_EQ(HostSetWindowLongPtr(wnd, HOST_GWLP_USERDATA, 0x1234), 0);
    EXPECT_EQ(HostGetWindowLongPtr(wnd, HOST_GWLP_USERDATA), 0x1234);
    EXPECT_EQ(HostSetWindowLongPtr(wnd, 8, -7), 0);
    EXPECT_EQ(HostGetWindowLongPtr(wnd, 8), -7);
    EXPECT_EQ(HostGetWindowLongPtr(wnd, 9), 0);   // past the 16 extra bytes
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER);
    // Subclassing: the new procedure gets the messages and can call the old one.
    const intptr_t old = HostSetWindowLongPtr(wnd, HOST_GWLP_WNDPROC, reinterpret_cast<intptr_t>(HostDefWindowProc));
    EXPECT_EQ(old, reinterpret_cast<intptr_t>(RecordingProc));
    EXPECT_EQ(HostSendMessage(wnd, HOST_WM_USER + 7, 4, 0), 0);
    EXPECT_EQ(HostCallWindowProc(reinterpret_cast<HostWndProc>(old), wnd, HOST_WM_USER + 7, 4, 0), 8);
    HostDestroyWindow(wnd);
    TakeSeen();
}

TEST(HostWindow, InputPollFeedsInputMessagesOnTheOwningThread)
{
    HHostWnd wnd = MakeWindow();
    struct Feed {
        HHostWnd wnd;
        uint32_t calls;
    } feed {wnd, 0};
    HostMsgSetInputPoll(
        [](void* c) {
            auto* f = static_cast<Feed*>(c);
            if (++f->calls == 3)
                HostPostInputMessage(f->wnd, HOST_WM_MOUSEMOVE, 0, HostMakeLParam(3, 4));
        },
        &feed, 1);
    // GetMessage keeps polling while it waits, until the poll feeds a message.
    HostMsg msg {};
    ASSERT_EQ(HostGetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, HOST_WM_MOUSEMOVE);
    EXPECT_EQ(HostGetYLParam(msg.lParam), 4);
    EXPECT_GE(feed.calls, 3u);
    HostMsgSetInputPoll(nullptr, nullptr, 0);
    HostDestroyWindow(wnd);
    TakeSeen();
}

TEST(HostWindow, OnlyTheOwnerDestroysOrDispatches)
{
    HHostWnd wnd = MakeWindow();
    std::function<uint32_t()> body = [&] {
        const bool destroyed = HostDestroyWindow(wnd);
        const uint32_t error = HostGetLastError();
        HostMsg msg {wnd, HOST_WM_USER + 7, 1, 0, 0, 0, 0};
        const HostLResult dispatched = HostDispatchMessage(&msg);
        return (!destroyed && error == HOST_ERROR_ACCESS_DENIED && dispatched == 0) ? 0u : 1u;
    };
    HHostObject th = StartThread(&body);
    EXPECT_EQ(JoinThread(th), 0u);
    EXPECT_TRUE(HostIsWindow(wnd));
    EXPECT_TRUE(SeenMessages().empty());
    HostDestroyWindow(wnd);
    TakeSeen();
}

TEST(HostWindow, WindowTextIsWideAndItsNarrowFormsUseTheAnsiCodePage)
{
    struct Settings {
        ~Settings()
        {
            HostSetVersion(HOST_VERSION_DEFAULT);
            HostSetAcp(HOST_CP_1252);
        }
    } restore;
    HHostWnd wnd = MakeWindow("caf\xc3\xa9");
    char16_t wide[16];
    char narrow[16];
    // The text starts as the name given at creation.
    EXPECT_EQ(HostGetWindowTextW(wnd, wide, 16), 4);
    EXPECT_EQ(std::u16string(wide), u"caf\u00e9");

    // U+0416 is missing from 1252: the narrow form shows it as '?'.
    ASSERT_TRUE(HostSetWindowTextW(wnd, u"\u0416ab\u00e9"));
    EXPECT_EQ(HostGetWindowTextA(wnd, narrow, 16), 4);
    EXPECT_EQ(std::string(narrow), "?ab\xe9");
    // Short buffers are cut at n - 1 and terminated; n = 0 writes nothing.
    EXPECT_EQ(HostGetWindowTextW(wnd, wide, 3), 2);
    EXPECT_EQ(std::u16string(wide), u"\u0416a");
    EXPECT_EQ(HostGetWindowTextA(wnd, narrow, 2), 1);
    EXPECT_EQ(std::string(narrow), "?");
    wide[0] = u'x';
    EXPECT_EQ(HostGetWindowTextW(wnd, wide, 0), 0);
    EXPECT_EQ(wide[0], u'x');

    // Under 1251 the same byte names another character.
    ASSERT_TRUE(HostSetAcp(HOST_CP_1251));
    ASSERT_TRUE(HostSetWindowTextA(wnd, "\xc6-\xe9"));
    EXPECT_EQ(HostGetWindowTextW(wnd, wide, 16), 3);
    EXPECT_EQ(std::u16string(wide), u"\u0416-\u0439");
    ASSERT_TRUE(HostSetAcp(HOST_CP_1252));

    // The text is stored state: another thread reads it without the owner pumping.
    std::function<uint32_t()> reader = [&] {
        char16_t seen[16];
        return HostGetWindowTextW(wnd, seen, 16) == 3 && std::u16string(seen) == u"\u0416-\u0439" ? 0u : 1u;
    };
    EXPECT_EQ(JoinThread(StartThread(&reader)), 0u);

    // Under the 9x version word only the narrow forms work.
    HostSetVersion(HOST_VERSION_WIN98);
    EXPECT_FALSE(HostSetWindowTextW(wnd, u"w"));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(HostGetWindowTextW(wnd, wide, 16), 0);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_TRUE(HostSetWindowTextA(wnd, "n\xe9"));
    EXPECT_EQ(HostGetWindowTextA(wnd, narrow, 16), 2);
    EXPECT_EQ(std::string(narrow), "n\xe9");
    HostSetVersion(HOST_VERSION_DEFAULT);

    // A destroyed window fails with 1400 and its reader gets empty text.
    HostDestroyWindow(wnd);
    TakeSeen();
    EXPECT_FALSE(HostSetWindowTextA(wnd, "x"));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(HostGetWindowTextW(wnd, wide, 16), 0);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(wide[0], 0);
}
