// Named mutexes across processes. Stands for CreateMutexA, OpenMutexA,
// WaitForSingleObject on a mutex, ReleaseMutex and CloseHandle.
//
// A named mutex is a lock file in the user's runtime folder
// (HostRuntimeFolder), readable and writable by the user only. Each handle
// is an open description of the file holding a shared lock on its first
// byte, so the mutex exists while any process holds a handle; the owner
// holds an exclusive lock on its second byte and marks the third byte while
// it owns the mutex. The kernel drops a process's locks when it ends: an
// owner that ended without releasing leaves the mark set, and the next
// thread that takes the mutex is told it was abandoned.
//
// Differences from Windows: the name is any text (characters other than
// letters, digits, '-', '_' and '.' are encoded in the file name); a mutex is
// abandoned when the owner's process ends (or its handle is closed while
// owned), not when the owning thread ends; a wait polls the lock every
// 10 ms of the Host clock; the security descriptor is not kept (the lock
// files are private to the user).
#pragma once

#include "Host/HostFs.h"
#include "Host/HostTypes.h"

struct HostMutex;
typedef HostMutex* HHostMutex;

// Wait result of a mutex whose owner ended without releasing it (WAIT_ABANDONED).
constexpr uint32_t HOST_WAIT_ABANDONED = 0x80u;
// ReleaseMutex by a thread that does not own it (ERROR_NOT_OWNER). The
// other errors are HostFs.h's: HOST_ERROR_ALREADY_EXISTS (CreateMutex found
// the mutex; the handle is still returned) and HOST_ERROR_FILE_NOT_FOUND
// (OpenMutex found none).
constexpr uint32_t HOST_ERROR_NOT_OWNER = 288;

// CreateMutexA: a handle to the named mutex, made if no process has it open
// (last error 0; with initialOwner the calling thread owns it) or opened if
// it exists (last error HOST_ERROR_ALREADY_EXISTS, not owned). Null when the
// runtime folder or the lock file cannot be used (last error set).
HHostMutex HostMutexCreate(const char* name, bool initialOwner);
// OpenMutexA: a handle to an existing mutex; null with
// HOST_ERROR_FILE_NOT_FOUND when none is open in any process.
HHostMutex HostMutexOpen(const char* name);
// WaitForSingleObject: HOST_WAIT_OBJECT_0 once the calling thread owns the
// mutex (recursively if it owned it already), HOST_WAIT_ABANDONED when it
// took it from an owner that ended, HOST_WAIT_TIMEOUT, or HOST_WAIT_FAILED.
uint32_t HostMutexWait(HHostMutex mutex, uint32_t timeoutMs);
// ReleaseMutex: gives up one ownership; false with HOST_ERROR_NOT_OWNER when
// the calling thread does not own it.
bool HostMutexRelease(HHostMutex mutex);
// CloseHandle: closes the handle (an owned mutex is left abandoned). Null is ignored.
void HostMutexClose(HHostMutex mutex);
