// Thread handles and priorities for the executive. Stands for
// DuplicateHandle on a thread handle of the own process and for
// SetThreadPriority / GetThreadPriority.
//
// Differences from Windows: a priority is the thread's nice value
// (priority p runs at nice -5 x p, so THREAD_PRIORITY_HIGHEST is nice -10).
// Raising a thread above normal needs the right to lower nice values, which
// an ordinary user usually lacks: the call then fails with
// HOST_ERROR_ACCESS_DENIED and the thread keeps its priority, where Windows
// would grant it.
#pragma once

#include "Host/HostTypes.h"

// Windows thread priorities.
enum : int32_t {
    HOST_THREAD_PRIORITY_LOWEST = -2,
    HOST_THREAD_PRIORITY_BELOW_NORMAL = -1,
    HOST_THREAD_PRIORITY_NORMAL = 0,
    HOST_THREAD_PRIORITY_ABOVE_NORMAL = 1,
    HOST_THREAD_PRIORITY_HIGHEST = 2,
};

// A second handle to the same kernel object (closed on its own with
// HostHandleClose); null (HOST_ERROR_INVALID_HANDLE) for an invalid handle.
HHostObject HostHandleDuplicate(HHostObject h);
// Sets a running thread's priority (-2 to 2); false with the last error set
// when the system refuses it or the handle is not a live thread.
bool HostThreadSetPriority(HHostObject thread, int32_t priority);
// The thread's priority as the system reports it, rounded to -2 to 2
// (HOST_THREAD_PRIORITY_NORMAL when it cannot be read).
int32_t HostThreadGetPriority(HHostObject thread);
