// The process. Stands for GetProcessAffinityMask, GetSystemInfo's processor
// count, GetCurrentProcessId, TerminateProcess and ExitProcess of the own
// process, GetProcAddress on kernel32 for optional functions, and
// SetThreadStackGuarantee.
//
// Optional kernel functions: a Windows module looks some functions up by
// name because older systems lack them. Here each such function is a
// capability that is present by default and can be switched to absent (the
// look-up fails) or failing (the look-up succeeds and the call fails), so
// both of the caller's paths can be tested. Known names:
// "SetThreadStackGuarantee", "HeapSetInformation",
// "GetQueuedCompletionStatusEx"; any other name is absent.
//
// Differences from Windows: the affinity "mask" is the scheduler's CPU set
// and may hold more than 64 processors; the processor counts can be
// overridden for tests.
#pragma once

#include "Host/HostTypes.h"

// Number of processors in the process's affinity mask; false when the mask
// cannot be read (count untouched).
bool HostGetProcessAffinityCount(uint32_t* count);
// Number of processors the system reports (at least 1).
uint32_t HostGetSystemProcessorCount();
// Tests: makes HostGetProcessAffinityCount report count (0 = the real mask
// again) and, with readable false, fail.
void HostProcessOverrideAffinity(uint32_t count, bool readable);

uint32_t HostGetCurrentProcessId();

// Ends the process at once with the exit code: no exit handlers, no static
// destructors, no buffered output flushed (TerminateProcess on the own process).
[[noreturn]] void HostProcessTerminate(uint32_t exitCode);
// Ends the process through the normal exit path: exit handlers and static
// destructors run (ExitProcess).
[[noreturn]] void HostProcessExit(uint32_t exitCode);
// HostProcessExit after a fatal error report. A leak checker built into the
// program (the address sanitizer's) looks at the heap now, while all the
// process held at the failure is still reachable, and not again at exit:
// the teardown that follows a failure frees only part of it.
[[noreturn]] void HostProcessExitAfterFailure(uint32_t exitCode);

enum HostKernelFunctionState : uint32_t {
    HOST_KERNEL_FUNCTION_PRESENT = 0,   // found, and the call works
    HOST_KERNEL_FUNCTION_ABSENT = 1,    // the look-up by name fails
    HOST_KERNEL_FUNCTION_FAILING = 2,   // found, but every call fails
};
// GetProcAddress(kernel32, name): whether the optional function can be called.
bool HostKernelHasFunction(const char* name);
// The current state of an optional function (ABSENT for unknown names).
HostKernelFunctionState HostKernelGetFunctionState(const char* name);
// Tests: switches an optional function. Unknown names are ignored.
void HostKernelSetFunctionState(const char* name, HostKernelFunctionState state);

// SetThreadStackGuarantee: asks that *bytes of stack stay available to the
// handlers of a stack overflow on the calling thread; writes the previous
// guarantee back into *bytes. Host threads handle faults on an alternate
// signal stack, so the request always holds when the function is present;
// false (HOST_ERROR_INVALID_PARAMETER) when it is switched to failing, or
// absent.
bool HostSetThreadStackGuarantee(uint32_t* bytes);
