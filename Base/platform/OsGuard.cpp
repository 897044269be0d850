// Process guards: the single-instance test, the breakpoint filter and the
// stack-overflow check of the event step, and the x87 precision guard.
//
// The instance mutex is a named mutex of the Host (a lock file private to
// the user): the first process creates it owned and keeps it to its end;
// the kernel drops the lock when that process ends, and a later process
// that was waiting on it is told that it was abandoned and takes over. The
// other instance's window is found among the desktop's top-level windows,
// which the Host lists across processes.
#include "Base/platform/OsGuard.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Host/HostClock.h"
#include "Host/HostDesktop.h"
#include "Host/HostMemory.h"
#include "Host/HostMutex.h"
#include "Host/HostProcess.h"
#include "Host/HostStack.h"
#include "Host/HostText.h"
#include "Host/HostThread.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The instance mutex, kept open and owned for the life of the process. A
// test program may become the instance many times: every handle is kept,
// in a list that is never freed, so each stays reachable to the end.
void KeepInstanceMutex(HHostMutex mutex)
{
    static std::mutex lock;
    static auto* const kept = new std::vector<HHostMutex>;
    std::lock_guard<std::mutex> guard(lock);
    kept->push_back(mutex);
}

constexpr size_t kPrefixLength = sizeof(OS_WINDOW_CLASS_PREFIX) - 1;

} // namespace

bool OsFindInstanceWindow(HHostWnd wnd, intptr_t title)
{
    char cls[16];
    if (HostGetClassNameA(wnd, cls, sizeof cls) == 0 || std::strncmp(cls, OS_WINDOW_CLASS_PREFIX, kPrefixLength) != 0)
        return true;
    char text[256];
    HostDesktopGetWindowTextA(wnd, text, sizeof text);
    if (std::strncmp(text, reinterpret_cast<const char*>(title), 255) != 0)
        return true;
    const HHostWnd popup = HostGetLastActivePopup(wnd);
    if (popup != nullptr)
        wnd = popup;
    if (HostDesktopIsWindowVisible(wnd)) {
        HostSetForegroundWindow(wnd);
        if (HostIsWindow(wnd) && HostGetWindowThreadId(wnd) == HostThreadGetCurrentId())
            HostShowWindow(wnd, HOST_SW_SHOW);
    }
    return false;   // found: stop, whether or not it could be shown
}

int OsSingleInstance(const char* title, int* notConfirmed)
{
    ED_ASSERT(title != nullptr);
    ED_ASSERT(notConfirmed != nullptr);
    *notConfirmed = 0;
    char name[256];
    std::snprintf(name, sizeof name, "%s%s", OS_INSTANCE_MUTEX_PREFIX, title);
    HHostMutex mutex = HostMutexCreate(name, true);
    if (mutex != nullptr && HostGetLastError() != HOST_ERROR_ALREADY_EXISTS) {
        KeepInstanceMutex(mutex);
        return 0;
    }
    if (mutex == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "CreateMutexA() failed with GetLastError() %x", HostGetLastError());
        mutex = HostMutexOpen(name);
        if (mutex == nullptr)
            LogMsg(LOG_LEVEL_ERROR, "OpenMutexA() failed with GetLastError() %x", HostGetLastError());
    }
    if (mutex != nullptr) {
        const uint64_t start = HostGetTickCount64();
        while (HostGetTickCount64() - start < OS_INSTANCE_WAIT_MS) {
            if (!HostEnumWindows(OsFindInstanceWindow, reinterpret_cast<intptr_t>(title))) {
                HostMutexClose(mutex);
                return 1;
            }
            const uint32_t result = HostMutexWait(mutex, OS_INSTANCE_STEP_MS);
            // Abandoned: the other instance ended without releasing. Taken
            // outright: it released the mutex. Either way this process now
            // owns it and is the instance.
            if (result == HOST_WAIT_ABANDONED || result == HOST_WAIT_OBJECT_0) {
                KeepInstanceMutex(mutex);
                return 0;
            }
        }
        HostMutexClose(mutex);
    }
    *notConfirmed = 1;
    return 1;
}

int32_t OsBreakpointFilter(const HostExceptionRecord* record, HostContext* context)
{
    ED_ASSERT(record != nullptr && context != nullptr);
    if (record->code != HOST_EXCEPTION_BREAKPOINT)
        return HOST_EXCEPTION_EXECUTE_HANDLER;
    uint8_t code[2] = {0, 0};
    if (HostMemIsReadable(record->address, sizeof code)) {
        std::memcpy(code, record->address, sizeof code);
        // int3 followed by ret or another int3: a real stop, not a stray one.
        if (code[0] == 0xCC && (code[1] == 0xC3 || code[1] == 0xCC))
            return HOST_EXCEPTION_EXECUTE_HANDLER;
    }
    context->rip += 1;
    return HOST_EXCEPTION_CONTINUE_EXECUTION;
}

int OsResetStackGuard(uint32_t exceptionCode)
{
    if (exceptionCode != HOST_EXCEPTION_STACK_OVERFLOW)
        return 0;
    uintptr_t base = 0;
    uintptr_t top = 0;
    if (!HostThreadStackRegion(&base, &top))
        return 0;
    const uintptr_t page = HostPageSize();
    uint32_t guarantee = 0;
    if (!HostIsWin9x() && HostKernelHasFunction("SetThreadStackGuarantee")) {
        uint32_t current = 0;
        if (HostSetThreadStackGuarantee(&current))
            guarantee = current;
    }
    uintptr_t size = (guarantee + page - 1) / page * page + (guarantee != 0 ? page : 0);
    if (size < 2 * page)
        size = 2 * page;
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & ~(page - 1);
    if (here < base || here >= top)
        return 1;   // on the alternate signal stack: the thread's stack keeps its guard gap
    if (here < size || here - size < base + page)
        return 0;
    return 1;
}

uint32_t OsGetFpuPrecision()
{
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word & OS_FPU_PRECISION_MASK;
}

uint32_t OsSetFpuPrecision(uint32_t bits)
{
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    const uint32_t previous = word & OS_FPU_PRECISION_MASK;
    bits &= OS_FPU_PRECISION_MASK;
    if (bits != previous) {
        word = static_cast<uint16_t>((word & ~OS_FPU_PRECISION_MASK) | bits);
        __asm__ volatile("fldcw %0" : : "m"(word));
    }
    return previous;
}
