// Thread handles and priorities: DuplicateHandle on a thread and
// SetThreadPriority / GetThreadPriority.
//
// A handle is the kernel object's address with a reference count, so a
// duplicate is one more reference to the same object. A priority is the
// thread's nice value, set with setpriority on its kernel thread id; the
// kernel refuses a nice value below the thread's limit (RLIMIT_NICE,
// CAP_SYS_NICE) to ordinary users, which is reported as access denied.
#include "Host/HostExecThread.h"

#include "Host/HostKernel.h"
#include "Host/HostThread.h"

#include <sys/resource.h>

#include <cerrno>

namespace {

constexpr int kNicePerStep = 5;

// The kernel thread id of a live thread handle, or 0.
uint32_t LiveThreadId(HHostObject thread)
{
    if (!HostObjectIsValid(thread) || thread->kind != HOST_OBJECT_THREAD)
        return 0;
    uint32_t code = 0;
    if (!HostThreadGetExitCode(thread, &code) || code != HOST_STILL_ACTIVE)
        return 0;
    return HostThreadGetId(thread);
}

} // namespace

HHostObject HostHandleDuplicate(HHostObject h)
{
    if (!HostObjectIsValid(h)) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HostObjectAddRef(h);
    return h;
}

bool HostThreadSetPriority(HHostObject thread, int32_t priority)
{
    if (priority < HOST_THREAD_PRIORITY_LOWEST || priority > HOST_THREAD_PRIORITY_HIGHEST) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    const uint32_t tid = LiveThreadId(thread);
    if (tid == 0) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return false;
    }
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -kNicePerStep * priority) != 0) {
        HostSetLastError(errno == ESRCH ? HOST_ERROR_INVALID_HANDLE : HOST_ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

int32_t HostThreadGetPriority(HHostObject thread)
{
    const uint32_t tid = LiveThreadId(thread);
    if (tid == 0)
        return HOST_THREAD_PRIORITY_NORMAL;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (nice == -1 && errno != 0)
        return HOST_THREAD_PRIORITY_NORMAL;
    // Round half away from zero: nice -10 is 2, nice -3 is 1, nice 0 is 0.
    const int steps = (nice >= 0 ? nice + kNicePerStep / 2 : nice - kNicePerStep / 2) / kNicePerStep;
    const int priority = -steps;
    if (priority < HOST_THREAD_PRIORITY_LOWEST)
        return HOST_THREAD_PRIORITY_LOWEST;
    if (priority > HOST_THREAD_PRIORITY_HIGHEST)
        return HOST_THREAD_PRIORITY_HIGHEST;
    return priority;
}
