// The thread list and the deadlock watchdog.
//
// The list and its lock are built by a static initialiser (and on first use
// by any earlier one) and are never destroyed, so threads that end during
// the process's exit still find them. The watchdog thread is a plain Host
// thread, not a named one: it is not in the list it reports on, and it
// never suspends itself.
#include "Base/platform/OsWatchdog.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeIo.h"
#include "Base/platform/ExeThread.h"
#include "Base/platform/ExeTime.h"
#include "Base/platform/OsLock.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Host/HostExecKeys.h"
#include "Host/HostExecThread.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <new>

namespace {

constexpr uint32_t kCheckIntervalMs = 5000;
constexpr uint32_t kShutdownPollMs = 10;
constexpr uint32_t kShutdownLimitMs = 9999;
// The diagnostic chord: Ctrl, Alt, Shift and the letters D and L.
constexpr uint32_t kChord[] = {HOST_VK_CONTROL, HOST_VK_MENU, HOST_VK_SHIFT, 'D', 'L'};

struct ThreadListState {
    OsLock lock;
    List threads;

    ThreadListState()
    {
        OsLockInit(&lock);
        ListSetLinkOffset(&threads, offsetof(ThreadRec, link));
    }
};

ThreadListState& Threads()
{
    alignas(ThreadListState) static unsigned char storage[sizeof(ThreadListState)];
    static ThreadListState* const state = new (storage) ThreadListState();
    return *state;
}

// The list exists before main runs.
const bool gThreadsReady = (Threads(), true);

struct Watchdog {
    volatile int32_t mode = 0;
    volatile int32_t started = 0;
    volatile int32_t stop = 0;
    HHostObject event = nullptr;
    HHostObject thread = nullptr;
};

Watchdog gWatchdog;

[[noreturn]] void FailWithError(const char* format, const char* file, int line)
{
    static char text[64];
    StrPrintf(text, sizeof text, format, HostGetLastError());
    EdAssert(text, file, line);
}

bool ChordHeld()
{
    for (const uint32_t key : kChord) {
        if ((HostGetAsyncKeyState(key) & 0x8000) == 0)
            return false;
    }
    return true;
}

uint32_t OsWatchdogThread(void*)
{
    for (;;) {
        const uint32_t result = HostWaitForSingle(gWatchdog.event, kCheckIntervalMs);
        if (gWatchdog.stop != 0)
            return 0;
        OsThreadListLock();
        OsWatchdogCheck(result);
        OsThreadListUnlock();
    }
}

} // namespace

List* OsThreadList()
{
    return &Threads().threads;
}

void OsThreadListLock()
{
    OsLockEnter(&Threads().lock);
}

void OsThreadListUnlock()
{
    OsLockLeave(&Threads().lock);
}

void OsWatchdogStart(uint32_t enable, uint32_t disable)
{
    int32_t mode = gWatchdog.mode;
    for (;;) {
        const int32_t wanted = static_cast<int32_t>((static_cast<uint32_t>(mode) | enable) & ~disable);
        const int32_t seen = HostInterlockedCompareExchange(&gWatchdog.mode, wanted, mode);
        if (seen == mode)
            break;
        mode = seen;
    }
    if (enable == 0 || HostInterlockedExchange(&gWatchdog.started, 1) != 0)
        return;
    gWatchdog.event = HostEventCreate(false, false);
    if (gWatchdog.event == nullptr)
        FailWithError("CreateEvent %#x", __FILE_NAME__, __LINE__);
    gWatchdog.thread = HostThreadCreate(OsWatchdogThread, nullptr, 0, 0, nullptr);
    if (gWatchdog.thread == nullptr)
        FailWithError("_beginthreadex %#x", __FILE_NAME__, __LINE__);
    // Best effort: the system may refuse to raise a thread's priority.
    HostThreadSetPriority(gWatchdog.thread, HOST_THREAD_PRIORITY_HIGHEST);
}

uint32_t OsWatchdogGetMode()
{
    return static_cast<uint32_t>(gWatchdog.mode);
}

void OsWatchdogCheck(uint32_t waitResult)
{
    if (waitResult == HOST_WAIT_OBJECT_0 || ((OsWatchdogGetMode() & OS_WATCHDOG_HOTKEY) != 0 && ChordHeld()))
        EdCheckDeadlock(OsThreadList());
}

void OsThreadsShutdown(uint32_t timeoutMs)
{
    bool ended = true;
    if (gWatchdog.thread != nullptr) {
        HostInterlockedExchange(&gWatchdog.stop, 1);
        HostEventSet(gWatchdog.event);
        ended = HostWaitForSingle(gWatchdog.thread, timeoutMs) == HOST_WAIT_OBJECT_0;
        HostHandleClose(gWatchdog.thread);
        gWatchdog.thread = nullptr;
    }
    // A watchdog that did not end in time keeps its event and its stop flag,
    // so it ends when it next wakes.
    if (ended) {
        HostInterlockedExchange(&gWatchdog.stop, 0);
        HostInterlockedExchange(&gWatchdog.started, 0);
        HostHandleClose(gWatchdog.event);
        gWatchdog.event = nullptr;
    }

    const uint32_t start = ExeTimeGetMs();
    while (ExeGetCounter(EXE_COUNTER_THREADS_RUNNING) != 0 && ExeTimeGetMs() - start <= kShutdownLimitMs)
        ExeSleep(kShutdownPollMs);

    OsThreadListLock();
    if (!ListIsEmpty(OsThreadList())) {
        LogMsg(LOG_LEVEL_ERROR, "Deadlock on shutdown");
        EdCheckDeadlock(OsThreadList());
    }
    OsThreadListUnlock();
}
