// Handles and the last error. Stands for CloseHandle, GetLastError and
// SetLastError.
//
// Differences from Windows: a handle is the object's own address with a
// reference count, not an index into a per-process handle table, so a
// closed handle must not be used again (a stale handle is caught only while
// its memory still holds a live object's mark).
#include "Host/HostKernel.h"

namespace {
thread_local uint32_t tlsLastError = 0;
}

void HostHandleClose(HHostObject h)
{
    if (h == nullptr)
        return;
    if (!HostObjectIsValid(h)) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return;
    }
    HostObjectRelease(h);
}

uint32_t HostGetLastError()
{
    return tlsLastError;
}

void HostSetLastError(uint32_t error)
{
    tlsLastError = error;
}
