// The executive's start-up and shutdown, counters, error mapping, the
// application flag and the worker pool's per-thread flag.
//
// The executive lock serialises the start-up, the pool starts of
// ExeEnsureStarted and the beginning of the shutdown. Once the shutdown has
// begun, ExeEnsureStarted starts nothing, so a file or socket call racing
// with the end of the process cannot bring the workers back.
#include "Base/platform/ExeApi.h"

#include "Base/platform/ExeAddr.h"
#include "Base/platform/ExeIo.h"
#include "Base/platform/ExeIoFile.h"
#include "Base/platform/ExePool.h"
#include "Base/platform/ExeSocket.h"
#include "Base/platform/ExeTimer.h"
#include "Base/platform/OsLock.h"
#include "Base/platform/OsWatchdog.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Host/HostNet.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Windows Sockets 1.1, as MAKEWORD(1, 1).
constexpr uint16_t kWinsockVersion = 0x101;
// How long the shutdown waits for the host-lookup and watchdog threads.
constexpr uint32_t kThreadStopMs = 10000;

// Windows error codes that the mapping knows.
enum : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorSharingViolation = 32,
    kErrorBadNetPath = 53,
    kErrorBadNetName = 67,
    kErrorFileExists = 80,
    kErrorInvalidName = 123,
    kErrorAlreadyExists = 183,
    kErrorNetworkUnreachable = 1231,
    kErrorHostUnreachable = 1232,
    kErrorCantAccessDomainInfo = 1351,
};

struct ExeState {
    OsLock lock;
    bool initialised = false;
    bool shutDown = false;

    ExeState() { OsLockInit(&lock); }
};

// The state is built in static storage by the first call and its destructor is not run, so the
// lock still works when an exit handler such as AtExit uses it. The language makes the
// construction happen once even when several threads arrive together.
ExeState& State()
{
    alignas(ExeState) static unsigned char storage[sizeof(ExeState)];
    static ExeState* const state = new (storage) ExeState();
    return *state;
}

volatile int32_t gCounters[EXE_COUNTERS] = {};
std::atomic<uint32_t> gAppFlag {0};
// HOST_TLS_OUT_OF_INDEXES stands for "no slot", both before start-up and after the shutdown has
// given the slot back.
std::atomic<uint32_t> gTurnSlot {HOST_TLS_OUT_OF_INDEXES};

[[noreturn]] void FailWithCode(const char* format, uint32_t code, const char* file, int line)
{
    static char text[64];
    StrPrintf(text, sizeof text, format, code);
    EdAssert(text, file, line);
}

void AllocTurnSlot()
{
    ED_ASSERT(gTurnSlot.load() == HOST_TLS_OUT_OF_INDEXES);
    const uint32_t slot = HostTlsAlloc();
    ED_ASSERT(slot != HOST_TLS_OUT_OF_INDEXES);
    gTurnSlot.store(slot);
}

void StartSockets()
{
    uint16_t version = 0;
    const int32_t error = HostWsaStartup(kWinsockVersion, &version);
    if (error != 0)
        FailWithCode("WSAStartup %#x", static_cast<uint32_t>(error), __FILE_NAME__, __LINE__);
    // A start-up without an error can still settle on another version, which comes back here, so
    // the result is compared as well.
    if (version != kWinsockVersion)
        FailWithCode("WSA version %#x", version, __FILE_NAME__, __LINE__);
}

void AtExit()
{
    ExeNotifyProc();
}

// Under the executive lock.
void InitLocked(ExeState& s)
{
    if (s.initialised)
        return;
    AllocTurnSlot();
    StartSockets();
    // Three modules fill their parts of one local table, and it is installed only when complete,
    // because ExeEnsureStarted and ExeNotifyProc reach the pool through it.
    ExeInterface table {};
    ExePoolFillInterface(&table);
    ExeIoFileFillInterface(&table);
    ExeSocketFillInterface(&table);
    ExeIoSetInterface(&table);
    std::atexit(AtExit);
    s.initialised = true;
}

} // namespace

void ExeApiInit()
{
    ExeState& s = State();
    OsLockEnter(&s.lock);
    InitLocked(s);
    OsLockLeave(&s.lock);
}

void ExeEnsureStarted()
{
    ExeState& s = State();
    OsLockEnter(&s.lock);
    InitLocked(s);
    // ExeNotifyProc sets shutDown under this same lock. The pool is therefore started either
    // before the shutdown begins, in which case stopPool follows, or not at all.
    if (!s.shutDown)
        ExeIoGetInterface()->startPool();
    OsLockLeave(&s.lock);
}

void ExeNotifyProc()
{
    ExeState& s = State();
    OsLockEnter(&s.lock);
    // The decision and the mark are one locked step, so among several callers only one goes on to
    // stop things. The others return at once and do not wait for it.
    const bool run = s.initialised && !s.shutDown;
    s.shutDown = true;
    // The lock is given up before the waits below, because a thread being waited for may itself be
    // inside ExeEnsureStarted or ExeIsShutDown and need the lock to get on.
    OsLockLeave(&s.lock);
    if (!run)
        return;
    ExeIoGetInterface()->stopPool(HOST_INFINITE);
    ExeTimerStop(HOST_INFINITE);
    AddrLookupShutdown(kThreadStopMs);
    OsThreadsShutdown(kThreadStopMs);
    HostWsaCleanup();
    // The slot number is withdrawn before the slot is freed, so that ExeSetTurnFlag and
    // ExeAssertCanWait find no slot from here on.
    const uint32_t slot = gTurnSlot.exchange(HOST_TLS_OUT_OF_INDEXES);
    if (slot != HOST_TLS_OUT_OF_INDEXES)
        HostTlsFree(slot);
}

bool ExeIsShutDown()
{
    ExeState& s = State();
    OsLockEnter(&s.lock);
    const bool shutDown = s.shutDown;
    OsLockLeave(&s.lock);
    return shutDown;
}

uint32_t ExeGetCounter(uint32_t index)
{
    ED_ASSERT(index < EXE_COUNTERS);
    // Adding 0 returns the current value as one atomic read.
    return static_cast<uint32_t>(HostInterlockedExchangeAdd(&gCounters[index], 0));
}

void ExeCounterAdd(uint32_t index, int32_t delta)
{
    ED_ASSERT(index < EXE_COUNTERS);
    HostInterlockedExchangeAdd(&gCounters[index], delta);
}

uint32_t ExeMapOsError()
{
    // This is read before anything else, since a later system call, even one made while logging,
    // may replace the thread's last error.
    const uint32_t error = HostGetLastError();
    switch (error) {
    case kErrorSuccess:
        return EXE_ERROR_OK;
    case kErrorFileNotFound:
        return EXE_ERROR_NOT_FOUND;
    case kErrorPathNotFound:
    case kErrorBadNetPath:
    case kErrorBadNetName:
    case kErrorInvalidName:
    case kErrorNetworkUnreachable:
    case kErrorHostUnreachable:
    case kErrorCantAccessDomainInfo:
        return EXE_ERROR_BAD_PATH;
    case kErrorAccessDenied:
    case kErrorFileExists:
    case kErrorAlreadyExists:
        return EXE_ERROR_DENIED;
    case kErrorSharingViolation:
        return EXE_ERROR_SHARING;
    default:
        LogMsg(LOG_LEVEL_WARNING, "Unexpected Win32 error [%#x]", error);
        return EXE_ERROR_BAD_PATH;
    }
}

void ExeSetAppFlag(uint32_t flag)
{
    // Relaxed order is enough because the flag stands alone and publishes no other data.
    gAppFlag.store(flag, std::memory_order_relaxed);
}

uint32_t ExeGetAppFlag()
{
    return gAppFlag.load(std::memory_order_relaxed);
}

void ExeSetTurnFlag(uint32_t value)
{
    const uint32_t slot = gTurnSlot.load(std::memory_order_relaxed);
    if (slot != HOST_TLS_OUT_OF_INDEXES)
        HostTlsSetValue(slot, reinterpret_cast<void*>(uintptr_t(value)));
}

void ExeAssertCanWait()
{
    const uint32_t slot = gTurnSlot.load(std::memory_order_relaxed);
    // A fresh slot reads as null on every thread, so a thread that has not set the flag passes, as
    // does a worker whose flag is 0. Only the value 1 asserts.
    const bool outsideTurn =
        slot != HOST_TLS_OUT_OF_INDEXES && reinterpret_cast<uintptr_t>(HostTlsGetValue(slot)) == 1;
    ED_ASSERT_MSG(!outsideTurn, "AssertCanWait");
}
