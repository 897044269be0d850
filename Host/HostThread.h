// Threads and thread-local storage. Stands for CreateThread, ResumeThread,
// SuspendThread, GetExitCodeThread, ExitThread, Sleep, the thread-name
// exception of debuggers and the TlsAlloc family.
#pragma once

#include "Host/HostTypes.h"

typedef uint32_t (*HostThreadProc)(void* param);

enum : uint32_t {
    HOST_CREATE_SUSPENDED = 0x4,   // the thread waits for HostThreadResume
    HOST_STACK_SIZE_PARAM_IS_A_RESERVATION = 0x10000,   // stackSize is the whole stack, not only the first commit
    HOST_STILL_ACTIVE = 259,       // exit code of a thread that is running
    HOST_TLS_OUT_OF_INDEXES = 0xFFFFFFFFu,
};

// Starts a thread running proc(param). stackSize 0 means the default
// (1 MiB); as on Windows a larger size is rounded up to whole MiB, and a
// smaller one still gets 1 MiB unless HOST_STACK_SIZE_PARAM_IS_A_RESERVATION.
// Writes the thread id when threadId is not null. Returns null on
// failure. The handle is signalled when the thread has ended, its teardown
// (thread_local and library key destructors) included.
HHostObject HostThreadCreate(HostThreadProc proc, void* param, size_t stackSize, uint32_t flags, uint32_t* threadId);
// Decrements the suspend count; the thread runs when it reaches 0. Returns
// the previous count, or 0xFFFFFFFF on failure.
uint32_t HostThreadResume(HHostObject thread);
// Stops a thread of this process (not the caller) until resumed; returns the
// previous suspend count or 0xFFFFFFFF. Used only to read a thread's registers.
uint32_t HostThreadSuspend(HHostObject thread);
// Exit code of a thread: HOST_STILL_ACTIVE while it runs.
bool HostThreadGetExitCode(HHostObject thread, uint32_t* exitCode);
// Ends the calling thread with the given exit code (runs no C++ unwinding).
[[noreturn]] void HostThreadExit(uint32_t exitCode);
// Names a thread so the OS and debuggers show it (first 15 characters on
// Linux); the full name (up to 63 characters) is kept by the Host.
// A null handle names the calling thread.
void HostThreadSetName(HHostObject thread, const char* name);
// The name given with HostThreadSetName, or "" when none (null: the calling thread).
const char* HostThreadGetName(HHostObject thread);
uint32_t HostThreadGetId(HHostObject thread);
uint32_t HostThreadGetCurrentId();
// A handle to the calling thread, to close with HostHandleClose.
HHostObject HostThreadOpenCurrent();
// Gives up the processor for at least ms milliseconds of the Host clock (0 yields).
void HostSleep(uint32_t ms);
// Gives up the processor for ms milliseconds of real time, whatever clock the
// Host uses: for polls that wait on another thread's progress rather than on
// time, which must go on while a test holds the manual clock still.
void HostSleepRealTime(uint32_t ms);

// Thread-local storage slots: a pointer-sized value per thread, 0 at start.
uint32_t HostTlsAlloc();                  // HOST_TLS_OUT_OF_INDEXES on failure
bool HostTlsFree(uint32_t index);
void* HostTlsGetValue(uint32_t index);
bool HostTlsSetValue(uint32_t index, void* value);
